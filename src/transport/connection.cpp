#include "transport/connection.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kavrilo.h"
#include "base/process_state.h"
#include "transport/app_registry.h"
#include "transport/device_list.h"
#include "transport/event_names.h"

namespace kav::transport {
namespace {

Connection& theConnection() noexcept {
  static ProcessState<Connection> state;
  return state.get();
}

// What a reader that did not finish within its close's wait still uses, kept until it has.
struct UnfinishedReader {
  OwnedThread thread;
  OwnedFile readHandle;
  OwnedEvent threadToIO;
  OwnedEvent ioToThread;
  OwnedEvent done;
  std::unique_ptr<TThreadParam> threadParam;
};
std::vector<std::unique_ptr<UnfinishedReader>>& unfinishedReaders() noexcept {
  static ProcessState<std::vector<std::unique_ptr<UnfinishedReader>>> state;
  return state.get();
}

void keepUntilFinished(Connection& c) noexcept {
  auto kept = std::unique_ptr<UnfinishedReader>(new (std::nothrow) UnfinishedReader);
  if (kept) {
    kept->thread = std::move(c.ReaderThread);
    kept->readHandle = std::move(c.ReadHandle);
    kept->threadToIO = std::move(c.SyncThreadToIOEvent);
    kept->ioToThread = std::move(c.SyncIOToThreadEvent);
    kept->done = std::move(c.ReaderDoneEvent);
    kept->threadParam = std::move(c.ThreadParam);
    try {
      unfinishedReaders().push_back(std::move(kept));
      return;
    } catch (...) {
      c.ReaderThread = std::move(kept->thread);
      c.ReadHandle = std::move(kept->readHandle);
      c.SyncThreadToIOEvent = std::move(kept->threadToIO);
      c.SyncIOToThreadEvent = std::move(kept->ioToThread);
      c.ReaderDoneEvent = std::move(kept->done);
      c.ThreadParam = std::move(kept->threadParam);
    }
  }
  // Nowhere to keep them: leave them unreleased rather than free them under a running reader.
  c.ReaderThread.release();
  c.ReadHandle.release();
  c.SyncThreadToIOEvent.release();
  c.SyncIOToThreadEvent.release();
  c.ReaderDoneEvent.release();
  (void)c.ThreadParam.release();
}

// A named event of the connection, or none if it could not be made.
OwnedEvent namedEvent(platform::Platform& os, EventKind kind, std::int16_t slot, bool manualReset,
                      bool initiallySignalled) noexcept {
  return OwnedEvent(os, madeOrNone([&] {
                      return os.createEvent(eventName(kind, slot), manualReset, initiallySignalled);
                    }));
}

OwnedFile overlappedFile(platform::Platform& os, const std::string& path,
                         platform::Access access) noexcept {
  return OwnedFile(os, madeOrNone([&] { return os.openOverlapped(path, access); }));
}

// Steps 6 to 14 of the open, on a closed connection.
std::int32_t openConnection(Connection& c, const TDevAttrib& device, std::int16_t slot) noexcept {
  platform::Platform& os = platform::current();
  c.WrEvent = namedEvent(os, EventKind::Write, slot, true, true);
  if (!c.WrEvent) return ERR_CREATE_WR_EVENT;
  c.WriteHandle = overlappedFile(os, device.Path, platform::Access::Write);
  if (!c.WriteHandle) return ERR_CREATE_WR_HANDLE;
  c.SyncThreadToIOEvent = namedEvent(os, EventKind::ThreadToIO, slot, false, false);
  if (!c.SyncThreadToIOEvent) return ERR_CREATE_SYNC_EVENT;
  c.SyncIOToThreadEvent = namedEvent(os, EventKind::IOToThread, slot, false, false);
  if (!c.SyncIOToThreadEvent) return ERR_CREATE_SYNC_EVENT;
  c.ReadHandle = overlappedFile(os, device.Path, platform::Access::Read);
  if (!c.ReadHandle) return ERR_CREATE_RD_HANDLE;

  try {
    c.ThreadParam = std::make_unique<TThreadParam>();
  } catch (...) {
    c.ThreadParam.reset();
    return ERR_ALLOCATE_THREADPARAM_MEM;
  }
  c.ReaderDoneEvent =
      OwnedEvent(os, madeOrNone([&] { return os.createEvent(std::string(), true, false); }));
  if (!c.ReaderDoneEvent) return ERR_ALLOCATE_THREADPARAM_MEM;
  TThreadParam& tp = *c.ThreadParam;
  tp.os = &os;
  tp.ReadHandle = c.ReadHandle.get();
  tp.SyncThreadToIOEvent = c.SyncThreadToIOEvent.get();
  tp.SyncIOToThreadEvent = c.SyncIOToThreadEvent.get();
  tp.ReaderDoneEvent = c.ReaderDoneEvent.get();
  tp.Slot = slot;
  tp.WaitPeriod = kReaderWaitPeriodMs;
  tp.InputReportLength = device.Caps.inputReportByteLength;
  tp.HandOver.attach(os, tp.ReadHandle);

  os.setInputBufferCount(tp.ReadHandle, kInputBufferCount);
  os.flushInput(tp.ReadHandle);

  platform::ThreadId id = platform::kNoThreadId;
  c.ReaderThread = OwnedThread(
      os, madeOrNone([&] { return os.createThreadSuspended(&ReadThreadProc, &tp, id); }));
  if (!c.ReaderThread) return ERR_CREATE_RDTHREAD_HANDLE;
  c.ReaderThreadId = id;
  if (!os.resumeThread(c.ReaderThread.get())) {
    // A reader that never runs cannot finish: keep what it was given, as for any unfinished one.
    c.ReaderThreadId = platform::kNoThreadId;
    keepUntilFinished(c);
    return ERR_CREATE_RDTHREAD_HANDLE;
  }
  return SUCCESS;
}

}  // namespace

Connection& connection() noexcept { return theConnection(); }

void releaseFinishedReaders() noexcept {
  auto& kept = unfinishedReaders();
  for (auto it = kept.begin(); it != kept.end();) {
    UnfinishedReader& r = **it;
    if (r.done.owner()->waitEvent(r.done.get(), 0) == platform::WaitOutcome::Signalled)
      it = kept.erase(it);
    else
      ++it;
  }
}

std::uint32_t CloseConnection(std::uint32_t waitMs) noexcept {
  Connection& c = theConnection();
  std::uint32_t status = 0;
  if (c.ReaderThread) {
    platform::Platform& os = *c.ReaderThread.owner();
    TThreadParam& tp = *c.ThreadParam;
    tp.Stop = true;
    os.setEvent(c.SyncIOToThreadEvent.get());
    tp.HandOver.wakeReader();             // parked between exchanges
    os.wakeThread(c.ReaderThread.get());  // or asleep on a read
    // The platform's wait ends once the reader's start routine has returned, also where the
    // thread itself cannot end yet (a library unloading under the loader lock), and once the
    // thread is gone without returning (other threads end first when a process exits).
    if (os.waitThread(c.ReaderThread.get(), waitMs) == platform::WaitOutcome::Signalled) {
      status = tp.ExitCode.load();
      c.ReaderThread.reset();
    } else {
      status = platform::kStillActive;
      keepUntilFinished(c);
    }
  }
  c.ReaderThreadId = platform::kNoThreadId;
  c.SyncIOToThreadEvent.reset();
  if (c.SyncThreadToIOEvent) c.SyncThreadToIOEvent.owner()->setEvent(c.SyncThreadToIOEvent.get());
  c.SyncThreadToIOEvent.reset();
  c.WriteHandle.reset();
  c.WrEvent.reset();
  c.ReadHandle.reset();
  c.ThreadParam.reset();
  c.ReaderDoneEvent.reset();
  releaseFinishedReaders();
  return status;
}

std::int32_t OpenDevice(std::int32_t index) noexcept {
  TDeviceList& list = deviceList();
  if (list.Count == 0) return ERR_NO_DEVICES_ATTACHED;
  if (index < 0 || index > list.Count - 1) return ERR_DEVICE_INDEX_OUT_OF_RANGE;
  if (!appRegistryMapped()) {
    const std::int32_t mapped = MapAppRegistry();
    if (mapped != SUCCESS) return mapped;
  }
  std::int16_t& slot = appSlot();
  if (slot == -1) {
    const std::int32_t allocated = AllocateAppSlot(slot);
    if (allocated != SUCCESS) return allocated;
  }
  CloseConnection(kCloseWaitMs);
  list.CurrentIndex = -1;
  const std::int32_t opened =
      openConnection(theConnection(), list.Items[static_cast<std::size_t>(index)], slot);
  if (opened != SUCCESS) {
    CloseConnection(kCloseWaitMs);
    return opened;
  }
  list.CurrentIndex = index;
  return SUCCESS;
}

std::int32_t OpenBySerial(const char* serial) noexcept {
  CloseConnection(kCloseWaitMs);
  TDeviceList& list = deviceList();
  list.CurrentIndex = -1;
  if (list.Count == 0) return ERR_NO_DEVICES_ATTACHED;
  const char* wanted = serial ? serial : "";
  for (std::int32_t i = 0; i < list.Count; ++i) {
    if (list.Items[static_cast<std::size_t>(i)].SerialNumber == wanted) return OpenDevice(i);
  }
  return ERR_SERIAL_NUM_NOT_FOUND;
}

std::int32_t closeDevice() noexcept {
  const std::uint32_t status = CloseConnection(kCloseWaitMs);
  deviceList().CurrentIndex = -1;
  return static_cast<std::int32_t>(status);
}

std::int32_t currentDeviceIndex() noexcept { return deviceList().CurrentIndex; }

std::int32_t CheckConnection() noexcept {
  const Connection& c = theConnection();
  if (!c.WriteHandle) return ERR_INVALID_WR_HANDLE;
  if (!c.ReadHandle) return ERR_INVALID_RD_HANDLE;
  if (!c.ReaderThread) return ERR_INVALID_RD_THREAD_HANDLE;
  std::uint32_t exitCode = 0;
  if (!c.ReaderThread.owner()->threadExitCode(c.ReaderThread.get(), exitCode))
    return ERR_RD_TH_GET_EXIT_CODE;
  if (exitCode != platform::kStillActive) return ERR_RD_TH_NOT_ACTIVE;
  if (!c.SyncThreadToIOEvent) return ERR_INVALID_TH_TO_IO_EVENT_HANDLE;
  if (!c.SyncIOToThreadEvent) return ERR_INVALID_IO_TO_TH_EVENT_HANDLE;
  if (!c.ThreadParam) return ERR_INVALID_RD_TH_PARAM_MEM;
  return SUCCESS;
}

}  // namespace kav::transport
