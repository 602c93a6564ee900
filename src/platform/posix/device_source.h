// The two kinds of boards the Linux platform lists, each a device source: hidraw nodes found
// through udev, and simulated boards announced in the run-time directory. The platform asks
// the source that claims a path; nothing outside the sources knows which kind a device is.
#pragma once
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
  // (EACCES for a node the user may not open, ENODEV for one that has gone).
  virtual std::unique_ptr<Device> open(const std::string& path, Access access) const = 0;
};

const DeviceSource& hidrawSource() noexcept;
const DeviceSource& simulatedSource() noexcept;

}  // namespace kav::platform::posix
