// A client as a C or C++ compiler builds one from kavrilo.h and the import library: its calls
// bind at load time to the DLL's exports (name@bytes on 32-bit x86, plain names on x86-64).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "kavrilo.h"

namespace {

TEST(ImportLibrary, BindsTheHeadersCallsToTheDllBesideTheProgram) {
  EXPECT_NE(GetModuleHandleA("Kavrilo.dll"), nullptr);
  EXPECT_EQ(vmax_calc(1000, 12000000u, 5), 175);
  EXPECT_EQ(makes24bit(0x12, 0x34, 0x56), 0x123456);
  std::int16_t pmul = 0, pdiv = 0;
  calcpmulpdiv(100, 5, 5, 0.05f, &pmul, &pdiv);
  EXPECT_EQ(pmul, 62);
  EXPECT_EQ(pdiv, 5);
  EXPECT_EQ(currentdeviceindex(), -1);
}

}  // namespace
