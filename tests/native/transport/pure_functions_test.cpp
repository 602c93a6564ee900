// The pure parts of the transport: framing, reassembly, the serial-number rule, texts and names,
// the slot logic, and the Linux platform's parsers.
#include <gtest/gtest.h>

#include <numeric>

#include "kavrilo.h"
#include "platform/posix/hid_report_descriptor.h"
#include "platform/posix/hidraw_facts.h"
#include "platform/posix/posix_objects.h"
#include "transport/app_registry.h"
#include "transport/device_error.h"
#include "transport/event_names.h"
#include "transport/framing.h"
#include "transport/reassembly.h"
#include "transport/serial_number.h"
#include "transport/version_text.h"

namespace kav::transport {
namespace {

// Builds an n-byte message whose byte i is (i * 7 + 1) mod 256. Since 7 is odd, no value repeats
// within 256 consecutive bytes, so a chunk copied from a slightly wrong offset shows up as a
// mismatch.
std::vector<std::uint8_t> counting(std::uint32_t n) {
  std::vector<std::uint8_t> m(n);
  for (std::uint32_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return m;
}

// A message length with the report count it must give, and the payload length and offset that the
// last report's header must carry.
struct FramingCase {
  std::uint32_t length;
  std::uint32_t reports;
  std::uint8_t lastLength;
  std::uint16_t lastOffset;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Expects report k to start at message offset k * 60 and every report but the last to be full. The
// case values are needed only for the last report, which may be short.
TEST_P(Framing, SplitsIntoSixtyByteChunksWithOffsetsAndTheLastFlag) {
  const FramingCase c = GetParam();
  const auto message = counting(c.length);
  const auto reports = frameMessage(message.data(), c.length);
  ASSERT_EQ(reports.size(), c.reports);
  for (std::size_t k = 0; k < reports.size(); ++k) {
    const Report& r = reports[k];
    const bool last = k + 1 == reports.size();
    const std::uint32_t offset = static_cast<std::uint32_t>(k) * 60;
    const std::uint32_t length = last ? c.lastLength : 60;
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], last ? 1 : 0);
    EXPECT_EQ(r[2], length);
    // The offset is stored low byte first: 65520 travels as 0xF0, 0xFF.
    EXPECT_EQ(r[3] | (r[4] << 8), last ? c.lastOffset : offset);
    // The check runs over all 60 payload bytes, so the unused tail of a short last report must be
    // zero and not leftovers of the chunk before.
    for (std::uint32_t i = 0; i < 60; ++i)
      EXPECT_EQ(r[5 + i], i < length ? message[offset + i] : 0) << "report " << k << " byte " << 5 + i;
  }
}

// An empty message still takes one report, with length 0 and the last flag set. 60 and 61 lie on
// either side of the split. 1028 is 17 * 60 + 8, so its 18th report holds 8 bytes at offset 1020.
INSTANTIATE_TEST_SUITE_P(Lengths, Framing,
                         ::testing::Values(FramingCase{0, 1, 0, 0}, FramingCase{5, 1, 5, 0}, FramingCase{60, 1, 60, 0},
                                           FramingCase{61, 2, 1, 60}, FramingCase{130, 3, 10, 120},
                                           FramingCase{1028, 18, 8, 1020},
                                           FramingCase{kMaxMessageLength, 1093, 60, 65520}));

// Spells the header out byte by byte: a zero, the last flag, the payload length, then two offset
// bytes. The payload starts at byte 5.
TEST(FramingBytes, FiveByteRequestIsOneReportAsOnTheWire) {
  const std::uint8_t request[] = {0x77, 0x26, 0x01, 0x02, 0x03};
  const auto reports = frameMessage(request, 5);
  ASSERT_EQ(reports.size(), 1u);
  // Zero-initialised so that the comparison of whole reports also covers the padding after the
  // five payload bytes.
  Report expected{};
  const std::uint8_t head[] = {0x00, 0x01, 0x05, 0x00, 0x00, 0x77, 0x26, 0x01, 0x02, 0x03};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(reports[0], expected);
}

// The largest multiple of 60 that fits in 16 bits is 65520, and a full chunk there ends at 65580.
// One byte more would need a report at offset 65580, which the two-byte field cannot hold.
TEST(FramingBytes, LongestFrameableMessageEndsAtTheLastSixteenBitOffset) {
  EXPECT_EQ(kMaxMessageLength, 65580u);
  EXPECT_TRUE(isFrameable(65580));
  EXPECT_FALSE(isFrameable(65581));
}

// The length splits into what this report carries and what remains for later ones: 61 gives 60 and
// 1, while 0 gives an empty chunk.
TEST(FramingBytes, TakeChunkTakesAtMostSixty) {
  EXPECT_EQ(TakeChunk(0).taken, 0u);
  EXPECT_EQ(TakeChunk(60).taken, 60u);
  EXPECT_EQ(TakeChunk(60).left, 0u);
  EXPECT_EQ(TakeChunk(61).taken, 60u);
  EXPECT_EQ(TakeChunk(61).left, 1u);
}

// Builds a reply report with payload bytes fill, fill + 1 and so on. The length goes into the
// header as given, but the filling stops at 60, so a test can claim an impossible length such as
// 61 without writing past the report.
Report chunk(std::uint8_t last, std::uint8_t length, std::uint16_t offset, std::uint8_t fill) {
  Report r{};
  r[1] = last;
  r[2] = length;
  r[3] = static_cast<std::uint8_t>(offset & 0xFF);
  r[4] = static_cast<std::uint8_t>(offset >> 8);
  for (std::uint8_t i = 0; i < length && i < 60; ++i) r[5 + i] = static_cast<std::uint8_t>(fill + i);
  return r;
}

TEST(Reassembly, SingleReportReplyCompletesAtOnce) {
  ReplyAssembler a;
  // The two numbers after the data are the bytes actually read and the device's input report
  // length, which agree for a well-formed report.
  EXPECT_EQ(a.take(chunk(1, 3, 0, 0x77).data(), 65, 65), ChunkOutcome::Complete);
  EXPECT_EQ(a.length(), 3u);
  EXPECT_EQ(a.data()[0], 0x77);
  EXPECT_EQ(a.data()[2], 0x79);
}

// The last flag goes on whichever piece arrives last, not on the one with the highest offset, so
// completion follows the flag and placement follows the offset.
TEST(Reassembly, ThreeReportsOutOfOrderAreJoinedByOffset) {
  struct Piece {
    std::uint8_t length;
    std::uint16_t offset;
    std::uint8_t fill;
  };
  // The fills tell the pieces apart in the joined reply: byte 60 is the first of the second piece,
  // 100, and byte 129 is the tenth of the third, 200 + 9 = 209.
  const Piece first{60, 0, 0}, second{60, 60, 100}, third{10, 120, 200};
  // The running total may fall short of what an earlier chunk has placed; nothing placed is lost.
  const std::array<Piece, 3> orders[] = {{second, first, third}, {third, first, second}, {third, second, first}};
  for (const auto& order : orders) {
    ReplyAssembler a;
    EXPECT_EQ(a.take(chunk(0, order[0].length, order[0].offset, order[0].fill).data(), 65, 65), ChunkOutcome::Partial);
    EXPECT_EQ(a.take(chunk(0, order[1].length, order[1].offset, order[1].fill).data(), 65, 65), ChunkOutcome::Partial);
    EXPECT_EQ(a.take(chunk(1, order[2].length, order[2].offset, order[2].fill).data(), 65, 65), ChunkOutcome::Complete);
    ASSERT_EQ(a.length(), 130u);
    EXPECT_EQ(a.data()[0], 0);
    EXPECT_EQ(a.data()[59], 59);
    EXPECT_EQ(a.data()[60], 100);
    EXPECT_EQ(a.data()[129], 209);
  }
}

TEST(Reassembly, ZeroLengthLastChunkIsAnEmptyReply) {
  ReplyAssembler a;
  EXPECT_EQ(a.take(chunk(1, 0, 0, 0).data(), 65, 65), ChunkOutcome::Complete);
  EXPECT_EQ(a.length(), 0u);
}

// A report to be refused: the length and offset its header claims, and the sizes passed along with
// it.
struct DropCase {
  const char* what;
  std::uint8_t length;
  std::uint16_t offset;
  std::uint32_t bytesRead;
  std::uint32_t inputReportLength;
};

class ReassemblyDrops : public ::testing::TestWithParam<DropCase> {};

// A valid 4-byte chunk goes in first, so that the final length shows a dropped report neither adds
// to the partial reply nor clears it.
TEST_P(ReassemblyDrops, ImpossibleReportsLeaveTheReplyUnchanged) {
  const DropCase c = GetParam();
  ReplyAssembler a;
  ASSERT_EQ(a.take(chunk(0, 4, 0, 1).data(), 65, 65), ChunkOutcome::Partial);
  // At least 65 bytes, because a whole Report is copied in even when the case claims a shorter
  // read. The 66-byte case needs the extra one.
  std::vector<std::uint8_t> report(std::max<std::uint32_t>(c.bytesRead, 65), 0);
  const Report r = chunk(1, c.length, c.offset, 9);
  std::copy(r.begin(), r.end(), report.begin());
  EXPECT_EQ(a.take(report.data(), c.bytesRead, c.inputReportLength), ChunkOutcome::Dropped) << c.what;
  EXPECT_EQ(a.length(), 4u);
}

// In the first two cases the bytes read differ from the report length. In the others they agree,
// so the contents must cause the drop: 20 payload bytes after a 5-byte header need 25 but only 20
// were read, and 65530 + 60 = 65590 passes the limit of 65580.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReassemblyDrops,
    ::testing::Values(DropCase{"short read", 3, 0, 64, 65}, DropCase{"long read", 3, 0, 66, 65},
                      DropCase{"payload over 60", 61, 0, 65, 65},
                      DropCase{"payload beyond a short report", 20, 0, 20, 20},
                      DropCase{"report shorter than its header", 0, 0, 4, 4},
                      // the payload length is checked against the bytes actually read
                      DropCase{"payload beyond a wrapped length", 60, 0, 40, 40},
                      DropCase{"beyond the longest message", 60, 65530, 65, 65}));

// Sends more full chunks than a reply can hold. The offset wraps after 1093 of them: 1093 * 60 =
// 65580 becomes 44, where 60 bytes would fit again. The accumulated length, not the offset, must
// therefore stop the growth.
TEST(Reassembly, ReplyNeverGrowsBeyondTheLongestMessage) {
  ReplyAssembler a;
  std::uint32_t taken = 0;
  for (std::uint32_t k = 0; k < 1200; ++k) {
    if (a.take(chunk(0, 60, static_cast<std::uint16_t>((k * 60) & 0xFFFF), 0).data(), 65, 65) == ChunkOutcome::Partial)
      ++taken;
  }
  EXPECT_EQ(taken, kMaxMessageLength / 60);
  EXPECT_LE(a.data().size(), kMaxMessageLength);
  // Even one byte at offset 0 is refused now, since the total already stands at the limit.
  EXPECT_EQ(a.take(chunk(1, 1, 0, 0).data(), 65, 65), ChunkOutcome::Dropped);
}

// Without the reset the 60 bytes of the first chunk would still count, and the length would be 62
// instead of 2.
TEST(Reassembly, ResetForgetsThePartialReply) {
  ReplyAssembler a;
  a.take(chunk(0, 60, 0, 0).data(), 65, 65);
  a.reset();
  EXPECT_EQ(a.take(chunk(1, 2, 0, 5).data(), 65, 65), ChunkOutcome::Complete);
  EXPECT_EQ(a.length(), 2u);
}

// A refusal is 0xFF followed by a number. A number with no code of its own, such as 0x01, gives
// the general unknown error.
TEST(DeviceErrors, RefusalNumbersMapToTheirCodes) {
  const struct {
    std::uint8_t number;
    std::int32_t code;
  } table[] = {{0xFE, ERR_I2C_INIT_FAILED}, {0xFD, ERR_SPI_INIT_FAILED}, {0xFC, ERR_HOMING_IN_PROCESS},
               {0xFB, ERR_JOYSTICK_MODE},   {0xFA, ERR_UNKNOWN_CMD},     {0x01, ERR_UNKNOWN_ERROR}};
  for (const auto& row : table) {
    const std::uint8_t reply[] = {0xFF, row.number};
    EXPECT_EQ(deviceErrorCode(reply, 2), row.code);
  }
  // The number itself is absent here, so the length must be checked before the second byte is
  // read.
  const std::uint8_t alone[] = {0xFF};
  EXPECT_EQ(deviceErrorCode(alone, 1), ERR_UNKNOWN_ERROR);
}

// Makes a fixed-size string buffer holding s, with every other unit set to fill. A fill of 0
// terminates the text, while 0xFFFF marks the units a device left unwritten. s must not be longer
// than the buffer.
platform::HidString text(std::u16string s, char16_t fill = 0) {
  platform::HidString t;
  t.fill(fill);
  std::copy(s.begin(), s.end(), t.begin());
  return t;
}

// Descriptor 0 is read into a buffer prefilled with 0xFFFF, and its length n is the number of
// units before that fill. With n = 1, a text that opens with the same unit 0x0409 is refused
// whatever follows it.
TEST(SerialNumberRule, KeepsSerialsThatDifferFromDescriptorZero) {
  EXPECT_TRUE(isSerialNumber(text(u"SB-0001"), text(u"\x0409", 0xFFFF)));
  // The device answered the serial query with descriptor 0 itself.
  EXPECT_FALSE(isSerialNumber(text(u"\x0409rest"), text(u"\x0409", 0xFFFF)));
  // Descriptor 0 unreadable: nothing written, n = 0.
  EXPECT_FALSE(isSerialNumber(text(u"SB-0001"), text(u"", 0xFFFF)));
  // A terminating 0 written by the device does not count.
  EXPECT_EQ(languageIdLength(text(u"\x0409\x0407\0", 0xFFFF)), 2u);
  EXPECT_EQ(languageIdLength(text(u"\x0409\x0407", 0xFFFF)), 2u);
  EXPECT_EQ(languageIdLength(text(u"", 0xFFFF)), 0u);
}

// The second buffer holds no zero at all, so the count must end at its 254 units.
TEST(SerialNumberRule, TextStopsAtTheFirstZeroOrTheBufferEnd) {
  EXPECT_EQ(textLength(text(u"abc")), 3u);
  EXPECT_EQ(textLength(text(u"", u'x')), 254u);
}

TEST(VersionText, HighByteDotLowByteInUpperCaseHex) {
  EXPECT_STREQ(composeVersionText(0x0102).data(), "V01.02");
  EXPECT_STREQ(composeVersionText(0xABCD).data(), "VAB.CD");
  EXPECT_STREQ(composeVersionText(0).data(), "V00.00");
}

// The number is hexadecimal and zero-padded: slot 10 ends in 000A, and the highest slot, 254, in
// 00FE.
TEST(EventNames, CarryTheSlotInFourUpperCaseHexDigits) {
  EXPECT_EQ(eventName(EventKind::Write, 3), "WrEventDromvel_0003");
  EXPECT_EQ(eventName(EventKind::ThreadToIO, 3), "SyncThreadToIOEventDromvel_0003");
  EXPECT_EQ(eventName(EventKind::IOToThread, 3), "SyncIOToThreadEventDromvel_0003");
  EXPECT_EQ(eventName(EventKind::Read, 10), "RdEventDromvel_000A");
  EXPECT_EQ(eventName(EventKind::Read, 254), "RdEventDromvel_00FE");
}

// Byte 0 of the block counts the taken slots and byte 1 + n is the flag of slot n, so slots 0 to
// 254 use bytes 1 to 255. A slot given back is found again before any higher one.
TEST(SlotLogic, TakesTheFirstFreeSlotUpTo254) {
  std::uint8_t block[kRegistrySize] = {};
  EXPECT_EQ(takeFreeSlot(block), 0);
  EXPECT_EQ(takeFreeSlot(block), 1);
  giveSlotBack(block, 0);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(takeFreeSlot(block), 0);
  for (int i = 2; i < 255; ++i) EXPECT_EQ(takeFreeSlot(block), i);
  EXPECT_EQ(block[0], 255);
  EXPECT_EQ(takeFreeSlot(block), -1);
  // This would be the flag of a slot 255, so the failed call must not have scanned or written that
  // far.
  EXPECT_EQ(block[256], 0);
}

TEST(SlotLogic, ReleaseClearsOnlyATakenFlagAndNeverWrapsTheCount) {
  std::uint8_t block[kRegistrySize] = {};
  giveSlotBack(block, 5);  // not taken
  EXPECT_EQ(block[0], 0);
  // The flag is set while the count is still 0. Giving the slot back must clear the flag but leave
  // the count at 0, since a plain decrement would wrap the byte to 255.
  block[1 + 7] = 1;  // taken by a holder that died inside the lock, count not raised
  giveSlotBack(block, 7);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[8], 0);
  // Unchecked, slot 255 would reach byte 256, and slot -1 would reach byte 0, the count itself.
  giveSlotBack(block, 255);  // out of range
  giveSlotBack(block, -1);
  // A drifted count does not stop the scan: the flags decide.
  block[0] = 255;
  EXPECT_EQ(takeFreeSlot(block), 0);
}

}  // namespace
}  // namespace kav::transport

