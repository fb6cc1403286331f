/*
 * Registers and unregisters COM servers in one of three ways chosen by the file: type libraries
 * through OLE Automation, programs through their /regserver and /unregserver switches, and other
 * libraries through their exported DllRegisterServer or DllUnregisterServer. RegisterLibrary
 * initializes OLE and makes the library's folder current around that choice, undoing both on every
 * exit. Placed files are unregistered by a hidden regsvr32 whose bitness follows the file's PE
 * header, and RegisterAtRestart leaves a registration command as a registry value under
 * kRunOnceKey.
 */
#include "native/SelfRegistration.h"

#include "common/CommandLineText.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/MessageWait.h"
#include "common/Text.h"

#include <objbase.h>
#include <ole2.h>

#include <cstring>
#include <memory>

namespace qv::native {

namespace {

// Only the end of the file name is compared, ignoring case, so "LIB.TLB" matches ".tlb" but a
// folder "x.tlb" earlier in the path does not.
bool HasExtension(std::wstring_view path, std::wstring_view extension) {
  const std::wstring name = FileNameOf(path);
  return name.size() >= extension.size() && EqualsNoCase(std::wstring_view(name).substr(name.size() - extension.size()), extension);
}

std::wstring FullPath(const std::wstring& path) {
  // The first call returns the size with the terminator, the second the length without it; any
  // failure or a grown result keeps the path as given. Example: needed 20, written 19, the string
  // is cut to 19.
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  return full;
}

std::wstring CurrentFolder() {
  // The first call gives the size with the terminator and the second the length without it, so the
  // resize drops the terminator.
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(needed, L'\0');
  folder.resize(GetCurrentDirectoryW(needed, folder.data()));
  return folder;
}

UnRegisterTypeLibFn SystemUnRegisterTypeLib() {
  // The engine links OLEAUT32.DLL, so it is loaded; only the entry point may be missing.
  const HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
  return oleaut ? reinterpret_cast<UnRegisterTypeLibFn>(GetProcAddress(oleaut, "UnRegisterTypeLib")) : nullptr;
}

struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};

bool RegisterTypeLibrary(const std::wstring& path, bool doRegister) {
  if (!FileExists(path)) return false;
  ITypeLib* loaded = nullptr;
  // REGKIND_NONE only loads the library; registration happens below, with the help folder.
  if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &loaded)) || !loaded) return false;
  const std::unique_ptr<ITypeLib, ComRelease> library(loaded);
  if (doRegister) {
    std::wstring helpFolder;
    BSTR helpFile = nullptr;
    // Index -1 asks for the library's own documentation; the folder of its help file becomes the
    // help directory, or null when the help file is missing or empty.
    if (SUCCEEDED(library->GetDocumentation(-1, nullptr, nullptr, nullptr, &helpFile)) && helpFile) {
      if (*helpFile) helpFolder = FolderOf(helpFile);
      SysFreeString(helpFile);
    }
    // RegisterTypeLib takes a non-const string, hence the copy.
    std::wstring fullPath = path;
    return SUCCEEDED(RegisterTypeLib(library.get(), fullPath.data(), helpFolder.empty() ? nullptr : helpFolder.data()));
  }
  TLIBATTR* attributes = nullptr;
  if (FAILED(library->GetLibAttr(&attributes)) || !attributes) return false;
  // The attributes are copied before ReleaseTLibAttr, after which the returned pointer may no
  // longer be used.
  const TLIBATTR a = *attributes;
  library->ReleaseTLibAttr(attributes);
  // Without the entry point, unregistering reports failure.
  const UnRegisterTypeLibFn unregister = FindUnRegisterTypeLib();
  return unregister && SUCCEEDED(unregister(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind));
}

bool CallEntryPoint(const std::wstring& path, bool doRegister) {
  // The library's own folder first for its dependencies, then the safe defaults.
  UniqueModule module(
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  if (!module) return false;
  using EntryPoint = HRESULT(STDAPICALLTYPE*)();
  const auto entry = reinterpret_cast<EntryPoint>(
      GetProcAddress(module.get(), doRegister ? "DllRegisterServer" : "DllUnregisterServer"));
  // Only S_OK counts as success; S_FALSE or any error reports failure, as does a missing export.
  return entry && entry() == S_OK;
}

}  // namespace

// Replaceable lookup of UnRegisterTypeLib; by default it is taken from the loaded oleaut32.dll.
UnRegisterTypeLibFn (*FindUnRegisterTypeLib)() = SystemUnRegisterTypeLib;

