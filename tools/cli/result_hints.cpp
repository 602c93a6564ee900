/*
 * Maps a result code to advice for the user in two steps: an exact match in a table first, then a
 * fallback on the code's upper 16 bits. The order matters, since a listed code keeps its own
 * advice even if its class has a general one. A code found in neither step gives an empty string.
 */
#include "result_hints.h"

#include "kavrilo.h"

namespace kavcli {

namespace {

// Pairs one result code with its advice. The texts are string literals, so the pointers stay valid
// for the whole run.
struct Hint {
  std::int32_t code;
  const char* advice;
};

// Used both by a table entry and as the fallback of the classes in resultHint.
constexpr const char* kBoardGone =
    "the board stopped answering: check its USB cable, or whether kavrilo-sim still runs";

constexpr const char* kCannotOpen =
    "the board cannot be opened: check the permissions of its hidraw node (install the udev "
    "rule) or whether another program holds it";
// Shared by the failures of I2C writes, reads and combined write-reads.
constexpr const char* kNoSlave =
    "no slave acknowledged: 'kavrilo i2c scan' lists the addresses that answer";
constexpr const char* kListIndices = "'kavrilo list' shows the boards and their indices";
constexpr const char* kTransferSize = "an I2C transfer carries 1 to 1024 bytes";

// Codes of a class not listed here fall back to the advice of their class below.
constexpr Hint kHints[] = {
    {ERR_NO_DEVICES_ATTACHED, "no board found: connect a board, or start kavrilo-sim"},
    {ERR_DEVICE_INDEX_OUT_OF_RANGE, kListIndices},
    {ERR_INVALID_DEVICE_INDEX, kListIndices},
    {ERR_SERIAL_NUM_NOT_FOUND, "'kavrilo list' shows the serial numbers of the attached boards"},
    {ERR_CREATE_WR_HANDLE, kCannotOpen},
    {ERR_CREATE_RD_HANDLE, kCannotOpen},
    {ERR_DEVICE_NOT_CONNECTED, kBoardGone},
    {ERR_MMF_MAX_APP_NUM_REACHED, "too many programs are using boards: end one of them"},
    {ERR_USB_IO_CALLBACK, "a board command was called from the library's reader thread, or from "
                          "inside another library call on the same thread"},
    {ERR_WRI2C_INVALID_SIZE, kTransferSize},
    {ERR_RDI2C_INVALID_SIZE, kTransferSize},
    {ERR_WRI2C_FAILED, kNoSlave},
    {ERR_RDI2C_FAILED, kNoSlave},
    {ERR_WRDI2C_FAILED, kNoSlave},
    {ERR_INVALID_SCL_FREQUENCY, "the I2C clock runs from 500 Hz to 1 MHz"},
    {ERR_CHK_SLAVE_ADDR, "the board's answer did not match the address asked for"},
    {ERR_UNABLE_TO_WRITE_TO_EEPROM, "the board could not write its EEPROM: try again"},
    {ERR_UNABLE_TO_READ_FROM_EEPROM, "the board could not read its EEPROM: save the parameters "
                                     "once with 'kavrilo eeprom save'"},
    {ERR_UNKNOWN_RESULT, "the board's reply did not answer the command: try again"},
    {ERR_I2C_INIT_FAILED, "the board's I2C master did not start: power the board off and on"},
    {ERR_SPI_INIT_FAILED, "the board's motion controller did not start: power the board off and on"},
    {ERR_HOMING_IN_PROCESS, "a homing run is going on: wait for it, or stop it with "
                            "'kavrilo home MOTOR --abort'"},
    {ERR_JOYSTICK_MODE, "the board is in joystick mode: leave it with 'kavrilo joystick mode 0'"},
    {ERR_UNKNOWN_CMD, "the board's firmware does not know this command"},
};

}  // namespace

std::string resultHint(std::int32_t code) {
  // The first match wins, so a second entry for the same code would have no effect.
  for (const auto& hint : kHints)
    if (hint.code == code) return hint.advice;
  // The shift drops the lower 16 bits, so 0x30005 and 0x3FFFF both land in case 0x3.
  switch (code >> 16) {
    case 0x2:  // no connection: nothing was opened, or it broke
    case 0x3:  // USB write or read failed or timed out
    case 0x4:
    case 0x5:  // the reader thread failed
      return kBoardGone;
    default:
      return {};
  }
}

}  // namespace kavcli
