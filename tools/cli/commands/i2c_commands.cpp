// i2c scan|read|write|wrd: transactions on the board's I2C bus. scl get|set: its clock.
#include <cstdio>
#include <memory>
#include <vector>

#include "arguments.h"
#include "board_session.h"
#include "commands.h"
#include "failure.h"
#include "kavrilo.h"
#include "output.h"
#include "text_table.h"

namespace kavcli {

namespace {

// Addresses on the command line and in the output are 7-bit, as i2cdetect shows them; the board
// takes them in 8-bit form, the 7-bit address in bits 7..1.
std::uint8_t busForm(int address) { return static_cast<std::uint8_t>(address << 1); }
// Undoes busForm, dropping bit 0: 0xA0 becomes 0x50.
int sevenBit(std::uint8_t busAddress) { return busAddress >> 1; }

// "0x50 (8-bit 0xA0)": the 7-bit address, and the 8-bit form some data sheets give.
std::string hexAddress(int address) {
  // The text takes 17 characters and its terminator for a 7-bit address, so 32 is ample; snprintf
  // would cut anything longer.
  char text[32];
  std::snprintf(text, sizeof text, "0x%02X (8-bit 0x%02X)", address, busForm(address));
  return text;
}

// One set of arguments serves read, write and wrd. Each command registers just the fields it uses:
// read leaves `bytes` empty, and write leaves `readCount` at 0.
struct TransferArguments {
  int address = 0;
  int readCount = 0;
  std::vector<int> bytes;
};

// Binds the option to `args` by reference, so the arguments must live until parsing is over. The
// range keeps the shifted address within a byte: 0x7F becomes 0xFE.
void addAddress(CLI::App* command, TransferArguments& args) {
  command->add_option("ADDRESS", args.address,
                      "7-bit slave address, e.g. 0x50 for a 24C02 EEPROM (8-bit form 0xA0)")
      ->required()
      ->transform(decimalOrHex())
      ->check(CLI::Range(0, 0x7F));
}

// The lower bound rules out an empty read, and the upper one lets the count fit the 16-bit length
// that the transfer calls take.
void addReadCount(CLI::App* command, TransferArguments& args) {
  command->add_option("COUNT", args.readCount, "number of bytes to read (1 to 1024)")
      ->required()
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 1024));
}

// The range applies to each value, not to how many there are; toBytes enforces the limit of 1024
// bytes.
void addBytes(CLI::App* command, TransferArguments& args) {
  command->add_option("BYTES", args.bytes, "bytes to write, decimal or 0x-hex (1 to 1024)")
      ->required()
      ->transform(decimalOrHex())
      ->check(CLI::Range(0, 255));
}

// Narrowing each int to a byte loses nothing, because the option check has already held the values
// to 0 to 255.
std::vector<std::uint8_t> toBytes(const std::vector<int>& values) {
  if (values.size() > 1024) throw Failure(kExitUsage, "an I2C transfer carries at most 1024 bytes");
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

// A failed bus transaction also says what the bus master saw.
void checkTransfer(std::int32_t result, const std::string& what, std::uint16_t status) {
  if (result == ERR_WRI2C_FAILED || result == ERR_RDI2C_FAILED || result == ERR_WRDI2C_FAILED)
    check(result, what + " (bus: " + geti2cstatusstring(status) + ")");
  // Other failures get the plain message without a bus status, and a success passes through.
  check(result, what);
}

// Hex and printable characters of what a slave sent.
std::string dataText(const std::uint8_t* data, std::size_t count) {
  std::string printable;
  // Bytes outside 0x20 to 0x7E show as a dot, so control characters never reach the terminal: 0x48
  // 0x69 0x00 gives |Hi.|.
  for (std::size_t i = 0; i < count; ++i)
    printable += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
  return hexBytes(data, count) + "  |" + printable + "|\n";
}

// Common output of read and wrd. It shows `count` bytes, the number the transfer call left there,
// rather than the whole buffer, so `count` must not exceed the size of `data`.
void emitRead(const Options& options, int address, const std::vector<std::uint8_t>& data,
              std::uint16_t count, std::uint16_t status) {
  Value bytes = Value::array();
  for (std::uint16_t i = 0; i < count; ++i) bytes.push_back(data[i]);
  emit(options,
       {{"address", address}, {"bytes", bytes}, {"status", status}, {"status_text", geti2cstatusstring(status)}},
       dataText(data.data(), count));
}

void scanBus(const Options& options) {
  BoardSession board(options);
  // scani2c is told no size, so the array itself must have room for every address the call can
  // report.
  std::uint8_t found[126] = {};
  std::uint8_t count = 0;
  check(scani2c(found, &count, options.timeoutMs), "scanning the I2C bus");
  Value addresses = Value::array();
  // A bus where nobody answers is not a failure: the command succeeds with this text and an empty
  // address array.
  std::string text = count == 0 ? "no I2C slave answered\n" : "";
  for (std::uint8_t i = 0; i < count; ++i) {
    // The board reports 8-bit addresses; they are turned back so that the output can be typed in
    // again as ADDRESS.
    addresses.push_back(sevenBit(found[i]));
    text += hexAddress(sevenBit(found[i])) + '\n';
  }
  emit(options, {{"addresses", addresses}}, text);
}

void readBus(const Options& options, const TransferArguments& args) {
  BoardSession board(options);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(args.readCount));
  // Goes in as the number of bytes wanted and is passed by pointer, so the call can change it; the
  // buffer is sized from the same argument to match.
  auto count = static_cast<std::uint16_t>(args.readCount);
  std::uint16_t status = 0;
  checkTransfer(readi2c(busForm(args.address), data.data(), &count, &status, options.timeoutMs),
                "reading from I2C slave " + hexAddress(args.address), status);
  emitRead(options, args.address, data, count, status);
}

