// The names of a connection's events: a prefix and the process's slot in four upper-case
// hexadecimal digits ("RdEventDromvel_000A" for slot 10).
#pragma once
#include <cstdint>
#include <string>

namespace kav::transport {

enum class EventKind { Write, ThreadToIO, IOToThread, Read };

std::string eventName(EventKind kind, std::int16_t slot);

}  // namespace kav::transport
