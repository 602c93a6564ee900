/*
 * Turns a dashboard request into board commands. runApi finds the handler by method and path,
 * parses the body and runs the handler inside link.act, which supplies the options for the board
 * calls. Handlers read their fields through strict helpers that throw a usage Failure, and do so
 * before they command any motion. They then report moves, jogs, references and changed settings to
 * the BoardLink. runApi turns a Failure into an HTTP status with an error object, and publishes
 * the outcome of a routed POST to the EventHub either way.
 */
#include "api_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "axis_rates.h"
#include "axis_targets.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "motion_run.h"
#include "motor_control.h"
#include "motor_limits.h"
#include "motor_parameters.h"
#include "result_names.h"

namespace kavcli::serve {

namespace {

using Body = Value;

// --- Reading the request's fields, each with the checks the tool's arguments have. ------------

[[noreturn]] void badInput(const std::string& message) { throw Failure(kExitUsage, message); }

// Refuses unknown keys instead of ignoring them: a misspelt "relativ" would otherwise turn a
// relative move into an absolute one without a word. The body must already be known to be an
// object, as parseBody and moveRequests make sure.
void allowOnly(const Body& body, std::initializer_list<const char*> names) {
  for (const auto& item : body.items()) {
    const std::string& key = item.key();
    if (std::none_of(names.begin(), names.end(), [&](const char* n) { return key == n; }))
      badInput("unknown field '" + key + "'");
  }
}

// Reads a whole number within min..max. Without a fallback the field is required; a fallback is
// returned as it stands, without the range check, so the caller must pass one that fits.
long long integerField(const Body& body, const char* name, long long min, long long max,
                       std::optional<long long> fallback = std::nullopt) {
  const auto found = body.find(name);
  if (found == body.end()) {
    if (fallback) return *fallback;
    badInput(std::string("'") + name + "' is missing");
  }
  // JSON 5.0 is stored as a floating-point number and is refused here, as is an integer too large
  // for 64 bits.
  if (!found->is_number_integer())
    badInput(std::string("'") + name + "' wants a whole number from " + std::to_string(min) +
             " to " + std::to_string(max));
  // Large unsigned values are capped at 2^62 before the cast to signed. Without the cap
  // 18446744073709551615 would become -1 and could pass a range that allows negative numbers;
  // capped, it fails the maximum of every range used here.
  const long long value =
      found->is_number_unsigned()
          ? static_cast<long long>(std::min<std::uint64_t>(found->get<std::uint64_t>(), 1ULL << 62))
          : found->get<long long>();
  if (value < min || value > max)
    badInput(std::string("'") + name + "' takes " + std::to_string(min) + " to " +
             std::to_string(max) + ", not " + std::to_string(value));
  return value;
}

int motorField(const Body& body) { return static_cast<int>(integerField(body, "motor", 0, 2)); }

bool booleanField(const Body& body, const char* name, bool fallback) {
  const auto found = body.find(name);
  if (found == body.end()) return fallback;
  if (!found->is_boolean()) badInput(std::string("'") + name + "' wants true or false");
  return found->get<bool>();
}

double numberField(const Body& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end()) badInput(std::string("'") + name + "' is missing");
  if (!found->is_number()) badInput(std::string("'") + name + "' wants a number");
  return found->get<double>();
}

std::string textField(const Body& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string())
    badInput(std::string("'") + name + "' wants a name");
  return found->get<std::string>();
}

// The motor a request names: by number ("motor") or by its axis in the stage profile ("axis").
int motorOf(const BoardLink& link, const Body& body) {
  if (!body.contains("axis")) return motorField(body);
  if (body.contains("motor")) badInput("give either 'motor' or 'axis', not both");
  return link.axes().named(textField(body, "axis")).motor;
}

// A missing field gives the first choice, so the order of the list matters. A value of the wrong
// type is refused like an unknown one, with the allowed names in the message.
std::string choiceField(const Body& body, const char* name, std::vector<std::string> choices) {
  const auto found = body.find(name);
  if (found == body.end()) return choices.front();
  if (found->is_string() &&
      std::find(choices.begin(), choices.end(), found->get<std::string>()) != choices.end())
    return found->get<std::string>();
  std::string list;
  for (const auto& c : choices) list += (list.empty() ? "" : " or ") + ("\"" + c + "\"");
  badInput(std::string("'") + name + "' takes " + list);
}

// "bytes": [0, 0x4B, ...], each 0..255, 1 to 1024 of them.
std::vector<std::uint8_t> bytesField(const Body& body) {
  const auto found = body.find("bytes");
  if (found == body.end() || !found->is_array() || found->empty() || found->size() > 1024)
    badInput("'bytes' wants a list of 1 to 1024 byte values");
  std::vector<std::uint8_t> bytes;
  for (const auto& b : *found) {
    // Checked at full width before narrowing, since 256 would otherwise become 0. An unsigned
    // value beyond long long turns negative in get() and is caught by the first comparison.
    if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255)
      badInput("'bytes' holds byte values 0 to 255");
    bytes.push_back(static_cast<std::uint8_t>(b.get<int>()));
  }
  return bytes;
}

