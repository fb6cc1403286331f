// The taskbar button and the notification-area icon, seen through their
// seams: a recording taskbar list (the shell's object shows nothing under
// Wine) and a recording Shell_NotifyIconW. The windows the statements hide
// and restore are real.
#include "dialogs/MessageBoxes.h"
#include "dialogs/Taskbar.h"
#include "dialogs/Tray.h"

#include "bootstrap/Session.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using Calls = std::vector<std::wstring>;

// Stands in for the shell's taskbar object and records each call as a line of text, so whole call
// sequences can be compared.
class RecordingTaskbar final : public TaskbarList {
public:
  Calls calls;
  // While this is positive, each ThumbBarAddButtons call fails with E_FAIL and counts it down, so
  // retries can be tested.
  int addFailures = 0;  // ThumbBarAddButtons fails this many times first

  HRESULT SetProgressValue(HWND, ULONGLONG completed, ULONGLONG total) override {
    calls.push_back(L"value " + std::to_wstring(completed) + L"/" + std::to_wstring(total));
    return S_OK;
  }
  HRESULT SetProgressState(HWND, TBPFLAG state) override {
    // The state is recorded as its number. In the cases below, 1 is TBPF_INDETERMINATE, 2 is
    // TBPF_NORMAL, 4 is TBPF_ERROR and 8 is TBPF_PAUSED.
    calls.push_back(L"state " + std::to_wstring(static_cast<int>(state)));
    return S_OK;
  }
  HRESULT SetOverlayIcon(HWND, HICON icon, LPCWSTR description) override {
    // A null description is recorded as "(null)" so the recording never builds a string from a
    // null pointer.
    calls.push_back(icon ? L"overlay on " + std::wstring(description ? description : L"(null)") : L"overlay off");
    return S_OK;
  }
  HRESULT ThumbBarSetImageList(HWND, HIMAGELIST images) override {
    calls.push_back(images ? L"images" : L"no images");
    return S_OK;
  }
  HRESULT ThumbBarAddButtons(HWND, UINT count, THUMBBUTTON* buttons) override {
    if (addFailures > 0) {
      --addFailures;
      calls.push_back(L"add refused");
      return E_FAIL;
    }
    std::wstring call = L"add " + std::to_wstring(count);
    // Each button is logged with its id and tip, plus "dismiss" when THBF_DISMISSONCLICK is set.
    for (UINT i = 0; i < count; ++i)
      call += L" [" + std::to_wstring(buttons[i].iId) + L" " + buttons[i].szTip +
              ((buttons[i].dwFlags & THBF_DISMISSONCLICK) ? L" dismiss]" : L"]");
    calls.push_back(call);
    return S_OK;
  }
};

// What reached Shell_NotifyIconW, one line per call.
Calls notifyCalls;
// When set, only NIM_ADD reports failure; modify and delete still succeed.
bool notifyAddFails = false;

// Installed through SetNotifyIconFunction. It logs the tip only when NIF_TIP is set, and the
// balloon's title, text, flags and timeout only when NIF_INFO is set.
BOOL WINAPI RecordNotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
  std::wstring call = message == NIM_ADD ? L"add" : message == NIM_MODIFY ? L"modify" : message == NIM_DELETE ? L"delete" : L"?";
  if (data->uFlags & NIF_TIP) call += std::wstring(L" tip=") + data->szTip;
  if (data->uFlags & NIF_INFO)
    call += std::wstring(L" balloon=") + data->szInfoTitle + L"|" + data->szInfo + L"|" +
            std::to_wstring(data->dwInfoFlags) + L"|" + std::to_wstring(data->uTimeout);
  notifyCalls.push_back(call);
  // Lets a test make the icon's creation fail while later calls still succeed.
  return message == NIM_ADD && notifyAddFails ? FALSE : TRUE;
}

