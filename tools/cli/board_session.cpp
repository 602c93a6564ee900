#include "board_session.h"

#include "failure.h"
#include "host.h"
#include "kavrilo.h"

namespace kavcli {

namespace {

constexpr const char* kNoBoard =
    "no board found: connect a board, or start the simulated one with kavrilo-sim";

int findSerial(int count, const std::string& serial) {
  for (int i = 0; i < count; ++i)
    if (serial == getserialnumber(i)) return i;
  return -1;
}

// Opens listed board `index` with `open`; a board that another process has open is named with
// that process, since the library refuses a second owner.
void openBoard(int index, std::int32_t result, const std::string& what) {
  if (result == ERR_CREATE_WR_HANDLE) {
    const std::int32_t holder = getboardholder(index);
    if (holder > 0)
      throw Failure(kExitNoBoard, what + " failed: the board is in use by process " + std::to_string(holder) +
                                      "; a board is open in one process at a time");
  }
  check(result, what, kExitNoBoard);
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
    openBoard(found, opendevicebyserial(options.serial.c_str()), "opening the board " + options.serial);
  } else {
    if (options.index >= count)
      throw Failure(kExitNoBoard, "there is no board " + std::to_string(options.index) + ": " +
                                      std::to_string(count) +
                                      " attached, 'kavrilo list' shows them");
    openBoard(options.index, opendevicebyindex(options.index), "opening board " + std::to_string(options.index));
  }
  index_ = currentdeviceindex();
  serial_ = getserialnumber(index_);
}

BoardSession::~BoardSession() { closedevice(); }

}  // namespace kavcli