// --- The actions. --------------------------------------------------------------------------

// Moves and jogs of an axis with soft limits trust only a position known since the board appeared.
void requireAxisReferenced(const BoardLink& link, const AxisProfile& axis, const Body& body) {
  // The "unreferenced" override is read from the request as a whole, so in a move of several axes
  // it holds for all of them.
  requireReferenced(axis, link.referenced(axis.motor), booleanField(body, "unreferenced", false),
                    "home it or give it its position (Home, Zero, set-position), or send "
                    "\"unreferenced\": true");
}

// A motor to move, and where: microsteps by motor number, or the axis's units by axis name.
struct MoveRequest {
  int motor;
  long long position;                 // by motor number
  const AxisProfile* axis = nullptr;  // by axis name: `value` in its units
  double value = 0.0;
};

MoveRequest moveRequest(const BoardLink& link, const Body& item, bool relative) {
  if (item.contains("axis")) {
    allowOnly(item, {"axis", "value"});
    const AxisProfile& axis = link.axes().named(textField(item, "axis"));
    const double value = numberField(item, "value");
    if (!std::isfinite(value)) badInput("'value' wants a finite number");
    return {axis.motor, 0, &axis, value};
  }
  allowOnly(item, {"motor", "position"});
  // A relative distance gets only this coarse bound, because the start is not known yet;
  // motorTarget checks the resulting position against the board's range.
  const long long min = relative ? -16777215LL : KAVRILO_POSITION_MIN;
  const long long max = relative ? 16777215LL : KAVRILO_POSITION_MAX;
  return {motorField(item), integerField(item, "position", min, max)};
}

// Brings both request forms, a single motor or axis and the "motors" list, to one list that
// runMove can treat alike. On return the list is not empty, names no motor twice, and is either
// all axes or all motor numbers.
std::vector<MoveRequest> moveRequests(const BoardLink& link, const Body& body, bool relative) {
  std::vector<MoveRequest> requests;
  if (body.contains("motors")) {
    if (body.contains("motor") || body.contains("position") || body.contains("axis") ||
        body.contains("value"))
      badInput("give either one motor or axis or 'motors', not both");
    const Body& list = body["motors"];
    if (!list.is_array() || list.empty() || list.size() > KAVRILO_MOTOR_COUNT)
      badInput(
          "'motors' wants a list of 1 to 3 {\"motor\": M, \"position\": X} or "
          "{\"axis\": NAME, \"value\": X}");
    for (const auto& item : list) {
      if (!item.is_object())
        badInput(
            "'motors' wants a list of {\"motor\": M, \"position\": X} or "
            "{\"axis\": NAME, \"value\": X}");
      requests.push_back(moveRequest(link, item, relative));
    }
  } else {
    // Copies just the four target keys, so that options such as "relative" or "steps" do not trip
    // the allowOnly in moveRequest. Mixed forms still do: {"axis": "x", "position": 5} reaches it
    // whole and is refused for "position".
    Body one = Body::object();
    for (const char* key : {"motor", "position", "axis", "value"})
      if (body.contains(key)) one[key] = body[key];
    requests.push_back(moveRequest(link, one, relative));
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Comparing with the first entry is enough to find a mixture. runMove reads every target by
    // the same rule and unit option, so one request keeps to one way of naming.
    if ((requests[i].axis == nullptr) != (requests[0].axis == nullptr))
      badInput("name every motor by its axis, or every one by its number");
    // Compares motor numbers, not names, so two axis entries that lead to the same motor are
    // caught as well. Twice the same motor would share one slot in runMove's targets, and the
    // later entry would silently win.
    for (std::size_t j = i + 1; j < requests.size(); ++j)
      if (requests[i].motor == requests[j].motor)
        badInput(motorName(requests[i].motor) + " is named twice");
  }
  return requests;
}

std::int32_t motorTarget(const MoveRequest& request, std::int32_t start, bool relative) {
  // The sum is formed in long long, so it cannot wrap before the range check. From start 500 a
  // position of -200 gives 300 when relative and -200 when absolute. The absolute case has already
  // passed this range in moveRequest.
  const long long target = relative ? start + request.position : request.position;
  if (target < KAVRILO_POSITION_MIN || target > KAVRILO_POSITION_MAX)
    badInput(motorName(request.motor) + " at " + std::to_string(start) + " cannot move by " +
             std::to_string(request.position) + ": positions run from " +
             std::to_string(KAVRILO_POSITION_MIN) + " to " + std::to_string(KAVRILO_POSITION_MAX));
  return static_cast<std::int32_t>(target);
}

