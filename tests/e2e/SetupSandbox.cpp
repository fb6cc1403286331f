/*
 * Builds, runs and inspects setup executables for end-to-end tests. MakeScript turns statements
 * into a Script with parallel columns, a flattened parameter table and its own product and
 * revision codes. SetupSandbox owns a temporary root: Build appends script text to the engine
 * image, places the support libraries and an optional payload archive beside it, and Run starts
 * the result with TEMP and TMP pointing into the sandbox. Start's process handle must reach Wait,
 * which owns and closes it. The free helpers find and answer the child's message boxes, read its
 * UTF-16 trace and UTF-8 output, and query the registry and shell folders.
 */
#include "SetupSandbox.h"

#include "WindowDriver.h"

#include "commands/TextFiles.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "media/ArchiveModule.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>

namespace qv::test {

namespace {

std::wstring OutputFile(const wchar_t* name) { return std::wstring(QV_OUTPUT_DIR) + name; }

// The low 16 bits fill the first group and the whole value fills the last one. For example, i = 1
// gives {00000001-0000-4000-8000-000000000001}.
std::wstring Identifier(size_t i) {
  wchar_t text[64];
  swprintf(text, 64, L"{0000%04X-0000-4000-8000-%012zX}", static_cast<unsigned>(i & 0xFFFF), i);
  return text;
}

}  // namespace

Script MakeScript(const std::vector<Stmt>& statements, const std::wstring& title) {
  Script s;
  std::vector<std::wstring> parameters;
  // Every column gets one entry per statement. Statements with no parameters add nothing to the
  // parameter table. Otherwise the table gets the statement's identifier followed by its
  // parameters.
  for (size_t i = 0; i < statements.size(); ++i) {
    const Stmt& st = statements[i];
    s.names.push_back(st.name);
    s.identifiers.push_back(Identifier(i + 1));
    s.states.push_back(st.commentedOut ? L"C" : L"");
    s.mediaColumn.emplace_back();
    s.sourceReferences.push_back(L"C:\\src\\test.qvs*" + std::to_wstring(i));
    s.includeMarkers.push_back(st.includeMarker);
    if (st.parameters.empty()) continue;
    parameters.push_back(s.identifiers.back());
    parameters.insert(parameters.end(), st.parameters.begin(), st.parameters.end());
  }
  s.parameters = ParameterTable(std::move(parameters));
  // A product of its own for every script: one test's installation must not
  // make another test's run a maintenance run of it.
  static std::atomic<unsigned> scripts{0};
  wchar_t code[64];
  // For example, process 0x1A2B running its first script gives id 0x1A2B0001. The same id ends
  // both the product and the revision code.
  const unsigned long long id = (static_cast<unsigned long long>(GetCurrentProcessId()) << 16) + ++scripts;
  swprintf(code, 64, L"{11111111-2222-3333-4444-%012llX}", id);
  s.productCode = code;
  swprintf(code, 64, L"{66666666-7777-8888-9999-%012llX}", id);
  s.revisionCode = code;
  s.title = title;
  s.publisher.displayVersion = L"1.0.0";
  s.languagePrompt = L"FALSE";
  s.codePage = 1252;
  return s;
}

SetupSandbox::SetupSandbox() {
  static std::atomic<int> counter{0};
  // One root per sandbox in the process, with any leftover from an earlier process of the same id
  // removed first.
  root_ = TemporaryFolder() + L"qv-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter) + L"\\";
  RemoveTree(root_);
  temp_ = root_ + L"temp\\";
  CreateFolders(temp_);
}

// Deletes the whole root, including every setup built and all output it wrote.
SetupSandbox::~SetupSandbox() { RemoveTree(root_); }

std::wstring SetupSandbox::Build(const Script& script, const std::map<std::wstring, std::string>& payload,
                                 const std::wstring& name, bool withPayload) {
  return BuildSetup(WriteScript(script), payload, name, withPayload);
}

std::wstring SetupSandbox::BuildFromText(const std::string& appendedText,
                                         const std::map<std::wstring, std::string>& payload, const std::wstring& name) {
  return BuildSetup(appendedText, payload, name, true);
}

std::wstring SetupSandbox::BuildSetup(const std::string& appendedText, const std::map<std::wstring, std::string>& payload,
                                      const std::wstring& name, bool withPayload) {
  const std::wstring folder = root_ + name + L"\\";
  CreateFolders(folder);
  const std::wstring exe = folder + name + L".exe";
  std::string image = ReadWholeFile(OutputFile(L"quorvane.exe"));
  WriteWholeFile(exe, image + appendedText);
  for (const wchar_t* file : {L"zel.lib", L"7z.dll"})
    CopyFileW(OutputFile(file).c_str(), (folder + file).c_str(), FALSE);
  if (withPayload) {
    const std::wstring content = root_ + name + L"-payload\\";
    CreateFolders(content);
    for (const auto& [path, bytes] : payload) {
      CreateFolders(FolderOf(content + path));
      WriteWholeFile(content + path, bytes);
    }
    ArchiveModule archives = ArchiveModule::Load(std::wstring(QV_OUTPUT_DIR));
    if (!archives.CreateFromFolder(folder + name + L".res", content))
      throw Error(L"Cannot build the payload archive: #" + std::to_wstring(archives.LastError()));
  }
  return exe;
}

// Copies the current environment except TEMP and TMP, matched without regard to case. It then adds
// both pointing at the sandbox's temp folder without its trailing backslash, and ends the block
// with an extra null.
HANDLE SetupSandbox::Start(const std::wstring& exe, const std::wstring& arguments, DWORD* processId) {
  // The child sees the sandbox's temporary folder.
  std::wstring environment;
  for (const wchar_t* block = GetEnvironmentStringsW(), *p = block; *p; p += wcslen(p) + 1) {
    const std::wstring entry = p;
    if (StartsWithNoCase(entry, L"TEMP=") || StartsWithNoCase(entry, L"TMP=")) continue;
    environment += entry;
    environment += L'\0';
  }
  environment += L"TEMP=" + temp_.substr(0, temp_.size() - 1) + L'\0';
  environment += L"TMP=" + temp_.substr(0, temp_.size() - 1) + L'\0';
  environment += L'\0';

  // CreateProcessW may write into the command line, so it gets a mutable buffer. The executable
  // path is quoted as the first argument.
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), FolderOf(exe).c_str(), &startup, &info))
    ThrowLastError(L"CreateProcess " + exe);
  // Only the process handle is kept; the caller must pass it to Wait or close it.
  CloseHandle(info.hThread);
  if (processId) *processId = info.dwProcessId;
  return info.hProcess;
}

