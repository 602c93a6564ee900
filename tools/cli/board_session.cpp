#include "board_session.h"

#include <cstdlib>

#include "failure.h"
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
  if (count <= 0) throw Failure(kExitNoBoard, kNoBoard, ERR_NO_DEVICES_ATTACHED);
  std::string serial = options.serial;
  if (serial.empty() && options.index < 0) serial = serialFromEnvironment();
  if (!serial.empty()) {
    const int found = findSerial(count, serial);
    if (found < 0)
      throw Failure(kExitNoBoard, "no board with serial number '" + serial +
                                      "' is attached: 'kavrilo list' shows the serial numbers",
                    ERR_SERIAL_NUM_NOT_FOUND);
    check(opendevicebyserial(serial.c_str()), "opening the board " + serial, kExitNoBoard);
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
    check(opendevicebyindex(index), "opening board " + std::to_string(index), kExitNoBoard);
  }
  index_ = currentdeviceindex();
  serial_ = getserialnumber(index_);
}

BoardSession::~BoardSession() { closedevice(); }

}  // namespace kavcli
