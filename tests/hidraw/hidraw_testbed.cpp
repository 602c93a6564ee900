/*
 * Sets up mock hidraw boards in a umockdev testbed, so that a client opening /dev/hidrawN talks to
 * a simulated board. addBoard builds the sysfs chain, attaches a handler to the node and puts a
 * FIFO in the node's place. A client's write goes through onWrite to the board model, whose
 * deliveries are queued as input reports, and onRead hands out one queued report per read. The
 * FIFO holds tokens, not data: they make poll report the node readable. The handlers run on
 * umockdev's worker thread, so the changing state of a node is guarded by its own lock.
 */
#include "hidraw_testbed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace kav::test {
namespace {

// sysfs writes USB attributes in lower-case hex, hid-core its identifiers in upper case.
std::string hex(unsigned value, int digits, bool upper = false) {
  // The width is a minimum: 0x483 gives "0483" with 4 digits and "483" with 1.
  char text[16];
  std::snprintf(text, sizeof text, upper ? "%0*X" : "%0*x", digits, value);
  return text;
}

std::string upperHex(unsigned value, int digits) { return hex(value, digits, true); }

// Both lists alternate names and values. They are taken by value because umockdev wants arrays of
// mutable C strings, and the copies keep those pointers valid for the call. The caller owns the
// returned path and must g_free it.
gchar* addDevice(UMockdevTestbed* testbed, const char* subsystem, const std::string& name,
                 const gchar* parent, std::vector<std::string> attributes,
                 std::vector<std::string> properties) {
  std::vector<gchar*> a, p;
  for (std::string& s : attributes) a.push_back(s.data());
  for (std::string& s : properties) p.push_back(s.data());
  // The arrays carry no length, so a null pointer ends each one, an empty list included.
  a.push_back(nullptr);
  p.push_back(nullptr);
  gchar* path =
      umockdev_testbed_add_devicev(testbed, subsystem, name.c_str(), parent, a.data(), p.data());
  if (!path) throw std::runtime_error("umockdev could not add " + name);
  return path;
}

}  // namespace

// Usage Page (vendor 0xFF00), Usage 1, Collection (Application), 64 bytes in, 64 bytes out.
std::vector<std::uint8_t> boardDescriptor() {
  return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
          0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
}

// addBoard takes the descriptor and the numbered flag separately: a board given this descriptor
// needs tree.numbered set too, or its input reports go out without the leading 1.
std::vector<std::uint8_t> numberedBoardDescriptor() {
  return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
          0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
}

// The signal handlers hold a raw pointer to the Node, so it must stay at one address while they
// are attached. That is why nodes_ owns it through a unique_ptr.
struct HidrawTestbed::Node {
  explicit Node(HidrawTestbed& owner)
      : testbed(owner), service(kav::sim::BoardService::Options{}) {}
  ~Node() {
    if (handler) g_object_unref(handler);
    // Still -1 if addBoard threw before it opened the FIFO.
    if (fifo >= 0) ::close(fifo);
    for (gchar* path : syspaths) g_free(path);
  }

  HidrawTestbed& testbed;
  int number = 0;
  std::string devnode;
  // unplug relies on this order, parents before children. Without a USB parent the bluetooth
  // device comes first.
  std::vector<gchar*> syspaths;  // the usb_device first, the hidraw device last
  kav::sim::BoardService service;
  UMockdevIoctlBase* handler = nullptr;
  int fifo = -1;  // the test's end of the node: one byte per queued report
  bool numbered = false;

  std::mutex lock;  // everything below; the handler runs on umockdev's worker thread
  // queueReport adds one report and one FIFO byte, onRead takes one of each. Only a wake-up on
  // unplugging writes a byte without a report.
  std::deque<std::vector<std::uint8_t>> queue;
  bool unplugged = false;
  bool writeTimeout = false;
  int opens = 0;
  int writesLeft = 0;  // > 0: the board goes after this many more writes
  // 0 is off; otherwise the length of the junk report put ahead of each reply.
  std::size_t shortReport = 0;
  // Lengths as the client passed them, report number byte included, also for writes that were
  // refused.
  std::vector<std::size_t> writes;
  // Lengths after a leading 0 is dropped, only for writes passed on to the board model.
  std::vector<std::size_t> boardReports;
};

HidrawTestbed::HidrawTestbed() : testbed_(umockdev_testbed_new()) {
  // Without the preloaded library, calls on /dev/hidrawN would reach the real system instead of
  // the testbed.
  if (!umockdev_in_mock_environment())
    throw std::runtime_error("run under umockdev-wrapper (LD_PRELOAD)");
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);
}

