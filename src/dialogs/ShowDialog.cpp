// Showing, waiting and hiding: the dialog on screen, its position, the wait
// for an answer, and the events of the window itself (close button, arrow
// keys, system menu, activation, the progress timer).
#include "dialogs/DialogHost.h"
#include "dialogs/Taskbar.h"

#include "bootstrap/Session.h"
#include "common/Error.h"
#include "common/Text.h"
#include "interpreter/Progress.h"
#include "interpreter/VariableStore.h"

#include <utility>

namespace qv::dialogs {

namespace {

constexpr UINT kAboutCommand = 1025;

Variables& Store() { return *Pool().variables; }

void RememberPosition(const TPoolTemplate& host) {
  RECT rect{};
  if (host.Window() && GetWindowRect(host.Window(), &rect)) Pool().lastPosition = {rect.left, rect.top};
}

void Position(TPoolTemplate& host) {
  DialogPool& pool = Pool();
  HWND window = host.Window();
  RECT rect{};
  GetWindowRect(window, &rect);
  const SIZE size{rect.right - rect.left, rect.bottom - rect.top};
  if (pool.recentre || size.cx != pool.lastSize.cx || size.cy != pool.lastSize.cy) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int left = work.left + (work.right - work.left - size.cx) / 2;
    const int top = work.top + (work.bottom - work.top - size.cy) / 2;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    pool.lastSize = size;
  } else {
    SetWindowPos(window, nullptr, pool.lastPosition.x, pool.lastPosition.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  pool.recentre = false;
}

void AddAboutItem(TPoolTemplate& host) {
  if (std::exchange(host.systemMenuAdded, true)) return;
  HMENU menu = GetSystemMenu(host.Window(), FALSE);
  if (!menu) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kAboutCommand, L"About Quorvane Wizard...");
}

// Windows 7 and later: a lower-integrity process (an accessibility tool,
// a test driver) may still press the dialog's buttons.
void AcceptCommandsFromLowerIntegrity(HWND window) {
  using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  static const auto filter =
      reinterpret_cast<FilterFn>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx"));
  if (filter) filter(window, WM_COMMAND, 1 /* MSGFLT_ALLOW */, nullptr);
}

// Arrow keys stay with these controls: they move inside them.
bool KeepsArrowKeys(ControlKind kind) {
  switch (kind) {
    case ControlKind::kEdit:
    case ControlKind::kMaskEdit:
    case ControlKind::kMemo:
    case ControlKind::kListBox:
    case ControlKind::kComboBox:
    case ControlKind::kPageControl:
    case ControlKind::kRichEdit:
    case ControlKind::kTrackBar:
    case ControlKind::kUpDown:
    case ControlKind::kCheckListBox:
    case ControlKind::kTreeView:
    case ControlKind::kHtmlViewer:
    case ControlKind::kFlashFrame:
    case ControlKind::kFileList:
    case ControlKind::kFolderList:
    case ControlKind::kDriveCombo:
    case ControlKind::kFilterCombo:
    case ControlKind::kShellTree:
    case ControlKind::kShellList:
    case ControlKind::kShellCombo: return true;
    default: return false;
  }
}

bool IsArrowTarget(const Control& control) {
  const ControlKind kind = control.Kind();
  return IsButtonKind(kind) || kind == ControlKind::kLabel || kind == ControlKind::kGlowLabel ||
         kind == ControlKind::kImage || kind == ControlKind::kShape;
}

bool FormKeyDown(TPoolTemplate& host, UINT key) {
  if (key != VK_RIGHT && key != VK_LEFT) return false;
  const std::vector<Control*> controls = host.dialog->Controls();
  for (Control* control : controls)
    if (control->Focused() && KeepsArrowKeys(control->Kind())) return false;
  const int tag = key == VK_RIGHT ? 1 : 2;
  for (Control* control : controls) {
    if (control->Tag() != tag || !IsArrowTarget(*control) || !control->Enabled() || !control->Visible()) continue;
    // Only while the bindings are in force: a released dialog has no click.
    if (!control->onClick) return false;
    control->onClick(*control);
    return true;
  }
  return false;
}

bool FormCloseQuery(TPoolTemplate& host) {
  if (host.closeAllowed) return true;
  HWND window = host.Window();
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // The question is answered here, on the main thread; a worker that runs
  // meanwhile learns of the cancel through QIVA_IsCancelled and stops by
  // itself.
  if (AskCancel(host)) host.resultCode = kResultCancel;
  return false;
}

void HideOtherDialogs(const TPoolTemplate& host) {
  for (TPoolTemplate* other : Pool().Hosts())
    if (other != &host && other->Window() && IsWindowVisible(other->Window())) ShowWindow(other->Window(), SW_HIDE);
}

}  // namespace

void AttachHostEvents(TPoolTemplate& host) {
  Dialog& dialog = *host.dialog;
  dialog.onCloseQuery = [&host] { return FormCloseQuery(host); };
  dialog.onKeyDown = [&host](UINT key) { return FormKeyDown(host, key); };
  dialog.onSysCommand = [&host](UINT id) {
    if (id != kAboutCommand) return;
    MessageBoxW(host.Window(), L"Quorvane Wizard\r\n\r\nThe Quorvane setup engine.", L"Quorvane Wizard",
                MB_OK | MB_ICONINFORMATION);
  };
  dialog.onTimer = [&host](UINT_PTR id) {
    if (id == kProgressTimerId) ProgressTimerTick(host);
  };
  dialog.onActivate = [&host] {
    if (Pool().current == &host) HideOtherDialogs(host);
    TaskbarDialogActivated(Store());
  };
  if (HWND window = dialog.Window()) {
    SetTimer(window, kProgressTimerId, 1000, nullptr);
    AcceptCommandsFromLowerIntegrity(window);
  }
}

ShowResult ShowDialog(const std::wstring& key, bool wait) {
  DialogPool& pool = Pool();
  Variables& v = Store();
  v.Set(kVarIsCancelled, L"FALSE", L"ShowDesign");
  CurrentFolderScope inSupport(pool.SupportFolder());
  pool.currentKey = key;
  if (pool.session && pool.session->silent) return {kResultNext, nullptr, {}};

  TPoolTemplate* host = pool.Get(key);
  if (!host || !host->Window()) {
    pool.currentKey.clear();
    const std::wstring why = pool.FailureOf(key);
    throw Error(L"The dialog cannot be shown" + (why.empty() ? std::wstring() : L": " + why));
  }
  HWND window = host->Window();
  Position(*host);
  v.Set(kVarIsCancelled, L"FALSE", L"ShowDesign");
  host->notWaiting = !wait;
  if (wait) host->resultCode = -1;
  host->closeAllowed = false;
  AddAboutItem(*host);

  // The transition proper (sliding, fading) belongs to the window effects;
  // here the new dialog appears and the previous one goes.
  const bool background = EqualsNoCase(v.Get(L"FXGROUND"), L"BACKGROUND");
  TPoolTemplate* before = pool.current;
  // The first dialog of a run is activated either way: no window of the
  // setup holds the keyboard yet.
  const bool activate = background || !before;
  ShowWindow(window, activate ? SW_SHOW : SW_SHOWNA);
  if (activate) SetForegroundWindow(window);
  if (before != host) pool.previous = before;
  pool.current = host;
  if (before && before != host && before->Window()) ShowWindow(before->Window(), SW_HIDE);

  ShowResult result;
  if (!wait) {
    result.window = window;
    RememberPosition(*host);
    return result;
  }
  while (host->resultCode == -1) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // The application is being told to quit: leave as a cancel, and let
      // the outer loop see the quit too.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      host->resultCode = kResultCancel;
      break;
    }
    if (PreTranslateDialogMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  result.code = host->resultCode;
  if (result.code == kResultCustom) result.customAnswer = host->customAnswer;
  pool.currentKey.clear();
  RememberPosition(*host);
  return result;
}

std::wstring HideCurrentDialog() {
  DialogPool& pool = Pool();
  TPoolTemplate* host = pool.current;
  if (!host) return {};
  host->closeAllowed = true;
  RememberPosition(*host);
  if (host->Window()) ShowWindow(host->Window(), SW_HIDE);
  if (pool.previous && pool.previous->Window()) ShowWindow(pool.previous->Window(), SW_HIDE);
  pool.current = nullptr;
  pool.currentKey.clear();
  return host->key;
}

}  // namespace qv::dialogs
