// A 32-bit and a 64-bit client on one machine at once: both map the one slot registry (the
// block is bytes, the same for either width), take different slots, name their connection's
// events by them without colliding, and exchange with their own simulated boards side by side.
//
// The program is built for both widths. As the test it starts its twin of the other width (the
// program named by KAVRILO_MIXED_PEER, from the other width's build) as the first client, then
// becomes the second itself. The twin, run with --peer=STEM, ends with its pointer width in bits
// as its exit code when everything it did gave what it should, and with a code below 32 that
// says where it stopped otherwise.
#include "common/crt_old_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/tmc428.h"
#include "common/child_process.h"
#include "simhost/pipe_simulated_board.h"
#include "transport/scripted_board.h"

namespace {

constexpr const char* kBlockName = "HALVERN_MMFDATA_TessaneDLL";
constexpr std::uint32_t kTimeoutMs = 2000;
constexpr int kExchanges = 40;
constexpr unsigned kOwnWidth = sizeof(void*) * 8;
constexpr unsigned kPeerWidth = kOwnWidth == 64 ? 32 : 64;
// Each client writes targets of its own range, so a reply read by the wrong process would show.
constexpr std::int32_t kPeerTargets = 0x20000;
constexpr std::int32_t kOwnTargets = 0x10000;

constexpr const char* kEventPrefixes[] = {"WrEventDromvel_", "SyncThreadToIOEventDromvel_",
                                           "SyncIOToThreadEventDromvel_", "RdEventDromvel_"};

std::string eventName(const char* prefix, int slot) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(slot));
  return std::string(prefix) + digits;
}

// All four events of the connection in `slot`; the reader makes its own just after the open.
bool connectionEventsExist(int slot) {
  for (int tries = 0; tries < 500; ++tries) {
    bool all = true;
    for (const char* prefix : kEventPrefixes) all = all && kav::test::eventExists(eventName(prefix, slot));
    if (all) return true;
    Sleep(10);
  }
  return false;
}

bool noConnectionEventExists(int slot) {
  for (const char* prefix : kEventPrefixes) {
    if (kav::test::eventExists(eventName(prefix, slot))) return false;
  }
  return true;
}

// The simulated board of one client, on a pipe of its own width and process.
kav::test::PipeBoardOptions boardOptions() {
  kav::test::PipeBoardOptions options;
  options.identity.serial = "MIX" + std::to_string(kOwnWidth) + "-" + std::to_string(GetCurrentProcessId());
  return options;
}

// `count` target writes and readbacks of motor 0 from `first` on, each checked through the DLL
// and on the board model.
bool exchangeTargets(const kav::test::KavriloLibrary& library, kav::test::PipeSimulatedBoard& board, std::int32_t first,
                     int count) {
  const auto setxtarget = KAVRILO_EXPORT_OF(library, setxtarget);
  const auto getxtarget = KAVRILO_EXPORT_OF(library, getxtarget);
  for (std::int32_t target = first; target < first + count; ++target) {
    std::uint8_t status = 0;
    std::int32_t read = 0;
    if (setxtarget(0, target, &status, kTimeoutMs) != 0) return false;
    if (getxtarget(0, &status, &read, kTimeoutMs) != 0 || read != target) return false;
    const std::uint32_t held = board.withBoard(
        [](kav::sim::Board& b) { return b.chip().readMotorRegister(0, kav::sim::MotorRegister::XTarget); });
    if (held != static_cast<std::uint32_t>(target)) return false;
  }
  return true;
}

// The registry block as it is; not created here, so the first client's DLL makes it.
class RegistryView {
 public:
  RegistryView()
      : mapping_(OpenFileMappingA(FILE_MAP_READ, FALSE, kBlockName)),
        view_(mapping_ != nullptr ? static_cast<const std::uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0))
                                  : nullptr) {}
  ~RegistryView() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  RegistryView(const RegistryView&) = delete;
  RegistryView& operator=(const RegistryView&) = delete;

  bool mapped() const { return view_ != nullptr; }
  int count() const { return view_[0]; }
  bool taken(int slot) const { return view_[1 + slot] != 0; }

 private:
  HANDLE mapping_;
  const std::uint8_t* view_;
};

// The twin of the other width, started in its own directory (its own Kavrilo.dll and doubles
// beside it), and the events through which it is steered.
class Peer {
 public:
  explicit Peer(const std::string& program)
      : stem_("kavtest-mixed-" + std::to_string(GetCurrentProcessId())),
        ready_(stem_ + "-ready"),
        go_(stem_ + "-go"),
        done_(stem_ + "-done"),
        release_(stem_ + "-release"),
        process_("\"" + program + "\" --peer=" + stem_, program.substr(0, program.find_last_of('\\')).c_str()) {}
  ~Peer() { release_.set(); }

