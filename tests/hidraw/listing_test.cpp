// Listing hidraw boards on a umockdev testbed: what enumdevices() finds, what it leaves out, and
// Debian's hidapi, an independent client, listing the same testbed.
#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "hidraw_testbed.h"
#include "kavrilo.h"
#include "platform/platform.h"

namespace kav::test {
namespace {

// Holds one board's facts as owned text, so that whole lists can be compared in a single
// expectation.
struct Listed {
  std::string vendor, product, serial, version, path;
  std::uint32_t source = 0;
  bool operator==(const Listed& o) const {
    return vendor == o.vendor && product == o.product && serial == o.serial && version == o.version &&
           path == o.path && source == o.source;
  }
};

// Lets GoogleTest print the fields of both lists when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << "{" << l.vendor << ", " << l.product << ", " << l.serial << ", " << l.version << ", " << l.path
             << ", " << l.source << "}";
}

// Enumerates first and then asks for each index below the count. Storing the results in strings
// copies them, so a list stays valid after later library calls.
std::vector<Listed> listBoards() {
  std::vector<Listed> boards;
  const int count = enumdevices();
  for (int i = 0; i < count; ++i) {
    const char* path = nullptr;
    const std::uint32_t source = getboardsource(i, &path);
    boards.push_back({getvendorname(i), getproductname(i), getserialnumber(i), getproductversion(i), path, source});
  }
  return boards;
}

// The expected entry for a default BoardTree, whose release 0x0102 reads as V01.02; only the
// serial number and path vary.
Listed board(const std::string& serial, const std::string& path) {
  return {"Kavrilo", "Kavrilo stepper controller", serial, "V01.02", path, KAVRILO_BOARD_HIDRAW};
}

TEST(HidrawListing, TheBoardsIdentityAndStrings) {
  HidrawTestbed bed;
  BoardTree tree;
  // The version takes the two bytes in hex, so 0x0210 must come out as V02.10.
  tree.release = 0x0210;
  tree.manufacturer = "Kavrilo \xC3\xA9lectronique";  // sysfs strings are UTF-8
  bed.addBoard(0, tree);
  EXPECT_EQ(listBoards(), (std::vector<Listed>{{"Kavrilo \xC3\xA9lectronique", "Kavrilo stepper controller",
                                                "KV-000123", "V02.10", "/dev/hidraw0", KAVRILO_BOARD_HIDRAW}}));
  EXPECT_EQ(bed.opens(0), 0);  // everything came from sysfs
  // With one board listed, index 1 is the first invalid one. The starting text would reveal a call
  // that left the pointer alone instead of setting it to empty text.
  const char* path = "unchanged";
  EXPECT_EQ(getboardsource(1, &path), 0u);
  EXPECT_STREQ(path, "");
  // A negative index is refused as well, and the path argument may be null.
  EXPECT_EQ(getboardsource(-1, nullptr), 0u);
}

TEST(HidrawListing, WhatIsListedAndWhatIsLeftOut) {
  BoardTree noSerial;
  // Resetting the optional removes the sysfs attribute itself; the board must still be listed,
  // with an empty serial number.
  noSerial.serial.reset();
  BoardTree bluetooth;
  bluetooth.usbParent = false;
  BoardTree foreignVendor;
  foreignVendor.vendor = 0x046D;
  BoardTree foreignProduct;
  foreignProduct.product = 0x0002;
  BoardTree noStrings;
  noStrings.manufacturer.reset();
  noStrings.productName.reset();
  const struct {
    const char* name;
    BoardTree tree;
    std::vector<Listed> listed;
  } table[] = {
      {"a board without a serial attribute", noSerial, {board("", "/dev/hidraw0")}},
      {"a board without manufacturer and product strings", noStrings,
       {{"", "", "KV-000123", "V01.02", "/dev/hidraw0", KAVRILO_BOARD_HIDRAW}}},
      {"a Bluetooth HID device with the board's identifiers", bluetooth, {}},
      {"another vendor's device", foreignVendor, {}},
      {"another product of the vendor", foreignProduct, {}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // A fresh testbed per row holds just this one device, so an empty list can only mean that it
    // was left out.
    HidrawTestbed bed;
    bed.addBoard(0, row.tree);
    EXPECT_EQ(listBoards(), row.listed);
  }
}

TEST(HidrawListing, SeveralBoardsInNodeOrder) {
  HidrawTestbed bed;
  // Added out of order on purpose of the comparison below: node numbers must sort as numbers,
  // giving 2, 3, 10, where plain text order would put hidraw10 first.
  for (int number : {10, 2, 3}) {
    BoardTree tree;
    tree.serial = "KV-" + std::to_string(number);
    bed.addBoard(number, tree);
  }
  BoardTree keyboard;
  keyboard.vendor = 0x046D;
  bed.addBoard(1, keyboard);
  const auto listed = listBoards();
  EXPECT_EQ(bed.opens(1), 0);  // the other vendor's device is never opened
  EXPECT_EQ(listed, (std::vector<Listed>{board("KV-2", "/dev/hidraw2"), board("KV-3", "/dev/hidraw3"),
                                               board("KV-10", "/dev/hidraw10")}));
}

// A device whose facts cannot be read whole is left out, and the boards beside it are listed.
TEST(HidrawListing, BadSysfsLeavesTheDeviceOut) {
  std::vector<std::uint8_t> truncated = boardDescriptor();
  // Cuts the 27 bytes down to 21.
  truncated.resize(truncated.size() - 6);  // ends inside an item
  std::vector<std::uint8_t> absurd = boardDescriptor();
  // The valid descriptor stays at the front and zeros fill it up to 5000 bytes.
  absurd.resize(5000, 0x00);  // past the kernel's 4096-byte limit
  std::vector<std::uint8_t> inputOnly = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75,
                                         0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0xC0};
  const struct {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, so the row's descriptor is
    // handed in as an argument; rows that spoil something else ignore it.
    void (*spoil)(BoardTree&, const std::vector<std::uint8_t>&);
    std::vector<std::uint8_t> descriptor;
  } table[] = {
      {"truncated descriptor", [](BoardTree& t, const std::vector<std::uint8_t>& d) { t.descriptor = d; }, truncated},
      {"empty descriptor", [](BoardTree& t, const std::vector<std::uint8_t>&) { t.descriptor.clear(); }, {}},
      {"absurdly long descriptor", [](BoardTree& t, const std::vector<std::uint8_t>& d) { t.descriptor = d; }, absurd},
      {"descriptor without an output report", [](BoardTree& t, const std::vector<std::uint8_t>& d) { t.descriptor = d; },
       inputOnly},
      {"uevent without HID_ID", [](BoardTree& t, const std::vector<std::uint8_t>&) { t.withHidId = false; }, {}},
      {"HID_ID of junk", [](BoardTree& t, const std::vector<std::uint8_t>&) { t.hidId = "0003:zz:\x01"; }, {}},
      {"HID_ID with too few fields", [](BoardTree& t, const std::vector<std::uint8_t>&) { t.hidId = "0003:00001209"; },
       {}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    HidrawTestbed bed;
    BoardTree bad;
    // The distinct serial number shows at once in a failure message which device was listed by
    // mistake.
    bad.serial = "BAD";
    row.spoil(bad, row.descriptor);
    bed.addBoard(0, bad);
    // The good board comes after the bad one in node order, so the listing has to carry on past
    // the failure to find it.
    bed.addBoard(1, BoardTree{});
    EXPECT_EQ(listBoards(), (std::vector<Listed>{board("KV-000123", "/dev/hidraw1")}));
  }
}

TEST(HidrawListing, MissingOrJunkUsbAttributesLeaveTheDeviceOut) {
  for (const char* attribute : {"idVendor", "idProduct", "bcdDevice"}) {
    // Covers a missing file, a character that is not hex, too many digits and an empty file. The
    // cast gives the list a single element type, which a bare nullptr would prevent.
    for (const char* value : {static_cast<const char*>(nullptr), "12x9", "123456", ""}) {
      SCOPED_TRACE(std::string(attribute) + "=" + (value ? value : "(missing)"));
      HidrawTestbed bed;
      bed.addBoard(0, BoardTree{});
      // Node 0 sits on port 1-1. The board is added intact and its attribute file is then changed
      // or deleted on disk.
      const std::string usb = bed.rootDir() + "/sys/devices/1-1/" + attribute;
      if (value)
        ASSERT_TRUE(g_file_set_contents(usb.c_str(), value, -1, nullptr));
      else
        ASSERT_EQ(::unlink(usb.c_str()), 0);
      EXPECT_EQ(enumdevices(), 0);
    }
  }
}

// Turns hidapi's wide text back into UTF-8 for comparison with the library's strings, using one to
// three bytes for values up to 0xFFFF. A null pointer gives an empty string, matching how a board
// without a serial number is listed.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    const auto c = static_cast<std::uint32_t>(*text);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For 0xE9 the upper bits give 0xC0 | 3 = 0xC3 and the lower six give 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes carry 4, 6 and 6 bits of the value.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// hidapi's hidraw backend reads the same sysfs through libudev; on the same testbed it lists the
// same boards with the same identity.
TEST(HidrawListing, HidapiAgrees) {
  HidrawTestbed bed;
  BoardTree first;
  first.manufacturer = "Kavrilo \xC3\xA9lectronique";
  bed.addBoard(0, first);
  BoardTree second;
  second.serial.reset();
  second.release = 0x0307;
  bed.addBoard(5, second);
  BoardTree other;
  other.vendor = 0x046D;
  bed.addBoard(1, other);
  BoardTree numbered;
  // Only the descriptor matters here, since the test exchanges no reports; BoardTree::numbered can
  // stay false.
  numbered.descriptor = numberedBoardDescriptor();
  numbered.serial = "KV-N";
  bed.addBoard(7, numbered);

  // Taken before the locale changes, so the library's own listing does not depend on the UTF-8
  // locale that hidapi needs.
  const std::vector<Listed> ours = listBoards();
  // hidapi widens sysfs's UTF-8 with mbstowcs, in the program's locale.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  ASSERT_EQ(hid_init(), 0);
  std::vector<Listed> theirs;
  std::vector<std::pair<unsigned, unsigned>> usages;
  hid_device_info* devices = hid_enumerate(KAVRILO_USB_VENDOR_ID, KAVRILO_USB_PRODUCT_ID);
  for (hid_device_info* d = devices; d; d = d->next) {
    char version[8];
    // The same form as the library's version text: 0x0307 becomes V03.07, which fits the buffer
    // with its terminator.
    std::snprintf(version, sizeof version, "V%02X.%02X", d->release_number >> 8, d->release_number & 0xFF);
    EXPECT_EQ(d->vendor_id, KAVRILO_USB_VENDOR_ID);
    EXPECT_EQ(d->product_id, KAVRILO_USB_PRODUCT_ID);
    EXPECT_EQ(d->bus_type, HID_API_BUS_USB);
    theirs.push_back({narrow(d->manufacturer_string), narrow(d->product_string), narrow(d->serial_number), version,
                      d->path, KAVRILO_BOARD_HIDRAW});
    // Kept in hidapi's order while theirs is sorted below. Comparing by index still works because
    // each entry is expected to be the same pair.
    usages.emplace_back(d->usage_page, d->usage);
  }
  // The strings were copied into theirs, so the list can be freed before the comparison.
  hid_free_enumeration(devices);
  hid_exit();
  std::setlocale(LC_CTYPE, "C");
  // Shorter paths go first and equal lengths compare as text, which puts hidraw2 before hidraw10
  // and so matches the library's node order.
  std::sort(theirs.begin(), theirs.end(), [](const Listed& a, const Listed& b) { return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path; });
  // The fixed count keeps two empty lists from passing as agreement.
  EXPECT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours, theirs);
  // The capabilities the library reads from the descriptor: hidapi's usage, and report lengths
  // that count the report-ID byte, as HidP_GetCaps gives them.
  kav::platform::Platform& os = kav::platform::systemPlatform();
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(ours[i].path);
    const kav::platform::FileHandle file = os.openForQuery(ours[i].path);
    ASSERT_NE(file, kav::platform::FileHandle::None);
    kav::platform::HidCaps caps;
    EXPECT_TRUE(os.hidCaps(file, caps));
    // Closed before the values are checked, so a failed expectation leaves no handle open.
    os.closeFile(file);
    EXPECT_EQ((std::pair<unsigned, unsigned>{caps.usagePage, caps.usage}), usages[i]);
    EXPECT_EQ(usages[i], (std::pair<unsigned, unsigned>{0xFF00, 0x0001}));
    // 64 data bytes plus one for the report ID, which is counted even for the boards whose
    // descriptor has no IDs.
    EXPECT_EQ(caps.inputReportByteLength, 65);
    EXPECT_EQ(caps.outputReportByteLength, 65);
    // With no feature report declared the length is 0, not 1 for a lone ID byte.
    EXPECT_EQ(caps.featureReportByteLength, 0);
  }
}

}  // namespace
}  // namespace kav::test