void writeBus(const Options& options, const TransferArguments& args) {
  // Converted before the board is opened, so a list that is too long ends as a usage error without
  // touching any board.
  const std::vector<std::uint8_t> bytes = toBytes(args.bytes);
  BoardSession board(options);
  std::uint16_t status = 0;
  checkTransfer(writei2c(busForm(args.address), bytes.data(), static_cast<std::uint16_t>(bytes.size()),
                         &status, options.timeoutMs),
                "writing to I2C slave " + hexAddress(args.address), status);
  emit(options,
       {{"action", "i2c_write"}, {"address", args.address}, {"count", bytes.size()}, {"status", status},
        {"status_text", geti2cstatusstring(status)}},
       "wrote " + std::to_string(bytes.size()) + " bytes to " + hexAddress(args.address) + " (" +
           geti2cstatusstring(status) + ")\n");
}

// Both halves go to the board in a single call, which keeps them one transaction. For `wrd 0x50 4
// 0x10` the call gets the address 0xA0, one byte 0x10 to write and room for 4 bytes to read.
void writeReadBus(const Options& options, const TransferArguments& args) {
  const std::vector<std::uint8_t> bytes = toBytes(args.bytes);
  BoardSession board(options);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(args.readCount));
  auto count = static_cast<std::uint16_t>(args.readCount);
  std::uint16_t status = 0;
  checkTransfer(wrdi2c(busForm(args.address), bytes.data(), static_cast<std::uint16_t>(bytes.size()),
                       data.data(), &count, &status, options.timeoutMs),
                "writing to and reading from I2C slave " + hexAddress(args.address), status);
  emitRead(options, args.address, data, count, status);
}

void addI2c(CLI::App& tool, const Options& options) {
  CLI::App* i2c = tool.add_subcommand("i2c", "Transactions on the board's I2C bus");
  // A bare `i2c` is a parse error: exactly one of the subcommands below must follow.
  i2c->require_subcommand(1);
  i2c->add_subcommand("scan", "List the slave addresses that answer")->callback([&options] {
    scanBus(options);
  });

  // Each subcommand has its own arguments, kept alive by the copy of the pointer in its callback,
  // as the callback runs after this function has returned.
  auto readArgs = std::make_shared<TransferArguments>();
  CLI::App* read = i2c->add_subcommand("read", "Read bytes from a slave");
  addAddress(read, *readArgs);
  addReadCount(read, *readArgs);
  read->callback([&options, readArgs] { readBus(options, *readArgs); });

  auto writeArgs = std::make_shared<TransferArguments>();
  CLI::App* write = i2c->add_subcommand("write", "Write bytes to a slave");
  addAddress(write, *writeArgs);
  addBytes(write, *writeArgs);
  write->callback([&options, writeArgs] { writeBus(options, *writeArgs); });

  auto wrdArgs = std::make_shared<TransferArguments>();
  CLI::App* wrd = i2c->add_subcommand(
      "wrd", "Write bytes to a slave, then read from it in one transaction (e.g. an EEPROM "
             "address, then its data)");
  // Positional arguments are filled in the order they are added. BYTES takes a varying number of
  // values, so it comes last, after the single ADDRESS and COUNT.
  addAddress(wrd, *wrdArgs);
  addReadCount(wrd, *wrdArgs);
  addBytes(wrd, *wrdArgs);
  wrd->callback([&options, wrdArgs] { writeReadBus(options, *wrdArgs); });
}

// Reads the frequency and the two phase lengths before emitting, so a failure of either leaves no
// partial output. As an example of the units, 300 high and 300 low periods make a cycle of 600,
// which at 60 MHz is 10 microseconds, or 100 kHz.
void showClock(const Options& options) {
  BoardSession board(options);
  std::uint32_t hz = 0;
  check(getscl(&hz, options.timeoutMs), "reading the I2C clock");
  std::uint16_t high = 0;
  std::uint16_t low = 0;
  check(getsclhilo(&high, &low, options.timeoutMs), "reading the I2C clock periods");
  emit(options, {{"frequency_hz", hz}, {"high", high}, {"low", low}},
       formatFields({{"frequency", std::to_string(hz) + " Hz"},
                     {"high", std::to_string(high) + " periods of 60 MHz"},
                     {"low", std::to_string(low) + " periods of 60 MHz"}}));
}

void addScl(CLI::App& tool, const Options& options) {
  CLI::App* scl = tool.add_subcommand("scl", "Read or set the I2C bus clock");
  scl->require_subcommand(1);
  scl->add_subcommand("get", "Show the I2C clock")->callback([&options] { showClock(options); });
  auto hz = std::make_shared<int>(0);
  CLI::App* set = scl->add_subcommand("set", "Set the I2C clock");
  set->add_option("FREQUENCY", *hz, "clock in Hz, 500 to 1000000")
      ->required()
      ->transform(decimalOrHex())
      ->check(CLI::Range(500, 1000000));
  set->callback([&options, hz] {
    BoardSession board(options);
    check(setscl(static_cast<std::uint32_t>(*hz), options.timeoutMs), "setting the I2C clock");
    // The clock is read back after setting it, so the output gives the board's own figure and not
    // an echo of the request.
    std::uint32_t now = 0;
    check(getscl(&now, options.timeoutMs), "reading the I2C clock");
    emit(options, {{"action", "scl_set"}, {"frequency_hz", now}}, "I2C clock " + std::to_string(now) + " Hz\n");
  });
}

}  // namespace

void addI2cCommands(CLI::App& tool, const Options& options) {
  addI2c(tool, options);
  addScl(tool, options);
}

}  // namespace kavcli
