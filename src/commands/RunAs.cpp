// "Run Program As" (as the current user, as another user or as the desktop
// user, on a `TRunAs` worker) and "Remote Run Program" (WMI on another
// computer). The starts that need another account or computer go through
// the program seams (ProgramSeams.h); the current user's start is
// CreateProcess here.
#include "commands/Programs.h"

#include "commands/ProgramSeams.h"
#include "common/CommandLineText.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Text.h"
#include "interpreter/Expansion.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"

#include <atomic>
#include <memory>

namespace qv {

namespace {

// The user name that selects a start as the desktop user rather than a named account; it is
// compared exactly, case included, with the expanded user parameter.
constexpr std::wstring_view kDesktopUser = L"$QIVA_UAC$";

}  // namespace

// Takes text with one entry a line and returns the environment block CreateProcessW expects: each
// non-empty piece between CR or LF characters is followed by a null, and one more null ends the
// block. For example, "A=1", a line break, then "B=2" becomes "A=1\0B=2\0\0". The empty piece
// between a CR and its LF is skipped, so CRLF text gives the same result.
std::wstring EnvironmentBlock(std::wstring_view lines) {
  const std::wstring text = NewlineTokensToBreaks(lines);
  std::wstring block;
  size_t pos = 0;
  // The comparison uses <= so that the piece after the last break is read, or the whole text when
  // there is no break; pos passes the size only after that piece.
  while (pos <= text.size()) {
    size_t end = text.find_first_of(L"\r\n", pos);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring_view entry = std::wstring_view(text).substr(pos, end - pos);
    if (!entry.empty()) {
      block += entry;
      block += L'\0';
    }
    pos = end + 1;
  }
  // The closing null is added only when there is at least one entry. An empty result means the
  // start has no environment of its own and inherits this process's.
  if (!block.empty()) block += L'\0';
  return block;
}

// Modes 1 to 4 are hidden, maximized, minimized, and minimized without activation. The statement
// passes 0 for text that is not a number, so that case, and any other number, shows the window
// normally.
WORD ShowCommandOfWindowMode(int mode) {
  switch (mode) {
    case 1: return SW_HIDE;
    case 2: return SW_SHOWMAXIMIZED;
    case 3: return SW_SHOWMINIMIZED;
    case 4: return SW_SHOWMINNOACTIVE;
    default: return SW_SHOWNORMAL;
  }
}

// Removes every backslash, wherever it appears, so "\\\\server" becomes "server".
std::wstring RemoteComputerName(std::wstring_view computer) {
  std::wstring name;
  for (const wchar_t ch : computer)
    if (ch != L'\\') name += ch;
  return name;
}

// Matches only the full DNS form, the computer name followed by a dot and the domain, compared
// without case; the bare computer name does not match.
bool IsThisComputerByDnsName(std::wstring_view computer, std::wstring_view computerName, std::wstring_view dnsDomain) {
  return EqualsNoCase(computer, std::wstring(computerName) + L"." + std::wstring(dnsDomain));
}

namespace {

// Shared between the statement and its worker through shared_ptr, so the worker can keep using it
// if the statement returns first. Only the worker writes code; the statement reads it after the
// wait.
struct RunAs {
  AccountStart start;
  bool desktopUser = false;
  bool otherUser = false;
  bool wait = true;
  std::shared_ptr<AccountStarter> accounts;
  std::atomic<int> code{kProcessNotCreated};
};

// The command line is copied because CreateProcessW takes a writable buffer. An empty environment
// or folder is passed as null, which inherits this process's values. The thread handle is closed
// at once, and StartedProcess takes ownership of the process handle.
StartedProcess StartAsCurrentUser(const AccountStart& start) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = start.show;
  PROCESS_INFORMATION info{};
  std::wstring commandLine = start.commandLine;
  StartedProcess started;
  const DWORD flags = CREATE_NEW_CONSOLE | (start.environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags,
                      start.environment.empty() ? nullptr : const_cast<wchar_t*>(start.environment.c_str()),
                      start.folder.empty() ? nullptr : start.folder.c_str(), &startup, &info)) {
    started.failure = kProcessNotCreated;
    return started;
  }
  CloseHandle(info.hThread);
  started.process.reset(info.hProcess);
  return started;
}

// Tries the desktop user first, then another user, then the current user. The result code is the
// starter's own failure code (kProcessNotCreated when it gives 0), STILL_ACTIVE when not waiting,
// or the exit code after the wait.
void RunAsBody(const std::shared_ptr<RunAs>& state, const std::stop_token& stop) {
  StartedProcess started = state->desktopUser ? state->accounts->StartAsDesktopUser(state->start)
                           : state->otherUser  ? state->accounts->StartAsUser(state->start)
                                               : StartAsCurrentUser(state->start);
  if (!started.process) {
    state->code = started.failure != 0 ? started.failure : kProcessNotCreated;
    return;
  }
  if (!state->wait) {
    state->code = static_cast<int>(STILL_ACTIVE);
    return;
  }
  // A stop request ends the wait without writing code, so it keeps its initial kProcessNotCreated.
  if (!WaitForProcessEnd(started.process.get(), stop)) return;
  DWORD exitCode = 0;
  state->code = GetExitCodeProcess(started.process.get(), &exitCode) ? static_cast<int>(exitCode) : kProcessNotCreated;
}

