/*
 * Implements the three reboot statements and the restart that follows them. Each statement sets
 * REBOOTCOMPUTER and then either marks the session for a restart or, when REBOOTNOW suppresses it,
 * only turns a normal exit code into 3010; the resume variants first write a RunOnce or Run value
 * named after the product code. RestartIfRequested runs later, after the end-of-run work, and
 * either appends to the test-seam file or asks the system to reboot. RemoveResumeValues clears
 * those values again at a later start.
 */
#include "commands/Reboot.h"

#include "bootstrap/Session.h"
#include "bootstrap/TraceLog.h"
#include "common/CommandLineText.h"
#include "common/Error.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "interpreter/Statements.h"
#include "interpreter/VariableStore.h"

#include <windows.h>

#include <cstdio>

namespace qv {

namespace {

constexpr wchar_t kRunOnceKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Any failure here is ignored, and the reboot request is still made afterwards.
void EnableShutdownPrivilege() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
}

// The test seam: the request goes to a file instead of the system.
bool RecordRestart() {
  wchar_t path[MAX_PATH * 2] = {};
  // An unset or empty variable sends the request to the system; once the variable is set, the
  // request counts as recorded even if the file cannot be opened.
  if (!GetEnvironmentVariableW(L"QUORVANE_RESTART_RECORD", path, MAX_PATH * 2) || !*path) return false;
  if (FILE* file = _wfopen(path, L"ab")) {
    std::fputs("restart\r\n", file);
    std::fclose(file);
  }
  return true;
}

// What every reboot statement does last: the request is marked, or only
// recorded when the caller restarts the machine itself, and the run ends.
void EndRunForRestart(StatementContext& c) {
  c.SetResult(L"REBOOTCOMPUTER", L"TRUE");
  if (RestartSuppressed(c.variables)) {
    Trace().Write(L"    Restart left to the caller (REBOOTNOW)");
    // Only a normal exit code is replaced, so an error code set earlier in the run is kept.
    if (c.session.exitCode == kExitNormal) c.session.exitCode = kExitRestartRequired;
  } else {
    c.session.restartRequested = true;
  }
  // Stops the script after this statement, so nothing after a reboot statement runs.
  c.endRun = true;
}

void WriteResumeValue(StatementContext& c, const wchar_t* key) {
  const std::wstring name = ResumeValueName(c.variables.Get(L"PRODUCTCODE"));
  if (name.empty()) throw Error(L"The product code gives no name for the resume value");
  const std::wstring data = ResumeCommandLine(c.session);
  // With ALLUSERS true the value goes under HKEY_LOCAL_MACHINE; otherwise it affects only the
  // current user.
  const HKEY root = IsTrueFlag(c.variables.Get(L"ALLUSERS")) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  UniqueKey handle;
  LSTATUS status = RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, handle.put(), nullptr);
  // The size is in bytes and includes the terminating NUL, so a 10-character command line is
  // stored as 22 bytes.
  if (status == ERROR_SUCCESS)
    status = RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) ThrowWin32(static_cast<DWORD>(status), L"Writing the resume value " + name);
}

}  // namespace

std::wstring ResumeValueName(std::wstring_view productCode) {
  // For "{12345678-…}" the name is "12345678"; a code shorter than 9 characters gives the empty
  // name.
  if (productCode.size() < 9) return L"";
  return std::wstring(productCode.substr(1, 8));
}

std::wstring ResumeCommandLine(const Session& session) {
  const std::wstring& wrapper = session.commandLine.wrapperPath;
  return ProgramWithTail(wrapper.empty() ? session.paths.exePath : wrapper, session.commandLine.raw);
}

void RemoveResumeValues(std::wstring_view productCode) {
  const std::wstring name = ResumeValueName(productCode);
  if (name.empty()) return;
  // Covers all four root and key pairs; keys that cannot be opened are skipped and delete errors
  // are ignored.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const wchar_t* key : {kRunOnceKey, kRunKey}) {
      UniqueKey handle;
      if (RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, handle.put()) == ERROR_SUCCESS)
        RegDeleteValueW(handle.get(), name.c_str());
    }
}

bool RestartSuppressed(const Variables& variables) {
  const std::wstring value = UpperCase(variables.Get(L"REBOOTNOW"));
  // The value is upper-cased first, so "false" or "No" match too; any other value, empty included,
  // lets the restart happen.
  return value == L"FALSE" || value == L"NO" || value == L"SUPPRESS";
}

void RestartIfRequested(const Session& session) {
  if (!session.restartRequested) return;
  Trace().Write(L"    Restart requested");
  if (RecordRestart()) return;
  EnableShutdownPrivilege();
  ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED);
}

void RebootComputerStatement(StatementContext& c) { EndRunForRestart(c); }

void RebootAndResumeStatement(StatementContext& c) {
  // If writing the value throws, EndRunForRestart is never reached and no restart is requested.
  WriteResumeValue(c, kRunOnceKey);
  EndRunForRestart(c);
}

void RebootAndLoginStatement(StatementContext& c) {
  WriteResumeValue(c, kRunKey);
  EndRunForRestart(c);
}

}  // namespace qv