  bool started() const { return process_.started(); }
  // True once the twin has opened its board, and once it has done its exchanges; false if it
  // ended first.
  bool ready() const { return process_.reached(ready_.handle()); }
  bool done() const { return process_.reached(done_.handle()); }
  void go() const { go_.set(); }
  // Lets the twin close, unload and end; its exit code.
  DWORD finish() const {
    release_.set();
    return process_.exitCode();
  }

 private:
  std::string stem_;
  kav::test::NamedEvent ready_;
  kav::test::NamedEvent go_;
  kav::test::NamedEvent done_;
  kav::test::NamedEvent release_;
  kav::test::ChildProcess process_;  // last: waited for before the events close
};

// The twin's program as a Windows path: KAVRILO_MIXED_PEER holds its Unix path, which Wine shows
// on drive Z:.
std::string peerProgram() {
  const char* unixPath = std::getenv("KAVRILO_MIXED_PEER");
  if (unixPath == nullptr || *unixPath == '\0') return {};
  std::string path = std::string("Z:") + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST(MixedWidths, A32BitAnd64BitClientTakeTwoSlotsAndExchangeWithTheirOwnBoardsAtOnce) {
  const std::string program = peerProgram();
  ASSERT_FALSE(program.empty()) << "KAVRILO_MIXED_PEER names no program";
  ASSERT_NE(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES) << program << " is not built";

  // The twin first: its DLL makes the block, and its open takes slot 0.
  const Peer peer(program);
  ASSERT_TRUE(peer.started()) << program;
  ASSERT_TRUE(peer.ready()) << "the " << kPeerWidth << "-bit client ended with " << peer.finish();
  const RegistryView registry;
  ASSERT_TRUE(registry.mapped());
  EXPECT_EQ(registry.count(), 1);
  EXPECT_TRUE(registry.taken(0));

  // This process second, in slot 1 of the same block.
  kav::test::PipeSimulatedBoard board(boardOptions());
  kav::test::useFakeDevices({board.fakeDevice()});
  kav::test::KavriloLibrary library;
  const kav::test::DeviceExports dll(library);
  ASSERT_EQ(dll.enumdevices(), 1);
  ASSERT_EQ(dll.opendevicebyindex(0), 0);
  EXPECT_EQ(registry.count(), 2);
  EXPECT_TRUE(registry.taken(0));
  EXPECT_TRUE(registry.taken(1));
  EXPECT_FALSE(registry.taken(2));
  EXPECT_TRUE(connectionEventsExist(0));
  EXPECT_TRUE(connectionEventsExist(1));

  // Both exchange at the same time, each with its own board.
  peer.go();
  EXPECT_TRUE(exchangeTargets(library, board, kOwnTargets, kExchanges));
  EXPECT_TRUE(peer.done());

  // The twin closes and unloads: its slot and its events go, this process's stay.
  EXPECT_EQ(peer.finish(), kPeerWidth) << "the " << kPeerWidth << "-bit client's exchanges failed";
  EXPECT_EQ(registry.count(), 1);
  EXPECT_FALSE(registry.taken(0));
  EXPECT_TRUE(registry.taken(1));
  EXPECT_TRUE(noConnectionEventExists(0));
  EXPECT_TRUE(connectionEventsExist(1));
  EXPECT_TRUE(exchangeTargets(library, board, kOwnTargets + kExchanges, 1));
  EXPECT_EQ(dll.closedevice(), 0);
}

// --- The twin ------------------------------------------------------------------------------

HANDLE openEvent(const std::string& name) { return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str()); }
constexpr DWORD kProcessWaitMs = kav::test::ChildProcess::kWaitMs;

int runPeer(const std::string& stem) {
  HANDLE ready = openEvent(stem + "-ready");
  HANDLE go = openEvent(stem + "-go");
  HANDLE done = openEvent(stem + "-done");
  HANDLE release = openEvent(stem + "-release");
  if (ready == nullptr || go == nullptr || done == nullptr || release == nullptr) return 1;
  kav::test::PipeSimulatedBoard board(boardOptions());
  kav::test::useFakeDevices({board.fakeDevice()});
  kav::test::KavriloLibrary library;
  const kav::test::DeviceExports dll(library);
  if (dll.enumdevices() != 1) return 2;
  if (dll.opendevicebyindex(0) != 0) return 3;
  if (!exchangeTargets(library, board, kPeerTargets, 1)) return 4;
  SetEvent(ready);
  if (WaitForSingleObject(go, kProcessWaitMs) != WAIT_OBJECT_0) return 5;
  if (!exchangeTargets(library, board, kPeerTargets + 1, kExchanges)) return 6;
  SetEvent(done);
  WaitForSingleObject(release, kProcessWaitMs);
  if (dll.closedevice() != 0) return 7;
  return static_cast<int>(kOwnWidth);
}

}  // namespace

int main(int argc, char** argv) {
  const char* peerPrefix = "--peer=";
  if (argc == 2 && std::strncmp(argv[1], peerPrefix, std::strlen(peerPrefix)) == 0) {
    return runPeer(argv[1] + std::strlen(peerPrefix));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
