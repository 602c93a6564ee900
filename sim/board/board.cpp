/*
 * Simulates the board's firmware: a request comes in as bytes, is looked up in a command table,
 * checked against the board's present state and passed to a handler that returns the reply bytes.
 * Handlers act on the TMC428 model, the homing and joystick logic, the I2C bus and one
 * non-volatile image, which persist() hands to the store set by the owner. Motion does not
 * progress while a request is handled; it does so in advance(), which moves the chip, the joystick
 * and the homing run forward in small steps of board time.
 */
#include "board/board.h"

#include <algorithm>

namespace kav::sim {

namespace {

// A normal reply starts with the command code it answers, and no command in the table has this
// code, so the first byte alone tells an error from an answer.
constexpr std::uint8_t kDeviceErrorMarker = 0xFF;
// The ramp generators advance in steps of this much board time.
constexpr std::uint64_t kStepMicroseconds = 100;
// Both limits are inclusive and apply to the sum of the high and low counts, not to either one.
constexpr std::uint32_t kMinSclPeriod = 60;
constexpr std::uint32_t kMaxSclPeriod = 120000;
// Keeps a scan reply within 128 bytes: the code, the count and 126 addresses.
constexpr std::size_t kMaxScanAddresses = 126;

// What the firmware checks before it runs a command.
enum Flags : unsigned {
  None = 0,
  UsesChip = 1u << 0,  // needs the SPI link to the TMC428
  UsesI2c = 1u << 1,   // needs the I2C master
  NotWhileHoming = 1u << 2,
  NotInJoystick = 1u << 3,
  MotorInByte1 = 1u << 4,  // byte 1 is a motor selector (0x00, 0x20, 0x40)
};
// Commands that would disturb a homing run or compete with the joystick for the motors carry all
// three flags.
constexpr unsigned kMotion = UsesChip | NotWhileHoming | NotInJoystick;

// Most significant byte first: 0x01 0x02 0x03 gives 0x010203. There is no bounds check; the
// command's minimum length must cover at + 2.
std::uint32_t datum24(const Message& m, std::size_t at) {
  return static_cast<std::uint32_t>(m[at]) << 16 | static_cast<std::uint32_t>(m[at + 1]) << 8 |
         m[at + 2];
}

// Least significant byte first, unlike datum24(): 0x10 0x27 gives 0x2710, which is 10000.
std::uint16_t le16(const Message& m, std::size_t at) {
  return static_cast<std::uint16_t>(m[at] | m[at + 1] << 8);
}

void appendDatum24(Message& m, std::uint32_t d) {
  m.push_back(static_cast<std::uint8_t>((d >> 16) & 0xFF));
  m.push_back(static_cast<std::uint8_t>((d >> 8) & 0xFF));
  m.push_back(static_cast<std::uint8_t>(d & 0xFF));
}

// Only the low 16 bits are sent, so a value above 65535 would lose its upper part.
void appendLe16(Message& m, std::size_t v) {
  m.push_back(static_cast<std::uint8_t>(v & 0xFF));
  m.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Uses bits 5 and 6 and ignores the rest: 0x40 gives 2. 0x60 gives 3, which is no motor, so
// callers must refuse it before using the result as an index.
int motorOf(std::uint8_t selector) noexcept { return (selector >> 5) & 3; }

// The status word of a transaction the master refused to start (a bad count or length).
constexpr std::uint16_t kRefusedTransfer = i2cStatus(i2c_state::Idle, i2c_state::UnknownCommand);

bool validCount(std::size_t count) noexcept { return count >= 1 && count <= kMaxI2cTransfer; }

// Layout: code, address, status and data length (both low byte first), then the data. A refused
// transfer passes no data and so gives six bytes with a length of zero.
Message i2cTransferReply(std::uint8_t code, std::uint8_t address, std::uint16_t status,
                         const Message& data) {
  Message reply{code, address};
  appendLe16(reply, status);
  appendLe16(reply, data.size());
  reply.insert(reply.end(), data.begin(), data.end());
  return reply;
}

}  // namespace

// The commands the firmware knows: minimum request length, what it checks first, its handler.
struct CommandTable {
  // The minimum length counts the code byte and must cover each byte the handler reads
  // unconditionally, since handlers index the request without checking. With MotorInByte1 it must
  // be at least 2, because handle() then reads byte 1 itself.
  struct Command {
    std::uint8_t code;
    std::size_t minLength;
    unsigned flags;
    Message (Board::*handler)(const Message&);
  };

