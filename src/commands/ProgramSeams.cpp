// The real system calls behind the program seams: logon starts and desktop
// token starts through advapi32 (bound by name, since older systems lack
// them), and process creation on another computer through WMI.
#include "commands/ProgramSeams.h"

#include "common/Com.h"
#include "common/Error.h"

#include <oleauto.h>
#include <wbemcli.h>

#include <cstdio>
#include <vector>

namespace qv {
namespace {

using CreateWithLogon = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR,
                                      LPSTARTUPINFOW, LPPROCESS_INFORMATION);
using CreateWithToken = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                      LPPROCESS_INFORMATION);

// Looks a function up by name in advapi32, using the module if it is already loaded and otherwise
// loading it from the system folder only. It returns null when either the module or the export is
// missing, and the callers turn that into their "service unavailable" codes.
template <typename F>
F Advapi(const char* name) {
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  if (!advapi) advapi = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return advapi ? reinterpret_cast<F>(GetProcAddress(advapi, name)) : nullptr;
}

// Only the show state is handed on: STARTF_USESHOWWINDOW makes the started program's first
// ShowWindow use `start.show`, which is SW_SHOWNORMAL unless the caller sets it.
STARTUPINFOW StartupFor(const AccountStart& start) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = start.show;
  return startup;
}

// The Unicode flag goes with an environment block only, since the block is made of wchar_t. Each
// start gets a console of its own instead of sharing this process's console.
DWORD CreationFlags(const AccountStart& start) {
  return CREATE_NEW_CONSOLE | (start.environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
}

// Empty gives null, so the child inherits this process's environment. The pointer is valid only
// while `start` lives.
LPVOID EnvironmentOf(const AccountStart& start) {
  return start.environment.empty() ? nullptr : const_cast<wchar_t*>(start.environment.c_str());
}

// Null makes the child start in this process's current folder.
LPCWSTR FolderOf(const AccountStart& start) { return start.folder.empty() ? nullptr : start.folder.c_str(); }

// The thread handle is closed at once because nothing here uses it. The process handle passes to
// the UniqueHandle, and `failure` stays 0.
StartedProcess Started(PROCESS_INFORMATION& info) {
  CloseHandle(info.hThread);
  StartedProcess started;
  started.process.reset(info.hProcess);
  return started;
}

// A failure carries one of the negative start codes and no process handle.
StartedProcess Failed(int code) {
  StartedProcess started;
  started.failure = code;
  return started;
}

// Both starts copy the command line because the create calls take it as writable, and both report
// failure through the negative codes rather than by throwing.
class SystemAccounts : public AccountStarter {
public:
  StartedProcess StartAsUser(const AccountStart& start) override {
    // The export is looked up on each call; a system without it gives kLogonServiceUnavailable.
    const auto create = Advapi<CreateWithLogon>("CreateProcessWithLogonW");
    if (!create) return Failed(kLogonServiceUnavailable);
    STARTUPINFOW startup = StartupFor(start);
    PROCESS_INFORMATION info{};
    std::wstring commandLine = start.commandLine;
    // An empty domain is passed as null. Any failure of the call itself is reported only as
    // kProcessNotCreated.
    if (!create(start.user.c_str(), start.domain.empty() ? nullptr : start.domain.c_str(), start.password.c_str(),
                LOGON_WITH_PROFILE, nullptr, commandLine.data(), CreationFlags(start), EnvironmentOf(start),
                FolderOf(start), &startup, &info))
      return Failed(kProcessNotCreated);
    return Started(info);
  }

  // The steps run as a chain: shell window, its process, its token, a primary duplicate, then the
  // start. Each failing step has its own code, -7 to -11 in that order, so the code tells where
  // the chain stopped.
  StartedProcess StartAsDesktopUser(const AccountStart& start) override {
    DWORD shellId = 0;
    // Without a "Progman" window, `shellId` stays 0, OpenProcess is skipped, and the result is
    // kShellProcessNotOpened.
    if (HWND shell = FindWindowW(L"Progman", nullptr)) GetWindowThreadProcessId(shell, &shellId);
    UniqueHandle shellProcess(shellId ? OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shellId) : nullptr);
    if (!shellProcess) return Failed(kShellProcessNotOpened);
    UniqueHandle shellToken;
    if (!OpenProcessToken(shellProcess.get(), TOKEN_DUPLICATE, shellToken.put())) return Failed(kShellTokenNotOpened);
    UniqueHandle token;
    constexpr DWORD kAccess = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                              TOKEN_ADJUST_SESSIONID;
    // Process creation needs a primary token, so the shell's token is duplicated as TokenPrimary
    // with the rights listed above.
    if (!DuplicateTokenEx(shellToken.get(), kAccess, nullptr, SecurityImpersonation, TokenPrimary, token.put()))
      return Failed(kShellTokenNotDuplicated);
    const auto create = Advapi<CreateWithToken>("CreateProcessWithTokenW");
    if (!create) return Failed(kTokenServiceUnavailable);
    STARTUPINFOW startup = StartupFor(start);
    PROCESS_INFORMATION info{};
    std::wstring commandLine = start.commandLine;
    if (!create(token.get(), 0, nullptr, commandLine.data(), CreationFlags(start), EnvironmentOf(start),
                FolderOf(start), &startup, &info))
      return Failed(kProcessNotCreated);
    return Started(info);
  }
};

