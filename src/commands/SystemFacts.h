// The rules of the system information statements as plain functions of the
// facts the machine reports: version thresholds, Windows names, memory,
// screen and colour tables, version comparisons, virtual machine signs, the
// folder code table and the "Check Computer" target. Nothing here touches
// the machine; SystemProbes.h gathers the facts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::sysinfo {

// What the system says about its version. Windows 98 SE is already
// reported as minor 11 (see NormalizedVersion).
struct WindowsVersion {
  bool nt = true;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  int servicePack = 0;
  bool server = false;
};

// The largest n from 10 down to 1 whose decimal text occurs in the
// service-pack description; 0 when none does.
int ServicePackFromText(std::wstring_view description);
// 9x version 4.10 with a build above 67766445 (build 2222 in the low word)
// is Windows 98 Second Edition, reported as minor 11.
WindowsVersion NormalizedVersion(WindowsVersion v);
// Major greater, or equal major and minor at least `minor`; the platform
// family is not compared.
bool VersionAtLeast(const WindowsVersion& v, uint32_t major, uint32_t minor);
// The second dot-separated number of "BuildLabEx" is above 17030.
bool IsUpdate1(std::wstring_view buildLabEx);
// The name "Get OS or SP Level" gives with its flag set.
std::wstring WindowsName(const WindowsVersion& v, bool update1);

// The "Get System Settings" codes that depend on the version alone (17-32,
// 68, 69, 76, 79, 81, 87, 88, 92, 93, 95, 97-101); nullopt for other codes.
std::optional<bool> VersionSetting(int code, const WindowsVersion& v, bool update1);
// Codes 1-7: total memory at least N - 2 MiB, exact beyond 32 bits.
std::optional<bool> MemorySetting(int code, uint64_t totalBytes);
// Code 84: total memory in MiB, rounded to the nearest.
uint64_t MemoryMiB(uint64_t totalBytes);
// Codes 8-12: the screen reaches W x H in either orientation.
std::optional<bool> ScreenSetting(int code, int64_t width, int64_t height);
// Codes 13-16: colour depth at least 8, 16, 24, 32 bits per pixel.
std::optional<bool> ColourSetting(int code, int bitsPerPixel);

// Four unsigned components major, minor, release, build.
using FourPart = std::array<uint64_t, 4>;
bool FourPartAtLeast(const FourPart& have, const FourPart& need);
// The shdocvw.dll threshold of codes 37-52.
std::optional<FourPart> ShellViewThreshold(int code);
// The Internet Explorer threshold of codes 72, 78, 85, 86, 94.
std::optional<FourPart> BrowserThreshold(int code);
// The IIS threshold times ten of codes 53-58, 73, 80, 89.
std::optional<uint32_t> IisThreshold(int code);

// Code 75 from the processor architecture the system reports.
std::wstring ArchitectureText(uint16_t architecture);
// Code 63 from the memberships, first match wins.
std::wstring GroupText(bool admin, bool power, bool user, bool guest);

// Signs of a virtual machine: the hypervisor vendor of the processor
// (CPUID leaf 0x40000000, empty when there is none), and the system's and
// the baseboard's manufacturer and product.
struct MachineSigns {
  std::wstring hypervisor;
  std::wstring systemManufacturer;
  std::wstring systemProduct;
  std::wstring boardManufacturer;
  std::wstring boardProduct;
};
bool IsVmware(const MachineSigns& s);      // code 70
bool IsVirtualPc(const MachineSigns& s);   // code 71
bool IsHyperV(const MachineSigns& s);      // code 90
bool IsPhysical(const MachineSigns& s);    // code 74

// How "Get Folder Location" finds the folder of a code.
struct FolderRule {
  enum Kind { Shell, Profiles, BootDir, CdRom, ProgramFiles, CommonFiles, System, QuickLaunch, WebRoot, Empty };
  Kind kind = Empty;
  int csidl = 0;  // for Shell
};
FolderRule FolderFor(int code, bool allUsers);

// "Check Computer" parameter 1: the name before the first "|" and the
// timeout in seconds after it (none when empty). A timeout that is not a
// whole number of seconds raises qv::Error.
struct ComputerTarget {
  std::wstring name;
  std::optional<uint32_t> timeoutSeconds;
};
ComputerTarget ParseComputerTarget(std::wstring_view text);
// The WMI namespace to connect to: root\CIMV2 of the named computer, or
// the local one for an empty name.
std::wstring CimNamespace(std::wstring_view computer);

}  // namespace qv::sysinfo