// The first call returns the size including the terminating null; the second returns the length
// without it, so the resize drops the null.
std::wstring CurrentFolder() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(length, L'\0');
  folder.resize(GetCurrentDirectoryW(length, folder.data()));
  return folder;
}

}  // namespace

// Parameters: program, working folder, arguments (paths), window mode
// (decimal), user name, password, domain (paths), exit-code variable (plain
// name, may be empty), wait (flag), environment (path, one entry a line).
void RunProgramAsStatement(StatementContext& c) {
  auto state = std::make_shared<RunAs>();
  const std::wstring program = c.PathParameter(1);
  const std::wstring folder = c.PathParameter(2);
  const std::wstring arguments = c.PathParameter(3);
  state->start.show = ShowCommandOfWindowMode(ParseInt32(c.Parameter(4)).value_or(0));
  state->start.user = c.PathParameter(5);
  state->start.password = c.PathParameter(6);
  state->start.domain = c.PathParameter(7);
  const std::wstring resultName = c.Parameter(8);
  state->wait = IsTrueFlag(c.Parameter(9));
  state->start.environment = EnvironmentBlock(c.PathParameter(10));
  // The desktop-user value takes precedence, and an empty user name means a start as the current
  // user.
  state->desktopUser = state->start.user == kDesktopUser;
  state->otherUser = !state->desktopUser && !state->start.user.empty();
  state->accounts = ProgramSeams().accounts;

  int exitCode = kProcessNotCreated;
  try {
    state->start.commandLine = ProgramWithTail(program, arguments);
  } catch (const Error& error) {
    // A program path that cannot be quoted starts nothing.
    ReportLastError(c, error.message());
    // The result variable still receives kProcessNotCreated, so a script can tell that nothing
    // started.
    if (!resultName.empty()) c.SetResult(resultName, ExitCodeText(exitCode));
    return;
  }

  // The working folder is current during the start and also goes to the start itself. The guard
  // restores the previous folder on every return, including the early return at the checkpoint.
  const std::wstring previous = CurrentFolder();
  if (!folder.empty()) {
    SetCurrentDirectoryW(folder.c_str());
    state->start.folder = folder;
  }
  const ScopeGuard restore([&previous] { SetCurrentDirectoryW(previous.c_str()); });

  WorkerThread worker;
  worker.Start([state](std::stop_token stop) { RunAsBody(state, stop); });
  WaitOptions options;
  options.scriptProgress = true;
  // When the checkpoint wait ends the statement, the result variable is left untouched.
  if (!WaitAtCheckpoint(c, worker, checkpoint::kRunAs, options)) return;
  // An abandoned worker is not joined; its lambda keeps its own copy of state alive.
  if (!worker.Abandoned()) worker.Join();
  // A cancel overrides whatever code the worker wrote.
  exitCode = IsCancelled(c.variables) ? kCancelledExitCode : state->code.load();
  if (!resultName.empty()) c.SetResult(resultName, ExitCodeText(exitCode));
}

// Parameters: program, arguments, user name, password, computer (paths),
// result variable (name).
void RemoteRunProgramStatement(StatementContext& c) {
  const std::wstring program = c.PathParameter(1);
  const std::wstring arguments = c.PathParameter(2);
  std::wstring user = c.PathParameter(3);
  std::wstring password = c.PathParameter(4);
  const std::wstring computer = RemoteComputerName(c.PathParameter(5));
  const std::wstring resultName = ReadVariableName(c.Parameter(6));

  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  GetComputerNameW(name, &size);
  wchar_t domain[256] = {};
  // The value is used only when it fits: a return of 0 means the variable is not set, and 256 or
  // more is the size needed for a value that did not fit.
  const DWORD domainLength = GetEnvironmentVariableW(L"USERDNSDOMAIN", domain, 256);
  // When the target is this computer by its DNS name, the credentials are cleared so the start
  // uses the current account.
  if (domainLength > 0 && domainLength < 256 && IsThisComputerByDnsName(computer, name, domain)) {
    user.clear();
    password.clear();
  }

  std::wstring outcome;
  try {
    // The result variable gets either the text the remote seam returns or the error message from
    // quoting or from the seam.
    outcome = ProgramSeams().remote->Create(computer, user, password, ProgramWithTail(program, arguments));
  } catch (const Error& error) {
    outcome = error.message();
  }
  if (!resultName.empty()) c.SetResult(resultName, outcome);
}

}  // namespace qv
