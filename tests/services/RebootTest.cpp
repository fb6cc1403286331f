// The reboot statements end to end. The setups run with the restart seam
// (QUORVANE_RESTART_RECORD), so a restart request is written to a file and
// the machine never restarts; the registry is inspected afterwards.
#include "SetupSandbox.h"

#include "common/CommandLineText.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

constexpr wchar_t kRunOnce[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// A product code of its own per test, so that runs never share a resume value.
std::wstring ProductCode() {
  wchar_t code[64];
  swprintf(code, 64, L"{%08lX-7A7A-4B4B-8C8C-%012llX}", static_cast<unsigned long>(GetCurrentProcessId()),
           static_cast<unsigned long long>(GetTickCount64()));
  return code;
}

std::wstring ValueName(const std::wstring& productCode) { return productCode.substr(1, 8); }

bool ValueExists(HKEY root, const wchar_t* key, const std::wstring& name) {
  return RegGetValueW(root, key, name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void WriteValue(HKEY root, const wchar_t* key, const std::wstring& name, const std::wstring& data) {
  UniqueKey handle;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, handle.put(), nullptr), ERROR_SUCCESS);
  RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void DeleteEverywhere(const std::wstring& name) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const wchar_t* key : {kRunOnce, kRun}) RegDeleteKeyValueW(root, key, name.c_str());
}

// One setup run with the restart seam pointing into its sandbox.
struct RebootRun {
  SetupSandbox sandbox;
  std::wstring productCode = ProductCode();
  std::wstring record = sandbox.Root() + L"restart.txt";
  std::wstring before = sandbox.Root() + L"before.txt";
  std::wstring after = sandbox.Root() + L"after.txt";
  std::wstring exe;
  RunResult result;

  ~RebootRun() { DeleteEverywhere(ValueName(productCode)); }

  // `statement` between a line written before it and one written after it.
  void Run(const std::wstring& statement, const std::wstring& allUsers, const std::wstring& arguments,
           const std::wstring& name = L"my setup") {
    Script script = MakeScript({{L"Set Variable", {L"ALLUSERS", allUsers}},
                                {L"Write to Text File", {before, L"before", L"FALSE"}},
                                {statement, {}},
                                {L"Write to Text File", {after, L"after", L"FALSE"}}});
    script.productCode = productCode;
    exe = sandbox.Build(script, {}, name);
    SetEnvironmentVariableW(L"QUORVANE_RESTART_RECORD", record.c_str());
    result = sandbox.Run(exe, arguments, 120000);
    SetEnvironmentVariableW(L"QUORVANE_RESTART_RECORD", nullptr);
  }
  bool RestartRequested() const { return FileExists(record) && !ReadUtf8Lines(record).empty(); }
};

TEST(Reboot, ResumeValueQuotesTheSetupAndCarriesTheCommandLine) {
  struct Case {
    const char* row;
    const wchar_t* statement;
    const wchar_t* allUsers;
    HKEY root;
    const wchar_t* key;
    std::wstring arguments;
  };
  const Case cases[] = {
      {"resume, per machine", L"Reboot and Resume", L"TRUE", HKEY_LOCAL_MACHINE, kRunOnce,
       L"/s \"NOTE=two words\" TARGETDIR=C:\\Apps"},
      {"resume, per user", L"Reboot and Resume", L"FALSE", HKEY_CURRENT_USER, kRunOnce, L"/s"},
      {"login, per machine", L"Reboot and Login", L"TRUE", HKEY_LOCAL_MACHINE, kRun, L"/s QUOTE=say\\\"hi\\\""},
  };
  for (const Case& c : cases) {
    RebootRun run;
    run.Run(c.statement, c.allUsers, c.arguments);
    ASSERT_FALSE(run.result.timedOut) << c.row;
    EXPECT_EQ(run.result.exitCode, 0u) << c.row;
    EXPECT_TRUE(FileExists(run.before)) << c.row;
    EXPECT_FALSE(FileExists(run.after)) << c.row << ": the run goes on after the reboot statement";
    EXPECT_TRUE(run.RestartRequested()) << c.row;
    const std::wstring data = ReadString(c.root, c.key, ValueName(run.productCode).c_str());
    EXPECT_EQ(data, L"\"" + run.exe + L"\" " + c.arguments) << c.row;
    // Read back the way the system starts it: the whole path is the program.
    EXPECT_EQ(SplitCommandLine(data), SplitCommandLine(L"x " + c.arguments)) << c.row;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      for (const wchar_t* key : {kRunOnce, kRun}) {
        if (root != c.root || key != c.key) {
          EXPECT_FALSE(ValueExists(root, key, ValueName(run.productCode))) << c.row;
        }
      }
  }
}

