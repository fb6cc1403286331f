/*
 * Runs the .NET Framework command-line tools ngen, installutil and regasm for three statements.
 * Each statement reads its parameters, builds the argument text and hands it to RunFrameworkTool.
 * RunFrameworkTool tries the framework folders in order inside one 64-bit scope and stops at the
 * first run that exits with 0. RunTool starts each try hidden in the assembly's folder and waits
 * while serving window messages. FindCachedAssembly turns a display name into a DLL path in the
 * global assembly caches.
 */
#include "commands/FrameworkTools.h"

#include "common/CommandLineText.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/MessageWait.h"
#include "interpreter/Statements.h"
#include "interpreter/VariableStore.h"
#include "native/Bitness.h"
#include "native/NativeEngine.h"

#include <windows.h>

#include <shellapi.h>

#include <functional>

namespace qv {

namespace {

// If the call fails, the zeroed buffer gives an empty folder, and no backslash is added to it.
std::wstring WindowsFolder() {
  wchar_t path[MAX_PATH] = {};
  GetWindowsDirectoryW(path, MAX_PATH);
  std::wstring folder = path;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

// Starts the tool hidden in `folder` and waits for it, keeping the window
// messages flowing. -1 when it cannot be started.
long RunTool(const std::wstring& tool, const std::wstring& arguments, const std::wstring& folder) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS hands back the process handle that is waited on below, NOASYNC makes the start
  // finish before the call returns, and FLAG_NO_UI keeps error dialogs away.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = tool.c_str();
  info.lpParameters = arguments.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_HIDE;
  // A start that yields no process handle leaves nothing to wait on, so it counts as a failed
  // start.
  if (!ShellExecuteExW(&info) || !info.hProcess) return -1;
  UniqueHandle process(info.hProcess);
  WaitServingMessages(process.get());
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return -1;
  return static_cast<long>(code);
}

// Tries the versions in order; `arguments(try)` gives the argument text of try 1, 2 or 3.
void RunFrameworkTool(const wchar_t* toolName, const std::wstring& folder,
                      const std::function<std::wstring(int)>& arguments) {
  // The scope covers every try, so each tool path is started in the 64-bit file-system view.
  native::BitnessScope redirectionOff(native::Bitness::X64);
  // On 64-bit Windows the Framework64 folders are used unless the engine is in Win32 mode, where
  // the 32-bit ones are used.
  const bool use64 = native::IsWindows64() && native::Engine().bitness != native::Bitness::Win32;
  const std::vector<std::wstring> folders = FrameworkFolders(WindowsFolder(), use64);
  // Try i+1 runs from folders[i]. A run that cannot start or exits nonzero moves on to the next
  // try. If every try fails, nothing is reported.
  for (size_t i = 0; i < folders.size(); ++i)
    if (RunTool(folders[i] + toolName, arguments(static_cast<int>(i) + 1), folder) == 0) return;
}

// "assembly|option|option": the parts after the first, empty where missing.
std::vector<std::wstring> SplitBars(const std::wstring& text, size_t parts) {
  std::vector<std::wstring> items;
  size_t start = 0;
  // After parts-1 bars the rest stays whole, so "a|b|c|d" with 3 parts gives "a", "b" and "c|d".
  while (items.size() + 1 < parts) {
    const size_t bar = text.find(L'|', start);
    if (bar == std::wstring::npos) break;
    items.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  items.push_back(text.substr(start));
  // Missing parts are padded as empty strings: "x" with 3 parts gives "x", "" and "".
  items.resize(parts);
  return items;
}

bool FlagOr(const std::wstring& text, bool empty) { return text.empty() ? empty : IsTrueFlag(text); }

}  // namespace

std::vector<std::wstring> FrameworkFolders(const std::wstring& windows, bool use64) {
  const std::wstring framework = windows + (use64 ? L"Microsoft.NET\\Framework64\\" : L"Microsoft.NET\\Framework\\");
  // The v1.1 folder has no 64-bit form, so it always comes from the 32-bit Framework folder.
  return {framework + L"v4.0.30319\\", framework + L"v2.0.50727\\", windows + L"Microsoft.NET\\Framework\\v1.1.4322\\"};
}

std::wstring FindCachedAssembly(const std::wstring& windows, const std::wstring& displayName) {
  const size_t comma = displayName.find(L',');
  const std::wstring name = displayName.substr(0, comma);
  const size_t tokenAt = displayName.find(L"PublicKeyToken=");
  const std::wstring token = tokenAt == std::wstring::npos ? L"" : displayName.substr(tokenAt + 15);
  const size_t versionAt = displayName.find(L"Version=");
  std::wstring version;
  if (versionAt != std::wstring::npos) {
    const size_t end = displayName.find(L',', versionAt);
    version = displayName.substr(versionAt + 8, end == std::wstring::npos ? std::wstring::npos : end - versionAt - 8);
  }
  // The older cache layout is checked first, then the v4 layout with its "v4.0_" prefix. The first
  // existing file wins.
  static constexpr const wchar_t* kCaches[] = {L"GAC_MSIL\\", L"GAC_32\\", L"GAC_64\\", L"GAC\\"};
  for (const wchar_t* cache : kCaches) {
    const std::wstring path = windows + L"assembly\\" + cache + name + L"\\" + version + L"__" + token + L"\\" + name + L".dll";
    if (FileExists(path)) return path;
  }
  for (const wchar_t* cache : kCaches) {
    const std::wstring path =
        windows + L"Microsoft.NET\\assembly\\" + cache + name + L"\\v4.0_" + version + L"__" + token + L"\\" + name + L".dll";
    if (FileExists(path)) return path;
  }
  return L"";
}

// Parameter: "assembly|install".
void GenerateNativeImagesStatement(StatementContext& c) {
  const auto parts = SplitBars(c.Parameter(1), 2);
  const std::wstring assembly = c.variables.Expand(parts[0]);
  const bool install = FlagOr(c.variables.Expand(parts[1]), true);
  const std::wstring quoted = QuoteAlways(assembly);
  RunFrameworkTool(L"ngen.exe", FolderOf(assembly), [&](int attempt) {
    // Tries 1 and 2 (v4 and v2) take the install or uninstall verb. Try 3 (v1.1) takes a blank or
    // "/delete" instead.
    if (attempt < 3) return std::wstring(install ? L"install " : L"uninstall ") + quoted;
    return std::wstring(install ? L" " : L"/delete ") + quoted;
  });
}

// Parameters: assembly (value), install (path, flag reading).
void RunInstallerClassStatement(StatementContext& c) {
  const std::wstring assembly = c.ValueParameter(1);
  const bool install = IsTrueFlag(c.PathParameter(2));
  const std::wstring arguments = std::wstring(install ? L" " : L"/u ") + QuoteAlways(assembly);
  RunFrameworkTool(L"installutil.exe", FolderOf(assembly), [&](int) { return arguments; });
}

// Parameter: "assembly|register|codebase"; an assembly without a folder is
// looked up as a display name in the global assembly caches.
void RegisterAssemblyStatement(StatementContext& c) {
  const auto parts = SplitBars(c.Parameter(1), 3);
  std::wstring assembly = c.variables.Expand(parts[0]);
  const bool doRegister = FlagOr(c.variables.Expand(parts[1]), true);
  const bool codebase = FlagOr(c.variables.Expand(parts[2]), false);
  // Only a name without a folder is looked up. When it is not found in any cache, it is passed on
  // unchanged.
  if (assembly.find_first_of(L"\\/") == std::wstring::npos)
    if (std::wstring cached = FindCachedAssembly(WindowsFolder(), assembly); !cached.empty()) assembly = cached;
  std::wstring arguments = doRegister ? L"/tlb" : L"/tlb /unregister";
  if (codebase) arguments += L" /codebase";
  arguments += L" " + QuoteAlways(assembly) + L" /silent";
  RunFrameworkTool(L"regasm.exe", FolderOf(assembly), [&](int) { return arguments; });
}

}  // namespace qv
