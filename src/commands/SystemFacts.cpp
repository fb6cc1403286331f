/*
 * Turns the facts a Windows machine reports into the answers of the system information statements,
 * and nothing here queries the machine itself. Version facts pass through ServicePackFromText and
 * NormalizedVersion before they reach WindowsName and VersionSetting. The memory, screen and
 * colour codes are checked against fixed tables. Version thresholds are compared with
 * FourPartAtLeast. The virtual-machine tests build on one another, folder codes map to a
 * FolderRule, and the "Check Computer" text is split into a name and a timeout.
 */
#include "commands/SystemFacts.h"

#include "common/Error.h"
#include "common/Text.h"

#include <shlobj.h>

namespace qv::sysinfo {

// The loop counts down so that "10" is matched before "1", which it contains. For example,
// "Service Pack 2" fails for 10 through 3 and returns 2.
int ServicePackFromText(std::wstring_view description) {
  for (int n = 10; n >= 1; --n)
    if (description.find(std::to_wstring(n)) != std::wstring_view::npos) return n;
  return 0;
}

WindowsVersion NormalizedVersion(WindowsVersion v) {
  // Only a non-NT 4.10 is changed, so an NT version with the same numbers keeps minor 10.
  if (!v.nt && v.major == 4 && v.minor == 10 && v.build > 67766445u) v.minor = 11;
  return v;
}

bool VersionAtLeast(const WindowsVersion& v, uint32_t major, uint32_t minor) {
  // For example, 6.1 against 6.0 has an equal major and 1 >= 0, so it is true. 10.0 against 6.3 is
  // true on the major alone.
  return v.major > major || (v.major == major && v.minor >= minor);
}

bool IsUpdate1(std::wstring_view buildLabEx) {
  // Text without a dot, or whose second field does not parse, counts as not Update 1.
  const size_t dot = buildLabEx.find(L'.');
  if (dot == std::wstring_view::npos) return false;
  std::wstring_view second = buildLabEx.substr(dot + 1);
  // Cuts the second field at the next dot, or keeps the rest when there is none. For example,
  // "9600.17031.x" gives "17031", and 17031 > 17030, so the result is true.
  second = second.substr(0, second.find(L'.'));
  const auto number = ParseInt64(second);
  return number && *number > 17030;
}

namespace {

bool Exactly(const WindowsVersion& v, uint32_t major, uint32_t minor) { return v.major == major && v.minor == minor; }

// Versions up to 10.0 count build numbers; later ones pass on their own.
bool BuildAbove(const WindowsVersion& v, uint32_t build) { return VersionAtLeast(v, 10, 1) || v.build > build; }

}  // namespace

std::wstring WindowsName(const WindowsVersion& v, bool update1) {
  // The non-NT family is tested first because 95 and NT4 both report 4.0.
  if (!v.nt) {
    if (Exactly(v, 4, 0)) return L"95";
    if (Exactly(v, 4, 10)) return L"98";
    if (Exactly(v, 4, 11)) return L"98SE";
    if (Exactly(v, 4, 90)) return L"ME";
    return L"UNKNOWN";
  }
  if (Exactly(v, 4, 0)) return L"NT4";
  if (Exactly(v, 5, 0)) return L"2000";
  if (Exactly(v, 5, 1)) return L"XP";
  if (Exactly(v, 5, 2)) return v.server ? L"2003" : L"XP";
  // A server 6.0 is named 2008 only with a service pack, and without one it is VISTA.
  if (Exactly(v, 6, 0)) return v.server && v.servicePack >= 1 ? L"2008" : L"VISTA";
  if (Exactly(v, 6, 1)) return v.server ? L"2008R2" : L"SEVEN";
  if (Exactly(v, 6, 2)) return v.server ? L"SERVER8" : L"METRO";
  if (Exactly(v, 6, 3)) {
    if (v.server) return update1 ? L"SERVER8R2U1" : L"SERVER8R2";
    return update1 ? L"METROR2U1" : L"METROR2";
  }
  // 6.4 and 10.0 share these names, and any version past 10.0 falls through to UNKNOWN.
  if (Exactly(v, 6, 4) || Exactly(v, 10, 0)) {
    if (v.server) return L"SERVERTEN";
    // The higher build is tested first. For example, build 15063 gives TENTHREE, 14392 gives
    // TENTWO and 10585 gives TEN.
    if (v.build > 14392) return L"TENTHREE";
    if (v.build > 10585) return L"TENTWO";
    return L"TEN";
  }
  return L"UNKNOWN";
}

std::optional<bool> VersionSetting(int code, const WindowsVersion& v, bool update1) {
  // 6.3 counts only at the Update 1 level for codes 95 and 97.
  const bool windows81u1 = VersionAtLeast(v, 6, 3) && (!Exactly(v, 6, 3) || update1);
  switch (code) {
    case 17: return !v.nt;
    case 18: return v.nt;
    // The codes 19 to 22 do not look at the platform family, so an NT 5.0 also passes code 22.
    case 19: return VersionAtLeast(v, 4, 0);
    case 20: return VersionAtLeast(v, 4, 10);
    case 21: return VersionAtLeast(v, 4, 11);
    case 22: return VersionAtLeast(v, 4, 90);
    case 23: return VersionAtLeast(v, 4, 0);
    case 24: return VersionAtLeast(v, 5, 0);
    case 25: return VersionAtLeast(v, 5, 1);
    case 26: return VersionAtLeast(v, 5, 2) && v.server;
    // Code 27 needs service pack 1 and code 32 needs service pack 6.
    case 27: case 28: case 29: case 30: case 31: case 32: return v.servicePack >= code - 26;
    case 68: return v.server;
    case 69: return VersionAtLeast(v, 6, 0);
    case 76: return v.server && ((Exactly(v, 6, 0) && v.servicePack >= 1) || VersionAtLeast(v, 6, 1));
    case 79: return VersionAtLeast(v, 6, 1);
    case 81: return v.server && VersionAtLeast(v, 6, 1);
    case 87: return VersionAtLeast(v, 6, 2);
    case 88: return v.server && VersionAtLeast(v, 6, 2);
    case 92: return VersionAtLeast(v, 6, 3);
    case 93: return v.server && VersionAtLeast(v, 6, 3);
    case 95: return windows81u1;
    case 97: return v.server && windows81u1;
    case 98: return VersionAtLeast(v, 6, 4);
    case 99: return v.server && VersionAtLeast(v, 6, 4);
    // 10.0 build 10586 passes and build 10585 does not, while 10.1 passes whatever its build.
    case 100: return VersionAtLeast(v, 6, 4) && BuildAbove(v, 10585);
    case 101: return VersionAtLeast(v, 6, 4) && BuildAbove(v, 14392);
    default: return std::nullopt;
  }
}

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

}  // namespace

