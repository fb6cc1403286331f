// "Restart Applications": the restart manager closes the applications that
// hold given files (first phase) and restarts them later (second phase).
// The two phases share one restart manager session, whose handle the
// result variable carries between them. The functions are bound by name
// from the library (the system's "Rstrtmgr.dll"; ProgramSeams can name
// another with the same exports), and the work runs on a `TRestartThread`
// worker while the interpreter waits.
#include "commands/Programs.h"

#include "commands/ProgramSeams.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "interpreter/Expansion.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"
#include "native/Bitness.h"
#include "native/NativeEngine.h"

#include <atomic>
#include <memory>

namespace qv {

std::vector<std::wstring> RestartPaths(std::wstring_view lines, std::wstring_view windowsFolder, bool toSysnative) {
  const std::wstring text = NewlineTokensToBreaks(lines);
  const std::wstring system32 = WithTrailingSlash(windowsFolder) + L"system32\\";
  const std::wstring sysnative = WithTrailingSlash(windowsFolder) + L"sysnative\\";
  std::vector<std::wstring> paths;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of(L"\r\n", pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring path = text.substr(pos, end - pos);
    if (!path.empty()) paths.push_back(toSysnative ? ReplaceAllNoCase(path, system32, sysnative) : path);
    pos = end + 1;
  }
  return paths;
}

namespace {

constexpr wchar_t kNotVista[] = L"NONVISTA";
constexpr wchar_t kError[] = L"ERROR";
constexpr ULONG kForceShutdown = 1;      // RmForceShutdown
constexpr ULONG kShutdownOnlyRegistered = 16;  // RmShutdownOnlyRegistered
constexpr size_t kSessionKeyLength = 32;  // CCH_RM_SESSION_KEY

using StatusCallback = void(WINAPI*)(UINT percent);
using StartSession = DWORD(WINAPI*)(DWORD* session, DWORD flags, wchar_t* key);
using RegisterResources = DWORD(WINAPI*)(DWORD session, UINT files, const wchar_t** fileNames, UINT applications,
                                         void* processes, UINT services, const wchar_t** serviceNames);
using Shutdown = DWORD(WINAPI*)(DWORD session, ULONG flags, StatusCallback status);
using Restart = DWORD(WINAPI*)(DWORD session, DWORD flags, StatusCallback status);
using EndSession = DWORD(WINAPI*)(DWORD session);

// The restart manager's functions, bound by name.
struct RestartManager {
  UniqueModule library;
  StartSession startSession = nullptr;
  RegisterResources registerResources = nullptr;
  Shutdown shutdown = nullptr;
  Restart restart = nullptr;
  EndSession endSession = nullptr;

  static std::shared_ptr<RestartManager> Load(const std::wstring& path) {
    auto manager = std::make_shared<RestartManager>();
    manager->library.reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    HMODULE m = manager->library.get();
    if (!m) return nullptr;
    manager->startSession = reinterpret_cast<StartSession>(GetProcAddress(m, "RmStartSession"));
    manager->registerResources = reinterpret_cast<RegisterResources>(GetProcAddress(m, "RmRegisterResources"));
    manager->shutdown = reinterpret_cast<Shutdown>(GetProcAddress(m, "RmShutdown"));
    manager->restart = reinterpret_cast<Restart>(GetProcAddress(m, "RmRestart"));
    manager->endSession = reinterpret_cast<EndSession>(GetProcAddress(m, "RmEndSession"));
    if (!manager->startSession || !manager->registerResources || !manager->shutdown || !manager->restart ||
        !manager->endSession)
      return nullptr;
    return manager;
  }
};

// The shutdown's and the restart's percentage, shown with the text as it is.
void WINAPI ReportPercent(UINT percent) {
  PublishProgress(GlobalVariables(), kIgnoreToken, 0, 100, static_cast<int64_t>(percent));
}

struct RestartWork {
  std::shared_ptr<RestartManager> manager;
  bool firstPhase = true;
  std::vector<std::wstring> paths;
  bool force = false;
  DWORD session = 0;  // second phase: the session to restart and close
  std::wstring result{kError};
};

void FirstPhase(RestartWork& work) {
  RestartManager& rm = *work.manager;
  DWORD session = 0;
  wchar_t key[kSessionKeyLength + 1] = {};
  if (rm.startSession(&session, 0, key) != ERROR_SUCCESS) return;
  std::vector<const wchar_t*> names;
  for (const std::wstring& path : work.paths) names.push_back(path.c_str());
  if (rm.registerResources(session, static_cast<UINT>(names.size()), names.empty() ? nullptr : names.data(), 0,
                           nullptr, 0, nullptr) != ERROR_SUCCESS) {
    rm.endSession(session);
    return;
  }
  if (rm.shutdown(session, work.force ? kForceShutdown : kShutdownOnlyRegistered, ReportPercent) != ERROR_SUCCESS) {
    // Whatever was closed before the failure comes back.
    rm.restart(session, 0, ReportPercent);
    rm.endSession(session);
    return;
  }
  work.result = std::to_wstring(session);
}

void SecondPhase(RestartWork& work) {
  work.manager->restart(work.session, 0, ReportPercent);
  work.manager->endSession(work.session);
}

std::wstring RestartLibrary() {
  if (!ProgramSeams().restartManagerLibrary.empty()) return ProgramSeams().restartManagerLibrary;
  wchar_t system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system, length) + L"\\Rstrtmgr.dll";
}

}  // namespace

// Parameters: shut down (flag), files (path, one a line), force (flag), not
// read, result variable (name, or the text as written).
void RestartApplicationsStatement(StatementContext& c) {
  std::wstring resultName = ReadVariableName(c.Parameter(5));
  if (resultName.empty()) resultName = c.Parameter(5);
  if (ProgramSeams().windowsMajorVersion() < 6) {
    c.SetResult(resultName, kNotVista);
    return;
  }

  auto work = std::make_shared<RestartWork>();
  work->firstPhase = IsTrueFlag(c.Parameter(1));
  if (work->firstPhase) {
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    // Only a 32-bit engine has a "sysnative" view of the 64-bit system folder;
    // a 64-bit one already sees it as system32.
    const bool toSysnative =
        sizeof(void*) == 4 && native::IsWindows64() && native::Engine().bitness == native::Bitness::Win32;
    work->paths = RestartPaths(c.PathParameter(2), std::wstring(windows, length), toSysnative);
    work->force = IsTrueFlag(c.Parameter(3));
  } else {
    const auto session = ParseInt64(c.variables.Get(resultName));
    if (!session || *session < 0 || *session > UINT32_MAX) return;
    work->session = static_cast<DWORD>(*session);
  }

  work->manager = RestartManager::Load(RestartLibrary());
  if (!work->manager) {
    if (work->firstPhase) c.SetResult(resultName, kError);
    return;
  }

  WorkerThread worker;
  worker.Start([work](std::stop_token) {
    if (work->firstPhase)
      FirstPhase(*work);
    else
      SecondPhase(*work);
  });
  if (!WaitAtCheckpoint(c, worker, checkpoint::kRestartManager)) return;
  if (worker.Abandoned()) {
    if (work->firstPhase) c.SetResult(resultName, kError);
    return;
  }
  worker.Join();
  if (work->firstPhase) c.SetResult(resultName, work->result);
}

}  // namespace qv
