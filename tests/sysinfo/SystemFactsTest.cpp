// The rules of the system information statements, from given facts: the
// version thresholds and Windows names on versions this machine cannot
// report, exact memory sizes beyond 32 bits, screen orientation, version
// comparisons, virtual machine signs and the "Check Computer" target.
#include "commands/SystemFacts.h"

#include "common/Error.h"

#include <shlobj.h>

#include <gtest/gtest.h>

namespace qv::sysinfo {
namespace {

// Sizes below are built from this constant in 64-bit arithmetic, so values past 4 GiB stay exact.
constexpr uint64_t kMiB = 1024 * 1024;

// Fills a WindowsVersion in member order: NT flag, major, minor, build, service pack, server. The
// flag is true here and false in NineX.
WindowsVersion Nt(uint32_t major, uint32_t minor, uint32_t build, int sp = 0, bool server = false) {
  return {true, major, minor, build, sp, server};
}
// Every 9x version has major 4, no service pack and no server flag; only minor and build vary.
WindowsVersion NineX(uint32_t minor, uint32_t build = 0) { return {false, 4, minor, build, 0, false}; }

// The largest number is taken, so "6a" gives 6 and "10" gives 10 rather than 1; text with no
// number gives 0.
TEST(SystemFacts, ServicePackIsTheLargestNumberInTheDescription) {
  const struct {
    const wchar_t* text;
    int expected;
  } cases[] = {{L"", 0}, {L"Service Pack 1", 1}, {L"Service Pack 6a", 6}, {L"Service Pack 10", 10}, {L"Beta", 0}};
  for (const auto& c : cases) EXPECT_EQ(ServicePackFromText(c.text), c.expected) << c.text;
}

TEST(SystemFacts, Windows98SecondEditionIsReportedAsMinorEleven) {
  EXPECT_EQ(NormalizedVersion(NineX(10, 67766446)).minor, 11u);  // build 2222 in the low word
  EXPECT_EQ(NormalizedVersion(NineX(10, 67766222)).minor, 10u);  // first edition, build 1998
  EXPECT_EQ(NormalizedVersion(Nt(4, 10, 67766446)).minor, 10u);  // only the 9x family
}

// VersionSetting returns an optional: a yes or no for codes it has a rule for. Each row pairs one
// code with one version, and the row name says which side of the threshold it falls on.
TEST(SystemFacts, VersionCodesFollowTheirThresholds) {
  const struct {
    const char* name;
    WindowsVersion version;
    bool update1;
    int code;
    bool expected;
  } cases[] = {
      {"NT platform on 10", Nt(10, 0, 19041), false, 18, true},
      {"not 9x on 10", Nt(10, 0, 19041), false, 17, false},
      {"4.0 reached on NT", Nt(5, 1, 2600), false, 19, true},
      {"9x threshold ME met by NT 5.0", Nt(5, 0, 2195), false, 22, true},
      {"ME is not 2000", NineX(90), false, 24, false},
      {"98 SE reaches 4.11", NineX(11), false, 21, true},
      {"XP 64-bit is not a 5.2 server", Nt(5, 2, 3790, 2), false, 26, false},
      {"XP 64-bit reaches 5.1", Nt(5, 2, 3790, 2), false, 25, true},
      {"2003 is a 5.2 server", Nt(5, 2, 3790, 2, true), false, 26, true},
      {"SP 3 reaches SP 3", Nt(5, 1, 2600, 3), false, 29, true},
      {"SP 3 is not SP 4", Nt(5, 1, 2600, 3), false, 30, false},
      {"server 2008 SP 1", Nt(6, 0, 6001, 1, true), false, 76, true},
      {"server 2008 without SP", Nt(6, 0, 6000, 0, true), false, 76, false},
      {"server 2008 R2", Nt(6, 1, 7600, 0, true), false, 76, true},
      {"Vista SP 2 is no server", Nt(6, 0, 6002, 2), false, 76, false},
      {"7 is not a 6.1 server", Nt(6, 1, 7601, 1), false, 81, false},
      {"8.1 without Update 1", Nt(6, 3, 9600), false, 95, false},
      {"8.1 Update 1", Nt(6, 3, 9600), true, 95, true},
      {"10 needs no Update 1", Nt(10, 0, 10240), false, 95, true},
      {"server 2012 R2 Update 1", Nt(6, 3, 9600, 0, true), true, 97, true},
      {"8.1 Update 1 is no server", Nt(6, 3, 9600), true, 97, false},
      {"10 build 10586", Nt(10, 0, 10586), false, 100, true},
      {"10 build 10585", Nt(10, 0, 10585), false, 100, false},
      {"10 build 14393", Nt(10, 0, 14393), false, 101, true},
      {"10 build 14392", Nt(10, 0, 14392), false, 101, false},
      {"6.4 preview build", Nt(6, 4, 9841), false, 98, true},
      {"6.4 preview is below 10586", Nt(6, 4, 9841), false, 100, false},
      {"a later major needs no build", Nt(11, 0, 100), false, 101, true},
  };
  // Asserting has_value first makes a code with no rule fail loudly instead of reading an empty
  // optional.
  for (const auto& c : cases) {
    const auto answer = VersionSetting(c.code, c.version, c.update1);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(*answer, c.expected) << c.name;
  }
  // Code 50 has no rule, so even a current version gets no answer.
  EXPECT_FALSE(VersionSetting(50, Nt(10, 0, 19041), false).has_value());
}

// The 98SE row passes through NormalizedVersion first, because WindowsName expects the minor
// already raised to 11. A 6.0 server without a service pack is still named VISTA, and becomes 2008
// only with service pack 1. On 10, build 10585 gives TEN while 14392 gives TENTWO.
TEST(SystemFacts, WindowsNames) {
  const struct {
    WindowsVersion version;
    bool update1;
    const wchar_t* expected;
  } cases[] = {
      {NineX(0), false, L"95"},
      {NineX(10), false, L"98"},
      {NormalizedVersion(NineX(10, 67766446)), false, L"98SE"},
      {NineX(90), false, L"ME"},
      {Nt(4, 0, 1381, 6), false, L"NT4"},
      {Nt(5, 0, 2195), false, L"2000"},
      {Nt(5, 1, 2600), false, L"XP"},
      {Nt(5, 2, 3790, 2), false, L"XP"},
      {Nt(5, 2, 3790, 2, true), false, L"2003"},
      {Nt(6, 0, 6001, 1, true), false, L"2008"},
      {Nt(6, 0, 6000, 0, true), false, L"VISTA"},
      {Nt(6, 0, 6002, 2), false, L"VISTA"},
      {Nt(6, 1, 7601, 1, true), false, L"2008R2"},
      {Nt(6, 1, 7601, 1), false, L"SEVEN"},
      {Nt(6, 2, 9200, 0, true), false, L"SERVER8"},
      {Nt(6, 2, 9200), false, L"METRO"},
      {Nt(6, 3, 9600, 0, true), true, L"SERVER8R2U1"},
      {Nt(6, 3, 9600, 0, true), false, L"SERVER8R2"},
      {Nt(6, 3, 9600), true, L"METROR2U1"},
      {Nt(6, 3, 9600), false, L"METROR2"},
      {Nt(10, 0, 14393, 0, true), false, L"SERVERTEN"},
      {Nt(10, 0, 15063), false, L"TENTHREE"},
      {Nt(10, 0, 14392), false, L"TENTWO"},
      {Nt(10, 0, 10585), false, L"TEN"},
      {Nt(6, 4, 9841), false, L"TEN"},
      {Nt(3, 51, 1057), false, L"UNKNOWN"},
      {NineX(3), false, L"UNKNOWN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowsName(c.version, c.update1), c.expected)
        << c.version.major << "." << c.version.minor << "." << c.version.build;
}

// Only the second dot-separated number counts: 17031 is Update 1 and 17030 is not. Text without a
// second number is never Update 1.
TEST(SystemFacts, Update1ReadsTheSecondNumberOfBuildLabEx) {
  EXPECT_TRUE(IsUpdate1(L"9600.17031.amd64fre.winblue_gdr.140221-1952"));
  EXPECT_FALSE(IsUpdate1(L"9600.17030.amd64fre.winblue_rtm.130821-1623"));
  EXPECT_FALSE(IsUpdate1(L"9600"));
  EXPECT_FALSE(IsUpdate1(L""));
}

TEST(SystemFacts, MemoryIsComparedExactlyBeyond32Bits) {
  // Exactly 126 MiB passes code 3 and one byte less fails, so bytes are compared rather than
  // rounded MiB.
  EXPECT_EQ(MemorySetting(3, 126 * kMiB), true);  // 128 - 2
  EXPECT_EQ(MemorySetting(3, 126 * kMiB - 1), false);
  EXPECT_EQ(MemorySetting(7, 2046 * kMiB), true);
  EXPECT_EQ(MemorySetting(7, 2045 * kMiB), false);
  // 4 GiB + 1 MiB wraps to 1 MiB in 32 bits.
  EXPECT_EQ(MemorySetting(1, (uint64_t{4096} + 1) * kMiB), true);
  // Code 8 has no memory rule and yields an empty optional.
  EXPECT_FALSE(MemorySetting(8, 64 * kMiB).has_value());
  // MemoryMiB rounds to the nearest MiB: 6144.6 MiB gives 6145, 1.4 MiB gives 1, and 64 GiB gives
  // 65536 without overflow.
  EXPECT_EQ(MemoryMiB(uint64_t{6} * 1024 * kMiB + kMiB * 6 / 10), 6145u);
  EXPECT_EQ(MemoryMiB(kMiB + kMiB * 4 / 10), 1u);
  EXPECT_EQ(MemoryMiB(uint64_t{64} * 1024 * kMiB), 65536u);
}

TEST(SystemFacts, ScreenCountsInEitherOrientation) {
  // Either side may be the width: 600x800 meets the same code as 800x600, while 799x600 fails
  // because neither orientation reaches it.
  EXPECT_EQ(ScreenSetting(8, 600, 800), true);
  EXPECT_EQ(ScreenSetting(8, 799, 600), false);
  EXPECT_EQ(ScreenSetting(9, 1920, 1080), true);
  EXPECT_EQ(ScreenSetting(11, 1920, 1080), false);  // 1600x1200
  EXPECT_EQ(ScreenSetting(12, 1440, 1920), true);
  // A colour depth of 24 bits meets code 15 but not code 16.
  EXPECT_EQ(ColourSetting(15, 24), true);
  EXPECT_EQ(ColourSetting(16, 24), false);
}

// Components compare in order, and the first one that differs decides. So 4.70.1154.9999 fails the
// threshold for 52, because 1154 is below 1155, however large the last part is.
TEST(SystemFacts, FourPartVersionsCompareComponentByComponent) {
  EXPECT_TRUE(FourPartAtLeast({6, 0, 2900, 2180}, *ShellViewThreshold(37)));
  EXPECT_FALSE(FourPartAtLeast({6, 0, 2800, 1105}, *ShellViewThreshold(37)));
  EXPECT_TRUE(FourPartAtLeast({4, 70, 1155, 0}, *ShellViewThreshold(52)));
  EXPECT_FALSE(FourPartAtLeast({4, 70, 1154, 9999}, *ShellViewThreshold(52)));
  EXPECT_TRUE(FourPartAtLeast({9, 11, 9600, 0}, *BrowserThreshold(94)));
  EXPECT_FALSE(FourPartAtLeast({9, 10, 9999, 99999}, *BrowserThreshold(94)));
  EXPECT_TRUE(FourPartAtLeast({8, 0, 6001, 18702}, *BrowserThreshold(78)));  // equal is enough
  // IisThreshold returns a plain version number for codes it knows and nothing for others, such as
  // 59.
  EXPECT_EQ(IisThreshold(80), 75u);
  EXPECT_EQ(IisThreshold(54), 51u);
  EXPECT_FALSE(IisThreshold(59).has_value());
}

// The Virtual PC and Hyper-V rows differ only in their first string, which is what tells them
// apart. The Surface row, with a Microsoft maker, counts as neither virtual nor physical, while
// empty signs count as physical.
TEST(SystemFacts, VirtualMachineSigns) {
  const struct {
    const char* name;
    MachineSigns signs;
    bool vmware, virtualPc, hyperV, physical;
  } cases[] = {
      {"VMware", {L"VMwareVMware", L"VMware, Inc.", L"VMware Virtual Platform", L"Intel Corporation", L"440BX"},
       true, false, false, false},
      {"Virtual PC", {L"", L"Microsoft Corporation", L"Virtual Machine", L"Microsoft Corporation", L"Virtual Machine"},
       false, true, false, false},
      {"Hyper-V", {L"Microsoft Hv", L"Microsoft Corporation", L"Virtual Machine", L"Microsoft Corporation",
                   L"Virtual Machine"},
       false, false, true, false},
      {"Surface Pro", {L"", L"Microsoft Corporation", L"Surface Pro 4", L"Microsoft Corporation", L"Surface Pro 4"},
       false, false, false, false},
      {"desktop", {L"", L"Dell Inc.", L"OptiPlex 7050", L"Dell Inc.", L"0NW6H5"}, false, false, false, true},
      {"no data", {}, false, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsVmware(c.signs), c.vmware) << c.name;
    EXPECT_EQ(IsVirtualPc(c.signs), c.virtualPc) << c.name;
    EXPECT_EQ(IsHyperV(c.signs), c.hyperV) << c.name;
    EXPECT_EQ(IsPhysical(c.signs), c.physical) << c.name;
  }
}

// FolderFor maps a code plus the all-users switch to a kind, and csidl is compared only for Shell
// kinds. With all users, code 19 becomes Profiles instead of a shell folder, and 20 switches from
// ProgramFiles to CommonFiles. Codes 29, 30 and -1 are Empty.
TEST(SystemFacts, FolderCodesPickTheAllUsersVariantOnlyWhereThereIsOne) {
  using K = FolderRule::Kind;
  const struct {
    int code;
    bool allUsers;
    K kind;
    int csidl;
  } cases[] = {
      {2, false, K::Shell, CSIDL_PERSONAL},        {2, true, K::Shell, CSIDL_COMMON_DOCUMENTS},
      {11, false, K::Shell, CSIDL_ADMINTOOLS},     {11, true, K::Shell, CSIDL_COMMON_ADMINTOOLS},
      {15, true, K::Shell, CSIDL_COMMON_APPDATA},  {17, true, K::Shell, CSIDL_COMMON_DESKTOPDIRECTORY},
      {18, true, K::Shell, CSIDL_FONTS},           {24, true, K::Shell, CSIDL_TEMPLATES},
      {19, false, K::Shell, CSIDL_PROFILE},        {19, true, K::Profiles, 0},
      {20, false, K::ProgramFiles, 0},             {20, true, K::CommonFiles, 0},
      {23, true, K::System, 0},                    {28, false, K::Shell, CSIDL_LOCAL_APPDATA},
      {29, false, K::Empty, 0},                    {30, false, K::Empty, 0},
      {-1, true, K::Empty, 0},
  };
  for (const auto& c : cases) {
    const FolderRule rule = FolderFor(c.code, c.allUsers);
    EXPECT_EQ(rule.kind, c.kind) << c.code << (c.allUsers ? " all users" : "");
    if (c.kind == K::Shell) {
      EXPECT_EQ(rule.csidl, c.csidl) << c.code << (c.allUsers ? " all users" : "");
    }
  }
}

// Text before the first bar is the name; after it comes an optional timeout in seconds. "server|"
// gives no timeout, and "|3" gives an empty name with 3 seconds.
TEST(SystemFacts, ComputerTargetSplitsAtTheFirstBar) {
  const struct {
    const wchar_t* text;
    const wchar_t* name;
    std::optional<uint32_t> timeout;
  } cases[] = {
      {L"server", L"server", std::nullopt}, {L"server|5", L"server", 5u}, {L"|3", L"", 3u},
      {L"server|", L"server", std::nullopt}, {L"", L"", std::nullopt},
  };
  for (const auto& c : cases) {
    const ComputerTarget target = ParseComputerTarget(c.text);
    EXPECT_EQ(target.name, c.name) << c.text;
    EXPECT_EQ(target.timeoutSeconds, c.timeout) << c.text;
  }
  // A non-number, a negative, a second bar, or a value too large for the timeout each throw Error.
  for (const wchar_t* bad : {L"server|x", L"server|-1", L"a|2|3", L"server|99999999999"})
    EXPECT_THROW(ParseComputerTarget(bad), Error) << bad;
  // An empty name gives the local namespace. A name gets two leading backslashes unless it already
  // starts with them.
  EXPECT_EQ(CimNamespace(L""), L"root\\CIMV2");
  EXPECT_EQ(CimNamespace(L"server"), L"\\\\server\\root\\CIMV2");
  EXPECT_EQ(CimNamespace(L"\\\\server"), L"\\\\server\\root\\CIMV2");
}

}  // namespace
}  // namespace qv::sysinfo
