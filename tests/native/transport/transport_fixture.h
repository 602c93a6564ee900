// Every transport test starts from a loaded library with a registry of its own, and leaves
// nothing open behind it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "library/lifecycle.h"
#include "platform/platform.h"
#include "transport/app_registry.h"
#include "transport/connection.h"
#include "transport/device_list.h"

namespace kav::test {

inline std::string privateRegistryName(const char* what) {
  return std::string("kavrilo-test-") + what + "-" + std::to_string(::getpid());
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
  }
};

}  // namespace kav::test
