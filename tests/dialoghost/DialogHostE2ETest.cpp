// Wizard dialogs in real setups: dialog files in the payload, shown by
// "Display Dialog", driven from this process through the window driver as a
// user would (clicks, typing, ticks, keys); the answers come back through a
// file the script writes. Needs a display.
#include "e2e/SetupSandbox.h"
#include "driver/WindowDriver.h"

#include "common/Files.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

std::wstring ReadAll(const std::wstring& path) {
  std::wstring all;
  // A missing report gives a marker string rather than an empty one, so a failed comparison shows
  // that the script never wrote its file.
  if (!FileExists(path)) return L"<no report>";
  // Every line is followed by "|", so a file holding a and b reads as a|b|; the expected strings
  // below therefore end with a bar.
  for (const std::wstring& line : ReadUtf8Lines(path)) all += line + L"|";
  return all;
}

// A page of the tests' wizards: a caption, its own controls, and the bottom
// row Back (tag 2), Next (tag 1) and Cancel (tag 3).
std::string Page(const std::string& name, const std::string& caption, const std::string& controls,
                 bool nextEnabled = true) {
  // The page's own controls are inserted before the bottom row, and TabOrder 90 to 92 puts the
  // three buttons after them; with nextEnabled false, "Enabled = False" is written inside btnNext
  // before its end.
  return "object " + name + ": TForm\r\n  Caption = '" + caption +
         "'\r\n  ClientWidth = 420\r\n  ClientHeight = 240\r\n  PixelsPerInch = 96\r\n" + controls +
         "  object btnBack: TButton\r\n    Left = 170\r\n    Top = 200\r\n    Width = 75\r\n    Height = 23\r\n"
         "    Caption = '< &Back'\r\n    Tag = 2\r\n    TabOrder = 90\r\n  end\r\n"
         "  object btnNext: TButton\r\n    Left = 250\r\n    Top = 200\r\n    Width = 75\r\n    Height = 23\r\n"
         "    Caption = '&Next >'\r\n    Tag = 1\r\n    Default = True\r\n    TabOrder = 91\r\n" +
         (nextEnabled ? "" : "    Enabled = False\r\n") +
         "  end\r\n"
         "  object btnCancel: TButton\r\n    Left = 335\r\n    Top = 200\r\n    Width = 75\r\n    Height = 23\r\n"
         "    Caption = 'Cancel'\r\n    Tag = 3\r\n    Cancel = True\r\n    TabOrder = 92\r\n  end\r\nend\r\n";
}

std::string CheckBox(const std::string& name, const std::string& caption, const std::string& variable, int top,
                     int tabOrder) {
  // The Hint carries the variable name; after ticking, the tests expect that variable to read
  // TRUE, and TARGETDIR is tied to the edit the same way.
  return "  object " + name + ": TCheckBox\r\n    Left = 16\r\n    Top = " + std::to_string(top) +
         "\r\n    Width = 300\r\n    Height = 17\r\n    Caption = '" + caption + "'\r\n    Hint = '" + variable +
         "'\r\n    TabOrder = " + std::to_string(tabOrder) + "\r\n  end\r\n";
}

// The first visible window of the setup whose caption holds `caption`.
HWND WaitPage(DWORD processId, const std::wstring& caption, DWORD timeoutMs = 30000) {
  // The caption only has to be contained in the window title, which is why "Second page" finds
  // "Second page - Quorvane Wizard"; a null result means nothing appeared in time.
  return FindTopWindow(WindowQuery{caption, false, processId}, timeoutMs);
}

// Page one: a destination edit bound to TARGETDIR and an option box.
// Page two: Next is enabled by the rules only while "I agree" is ticked.
const std::string kFirstPage =
    Page("First", "First page",
         "  object edtTarget: TEdit\r\n    Left = 16\r\n    Top = 16\r\n    Width = 300\r\n    Height = 21\r\n"
         "    Hint = 'TARGETDIR'\r\n    Tag = 2\r\n    TabOrder = 0\r\n  end\r\n" +
             CheckBox("chkOption", "Add the &option", "OPTION", 48, 1));