HidrawTestbed::~HidrawTestbed() {
  // Detach before the nodes are freed, since the handlers would otherwise be left with pointers to
  // dead Nodes.
  for (auto& [number, node] : nodes_)
    if (node->handler) umockdev_testbed_detach_ioctl(testbed_, node->devnode.c_str(), nullptr);
  nodes_.clear();
  g_object_unref(testbed_);
}

// Works from the root of the device tree to the leaf, because each device needs its parent's path.
// Board 0 on USB becomes port 1-1, interface 1-1:1.0, a HID device ending in .0001, and hidraw0.
std::string HidrawTestbed::addBoard(int number, const BoardTree& tree, bool announce) {
  auto node = std::make_unique<Node>(*this);
  Node& n = *node;
  n.number = number;
  n.numbered = tree.numbered;
  n.devnode = "/dev/hidraw" + std::to_string(number);
  const std::string port = "1-" + std::to_string(number + 1);
  const std::string bus = tree.usbParent ? "0003" : "0005";
  const gchar* hidParent = nullptr;
  if (tree.usbParent) {
    std::vector<std::string> attributes = {
        "idVendor",  hex(tree.vendor, 4),  "idProduct",    hex(tree.product, 4),
        "bcdDevice", hex(tree.release, 4), "bDeviceClass", "00"};
    // A missing string leaves the attribute out altogether, which a client can tell from an empty
    // one.
    if (tree.manufacturer)
      attributes.insert(attributes.end(), {"manufacturer", *tree.manufacturer});
    if (tree.productName) attributes.insert(attributes.end(), {"product", *tree.productName});
    if (tree.serial) attributes.insert(attributes.end(), {"serial", *tree.serial});
    // PRODUCT is written without leading zeros, unlike idVendor and idProduct.
    n.syspaths.push_back(
        addDevice(testbed_, "usb", port, nullptr, attributes,
                  {"DEVTYPE", "usb_device", "PRODUCT",
                   hex(tree.vendor, 1) + "/" + hex(tree.product, 1) + "/" + hex(tree.release, 1)}));
    n.syspaths.push_back(addDevice(testbed_, "usb", port + ":1.0", n.syspaths.back(),
                                   {"bInterfaceClass", "03", "bInterfaceNumber", "00"},
                                   {"DEVTYPE", "usb_interface"}));
    hidParent = n.syspaths.back();
  } else {
    // No USB attributes exist anywhere above this HID device, so a client has only the HID
    // properties to identify it by.
    n.syspaths.push_back(
        addDevice(testbed_, "bluetooth", "hci0:" + std::to_string(number), nullptr, {}, {}));
    hidParent = n.syspaths.back();
  }
  const std::string hidName = bus + ":" + hex(tree.vendor, 4) + ":" + hex(tree.product, 4) + "." +
                              hex(static_cast<unsigned>(number + 1), 4);
  // The HID device's uevent as hid-core writes it: HID_ID (%04X:%08X:%08X), HID_NAME, HID_PHYS,
  // HID_UNIQ (usbhid sets it to the USB serial number; empty without one) and MODALIAS.
  std::vector<std::string> hidProperties;
  // A given hidId replaces the built value unchecked, so a test can make HID_ID malformed or let
  // it disagree with the device's name.
  if (tree.withHidId)
    hidProperties.insert(hidProperties.end(),
                         {"HID_ID", tree.hidId.value_or(bus + ":" + upperHex(tree.vendor, 8) + ":" +
                                                        upperHex(tree.product, 8))});
  hidProperties.insert(
      hidProperties.end(),
      {"HID_NAME", tree.manufacturer.value_or("") + " " + tree.productName.value_or(""), "HID_PHYS",
       "usb-0000:00:14.0-" + std::to_string(number + 1) + "/input0", "HID_UNIQ",
       tree.serial.value_or(""), "MODALIAS",
       "hid:b" + bus + "g0001v" + upperHex(tree.vendor, 8) + "p" + upperHex(tree.product, 8)});
  n.syspaths.push_back(addDevice(testbed_, "hid", hidName, hidParent, {}, hidProperties));
  std::vector<guint8> descriptor(tree.descriptor.begin(), tree.descriptor.end());
  // Set as binary because a descriptor contains zero bytes, where a C string would end.
  umockdev_testbed_set_attribute_binary(testbed_, n.syspaths.back(), "report_descriptor",
                                        descriptor.data(), static_cast<gint>(descriptor.size()));
  n.syspaths.push_back(
      addDevice(testbed_, "hidraw", "hidraw" + std::to_string(number), n.syspaths.back(),
                {"dev", "243:" + std::to_string(number)},
                {"DEVNAME", n.devnode, "MAJOR", "243", "MINOR", std::to_string(number)}));
  // A class device's "device" link names its parent, the HID device (hidapi reads HID_ID there).
  umockdev_testbed_set_attribute_link(testbed_, n.syspaths.back(), "device", "..");

  n.handler = umockdev_ioctl_base_new();
  // The signals are connected before the handler is attached, so no early open or transfer goes
  // unseen.
  g_signal_connect(n.handler, "handle-write", G_CALLBACK(&HidrawTestbed::onWrite), &n);
  g_signal_connect(n.handler, "handle-read", G_CALLBACK(&HidrawTestbed::onRead), &n);
  g_signal_connect(n.handler, "client-connected", G_CALLBACK(&HidrawTestbed::onConnect), &n);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, n.devnode.c_str(), n.handler, &error)) {
    const std::string message = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not attach to " + n.devnode + ": " + message);
  }
  const std::string file = nodeFile(number);
  ::unlink(file.c_str());
  // mkfifo's mode is cut down by the umask, hence the chmod after it.
  if (::mkfifo(file.c_str(), 0666) != 0)
    throw std::runtime_error("mkfifo " + file + ": " + std::strerror(errno));
  ::chmod(file.c_str(), 0666);
  // Opening read-write succeeds with no client present and keeps both ends of the FIFO alive.
  // Non-blocking matters in onRead, which would otherwise hang with the lock held if no token were
  // there.
  n.fifo = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (n.fifo < 0) throw std::runtime_error("open " + file + ": " + std::strerror(errno));
  const std::string rawPath = n.syspaths.back();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Moving the unique_ptr leaves the Node where it is, so the handlers' pointers stay valid.
    nodes_[number] = std::move(node);
  }
  (void)announce;
  return nodes_[number]->devnode;
}

