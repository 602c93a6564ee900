// Every transport test starts from a loaded library with a registry of its own, and leaves
// nothing open behind it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "library/lifecycle.h"
#include "platform/platform.h"
#include "platform/posix/shared_block.h"
#include "transport/app_registry.h"
#include "transport/connection.h"
#include "transport/device_list.h"

namespace kav::test {

inline std::string privateRegistryName(const char* what) {
  return std::string("kavrilo-test-") + what + "-" + std::to_string(::getpid());
}

// Removes a test's registry objects from /dev/shm, so that no run leaves them behind.
inline void removeRegistryObjects(const std::string& blockName, const std::string& mutexName) {
  platform::posix::removeSharedObject(blockName);
  platform::posix::removeSharedObject(mutexName);
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport::useRegistryNames(privateRegistryName("block"), privateRegistryName("mutex"));
    transport::onLibraryLoad();
  }
  void TearDown() override {
    transport::onLibraryUnload();
    platform::usePlatform(nullptr);
    transport::useDefaultRegistryNames();
    removeRegistryObjects(privateRegistryName("block"), privateRegistryName("mutex"));
  }
};

}  // namespace kav::test
