/*
 * Reads a three-motor board in a loop and publishes each read as a `state` event, while actions
 * from other threads run in between under the same lock. boardMutex_ guards the session, the
 * per-motor records, the history and the last state; wakeMutex_ guards only the poll's sleep and
 * stop flags, and the two are never held together. A transfer failure drops the session, and the
 * poll thread then looks for the board until it can be opened again. What an action notes about a
 * move or jog is picked up by the next poll, which finishes the jog's clean-up.
 */
#include "board_link.h"

#include <cstdio>

#include "axis_status.h"
#include "board_watch.h"
#include "current_board.h"
#include "failure.h"
#include "kavrilo/helpers.h"
#include "motor_control.h"
#include "motor_limits.h"
#include "motor_readout.h"

namespace kavcli::serve {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kMovingPeriod{20};  // 50 Hz while anything moves
constexpr milliseconds kRestPeriod{500};   // 2 Hz at rest
constexpr milliseconds kGoneWait{300};     // between looks for a board that left
// After an action the poll runs fast for a while even before a motor picks up speed.
constexpr milliseconds kFastAfterAction{1000};

// The code is the index into the table, and the bound check comes first, so a code of 4 or more
// reads "unknown" instead of running past the array.
const char* modeName(std::uint8_t mode) {
  static const char* const kNames[] = {"ramp", "soft", "velocity", "hold"};
  return mode < 4 ? kNames[mode] : "unknown";
}

const char* homingName(std::uint8_t state) {
  static const char* const kNames[] = {"idle",  "searching", "stopping", "backing_off",
                                       "homed", "aborted",   "failed"};
  return state < 7 ? kNames[state] : "unknown";
}

// Result codes that say the board cannot be reached any more (closed, unplugged, not answering),
// as opposed to a command it refused.
bool boardUnreachable(std::int32_t result) { return result >= 0x10000 && result < 0x70000; }

// Zero is the first call, not the start of the process. The steady clock keeps the values from
// jumping when the wall clock is set, which the history's age test relies on.
std::int64_t sinceStart() {
  static const auto start = Clock::now();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

Failure goneFailure() {
  return Failure(kExitNoBoard, "the board is gone: the dashboard takes it again when it is back",
                 ERR_DEVICE_NOT_CONNECTED);
}

}  // namespace

// The session opens with the caller's options, but later reopenings use follow_. Once a serial
// number is known it replaces the index there, since a replugged board may come back at another
// index. A board without a serial number is still looked for by the options as given.
BoardLink::BoardLink(const Options& options, EventHub& hub, kavrilo_board* own,
                     const StageProfile* profile)
    : own_(own), options_(options), hub_(hub) {
  const CurrentBoard current(own_);
  board_.emplace(options_);
  follow_ = options_;
  if (!board_->serial().empty()) {
    follow_.serial = board_->serial();
    follow_.index = -1;
  }
  if (profile != nullptr) axes_ = ServedAxes(*profile, board_->serial());
  marks_ = referencedMotors(*board_);
  publishBoard(true, "");
}

// The order matters: the poll thread uses the session, so it is joined first; the session then
// closes while own_ is still selected, and own_ itself is closed last.
BoardLink::~BoardLink() {
  stopPolling();
  {
    const CurrentBoard current(own_);
    board_.reset();
  }
  if (own_ != nullptr) kavrilo_board_close(own_);
}

void BoardLink::startPolling() {
  poller_ = std::thread([this] { pollLoop(); });
}

// The flag is set under wakeMutex_ so that the poller cannot check it, miss the change and then
// sleep through the notification. Don't call this with boardMutex_ held: the poller may be waiting
// for it and the join would never return. Without a running thread the join is skipped, so a
// second call does no harm.
void BoardLink::stopPolling() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (poller_.joinable()) poller_.join();
}

// The action runs with boardMutex_ held, and that mutex is not recursive: it must not call act(),
// status(), history(), boards() or brakeAll(), which lock it again.
Value BoardLink::act(const std::function<Value(const Options&)>& action) {
  Value result;
  {
    std::lock_guard<std::mutex> lock(boardMutex_);
    const CurrentBoard current(own_);
    if (!board_) throw goneFailure();
    try {
      // Stamped before the action runs, so that status() no longer answers with a state read
      // earlier.
      lastActionAt_ = Clock::now();
      result = action(options_);
    } catch (const Failure& failure) {
      // A refused command leaves the session open; only the unreachable codes drop it. The caller
      // gets the failure either way.
      if (boardUnreachable(failure.result())) markGone(failure.what());
      throw;
    }
  }
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakeNow_ = true;
    fastUntil_ = Clock::now() + kFastAfterAction;
  }
  wake_.notify_all();
  return result;
}

