// "Run Light Mode Setup" end to end: a package that is a script without an
// engine runs joined to the setup's engine, and afterwards its folder is as
// the test left it, byte for byte.
#include "ProgramsSupport.h"

#include "common/Files.h"
#include "script/Script.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::test {
namespace {

Stmt Write(const std::wstring& file, const std::wstring& text) { return {L"Write to Text File", {file, text, L"FALSE"}}; }
// Run Light Mode Setup: package, exit-code variable, arguments, wait.
Stmt Light(const std::wstring& package, const std::wstring& arguments, const std::wstring& wait = L"TRUE") {
  return {L"Run Light Mode Setup", {package, L"CODE", arguments, wait}};
}

// A light-mode package in <root>\pkg\: pkg.exe is only the script (it
// writes GREETING, given on its command line, to `out`), pkg.res its payload.
struct Package {
  std::wstring folder;
  std::wstring path;
  std::string bytes;

  Package(SetupSandbox& sandbox, const std::wstring& out) {
    const Script script = MakeScript({Write(out, L"$GREETING$")});
    path = sandbox.Build(script, {}, L"pkg");
    folder = FolderOf(path);
    bytes = WriteScript(script);
    WriteWholeFile(path, bytes);
    DeleteFileW((folder + L"zel.lib").c_str());
  }
};

std::set<std::wstring> FilesIn(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
  while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// The package runs with its arguments; its exit code comes back (the
// still-running code without the wait flag); the package folder is as
// before, the lent archive module gone and one found there kept.
TEST(LightMode, RunsThePackageAndPutsItBack) {
  struct Case {
    const char* row;
    std::wstring wait;
    bool moduleThere;
    std::wstring code;
  } cases[] = {
      {"wait", L"TRUE", false, L"0"},
      {"no wait", L"FALSE", false, L"259"},
      {"archive module already there", L"TRUE", true, L"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring out = sandbox.Root() + L"greeting.txt";
    const Package package(sandbox, out);
    const std::string module = ReadWholeFile(OutputPath(L"zel.lib"));
    if (c.moduleThere) WriteWholeFile(package.folder + L"zel.lib", module);
    const std::set<std::wstring> before = FilesIn(package.folder);
    const std::wstring report = sandbox.Root() + L"report.txt";
    const std::wstring exe = sandbox.Build(MakeScript({
        Light(package.path, L"/s \"GREETING=hello there\"", c.wait),
        Write(report, L"$CODE$"),
    }));
    const RunResult run = sandbox.Run(exe, L"/s");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(Joined(report), c.code);
    EXPECT_EQ(Joined(out), L"hello there");
    EXPECT_EQ(FilesIn(package.folder), before);
    EXPECT_EQ(ReadWholeFile(package.path), package.bytes);
    if (c.moduleThere) {
      EXPECT_EQ(ReadWholeFile(package.folder + L"zel.lib"), module);
    }
  }
}

// A name the statement would use is taken already, or the package is
// missing: the result is -1, nothing runs and every file stays as it was.
TEST(LightMode, NeverTouchesFilesItDidNotMake) {
  struct Case {
    const char* row;
    const wchar_t* existing;  // a file of the package's folder made before
    bool removePackage;
  } cases[] = {
      {"kept-original name taken", L"pkg.exe.nox", false},
      {"joined name taken", L"pkg.exe.to", false},
      {"missing package", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring out = sandbox.Root() + L"greeting.txt";
    const Package package(sandbox, out);
    if (c.existing) WriteWholeFile(package.folder + c.existing, "someone else's");
    if (c.removePackage) DeleteFileW(package.path.c_str());
    const std::set<std::wstring> before = FilesIn(package.folder);
    const std::wstring report = sandbox.Root() + L"report.txt";
    const std::wstring exe = sandbox.Build(MakeScript({
        Light(package.path, L"/s GREETING=hello"),
        Write(report, L"$CODE$"),
    }));
    const RunResult run = sandbox.Run(exe, L"/s");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(Joined(report), L"-1");
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(FilesIn(package.folder), before);
    if (c.existing) {
      EXPECT_EQ(ReadWholeFile(package.folder + c.existing), "someone else's");
    }
    if (!c.removePackage) {
      EXPECT_EQ(ReadWholeFile(package.path), package.bytes);
    }
  }
}

// Light mode run from the engine's own folder: the engine's archive module
// is used and never deleted.
TEST(LightMode, KeepsTheEnginesOwnArchiveModule) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"greeting.txt";
  const Script inner = MakeScript({Write(out, L"$GREETING$")});
  const std::wstring report = sandbox.Root() + L"report.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
      Light(sandbox.Root() + L"setup\\pkg.exe", L"/s GREETING=hi"),
      Write(report, L"$CODE$"),
  }));
  // The package lies beside the setup, with its payload.
  const std::wstring inner_exe = sandbox.Build(inner, {}, L"pkgbuild");
  CopyFileW((FolderOf(inner_exe) + L"pkgbuild.res").c_str(), (FolderOf(exe) + L"pkg.res").c_str(), FALSE);
  WriteWholeFile(FolderOf(exe) + L"pkg.exe", WriteScript(inner));
  const std::string module = ReadWholeFile(FolderOf(exe) + L"zel.lib");
  const RunResult run = sandbox.Run(exe, L"/s");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Joined(report), L"0");
  EXPECT_EQ(Joined(out), L"hi");
  EXPECT_EQ(ReadWholeFile(FolderOf(exe) + L"zel.lib"), module);
}

}  // namespace
}  // namespace qv::test
