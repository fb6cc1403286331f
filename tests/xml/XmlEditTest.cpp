// "Edit XML File" in real setups under Wine: each case edits its own copy of
// a fixture from cases/ and the result is compared byte for byte with
// cases/<case>.expected.xml, or with the input when nothing may change.
// QV_UPDATE_XML_EXPECTED=1 writes the expected files from the results.
#include "../e2e/SetupSandbox.h"

#include "common/Files.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

const std::wstring kCases = std::wstring(QV_SOURCE_DIR) + L"tests\\xml\\cases\\";

struct Edit {
  std::wstring path;
  std::wstring text;
  std::wstring attributes;
  std::wstring mode = L"0";
  std::wstring all = L"FALSE";
  std::wstring format = L"2";
  std::wstring preserve = L"FALSE";
  std::wstring backup = L"FALSE";
  std::wstring encoding = L"UTF-8";
};

Stmt EditStatement(const std::wstring& file, const Edit& e) {
  return {L"Edit XML File", {file, e.encoding, e.format, e.path, e.text, e.attributes, e.mode, e.all, e.preserve, e.backup}};
}

struct EditCase {
  const wchar_t* name;
  const wchar_t* input;  // fixture in cases\, nullptr: the file does not exist
  Edit edit;
  bool unchanged = false;  // the file stays exactly as it was (or missing)
};

std::string ReadIfExists(const std::wstring& path) { return FileExists(path) ? ReadWholeFile(path) : std::string(); }

