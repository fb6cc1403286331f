// The texts the file statements hand to the script, and the path check that
// keeps "Delete Files Recursive" off roots, tested directly.
#include "commands/FileCommands.h"
#include "commands/FileListing.h"
#include "common/Error.h"
#include "native/Policies.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(FileTexts, BarListQuotesItemsWithSpacesQuotesAndBars) {
  struct Case {
    const char* name;
    std::vector<std::wstring> items;
    std::wstring joined;
  };
  // Items containing a space, a quote or a bar are quoted, with inner quotes doubled; a comma
  // alone needs no quotes.
  const Case cases[] = {
      {"empty list", {}, L""},
      {"plain items", {L"C:\\d\\s\\b.txt", L"C:\\d\\s", L"C:\\d\\a.txt"}, L"C:\\d\\s\\b.txt|C:\\d\\s|C:\\d\\a.txt"},
      {"space", {L"C:\\My Files\\a.txt", L"C:\\b"}, L"\"C:\\My Files\\a.txt\"|C:\\b"},
      {"inner quote doubled", {L"C:\\a\"b"}, L"\"C:\\a\"\"b\""},
      {"bar inside an item", {L"x|y", L"z"}, L"\"x|y\"|z"},
      {"comma needs no quotes", {L"a,b"}, L"a,b"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinBarList(c.items), c.joined) << c.name;
}

TEST(FileTexts, DeletionRefusesEmptyRelativeAndRootPaths) {
  struct Case {
    const wchar_t* path;
    bool refused;
  };
  const Case cases[] = {
      {L"", true},
      {L"*.*", true},
      {L"sub\\*.*", true},
      {L"C:sub\\*.*", true},
      {L"\\sub\\*.*", true},
      {L"C:\\", true},
      {L"C:\\*.*", true},
      {L"C:\\d", true},  // the folder is C:\ and "d" only a mask
      {L"C:\\d\\..\\*.*", true},
      {L"C:/*", true},
      {L"\\\\server\\share\\*.*", true},
      {L"\\\\server\\share", true},
      {L"\\\\?\\C:\\*", true},
      {L"\\\\?\\UNC\\server\\share\\*", true},
      {L"C:\\d\\*.*", false},
      {L"C:\\d\\e\\..\\*.txt", false},
      {L"\\\\server\\share\\d\\*.*", false},
      {L"\\\\?\\C:\\d\\*", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeletionRefusal(c.path).has_value(), c.refused) << std::string(c.path, c.path + wcslen(c.path));
}

TEST(FileTexts, DiskSpaceIsExactBeyond32Bits) {
  struct Case {
    const char* name;
    DiskSpace space;
    bool free;
    std::wstring text;
  };
  // For example, 0x3'8000'0000 is 15032385536. The flag picks the free value when true and the
  // total when false, and a failed query gives "0" whatever the numbers are.
  const Case cases[] = {
      {"free above 4 GB", {true, 0x1'0000'0001ull, 0x2'0000'0000ull}, true, L"4294967297"},
      {"total above 4 GB", {true, 5, 0x3'8000'0000ull}, false, L"15032385536"},
      {"free exactly 4 GB", {true, 0x1'0000'0000ull, 0}, true, L"4294967296"},
      {"total near the top", {true, 0, 0xFFFF'FFFF'FFFF'FFFFull}, false, L"18446744073709551615"},
      {"query failed", {false, 7, 7}, true, L"0"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiskSpaceText(c.space, c.free), c.text) << c.name;
}

TEST(FileTexts, VersionTextIsFourUnsignedParts) {
  native::FileVersion none;
  EXPECT_EQ(VersionText(none), L"0.0.0.0");
  native::FileVersion high;
  high.part[0] = 65535;
  high.part[1] = 32768;
  high.part[2] = 0;
  high.part[3] = 7;
  EXPECT_EQ(VersionText(high), L"65535.32768.0.7");
  // The second parts decide the order, since 32768 is greater than 32767, before the third part is
  // ever compared.
  EXPECT_GT(VersionPartsOf(high), VersionPartsOf(L"65535.32767.99999"));
}

TEST(FileTexts, ReferenceVersionsReadAsConditionsDo) {
  native::FileVersion v;
  v.part[0] = 1;
  v.part[1] = 2;
  v.part[2] = 3;
  v.part[3] = 4;
  struct Case {
    const wchar_t* reference;
    bool fileIsNewer;
  };
  // A non-number in the fourth part or an empty reference still leaves the file newer, as does a
  // fifth part; a non-number in the second part throws instead.
  const Case cases[] = {
      {L"1.2.3.4", false}, {L"1.2.3", true},  {L"1.10", false}, {L"1.2.3.5", false},
      {L"1.2.3.x", true},  {L"", true},       {L"2", false},    {L"1.2.3.4.5", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VersionPartsOf(v) > VersionPartsOf(c.reference), c.fileIsNewer)
        << std::string(c.reference, c.reference + wcslen(c.reference));
  EXPECT_THROW(VersionPartsOf(L"1.x.3"), Error);
}

}  // namespace
}  // namespace qv
