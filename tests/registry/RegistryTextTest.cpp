// The text forms of registry data and of the environment block.
#include "commands/RegistryText.h"

#include "common/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

// The raw bytes of the wide characters, with no terminator added. A "\0"sv literal keeps its
// embedded NULs, so Units(L"abc\0"sv) has 4 units, 8 bytes.
std::vector<BYTE> Units(std::wstring_view text) {
  const auto* p = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(p, p + text.size() * sizeof(wchar_t));
}

struct DataCase {
  const char* row;
  DWORD type;
  std::vector<BYTE> data;
  // std::nullopt means the type must have no text form at all.
  std::optional<std::wstring> text;
};

TEST(RegistryDataText, EachTypeHasItsForm) {
  using namespace std::string_view_literals;
  // {'a', 0, 'b'} is one whole wide character and a lone byte, giving "a". The short DWORD {0x01,
  // 0x01} reads as 0x0101 = 257. {0, 0, 0, 0x80} is 0x80000000 and must come out signed as
  // -2147483648.
  const DataCase cases[] = {
      {"string with its terminator", REG_SZ, Units(L"abc\0"sv), L"abc"},
      {"string stored without a terminator", REG_SZ, Units(L"abc"sv), L"abc"},
      {"string with an odd trailing byte", REG_SZ, {'a', 0, 'b'}, L"a"},
      {"string ends at its first NUL", REG_SZ, Units(L"ab\0cd\0"sv), L"ab"},
      {"empty data", REG_SZ, {}, L""},
      {"expandable string as stored", REG_EXPAND_SZ, Units(L"%TEMP%\\x\0"sv), L"%TEMP%\\x"},
      {"32-bit number", REG_DWORD, {0x2A, 0, 0, 0}, L"42"},
      {"32-bit number with its top bit", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, L"-1"},
      {"32-bit number, lowest", REG_DWORD, {0, 0, 0, 0x80}, L"-2147483648"},
      {"32-bit number stored short", REG_DWORD, {0x01, 0x01}, L"257"},
      {"binary", REG_BINARY, {0x01, 0xAB, 0x00, 0xF0}, L"01AB00F0"},
      {"binary, no bytes", REG_BINARY, {}, L""},
      {"multi-string", REG_MULTI_SZ, Units(L"a\0b\0\0"sv), L"a$NEWLINE$b"},
      {"multi-string without its closing NUL", REG_MULTI_SZ, Units(L"a\0b"sv), L"a$NEWLINE$b"},
      {"multi-string ends at an empty string", REG_MULTI_SZ, Units(L"a\0\0b\0\0"sv), L"a"},
      {"multi-string of none", REG_MULTI_SZ, Units(L"\0"sv), L""},
      {"multi-string, no data", REG_MULTI_SZ, {}, L""},
      {"64-bit number", REG_QWORD, {1, 0, 0, 0, 2, 0, 0, 0}, std::nullopt},
      {"big-endian 32-bit number", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, std::nullopt},
      {"no type", REG_NONE, {1}, std::nullopt},
      {"link", REG_LINK, Units(L"x"sv), std::nullopt},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(RegistryDataText(c.type, c.data), c.text);
  }
}

TEST(RegistryDataText, LongDataIsWhole) {
  const std::wstring text(100000, L'x');
  // 100,000 characters with no terminator at all must come back whole.
  EXPECT_EQ(RegistryDataText(REG_SZ, Units(text)), text);
  const std::vector<BYTE> bytes(70000, 0xC3);
  const std::optional<std::wstring> hex = RegistryDataText(REG_BINARY, bytes);
  ASSERT_TRUE(hex);
  // 70,000 bytes give 2 × 70,000 = 140,000 digits, each pair "C3".
  EXPECT_EQ(hex->size(), 140000u);
  EXPECT_EQ(hex->find_first_not_of(L"C3"), std::wstring::npos);
  // Two items of 40,000 characters each, joined by one $NEWLINE$.
  std::wstring block = std::wstring(40000, L'a') + L'\0' + std::wstring(40000, L'b') + L'\0' + L'\0';
  EXPECT_EQ(RegistryDataText(REG_MULTI_SZ, Units(block)),
            std::wstring(40000, L'a') + L"$NEWLINE$" + std::wstring(40000, L'b'));
}

TEST(EnvironmentBlockText, EntriesJoinedWithNewlineTokens) {
  using namespace std::string_view_literals;
  // The "=C:=" entry is kept as it is, and the text ends at the double NUL.
  const std::wstring_view block = L"=C:=C:\\dir\0A=1\0PATH=C:\\x;C:\\y\0\0"sv;
  EXPECT_EQ(EnvironmentBlockText(block.data()), L"=C:=C:\\dir$NEWLINE$A=1$NEWLINE$PATH=C:\\x;C:\\y");
  EXPECT_EQ(EnvironmentBlockText(L"\0\0"), L"");
  // A null block gives "", like an empty one.
  EXPECT_EQ(EnvironmentBlockText(nullptr), L"");
}

}  // namespace
}  // namespace qv
