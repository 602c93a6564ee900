// Readable one-line forms of request and reply messages, for the simulator's log.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kav::sim {

enum class MessageDirection { Request, Reply };

// The board's name for a command code, or nullptr for a code it does not know.
const char* commandName(std::uint8_t code) noexcept;

// For example "'w' write TMC428 register [5]: 77 26 00 00 AF" or
// "device error 0xFC homing in progress [2]: FF FC".
std::string describeMessage(const std::vector<std::uint8_t>& message, MessageDirection direction);

}  // namespace kav::sim
