// "Run Program": a program (or a document) started through the shell on a
// worker thread while the interpreter keeps the user interface alive and
// watches for a cancel. The shell run is shared with "Run Light Mode Setup".
#include "commands/Programs.h"

#include "common/Com.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"

#include <shellapi.h>

#include <atomic>
#include <memory>

namespace qv {

bool WaitForProcessEnd(HANDLE process, const std::stop_token& stop) {
  while (!stop.stop_requested())
    if (WaitForSingleObject(process, 1000) != WAIT_TIMEOUT) return true;
  return false;
}

std::wstring ExitCodeText(int code) { return std::to_wstring(code); }

namespace {

constexpr int kStartFailed = -1;

// What the worker owns: the statement may return (after a watchdog gave up)
// while it still runs.
struct RunApp {
  ShellRun run;
  std::atomic<int> code{kStartFailed};
};

void RunAppBody(const std::shared_ptr<RunApp>& state, const std::stop_token& stop) {
  // The shell may hand the start to COM objects; it asks for an apartment.
  const ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const ShellRun& run = state->run;
  const std::wstring folder = FolderOf(run.program);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = run.program.c_str();
  info.lpParameters = run.arguments.empty() ? nullptr : run.arguments.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = run.hide ? SW_HIDE : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    info.lpVerb = nullptr;
    info.hProcess = nullptr;
    if (!ShellExecuteExW(&info)) return;  // kStartFailed
  }
  const UniqueHandle process(info.hProcess);
  if (!run.wait) {
    state->code = static_cast<int>(STILL_ACTIVE);
    return;
  }
  // A document handed to a program that was running already gives no
  // process to wait for.
  if (!process) {
    state->code = 0;
    return;
  }
  if (!WaitForProcessEnd(process.get(), stop)) return;
  DWORD exitCode = 0;
  state->code = GetExitCodeProcess(process.get(), &exitCode) ? static_cast<int>(exitCode) : kStartFailed;
}

}  // namespace

bool RunThroughShell(StatementContext& c, const ShellRun& run, std::wstring_view checkpointName, int& exitCode) {
  auto state = std::make_shared<RunApp>();
  state->run = run;
  WorkerThread worker;
  worker.Start([state](std::stop_token stop) { RunAppBody(state, stop); });
  WaitOptions options;
  options.scriptProgress = true;
  if (!WaitAtCheckpoint(c, worker, checkpointName, options)) return false;
  if (!worker.Abandoned()) worker.Join();
  // The cancel may come before the worker was watched (a silent run only
  // sees it here); either way the program keeps running.
  exitCode = IsCancelled(c.variables) ? kCancelledExitCode : state->code.load();
  return true;
}

// Parameters: program (path), hide (flag), arguments (path), wait (flag),
// exit-code variable (plain name, may be empty).
void RunProgramStatement(StatementContext& c) {
  ShellRun run;
  run.program = c.PathParameter(1);
  run.hide = IsTrueFlag(c.Parameter(2));
  run.arguments = c.PathParameter(3);
  run.wait = IsTrueFlag(c.Parameter(4));
  const std::wstring resultName = c.Parameter(5);

  // The program's folder is current while it runs (programs that open
  // their own files by relative names), the old one afterwards.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring previous(length, L'\0');
  previous.resize(GetCurrentDirectoryW(length, previous.data()));
  const std::wstring folder = FolderOf(run.program);
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
  const ScopeGuard restore([&previous] { SetCurrentDirectoryW(previous.c_str()); });

  int exitCode = 0;
  if (!RunThroughShell(c, run, checkpoint::kRunProgram, exitCode)) return;
  if (!resultName.empty()) c.SetResult(resultName, ExitCodeText(exitCode));
}

}  // namespace qv
