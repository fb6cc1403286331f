// Assembling setup folders with the archive module of the output folder: the
// payload is unpacked the way the engine does it at start-up, and the test
// program itself stands in for the engine stub.
#include "builder/Payload.h"
#include "builder/SetupBuilder.h"
#include "common/Error.h"
#include "common/Files.h"
#include "media/ArchiveModule.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace qv::build {
namespace {

// Each test gets a fresh tree under the temporary folder with in\sub, empty and out already
// created, and the whole tree is removed afterwards.
class SetupFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders, and
    // removing the tree first clears anything a crashed run left behind.
    root_ = TemporaryFolder() + L"qvpayload-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    RemoveTree(root_);
    ASSERT_TRUE(CreateFolders(root_ + L"in\\sub"));
    ASSERT_TRUE(CreateFolders(root_ + L"empty"));
    ASSERT_TRUE(CreateFolders(root_ + L"out"));
  }
  void TearDown() override { RemoveTree(root_); }

  // Builds in\app.qvs: the `statements` after a fixed setup header.
  BuildOutcome BuildApp(const std::string& statements, std::vector<std::pair<std::wstring, std::wstring>> defines = {}) {
    WriteWholeFile(root_ + L"in\\app.qvs",
                   "@setup product-code={11111111-2222-3333-4444-555555555555} "
                   "revision-code={AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} title=App\r\n" +
                       statements);
    BuildOptions options;
    options.source = root_ + L"in\\app.qvs";
    options.stub = ModulePath();
    // This is the same folder the tests load ArchiveModule from, so building and extracting go
    // through one archive module.
    options.toolFolder = QV_OUTPUT_DIR;
    options.defines = std::move(defines);
    return BuildSetup(options);
  }

  std::wstring root_;
};

TEST_F(SetupFolderTest, PackedTreeExtractsAsTheEngineExpects) {
  WriteWholeFile(root_ + L"in\\readme.txt", "hello\r\n");
  // The explicit length of 3 keeps the NUL bytes, which a plain string literal would cut at the
  // first byte.
  WriteWholeFile(root_ + L"in\\sub\\data.bin", std::string("\0\1\2", 3));
  // The source folder ends in a backslash, and its contents become the root of the archive:
  // readme.txt extracts to out\readme.txt, not under an "in" folder.
  PackPayload(QV_OUTPUT_DIR, root_ + L"in\\", root_ + L"setup.res");
  ArchiveModule module = ArchiveModule::Load(QV_OUTPUT_DIR);
  ASSERT_TRUE(module.ExtractAll(root_ + L"setup.res", root_ + L"out\\")) << module.LastError();
  EXPECT_EQ(ReadWholeFile(root_ + L"out\\readme.txt"), "hello\r\n");
  EXPECT_EQ(ReadWholeFile(root_ + L"out\\sub\\data.bin"), std::string("\0\1\2", 3));
}

TEST_F(SetupFolderTest, EmptyFolderGivesAnArchiveThatExtractsToNothing) {
  // An empty folder must still yield an archive file that extracts without error, not a missing
  // file.
  PackPayload(QV_OUTPUT_DIR, root_ + L"empty\\", root_ + L"empty.res");
  ASSERT_TRUE(FileExists(root_ + L"empty.res"));
  ArchiveModule module = ArchiveModule::Load(QV_OUTPUT_DIR);
  EXPECT_TRUE(module.ExtractAll(root_ + L"empty.res", root_ + L"out\\")) << module.LastError();
}

TEST_F(SetupFolderTest, MissingModuleIsAnError) {
  // root_ holds no archive module, so packing must throw Error rather than write an archive.
  EXPECT_THROW(PackPayload(root_, root_ + L"in\\", root_ + L"x.res"), Error);
}

TEST_F(SetupFolderTest, BuildWritesTheSetupFolderBesideTheSource) {
  ASSERT_TRUE(CreateFolders(root_ + L"in\\payload"));
  WriteWholeFile(root_ + L"in\\payload\\note.txt", "n");
  const BuildOutcome outcome = BuildApp("Set Variable name=A value=#V#\r\nTerminate Install\r\n", {{L"V", L"42"}});
  ASSERT_TRUE(outcome.errors.empty());
  // The setup folder is named after the source file's stem plus "-setup" and sits beside the
  // source.
  const std::wstring folder = root_ + L"in\\app-setup\\";
  EXPECT_EQ(outcome.setupPath, folder + L"app.exe");
  for (const wchar_t* file : {L"app.exe", L"app.res", L"zel.lib", L"7z.dll"}) EXPECT_TRUE(FileExists(folder + file));
  const Script script = ReadAppendedScript(ReadWholeFile(outcome.setupPath));
  EXPECT_EQ(script.names, (std::vector<std::wstring>{L"Set Variable", L"Terminate Install"}));
  EXPECT_EQ(script.Parameter(0, 2), L"42");
  ArchiveModule module = ArchiveModule::Load(QV_OUTPUT_DIR);
  // The payload subfolder's contents become the archive root, so note.txt comes out directly under
  // out.
  ASSERT_TRUE(module.ExtractAll(folder + L"app.res", root_ + L"out\\"));
  EXPECT_EQ(ReadWholeFile(root_ + L"out\\note.txt"), "n");
}

TEST_F(SetupFolderTest, InstallFilesGetsItsHeaderAsHeaderThenIndex) {
  ASSERT_TRUE(CreateFolders(root_ + L"in\\files"));
  WriteWholeFile(root_ + L"in\\files\\a.txt", "a");
  const BuildOutcome outcome = BuildApp("Set Variable name=A value=1\r\nInstall Files source=files target=C:\\P\r\n");
  ASSERT_TRUE(outcome.errors.empty());
  const Script script = ReadAppendedScript(ReadWholeFile(outcome.setupPath));
  // Headers are stored as the header name followed by its index ("F1", "1"). The file table opens
  // group F1 with a NEWHEADER row, then lists path/target pairs, where an empty target follows
  // a.txt.
  EXPECT_EQ(script.headers, (std::vector<std::wstring>{L"F1", L"1"}));
  EXPECT_EQ(script.fileTable, (std::vector<std::wstring>{L"F1", L"NEWHEADER", L"F1\\a.txt", L""}));
}

TEST_F(SetupFolderTest, SourceErrorsWriteNothing) {
  WriteWholeFile(root_ + L"in\\bad.qvs", "Bogus\r\n");
  BuildOptions options;
  options.source = root_ + L"in\\bad.qvs";
  options.stub = ModulePath();
  options.toolFolder = QV_OUTPUT_DIR;
  const BuildOutcome outcome = BuildSetup(options);
  ASSERT_EQ(outcome.errors.size(), 2u);  // the unknown statement, the missing @setup
  EXPECT_EQ(outcome.errors[0].line, 1u);
  // When any error is reported, not even the setup folder is created.
  EXPECT_FALSE(FolderExists(root_ + L"in\\bad-setup"));
}

}  // namespace
}  // namespace qv::build
