// The framework tool statements end to end: stand-in tools (fixtures/
// QvStandInTool.cpp) are put into the Windows folder's framework folders
// where the real ngen, installutil and regasm would be; each logs its folder,
// working folder and arguments and fails on request, and the test reads
// which tools ran in which order with which command line.
#include "SetupSandbox.h"

#include "common/Files.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

std::wstring WindowsFolder() {
  wchar_t path[MAX_PATH] = {};
  GetWindowsDirectoryW(path, MAX_PATH);
  return std::wstring(path) + L"\\";
}

// Stand-in tools in every framework folder, removed again with the folders
// and files the test made.
class StandInTools {
public:
  StandInTools() {
    const std::wstring net = WindowsFolder() + L"Microsoft.NET\\";
    for (const wchar_t* folder : {L"Framework\\v4.0.30319\\", L"Framework\\v2.0.50727\\", L"Framework\\v1.1.4322\\",
                                  L"Framework64\\v4.0.30319\\", L"Framework64\\v2.0.50727\\"}) {
      MakeFolder(net + folder);
      for (const wchar_t* tool : {L"ngen.exe", L"installutil.exe", L"regasm.exe"}) {
        const std::wstring path = net + folder + tool;
        if (FileExists(path)) continue;  // never replace a tool the machine has
        if (CopyFileW((std::wstring(QV_OUTPUT_DIR) + L"qv_standin_tool.exe").c_str(), path.c_str(), TRUE))
          files_.push_back(path);
      }
    }
  }
  ~StandInTools() {
    for (const auto& file : files_) DeleteFileW(file.c_str());
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) RemoveDirectoryW(folder->c_str());
  }

private:
  void MakeFolder(const std::wstring& folder) {
    std::wstring partial;
    for (size_t at = folder.find(L'\\'); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
      partial = folder.substr(0, at);
      if (partial.size() > 3 && GetFileAttributesW(partial.c_str()) == INVALID_FILE_ATTRIBUTES &&
          CreateDirectoryW(partial.c_str(), nullptr))
        folders_.push_back(partial);
    }
  }
  std::vector<std::wstring> files_, folders_;
};

struct Case {
  const char* row;
  std::vector<Stmt> statements;
  std::wstring failing;  // version folders whose tool exits with 1
  std::vector<std::wstring> expected;  // "<version>|<working folder>|<arguments>" per run
};

