/*
 * Collects the state of the motors from the board into one array and renders that array as a JSON
 * value or as a text table. Reading takes several board commands in a row, each with the caller's
 * timeout, and a failure in one ends the whole reading. The array index serves as the motor number
 * throughout.
 */
#include "motor_readout.h"

#include "failure.h"
#include "kavrilo.h"
#include "text_table.h"

namespace kavcli {

MotorStates readMotorStates(const Options& options) {
  MotorStates states;
  std::uint8_t status = 0;
  check(getxvactual(&states[0].position, &states[1].position, &states[2].position,
                    &states[0].velocity, &states[1].velocity, &states[2].velocity, &status,
                    options.timeoutMs),
        "reading the positions and velocities");
  // Targets take one command per motor, sent after the positions were read, so on a running motor
  // the two can be from different moments.
  for (std::size_t m = 0; m < states.size(); ++m)
    check(getxtarget(static_cast<std::uint8_t>(m), &status, &states[m].target, options.timeoutMs),
          "reading the target of motor " + std::to_string(m));
  std::uint8_t switches = 0;
  check(getswitch(&status, &switches, options.timeoutMs), "reading the reference switches");
  for (std::size_t m = 0; m < states.size(); ++m) {
    // One byte carries the switches of all motors; the macro selects those of motor m before the
    // mask is applied.
    states[m].leftSwitch = (KAVRILO_SWITCHES_OF(switches, m) & KAVRILO_SWITCH_LEFT) != 0;
    states[m].rightSwitch = (KAVRILO_SWITCHES_OF(switches, m) & KAVRILO_SWITCH_RIGHT) != 0;
  }
  return states;
}

Value motorStatesValue(const MotorStates& states) {
  Value motors = Value::array();
  for (std::size_t m = 0; m < states.size(); ++m) {
    const MotorState& s = states[m];
    motors.push_back({{"motor", m},
                      {"position", s.position},
                      {"target", s.target},
                      {"velocity_hz", s.velocity},
                      {"left_switch", s.leftSwitch},
                      {"right_switch", s.rightSwitch}});
  }
  return {{"motors", motors}};
}

std::string motorStatesTable(const MotorStates& states) {
  std::vector<Row> rows;
  for (std::size_t m = 0; m < states.size(); ++m) {
    const MotorState& s = states[m];
    // Cells follow the order of the column titles passed to formatTable below.
    rows.push_back({std::to_string(m), std::to_string(s.position), std::to_string(s.target),
                    std::to_string(s.velocity), s.leftSwitch ? "on" : "off",
                    s.rightSwitch ? "on" : "off"});
  }
  return formatTable({{"motor", true},
                      {"position", true},
                      {"target", true},
                      {"velocity/Hz", true},
                      {"left"},
                      {"right"}},
                     rows);
}

}  // namespace kavcli