// A move by axis checks its soft limits (which trust only a referenced position) before anything
// is sent, and runs at the axis's own speed and acceleration; a move by motor number is the
// tool's `move MOTOR POSITION`.
Value runMove(BoardLink& link, const Body& body, const Options& o) {
  allowOnly(body,
            {"motor", "position", "axis", "value", "motors", "relative", "steps", "unreferenced"});
  const bool relative = booleanField(body, "relative", false);
  const bool inSteps = booleanField(body, "steps", false);
  const std::vector<MoveRequest> requests = moveRequests(link, body, relative);
  // `motors`, `start` and `results` share the index of `requests`; `targets` is indexed by motor
  // number, since setxyztarget takes one value for each motor.
  std::vector<int> motors;
  for (const auto& r : requests) motors.push_back(r.motor);
  // Every motor passes its checks before the first command goes out, so a refusal of the second
  // one does not leave the first already moving.
  for (const auto& r : requests)
    if (r.axis) requireAxisReferenced(link, *r.axis, body);
  for (const int motor : motors) requireMovable(o, motor);
  const MotionFrame start = readMotion(o, motors);
  std::uint8_t selection = 0;
  std::int32_t targets[KAVRILO_MOTOR_COUNT] = {};
  Value results = Value::array();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const MoveRequest& r = requests[i];
    // An axis target is worked out, and may be refused, in this loop, which sends nothing to
    // change the board; rates and targets follow only once all of them have passed.
    const std::int32_t target =
        r.axis ? axisTarget({r.axis, r.value}, start[i].position, relative, inSteps)
               : motorTarget(r, start[i].position, relative);
    // One bit per motor: motors 0 and 2 give binary 101, which is 5. The target of a motor whose
    // bit is clear stays 0.
    selection = static_cast<std::uint8_t>(selection | (1u << motors[i]));
    targets[motors[i]] = target;
    Value result{{"motor", motors[i]},
                 {"start", start[i].position},
                 {"target", target},
                 {"position", start[i].position},
                 {"velocity_hz", start[i].velocity},
                 {"arrived", false}};
    if (r.axis) {
      result["axis"] = r.axis->name;
      result["unit"] = r.axis->unit;
      result["target_value"] = userOf(r.axis->scale, target);
    }
    results.push_back(result);
  }
  // A limit jog is ended before the axis's own rates are written, because such a jog runs with a
  // borrowed v_max that is given back afterwards. In the other order the returned value could
  // replace the axis's own.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    link.endLimitJog(motors[i]);
    if (requests[i].axis) applyAxisRates(o, *requests[i].axis, false, false, results[i]);
  }
  // Only moves by axis write rates, so a move by motor number does not make the settings be read
  // again.
  if (std::any_of(requests.begin(), requests.end(), [](const MoveRequest& r) { return r.axis; }))
    link.noteSettingsChanged();
  std::uint8_t status = 0;
  // All motors get their targets in one command. The reply goes out as soon as the board has
  // accepted it, which is why "arrived" is false and "position" is still the start.
  check(setxyztarget(selection, targets[0], targets[1], targets[2], &status, o.timeoutMs),
        "setting the targets");
  // Noted only after the command has succeeded, so a failed one leaves no move on record.
  for (std::size_t i = 0; i < motors.size(); ++i)
    link.noteMove(motors[i], start[i].position, targets[motors[i]]);
  return {{"action", "move"}, {"relative", relative}, {"motors", results}};
}

// Brakes at once and returns: a braked jog is put back in ramp mode by the poll once it stands,
// so that no request waits for a motor to come to rest.
Value runStop(BoardLink& link, const Body& body, const Options& o) {
  allowOnly(body, {"motor", "axis"});
  // An empty request stops all three motors; naming a motor or an axis narrows it to that one.
  std::vector<int> motors{0, 1, 2};
  if (body.contains("motor") || body.contains("axis")) motors = {motorOf(link, body)};
  Value stopped = Value::array();
  for (const int motor : motors) {
    const BrakedMotor braked = brakeMotor(o, motor);
    link.noteBraked(motor, braked.jogging);
    stopped.push_back({{"motor", motor}, {"stop_position", braked.rest}});
  }
  return {{"action", "stop"}, {"motors", stopped}};
}

// Reads the homing state afresh from the board. The failure carries ERR_HOMING_IN_PROCESS, which
// httpStatusOf turns into 409, so the page can tell a busy motor from a bad request.
void refuseWhileHoming(const Options& o, int motor) {
  if (KAVRILO_HOMING_RUNNING(readHomingState(o, motor)))
    throw Failure(kExitCommandFailed,
                  "a homing run of " + motorName(motor) + " is going on: wait for it, or stop it",
                  ERR_HOMING_IN_PROCESS);
}

// Without "hold_ms" there is no lease at all, which is not the same as a lease of zero; a given
// one must lie between 0.1 and 10 seconds.
std::optional<std::chrono::milliseconds> leaseField(const Body& body) {
  if (!body.contains("hold_ms")) return std::nullopt;
  return std::chrono::milliseconds(integerField(body, "hold_ms", 100, 10000));
}