// Storing the target here keeps pollOnce() from taking it for a new one. For a move from 0 to 1000
// first read at position 40, the start stays 0; otherwise it would become 40.
void BoardLink::noteMove(int motor, std::int32_t start, std::int32_t target) {
  track(motor).moveStart = start;
  track(motor).lastTarget = target;
}

// Each renewal counts the lease from now. Without a lease the jog is not held, and serviceMotors()
// never brakes it for want of renewal.
void BoardLink::noteJog(int motor, std::optional<milliseconds> lease) {
  track(motor).jogHeld = lease.has_value();
  if (lease) track(motor).jogHeldUntil = Clock::now() + *lease;
}

void BoardLink::noteLimitJog(int motor, std::int32_t limit, int vmaxBefore) {
  track(motor).jogLimit = limit;
  // Only the first value is kept. If the motor's own v_max is 2000 and a jog sets 300, a second
  // jog at 500 reports 300 as the value before it, yet 2000 is what must come back.
  if (!track(motor).vmaxBeforeJog) track(motor).vmaxBeforeJog = vmaxBefore;
  settingsDirty_ = true;
}

std::optional<std::int32_t> BoardLink::jogLimit(int motor) { return track(motor).jogLimit; }

// Does nothing to the board when no limit jog is pending. The old v_max is copied out first
// because `kept` refers to the stored record that the resets clear.
void BoardLink::endLimitJog(int motor) {
  MotorTrack& kept = track(motor);
  const std::optional<int> vmax = kept.vmaxBeforeJog;
  kept.jogLimit.reset();
  kept.vmaxBeforeJog.reset();
  if (!vmax) return;
  std::uint8_t status = 0;
  check(
      kavrilo_setvmax_checked(static_cast<std::uint8_t>(motor), *vmax, &status, options_.timeoutMs),
      "giving motor " + std::to_string(motor) + " its v_max back after the jog");
  settingsDirty_ = true;
}

// Needs the board's lock, as do the other note functions that touch the per-motor records. The
// marks are read back after the change, so marks_ agrees with what is stored for this board.
void BoardLink::noteReferenced(int motor) {
  if (!board_) return;
  markReferenced(*board_, motor);
  marks_ = referencedMotors(*board_);
}

// vmaxBeforeJog is left set on purpose: it tells serviceMotors() that a v_max is still to be given
// back.
void BoardLink::noteBraked(int motor, bool wasJogging) {
  track(motor).jogHeld = false;
  track(motor).jogLimit.reset();  // its v_max comes back once it stands
  if (wasJogging) track(motor).restoreRampMode = true;
}

// `motor` must be from 0 to KAVRILO_MOTOR_COUNT - 1; it is used as the index without a check.
MotorTrack& BoardLink::track(int motor) { return tracks_[static_cast<std::size_t>(motor)]; }

// Needs an open session, as it dereferences board_.
Value BoardLink::boardIdentity() const {
  const int i = board_->index();
  return {{"index", i},
          {"serial", boardText(getserialnumber(i))},
          {"product", boardText(getproductname(i))},
          {"vendor", boardText(getvendorname(i))},
          {"version", boardText(getproductversion(i))}};
}

// A board that left is also announced as a `state` event, so that a viewer following only that
// stream learns of it. With `present` true the session must already be open.
void BoardLink::publishBoard(bool present, const std::string& why) {
  Value event{{"present", present}, {"timestamp", utcTimestamp(std::chrono::system_clock::now())}};
  if (present) event["board"] = boardIdentity();
  if (!why.empty()) event["reason"] = why;
  hub_.publish("board", event);
  if (!present) hub_.publish("state", {{"present", false}, {"t_ms", sinceStart()}});
}

// Called with boardMutex_ held. Emptying board_ is what sends pollLoop() into its waiting branch
// and makes act() and status() throw.
void BoardLink::markGone(const std::string& why) {
  board_.reset();
  std::fprintf(stderr, "kavrilo serve: the board is gone (%s); waiting for it to come back\n",
               why.c_str());
  publishBoard(false, why);
}

