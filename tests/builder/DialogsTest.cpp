// The builder's side of wizard dialogs: which files reach the payload (and so
// the support folder), which dialogs and rule files are refused, and the
// default wizard pages read by the same reader the engine uses.
#include "SourceFixture.h"

#include "builder/Dialogs.h"
#include "builder/SetupBuilder.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Text.h"
#include "media/ArchiveModule.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace qv::build {
namespace {

const std::wstring kWizard = std::wstring(QV_SOURCE_DIR) + L"builder\\wizard\\";

const char* const kSetupLine =
    "@setup product-code={11111111-2222-3333-4444-555555555555} "
    "revision-code={AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} title=App\r\n";

// A dialog with a check box and a Next button, for rule files to name.
const char* const kCustomForm =
    "object Custom: TPoolTemplate\r\n"
    "  Caption = '$TITLE$ Setup'\r\n"
    "  object chkAccept: TCheckBox\r\n"
    "    Hint = 'LICENSE'\r\n"
    "  end\r\n"
    "  object btnNext: TButton\r\n"
    "    Caption = '&Next >'\r\n"
    "    Tag = 1\r\n"
    "  end\r\n"
    "end\r\n";

class DialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = TemporaryFolder() + L"qvdialogs-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    RemoveTree(root_);
    ASSERT_TRUE(CreateFolders(root_ + L"in\\dialogs"));
    ASSERT_TRUE(CreateFolders(root_ + L"out"));
  }
  void TearDown() override { RemoveTree(root_); }

  void Write(const std::wstring& relative, const std::string& bytes) {
    ASSERT_TRUE(CreateFolders(FolderOf(root_ + L"in\\" + relative)));
    WriteWholeFile(root_ + L"in\\" + relative, bytes);
  }

  BuildOutcome Build(const std::string& statements) {
    WriteWholeFile(root_ + L"in\\app.qvs", std::string(kSetupLine) + statements);
    BuildOptions options;
    options.source = root_ + L"in\\app.qvs";
    options.stub = ModulePath();
    options.toolFolder = QV_OUTPUT_DIR;
    options.wizardFolder = kWizard;
    return BuildSetup(options);
  }

  std::wstring Errors(const BuildOutcome& outcome) {
    std::wstring text;
    for (const auto& error : outcome.errors) text += error.ToString() + L"\n";
    return text;
  }

  std::wstring root_;
};

TEST_F(DialogsTest, DialogsLandAtTheRootOfThePayloadBesideItsFiles) {
  Write(L"dialogs\\Custom.dfm", kCustomForm);
  Write(L"dialogs\\Custom.dfm.zelf", "IF (chkAccept.Checked = True)  THEN  btnNext.Enabled := True;\r\n");
  Write(L"dialogs\\pictures\\logo.bmp", "BM");
  Write(L"payload\\license.txt", "terms");
  const BuildOutcome outcome = Build(
      "Wizard Loop\r\n"
      "Display Dialog dialog=Welcome result=R\r\n"
      "Display Dialog dialog=Custom result=R\r\n"
      "End\r\n");
  ASSERT_TRUE(outcome.errors.empty()) << Errors(outcome);
  ArchiveModule module = ArchiveModule::Load(QV_OUTPUT_DIR);
  ASSERT_TRUE(module.ExtractAll(root_ + L"in\\app-setup\\app.res", root_ + L"out\\")) << module.LastError();
  for (const wchar_t* file : {L"Custom.dfm", L"Custom.dfm.zelf", L"pictures\\logo.bmp", L"license.txt", L"Welcome.dfm"})
    EXPECT_TRUE(FileExists(root_ + L"out\\" + file)) << file;
  EXPECT_EQ(ReadWholeFile(root_ + L"out\\Custom.dfm"), kCustomForm);
  EXPECT_EQ(ReadWholeFile(root_ + L"out\\Welcome.dfm"), ReadWholeFile(kWizard + L"Welcome.dfm"));
  EXPECT_FALSE(FileExists(root_ + L"out\\License.dfm")) << "default pages the script does not name stay out";
}

// The engine reads a page's rules from the page's path followed by ".zelf";
// a default page whose rules travel under another name shows without them.
TEST_F(DialogsTest, DefaultPageBringsItsRulesUnderTheNameTheEngineReads) {
  const BuildOutcome outcome = Build("Display Dialog dialog=License\r\n");
  ASSERT_TRUE(outcome.errors.empty()) << Errors(outcome);
  ArchiveModule module = ArchiveModule::Load(QV_OUTPUT_DIR);
  ASSERT_TRUE(module.ExtractAll(root_ + L"in\\app-setup\\app.res", root_ + L"out\\")) << module.LastError();
  ASSERT_TRUE(FileExists(root_ + L"out\\License.dfm.zelf"));
  EXPECT_EQ(ReadWholeFile(root_ + L"out\\License.dfm.zelf"), ReadWholeFile(kWizard + L"License.dfm.zelf"));
}

TEST_F(DialogsTest, OwnPageReplacesTheDefaultOfTheSameName) {
  std::string own = kCustomForm;
  own.replace(own.find("Custom"), 6, "Welcome");
  Write(L"dialogs\\Welcome.dfm", own);
  const BuildOutcome outcome = Build("Display Dialog dialog=Welcome\r\n");
  ASSERT_TRUE(outcome.errors.empty()) << Errors(outcome);
  ArchiveModule module = ArchiveModule::Load(QV_OUTPUT_DIR);
  ASSERT_TRUE(module.ExtractAll(root_ + L"in\\app-setup\\app.res", root_ + L"out\\"));
  EXPECT_EQ(ReadWholeFile(root_ + L"out\\Welcome.dfm"), own);
}

