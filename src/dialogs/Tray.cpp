/*
 * Keeps one notification-area icon and a hidden application window in a single static TrayState,
 * and routes that window's timers and posted messages to the balloon and taskbar code.
 * ApplicationWindow creates the window on first call and registers the TaskbarCreated message, so
 * a shell restart re-adds an icon that was visible. Every icon call goes through the replaceable
 * notify pointer, and iconVisible, set from the last add's result, gates each modify and delete.
 * Hiding sets inTray; restoring clears it, first showing any dialog queued with SetPendingDialog
 * and then raising the progress window.
 */
#include "dialogs/Tray.h"

#include "common/Error.h"
#include "common/Text.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/Taskbar.h"
#include "interpreter/Statements.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {

constexpr wchar_t kApplicationClass[] = L"QuorvaneApplication";
constexpr UINT kIconId = 1;

struct TrayState {
  // SetNotifyIconFunction can swap in a recorder, and every NIM_ADD, NIM_MODIFY and NIM_DELETE in
  // this file goes through this pointer.
  NotifyIconFunction notify = Shell_NotifyIconW;
  HWND window = nullptr;
  UINT taskbarCreated = 0;  // the shell's broadcast after it (re)starts
  HICON icon = nullptr;
  bool iconVisible = false;
  bool inTray = false;
  std::wstring hint;
  // Run once and cleared by RestoreFromTray, and only while inTray is set.
  std::function<HWND()> pendingDialog;
  Variables* balloonVariables = nullptr;  // whose attention the balloon holds
};

TrayState& State() {
  static TrayState state;
  return state;
}

LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

HICON TrayImage() {
  TrayState& state = State();
  if (!state.icon) {
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    // The executable's first large icon is used only when the path was not truncated, since a
    // truncated path returns the full buffer size; otherwise the stock application icon is used.
    if (length > 0 && length < std::size(path)) ExtractIconExW(path, 0, nullptr, &state.icon, 1);
    if (!state.icon) state.icon = LoadIconW(nullptr, IDI_APPLICATION);
  }
  return state.icon;
}

// Each icon is named by the application window plus kIconId, so building the data creates the
// window if it does not exist yet.
NOTIFYICONDATAW IconData(UINT flags) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = ApplicationWindow();
  data.uID = kIconId;
  data.uFlags = flags;
  return data;
}

template <size_t n>
void CopyText(wchar_t (&target)[n], const std::wstring& text) {
  // _TRUNCATE cuts text that is too long for the fixed field instead of failing, and the field
  // stays null-terminated.
  wcsncpy_s(target, n, text.c_str(), _TRUNCATE);
}

// Adds the icon when it is not there; true when it is there afterwards.
bool MakeIconVisible() {
  TrayState& state = State();
  if (state.iconVisible) return true;
  NOTIFYICONDATAW data = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = static_cast<UINT>(ApplicationMessage::kTrayIcon);
  data.hIcon = TrayImage();
  CopyText(data.szTip, state.hint);
  // The flag follows the shell's answer, so a failed add leaves it false and the next call tries
  // again.
  state.iconVisible = state.notify(NIM_ADD, &data) != FALSE;
  return state.iconVisible;
}

void SetHint(const std::wstring& hint) {
  TrayState& state = State();
  state.hint = hint;
  // The hint is stored even with no icon, so a later MakeIconVisible uses it as the tooltip.
  if (!state.iconVisible) return;
  NOTIFYICONDATAW data = IconData(NIF_TIP);
  CopyText(data.szTip, hint);
  state.notify(NIM_MODIFY, &data);
}

void RemoveIcon() {
  TrayState& state = State();
  if (!state.iconVisible) return;
  NOTIFYICONDATAW data = IconData(0);
  state.notify(NIM_DELETE, &data);  // an icon the shell lost is gone anyway
  state.iconVisible = false;
}

void ShowOnTop(HWND window) {
  ShowWindow(window, SW_SHOW);
  BringWindowToTop(window);
}

