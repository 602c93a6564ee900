// The slot registry shared by real Wine processes: first free slot, reuse after unload, the
// 255-slot limit, a registry mutex held too long, and the connection's events named by slot.
// The program starts copies of itself as the other processes (see the roles below main).
#include "common/crt_old_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/child_process.h"
#include "transport/scripted_board.h"

namespace {

constexpr const char* kBlockName = "HALVERN_MMFDATA_TessaneDLL";
constexpr const char* kMutexName = "HALVERN_MMFMUTEX_TessaneDLL";
constexpr DWORD kBlockSize = 257;
constexpr DWORD kProcessWaitMs = 30000;

// This test's own view of the registry block; while it is mapped the block outlives the
// library's mappings.
class RegistryView {
 public:
  RegistryView() {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, kBlockName);
    view_ = static_cast<std::uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~RegistryView() {
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
  }
  bool mapped() const { return view_ != nullptr; }
  int count() const { return view_[0]; }
  bool taken(int slot) const { return view_[1 + slot] != 0; }
  void take(int first, int last) {
    for (int slot = first; slot <= last; ++slot) set(slot, true);
  }
  void set(int slot, bool taken) {
    if (taken != (view_[1 + slot] != 0)) view_[0] = static_cast<std::uint8_t>(view_[0] + (taken ? 1 : -1));
    view_[1 + slot] = taken ? 1 : 0;
  }

 private:
  HANDLE mapping_;
  std::uint8_t* view_;
};

std::string eventName(const char* prefix, int slot) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(slot));
  return std::string(prefix) + digits;
}

// The reader creates its own event after the open has returned; nothing else tells when.
bool eventAppears(const std::string& name) {
  for (int tries = 0; tries < 500; ++tries) {
    if (kav::test::eventExists(name)) return true;
    Sleep(10);
  }
  return false;
}

constexpr const char* kEventPrefixes[] = {"WrEventDromvel_", "SyncThreadToIOEventDromvel_",
                                           "SyncIOToThreadEventDromvel_", "RdEventDromvel_"};

// Another process running this program in one of the roles below; it signals `ready` once in
// place and ends when released.
class Helper {
 public:
  explicit Helper(const std::string& role)
      : stem_(nextStem()),
        ready_(stem_ + "-ready"),
        release_(stem_ + "-release"),
        process_("\"" + thisProgram() + "\" --role=" + role + " " + stem_) {}
  ~Helper() { release_.set(); }

  // True once the helper is in place; false if it ended first (see exitCode).
  bool ready() { return process_.reached(ready_.handle()); }
  // Lets the helper go; true if it has ended within `ms`.
  bool endsWithin(DWORD ms) {
    release_.set();
    return process_.endsWithin(ms);
  }
  // Ends the helper at once, as a crash would: nothing of it is closed in order.
  void kill() { process_.terminate(9); }
  // Lets the helper go and returns its exit code.
  DWORD finish() {
    release_.set();
    return process_.exitCode();
  }

 private:
  static std::string nextStem() {
    static int made = 0;
    return "kavtest-registry-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
  }
  static std::string thisProgram() {
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    return program;
  }

  std::string stem_;
  kav::test::NamedEvent ready_;
  kav::test::NamedEvent release_;
  kav::test::ChildProcess process_;  // last: waited for before the events close
};

class Registry : public testing::Test {
 protected:
  Registry() { kav::test::useFakeDevices({board_.device()}); }

  std::unique_ptr<kav::test::KavriloLibrary> library_ = std::make_unique<kav::test::KavriloLibrary>();
  kav::test::DeviceExports dll_{*library_};
  kav::test::ScriptedBoard board_{kav::test::boardDevice("R1")};
};

