/*
 * Drives the I2C write, read, write-then-read, scan and address check calls through a scripted
 * board and checks both directions of each exchange. The first test compares request bytes and
 * reply capacities, the next ones feed replies and check the code and the out parameters, and the
 * last two cover calls refused before sending and exchanges that fail. Two kinds of failure differ
 * throughout: an undecodable reply sets the status, count or answer to 0, while a refusal or a
 * failed exchange leaves every out parameter as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "kavrilo.h"
#include "scripted_transfer.h"
#include "test_values.h"

namespace {

using kav::test::Bytes;
using kav::test::concat;
using kav::test::pattern;

constexpr std::uint32_t kTimeout = 250;
constexpr std::uint8_t kUntouched = 0xCC;

// Every out parameter a call could write, preset to values no routine produces.
struct Outs {
  // Larger than the 1024 bytes the longest read delivers, so a write past the requested count
  // lands in the remaining 76 bytes and is noticed.
  std::array<std::uint8_t, 1100> data;
  std::uint16_t status = 0xBEEF;
  std::uint16_t count = 0;  // in/out count of the reads, in: the count asked for
  std::uint8_t found = kUntouched;
  std::uint8_t answer = kUntouched;
  Outs() { data.fill(kUntouched); }
  bool operator==(const Outs& o) const {
    return data == o.data && status == o.status && count == o.count && found == o.found &&
           answer == o.answer;
  }
};

// The caller's buffer begins with `bytes` and is untouched after them.
bool holdsThenUntouched(const Outs& o, const Bytes& bytes) {
  // Starts from a fully preset buffer, so the comparison covers the tail as well as the data. The
  // copy is unchecked: the expected bytes must fit the 1100 of the buffer.
  Outs expected;
  std::copy(bytes.begin(), bytes.end(), expected.data.begin());
  return o.data == expected.data;
}

struct I2CTransactions : ::testing::Test {
  kav::test::ScriptedTransfer board;
};

// --- request bytes ---------------------------------------------------------------------------

TEST_F(I2CTransactions, RequestsCarryAddressCountsAndData) {
  struct Case {
    std::string name;
    std::function<std::int32_t(Outs&)> call;
    Bytes request;
    // A read's capacity is the requested count plus 6 header bytes, so 1024 gives 1030. The scan's
    // 128 is the echo, a count byte and up to 126 addresses.
    std::uint32_t replyCapacity;
  };
  // Static storage lets the lambdas below use these without capturing them.
  static const Bytes three = {0x10, 0x20, 0x30};
  static const Bytes b1 = pattern(1), b60 = pattern(60), b61 = pattern(61), b1024 = pattern(1024);
  // clang-format off
  const Case cases[] = {
      {"write 0xA1 three bytes", [](Outs& o) { return writei2c(0xA1, three.data(), 3, &o.status, kTimeout); },
       {0x57, 0xA0, 0x03, 0x00, 0x10, 0x20, 0x30}, 6},
      {"write 1", [](Outs& o) { return writei2c(0x50, b1.data(), 1, &o.status, kTimeout); },
       concat({0x57, 0x50, 0x01, 0x00}, b1), 6},
      {"write 60", [](Outs& o) { return writei2c(0x50, b60.data(), 60, &o.status, kTimeout); },
       concat({0x57, 0x50, 0x3C, 0x00}, b60), 6},
      {"write 61", [](Outs& o) { return writei2c(0x51, b61.data(), 61, &o.status, kTimeout); },
       concat({0x57, 0x50, 0x3D, 0x00}, b61), 6},
      {"write 1024", [](Outs& o) { return writei2c(0xFF, b1024.data(), 1024, &o.status, kTimeout); },
       concat({0x57, 0xFE, 0x00, 0x04}, b1024), 6},
      {"read 2 from 0xA0", [](Outs& o) { o.count = 2; return readi2c(0xA0, o.data.data(), &o.count, &o.status, kTimeout); },
       {0x52, 0xA0, 0x02, 0x00}, 8},
      {"read 1024 from 0xA1", [](Outs& o) { o.count = 1024; return readi2c(0xA1, o.data.data(), &o.count, &o.status, kTimeout); },
       {0x52, 0xA0, 0x00, 0x04}, 1030},
      {"write 2 then read 4", [](Outs& o) {
         static const Bytes w = {0x00, 0x10};
         // The count goes in as the number of bytes wanted, so it must be set before the call. The
         // request then holds the write count 2 and the read count 4, both low byte first, ahead
         // of the data.
         o.count = 4;
         return wrdi2c(0xA0, w.data(), 2, o.data.data(), &o.count, &o.status, kTimeout); },
       {0x08, 0xA0, 0x02, 0x00, 0x04, 0x00, 0x00, 0x10}, 10},
      {"write 1024 then read 1024", [](Outs& o) {
         o.count = 1024;
         return wrdi2c(0xA3, b1024.data(), 1024, o.data.data(), &o.count, &o.status, kTimeout); },
       concat({0x08, 0xA2, 0x00, 0x04, 0x00, 0x04}, b1024), 1030},
      {"scan", [](Outs& o) { return scani2c(o.data.data(), &o.found, kTimeout); }, {0x53}, 128},
      {"check 0xD1", [](Outs& o) { return chkslvaddr(0xD1, &o.answer, kTimeout); }, {0x54, 0xD0}, 3},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.exchanges.clear();
    Outs o;
    // The return code is ignored on purpose: the default answer is an empty reply, so these calls
    // fail after sending, and only the request matters here.
    c.call(o);
    // Fatal, because back() on an empty vector is undefined. It also shows that even 1024 bytes
    // travel in a single exchange.
    ASSERT_EQ(board.exchanges.size(), 1u);
    const auto& x = board.exchanges.back();
    EXPECT_EQ(x.request, c.request);
    EXPECT_EQ(x.replyCapacity, c.replyCapacity);
    EXPECT_EQ(x.timeout, kTimeout);
    // The board takes this flag before it copies its reply in, so it shows that leftovers in the
    // buffer cannot pass for received bytes.
    EXPECT_TRUE(x.replyBufferZeroed);
  }
}

// --- replies of the write ---------------------------------------------------------------------

TEST_F(I2CTransactions, WriteRepliesDecodeTheStatusWord) {
  // clang-format off
  const struct {
    // The status word follows the echo and one more byte, low byte first: 0x03, 0x09 reads as
    // 0x0903. A rejected word is still handed back next to the error code, so 0 in the status
    // means that no word was decoded. The eight-byte reply is cut to the capacity of 6 before the
    // decoder gets it.
    const char* name;
    Bytes reply;
    std::optional<std::uint32_t> accepted;
    std::int32_t code;
    std::uint16_t status;
  } cases[] = {
      {"accepted 0x0903", {0x57, 0x00, 0x03, 0x09, 0x00, 0x00}, {}, SUCCESS, 0x0903},
      {"slave absent 0x0306", {0x57, 0x00, 0x06, 0x03, 0x00, 0x00}, {}, ERR_WRI2C_FAILED, 0x0306},
      {"echo alone does not answer", {0x57}, {}, ERR_UNKNOWN_RESULT, 0},
      {"status word cut short does not answer", {0x57, 0x00, 0x03}, {}, ERR_UNKNOWN_RESULT, 0},
      {"longer reply than its layout", {0x57, 0x00, 0x03, 0x09, 0x00, 0x00, 0x99, 0x99}, {}, SUCCESS, 0x0903},
      {"wrong echo", {0x52, 0x00, 0x03, 0x09}, {}, ERR_UNKNOWN_RESULT, 0},
      {"empty reply", {}, {}, ERR_UNKNOWN_RESULT, 0},
      {"nothing accepted", {0x57, 0x00, 0x03, 0x09}, 0u, ERR_UNKNOWN_RESULT, 0},
  };
  // clang-format on
  const Bytes data = pattern(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.answer = {0, c.reply, c.accepted};
    std::uint16_t status = 0xBEEF;
    EXPECT_EQ(writei2c(0xA0, data.data(), 3, &status, kTimeout), c.code);
    EXPECT_EQ(status, c.status);
  }
}

// --- replies of the read and the write-then-read ------------------------------------------------

// Both read commands decode the same reply layout; `echo` stands for the command code.
struct ReadShape {
  // Pairs a read command with the echo it expects and the code it returns for a rejected status,
  // so that one table of replies can serve both commands.
  const char* name;
  std::uint8_t echo;
  std::int32_t rejected;
  std::function<std::int32_t(Outs&)> call;
};

// clang-format off
const ReadShape kReadShapes[] = {
    {"readi2c", 0x52, ERR_RDI2C_FAILED,
     [](Outs& o) { return readi2c(0xA0, o.data.data(), &o.count, &o.status, kTimeout); }},
    {"wrdi2c", 0x08, ERR_WRDI2C_FAILED, [](Outs& o) {
       static const Bytes w = {0x00};
       return wrdi2c(0xA0, w.data(), 1, o.data.data(), &o.count, &o.status, kTimeout);
     }},
};
// clang-format on

TEST_F(I2CTransactions, ReadRepliesDecodeStatusCountAndData) {
  constexpr std::uint8_t E = 0;  // replaced by the shape's echo
  const Bytes kilo = pattern(1024, 9);
  // clang-format off
  const struct {
    // After the echo and one more byte come the status word, the count and the data. The status is
    // judged before the data: a rejected word still reports its count of 2 but copies nothing,
    // even when data is present. The count is clipped to the one asked for before the length is
    // checked, so 5 against 2 asked needs only two data bytes, whereas 4 against 4 asked with one
    // byte present fails.
    const char* name;
    std::uint16_t asked;
    Bytes reply;
    std::optional<std::uint32_t> accepted;
    bool rejectedOnTheBus;
    // Ignored for rows rejected on the bus, where the shape supplies the code instead.
    std::int32_t otherCode;  // when not SUCCESS or the rejection: the expected code
    std::uint16_t status;
    std::uint16_t count;
    Bytes data;  // what lands in the caller's buffer; the rest stays untouched
  } cases[] = {
      {"two bytes", 2, {E, 0x00, 0x03, 0x0D, 0x02, 0x00, 0x11, 0x22}, {}, false, SUCCESS, 0x0D03, 2, {0x11, 0x22}},
      {"status rejected: no data", 2, {E, 0x00, 0x0D, 0x03, 0x02, 0x00, 0x11, 0x22}, {}, true, SUCCESS, 0x030D, 2, {}},
      {"fewer bytes read than asked", 4, {E, 0x00, 0x03, 0x0D, 0x01, 0x00, 0x11}, {}, false, SUCCESS, 0x0D03, 1, {0x11}},
      {"reply shorter than its count does not answer", 4, {E, 0x00, 0x03, 0x0D, 0x04, 0x00, 0x11}, {}, false,
       ERR_UNKNOWN_RESULT, 0, 0, {}},
      {"rejected with its count but no data: the data is not decoded", 2, {E, 0x00, 0x0D, 0x03, 0x02, 0x00}, {}, true,
       SUCCESS, 0x030D, 2, {}},
      {"count above the one asked for is clipped", 2, {E, 0x00, 0x03, 0x0D, 0x05, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
       {}, false, SUCCESS, 0x0D03, 2, {0x11, 0x22}},
      {"count 0xFFFF is clipped", 3, {E, 0x00, 0x03, 0x0D, 0xFF, 0xFF, 0x11, 0x22, 0x33}, {}, false, SUCCESS, 0x0D03, 3,
       {0x11, 0x22, 0x33}},
      {"1024 bytes in a 1030-byte reply", 1024, concat({E, 0x00, 0x03, 0x0D, 0x00, 0x04}, kilo), {}, false, SUCCESS,
       0x0D03, 1024, kilo},
      {"echo alone does not answer", 2, {E}, {}, false, ERR_UNKNOWN_RESULT, 0, 0, {}},
      {"wrong echo", 2, {0x57, 0x00, 0x03, 0x0D, 0x02, 0x00, 0x11, 0x22}, {}, false, ERR_UNKNOWN_RESULT, 0, 0, {}},
      {"empty reply", 2, {}, {}, false, ERR_UNKNOWN_RESULT, 0, 0, {}},
      {"nothing accepted", 2, {E, 0x00, 0x03, 0x0D, 0x02, 0x00, 0x11, 0x22}, 0u, false, ERR_UNKNOWN_RESULT, 0, 0, {}},
  };
  // clang-format on
  for (const auto& shape : kReadShapes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(shape.name) + ": " + c.name);
      Bytes reply = c.reply;
      // Only the placeholder is replaced, so the wrong echo 0x57 stays wrong for both commands and
      // the empty reply stays empty.
      if (!reply.empty() && reply[0] == E) reply[0] = shape.echo;
      board.answer = {0, reply, c.accepted};
      Outs o;
      // Set anew for each case, since the previous call overwrote its own count with the number of
      // bytes read.
      o.count = c.asked;
      const std::int32_t expected = c.rejectedOnTheBus ? shape.rejected : c.otherCode;
      EXPECT_EQ(shape.call(o), expected);
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.count, c.count);
      EXPECT_TRUE(holdsThenUntouched(o, c.data));
    }
  }
}

// --- scan and address check -------------------------------------------------------------------

TEST_F(I2CTransactions, ScanRepliesListTheAddressesFound) {
  const Bytes full = pattern(126, 3);
  // clang-format off
  const struct {
    // The count byte is clipped to 126 before the list is copied. In the row with 200 the reply
    // has 130 bytes, the board cuts it to 128, and exactly 126 addresses remain. A list shorter
    // than its count fails as a whole: neither of the two addresses present is delivered.
    const char* name;
    Bytes reply;
    std::int32_t code;
    std::uint8_t found;
    Bytes list;
  } cases[] = {
      {"two slaves", {0x53, 0x02, 0xA0, 0xD0}, SUCCESS, 2, {0xA0, 0xD0}},
      {"none", {0x53, 0x00}, SUCCESS, 0, {}},
      {"126 slaves", concat({0x53, 126}, full), SUCCESS, 126, full},
      {"count byte above 126 is clipped", concat(concat({0x53, 200}, full), {0x77, 0x77}), SUCCESS, 126, full},
      {"list shorter than its count does not answer", {0x53, 0x03, 0xA0, 0xD0}, ERR_UNKNOWN_RESULT, 0, {}},
      {"echo alone does not answer", {0x53}, ERR_UNKNOWN_RESULT, 0, {}},
      {"wrong echo", {0x54, 0x02, 0xA0, 0xD0}, ERR_UNKNOWN_RESULT, 0, {}},
      {"empty reply", {}, ERR_UNKNOWN_RESULT, 0, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.answer = {0, c.reply, {}};
    Outs o;
    EXPECT_EQ(scani2c(o.data.data(), &o.found, kTimeout), c.code);
    EXPECT_EQ(o.found, c.found);
    EXPECT_TRUE(holdsThenUntouched(o, c.list));
  }
}

TEST_F(I2CTransactions, AddressCheckHandsBackTheBoardsAnswer) {
  // clang-format off
  const struct {
    // The answer is the third byte and is passed on as it is. Every unusable reply gives
    // ERR_CHK_SLAVE_ADDR here, where the other transactions give ERR_UNKNOWN_RESULT, and the
    // answer is set to 0.
    const char* name;
    Bytes reply;
    std::optional<std::uint32_t> accepted;
    std::int32_t code;
    std::uint8_t answer;
  } cases[] = {
      {"answer byte", {0x54, 0xA0, 0x07}, {}, SUCCESS, 0x07},
      {"echo alone does not answer", {0x54}, {}, ERR_CHK_SLAVE_ADDR, 0},
      {"answer byte missing", {0x54, 0xA0}, {}, ERR_CHK_SLAVE_ADDR, 0},
      {"wrong echo", {0x53, 0xA0, 0x07}, {}, ERR_CHK_SLAVE_ADDR, 0},
      {"empty reply", {}, {}, ERR_CHK_SLAVE_ADDR, 0},
      {"nothing accepted", {0x54, 0xA0, 0x07}, 0u, ERR_CHK_SLAVE_ADDR, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.answer = {0, c.reply, c.accepted};
    std::uint8_t answer = kUntouched;
    EXPECT_EQ(chkslvaddr(0xA1, &answer, kTimeout), c.code);
    EXPECT_EQ(answer, c.answer);
  }
}

// --- refusals: nothing sent, nothing written --------------------------------------------------

// One call per command shape, each with the counts it is given.
struct Shape {
  const char* name;
  // Both counts are passed to every shape so that the tests can loop over them alike; a shape
  // ignores what it does not need.
  std::function<std::int32_t(Outs&, std::uint16_t first, std::uint16_t second)> call;
  int inOutCount;  // which count argument the call passes in and out: 0 none, 1 first, 2 second

  // The out parameters as they must be after a call that wrote none of them.
  Outs untouched(std::uint16_t first, std::uint16_t second) const {
    Outs o;
    // The call lambdas store the requested count in the in/out field themselves, so the expected
    // value has to include it: for wrdi2c with 1 and 1025, an untouched count is 1025, not 0.
    o.count = inOutCount == 1 ? first : inOutCount == 2 ? second : 0;
    return o;
  }
};

// Long enough to cover 1025, the smallest count above the limit.
const Bytes kLargest = pattern(1030);

// clang-format off
const Shape kShapes[] = {
    {"writei2c", [](Outs& o, std::uint16_t n, std::uint16_t) { return writei2c(0xA0, kLargest.data(), n, &o.status, kTimeout); }, 0},
    {"readi2c", [](Outs& o, std::uint16_t n, std::uint16_t) { o.count = n; return readi2c(0xA0, o.data.data(), &o.count, &o.status, kTimeout); }, 1},
    {"wrdi2c", [](Outs& o, std::uint16_t w, std::uint16_t r) { o.count = r; return wrdi2c(0xA0, kLargest.data(), w, o.data.data(), &o.count, &o.status, kTimeout); }, 2},
    {"scani2c", [](Outs& o, std::uint16_t, std::uint16_t) { return scani2c(o.data.data(), &o.found, kTimeout); }, 0},
    {"chkslvaddr", [](Outs& o, std::uint16_t, std::uint16_t) { return chkslvaddr(0xA0, &o.answer, kTimeout); }, 0},
};
// clang-format on

const Shape& shape(const char* name) {
  // The names are compared as strings, since comparing two character pointers would test addresses
  // rather than text.
  for (const auto& s : kShapes)
    if (std::string(s.name) == name) return s;
  // A mistyped name in a table has no shape to refer to, so it ends the test with an exception
  // that GoogleTest reports as a failure.
  throw std::invalid_argument(name);
}

TEST_F(I2CTransactions, CountsOutOfRangeAreRefusedBeforeSending) {
  // clang-format off
  const struct {
    // Accepted counts run from 1 to 1024, and the rows sit just outside both ends and at the
    // 16-bit maximum. For wrdi2c the error code names the count at fault: 1025 and 5 blames the
    // write, 1 and 1025 the read.
    const char* shape;
    std::uint16_t first, second;
    std::int32_t code;
  } cases[] = {
      {"writei2c", 0, 0, ERR_WRI2C_INVALID_SIZE},
      {"writei2c", 1025, 0, ERR_WRI2C_INVALID_SIZE},
      {"writei2c", 0xFFFF, 0, ERR_WRI2C_INVALID_SIZE},
      {"readi2c", 0, 0, ERR_RDI2C_INVALID_SIZE},
      {"readi2c", 1025, 0, ERR_RDI2C_INVALID_SIZE},
      {"readi2c", 0xFFFF, 0, ERR_RDI2C_INVALID_SIZE},
      {"wrdi2c", 0, 0, ERR_WRI2C_INVALID_SIZE},  // the write count is judged first
      {"wrdi2c", 1025, 5, ERR_WRI2C_INVALID_SIZE},
      {"wrdi2c", 1, 0, ERR_RDI2C_INVALID_SIZE},
      {"wrdi2c", 1, 1025, ERR_RDI2C_INVALID_SIZE},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.first) + "/" +
                 std::to_string(c.second));
    const Shape& s = shape(c.shape);
    Outs o;
    EXPECT_EQ(s.call(o, c.first, c.second), c.code);
    // Compares the whole set, so a refusal that cleared the status or the count would fail here.
    EXPECT_TRUE(o == s.untouched(c.first, c.second));
  }
  // Nothing clears the recordings in this test, so one check at the end covers all the rows.
  EXPECT_TRUE(board.exchanges.empty());
}

TEST_F(I2CTransactions, TransportFailuresAndDeviceRefusalsWriteNoOutParameter) {
  const std::int32_t codes[] = {ERR_USB_READ_TIMEOUT, ERR_INVALID_WR_HANDLE,
                                ERR_DEVICE_NOT_CONNECTED, ERR_I2C_INIT_FAILED, ERR_USB_IO_CALLBACK};
  for (const auto& s : kShapes) {
    for (const std::int32_t code : codes) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(code));
      board.answer = {code, {}, {}};
      Outs o;
      // A count of 8 is valid for every shape that takes one, so the calls get as far as the
      // exchange. Its code must come back unchanged, even from chkslvaddr, which uses its own code
      // for bad replies.
      EXPECT_EQ(s.call(o, 8, 8), code);
      EXPECT_TRUE(o == s.untouched(8, 8));
    }
  }
}

}  // namespace
