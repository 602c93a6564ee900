// A system whose platform lacks the optional sections (no window messages, no board watch, no
// holder query): the exports ask `has` first and give the absent values, and never call an entry
// the platform does not have.
#include <gtest/gtest.h>

#include <cerrno>

#include "forwarding_platform.h"
#include "kavrilo.h"
#include "platform/platform.h"

namespace kav::test {
namespace {

class WithoutOptionalSections final : public ForwardingPlatform {
 public:
  int optionalCalls = 0;

  bool has(platform::Capability) const noexcept override { return false; }
  std::uint32_t registerMessage(const char*) noexcept override {
    ++optionalCalls;
    return 0;
  }
  void startDetector(platform::DeviceChangeListener) noexcept override { ++optionalCalls; }
  void broadcast(std::uint32_t, std::uint32_t) noexcept override { ++optionalCalls; }
  TBoardWatch* openBoardWatch() noexcept override {
    ++optionalCalls;
    return nullptr;
  }
  std::uint32_t boardSource(const std::string&) noexcept override {
    ++optionalCalls;
    return 0;
  }
  std::int32_t boardHolder(const std::string&) override {
    ++optionalCalls;
    return 0;
  }
};

class OptionalSections : public ::testing::Test {
 protected:
  void SetUp() override { platform::usePlatform(&platform_); }
  void TearDown() override { platform::usePlatform(nullptr); }
  WithoutOptionalSections platform_;
};

TEST_F(OptionalSections, AbsentBoardWatchIsRefusedWithENOSYS) {
  errno = 0;
  EXPECT_EQ(openboardwatch(), nullptr);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(platform_.optionalCalls, 0);
}

// Without the system's message table the names come from the process's own: one identifier per
// name, whatever its case, in the range of registered messages.
TEST_F(OptionalSections, MessageNamesComeFromTheProcessTable) {
  const std::uint32_t message = initusbmc("KavriloOptionalSectionsTest");
  EXPECT_GE(message, 0xC000u);
  EXPECT_LE(message, 0xFFFFu);
  EXPECT_EQ(initusbmc("kavrilooptionalsectionstest"), message);
  EXPECT_EQ(initusbmc(nullptr), 0u);
  EXPECT_EQ(platform_.optionalCalls, 0);
}

}  // namespace
}  // namespace kav::test
