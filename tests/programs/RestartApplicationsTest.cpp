// "Restart Applications" end to end. The sequence of restart manager calls
// is proved against a stand-in library of ours (fixtures/QvRestartStandIn),
// bound by name exactly as the system's library is; Wine's own library
// (empty lists) shows that the two phases work against the real thing.
#include "ProgramsSupport.h"

#include "common/Files.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

Stmt Write(const std::wstring& file, const std::wstring& text) { return {L"Write to Text File", {file, text, L"FALSE"}}; }
// Restart Applications: shut down, files, force, (not read), result.
Stmt Restart(bool shutdown, const std::wstring& files, bool force) {
  return {L"Restart Applications",
          {shutdown ? L"TRUE" : L"FALSE", files, force ? L"TRUE" : L"FALSE", L"", L"$RM$"}};
}

struct SequenceCase {
  const char* row;
  std::wstring fail;  // QV_RM_FAIL
  bool force;
  std::wstring windows;  // QV_STANDIN_WINDOWS
  std::wstring calls;
  std::wstring results;  // first phase | after the second phase | progress
};

TEST(RestartApplications, SessionRegisterShutdownRestartSequence) {
  const SequenceCase cases[] = {
      {"both phases", L"", false, L"",
       L"start 0|register 4242 [C:\\app\\a.dll] [C:\\app\\b b.exe]|shutdown 4242 flags 16|restart 4242|end 4242",
       L"4242|4242|100"},
      {"forced shutdown", L"", true, L"",
       L"start 0|register 4242 [C:\\app\\a.dll] [C:\\app\\b b.exe]|shutdown 4242 flags 1|restart 4242|end 4242",
       L"4242|4242|100"},
      {"registration fails", L"register", false, L"",
       L"start 0|register 4242 [C:\\app\\a.dll] [C:\\app\\b b.exe]|end 4242", L"ERROR|ERROR|0"},
      {"shutdown fails: what was closed comes back", L"shutdown", false, L"",
       L"start 0|register 4242 [C:\\app\\a.dll] [C:\\app\\b b.exe]|shutdown 4242 flags 16|restart 4242|end 4242",
       L"ERROR|ERROR|100"},
      {"no session", L"start", false, L"", L"start 5", L"ERROR|ERROR|0"},
      {"before Vista", L"", false, L"5", L"<missing>", L"NONVISTA|NONVISTA|0"},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring log = sandbox.Root() + L"rm.log";
    const std::wstring report = sandbox.Root() + L"report.txt";
    const ScopedEnvironment library(L"QV_RESTART_LIBRARY", OutputPath(L"qv_restart_standin.dll"));
    const ScopedEnvironment logSetting(L"QV_RM_LOG", log);
    const ScopedEnvironment failSetting(L"QV_RM_FAIL", c.fail);
    const ScopedEnvironment windows(L"QV_STANDIN_WINDOWS", c.windows);
    const std::wstring exe = BuildWithStandIns(sandbox, MakeScript({
        Restart(true, L"C:\\app\\a.dll$NEWLINE$C:\\app\\b b.exe", c.force),
        {L"Set Variable", {L"FIRST", L"$RM$"}},
        Restart(false, L"", false),
        Write(report, L"$FIRST$|$RM$|$QIVA_thProgress$"),
    }));
    const RunResult run = sandbox.Run(exe, L"/s");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(Joined(log), c.calls);
    EXPECT_EQ(Joined(report), c.results);
  }
}

// Wine's own restart manager: the first phase opens a session although no
// application uses the files, and the second phase closes it.
TEST(RestartApplications, SystemLibraryGivesASessionHandle) {
  SetupSandbox sandbox;
  const std::wstring report = sandbox.Root() + L"report.txt";
  WriteWholeFile(sandbox.Root() + L"unused.dll", "x");
  const std::wstring exe = sandbox.Build(MakeScript({
      Restart(true, sandbox.Root() + L"unused.dll", false),
      {L"Set Variable", {L"FIRST", L"$RM$"}},
      Restart(false, L"", false),
      Write(report, L"$FIRST$"),
  }));
  const RunResult run = sandbox.Run(exe, L"/s");
  ASSERT_FALSE(run.timedOut);
  const std::wstring handle = Joined(report);
  EXPECT_FALSE(handle.empty());
  EXPECT_EQ(handle.find_first_not_of(L"0123456789"), std::wstring::npos) << handle;
}

}  // namespace
}  // namespace qv::test