void HidrawTestbed::unplug(int number) {
  Node& n = *nodes_.at(number);
  {
    // The flag is set before the wake-up byte is written, so the woken reader finds it.
    std::lock_guard<std::mutex> guard(n.lock);
    n.unplugged = true;
  }
  const char wake = 1;
  (void)::write(n.fifo, &wake, 1);  // a reader waiting in poll wakes and sees EIO
  // Remove events go out from the hidraw device up to the root; removing the root then takes its
  // children along.
  for (auto it = n.syspaths.rbegin(); it != n.syspaths.rend(); ++it)
    umockdev_testbed_uevent(testbed_, *it, "remove");
  umockdev_testbed_remove_device(testbed_, n.syspaths.front());
}

kav::sim::BoardService& HidrawTestbed::board(int number) { return nodes_.at(number)->service; }

void HidrawTestbed::failWritesWithTimeout(int number) {
  Node& n = *nodes_.at(number);
  std::lock_guard<std::mutex> guard(n.lock);
  // onWrite does not reset this, so every later write fails, not just the next.
  n.writeTimeout = true;
}

// With writes = 2, the first write is answered as usual; the second still reaches the board and
// succeeds, but its reply is dropped and the board is gone. 0 leaves the countdown off.
void HidrawTestbed::goneAfterWrites(int number, int writes) {
  Node& n = *nodes_.at(number);
  std::lock_guard<std::mutex> guard(n.lock);
  n.writesLeft = writes;
}

void HidrawTestbed::prefixShortReport(int number, std::size_t bytes) {
  Node& n = *nodes_.at(number);
  std::lock_guard<std::mutex> guard(n.lock);
  n.shortReport = bytes;
}

void HidrawTestbed::sendReports(int number, const std::vector<std::vector<std::uint8_t>>& reports) {
  Node& n = *nodes_.at(number);
  // Held for the whole batch, so no reply from onWrite can slip in between the reports.
  std::lock_guard<std::mutex> guard(n.lock);
  for (const std::vector<std::uint8_t>& r : reports) {
    std::vector<std::uint8_t> report;
    if (n.numbered) report.push_back(1);
    // Byte 0 of each given report is the host's report number and is dropped: 65 bytes become 64,
    // or 65 again on a numbered board.
    if (!r.empty()) report.insert(report.end(), r.begin() + 1, r.end());
    queueReport(n, std::move(report));
  }
}

std::vector<std::size_t> HidrawTestbed::writeCounts(int number) {
  Node& n = *nodes_.at(number);
  std::lock_guard<std::mutex> guard(n.lock);
  return n.writes;
}

std::vector<std::size_t> HidrawTestbed::boardReportSizes(int number) {
  Node& n = *nodes_.at(number);
  std::lock_guard<std::mutex> guard(n.lock);
  return n.boardReports;
}

