// The block shared by the client thread (HidTransfer, CloseConnection) and the reader thread of
// one connection.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace kav::transport {

inline constexpr std::uint32_t kReaderWaitPeriodMs = 1000;
inline constexpr std::uint32_t kInputBufferCount = 512;

struct TThreadParam {
  // Set by the open before the reader starts, then read-only.
  platform::Platform* os = nullptr;
  platform::FileHandle ReadHandle = platform::FileHandle::None;
  platform::EventHandle SyncThreadToIOEvent = platform::EventHandle::None;  // reply complete
  platform::EventHandle SyncIOToThreadEvent = platform::EventHandle::None;  // reply taken
  platform::EventHandle ReaderDoneEvent = platform::EventHandle::None;  // set as the reader's last act
  std::int16_t Slot = -1;
  std::uint32_t WaitPeriod = kReaderWaitPeriodMs;
  std::uint32_t InputReportLength = 0;  // the whole length from the capabilities, not its low byte

  // The finished reply, published by the reader and copied by the transfer, both under
  // ReplyLock. ReplyExchange is the exchange it answers.
  std::mutex ReplyLock;
  std::vector<std::uint8_t> ReplyData;
  std::uint32_t ReplyLength = 0;
  std::uint64_t ReplyExchange = 0;
  bool ReplyReady = false;
  // The exchange whose reply the reader may take, 0 for none. A reply completed while no
  // exchange wants one is late and discarded. A transfer names its exchange and flushes the
  // input queue under InputLock, and the reader fetches and judges each report under it (taking
  // ReplyLock inside it to publish); the return to 0 needs no lock.
  std::mutex InputLock;
  std::atomic<std::uint64_t> WantedExchange{0};
  // What a transfer watches while it waits without sleeping: the exchange of the last published
  // reply (stored after the reply is ready under ReplyLock), and the reports taken for a wanted
  // exchange so far (a board still sending).
  std::atomic<std::uint64_t> ReplyPublished{0};
  std::atomic<std::uint32_t> ReportsTaken{0};

  std::atomic<bool> Waiting{false};  // a transfer is in progress
  std::atomic<bool> Stop{false};     // the connection is closing: the reader ends
  std::atomic<std::int32_t> ThreadStatus{0};  // the reader's last failure or wait outcome
  std::atomic<std::uint32_t> ExitCode{platform::kStillActive};  // stored before ReaderDoneEvent is set
};

// The reader thread's start routine; `argument` is the connection's TThreadParam.
std::uint32_t ReadThreadProc(void* argument);

}  // namespace kav::transport
