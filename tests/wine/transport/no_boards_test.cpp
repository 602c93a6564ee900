// The real Kavrilo.dll with Wine's own hid.dll and setupapi.dll, whose only HID devices are a
// mouse and a keyboard of another vendor: no board is listed, and every getter and open says so.
#include <gtest/gtest.h>

#include <string>

#include "common/kavrilo_loader.h"

namespace {

TEST(NoBoards, ForeignDevicesAreNotListedAndNothingOpens) {
  kav::test::KavriloLibrary dll;
  EXPECT_EQ(KAVRILO_EXPORT_OF(dll, enumdevices)(), 0);
  EXPECT_STREQ(KAVRILO_EXPORT_OF(dll, getvendorname)(0), "");
  EXPECT_STREQ(KAVRILO_EXPORT_OF(dll, getproductname)(0), "");
  EXPECT_STREQ(KAVRILO_EXPORT_OF(dll, getserialnumber)(0), "");
  EXPECT_STREQ(KAVRILO_EXPORT_OF(dll, getproductversion)(0), "00.00");
  EXPECT_EQ(KAVRILO_EXPORT_OF(dll, opendevicebyindex)(0), ERR_NO_DEVICES_ATTACHED);
  EXPECT_EQ(KAVRILO_EXPORT_OF(dll, opendevicebyserial)(""), ERR_NO_DEVICES_ATTACHED);
  EXPECT_EQ(KAVRILO_EXPORT_OF(dll, closedevice)(), 0);
  EXPECT_EQ(KAVRILO_EXPORT_OF(dll, currentdeviceindex)(), -1);
}

}  // namespace
