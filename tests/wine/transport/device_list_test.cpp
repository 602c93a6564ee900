// enumdevices and the four getters of the real Kavrilo.dll over the SetupAPI and hid.dll test
// doubles: which devices are listed, in which order, with which texts.
#include "common/crt_old_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport/scripted_board.h"

namespace {

using kav::test::FakeDevice;

// The device list of one system: its devices, each served on its pipe unless `unserved`.
struct SystemDevice {
  FakeDevice device;
  // True puts the device in the system's list but creates no board for it, so it is found there
  // while nothing answers behind it.
  bool unserved = false;
};

// `failures` carries the `Fail...` value of the step that the test doubles refuse for this device;
// 0 refuses none.
FakeDevice board(const std::string& serial, std::uint32_t failures = 0) {
  FakeDevice d = kav::test::boardDevice(serial);
  d.failures = failures;
  return d;
}

// Starts from a complete board description and changes only the two ids, so nothing but the ids
// can keep such a device out of the list.
FakeDevice foreign(const std::string& name, std::uint16_t vendor, std::uint16_t product) {
  FakeDevice d = kav::test::boardDevice(name);
  d.vendorId = vendor;
  d.productId = product;
  return d;
}

// Owns the scripted boards, so it has to outlive the library's use of them. The tests declare it
// before the library, which is therefore destroyed first.
class System {
 public:
  explicit System(const std::vector<SystemDevice>& devices, bool failClassDevs = false) {
    kav::test::FakeDeviceSet set;
    set.failClassDevs = failClassDevs;
    for (const SystemDevice& d : devices) {
      set.devices.push_back(d.device);
      if (!d.unserved) boards_.push_back(std::make_unique<kav::test::ScriptedBoard>(d.device));
    }
    // Published last, when the board of each served device already exists.
    kav::test::useFakeDevices(set);
  }

 private:
  std::vector<std::unique_ptr<kav::test::ScriptedBoard>> boards_;
};

// Runs a fresh enumeration and copies each text at once, so the result doesn't depend on how long
// the library keeps its own. A count of 0 or less gives an empty vector.
std::vector<std::string> listedSerials(const kav::test::DeviceExports& dll) {
  std::vector<std::string> serials;
  const std::int32_t count = dll.enumdevices();
  for (std::int32_t i = 0; i < count; ++i) serials.emplace_back(dll.getserialnumber(i));
  return serials;
}

struct EnumerationCase {
  const char* name;
  std::vector<SystemDevice> devices;
  bool failClassDevs;
  // Compared as a whole vector: a missing, extra or reordered serial fails the case.
  std::vector<std::string> listed;
};

class Enumeration : public testing::TestWithParam<EnumerationCase> {};

TEST_P(Enumeration, ListsTheReadableBoardsInSystemOrderAndGivesBackWhatItBorrowed) {
  const EnumerationCase& c = GetParam();
  System system(c.devices, c.failClassDevs);
  kav::test::KavriloLibrary library;
  const kav::test::DeviceExports dll(library);
  // A copy, not a reference: the counters go on changing during the enumeration, and the checks
  // below need the values from before it.
  const kav::test::FakeHidCounters hidBefore = *kav::test::fakeHidCounters();

  EXPECT_EQ(listedSerials(dll), c.listed);

  const kav::test::FakeHidCounters& hid = *kav::test::fakeHidCounters();
  const kav::test::FakeSetupApiCounters& setupapi = *kav::test::fakeSetupApiCounters();
  // Only the growth since the copy counts: as many preparsed blocks must come back as were handed
  // out, also when devices were skipped on the way.
  EXPECT_EQ(hid.preparsedFreed - hidBefore.preparsedFreed,
            hid.preparsedHandedOut - hidBefore.preparsedHandedOut);
  EXPECT_EQ(hid.preparsedBadFrees, hidBefore.preparsedBadFrees);
  // Device information sets are compared by their totals, with no earlier value subtracted.
  EXPECT_EQ(setupapi.setsDestroyed, setupapi.setsCreated);
}

// Both ids must match, each in its own place: "sibling" differs only in its product id, "other"
// has the two swapped. Of the five devices in the unreadable case, four fail in different ways and
// only the last, B1, is listed. Failing to read the capabilities, in contrast, costs a board
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Systems, Enumeration,
    testing::Values(
        EnumerationCase{"NoDevices", {}, false, {}},
        EnumerationCase{"ForeignOnly",
                        {{foreign("mouse", 0x845E, 0x0001)},
                         {foreign("sibling", KAVRILO_USB_VENDOR_ID, KAVRILO_USB_PRODUCT_ID + 1)}},
                        false,
                        {}},
        EnumerationCase{
            "OneAmongForeign",
            {{foreign("mouse", 0x845E, 0x0001)}, {board("B1")}, {foreign("kbd", 0x845E, 0x0002)}},
            false,
            {"B1"}},
        EnumerationCase{"SeveralInSystemOrder",
                        {{board("B3")},
                         {foreign("mouse", 0x845E, 0x0001)},
                         {board("B1")},
                         {foreign("other", KAVRILO_USB_PRODUCT_ID, KAVRILO_USB_VENDOR_ID)},
                         {board("B2")}},
                        false,
                        {"B3", "B1", "B2"}},
        EnumerationCase{"UnreadableOnesAreLeftOutAndTheScanGoesOn",
                        {{board("detail", kav::test::FailDetail)},
                         {board("size", kav::test::FailDetailSize)},
                         {board("attributes", kav::test::FailAttributes)},
                         {board("gone"), true},
                         {board("B1")}},
                        false,
                        {"B1"}},
        EnumerationCase{"CapabilitiesUnreadableStillListed",
                        {{board("B1", kav::test::FailPreparsed)}, {board("B2")}},
                        false,
                        {"B1", "B2"}},
        EnumerationCase{"ClassSetUnavailable", {{board("B1")}}, true, {}}),
    [](const testing::TestParamInfo<EnumerationCase>& row) { return std::string(row.param.name); });