TEST_F(Registry, EachProcessTakesTheFirstFreeSlotAndKeepsItUntilItUnloads) {
  RegistryView registry;
  ASSERT_TRUE(registry.mapped());
  ASSERT_EQ(dll_.enumdevices(), 1);
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);
  ASSERT_EQ(dll_.closedevice(), 0);
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);  // reopening keeps the slot
  EXPECT_EQ(registry.count(), 1);
  EXPECT_TRUE(registry.taken(0));
  ASSERT_EQ(dll_.closedevice(), 0);  // the slot stays; the board is free for the next process

  Helper second("open-and-hold");
  ASSERT_TRUE(second.ready());
  EXPECT_EQ(registry.count(), 2);
  EXPECT_TRUE(registry.taken(1));
  EXPECT_TRUE(kav::test::eventExists(eventName("WrEventDromvel_", 1)));

  library_.reset();  // unload gives slot 0 back
  EXPECT_EQ(registry.count(), 1);
  EXPECT_FALSE(registry.taken(0));
  EXPECT_EQ(second.finish(), 0u);  // one board, one owner: it closes before the next opens

  Helper third("open-and-hold");
  ASSERT_TRUE(third.ready());
  EXPECT_TRUE(registry.taken(0));
  EXPECT_FALSE(registry.taken(1));
  EXPECT_TRUE(kav::test::eventExists(eventName("WrEventDromvel_", 0)));

  EXPECT_EQ(third.finish(), 0u);
  EXPECT_EQ(registry.count(), 0);
}

TEST_F(Registry, WithAll255SlotsTakenTheOpenFailsAndAFreedSlotIsFound) {
  RegistryView registry;
  registry.take(0, 254);
  ASSERT_EQ(dll_.enumdevices(), 1);
  EXPECT_EQ(dll_.opendevicebyindex(0), ERR_MMF_MAX_APP_NUM_REACHED);
  EXPECT_EQ(dll_.currentdeviceindex(), -1);
  EXPECT_EQ(registry.count(), 255);
  EXPECT_FALSE(registry.taken(255));

  registry.set(200, false);
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);
  EXPECT_TRUE(registry.taken(200));
  EXPECT_EQ(registry.count(), 255);
  EXPECT_TRUE(kav::test::eventExists("WrEventDromvel_00C8"));

  library_.reset();
  EXPECT_FALSE(registry.taken(200));
  EXPECT_EQ(registry.count(), 254);
}

TEST_F(Registry, TheConnectionsFourEventsCarryTheSlotWhileItIsOpen) {
  RegistryView registry;
  registry.take(0, 2);
  ASSERT_EQ(dll_.enumdevices(), 1);
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);
  ASSERT_TRUE(registry.taken(3));
  for (const char* prefix : kEventPrefixes) EXPECT_TRUE(eventAppears(eventName(prefix, 3))) << prefix;

  EXPECT_EQ(dll_.closedevice(), 0);
  for (const char* prefix : kEventPrefixes) EXPECT_FALSE(kav::test::eventExists(eventName(prefix, 3))) << prefix;
}

// How an idle connection made its events: the write and read events are manual-reset and
// signalled (the completion routines, not the events, report the I/O), the two hand-over events
// auto-reset and not signalled, so that no reply is seen before one is complete.
TEST_F(Registry, TheConnectionsEventsHaveTheirResetKindsAndInitialStates) {
  ASSERT_EQ(dll_.enumdevices(), 1);
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);
  const struct {
    const char* prefix;
    bool manualReset;
    bool initiallySignalled;
  } cases[] = {
      {"WrEventDromvel_", true, true},
      {"SyncThreadToIOEventDromvel_", false, false},
      {"SyncIOToThreadEventDromvel_", false, false},
      {"RdEventDromvel_", true, true},
  };
  auto signalled = [](HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const std::string name = eventName(c.prefix, 0);
    ASSERT_TRUE(eventAppears(name));
    HANDLE event = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(signalled(event), c.initiallySignalled);
    // Set, then waited for twice: a manual-reset event is still signalled at the second wait.
    ASSERT_TRUE(SetEvent(event));
    EXPECT_TRUE(signalled(event));
    EXPECT_EQ(signalled(event), c.manualReset);
    if (!c.initiallySignalled) ResetEvent(event);  // leave the hand-over events as they were
    CloseHandle(event);
  }
  EXPECT_EQ(dll_.closedevice(), 0);
}