const std::string kSecondPage = Page("Second", "Second page", CheckBox("chkAgree", "I &agree", "AGREE", 16, 0), false);
// The first two rules toggle Next with the tick; the third names a missing control, and the test
// still expects the page to run normally.
constexpr char kSecondRules[] =
    "IF (chkAgree.Checked = True)  THEN  btnNext.Enabled := True;\r\n"
    "IF (chkAgree.Checked = False)  THEN  btnNext.Enabled := False;\r\n"
    "IF (NoSuchControl.Checked = True)  THEN  btnNext.Enabled := False;\r\n";  // names nothing: skipped

std::wstring BuildTwoPageWizard(SetupSandbox& sandbox, const std::wstring& out) {
  // Wizard Loop with End encloses both displays, which is what lets Back or the Left arrow return
  // from the second page to the first; R receives each display's answer.
  const std::vector<Stmt> script = {
      {L"Set Variable", {L"TARGETDIR$QIVA$QIVA$FALSE", L"C:\\Program Files\\Before"}},
      {L"Set Variable", {L"OPTION$QIVA$QIVA$FALSE", L"FALSE"}},
      {L"Wizard Loop", {}},
      {L"Display Dialog", {L"First", L"R", L"TRUE", L"", L"", L"FALSE"}},
      {L"Display Dialog", {L"Second", L"R", L"TRUE", L"", L"", L"FALSE"}},
      {L"End", {}},
      {L"Write to Text File", {out, L"$R$|$TARGETDIR$|$OPTION$|$AGREE$", L"FALSE"}},
  };
  // Second.dfm.zelf is paired with Second.dfm by name and carries that page's rules; First.dfm has
  // none.
  return sandbox.Build(MakeScript(script), {{L"First.dfm", kFirstPage},
                                            {L"Second.dfm", kSecondPage},
                                            {L"Second.dfm.zelf", kSecondRules}});
}

// What the script wrote once the setup has ended.
std::wstring AnswersAfterExit(HANDLE process, const std::wstring& out) {
  // On timeout a marker is returned instead of reading a report the script may not have finished.
  if (SetupSandbox::Wait(process, 30000).timedOut) return L"<the setup did not end>";
  return ReadAll(out);
}

bool Enabled(HWND control) { return ReadControl(control).enabled; }

TEST(Wizard, NextBackNextThroughTwoPagesWithTypedTextTicksRulesAndArrowKeys) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"answers.txt";
  DWORD processId = 0;
  // The process id is filled in so every window lookup below is confined to this setup's windows.
  HANDLE process = sandbox.Start(BuildTwoPageWizard(sandbox, out), L"", &processId);
  ASSERT_TRUE(process);

  HWND first = WaitPage(processId, L"First page - Quorvane Wizard");
  ASSERT_TRUE(first) << "page one never came up";
  // The edit has no caption to look it up by, so it is addressed by class and index.
  HWND edit = RequireControl(first, L"Edit:0");
  EXPECT_EQ(WindowText(edit), L"C:\\Program Files\\Before");
  // Clearing first means the typed path replaces the preset C:\Program Files\Before rather than
  // being appended to it.
  SetText(edit, L"");
  TypeText(edit, L"C:\\Apps\\Typed");
  ASSERT_TRUE(SetCheck(RequireControl(first, L"Add the option"), true));
  Click(RequireControl(first, L"Next >"));

  HWND second = WaitPage(processId, L"Second page");
  ASSERT_TRUE(second) << "Next did not lead to page two";
  HWND next = RequireControl(second, L"Next >");
  // Next starts disabled because the page was built with nextEnabled false and nothing is ticked
  // yet.
  EXPECT_FALSE(Enabled(next)) << "Next waits for the tick";
  // Left arrow acts as Back while the focus is not in a text control.
  Focus(RequireControl(second, L"I agree"));
  // ParseKey's result is dereferenced unchecked, so only key names it accepts are used.
  SendKey(second, *ParseKey(L"Left"));
  first = WaitPage(processId, L"First page");
  ASSERT_TRUE(first) << "the Left arrow did not go back";
  // Page one shows what was typed and ticked.
  EXPECT_EQ(WindowText(RequireControl(first, L"Edit:0")), L"C:\\Apps\\Typed");
  EXPECT_EQ(ReadControl(RequireControl(first, L"Add the option")).checked, BST_CHECKED);
  Focus(RequireControl(first, L"Add the option"));
  SendKey(first, *ParseKey(L"Right"));

  second = WaitPage(processId, L"Second page");
  ASSERT_TRUE(second) << "the Right arrow did not go forward";
  next = RequireControl(second, L"Next >");
  ASSERT_TRUE(SetCheck(RequireControl(second, L"I agree"), true));
  // The rules run inside the setup process, so each change is awaited for up to 5 s rather than
  // read at once; ticking, unticking and ticking again shows both rules fire each time, not just
  // once.
  EXPECT_TRUE(WaitControl(next, [](const Control& c) { return c.enabled; }, 5000)) << "the rule did not enable Next";
  ASSERT_TRUE(SetCheck(RequireControl(second, L"I agree"), false));
  EXPECT_TRUE(WaitControl(next, [](const Control& c) { return !c.enabled; }, 5000)) << "the rule did not disable Next";
  ASSERT_TRUE(SetCheck(RequireControl(second, L"I agree"), true));
  ASSERT_TRUE(WaitControl(next, [](const Control& c) { return c.enabled; }, 5000));
  Click(next);

  // NEXT from the last display, the typed TARGETDIR, OPTION and AGREE both TRUE from their ticks.
  EXPECT_EQ(AnswersAfterExit(process, out), L"NEXT|C:\\Apps\\Typed|TRUE|TRUE|");
}

