/*
 * Reads the raw facts of the running Windows machine that the rules in SystemFacts interpret. Each
 * probe calls the system or COM, frees what it acquired, and falls back to a neutral value such as
 * false, 0 or empty when a call fails. Token, registry and version-resource reads ask first for
 * the size and then fill a buffer of that size. WMI and ADSI probes open their own COM scope
 * before connecting, and the WMI probes share ConnectServices and FirstInstanceTexts.
 */
#include "commands/SystemProbes.h"

#include "common/Com.h"
#include "common/Handles.h"

#include <windows.h>
#include <wbemidl.h>
#include <winioctl.h>
#include <winver.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace qv::sysinfo {

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// A BSTR owned for one call.
class Bstr {
public:
  // SysAllocString can return null, which SysFreeString accepts.
  explicit Bstr(const std::wstring& text) : value_(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(value_); }
  // Copying is deleted so a string is never freed twice.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

private:
  BSTR value_;
};

struct SidDeleter {
  // Frees the SIDs that AllocateAndInitializeSid creates.
  void operator()(void* sid) const { FreeSid(sid); }
};
using UniqueSid = std::unique_ptr<void, SidDeleter>;

UniqueHandle ProcessToken() {
  UniqueHandle token;
  // On failure the handle stays empty, and callers test it before use.
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put());
  return token;
}

std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  // This first call only reports the needed size, so its failure is expected.
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  // Returns an empty vector when the size is zero or the second call fails.
  if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
  return buffer;
}

}  // namespace

WindowsVersion ReadWindowsVersion() {
  // RtlGetVersion reports the real version whatever the manifest says.
  OSVERSIONINFOEXW info{};
  // The size of the extended structure lets GetVersionExW fill wProductType as well.
  info.dwOSVersionInfoSize = sizeof(info);
  const auto rtlGetVersion =
      reinterpret_cast<RtlGetVersionFunction>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
  if (!rtlGetVersion || rtlGetVersion(&info) != 0) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
  }
  WindowsVersion v;
  v.nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  v.major = info.dwMajorVersion;
  v.minor = info.dwMinorVersion;
  v.build = info.dwBuildNumber;
  v.servicePack = ServicePackFromText(info.szCSDVersion);
  // Only NT reports a product type, so a 9x system is never a server.
  v.server = v.nt && info.wProductType != VER_NT_WORKSTATION;
  return NormalizedVersion(v);
}

uint64_t TotalPhysicalMemory() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx requires dwLength, and the probe answers 0 when the call fails.
  status.dwLength = sizeof(status);
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

SIZE ScreenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

namespace {

int ScreenCaps(int index) {
  const HDC screen = GetDC(nullptr);
  // Without a screen DC the capability reads as 0.
  if (!screen) return 0;
  const int value = GetDeviceCaps(screen, index);
  ReleaseDC(nullptr, screen);
  return value;
}

}  // namespace

// Multiplies bits per plane by planes. For example, 32 bits on 1 plane gives 32.
int ColourBits() { return ScreenCaps(BITSPIXEL) * ScreenCaps(PLANES); }
int HorizontalDpi() { return ScreenCaps(LOGPIXELSX); }

uint16_t ProcessorArchitecture() {
  SYSTEM_INFO info{};
  // The native call reports the machine's architecture even to a 32-bit process running on a
  // 64-bit system.
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture;
}

uint32_t ProcessorCount() {
  // Counts across all processor groups, and falls back to GetSystemInfo when that count is 0.
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (all) return all;
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

bool InBuiltinGroup(DWORD rid) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  void* raw = nullptr;
  // Builds the SID of the builtin group with the given RID, so the result is false when the SID
  // cannot be made.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0, &raw)) return false;
  const UniqueSid sid(raw);
  BOOL member = FALSE;
  // A null token makes CheckTokenMembership check the calling thread's token. The result is false
  // if the call fails as well as when the user is not a member.
  return CheckTokenMembership(nullptr, sid.get(), &member) && member;
}

bool IsElevated() {
  const UniqueHandle token = ProcessToken();
  if (!token) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size) &&
         elevation.TokenIsElevated;
}

std::wstring UserName() {
  DWORD size = 0;
  // The first call only fills in the size, which includes the terminating null.
  GetUserNameW(nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetUserNameW(name.data(), &size)) return {};
  // Drops the terminator. For example, a three-letter name comes back with size 4 and is cut to 3.
  name.resize(size > 0 ? size - 1 : 0);
  return name;
}

std::wstring ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  // On success size holds the length without the terminator.
  return std::wstring(name, size);
}

