// The one open board of this process: its write and read handles, the named events, the reader
// thread and the block shared with it. Opened by list index or serial number, closed by
// closedevice and at unload.
#pragma once
#include <cstdint>
#include <memory>

#include "transport/owned_handle.h"
#include "transport/thread_param.h"

namespace kav::transport {

inline constexpr std::uint32_t kCloseWaitMs = 5000;

struct Connection {
  OwnedFile WriteHandle;
  OwnedFile ReadHandle;
  OwnedEvent WrEvent;
  OwnedEvent SyncThreadToIOEvent;
  OwnedEvent SyncIOToThreadEvent;
  OwnedEvent ReaderDoneEvent;
  OwnedThread ReaderThread;
  platform::ThreadId ReaderThreadId = platform::kNoThreadId;
  std::unique_ptr<TThreadParam> ThreadParam;
};

Connection& connection() noexcept;

// opendevicebyindex and opendevicebyserial (a null serial counts as empty text).
std::int32_t OpenDevice(std::int32_t index) noexcept;
std::int32_t OpenBySerial(const char* serial) noexcept;

// Stops the reader (waking it at once) and waits up to `waitMs` for it to finish with the
// connection's resources, then releases everything. Returns the reader's exit code, 0 when no
// reader ran, or 259 (still active) when it did not finish in time: what it still uses is then
// kept until it has.
std::uint32_t CloseConnection(std::uint32_t waitMs) noexcept;

// closedevice: the connection closed, no board current; the reader's exit status.
std::int32_t closeDevice() noexcept;
std::int32_t currentDeviceIndex() noexcept;

// Whether the connection is complete and its reader alive: 0 or the first failing check's code.
std::int32_t CheckConnection() noexcept;

// The request/reply exchange with the open board.
std::int32_t connectionTransfer(const std::uint8_t* request, std::uint32_t requestLength,
                                std::uint32_t& accepted, std::uint8_t* reply, std::uint32_t replyCapacity,
                                std::uint32_t& replyLength, std::uint32_t timeout) noexcept;

// Releases the resources of readers that finished after their close gave up on them.
void releaseFinishedReaders() noexcept;

}  // namespace kav::transport
