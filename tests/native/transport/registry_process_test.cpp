// The slot registry shared by real processes: first-free allocation, reuse, the 255-slot limit,
// a lock held too long, a lock holder killed, and a block fresh once every user has gone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kavrilo.h"
#include "platform/platform.h"
#include "transport/app_registry.h"
#include "transport_fixture.h"

// Handed to posix_spawn so that the holder runs with the test's own environment.
extern char** environ;

namespace kav::test {
namespace {

// A registry_holder process with a pipe to its stdin and one from its stdout.
class Holder {
 public:
  // Starts the holder on the test's private registry names, with args as the command after them.
  explicit Holder(std::vector<std::string> args) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of holders started later. Otherwise a second holder would
    // keep the first one's stdin open, and finish() on the first would wait forever.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(),
                {REGISTRY_HOLDER, privateRegistryName("block"), privateRegistryName("mutex")});
    // Points into the strings of args, so it is built only after the insert, which may move them.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, REGISTRY_HOLDER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Only the parent's own ends remain open, so line() sees end of file if the holder dies.
    stdin_ = in[1];
    stdout_ = ::fdopen(out[0], "r");
  }
  ~Holder() { finish(); }

  // Blocks until the holder reports, which it does only after its registry calls, so a test that
  // has read the line knows their outcome.
  std::string line() {
    char buffer[128] = {};
    return std::fgets(buffer, sizeof buffer, stdout_) ? std::string(buffer) : std::string();
  }
  // Lets it give back what it holds and end.
  int finish() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    return reap();
  }
  // SIGKILL lets no cleanup run, so slots and lock are left as they were.
  void kill() {
    ::kill(pid_, SIGKILL);
    reap();
  }

 private:
  // Waits once and keeps the raw wait status for later calls, so the destructor can follow
  // finish() or kill().
  int reap() {
    if (pid_ > 0) {
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
      std::fclose(stdout_);
    }
    return status_;
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::FILE* stdout_ = nullptr;
  int status_ = 0;
};

class Registry : public TransportTest {};

TEST_F(Registry, ProcessesTakeTheFirstFreeSlot) {
  Holder first({"slots", "1"});
  EXPECT_EQ(first.line(), "0 0 0\n");
  Holder second({"slots", "1"});
  EXPECT_EQ(second.line(), "0 1 1\n");
  first.finish();
  Holder third({"slots", "1"});
  EXPECT_EQ(third.line(), "0 0 0\n");
}

// The slot starts at 7 to show that a failed allocation sets it to -1.
TEST_F(Registry, The256thOpenerFindsNoSlot) {
  Holder many({"slots", "255"});
  EXPECT_EQ(many.line(), "0 0 254\n");
  std::int16_t slot = 7;
  EXPECT_EQ(transport::AllocateAppSlot(slot), ERR_MMF_MAX_APP_NUM_REACHED);
  EXPECT_EQ(slot, -1);
  many.finish();
  EXPECT_EQ(transport::AllocateAppSlot(slot), SUCCESS);
  EXPECT_EQ(slot, 0);
  transport::ReleaseAppSlot(slot);
}

// The wait for the lock is bounded, so the call returns an error while the holder still lives.
TEST_F(Registry, LockHeldLongerThanTheWaitFailsTheAllocation) {
  Holder holder({"lock"});
  ASSERT_EQ(holder.line(), "locked\n");
  std::int16_t slot = -1;
  EXPECT_EQ(transport::AllocateAppSlot(slot), ERR_LOCK_MMF);
  EXPECT_EQ(slot, -1);
  holder.finish();
  EXPECT_EQ(transport::AllocateAppSlot(slot), SUCCESS);
  transport::ReleaseAppSlot(slot);
}

TEST_F(Registry, LockHolderKilledDoesNotBlockTheNext) {
  Holder holder({"lock"});
  ASSERT_EQ(holder.line(), "locked\n");
  holder.kill();
  std::int16_t slot = -1;
  EXPECT_EQ(transport::AllocateAppSlot(slot), SUCCESS);
  transport::ReleaseAppSlot(slot);
}

// The kill also reaps the process, so nobody uses the block when the next holder starts. It gets
// slot 0, not 3.
TEST_F(Registry, BlockIsFreshOnceTheLastProcessHasLeftIt) {
  transport::UnmapAppRegistry();  // this process no longer uses it
  Holder killed({"slots", "3"});
  EXPECT_EQ(killed.line(), "0 0 2\n");
  killed.kill();  // its slots stay marked in the block
  Holder next({"slots", "1"});
  EXPECT_EQ(next.line(), "0 0 0\n");
}

// The registry block as another process sees it: mapped through the system's own platform.
class BlockView {
 public:
  BlockView() {
    bool existed = false;
    mapping_ =
        os_.createSharedBlock(privateRegistryName("block"), transport::kRegistrySize, existed);
    view_ = mapping_ != platform::MappingHandle::None ? os_.mapSharedBlock(mapping_) : nullptr;
  }
  ~BlockView() {
    if (view_) os_.unmapSharedBlock(view_);
    if (mapping_ != platform::MappingHandle::None) os_.closeSharedBlock(mapping_);
  }
  std::uint8_t* bytes() const { return view_; }

 private:
  platform::Platform& os_ = platform::systemPlatform();
  platform::MappingHandle mapping_ = platform::MappingHandle::None;
  std::uint8_t* view_ = nullptr;
};

// While other processes keep the block, the slots of a process that was killed are given back at
// the next allocation; slots taken by an owner that cannot be told (one that marks no owner, as
// another implementation of the registry) stay taken.
TEST_F(Registry, SlotsOfAKilledProcessAreGivenBackAndUntoldOwnersKeepTheirs) {
  const BlockView block;
  ASSERT_NE(block.bytes(), nullptr);
  block.bytes()[1 + 0] = 1;  // slot 0 of another implementation's process
  block.bytes()[0] = 1;
  Holder killed({"slots", "2"});
  EXPECT_EQ(killed.line(), "0 1 2\n");
  EXPECT_EQ(block.bytes()[0], 3);
  killed.kill();
  Holder next({"slots", "1"});
  EXPECT_EQ(next.line(), "0 1 1\n");
  EXPECT_EQ(block.bytes()[0], 2);  // slot 0 and the newcomer's slot 1; slot 2 is free again
  EXPECT_EQ(block.bytes()[1 + 2], 0);
  next.finish();
  EXPECT_EQ(block.bytes()[0], 1);
  EXPECT_EQ(block.bytes()[1 + 0], 1);
}

// 300 processes that each take a slot and are killed, two at a time beside a live one: the
// registry never fills up.
TEST_F(Registry, KilledProcessesNeverFillTheRegistry) {
  Holder live({"slots", "1"});
  ASSERT_EQ(live.line(), "0 0 0\n");
  for (int round = 0; round < 150; ++round) {
    Holder a({"slots", "1"});
    Holder b({"slots", "1"});
    ASSERT_EQ(a.line().substr(0, 2), "0 ") << round;
    ASSERT_EQ(b.line().substr(0, 2), "0 ") << round;
    a.kill();
    b.kill();
  }
  std::int16_t slot = -1;
  EXPECT_EQ(transport::AllocateAppSlot(slot), SUCCESS);
  EXPECT_LE(slot, 3);
  transport::ReleaseAppSlot(slot);
}

}  // namespace
}  // namespace kav::test