// WMI's locator; declared here rather than taken from wbemuuid so that the
// engine needs no further import library.
constexpr CLSID kWbemLocator = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
constexpr IID kIWbemLocator = {0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

// Owns one BSTR for one scope. SysAllocStringLen copies by length, so the string_view needs no
// terminating NUL. Copying is deleted so that the string is freed once.
struct Bstr {
  explicit Bstr(std::wstring_view text) : value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR value;
};

// When the system has no message for `hr`, the code is shown as "0x" plus eight hex digits, giving
// "what: 0x…".
std::wstring Failure(std::wstring_view what, HRESULT hr) {
  std::wstring text = SystemMessage(static_cast<DWORD>(hr));
  if (text.empty()) {
    wchar_t code[16];
    swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    text = code;
  }
  return std::wstring(what) + L": " + text;
}

// The steps run in a fixed order: locator, connection, proxy credentials, Win32_Process class,
// Create signature, input instance with CommandLine, ExecMethod, ReturnValue. The first failing
// step returns its message, and the empty text means the process was created.
class SystemRemote : public RemoteStarter {
public:
  std::wstring Create(std::wstring_view computer, std::wstring_view user, std::wstring_view password,
                      std::wstring_view commandLine) override {
    // Declared before every ComPtr, so COM is released only after all of them are.
    const ComScope com(COINIT_APARTMENTTHREADED);
    ComPtr<IWbemLocator> locator;
    HRESULT hr = CoCreateInstance(kWbemLocator, nullptr, CLSCTX_INPROC_SERVER, kIWbemLocator,
                                  reinterpret_cast<void**>(locator.put()));
    if (FAILED(hr)) return Failure(L"WMI is not available", hr);
    // For example, computer "PC1" gives \\PC1\root\CIMV2.
    const Bstr path(L"\\\\" + std::wstring(computer) + L"\\root\\CIMV2");
    const Bstr userText(user);
    const Bstr passwordText(password);
    ComPtr<IWbemServices> services;
    // An empty user passes null for both user and password, so the connection uses the current
    // credentials.
    hr = locator->ConnectServer(path.value, user.empty() ? nullptr : userText.value,
                                user.empty() ? nullptr : passwordText.value, nullptr, 0, nullptr, nullptr,
                                services.put());
    if (FAILED(hr)) return Failure(L"Cannot connect to " + std::wstring(computer), hr);

    // The credentials go on the proxy too, or every later call runs as the
    // current user.
    std::wstring userName(user), passwordValue(password), domain;
    // "CORP\setup" gives domain "CORP" and user "setup"; without a backslash the domain stays
    // empty.
    if (const size_t slash = userName.find(L'\\'); slash != std::wstring::npos) {
      domain = userName.substr(0, slash);
      userName.erase(0, slash + 1);
    }
    SEC_WINNT_AUTH_IDENTITY_W identity{};
    identity.User = reinterpret_cast<unsigned short*>(userName.data());
    identity.UserLength = static_cast<unsigned long>(userName.size());
    identity.Domain = reinterpret_cast<unsigned short*>(domain.data());
    identity.DomainLength = static_cast<unsigned long>(domain.size());
    identity.Password = reinterpret_cast<unsigned short*>(passwordValue.data());
    identity.PasswordLength = static_cast<unsigned long>(passwordValue.size());
    identity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    // Packet privacy encrypts the calls. The identity points into the local strings above, which
    // outlive every call made through `services`.
    hr = CoSetProxyBlanket(services.p, RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_DEFAULT, COLE_DEFAULT_PRINCIPAL,
                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE,
                           user.empty() ? nullptr : &identity, EOAC_NONE);
    if (FAILED(hr)) return Failure(L"Cannot set the credentials", hr);

    const Bstr className(L"Win32_Process");
    const Bstr methodName(L"Create");
    ComPtr<IWbemClassObject> processClass;
    hr = services->GetObject(className.value, 0, nullptr, processClass.put(), nullptr);
    if (FAILED(hr)) return Failure(L"Win32_Process is not available", hr);
    ComPtr<IWbemClassObject> signature;
    hr = processClass->GetMethod(methodName.value, 0, signature.put(), nullptr);
    // A missing signature is treated as failure even when `hr` reports success.
    if (FAILED(hr) || !signature) return Failure(L"Win32_Process.Create is not available", hr);
    ComPtr<IWbemClassObject> input;
    hr = signature->SpawnInstance(0, input.put());
    if (FAILED(hr)) return Failure(L"Win32_Process.Create", hr);
    VARIANT line;
    VariantInit(&line);
    line.vt = VT_BSTR;
    // The VARIANT owns this BSTR, so VariantClear frees it once Put is done.
    line.bstrVal = SysAllocStringLen(commandLine.data(), static_cast<UINT>(commandLine.size()));
    hr = input->Put(L"CommandLine", 0, &line, 0);
    VariantClear(&line);
    if (FAILED(hr)) return Failure(L"Win32_Process.Create", hr);
    ComPtr<IWbemClassObject> output;
    hr = services->ExecMethod(className.value, methodName.value, 0, nullptr, input.p, output.put(), nullptr);
    if (FAILED(hr)) return Failure(L"Win32_Process.Create", hr);
    VARIANT returned;
    VariantInit(&returned);
    if (!output || FAILED(output->Get(L"ReturnValue", 0, &returned, nullptr, nullptr)))
      return L"Win32_Process.Create gave no result";
    VARIANT number;
    VariantInit(&number);
    // ReturnValue is converted to a 32-bit integer whatever type it arrives in. A nonzero value is
    // reported by number, for example "Win32_Process.Create returned 9".
    const bool readable = SUCCEEDED(VariantChangeType(&number, &returned, 0, VT_I4));
    VariantClear(&returned);
    if (!readable) return L"Win32_Process.Create gave no result";
    if (number.lVal != 0) return L"Win32_Process.Create returned " + std::to_wstring(number.lVal);
    return {};
  }
};

// When RtlGetVersion is absent or gives a nonzero status, the low byte of GetVersion's low word
// supplies the major version.
DWORD SystemMajorVersion() {
  using GetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // RtlGetVersion reports the real version whatever the manifest says.
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
    if (auto get = reinterpret_cast<GetVersionCall>(GetProcAddress(ntdll, "RtlGetVersion")); get && get(&version) == 0)
      return version.dwMajorVersion;
  return LOBYTE(LOWORD(GetVersion()));
}

}  // namespace

// Each call makes a new instance; neither class keeps state between calls.
std::shared_ptr<AccountStarter> SystemAccountStarter() { return std::make_shared<SystemAccounts>(); }
std::shared_ptr<RemoteStarter> SystemRemoteStarter() { return std::make_shared<SystemRemote>(); }

ProgramSeamTable& ProgramSeams() {
  static ProgramSeamTable table{SystemAccountStarter(), SystemRemoteStarter(), L"", SystemMajorVersion};
  return table;
}

}  // namespace qv