// "System Tray"'s restore.
void RestoreSetup() {
  if (HWND window = ProgressWindow()) {
    ShowOnTop(window);
    SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    SetForegroundWindow(window);
  }
  // inTray is cleared even when there is no progress window to show.
  State().inTray = false;
}

void PumpPendingMessages() {
  MSG message;
  // Dispatches every message queued for the thread before the caller records the new dialog as the
  // progress window.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

DWORD BalloonIcon(std::wstring_view code) {
  // Codes 0 to 2 select information, warning and error; any other value, including text that is
  // not a number, shows no icon.
  switch (ParseInt32(code).value_or(-1)) {
    case 0: return NIIF_INFO;
    case 1: return NIIF_WARNING;
    case 2: return NIIF_ERROR;
    default: return NIIF_NONE;
  }
}

LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TrayState& state = State();
  switch (message) {
    case WM_TIMER:
      if (wParam == static_cast<UINT_PTR>(ApplicationTimer::kBalloon)) {
        KillTimer(window, wParam);
        // exchange clears balloonVariables before the call, so a repeat of the timer finds nothing
        // to undo. Attention is switched off in the same store the balloon switched it on for.
        if (Variables* variables = std::exchange(state.balloonVariables, nullptr))
          SetTaskbarAttention(*variables, false, false);
        return 0;
      }
      if (wParam == static_cast<UINT_PTR>(ApplicationTimer::kTaskbarSetup)) {
        TaskbarSetupTimerFired();
        return 0;
      }
      break;
    case static_cast<UINT>(ApplicationMessage::kApplyProgressMode):
      ApplyProgressModeToTaskbar();
      return 0;
    case static_cast<UINT>(ApplicationMessage::kTrayIcon):
      // Only a left-button release or double-click restores; other mouse notifications are still
      // reported as handled.
      if (LOWORD(lParam) == WM_LBUTTONUP || LOWORD(lParam) == WM_LBUTTONDBLCLK) RestoreFromTray();
      return 0;
    default:
      // The shell started again and has forgotten the icon.
      if (state.taskbarCreated && message == state.taskbarCreated && state.iconVisible) {
        state.iconVisible = false;
        MakeIconVisible();
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

UINT BalloonTimeout(std::wstring_view seconds) {
  // For example, "5" gives 10000, "20" gives 20000, "99" gives 30000, and text that is not a
  // number gives 10000.
  const int value = ParseInt32(seconds).value_or(10);
  return static_cast<UINT>(std::clamp(value, 10, 30)) * 1000;
}

HWND ApplicationWindow() {
  TrayState& state = State();
  if (state.window) return state.window;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ApplicationWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kApplicationClass;
  // An already registered class is accepted; any other registration failure throws.
  if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    ThrowLastError(L"Registering the application window");
  // A hidden top-level window, not a message-only one: it owns boxes.
  state.window = CreateWindowExW(WS_EX_TOOLWINDOW, kApplicationClass, L"Quorvane", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, windowClass.hInstance, nullptr);
  // Throws on failure, so callers get either a window or an exception.
  CheckWin32(state.window != nullptr, L"Creating the application window");
  state.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  return state.window;
}

HWND OwnerWindow() {
  HWND window = ProgressWindow();
  return window ? window : ApplicationWindow();
}

void PostApplicationMessage(ApplicationMessage message) {
  // Reads the stored handle instead of calling ApplicationWindow, so a post never creates the
  // window and is dropped when none exists yet.
  if (HWND window = State().window) PostMessageW(window, static_cast<UINT>(message), 0, 0);
}

// ---------------------------------------------------------------------------
// Statements

void MessageBalloonStatement(StatementContext& c) {
  const std::wstring title = ExpandStatementText(c, 1);
  const std::wstring text = ExpandStatementText(c, 2);
  const DWORD icon = BalloonIcon(c.Parameter(3));
  const UINT timeout = BalloonTimeout(c.Parameter(4));
  // The parameters are expanded and parsed before the silent check, so a silent run still does
  // that work but touches no icon, timer or attention state.
  if (c.session.silent) return;

  MakeIconVisible();
  SetHint(c.session.title);
  // Attention stays on while the balloon is up. The kBalloon timer turns it off through
  // balloonVariables after timeout ms, and a new balloon replaces the running timer because it
  // reuses the same id.
  SetTaskbarAttention(c.variables, true, false);
  State().balloonVariables = &c.variables;
  SetTimer(ApplicationWindow(), static_cast<UINT_PTR>(ApplicationTimer::kBalloon), timeout, nullptr);
  NOTIFYICONDATAW data = IconData(NIF_INFO);
  CopyText(data.szInfo, text);
  CopyText(data.szInfoTitle, title);
  data.dwInfoFlags = icon;
  data.uTimeout = timeout;
  State().notify(NIM_MODIFY, &data);
}

void SystemTrayStatement(StatementContext& c) {
  // The match is exact and case-sensitive, so "true" does not count.
  const auto flag = [&](size_t k) { return c.Parameter(k) == L"TRUE"; };
  TrayState& state = State();
  if (flag(1)) {
    // In a silent run hide stays true, so the setup is marked as in the tray with no icon.
    // Otherwise it hides only when the icon add succeeded.
    bool hide = true;
    if (!c.session.silent) {
      hide = MakeIconVisible();
      if (hide) {
        SetHint(c.session.title);
        SetTaskbarOverlay(c.variables, true);
      }
    }
    if (hide) {
      if (HWND window = ProgressWindow()) ShowWindow(window, SW_HIDE);
      state.inTray = true;
    }
  }
  if (flag(2) && !c.session.silent && MakeIconVisible()) {
    SetHint(c.session.title);
    SetTaskbarOverlay(c.variables, true);
  }
  // The flags act in order 1 to 4, so setting both 1 and 3 hides the setup and restores it at
  // once.
  if (flag(3)) RestoreSetup();
  if (flag(4)) {
    RemoveIcon();
    SetTaskbarOverlay(c.variables, false);
    RestoreSetup();
  }
}

// ---------------------------------------------------------------------------
// The dialog host's side

bool SetupInTray() { return State().inTray; }

bool MinimizeToTray(HWND window) {
  TrayState& state = State();
  // With no visible icon there is nothing to click to restore, so the caller keeps its normal
  // minimise.
  if (!state.iconVisible) return false;
  ShowWindow(window, SW_HIDE);
  state.inTray = true;
  return true;
}

void SetPendingDialog(std::function<HWND()> show) { State().pendingDialog = std::move(show); }

void RestoreFromTray() {
  TrayState& state = State();
  if (state.inTray) {
    state.inTray = false;
    // exchange empties pendingDialog before running it, so the dialog is shown only once. Its
    // window gets focus, the queue is drained, and it becomes the progress window before being
    // raised.
    if (auto show = std::exchange(state.pendingDialog, nullptr)) {
      if (HWND dialog = show()) {
        SetFocus(dialog);
        PumpPendingMessages();
        SetProgressWindow(dialog);
      }
    }
    if (HWND window = ProgressWindow()) {
      ShowOnTop(window);
      SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
  } else if (HWND window = ProgressWindow()) {
    ShowOnTop(window);
  }
  if (HWND window = ProgressWindow()) SetForegroundWindow(window);
}

void HideTrayIcon() {
  TrayState& state = State();
  // Stops the balloon timer so its handler does not run after the icon is gone.
  if (state.window) KillTimer(state.window, static_cast<UINT_PTR>(ApplicationTimer::kBalloon));
  RemoveIcon();
}

void SetNotifyIconFunction(NotifyIconFunction function) {
  // nullptr restores the shell's function, so notify is never null.
  State().notify = function ? function : Shell_NotifyIconW;
}

void ResetTrayState() {
  TrayState& state = State();
  if (state.window) KillTimer(state.window, static_cast<UINT_PTR>(ApplicationTimer::kBalloon));
  // Clears the flags without sending NIM_DELETE, and keeps the window, the icon handle and
  // taskbarCreated.
  state.iconVisible = false;
  state.inTray = false;
  state.hint.clear();
  state.pendingDialog = nullptr;
  state.balloonVariables = nullptr;
}

}  // namespace qv