  // Returns null for an unknown code. The table is static, so the returned pointer stays valid.
  static const Command* find(std::uint8_t code) {
    static const Command commands[] = {
        {0x77, 5, kMotion, &Board::writeRegister},
        {0x72, 2, UsesChip, &Board::readRegister},
        {0x61, 6, kMotion | MotorInByte1, &Board::setAcceleration},
        {0x80, 11, kMotion, &Board::setThreeTargets},
        {0x6C, 1, UsesChip, &Board::readPositionsAndVelocities},
        {0x70, 5, kMotion | MotorInByte1, &Board::initPosition},
        {0x71, 2, UsesChip | NotWhileHoming | MotorInByte1, &Board::savePosition},
        {0x74, 2, kMotion | MotorInByte1, &Board::restorePosition},
        {0x68, 12, kMotion | MotorInByte1, &Board::goHome},
        {0x6B, 2, UsesChip | MotorInByte1, &Board::abortHoming},
        {0x6A, 1, None, &Board::homingState},
        {0x6D, 3, kMotion | MotorInByte1, &Board::setRampMode},
        {0x6E, 3, kMotion | MotorInByte1, &Board::setMicrosteps},
        {0x6F, 2, kMotion, &Board::setSwitchesOrLastMotor},
        {0x66, 2, UsesChip | NotWhileHoming, &Board::saveDriverTable},
        {0x73, 2, UsesChip | NotWhileHoming, &Board::saveParameters},
        {0x69, 1, kMotion, &Board::loadParameters},
        {0x64, 1, kMotion, &Board::defaultParameters},
        {0x65, 2, NotWhileHoming, &Board::driverChain},
        {0x4A, 2, UsesChip | NotWhileHoming, &Board::joystickMode},
        {0x56, 1, None, &Board::adcValues},
        {0x4B, 8, None, &Board::setJoystickTolerances},
        {0x4C, 1, None, &Board::joystickTolerances},
        {0x57, 4, UsesI2c, &Board::i2cWrite},
        {0x52, 4, UsesI2c, &Board::i2cRead},
        {0x08, 6, UsesI2c, &Board::i2cWriteRead},
        {0x53, 1, UsesI2c, &Board::i2cScan},
        {0x54, 2, UsesI2c, &Board::i2cCheckAddress},
        {0x43, 6, UsesI2c, &Board::setSclCounts},
        {0x44, 1, UsesI2c, &Board::sclCounts},
    };
    for (const Command& c : commands) {
      if (c.code == code) return &c;
    }
    return nullptr;
  }
};

Message deviceErrorReply(DeviceError error) {
  return {kDeviceErrorMarker, static_cast<std::uint8_t>(error)};
}

Board::Board() {
  auto sensor = std::make_unique<TemperatureSensor>();
  // Taken before the move, which leaves `sensor` empty. The bus gets the ownership; this pointer
  // only gives direct access to the sensor.
  temperature_ = sensor.get();
  i2c_.attach(kTemperatureSensorAddress, std::move(sensor));
  // The callback captures `this`, so a Board must stay at its address while the EEPROM model can
  // call it.
  i2c_.attach(kI2cEepromAddress,
              std::make_unique<Eeprom24c02>(image_.i2cEeprom, [this] { persist(); }));
  loadImage(NonVolatileImage{});
}

// Brings the chip in line with the image: parameters go to the registers, the driver table to the
// start of the chip's RAM. Saved positions stay in the image until a restore command asks for
// them.
void Board::loadImage(const NonVolatileImage& image) {
  image_ = image;
  applyParameters(image_.board.parameters);
  std::copy(image_.board.driverTable.begin(), image_.board.driverTable.end(), chip_.ram().begin());
}

void Board::setPersistence(std::function<bool(const std::vector<std::uint8_t>&)> store) {
  store_ = std::move(store);
}

// Gives the result byte that the save commands send: 0 for success, 1 for failure. The whole image
// is encoded each time. Callers change image_ first, so after a failure the new values still hold
// in memory. Without a store the save counts as successful.
std::uint8_t Board::persist() {
  if (faults_.eepromFails) return 1;
  if (store_ && !store_(encodeImage(image_))) return 1;
  return 0;
}

// The order of the checks decides which error is reported when several apply: a motion command
// sent during homing while the SPI link is down gets HomingInProgress, not SpiNotReady. The length
// is checked before byte 1 is read as a motor selector. A refused request never reaches its
// handler, so it changes nothing.
Message Board::handle(const Message& request) {
  if (request.empty()) return deviceErrorReply(DeviceError::UnknownCommand);
  const CommandTable::Command* command = CommandTable::find(request[0]);
  if (command == nullptr || request.size() < command->minLength)
    return deviceErrorReply(DeviceError::UnknownCommand);
  const unsigned flags = command->flags;
  if ((flags & MotorInByte1) != 0 && motorOf(request[1]) > 2)
    return deviceErrorReply(DeviceError::UnknownCommand);
  if ((flags & NotWhileHoming) != 0 && homing_.active())
    return deviceErrorReply(DeviceError::HomingInProgress);
  if ((flags & NotInJoystick) != 0 && joystick_.active())
    return deviceErrorReply(DeviceError::JoystickModeActive);
  if ((flags & UsesChip) != 0 && faults_.spiNotReady)
    return deviceErrorReply(DeviceError::SpiNotReady);
  if ((flags & UsesI2c) != 0 && faults_.i2cNotReady)
    return deviceErrorReply(DeviceError::I2cNotReady);
  return (this->*(command->handler))(request);
}

// --- TMC428 registers and motion -------------------------------------------------------------

Message Board::writeRegister(const Message& request) {
  const DatagramAnswer answer = chip_.datagram(request[1], datum24(request, 2));
  return {request[0], request[1], answer.status};
}

Message Board::readRegister(const Message& request) {
  // The low bit makes the datagram a read: address byte 0x02 goes out as 0x03. The reply still
  // echoes the byte as it was sent.
  const DatagramAnswer answer = chip_.datagram(static_cast<std::uint8_t>(request[1] | 0x01), 0);
  Message reply{request[0], request[1], answer.status};
  appendDatum24(reply, answer.datum);
  return reply;
}

// Builds the common six-byte reply: code, selector, status and the register as the chip now holds
// it. Setters call it after their change, so the caller sees the resulting value and not just an
// echo.
Message Board::withRegister(std::uint8_t code, std::uint8_t selector, int motor,
                            MotorRegister reg) const {
  Message reply{code, selector, chip_.status()};
  appendDatum24(reply, chip_.readMotorRegister(motor, reg));
  return reply;
}

Message Board::setAcceleration(const Message& request) {
  const int motor = motorOf(request[1]);
  // The acceleration has 11 bits: 0x0F 0xFF becomes 0x7FF. Of the second pair the first byte is
  // kept whole and only the low four bits of the other, so 0x86 0xF5 becomes 0x8605. The reply
  // carries these masked values, not a read-back.
  const std::uint32_t aMax = (static_cast<std::uint32_t>(request[2]) << 8 | request[3]) & 0x7FF;
  const std::uint32_t pmulPdiv = static_cast<std::uint32_t>(request[4]) << 8 | (request[5] & 0x0Fu);
  chip_.writeMotorRegister(motor, MotorRegister::AMax, aMax);
  chip_.writeMotorRegister(motor, MotorRegister::PmulPdiv, pmulPdiv);
  return {request[0],
          request[1],
          chip_.status(),
          static_cast<std::uint8_t>(aMax >> 8),
          static_cast<std::uint8_t>(aMax & 0xFF),
          request[4],
          static_cast<std::uint8_t>(request[5] & 0x0F)};
}

Message Board::setThreeTargets(const Message& request) {
  // Bit m selects motor m: 0x05 sets motor 0 from bytes 2 to 4 and motor 2 from bytes 8 to 10. The
  // place of an unselected motor must still be present, as the offsets are fixed.
  const std::uint8_t selection = request[1] & 7;
  for (int m = 0; m < kMotorCount; ++m) {
    if ((selection >> m & 1) != 0) {
      chip_.writeMotorRegister(m, MotorRegister::XTarget,
                               datum24(request, 2 + 3 * static_cast<std::size_t>(m)));
    }
  }
  return {request[0], selection, chip_.status()};
}

Message Board::readPositionsAndVelocities(const Message& request) {
  Message reply{request[0], chip_.status()};
  // Six bytes per motor: three of position, a zero, then the velocity as 12 bits in two bytes,
  // high byte first. With the two leading bytes, three motors make 20.
  for (int m = 0; m < kMotorCount; ++m) {
    appendDatum24(reply, chip_.readMotorRegister(m, MotorRegister::XActual));
    reply.push_back(0);
    const std::uint32_t v = chip_.readMotorRegister(m, MotorRegister::VActual);
    reply.push_back(static_cast<std::uint8_t>((v >> 8) & 0x0F));
    reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
  return reply;
}

Message Board::initPosition(const Message& request) {
  const int motor = motorOf(request[1]);
  const std::uint32_t position = datum24(request, 2);
  MotorState& m = chip_.motor(motor);
  m.vActual = 0;  // the position is set at rest, so that the motor does not move off it
  chip_.writeMotorRegister(motor, MotorRegister::XActual, position);
  chip_.writeMotorRegister(motor, MotorRegister::XTarget, position);
  return withRegister(request[0], request[1], motor, MotorRegister::XActual);
}

Message Board::savePosition(const Message& request) {
  const int motor = motorOf(request[1]);
  // The position goes into the image before persist() runs, so a later restore finds it even if
  // this reply reports a failed write.
  image_.board.savedPositions[static_cast<std::size_t>(motor)] = chip_.motor(motor).xActual;
  return {request[0], persist()};
}

Message Board::restorePosition(const Message& request) {
  const int motor = motorOf(request[1]);
  const std::uint8_t outcome = eepromReadOutcome();
  // A failed EEPROM read leaves the motor as it is. Otherwise actual and target position are set
  // alike and the velocity to zero, so the restore causes no movement.
  if (outcome == 0) {
    const auto position =
        static_cast<std::uint32_t>(image_.board.savedPositions[static_cast<std::size_t>(motor)]);
    chip_.motor(motor).vActual = 0;
    chip_.writeMotorRegister(motor, MotorRegister::XActual, position);
    chip_.writeMotorRegister(motor, MotorRegister::XTarget, position);
  }
  return {request[0], outcome};
}

// Only starts the run and replies at once; advance() carries it on and homingState() tells how far
// it is. The home position is signed, 0xFF 0xFF 0x9C being -100. The back-off is sent high byte
// first, unlike the I2C counts. Bytes 3 and 9 are not used.
Message Board::goHome(const Message& request) {
  HomingRequest run;
  run.mode = request[2] & 3;
  run.velocity = (static_cast<std::uint32_t>(request[4]) << 8 | request[5]) & 0x7FF;
  run.homePosition = signExtend24(datum24(request, 6));
  run.backOff = static_cast<std::uint16_t>(request[10] << 8 | request[11]);
  homing_.start(chip_, motorOf(request[1]), run);
  return {request[0], request[1]};
}

Message Board::abortHoming(const Message& request) {
  // The command lacks NotWhileHoming in the table; with it, a run could not be aborted while
  // active.
  homing_.abort(chip_, motorOf(request[1]));
  return {request[0], request[1]};
}

Message Board::homingState(const Message& request) {
  // Needs no SPI link, as the states come from the homing logic and not from the chip.
  const auto states = homing_.stateBytes();
  return {request[0], states[0], states[1], states[2]};
}

Message Board::setRampMode(const Message& request) {
  const int motor = motorOf(request[1]);
  chip_.motor(motor).rampMode = static_cast<RampMode>(request[2] & 3);
  return withRegister(request[0], request[1], motor, MotorRegister::RefConfRampMode);
}

Message Board::setMicrosteps(const Message& request) {
  const int motor = motorOf(request[1]);
  chip_.motor(motor).usrs = request[2] & 7;
  return withRegister(request[0], request[1], motor, MotorRegister::PulseRampDivUsrs);
}

Message Board::setSwitchesOrLastMotor(const Message& request) {
  // The request's length selects between two commands. 0x6F 0x02 replaces the low two bits of the
  // global parameters with 2; 0x6F 0x40 0x03 sets the switch configuration of motor 2 to 3.
  if (request.size() == 2) {  // the last motor of the driver chain
    const std::uint32_t parameters = (chip_.globalParameters() & ~3u) | (request[1] & 3u);
    chip_.writeGlobal(kGlobalParameters, parameters);
    Message reply{request[0], request[1], chip_.status()};
    appendDatum24(reply, chip_.globalParameters());
    return reply;
  }
  // Checked here and not by a table flag, because byte 1 is no motor selector in the two-byte
  // form.
  if (motorOf(request[1]) > 2) return deviceErrorReply(DeviceError::UnknownCommand);
  const int motor = motorOf(request[1]);
  chip_.motor(motor).refConf = request[2] & 0x0F;
  return withRegister(request[0], request[1], motor, MotorRegister::RefConfRampMode);
}

// --- EEPROM ----------------------------------------------------------------------------------

BoardParameters Board::currentParameters() const {
  // Collects the settings in force, from the chip and from the board's own fields, not the ones
  // last saved. Whatever is added here must also be added to applyParameters(), or it will be
  // saved but not restored.
  BoardParameters p;
  for (int m = 0; m < kMotorCount; ++m) {
    MotorParameters& saved = p.motors[static_cast<std::size_t>(m)];
    saved.vMin = chip_.readMotorRegister(m, MotorRegister::VMin);
    saved.vMax = chip_.readMotorRegister(m, MotorRegister::VMax);
    saved.aMax = chip_.readMotorRegister(m, MotorRegister::AMax);
    saved.currentScaling = chip_.readMotorRegister(m, MotorRegister::CurrentScaling);
    saved.pmulPdiv = chip_.readMotorRegister(m, MotorRegister::PmulPdiv);
    // Keeps the switch configuration (bits 8 to 11) and the ramp mode (bits 0 and 1), the bits
    // that setSwitchesOrLastMotor() and setRampMode() set: 0x010A02 is saved as 0x0A02.
    saved.refConfRampMode = chip_.readMotorRegister(m, MotorRegister::RefConfRampMode) & 0x0F03;
    saved.interruptMaskFlags = chip_.readMotorRegister(m, MotorRegister::InterruptMaskFlags);
    saved.pulseRampDivUsrs = chip_.readMotorRegister(m, MotorRegister::PulseRampDivUsrs);
    saved.refTolerance = chip_.readMotorRegister(m, MotorRegister::RefTolerance);
  }
  p.globalParameters = chip_.readGlobal(kGlobalParameters);
  p.datagramLow = chip_.readGlobal(kDatagramLowWord);
  p.datagramHigh = chip_.readGlobal(kDatagramHighWord);
  p.coverPositionLength = chip_.readGlobal(kCoverPositionLength) & 0x3F1F;
  p.driverChainControl = driverChain_;
  p.sclHigh = sclHigh_;
  p.sclLow = sclLow_;
  return p;
}

// Writes neither positions nor targets, and leaves the driver table and joystick tolerances alone,
// so loading parameters or defaults changes only the settings listed here.
void Board::applyParameters(const BoardParameters& p) {
  for (int m = 0; m < kMotorCount; ++m) {
    const MotorParameters& saved = p.motors[static_cast<std::size_t>(m)];
    chip_.writeMotorRegister(m, MotorRegister::VMin, saved.vMin);
    chip_.writeMotorRegister(m, MotorRegister::VMax, saved.vMax);
    chip_.writeMotorRegister(m, MotorRegister::AMax, saved.aMax);
    chip_.writeMotorRegister(m, MotorRegister::CurrentScaling, saved.currentScaling);
    chip_.writeMotorRegister(m, MotorRegister::PmulPdiv, saved.pmulPdiv);
    chip_.writeMotorRegister(m, MotorRegister::RefConfRampMode, saved.refConfRampMode);
    chip_.writeMotorRegister(m, MotorRegister::InterruptMaskFlags, saved.interruptMaskFlags);
    chip_.writeMotorRegister(m, MotorRegister::PulseRampDivUsrs, saved.pulseRampDivUsrs);
    chip_.writeMotorRegister(m, MotorRegister::RefTolerance, saved.refTolerance);
  }
  chip_.writeGlobal(kGlobalParameters, p.globalParameters);
  chip_.writeGlobal(kDatagramLowWord, p.datagramLow);
  chip_.writeGlobal(kDatagramHighWord, p.datagramHigh);
  chip_.writeGlobal(kCoverPositionLength, p.coverPositionLength);
  driverChain_ = p.driverChainControl;
  sclHigh_ = p.sclHigh;
  sclLow_ = p.sclLow;
}

// The value byte of the two save commands carries nothing for this firmware: it always saves all.
Message Board::saveDriverTable(const Message& request) {
  // Saves the start of the chip's RAM as it is now. Of the two load paths only loadImage() writes
  // it back; loadParameters() does not.
  std::copy_n(chip_.ram().begin(), kDriverTableWords, image_.board.driverTable.begin());
  return {request[0], persist()};
}

Message Board::saveParameters(const Message& request) {
  image_.board.parameters = currentParameters();
  return {request[0], persist()};
}

Message Board::loadParameters(const Message& request) {
  const std::uint8_t outcome = eepromReadOutcome();
  // Takes the image held in memory and does not call the store. Settings changed since the last
  // save are overwritten; after a failed read they stay.
  if (outcome == 0) applyParameters(image_.board.parameters);
  return {request[0], outcome};
}

Message Board::defaultParameters(const Message& request) {
  // Changes only the settings in force. The saved ones remain in the image, so loadParameters()
  // can bring them back until saveParameters() replaces them.
  applyParameters(BoardParameters{});
  return {request[0], 0};
}

// --- driver chain, joystick, ADC -------------------------------------------------------------

Message Board::driverChain(const Message& request) {
  // Keeps bit 7 and the low four bits, so 0xFF is stored and answered as 0x8F. The value is only
  // held here, hence no need for the SPI link.
  driverChain_ = request[1] & 0x8F;
  return {request[0], driverChain_};
}

Message Board::joystickMode(const Message& request) {
  // Allowed while the joystick is active, unlike the motion commands, so that the mode can be
  // changed from within it.
  return {request[0], joystick_.setMode(chip_, request[1])};
}

Message Board::adcValues(const Message& request) {
  Message reply{request[0], 0};
  for (std::uint16_t v : adc_) appendLe16(reply, v);
  return reply;
}

Message Board::setJoystickTolerances(const Message& request) {
  // The values start at byte 2; byte 1 is not used. advance() reads them from the image, so they
  // apply from its next step even if the write reported in the reply failed.
  for (std::size_t i = 0; i < kMotorCount; ++i)
    image_.board.joystickTolerances[i] = le16(request, 2 + 2 * i);
  Message reply{request[0], persist()};
  for (std::uint16_t t : image_.board.joystickTolerances) appendLe16(reply, t);
  return reply;
}

Message Board::joystickTolerances(const Message& request) {
  const std::uint8_t outcome = eepromReadOutcome();
  Message reply{request[0], outcome};
  // After a failed read the reply keeps its length, with zeros in place of the tolerances.
  for (std::uint16_t t : image_.board.joystickTolerances) appendLe16(reply, outcome == 0 ? t : 0);
  return reply;
}

// --- I2C -------------------------------------------------------------------------------------

Message Board::i2cWrite(const Message& request) {
  // Bit 0 of an I2C address byte is the direction, not part of the address: 0x91 and 0x90 name the
  // same slave.
  const std::uint8_t address = request[1] & 0xFE;
  const std::size_t count = le16(request, 2);
  // The length must match exactly: a count of 3 needs a request of 7 bytes. A mismatch is answered
  // in the normal reply form with the refused status, not as a device error, and the bus is not
  // touched.
  if (!validCount(count) || request.size() != count + 4) {
    return i2cTransferReply(request[0], address, kRefusedTransfer, {});
  }
  const I2cWriteResult result = i2c_.write(address, Message(request.begin() + 4, request.end()));
  Message reply{request[0], address};
  appendLe16(reply, result.status);
  appendLe16(reply, result.count);
  return reply;
}

Message Board::i2cRead(const Message& request) {
  const std::uint8_t address = request[1] & 0xFE;
  const std::size_t count = le16(request, 2);
  // Only the count is checked; bytes after the fourth are ignored, as a read carries no data.
  if (!validCount(count)) return i2cTransferReply(request[0], address, kRefusedTransfer, {});
  const I2cReadResult result = i2c_.read(address, count);
  return i2cTransferReply(request[0], address, result.status, result.data);
}

Message Board::i2cWriteRead(const Message& request) {
  const std::uint8_t address = request[1] & 0xFE;
  const std::size_t writeCount = le16(request, 2);
  const std::size_t readCount = le16(request, 4);
  // Both counts must be valid, so neither half can be empty. The bytes to write start at 6, and
  // the read count takes no part in the length check.
  if (!validCount(writeCount) || !validCount(readCount) || request.size() != writeCount + 6) {
    return i2cTransferReply(request[0], address, kRefusedTransfer, {});
  }
  const I2cReadResult result =
      i2c_.writeRead(address, Message(request.begin() + 6, request.end()), readCount);
  return i2cTransferReply(request[0], address, result.status, result.data);
}

Message Board::i2cScan(const Message& request) {
  std::vector<std::uint8_t> found = i2c_.scan();
  // Must come before the count is stored, so that the count byte matches the addresses that
  // follow.
  if (found.size() > kMaxScanAddresses) found.resize(kMaxScanAddresses);
  Message reply(2 + found.size());
  reply[0] = request[0];
  reply[1] = static_cast<std::uint8_t>(found.size());
  std::copy(found.begin(), found.end(), reply.begin() + 2);
  return reply;
}

Message Board::i2cCheckAddress(const Message& request) {
  const std::uint8_t address = request[1] & 0xFE;
  // Asks the bus model whether a slave is attached there; no transfer takes place.
  return {request[0], address, static_cast<std::uint8_t>(i2c_.slave(address) != nullptr ? 1 : 0)};
}

Message Board::setSclCounts(const Message& request) {
  const std::uint16_t high = le16(request, 2);
  const std::uint16_t low = le16(request, 4);
  const std::uint32_t period = static_cast<std::uint32_t>(high) + low;
  // Both counts change or neither does: 30 and 30 make 60 and are accepted, 29 and 30 are not. A
  // refusal gives no error. The reply shows the counts in force, so the caller must compare them
  // with its own.
  if (period >= kMinSclPeriod && period <= kMaxSclPeriod) {  // the master keeps its clock otherwise
    sclHigh_ = high;
    sclLow_ = low;
  }
  return sclCounts(request);
}

Message Board::sclCounts(const Message& request) {
  Message reply{request[0], 0};
  appendLe16(reply, sclHigh_);
  appendLe16(reply, sclLow_);
  return reply;
}

// --- time ------------------------------------------------------------------------------------

void Board::advance(std::uint64_t microseconds) {
  // Runs until the requested time has passed. The last step may be shorter than the others, so the
  // clock ends exactly at `end`.
  const std::uint64_t end = now_ + microseconds;
  while (now_ < end) {
    // Tested before each step, so that when motion ends partway the remaining time is skipped
    // instead of stepped through.
    if (idle()) {
      now_ = end;  // nothing moves: the rest passes at once
      break;
    }
    const std::uint64_t step = std::min(kStepMicroseconds, end - now_);
    // Counts in millionths of a clock so that no fraction is lost between steps. At 12345678 Hz a
    // step of 100 microseconds adds 1234567800: 1234 clocks run now and 567800 is carried over to
    // the next step.
    pendingClocks_ += step * chip_.clockHz();
    const auto clocks = static_cast<std::uint32_t>(pendingClocks_ / 1000000);
    pendingClocks_ %= 1000000;
    now_ += step;
    // The order matters: the joystick sets its demand before the chip runs, and homing then looks
    // at the positions and switches this step produced.
    joystick_.drive(chip_, image_.board.joystickTolerances);
    chip_.run(clocks);
    homing_.supervise(chip_);
  }
}

// Anything that needs board time to pass in steps must be tested here, or advance() will jump over
// it.
bool Board::idle() const noexcept {
  return chip_.atRest() && !homing_.active() && !joystick_.active();
}

}  // namespace kav::sim
