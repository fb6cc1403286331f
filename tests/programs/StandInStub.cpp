// A setup stub for the tests only: the engine as quorvane.exe runs it, with
// recording stand-ins in the program seams for what Wine cannot do (another
// user's logon, the desktop user's token, WMI on another computer) and, when
// QV_RESTART_LIBRARY names one, another restart manager library. The setup
// executable never contains any of this.
//
// The stand-ins append one line per call to the file named by
// QV_STANDIN_LOG, fields separated by "|". The account stand-in then starts
// the command line as the current user (so waiting and exit codes are real),
// unless QV_STANDIN_FAIL holds a negative start-failure code to report. The
// remote stand-in answers QV_STANDIN_REMOTE_ERROR (empty: success).
// QV_STANDIN_WINDOWS sets the Windows major version the engine sees.
#include "bootstrap/Startup.h"
#include "commands/ProgramSeams.h"
#include "common/Text.h"

#include <windows.h>

#include <string>

namespace {

std::wstring Setting(const wchar_t* name) {
  wchar_t value[2048] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 2048);
  return length < 2048 ? std::wstring(value, length) : std::wstring();
}

void Record(const std::wstring& line) {
  const std::wstring path = Setting(L"QV_STANDIN_LOG");
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string bytes = qv::WideToUtf8(line + L"\r\n");
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring EnvironmentText(const std::wstring& block) {
  std::wstring text;
  for (wchar_t ch : block) text += ch == L'\0' ? L';' : ch;
  return text;
}

class RecordingAccounts : public qv::AccountStarter {
public:
  qv::StartedProcess StartAsUser(const qv::AccountStart& start) override { return Start(L"user", start); }
  qv::StartedProcess StartAsDesktopUser(const qv::AccountStart& start) override { return Start(L"desktop", start); }

private:
  qv::StartedProcess Start(const std::wstring& kind, const qv::AccountStart& start) {
    Record(kind + L"|" + start.commandLine + L"|" + start.folder + L"|" + std::to_wstring(start.show) + L"|" +
           start.user + L"|" + start.domain + L"|" + start.password + L"|" + EnvironmentText(start.environment));
    qv::StartedProcess started;
    if (const auto failure = qv::ParseInt32(Setting(L"QV_STANDIN_FAIL")); failure && *failure < 0) {
      started.failure = *failure;
      return started;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring commandLine = start.commandLine;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        start.folder.empty() ? nullptr : start.folder.c_str(), &startup, &info)) {
      started.failure = qv::kProcessNotCreated;
      return started;
    }
    CloseHandle(info.hThread);
    started.process.reset(info.hProcess);
    return started;
  }
};

class RecordingRemote : public qv::RemoteStarter {
public:
  std::wstring Create(std::wstring_view computer, std::wstring_view user, std::wstring_view password,
                      std::wstring_view commandLine) override {
    Record(L"remote|" + std::wstring(computer) + L"|" + std::wstring(user) + L"|" + std::wstring(password) + L"|" +
           std::wstring(commandLine));
    return Setting(L"QV_STANDIN_REMOTE_ERROR");
  }
};

}  // namespace

int wmain() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  qv::ProgramSeamTable& seams = qv::ProgramSeams();
  seams.accounts = std::make_shared<RecordingAccounts>();
  seams.remote = std::make_shared<RecordingRemote>();
  seams.restartManagerLibrary = Setting(L"QV_RESTART_LIBRARY");
  if (const auto major = qv::ParseInt32(Setting(L"QV_STANDIN_WINDOWS"))) {
    const DWORD version = static_cast<DWORD>(*major);
    seams.windowsMajorVersion = [version] { return version; };
  }
  return qv::RunSetup();
}