struct RefusedCase {
  const char* name;
  const wchar_t* file;      // written into the source folder
  const char* content;
  const char* statements;   // after the @setup line (line 1)
  const wchar_t* expected;  // in the error text
};

const RefusedCase kRefused[] = {
    {"broken form names its file and line", L"dialogs\\Broken.dfm",
     "object Broken: TPoolTemplate\r\n  Left = 0\r\n  Caption = 'unterminated\r\nend\r\n",
     "Display Dialog dialog=Broken\r\n", L"Broken.dfm(3)"},
    {"dialog nobody ships", L"dialogs\\Custom.dfm", kCustomForm,
     "Display Dialog dialog=Custom\r\nDisplay Dialog dialog=Nowhere\r\n", L"app.qvs:3: \"Display Dialog\" names the dialog \"Nowhere\""},
    {"rule naming a missing control", L"dialogs\\Custom.dfm.zelf",
     "IF (chkGone.Checked = True)  THEN  btnNext.Enabled := True;\r\n", "Display Dialog dialog=Custom\r\n",
     L"Custom.dfm.zelf:1: the rule names \"chkGone\""},
    {"rule without its THEN", L"dialogs\\Custom.dfm.zelf",
     "\r\nIF (chkAccept.Checked = True) THEN btnNext.Enabled := True;\r\n", "Display Dialog dialog=Custom\r\n",
     L"Custom.dfm.zelf:2: not a rule"},
};

TEST_F(DialogsTest, BrokenDialogsAndRulesAreRefusedAndNothingIsWritten) {
  for (const RefusedCase& row : kRefused) {
    SCOPED_TRACE(row.name);
    RemoveTree(root_ + L"in\\");
    Write(L"dialogs\\Custom.dfm", kCustomForm);
    Write(row.file, row.content);
    const BuildOutcome outcome = Build(row.statements);
    EXPECT_NE(Errors(outcome).find(row.expected), std::wstring::npos) << Errors(outcome);
    EXPECT_FALSE(FolderExists(root_ + L"in\\app-setup"));
  }
}

TEST_F(DialogsTest, NameChosenAtRunTimeIsNotChecked) {
  const BuildOutcome outcome = Build("Set Variable name=PAGE value=Welcome\r\nDisplay Dialog dialog=$PAGE$\r\n");
  EXPECT_TRUE(outcome.errors.empty()) << Errors(outcome);
}

// Every default page reads cleanly and every rule names controls of its page.
TEST(DefaultWizardTest, PagesAndRulesReadCleanly) {
  const wchar_t* const pages[] = {L"Welcome", L"License",  L"Destination", L"Components",
                                  L"Ready",   L"Progress", L"Finish",      L"Maintenance"};
  std::wstring source = test::kSetup;
  for (const wchar_t* page : pages) source += L"Display Dialog dialog=" + std::wstring(page) + L"\n";
  const Script script = test::CompileOk(source);
  std::vector<SourceError> errors;
  const DialogFiles plan = PlanDialogs(script, TemporaryFolder() + L"no-such-source\\", kWizard, errors);
  for (const auto& error : errors) ADD_FAILURE() << WideToUtf8(error.ToString());
  for (const wchar_t* page : pages) {
    const auto found = std::find_if(plan.files.begin(), plan.files.end(),
                                    [&](const auto& f) { return f.second == std::wstring(page) + L".dfm"; });
    EXPECT_NE(found, plan.files.end()) << WideToUtf8(page);
  }
  const std::wstring license = DescribeDialog(kWizard + L"License.dfm");
  for (const wchar_t* part : {L"licence text", L"LICENSE", L"when memLicense.MaxLength = '2147483647'"})
    EXPECT_NE(license.find(part), std::wstring::npos) << WideToUtf8(part) << "\n" << WideToUtf8(license);
}

struct RuleCase {
  const char* name;
  const wchar_t* line;
  bool parses;
  Rule rule;
};

const RuleCase kRules[] = {
    {"equal", L"IF (chkAccept.Checked = True)  THEN  btnNext.Enabled := True;", true,
     {L"chkAccept", L"Checked", L"=", L"True", L"btnNext", L"Enabled", L"True"}},
    {"different, empty value", L"IF (edtTarget.Text <> )  THEN  btnNext.Enabled := True;", true,
     {L"edtTarget", L"Text", L"<>", L"", L"btnNext", L"Enabled", L"True"}},
    {"value naming a property", L"IF (a.Text = b.Text)  THEN  c.Caption := a.Text;", true,
     {L"a", L"Text", L"=", L"b.Text", L"c", L"Caption", L"a.Text"}},
    {"single blanks around THEN", L"IF (a.Checked = True) THEN b.Enabled := True;", false, {}},
    {"no assignment", L"IF (a.Checked = True)  THEN  b.Enabled;", false, {}},
    {"too short", L"IF", false, {}},
};

TEST(RuleTest, LinesSplitAsTheEngineSplitsThem) {
  for (const RuleCase& row : kRules) {
    SCOPED_TRACE(row.name);
    const std::optional<Rule> rule = ParseRule(row.line);
    ASSERT_EQ(rule.has_value(), row.parses);
    if (!rule) continue;
    EXPECT_EQ(rule->control, row.rule.control);
    EXPECT_EQ(rule->property, row.rule.property);
    EXPECT_EQ(rule->comparison, row.rule.comparison);
    EXPECT_EQ(rule->value, row.rule.value);
    EXPECT_EQ(rule->target, row.rule.target);
    EXPECT_EQ(rule->targetProperty, row.rule.targetProperty);
    EXPECT_EQ(rule->newValue, row.rule.newValue);
  }
}

}  // namespace
}  // namespace qv::build