// A jog in velocity mode: the chip drives the motor at `velocity` Hz, within its v_max.
Value velocityJog(BoardLink& link, const Options& o, int motor, int velocity,
                  std::optional<std::chrono::milliseconds> lease) {
  const auto m = static_cast<std::uint8_t>(motor);
  // Both refusals, for speed and for homing, come before endLimitJog, so a request that is turned
  // down leaves a running limit jog as it was.
  requireWithin("velocity_hz", std::abs(velocity), readMotorLimits(o, motor).maxVelocityHz, "Hz",
                motor);
  refuseWhileHoming(o, motor);
  link.endLimitJog(motor);
  std::uint8_t status = 0;
  std::int16_t vmax = 0;
  // Read after endLimitJog, so that it is the motor's own v_max and not the one a limit jog had
  // borrowed.
  check(getvmax(m, &status, &vmax, o.timeoutMs), "reading v_max of " + motorName(motor));
  // The velocity goes in before the mode is switched, so the motor does not enter velocity mode
  // with the target of an earlier jog.
  check(setvtarget(m, static_cast<std::int16_t>(velocity), &status, o.timeoutMs),
        "setting the velocity of " + motorName(motor));
  check(setmode(m, KAVRILO_RAMP_MODE_VELOCITY, &status, o.timeoutMs),
        "jogging " + motorName(motor));
  link.noteJog(motor, lease);
  // Reports the speed held to v_max, with the direction kept: -8000 asked with a v_max of 5000 is
  // answered as -5000.
  const int running = std::abs(velocity) > vmax ? (velocity < 0 ? -vmax : vmax) : velocity;
  return {{"action", "jog"}, {"motor", motor}, {"velocity_hz", running}, {"running", true}};
}

// A jog of an axis with soft limits: a move to the limit ahead at the jog's speed, so that it
// stops there by itself even when nobody renews or stops it. A renewal of the same jog only
// renews its lease, also once it stands at the limit.
Value limitJog(BoardLink& link, const Options& o, const AxisProfile& axis, int velocity, bool upper,
               std::optional<std::chrono::milliseconds> lease) {
  const int motor = axis.motor;
  const auto m = static_cast<std::uint8_t>(motor);
  // `upper` is meant in the axis's units, not in steps. On an axis whose sign is -1 the upper
  // limit is approached with falling step counts, so the sign of `velocity` alone would not tell
  // which limit lies ahead.
  const double limit = upper ? axis.limits->upper : axis.limits->lower;
  const std::int32_t limitSteps = *limitStepOf(axis.scale, limit, upper);
  Value started{{"action", "jog"},         {"motor", motor},      {"axis", axis.name},
                {"velocity_hz", velocity}, {"limit", limitSteps}, {"limit_value", limit}};
  // Comes before refuseJogAtLimit, since a jog that already stands at its limit must still be
  // renewable. It also leaves v_max alone, which this jog has already borrowed.
  if (link.jogLimit(motor) == limitSteps) {
    link.noteJog(motor, lease);
    started["running"] = true;
    return started;
  }
  requireWithin("velocity", std::abs(velocity), readMotorLimits(o, motor).maxVelocityHz, "Hz",
                motor);
  refuseWhileHoming(o, motor);
  const std::string who = "axis " + axis.name;
  // Besides refusing a jog that has nowhere to go, this returns the present position, which
  // noteMove below needs as the start of the move.
  const std::int32_t position =
      refuseJogAtLimit(o, motor, who, velocity, limitSteps, userText(limit, axis.unit));
  // Ends a limit jog towards the other limit before v_max is read; otherwise the borrowed value
  // would be saved as the motor's own and given back later.
  link.endLimitJog(motor);
  std::uint8_t status = 0;
  std::int16_t vmax = 0;
  check(getvmax(m, &status, &vmax, o.timeoutMs), "reading v_max of " + who);
  link.noteLimitJog(motor, limitSteps, vmax);  // first: a jog that fails halfway gets it back too
  startLimitJog(o, motor, who, velocity, limitSteps);
  // The lease and the move are recorded only once the jog has started without a failure.
  link.noteJog(motor, lease);
  link.noteMove(motor, position, limitSteps);
  started["running"] = true;
  return started;
}

