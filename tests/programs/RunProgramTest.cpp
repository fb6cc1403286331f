// "Run Program" end to end: real setups run silently under Wine start the
// helper program through the shell and report what came back.
#include "ProgramsSupport.h"

#include "common/Files.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

Stmt Write(const std::wstring& file, const std::wstring& text) { return {L"Write to Text File", {file, text, L"FALSE"}}; }
// Run Program: program, hide, arguments, wait, exit-code variable.
Stmt RunStmt(const std::wstring& program, const std::wstring& arguments, bool wait, const std::wstring& result,
         bool hide = true) {
  return {L"Run Program", {program, hide ? L"TRUE" : L"FALSE", arguments, wait ? L"TRUE" : L"FALSE", result}};
}

struct ExitCase {
  const char* row;
  std::wstring arguments;
  bool wait;
  bool hide;
  bool missingProgram;
  std::wstring expected;
};

// The exit code as the script reads it: the program's own when waiting
// (negative ones as negative numbers), the still-running code without the
// wait, -1 for a program the shell cannot start.
TEST(RunProgram, ReportsTheExitCode) {
  const ExitCase cases[] = {
      {"waits for exit code 7", L"exit 7", true, true, false, L"7"},
      {"shown window, waits", L"exit 7", true, false, false, L"7"},
      {"negative code", L"exit -2", true, true, false, L"-2"},
      {"no wait", L"sleep 2000 7", false, true, false, L"259"},
      {"missing program", L"exit 7", true, true, true, L"-1"},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring helper = CopyHelper(sandbox.Root() + L"tools", L"helper.exe");
    const std::wstring program = c.missingProgram ? sandbox.Root() + L"tools\\absent.exe" : helper;
    const std::wstring report = sandbox.Root() + L"report.txt";
    const std::wstring exe = sandbox.Build(MakeScript({
        RunStmt(program, c.arguments, c.wait, L"CODE", c.hide),
        Write(report, L"$CODE$"),
    }));
    const RunResult run = sandbox.Run(exe, L"/s");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Joined(report), c.expected);
  }
}

// Arguments reach the program as the author wrote them, spaces and quotes
// included, whatever the program's own path holds; the program runs in its
// own folder.
TEST(RunProgram, ArgumentsAndFolderArriveIntact) {
  SetupSandbox sandbox;
  const std::wstring folder = sandbox.Root() + L"my tools";
  const std::wstring helper = CopyHelper(folder, L"arg printer.exe");
  const std::wstring report = sandbox.Root() + L"args out.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
      {L"Set Variable", {L"WORDS", L"two words"}},
      RunStmt(helper, L"args \"" + report + L"\" \"$WORDS$\" plain \"say \\\"hi\\\"\"", true, L"CODE"),
      Write(sandbox.Root() + L"code.txt", L"$CODE$"),
  }));
  const RunResult run = sandbox.Run(exe, L"/s");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Joined(sandbox.Root() + L"code.txt"), L"0");
  std::vector<std::wstring> lines = Lines(report);
  if (!lines.empty() && lines[0].ends_with(L'\\')) lines[0].pop_back();
  const std::vector<std::wstring> expected = {folder, L"two words", L"plain", L"say \"hi\""};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qv::test
