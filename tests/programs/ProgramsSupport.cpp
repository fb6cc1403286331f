/*
 * Holds the shared test plumbing of the program tests. Unique names and per-test copies of the
 * helper keep parallel runs from seeing each other's processes. HelperProcess owns a started child
 * and forces it to end in its destructor if it still runs. ScopedEnvironment sets a variable that
 * the setups started later inherit, and restores it afterwards. Lines and Joined turn a setup's
 * report file into one comparable value. ProcessRunning and EndProcessesNamed walk a Toolhelp
 * process snapshot and match executable names without case.
 */
#include "ProgramsSupport.h"

#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "script/Script.h"

#include <tlhelp32.h>

#include <atomic>

namespace qv::test {

// The output folder is joined without a separator, so it has to end with one.
std::wstring OutputPath(const std::wstring& name) { return std::wstring(QV_OUTPUT_DIR) + name; }

std::wstring UniqueName(const std::wstring& stem) {
  // The process id separates test programs and the atomic counter separates calls within one, e.g.
  // "qvsleeper-1234-3".
  static std::atomic<int> counter{0};
  return stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

std::wstring CopyHelper(const std::wstring& folder, const std::wstring& name) {
  CreateFolders(folder);
  const std::wstring path = WithTrailingSlash(folder) + name;
  // FALSE lets an existing copy at the target be overwritten.
  CheckWin32(CopyFileW(OutputPath(L"qv_test_helper.exe").c_str(), path.c_str(), FALSE), L"Copying the helper");
  return path;
}

std::wstring BuildWithStandIns(SetupSandbox& sandbox, const Script& script, const std::wstring& name) {
  // The regular build supplies the file name; its contents are then replaced by the stub's bytes
  // followed by the serialized script, so the stub's engine runs the same script.
  const std::wstring exe = sandbox.Build(script, {}, name);
  WriteWholeFile(exe, ReadWholeFile(OutputPath(L"qv_standin_stub.exe")) + WriteScript(script));
  return exe;
}

std::vector<std::wstring> Lines(const std::wstring& path) {
  // A report the setup never wrote shows up as "<missing>" in assertions instead of as an empty
  // result.
  if (!FileExists(path)) return {L"<missing>"};
  return ReadUtf8Lines(path);
}

std::wstring Joined(const std::wstring& path) {
  std::wstring all;
  for (const std::wstring& line : Lines(path)) all += (all.empty() ? L"" : L"|") + line;
  return all;
}

ScopedEnvironment::ScopedEnvironment(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
  wchar_t old[4096] = {};
  const DWORD length = GetEnvironmentVariableW(name_.c_str(), old, 4096);
  // A return of 0, or of 4096 and up when the buffer is too small, leaves had_ false, so the
  // destructor removes the variable.
  had_ = length > 0 && length < 4096;
  if (had_) old_.assign(old, length);
  SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

// A null value deletes the variable.
ScopedEnvironment::~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

HelperProcess::HelperProcess(const std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into its command-line buffer, so it gets a mutable copy.
  std::wstring line = commandLine;
  CheckWin32(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info),
             L"Starting " + commandLine);
  // Only the process handle is kept, for Ended, ExitCode and the destructor.
  CloseHandle(info.hThread);
  process_ = info.hProcess;
}

HelperProcess::~HelperProcess() {
  // Only a child that still runs is ended, with exit code 0, and then waited on for up to five
  // seconds.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

bool HelperProcess::Ended(DWORD timeoutMs) const { return WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0; }

DWORD HelperProcess::ExitCode() const {
  DWORD code = 0;
  // A child that still runs reports STILL_ACTIVE (259); if the call fails, 0 is returned.
  GetExitCodeProcess(process_, &code);
  return code;
}

bool ProcessRunning(const std::wstring& name) {
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // A failed snapshot counts as not running.
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (EqualsNoCase(entry.szExeFile, name)) return true;
  return false;
}

void EndProcessesNamed(const std::wstring& name) {
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (!EqualsNoCase(entry.szExeFile, name)) continue;
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    // A process that cannot be opened for ending is skipped; each other match is ended with code 0
    // and waited on for up to five seconds.
    if (!process) continue;
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 5000);
  }
}

}  // namespace qv::test
