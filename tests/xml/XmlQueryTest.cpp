// "Get XML File Settings", "Evaluate XPath Query" and "Get INI File Settings"
// in a real setup under Wine: every case writes its result variable into
// one result file, which is compared with the expected texts.
#include "../e2e/SetupSandbox.h"

#include "common/Files.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The fixture folder is joined to QV_SOURCE_DIR without adding a separator, so the file names
// below are appended to it directly.
const std::wstring kCases = std::wstring(QV_SOURCE_DIR) + L"tests\\xml\\cases\\";

struct QueryCase {
  const wchar_t* variable;
  // The statement's parameters are copied and rewritten per run, so one case list works in any
  // sandbox folder.
  Stmt statement;  // "%ROOT%" in a parameter stands for the sandbox folder
  const wchar_t* expected;
};

// Replaces only the first "%ROOT%". For example, "%ROOT%items.xml" with root "C:\s\" becomes
// "C:\s\items.xml". The root is used with no separator added, as it is for out.txt.
std::wstring Place(std::wstring text, const std::wstring& root) {
  const std::wstring token = L"%ROOT%";
  const size_t at = text.find(token);
  if (at != std::wstring::npos) text.replace(at, token.size(), root);
  return text;
}

// Variables R... hold "keep" before the cases run, so that a case that must
// leave its result alone shows it.
void RunCases(const std::vector<QueryCase>& cases, const std::function<void(SetupSandbox&)>& prepare) {
  // All cases share one sandbox and one built setup. prepare writes its input files into the root
  // before the setup is built and run, and every case reads from there.
  SetupSandbox sandbox;
  prepare(sandbox);
  const std::wstring out = sandbox.Root() + L"out.txt";
  std::vector<Stmt> statements;
  for (const auto& c : cases) {
    // A case that does not assign its variable then prints "keep", which tells it apart from one
    // that assigns an empty text.
    statements.push_back({L"Set Variable", {c.variable, L"keep"}});
    Stmt s = c.statement;
    // Every parameter is rewritten, the variable name included. The original case list is left
    // untouched.
    for (auto& p : s.parameters) p = Place(p, sandbox.Root());
    statements.push_back(s);
    // The brackets make an empty result visible as "RE=[]". Each case adds one line, in case
    // order.
    statements.push_back({L"Write to Text File", {out, std::wstring(c.variable) + L"=[$" + c.variable + L"$]"}});
  }
  const std::wstring exe = sandbox.Build(MakeScript(statements), {{L"a.txt", "a"}});
  // An ASSERT in this void helper only leaves RunCases. The test is still marked failed, and the
  // output comparison is skipped.
  ASSERT_FALSE(sandbox.Run(exe, L"/s").timedOut);
  // Writing a line turns every "$NEWLINE$" of a result into a line break.
  std::wstring expected;
  // The expected text is built in the same order as the statements ran, one CR LF-terminated line
  // per case.
  for (const auto& c : cases)
    expected += std::wstring(c.variable) + L"=[" + ReplaceAllNoCase(c.expected, L"$NEWLINE$", L"\r\n") + L"]\r\n";
  std::string bytes = ReadWholeFile(out);
  // A UTF-8 byte order mark, if the written file starts with one, is dropped before the
  // comparison.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  EXPECT_EQ(Utf8ToWide(bytes), expected);
}

void CopyItems(SetupSandbox& sandbox) {
  WriteWholeFile(sandbox.Root() + L"items.xml", ReadWholeFile(kCases + L"items.xml"));
  // broken.xml has unclosed elements. The RI and XK cases expect a file that cannot be parsed to
  // leave the variable at "keep".
  WriteWholeFile(sandbox.Root() + L"broken.xml", "<root><item>");
}