void BoardLink::reopen() {
  std::lock_guard<std::mutex> lock(boardMutex_);
  const CurrentBoard current(own_);
  try {
    // When the constructor throws, the optional stays empty, so the poll loop sees no board and
    // tries again.
    board_.emplace(follow_);
  } catch (const Failure& failure) {
    if (reopenFailure_ != failure.what()) {  // said once, not at every look
      reopenFailure_ = failure.what();
      std::fprintf(stderr, "kavrilo serve: the board is not back yet: %s\n", failure.what());
    }
    return;
  }
  reopenFailure_.clear();
  std::fprintf(stderr, "kavrilo serve: the board is back\n");
  settingsDirty_ = true;
  for (auto& kept : tracks_) kept = MotorTrack{};  // a board that comes back starts afresh
  marks_ = referencedMotors(*board_);
  publishBoard(true, "");
}

Value BoardLink::boards() {
  std::lock_guard<std::mutex> lock(boardMutex_);
  const CurrentBoard current(own_);
  const int count = enumdevices();
  // With no session this is -1, which matches no index, so no board in the list is marked open.
  const int open = board_ ? currentdeviceindex() : -1;
  Value list = Value::array();
  for (int i = 0; i < count; ++i) {
    const char* where = nullptr;
    const std::uint32_t source = getboardsource(i, &where);
    list.push_back({{"index", i},
                    {"serial", boardText(getserialnumber(i))},
                    {"product", boardText(getproductname(i))},
                    {"vendor", boardText(getvendorname(i))},
                    {"version", boardText(getproductversion(i))},
                    {"source", source == KAVRILO_BOARD_HIDRAW      ? "hidraw"
                               : source == KAVRILO_BOARD_SIMULATED ? "simulated"
                                                                   : ""},
                    {"path", boardText(where)},
                    {"open", i == open}});
  }
  return {{"boards", list}};
}

void BoardLink::readSettings() {
  Value motors = Value::array();
  for (int m = 0; m < KAVRILO_MOTOR_COUNT; ++m) {
    const auto motor = static_cast<std::uint8_t>(m);
    std::uint8_t status = 0;
    std::int16_t vmax = 0;
    std::uint16_t amax = 0;
    const MotorLimits limits = readMotorLimits(options_, m);
    check(getvmax(motor, &status, &vmax, options_.timeoutMs),
          "reading v_max of motor " + std::to_string(m));
    check(getamax(motor, &status, &amax, options_.timeoutMs),
          "reading a_max of motor " + std::to_string(m));
    motors.push_back({{"vmax_hz", vmax},
                      {"amax_hz_per_s", amax},
                      {"max_velocity_hz", limits.maxVelocityHz},
                      {"max_acceleration_hz_per_s", limits.maxAccelerationHzPerS}});
  }
  // Assigned only once every motor has been read, so a failure halfway leaves the earlier settings
  // whole.
  settings_ = motors;
}

