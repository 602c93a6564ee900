#include "motion/board_commands.h"

#include "kavrilo.h"

namespace kav::motion {
namespace {

constexpr RequestField selector() { return {Source::Selector, 1, 1, false, 0xFF, 0}; }
constexpr RequestField byteAt(std::uint8_t offset, std::uint32_t mask = 0xFF,
                              std::uint8_t shift = 0) {
  return {Source::Argument, offset, 1, false, mask, shift};
}
constexpr RequestField bigEndian24(std::uint8_t offset, std::uint32_t mask = 0xFFFFFF) {
  return {Source::Argument, offset, 3, false, mask, 0};
}
constexpr RequestField littleEndian16(std::uint8_t offset) {
  return {Source::Argument, offset, 2, true, 0xFFFF, 0};
}
// The velocity register value in 24 bits, of which the low 11 are kept (no clamping).
constexpr RequestField velocity24(std::uint8_t offset) {
  return {Source::Velocity, offset, 3, false, 0x7FF, 0};
}

constexpr ReplyField byteOf(std::uint8_t offset) { return {offset, 1}; }
constexpr ReplyField wordOf(std::uint8_t offset) { return {offset, 2}; }

constexpr std::int32_t kNoOutcome = 0;

// In BoardCommandId order. Columns: code, request length, reply capacity, request fields,
// EEPROM outcome failure, out values, value of the outs after an unanswered request.
constexpr BoardCommand kBoardCommands[] = {
    {0x70, 5, 6, 2, {selector(), bigEndian24(2)}, kNoOutcome, 1, {byteOf(2)}, 0},  // 'p'
    {0x71, 2, 2, 1, {selector()}, ERR_UNABLE_TO_WRITE_TO_EEPROM, 0, {}, 0},        // 'q'
    {0x74, 2, 2, 1, {selector()}, ERR_UNABLE_TO_READ_FROM_EEPROM, 0, {}, 0},       // 't'
    // 'h': mode, hz, value16, value24 in parameter order; on the wire value24 comes first.
    {0x68,
     12,
     2,
     5,
     {selector(), byteAt(2, 0x03), velocity24(3), bigEndian24(9, 0xFFFF), bigEndian24(6)},
     kNoOutcome,
     0,
     {},
     0},
    {0x6B, 2, 2, 1, {selector()}, kNoOutcome, 0, {}, 0},                            // 'k'
    {0x6A, 1, 4, 0, {}, kNoOutcome, 3, {byteOf(1), byteOf(2), byteOf(3)}, 0xFF},    // 'j'
    {0x6D, 3, 6, 2, {selector(), byteAt(2, 0x03)}, kNoOutcome, 1, {byteOf(2)}, 0},  // 'm'
    {0x6E, 3, 6, 2, {selector(), byteAt(2, 0x07)}, kNoOutcome, 1, {byteOf(2)}, 0},  // 'n'
    {0x6F, 3, 6, 2, {selector(), byteAt(2, 0x0F)}, kNoOutcome, 1, {byteOf(2)}, 0},  // 'o'
    {0x6F, 2, 6, 1, {byteAt(1, 0x03)}, kNoOutcome, 1, {byteOf(2)}, 0},  // 'o', last motor
    // 'e': enable -> bit 7, flag -> bit 3, field -> bits 2..0 of the control byte.
    {0x65,
     2,
     2,
     3,
     {byteAt(1, 1, 7), byteAt(1, 1, 3), byteAt(1, 0x07)},
     kNoOutcome,
     1,
     {byteOf(1)},
     0},
    {0x4A, 2, 2, 1, {byteAt(1)}, kNoOutcome, 1, {byteOf(1)}, 0},               // 'J'
    {0x56, 1, 8, 0, {}, kNoOutcome, 3, {wordOf(2), wordOf(4), wordOf(6)}, 0},  // 'V'
    {0x4B,
     8,
     8,
     3,
     {littleEndian16(2), littleEndian16(4), littleEndian16(6)},  // 'K'
     ERR_UNABLE_TO_WRITE_TO_EEPROM,
     0,
     {},
     0},
    // 'L': the board reports a failed EEPROM read with the write failure code.
    {0x4C, 1, 8, 0, {}, ERR_UNABLE_TO_WRITE_TO_EEPROM, 3, {wordOf(2), wordOf(4), wordOf(6)}, 0},
};

// In EepromCommandId order.
constexpr BoardCommand kEepromCommands[] = {
    {0x66, 2, 2, 1, {byteAt(1)}, ERR_UNABLE_TO_WRITE_TO_EEPROM, 0, {}, 0},  // 'f' driver table
    {0x73, 2, 2, 1, {byteAt(1)}, ERR_UNABLE_TO_WRITE_TO_EEPROM, 0, {}, 0},  // 's' parameters
    {0x69, 1, 2, 0, {}, ERR_UNABLE_TO_READ_FROM_EEPROM, 0, {}, 0},          // 'i' load
    {0x64, 1, 2, 0, {}, kNoOutcome, 0, {}, 0},                              // 'd' defaults
};

static_assert(sizeof kBoardCommands / sizeof kBoardCommands[0] ==
              static_cast<std::size_t>(BoardCommandId::GetJoystickTolerance) + 1);
static_assert(sizeof kEepromCommands / sizeof kEepromCommands[0] ==
              static_cast<std::size_t>(EepromCommandId::LoadDefaults) + 1);

constexpr std::uint8_t kHighestJoystickMode = 2;

}  // namespace

const BoardCommand& boardCommand(BoardCommandId id) noexcept {
  return kBoardCommands[static_cast<std::size_t>(id)];
}

const BoardCommand& eepromCommand(EepromCommandId id) noexcept {
  return kEepromCommands[static_cast<std::size_t>(id)];
}

std::int32_t enableJoystick(std::uint8_t* mode, std::uint32_t timeout) {
  if (*mode > kHighestJoystickMode) *mode = 0;
  return runBoardCommand(boardCommand(BoardCommandId::Joystick), 0, {std::uint32_t{*mode}}, {mode},
                         timeout);
}

}  // namespace kav::motion
