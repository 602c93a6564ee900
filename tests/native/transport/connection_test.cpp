// Enumeration, the text getters and the connection's open and close, against scripted boards
// announced in a private run-time directory.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "kavrilo.h"
#include "platform/platform.h"
#include "scripted_board.h"
#include "transport/event_names.h"
#include "transport/transfer.h"
#include "transport_fixture.h"

namespace kav::test {
namespace {

// Checks what the device list and the one open connection look like after each library call. A
// test announces its boards in dir, calls enumdevices to build the list, then reads entries by
// index or opens one by index or serial number. The list and the connection are shared by the
// whole process, so the order of calls within a test matters. dir belongs to the fixture and so
// outlives the boards, which are locals of the test bodies.
class Boards : public TransportTest {
 protected:
  TemporaryRunDirectory dir;
};

TEST_F(Boards, NoBoardsListsNothingAndEveryOpenSaysSo) {
  EXPECT_EQ(enumdevices(), 0);
  EXPECT_STREQ(getvendorname(0), "");
  EXPECT_STREQ(getserialnumber(0), "");
  // The version getter falls back to "00.00" where the other text getters give an empty string.
  EXPECT_STREQ(getproductversion(0), "00.00");
  EXPECT_EQ(opendevicebyindex(0), ERR_NO_DEVICES_ATTACHED);
  EXPECT_EQ(opendevicebyserial("SB-0001"), ERR_NO_DEVICES_ATTACHED);
  EXPECT_EQ(closedevice(), 0);
  EXPECT_EQ(currentdeviceindex(), -1);
}

TEST_F(Boards, ListsMatchingBoardsInOrderAmongForeignOnesAndStaleAnnouncements) {
  BoardFacts a;
  a.serial = "A-1";
  BoardFacts foreign;
  foreign.serial = "B-foreign";
  // Apart from its serial, the vendor id is all that sets this board apart, so it alone must keep
  // the board off the list. If it were listed between the other two, C-3 would no longer be at
  // index 1.
  foreign.vendorId = "0x845E";
  BoardFacts c;
  c.serial = "C-3";
  // The version text shows the high and low bytes in hexadecimal: 0xAB0F becomes VAB.0F.
  c.release = "0xAB0F";
  // Two UTF-8 bytes for one accented letter, which the getter must hand back unchanged.
  c.manufacturer = "Caf\xC3\xA9";
  ScriptedBoard boardA(dir, a), boardForeign(dir, foreign), boardC(dir, c);
  {
    BoardFacts stale;
    stale.serial = "D-stale";
    ScriptedBoard gone(dir, stale);
    gone.vanish();
    writeBoardInfo(dir, stale);  // its announcement stays, its socket refuses
  }
  ASSERT_EQ(enumdevices(), 2);
  EXPECT_STREQ(getserialnumber(0), "A-1");
  EXPECT_STREQ(getserialnumber(1), "C-3");
  EXPECT_STREQ(getproductversion(0), "V01.02");
  EXPECT_STREQ(getproductversion(1), "VAB.0F");
  // With two boards listed, -1 and 2 are the nearest indexes outside the range on either side.
  EXPECT_STREQ(getproductversion(-1), "00.00");
  EXPECT_STREQ(getproductversion(2), "00.00");
  EXPECT_STREQ(getvendorname(1), "Caf\xC3\xA9");
  EXPECT_STREQ(getproductname(0), "Stepper Controller");
  EXPECT_STREQ(getproductname(2), "");
  EXPECT_EQ(transport::listedDevice(0)->Caps.inputReportByteLength, 65);
  // Entry texts stay until the next enumeration; a thread's version text until it asks again.
  const char* vendor = getvendorname(1);
  const char* version = getproductversion(0);
  // The join makes the other thread's query finish before the final checks, so a version buffer
  // shared between threads would read VAB.0F there instead of V01.02.
  std::thread([] { EXPECT_STREQ(getproductversion(1), "VAB.0F"); }).join();
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  EXPECT_EQ(closedevice(), 0);
  EXPECT_STREQ(vendor, "Caf\xC3\xA9");
  EXPECT_STREQ(version, "V01.02");
}

TEST_F(Boards, SerialNumberRuleAppliesToListedBoards) {
  BoardFacts prefixed;
  prefixed.serial = "P";
  prefixed.languageIds = "0x50";  // 'P': the serial begins with descriptor 0
  BoardFacts unreadable;
  unreadable.serial = "U";
  unreadable.languageIds = "";
  ScriptedBoard p(dir, prefixed), u(dir, unreadable);
  // Both boards are listed even though their serial numbers come out empty; the rule blanks the
  // text and does not drop the entry.
  ASSERT_EQ(enumdevices(), 2);
  EXPECT_STREQ(getserialnumber(0), "");
  EXPECT_STREQ(getserialnumber(1), "");
  // An empty serial opens the first board listed with an empty serial number.
  EXPECT_EQ(opendevicebyserial(""), SUCCESS);
  // Both entries match, so index 0 shows that the search stops at the first.
  EXPECT_EQ(currentdeviceindex(), 0);
}

TEST_F(Boards, LongSerialIsCutTo254Characters) {
  BoardFacts facts;
  facts.serial = "long";
  ScriptedBoard board(dir, facts);
  // The announcement's value is cut at 254 bytes already; write a longer one by hand.
  writeBoardInfo(dir, facts);
  {
    // Appending keeps the lines already written, so the file holds two serial entries, and the
    // expected text shows that the later one counts.
    std::FILE* f = std::fopen((dir.path() + "/long.info").c_str(), "a");
    std::fprintf(f, "serial=%s\n", std::string(300, 'L').c_str());
    std::fclose(f);
  }
  ASSERT_EQ(enumdevices(), 1);
  EXPECT_EQ(std::string(getserialnumber(0)), std::string(254, 'L'));
}

TEST_F(Boards, OpenByIndexAndSerialCheckTheirArgumentsFirst) {
  BoardFacts a;
  a.serial = "A-1";
  BoardFacts b;
  // Differs from the other serial only in case, so a comparison that ignored case would open index
  // 0 for "a-1".
  b.serial = "a-1";
  ScriptedBoard boardA(dir, a), boardB(dir, b);
  ASSERT_EQ(enumdevices(), 2);
  ASSERT_EQ(opendevicebyindex(1), SUCCESS);
  EXPECT_EQ(currentdeviceindex(), 1);
  // The range check comes before the old connection is closed, so a bad index leaves board 1 open.
  // An unknown serial, below, does not.
  EXPECT_EQ(opendevicebyindex(2), ERR_DEVICE_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(opendevicebyindex(-1), ERR_DEVICE_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(currentdeviceindex(), 1);  // still open
  EXPECT_EQ(transport::CheckConnection(), SUCCESS);
  // An unknown serial closes what was open.
  EXPECT_EQ(opendevicebyserial("A-2"), ERR_SERIAL_NUM_NOT_FOUND);
  EXPECT_EQ(currentdeviceindex(), -1);
  EXPECT_EQ(transport::CheckConnection(), ERR_INVALID_WR_HANDLE);
  // A null serial gets the same answer as an unknown one.
  EXPECT_EQ(opendevicebyserial(nullptr), ERR_SERIAL_NUM_NOT_FOUND);
  EXPECT_EQ(opendevicebyserial("a-1"), SUCCESS);  // case matters
  EXPECT_EQ(currentdeviceindex(), 1);
  // No close is needed in between: opening another board replaces the connection, and the index
  // moves from 1 to 0.
  EXPECT_EQ(opendevicebyserial("A-1"), SUCCESS);
  EXPECT_EQ(currentdeviceindex(), 0);
}

TEST_F(Boards, OpenTakesASlotKeptOverCloseAndReopenAndNamesItsEvents) {
  ScriptedBoard board(dir);
  ASSERT_EQ(enumdevices(), 1);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  const std::int16_t slot = transport::appSlot();
  ASSERT_EQ(slot, 0);
  platform::Platform& os = platform::current();
  for (auto kind : {transport::EventKind::Write, transport::EventKind::ThreadToIO,
                    transport::EventKind::IOToThread, transport::EventKind::Read}) {
    const std::string name = transport::eventName(kind, slot);
    // The reader thread makes the Read event itself, perhaps after the open has returned, so its
    // absence is tolerated here. The next test checks it after a completed transfer.
    EXPECT_TRUE(os.eventExists(name) || kind == transport::EventKind::Read) << name;
  }
  // Opening the open board closes and reopens it.
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  EXPECT_EQ(closedevice(), 0);
  EXPECT_EQ(currentdeviceindex(), -1);
  // Closing removes the event but not the claim on the slot, which is why the reopen below must
  // get the same number.
  EXPECT_FALSE(os.eventExists(transport::eventName(transport::EventKind::Write, slot)));
  EXPECT_EQ(opendevicebyindex(0), SUCCESS);
  EXPECT_EQ(transport::appSlot(), slot);
}

TEST_F(Boards, ReaderEventExistsWhileTheConnectionIsOpen) {
  ScriptedBoard board(dir);
  ASSERT_EQ(enumdevices(), 1);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  // The reader makes its own event as it starts: a transfer is answered only once it reads.
  std::uint8_t request[] = {0x01};
  std::uint8_t reply[4] = {};
  std::uint32_t accepted = 0, length = 0;
  ASSERT_EQ(HidTransfer(request, 1, accepted, reply, 4, length, 2000), SUCCESS);
  // The name is written out rather than built with eventName, so a change in the naming scheme
  // shows up here.
  EXPECT_TRUE(platform::current().eventExists("RdEventDromvel_0000"));
  closedevice();
  // Checked without waiting, so the close may not return before the reader's event is gone.
  EXPECT_FALSE(platform::current().eventExists("RdEventDromvel_0000"));
}

TEST_F(Boards, EnumerationWhileOpenKeepsTheConnectionAndIndex) {
  ScriptedBoard board(dir);
  ASSERT_EQ(enumdevices(), 1);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  // The open board must still be counted, so enumeration has to be able to query a board that is
  // in use without disturbing its connection.
  EXPECT_EQ(enumdevices(), 1);
  EXPECT_EQ(currentdeviceindex(), 0);
  EXPECT_EQ(transport::CheckConnection(), SUCCESS);
}

}  // namespace
}  // namespace kav::test