// By motor number the speed is in Hz and the jog runs in velocity mode. By axis it is in the
// axis's units per second, and an axis with soft limits gets a limit jog instead, provided that
// its position is referenced.
Value runJog(BoardLink& link, const Body& body, const Options& o) {
  if (!body.contains("axis")) {
    allowOnly(body, {"motor", "velocity_hz", "hold_ms"});
    const int motor = motorField(body);
    // The range leaves out -32768, whose magnitude has no 16-bit counterpart; velocityJog negates
    // and narrows the value freely because of that.
    const int velocity = static_cast<int>(integerField(body, "velocity_hz", -32767, 32767));
    return velocityJog(link, o, motor, velocity, leaseField(body));
  }
  allowOnly(body, {"axis", "velocity", "hold_ms", "unreferenced"});
  const AxisProfile& axis = link.axes().named(textField(body, "axis"));
  const double speed = numberField(body, "velocity");
  // Zero is refused because the sign of the speed picks the direction, and with it the limit to
  // run to. Ending a jog is the business of the stop action.
  if (!std::isfinite(speed) || speed == 0.0)
    badInput("'velocity' wants a speed in " + axis.unit + "/s other than 0");
  std::string why;
  // The rate is worked out from the magnitude alone, and the direction is put back in the next
  // step.
  const auto rate = rateOnBoard(RateKind::Velocity, axis.scale, std::fabs(speed), {}, why);
  if (!rate) badInput("axis " + axis.name + ": the speed " + why);
  // The direction in steps: the user's, turned by the axis's sign.
  const int velocity = (speed > 0 ? 1 : -1) * axis.scale.sign * rate->askedHz;
  Value started;
  if (axis.limits) {
    requireAxisReferenced(link, axis, body);
    started = limitJog(link, o, axis, velocity, speed > 0, leaseField(body));
  } else {
    started = velocityJog(link, o, axis.motor, velocity, leaseField(body));
    started["axis"] = axis.name;
  }
  started["velocity_value"] = speed;
  return started;
}

// The homing settings of the request; for an axis the profile's homing settings (in its units)
// are the defaults.
Value runHome(BoardLink& link, const Body& body, const Options& o) {
  // Starts a homing run and returns without waiting for its end. Each setting comes from the
  // request if it is there, else from the profile of a named axis, else from the built-in 1000 Hz,
  // left, no back-off and position 0.
  allowOnly(body, {"motor", "axis", "velocity_hz", "direction", "back_off", "position"});
  const int motor = motorOf(link, body);
  // Stays null when the motor is named by number, even if the profile has an axis for it; the
  // profile's homing settings then do not apply.
  const AxisProfile* axis = body.contains("axis") ? link.axes().ofMotor(motor) : nullptr;
  long long velocityDefault = 1000;
  long long backOffDefault = 0;
  std::string directionDefault = "left";
  if (axis) {
    std::string why;
    // A profile speed that rateOnBoard cannot turn into a rate leaves the 1000 Hz default in
    // place.
    if (axis->homing.velocity)
      if (const auto rate =
              rateOnBoard(RateKind::Velocity, axis->scale, *axis->homing.velocity, {}, why))
        velocityDefault = rate->askedHz;
    // Converted to whole microsteps by rounding: 1.5 units at 200 steps per unit make 300.
    if (axis->homing.backOff)
      backOffDefault = std::llround(*axis->homing.backOff * axis->scale.stepsPerUnit);
    if (axis->homing.direction) directionDefault = *axis->homing.direction;
  }
  const int velocity =
      static_cast<int>(integerField(body, "velocity_hz", 1, 32767, velocityDefault));
  // choiceField is asked only when the field is present, since for a missing one it would answer
  // "left" and hide the profile's direction.
  const std::string direction = body.contains("direction")
                                    ? choiceField(body, "direction", {"left", "right"})
                                    : directionDefault;
  const bool right = direction == "right";
  // The profile's back-off is capped here, because integerField does not check a fallback and the
  // cast to 16 bits further down would wrap: 65536 would become 0.
  const int backOff = static_cast<int>(
      integerField(body, "back_off", 0, 65535, std::min<long long>(backOffDefault, 65535)));
  const auto position = static_cast<std::int32_t>(
      integerField(body, "position", KAVRILO_POSITION_MIN, KAVRILO_POSITION_MAX, 0));
  requireWithin("velocity_hz", velocity, readMotorLimits(o, motor).maxVelocityHz, "Hz", motor);
  link.endLimitJog(motor);
  // The direction picks the base mode, and the back-off flag is added only for a distance above 0.
  const auto mode =
      static_cast<std::uint8_t>((right ? KAVRILO_HOMING_MODE_RIGHT : KAVRILO_HOMING_MODE_LEFT) |
                                (backOff > 0 ? KAVRILO_HOMING_MODE_BACK_OFF : 0u));
  check(gohome(static_cast<std::uint8_t>(motor), mode, static_cast<std::int16_t>(velocity),
               static_cast<std::uint16_t>(backOff), position, o.timeoutMs),
        "starting the homing run of " + motorName(motor));
  // The motor is not marked as referenced here, as the run has only begun.
  Value started{{"action", "home"}, {"motor", motor}, {"running", true}};
  if (axis) started["axis"] = axis->name;
  return started;
}