std::wstring UserDomain() {
  const UniqueHandle token = ProcessToken();
  if (!token) return {};
  const std::vector<BYTE> user = TokenInformation(token.get(), TokenUser);
  if (user.empty()) return {};
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  DWORD nameSize = 0, domainSize = 0;
  SID_NAME_USE use;
  // Sizes both buffers in characters, terminator included. The name must be read even though only
  // the domain is kept.
  LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use);
  if (nameSize == 0 || domainSize == 0) return {};
  std::wstring name(nameSize, L'\0'), domain(domainSize, L'\0');
  if (!LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize, &use)) return {};
  // The second call sets domainSize to the length without the terminator, so this trims the null.
  domain.resize(domainSize);
  return domain;
}

LANGID SystemLanguage() {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length && length < MAX_PATH) {
    const std::wstring path = std::wstring(system, length) + L"\\ntdll.dll";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    std::vector<BYTE> data(size);
    void* translation = nullptr;
    UINT translationSize = 0;
    if (size && GetFileVersionInfoW(path.c_str(), 0, size, data.data()) &&
        VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translation, &translationSize) &&
        translationSize >= sizeof(WORD)) {
      // The first WORD of each translation entry is the language identifier. A missing or zero
      // value falls through to the user-interface language.
      const LANGID language = *static_cast<const WORD*>(translation);
      if (language != 0) return language;
    }
  }
  return GetSystemDefaultUILanguage();
}

std::wstring LanguageName(LANGID language) {
  wchar_t name[256];
  const DWORD length = VerLanguageNameW(language, name, 256);
  // A length of 256 or more, where the name did not fit, gives an empty name.
  return std::wstring(name, length < 256 ? length : 0);
}

