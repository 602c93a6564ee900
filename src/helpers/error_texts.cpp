/*
 * Turns a result code into advice in up to three steps: a row of the table with that very code,
 * then a check that geterrorstring can name the code, then a text chosen by the code's upper 16
 * bits. A row wins over the later steps, so special advice needs only a new row. The texts
 * returned are string literals: they stay valid for the life of the program and are not to be
 * freed.
 */
#include "helpers/error_texts.h"

#include <cstring>

#include "kavrilo/helpers.h"

namespace kav::helpers {

namespace {

struct ErrorText {
  std::int32_t code;
  const char* text;
};

// The named texts serve several codes or the class fallback, so a change of wording here reaches
// every use of it.
constexpr const char* kBoardGone =
    "the board stopped answering: check its USB cable, or whether kavrilo-sim still runs";
constexpr const char* kNotOpen =
    "no board is open, or the board stopped answering: open one first, and check its USB cable "
    "or whether kavrilo-sim still runs";
constexpr const char* kCannotOpen =
    "the board cannot be opened: check the permissions of its hidraw node (install the udev "
    "rule) or whether another program holds it";
// Not used in the table: classText gives it to class 0x1 codes that have no row of their own.
constexpr const char* kSystemRefused =
    "the system refused the library a resource it needs to talk to the board: close other "
    "programs and try again";
constexpr const char* kRegistry =
    "the registry of programs using boards cannot be used: try again, or end programs that "
    "stopped while using a board";
constexpr const char* kNoSlave =
    "no slave acknowledged: 'kavrilo i2c scan' lists the addresses that answer";
constexpr const char* kListIndices = "'kavrilo list' shows the boards and their indices";
constexpr const char* kTransferSize = "an I2C transfer carries 1 to 1024 bytes";
// Serves two cases: a number geterrorstring cannot name, and a named code whose class has no text
// in classText.
constexpr const char* kUnknown = "not a result code of this library";

// Codes not listed here fall back to the text of their class (classText).
constexpr ErrorText kTexts[] = {
    {SUCCESS, "done"},
    {ERR_NO_DEVICES_ATTACHED, "no board found: connect a board, or start kavrilo-sim"},
    {ERR_DEVICE_CLOSED, kNotOpen},
    {ERR_INVALID_DEVICE_INDEX, kListIndices},
    {ERR_DEVICE_INDEX_OUT_OF_RANGE, kListIndices},
    {ERR_SERIAL_NUM_NOT_FOUND, "'kavrilo list' shows the serial numbers of the attached boards"},
    {ERR_DEVICE_NOT_CONNECTED, kBoardGone},
    {ERR_CREATE_WR_HANDLE, kCannotOpen},
    {ERR_CREATE_RD_HANDLE, kCannotOpen},
    {ERR_INVALID_WR_HANDLE, kNotOpen},
    {ERR_USB_WRITE_TIMEOUT,
     "the board did not take the request in time, or another thread's call "
     "kept the library busy: give a longer timeout, or check its USB cable"},
    {ERR_USB_READ_TIMEOUT,
     "the board did not answer in time: give a longer timeout, or check "
     "its USB cable, or whether kavrilo-sim still runs"},
    {ERR_USB_IO_CALLBACK,
     "a board command was called from the library's reader thread, or from "
     "inside another library call on the same thread"},
    {ERR_MMF_MAX_APP_NUM_REACHED, "too many programs are using boards: end one of them"},
    {ERR_WRI2C_INVALID_SIZE, kTransferSize},
    {ERR_RDI2C_INVALID_SIZE, kTransferSize},
    {ERR_WRI2C_FAILED, kNoSlave},
    {ERR_RDI2C_FAILED, kNoSlave},
    {ERR_WRDI2C_FAILED, kNoSlave},
    {ERR_INVALID_SCL_FREQUENCY, "the I2C clock runs from 500 Hz to 1 MHz"},
    {ERR_CHK_SLAVE_ADDR, "the board's answer did not match the address asked for"},
    {ERR_UNABLE_TO_WRITE_TO_EEPROM, "the board could not write its EEPROM: try again"},
    {ERR_UNABLE_TO_READ_FROM_EEPROM,
     "the board could not read its EEPROM: save the parameters "
     "once with 'kavrilo eeprom save'"},
    {ERR_UNKNOWN_RESULT, "the board's reply did not answer the command: try again"},
    {ERR_I2C_INIT_FAILED, "the board's I2C master did not start: power the board off and on"},
    {ERR_SPI_INIT_FAILED,
     "the board's motion controller did not start: power the board off and on"},
    {ERR_HOMING_IN_PROCESS,
     "a homing run is going on: wait for it to end (kavrilo_wait), or end "
     "it with aborthoming() ('kavrilo home MOTOR --abort')"},
    {ERR_JOYSTICK_MODE,
     "the board is in joystick mode: leave it with enablejoystick() and mode 0 "
     "('kavrilo joystick mode 0')"},
    {ERR_UNKNOWN_CMD, "the board's firmware does not know this command"},
    {ERR_UNKNOWN_ERROR, "the board refused the command for a reason it did not name: try again"},
    {KAVRILO_ERR_INVALID_ARGUMENT,
     "a motor above 2, a null pointer or a poll period of 0 was "
     "given: pass a motor 0, 1 or 2 and valid pointers"},
    {KAVRILO_ERR_OUT_OF_RANGE,
     "the value is more than the motor's register holds at its "
     "divisors: kavrilo_motor_limits() gives the largest"},
    {KAVRILO_ERR_WAIT_TIMEOUT,
     "the motor did not arrive within the wait: wait longer, or check "
     "its v_max, a_max and reference switches"},
    {KAVRILO_ERR_WAIT_CANCELLED, "the wait was cancelled by its progress callback"},
    {KAVRILO_ERR_NOT_AT_TARGET,
     "the motor stands short of its target and will not move on: a reference switch holds "
     "it, or its ramp mode is velocity or hold (kavrilo_move_to() sets ramp mode)"},
};

// Expects a code that geterrorstring can name; for any other number the class alone would give
// advice about a fault that has no such code.
const char* classText(std::int32_t code) noexcept {
  // The class is the upper half of the code: 0x00020005 >> 16 is 2, which gives kBoardGone
  // whatever the lower 16 bits hold.
  switch (code >> 16) {
    case 0x1:  // opening: a handle, event or thread of the connection could not be made
      return kSystemRefused;
    case 0x2:  // no connection: nothing was opened, or it broke
    case 0x3:  // USB write or read failed
    case 0x4:
    case 0x5:  // the reader thread failed
      return kBoardGone;
    case 0x6: return kRegistry;
    // Class 0 ends here too, so a new code outside classes 1 to 6 needs a row in kTexts, or users
    // are told it is no result code.
    default: return kUnknown;
  }
}

}  // namespace

const char* errorText(std::int32_t code) noexcept {
  // The first match ends the search, so a second row for the same code would never be seen.
  for (const auto& entry : kTexts)
    if (entry.code == code) return entry.text;
  // geterrorstring names every code the board commands return.
  if (std::strcmp(geterrorstring(code), "UNKNOWN ERROR CODE") == 0) return kUnknown;
  // Reached only by codes with a name but no row. The test above compares the whole string: if
  // geterrorstring worded its answer differently, an unnamed 0x00030abc would pass and be
  // explained as a lost board (class 3).
  return classText(code);
}

}  // namespace kav::helpers