// Reads, completes the per-motor records, lets serviceMotors() act on the result, then stores and
// publishes the state. Unlike in act(), any Failure on the way drops the session, whatever its
// code; false then sends the loop on to find the board gone.
bool BoardLink::pollOnce() {
  std::lock_guard<std::mutex> lock(boardMutex_);
  const CurrentBoard current(own_);
  if (!board_) return false;
  Value state;
  bool moving = false;
  // Taken before the reads, so the age that status() tests counts from the oldest value in the
  // state.
  const auto readAt = Clock::now();
  try {
    // The flag is cleared before the reading, not after, so a change noted meanwhile causes
    // another reading at the next poll.
    if (settingsDirty_.exchange(false)) readSettings();
    const MotorStates states = readMotorStates(options_);
    std::uint8_t homing[KAVRILO_MOTOR_COUNT] = {};
    check(gethomingstate(&homing[0], &homing[1], &homing[2], options_.timeoutMs),
          "reading the homing state");
    Value motors = motorStatesValue(states)["motors"];
    for (int m = 0; m < KAVRILO_MOTOR_COUNT; ++m) {
      std::uint8_t mode = 0;
      std::uint8_t status = 0;
      check(getmode(static_cast<std::uint8_t>(m), &mode, &status, options_.timeoutMs),
            "reading the mode of motor " + std::to_string(m));
      const auto i = static_cast<std::size_t>(m);
      const MotorState& s = states[i];
      MotorTrack& kept = track(m);
      if (s.target != kept.lastTarget) {  // a target set by a homing run or at the start
        kept.moveStart = s.position;
        kept.lastTarget = s.target;
      }
      // Moving: running, homing, or about to run toward a target that no switch blocks.
      const bool ramping = mode == KAVRILO_RAMP_MODE_RAMP || mode == KAVRILO_RAMP_MODE_SOFT;
      const bool blocked =
          (s.target > s.position && s.rightSwitch) || (s.target < s.position && s.leftSwitch);
      // Position and target are compared only in the ramp modes. At position 1200 with target 5000
      // and no speed yet, the motor counts as moving, unless the right switch is active: then it
      // would never arrive, and the poll could not fall back to its rest rate.
      const bool running = s.velocity != 0 || KAVRILO_HOMING_RUNNING(homing[i]) ||
                           (ramping && s.position != s.target && !blocked);
      moving = moving || running;
      // Acts on the change into the homed state, not on every read of it. It comes before marks_
      // is used below, so the same event already shows the motor as referenced.
      if (homing[i] == KAVRILO_HOMING_HOMED && kept.lastHoming != KAVRILO_HOMING_HOMED)
        noteReferenced(m);  // a homing run ended here: the position is known
      kept.lastHoming = homing[i];
      Value& motor = motors[i];
      motor["referenced"] = marks_[i];
      if (const AxisProfile* axis = axes_.ofMotor(m)) addAxisFields(motor, *axis, s, marks_[i]);
      motor["mode"] = mode;
      motor["mode_name"] = modeName(mode);
      motor["homing_state"] = homing[i];
      motor["homing"] = homingName(homing[i]);
      motor["moving"] = running;
      motor["move_start"] = kept.moveStart;
      motor["jog_held"] = kept.jogHeld;
      motor.update(settings_[i]);
    }
    // Runs on the values just read; what it changes on the board shows in the next state, not in
    // this one.
    serviceMotors(motors);
    const std::int64_t now = sinceStart();
    state = {{"present", true},
             {"board", boardIdentity()},
             {"t_ms", now},
             {"poll", polls_.fetch_add(1) + 1},
             {"motors", motors}};
    keepSample(now, states);
  } catch (const Failure& failure) {
    markGone(failure.what());
    return false;
  }
  lastState_ = state;
  lastReadAt_ = readAt;
  hub_.publish("state", state);
  return moving;
}

// Drops samples by age, not by number, as the poll rate varies. At tMs 45000 those before 15000 go
// and one at exactly 15000 stays; steady polling at 20 ms keeps about 1500.
void BoardLink::keepSample(std::int64_t tMs, const MotorStates& states) {
  HistorySample sample{tMs, {}};
  for (std::size_t m = 0; m < states.size(); ++m)
    sample.motors[m] = {states[m].position, states[m].target, states[m].velocity};
  history_.push_back(sample);
  while (!history_.empty() && history_.front().tMs < tMs - kHistoryMs) history_.pop_front();
}

// Builds parallel arrays: entry k of `t_ms` belongs to entry k of every motor's arrays.
Value BoardLink::history() {
  std::lock_guard<std::mutex> lock(boardMutex_);
  Value t = Value::array();
  Value motors = Value::array();
  for (std::size_t m = 0; m < KAVRILO_MOTOR_COUNT; ++m) {
    Value position = Value::array();
    Value target = Value::array();
    Value velocity = Value::array();
    for (const HistorySample& sample : history_) {
      position.push_back(sample.motors[m][0]);
      target.push_back(sample.motors[m][1]);
      velocity.push_back(sample.motors[m][2]);
    }
    motors.push_back(
        {{"motor", m}, {"position", position}, {"target", target}, {"velocity_hz", velocity}});
  }
  for (const HistorySample& sample : history_) t.push_back(sample.tMs);
  return {{"t_ms", t}, {"motors", motors}};
}

Value BoardLink::status() {
  {
    // Many callers at once cost the board no more reads than the poll makes: a read younger than
    // a poll period, with no action since, is the answer.
    std::lock_guard<std::mutex> lock(boardMutex_);
    if (!board_) throw goneFailure();
    // A state read 15 ms ago is reused, one read 25 ms ago is not, and neither is one that an
    // action has followed.
    if (!lastState_.is_null() && lastActionAt_ < lastReadAt_ &&
        Clock::now() - lastReadAt_ < kMovingPeriod)
      return lastState_;
  }
  // Called with the lock released, because pollOnce() takes it itself. The board may be lost
  // during that read, hence the second check below.
  pollOnce();
  std::lock_guard<std::mutex> lock(boardMutex_);
  if (!board_) throw goneFailure();
  return lastState_;
}

