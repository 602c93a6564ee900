// The block shared by the client thread (HidTransfer, CloseConnection) and the reader thread of
// one connection.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "transport/reply_hand_over.h"

namespace kav::transport {

inline constexpr std::uint32_t kReaderWaitPeriodMs = 1000;
inline constexpr std::uint32_t kInputBufferCount = 512;

struct TThreadParam {
  // Set by the open before the reader starts, then read-only.
  platform::Platform* os = nullptr;
  platform::FileHandle ReadHandle = platform::FileHandle::None;
  platform::EventHandle SyncThreadToIOEvent = platform::EventHandle::None;  // reply complete
  platform::EventHandle SyncIOToThreadEvent = platform::EventHandle::None;  // reply taken
  platform::EventHandle ReaderDoneEvent =
      platform::EventHandle::None;  // set as the reader's last act
  std::int16_t Slot = -1;
  std::uint32_t WaitPeriod = kReaderWaitPeriodMs;
  std::uint32_t InputReportLength = 0;  // the whole length from the capabilities, not its low byte

  // The reply of each exchange, from the reader to the transfer (its contract is in
  // reply_hand_over.h). Attached to the platform and the read handle by the open.
  ReplyHandOver HandOver;

  std::atomic<bool> Stop{false};              // the connection is closing: the reader ends
  std::atomic<std::int32_t> ThreadStatus{0};  // the reader's last failure or wait outcome
  std::atomic<std::uint32_t> ExitCode{
      platform::kStillActive};  // stored before ReaderDoneEvent is set
};

// The reader thread's start routine; `argument` is the connection's TThreadParam.
std::uint32_t ReadThreadProc(void* argument);

// Whether the calling thread is the running reader thread (of the open connection, or of one
// just closed that is still finishing). It must never wait for a client thread: the client may
// be waiting for it.
bool onReaderThread() noexcept;

}  // namespace kav::transport
