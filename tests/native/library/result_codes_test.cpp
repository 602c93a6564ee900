#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kavrilo.h"
#include "library/result_codes.h"

namespace {

TEST(ResultCodes, EveryNamedCodeGivesItsName) {
  std::set<std::int32_t> seen;
  for (const auto& entry : kav::kResultCodeNames) {
    EXPECT_STREQ(geterrorstring(entry.code), entry.name);
    EXPECT_TRUE(seen.insert(entry.code).second) << entry.name;
    if (entry.code != 0) {
      EXPECT_GT(entry.code & 0xFFFF, 0) << entry.name;
      EXPECT_EQ(std::string(entry.name).rfind("ERR_", 0), 0u) << entry.name;
    }
  }
  EXPECT_EQ(seen.size(), 57u);
}

TEST(ResultCodes, SpotValues) {
  const struct {
    std::int32_t code;
    const char* text;
  } cases[] = {
      {0, "SUCCESS"},
      {0x10001, "ERR_NO_DEVICES_ATTACHED"},
      {0x1000D, "ERR_CREATE_RDTHREAD_REX_EVENT"},
      {0x20006, "ERR_INVALID_RD_TH_PARAM_MEM"},
      {0x30007, "ERR_USB_IO_CALLBACK"},
      {0x60005, "ERR_MMF_MAX_APP_NUM_REACHED"},
      {0x70009, "ERR_UNABLE_TO_READ_FROM_EEPROM"},
      {0xF0001, "ERR_UNKNOWN_RESULT"},
      {0xF0007, "ERR_UNKNOWN_ERROR"},
  };
  for (const auto& c : cases) EXPECT_STREQ(geterrorstring(c.code), c.text) << std::hex << c.code;
}

TEST(ResultCodes, UnnamedValuesGiveTheUnknownText) {
  const std::int32_t unnamed[] = {
      0x1000E,  // one above the last opening code
      0x10000, 0x70000, 0xF0000,  // case 0 of a class
      0x7000A, 0xF0008,           // one past the last case of a class
      0x80001, 0xE0001,           // case 1 of a class without codes
      -1, -0x10001, INT32_MIN, INT32_MAX,
      0x00001,                    // class 0 has only SUCCESS
  };
  for (std::int32_t code : unnamed) EXPECT_STREQ(geterrorstring(code), "UNKNOWN ERROR CODE") << code;
}

TEST(ResultCodes, TextIsConstantStorageAcrossThreads) {
  const char* first = geterrorstring(ERR_LOCK_MMF);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) (void)geterrorstring(0x10000 + (i % 20));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(geterrorstring(ERR_LOCK_MMF), first);
  EXPECT_STREQ(first, "ERR_LOCK_MMF");
}

}  // namespace
