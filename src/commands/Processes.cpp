// "Check Process", "Terminate Process" and "Terminate Program": running
// processes found by their executable's file name, ended with
// TerminateProcess (nothing is ever run inside another process), and
// programs asked to close through their top-level windows.
//
// The engine's own process is never a match: a setup named like the
// program it is meant to end (two "setup.exe") must not end itself, and
// closing windows by a title the setup's own dialogs also carry must not
// close the setup.
#include "commands/Programs.h"

#include "common/Handles.h"
#include "interpreter/Statements.h"

#include <tlhelp32.h>

#include <optional>

namespace qv {

bool SameExecutableName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](wchar_t ch) { return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - L'a' + L'A') : ch; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

namespace {

// The exit code of a process ended by "Terminate Process": a failure, as
// the process did not end by itself.
constexpr UINT kTerminatedExitCode = 1;
constexpr DWORD kTerminateWaitMs = 3141;

// The first process whose executable file name is `name`; the engine's own
// process counts only when `includeSelf` is set (a setup asks about itself,
// but never ends itself).
std::optional<DWORD> FindProcess(std::wstring_view name, bool includeSelf = false) {
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if ((includeSelf || entry.th32ProcessID != self) && SameExecutableName(entry.szExeFile, name)) return entry.th32ProcessID;
  return std::nullopt;
}

// The debug privilege opens processes of other users; without it the open
// may still succeed for the engine's own user.
void EnableDebugPrivilege() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid))
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
}

bool EndProcess(DWORD processId) {
  EnableDebugPrivilege();
  const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
  if (!process) return false;
  if (!TerminateProcess(process.get(), kTerminatedExitCode)) return false;
  WaitForSingleObject(process.get(), kTerminateWaitMs);
  return true;
}

std::wstring ClassNameOf(HWND window) {
  wchar_t name[257] = {};
  return std::wstring(name, static_cast<size_t>(GetClassNameW(window, name, 257)));
}

std::wstring TitleOf(HWND window) {
  std::wstring title(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(static_cast<size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

// The first top-level window, in the desktop's order, of another process
// whose class name holds `className` and whose title holds `title`.
HWND FindProgramWindow(std::wstring_view title, std::wstring_view className) {
  const DWORD self = GetCurrentProcessId();
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == self) continue;
    if (ClassNameOf(window).find(className) == std::wstring::npos) continue;
    if (TitleOf(window).find(title) == std::wstring::npos) continue;
    return window;
  }
  return nullptr;
}

}  // namespace

// Parameters: executable file name (value), result variable (plain name).
void CheckProcessStatement(StatementContext& c) {
  const std::wstring name = c.ValueParameter(1);
  const std::wstring resultName = c.Parameter(2);
  c.SetResult(resultName, FindProcess(name, true) ? L"TRUE" : L"FALSE");
}

// Parameters: executable file name (value), result variable (plain name,
// may be empty).
void TerminateProcessStatement(StatementContext& c) {
  const std::wstring name = c.ValueParameter(1);
  const std::wstring resultName = c.Parameter(2);
  bool ended = true;
  if (const auto processId = FindProcess(name)) ended = EndProcess(*processId) && !FindProcess(name);
  if (!resultName.empty()) c.SetResult(resultName, ended ? L"TRUE" : L"FALSE");
}

// Parameters: text in the window title, text in the window class name
// (paths). Ten rounds without waiting: a window slow to close is asked again.
void TerminateProgramStatement(StatementContext& c) {
  const std::wstring title = c.PathParameter(1);
  const std::wstring className = c.PathParameter(2);
  if (title.empty() && className.empty()) return;
  for (int round = 0; round < 10; ++round) {
    HWND window = FindProgramWindow(title, className);
    if (!window) return;
    PostMessageW(window, WM_CANCELMODE, 0, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
}

}  // namespace qv
