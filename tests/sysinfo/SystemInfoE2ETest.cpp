// The system information statements in real setups under Wine. One setup
// asks every "Get System Settings" code, both "Get OS or SP Level" forms,
// every folder code in both bitness modes and "Check Computer", and writes
// "key=value" lines; the tests run it under Windows versions set for that
// program alone (HKCU\Software\Wine\AppDefaults\<exe>\Version) and read the
// lines back.
#include "e2e/SetupSandbox.h"

#include "common/Files.h"
#include "common/Handles.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qv::test {
namespace {

// kAppDefaults repeats this name with ".exe" added, so keep the two in step when renaming.
const wchar_t kExeName[] = L"sysinfo";
const wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults\\sysinfo.exe";
// Written only in the 32-bit view by SetUpTestSuite and deleted in that view by TearDownTestSuite.
// The x64 expectation for code 27 relies on the 64-bit view holding nothing here.
const wchar_t kInetStp[] = L"SOFTWARE\\Microsoft\\InetStp";

// Builds the setup's statements in run order, with each query followed by a write of its result to
// out, so every query that runs leaves one "key=value" line. The bad statement at the end has to
// stay last, since nothing placed after it would run.
std::vector<Stmt> Catalogue(const std::wstring& out) {
  std::vector<Stmt> s;
  // The key and the variable are joined as key=$variable$, which ReadResults later splits at the
  // first '='. The third argument is the same for every line.
  const auto write = [&](const std::wstring& key, const std::wstring& variable) {
    s.push_back({L"Write to Text File", {out, key + L"=$" + variable + L"$", L"FALSE"}});
  };
  // The range runs one past each end of the codes the tests read. S-1 and S102 therefore cover
  // unknown codes, which MachineCodesDescribeThisMachine expects to come back empty.
  for (int code = -1; code <= 102; ++code) {
    // Keys use the code itself, but variables use code + 1. Code -1 is stored in S0 and written
    // under key S-1, and code 5 is stored in S6 and written as key S5.
    const std::wstring n = std::to_wstring(code), v = L"S" + std::to_wstring(code + 1);
    s.push_back({L"Get System Settings", {v, n}});
    write(L"S" + n, v);
  }
  s.push_back({L"Get OS or SP Level", {L"OSNAME", L"TRUE"}});
  write(L"OSNAME", L"OSNAME");
  s.push_back({L"Get OS or SP Level", {L"SPLEVEL", L"FALSE"}});
  write(L"SPLEVEL", L"SPLEVEL");
  for (const wchar_t* mode : {L"Win32", L"x64"}) {
    const bool x64 = std::wstring(mode) == L"x64";
    // The mode statement comes before its folder queries, so every query in the inner loop runs in
    // that mode. Its first and third arguments are opposite booleans that swap with the mode.
    s.push_back({L"Set 64 Bit Mode", {x64 ? L"FALSE" : L"TRUE", L"FALSE", x64 ? L"TRUE" : L"FALSE"}});
    for (int code = 0; code <= 30; ++code)
      for (const bool all : {false, true}) {
        // The key is the mode, "F", the code, and "A" for the all-users form; code 20 in its
        // all-users form under x64 gives x64F20A. 31 codes times two flags make 62 queries per
        // mode.
        const std::wstring key = std::wstring(mode) + L"F" + std::to_wstring(code) + (all ? L"A" : L"");
        s.push_back({L"Get Folder Location", {L"FOLDER", std::to_wstring(code), all ? L"TRUE" : L"FALSE"}});
        write(key, L"FOLDER");
      }
  }
  // The first argument is the host, which may be followed by a bar and a number as in "|20". An
  // empty host is expected to give TRUE. The ".invalid" name is a reserved domain that never
  // resolves, so REMOTE must be FALSE.
  s.push_back({L"Check Computer", {L"", L"LOCAL"}});
  write(L"LOCAL", L"LOCAL");
  s.push_back({L"Check Computer", {L"|20", L"LOCALTIMED"}});
  write(L"LOCALTIMED", L"LOCALTIMED");
  s.push_back({L"Check Computer", {L"nosuchhost.invalid|5", L"REMOTE"}});
  write(L"REMOTE", L"REMOTE");
  // A code that is not a number ends the run here.
  s.push_back({L"Get System Settings", {L"BAD", L"1x"}});
  // This line would only run if the setup went on past the bad code, so its AFTER key must be
  // absent from the results.
  write(L"AFTER", L"BAD");
  return s;
}

// Each line is split at its first '=', so a value may itself contain '='. Lines without '=' are
// skipped, and a key that appears twice keeps its last value.
std::map<std::wstring, std::wstring> ReadResults(const std::wstring& path) {
  std::map<std::wstring, std::wstring> results;
  for (const auto& line : ReadUtf8Lines(path)) {
    const size_t eq = line.find(L'=');
    if (eq != std::wstring::npos) results[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return results;
}

// Creates the key if needed in the given view, then stores the string with its terminating NUL
// counted in the byte size; "ab" is stored as 3 wide characters, 6 bytes. A failing ASSERT_EQ
// returns only from this helper, so the caller carries on.
void SetString(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const std::wstring& value, REGSAM view) {
  UniqueKey opened;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, opened.put(), nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(opened.get(), name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Works like SetString but stores a REG_DWORD, whose size is the 4 bytes of value.
void SetNumber(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value, REGSAM view) {
  UniqueKey opened;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, opened.put(), nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(opened.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

std::wstring WithSlash(std::wstring text) { return WithTrailingSlash(text); }

// With wow64 set, this returns the 32-bit system directory of a 64-bit Windows, which Win32 mode's
// code 23 must report. Otherwise it returns the native system directory that x64 mode reports.
// Either way the result ends with a backslash.
std::wstring SystemFolder(bool wow64) {
  wchar_t path[MAX_PATH] = {};
  if (wow64)
    GetSystemWow64DirectoryW(path, MAX_PATH);
  else
    GetSystemDirectoryW(path, MAX_PATH);
  return WithSlash(path);
}

// The setup, built once, a web server registration in the 32-bit view
// (the view of "Win32" mode) and the program's Windows version, all removed
// at the end.
class SystemInfoE2E : public ::testing::Test {
protected:
  // Runs once before all tests of the suite and builds the setup a single time, with one extra
  // file. It then registers web server version 7 and 5 and a wwwroot path that holds %SystemRoot%
  // as REG_EXPAND_SZ, so Win32 code 27 can be checked against the expanded Windows folder.
  static void SetUpTestSuite() {
    sandbox_ = new SetupSandbox;
    out_ = sandbox_->Root() + L"results.txt";
    exe_ = sandbox_->Build(MakeScript(Catalogue(out_)), {{L"a.txt", "a"}}, kExeName);
    SetNumber(HKEY_LOCAL_MACHINE, kInetStp, L"MajorVersion", 7, KEY_WOW64_32KEY);
    SetNumber(HKEY_LOCAL_MACHINE, kInetStp, L"MinorVersion", 5, KEY_WOW64_32KEY);
    SetString(HKEY_LOCAL_MACHINE, kInetStp, L"PathWWWRoot", REG_EXPAND_SZ, L"%SystemRoot%\\wwwroot", KEY_WOW64_32KEY);
  }
  // RegDeleteKeyExW removes only the InetStp key itself in the 32-bit view. The AppDefaults tree
  // is deleted as well, so no Version outlives the suite, and the sandbox is freed last.
  static void TearDownTestSuite() {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kInetStp, KEY_WOW64_32KEY, 0);
    RegDeleteTreeW(HKEY_CURRENT_USER, kAppDefaults);
    delete sandbox_;
    sandbox_ = nullptr;
  }

  // Runs the setup silently as Windows `version` ("" for the prefix's own).
  static std::map<std::wstring, std::wstring> RunAs(const std::wstring& version) {
    // Clearing the whole tree first keeps a Version from an earlier run from applying when version
    // is empty.
    RegDeleteTreeW(HKEY_CURRENT_USER, kAppDefaults);
    if (!version.empty()) SetString(HKEY_CURRENT_USER, kAppDefaults, L"Version", REG_SZ, version, 0);
    // With the old results deleted, a run that writes nothing yields an empty map, and the tests'
    // at() calls then throw instead of reading stale lines.
    DeleteFileW(out_.c_str());
    // The run counts as timed out after 120000 ms, two minutes.
    const RunResult result = sandbox_->Run(exe_, L"/s", 120000);
    // The label narrows each wide character to one byte, which is enough for the ASCII version
    // names.
    EXPECT_FALSE(result.timedOut) << std::string(version.begin(), version.end());
    return ReadResults(out_);
  }

  // Shared by every test; all three are set in SetUpTestSuite, and only sandbox_ owns memory,
  // freed in TearDownTestSuite.
  static SetupSandbox* sandbox_;
  static std::wstring out_;
  static std::wstring exe_;
};

SetupSandbox* SystemInfoE2E::sandbox_ = nullptr;
std::wstring SystemInfoE2E::out_;
std::wstring SystemInfoE2E::exe_;

// Each case costs one full run of the setup. Besides the OS name and service pack text, only the
// listed codes are checked: trueCodes must read "TRUE" and falseCodes "FALSE".
TEST_F(SystemInfoE2E, VersionCodesAndNamesFollowTheReportedWindows) {
  const struct {
    const wchar_t* version;
    const wchar_t* name;
    const wchar_t* servicePack;
    std::vector<int> trueCodes;
    std::vector<int> falseCodes;
  } cases[] = {
      {L"win10", L"TENTHREE", L"0", {18, 19, 22, 25, 69, 79, 87, 92, 95, 98, 100, 101},
       {17, 26, 27, 68, 76, 81, 88, 93, 97, 99}},
      {L"winxp64", L"XP", L"2", {18, 19, 24, 25, 27, 28}, {17, 26, 29, 68, 69, 79}},
      {L"win2003", L"2003", L"2", {26, 28, 68}, {29, 69, 76}},
      {L"win2008", L"2008", L"2", {26, 68, 69, 76}, {79, 81}},
      {L"win8", L"METRO", L"0", {69, 79, 87}, {27, 88, 92}},
  };
  for (const auto& c : cases) {
    const std::string label(c.version, c.version + wcslen(c.version));
    const auto r = RunAs(c.version);
    EXPECT_EQ(r.at(L"OSNAME"), c.name) << label;
    EXPECT_EQ(r.at(L"SPLEVEL"), c.servicePack) << label;
    for (const int code : c.trueCodes) EXPECT_EQ(r.at(L"S" + std::to_wstring(code)), L"TRUE") << label << " code " << code;
    for (const int code : c.falseCodes)
      EXPECT_EQ(r.at(L"S" + std::to_wstring(code)), L"FALSE") << label << " code " << code;
  }
}

// Puts a BuildLabEx value into the 32-bit view (the view of "Win32" mode)
// and restores what was there.
class BuildLabExValue {
public:
  // Reads the current value into a 512-character buffer, with size given in bytes as RegGetValueW
  // takes it. had_ is true only if the key opens and holds a REG_SZ BuildLabEx that fits, and only
  // then is the value saved.
  BuildLabExValue() {
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer);
    UniqueKey key;
    had_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) == ERROR_SUCCESS &&
           RegGetValueW(key.get(), nullptr, L"BuildLabEx", RRF_RT_REG_SZ, nullptr, buffer, &size) == ERROR_SUCCESS;
    if (had_) saved_ = buffer;
  }
  // Puts the saved value back, or, when there was none, deletes the value and leaves the key
  // itself in place.
  ~BuildLabExValue() {
    if (had_) {
      Set(saved_);
      return;
    }
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.put()) == ERROR_SUCCESS)
      RegDeleteValueW(key.get(), L"BuildLabEx");
  }
  void Set(const std::wstring& value) { SetString(HKEY_LOCAL_MACHINE, kKey, L"BuildLabEx", REG_SZ, value, KEY_WOW64_32KEY); }

private:
  static constexpr const wchar_t* kKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  bool had_ = false;
  std::wstring saved_;
};

TEST_F(SystemInfoE2E, Windows81Update1ComesFromBuildLabEx) {
  // buildLab lives for the whole test, so the 32-bit view's value is restored only after both
  // runs.
  BuildLabExValue buildLab;
  const struct {
    const wchar_t* buildLabEx;
    const wchar_t* name;
    const wchar_t* code95;
  } cases[] = {
      {L"9600.17031.amd64fre.winblue_gdr.140221-1952", L"METROR2U1", L"TRUE"},
      {L"9600.16384.amd64fre.winblue_rtm.130821-1623", L"METROR2", L"FALSE"},
  };
  // Each case writes a build string and runs as win81. The first gives METROR2U1 with code 95
  // TRUE, the second METROR2 with FALSE, while codes 92 and 97 read the same in both.
  for (const auto& c : cases) {
    buildLab.Set(c.buildLabEx);
    const auto r = RunAs(L"win81");
    EXPECT_EQ(r.at(L"OSNAME"), c.name) << c.name;
    EXPECT_EQ(r.at(L"S95"), c.code95) << c.name;
    EXPECT_EQ(r.at(L"S92"), L"TRUE") << c.name;
    EXPECT_EQ(r.at(L"S97"), L"FALSE") << c.name;  // not a server
  }
}

TEST_F(SystemInfoE2E, MachineCodesDescribeThisMachine) {
  // An empty version leaves no Version value, so the setup sees the prefix's own Windows.
  const auto r = RunAs(L"");
  // Under Wine the engine is an elevated administrator on 64-bit Windows.
  for (const int code : {0, 65, 77}) EXPECT_EQ(r.at(L"S" + std::to_wstring(code)), L"TRUE") << code;
  EXPECT_EQ(r.at(L"S63"), L"ADMIN");
  EXPECT_EQ(r.at(L"S75"), L"AMD64");
  EXPECT_EQ(r.at(L"S96"), L"FALSE");  // Wine reports no seek penalty data

  wchar_t name[256];
  DWORD size = 256;
  GetUserNameW(name, &size);
  EXPECT_EQ(r.at(L"S60"), name);
  // GetUserNameW rewrites size, so it is reset to 256 before GetComputerNameW uses it.
  size = 256;
  GetComputerNameW(name, &size);
  EXPECT_EQ(r.at(L"S61"), name);
  EXPECT_EQ(r.at(L"S82"), std::to_wstring(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(r.at(L"S83"), std::to_wstring(GetSystemMetrics(SM_CYSCREEN)));
  SYSTEM_INFO info;
  GetNativeSystemInfo(&info);
  EXPECT_EQ(r.at(L"S91"), std::to_wstring(info.dwNumberOfProcessors));

  // Memory: the size in MiB and the thresholds agree with each other.
  const long long megabytes = std::stoll(r.at(L"S84"));
  for (int code = 1; code <= 7; ++code) {
    // need is 30, 62, 126 and so on, up to 2046 for code 7. When megabytes equals need exactly,
    // that code is left unchecked; otherwise it must be TRUE exactly when megabytes >= need. At 62
    // MiB, for example, only code 2 is skipped.
    const long long need = (32LL << (code - 1)) - 2;
    if (megabytes >= need + 1 || megabytes < need) {
      EXPECT_EQ(r.at(L"S" + std::to_wstring(code)), megabytes >= need ? L"TRUE" : L"FALSE") << code;
    }
  }
  // The shdocvw.dll thresholds descend: once one is met all later ones are.
  bool met = false;
  for (int code = 37; code <= 52; ++code) {
    // met records that some earlier code was TRUE, and a FALSE after it fails.
    const bool now = r.at(L"S" + std::to_wstring(code)) == L"TRUE";
    EXPECT_TRUE(now || !met) << code;
    met = met || now;
  }
  // IIS 7.5 registered in the 32-bit view.
  for (const int code : {53, 54, 55, 56, 57, 58, 73, 80}) EXPECT_EQ(r.at(L"S" + std::to_wstring(code)), L"TRUE") << code;
  EXPECT_EQ(r.at(L"S89"), L"FALSE");
  // Physical hardware and a Hyper-V guest exclude each other.
  EXPECT_FALSE(r.at(L"S74") == L"TRUE" && r.at(L"S90") == L"TRUE");
  // std::stol throws on text that is not a number, which also fails the test.
  EXPECT_GT(std::stol(r.at(L"S33")), 0);
  EXPECT_FALSE(r.at(L"S34").empty());
  // Codes -1 and 102 lie outside the codes the setup knows and must give empty text.
  for (const wchar_t* unknown : {L"S-1", L"S102"}) EXPECT_EQ(r.at(unknown), L"") << unknown;

  EXPECT_EQ(r.at(L"LOCAL"), L"TRUE");
  EXPECT_EQ(r.at(L"LOCALTIMED"), L"TRUE");
  EXPECT_EQ(r.at(L"REMOTE"), L"FALSE");
  EXPECT_EQ(r.count(L"AFTER"), 0u) << "a code that is not a number must end the run";
}

TEST_F(SystemInfoE2E, FoldersFollowTheBitnessModeAndTheAllUsersFlag) {
  const auto r = RunAs(L"");
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  // The first three characters of the Windows folder, such as "C:\", root the Program Files
  // expectations.
  const std::wstring drive = std::wstring(windows, 3);
  const struct {
    const wchar_t* key;
    std::wstring expected;
  } cases[] = {
      {L"Win32F20", drive + L"Program Files (x86)\\"},
      {L"Win32F20A", drive + L"Program Files (x86)\\Common Files\\"},
      {L"x64F20", drive + L"Program Files\\"},
      {L"x64F20A", drive + L"Program Files\\Common Files\\"},
      {L"Win32F23", SystemFolder(true)},
      {L"x64F23", SystemFolder(false)},
      {L"Win32F25", WithSlash(windows)},
      {L"Win32F2", ShellFolder(CSIDL_PERSONAL)},
      {L"Win32F2A", ShellFolder(CSIDL_COMMON_DOCUMENTS)},
      {L"Win32F15", ShellFolder(CSIDL_APPDATA)},
      {L"Win32F15A", ShellFolder(CSIDL_COMMON_APPDATA)},
      {L"Win32F17A", ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY)},
      {L"Win32F28", ShellFolder(CSIDL_LOCAL_APPDATA)},
      {L"Win32F26", ShellFolder(CSIDL_APPDATA) + L"Microsoft\\Internet Explorer\\Quick Launch\\"},
      {L"Win32F19", ShellFolder(CSIDL_PROFILE)},
      {L"Win32F27", WithSlash(windows) + L"wwwroot\\"},
      {L"x64F27", L""},  // registered in the 32-bit view only
      {L"Win32F29", L""},
      {L"Win32F30", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(r.at(c.key), c.expected) << std::string(c.key, c.key + wcslen(c.key));
  // Code 19 in its all-users form must equal FolderOf applied to the profile path with its
  // trailing backslash removed, plus one backslash added back.
  EXPECT_EQ(WithSlash(FolderOf(ShellFolder(CSIDL_PROFILE).substr(0, ShellFolder(CSIDL_PROFILE).size() - 1))),
            r.at(L"Win32F19A"));
  // Every folder the service knows ends with a backslash.
  for (const auto& [key, value] : r)
    if ((key.starts_with(L"Win32F") || key.starts_with(L"x64F")) && !value.empty()) {
      EXPECT_EQ(value.back(), L'\\') << std::string(key.begin(), key.end());
    }
}

}  // namespace
}  // namespace qv::test