struct SerialCase {
  const char* name;
  std::wstring serial;
  // The 16-bit units the device gives as string descriptor 0; the listed serial depends on how its
  // own text compares with them.
  std::vector<std::uint16_t> descriptor0;
  std::uint32_t failures;
  std::string listed;
};

class SerialNumber : public testing::TestWithParam<SerialCase> {};

// A serial that begins with the whole of descriptor 0, taken up to its first zero, is listed as
// empty. An empty or unreadable descriptor 0 has the same result.
TEST_P(SerialNumber, FollowsStringDescriptorZero) {
  const SerialCase& c = GetParam();
  FakeDevice d = board("serial-case", c.failures);
  d.serial = c.serial;
  d.descriptor0 = c.descriptor0;
  System system({{d}});
  kav::test::KavriloLibrary library;
  const kav::test::DeviceExports dll(library);
  // The board stays listed even where its serial can't be read; only the text is empty.
  ASSERT_EQ(dll.enumdevices(), 1);
  EXPECT_EQ(dll.getserialnumber(0), c.listed);
}

// With descriptor 0 holding S, E, "SEAT" begins with both units and becomes "", "SUIT" differs at
// the second and stays, and "S" ends before the second and stays too. A serial of 300 characters
// keeps its first 254.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, SerialNumber,
    testing::Values(
        SerialCase{"Plain", L"SER-1", {0x0409, 0x0000}, 0, "SER-1"},
        SerialCase{"PrefixOfDescriptorZeroUpToItsZero", L"SEAT", {'S', 0x0000}, 0, ""},
        SerialCase{"PrefixOfDescriptorZeroWithoutZero", L"SEAT", {'S', 'E'}, 0, ""},
        SerialCase{"DiffersWithinDescriptorZero", L"SUIT", {'S', 'E'}, 0, "SUIT"},
        SerialCase{"ShorterThanDescriptorZero", L"S", {'S', 'E'}, 0, "S"},
        SerialCase{"DescriptorZeroEmpty", L"SER-1", {}, 0, ""},
        SerialCase{
            "DescriptorZeroUnreadable", L"SER-1", {0x0409, 0x0000}, kav::test::FailDescriptor0, ""},
        SerialCase{"SerialUnreadable", L"SER-1", {0x0409, 0x0000}, kav::test::FailSerial, ""},
        SerialCase{"LongerThan254IsCut",
                   std::wstring(300, L'7'),
                   {0x0409, 0x0000},
                   0,
                   std::string(254, '7')}),
    [](const testing::TestParamInfo<SerialCase>& row) { return std::string(row.param.name); });

// The expected text goes through the system's ANSI code page, so the comparison holds whichever
// page the test runs under. The result must fit in 63 bytes.
std::string ansi(const std::wstring& text) {
  char narrow[64] = {};
  // The length passed leaves out the terminator, so the call writes none; the zeroed buffer, with
  // its last byte held back, supplies it.
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), narrow,
                      sizeof narrow - 1, nullptr, nullptr);
  return narrow;
}

TEST(DeviceTexts, GettersGiveTheEntryTextsAndTheirDefaultsOutsideTheList) {
  FakeDevice first = board("first");
  // One letter outside ASCII makes the code page conversion matter.
  first.manufacturer = L"Ger\u00E4tebau";
  first.product = L"Stepper";
  first.release = 0x0102;
  FakeDevice second = board("second");
  // Hex letters show that the version is printed digit by digit, high byte before the dot and low
  // byte after: 0xABCD gives "VAB.CD", as 0x0102 gives "V01.02".
  second.release = 0xABCD;
  second.manufacturer = L"";
  System system({{first}, {second}});
  kav::test::KavriloLibrary library;
  const kav::test::DeviceExports dll(library);
  ASSERT_EQ(dll.enumdevices(), 2);

  // The raw pointer is kept on purpose, to be read again after the other getter calls.
  const char* vendor = dll.getvendorname(0);
  EXPECT_EQ(std::string(vendor), ansi(first.manufacturer));
  EXPECT_STREQ(dll.getproductname(0), "Stepper");
  EXPECT_STREQ(dll.getserialnumber(0), "first");
  EXPECT_STREQ(dll.getvendorname(1), "");
  const char* version = dll.getproductversion(0);
  EXPECT_STREQ(version, "V01.02");
  // Another thread's version text is its own; this thread's stays as it was.
  std::string otherThreads;
  // The text is copied inside the thread that asked for it, and the join makes the copy complete
  // before it is compared.
  std::thread([&] { otherThreads = dll.getproductversion(1); }).join();
  EXPECT_EQ(otherThreads, "VAB.CD");
  EXPECT_STREQ(version, "V01.02");
  EXPECT_EQ(std::string(vendor),
            ansi(first.manufacturer));  // still valid until the next enumdevices

  // The nearest indexes on either side of the valid 0 and 1. The default version has no leading V,
  // which tells it from a real entry's text.
  for (std::int32_t outside : {-1, 2}) {
    EXPECT_STREQ(dll.getvendorname(outside), "");
    EXPECT_STREQ(dll.getproductname(outside), "");
    EXPECT_STREQ(dll.getserialnumber(outside), "");
    EXPECT_STREQ(dll.getproductversion(outside), "00.00");
  }
}

}  // namespace
