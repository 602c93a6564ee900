// The registry's shared-memory objects: the library uses only objects of its own user that no
// one else may open, refuses others with the code of the object that cannot be had, and never
// waits without a bound on a lock that someone keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kavrilo.h"
#include "other_user.h"
#include "platform/posix/shared_block.h"
#include "base/unique_fd.h"
#include "transport/app_registry.h"
#include "transport_fixture.h"

namespace kav::test {
namespace {

std::string objectPath(const char* what) {
  return platform::posix::sharedObjectPath(privateRegistryName(what));
}

// Creates the object file `path` with `mode`, as the process is now.
bool plant(const std::string& path, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  return fd && ::fchmod(fd.get(), mode) == 0 && ::ftruncate(fd.get(), 257) == 0;
}

// XDG_RUNTIME_DIR set to a fresh directory of this user's (mode 0700) for a test's length.
class PrivateRuntimeDirectory {
 public:
  PrivateRuntimeDirectory() {
    char pattern[] = "/tmp/kavrilo-xdg-XXXXXX";
    path_ = ::mkdtemp(pattern) ? pattern : "";
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    if (before) previous_ = before;
    hadPrevious_ = before != nullptr;
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~PrivateRuntimeDirectory() {
    if (hadPrevious_)
      ::setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

class RegistryObjects : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    transport::UnmapAppRegistry();  // the load mapped it; each case plants its objects first
    removeRegistryObjects(privateRegistryName("block"), privateRegistryName("mutex"));
  }
};

TEST_F(RegistryObjects, ABlockOpenToOthersIsRefused) {
  ASSERT_TRUE(plant(objectPath("block"), 0666));
  EXPECT_EQ(transport::MapAppRegistry(), ERR_CREATE_MMF_HANDLE);
  EXPECT_FALSE(transport::appRegistryMapped());
}

TEST_F(RegistryObjects, ALockOpenToOthersIsRefused) {
  ASSERT_TRUE(plant(objectPath("mutex"), 0660));
  ASSERT_EQ(transport::MapAppRegistry(), SUCCESS);
  std::int16_t slot = -1;
  EXPECT_EQ(transport::AllocateAppSlot(slot), ERR_CREATE_MMF_LOCK_HANDLE);
  EXPECT_EQ(slot, -1);
}

TEST_F(RegistryObjects, ObjectsOfAnotherUserAreRefused) {
  SKIP_UNLESS_ROOT();
  // The names this user's library opens, made first by the other user.
  const std::string block = objectPath("block");
  const std::string mutex = objectPath("mutex");
  ASSERT_TRUE(asOtherUser([&] { return plant(block, 0600) && plant(mutex, 0600); }));
  EXPECT_EQ(transport::MapAppRegistry(), ERR_CREATE_MMF_HANDLE);
  EXPECT_EQ(transport::LockAppRegistry(), ERR_CREATE_MMF_LOCK_HANDLE);
}

TEST_F(RegistryObjects, ObjectsTheLibraryMakesAreClosedToOthersWhateverTheUmask) {
  const mode_t previous = ::umask(0);
  ASSERT_EQ(transport::MapAppRegistry(), SUCCESS);
  std::int16_t slot = -1;
  ASSERT_EQ(transport::AllocateAppSlot(slot), SUCCESS);
  ::umask(previous);
  for (const char* what : {"block", "mutex"}) {
    struct stat st {};
    ASSERT_EQ(::stat(objectPath(what).c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << what;
    EXPECT_EQ(st.st_uid, ::geteuid()) << what;
  }
  transport::ReleaseAppSlot(slot);
}

// With a run-time directory of its own the user's objects live there, where no one else can make
// a name: objects another user made first under the names in /dev/shm stand in nobody's way. The
// squatted names are told by getopenproblem(), with their paths and owner.
TEST_F(RegistryObjects, ObjectsLiveWhereOnlyTheUserCanMakeThemAndSquattersAreNamed) {
  SKIP_UNLESS_ROOT();
  const std::string block = objectPath("block");
  const std::string mutex = objectPath("mutex");
  ASSERT_TRUE(asOtherUser([&] { return plant(block, 0600) && plant(mutex, 0600); }));
  EXPECT_EQ(transport::MapAppRegistry(), ERR_CREATE_MMF_HANDLE);
  const std::string problem = getopenproblem(-1);
  EXPECT_NE(problem.find(block + " belongs to uid 65534"), std::string::npos) << problem;
  EXPECT_NE(problem.find(mutex + " belongs to uid 65534"), std::string::npos) << problem;
  {
    const PrivateRuntimeDirectory runtime;
    EXPECT_EQ(objectPath("block"), runtime.path() + "/" + privateRegistryName("block"));
    ASSERT_EQ(transport::MapAppRegistry(), SUCCESS);
    std::int16_t slot = -1;
    EXPECT_EQ(transport::AllocateAppSlot(slot), SUCCESS);
    EXPECT_EQ(slot, 0);
    EXPECT_STREQ(getopenproblem(-1), "");
    transport::ReleaseAppSlot(slot);
    transport::UnmapAppRegistry();
    removeRegistryObjects(privateRegistryName("block"), privateRegistryName("mutex"));
  }
  ::unlink(block.c_str());
  ::unlink(mutex.c_str());
}

// Each kind of obstacle in words: another kind of object where a file belongs, and a file open to
// others.
TEST_F(RegistryObjects, ObstaclesAreToldWithTheirPaths) {
  const PrivateRuntimeDirectory runtime;
  const std::string block = objectPath("block");
  const std::string mutex = objectPath("mutex");
  ASSERT_EQ(::mkfifo(block.c_str(), 0600), 0);
  ASSERT_TRUE(plant(mutex, 0644));
  EXPECT_EQ(transport::MapAppRegistry(), ERR_CREATE_MMF_HANDLE);
  EXPECT_EQ(std::string(getopenproblem(-1)), block + " is a FIFO, not a file of this user; " +
                                                 mutex + " is open to other users (mode 0644)");
  ::unlink(block.c_str());
  ::unlink(mutex.c_str());
  EXPECT_STREQ(getopenproblem(-1), "");
}

// A block that another process of the user keeps locked for clearing makes the mapping fail
// after the registry's lock wait, rather than hang the library's load.
TEST_F(RegistryObjects, ABlockKeptLockedFailsTheMappingInsteadOfHanging) {
  ASSERT_TRUE(plant(objectPath("block"), 0600));
  UniqueFd holder(::open(objectPath("block").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(holder);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  EXPECT_EQ(transport::MapAppRegistry(), ERR_CREATE_MMF_HANDLE);
  ::flock(holder.get(), LOCK_UN);
  EXPECT_EQ(transport::MapAppRegistry(), SUCCESS);
}

}  // namespace
}  // namespace kav::test