TEST(Reboot, WrapperPackageIsTheResumedProgram) {
  RebootRun run;
  run.Run(L"Reboot and Resume", L"TRUE", L"/s /m=c:\\media\\wrapper.exe");
  ASSERT_FALSE(run.result.timedOut);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRunOnce, ValueName(run.productCode).c_str()),
            L"\"c:\\media\\wrapper.exe\" /s /m=c:\\media\\wrapper.exe");
}

TEST(Reboot, RebootComputerRestartsWithoutResumeValue) {
  RebootRun run;
  run.Run(L"Reboot Computer", L"TRUE", L"/s");
  ASSERT_FALSE(run.result.timedOut);
  EXPECT_EQ(run.result.exitCode, 0u);
  EXPECT_TRUE(run.RestartRequested());
  EXPECT_FALSE(FileExists(run.after));
  EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunOnce, ValueName(run.productCode)));
}

// A caller that restarts the machine itself says REBOOTNOW=FALSE: the need is
// recorded (exit code 3010), the resume value is still written, nothing restarts.
TEST(Reboot, CallerThatForbidsTheRestartGetsTheNeedRecorded) {
  struct Case {
    const char* row;
    const wchar_t* statement;
    std::wstring arguments;
    bool resumeValue;
  };
  const Case cases[] = {
      {"reboot, plain override", L"Reboot Computer", L"/s REBOOTNOW=FALSE", false},
      {"resume, strict override", L"Reboot and Resume", L"/s REBOOTNOW:no", true},
  };
  for (const Case& c : cases) {
    RebootRun run;
    run.Run(c.statement, L"TRUE", c.arguments);
    ASSERT_FALSE(run.result.timedOut) << c.row;
    EXPECT_EQ(run.result.exitCode, 3010u) << c.row;
    EXPECT_FALSE(run.RestartRequested()) << c.row;
    EXPECT_FALSE(FileExists(run.after)) << c.row;
    EXPECT_EQ(ValueExists(HKEY_LOCAL_MACHINE, kRunOnce, ValueName(run.productCode)), c.resumeValue) << c.row;
  }
}

// The resumed start removes the value from both keys in both roots before
// its script runs, so the setup cannot come back in a loop; values of other
// products stay.
TEST(Reboot, ResumedStartRemovesTheResumeValue) {
  RebootRun run;
  run.Run(L"Reboot and Resume", L"TRUE", L"/s");
  ASSERT_FALSE(run.result.timedOut);
  const std::wstring name = ValueName(run.productCode);
  ASSERT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kRunOnce, name));
  WriteValue(HKEY_CURRENT_USER, kRunOnce, name, L"x");
  WriteValue(HKEY_LOCAL_MACHINE, kRun, name, L"x");
  WriteValue(HKEY_CURRENT_USER, kRun, name, L"x");
  std::wstring other = name;
  other[0] = other[0] == L'E' ? L'F' : L'E';
  WriteValue(HKEY_LOCAL_MACHINE, kRunOnce, other, L"other product");

  // The resumed run: the same product, a script that only reports.
  SetupSandbox resumed;
  const std::wstring out = resumed.Root() + L"resumed.txt";
  Script script = MakeScript({{L"Write to Text File", {out, L"resumed", L"FALSE"}}});
  script.productCode = run.productCode;
  const RunResult result = resumed.Run(resumed.Build(script), L"/s", 120000);
  ASSERT_FALSE(result.timedOut);
  EXPECT_TRUE(FileExists(out));
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const wchar_t* key : {kRunOnce, kRun}) {
      EXPECT_FALSE(ValueExists(root, key, name));
    }
  EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kRunOnce, other));
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunOnce, other.c_str());
}

}  // namespace
}  // namespace qv::test
