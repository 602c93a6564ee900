// A connection to one board: its write and read handles, the named events, the reader thread and
// the block shared with it. Opened by list index or serial number, closed by closedevice and at
// unload. A process has the contract's connection, and one more for each board it opened as a
// board of its own; each call acts on the link its thread uses now (useLink).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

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

// One board's link: its connection, the registry slot its events carry and the list index it was
// opened at. The contract's link keeps the process's slot (AppSlot) and the device list's
// CurrentIndex; every further link takes a slot of its own at its first open and keeps it until
// it is released (releaseLink).
enum class LinkRole {
  Own,       // a board of its own, with its own slot and index
  Contract,  // the contract's connection
  Released,  // given up for good: it opens nothing
};

struct BoardLink {
  explicit BoardLink(LinkRole role = LinkRole::Own) noexcept
      : contract(role == LinkRole::Contract), released(role == LinkRole::Released) {}

  Connection connection;
  const bool contract;
  bool released;  // set by releaseLink: it opens nothing any more
  std::int16_t ownSlot = -1;
  std::int32_t ownIndex = -1;
  std::string openPath;  // the device path while the connection is open, else empty
};

// The contract's link.
BoardLink& contractLink() noexcept;

// Makes `link` the one the calling thread's calls act on (nullptr: the contract's). The caller
// keeps it alive for as long as it is in use.
void useLink(BoardLink* link) noexcept;
BoardLink& currentLink() noexcept;

// The connection of the current link.
Connection& connection() noexcept;

// The current link's slot and list index.
std::int16_t& linkSlot(BoardLink& link) noexcept;
std::int32_t& linkIndex(BoardLink& link) noexcept;

// Closes `link`'s connection and gives its own slot back; it opens nothing afterwards.
void releaseLink(BoardLink& link) noexcept;

// The acting link: opendevicebyindex and opendevicebyserial (a null serial counts as empty text).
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
                                std::uint32_t& accepted, std::uint8_t* reply,
                                std::uint32_t replyCapacity, std::uint32_t& replyLength,
                                std::uint32_t timeout) noexcept;

// Releases the resources of readers that finished after their close gave up on them.
void releaseFinishedReaders() noexcept;

}  // namespace kav::transport