// On timeout, the process is terminated with exit code 999 and given up to five seconds to end
// before its exit code is read.
RunResult SetupSandbox::Wait(HANDLE process, DWORD timeoutMs) {
  UniqueHandle owned(process);
  RunResult result;
  if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process, 999);
    WaitForSingleObject(process, 5000);
    result.timedOut = true;
  }
  GetExitCodeProcess(process, &result.exitCode);
  return result;
}

RunResult SetupSandbox::Run(const std::wstring& exe, const std::wstring& arguments, DWORD timeoutMs) {
  return Wait(Start(exe, arguments), timeoutMs);
}

// Names in the sandbox's temp folder that start with "zel", such as support folders a setup left
// behind.
std::vector<std::wstring> SetupSandbox::SupportFoldersLeft() const {
  std::vector<std::wstring> left;
  WIN32_FIND_DATAW data;
  UniqueFind find(FindFirstFileW((temp_ + L"zel*").c_str(), &data));
  if (!find) return left;
  do left.emplace_back(data.cFileName);
  while (FindNextFileW(find.get(), &data));
  return left;
}

// Same protocol as a manual sweep. Fault n is injected for one run, and the sweep returns the
// number of failed runs once installed() is true or on a timeout. checkLeftovers runs after each
// failed run, and reaching `limit` records a test failure.
int SetupSandbox::SweepInjectedFaults(const std::wstring& exe, const std::function<bool()>& installed,
                                      const std::function<void()>& checkLeftovers, int limit) {
  int failures = 0;
  for (int n = 1; n <= limit; ++n) {
    SCOPED_TRACE("fault at change " + std::to_string(n));
    SetEnvironmentVariableW(L"QUORVANE_FAULT_AT", std::to_wstring(n).c_str());
    const RunResult run = Run(exe, L"/s", 60000);
    SetEnvironmentVariableW(L"QUORVANE_FAULT_AT", nullptr);
    EXPECT_FALSE(run.timedOut);
    if (run.timedOut) return failures;
    if (installed()) return failures;
    ++failures;
    checkLeftovers();
  }
  ADD_FAILURE() << "the installation never got through in " << limit << " runs";
  return failures;
}

