// "System Tray" and "MessageBalloon" in real setups: the notification-area
// icon is real under Wine, so the test asks the shell from outside whether
// the setup's icon is there while a message box holds the setup still.
#include "SetupSandbox.h"

#include <gtest/gtest.h>

#include <shellapi.h>

namespace qv::test {
namespace {

// The setup's hidden application window, which owns its icon.
HWND ApplicationWindowOf(DWORD processId) {
  struct Search {
    DWORD processId;
    HWND found = nullptr;
  } search{processId};
  EnumWindows(
      [](HWND window, LPARAM lParam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lParam);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (owner != s->processId || std::wstring(className) != L"QuorvaneApplication") return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The shell answers a change to an icon it has, and refuses one it lacks.
bool ShellHasIcon(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = 1;
  data.uFlags = 0;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(SystemTray, TheIconComesAndGoesAndABalloonHoldsThePausedStateWhileItShows) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"modes.txt";
  const std::wstring exe = sandbox.Build(
      MakeScript({
          {L"Set Variable", {L"WHO$QIVA$QIVA$FALSE", L"world"}},
          {L"Set Variable", {L"PROGRESSMODE$QIVA$QIVA$FALSE", L"MARQUEE"}},
          // Lower case is not a flag: no icon yet.
          {L"System Tray", {L"FALSE", L"true", L"FALSE", L"FALSE"}},
          {L"MessageBox", {L"No icon", L"x", L"0", L"1", L""}},
          {L"System Tray", {L"FALSE", L"TRUE", L"FALSE", L"FALSE"}},
          {L"MessageBalloon", {L"Note", L"Hello $WHO$", L"0", L"5"}},
          {L"Write to Text File", {out, L"$PROGRESSMODE$", L"FALSE"}},
          {L"MessageBox", {L"Icon shown", L"x", L"0", L"1", L""}},
          {L"Write to Text File", {out, L"$PROGRESSMODE$", L"FALSE"}},
          {L"System Tray", {L"FALSE", L"FALSE", L"FALSE", L"TRUE"}},
          {L"MessageBox", {L"Icon removed", L"x", L"0", L"1", L""}},
          // Left visible: the end of the run takes it away.
          {L"System Tray", {L"FALSE", L"TRUE", L"FALSE", L"FALSE"}},
      }),
      {{L"a.txt", "a"}});

  DWORD processId = 0;
  HANDLE process = sandbox.Start(exe, L"/update", &processId);
  const struct {
    const wchar_t* box;
    bool icon;
  } steps[] = {{L"No icon", false}, {L"Icon shown", true}, {L"Icon removed", false}};
  HWND owner = nullptr;
  for (const auto& step : steps) {
    HWND box = FindMessageBox(processId, 30000);
    ASSERT_NE(box, nullptr) << "no box '" << testing::PrintToString(std::wstring(step.box)) << "'";
    const MessageBoxSeen seen = ReadMessageBox(box);
    ASSERT_FALSE(seen.texts.empty());
    EXPECT_EQ(seen.texts.front(), step.box);
    owner = ApplicationWindowOf(processId);
    ASSERT_NE(owner, nullptr) << "the setup has no application window";
    EXPECT_EQ(ShellHasIcon(owner), step.icon) << testing::PrintToString(std::wstring(step.box));
    PressButton(box, IDOK);
    for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(25);
  }
  EXPECT_EQ(SetupSandbox::Wait(process, 30000).exitCode, 0u);
  CloseHandle(process);
  EXPECT_FALSE(ShellHasIcon(owner)) << "the icon outlived the run";
  // While the balloon shows the button is paused; the box's own prompt
  // ends the attention and the first mode comes back.
  EXPECT_EQ(ReadUtf8Lines(out), (std::vector<std::wstring>{L"PAUSE", L"MARQUEE"}));
}

TEST(SystemTray, ASilentRunShowsNoIcon) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"out.txt";
  const std::wstring exe = sandbox.Build(MakeScript({
                                             {L"Set Variable", {L"PROGRESSMODE$QIVA$QIVA$FALSE", L"MARQUEE"}},
                                             {L"System Tray", {L"TRUE", L"TRUE", L"FALSE", L"FALSE"}},
                                             {L"MessageBalloon", {L"Note", L"Text", L"0", L"10"}},
                                             {L"Write to Text File", {out, L"$PROGRESSMODE$", L"FALSE"}},
                                         }),
                                         {{L"a.txt", "a"}});
  const RunResult result = sandbox.Run(exe, L"/s", 30000);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(ReadUtf8Lines(out), std::vector<std::wstring>{L"MARQUEE"}) << "a silent balloon holds no attention";
}

}  // namespace
}  // namespace qv::test
