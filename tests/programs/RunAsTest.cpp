// "Run Program As" and "Remote Run Program" end to end. The current user's
// start runs for real; the starts as another user, as the desktop user and
// on another computer go to the stand-ins of the test stub, which record
// what the engine asked for (and, for accounts, start the program as the
// current user so that waiting and exit codes are real).
#include "ProgramsSupport.h"

#include "commands/ProgramSeams.h"
#include "common/Files.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

Stmt Write(const std::wstring& file, const std::wstring& text) { return {L"Write to Text File", {file, text, L"FALSE"}}; }
// Run Program As: program, folder, arguments, window mode, user, password,
// domain, exit-code variable, wait, environment.
Stmt RunAs(const std::wstring& program, const std::wstring& folder, const std::wstring& arguments,
           const std::wstring& user, const std::wstring& environment = L"", const std::wstring& wait = L"TRUE") {
  return {L"Run Program As",
          {program, folder, arguments, L"1", user, L"secret", L"CORP", L"CODE", wait, environment}};
}

struct AccountCase {
  const char* row;
  std::wstring user;
  std::wstring failure;   // QV_STANDIN_FAIL
  std::wstring code;
  std::wstring recorded;  // the stand-in's kind, empty when it was not asked
};

// Who starts the program decides which start is used; the program's exit
// code or the start failure's negative code comes back.
TEST(RunProgramAs, StartsAsTheCurrentUserAnotherUserOrTheDesktopUser) {
  const AccountCase cases[] = {
      {"current user", L"", L"", L"7", L""},
      {"another user", L"alice", L"", L"7", L"user"},
      {"desktop user", L"$QIVA_UAC$", L"", L"7", L"desktop"},
      {"logon service missing", L"alice", L"-1", L"-1", L"user"},
      {"shell process not opened", L"$QIVA_UAC$", L"-7", L"-7", L"desktop"},
      {"shell token not duplicated", L"$QIVA_UAC$", L"-9", L"-9", L"desktop"},
      {"process not created", L"alice", L"-11", L"-11", L"user"},
  };
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring helper = CopyHelper(sandbox.Root() + L"my tools", L"helper.exe");
    const std::wstring log = sandbox.Root() + L"standin.log";
    const std::wstring report = sandbox.Root() + L"report.txt";
    const ScopedEnvironment logSetting(L"QV_STANDIN_LOG", log);
    const ScopedEnvironment failSetting(L"QV_STANDIN_FAIL", c.failure);
    const std::wstring exe = BuildWithStandIns(sandbox, MakeScript({
        RunAs(helper, sandbox.Root(), L"exit 7", c.user),
        Write(report, L"$CODE$"),
    }));
    const RunResult run = sandbox.Run(exe, L"/s");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(Joined(report), c.code);
    if (c.recorded.empty()) {
      EXPECT_FALSE(FileExists(log));
      continue;
    }
    // kind|command line|folder|show|user|domain|password|environment
    EXPECT_EQ(Joined(log), c.recorded + L"|\"" + helper + L"\" exit 7|" + sandbox.Root() + L"|0|" + c.user +
                               L"|CORP|secret|");
  }
}

// The current user's start for real: arguments with spaces, the working
// folder and an environment of the script's own; a program that cannot be
// started gives -11.
TEST(RunProgramAs, CurrentUserGetsArgumentsFolderAndEnvironment) {
  SetupSandbox sandbox;
  const std::wstring helper = CopyHelper(sandbox.Root() + L"my tools", L"helper.exe");
  const std::wstring work = sandbox.Root() + L"work place";
  CreateFolders(work);
  const std::wstring argsOut = sandbox.Root() + L"args.txt";
  const std::wstring envOut = sandbox.Root() + L"env.txt";
  const std::wstring report = sandbox.Root() + L"report.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
      RunAs(helper, work, L"args \"" + argsOut + L"\" \"a b\" c", L""),
      {L"Set Variable", {L"FIRST", L"$CODE$"}},
      RunAs(helper, L"", L"env \"" + envOut + L"\" QVONE QVTWO PATH", L"", L"QVONE=1$NEWLINE$QVTWO=two words"),
      {L"Set Variable", {L"SECOND", L"$CODE$"}},
      RunAs(sandbox.Root() + L"absent.exe", L"", L"", L""),
      Write(report, L"$FIRST$|$SECOND$|$CODE$"),
  }));
  const RunResult run = sandbox.Run(exe, L"/s");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Joined(report), L"0|0|-11");
  std::vector<std::wstring> args = Lines(argsOut);
  if (!args.empty() && args[0].ends_with(L'\\')) args[0].pop_back();
  EXPECT_EQ(args, (std::vector<std::wstring>{work, L"a b", L"c"}));
  EXPECT_EQ(Joined(envOut), L"QVONE=1|QVTWO=two words|PATH!");
}