bool IsImage64(std::wstring_view path) {
  UniqueFile file(CreateFileW(std::wstring(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  // The 64-byte DOS header must start with "MZ"; its 32-bit field at offset 60 gives the file
  // offset of the PE header.
  unsigned char dos[64];
  DWORD got = 0;
  if (!ReadFile(file.get(), dos, sizeof(dos), &got, nullptr) || got != sizeof(dos) || dos[0] != 'M' || dos[1] != 'Z')
    return false;
  uint32_t offset = 0;
  std::memcpy(&offset, dos + 60, sizeof(offset));
  LARGE_INTEGER at;
  at.QuadPart = offset;
  // Only the signature and the machine field at bytes 4 and 5 are examined; fewer than 248 bytes
  // after the offset count as not 64-bit.
  unsigned char headers[248];
  if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
      !ReadFile(file.get(), headers, sizeof(headers), &got, nullptr) || got != sizeof(headers))
    return false;
  if (std::memcmp(headers, "PE\0\0", 4) != 0) return false;
  const unsigned machine = headers[4] | (headers[5] << 8);
  // Every machine other than x86 counts as 64-bit, e.g. AMD64 (0x8664); files that cannot be
  // opened or read count as 32-bit.
  return machine != IMAGE_FILE_MACHINE_I386;
}

bool IsProgramFile(std::wstring_view path) { return HasExtension(path, L".exe"); }

bool RegisterLibrary(const std::wstring& path, bool doRegister) {
  try {
    const std::wstring full = FullPath(path);
    // A repeat initialization on this thread returns S_FALSE, which still succeeds, so each
    // successful call is balanced by one OleUninitialize.
    const HRESULT ole = OleInitialize(nullptr);
    ScopeGuard uninitialize([ole] {
      if (SUCCEEDED(ole)) OleUninitialize();
    });
    // Libraries that find their companions through the current folder find them.
    const std::wstring saved = CurrentFolder();
    SetCurrentDirectoryW(FolderOf(full).c_str());
    // Declared after the OLE guard, this one runs first, restoring the folder on every return and
    // on exceptions.
    ScopeGuard restore([&saved] { SetCurrentDirectoryW(saved.c_str()); });
    if (HasExtension(full, L".tlb")) return RegisterTypeLibrary(full, doRegister);
    if (IsProgramFile(full)) return RegisterByProgram(full, doRegister);
    return CallEntryPoint(full, doRegister);
  } catch (...) {
    return false;
  }
}

// Returns once the program has started, without waiting for it; when `process` is given, the
// caller owns the process handle and must close it.
bool RegisterByProgram(const std::wstring& path, bool doRegister, HANDLE* process) {
  // The program is named on its own and quoted on its command line, so that
  // a path with spaces can neither split nor start another program.
  std::wstring command = BuildCommandLine(path, {doRegister ? L"/regserver" : L"/unregserver"});
  const std::wstring folder = FolderOf(path);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started))
    return false;
  CloseHandle(started.hThread);
  if (process)
    *process = started.hProcess;
  else
    CloseHandle(started.hProcess);
  return true;
}

std::wstring RegistrarPath(Bitness mode) {
  wchar_t folder[MAX_PATH] = {};
  UINT length = 0;
  // A 32-bit mode on 64-bit Windows takes the SysWOW64 folder; a failed or over-long result falls
  // back to the system folder, and after that to the bare name.
  if (mode == Bitness::Win32 && IsWindows64()) length = GetSystemWow64DirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"regsvr32.exe";
  return WithTrailingSlash(folder) + L"regsvr32.exe";
}

DWORD RunRegistrar(const std::wstring& path, bool doRegister) {
  // The library's own bitness picks the registrar, whatever the run's mode:
  // a 64-bit library placed by a "Win32" run still needs the 64-bit one.
  const Bitness mode = IsImage64(path) ? Bitness::X64 : Bitness::Win32;
  const BitnessScope scope(mode);
  const std::wstring registrar = RegistrarPath(mode);
  // For example: "<system>\regsvr32.exe" "C:\App\lib.dll" /s, with /u added to unregister; /s
  // keeps regsvr32 from showing its messages.
  std::wstring command = doRegister ? BuildCommandLine(registrar, {path, L"/s"})
                                     : BuildCommandLine(registrar, {path, L"/u", L"/s"});
  const std::wstring folder = FolderOf(path);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(registrar.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started))
    return GetLastError();
  UniqueHandle thread(started.hThread), process(started.hProcess);
  // Returns 0 once the registrar has ended; only a failed start returns an error.
  WaitServingMessages(process.get());
  return 0;
}

void UnregisterPlacedFile(const std::wstring& path) {
  // A missing file needs nothing; programs are waited for at most kUnregisterWaitMs, while
  // libraries go through the registrar.
  if (!FileExists(path)) return;
  if (!IsProgramFile(path)) {
    RunRegistrar(path, false);
    return;
  }
  HANDLE started = nullptr;
  if (!RegisterByProgram(path, false, &started)) return;
  UniqueHandle process(started);
  WaitForSingleObject(process.get(), kUnregisterWaitMs);
}

void RegisterAtRestart(const std::wstring& registrar, const std::wstring& path, bool allUsers, Bitness mode) {
  GUID guid;
  wchar_t text[64] = {};
  // StringFromGUID2 writes the GUID in braces and returns its length with the terminator; at least
  // 9 guarantees that characters 1 to 7, the first seven hex digits, exist for the value name.
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 64) < 9) return;
  const std::wstring name = std::wstring(text).substr(1, 7);
  // An empty registrar means the path is a program: "path" /regserver; otherwise: registrar "path"
  // /s.
  const std::wstring value =
      registrar.empty() ? L"\"" + path + L"\" /regserver" : registrar + L" \"" + path + L"\" /s";
  UniqueKey key;
  // All-users registrations go under HKEY_LOCAL_MACHINE, others under HKEY_CURRENT_USER, in the
  // registry view of the given mode.
  if (RegCreateKeyExW(allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, std::wstring(kRunOnceKey).c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE | RegistryView(mode), nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace qv::native