TEST(Wizard, SilentRunShowsNoWindowAndAnswersNext) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"answers.txt";
  DWORD processId = 0;
  HANDLE process = sandbox.Start(BuildTwoPageWizard(sandbox, out), L"/s", &processId);
  ASSERT_TRUE(process);
  bool windowSeen = false;
  // Polls every 20 ms while the setup runs and records whether any top-level window of it appears.
  while (WaitForSingleObject(process, 20) == WAIT_TIMEOUT)
    if (FindTopWindow(WindowQuery{L"", false, processId})) windowSeen = true;
  // The process has already ended when the loop exits, so this wait only collects the result.
  const RunResult result = SetupSandbox::Wait(process, 30000);
  ASSERT_FALSE(result.timedOut);
  EXPECT_FALSE(windowSeen);
  // Silent displays answer NEXT and keep the preset values; AGREE was never set, so its reference
  // stays as literal text.
  EXPECT_EQ(ReadAll(out), L"NEXT|C:\\Program Files\\Before|FALSE|$AGREE$|");  // AGREE was never bound
}

// Tag 5 answers with the control's name; a display whose condition matches
// its skip value shows nothing and leaves the result alone.
TEST(Wizard, CustomButtonAnswersWithItsNameAndASkippedDisplayShowsNothing) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"answers.txt";
  // Tag 5 makes btnRepair answer with its own name, upper-cased in the expected report.
  const std::string page = Page(
      "Choice", "Choice",
      "  object btnRepair: TButton\r\n    Left = 16\r\n    Top = 16\r\n    Width = 90\r\n    Height = 23\r\n"
      "    Caption = '&Repair'\r\n    Tag = 5\r\n    TabOrder = 0\r\n  end\r\n");
  // The first display answers into R; the second targets AFTER and should be skipped, so AFTER
  // must keep "untouched".
  const std::vector<Stmt> script = {
      {L"Set Variable", {L"SKIPIT$QIVA$QIVA$FALSE", L"true"}},
      {L"Display Dialog", {L"Choice", L"R", L"TRUE", L"", L"", L"FALSE"}},
      {L"Set Variable", {L"AFTER$QIVA$QIVA$FALSE", L"untouched"}},
      {L"Display Dialog", {L"Choice", L"AFTER", L"TRUE", L"$SKIPIT$", L"", L"TRUE"}},
      {L"Write to Text File", {out, L"$R$|$AFTER$", L"FALSE"}},
  };
  DWORD processId = 0;
  HANDLE process = sandbox.Start(sandbox.Build(MakeScript(script), {{L"Choice.dfm", page}}), L"", &processId);
  ASSERT_TRUE(process);
  HWND dialog = WaitPage(processId, L"Choice - Quorvane Wizard");
  ASSERT_TRUE(dialog);
  // The control is found by its caption without the & accelerator marker.
  Click(RequireControl(dialog, L"Repair"));
  EXPECT_EQ(AnswersAfterExit(process, out), L"BTNREPAIR|untouched|");
}

