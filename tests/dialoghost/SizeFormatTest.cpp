/*
 * Tests that FormatSize shows a count in bytes below 1,048,576, in whole kilobytes below
 * 1,073,741,824 and in megabytes above that, with commas every three digits. They also check that
 * a SizeUnits value replaces the unit words, and that GroupDigits handles both ends of int64_t.
 */
#include "dialogs/SizeFormat.h"

#include "common/Text.h"

#include <gtest/gtest.h>

namespace qv::dialogs {
namespace {

TEST(SizeFormat, UnitsThresholdsAndGrouping) {
  struct Case {
    const char* name;
    int64_t bytes;
    const wchar_t* expected;
  };
  // Each case carries a name so a failure says which one broke. For example, 1048576 + 1023 =
  // 1,049,599 bytes, and 1,049,599 / 1024 = 1,024.999, which is cut down to 1,024 KB.
  const Case cases[] = {
      {"zero", 0, L"0 bytes"},
      {"three digits stay ungrouped", 999, L"999 bytes"},
      {"four digits grouped", 1000, L"1,000 bytes"},
      {"just below a megabyte stays in bytes", 1048575, L"1,048,575 bytes"},
      {"a megabyte is shown in kilobytes", 1048576, L"1,024 KB"},
      {"kilobytes are whole (division truncates)", 1048576 + 1023, L"1,024 KB"},
      {"just below a gigabyte", 1073741823, L"1,048,575 KB"},
      {"a gigabyte is shown in megabytes", 1073741824, L"1,024 MB"},
      {"large sizes grouped", int64_t{5} << 40, L"5,242,880 MB"},
      {"negative values are compared as they are", -5000000, L"-5,000,000 bytes"},
      {"negative small", -1, L"-1 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.expected) << c.name;
}

TEST(SizeFormat, TranslatedUnitWords) {
  // The units are given in the order bytes, kilobytes, megabytes, as the two expectations below
  // show.
  const SizeUnits units{L"Byte", L"kB", L"MB"};
  EXPECT_EQ(FormatSize(2048, units), L"2,048 Byte");
  EXPECT_EQ(FormatSize(2097152, units), L"2,048 kB");
}

TEST(SizeFormat, GroupingOfExtremes) {
  // The magnitude of INT64_MIN does not fit in int64_t, so this checks that both the sign and all
  // 19 digits come out.
  EXPECT_EQ(GroupDigits(INT64_MIN), L"-9,223,372,036,854,775,808");
  EXPECT_EQ(GroupDigits(INT64_MAX), L"9,223,372,036,854,775,807");
  EXPECT_EQ(GroupDigits(100000), L"100,000");
}

}  // namespace
}  // namespace qv::dialogs
