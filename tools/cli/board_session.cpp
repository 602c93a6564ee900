#include "board_session.h"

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
                                      "; a board is open in one process at a time");
  }
  const char* node = nullptr;
  if ((result == ERR_CREATE_WR_HANDLE || result == ERR_CREATE_RD_HANDLE) &&
      getboardsource(index, &node) == KAVRILO_BOARD_HIDRAW && host::accessDenied(node))
    throw Failure(kExitNoBoard, what + " failed: " + describeResult(result) + "; " + permissionHint(node));
  check(result, what, kExitNoBoard);
}

int findSerial(int count, const std::string& serial) {
  for (int i = 0; i < count; ++i)
    if (serial == getserialnumber(i)) return i;
  return -1;
}

}  // namespace

BoardSession::BoardSession(const Options& options) {
  const int count = enumdevices();
  if (host::interrupted()) throw Failure(kExitInterrupted, "interrupted while looking for boards");
  if (count <= 0) throw Failure(kExitNoBoard, kNoBoard);
  if (!options.serial.empty()) {
    const int found = findSerial(count, options.serial);
    if (found < 0)
      throw Failure(kExitNoBoard, "no board with serial number '" + options.serial +
                                      "' is attached: 'kavrilo list' shows the serial numbers");
    checkOpen(opendevicebyserial(options.serial.c_str()), found, "opening the board " + options.serial);
  } else {
    if (options.index >= count)
      throw Failure(kExitNoBoard, "there is no board " + std::to_string(options.index) + ": " +
                                      std::to_string(count) +
                                      " attached, 'kavrilo list' shows them");
    checkOpen(opendevicebyindex(options.index), options.index, "opening board " + std::to_string(options.index));
  }
  index_ = currentdeviceindex();
  serial_ = getserialnumber(index_);
}

BoardSession::~BoardSession() { closedevice(); }

}  // namespace kavcli
