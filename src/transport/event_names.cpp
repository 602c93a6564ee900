/*
 * Builds an event's name from its kind's prefix and its slot's hex digits.
 */
#include "transport/event_names.h"

namespace kav::transport {

std::string eventName(EventKind kind, std::int16_t slot) {
  // Indexed by EventKind, so the order must match the enumerators.
  static constexpr const char* kPrefixes[] = {"WrEventDromvel_", "SyncThreadToIOEventDromvel_",
                                              "SyncIOToThreadEventDromvel_", "RdEventDromvel_"};
  constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, so slot -1 gives FFFF.
  const auto value = static_cast<std::uint16_t>(slot);
  std::string name = kPrefixes[static_cast<int>(kind)];
  for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(value >> shift) & 0xFu];
  return name;
}

}  // namespace kav::transport
