// Wizard dialogs in real setups: a dialog file in the payload, shown by
// "Display Dialog", answered by pressing its buttons from this process; the
// answers come back through a file the script writes. Needs a display.
#include "e2e/SetupSandbox.h"

#include "common/Files.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// A dialog in the toolkit's textual form format: a Next (tag 1), Back
// (tag 2), custom (tag 5) button and an edit bound to NAME.
constexpr char kWelcomeForm[] =
    "object Welcome: TForm\r\n"
    "  Caption = 'Welcome $WHO$'\r\n"
    "  ClientWidth = 400\r\n"
    "  ClientHeight = 200\r\n"
    "  object edtName: TEdit\r\n"
    "    Left = 16\r\n    Top = 16\r\n    Width = 200\r\n    Height = 21\r\n"
    "    Hint = 'NAME'\r\n"
    "  end\r\n"
    "  object btnBack: TButton\r\n"
    "    Left = 16\r\n    Top = 160\r\n    Width = 75\r\n    Height = 25\r\n"
    "    Caption = 'Back'\r\n    Tag = 2\r\n"
    "  end\r\n"
    "  object btnRepair: TButton\r\n"
    "    Left = 100\r\n    Top = 160\r\n    Width = 75\r\n    Height = 25\r\n"
    "    Caption = 'Repair'\r\n    Tag = 5\r\n"
    "  end\r\n"
    "  object btnNext: TButton\r\n"
    "    Left = 300\r\n    Top = 160\r\n    Width = 75\r\n    Height = 25\r\n"
    "    Caption = 'Next'\r\n    Tag = 1\r\n    Enabled = False\r\n"
    "  end\r\n"
    "end\r\n";

// Next is enabled only once a name is typed.
constexpr char kWelcomeRules[] = "IF (edtName.Text <> )  THEN  btnNext.Enabled := True;\r\n";

struct WindowSearch {
  DWORD processId;
  std::wstring caption;
  HWND found = nullptr;
};

HWND FindDialog(DWORD processId, const std::wstring& caption, DWORD timeoutMs = 30000) {
  const DWORD start = GetTickCount();
  WindowSearch search{processId, caption};
  while (GetTickCount() - start < timeoutMs) {
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<WindowSearch*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t text[256] = {};
          GetWindowTextW(window, text, 256);
          if (owner == s->processId && IsWindowVisible(window) && s->caption == text) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(50);
  }
  return nullptr;
}

HWND FindChild(HWND parent, const std::wstring& text) {
  struct Search {
    std::wstring text;
    HWND found = nullptr;
  } search{text};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t buffer[256] = {};
        GetWindowTextW(window, buffer, 256);
        if (s->text == buffer) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindChildOfClass(HWND parent, const wchar_t* className) {
  return FindWindowExW(parent, nullptr, className, nullptr);
}

std::wstring ReadAll(const std::wstring& path) {
  std::wstring all;
  for (const std::wstring& line : ReadUtf8Lines(path)) all += line + L"|";
  return all;
}

TEST(DialogHost, ButtonsAnswerAndTheEditWritesItsVariable) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"answers.txt";
  const std::vector<Stmt> script = {
      {L"Set Variable", {L"WHO$QIVA$QIVA$FALSE", L"Ada"}},
      {L"Display Dialog", {L"Welcome", L"answer", L"TRUE", L"", L"", L"FALSE"}},
      {L"Write to Text File", {out, L"$ANSWER$ $NAME$", L"FALSE"}},
      {L"Display Dialog", {L"Welcome", L"answer", L"TRUE", L"", L"", L"FALSE"}},
      {L"Write to Text File", {out, L"$ANSWER$", L"FALSE"}},
  };
  const std::wstring exe = sandbox.Build(MakeScript(script), {{L"Welcome.dfm", kWelcomeForm},
                                                              {L"Welcome.dfm.zelf", kWelcomeRules}});
  DWORD processId = 0;
  HANDLE process = sandbox.Start(exe, L"", &processId);
  ASSERT_TRUE(process);

  HWND dialog = FindDialog(processId, L"Welcome Ada - Quorvane Wizard");
  ASSERT_TRUE(dialog) << "the first dialog never came up";
  HWND next = FindChild(dialog, L"Next");
  ASSERT_TRUE(next);
  EXPECT_FALSE(IsWindowEnabled(next)) << "the rule enables Next only once a name is typed";
  HWND edit = FindChildOfClass(dialog, L"Edit");
  ASSERT_TRUE(edit);
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Grace"));
  // WM_SETTEXT raises EN_CHANGE like typing does.
  EXPECT_TRUE(IsWindowEnabled(next));
  SendMessageW(next, BM_CLICK, 0, 0);

  // The second display of the same dialog: the custom button.
  HWND again = nullptr;
  for (int i = 0; i < 200 && !again; ++i) {
    again = FindDialog(processId, L"Welcome Ada - Quorvane Wizard", 100);
    if (again && !FindChild(again, L"Repair")) again = nullptr;
  }
  ASSERT_TRUE(again);
  SendMessageW(FindChild(again, L"Repair"), BM_CLICK, 0, 0);

  const RunResult result = SetupSandbox::Wait(process, 30000);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(ReadAll(out), L"NEXT Grace|BTNREPAIR|");
}

