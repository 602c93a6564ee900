#include "board_session.h"

#include <cstdlib>

#include "failure.h"
#include "host.h"
#include "kavrilo.h"
#include "output.h"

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

// The process that holds listed board `index`, asked a few times: a holder that is still
// opening the board may not have said who it is yet. 0 when none can be told.
std::int32_t boardHolder(int index) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::int32_t holder = getboardholder(index);
    if (holder > 0) return holder;
    host::pause(std::chrono::milliseconds(20));
  }
  return 0;
}

// A board another process has open: exit code 4, the holder's pid and program name where the
// library can tell them, in the text and in the JSON error.
Failure boardInUse(int index, const std::string& what, std::int32_t result) {
  const std::int32_t holder = boardHolder(index);
  if (holder <= 0)
    return Failure(kExitBoardBusy,
                   what +
                       " failed: the board is in use by another process, which the library "
                       "cannot name, or it has just gone; a board is open in one process at a "
                       "time ('kavrilo list' shows the boards attached)",
                   result);
  const std::string program = host::programName(holder);
  Failure failure(kExitBoardBusy,
                  what + " failed: the board is in use by process " + std::to_string(holder) +
                      (program.empty() ? std::string() : " (" + program + ")") +
                      "; a board is open in one process at a time",
                  result);
  failure.withDetails(
      {{"holder", {{"pid", holder}, {"program", program.empty() ? Value() : Value(program)}}}});
  return failure;
}

// The open of listed board `index`: a board that another process has open names that process
// (the library refuses a second owner); a failure to open its hidraw node for lack of rights
// names the node and the cure; any other failure is reported as it is.
void checkOpen(std::int32_t result, int index, const std::string& what) {
  const char* node = nullptr;
  const std::uint32_t source = getboardsource(index, &node);
  const bool hidraw = source == KAVRILO_BOARD_HIDRAW;
  if ((result == ERR_CREATE_WR_HANDLE || result == ERR_CREATE_RD_HANDLE) && hidraw &&
      host::accessDenied(node))
    throw Failure(kExitNoBoard,
                  what + " failed: " + describeResult(result) + "; " + permissionHint(node),
                  result);
  // The library refuses a second owner with ERR_CREATE_WR_HANDLE; on a simulated board that, or
  // a simulator that ended since the listing, is all it can mean: never node permissions.
  if (result == ERR_CREATE_WR_HANDLE && (getboardholder(index) > 0 || !hidraw))
    throw boardInUse(index, what, result);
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
    message += (i ? ", " : " ") + std::to_string(i) + " " +
               (serials[i].empty() ? "(no serial)" : serials[i]);
  return message;
}

BoardSession::BoardSession(const Options& options) {
  if (options.checkOnly) throw CheckedOnly{};
  const int count = enumdevices();
  if (host::interrupted()) throw interruptedFailure("interrupted while looking for boards");
  if (count <= 0) throw Failure(kExitNoBoard, kNoBoard, ERR_NO_DEVICES_ATTACHED);
  std::string serial = options.serial;
  if (serial.empty() && options.index < 0) serial = serialFromEnvironment();
  if (!serial.empty()) {
    const int found = findSerial(count, serial);
    if (found < 0)
      throw Failure(kExitNoBoard,
                    "no board with serial number '" + serial +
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
      throw Failure(kExitNoBoard,
                    "there is no board " + std::to_string(index) + ": " + std::to_string(count) +
                        " attached, 'kavrilo list' shows them",
                    ERR_DEVICE_INDEX_OUT_OF_RANGE);
    checkOpen(opendevicebyindex(index), index, "opening board " + std::to_string(index));
  }
  index_ = currentdeviceindex();
  serial_ = getserialnumber(index_);
}

BoardSession::~BoardSession() { closedevice(); }

}  // namespace kavcli
