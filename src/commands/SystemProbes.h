// The machine behind the system information statements: one small function
// per fact, each answering a neutral value (false, 0, empty) when the system
// cannot tell.
//
// Under Wine these answer from real data: version (RtlGetVersion, so the
// prefix's or the program's configured Windows version), memory, screen,
// groups and elevation (always an elevated administrator), names, language,
// processor, registry values, shdocvw.dll's version resource, the folders,
// and WMI: a local connection to root\CIMV2 works ("Check Computer" with an
// empty or local name), a remote one fails at once. Wine has no data for
// the seek penalty of a disk (SolidStateDrive is false) and may leave the
// Win32_BaseBoard strings empty, which reads as physical hardware; the
// VMware and Virtual PC signs come from the processor's hypervisor leaf and
// Win32_ComputerSystem, so they follow the host.
#pragma once

#include "commands/SystemFacts.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace qv::sysinfo {

WindowsVersion ReadWindowsVersion();

uint64_t TotalPhysicalMemory();
SIZE ScreenSize();
int ColourBits();
int HorizontalDpi();
uint16_t ProcessorArchitecture();
uint32_t ProcessorCount();

// Membership of the calling user's token in a builtin group
// (DOMAIN_ALIAS_RID_ADMINS, ..._POWER_USERS, ..._USERS, ..._GUESTS).
bool InBuiltinGroup(DWORD rid);
bool IsElevated();
std::wstring UserName();
std::wstring ComputerName();
std::wstring UserDomain();
// The language of the system's own version resource, else the system's
// user-interface language.
LANGID SystemLanguage();
std::wstring LanguageName(LANGID language);

// Registry values of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER in the given
// view (0, KEY_WOW64_32KEY or KEY_WOW64_64KEY).
std::optional<std::wstring> RegistryText(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view);
std::optional<DWORD> RegistryNumber(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view);

// The fixed file version of a file; nullopt without version information.
std::optional<FourPart> FileVersion(const std::wstring& path);

// The processor's hypervisor vendor, the WMI Win32_ComputerSystem and
// Win32_BaseBoard strings (empty where WMI has none).
MachineSigns ReadMachineSigns();

// True as soon as one physical disk behind the volume of `path` reports
// no seek penalty; false on any error.
bool SolidStateDrive(const std::wstring& path);

// The anonymous user account of the web server on `host`, empty when it
// cannot be asked.
std::wstring IisAnonymousUser(const std::wstring& host);

// Connects to a WMI namespace with the current credentials; true when the
// connection is made. Initialises COM on the calling thread itself.
bool ConnectWmi(const std::wstring& nameSpace);

}  // namespace qv::sysinfo