std::optional<bool> MemorySetting(int code, uint64_t totalBytes) {
  if (code < 1 || code > 7) return std::nullopt;
  // Doubles from 32 MiB. Code 1 needs (32 - 2) = 30 MiB, and code 7 needs 32 << 6 = 2048, minus 2,
  // which is 2046 MiB.
  const uint64_t megabytes = uint64_t{32} << (code - 1);
  return totalBytes >= (megabytes - 2) * kMiB;
}

// Adds half a MiB before dividing so the result rounds to the nearest. For example, 1572864 bytes
// gives (1572864 + 524288) / 1048576 = 2.
uint64_t MemoryMiB(uint64_t totalBytes) { return (totalBytes + kMiB / 2) / kMiB; }

std::optional<bool> ScreenSetting(int code, int64_t width, int64_t height) {
  struct Size {
    int64_t w, h;
  };
  constexpr Size kSizes[] = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1440}};
  if (code < 8 || code > 12) return std::nullopt;
  const Size need = kSizes[code - 8];
  // The second test swaps the sides so a rotated screen also counts. For example, 600 x 800 passes
  // code 8.
  return (width >= need.w && height >= need.h) || (width >= need.h && height >= need.w);
}

std::optional<bool> ColourSetting(int code, int bitsPerPixel) {
  if (code < 13 || code > 16) return std::nullopt;
  // Code 13 needs 8 bits and code 16 needs 32.
  return bitsPerPixel >= 8 * (code - 12);
}

