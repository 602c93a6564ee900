// The DLL's export and import tables as a client's loader sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "common/kavrilo_loader.h"
#include "frame/built_exports.h"
#include "frame/pe_image.h"

namespace {

using kav::test::kBuiltExports;

// Both sides become maps and sets, so the order of the DLL's tables does not matter, and equality
// fails on a missing export as well as on an extra one.
TEST(ExportTable, ListsEveryBuiltExportAtItsOrdinalByNameAndNothingElse) {
  kav::test::KavriloLibrary dll;
  const kav::test::ExportDirectory table = kav::test::readExports(dll.handle());

  std::map<std::string, unsigned> expected;
  std::set<unsigned> expectedOrdinals;
  for (const auto& row : kBuiltExports) {
    expected[row.name] = row.ordinal;
    expectedOrdinals.insert(row.ordinal);
  }
  std::map<std::string, unsigned> named;
  // A name listed twice keeps only its last ordinal here, so the map cannot show the duplicate;
  // the size check on the raw list does.
  for (const auto& entry : table.named) named[entry.name] = entry.ordinal;

  EXPECT_EQ(named, expected);
  // These ordinals come from the address slots, not the names, so an export without a name shows
  // up here.
  EXPECT_EQ(std::set<unsigned>(table.ordinalsWithCode.begin(), table.ordinalsWithCode.end()),
            expectedOrdinals);
  EXPECT_EQ(table.named.size(), std::size(kBuiltExports)) << "a name is exported twice";
}

// The contract's 100 exports hold ordinals 1 to 100, and the three several-boards entry points
// alone follow them, at 101, 102 and 103 in this order.
TEST(ExportTable, TheContractHoldsOrdinalsOneToHundredAndTheBoardsFollow) {
  kav::test::KavriloLibrary dll;
  const kav::test::ExportDirectory table = kav::test::readExports(dll.handle());
  std::map<unsigned, std::string> byOrdinal;
  for (const auto& entry : table.named) byOrdinal[entry.ordinal] = entry.name;
  ASSERT_EQ(byOrdinal.size(), 103u);
  for (unsigned ordinal = 1; ordinal <= 100; ++ordinal) {
    // Must stop before the lookup below: operator[] would insert an empty name, which passes the
    // prefix check.
    ASSERT_EQ(byOrdinal.count(ordinal), 1u) << ordinal;
    // rfind from position 0 can match only at the start, so 0 means the name has the prefix.
    EXPECT_NE(byOrdinal[ordinal].rfind("kavrilo_", 0), 0u) << ordinal << " " << byOrdinal[ordinal];
  }
  EXPECT_EQ(byOrdinal[101], "kavrilo_board_open");
  EXPECT_EQ(byOrdinal[102], "kavrilo_board_close");
  EXPECT_EQ(byOrdinal[103], "kavrilo_use_board");
  std::set<unsigned> withCode(table.ordinalsWithCode.begin(), table.ordinalsWithCode.end());
  EXPECT_EQ(withCode.size(), 103u);
  EXPECT_EQ(*withCode.begin(), 1u);
  // 103 distinct ordinals between 1 and 103 leave no gap.
  EXPECT_EQ(*withCode.rbegin(), 103u);
}

TEST(ExportTable, GetProcAddressByOrdinalAndByNameAgree) {
  kav::test::KavriloLibrary dll;
  for (const auto& row : kBuiltExports) {
    FARPROC byName = GetProcAddress(dll.handle(), row.name);
    FARPROC byOrdinal = GetProcAddress(dll.handle(), MAKEINTRESOURCEA(row.ordinal));
    // Two failed lookups would compare equal below, so null is ruled out first.
    EXPECT_NE(byName, nullptr) << row.name;
    EXPECT_EQ(byName, byOrdinal) << row.name << " @" << row.ordinal;
  }
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(ImportTable, NamesOnlyWindowsOwnDlls) {
  static const std::set<std::string> windowsOwn = {"KERNEL32.DLL", "USER32.DLL", "SETUPAPI.DLL",
                                                   "HID.DLL", "MSVCRT.DLL"};
  kav::test::KavriloLibrary dll;
  const auto imported = kav::test::readImportedDlls(dll.handle());
  // With an empty list the loop below would pass without checking anything.
  EXPECT_FALSE(imported.empty());
  // Import names may come in either case: "KERNEL32.dll" is looked up as "KERNEL32.DLL".
  for (const auto& name : imported) EXPECT_EQ(windowsOwn.count(upper(name)), 1u) << name;
}

}  // namespace
