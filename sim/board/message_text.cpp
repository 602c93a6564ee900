/*
 * Builds one log line from a raw message: a label, a name, and the byte count with a hex dump.
 * describeMessage first singles out error replies, which are looked up in kErrors; other messages
 * are named through kCommands, and register reads and writes also get the register decoded from
 * their address byte. The tables are constant, so the functions share no changing state.
 */
#include "board/message_text.h"

#include <cstdio>

namespace kav::sim {

namespace {

struct CommandText {
  std::uint8_t code;
  const char* name;
};

// Searched linearly by commandName, so the order is free, but codes must stay unique because the
// first match wins.
constexpr CommandText kCommands[] = {
    {0x77, "write TMC428 register"},
    {0x72, "read TMC428 register"},
    {0x61, "set a_max with pmul/pdiv"},
    {0x80, "set three targets"},
    {0x6C, "read positions and velocities"},
    {0x70, "init position"},
    {0x71, "save position"},
    {0x74, "restore position"},
    {0x68, "go home"},
    {0x6B, "abort homing"},
    {0x6A, "get homing state"},
    {0x6D, "set ramp mode"},
    {0x6E, "set microsteps"},
    {0x6F, "set switches / last motor"},
    {0x66, "save driver table"},
    {0x73, "save parameters"},
    {0x69, "load parameters"},
    {0x64, "default parameters"},
    {0x65, "driver chain control"},
    {0x4A, "joystick mode"},
    {0x56, "read ADC values"},
    {0x4B, "set joystick tolerances"},
    {0x4C, "get joystick tolerances"},
    {0x57, "I2C write"},
    {0x52, "I2C read"},
    {0x08, "I2C write then read"},
    {0x53, "I2C scan"},
    {0x54, "I2C check address"},
    {0x43, "set SCL counts"},
    {0x44, "get SCL counts"},
};

struct ErrorText {
  std::uint8_t number;
  const char* name;
};

constexpr ErrorText kErrors[] = {
    {0xFE, "I2C not ready"},        {0xFD, "SPI not ready"},          {0xFC, "homing in progress"},
    {0xFB, "joystick mode active"}, {0xFA, "command not recognised"},
};

// Limits only the hex dump; the count in brackets still gives the full size, so a 30-byte message
// shows [30], 24 bytes and an ellipsis.
constexpr std::size_t kShownBytes = 24;

constexpr const char* kMotorRegisters[16] = {"x_target",
                                             "x_actual",
                                             "v_min",
                                             "v_max",
                                             "v_target",
                                             "v_actual",
                                             "a_max",
                                             "a_actual",
                                             "current scaling",
                                             "pmul/pdiv",
                                             "ref_conf/ramp_mode",
                                             "interrupt mask/flags",
                                             "pulse_div/ramp_div/usrs",
                                             "dx_ref_tolerance",
                                             "x_latched",
                                             "ustep_count"};
constexpr const char* kGlobalRegisters[16] = {
    "datagram low word", "datagram high word", "cover position/length",
    "cover datagram",    "reserved",           "reserved",
    "reserved",          "reserved",           "power down",
    "reserved",          "reserved",           "reserved",
    "reserved",          "reserved",           "reference switches",
    "global parameters"};

// " motor 1 v_max" for a TMC428 address byte.
std::string registerText(std::uint8_t address) {
  // Bit 7 selects the RAM, with the word number in bits 6..1: 0x85 gives RAM word 2. Bit 0 is
  // ignored here and below.
  if ((address & 0x80) != 0) return " RAM word " + std::to_string((address >> 1) & 0x3F);
  // Bits 6..5 hold the motor and bits 4..1 the register: 0x26 gives motor 1, index 3, v_max. Motor
  // number 3 means the global registers, so 0x7E is global parameters. The masks keep the index
  // within the 16 entries of either table.
  const int motor = (address >> 5) & 3;
  const int index = (address >> 1) & 0x0F;
  if (motor == 3) return std::string(" ") + kGlobalRegisters[index];
  return " motor " + std::to_string(motor) + " " + kMotorRegisters[index];
}

std::string hexBytes(const std::vector<std::uint8_t>& message) {
  std::string text;
  // Exactly a space, two hex digits and the terminating zero.
  char byte[4];
  for (std::size_t i = 0; i < message.size() && i < kShownBytes; ++i) {
    std::snprintf(byte, sizeof byte, " %02X", static_cast<unsigned>(message[i]));
    text += byte;
  }
  if (message.size() > kShownBytes) text += " ...";
  return text;
}

std::string codeLabel(std::uint8_t code) {
  char label[16];
  // Printable ASCII is shown as a character, so 0x77 becomes 'w'; control codes such as 0x08, and
  // 0x7F and above, are shown in hex to keep the log line readable.
  if (code >= 0x20 && code < 0x7F) {
    std::snprintf(label, sizeof label, "'%c'", static_cast<char>(code));
  } else {
    std::snprintf(label, sizeof label, "0x%02X", static_cast<unsigned>(code));
  }
  return label;
}

}  // namespace

const char* commandName(std::uint8_t code) noexcept {
  for (const CommandText& c : kCommands) {
    if (c.code == code) return c.name;
  }
  return nullptr;
}

std::string describeMessage(const std::vector<std::uint8_t>& message, MessageDirection direction) {
  const std::string bytes = " [" + std::to_string(message.size()) + "]:" + hexBytes(message);
  // Must come before the reads of message[0] below.
  if (message.empty()) return "empty message" + bytes;
  // An error reply needs its second byte for the number. A lone FF, or a request that starts with
  // FF, falls through and is logged as an unknown command.
  if (direction == MessageDirection::Reply && message[0] == 0xFF && message.size() >= 2) {
    const char* name = "unknown";
    for (const ErrorText& e : kErrors) {
      if (e.number == message[1]) name = e.name;
    }
    char head[32];
    std::snprintf(head, sizeof head, "device error 0x%02X ", static_cast<unsigned>(message[1]));
    return head + std::string(name) + bytes;
  }
  const char* name = commandName(message[0]);
  // The size check guards message[1]: a register command without its address byte is still named,
  // just without a register.
  const bool registerCommand = (message[0] == 0x77 || message[0] == 0x72) && message.size() >= 2;
  return codeLabel(message[0]) + " " + (name != nullptr ? name : "unknown command") +
         (registerCommand ? registerText(message[1]) : std::string()) + bytes;
}

}  // namespace kav::sim