TEST(DialogHost, CancelAsksAndStoresCancel) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"answers.txt";
  constexpr char kForm[] =
      "object Page: TForm\r\n  Caption = 'Page'\r\n  ClientWidth = 300\r\n  ClientHeight = 120\r\n"
      "  object btnCancel: TButton\r\n    Left = 200\r\n    Top = 80\r\n    Width = 75\r\n    Height = 25\r\n"
      "    Caption = 'Cancel'\r\n    Tag = 3\r\n  end\r\nend\r\n";
  const std::vector<Stmt> script = {
      {L"Display Dialog", {L"Page", L"answer", L"TRUE", L"", L"", L"FALSE"}},
      {L"Write to Text File", {out, L"$ANSWER$ $QIVA_IsCancelled$", L"FALSE"}},
  };
  const std::wstring exe = sandbox.Build(MakeScript(script), {{L"Page.dfm", kForm}});
  DWORD processId = 0;
  HANDLE process = sandbox.Start(exe, L"", &processId);
  ASSERT_TRUE(process);
  HWND dialog = FindDialog(processId, L"Page - Quorvane Wizard");
  ASSERT_TRUE(dialog);
  PostMessageW(FindChild(dialog, L"Cancel"), BM_CLICK, 0, 0);

  // No first: the dialog stays; then Yes.
  MessageBoxSeen seen;
  ASSERT_TRUE(AnswerMessageBox(processId, seen, 30000, IDNO));
  EXPECT_EQ(seen.text, L"Are you sure you want to cancel?");
  EXPECT_EQ(seen.caption, L"Sample - Quorvane Wizard");
  PostMessageW(FindChild(dialog, L"Cancel"), BM_CLICK, 0, 0);
  ASSERT_TRUE(AnswerMessageBox(processId, seen, 30000, IDYES));

  const RunResult result = SetupSandbox::Wait(process, 30000);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(ReadAll(out), L"CANCEL TRUE|");
}

TEST(DialogHost, UnknownControlClassIsTracedAndTheDisplayFails) {
  SetupSandbox sandbox;
  const std::wstring log = sandbox.Root() + L"trace.log";
  constexpr char kForm[] =
      "object Odd: TForm\r\n  Caption = 'Odd'\r\n  object Gadget1: TNoSuchGadget\r\n  end\r\nend\r\n";
  const std::vector<Stmt> script = {{L"Display Dialog", {L"Odd", L"answer", L"TRUE", L"", L"", L"FALSE"}}};
  const std::wstring exe = sandbox.Build(MakeScript(script), {{L"Odd.dfm", kForm}});
  DWORD processId = 0;
  HANDLE process = sandbox.Start(exe, L"/l=\"" + log + L"\"", &processId);
  ASSERT_TRUE(process);
  // The statement ends the run with the runtime error, naming the class.
  MessageBoxSeen seen;
  ASSERT_TRUE(AnswerMessageBox(processId, seen));
  EXPECT_NE(seen.text.find(L"TNoSuchGadget"), std::wstring::npos) << WideToUtf8(seen.text);
  ASSERT_FALSE(SetupSandbox::Wait(process, 30000).timedOut);

  bool traced = false;
  for (const std::wstring& line : ReadTraceLog(log))
    if (line.find(L"TNoSuchGadget") != std::wstring::npos) traced = true;
  EXPECT_TRUE(traced);
}

}  // namespace
}  // namespace qv::test
