// The plain text work inside the program statements: executable names,
// environment blocks, window modes, remote computer names and the files of
// the restart manager.
#include "commands/Programs.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Whole strings are compared, so a full path never equals its bare file name and a prefix never
// matches; only ASCII letters fold, so U+00C9 and U+00E9 stay different.
TEST(ProgramPieces, ExecutableNamesCompareAsciiWithoutCase) {
  struct Case {
    const char* row;
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } cases[] = {
      {"case", L"NOTEPAD.EXE", L"notepad.exe", true},
      {"folder is not a name", L"C:\\Windows\\notepad.exe", L"notepad.exe", false},
      {"prefix", L"note", L"notepad.exe", false},
      {"non-ASCII letters keep their case", L"\u00C9DIT.EXE", L"\u00E9dit.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameExecutableName(c.a, c.b), c.same) << c.row;
}

TEST(ProgramPieces, EnvironmentBlockHasOneEntryPerLine) {
  // The expected blocks get explicit lengths because a wide literal would stop at its first null;
  // 21 is "A=1", "B=two words" and "C=3" with their terminators (4+12+4) plus the closing null,
  // and 9 is 4+4+1, since the empty line between the two tokens is dropped; empty input gives an
  // empty block, not a lone terminator.
  struct Case {
    const char* row;
    std::wstring lines;
    std::wstring block;
  } cases[] = {
      {"empty keeps the inherited environment", L"", L""},
      {"line breaks", L"A=1\r\nB=two words\nC=3", std::wstring(L"A=1\0B=two words\0C=3\0\0", 21)},
      {"newline tokens and empty lines", L"A=1$NEWLINE$$NEWLINE$B=2", std::wstring(L"A=1\0B=2\0\0", 9)},
  };
  for (const Case& c : cases) EXPECT_EQ(EnvironmentBlock(c.lines), c.block) << c.row;
}

// Modes 0 to 4 each have their own show command, and any other value, here 9, falls back to
// SW_SHOWNORMAL.
TEST(ProgramPieces, WindowModes) {
  const std::pair<int, WORD> cases[] = {{0, SW_SHOWNORMAL},    {1, SW_HIDE},           {2, SW_SHOWMAXIMIZED},
                                        {3, SW_SHOWMINIMIZED}, {4, SW_SHOWMINNOACTIVE}, {9, SW_SHOWNORMAL}};
  for (const auto& [mode, show] : cases) EXPECT_EQ(ShowCommandOfWindowMode(mode), show) << mode;
}

// The leading backslashes are stripped; only the full host name plus "." plus the domain, compared
// without case, counts as this computer, so the bare "PC1" does not.
TEST(ProgramPieces, RemoteComputerNames) {
  EXPECT_EQ(RemoteComputerName(L"\\\\SERVER"), L"SERVER");
  EXPECT_TRUE(IsThisComputerByDnsName(L"pc1.corp.example", L"PC1", L"CORP.EXAMPLE"));
  EXPECT_FALSE(IsThisComputerByDnsName(L"PC1", L"PC1", L"CORP.EXAMPLE"));
  EXPECT_FALSE(IsThisComputerByDnsName(L"pc2.corp.example", L"PC1", L"CORP.EXAMPLE"));
}

// Only a path under the given Windows folder's System32, matched without case, becomes sysnative,
// and only when the flag is true; "D:\app\system32" is left alone, and the "$NEWLINE$" before a
// CRLF adds no empty entry, so three paths come back.
TEST(ProgramPieces, RestartPathsMapTheSystemFolderOnlyWhenAsked) {
  const std::wstring lines = L"C:\\WINDOWS\\System32\\a.dll\r\nD:\\app\\system32\\b.dll$NEWLINE$\r\nC:\\Windows\\c.dll";
  const std::vector<std::wstring> mapped = {L"C:\\Windows\\sysnative\\a.dll", L"D:\\app\\system32\\b.dll",
                                            L"C:\\Windows\\c.dll"};
  const std::vector<std::wstring> kept = {L"C:\\WINDOWS\\System32\\a.dll", L"D:\\app\\system32\\b.dll",
                                          L"C:\\Windows\\c.dll"};
  EXPECT_EQ(RestartPaths(lines, L"C:\\Windows", true), mapped);
  EXPECT_EQ(RestartPaths(lines, L"C:\\Windows", false), kept);
}

}  // namespace
}  // namespace qv