// Under the board's lock, after a read: brakes held jogs whose lease ran out, and puts a braked
// jog back in ramp mode (its target where it stands) once it stands.
void BoardLink::serviceMotors(const Value& motors) {
  const auto now = Clock::now();
  for (int m = 0; m < KAVRILO_MOTOR_COUNT; ++m) {
    MotorTrack& kept = track(m);
    const Value& read = motors[static_cast<std::size_t>(m)];
    const auto motor = static_cast<std::uint8_t>(m);
    std::uint8_t status = 0;
    // A lease of 500 ms taken at 10000 ms is braked by the first poll after 10500, so the delay
    // past the lease depends on the poll rate.
    if (kept.jogHeld && now > kept.jogHeldUntil) {
      std::int32_t rest = 0;
      check(kavrilo_stop(motor, &rest, options_.timeoutMs), "stopping motor " + std::to_string(m));
      noteBraked(m, true);
      hub_.publish("action", {{"action", "stop"},
                              {"motors", {{{"motor", m}, {"stop_position", rest}}}},
                              {"reason", "the held jog was not renewed"}});
    }
    if (kept.restoreRampMode && read["velocity_hz"] == 0) {
      // Cleared before the mode is looked at, so a motor that is no longer in velocity mode is
      // left as it is. The `continue` also puts off the v_max check to the next poll, which gets
      // past this block.
      kept.restoreRampMode = false;
      if (read["mode"] != KAVRILO_RAMP_MODE_VELOCITY) continue;
      std::int32_t position = 0;
      check(getxactual(motor, &status, &position, options_.timeoutMs), "reading motor position");
      // The target must be set before the mode: ramp mode with the old target still in place would
      // set the motor running toward it.
      check(setxtarget(motor, position, &status, options_.timeoutMs), "setting motor target");
      check(setmode(motor, KAVRILO_RAMP_MODE_RAMP, &status, options_.timeoutMs),
            "setting ramp mode");
      // Recording the new target keeps the next poll from treating it as the start of another
      // move.
      kept.moveStart = kept.lastTarget = position;
    }
    // A jog to a soft limit is over once the motor stands where it was bound (the limit, or
    // where it braked): it gets its own v_max back.
    if (kept.vmaxBeforeJog && !kept.jogHeld && read["velocity_hz"] == 0 &&
        read["position"] == read["target"])
      endLimitJog(m);
  }
}

// Each lock is taken and released on its own, so actions can run between the steps and while the
// thread sleeps.
void BoardLink::pollLoop() {
  BoardWatch watch;
  auto next = Clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(wakeMutex_);
      if (stopping_) return;
    }
    bool present = false;
    {
      std::lock_guard<std::mutex> lock(boardMutex_);
      present = board_.has_value();
    }
    if (!present) {
      // Waits without holding boardMutex_, so requests are told at once that the board is gone.
      watch.waitForChange(kGoneWait);
      reopen();
      next = Clock::now();
      continue;
    }
    const bool moving = pollOnce();
    std::unique_lock<std::mutex> lock(wakeMutex_);
    const auto now = Clock::now();
    const bool fast = moving || now < fastUntil_;
    // Reads keep to their schedule: one that came late is followed sooner, so that a busy machine
    // still gets 50 reads a second; only a poll more than a period behind starts afresh.
    const auto period = fast ? kMovingPeriod : kRestPeriod;
    // With a 20 ms period and `next` at 100, a poll done at 112 or 135 puts `next` at 120; in the
    // second case that is already past, so the next read follows at once. Done at 145, it is too
    // far behind and `next` becomes 145.
    next = next + period < now - period ? now : std::min(next + period, now + period);
    // The condition is checked before sleeping, so an action that finished during the poll ends
    // the wait immediately.
    wake_.wait_until(lock, next, [this] { return stopping_ || wakeNow_; });
    // The schedule restarts from the early wake-up, so the following reads are spaced from here
    // and not from the time first planned.
    if (wakeNow_) next = Clock::now();
    wakeNow_ = false;
  }
}

// Takes the board's lock, so it waits for a running action or read to finish before it brakes.
void BoardLink::brakeAll() {
  std::lock_guard<std::mutex> lock(boardMutex_);
  const CurrentBoard current(own_);
  if (!board_) return;
  try {
    brakeMotors(options_, {0, 1, 2});
  } catch (const Failure&) {  // the board is gone: nothing more to stop
  }
}

}  // namespace kavcli::serve
