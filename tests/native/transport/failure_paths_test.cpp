// Failures that a real system does not produce on demand, through a platform that makes chosen
// calls fail: every open step, the registry, report writes, the reader's own event, a call on
// the reader thread and a reader that does not end within its close's wait.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "forwarding_platform.h"
#include "kavrilo.h"
#include "scripted_board.h"
#include "transport/transfer.h"
#include "transport_fixture.h"

namespace kav::test {
namespace {

class FailingPlatform : public ForwardingPlatform {
 public:
  void failEvents(const std::string& prefix) {
    const std::lock_guard<std::mutex> guard(prefixLock);
    failEventPrefix = prefix;
  }
  bool failQuery = false;
  bool failWriteOpen = false;
  bool failReadOpen = false;
  // Open for query only, as the second attempt with desired access 0 gives when the first fails.
  bool queryOnlyWrite = false;
  bool queryOnlyRead = false;
  // A chosen call fails by letting std::bad_alloc escape, as an allocating platform call may.
  bool failByThrowing = false;
  bool failThread = false;
  bool failBlock = false;
  bool failView = false;
  bool failMutex = false;
  platform::WaitOutcome mutexOutcome = platform::WaitOutcome::Signalled;
  bool overrideWrite = false;
  platform::WriteResult writeResult = platform::WriteResult::Written;
  void failNothing() {
    failEvents("");
    failQuery = failWriteOpen = failReadOpen = failThread = failBlock = failView = failMutex =
        overrideWrite = false;
    queryOnlyWrite = queryOnlyRead = false;
    mutexOutcome = platform::WaitOutcome::Signalled;
  }
  std::atomic<int> openFiles{0};
  std::atomic<int> openEvents{0};
  std::atomic<int> openBlocks{0};

  FileHandle openForQuery(const std::string& path) override {
    return failQuery ? refused<FileHandle>() : counted(openFiles, os.openForQuery(path));
  }
  FileHandle openOverlapped(const std::string& path, platform::Access access) override {
    if ((access == platform::Access::Write && failWriteOpen) ||
        (access == platform::Access::Read && failReadOpen))
      return refused<FileHandle>();
    if ((access == platform::Access::Write && queryOnlyWrite) ||
        (access == platform::Access::Read && queryOnlyRead))
      return counted(openFiles, os.openForQuery(path));
    return counted(openFiles, os.openOverlapped(path, access));
  }
  void closeFile(FileHandle file) override {
    --openFiles;
    os.closeFile(file);
  }
  EventHandle createEvent(const std::string& name, bool manual, bool initially) override {
    {
      const std::lock_guard<std::mutex> guard(prefixLock);
      if (!failEventPrefix.empty() && name.rfind(failEventPrefix, 0) == 0)
        return refused<EventHandle>();
    }
    return counted(openEvents, os.createEvent(name, manual, initially));
  }
  void closeEvent(EventHandle event) override {
    --openEvents;
    os.closeEvent(event);
  }
  ThreadHandle createThreadSuspended(platform::ThreadStart start, void* argument,
                                     platform::ThreadId& id) override {
    return failThread ? refused<ThreadHandle>() : os.createThreadSuspended(start, argument, id);
  }
  MappingHandle createSharedBlock(const std::string& name, std::uint32_t size,
                                  bool& existed) override {
    return failBlock ? refused<MappingHandle>()
                     : counted(openBlocks, os.createSharedBlock(name, size, existed));
  }
  void closeSharedBlock(MappingHandle mapping) override {
    --openBlocks;
    os.closeSharedBlock(mapping);
  }
  std::uint8_t* mapSharedBlock(MappingHandle mapping) override {
    return failView ? refused<std::uint8_t*>() : os.mapSharedBlock(mapping);
  }
  MutexHandle createMutex(const std::string& name) override {
    return failMutex ? refused<MutexHandle>() : os.createMutex(name);
  }
  platform::WaitOutcome waitMutex(MutexHandle mutex, std::uint32_t ms) override {
    if (mutexOutcome == platform::WaitOutcome::Signalled) return os.waitMutex(mutex, ms);
    if (mutexOutcome == platform::WaitOutcome::Abandoned) {
      os.waitMutex(mutex, ms);
      return platform::WaitOutcome::Abandoned;
    }
    return mutexOutcome;
  }
  platform::WriteOutcome writeReport(FileHandle file, EventHandle event, const std::uint8_t* report,
                                     std::uint32_t length, std::uint32_t timeout) override {
    if (overrideWrite) return {writeResult, 0};
    return os.writeReport(file, event, report, length, timeout);
  }

