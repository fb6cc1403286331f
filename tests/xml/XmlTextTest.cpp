// The pure parts of the XML statements: chained queries, result joining and
// element paths.
#include "commands/XmlStatements.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A plus inside single or double quotes stays part of its step. Spaces around each step are
// trimmed, and an empty query gives one empty step.
TEST(XmlText, ChainedQueriesSplitAtPlusOutsideLiterals) {
  struct Case {
    const wchar_t* query;
    std::vector<std::wstring> parts;
  } cases[] = {
      {L"//item", {L"//item"}},
      {L"group + item", {L"group", L"item"}},
      {L"a+b +  c ", {L"a", L"b", L"c"}},
      {L"item[. = 'a+b'] + @id", {L"item[. = 'a+b']", L"@id"}},
      {L"item[. = \"x + y\"]", {L"item[. = \"x + y\"]"}},
      {L"", {L""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitXPathQuery(c.query), c.parts) << c.query;
}

TEST(XmlText, ResultsJoinWithNewlineTokens) {
  EXPECT_EQ(JoinXmlResults({}), L"");
  EXPECT_EQ(JoinXmlResults({L"a"}), L"a");
  // An empty item still gets a token on each side, so "2", "" and "1" keep three positions.
  EXPECT_EQ(JoinXmlResults({L"2", L"", L"1"}), L"2$NEWLINE$$NEWLINE$1");
}

TEST(XmlText, ElementPathsDropEmptyNames) {
  EXPECT_EQ(SplitElementPath(L"configuration\\appSettings\\add"),
            (std::vector<std::wstring>{L"configuration", L"appSettings", L"add"}));
  // Leading, doubled and trailing backslashes produce no empty names.
  EXPECT_EQ(SplitElementPath(L"\\a\\\\b\\"), (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_TRUE(SplitElementPath(L"").empty());
}

}  // namespace
}  // namespace qv
