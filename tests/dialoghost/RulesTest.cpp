/*
 * Tests the one-line IF ... THEN rules that change dialog controls: splitting a line into a Rule,
 * refusing malformed lines with a reason, evaluating a rule, and splitting a rule file into lines.
 * FakeProperties stands in for a form's controls as a map keyed by upper-cased
 * "component.property", so names match without case while values keep theirs. Evaluation tests
 * parse a line, run EvaluateRule against a fresh fake, and read one property back to see whether
 * the assignment happened.
 */
#include "dialogs/Rules.h"

#include "common/Text.h"

#include <gtest/gtest.h>

#include <map>

namespace qv::dialogs {
namespace {

// Controls as a table of "component.property" -> value, names without case.
class FakeProperties : public PropertyAccess {
public:
  explicit FakeProperties(std::map<std::wstring, std::wstring> values) {
    // Keys are upper-cased once here, so two keys that differ only in case collapse into one
    // entry.
    for (auto& [key, value] : values) values_[UpperCase(key)] = value;
  }
  // An unknown pair gives nullopt; the evaluation cases report that as kMissingSource.
  std::optional<std::wstring> Get(std::wstring_view component, std::wstring_view property) const override {
    auto it = values_.find(Key(component, property));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  // Set never adds a key: an unknown target returns false and leaves the table unchanged, which
  // the kMissingTarget case relies on.
  bool Set(std::wstring_view component, std::wstring_view property, std::wstring_view value) override {
    auto it = values_.find(Key(component, property));
    if (it == values_.end()) return false;
    it->second = value;
    return true;
  }
  // at() throws for a key that was never given, so every case's target must appear in its
  // controls.
  std::wstring Value(std::wstring_view key) const { return values_.at(UpperCase(key)); }

private:
  // For example, ("btnNext", "Enabled") becomes BTNNEXT.ENABLED.
  static std::wstring Key(std::wstring_view component, std::wstring_view property) {
    return UpperCase(std::wstring(component) + L"." + std::wstring(property));
  }
  std::map<std::wstring, std::wstring> values_;
};

TEST(Rules, LinesSplitIntoTheirPieces) {
  struct Case {
    const char* name;
    const wchar_t* line;
    Rule expected;
  };
  // Expected fields run in order: source component, source property, notEqual, compared value,
  // target component, target property, new value.
  const Case cases[] = {
      {"equal", L"IF (chkAccept.Checked = True)  THEN  btnNext.Enabled := True;",
       {L"chkAccept", L"Checked", false, L"True", L"btnNext", L"Enabled", L"True"}},
      {"not equal", L"IF (edtName.Text <> )  THEN  btnNext.Enabled := False;",
       {L"edtName", L"Text", true, L"", L"btnNext", L"Enabled", L"False"}},
      {"a value naming another property", L"IF (a.Text = b.Text)  THEN  c.Caption := a.Text;",
       {L"a", L"Text", false, L"b.Text", L"c", L"Caption", L"a.Text"}},
      {"first characters are not read", L"XXXXmemo.MaxLength = 2147483647)  THEN  chk.Enabled := True;",
       {L"memo", L"MaxLength", false, L"2147483647", L"chk", L"Enabled", L"True"}},
      {"text after the semicolon is ignored", L"IF (a.B = 1)  THEN  c.D := 2; // note",
       {L"a", L"B", false, L"1", L"c", L"D", L"2"}},
  };
  for (const Case& c : cases) {
    std::wstring why;
    const auto rule = ParseRule(c.line, &why);
    ASSERT_TRUE(rule) << c.name << ": " << WideToUtf8(why);
    EXPECT_EQ(rule->component, c.expected.component) << c.name;
    EXPECT_EQ(rule->property, c.expected.property) << c.name;
    EXPECT_EQ(rule->notEqual, c.expected.notEqual) << c.name;
    EXPECT_EQ(rule->value, c.expected.value) << c.name;
    EXPECT_EQ(rule->targetComponent, c.expected.targetComponent) << c.name;
    EXPECT_EQ(rule->targetProperty, c.expected.targetProperty) << c.name;
    EXPECT_EQ(rule->newValue, c.expected.newValue) << c.name;
  }
}

TEST(Rules, MalformedLinesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    const wchar_t* line;
  };
  // Each malformed line is refused; two blanks must surround THEN, so a single blank on each side
  // fails.
  const Case cases[] = {
      {"empty", L""},
      {"shorter than the skipped prefix", L"IF "},
      {"no dot in the source", L"IF (chkAccept = True)  THEN  b.Enabled := True;"},
      {"no comparison", L"IF (a.Checked True)  THEN  b.Enabled := True;"},
      {"single blank before THEN", L"IF (a.Checked = True) THEN b.Enabled := True;"},
      {"no assignment", L"IF (a.Checked = True)  THEN  b.Enabled = True;"},
      {"no dot in the target", L"IF (a.Checked = True)  THEN  Enabled := True;"},
      {"no closing semicolon", L"IF (a.Checked = True)  THEN  b.Enabled := True"},
      {"empty component", L"IF (.Checked = True)  THEN  b.Enabled := True;"},
      // " <> " anywhere decides the comparison: the source then runs up to
      // it and swallows the THEN.
      {"not-equal inside the assigned value", L"IF (a.Text = x)  THEN  b.Caption := a <> b;"},
  };
  for (const Case& c : cases) {
    std::wstring why;
    EXPECT_FALSE(ParseRule(c.line, &why)) << c.name;
    // Every refusal must also explain itself through the second argument.
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(Rules, EvaluationSetsTheTargetOnlyWhenTheComparisonHolds) {
  struct Case {
    const char* name;
    const wchar_t* line;
    std::map<std::wstring, std::wstring> controls;
    RuleOutcome outcome;
    const wchar_t* target;  // checked afterwards
    const wchar_t* expected;
  };
  // Component and property names match without case, but the compared value and text must match
  // exactly, so "true" does not equal "True".
  const Case cases[] = {
      {"equal holds", L"IF (chkAccept.Checked = True)  THEN  btnNext.Enabled := True;",
       {{L"chkAccept.Checked", L"True"}, {L"btnNext.Enabled", L"False"}}, RuleOutcome::kApplied, L"btnNext.Enabled",
       L"True"},
      {"comparison is exact, case included", L"IF (chkAccept.Checked = true)  THEN  btnNext.Enabled := True;",
       {{L"chkAccept.Checked", L"True"}, {L"btnNext.Enabled", L"False"}}, RuleOutcome::kNotApplicable,
       L"btnNext.Enabled", L"False"},
      {"names match without case", L"IF (CHKACCEPT.checked = True)  THEN  BtnNext.ENABLED := True;",
       {{L"chkAccept.Checked", L"True"}, {L"btnNext.Enabled", L"False"}}, RuleOutcome::kApplied, L"btnNext.Enabled",
       L"True"},
      {"not equal holds", L"IF (edtName.Text <> )  THEN  btnNext.Enabled := True;",
       {{L"edtName.Text", L"Bob"}, {L"btnNext.Enabled", L"False"}}, RuleOutcome::kApplied, L"btnNext.Enabled", L"True"},
      {"not equal fails on equal text", L"IF (edtName.Text <> )  THEN  btnNext.Enabled := True;",
       {{L"edtName.Text", L""}, {L"btnNext.Enabled", L"False"}}, RuleOutcome::kNotApplicable, L"btnNext.Enabled",
       L"False"},
      {"V names a property", L"IF (a.Text = b.Text)  THEN  c.Caption := same;",
       {{L"a.Text", L"x"}, {L"b.Text", L"x"}, {L"c.Caption", L""}}, RuleOutcome::kApplied, L"c.Caption", L"same"},
      {"W names a property", L"IF (a.Text = x)  THEN  c.Caption := a.Text;",
       {{L"a.Text", L"x"}, {L"c.Caption", L""}}, RuleOutcome::kApplied, L"c.Caption", L"x"},
      {"a dotted value naming nothing stays text", L"IF (a.Text = 1.5)  THEN  c.Caption := v1.2;",
       {{L"a.Text", L"1.5"}, {L"c.Caption", L""}}, RuleOutcome::kApplied, L"c.Caption", L"v1.2"},
      {"missing source does nothing", L"IF (gone.Checked = True)  THEN  btnNext.Enabled := True;",
       {{L"btnNext.Enabled", L"False"}}, RuleOutcome::kMissingSource, L"btnNext.Enabled", L"False"},
      {"missing property does nothing", L"IF (chkAccept.Colour = True)  THEN  btnNext.Enabled := True;",
       {{L"chkAccept.Checked", L"True"}, {L"btnNext.Enabled", L"False"}}, RuleOutcome::kMissingSource,
       L"btnNext.Enabled", L"False"},
      {"missing target is reported", L"IF (chkAccept.Checked = True)  THEN  gone.Enabled := True;",
       {{L"chkAccept.Checked", L"True"}}, RuleOutcome::kMissingTarget, L"chkAccept.Checked", L"True"},
      {"read to end", L"IF (memLicense.MaxLength = 2147483647)  THEN  chkAccept.Enabled := True;",
       {{L"memLicense.MaxLength", L"2147483647"}, {L"chkAccept.Enabled", L"False"}}, RuleOutcome::kApplied,
       L"chkAccept.Enabled", L"True"},
  };
  for (const Case& c : cases) {
    // The reason pointer is left out here, since every line in this table is well formed.
    const auto rule = ParseRule(c.line);
    ASSERT_TRUE(rule) << c.name;
    FakeProperties properties(c.controls);
    EXPECT_EQ(EvaluateRule(*rule, properties), c.outcome) << c.name;
    EXPECT_EQ(properties.Value(c.target), c.expected) << c.name;
  }
}

TEST(Rules, RuleFileLinesDropBlanksAndTheByteOrderMark) {
  // The byte order mark is its own literal so its escape ends after FEFF; CRLF and LF both end a
  // line, and the empty and blank-only lines are dropped.
  const auto lines = SplitRuleLines(L"\xFEFF" L"IF (a.B = 1)  THEN  c.D := 2;\r\n\r\n   \nIF (e.F = 3)  THEN  g.H := 4;");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], L"IF (a.B = 1)  THEN  c.D := 2;");
  EXPECT_EQ(lines[1], L"IF (e.F = 3)  THEN  g.H := 4;");
}

}  // namespace
}  // namespace qv::dialogs
