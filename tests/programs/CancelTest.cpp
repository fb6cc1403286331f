// A cancel while "Run Program" waits, end to end: the user presses Cancel on
// the modeless page of a setup, confirms, and reads "Setup cancelled". With
// ABORTONERROR the run ends there; without it the statement reports -314,
// ABORTEDONERROR becomes TRUE and the script goes on, and a later wait is
// cancelled at once without a second message. The program itself keeps
// running in both cases.
#include "ProgramsSupport.h"

#include "WindowDriver.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "script/Script.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

constexpr char kPage[] =
    "object Page: TForm\r\n  Caption = 'Working'\r\n  ClientWidth = 420\r\n  ClientHeight = 240\r\n"
    "  PixelsPerInch = 96\r\n"
    "  object btnCancel: TButton\r\n    Left = 335\r\n    Top = 200\r\n    Width = 75\r\n    Height = 23\r\n"
    "    Caption = 'Cancel'\r\n    Tag = 3\r\n    Cancel = True\r\n    TabOrder = 0\r\n  end\r\nend\r\n";

Stmt Write(const std::wstring& file, const std::wstring& text) { return {L"Write to Text File", {file, text, L"FALSE"}}; }

// Starts the setup, waits until its program runs (`running` is set), clicks
// the page's Cancel, confirms, acknowledges "Setup cancelled" and waits for
// the setup to end.
void CancelFromThePage(SetupSandbox& sandbox, const std::wstring& exe, HANDLE running) {
  DWORD processId = 0;
  HANDLE process = sandbox.Start(exe, L"", &processId);
  ASSERT_TRUE(process);
  HWND page = FindTopWindow(WindowQuery{L"Working", false, processId}, 30000);
  ASSERT_TRUE(page);
  ASSERT_EQ(WaitForSingleObject(running, 30000), WAIT_OBJECT_0);
  Click(RequireControl(page, L"Cancel"));
  MessageBoxSeen seen;
  ASSERT_TRUE(AnswerMessageBox(processId, seen, 30000, IDYES));
  ASSERT_TRUE(AnswerMessageBox(processId, seen, 30000, IDOK));
  EXPECT_EQ(seen.text, L"Setup cancelled");
  const RunResult run = SetupSandbox::Wait(process, 60000);
  EXPECT_FALSE(run.timedOut);
}

TEST(RunProgramCancel, CancelEndsTheRunOrMarksItAborted) {
  struct Case {
    const char* row;
    std::wstring abortOnError;
    std::wstring report;
  } cases[] = {
      {"abort on error", L"TRUE", L"<missing>"},
      {"carry on", L"FALSE", L"-314|TRUE|-314"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring name = UniqueName(L"qvcancelled") + L".exe";
    const std::wstring helper = CopyHelper(sandbox.Root() + L"bin", name);
    const std::wstring eventName = UniqueName(L"qv-running");
    UniqueHandle running(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    const std::wstring report = sandbox.Root() + L"report.txt";
    const std::wstring sleep = L"sleep 60000 0 " + eventName;
    const std::wstring exe = sandbox.Build(
        MakeScript({
            {L"Set Variable", {L"ABORTONERROR", c.abortOnError}},
            {L"Display Dialog", {L"Page", L"R", L"FALSE", L"", L"", L"FALSE"}},
            {L"Run Program", {helper, L"TRUE", sleep, L"TRUE", L"CODE"}},
            {L"Set Variable", {L"FIRST", L"$CODE$"}},
            // Still cancelled: the second wait ends at once, without a message.
            {L"Run Program", {helper, L"TRUE", L"sleep 60000 0", L"TRUE", L"CODE"}},
            Write(report, L"$FIRST$|$ABORTEDONERROR$|$CODE$"),
        }),
        {{L"Page.dfm", kPage}});
    CancelFromThePage(sandbox, exe, running.get());
    EXPECT_EQ(Joined(report), c.report);
    // The cancelled program is left running.
    EXPECT_TRUE(ProcessRunning(name));
    EndProcessesNamed(name);
  }
}

// A cancel while a light-mode package runs: the package keeps running, and
// the package file is its old self again at once.
TEST(RunProgramCancel, CancelledLightModePackageIsPutBack) {
  SetupSandbox sandbox;
  const std::wstring name = UniqueName(L"qvinner") + L".exe";
  const std::wstring helper = CopyHelper(sandbox.Root() + L"bin", name);
  const std::wstring eventName = UniqueName(L"qv-running");
  UniqueHandle running(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  // The package: only a script, which waits for the sleeping helper.
  const Script inner = MakeScript({{L"Run Program", {helper, L"TRUE", L"sleep 60000 0 " + eventName, L"TRUE", L""}}});
  const std::wstring package = sandbox.Build(inner, {}, L"pkg");
  const std::string bytes = WriteScript(inner);
  WriteWholeFile(package, bytes);
  DeleteFileW((FolderOf(package) + L"zel.lib").c_str());
  const std::wstring report = sandbox.Root() + L"report.txt";
  const std::wstring exe = sandbox.Build(
      MakeScript({
          {L"Set Variable", {L"ABORTONERROR", L"FALSE"}},
          {L"Display Dialog", {L"Page", L"R", L"FALSE", L"", L"", L"FALSE"}},
          {L"Run Light Mode Setup", {package, L"CODE", L"/s", L"TRUE"}},
          Write(report, L"$CODE$|$ABORTEDONERROR$"),
      }),
      {{L"Page.dfm", kPage}});
  CancelFromThePage(sandbox, exe, running.get());
  EXPECT_EQ(Joined(report), L"-314|TRUE");
  EXPECT_TRUE(ProcessRunning(L"pkg.exe"));
  EXPECT_EQ(ReadWholeFile(package), bytes);
  EXPECT_FALSE(FileExists(package + L".nox"));
  EndProcessesNamed(L"pkg.exe");
  EndProcessesNamed(name);
}

}  // namespace
}  // namespace qv::test
