/*
 * Implements four script statements that report on the machine and the user: numbered system
 * settings, the Windows name or service pack level, special folder paths, and whether a computer
 * answers a connection made through ConnectWmi. Each handler reads its parameters from the
 * StatementContext, calls helpers in the anonymous namespace, and writes text into a result
 * variable. Registry reads pass View() and file checks run inside a BitnessScope, so both follow
 * the engine's current bitness mode. Check Computer runs the connection on a detached thread and
 * shares a reference-counted ConnectProbe with it, so either side may finish last.
 */
#include "commands/SystemStatements.h"

#include "commands/StringCommands.h"
#include "commands/SystemFacts.h"
#include "commands/SystemProbes.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "interpreter/Expansion.h"
#include "interpreter/Expression.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"
#include "native/Bitness.h"
#include "native/NativeEngine.h"

#include <windows.h>
#include <shlobj.h>
#include <userenv.h>

#include <memory>
#include <thread>

namespace qv {

namespace {

using namespace sysinfo;

const wchar_t kNtCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Yes/no answers of these statements are the uppercase words TRUE and FALSE, not 1 and 0.
std::wstring YesNo(bool value) { return value ? L"TRUE" : L"FALSE"; }

// Every registry read below passes View(), so registry access follows the engine's bitness mode
// rather than the process's own.
native::Bitness Mode() { return native::Engine().bitness; }
REGSAM View() { return native::RegistryView(Mode()); }

bool Update1() {
  // A missing BuildLabEx value is passed on as empty text, which leaves the decision to IsUpdate1.
  return IsUpdate1(RegistryText(HKEY_LOCAL_MACHINE, kNtCurrentVersion, L"BuildLabEx", View()).value_or(L""));
}

// MajorVersion * 10 + MinorVersion of the web server, nullopt when absent.
std::optional<uint32_t> IisVersion() {
  const wchar_t key[] = L"SOFTWARE\\Microsoft\\InetStp";
  const auto major = RegistryNumber(HKEY_LOCAL_MACHINE, key, L"MajorVersion", View());
  const auto minor = RegistryNumber(HKEY_LOCAL_MACHINE, key, L"MinorVersion", View());
  // Both values are required; a server with only one of them counts as absent.
  if (!major || !minor) return std::nullopt;
  // Major 8 and minor 5 give 85, so a threshold compares as a single number.
  return *major * 10 + *minor;
}

bool BrowserAtLeast(const FourPart& need) {
  const auto text = RegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", L"Version", View());
  // An absent or empty Version value answers false instead of raising.
  if (!text || text->empty()) return false;
  try {
    const auto parts = ReadVersionText(*text);
    FourPart have{};
    for (size_t i = 0; i < 4; ++i) {
      // A negative part makes the answer false.
      if (parts[i] < 0) return false;
      have[i] = static_cast<uint64_t>(parts[i]);
    }
    return FourPartAtLeast(have, need);
  } catch (const Error&) {
    return false;
  }
}

// With native64 set, or on 32-bit Windows, this is the real system folder; otherwise it is the
// WOW64 folder of 64-bit Windows.
std::wstring SystemFolder(bool native64) {
  wchar_t folder[MAX_PATH];
  const UINT length = native64 || !native::IsWindows64() ? GetSystemDirectoryW(folder, MAX_PATH)
                                                         : GetSystemWow64DirectoryW(folder, MAX_PATH);
  // These calls return zero on failure and the needed size when the buffer is too small, so both
  // cases give empty text.
  return length && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

bool ShellViewAtLeast(const FourPart& need) {
  // In Win32 mode the 32-bit copy of shdocvw.dll is checked; in every other mode, the native one.
  const std::wstring folder = SystemFolder(Mode() != native::Bitness::Win32);
  if (folder.empty()) return false;
  // The scope is held across FileVersion, so the file is read the way the mode sees the file
  // system.
  const native::BitnessScope scope(Mode());
  const auto have = FileVersion(WithTrailingSlash(folder) + L"shdocvw.dll");
  // A file without a readable version answers false.
  return have && FourPartAtLeast(*have, need);
}

std::wstring RegisteredText(const wchar_t* name, const WindowsVersion& v) {
  // NT systems keep the registration under the Windows NT key and older ones under the plain
  // CurrentVersion key; a missing value gives empty text.
  return RegistryText(HKEY_LOCAL_MACHINE, v.nt ? kNtCurrentVersion : kCurrentVersion, name, View()).value_or(L"");
}

// Answers one numbered query as text by trying groups of codes in turn: the version-based codes
// first, then the memory, screen and colour ranges, then the version thresholds, and finally the
// single codes in the switch.
std::wstring SystemSetting(int code, const StatementContext& c) {
  const WindowsVersion v = ReadWindowsVersion();
  // The update check is read only for codes 95 and 97; every other code passes false.
  if (const auto answer = VersionSetting(code, v, code == 95 || code == 97 ? Update1() : false))
    return YesNo(*answer);
  // Each fact is asked only for the codes that need it.
  if (code >= 1 && code <= 7) return YesNo(*MemorySetting(code, TotalPhysicalMemory()));
  // MemorySetting, ScreenSetting and ColourSetting are dereferenced directly, so each range routed
  // to them must be one they answer for every code.
  if (code >= 8 && code <= 12) {
    const SIZE screen = ScreenSize();
    return YesNo(*ScreenSetting(code, screen.cx, screen.cy));
  }
  if (code >= 13 && code <= 16) return YesNo(*ColourSetting(code, ColourBits()));
  // Each threshold lookup gives a required version for its own codes and nullopt otherwise, so the
  // first one that matches decides.
  if (const auto need = ShellViewThreshold(code)) return YesNo(ShellViewAtLeast(*need));
  if (const auto need = BrowserThreshold(code)) return YesNo(BrowserAtLeast(*need));
  if (const auto need = IisThreshold(code)) {
    const auto have = IisVersion();
    // A machine without the web server is below every threshold.
    return YesNo(have && *have >= *need);
  }
  // Codes not caught above are answered here; any other code gives empty text.
  switch (code) {
    // Non-NT systems have no group check here and count every user as an administrator.
    case 0: return YesNo(!v.nt || InBuiltinGroup(DOMAIN_ALIAS_RID_ADMINS));
    case 33: return std::to_wstring(SystemLanguage());
    case 34: return LanguageName(SystemLanguage());
    case 35: return RegisteredText(L"RegisteredOwner", v);
    case 36: return RegisteredText(L"RegisteredOrganization", v);
    // IISHOST is passed as the variable holds it, without expansion.
    case 59: return IisAnonymousUser(c.variables.Get(L"IISHOST"));
    case 60: return UserName();
    case 61: return ComputerName();
    // Non-NT systems give an empty domain.
    case 62: return v.nt ? UserDomain() : L"";
    case 63:
      // The four memberships reach GroupText in the order administrators, power users, users,
      // guests.
      return GroupText(InBuiltinGroup(DOMAIN_ALIAS_RID_ADMINS), InBuiltinGroup(DOMAIN_ALIAS_RID_POWER_USERS),
                       InBuiltinGroup(DOMAIN_ALIAS_RID_USERS), InBuiltinGroup(DOMAIN_ALIAS_RID_GUESTS));
    case 64: return std::to_wstring(HorizontalDpi());
    case 65: return YesNo(native::IsWindows64());
    case 66: return YesNo(GetSystemMetrics(SM_TABLETPC) != 0);
    case 67: return YesNo(GetSystemMetrics(SM_MEDIACENTER) != 0);
    // Each virtual-machine code reads the machine signs afresh.
    case 70: return YesNo(IsVmware(ReadMachineSigns()));
    case 71: return YesNo(IsVirtualPc(ReadMachineSigns()));
    case 74: return YesNo(IsPhysical(ReadMachineSigns()));
    case 75: return ArchitectureText(ProcessorArchitecture());
    case 77: return YesNo(IsElevated());
    case 82: return std::to_wstring(ScreenSize().cx);
    case 83: return std::to_wstring(ScreenSize().cy);
    case 84: return std::to_wstring(MemoryMiB(TotalPhysicalMemory()));
    case 90: return YesNo(IsHyperV(ReadMachineSigns()));
    case 91: return std::to_wstring(ProcessorCount());
    case 96: {
      // TARGETDIR is expanded and given a trailing slash, then mapped to the mode's view of the
      // path inside the bitness scope.
      const std::wstring target = WithTrailingSlash(ExpandPath(c.variables, c.variables.Get(L"TARGETDIR")));
      const native::BitnessScope scope(Mode());
      return YesNo(SolidStateDrive(native::MapPath(target, Mode())));
    }
    default: return L"";
  }
}

// ---------------------------------------------------------------------------
// Folders

std::wstring ShellFolderPath(int csidl) {
  wchar_t path[MAX_PATH];
  // The first call fills the buffer only for a folder that exists; a failure or an empty path
  // falls through to the default location.
  if (SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE) && path[0]) return path;
  // The same folder as the platform defines it, whether or not it exists.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_DEFAULT, path)))
    return path;
  // Both calls failed, so the folder is unknown and the text is empty.
  return {};
}

std::wstring ProfilesFolder() {
  DWORD size = 0;
  // Called with no buffer, it only reports the size in characters, terminator included.
  GetProfilesDirectoryW(nullptr, &size);
  if (size) {
    std::wstring folder(size, L'\0');
    if (GetProfilesDirectoryW(folder.data(), &size)) {
      // The buffer is cut at its first null so that the terminator is not part of the text.
      folder.resize(wcslen(folder.c_str()));
      return folder;
    }
  }
  // Without an answer from the profiles call, the folder holding the current user's profile is
  // used instead.
  const std::wstring profile = ShellFolderPath(CSIDL_PROFILE);
  return profile.empty() ? profile : FolderOf(profile);
}

// Read from the registry view of the mode, so that 64-bit mode yields the
// 64-bit folders; a view without the value (a Wine prefix has no 32-bit
// one) falls back to the shell's folder for the same bitness.
std::wstring ProgramFilesFolder(const wchar_t* value, int csidl, int csidl32) {
  const std::wstring folder = RegistryText(HKEY_LOCAL_MACHINE, kCurrentVersion, value, View()).value_or(L"");
  if (!folder.empty()) return folder;
  // The x86 folder ids are chosen only when the mode is Win32 on 64-bit Windows.
  const bool view32 = Mode() == native::Bitness::Win32 && native::IsWindows64();
  return ShellFolderPath(view32 ? csidl32 : csidl);
}

std::wstring FirstCdRom() {
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    // Bit 0 of the mask is drive A:, bit 1 is B:, and so on, so drives are scanned in letter
    // order.
    if (!(drives & (1u << (letter - L'A')))) continue;
    const std::wstring root = std::wstring(1, letter) + L":\\";
    // The first CD-ROM root, such as D:\, is returned; a machine without one gives empty text.
    if (GetDriveTypeW(root.c_str()) == DRIVE_CDROM) return root;
  }
  return {};
}

std::wstring ExpandEnvironment(const std::wstring& text) {
  // The size returned counts the terminating null; zero means failure, and the text is then
  // returned unchanged.
  const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::wstring expanded(size, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size);
  if (written == 0 || written > size) return text;
  // Drops the counted null: a 12-character result reports 13 written, and the text is resized to
  // 12.
  expanded.resize(written - 1);
  return expanded;
}

std::wstring WebRoot() {
  if (const auto root = RegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\InetStp", L"PathWWWRoot", View()))
    return ExpandEnvironment(*root);
  // Without the modern value, the older service's virtual root for "/" is read, then the one
  // spelled "/,".
  const wchar_t roots[] = L"SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots\\";
  std::wstring value = RegistryText(HKEY_LOCAL_MACHINE, roots, L"/", View()).value_or(L"");
  if (value.empty()) value = RegistryText(HKEY_LOCAL_MACHINE, roots, L"/,", View()).value_or(L"");
  // The value is cut at its first comma, so "C:\web,,1" gives "C:\web"; a value without a comma is
  // kept whole, and an absent one gives empty text.
  return value.substr(0, value.find(L','));
}

// Turns a folder rule into a path; every kind that cannot be resolved gives empty text, which the
// statement passes on unchanged.
std::wstring FolderPath(const FolderRule& rule) {
  using K = FolderRule::Kind;
  switch (rule.kind) {
    case K::Shell: return ShellFolderPath(rule.csidl);
    case K::Profiles: return ProfilesFolder();
    case K::BootDir:
      return RegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", L"BootDir", View())
          .value_or(L"");
    case K::CdRom: return FirstCdRom();
    case K::ProgramFiles: return ProgramFilesFolder(L"ProgramFilesDir", CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86);
    case K::CommonFiles:
      return ProgramFilesFolder(L"CommonFilesDir", CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86);
    case K::System: return SystemFolder(Mode() != native::Bitness::Win32);
    case K::QuickLaunch: {
      // HKEY_CURRENT_USER\Software is shared by both views.
      const std::wstring appData =
          RegistryText(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\",
                       L"AppData", 0)
              .value_or(L"");
      // Without a recorded AppData folder there is no Quick Launch path either.
      if (appData.empty()) return {};
      return WithTrailingSlash(appData) + L"Microsoft\\Internet Explorer\\Quick Launch\\";
    }
    case K::WebRoot: return WebRoot();
    // Empty rules and unknown kinds fall through to the empty path.
    case K::Empty: break;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Check Computer

// What the connecting thread and the waiting statement share; whichever
// ends last frees it, so a worker left behind disposes of itself.
struct ConnectProbe {
  // Manual-reset and created unset, so once the worker sets the event it stays set for every later
  // wait.
  UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // Written by the worker before it sets the event, and read only after a wait has seen the event.
  bool connected = false;
};

// Waits up to `milliseconds` for the event; a run with windows keeps
// handling their messages meanwhile.
bool WaitStep(HANDLE event, DWORD milliseconds, bool silent) {
  // A silent run has no windows to serve, so a plain wait is enough.
  if (silent) return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
  // The deadline is fixed once, so dispatching messages does not stretch the total wait.
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
    // MWMO_INPUTAVAILABLE also wakes the wait for input already in the queue, not only for new
    // arrivals.
    const DWORD wait = MsgWaitForMultipleObjectsEx(1, &event, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (wait == WAIT_OBJECT_0) return true;
    // A timeout or a failure ends the step with false.
    if (wait != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    // Drains every pending message before waiting again on the time that is left.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

void GetSystemSettingsStatement(StatementContext& c) {
  const std::wstring result = c.Parameter(1);
  // The code is read as an integer before the settings are looked up.
  const int code = IntegerParameter(c, 2);
  c.SetResult(result, SystemSetting(code, c));
}

// With the name flag the Windows name is written; otherwise the service pack number is written,
// for example 0 when none is installed.
void GetOsOrSpLevelStatement(StatementContext& c) {
  const std::wstring result = c.Parameter(1);
  const WindowsVersion v = ReadWindowsVersion();
  if (IsTrueFlag(c.Parameter(2)))
    c.SetResult(result, WindowsName(v, v.nt && v.major == 6 && v.minor == 3 && Update1()));
  else
    c.SetResult(result, std::to_wstring(v.servicePack));
}

void GetFolderLocationStatement(StatementContext& c) {
  const std::wstring result = c.Parameter(1);
  const int code = IntegerParameter(c, 2);
  const std::wstring folder = FolderPath(FolderFor(code, IsTrueFlag(c.Parameter(3))));
  // A trailing backslash is added only to a non-empty path, so an unknown folder stays empty text.
  c.SetResult(result, folder.empty() ? folder : WithTrailingSlash(folder));
}

void CheckComputerStatement(StatementContext& c) {
  // Split first, then expand the name: a "|" inside a variable's value
  // belongs to the name, and the timeout is taken as written.
  ComputerTarget target = ParseComputerTarget(c.Parameter(1));
  target.name = c.variables.Expand(target.name);
  const std::wstring result = c.Parameter(2);
  // The result variable is created before the probe starts, so it exists even if the probe cannot
  // run.
  c.CreateResult(result);

  const auto probe = std::make_shared<ConnectProbe>();
  // Without an event there is nothing to wait on, so the answer is FALSE at once and no thread
  // starts.
  if (!probe->done) {
    c.SetResult(result, L"FALSE");
    return;
  }
  // The lambda holds its own copy of the shared pointer, so the probe outlives this statement when
  // the wait ends first.
  std::thread([probe, nameSpace = CimNamespace(target.name)] {
    probe->connected = ConnectWmi(nameSpace);
    SetEvent(probe->done.get());
  }).detach();

  // Steps of 100 ms until the answer, a cancel or the timeout; a worker
  // still connecting is left to finish by itself.
  constexpr DWORD kStep = 100;
  bool finished = false;
  for (uint64_t step = 0;; ++step) {
    // A timeout of N seconds allows N*10 steps, so "server|3" waits at most 30 steps of 100 ms;
    // without a timeout, only an answer or a cancel ends the loop.
    if (target.timeoutSeconds && step >= uint64_t{*target.timeoutSeconds} * 10) break;
    // A cancel is checked before every step, so it takes effect within about 100 ms.
    if (IsCancelled(c.variables)) break;
    if (WaitStep(probe->done.get(), kStep, c.session.silent)) {
      finished = true;
      break;
    }
  }
  // The answer is TRUE only when the worker finished in time and connected; a worker that finishes
  // late no longer affects it.
  c.SetResult(result, YesNo(finished && probe->connected));
}

}  // namespace qv