// The cancel question comes from the Cancel button and from the close
// button alike; No keeps the page, Yes answers CANCEL.
TEST(Wizard, CancelAndTheCloseButtonAskBeforeCancelling) {
  struct Case {
    const char* row;
    bool closeButton;
  } cases[] = {{"Cancel button", false}, {"close button", true}};
  for (const Case& c : cases) {
    // Each row runs in its own sandbox and setup, and SCOPED_TRACE names the row in any failure.
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring out = sandbox.Root() + L"answers.txt";
    // The display answers into "answer" while the report reads $ANSWER$, and the expected CANCEL
    // shows the two refer to the same variable.
    const std::vector<Stmt> script = {
        {L"Display Dialog", {L"Page", L"answer", L"TRUE", L"", L"", L"FALSE"}},
        {L"Write to Text File", {out, L"$ANSWER$ $QIVA_IsCancelled$", L"FALSE"}},
    };
    DWORD processId = 0;
    HANDLE process =
        sandbox.Start(sandbox.Build(MakeScript(script), {{L"Page.dfm", Page("Page", "Page", "")}}), L"", &processId);
    ASSERT_TRUE(process);
    HWND dialog = WaitPage(processId, L"Page - Quorvane Wizard");
    ASSERT_TRUE(dialog);
    // Both ways of asking must raise the same question, so the rest of the row is shared.
    auto ask = [&] {
      if (c.closeButton)
        RequestClose(dialog);
      else
        Click(RequireControl(dialog, L"Cancel"));
    };
    ask();
    MessageBoxSeen seen;
    // Answering No within 30 s must leave the page open, which is checked before asking a second
    // time.
    ASSERT_TRUE(AnswerMessageBox(processId, seen, 30000, IDNO));
    EXPECT_EQ(seen.text, L"Are you sure you want to cancel?");
    // The box's caption carries the setup's title rather than the page caption "Page".
    EXPECT_EQ(seen.caption, L"Sample - Quorvane Wizard");
    EXPECT_TRUE(IsWindowVisible(dialog)) << "No keeps the page";
    ask();
    ASSERT_TRUE(AnswerMessageBox(processId, seen, 30000, IDYES));
    // Yes ends the display with CANCEL and sets QIVA_IsCancelled to TRUE.
    EXPECT_EQ(AnswersAfterExit(process, out), L"CANCEL TRUE|");
  }
}

