// GoogleTest fixtures for tests of the whole library in this process: the library loaded with
// its registry under names of the test's own (so that programs running beside it take no slot
// from it, and its shared objects are removed from /dev/shm at the end), and a simulated board on
// the test's clock, opened by serial. Header only: the test programs that include it link the
// library and the simulator host already.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/simulated_board.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "platform/posix/shared_block.h"
#include "run_directory.h"
#include "transport/app_registry.h"

namespace kav::test {

class LoadedLibraryFixture : public ::testing::Test {
 protected:
  explicit LoadedLibraryFixture(const std::string& tag)
      : tag_(tag + "-" + std::to_string(::getpid())) {}

  void SetUp() override {
    kav::transport::useRegistryNames(tag_ + "-block", tag_ + "-mutex");
    kav::libraryLoad();
  }
  void TearDown() override {
    closedevice();
    kav::libraryUnload();
    kav::transport::useDefaultRegistryNames();
    kav::platform::posix::removeSharedObject(tag_ + "-block");
    kav::platform::posix::removeSharedObject(tag_ + "-mutex");
  }

  const std::string tag_;
};

class SimulatedBoardFixture : public LoadedLibraryFixture {
 protected:
  SimulatedBoardFixture(const std::string& tag, const char* serial)
      : LoadedLibraryFixture(tag), serial_(serial) {}

  void SetUp() override {
    LoadedLibraryFixture::SetUp();
    kav::sim::HostOptions options;
    options.runDirectory = dir_.path();
    options.manualClock = true;
    options.identity.serial = serial_;
    board_ = std::make_unique<kav::sim::SimulatedBoard>(options);
    ASSERT_GE(enumdevices(), 1);
    ASSERT_EQ(opendevicebyserial(serial_.c_str()), SUCCESS);
  }
  void TearDown() override {
    closedevice();
    board_.reset();
    LoadedLibraryFixture::TearDown();
  }

  const std::string serial_;
  TemporaryRunDirectory dir_;
  std::unique_ptr<kav::sim::SimulatedBoard> board_;
};

}  // namespace kav::test