 private:
  std::mutex prefixLock;
  std::string failEventPrefix;  // events whose name begins with this cannot be made

  template <class H>
  H refused() const {
    if (failByThrowing) throw std::bad_alloc();
    return H{};
  }
  template <class H>
  static H counted(std::atomic<int>& count, H handle) {
    if (handle != H::None) ++count;
    return handle;
  }
};

class FailurePaths : public TransportTest {
 protected:
  void SetUp() override {
    platform::usePlatform(&fake);
    TransportTest::SetUp();
    board = std::make_unique<ScriptedBoard>(dir);
    ASSERT_EQ(enumdevices(), 1);
  }
  void TearDown() override {
    TransportTest::TearDown();
    EXPECT_EQ(fake.openFiles, 0);
    EXPECT_EQ(fake.openEvents, 0);
    EXPECT_EQ(fake.openBlocks, 0);
  }
  // The out values start at 99, so that a refusal before anything was sent shows them unwritten.
  std::int32_t transfer(std::uint32_t timeout = 2000) {
    const std::uint8_t request[] = {0x77, 1, 2, 3, 4};
    std::uint8_t reply[3] = {};
    accepted = 99;
    replyLength = 99;
    return HidTransfer(request, 5, accepted, reply, 3, replyLength, timeout);
  }
  std::uint32_t accepted = 99;
  std::uint32_t replyLength = 99;
  FailingPlatform fake;
  TemporaryRunDirectory dir;
  std::unique_ptr<ScriptedBoard> board;
};

TEST_F(FailurePaths, EachOpenStepFailsWithItsCodeAndLeavesNoConnection) {
  struct Step {
    const char* what;
    std::function<void(FailingPlatform&)> fail;
    std::int32_t code;
  };
  const Step steps[] = {
      {"write event", [](FailingPlatform& f) { f.failEvents("WrEvent"); }, ERR_CREATE_WR_EVENT},
      {"write handle", [](FailingPlatform& f) { f.failWriteOpen = true; }, ERR_CREATE_WR_HANDLE},
      {"reply-complete event", [](FailingPlatform& f) { f.failEvents("SyncThreadToIO"); },
       ERR_CREATE_SYNC_EVENT},
      {"reply-taken event", [](FailingPlatform& f) { f.failEvents("SyncIOToThread"); },
       ERR_CREATE_SYNC_EVENT},
      {"read handle", [](FailingPlatform& f) { f.failReadOpen = true; }, ERR_CREATE_RD_HANDLE},
      {"reader thread", [](FailingPlatform& f) { f.failThread = true; },
       ERR_CREATE_RDTHREAD_HANDLE},
  };
  for (const bool throwing : {false, true}) {
    for (const Step& step : steps) {
      const std::string what = std::string(step.what) + (throwing ? " (allocation failed)" : "");
      ASSERT_EQ(opendevicebyindex(0), SUCCESS) << what;  // an open connection goes first
      step.fail(fake);
      fake.failByThrowing = throwing;
      EXPECT_EQ(opendevicebyindex(0), step.code) << what;
      EXPECT_EQ(currentdeviceindex(), -1) << what;
      EXPECT_EQ(transport::CheckConnection(), ERR_INVALID_WR_HANDLE) << what;
      EXPECT_EQ(fake.openFiles, 0) << what;
      EXPECT_EQ(fake.openEvents, 0) << what;
      fake.failNothing();
      fake.failByThrowing = false;
    }
  }
}

// The first open of the process takes its registry slot; when that open fails, the slot goes
// back, so that processes whose opens fail do not fill the registry.
TEST_F(FailurePaths, AFirstOpenThatFailsGivesItsSlotBack) {
  ASSERT_EQ(transport::appSlot(), -1);
  fake.failWriteOpen = true;
  EXPECT_EQ(opendevicebyindex(0), ERR_CREATE_WR_HANDLE);
  EXPECT_EQ(transport::appSlot(), -1);
  std::int16_t probe = -1;
  ASSERT_EQ(transport::AllocateAppSlot(probe), SUCCESS);
  EXPECT_EQ(probe, 0);  // the slot the failed open took is free again
  transport::ReleaseAppSlot(probe);
  fake.failNothing();
}

TEST_F(FailurePaths, EnumerationThatCannotAllocateListsNothing) {
  fake.failQuery = true;
  fake.failByThrowing = true;
  EXPECT_EQ(enumdevices(), 0);
  EXPECT_STREQ(getserialnumber(0), "");  // no entry of the list before survives
  EXPECT_EQ(opendevicebyindex(0), ERR_NO_DEVICES_ATTACHED);
  fake.failNothing();
  fake.failByThrowing = false;
  EXPECT_EQ(enumdevices(), 1);
}

// When a handle cannot be had with its access, the second attempt opens the board for queries
// only: the open succeeds, and the exchange fails where that handle is needed.
TEST_F(FailurePaths, HandleOpenedForQueriesOnlyFailsItsFirstUse) {
  const struct {
    const char* what;
    bool FailingPlatform::*queryOnly;
    std::int32_t code;
  } table[] = {{"write handle", &FailingPlatform::queryOnlyWrite, ERR_USB_WRITE},
               {"read handle", &FailingPlatform::queryOnlyRead, ERR_USB_READ_TIMEOUT}};
  for (const auto& row : table) {
    fake.*row.queryOnly = true;
    ASSERT_EQ(opendevicebyindex(0), SUCCESS) << row.what;
    EXPECT_EQ(transfer(50), row.code) << row.what;
    EXPECT_EQ(closedevice(), 0) << row.what;
    fake.failNothing();
  }
}

TEST_F(FailurePaths, ReaderWithoutItsEventStallsTheConnection) {
  fake.failEvents("RdEvent");
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  // The reader has ended at its start; the transfer finds it not active once it has.
  platform::ThreadHandle reader = transport::connection().ReaderThread.get();
  ASSERT_EQ(fake.waitThread(reader, 5000), platform::WaitOutcome::Signalled);
  EXPECT_EQ(transfer(), ERR_RD_TH_NOT_ACTIVE);
  EXPECT_EQ(accepted, 99u);  // refused before anything was sent: the out values are not written
  EXPECT_EQ(replyLength, 99u);
  EXPECT_EQ(closedevice(), ERR_CREATE_RDTHREAD_REX_EVENT);
}

TEST_F(FailurePaths, RegistryFailuresEndTheOpenWithTheirCodes) {
  for (const bool throwing : {false, true}) {
    const char* how = throwing ? "allocation failed" : "refused";
    transport::ReleaseAppSlot(transport::appSlot());
    transport::UnmapAppRegistry();
    fake.failByThrowing = throwing;
    fake.failBlock = true;
    EXPECT_EQ(opendevicebyindex(0), ERR_CREATE_MMF_HANDLE) << how;
    fake.failBlock = false;
    fake.failView = true;
    EXPECT_EQ(opendevicebyindex(0), ERR_CREATE_MMF) << how;
    EXPECT_EQ(fake.openBlocks, 0) << how;  // the mapping went with the view that could not be had
    fake.failView = false;
    fake.failMutex = true;
    EXPECT_EQ(opendevicebyindex(0), ERR_CREATE_MMF_LOCK_HANDLE) << how;
    EXPECT_EQ(transport::appSlot(), -1) << how;
    fake.failMutex = false;
    fake.failByThrowing = false;
    for (auto outcome : {platform::WaitOutcome::TimedOut, platform::WaitOutcome::Failed}) {
      fake.mutexOutcome = outcome;
      EXPECT_EQ(opendevicebyindex(0), ERR_LOCK_MMF);
      EXPECT_EQ(transport::appSlot(), -1);
    }
    fake.mutexOutcome = platform::WaitOutcome::Abandoned;  // the lock is held all the same
    EXPECT_EQ(opendevicebyindex(0), SUCCESS) << how;
    EXPECT_EQ(transport::appSlot(), 0) << how;
    fake.failNothing();
    closedevice();
  }
}

TEST_F(FailurePaths, ReportWriteOutcomesMapToCodes) {
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  const struct {
    platform::WriteResult result;
    std::int32_t code;
  } table[] = {{platform::WriteResult::DeviceNotConnected, ERR_DEVICE_NOT_CONNECTED},
               {platform::WriteResult::StartFailed, ERR_USB_WRITE},
               {platform::WriteResult::TimedOut, ERR_USB_WRITE_TIMEOUT},
               {platform::WriteResult::ResultFailed, ERR_USB_WRITE_RESULT}};
  fake.overrideWrite = true;
  for (const auto& row : table) {
    fake.writeResult = row.result;
    EXPECT_EQ(transfer(), row.code);
    EXPECT_EQ(accepted, 0u);  // written before the first report
    EXPECT_EQ(replyLength, 0u);
  }
  fake.overrideWrite = false;
  EXPECT_EQ(transfer(), SUCCESS);  // and the connection still works afterwards
}

// A reader whose read start calls back into HidTransfer, as a completion routine of the reader
// thread might.
class CallingReader : public ForwardingReader {
 public:
  CallingReader(std::unique_ptr<platform::ReportReader> inner, std::atomic<std::int32_t>& seen)
      : ForwardingReader(std::move(inner)), seen_(seen) {}
  bool start(std::uint8_t* buffer, std::uint32_t length) override {
    if (seen_ == -1) {
      const std::uint8_t request[] = {1};
      std::uint32_t accepted = 99, replyLength = 99;
      std::uint8_t reply[1];
      seen_ = HidTransfer(request, 1, accepted, reply, 1, replyLength, 100);
      if (accepted != 99 || replyLength != 99) seen_ = -2;  // refused, but wrote its out values
    }
    return ForwardingReader::start(buffer, length);
  }