TEST(XmlQuery, GetXmlFileSettingsReadsTextsAndAttributesLastFirst) {
  // A missing file (RH) or a missing path (RE, RF) sets the result to empty. RG expects the root's
  // texts joined with no separator.
  RunCases(
      {
          {L"RA", {L"Get XML File Settings", {L"RA", L"%ROOT%items.xml", L"root\\item", L"id"}}, L"2$NEWLINE$1"},
          {L"RB", {L"Get XML File Settings", {L"RB", L"%ROOT%items.xml", L"root\\item", L""}}, L"b$NEWLINE$a"},
          {L"RC", {L"Get XML File Settings", {L"RC", L"%ROOT%items.xml", L"root\\note", L""}}, L"line one$NEWLINE$line two"},
          {L"RD", {L"Get XML File Settings", {L"RD", L"%ROOT%items.xml", L"root\\group\\item", L"id"}}, L"3"},
          {L"RE", {L"Get XML File Settings", {L"RE", L"%ROOT%items.xml", L"other\\item", L"id"}}, L""},
          {L"RF", {L"Get XML File Settings", {L"RF", L"%ROOT%items.xml", L"root\\missing\\item", L""}}, L""},
          {L"RG", {L"Get XML File Settings", {L"RG", L"%ROOT%items.xml", L"root", L""}}, L"acbline one$NEWLINE$line twoa+b"},
          {L"RH", {L"Get XML File Settings", {L"RH", L"%ROOT%none.xml", L"root\\item", L"id"}}, L""},
          {L"RI", {L"Get XML File Settings", {L"RI", L"%ROOT%broken.xml", L"root\\item", L"id"}}, L"keep"},
      },
      CopyItems);
}

TEST(XmlQuery, EvaluateXPathQueryByResultKindAndChain) {
  // As the expected values show, the last parameter picks the output: 0 gives markup, 1 element
  // names, 2 attribute values and 3 texts. A chain whose first step finds nothing (XF) or a
  // malformed query (XH) leaves "keep". A query that matches nothing (XI) empties the variable.
  RunCases(
      {
          {L"XA", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"//item", L"XA", L"1"}}, L"item$NEWLINE$item$NEWLINE$item"},
          {L"XB", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"item/@id", L"XB", L"2"}}, L"1$NEWLINE$2"},
          {L"XC", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"item[@id=2]", L"XC", L"0"}}, L"<item id=\"2\">b</item>"},
          {L"XD", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"group + item", L"XD", L"3"}}, L"c"},
          {L"XE", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"group + item + @id", L"XE", L"0"}}, L"id=\"3\""},
          {L"XF", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"missing + item", L"XF", L"3"}}, L"keep"},
          {L"XG", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"sum[. = 'a+b']", L"XG", L"3"}}, L"a+b"},
          {L"XH", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"item[", L"XH", L"1"}}, L"keep"},
          {L"XI", {L"Evaluate XPath Query", {L"%ROOT%items.xml", L"nothing", L"XI", L"1"}}, L""},
          {L"XJ", {L"Evaluate XPath Query", {L"%ROOT%none.xml", L"//item", L"XJ", L"1"}}, L""},
          {L"XK", {L"Evaluate XPath Query", {L"%ROOT%broken.xml", L"//item", L"XK", L"1"}}, L"keep"},
      },
      CopyItems);
}

// Values beyond the classic 32 KB buffer come back whole.
TEST(XmlQuery, GetIniFileSettingsReadsWholeValuesAndNeverLists) {
  // 40000 characters is more than 32768, so a value cut to that size would fail IB.
  const std::wstring longValue(40000, L'v');
  RunCases(
      {
          {L"IA", {L"Get INI File Settings", {L"IA", L"%ROOT%s.ini", L"Main", L"Name"}}, L"Sample"},
          {L"IB", {L"Get INI File Settings", {L"IB", L"%ROOT%s.ini", L"Main", L"Long"}}, longValue.c_str()},
          {L"IC", {L"Get INI File Settings", {L"IC", L"%ROOT%s.ini", L"Main", L""}}, L""},
          {L"ID", {L"Get INI File Settings", {L"ID", L"%ROOT%s.ini", L"Main", L"Missing"}}, L""},
          {L"IE", {L"Get INI File Settings", {L"IE", L"%ROOT%none.ini", L"Main", L"Name"}}, L""},
      },
      [&](SetupSandbox& sandbox) {
        // An empty key name (IC) must give an empty result rather than a list of the section's
        // keys.
        WriteWholeFile(sandbox.Root() + L"s.ini", "[Main]\r\nName=Sample\r\nLong=" + WideToUtf8(longValue) + "\r\n");
      });
}

}  // namespace
}  // namespace qv::test
