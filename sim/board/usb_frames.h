// The timing of a full-speed USB interrupt endpoint: the host polls it once every bInterval
// frames of 1 ms, and each poll moves at most one report (64 bytes, our 65 with the report-ID
// byte). A board with an IN and an OUT endpoint thus takes at most one report from the host and
// gives at most one back per polled frame. Hosts of the simulated board use it to pace reports
// as a real board's bus would (kavrilo-sim --usb-frames).
#pragma once
#include <chrono>
#include <cstdint>

namespace kav::sim {

struct UsbTiming {
  bool frames = false;               // pace reports by frames; false: deliver them at once
  std::uint32_t intervalFrames = 1;  // bInterval of both endpoints: poll every this many frames
};

inline constexpr std::chrono::microseconds kUsbFrame{1000};  // full speed
inline constexpr std::uint32_t kMaxIntervalFrames =
    255;  // bInterval's range for full speed: 1 to 255

// The polled frames of one endpoint (one direction). Frames start at `epoch` + k * 1 ms, and the
// endpoint is polled in every intervalFrames-th of them.
class FrameSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  FrameSchedule(Clock::time_point epoch, std::uint32_t intervalFrames) noexcept;

  // When a report that is ready at `ready` crosses the bus: the start of the first polled frame
  // at or after `ready` that has not carried a report yet. Reports are handed in the order they
  // go, so each one's frame is later than the one before it.
  Clock::time_point slotFor(Clock::time_point ready) noexcept;

  std::chrono::microseconds period() const noexcept { return period_; }

 private:
  Clock::time_point epoch_;
  std::chrono::microseconds period_;
  std::int64_t lastSlot_ = -1;  // index of the last polled frame used, in periods since epoch_
};

// bInterval as the host uses it: 0 counts as 1, and values beyond the full-speed range as 255.
std::uint32_t usableInterval(std::uint32_t intervalFrames) noexcept;

}  // namespace kav::sim