HWND FindMessageBox(DWORD processId, DWORD timeoutMs) {
  // Looks for a standard dialog window class belonging to the process.
  return FindTopWindow(WindowQuery{L"", false, processId, L"#32770"}, timeoutMs);
}

// Collects the ids and texts of visible buttons, with accelerators stripped, and notes whether an
// icon static holds an icon. The remaining non-empty texts are joined with newlines.
MessageBoxSeen ReadMessageBox(HWND box) {
  MessageBoxSeen seen;
  seen.caption = WindowText(box);
  for (const Control& c : ListControls(box)) {
    if (!c.visible) continue;
    if (EqualsNoCase(c.className, L"Button")) {
      seen.buttons.insert(c.id);
      seen.buttonTexts.push_back(WithoutAccelerators(c.text));
    } else if (EqualsNoCase(c.className, L"Static") || EqualsNoCase(c.className, L"SysLink")) {
      if ((GetWindowLongW(c.handle, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        if (SendMessageW(c.handle, STM_GETICON, 0, 0)) seen.icon = true;
      } else if (!c.text.empty()) {
        seen.texts.push_back(c.text);
      }
    }
  }
  for (const std::wstring& text : seen.texts) seen.text += (seen.text.empty() ? L"" : L"\n") + text;
  return seen;
}

bool PressButton(HWND box, const BoxButton& button) {
  for (const Control& c : ListControls(box)) {
    if (!c.visible || !EqualsNoCase(c.className, L"Button")) continue;
    // A non-empty text selects by text; otherwise the id selects. The click is posted, so this
    // returns before the box handles it.
    if (button.text.empty() ? c.id != button.id : WithoutAccelerators(c.text) != button.text) continue;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED), reinterpret_cast<LPARAM>(c.handle));
    return true;
  }
  // A standard box answers WM_COMMAND for its answers even without a button
  // of that identifier (the close box of an OK box is IDCANCEL).
  if (!button.text.empty()) return false;
  PostMessageW(box, WM_COMMAND, button.id, 0);
  return true;
}

bool AnswerMessageBox(DWORD processId, MessageBoxSeen& seen, DWORD timeoutMs, const BoxButton& button) {
  HWND box = FindMessageBox(processId, timeoutMs);
  if (!box) return false;
  seen = ReadMessageBox(box);
  // A button with id 0 and no text means read the box only, without answering it.
  if (button.id == 0 && button.text.empty()) return true;
  if (!PressButton(box, button)) return false;
  WaitWindowGone(box, 5000);
  return true;
}

// Treats the trace as UTF-16. An odd final byte is dropped, and a last line with no CRLF after it
// is not returned.
std::vector<std::wstring> ReadTraceLog(const std::wstring& path) {
  const std::string bytes = ReadWholeFile(path);
  std::wstring text(bytes.size() / 2, L'\0');
  memcpy(text.data(), bytes.data(), text.size() * 2);
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path) { return SplitUtf8Lines(ReadWholeFile(path)); }

std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
  // Holds 2048 wide characters. A missing value, a value of another type or one too long yields an
  // empty string.
  wchar_t buffer[2048] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
  return buffer;
}

std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  // A failure is not checked, which leaves the path empty before the trailing slash is added.
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return WithTrailingSlash(path);
}

}  // namespace qv::test