 private:
  std::atomic<std::int32_t>& seen_;
};

TEST_F(FailurePaths, TransferOnTheReaderThreadIsRefused) {
  struct Calling : FailingPlatform {
    std::atomic<std::int32_t> seen{-1};
    std::unique_ptr<platform::ReportReader> reportReader(FileHandle file,
                                                         EventHandle event) override {
      return std::make_unique<CallingReader>(os.reportReader(file, event), seen);
    }
  } calling;
  platform::usePlatform(&calling);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  EXPECT_EQ(transfer(), SUCCESS);  // the reader has started its first read by now
  EXPECT_EQ(calling.seen, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(closedevice(), 0);
  platform::usePlatform(&fake);
}

// A reader whose cancelled read does not complete until the test lets it.
class StuckReader : public platform::ReportReader {
 public:
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    bool started = false;
    std::atomic<bool> cancelled{false};
  };
  explicit StuckReader(Gate& gate) : gate_(gate) {}
  bool start(std::uint8_t*, std::uint32_t) override {
    pending_ = true;
    {
      const std::lock_guard<std::mutex> guard(gate_.lock);
      gate_.started = true;
    }
    gate_.opened.notify_all();
    return true;
  }
  platform::SleepResult sleep(std::uint32_t) override {
    std::unique_lock<std::mutex> guard(gate_.lock);
    gate_.opened.wait(guard, [&] { return gate_.open || gate_.cancelled; });
    gate_.opened.wait(guard, [&] { return gate_.open; });
    pending_ = false;
    return platform::SleepResult::Completed;
  }
  bool result(std::uint32_t& n) override {
    n = 0;
    return false;
  }
  bool cancel() override {
    {
      const std::lock_guard<std::mutex> guard(gate_.lock);
      gate_.cancelled = true;
    }
    gate_.opened.notify_all();
    return true;
  }
  bool pending() const override { return pending_; }

 private:
  Gate& gate_;
  bool pending_ = false;
};

TEST_F(FailurePaths, ReaderThatOutlivesItsCloseKeepsWhatItUsesUntilItEnds) {
  struct Stuck : FailingPlatform {
    StuckReader::Gate gate;
    std::unique_ptr<platform::ReportReader> reportReader(FileHandle, EventHandle) override {
      return std::make_unique<StuckReader>(gate);
    }
  } stuck;
  platform::usePlatform(&stuck);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  // The reader reads for an exchange only; this one's read never ends.
  EXPECT_EQ(transfer(20), ERR_USB_READ_TIMEOUT);
  {
    std::unique_lock<std::mutex> guard(stuck.gate.lock);
    stuck.gate.opened.wait(guard, [&] { return stuck.gate.started; });
  }
  EXPECT_EQ(transport::CloseConnection(20), platform::kStillActive);
  EXPECT_EQ(stuck.openFiles, 1);  // the read handle stays with the reader
  EXPECT_EQ(transport::connection().ReaderThreadId, platform::kNoThreadId);
  {
    const std::lock_guard<std::mutex> guard(stuck.gate.lock);
    stuck.gate.open = true;
  }
  stuck.gate.opened.notify_all();
  // Once the reader has ended, the next close releases what it kept.
  while (stuck.openFiles != 0) {
    transport::releaseFinishedReaders();
    std::this_thread::yield();
  }
  EXPECT_EQ(stuck.openEvents, 0);
  platform::usePlatform(&fake);
}

}  // namespace
}  // namespace kav::test