// The component tree and the check-list come from "Define Component"; a
// hidden component is left out; an untick applies to the component and what
// lies below it, never to a sibling that merely shares the start of its name.
TEST(Wizard, ComponentTreeAndCheckListShowTheDefinedComponents) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"answers.txt";
  const std::string page = Page(
      "Features", "Features",
      "  object tvFeatures: TTreeView\r\n    Left = 16\r\n    Top = 16\r\n    Width = 180\r\n    Height = 140\r\n"
      "    Tag = 1\r\n    TabOrder = 0\r\n  end\r\n"
      "  object clbFeatures: TCheckListBox\r\n    Left = 210\r\n    Top = 16\r\n    Width = 190\r\n    Height = 100\r\n"
      "    Tag = 1\r\n    TabOrder = 1\r\n  end\r\n"
      "  object lblDescription: TStaticText\r\n    Left = 210\r\n    Top = 130\r\n    Width = 190\r\n    Height = 40\r\n"
      "    Tag = 2\r\n    TabOrder = 2\r\n  end\r\n");
  auto define = [](const wchar_t* name, const wchar_t* selected, const wchar_t* description) {
    // Arguments are the component name, its initial selection and its description.
    return Stmt{L"Define Component", {name, selected, description}};
  };
  auto state = [](const wchar_t* name, const wchar_t* variable) {
    return Stmt{L"Get Component State", {name, variable}};
  };
  // Every component starts selected and Secret is hidden before the display, so the report shows
  // only what the keyboard unticks change.
  const std::vector<Stmt> script = {
      define(L"Program", L"TRUE", L"The program itself"),
      define(L"Program\\Help", L"TRUE", L"Help files"),
      define(L"Tools", L"TRUE", L"Tools"),
      define(L"ToolsExtra", L"TRUE", L"More tools"),
      define(L"Secret", L"TRUE", L"Not shown"),
      {L"Set Component Visibility", {L"Secret", L"FALSE"}},
      {L"Display Dialog", {L"Features", L"R", L"TRUE", L"", L"", L"FALSE"}},
      state(L"Program", L"S1"),
      state(L"Program\\Help", L"S2"),
      state(L"Tools", L"S3"),
      state(L"ToolsExtra", L"S4"),
      {L"Write to Text File", {out, L"$R$|$S1$|$S2$|$S3$|$S4$", L"FALSE"}},
  };
  DWORD processId = 0;
  HANDLE process = sandbox.Start(sandbox.Build(MakeScript(script), {{L"Features.dfm", page}}), L"", &processId);
  ASSERT_TRUE(process);
  HWND dialog = WaitPage(processId, L"Features - Quorvane Wizard");
  ASSERT_TRUE(dialog);

  const Control tree = ReadControl(RequireControl(dialog, L"SysTreeView32:0"));
  std::vector<std::wstring> nodes;
  // Depth and text are joined so the expected list checks nesting as well as names; Program\Help
  // shows as Help at depth 1.
  for (const TreeNode& node : tree.nodes) nodes.push_back(std::to_wstring(node.depth) + L":" + node.text);
  EXPECT_EQ(nodes, (std::vector<std::wstring>{L"0:Program", L"1:Help", L"0:Tools", L"0:ToolsExtra"}));
  HWND list = RequireControl(dialog, L"ListBox:0");
  // The check-list holds only top-level shown components, so Program\Help and the hidden Secret
  // are absent.
  EXPECT_EQ(ReadControl(list).items, (std::vector<std::wstring>{L"Program", L"Tools", L"ToolsExtra"}));

  // Untick "Program" and "Tools" with the keyboard, as a user would.
  for (int index : {0, 1}) {
    SelectItem(list, index);
    Focus(list);
    SendKey(dialog, *ParseKey(L"Space"));
  }
  // The description label follows the selected item.
  EXPECT_TRUE(WaitControl(RequireControl(dialog, L"Static:0"),
                          [](const Control& c) { return c.text == L"Tools"; }, 5000));
  Click(RequireControl(dialog, L"Next >"));
  // Unticking Program also clears Program\Help below it, Tools is cleared, and ToolsExtra keeps
  // its tick although its name begins with Tools.
  EXPECT_EQ(AnswersAfterExit(process, out), L"NEXT|FALSE|FALSE|FALSE|TRUE|");
}

TEST(Wizard, UnknownControlClassIsTracedAndTheDisplayFails) {
  SetupSandbox sandbox;
  const std::wstring log = sandbox.Root() + L"trace.log";
  // A form whose only control has a class the dialog host does not know.
  constexpr char kForm[] =
      "object Odd: TForm\r\n  Caption = 'Odd'\r\n  object Gadget1: TNoSuchGadget\r\n  end\r\nend\r\n";
  const std::vector<Stmt> script = {{L"Display Dialog", {L"Odd", L"answer", L"TRUE", L"", L"", L"FALSE"}}};
  const std::wstring exe = sandbox.Build(MakeScript(script), {{L"Odd.dfm", kForm}});
  DWORD processId = 0;
  // /l= asks the setup to write its trace to the given log, which is read once the process ends.
  HANDLE process = sandbox.Start(exe, L"/l=\"" + log + L"\"", &processId);
  ASSERT_TRUE(process);
  // The statement ends the run with the runtime error, naming the class.
  MessageBoxSeen seen;
  // The error box has to be dismissed before the setup can end, so it is answered before the wait.
  ASSERT_TRUE(AnswerMessageBox(processId, seen));
  EXPECT_NE(seen.text.find(L"TNoSuchGadget"), std::wstring::npos) << WideToUtf8(seen.text);
  ASSERT_FALSE(SetupSandbox::Wait(process, 30000).timedOut);

  bool traced = false;
  // Any trace line that mentions the class counts as the failure having been logged.
  for (const std::wstring& line : ReadTraceLog(log))
    if (line.find(L"TNoSuchGadget") != std::wstring::npos) traced = true;
  EXPECT_TRUE(traced);
}

}  // namespace
}  // namespace qv::test