TEST_F(Registry, AMutexHeldByAnotherProcessOverTheWaitFailsTheOpen) {
  ASSERT_EQ(dll_.enumdevices(), 1);
  Helper holder("hold-mutex");
  ASSERT_TRUE(holder.ready());
  EXPECT_EQ(dll_.opendevicebyindex(0), ERR_LOCK_MMF);
  EXPECT_EQ(dll_.currentdeviceindex(), -1);
  EXPECT_EQ(holder.finish(), 0u);
  EXPECT_EQ(dll_.opendevicebyindex(0), 0);
}

TEST_F(Registry, AMutexAbandonedByItsHolderIsTaken) {
  // Seen as abandoned only while some process still has a handle to it.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kMutexName);
  ASSERT_EQ(dll_.enumdevices(), 1);
  {
    Helper holder("abandon-mutex");
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(holder.finish(), 0u);
  }
  EXPECT_EQ(dll_.opendevicebyindex(0), 0);
  CloseHandle(mutex);
}

// A client that ends its process with the board open: the library's unload at process exit
// finds the reader already gone, does not wait out its 5000 ms allowance, and gives the slot back.
TEST_F(Registry, AProcessThatExitsWithABoardOpenEndsPromptlyAndGivesItsSlotBack) {
  RegistryView registry;
  Helper client("open-and-exit");
  ASSERT_TRUE(client.ready());
  EXPECT_TRUE(registry.taken(0));
  EXPECT_TRUE(client.endsWithin(2500));
  EXPECT_EQ(registry.count(), 0);
  EXPECT_FALSE(registry.taken(0));
}

// One board, one owner: while another process has the board open, an open here fails at once
// with ERR_CREATE_WR_HANDLE (its write handle, the first handle of the open, is refused), and
// the board is free again once the holder has closed it or died.
TEST_F(Registry, ABoardOpenInAnotherProcessIsRefusedUntilItsHolderClosesOrDies) {
  ASSERT_EQ(dll_.enumdevices(), 1);
  {
    Helper holder("open-and-hold");
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(dll_.opendevicebyindex(0), ERR_CREATE_WR_HANDLE);
    EXPECT_EQ(dll_.currentdeviceindex(), -1);
    EXPECT_EQ(holder.finish(), 0u);
  }
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);
  {
    Helper refused("open-and-hold");
    EXPECT_FALSE(refused.ready());
    EXPECT_EQ(refused.finish(), static_cast<DWORD>(ERR_CREATE_WR_HANDLE));
  }
  ASSERT_EQ(dll_.closedevice(), 0);
  {
    Helper dying("open-and-hold");
    ASSERT_TRUE(dying.ready());
    dying.kill();
  }
  EXPECT_EQ(dll_.opendevicebyindex(0), 0);
}

// An object of another kind that holds an event's name makes that event's creation fail.
struct TakenNameCase {
  const char* prefix;
  std::int32_t open;
};

class EventNameTaken : public Registry, public testing::WithParamInterface<TakenNameCase> {};

TEST_P(EventNameTaken, FailsItsOpenStepAndLeavesNothingOpen) {
  RegistryView registry;
  ASSERT_EQ(registry.count(), 0);  // this process will hold slot 0
  HANDLE squatter = CreateMutexA(nullptr, FALSE, eventName(GetParam().prefix, 0).c_str());
  ASSERT_NE(squatter, nullptr);
  ASSERT_EQ(dll_.enumdevices(), 1);
  EXPECT_EQ(dll_.opendevicebyindex(0), GetParam().open);
  EXPECT_EQ(dll_.currentdeviceindex(), -1);
  EXPECT_TRUE(board_.server().waitForNoSessions(5000));
  for (const char* prefix : kEventPrefixes) EXPECT_FALSE(kav::test::eventExists(eventName(prefix, 0))) << prefix;
  CloseHandle(squatter);
}

