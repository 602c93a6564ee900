// The registry's shared-memory objects: the library uses only objects of its own user that no
// one else may open, refuses others with the code of the object that cannot be had, and never
// waits without a bound on a lock that someone keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kavrilo.h"
#include "other_user.h"
#include "platform/posix/shared_block.h"
#include "base/unique_fd.h"
#include "transport/app_registry.h"
#include "transport_fixture.h"

namespace kav::test {
namespace {

std::string objectPath(const char* what) {
  return platform::posix::sharedObjectName(privateRegistryName(what));
}

// Creates the shared-memory object `path` with `mode`, as the process is now.
bool plant(const std::string& path, mode_t mode) {
  UniqueFd fd(::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode));
  return fd && ::fchmod(fd.get(), mode) == 0 && ::ftruncate(fd.get(), 257) == 0;
}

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
    ASSERT_EQ(::stat(("/dev/shm" + objectPath(what)).c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << what;
    EXPECT_EQ(st.st_uid, ::geteuid()) << what;
  }
  transport::ReleaseAppSlot(slot);
}

// A block that another process of the user keeps locked for clearing makes the mapping fail
// after the registry's lock wait, rather than hang the library's load.
TEST_F(RegistryObjects, ABlockKeptLockedFailsTheMappingInsteadOfHanging) {
  ASSERT_TRUE(plant(objectPath("block"), 0600));
  UniqueFd holder(::shm_open(objectPath("block").c_str(), O_RDWR, 0));
  ASSERT_TRUE(holder);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  EXPECT_EQ(transport::MapAppRegistry(), ERR_CREATE_MMF_HANDLE);
  ::flock(holder.get(), LOCK_UN);
  EXPECT_EQ(transport::MapAppRegistry(), SUCCESS);
}

}  // namespace
}  // namespace kav::test