// Wine's own logon start (no stand-in): it cannot log another user on, and
// the statement reports the failed start instead of running the program.
TEST(RunProgramAs, SystemLogonFailureIsReported) {
  SetupSandbox sandbox;
  const std::wstring helper = CopyHelper(sandbox.Root() + L"bin", L"helper.exe");
  const std::wstring report = sandbox.Root() + L"report.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
      RunAs(helper, L"", L"exit 7", L"qv-nobody"),
      Write(report, L"$CODE$"),
  }));
  const RunResult run = sandbox.Run(exe, L"/s");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Joined(report), L"-11");
}

// The computer loses its backslashes; its DNS name (this computer + the
// user's DNS domain) drops the credentials; the command line quotes the
// program; the stand-in's failure text is the result, success the empty text.
TEST(RemoteRunProgram, AsksWmiWithTheQuotedCommandLine) {
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  GetComputerNameW(computer, &size);
  struct Case {
    const char* row;
    std::wstring computer;
    std::wstring error;
    std::wstring recorded;
  } cases[] = {
      {"another computer", L"\\\\SERVER7", L"",
       L"remote|SERVER7|alice|secret|\"C:\\Program Files\\Tool\\tool.exe\" /x \"a b\""},
      {"this computer by DNS name", std::wstring(computer) + L".corp.example", L"",
       L"remote|" + std::wstring(computer) + L".corp.example|||\"C:\\Program Files\\Tool\\tool.exe\" /x \"a b\""},
      {"failure", L"SERVER7", L"Access is denied.",
       L"remote|SERVER7|alice|secret|\"C:\\Program Files\\Tool\\tool.exe\" /x \"a b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring log = sandbox.Root() + L"standin.log";
    const std::wstring report = sandbox.Root() + L"report.txt";
    const ScopedEnvironment logSetting(L"QV_STANDIN_LOG", log);
    const ScopedEnvironment errorSetting(L"QV_STANDIN_REMOTE_ERROR", c.error);
    const ScopedEnvironment domain(L"USERDNSDOMAIN", L"CORP.EXAMPLE");
    const std::wstring exe = BuildWithStandIns(sandbox, MakeScript({
        {L"Set Variable", {L"OUTCOME", L"unchanged"}},
        {L"Remote Run Program",
         {L"C:\\Program Files\\Tool\\tool.exe", L"/x \"a b\"", L"alice", L"secret", c.computer, L"$OUTCOME$"}},
        Write(report, L"[$OUTCOME$]"),
    }));
    const RunResult run = sandbox.Run(exe, L"/s");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(Joined(log), c.recorded);
    EXPECT_EQ(Joined(report), L"[" + c.error + L"]");
  }
}

// The real WMI call: another computer cannot be reached here, and the
// result says so instead of being empty.
TEST(RemoteRunProgram, UnreachableComputerGivesItsError) {
  SetupSandbox sandbox;
  const std::wstring report = sandbox.Root() + L"report.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
      {L"Remote Run Program", {L"C:\\tool.exe", L"", L"", L"", L"NO-SUCH-HOST-QV", L"OUTCOME"}},
      Write(report, L"[$OUTCOME$]"),
  }));
  const RunResult run = sandbox.Run(exe, L"/s", 120000);
  ASSERT_FALSE(run.timedOut);
  const std::wstring text = Joined(report);
  EXPECT_NE(text, L"[]");
  EXPECT_NE(text, L"<missing>");
}

}  // namespace
}  // namespace qv::test