TEST(XmlEdit, EveryModeGivesTheExpectedFile) {
  const EditCase cases[] = {
      // 0: create or modify.
      {L"create-missing", nullptr, {L"a\\b", L"x", L"\"k,v\""}},
      {L"create-missing-utf16", nullptr, {L"a\\b", L"\u00e9t\u00e9", L"\"k,v\"", L"0", L"FALSE", L"2", L"FALSE", L"FALSE", L"UTF-16"}},
      {L"modify-last", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"value,slow\""}},
      {L"modify-all", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"enabled,yes\"", L"0", L"TRUE"}},
      {L"create-path", L"config.xml", {L"configuration\\system.web\\compilation", L"", L"\"debug,false\",\"batch,no\""}},
      {L"element-text", L"config.xml", {L"configuration\\appSettings\\note", L"a < b & c", L""}},
      // Re-indenting reads the written file again without whitespace-only texts.
      {L"whitespace-text", L"config.xml", {L"configuration\\appSettings\\note", L"  ", L""}},
      {L"format-none", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"value,slow\"", L"0", L"FALSE", L"0"}},
      {L"format-flat", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"value,slow\"", L"0", L"FALSE", L"1"}},
      {L"preserve-whitespace", L"config.xml",
       {L"configuration\\appSettings\\add", L"", L"\"value,slow\"", L"0", L"FALSE", L"0", L"TRUE"}},
      {L"same-value", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"value,8080\""}, true},
      // 1: modify existing only.
      {L"modify-only", L"config.xml",
       {L"configuration\\appSettings\\add", L"", L"\"value,0\",\"extra,1\"", L"1", L"TRUE"}},
      {L"modify-only-missing", L"config.xml", {L"configuration\\runtime\\probe", L"t", L"\"a,b\"", L"1"}, true},
      {L"modify-only-no-file", nullptr, {L"a\\b", L"x", L"\"k,v\"", L"1"}, true},
      // 2: add a new element.
      {L"add-duplicate", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"key,Port\",\"value,8080\"", L"2"}},
      {L"add-identical-all", L"config.xml",
       {L"configuration\\appSettings\\add", L"", L"\"key,Port\",\"value,8080\"", L"2", L"TRUE"}, true},
      // 3: delete elements that equal text and attributes exactly.
      {L"delete-match", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"key,Mode\",\"value,fast\"", L"3"}},
      {L"delete-no-match", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"key,Mode\"", L"3"}, true},
      {L"delete-root", L"config.xml", {L"configuration", L"", L"", L"3"}},
      // The element text is compared with its line breaks as CR LF.
      {L"delete-lines", L"lines.xml", {L"root\\item", L"first line$NEWLINE$second line", L"", L"3"}},
      // 4: remove attributes.
      {L"remove-listed", L"config.xml", {L"configuration\\appSettings\\add", L"", L"\"value,\"", L"4", L"TRUE"}},
      {L"remove-all-attributes", L"config.xml", {L"configuration\\appSettings\\add", L"", L"", L"4"}},
  };
  SetupSandbox sandbox;
  std::vector<Stmt> statements;
  for (const auto& c : cases) {
    const std::wstring file = sandbox.Root() + c.name + L".xml";
    if (c.input) WriteWholeFile(file, ReadWholeFile(kCases + c.input));
    statements.push_back(EditStatement(file, c.edit));
  }
  const std::wstring exe = sandbox.Build(MakeScript(statements), {{L"a.txt", "a"}});
  const RunResult result = sandbox.Run(exe, L"/s");
  ASSERT_FALSE(result.timedOut);

  const bool update = GetEnvironmentVariableW(L"QV_UPDATE_XML_EXPECTED", nullptr, 0) > 0;
  for (const auto& c : cases) {
    const std::string actual = ReadIfExists(sandbox.Root() + c.name + L".xml");
    const std::string narrowName = WideToUtf8(c.name);
    if (c.unchanged) {
      EXPECT_EQ(actual, c.input ? ReadWholeFile(kCases + c.input) : std::string()) << narrowName;
      continue;
    }
    const std::wstring expectedPath = kCases + c.name + L".expected.xml";
    if (update) WriteWholeFile(expectedPath, actual);
    EXPECT_EQ(actual, ReadIfExists(expectedPath)) << narrowName;
  }
  // Saving goes through a temporary file that never stays behind.
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((sandbox.Root() + L"*.tmp").c_str(), &data);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// Files the statement must not replace: it stops and says why in LASTERROR;
// a backup asked for is still a copy of the file as it was.
TEST(XmlEdit, FilesItCannotEditStayAsTheyWere) {
  struct Case {
    const wchar_t* name;
    std::string content;
    Edit edit;
  } cases[] = {
      {L"not-xml", "name=value\r\n<unclosed", {L"a\\b", L"x", L"\"k,v\"", L"0", L"FALSE", L"2", L"FALSE", L"TRUE"}},
      {L"other-root", ReadWholeFile(kCases + L"config.xml"),
       {L"settings\\add", L"", L"\"k,v\"", L"0", L"FALSE", L"2", L"FALSE", L"TRUE"}},
      {L"other-root-add", ReadWholeFile(kCases + L"config.xml"), {L"settings\\add", L"", L"\"k,v\"", L"2"}},
      {L"code-page", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>caf\xE9</a>", {L"a\\b", L"x", L""}},
  };
  for (const auto& c : cases) {
    SetupSandbox sandbox;
    const std::wstring file = sandbox.Root() + L"c.xml";
    const std::wstring out = sandbox.Root() + L"out.txt";
    WriteWholeFile(file, c.content);
    const std::wstring exe = sandbox.Build(MakeScript({
                                               {L"Set Variable", {L"LASTERROR", L""}},
                                               EditStatement(file, c.edit),
                                               {L"Write to Text File", {out, L"[$LASTERROR$]"}},
                                           }),
                                           {{L"a.txt", "a"}});
    const RunResult result = sandbox.Run(exe, L"/s");
    const std::string name = WideToUtf8(c.name);
    ASSERT_FALSE(result.timedOut) << name;
    EXPECT_EQ(ReadWholeFile(file), c.content) << name;
    if (c.edit.backup == L"TRUE")
      EXPECT_EQ(ReadWholeFile(file + L".backup. 0"), c.content) << name;
    else
      EXPECT_FALSE(FileExists(file + L".backup. 0")) << name;
    const std::vector<std::wstring> lines = ReadUtf8Lines(out);
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_GT(lines[0].size(), 2u) << name << ": LASTERROR is empty";
  }
}

TEST(XmlEdit, BackupTakesTheFirstFreeNumberWheneverTheFileExists) {
  SetupSandbox sandbox;
  const std::wstring file = sandbox.Root() + L"c.xml";
  const std::string original = ReadWholeFile(kCases + L"config.xml");
  WriteWholeFile(file, original);
  WriteWholeFile(file + L".backup. 0", "older");
  Edit change{L"configuration\\appSettings\\add", L"", L"\"value,slow\""};
  change.backup = L"TRUE";
  Edit noChange{L"configuration\\missing", L"", L"\"a,b\"", L"1"};
  noChange.backup = L"TRUE";
  const std::wstring exe =
      sandbox.Build(MakeScript({EditStatement(file, noChange), EditStatement(file, change)}), {{L"a.txt", "a"}});
  ASSERT_FALSE(sandbox.Run(exe, L"/s").timedOut);
  EXPECT_EQ(ReadWholeFile(file + L".backup. 0"), "older");
  EXPECT_EQ(ReadWholeFile(file + L".backup. 1"), original);  // the edit that changed nothing
  EXPECT_EQ(ReadWholeFile(file + L".backup. 2"), original);
  EXPECT_FALSE(FileExists(file + L".backup. 3"));
  EXPECT_EQ(ReadWholeFile(file), ReadWholeFile(kCases + L"modify-last.expected.xml"));
}

// An attribute list item must be a name and a value: "k,v" without the
// inner quotes is two one-field items and ends the run before anything is
// written.
TEST(XmlEdit, AttributeItemWithoutNameAndValueEndsTheRun) {
  SetupSandbox sandbox;
  const std::wstring file = sandbox.Root() + L"c.xml";
  const std::wstring out = sandbox.Root() + L"out.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
                                             EditStatement(file, {L"a\\b", L"x", L"k,v"}),
                                             {L"Write to Text File", {out, L"after"}},
                                         }),
                                         {{L"a.txt", "a"}});
  ASSERT_FALSE(sandbox.Run(exe, L"/s").timedOut);
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(FileExists(out));
}

}  // namespace
}  // namespace qv::test
