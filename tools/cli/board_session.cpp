#include "board_session.h"

#include <cstdlib>

#include "failure.h"
#include "host.h"
#include "kavrilo.h"

namespace kavcli {

namespace {

constexpr const char* kNoBoard =
    "no board found: connect a board, or start the simulated one with kavrilo-sim";

// What to do about a hidraw node the user may not open: the udev rule (installed with the
// library), how to make udev apply it, and a group for a machine where nobody sits at the seat.
std::string permissionHint(const std::string& node) {
  return "permission denied on " + node +
         ": install the udev rule 70-kavrilo.rules (in /usr/lib/udev/rules.d with the package, or "
         "copy it to /etc/udev/rules.d), reload it with 'sudo udevadm control --reload && sudo "
         "udevadm trigger' and plug the board in again; the rule gives access to the user at the "
         "seat, so on a headless machine add GROUP=\"plugdev\", MODE=\"0660\" to it and put the "
         "user in that group";
}

// The open of listed board `index`: a board that another process has open names that process
// (the library refuses a second owner); a failure to open its hidraw node for lack of rights
// names the node and the cure; any other failure is reported as it is.
void checkOpen(std::int32_t result, int index, const std::string& what) {
  if (result == ERR_CREATE_WR_HANDLE) {
    const std::int32_t holder = getboardholder(index);
    if (holder > 0)
      throw Failure(kExitNoBoard, what + " failed: the board is in use by process " + std::to_string(holder) +
                                      "; a board is open in one process at a time",
                    result);
  }
  const char* node = nullptr;
  if ((result == ERR_CREATE_WR_HANDLE || result == ERR_CREATE_RD_HANDLE) &&
      getboardsource(index, &node) == KAVRILO_BOARD_HIDRAW && host::accessDenied(node))
    throw Failure(kExitNoBoard, what + " failed: " + describeResult(result) + "; " + permissionHint(node), result);
  check(result, what, kExitNoBoard);
}

int findSerial(int count, const std::string& serial) {
  for (int i = 0; i < count; ++i)
    if (serial == getserialnumber(i)) return i;
  return -1;
}

std::string serialFromEnvironment() {
  const char* serial = std::getenv("KAVRILO_SERIAL");
  return serial != nullptr ? serial : "";
}

}  // namespace

std::string ambiguousChoice(const std::vector<std::string>& serials) {
  std::string message = std::to_string(serials.size()) +
                        " boards are attached and none was chosen: give --serial S or --index N "
                        "(or set KAVRILO_SERIAL); the boards:";
  for (std::size_t i = 0; i < serials.size(); ++i)
    message += (i ? ", " : " ") + std::to_string(i) + " " + (serials[i].empty() ? "(no serial)" : serials[i]);
  return message;
}

BoardSession::BoardSession(const Options& options) {
  const int count = enumdevices();
  if (host::interrupted()) throw interruptedFailure("interrupted while looking for boards");
  if (count <= 0) throw Failure(kExitNoBoard, kNoBoard, ERR_NO_DEVICES_ATTACHED);
  std::string serial = options.serial;
  if (serial.empty() && options.index < 0) serial = serialFromEnvironment();
  if (!serial.empty()) {
    const int found = findSerial(count, serial);
    if (found < 0)
      throw Failure(kExitNoBoard, "no board with serial number '" + serial +
                                      "' is attached: 'kavrilo list' shows the serial numbers",
                    ERR_SERIAL_NUM_NOT_FOUND);
    checkOpen(opendevicebyserial(serial.c_str()), found, "opening the board " + serial);
  } else {
    if (options.index < 0 && count > 1) {
      std::vector<std::string> serials;
      for (int i = 0; i < count; ++i) serials.emplace_back(getserialnumber(i));
      throw Failure(kExitUsage, ambiguousChoice(serials));
    }
    const int index = options.index < 0 ? 0 : options.index;
    if (index >= count)
      throw Failure(kExitNoBoard, "there is no board " + std::to_string(index) + ": " +
                                      std::to_string(count) + " attached, 'kavrilo list' shows them",
                    ERR_DEVICE_INDEX_OUT_OF_RANGE);
    checkOpen(opendevicebyindex(index), index, "opening board " + std::to_string(index));
  }
  index_ = currentdeviceindex();
  serial_ = getserialnumber(index_);
}

BoardSession::~BoardSession() { closedevice(); }

}  // namespace kavcli