// Gives the motor a position; from then on it is referenced.
Value setPosition(BoardLink& link, const Options& o, int motor, std::int32_t position) {
  // A limit jog is ended first, since its target was worked out in the old count of positions.
  link.endLimitJog(motor);
  setMotorPosition(o, motor, position);
  // Reached only if setting the position did not throw, so a failed attempt does not make the
  // motor count as referenced.
  link.noteReferenced(motor);
  // The position is read back from the board, so the reply and the record hold what the board
  // reports instead of what was asked for.
  const std::int32_t now = readMotion(o, {motor}).front().position;
  // Start and target are the same, which replaces any earlier move on record, whose numbers belong
  // to the old count, with one that has no way left to go.
  link.noteMove(motor, now, now);
  Value done{{"action", "set_position"}, {"motor", motor}, {"position", now}};
  // The axis and its value are added whenever the profile has an axis for this motor, also when
  // the request named it by number.
  if (const AxisProfile* axis = link.axes().ofMotor(motor)) {
    done["axis"] = axis->name;
    done["value"] = userOf(axis->scale, now);
  }
  return done;
}

Value runZero(BoardLink& link, const Body& body, const Options& o) {
  allowOnly(body, {"motor", "axis"});
  return setPosition(link, o, motorOf(link, body), 0);
}

// By motor number in microsteps, or by axis in its units ("axis", "value").
Value runSetPosition(BoardLink& link, const Body& body, const Options& o) {
  if (!body.contains("axis")) {
    allowOnly(body, {"motor", "position"});
    return setPosition(link, o, motorField(body),
                       static_cast<std::int32_t>(integerField(
                           body, "position", KAVRILO_POSITION_MIN, KAVRILO_POSITION_MAX)));
  }
  allowOnly(body, {"axis", "value"});
  const AxisProfile& axis = link.axes().named(textField(body, "axis"));
  const double value = numberField(body, "value");
  // Gives nothing when the value has no step count within the board's range, which is refused
  // before anything is sent.
  const auto steps = stepsOf(axis.scale, value);
  if (!steps)
    badInput("axis " + axis.name + ": " + userText(value, axis.unit) +
             " lies beyond the board's positions");
  return setPosition(link, o, axis.motor, *steps);
}

// Collects pointers into the two tables, motor parameters first and coil currents after them.
// runParamsGet uses the list both to describe the fields and to read the values, so a parameter
// added to either table appears in both places.
std::vector<const Parameter*> editableParameters() {
  std::vector<const Parameter*> all;
  for (const auto* table : {&motorParameters(), &coilCurrentParameters()})
    for (const auto& p : *table) all.push_back(&p);
  return all;
}

// The descriptions come once in "fields" and the values per motor in "motors"; the "key" of a
// field is the name under which each motor object holds its value. Every value is a separate read,
// so the number of board calls grows with motors times parameters.
Value runParamsGet(BoardLink&, const Body&, const Options& o) {
  Value fields = Value::array();
  for (const Parameter* p : editableParameters())
    fields.push_back({{"name", p->name},
                      {"key", keyOf(*p)},
                      {"unit", p->unit},
                      {"about", p->about},
                      {"min", p->min},
                      {"max", p->max}});
  Value motors = Value::array();
  for (int m = 0; m < KAVRILO_MOTOR_COUNT; ++m) {
    const MotorLimits limits = readMotorLimits(o, m);
    Value motor{{"motor", m},
                {"max_velocity_hz", limits.maxVelocityHz},
                {"max_acceleration_hz_per_s", limits.maxAccelerationHzPerS}};
    for (const Parameter* p : editableParameters())
      motor[keyOf(*p)] = p->read(o, static_cast<Motor>(m), p->name);
    motors.push_back(motor);
  }
  return {{"motors", motors}, {"fields", fields}};
}

Value runParamsSet(BoardLink& link, const Body& body, const Options& o) {
  allowOnly(body, {"motor", "name", "value"});
  const int motor = motorField(body);
  const auto name = body.find("name");
  if (name == body.end() || !name->is_string()) badInput("'name' wants a parameter's name");
  const Parameter& p = parameterNamed(name->get<std::string>());
  // The allowed range is the parameter's own, the same "min" and "max" that runParamsGet gives
  // out.
  const int value = static_cast<int>(integerField(body, "value", p.min, p.max));
  // Noted before the write, so that the settings are read again even if the write throws partway.
  link.noteSettingsChanged();
  p.write(o, static_cast<Motor>(motor), p.name, value);
  // Read back after the write, so the reply shows the value the board now reports.
  const int now = p.read(o, static_cast<Motor>(motor), p.name);
  return {{"action", "params_set"}, {"motor", motor}, {"name", p.name}, {keyOf(p), now}};
}

// One EEPROM command; the settings the poll shows are read again after it.
Value eepromAction(BoardLink& link, const char* action, const std::string& what,
                   std::int32_t result) {
  // The command has already run by now, since its result is an argument of this call. The change
  // is noted before check can throw, so a failed command also leads to a fresh read.
  link.noteSettingsChanged();
  check(result, what);
  return {{"action", action}};
}

