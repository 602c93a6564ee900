// A umockdev testbed holding boards as the kernel shows them: a usb_device, its HID interface,
// the HID device with its report descriptor and uevent, and the hidraw device with its node.
// The node is bridged to a simulated board in this process through umockdev's read and write
// handler, which applies the kernel's rules (Documentation/hid/hidraw.rst, and usbhid's output
// path for the leading byte):
//   - write(): the first byte is the report number; usbhid drops it when it is 0 and sends the
//     rest on the interrupt OUT endpoint, so the board gets one byte fewer; any other first byte
//     goes out with the report. The call returns the count written, that byte included. Fewer
//     than 2 bytes fail with EINVAL (hidraw_send_report).
//   - read(): one queued input report per call, cut to the caller's count; for an unnumbered
//     device without a report-ID byte, for a numbered one with the report number first. With
//     O_NONBLOCK and nothing queued, EAGAIN.
//   - once the device is unplugged: read() fails with EIO, write() with ENODEV, and poll()
//     reports the node readable (hidraw_poll's EPOLLERR | EPOLLHUP), so a waiting reader wakes.
// Each input report is queued once, for the one reader the library opens. The node in the
// testbed is a FIFO holding one byte per queued report, so that poll() on the node tells
// whether a report waits, as on a real node.
#pragma once
#include <umockdev.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board/board_service.h"

namespace kav::test {

// The vendor page descriptor of the board: 64-byte input and output reports, no report IDs.
std::vector<std::uint8_t> boardDescriptor();
// The same with report ID 1 on both reports.
std::vector<std::uint8_t> numberedBoardDescriptor();

struct BoardTree {
  std::uint16_t vendor = 0x1209;
  std::uint16_t product = 0x0001;
  std::uint16_t release = 0x0102;
  std::optional<std::string> manufacturer = std::string("Kavrilo");
  std::optional<std::string> productName = std::string("Kavrilo stepper controller");
  std::optional<std::string> serial = std::string("KV-000123");
  std::vector<std::uint8_t> descriptor = boardDescriptor();
  bool numbered = false;  // the board's input reports carry report ID 1
  bool usbParent = true;  // false: a Bluetooth HID device (bus 0005), no USB device above it
  // The HID device's uevent HID_ID; empty: computed from bus, vendor and product.
  std::optional<std::string> hidId;
  bool withHidId = true;
};

class HidrawTestbed {
 public:
  HidrawTestbed();
  ~HidrawTestbed();
  HidrawTestbed(const HidrawTestbed&) = delete;
  HidrawTestbed& operator=(const HidrawTestbed&) = delete;

  // Adds a board as /dev/hidraw<number>, bridged to a simulated board of its own; returns the
  // node's path. Announces it to udev monitors when `announce`.
  std::string addBoard(int number, const BoardTree& tree, bool announce = false);
  // Unplugs the board: the node's open handles fail from now on, its sysfs tree goes, and
  // udev monitors get its removal.
  void unplug(int number);

  // The simulated board behind a node.
  kav::sim::BoardService& board(int number);
  // Writes to the node fail with ETIMEDOUT from now on, as a write the board does not take
  // fails once usbhid's 5 s have passed.
  void failWritesWithTimeout(int number);
  // After `writes` more writes the board is gone: the write that makes the count is taken, its
  // reply is never sent, and every later read and write fails. unplug() then takes its tree.
  void goneAfterWrites(int number, int writes);
  // A short report of `bytes` bytes is queued ahead of each reply.
  void prefixShortReport(int number, std::size_t bytes);
  // The board sends these input reports now, outside any request: each as a host reads it, byte 0
  // its report number 0 and then the board's 64 bytes.
  void sendReports(int number, const std::vector<std::vector<std::uint8_t>>& reports);
  // The byte counts of the writes the node received, and of the reports the board took.
  std::vector<std::size_t> writeCounts(int number);
  std::vector<std::size_t> boardReportSizes(int number);

  // How often the node has been opened (each open connects a client to the handler). umockdev
  // reports connections on its worker thread, in order: the count is taken once an open of the
  // test's own, made after all of those, has been reported too.
  int opens(int number);

  // The node file in the testbed (a FIFO), for changing its permissions.
  std::string nodeFile(int number) const;
  std::string rootDir() const { return root_; }

 private:
  struct Node;
  static int onWrite(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer);
  static int onRead(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer);
  static void onConnect(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer);
  static void queueReport(Node& node, std::vector<std::uint8_t> report) noexcept;

  UMockdevTestbed* testbed_;
  std::string root_;
  std::mutex lock_;
  std::map<int, std::unique_ptr<Node>> nodes_;
};

}  // namespace kav::test
