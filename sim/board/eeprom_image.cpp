/*
 * Converts the non-volatile image to a flat byte string and back, with 32-bit words stored low
 * byte first. A single visitor fixes the order of the board fields, and encoding, decoding and the
 * expected size all go through it, so they cannot disagree. Decoding checks size, magic, checksum
 * and version before it reads any field, and the size check is what lets the reader go without
 * bounds checks.
 */
#include "board/eeprom_image.h"

#include <algorithm>

namespace kav::sim {

namespace {

constexpr char kMagic[8] = {'K', 'A', 'V', 'S', 'I', 'M', 'E', 'E'};
// Swapping two fields in visitBoard keeps the size and checksum valid, so only a new number here
// would stop older files from being read into the wrong fields.
constexpr std::uint32_t kVersion = 1;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction turns the low bit into a mask, all ones for 1 and zero for 0, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

class Writer {
 public:
  void u32(std::uint32_t v) {
    // For example 0x9807 is stored as 07 98 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
  }
  std::vector<std::uint8_t> bytes;
};

// Keeps a reference to the bytes, which must outlive it, and relies on its caller for having
// enough of them.
class Reader {
 public:
  Reader(const std::vector<std::uint8_t>& b, std::size_t at) : bytes_(b), at_(at) {}
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[at_++]) << (8 * i);
    return v;
  }
  std::uint8_t u8() { return bytes_[at_++]; }
  std::size_t position() const { return at_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_;
};

// Every field of the board EEPROM, in file order, visited by one routine for both directions.
template <class Visit>
void visitBoard(BoardEeprom& e, Visit&& visit) {
  for (MotorParameters& m : e.parameters.motors) {
    for (std::uint32_t* field :
         {&m.vMin, &m.vMax, &m.aMax, &m.currentScaling, &m.pmulPdiv, &m.refConfRampMode,
          &m.interruptMaskFlags, &m.pulseRampDivUsrs, &m.refTolerance}) {
      visit(*field);
    }
  }
  BoardParameters& p = e.parameters;
  for (std::uint32_t* field :
       {&p.globalParameters, &p.datagramLow, &p.datagramHigh, &p.coverPositionLength}) {
    visit(*field);
  }
  // Fields that are not 32-bit words go through a local word and are written back after the visit.
  // Encoding writes back the same value; decoding needs this step to store what was read.
  std::uint32_t packed = p.driverChainControl;
  visit(packed);
  p.driverChainControl = static_cast<std::uint8_t>(packed);
  // Both counts share one word, the high count in the lower half: 300 and 300 become 0x012C012C.
  std::uint32_t scl = static_cast<std::uint32_t>(p.sclHigh) | static_cast<std::uint32_t>(p.sclLow)
                                                                  << 16;
  visit(scl);
  p.sclHigh = static_cast<std::uint16_t>(scl & 0xFFFF);
  p.sclLow = static_cast<std::uint16_t>(scl >> 16);
  for (std::uint32_t& word : e.driverTable) visit(word);
  for (std::int32_t& position : e.savedPositions) {
    auto raw = static_cast<std::uint32_t>(position);
    visit(raw);
    position = static_cast<std::int32_t>(raw);
  }
  std::uint32_t tolerances01 = static_cast<std::uint32_t>(e.joystickTolerances[0]) |
                               static_cast<std::uint32_t>(e.joystickTolerances[1]) << 16;
  std::uint32_t tolerance2 = e.joystickTolerances[2];
  visit(tolerances01);
  visit(tolerance2);
  e.joystickTolerances = {static_cast<std::uint16_t>(tolerances01 & 0xFFFF),
                          static_cast<std::uint16_t>(tolerances01 >> 16),
                          static_cast<std::uint16_t>(tolerance2)};
}

// Runs the visitor over a throwaway object, so a field added there changes the expected file size
// by itself.
std::size_t boardFieldCount() {
  BoardEeprom probe;
  std::size_t count = 0;
  visitBoard(probe, [&count](std::uint32_t&) { ++count; });
  return count;
}

}  // namespace

std::vector<std::uint8_t> encodeImage(const NonVolatileImage& image) {
  Writer w;
  w.bytes.assign(kMagic, kMagic + sizeof kMagic);
  w.u32(kVersion);
  // The visitor needs a mutable object because it also writes fields back, hence the copy of the
  // const image.
  BoardEeprom board = image.board;
  visitBoard(board, [&w](std::uint32_t& v) { w.u32(v); });
  w.bytes.insert(w.bytes.end(), image.i2cEeprom.begin(), image.i2cEeprom.end());
  // The checksum is computed before its own four bytes are appended, so it covers everything ahead
  // of it.
  w.u32(crc32(w.bytes.data(), w.bytes.size()));
  return w.bytes;
}

std::optional<NonVolatileImage> decodeImage(const std::vector<std::uint8_t>& bytes,
                                            std::string& problem) {
  const std::size_t expectedSize = sizeof kMagic + 4 + 4 * boardFieldCount() + kI2cEepromSize + 4;
  if (bytes.size() != expectedSize) {
    problem = "EEPROM file has " + std::to_string(bytes.size()) + " bytes, expected " +
              std::to_string(expectedSize);
    return std::nullopt;
  }
  if (!std::equal(kMagic, kMagic + sizeof kMagic, bytes.begin())) {
    problem = "EEPROM file is not a Kavrilo board image";
    return std::nullopt;
  }
  // The size test above guarantees that at least four bytes exist, so this subtraction cannot
  // wrap.
  Reader crcReader(bytes, bytes.size() - 4);
  if (crcReader.u32() != crc32(bytes.data(), bytes.size() - 4)) {
    problem = "EEPROM file checksum does not match";
    return std::nullopt;
  }
  Reader r(bytes, sizeof kMagic);
  if (r.u32() != kVersion) {
    problem = "EEPROM file has an unknown version";
    return std::nullopt;
  }
  NonVolatileImage image;
  visitBoard(image.board, [&r](std::uint32_t& v) { v = r.u32(); });
  for (std::uint8_t& b : image.i2cEeprom) b = r.u8();
  return image;
}

}  // namespace kav::sim