INSTANTIATE_TEST_SUITE_P(Events, EventNameTaken,
                         testing::Values(TakenNameCase{"WrEventDromvel_", ERR_CREATE_WR_EVENT},
                                         TakenNameCase{"SyncThreadToIOEventDromvel_", ERR_CREATE_SYNC_EVENT},
                                         TakenNameCase{"SyncIOToThreadEventDromvel_", ERR_CREATE_SYNC_EVENT}));

// The reader's own event cannot be made: the open succeeds, the connection stalls, and the
// close reports why the reader ended.
TEST_F(Registry, AReaderThatCannotMakeItsEventStallsTheConnection) {
  RegistryView registry;
  ASSERT_EQ(registry.count(), 0);
  HANDLE squatter = CreateMutexA(nullptr, FALSE, eventName("RdEventDromvel_", 0).c_str());
  ASSERT_EQ(dll_.enumdevices(), 1);
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);
  const auto sendtmc428 = KAVRILO_EXPORT_OF(*library_, sendtmc428);
  std::uint8_t status = 0;
  std::int32_t result = ERR_USB_READ_TIMEOUT;
  // The reader ends just after it started; until then a request waits for a reply in vain.
  for (int tries = 0; tries < 50 && result == ERR_USB_READ_TIMEOUT; ++tries) {
    result = sendtmc428(0, 0x06, 0, 0, 1, &status, 100);
  }
  EXPECT_EQ(result, ERR_RD_TH_NOT_ACTIVE);
  EXPECT_EQ(dll_.closedevice(), ERR_CREATE_RDTHREAD_REX_EVENT);
  EXPECT_EQ(dll_.currentdeviceindex(), -1);
  CloseHandle(squatter);
}

// --- The other processes ------------------------------------------------------------------

HANDLE openEvent(const std::string& name) { return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str()); }

// Opens the board, and closes and unloads once released.
int openAndHold(HANDLE ready, HANDLE release) {
  kav::test::KavriloLibrary library;
  const kav::test::DeviceExports dll(library);
  if (dll.enumdevices() != 1) return 1;
  const std::int32_t opened = dll.opendevicebyindex(0);
  if (opened != 0) return opened;
  SetEvent(ready);
  WaitForSingleObject(release, kProcessWaitMs);
  return dll.closedevice();
}

// Opens the board and, once released, ends the process with it open.
int openAndExit(HANDLE ready, HANDLE release) {
  auto* library = new kav::test::KavriloLibrary;  // never unloaded: the process exit does that
  const kav::test::DeviceExports dll(*library);
  if (dll.enumdevices() != 1) return 1;
  const std::int32_t opened = dll.opendevicebyindex(0);
  if (opened != 0) return opened;
  SetEvent(ready);
  WaitForSingleObject(release, kProcessWaitMs);
  ExitProcess(0);
}

// Holds the registry mutex until released; with `abandon`, ends holding it.
int holdMutex(HANDLE ready, HANDLE release, bool abandon) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kMutexName);
  if (mutex == nullptr || WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0) return 1;
  SetEvent(ready);
  WaitForSingleObject(release, kProcessWaitMs);
  if (!abandon) ReleaseMutex(mutex);
  return 0;
}

int runRole(const std::string& role, const std::string& stem) {
  HANDLE ready = openEvent(stem + "-ready");
  HANDLE release = openEvent(stem + "-release");
  if (ready == nullptr || release == nullptr) return 2;
  if (role == "open-and-hold") return openAndHold(ready, release);
  if (role == "open-and-exit") return openAndExit(ready, release);
  if (role == "hold-mutex") return holdMutex(ready, release, false);
  if (role == "abandon-mutex") return holdMutex(ready, release, true);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string rolePrefix = "--role=";
  if (argc == 3 && std::strncmp(argv[1], rolePrefix.c_str(), rolePrefix.size()) == 0) {
    return runRole(argv[1] + rolePrefix.size(), argv[2]);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