bool FourPartAtLeast(const FourPart& have, const FourPart& need) {
  // The first component that differs decides, and equal versions count as reaching the threshold.
  // For example, 6.0.2800.1106 against 6.0.2600.0 is decided at the third part, where 2800 > 2600.
  for (size_t i = 0; i < 4; ++i)
    if (have[i] != need[i]) return have[i] > need[i];
  return true;
}

std::optional<FourPart> ShellViewThreshold(int code) {
  // The 16 entries are indexed by code - 37, so code 37 takes the first and code 52 the last.
  constexpr FourPart kThresholds[] = {
      {6, 0, 2800, 1106}, {6, 0, 2600, 0},    {5, 5, 4807, 2300}, {5, 5, 4522, 1800}, {5, 5, 4134, 100},
      {5, 0, 3502, 5400}, {5, 0, 3314, 2100}, {5, 0, 2919, 6307}, {5, 0, 2014, 213},  {4, 72, 3612, 1707},
      {4, 72, 3110, 3},   {4, 72, 2106, 7},   {4, 71, 1712, 5},   {4, 70, 1300, 0},   {4, 70, 1215, 0},
      {4, 70, 1155, 0}};
  if (code < 37 || code > 52) return std::nullopt;
  return kThresholds[code - 37];
}

std::optional<FourPart> BrowserThreshold(int code) {
  switch (code) {
    case 72: return FourPart{7, 0, 5730, 11};
    case 78: return FourPart{8, 0, 6001, 18702};
    case 85: return FourPart{9, 0, 8112, 16421};
    case 86: return FourPart{9, 10, 8102, 0};
    case 94: return FourPart{9, 11, 9431, 0};
    default: return std::nullopt;
  }
}

std::optional<uint32_t> IisThreshold(int code) {
  switch (code) {
    // Each value is the threshold times ten, and the codes are not in value order.
    case 53: return 60;
    case 54: return 51;
    case 55: return 50;
    case 56: return 40;
    case 57: return 30;
    case 58: return 20;
    case 73: return 70;
    case 80: return 75;
    case 89: return 80;
    default: return std::nullopt;
  }
}

std::wstring ArchitectureText(uint16_t architecture) {
  switch (architecture) {
    // These are the Windows processor architecture values for x86, IA64 and AMD64. Any other value
    // gives UNKNOWN.
    case 0: return L"X86";
    case 6: return L"IA64";
    case 9: return L"AMD64";
    default: return L"UNKNOWN";
  }
}

std::wstring GroupText(bool admin, bool power, bool user, bool guest) {
  if (admin) return L"ADMIN";
  if (power) return L"POWER";
  if (user) return L"USER";
  if (guest) return L"GUEST";
  // This is returned when the user is in none of the four groups.
  return L"ERROR";
}

bool IsVmware(const MachineSigns& s) {
  // The hypervisor vendor must match exactly, case included, while the manufacturer only needs to
  // contain the word in any case.
  return s.hypervisor == L"VMwareVMware" || ContainsNoCase(s.systemManufacturer, L"vmware");
}

// Virtual PC shows a Microsoft "Virtual Machine" without the hypervisor
// leaf that Hyper-V (same system strings) always has.
bool IsVirtualPc(const MachineSigns& s) {
  return s.hypervisor.empty() && ContainsNoCase(s.systemManufacturer, L"microsoft") &&
         ContainsNoCase(s.systemProduct, L"virtual machine");
}

bool IsHyperV(const MachineSigns& s) {
  // A board made by microsoft counts unless it is a "surface pro" board or the machine already
  // passes IsVirtualPc.
  return ContainsNoCase(s.boardManufacturer, L"microsoft") && !ContainsNoCase(s.boardProduct, L"surface pro") &&
         !IsVirtualPc(s);
}

