// The dashboard's hold on its board: the one owner of it, the one thread that polls it (once
// for every viewer, at 50 Hz while a motor moves and 2 Hz at rest), and the way every action
// reaches it. A board that leaves is followed by the board watch and taken again when it is back.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "board_session.h"
#include "event_hub.h"
#include "kavrilo.h"
#include "motor_readout.h"
#include "options.h"
#include "output.h"
#include "reference_marks.h"
#include "served_axes.h"

namespace kavcli::serve {

using Clock = std::chrono::steady_clock;

// What the poll keeps of each motor between reads, besides what it reads.
struct MotorTrack {
  std::int32_t moveStart = 0;        // where the last move toward the target began
  std::int32_t lastTarget = 0;       // the target at the last read
  bool restoreRampMode = false;      // a braked jog goes back to ramp mode once it stands
  Clock::time_point jogHeldUntil{};  // a held jog is braked when its lease runs out
  bool jogHeld = false;
  // A jog of an axis with soft limits runs as a move to the limit at the jog's speed, with v_max
  // set to it: the motor's own v_max is given back when the jog ends.
  std::optional<std::int32_t> jogLimit;
  std::optional<int> vmaxBeforeJog;
  std::uint8_t lastHoming = 0;  // the homing state at the last read
};

class BoardLink {
 public:
  // Opens the board `options` name (a Failure when there is none) and publishes to `hub`. With
  // `own`, a board opened with kavrilo_board_open() (its connection closed again), every call
  // goes to that board, else to the process's connection; the link closes `own` at its end.
  // `profile`: the stage profile whose axes on this board the link shows in their units.
  BoardLink(const Options& options, EventHub& hub, kavrilo_board* own = nullptr,
            const StageProfile* profile = nullptr);
  BoardLink(const BoardLink&) = delete;
  BoardLink& operator=(const BoardLink&) = delete;
  // Stops the poll; the board is closed.
  ~BoardLink();

  void startPolling();
  void stopPolling();

  // Runs `action` with the board held and returns what it returns. Throws a Failure with
  // kExitNoBoard when the board is gone; a failure of the board's transfer marks it gone. Wakes
  // the poll afterwards, so that viewers see the effect at once.
  Value act(const std::function<Value(const Options&)>& action);

  // Bookkeeping of actions, called from inside act(): a move began; a jog that the caller holds
  // (renewed within `lease`, else braked); a motor braked out of a jog.
  void noteMove(int motor, std::int32_t start, std::int32_t target);
  void noteJog(int motor, std::optional<std::chrono::milliseconds> lease);
  void noteBraked(int motor, bool wasJogging);
  // A jog toward the soft limit `limit` (steps) began, with v_max raised or lowered from
  // `vmaxBefore` to the jog's speed. endLimitJog() gives v_max back (the jog ended, or another
  // action takes the motor); the poll does it once the braked motor stands.
  void noteLimitJog(int motor, std::int32_t limit, int vmaxBefore);
  std::optional<std::int32_t> jogLimit(int motor);
  void endLimitJog(int motor);
  // The motor's position is known from now on (a homing run ended, or it was given one).
  void noteReferenced(int motor);
  bool referenced(int motor) const { return marks_[static_cast<std::size_t>(motor)]; }
  const ServedAxes& axes() const { return axes_; }
  // The settings (v_max, a_max, divisors) may have changed: read them again at the next poll.
  void noteSettingsChanged() { settingsDirty_ = true; }

  // A fresh read of every motor, as the stream's `state` event carries it. Throws a Failure with
  // kExitNoBoard when the board is gone.
  Value status();

  // The reads of the last 30 s, for a chart that opens late: {"t_ms": [...], "motors": [{"motor",
  // "position": [...], "target": [...], "velocity_hz": [...]}]}, oldest first.
  Value history();

  // The attached boards as `kavrilo list --json` shows them, which of them is open marked.
  Value boards();

  // Brakes every motor (Ctrl-C or SIGTERM on the server); quiet when the board is gone.
  void brakeAll();

  std::uint64_t pollCount() const { return polls_.load(); }
  // The serial number the link follows its board by.
  const std::string& serial() const { return follow_.serial; }

 private:
  struct HistorySample {
    std::int64_t tMs;
    std::array<std::array<std::int32_t, 3>, KAVRILO_MOTOR_COUNT> motors;  // position, target, v
  };
  static constexpr std::int64_t kHistoryMs = 30000;
  void keepSample(std::int64_t tMs, const MotorStates& states);
  MotorTrack& track(int motor);
  void pollLoop();
  bool pollOnce();  // true while anything moves
  void readSettings();
  void reopen();
  void markGone(const std::string& why);
  Value boardIdentity() const;
  void publishBoard(bool present, const std::string& why);
  void serviceMotors(const Value& motors);

  kavrilo_board* own_;  // nullptr: the process's connection
  Options options_;
  Options follow_;  // the board once seen: followed by its serial number
  EventHub& hub_;
  std::mutex boardMutex_;
  std::optional<BoardSession> board_;
  std::array<MotorTrack, KAVRILO_MOTOR_COUNT> tracks_{};
  std::string reopenFailure_;  // the last reason the board could not be taken again
  std::deque<HistorySample> history_;
  Value lastState_;
  Clock::time_point lastReadAt_{};    // when lastState_ was read
  Clock::time_point lastActionAt_{};  // when the last action began
  Value settings_;  // per motor: v_max, a_max and the largest values the divisors allow
  ServedAxes axes_;
  MotorMarks marks_{};  // which motors are referenced since the board appeared
  std::atomic<bool> settingsDirty_{true};
  std::atomic<std::uint64_t> polls_{0};

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool wakeNow_ = false;
  Clock::time_point fastUntil_{};
  bool stopping_ = false;
  std::thread poller_;
};

}  // namespace kavcli::serve