namespace {

// The value's raw data; nullopt when the key or value is missing.
std::optional<std::vector<BYTE>> RegistryData(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view,
                                              DWORD& type) {
  UniqueKey opened;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, opened.put()) != ERROR_SUCCESS) return std::nullopt;
  // Loops until the size and the read agree.
  for (;;) {
    DWORD size = 0;
    if (RegQueryValueExW(opened.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> data(size);
    // The type is filled by both calls, and callers read it only after a successful return.
    const LONG status = RegQueryValueExW(opened.get(), name, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // the value grew in between
    if (status != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return data;
  }
}

}  // namespace

std::optional<std::wstring> RegistryText(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view) {
  DWORD type = 0;
  const auto data = RegistryData(root, key, name, view, type);
  if (!data || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  // Integer division drops an odd trailing byte, and REG_EXPAND_SZ text is returned unexpanded.
  std::wstring text(reinterpret_cast<const wchar_t*>(data->data()), data->size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::optional<DWORD> RegistryNumber(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view) {
  DWORD type = 0;
  const auto data = RegistryData(root, key, name, view, type);
  // Only a REG_DWORD of exactly four bytes counts, so REG_QWORD and short data give nullopt.
  if (!data || type != REG_DWORD || data->size() != sizeof(DWORD)) return std::nullopt;
  DWORD value = 0;
  memcpy(&value, data->data(), sizeof(value));
  return value;
}

std::optional<FourPart> FileVersion(const std::wstring& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> data(size);
  void* fixed = nullptr;
  UINT fixedSize = 0;
  // The root block "\" holds the fixed file information, and a short block is treated as having no
  // version.
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", &fixed, &fixedSize) || fixedSize < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // Splits the two DWORDs into four words, high word first. For example, a dwFileVersionMS of
  // 0x00060000 gives 6 and 0.
  return FourPart{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                  LOWORD(info->dwFileVersionLS)};
}

namespace {

std::wstring HypervisorVendor() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  // ECX bit 31 of CPUID leaf 1 is set only under a hypervisor, and without it leaf 0x40000000 is
  // not read.
  if (!(c & (1u << 31))) return {};
  __cpuid(0x40000000, a, b, c, d);
  // The vendor is 12 bytes taken from EBX, ECX and EDX in that order, and the zeroed thirteenth
  // byte ends the string.
  char vendor[13] = {};
  memcpy(vendor, &b, 4);
  memcpy(vendor + 4, &c, 4);
  memcpy(vendor + 8, &d, 4);
  std::wstring text;
  // Widens each byte on its own and stops at the first zero, so a shorter vendor gives a shorter
  // string.
  for (const char* p = vendor; *p; ++p) text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return text;
#else
  return {};
#endif
}

bool ConnectServices(const std::wstring& nameSpace, ComPtr<IWbemServices>& services) {
  ComPtr<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.put()))))
    return false;
  const Bstr path(nameSpace);
  // The null user and password connect with the caller's credentials. Callers must have COM
  // initialised on this thread.
  if (FAILED(locator->ConnectServer(path.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.put())) ||
      !services)
    return false;
  // Its result is ignored, and the connection still counts as made.
  CoSetProxyBlanket(services.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  return true;
}

// Two string properties of the first instance of a class; empty where
// WMI has none.
std::pair<std::wstring, std::wstring> FirstInstanceTexts(IWbemServices* services, const wchar_t* className,
                                                         const wchar_t* first, const wchar_t* second) {
  std::pair<std::wstring, std::wstring> texts;
  const Bstr language(L"WQL");
  const Bstr query(std::wstring(L"SELECT * FROM ") + className);
  ComPtr<IEnumWbemClassObject> rows;
  if (FAILED(services->ExecQuery(language.get(), query.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                 nullptr, rows.put())))
    return texts;
  ComPtr<IWbemClassObject> row;
  ULONG count = 0;
  // Waits up to 10000 ms for the first row, and later rows are never read.
  if (FAILED(rows->Next(10000, 1, row.put(), &count)) || count == 0 || !row) return texts;
  const auto read = [&](const wchar_t* property) {
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    // Only string values are kept, so a null or non-string property stays empty.
    if (SUCCEEDED(row->Get(property, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
      text = value.bstrVal;
    // Frees the string the Get call allocated.
    VariantClear(&value);
    return text;
  };
  texts = {read(first), read(second)};
  return texts;
}

}  // namespace

MachineSigns ReadMachineSigns() {
  MachineSigns signs;
  // Read before COM starts, so this sign is known even when WMI fails.
  signs.hypervisor = HypervisorVendor();
  const ComScope com(COINIT_APARTMENTTHREADED);
  ComPtr<IWbemServices> services;
  // When the connection fails, all four WMI strings stay empty.
  if (!ConnectServices(L"root\\CIMV2", services)) return signs;
  std::tie(signs.systemManufacturer, signs.systemProduct) =
      FirstInstanceTexts(services.p, L"Win32_ComputerSystem", L"Manufacturer", L"Model");
  std::tie(signs.boardManufacturer, signs.boardProduct) =
      FirstInstanceTexts(services.p, L"Win32_BaseBoard", L"Manufacturer", L"Product");
  return signs;
}

bool SolidStateDrive(const std::wstring& path) {
  wchar_t volumePath[MAX_PATH];
  wchar_t volumeName[MAX_PATH];
  if (!GetVolumePathNameW(path.c_str(), volumePath, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(volumePath, volumeName, MAX_PATH))
    return false;
  std::wstring volume = volumeName;
  // Without the trailing backslash the path opens the volume device rather than its root
  // directory.
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  // Access 0 is enough for the query controls used here.
  const UniqueFile device(CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
  if (!device) return false;
  // The structure holds one extent, so the 31 added make room for 32.
  std::vector<BYTE> extents(sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT));
  DWORD returned = 0;
  if (!DeviceIoControl(device.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, extents.data(),
                       static_cast<DWORD>(extents.size()), &returned, nullptr))
    return false;
  const auto* list = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(extents.data());
  // The loop stops at 32 to stay inside the buffer.
  for (DWORD i = 0; i < list->NumberOfDiskExtents && i < 32; ++i) {
    const std::wstring disk = L"\\\\.\\PhysicalDrive" + std::to_wstring(list->Extents[i].DiskNumber);
    const UniqueFile drive(
        CreateFileW(disk.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    // A disk that cannot be opened is skipped, and the next one is tried.
    if (!drive) continue;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
    // The answer counts only when a whole descriptor came back.
    if (DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &penalty, sizeof(penalty),
                        &returned, nullptr) &&
        returned >= sizeof(penalty) && !penalty.IncursSeekPenalty)
      return true;
  }
  return false;
}

std::wstring IisAnonymousUser(const std::wstring& host) {
  const ComScope com(COINIT_APARTMENTTHREADED);
  ComPtr<IDispatch> service;
  // An empty host asks localhost.
  const std::wstring moniker = L"IIS://" + (host.empty() ? std::wstring(L"localhost") : host) + L"/W3SVC";
  if (FAILED(CoGetObject(moniker.c_str(), nullptr, IID_IDispatch, reinterpret_cast<void**>(service.put()))))
    return {};
  // GetIDsOfNames takes non-const names, so the property name is kept in a writable array.
  wchar_t property[] = L"AnonymousUserName";
  LPOLESTR names[] = {property};
  DISPID id = 0;
  if (FAILED(service->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return {};
  DISPPARAMS none{};
  VARIANT value;
  VariantInit(&value);
  std::wstring user;
  // Only a string answer is kept, and any other result leaves the user empty.
  if (SUCCEEDED(service->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                                nullptr)) &&
      value.vt == VT_BSTR && value.bstrVal)
    user = value.bstrVal;
  VariantClear(&value);
  return user;
}

bool ConnectWmi(const std::wstring& nameSpace) {
  // Unlike the other COM probes, this one uses the multithreaded apartment. The connection is
  // released when services goes out of scope.
  const ComScope com(COINIT_MULTITHREADED);
  ComPtr<IWbemServices> services;
  return ConnectServices(nameSpace, services);
}

}  // namespace qv::sysinfo