bool IsPhysical(const MachineSigns& s) {
  // Any board made by microsoft rules out physical, including the "surface pro" boards that
  // IsHyperV leaves out.
  return !IsVmware(s) && !IsVirtualPc(s) && !ContainsNoCase(s.boardManufacturer, L"microsoft");
}

FolderRule FolderFor(int code, bool allUsers) {
  using K = FolderRule::Kind;
  const auto shell = [](int csidl) { return FolderRule{K::Shell, csidl}; };
  // Picks the all-users folder when allUsers is set. The codes that use shell directly ignore the
  // flag.
  const auto either = [&](int user, int common) { return shell(allUsers ? common : user); };
  switch (code) {
    case 0: return shell(CSIDL_INTERNET_CACHE);
    case 1: return shell(CSIDL_COOKIES);
    case 2: return either(CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS);
    case 3: return either(CSIDL_FAVORITES, CSIDL_COMMON_FAVORITES);
    case 4: return either(CSIDL_MYMUSIC, CSIDL_COMMON_MUSIC);
    case 5: return either(CSIDL_MYPICTURES, CSIDL_COMMON_PICTURES);
    case 6: return either(CSIDL_MYVIDEO, CSIDL_COMMON_VIDEO);
    case 7: return shell(CSIDL_NETHOOD);
    case 8: return shell(CSIDL_PRINTHOOD);
    // Rules other than Shell leave csidl at 0.
    case 9: return {K::BootDir};
    case 10: return {K::CdRom};
    case 11: return either(CSIDL_ADMINTOOLS, CSIDL_COMMON_ADMINTOOLS);
    case 12: return either(CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU);
    case 13: return either(CSIDL_STARTUP, CSIDL_COMMON_STARTUP);
    case 14: return either(CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS);
    case 15: return either(CSIDL_APPDATA, CSIDL_COMMON_APPDATA);
    case 16: return shell(CSIDL_CDBURN_AREA);
    case 17: return either(CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY);
    case 18: return shell(CSIDL_FONTS);
    case 19: return allUsers ? FolderRule{K::Profiles} : shell(CSIDL_PROFILE);
    case 20: return {allUsers ? K::CommonFiles : K::ProgramFiles};
    case 21: return shell(CSIDL_RECENT);
    case 22: return shell(CSIDL_SENDTO);
    case 23: return {K::System};
    case 24: return shell(CSIDL_TEMPLATES);
    case 25: return shell(CSIDL_WINDOWS);
    case 26: return {K::QuickLaunch};
    case 27: return {K::WebRoot};
    case 28: return shell(CSIDL_LOCAL_APPDATA);
    default: return {K::Empty};
  }
}

ComputerTarget ParseComputerTarget(std::wstring_view text) {
  ComputerTarget target;
  const size_t bar = text.find(L'|');
  // With no bar, substr takes the whole text as the name. For example, "|5" gives an empty name.
  target.name = std::wstring(text.substr(0, bar));
  if (bar == std::wstring_view::npos) return target;
  const std::wstring_view seconds = text.substr(bar + 1);
  // "server|" gives a name and no timeout, which differs from "server|0", whose timeout is 0.
  if (seconds.empty()) return target;
  const auto value = ParseInt64(seconds);
  // The largest accepted value is 0xFFFFFFFF / 10 = 429496729. A negative or unparsable value
  // throws.
  if (!value || *value < 0 || *value > 0xFFFFFFFF / 10)
    throw Error(L"'" + std::wstring(seconds) + L"' is not a valid timeout in seconds");
  target.timeoutSeconds = static_cast<uint32_t>(*value);
  return target;
}

std::wstring CimNamespace(std::wstring_view computer) {
  while (computer.starts_with(L'\\')) computer.remove_prefix(1);
  if (computer.empty()) return L"root\\CIMV2";
  return L"\\\\" + std::wstring(computer) + L"\\root\\CIMV2";
}

}  // namespace qv::sysinfo
