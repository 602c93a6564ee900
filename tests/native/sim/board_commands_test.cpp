// The board's replies byte by byte, its refusals, and its answers to malformed requests.
#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "board/eeprom_image.h"
#include "board_requests.h"

namespace kav::sim {
namespace {

using test::error;

// Every code the library sends.
constexpr std::string_view kCommandCodes("wra\x80lpqthkjmnofsideJVKLWR\x08STCD", 30);

// The address byte holds the motor from bit 5, the register from bit 1 and the read flag in bit 0:
// 0x27 is motor 1, register 3, read. Register data comes high byte first (0x00 0x01 0x5E is 350),
// but the 16-bit clock periods come low byte first (0x2C 0x01 is 300).
TEST(BoardCommands, FreshBoardAnswersEachCommandInItsLayout) {
  struct Case {
    Message request;
    Message reply;
  };
  const Case cases[] = {
      {{0x77, 0x26, 0x00, 0x00, 0xAF}, {0x77, 0x26, 0x15}},  // v_max of motor 1
      {{0x72, 0x27}, {0x72, 0x27, 0x15, 0x00, 0x01, 0x5E}},  // the default 350
      {{0x72, 0x59}, {0x72, 0x59, 0x15, 0x00, 0x55, 0x04}},  // divisors 5/5, 16 microsteps
      {{0x72, 0x7F}, {0x72, 0x7F, 0x15, 0x00, 0x00, 0x02}},  // last motor 2
      {{0x61, 0x20, 0x00, 0x04, 0xF3, 0x0A}, {0x61, 0x20, 0x15, 0x00, 0x04, 0xF3, 0x0A}},
      {{0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x80, 0x00, 0x15}},
      {{0x70, 0x40, 0xFF, 0xFF, 0xFE},
       {0x70, 0x40, 0x15, 0xFF, 0xFF, 0xFE}},  // motor 2 at -2, at rest
      {{0x71, 0x00}, {0x71, 0x00}},
      {{0x74, 0x00}, {0x74, 0x00}},
      {{0x6A}, {0x6A, 0, 0, 0}},
      {{0x6B, 0x20}, {0x6B, 0x20}},
      {{0x6D, 0x20, 0x06}, {0x6D, 0x20, 0x15, 0x00, 0x00, 0x02}},  // ramp mode bits only
      {{0x6E, 0x00, 0x09}, {0x6E, 0x00, 0x15, 0x00, 0x55, 0x01}},
      {{0x6F, 0x40, 0x05}, {0x6F, 0x40, 0x15, 0x00, 0x05, 0x00}},  // switch settings
      {{0x6F, 0x01}, {0x6F, 0x01, 0x15, 0x00, 0x00, 0x01}},        // last motor
      {{0x66, 0x00}, {0x66, 0x00}},
      {{0x73, 0x02}, {0x73, 0x00}},
      {{0x69}, {0x69, 0x00}},
      {{0x64}, {0x64, 0x00}},
      {{0x65, 0x8D}, {0x65, 0x8D}},
      {{0x4A, 0x00}, {0x4A, 0x00}},
      {{0x56}, {0x56, 0, 0, 0, 0, 0, 0, 0}},
      {{0x4B, 0, 0x0A, 0, 0x14, 0, 0x1E, 0}, {0x4B, 0, 0x0A, 0, 0x14, 0, 0x1E, 0}},
      {{0x4C}, {0x4C, 0, 20, 0, 20, 0, 20, 0}},
      {{0x53}, {0x53, 2, 0x90, 0xA0}},
      {{0x54, 0xA1}, {0x54, 0xA0, 1}},
      {{0x54, 0x70}, {0x54, 0x70, 0}},
      {{0x44}, {0x44, 0, 0x2C, 0x01, 0x2C, 0x01}},  // 300/300: 100 kHz
      {{0x43, 0, 0x4B, 0, 0x4B, 0}, {0x43, 0, 0x4B, 0, 0x4B, 0}},
      {{0x43, 0, 29, 0, 30, 0}, {0x43, 0, 0x2C, 0x01, 0x2C, 0x01}},  // period 59: kept
  };
  for (const Case& c : cases) {
    // A new board for each row keeps the rows independent: a write in one, such as v_max, cannot
    // change the defaults another expects.
    Board board;
    EXPECT_EQ(board.handle(c.request), c.reply)
        << "request code 0x" << std::hex << int{c.request[0]};
  }
}

// The checked offsets fit a two-byte head and six bytes per motor, 2 + 3 * 6 = 20 in all. Motor 1
// starts at 2 + 6 = 8 with its position, and motor 2 starts at 14 and ends with its velocity in
// bytes 18 and 19.
TEST(BoardCommands, PositionsAndVelocitiesOfAllMotorsInOneReply) {
  Board board;
  board.handle({0x70, 0x20, 0xFF, 0xFF, 0xFE});  // motor 1 at -2
  board.chip().motor(2).rampMode = RampMode::Hold;
  board.chip().motor(2).vActual = -175;
  const Message reply = board.handle({0x6C});
  ASSERT_EQ(reply.size(), 20u);
  EXPECT_EQ(reply[0], 0x6C);
  EXPECT_EQ(Message(reply.begin() + 8, reply.begin() + 11), (Message{0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(reply[18], 0x0F);  // -175 as 12 bits: 0xF51
  EXPECT_EQ(reply[19], 0x51);
}

// After the code and a zero byte, the three inputs follow in channel order, low byte first: 0x1234
// arrives as 0x34 0x12.
TEST(BoardCommands, AdcValuesAreTheInputsTestsSet) {
  Board board;
  board.setAdcValue(0, 0x1234);
  board.setAdcValue(1, 0x5678);
  board.setAdcValue(2, 0x9ABC);
  EXPECT_EQ(board.handle({0x56}), (Message{0x56, 0x00, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}));
}

TEST(BoardCommands, UnknownCodesAndShortOrBadRequestsGetTheErrorReply) {
  const Message unknown = error(DeviceError::UnknownCommand);
  Board board;
  // One board takes all 226 codes outside the list in turn, so a refusal must also leave it able
  // to refuse the next one.
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    if (kCommandCodes.find(static_cast<char>(c)) != std::string_view::npos) continue;
    EXPECT_EQ(board.handle({c, 0, 0, 0, 0, 0}), unknown) << "code " << code;
  }
  // These codes are known, so it is the length or the motor number that is refused. Motors run
  // from 0 to 2, and 0x60 >> 5 is 3. The last row has 7 bytes where the accepted request has 8.
  const Message bad[] = {
      {},                        // empty
      {0x77, 0x00, 0x00, 0x00},  // one byte short
      {0x72},
      {0x68, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x61, 0x60, 0, 4, 0xF3, 0x0A},  // motor 3
      {0x70, 0x60, 0, 0, 0},
      {0x6F, 0x60, 0x01},
      {0x4B, 0, 1, 0, 1, 0, 1},
  };
  for (const Message& request : bad)
    EXPECT_EQ(board.handle(request), unknown) << request.size() << " bytes";
}

// I2C requests carry their counts low byte first, so 0x01 0x04 is 0x0401, or 1025. In the reply,
// bytes 2 and 3 are the status and bytes 4 and 5 the number of bytes moved, both low byte first as
// well.
TEST(BoardCommands, I2cCountsOutsideOneTo1024AreRefusedByTheMaster) {
  const std::uint8_t refused[] = {0x11, 0x00};  // status 0x0011: idle, then unknown value/command
  struct Case {
    Message request;
  };
  Message tooLong{0x57, 0xA0, 0x01, 0x04};  // count 1025
  // Four header bytes and 1025 data bytes make the length agree with the count, so only the upper
  // limit can cause the refusal.
  tooLong.resize(4 + 1025, 0);
  const Case cases[] = {
      {{0x57, 0xA0, 0x00, 0x00}},  // write count 0
      {tooLong},
      {{0x57, 0xA0, 0x05, 0x00, 1, 2}},              // count says 5, two bytes came
      {{0x52, 0xA0, 0x00, 0x00}},                    // read count 0
      {{0x52, 0xA0, 0x01, 0x04}},                    // read count 1025
      {{0x08, 0xA0, 0x01, 0x00, 0x00, 0x00, 0x00}},  // read count 0
      {{0x08, 0xA0, 0x02, 0x00, 0x01, 0x00, 0x00}},  // one write byte missing
  };
  for (const Case& c : cases) {
    Board board;
    const Message reply = board.handle(c.request);
    ASSERT_GE(reply.size(), 6u);
    EXPECT_EQ(reply[0], c.request[0]);
    EXPECT_EQ(reply[2], refused[0]);
    EXPECT_EQ(reply[3], refused[1]);
    EXPECT_EQ(reply[4] | reply[5] << 8, 0) << "no bytes moved";
  }
}

// The fixed seed makes a failure repeatable with the same standard library. Lengths from 0 to 80
// include the empty request, which must still be answered.
TEST(BoardCommands, RandomRequestsNeverBreakTheBoard) {
  Board board;
  std::mt19937 random(428);
  std::uniform_int_distribution<int> length(0, 80);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    Message request(static_cast<std::size_t>(length(random)));
    for (auto& b : request) b = static_cast<std::uint8_t>(byte(random));
    // Purely random first bytes would name a known command only 30 times in 256. Every second
    // request therefore takes its code from the list in rotation: i = 0 gives the first code, i =
    // 2 the second, and i = 60 the first again.
    if (!request.empty() && i % 2 == 0)
      request[0] = static_cast<std::uint8_t>(
          kCommandCodes[static_cast<std::size_t>(i / 2) % kCommandCodes.size()]);
    const Message reply = board.handle(request);
    ASSERT_FALSE(reply.empty());
    // A reply either echoes the request's code or starts with 0xFF, as the error reply does. An
    // empty request has no code to echo, so only 0xFF will do.
    ASSERT_TRUE(reply[0] == 0xFF || (!request.empty() && reply[0] == request[0]));
    // Advancing now and then also runs the model from whatever state the random writes have left.
    if (i % 100 == 0) board.advance(10000);
  }
}

TEST(BoardCommands, TmcAndI2cFaultsGiveTheirDeviceErrors) {
  Board board;
  board.faults().spiNotReady = true;
  EXPECT_EQ(board.handle({0x72, 0x01}), error(DeviceError::SpiNotReady));
  EXPECT_EQ(board.handle({0x53}).at(0), 0x53) << "the I2C master is fine";
  // The first fault is cleared before the second is set, so each half shows that one fault blocks
  // its own bus and leaves the other working.
  board.faults() = {};
  board.faults().i2cNotReady = true;
  EXPECT_EQ(board.handle({0x53}), error(DeviceError::I2cNotReady));
  EXPECT_EQ(board.handle({0x72, 0x01}).at(0), 0x72);
}

TEST(BoardEeprom, ParametersSaveLoadAndDefaults) {
  Board board;
  test::writeRegister(board, 2, MotorRegister::VMax, 1234);
  ASSERT_EQ(board.handle({0x73, 0x00}), (Message{0x73, 0}));
  // Overwriting the saved 1234 with 5 gives the load something to undo; without it the next check
  // would pass even if nothing were loaded.
  test::writeRegister(board, 2, MotorRegister::VMax, 5);
  EXPECT_EQ(board.handle({0x69}), (Message{0x69, 0}));
  EXPECT_EQ(test::readRegister(board, 2, MotorRegister::VMax), 1234u);
  EXPECT_EQ(board.handle({0x64}), (Message{0x64, 0}));
  EXPECT_EQ(test::readRegister(board, 2, MotorRegister::VMax), MotorParameters{}.vMax);
  EXPECT_EQ(board.image().board.parameters.motors[2].vMax, 1234u)
      << "defaults leave the EEPROM alone";

  board.handle(test::writeRequest(0, MotorRegister::XTarget, 0));
  board.handle({0x70, 0x00, 0x00, 0x12, 0x34});
  ASSERT_EQ(board.handle({0x71, 0x00}), (Message{0x71, 0}));
  // Zeroing the position first proves that 0x1234 comes back from the EEPROM. The restore must set
  // the target too, since a target apart from the position would set the motor moving.
  board.handle({0x70, 0x00, 0x00, 0x00, 0x00});
  ASSERT_EQ(board.handle({0x74, 0x00}), (Message{0x74, 0}));
  EXPECT_EQ(test::readSigned24(board, 0, MotorRegister::XActual), 0x1234);
  EXPECT_EQ(test::readSigned24(board, 0, MotorRegister::XTarget), 0x1234) << "restored at rest";

  // The word number sits from bit 1 of the address, as a register number does: 0x04 >> 1 is 2. The
  // low 16 bits of the datum, 0x2A15, are what is stored.
  board.handle({0x77, 0x84, 0x00, 0x2A, 0x15});  // driver table word 2
  ASSERT_EQ(board.handle({0x66, 0x00}), (Message{0x66, 0}));
  EXPECT_EQ(board.image().board.driverTable[2], 0x2A15u);
}

// The second byte is the outcome, 1 here where the same requests give 0 on a working EEPROM.
// Reading the tolerances then returns zeros, not the default 20s.
TEST(BoardEeprom, FailingEepromReportsItsOutcome) {
  Board board;
  board.faults().eepromFails = true;
  EXPECT_EQ(board.handle({0x73, 0x00}), (Message{0x73, 1}));
  EXPECT_EQ(board.handle({0x66, 0x00}), (Message{0x66, 1}));
  EXPECT_EQ(board.handle({0x71, 0x00}), (Message{0x71, 1}));
  EXPECT_EQ(board.handle({0x74, 0x00}), (Message{0x74, 1}));
  EXPECT_EQ(board.handle({0x69}), (Message{0x69, 1}));
  EXPECT_EQ(board.handle({0x4B, 0, 1, 0, 2, 0, 3, 0}).at(1), 1);
  EXPECT_EQ(board.handle({0x4C}), (Message{0x4C, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(BoardEeprom, ImageFileRoundTripsAndRejectsDamage) {
  NonVolatileImage image;
  image.board.parameters.motors[1].aMax = 77;
  // Values at the edges of their fields show up a wrong width or sign: 8388607 is the largest
  // signed 24-bit number and 65535 the largest unsigned 16-bit one.
  image.board.savedPositions = {-5, 0, 8388607};
  image.board.joystickTolerances = {1, 2, 65535};
  image.board.parameters.sclHigh = 30;
  image.i2cEeprom[255] = 0x42;
  const std::vector<std::uint8_t> bytes = encodeImage(image);
  std::string problem;
  const auto decoded = decodeImage(bytes, problem);
  ASSERT_TRUE(decoded) << problem;
  EXPECT_EQ(encodeImage(*decoded), bytes);
  // Equal bytes alone would not reveal a field that the encoder drops, so some decoded values are
  // checked directly.
  EXPECT_EQ(decoded->board.savedPositions[0], -5);
  EXPECT_EQ(decoded->board.joystickTolerances[2], 65535);

  std::vector<std::uint8_t> flipped = bytes;
  flipped[40] ^= 0x01;
  std::vector<std::uint8_t> shortened(bytes.begin(), bytes.end() - 1);
  std::vector<std::uint8_t> foreign = bytes;
  foreign[0] = 'X';
  for (const auto& damaged : {flipped, shortened, foreign, std::vector<std::uint8_t>{}}) {
    // Clearing the text on each pass means the message must come from this decode, not from the
    // one before.
    problem.clear();
    EXPECT_FALSE(decodeImage(damaged, problem));
    EXPECT_FALSE(problem.empty());
  }
}

// The first data byte is the memory address, so a count of 3 writes two bytes. Pages are 8 bytes
// long: four bytes written from 0x1E land at 0x1E, 0x1F, 0x18 and 0x19.
TEST(I2cBus, EepromPageWritesWrapInsideThePageAndReadsRunAcross) {
  Board board;
  // Two page writes that meet at the page boundary 0x08, then one read across it.
  ASSERT_EQ(board.handle({0x57, 0xA0, 3, 0, 0x06, 0x11, 0x22}),
            (Message{0x57, 0xA0, 0x03, 0x09, 3, 0}));
  ASSERT_EQ(board.handle({0x57, 0xA0, 3, 0, 0x08, 0x33, 0x44}).at(2), 0x03);
  // One byte is written to set the address to 0x06, then four are read, from 0x06 to 0x09, across
  // the boundary that a page write would not cross.
  EXPECT_EQ(board.handle({0x08, 0xA0, 1, 0, 4, 0, 0x06}),
            (Message{0x08, 0xA0, 0x03, 0x0D, 4, 0, 0x11, 0x22, 0x33, 0x44}));
  // A page write past the end of its page wraps to the page's start.
  board.handle({0x57, 0xA0, 5, 0, 0x1E, 0xA1, 0xA2, 0xA3, 0xA4});
  EXPECT_EQ(
      board.handle({0x08, 0xA0, 1, 0, 8, 0, 0x18}),
      (Message{0x08, 0xA0, 0x03, 0x0D, 8, 0, 0xA3, 0xA4, 0xFF, 0xFF, 0xFF, 0xFF, 0xA1, 0xA2}));
  // A plain read continues from where the last one stopped, wrapping at the end of memory.
  EXPECT_EQ(board.handle({0x52, 0xA1, 2, 0}), (Message{0x52, 0xA0, 0x03, 0x0D, 2, 0, 0xFF, 0xFF}));
  EXPECT_EQ(board.image().i2cEeprom[0x06], 0x11);
}

// No bytes move in any of the three. The combined request gives the same status as the plain write
// because its write part comes first and already fails.
TEST(I2cBus, AbsentAddressesAreNotAcknowledged) {
  Board board;
  EXPECT_EQ(board.handle({0x57, 0x70, 1, 0, 0x00}), (Message{0x57, 0x70, 0x06, 0x01, 0, 0}));
  EXPECT_EQ(board.handle({0x52, 0x70, 1, 0}), (Message{0x52, 0x70, 0x0B, 0x01, 0, 0}));
  EXPECT_EQ(board.handle({0x08, 0x70, 1, 0, 1, 0, 0x00}), (Message{0x08, 0x70, 0x06, 0x01, 0, 0}));
}

// The temperature is a signed 16-bit number in 1/256 degree, high byte first: -12.5 * 256 is
// -3200, or 0xF380. Writing to register 0 moves only the register number before the refusal, hence
// the count of 1.
TEST(I2cBus, TemperatureSensorReadsItsRegistersAndRefusesWritesToTheTemperature) {
  Board board;
  board.temperatureSensor().setTemperature(-12.5);
  EXPECT_EQ(board.handle({0x08, 0x90, 1, 0, 2, 0, 0x00}),
            (Message{0x08, 0x90, 0x03, 0x0D, 2, 0, 0xF3, 0x80}));
  EXPECT_EQ(board.handle({0x57, 0x90, 3, 0, 0x00, 0x12, 0x34}),
            (Message{0x57, 0x90, 0x08, 0x07, 1, 0}));
  ASSERT_EQ(board.handle({0x57, 0x90, 3, 0, 0x03, 0x55, 0x00}).at(2), 0x03);
  // The plain read names no register; it returns register 3 because the write before it left that
  // one selected.
  EXPECT_EQ(board.handle({0x52, 0x90, 2, 0}), (Message{0x52, 0x90, 0x03, 0x0D, 2, 0, 0x55, 0x00}));
}

}  // namespace
}  // namespace kav::sim
