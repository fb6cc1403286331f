/*
 * Checks the statement schema itself. Each row needs a name that is unique without regard to case
 * and is found by exact lookup. Its parameter keywords must be unique, well formed and not
 * reserved, numeric defaults must parse, and positions must agree with FindParameter. Separate
 * tests fix each statement's block length, the line Set Variable shares between name and remember,
 * and require the documentation table to equal the schema's own output.
 */
#include "script/StatementSchema.h"

#include "builder/SourceFormat.h"
#include "common/Files.h"
#include "common/Text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qv {
namespace {

// A keyword is lower-case letters, digits and hyphens, with no hyphen at either end: "code-page"
// passes, while "-x", "x-" and "Title" fail.
bool IsKeyword(std::wstring_view text) {
  if (text.empty() || text.front() == L'-' || text.back() == L'-') return false;
  for (const wchar_t c : text)
    if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-')) return false;
  return true;
}

TEST(StatementSchema, RowsAreWellFormed) {
  std::set<std::wstring> names;
  for (const auto& spec : AllStatements()) {
    SCOPED_TRACE(WideToUtf8(spec.name));
    // Names are compared upper-cased, so rows "If" and "IF" would collide here even though they
    // are different strings.
    EXPECT_TRUE(names.insert(UpperCase(spec.name)).second) << "listed twice (names are matched without case)";
    // The lookup must return the row itself, not a copy or another row with the same name.
    EXPECT_EQ(FindStatement(spec.name), &spec);
    std::set<std::wstring> keywords;
    const auto params = spec.parameters();
    for (size_t i = 0; i < params.size(); ++i) {
      const auto& p = params[i];
      EXPECT_TRUE(IsKeyword(p.name)) << WideToUtf8(p.name);
      EXPECT_TRUE(keywords.insert(p.name).second) << WideToUtf8(p.name) << " twice";
      // id, media and extra are written on ordinary statements in source (kEverything uses all
      // three), so no statement may claim them as parameters.
      EXPECT_NE(std::wstring_view(p.name), L"id") << "reserved keyword";
      EXPECT_NE(std::wstring_view(p.name), L"media") << "reserved keyword";
      EXPECT_NE(std::wstring_view(p.name), L"extra") << "reserved keyword";
      if (p.kind == ParameterKind::Number && p.defaultText) {
        // A default on a numeric parameter must itself parse as a 64-bit integer.
        EXPECT_TRUE(ParseInt64(p.defaultText)) << WideToUtf8(p.name);
      }
      if (p.joinSeparator) {
        // A joined parameter shares the line of the parameter before it, so the first parameter
        // can never be joined.
        EXPECT_GT(i, 0u) << "a joined parameter needs a line to join";
      }
      EXPECT_EQ(spec.FindParameter(p.name), static_cast<int>(i));
    }
  }
  // Lookup is exact: the lower-case spelling finds nothing, even though duplicates are checked
  // without case.
  EXPECT_EQ(FindStatement(L"set variable"), nullptr);  // exact lookup
}

// Block lengths the engine relies on, statement by statement.
TEST(StatementSchema, BlockLengthsMatchTheAppendedFormat) {
  const struct {
    const wchar_t* name;
    size_t lines;
  } cases[] = {
      {L"If", 4}, {L"Else If", 4}, {L"While", 4}, {L"Until", 4}, {L"Set Variable", 2}, {L"Label", 1},
      {L"GoTo Label", 1}, {L"Display Dialog", 6}, {L"MessageBox", 5}, {L"MessageBalloon", 4}, {L"System Tray", 4}, {L"Mathematics", 4}, {L"Replace String", 5},
      {L"Parse String", 7}, {L"Get INI File Settings", 4}, {L"Read from Text File", 3}, {L"Get Folder Location", 3},
      {L"Get System Settings", 2}, {L"Run Program", 5}, {L"Define Component", 3}, {L"Get Component State", 2},
      {L"Set Component State", 2}, {L"Apply Changes", 4}, {L"Web Media Block", 3}, {L"Code Folding Region", 2},
      {L"Terminate with Exit Code", 1}, {L"Evaluate Expression", 2}, {L"For Each", 3},
      {L"Return from Include Script", 1}, {L"End", 0}, {L"Else", 0}, {L"Wizard Loop", 0}, {L"Hide Dialog", 0},
      {L"Terminate Install", 0}, {L"Reboot Computer", 0}, {L"Reboot and Resume", 0}, {L"Wend", 0}, {L"Repeat", 0},
      {L"Next", 0}, {L"Break", 0}, {L"Continue", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    const StatementSpec* spec = FindStatement(c.name);
    ASSERT_NE(spec, nullptr);
    // Zero lines means the statement adds only its name, as with End, Else or Wend.
    EXPECT_EQ(spec->LineCount(), c.lines);
  }
}

TEST(StatementSchema, SetVariableJoinsRememberIntoTheNameLine) {
  const StatementSpec* spec = FindStatement(L"Set Variable");
  ASSERT_NE(spec, nullptr);
  const int remember = spec->FindParameter(L"remember");
  ASSERT_GE(remember, 0);
  EXPECT_EQ(std::wstring_view(spec->parameters()[remember].joinSeparator), kRememberSeparator);
  EXPECT_EQ(spec->LineOf(remember), 1u);
  EXPECT_EQ(spec->LineOf(spec->FindParameter(L"value")), 2u);
}

// The documentation's table is the schema's own output, so that a statement
// added or changed in the schema cannot go undocumented. After a schema
// change, paste the output of "qvbuild statements" over the table.
TEST(StatementSchema, DocumentationTableIsTheSchema) {
  const std::string docs = ReadWholeFile(std::wstring(QV_SOURCE_DIR) + L"docs\\SCRIPT-SOURCE.md");
  const std::string header = "| Statement | Parameters";
  const size_t start = docs.find(header);
  ASSERT_NE(start, std::string::npos);
  // The table runs to the first blank line. end + 1 keeps its final newline, and without a blank
  // line it runs to the end of the file.
  size_t end = docs.find("\n\n", start);
  end = end == std::string::npos ? docs.size() : end + 1;
  std::string table = docs.substr(start, end - start);
  // Carriage returns are removed so that a CRLF checkout of the docs still compares equal to the
  // generated text.
  std::erase(table, '\r');
  EXPECT_EQ(table, WideToUtf8(build::StatementsTable())) << "docs/SCRIPT-SOURCE.md: regenerate the table with \"qvbuild statements\"";
}

}  // namespace
}  // namespace qv