Value runEepromSave(BoardLink& link, const Body& body, const Options& o) {
  allowOnly(body, {"value"});
  const auto value = static_cast<std::uint8_t>(integerField(body, "value", 0, 255, 0));
  return eepromAction(link, "eeprom_save", "saving the parameters",
                      saveparamtoeep(value, o.timeoutMs));
}

Value runEepromLoad(BoardLink& link, const Body& body, const Options& o) {
  allowOnly(body, {});
  return eepromAction(link, "eeprom_load", "loading the parameters", initparamfromeep(o.timeoutMs));
}

Value runEepromDefaults(BoardLink& link, const Body& body, const Options& o) {
  allowOnly(body, {});
  return eepromAction(link, "eeprom_defaults", "resetting the parameters",
                      initparamtodefault(o.timeoutMs));
}

// Addresses are 7-bit, as i2cdetect shows them; the board takes the 8-bit form.
std::uint8_t busAddress(const Body& body) {
  // 0x48 becomes 0x90, and the highest address 0x7F becomes 0xFE, which still fits a byte.
  return static_cast<std::uint8_t>(integerField(body, "address", 0, 0x7F) << 1);
}

void checkTransfer(std::int32_t result, const std::string& what, std::uint16_t status) {
  if (result == ERR_WRI2C_FAILED || result == ERR_RDI2C_FAILED || result == ERR_WRDI2C_FAILED)
    check(result, what + " (bus: " + geti2cstatusstring(status) + ")");
  check(result, what);
}

Value readReply(int address, const std::vector<std::uint8_t>& data, std::uint16_t count,
                std::uint16_t status) {
  Value bytes = Value::array();
  // `count` is what the call left there, which may differ from what was asked for, so the buffer's
  // size bounds the loop as well. Asked for 8 with 3 reported back, the reply lists 3 bytes.
  for (std::uint16_t i = 0; i < count && i < data.size(); ++i) bytes.push_back(data[i]);
  return {{"address", address},
          {"bytes", bytes},
          {"status", status},
          {"status_text", geti2cstatusstring(status)}};
}

Value runI2cScan(BoardLink&, const Body& body, const Options& o) {
  allowOnly(body, {});
  std::uint8_t found[126] = {};
  std::uint8_t count = 0;
  check(scani2c(found, &count, o.timeoutMs), "scanning the I2C bus");
  Value addresses = Value::array();
  // The board's 8-bit form is turned back to 7 bits, 0x90 to 0x48, the reverse of busAddress. The
  // second bound keeps the loop inside the buffer whatever count comes back.
  for (std::uint8_t i = 0; i < count && i < 126; ++i) addresses.push_back(found[i] >> 1);
  return {{"addresses", addresses}};
}

Value runI2cRead(BoardLink&, const Body& body, const Options& o) {
  allowOnly(body, {"address", "count"});
  const std::uint8_t address = busAddress(body);
  auto count = static_cast<std::uint16_t>(integerField(body, "count", 1, 1024));
  // The buffer takes its size from the count asked for, before the call gets the address of
  // `count` and may change it.
  std::vector<std::uint8_t> data(count);
  std::uint16_t status = 0;
  checkTransfer(readi2c(address, data.data(), &count, &status, o.timeoutMs),
                "reading from I2C slave " + std::to_string(address >> 1), status);
  return readReply(address >> 1, data, count, status);
}

Value runI2cWrite(BoardLink&, const Body& body, const Options& o) {
  allowOnly(body, {"address", "bytes"});
  const std::uint8_t address = busAddress(body);
  const std::vector<std::uint8_t> bytes = bytesField(body);
  std::uint16_t status = 0;
  // bytesField allows at most 1024 entries, so the narrowing to 16 bits loses nothing.
  checkTransfer(writei2c(address, bytes.data(), static_cast<std::uint16_t>(bytes.size()), &status,
                         o.timeoutMs),
                "writing to I2C slave " + std::to_string(address >> 1), status);
  return {{"action", "i2c_write"},
          {"address", address >> 1},
          {"count", bytes.size()},
          {"status", status},
          {"status_text", geti2cstatusstring(status)}};
}

Value runI2cWriteRead(BoardLink&, const Body& body, const Options& o) {
  allowOnly(body, {"address", "bytes", "count"});
  const std::uint8_t address = busAddress(body);
  const std::vector<std::uint8_t> bytes = bytesField(body);
  // The length to read is separate from the length of "bytes"; each has its own limit of 1024.
  auto count = static_cast<std::uint16_t>(integerField(body, "count", 1, 1024));
  std::vector<std::uint8_t> data(count);
  std::uint16_t status = 0;
  checkTransfer(wrdi2c(address, bytes.data(), static_cast<std::uint16_t>(bytes.size()), data.data(),
                       &count, &status, o.timeoutMs),
                "writing to and reading from I2C slave " + std::to_string(address >> 1), status);
  return readReply(address >> 1, data, count, status);
}