TEST(FrameworkTools, RunTheToolsInVersionOrderWithQuotedAssemblies) {
  StandInTools tools;
  SetupSandbox sandbox;
  const std::wstring folder = sandbox.Root() + L"my app\\";
  const std::wstring assembly = folder + L"My Lib.dll";
  CreateFolders(folder);
  WriteWholeFile(assembly, "MZ");
  const std::wstring working = folder.substr(0, folder.size() - 1);  // as the tool reads it

  // A display name the version 4 global assembly cache holds under GAC_MSIL.
  const std::wstring cached = WindowsFolder() +
                              L"Microsoft.NET\\assembly\\GAC_MSIL\\QvCached\\v4.0_1.2.3.4__0123abcd\\QvCached.dll";
  CreateFolders(FolderOf(cached));
  WriteWholeFile(cached, "MZ");

  const std::wstring q = L"\"" + assembly + L"\"";
  const Case cases[] = {
      {"native images removed: version 4 only, in the assembly's folder",
       {{L"Generate Native Images", {assembly + L"|FALSE"}}}, L"", {L"Framework\\v4.0.30319|" + working + L"|uninstall " + q}},
      {"native images installed, versions 4 and 2 fail: 1.1 without a verb",
       {{L"Generate Native Images", {assembly}}}, L"v4.0.30319;v2.0.50727",
       {L"Framework\\v4.0.30319|" + working + L"|install " + q, L"Framework\\v2.0.50727|" + working + L"|install " + q,
        L"Framework\\v1.1.4322|" + working + L"| " + q}},
      {"native images removed by version 1.1", {{L"Generate Native Images", {assembly + L"|false"}}},
       L"v4.0.30319;v2.0.50727",
       {L"Framework\\v4.0.30319|" + working + L"|uninstall " + q, L"Framework\\v2.0.50727|" + working + L"|uninstall " + q,
        L"Framework\\v1.1.4322|" + working + L"|/delete " + q}},
      {"installer class uninstall falls through every version", {{L"Run .NET Installer Class", {assembly, L"FALSE"}}},
       L"v4.0.30319;v2.0.50727;v1.1.4322",
       {L"Framework\\v4.0.30319|" + working + L"|/u " + q, L"Framework\\v2.0.50727|" + working + L"|/u " + q,
        L"Framework\\v1.1.4322|" + working + L"|/u " + q}},
      {"installer class install", {{L"Run .NET Installer Class", {assembly, L"TRUE"}}}, L"",
       {L"Framework\\v4.0.30319|" + working + L"| " + q}},
      {"assembly registered with the assembly part only", {{L"Register Assembly", {assembly}}}, L"",
       {L"Framework\\v4.0.30319|" + working + L"|/tlb " + q + L" /silent"}},
      {"assembly unregistered with its code base", {{L"Register Assembly", {assembly + L"|FALSE|TRUE"}}}, L"",
       {L"Framework\\v4.0.30319|" + working + L"|/tlb /unregister /codebase " + q + L" /silent"}},
      {"display name found in the version 4 cache",
       {{L"Register Assembly", {L"QvCached, Version=1.2.3.4, Culture=neutral, PublicKeyToken=0123abcd"}}}, L"",
       {L"Framework\\v4.0.30319|" + FolderOf(cached).substr(0, FolderOf(cached).size() - 1) + L"|/tlb \"" + cached + L"\" /silent"}},
  };
  for (const Case& c : cases) {
    const std::wstring log = sandbox.Root() + L"tools.log";
    DeleteFileW(log.c_str());
    SetEnvironmentVariableW(L"QV_STANDIN_LOG", log.c_str());
    SetEnvironmentVariableW(L"QV_STANDIN_FAIL", c.failing.c_str());
    SetupSandbox run;
    const RunResult result = run.Run(run.Build(MakeScript(c.statements)), L"/s", 120000);
    SetEnvironmentVariableW(L"QV_STANDIN_LOG", nullptr);
    SetEnvironmentVariableW(L"QV_STANDIN_FAIL", nullptr);
    ASSERT_FALSE(result.timedOut) << c.row;
    EXPECT_EQ(result.exitCode, 0u) << c.row;
    const std::vector<std::wstring> lines = FileExists(log) ? ReadUtf8Lines(log) : std::vector<std::wstring>{};
    EXPECT_EQ(lines, c.expected) << c.row;
  }
  DeleteFileW(cached.c_str());
}

// In the 64-bit mode on a 64-bit system the tools come from Framework64;
// version 1.1 only ever from the 32-bit folder.
TEST(FrameworkTools, SixtyFourBitModeUsesTheSixtyFourBitFramework) {
  StandInTools tools;
  SetupSandbox sandbox;
  const std::wstring log = sandbox.Root() + L"tools.log";
  SetEnvironmentVariableW(L"QV_STANDIN_LOG", log.c_str());
  SetEnvironmentVariableW(L"QV_STANDIN_FAIL", L"v4.0.30319;v2.0.50727");
  const RunResult result = sandbox.Run(
      sandbox.Build(MakeScript({{L"Set 64 Bit Mode", {L"FALSE", L"FALSE", L"TRUE"}},
                                {L"Run .NET Installer Class", {L"C:\\lib.dll", L"TRUE"}}})),
      L"/s", 120000);
  SetEnvironmentVariableW(L"QV_STANDIN_LOG", nullptr);
  SetEnvironmentVariableW(L"QV_STANDIN_FAIL", nullptr);
  ASSERT_FALSE(result.timedOut);
  std::vector<std::wstring> folders;
  for (const std::wstring& line : ReadUtf8Lines(log)) folders.push_back(line.substr(0, line.find(L'|')));
  EXPECT_EQ(folders, (std::vector<std::wstring>{L"Framework64\\v4.0.30319", L"Framework64\\v2.0.50727", L"Framework\\v1.1.4322"}));
}

}  // namespace
}  // namespace qv::test
