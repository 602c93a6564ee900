/*
 * Models an I2C bus as slaves looked up by address, together with an EEPROM and a temperature
 * sensor to attach to it. A slave's write returns how many bytes it acknowledged, and the bus
 * derives the status pair by comparing that with the number sent. Both devices keep an internal
 * pointer that a write sets and a later read starts from, which is why a combined transfer is
 * simply a write followed by a read.
 */
#include "board/i2c_bus.h"

#include <cmath>

namespace kav::sim {

namespace {
// Drops the read/write bit, so 0x90 and 0x91 reach the same slave.
constexpr std::uint8_t kAddressMask = 0xFE;
constexpr std::uint8_t kPageMask = 0x07;
}  // namespace

Eeprom24c02::Eeprom24c02(I2cEepromBytes& memory, std::function<void()> changed)
    : memory_(memory), changed_(std::move(changed)) {}

// The first byte sets the memory address and the rest is data. A one-byte write therefore stores
// nothing and only chooses where the next read starts.
std::size_t Eeprom24c02::write(const std::vector<std::uint8_t>& data) {
  if (data.empty()) return 0;
  address_ = data[0];
  for (std::size_t i = 1; i < data.size(); ++i) {
    memory_[address_] = data[i];
    // Only the low three bits count up, so a write wraps within its 8-byte page: after 0x0F comes
    // 0x08, and a ninth data byte overwrites the first.
    address_ = static_cast<std::uint8_t>((address_ & ~kPageMask) | ((address_ + 1) & kPageMask));
  }
  // Reported once per write, and not for a write that merely set the address.
  if (data.size() > 1 && changed_) changed_();
  return data.size();
}

std::vector<std::uint8_t> Eeprom24c02::read(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  // Reads cross page boundaries; the 8-bit address wraps from 0xFF to 0x00 and so stays inside the
  // 256 bytes.
  for (std::uint8_t& b : out) b = memory_[address_++];
  return out;
}

std::size_t TemperatureSensor::write(const std::vector<std::uint8_t>& data) {
  if (data.empty()) return 0;
  pointer_ = data[0] & 3;
  if (data.size() == 1) return 1;
  switch (pointer_) {
    case 0: return 1;  // the temperature is read-only: its data bytes are not acknowledged
    case 1: configuration_ = data[1]; return 2;
    default: {
      // A lone data byte is acknowledged, but the 16-bit register keeps its old value.
      if (data.size() < 3) return data.size();
      // The high byte comes first, in units of 1/256 degree: 0x4B, 0x00 is 75 degrees.
      const auto value = static_cast<std::int16_t>(data[1] << 8 | data[2]);
      (pointer_ == 2 ? hysteresis_ : overTemperature_) = value;
      return 3;
    }
  }
}

std::vector<std::uint8_t> TemperatureSensor::registerBytes(std::uint8_t pointer) const {
  auto word = [](std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(u >> 8),
                                     static_cast<std::uint8_t>(u & 0xFF)};
  };
  switch (pointer) {
    case 0: return word(temperature_);
    case 1: return {configuration_};
    case 2: return word(hysteresis_);
    default: return word(overTemperature_);
  }
}

std::vector<std::uint8_t> TemperatureSensor::read(std::size_t count) {
  const std::vector<std::uint8_t> bytes = registerBytes(pointer_);
  std::vector<std::uint8_t> out(count);
  // Reading past the register's end repeats it, so three bytes of a 16-bit register are high, low,
  // high.
  for (std::size_t i = 0; i < count; ++i) out[i] = bytes[i % bytes.size()];
  return out;
}

void TemperatureSensor::setTemperature(double celsius) noexcept {
  const double clamped = std::fmax(-128.0, std::fmin(127.0, celsius));
  // Rounding to half degrees comes before scaling: 25.3 gives 51 half steps, stored as 0x1980,
  // which is 25.5. The clamp keeps the product within 16 bits.
  temperature_ = static_cast<std::int16_t>(std::lround(clamped * 2.0) * 128);  // 0.5 degC steps
}

void I2cBus::attach(std::uint8_t address, std::unique_ptr<I2cSlave> slave) {
  // The bus owns its slaves; attaching to an occupied address destroys the previous one.
  slaves_[address & kAddressMask] = std::move(slave);
}

I2cSlave* I2cBus::slave(std::uint8_t address) const noexcept {
  const auto it = slaves_.find(address & kAddressMask);
  return it == slaves_.end() ? nullptr : it->second.get();
}

I2cWriteResult I2cBus::write(std::uint8_t address, const std::vector<std::uint8_t>& data) {
  I2cSlave* target = slave(address);
  if (target == nullptr) return {i2cStatus(i2c_state::Started, i2c_state::AddressWriteNack), 0};
  const std::size_t acknowledged = target->write(data);
  if (acknowledged < data.size()) {
    // The first state tells whether anything was acknowledged before the refusal: Started means
    // that not even the first byte was.
    return {i2cStatus(acknowledged > 0 ? i2c_state::DataSentAck : i2c_state::Started,
                      i2c_state::DataSentNack),
            acknowledged};
  }
  return {i2cStatus(i2c_state::DataSentDone, i2c_state::Stop), acknowledged};
}

I2cReadResult I2cBus::read(std::uint8_t address, std::size_t count) {
  I2cSlave* target = slave(address);
  if (target == nullptr) return {i2cStatus(i2c_state::Started, i2c_state::AddressReadNack), {}};
  // The master answers the last byte with NOT ACK, then stops.
  return {i2cStatus(i2c_state::DataReceivedNack, i2c_state::Stop), target->read(count)};
}

I2cReadResult I2cBus::writeRead(std::uint8_t address, const std::vector<std::uint8_t>& data,
                                std::size_t count) {
  const I2cWriteResult written = write(address, data);
  // With empty data a missing slave also yields a count of 0, equal to the size, so the count
  // alone would not reveal it.
  if (written.count < data.size() || slave(address) == nullptr) return {written.status, {}};
  return read(address, count);
}

std::vector<std::uint8_t> I2cBus::scan() const {
  std::vector<std::uint8_t> found;
  // Addresses come out with the low bit clear, and no slave is accessed, so their pointers stay as
  // they were.
  for (const auto& entry : slaves_) found.push_back(entry.first);
  return found;
}

}  // namespace kav::sim
