/*
 * Checks the command-line quoting and splitting helpers against CommandLineToArgvW. Every argument
 * that QuoteArgument and BuildCommandLine write must come back unchanged from both the platform's
 * splitter and SplitCommandLine. Program paths are always quoted, and a path holding a quote is
 * refused.
 */
#include "common/CommandLineText.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "common/Error.h"

namespace qv {
namespace {

// What the platform's own splitter reads back from a command line.
std::vector<std::wstring> PlatformSplit(const std::wstring& line) {
  // CommandLineToArgvW puts the program at index 0, so the loop starts at 1 and returns only the
  // arguments. The returned array is freed as one LocalFree block.
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out;
  for (int i = 1; i < count; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

struct QuoteCase {
  const char* name;
  std::wstring argument;
  std::wstring written;
};

TEST(CommandLineText, ArgumentsComeBackExactly) {
  // Backslashes are doubled only where a quote follows them, and that includes the closing quote.
  // A trailing backslash therefore becomes two, a backslash before a quote becomes three
  // backslashes and the quote, and backslashes anywhere else stay as they are.
  const QuoteCase cases[] = {
      {"plain", L"/quiet", L"/quiet"},
      {"empty", L"", L"\"\""},
      {"space", L"C:\\Program Files\\App", L"\"C:\\Program Files\\App\""},
      {"trailing backslash", L"C:\\My Dir\\", L"\"C:\\My Dir\\\\\""},
      {"inner quote", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {"backslash before quote", L"a\\\"b", L"\"a\\\\\\\"b\""},
      {"backslashes alone stay", L"a\\\\b", L"a\\\\b"},
      {"tab", L"a\tb", L"\"a\tb\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteArgument(c.argument), c.written) << c.name;
    // The program path holds a space, so each line also starts with a quoted program. The extra
    // "next" argument checks that the case's argument does not swallow what follows it.
    const std::wstring line = BuildCommandLine(L"C:\\x y\\tool.exe", {c.argument, L"next"});
    const std::vector<std::wstring> expected{c.argument, L"next"};
    EXPECT_EQ(PlatformSplit(line), expected) << c.name;
    EXPECT_EQ(SplitCommandLine(line), expected) << c.name;
  }
}

TEST(CommandLineText, ProgramsAreAlwaysQuotedAndNeverHoldAQuote) {
  EXPECT_EQ(QuoteProgram(L"C:\\tool.exe"), L"\"C:\\tool.exe\"");
  EXPECT_EQ(ProgramWithTail(L"C:\\a b\\t.exe", L"/x \"y z\""), L"\"C:\\a b\\t.exe\" /x \"y z\"");
  EXPECT_EQ(ProgramWithTail(L"C:\\t.exe", L""), L"\"C:\\t.exe\"");
  EXPECT_EQ(QuoteAlways(L"plain"), L"\"plain\"");
  // A quote inside a program path cannot be quoted away, so QuoteProgram throws Error instead of
  // returning text.
  EXPECT_THROW(QuoteProgram(L"C:\\a\" & evil.exe"), Error);
}

TEST(CommandLineText, SplitReadsAuthorWrittenTails) {
  const std::vector<std::wstring> expected{L"/x", L"y z", L"say \"hi\"", L""};
  // Inside quotes a doubled quote reads as one literal quote, and "" on its own is an empty
  // argument; both splitters must agree on this.
  const std::wstring line = L"\"C:\\a b\\t.exe\" /x \"y z\" \"say \"\"hi\"\"\" \"\"";
  EXPECT_EQ(SplitCommandLine(line), expected);
  EXPECT_EQ(PlatformSplit(line), expected);
}

}  // namespace
}  // namespace qv