using Action = std::function<Value(BoardLink&, const Body&, const Options&)>;

// The actions by "METHOD PATH"; a GET reads, a POST changes the board.
const std::map<std::string, Action>& routes() {
  // Built once, on the first call, and kept until the program ends, so references and iterators
  // into it stay valid. A new entry is known to apiPathKnown and runApi at once; the four listing
  // paths are not in it and are spelled out in both of those functions.
  static const std::map<std::string, Action> table = {
      {"POST /api/move", runMove},
      {"POST /api/stop", runStop},
      {"POST /api/jog", runJog},
      {"POST /api/home", runHome},
      {"POST /api/zero", runZero},
      {"POST /api/set-position", runSetPosition},
      {"GET /api/params", runParamsGet},
      {"POST /api/params", runParamsSet},
      {"POST /api/eeprom/save", runEepromSave},
      {"POST /api/eeprom/load", runEepromLoad},
      {"POST /api/eeprom/defaults", runEepromDefaults},
      {"POST /api/i2c/scan", runI2cScan},
      {"POST /api/i2c/read", runI2cRead},
      {"POST /api/i2c/write", runI2cWrite},
      {"POST /api/i2c/write-read", runI2cWriteRead},
  };
  return table;
}

Body parseBody(const std::string& text) {
  // A blank body counts as an empty object, so requests without fields, such as a GET or a bus
  // scan, need not send one. A handler with required fields then names the missing field itself.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return Body::object();
  Body body;
  try {
    body = Body::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    badInput(std::string("the request is not JSON: ") + error.what());
  }
  if (!body.is_object()) badInput("the request wants a JSON object");
  return body;
}

}  // namespace

// The order of the tests decides. The two result codes for a motor or board that is otherwise
// engaged win over the exit code, and the range from 0x10000 up to but not including 0x70000 gives
// 503 even when the exit code is that of a failed command, which alone would give 409.
int httpStatusOf(const Failure& failure) {
  const std::int32_t result = failure.result();
  if (result == ERR_HOMING_IN_PROCESS || result == ERR_JOYSTICK_MODE) return 409;
  if (failure.exitCode() == kExitUsage) return 400;
  if (failure.exitCode() == kExitNoBoard || failure.exitCode() == kExitBoardBusy ||
      (result >= 0x10000 && result < 0x70000))
    return 503;
  if (failure.exitCode() == kExitCommandFailed) return 409;
  return 500;
}

Value errorValue(const Failure& failure) {
  const std::int32_t result = failure.result();
  // A result of 0 means that no board code belongs to the failure; "code" and "name" are then null
  // instead of absent, so a client can count on all four keys.
  return {{"error", failure.what()},
          {"code", result != 0 ? Value(result) : Value()},
          {"name", result != 0 ? Value(resultName(result)) : Value()},
          {"exit_code", failure.exitCode()}};
}

// Tells whether a path exists under either method. runApi answers 405 both for a wrong method and
// for a path it does not have, so this is what tells the two apart.
bool apiPathKnown(const std::string& path) {
  return routes().count("GET " + path) + routes().count("POST " + path) > 0 ||
         path == "/api/status" || path == "/api/boards" || path == "/api/history" ||
         path == "/api/axes";
}

ApiReply runApi(BoardLink& link, EventHub& hub, const std::string& method, const std::string& path,
                const std::string& text) {
  const bool changes = method == "POST";
  const auto route = routes().find(method + " " + path);
  const bool listing = method == "GET" && (path == "/api/status" || path == "/api/boards" ||
                                           path == "/api/history" || path == "/api/axes");
  // Returns before the try block, so a refused method publishes no event.
  if (route == routes().end() && !listing)
    return {405, errorValue(Failure(kExitUsage, method + " is not what " + path + " takes"))};
  // Starts as an empty object, so that the event below has a "request" to show even when parsing
  // fails.
  Body body = Body::object();
  ApiReply reply;
  try {
    body = parseBody(text);
    // The listings are answered from the link directly, while the actions go through link.act,
    // which provides the Options with which they reach the board.
    if (listing)
      reply.body = path == "/api/status"   ? link.status()
                   : path == "/api/boards" ? link.boards()
                   : path == "/api/axes"   ? link.axes().describe()
                                           : link.history();
    else
      reply.body = link.act([&](const Options& o) { return route->second(link, body, o); });
  } catch (const Failure& failure) {
    reply = {httpStatusOf(failure), errorValue(failure)};
  }
  // Failed requests are published too, so everyone who follows the hub sees what was tried and how
  // it ended. The method decides: bus reads and scans are POSTs and are published as well.
  if (changes) {
    Value event{{"path", path},
                {"request", body},
                {"timestamp", utcTimestamp(std::chrono::system_clock::now())}};
    event[reply.status == 200 ? "result" : "error"] = reply.body;
    hub.publish("action", event);
  }
  return reply;
}

}  // namespace kavcli::serve
