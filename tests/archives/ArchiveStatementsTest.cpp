// The archive statements seen from outside: a silent setup packs, lists,
// tests, extracts and deletes on a fixture tree, and its results are read
// back from a text file it writes.
#include "SetupSandbox.h"

#include "Update.h"
#include "commands/ArchiveCommands.h"
#include "common/Files.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

unsigned Processors() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

// Writes the fixture tree: src\a.txt, src\sub\b.bin, src\sub\empty.txt.
void WriteTree(const std::wstring& root) {
  ASSERT_TRUE(CreateFolders(root + L"src\\sub"));
  WriteWholeFile(root + L"src\\a.txt", "alpha\r\n");
  WriteWholeFile(root + L"src\\sub\\b.bin", std::string("\x00\x01\xFF binary", 10) + std::string(5000, 'z'));
  WriteWholeFile(root + L"src\\sub\\empty.txt", "");
}

// Runs the statements silently, then one "NAME=$NAME$" line per result.
std::vector<std::wstring> RunAndReadResults(SetupSandbox& sandbox, std::vector<Stmt> statements,
                                            const std::vector<std::wstring>& results) {
  const std::wstring out = sandbox.Root() + L"results.txt";
  for (const std::wstring& name : results)
    statements.push_back({L"Write to Text File", {out, name + L"=$" + name + L"$", L"FALSE"}});
  const std::wstring exe = sandbox.Build(MakeScript(statements), {{L"a.txt", "a"}});
  const RunResult run = sandbox.Run(exe, L"/s", 120000);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0u);
  return ReadUtf8Lines(out);
}

TEST(ArchiveStatements, PackListTestExtractDeleteRoundTrip) {
  SetupSandbox sandbox;
  const std::wstring root = sandbox.Root();
  WriteTree(root);
  // Existing file that an extraction without overwrite must keep.
  ASSERT_TRUE(CreateFolders(root + L"keep"));
  WriteWholeFile(root + L"keep\\a.txt", "old");
  const std::wstring archive = root + L"t.7z";
  const std::wstring sealed = root + L"sealed.7z";
  const std::wstring levelOne = BuildCompressionSwitches(L"1", true, Processors());
  const auto lines = RunAndReadResults(
      sandbox,
      {
          // Folder content at the root, items packed with a password (headers in the clear).
          {L"Compress 7Zip Archive", {archive, L"pw", L"", root + L"src\\*", L"0", L"", L"TRUE", L"FALSE", L"FALSE", L"C"}},
          {L"List 7Zip Archive", {archive, L"", L"L"}},
          {L"Test 7Zip Archive", {archive, L"pw", L"T"}},
          {L"Test 7Zip Archive", {archive, L"wrong", L"TW"}},
          {L"Extract 7Zip Archive", {archive, root + L"out", L"E", L"pw", L"TRUE", L"TRUE"}},
          {L"Extract 7Zip Archive", {archive, root + L"flat", L"F", L"pw", L"TRUE", L"FALSE"}},
          {L"Extract 7Zip Archive", {archive, root + L"keep", L"K", L"pw", L"FALSE", L"TRUE"}},
          // A wrong password fails part-way: nothing of it may stay behind.
          {L"Extract 7Zip Archive", {archive, root + L"bad", L"EW", L"wrong", L"TRUE", L"TRUE"}},
          {L"Delete 7Zip Archive", {archive, L"pw", L"sub\\b.bin", L"D"}},
          {L"List 7Zip Archive", {archive, L"", L"L2"}},
          {L"Delete 7Zip Archive", {archive, L"pw", L"missing.txt", L"DM"}},
          // A built switches text with header encryption: the listing needs the password.
          {L"Compress 7Zip Archive",
           {sealed, L"pw", root + L"src\\a.txt", L"", L"0", levelOne, L"TRUE", L"FALSE", L"FALSE", L"S"}},
          {L"List 7Zip Archive", {sealed, L"", L"SL"}},
          {L"List 7Zip Archive", {sealed, L"pw", L"SP"}},
          {L"List 7Zip Archive", {root + L"missing.7z", L"", L"LM"}},
      },
      {L"C", L"L", L"T", L"TW", L"E", L"F", L"K", L"EW", L"D", L"L2", L"DM", L"S", L"SL", L"SP", L"LM",
       L"QIVA_thProgress", L"QIVA_thMax", L"QIVA_thProgressText"});

  const std::vector<std::wstring> expected = {
      L"C=SUCCESS",
      // The archive's own order: folders and empty files first.
      L"L=sub|sub\\empty.txt|a.txt|sub\\b.bin",
      L"T=SUCCESS",
      L"TW=#1005",
      L"E=SUCCESS",
      L"F=SUCCESS",
      L"K=SUCCESS",
      L"EW=#1005",
      L"D=SUCCESS",
      L"L2=sub|sub\\empty.txt|a.txt",
      L"DM=#1015",
      L"S=SUCCESS",
      L"SL=#ERROR\\#1005",
      L"SP=src\\a.txt",
      L"LM=#ERROR\\#1003",
      // The last worker (the sealed compress) published its completion.
      L"QIVA_thProgress=100",
      L"QIVA_thMax=100",
      L"QIVA_thProgressText=a.txt, 100% complete",
  };
  EXPECT_EQ(lines, expected);

  for (const wchar_t* file : {L"a.txt", L"sub\\b.bin", L"sub\\empty.txt"})
    EXPECT_EQ(ReadWholeFile(root + L"out\\" + file), ReadWholeFile(root + L"src\\" + file)) << file;
  EXPECT_EQ(ReadWholeFile(root + L"flat\\b.bin"), ReadWholeFile(root + L"src\\sub\\b.bin"));
  EXPECT_FALSE(FolderExists(root + L"flat\\sub"));
  EXPECT_EQ(ReadWholeFile(root + L"keep\\a.txt"), "old");
  EXPECT_EQ(ReadWholeFile(root + L"keep\\sub\\b.bin"), ReadWholeFile(root + L"src\\sub\\b.bin"));
  EXPECT_FALSE(FolderExists(root + L"bad"));
}

