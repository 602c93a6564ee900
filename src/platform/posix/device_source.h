// The two kinds of boards the Linux platform lists, each a device source: hidraw nodes found
// through udev, and simulated boards announced in the run-time directory. The platform asks
// the source that claims a path, and a device it opened asks that source to move its reports;
// nothing outside the sources knows which kind a device is.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;

  // The device paths of the devices present now, in listing order.
  virtual std::vector<std::string> paths() const = 0;

  // Whether `path` names a device of this source.
  virtual bool claims(const std::string& path) const = 0;

  // A query handle: the device's identity, strings and report layout, read without opening
  // anything a board could notice. Null if the device is not there or not one that can be
  // talked to.
  virtual std::unique_ptr<Device> describe(const std::string& path) const = 0;

  // The device opened for reports with `access`. Null with errno set if it cannot be opened
  // (EACCES for a node the user may not open, ENODEV for one that has gone). The device's
  // `source` is this source.
  virtual std::unique_ptr<Device> open(const std::string& path, Access access) const = 0;

  // --- Reports of a device this source opened; none of them blocks -------------------------

  // Sends one whole report (65 bytes, the report number 0 first): the byte count, or -1 with
  // errno set (EAGAIN: the device cannot take it yet).
  virtual ssize_t send(Device& device, const std::uint8_t* report, std::uint32_t length) const = 0;

  // Receives one report into `buffer`, the report-ID byte first whether or not the device sends
  // one: the byte count, 0 for an empty read (see hungUp), or -1 with errno set (EAGAIN: none is
  // queued).
  virtual ssize_t receive(Device& device, std::uint8_t* buffer, std::uint32_t length) const = 0;

  // Drops one queued report: as receive, with the report not kept.
  virtual ssize_t discard(Device& device) const = 0;

  // Whether the far end has hung up, asked after a read of 0 bytes.
  virtual bool hungUp(const Device& device) const = 0;
};

const DeviceSource& hidrawSource() noexcept;
const DeviceSource& simulatedSource() noexcept;

}  // namespace kav::platform::posix
