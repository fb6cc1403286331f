// "Check Process", "Terminate Process" and "Terminate Program" end to end:
// the test starts helper processes of names and window titles its own, a
// setup checks and ends them, and the test sees how they ended.
#include "ProgramsSupport.h"

#include "common/Handles.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

Stmt Write(const std::wstring& file, const std::wstring& text) { return {L"Write to Text File", {file, text, L"FALSE"}}; }

// A helper that sleeps under a name of its own, started by the test; the
// constructor returns once it runs.
struct Sleeper {
  std::wstring name;
  std::wstring path;
  UniqueHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::wstring eventName;
  std::unique_ptr<HelperProcess> process;

  Sleeper(SetupSandbox& sandbox, const std::wstring& stem) {
    name = UniqueName(stem) + L".exe";
    path = CopyHelper(sandbox.Root() + L"bin", name);
    eventName = UniqueName(L"qv-ready");
    ready.reset(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    process = std::make_unique<HelperProcess>(L"\"" + path + L"\" sleep 60000 0 " + eventName);
    EXPECT_EQ(WaitForSingleObject(ready.get(), 30000), WAIT_OBJECT_0);
  }
};

std::wstring Upper(std::wstring text) {
  for (wchar_t& ch : text) ch = static_cast<wchar_t>(towupper(ch));
  return text;
}

// Names compare as file names without case, never with a folder; a name
// that runs nowhere is not found and counts as ended; a running one is
// ended by force (exit code 1) and then no longer found.
TEST(Processes, CheckAndTerminateByExecutableName) {
  SetupSandbox sandbox;
  Sleeper sleeper(sandbox, L"qvsleeper");
  const std::wstring absent = UniqueName(L"qvabsent") + L".exe";
  const std::wstring report = sandbox.Root() + L"report.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
      {L"Check Process", {Upper(sleeper.name), L"BYNAME"}},
      {L"Check Process", {sleeper.path, L"BYPATH"}},
      {L"Check Process", {absent, L"ABSENT"}},
      {L"Terminate Process", {absent, L"ENDABSENT"}},
      {L"Terminate Process", {sleeper.name, L"ENDED"}},
      {L"Check Process", {sleeper.name, L"AFTER"}},
      Write(report, L"$BYNAME$|$BYPATH$|$ABSENT$|$ENDABSENT$|$ENDED$|$AFTER$"),
  }));
  const RunResult run = sandbox.Run(exe, L"/s");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Joined(report), L"TRUE|FALSE|FALSE|TRUE|TRUE|FALSE");
  ASSERT_TRUE(sleeper.process->Ended(10000));
  EXPECT_EQ(sleeper.process->ExitCode(), 1u);
}

// A setup sees itself running, but one named like the process it ends does
// not end itself.
TEST(Processes, TheSetupFindsItselfButNeverEndsItself) {
  SetupSandbox sandbox;
  const std::wstring name = UniqueName(L"qvtwin");
  const std::wstring report = sandbox.Root() + L"report.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
      {L"Check Process", {name + L".exe", L"RUNNING"}},
      {L"Terminate Process", {name + L".exe", L"ENDED"}},
      Write(report, L"$RUNNING$|$ENDED$"),
  }), {}, name);
  const RunResult run = sandbox.Run(exe, L"/s");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Joined(report), L"TRUE|TRUE");
}

struct WindowCase {
  const char* row;
  bool byTitle;
  bool byClass;
  bool closed;
};

// The window whose title and class hold the texts is asked to close; with
// both texts empty nothing is closed.
TEST(Processes, TerminateProgramClosesTheMatchingWindow) {
  const WindowCase cases[] = {
      {"title and class", true, true, true},
      {"title only", true, false, true},
      {"class only", false, true, true},
      {"neither", false, false, false},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring helper = CopyHelper(sandbox.Root() + L"bin", L"owner.exe");
    const std::wstring title = UniqueName(L"Helper Window");
    const std::wstring windowClass = UniqueName(L"QvHelperClass");
    const std::wstring eventName = UniqueName(L"qv-window");
    UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    HelperProcess owner(L"\"" + helper + L"\" window \"" + title + L"\" " + windowClass + L" " + eventName);
    ASSERT_EQ(WaitForSingleObject(ready.get(), 30000), WAIT_OBJECT_0);
    // Parts of the texts, as authors write them.
    const std::wstring exe = sandbox.Build(MakeScript({
        {L"Terminate Program", {c.byTitle ? title.substr(7) : L"", c.byClass ? windowClass.substr(2) : L""}},
    }));
    const RunResult run = sandbox.Run(exe, L"/s");
    ASSERT_FALSE(run.timedOut);
    if (c.closed) {
      ASSERT_TRUE(owner.Ended(10000));
      EXPECT_EQ(owner.ExitCode(), 5u);
    } else {
      EXPECT_FALSE(owner.Ended(0));
    }
  }
}

}  // namespace
}  // namespace qv::test
