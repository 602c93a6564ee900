// Which device changes give which broadcasts, the message identifiers, and initusbmc on Linux.
#include "transport/device_notification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrilo.h"
#include "library/lifecycle.h"

namespace kav::notify {
namespace {

// The first test runs pairs of event and device type through `broadcastsFor`, with `listed`
// turning each result into a vector that can be compared. The table tests use a `MessageNameTable`
// of their own, while the initusbmc tests act on the library's current message, which
// `deviceChangeMessage` reads back and which outlasts a single call.
std::vector<std::uint32_t> listed(const Broadcasts& broadcasts) {
  return {broadcasts.begin(), broadcasts.end()};
}

TEST(DeviceChangeBroadcasts, OnlyInterfaceArrivalAndRemovalBroadcast) {
  constexpr std::uint32_t kVolume = 2, kPort = 3, kHandle = 6;
  const struct {
    std::uintptr_t event;
    std::uint32_t deviceType;
    std::vector<std::uint32_t> broadcasts;
  } cases[] = {
      {0x8000, kDeviceTypeInterface, {0xE0, 0xE2}},  // DBT_DEVICEARRIVAL
      {0x8004, kDeviceTypeInterface, {0xE1, 0xE2}},  // DBT_DEVICEREMOVECOMPLETE
      {0x8000, kVolume, {}},
      {0x8004, kPort, {}},
      {0x8000, kHandle, {}},
      {0x8001, kDeviceTypeInterface, {}},  // DBT_DEVICEQUERYREMOVE
      {0x8003, kDeviceTypeInterface, {}},  // DBT_DEVICEREMOVEPENDING
      {0x0007, kDeviceTypeInterface, {}},  // DBT_DEVNODES_CHANGED
      {0x0018, kDeviceTypeInterface, {}},  // DBT_CONFIGCHANGED
  };
  // The header check depends on the event alone: an arrival for a volume carries a header although
  // it broadcasts nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "event 0x" << c.event << " type " << c.deviceType);
    EXPECT_EQ(listed(broadcastsFor(c.event, c.deviceType)), c.broadcasts);
    // The header is read for exactly the two events that carry one.
    EXPECT_EQ(carriesDeviceHeader(c.event), c.event == 0x8000 || c.event == 0x8004);
  }
}

TEST(MessageNameTable, GivesOneIdentifierPerNameRegardlessOfCase) {
  MessageNameTable table;
  const std::uint32_t first = table.identifierOf("KavriloDeviceChange");
  EXPECT_GE(first, MessageNameTable::kFirstIdentifier);
  EXPECT_LE(first, MessageNameTable::kLastIdentifier);
  EXPECT_EQ(table.identifierOf("KavriloDeviceChange"), first);
  EXPECT_EQ(table.identifierOf("kavrilodevicechange"), first);
  EXPECT_NE(table.identifierOf("OtherMessage"), first);
}

TEST(MessageNameTable, RefusesWhatTheSystemRefuses) {
  MessageNameTable table;
  EXPECT_EQ(table.identifierOf(""), 0u);
  // 255 characters is the longest name accepted; 256 gives 0, the same answer as the empty name.
  EXPECT_NE(table.identifierOf(std::string(255, 'a').c_str()), 0u);
  EXPECT_EQ(table.identifierOf(std::string(256, 'b').c_str()), 0u);

  // A full table refuses new names and still knows the old ones.
  const std::uint32_t kept = table.identifierOf("kept");
  std::uint32_t added = 0;
  // The bound ends the loop even if the table never fills up.
  while (added <= 0x4000 && table.identifierOf(("name" + std::to_string(added)).c_str()) != 0)
    ++added;
  // The 255-character name and "kept" already hold identifiers, so even a table with room for
  // 16384 names must refuse before `added` reaches that number.
  EXPECT_LT(added, 0x4000u);
  EXPECT_EQ(table.identifierOf("one more"), 0u);
  // The lookup must come before the check for space, and it ignores case here too.
  EXPECT_EQ(table.identifierOf("KEPT"), kept);
}

TEST(Initusbmc, RegistersNamesAndANullNameStopsTheBroadcasts) {
  const std::uint32_t message = initusbmc("KavriloNotifyTest");
  EXPECT_NE(message, 0u);
  EXPECT_EQ(initusbmc("KavriloNotifyTest"), message);
  EXPECT_EQ(deviceChangeMessage(), message);

  // Null clears the current message but not the name: registering it again below gives the same
  // identifier as before.
  EXPECT_EQ(initusbmc(nullptr), 0u);
  EXPECT_EQ(deviceChangeMessage(), 0u);

  EXPECT_EQ(initusbmc(""), 0u);
  EXPECT_EQ(initusbmc("KavriloNotifyTest"), message);
}

TEST(Initusbmc, UnloadEndsTheBroadcasts) {
  EXPECT_NE(initusbmc("KavriloUnloadTest"), 0u);
  // Called directly, so the test sees the effect of an unload while the process runs on.
  onLibraryUnload();
  EXPECT_EQ(deviceChangeMessage(), 0u);
}

}  // namespace
}  // namespace kav::notify