// Every entry must be a plain path below the destination; one hostile entry
// refuses the whole archive and nothing at all is written.
TEST(ArchiveStatements, HostileArchiveIsRefusedAndWritesNothing) {
  const wchar_t* hostile[] = {L"../x", L"C:\\x", L"sub\\..\\..\\x", L"NUL.txt", L"ok.txt:stream"};
  SetupSandbox sandbox;
  const std::wstring root = sandbox.Root();
  std::vector<Stmt> statements;
  std::vector<std::wstring> results;
  for (size_t i = 0; i < std::size(hostile); ++i) {
    const std::wstring n = std::to_wstring(i);
    zel::WriteRawArchive(root + L"h" + n + L".7z", {{L"ok.txt", "fine", false}, {hostile[i], "evil", false}}, L"");
    ASSERT_TRUE(CreateFolders(root + L"dest" + n + L"\\in"));
    statements.push_back({L"Extract 7Zip Archive", {root + L"h" + n + L".7z", root + L"dest" + n + L"\\in", L"R" + n,
                                                    L"", L"TRUE", L"TRUE"}});
    results.push_back(L"R" + n);
  }
  const auto lines = RunAndReadResults(sandbox, statements, results);
  ASSERT_EQ(lines.size(), std::size(hostile));
  for (size_t i = 0; i < std::size(hostile); ++i) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(hostile[i])));
    const std::wstring n = std::to_wstring(i);
    EXPECT_EQ(lines[i], L"R" + n + L"=#1009");
    EXPECT_FALSE(FileExists(root + L"dest" + n + L"\\in\\ok.txt"));
    EXPECT_FALSE(FileExists(root + L"dest" + n + L"\\x"));
  }
  EXPECT_FALSE(FileExists(L"C:\\x"));
}

TEST(CompressionSwitches, TextsByLevelEncryptionAndProcessors) {
  struct Case {
    const wchar_t* level;
    bool encrypt;
    unsigned processors;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"0", false, 1, L"-ssw -mhe=off -mmt=off -ms=off -mhc=off -m0=None -m0=Copy "},
      {L"1", true, 8, L"-ssw -mhe=on -mmt=8 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=hc4 -m1fb=64 "},
      {L"3", false, 2,
       L"-ssw -mhe=off -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=25 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
       L"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 "},
      {L"3", false, 16,
       L"-ssw -mhe=off -mmt=3 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=25 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
       L"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 "},
      {L"x", true, 16,
       L"-ssw -mhe=on -mmt=2 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 "
       L"-m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildCompressionSwitches(c.level, c.encrypt, c.processors), c.expected) << c.level << c.processors;
  EXPECT_EQ(BuildCompressionSwitches(L"5", false, 4), BuildCompressionSwitches(L"4", false, 4));
}

TEST(CompressionFileLists, DuplicatesGiveDistinctLowerCaseInReverseOrder) {
  EXPECT_EQ(DistinctFileList({L"a.txt", L"A.TXT", L"b.txt"}), (std::vector<std::wstring>{L"b.txt", L"a.txt"}));
  EXPECT_EQ(DistinctFileList({L"A.txt", L"B.txt"}), (std::vector<std::wstring>{L"A.txt", L"B.txt"}));
}

}  // namespace
}  // namespace qv::test