// Opens are reported from the worker thread, so the method opens the node itself, waits up to five
// seconds for the counter to move, then takes its own open off again: 2 becomes 3, and 2 is stored
// and returned.
int HidrawTestbed::opens(int number) {
  Node& n = *nodes_.at(number);
  // Locks only for the read; holding the lock through the wait would block onConnect.
  const auto count = [&n] {
    std::lock_guard<std::mutex> guard(n.lock);
    return n.opens;
  };
  const int before = count();
  const int probe = ::open(n.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) throw std::runtime_error("cannot open " + n.devnode + ": " + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int seen = count();
  while (seen == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen = count();
  }
  ::close(probe);
  if (seen == before) throw std::runtime_error("umockdev did not report the open of " + n.devnode);
  std::lock_guard<std::mutex> guard(n.lock);
  return --n.opens;  // without the probe
}

void HidrawTestbed::onConnect(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer data) {
  Node& n = *static_cast<Node*>(data);
  std::lock_guard<std::mutex> guard(n.lock);
  ++n.opens;
}

std::string HidrawTestbed::nodeFile(int number) const {
  // The file's real place under the testbed's root, as opposed to devnode, the name a client
  // opens.
  return root_ + "/dev/hidraw" + std::to_string(number);
}

// With the node's lock held.
void HidrawTestbed::queueReport(Node& n, std::vector<std::uint8_t> report) noexcept {
  n.queue.push_back(std::move(report));
  const char token = 1;
  (void)::write(n.fifo, &token, 1);
}

int HidrawTestbed::onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  Node& n = *static_cast<Node*>(data);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const std::uint8_t* bytes = arg->data;
  const std::size_t count = static_cast<std::size_t>(arg->data_len);
  std::unique_lock<std::mutex> guard(n.lock);
  // Recorded before any check, so refused writes count as well.
  n.writes.push_back(count);
  if (n.unplugged) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    // TRUE tells umockdev that the request has been dealt with.
    return TRUE;
  }
  if (n.writeTimeout) {
    umockdev_ioctl_client_complete(client, -1, ETIMEDOUT);
    return TRUE;
  }
  // Too short to hold a report number and data; the check also covers the read of bytes[0] below.
  if (count < 2) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return TRUE;
  }
  // usbhid: a report number of 0 is not sent; the board gets the bytes after it.
  const std::size_t skip = bytes[0] == 0 ? 1 : 0;
  // 65 bytes led by 0 put 64 on the wire; 65 bytes led by 1 are all sent, number included.
  const std::vector<std::uint8_t> wire(bytes + skip, bytes + count);
  n.boardReports.push_back(wire.size());
  // The board model takes an output report as the 65-byte buffer a host hands it: byte 0, the
  // report number 0, and the 64 bytes that came over the wire.
  std::vector<std::uint8_t> packet(1, 0);
  packet.insert(packet.end(), wire.begin(), wire.end());
  // The model runs without the node's lock, so the node's fields may change until it is taken
  // again.
  guard.unlock();
  const std::vector<kav::sim::Delivery> deliveries =
      n.service.takePacket(1, packet.data(), packet.size());
  guard.lock();
  // The last permitted write takes this branch and so skips queueing its deliveries.
  if (n.writesLeft > 0 && --n.writesLeft == 0) {
    n.unplugged = true;
    const char wake = 1;
    (void)::write(n.fifo, &wake, 1);
  } else if (!deliveries.empty()) {
    // One short report goes ahead of the whole reply, not ahead of each delivery.
    if (n.shortReport > 0) queueReport(n, std::vector<std::uint8_t>(n.shortReport, 0x5A));
    for (const kav::sim::Delivery& d : deliveries) {
      // On the wire an input report is the board's 64 bytes, led by its number if it numbers them.
      std::vector<std::uint8_t> report;
      if (n.numbered) report.push_back(1);
      if (!d.packet.empty()) report.insert(report.end(), d.packet.begin() + 1, d.packet.end());
      queueReport(n, std::move(report));
    }
  }
  // Reports the client's full count, including a report number that was not sent on.
  umockdev_ioctl_client_complete(client, static_cast<glong>(count), 0);
  return TRUE;
}

int HidrawTestbed::onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  Node& n = *static_cast<Node*>(data);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::lock_guard<std::mutex> guard(n.lock);
  // Checked before the queue, so reports still waiting are lost once the board is gone.
  if (n.unplugged) {
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
  }
  if (n.queue.empty()) {
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return TRUE;
  }
  std::vector<std::uint8_t> report = std::move(n.queue.front());
  n.queue.pop_front();
  // Takes the token that belongs to this report; left behind, it would keep poll reporting a
  // readable node with an empty queue.
  char token = 0;
  (void)::read(n.fifo, &token, 1);
  // A read returns at most one report, and what does not fit is discarded: a 64-byte report read
  // into 32 bytes loses its second half.
  const std::size_t length = std::min(report.size(), static_cast<std::size_t>(arg->data_len));
  std::memcpy(arg->data, report.data(), length);
  umockdev_ioctl_client_complete(client, static_cast<glong>(length), 0);
  return TRUE;
}

}  // namespace kav::test