// Pumps the main thread's messages until `done` holds or `timeoutMs` passes.
template <typename Condition>
bool PumpUntil(Condition done, DWORD timeoutMs = 5000) {
  // Returns false once the deadline passes without the condition holding.
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    // Waits until input arrives or the time left runs out, then dispatches every queued message
    // before the condition is checked again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

class TaskbarTest : public ::testing::Test {
protected:
  // Every test starts with a cleared state, the recording seams installed, and a connected session
  // whose progress window is a real popup.
  void SetUp() override {
    // BindMainThread is called before anything else, and later calls made from other threads reach
    // the taskbar only through posted messages, as the attention test checks.
    BindMainThread();
    // Clears whatever an earlier test left in the global taskbar, tray and message-box state.
    Reset();
    session.title = L"Sample";
    variables.Set(L"PROGRESSMODE", L"", L"Test");
    variables.Set(L"TITLE", L"Sample", L"Test");
    SetTaskbarList(&taskbar);
    SetNotifyIconFunction(RecordNotifyIcon);
    // Popups: Wine waits for a window manager (there is none) to hide a
    // framed window.
    window = CreateWindowExW(0, L"STATIC", L"dialog", WS_POPUP, 0, 0, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Connected after both seams are in place, so calls made during setup reach the recorders.
    ConnectTaskbar(session, variables);
    SetProgressWindow(window);
  }
  // The seams are set back to null so no later code calls into this fixture's recorder after it is
  // gone.
  void TearDown() override {
    Reset();
    SetTaskbarList(nullptr);
    SetNotifyIconFunction(nullptr);
    if (window) DestroyWindow(window);
  }
  // The state cleared here is process-wide, so the tray cases call this between rows.
  static void Reset() {
    DisconnectTaskbar();
    ResetTaskbarState();
    ResetTrayState();
    ResetMessageBoxState();
    notifyCalls.clear();
    notifyAddFails = false;
  }

  // Runs `handler` as the statement `name` with these raw parameters.
  void Run(StatementHandler handler, const std::wstring& name, std::vector<std::wstring> parameters) {
    // Builds a one-statement script; its parameter table starts with the {TRAY} identifier,
    // followed by the given values.
    auto script = std::make_unique<Script>();
    script->names = {name};
    script->identifiers = {L"{TRAY}"};
    parameters.insert(parameters.begin(), L"{TRAY}");
    script->parameters = ParameterTable(std::move(parameters));
    session.script = std::move(script);
    // The final 0 is passed as the statement index, matching the one-statement script built here.
    StatementContext context{session, variables, reader, components, 0};
    handler(context);
  }

  Session session;
  Variables variables;
  TextFileReader reader;
  ComponentList components;
  RecordingTaskbar taskbar;
  HWND window = nullptr;
};

// One taskbar refresh case: the mode and custom-progress variables to set, and the calls the
// refresh must make.
struct RefreshCase {
  const char* name;
  const wchar_t* mode;
  const wchar_t* customEnabled;
  const wchar_t* percent;
  const wchar_t* maximum;
  Calls expected;
};

TEST_F(TaskbarTest, TheProgressRefreshSetsStateAndValueFromTheModeAndTheCustomValues) {
  const RefreshCase cases[] = {
      {"marquee ignores the position", L"MARQUEE", L"FALSE", L"0", L"100", {L"state 1"}},
      {"no mode: the position", L"", L"FALSE", L"0", L"100", {L"state 2", L"value 25/200"}},
      {"a mode in lower case means normal", L"marquee", L"FALSE", L"0", L"100", {L"state 2", L"value 25/200"}},
      {"error after the value", L"ERROR", L"FALSE", L"0", L"100", {L"state 2", L"value 25/200", L"state 4"}},
      {"paused after the value", L"PAUSE", L"FALSE", L"0", L"100", {L"state 2", L"value 25/200", L"state 8"}},
      {"custom values, flag in any case", L"", L"true", L"30", L"60", {L"state 2", L"value 30/60"}},
      {"custom values while paused", L"PAUSE", L"TRUE", L"30", L"60", {L"state 2", L"value 30/60", L"state 8"}},
      {"custom value not a number: no value", L"", L"TRUE", L"abc", L"60", {L"state 2"}},
      {"custom maximum not a number: no value", L"ERROR", L"TRUE", L"30", L"", {L"state 2", L"state 4"}},
      {"custom flag not TRUE: the position", L"", L"1", L"30", L"60", {L"state 2", L"value 25/200"}},
      {"marquee wins over custom values", L"MARQUEE", L"TRUE", L"30", L"60", {L"state 1"}},
  };
  // Each case calls the refresh with a position of 25 of 200, so "value 25/200" means the custom
  // values were not used.
  for (const auto& c : cases) {
    variables.Set(L"PROGRESSMODE", c.mode, L"Test");
    variables.Set(L"CUSTOM_TASKBAR_PROGRESS_ENABLED", c.customEnabled, L"Test");
    variables.Set(L"CUSTOM_TASKBAR_PROGRESS_PERCENT", c.percent, L"Test");
    variables.Set(L"CUSTOM_TASKBAR_PROGRESS_MAX", c.maximum, L"Test");
    taskbar.calls.clear();
    RefreshTaskbarProgress(variables, 25, 200);
    // The cases show a normal refresh sets state 2 before the value. ERROR and PAUSE then add
    // state 4 or 8. Only an exact MARQUEE mode gives state 1 alone, and custom values apply only
    // when the flag reads TRUE in any case and both are numbers.
    EXPECT_EQ(taskbar.calls, c.expected) << c.name;
  }

  // The published progress, halved together until it fits 32 bits.
  variables.Set(L"PROGRESSMODE", L"", L"Test");
  variables.Set(L"CUSTOM_TASKBAR_PROGRESS_ENABLED", L"FALSE", L"Test");
  // Both values are too large for 32 bits, so the refresh reads them from the published progress
  // variables.
  variables.Set(kVarProgress, L"6000000000", L"Test");
  variables.Set(kVarMax, L"8000000000", L"Test");
  taskbar.calls.clear();
  RefreshTaskbarProgress(variables);
  // Halving once gives 3e9/4e9, still above 2147483647. Halving again gives 1.5e9/2e9, which fits,
  // so two halvings are expected.
  EXPECT_EQ(taskbar.calls, (Calls{L"state 2", L"value 1500000000/2000000000"}));
}

TEST_F(TaskbarTest, AttentionHoldsTheFirstModeAndPutsItBackOnTheButton) {
  variables.Set(L"PROGRESSMODE", L"MARQUEE", L"Test");
  // The second argument true sets ERROR, false sets PAUSE. Ending attention puts back the mode
  // saved at the first prompt, not the mode of the inner one.
  SetTaskbarAttention(variables, true, true);
  EXPECT_EQ(variables.Get(L"PROGRESSMODE"), L"ERROR");
  SetTaskbarAttention(variables, true, false);  // a second prompt inside the first
  EXPECT_EQ(variables.Get(L"PROGRESSMODE"), L"PAUSE");
  SetTaskbarAttention(variables, false, false);
  EXPECT_EQ(variables.Get(L"PROGRESSMODE"), L"MARQUEE");
  EXPECT_EQ(taskbar.calls, (Calls{L"state 4", L"state 8", L"state 1"}));

  // From another thread the mode changes at once; the button follows when
  // the main thread handles its messages.
  taskbar.calls.clear();
  // The call from another thread changes the variable at once but defers the taskbar call.
  std::thread([&] { SetTaskbarAttention(variables, true, true); }).join();
  EXPECT_EQ(variables.Get(L"PROGRESSMODE"), L"ERROR");
  EXPECT_TRUE(taskbar.calls.empty()) << "a COM call off the main thread";
  // The deferred state change arrives only once the main thread handles its messages.
  EXPECT_TRUE(PumpUntil([&] { return !taskbar.calls.empty(); })) << "the posted mode never arrived";
  EXPECT_EQ(taskbar.calls, Calls{L"state 4"});
  // Ends the attention begun on the other thread, so the mode is MARQUEE again.
  SetTaskbarAttention(variables, false, false);
  EXPECT_EQ(variables.Get(L"PROGRESSMODE"), L"MARQUEE");
}

TEST_F(TaskbarTest, TheButtonSetUpAddsTheAboutButtonOnceAndReappliesOverlayAndAttention) {
  // Only a WM_COMMAND whose high word is THBN_CLICKED counts as a thumbnail button click.
  EXPECT_TRUE(IsThumbnailButtonCommand(MAKEWPARAM(0, THBN_CLICKED)));
  EXPECT_FALSE(IsThumbnailButtonCommand(MAKEWPARAM(0, BN_CLICKED)));

  // Shows the tray icon first, so the overlay and attention exist before the setup runs.
  Run(SystemTrayStatement, L"System Tray", {L"FALSE", L"TRUE", L"FALSE", L"FALSE"});
  SetTaskbarAttention(variables, true, false);
  taskbar.calls.clear();
  // The first add fails, so the setup sets the image list again and retries once.
  taskbar.addFailures = 1;  // the shell has not made the button yet
  StartTaskbarSetup();
  ASSERT_TRUE(PumpUntil([&] { return taskbar.calls.size() >= 6; })) << "calls: " << taskbar.calls.size();
  // After the button is added, the overlay and the paused attention state are applied again.
  EXPECT_EQ(taskbar.calls, (Calls{L"images", L"add refused", L"images", L"add 1 [0 About Quorvane dismiss]",
                                  L"overlay on Sample", L"state 8"}));

  // The same window again: its toolbar stays, the states come back.
  taskbar.calls.clear();
  // On the same window the setup sets no image list and adds no button again.
  StartTaskbarSetup();
  ASSERT_TRUE(PumpUntil([&] { return taskbar.calls.size() >= 2; }));
  EXPECT_EQ(taskbar.calls, (Calls{L"overlay on Sample", L"state 8"}));
  SetTaskbarAttention(variables, false, false);
}

// A tray case gives the four flags, whether adding the icon fails, and the window, tray and call
// state expected after the statement.
struct TrayCase {
  const char* name;
  std::vector<std::wstring> flags;
  bool addFails;
  bool visibleAfter;
  bool inTrayAfter;
  Calls notify;
  Calls taskbar;
};

// The flags are read as hide, show icon, restore, remove, and each acts only on exactly "TRUE".
// Hiding needs the icon, and if adding it fails the window stays visible. Removing always clears
// the overlay, but deletes the icon only if one was added.
TEST_F(TaskbarTest, SystemTrayActsOnExactlyTrueFlagsInOrder) {
  const TrayCase cases[] = {
      {"lower-case true does nothing", {L"true", L"true", L"true", L"true"}, false, true, false, {}, {}},
      {"hide", {L"TRUE", L"FALSE", L"FALSE", L"FALSE"}, false, false, true, {L"add tip=", L"modify tip=Sample"},
       {L"overlay on Sample"}},
      {"hide without an icon leaves the window", {L"TRUE", L"", L"", L""}, true, true, false, {L"add tip="}, {}},
      {"hide and restore at once", {L"TRUE", L"", L"TRUE", L""}, false, true, false,
       {L"add tip=", L"modify tip=Sample"}, {L"overlay on Sample"}},
      {"show the icon only", {L"", L"TRUE", L"", L""}, false, true, false, {L"add tip=", L"modify tip=Sample"},
       {L"overlay on Sample"}},
      {"show and remove", {L"", L"TRUE", L"", L"TRUE"}, false, true, false,
       {L"add tip=", L"modify tip=Sample", L"delete"}, {L"overlay on Sample", L"overlay off"}},
      {"remove with no icon", {L"", L"", L"", L"TRUE"}, false, true, false, {}, {L"overlay off"}},
  };
  for (const auto& c : cases) {
    // Each row starts from cleared state and a visible window, so one row's icon or hidden window
    // does not carry into the next.
    Reset();
    ConnectTaskbar(session, variables);
    SetProgressWindow(window);
    ShowWindow(window, SW_SHOW);
    taskbar.calls.clear();
    notifyAddFails = c.addFails;
    Run(SystemTrayStatement, L"System Tray", c.flags);
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visibleAfter) << c.name;
    EXPECT_EQ(SetupInTray(), c.inTrayAfter) << c.name;
    EXPECT_EQ(notifyCalls, c.notify) << c.name;
    EXPECT_EQ(taskbar.calls, c.taskbar) << c.name;
  }
}

// The cases show the result is in milliseconds. Values below ten seconds, negative values and text
// that is not a number all give 10000; values above thirty seconds give 30000.
TEST_F(TaskbarTest, BalloonTimeIsClampedToTenToThirtySeconds) {
  const struct {
    const wchar_t* seconds;
    UINT ms;
  } cases[] = {{L"5", 10000}, {L"45", 30000}, {L"abc", 10000}, {L"", 10000}, {L"20", 20000}, {L"-3", 10000}};
  for (const auto& c : cases) EXPECT_EQ(BalloonTimeout(c.seconds), c.ms) << "seconds '" << c.seconds << "'";
}

TEST_F(TaskbarTest, ABalloonShowsTheIconHoldsAttentionUntilItsTimerAndKeepsTheIcon) {
  variables.Set(L"WHO", L"world", L"Test");
  variables.Set(L"PROGRESSMODE", L"MARQUEE", L"Test");
  // The balloon adds the icon with an empty tip, sets the title as the tip, and then shows the
  // balloon. Its flag "1" is sent as NIIF_WARNING, and the 45-second time is capped at 30000.
  Run(MessageBalloonStatement, L"MessageBalloon", {L"Note", L"Hello $WHO$", L"1", L"45"});
  EXPECT_EQ(notifyCalls, (Calls{L"add tip=", L"modify tip=Sample",
                                L"modify balloon=Note|Hello world|" + std::to_wstring(NIIF_WARNING) + L"|30000"}));
  // While the balloon shows, attention is held without error, so the mode is PAUSE.
  EXPECT_EQ(variables.Get(L"PROGRESSMODE"), L"PAUSE");
  EXPECT_EQ(taskbar.calls, Calls{L"state 8"});

  // The balloon timer (30 s) fires: attention ends, the icon stays.
  SendMessageW(ApplicationWindow(), WM_TIMER, static_cast<WPARAM>(ApplicationTimer::kBalloon), 0);
  EXPECT_EQ(variables.Get(L"PROGRESSMODE"), L"MARQUEE");
  EXPECT_EQ(taskbar.calls, (Calls{L"state 8", L"state 1"}));

  notifyCalls.clear();
  // With the icon already there, no add is sent, and the flag "7" is sent as 0.
  Run(MessageBalloonStatement, L"MessageBalloon", {L"", L"Again", L"7", L"abc"});
  EXPECT_EQ(notifyCalls, (Calls{L"modify tip=Sample", L"modify balloon=|Again|0|10000"})) << "the icon is added once";
  SetTaskbarAttention(variables, false, false);

  notifyCalls.clear();
  HideTrayIcon();
  EXPECT_EQ(notifyCalls, Calls{L"delete"});
}

TEST_F(TaskbarTest, ARestoreFromTheIconShowsThePendingDialog) {
  // Without an icon, MinimizeToTray returns false, leaving the minimise to the window's normal
  // handling.
  EXPECT_FALSE(MinimizeToTray(window)) << "no icon: a minimise is not the tray's";
  Run(SystemTrayStatement, L"System Tray", {L"FALSE", L"TRUE", L"FALSE", L"FALSE"});
  ShowWindow(window, SW_SHOW);
  ASSERT_TRUE(MinimizeToTray(window));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(SetupInTray());

  HWND next = CreateWindowExW(0, L"STATIC", L"next", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(next, nullptr);
  // The factory is run by the restore, and the window it returns becomes the progress window.
  SetPendingDialog([next] {
    ShowWindow(next, SW_SHOW);
    return next;
  });
  // The icon's click, as the shell sends it.
  SendMessageW(ApplicationWindow(), static_cast<UINT>(ApplicationMessage::kTrayIcon), 1, WM_LBUTTONUP);
  EXPECT_FALSE(SetupInTray());
  EXPECT_EQ(ProgressWindow(), next);
  EXPECT_TRUE(IsWindowVisible(next));
  DestroyWindow(next);
}

TEST_F(TaskbarTest, ASilentRunMakesNoCallsAndADialoglessRunNoTaskbarCalls) {
  struct SilentCase {
    const char* name;
    bool silent;
    bool dialog;
    bool notifyExpected;
  } cases[] = {{"silent run", true, false, false}, {"silent run with a window", true, true, false},
               {"no dialog on screen", false, false, true}};
  for (const auto& c : cases) {
    Reset();
    session.silent = c.silent;
    ConnectTaskbar(session, variables);
    SetProgressWindow(c.dialog ? window : nullptr);
    taskbar.calls.clear();
    variables.Set(L"PROGRESSMODE", L"MARQUEE", L"Test");
    RefreshTaskbarProgress(variables, 1, 2);
    SetTaskbarOverlay(variables, true);
    StartTaskbarSetup();
    TaskbarSetupTimerFired();
    // The balloon in the dialogless run holds attention. The SetTaskbarAttention(false) call ends
    // it, so every row must end at MARQUEE.
    Run(SystemTrayStatement, L"System Tray", {L"TRUE", L"TRUE", L"TRUE", L"TRUE"});
    Run(MessageBalloonStatement, L"MessageBalloon", {L"t", L"x", L"0", L"10"});
    SetTaskbarAttention(variables, false, false);
    EXPECT_TRUE(taskbar.calls.empty()) << c.name << ": " << taskbar.calls.size() << " taskbar calls";
    EXPECT_EQ(!notifyCalls.empty(), c.notifyExpected) << c.name;
    EXPECT_EQ(variables.Get(L"PROGRESSMODE"), L"MARQUEE") << c.name;
  }
  session.silent = false;
}

}  // namespace
}  // namespace qv