namespace kav::platform::posix {
namespace {

// The input item takes the size and count in force before it: 0x75 0x08 gives 8 bits and 0x95 0x40
// gives 64 fields, hence 64 bytes. No report ID item (0x85) occurs, so the reports are unnumbered.
TEST(ReportDescriptor, VendorPageWithSixtyFourByteReportsIsUnnumbered) {
  const std::uint8_t d[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
                            0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
  const ReportLayout layout = parseReportDescriptor(d, sizeof d);
  EXPECT_EQ(layout.longestInputBytes, 64u);
  EXPECT_FALSE(layout.numbered);
}

// Report 1 has 4 bytes and report 2 has 16. The result is the larger, not the sum of 20, and
// leaves out the byte for the report number.
TEST(ReportDescriptor, NumberedReportsTakeTheLongest) {
  const std::uint8_t d[] = {0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,
                            0x85, 0x02, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02};
  const ReportLayout layout = parseReportDescriptor(d, sizeof d);
  EXPECT_EQ(layout.longestInputBytes, 16u);
  EXPECT_TRUE(layout.numbered);
}

// The prefix 0x27 announces four data bytes but only one follows. The parser must stop there
// without reading past the end, and keep the 2-byte input report found earlier.
TEST(ReportDescriptor, TruncatedItemsStopTheParse) {
  const std::uint8_t d[] = {0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0x27, 0x01};
  EXPECT_EQ(parseReportDescriptor(d, sizeof d).longestInputBytes, 2u);
}

TEST(ReportDescriptor, UsageOfTheFirstTopLevelCollectionAndEveryReportKind) {
  // Generic desktop page, usage 4 (a joystick) with a vendor-page collection nested in it, 3-byte
  // input, 2-byte output, 5-byte feature reports; then a second top-level collection.
  const std::uint8_t d[] = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x02,
                            0x75, 0x08, 0x95, 0x03, 0x81, 0x02, 0x95, 0x02, 0x91, 0x02, 0x95, 0x05, 0xB1,
                            0x02, 0xC0, 0xC0, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0xC0};
  // The 8-bit size is set once and stays in force while the counts change to 3, 2 and 5. Neither
  // the nested collection nor the second top-level one may replace the usage found first.
  const ReportLayout layout = parseReportDescriptor(d, sizeof d);
  EXPECT_EQ(layout.usagePage, 0x0001);
  EXPECT_EQ(layout.usage, 0x0004);
  EXPECT_EQ(layout.longestInputBytes, 3u);
  EXPECT_EQ(layout.longestOutputBytes, 2u);
  EXPECT_EQ(layout.longestFeatureBytes, 5u);
  EXPECT_TRUE(layout.complete);
  // A four-byte usage carries its page.
  const std::uint8_t extended[] = {0x0B, 0x01, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0xC0};
  // The data is little-endian, 0xFF000001: the upper half is the page 0xFF00 and the lower half
  // the usage 1, with no separate page item needed.
  EXPECT_EQ(parseReportDescriptor(extended, sizeof extended).usagePage, 0xFF00);
  EXPECT_EQ(parseReportDescriptor(extended, sizeof extended).usage, 0x0001);
}

TEST(HidrawFacts, CapabilitiesFromTheDescriptor) {
  const std::uint8_t board[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
  const std::string whole(reinterpret_cast<const char*>(board), sizeof board);
  HidCaps caps;
  // Starts as true so that the check below proves the call wrote false.
  bool numbered = true;
  ASSERT_TRUE(capsFromDescriptor(whole, caps, numbered));
  EXPECT_FALSE(numbered);
  EXPECT_EQ(caps.usagePage, 0xFF00);
  EXPECT_EQ(caps.usage, 1);
  // The lengths include one byte for the report number, 64 + 1, even though the reports are
  // unnumbered. A kind with no reports stays at 0 instead of becoming 1.
  EXPECT_EQ(caps.inputReportByteLength, 65);
  EXPECT_EQ(caps.outputReportByteLength, 65);
  EXPECT_EQ(caps.featureReportByteLength, 0);
  // Refused are an empty descriptor, two cut at an item boundary with the collection still open,
  // and one longer than the permitted maximum.
  for (const std::string& bad : {std::string(), whole.substr(0, whole.size() - 1), whole.substr(0, 20),
                                 whole + std::string(kMaxReportDescriptorBytes, '\0')}) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(capsFromDescriptor(bad, caps, numbered));
  }
}

// The fields are hexadecimal and may be shorter than eight digits, but each must be present and
// fit in 16 bits: 00011209 is 0x11209 and is refused. One trailing newline is accepted, a fourth
// field is not.
TEST(HidrawFacts, HidIdAndHexAttributes) {
  const struct {
    const char* text;
    bool valid;
    std::uint16_t bus, vendor, product;
  } ids[] = {{"0003:00001209:00000001", true, 3, 0x1209, 1},  {"0005:0000046D:0000B01A\n", true, 5, 0x046D, 0xB01A},
             {"0003:1209:0001", true, 3, 0x1209, 1},          {"0003:00001209", false, 0, 0, 0},
             {"0003:zz:0001", false, 0, 0, 0},                {"0003:00011209:00000001", false, 0, 0, 0},
             {"", false, 0, 0, 0},                            {"0003::00000001", false, 0, 0, 0},
             {"0003:00001209:00000001:7", false, 0, 0, 0}};
  for (const auto& row : ids) {
    SCOPED_TRACE(row.text);
    const auto id = parseHidId(row.text);
    ASSERT_EQ(id.has_value(), row.valid);
    if (!id) continue;
    EXPECT_EQ(id->bus, row.bus);
    EXPECT_EQ(id->vendor, row.vendor);
    EXPECT_EQ(id->product, row.product);
  }
  EXPECT_EQ(parseHex16("1209\n"), std::optional<std::uint16_t>(0x1209));
  EXPECT_EQ(parseHex16("0100"), std::optional<std::uint16_t>(0x0100));
  // A sign or a leading space is refused too, although strtoul would accept both.
  for (const char* bad : {"", "12x9", "123456", "-1", " 12"}) EXPECT_FALSE(parseHex16(bad).has_value()) << bad;
}

// The carriage return is stripped with the line end, a line without an equals sign is skipped, and
// a 300-character value is cut to 254. None of these stops the parse of the other lines.
TEST(SimulatedBoardInfo, KeyValueLinesWithUnknownKeysAndLongValues) {
  const SimInfo info = parseSimInfo("vendor_id=0x1209\r\nnonsense\nfuture_key=1\nproduct=" + std::string(300, 'p') + "\n");
  ASSERT_NE(info.find("vendor_id"), nullptr);
  EXPECT_EQ(*info.find("vendor_id"), "0x1209");
  EXPECT_EQ(info.find("product")->size(), 254u);
  EXPECT_EQ(info.find("nonsense"), nullptr);
}

TEST(Texts, Utf16ToUtf8AndBack) {
  // 0xD83D and 0xDE00 are a surrogate pair for U+1F600 and become one four-byte sequence. The
  // final 0xDC00 has no partner and becomes U+FFFD, the bytes EF BF BD.
  const char16_t units[] = {u'A', 0x00E9, 0xD83D, 0xDE00, 0xDC00};
  const std::string narrow = narrowUtf16(units, 5);
  EXPECT_EQ(narrow, "A\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
  char16_t back[8] = {};
  // Three characters give four units, because the last one splits into a surrogate pair again.
  EXPECT_EQ(widenUtf8("A\xC3\xA9\xF0\x9F\x98\x80", back, 8), 4u);
  EXPECT_EQ(back[2], 0xD83D);
  // The result is the number of units written, limited by the capacity, with none set aside for a
  // terminator.
  EXPECT_EQ(widenUtf8(std::string(300, 'x'), back, 8), 8u);
}

}  // namespace
}  // namespace kav::platform::posix
