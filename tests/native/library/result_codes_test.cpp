/*
 * Checks the lookup from a numeric result code to its text, called directly with no board or open
 * device. A table written out by hand is compared with geterrorstring and then with the library's
 * own kResultCodeNames, so that neither can hold a code the other lacks. Further tests probe the
 * edges of the code ranges, the fallback text for values without a name, and that a returned
 * pointer stays valid while other threads look up codes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kavrilo.h"
#include "library/result_codes.h"

namespace {

// Every named code by its literal value, so that a wrong number in the header or the table shows.
TEST(ResultCodes, EveryNamedCodeGivesItsName) {
  // The low 16 bits number the cases within a class and the bits above give the class: 0x30007 is
  // case 7 of class 3.
  const struct {
    std::int32_t code;
    const char* text;
  } named[] = {
      {0x00000, "SUCCESS"},
      {0x10001, "ERR_NO_DEVICES_ATTACHED"},
      {0x10002, "ERR_DEVICE_CLOSED"},
      {0x10003, "ERR_INVALID_DEVICE_INDEX"},
      {0x10004, "ERR_DEVICE_INDEX_OUT_OF_RANGE"},
      {0x10005, "ERR_SERIAL_NUM_NOT_FOUND"},
      {0x10006, "ERR_DEVICE_NOT_CONNECTED"},
      {0x10007, "ERR_CREATE_WR_EVENT"},
      {0x10008, "ERR_CREATE_WR_HANDLE"},
      {0x10009, "ERR_CREATE_SYNC_EVENT"},
      {0x1000A, "ERR_CREATE_RD_HANDLE"},
      {0x1000B, "ERR_ALLOCATE_THREADPARAM_MEM"},
      {0x1000C, "ERR_CREATE_RDTHREAD_HANDLE"},
      {0x1000D, "ERR_CREATE_RDTHREAD_REX_EVENT"},
      {0x20001, "ERR_INVALID_WR_HANDLE"},
      {0x20002, "ERR_INVALID_RD_HANDLE"},
      {0x20003, "ERR_INVALID_RD_THREAD_HANDLE"},
      {0x20004, "ERR_INVALID_TH_TO_IO_EVENT_HANDLE"},
      {0x20005, "ERR_INVALID_IO_TO_TH_EVENT_HANDLE"},
      {0x20006, "ERR_INVALID_RD_TH_PARAM_MEM"},
      {0x30001, "ERR_USB_WRITE"},
      {0x30002, "ERR_USB_WRITE_TIMEOUT"},
      {0x30003, "ERR_USB_WRITE_RESULT"},
      {0x30004, "ERR_USB_READ_TIMEOUT"},
      {0x30005, "ERR_USB_READ_WAIT_FAILED"},
      {0x30006, "ERR_USB_READ_WAIT_ABANDONED"},
      {0x30007, "ERR_USB_IO_CALLBACK"},
      {0x40001, "ERR_IO_TO_TH_SETEVENT"},
      {0x40002, "ERR_TH_TO_IO_SETEVENT"},
      {0x50001, "ERR_RD_TH_NOT_ACTIVE"},
      {0x50002, "ERR_RD_TH_GET_EXIT_CODE"},
      {0x50003, "ERR_RD_TH_READ_RESULT"},
      {0x50004, "ERR_RD_TH_READFILE"},
      {0x50005, "ERR_RD_TH_TIMEOUT"},
      {0x50006, "ERR_RD_TH_WAIT_FAILED"},
      {0x50007, "ERR_RD_TH_WAIT_ABANDONED"},
      {0x60001, "ERR_CREATE_MMF_HANDLE"},
      {0x60002, "ERR_CREATE_MMF"},
      {0x60003, "ERR_CREATE_MMF_LOCK_HANDLE"},
      {0x60004, "ERR_LOCK_MMF"},
      {0x60005, "ERR_MMF_MAX_APP_NUM_REACHED"},
      {0x70001, "ERR_WRI2C_INVALID_SIZE"},
      {0x70002, "ERR_RDI2C_INVALID_SIZE"},
      {0x70003, "ERR_WRI2C_FAILED"},
      {0x70004, "ERR_RDI2C_FAILED"},
      {0x70005, "ERR_WRDI2C_FAILED"},
      {0x70006, "ERR_INVALID_SCL_FREQUENCY"},
      {0x70007, "ERR_CHK_SLAVE_ADDR"},
      {0x70008, "ERR_UNABLE_TO_WRITE_TO_EEPROM"},
      {0x70009, "ERR_UNABLE_TO_READ_FROM_EEPROM"},
      {0xF0001, "ERR_UNKNOWN_RESULT"},
      {0xF0002, "ERR_I2C_INIT_FAILED"},
      {0xF0003, "ERR_SPI_INIT_FAILED"},
      {0xF0004, "ERR_HOMING_IN_PROCESS"},
      {0xF0005, "ERR_JOYSTICK_MODE"},
      {0xF0006, "ERR_UNKNOWN_CMD"},
      {0xF0007, "ERR_UNKNOWN_ERROR"},
  };
  std::set<std::int32_t> seen;
  for (const auto& c : named) {
    EXPECT_STREQ(geterrorstring(c.code), c.text) << std::hex << c.code;
    // insert reports false in second for a code already in the set, so a row entered twice fails
    // here.
    EXPECT_TRUE(seen.insert(c.code).second) << c.text;
  }
  EXPECT_EQ(seen.size(), 57u);
  // Equal sizes and the membership check below together tie the two tables. A code added to the
  // library needs a row above and both totals raised.
  ASSERT_EQ(std::size(kav::kResultCodeNames), 57u);
  for (const auto& entry : kav::kResultCodeNames)
    EXPECT_EQ(seen.count(entry.code), 1u) << entry.name;
}

// Mostly the first or last case of a class, where a range that is off by one would show.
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

// Negative values must not be matched by their magnitude: -0x10001 gets the fallback although
// 0x10001 has a name.
TEST(ResultCodes, UnnamedValuesGiveTheUnknownText) {
  const std::int32_t unnamed[] = {
      0x1000E,                     // one above the last opening code
      0x10000, 0x70000,  0xF0000,  // case 0 of a class
      0x7000A, 0xF0008,            // one past the last case of a class
      0x80001, 0xE0001,            // case 1 of a class without codes
      -1,      -0x10001, INT32_MIN, INT32_MAX,
      0x00001,  // class 0 has only SUCCESS
  };
  for (std::int32_t code : unnamed)
    EXPECT_STREQ(geterrorstring(code), "UNKNOWN ERROR CODE") << code;
}

TEST(ResultCodes, TextIsConstantStorageAcrossThreads) {
  const char* first = geterrorstring(ERR_LOCK_MMF);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // i % 20 runs through 0x10000 to 0x10013, which mixes the thirteen named opening codes with
      // seven values that get the fallback text.
      for (int i = 0; i < 1000; ++i) (void)geterrorstring(0x10000 + (i % 20));
    });
  for (auto& th : threads) th.join();
  // Compares the pointers, not the characters: the same code must give the same storage again. The
  // next line then reads through the pointer obtained before the threads ran, so a buffer shared
  // between calls would show up as another text.
  EXPECT_EQ(geterrorstring(ERR_LOCK_MMF), first);
  EXPECT_STREQ(first, "ERR_LOCK_MMF");
}

}  // namespace
