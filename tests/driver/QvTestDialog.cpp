// A window with one control of every kind the window driver reads, for its
// tests. It logs what reaches it ("next", "check=1", "change", "list=2",
// "key=Right", ...) into the static control 900, separated by ';', so a test
// can see that an action arrived the way a user's would. The caption is the
// first argument.
#include <windows.h>
#include <commctrl.h>

#include <string>

namespace {

// Control IDs that tests use to find controls; 900 is the static that collects the event log.
enum : int {
  kCheck = 101, kDisabled = 102, kEdit = 103, kLabel = 104, kList = 105, kCombo = 106, kTree = 107,
  kProgress = 108, kCheckList = 109, kLog = 900,
};

// Set in wmain before CreateControls runs; Make and Log both use it as the parent, so neither
// works before then.
HWND g_window = nullptr;

// Reads the log text back, adds a ';' only when something is already there, and writes the whole
// text back. The read keeps at most 4,095 characters.
void Log(const std::wstring& event) {
  HWND log = GetDlgItem(g_window, kLog);
  wchar_t text[4096] = {};
  GetWindowTextW(log, text, 4096);
  std::wstring all = text;
  if (!all.empty()) all += L';';
  all += event;
  SetWindowTextW(log, all.c_str());
}

// Every control is a visible child of g_window. Its control id goes in through the menu-handle
// parameter, which is where child windows take it.
HWND Make(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id,
          DWORD exStyle = 0) {
  return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, g_window,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Inserts the node as the last child of parent, then sets state image 2 or 1, which a check-box
// tree shows as checked or unchecked.
HTREEITEM AddNode(HWND tree, HTREEITEM parent, const wchar_t* text, bool checked) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<wchar_t*>(text);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  TVITEMW state{};
  state.mask = TVIF_HANDLE | TVIF_STATE;
  state.hItem = item;
  state.stateMask = TVIS_STATEIMAGEMASK;
  state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&state));
  return item;
}

void CreateControls() {
  // IDOK makes this the default push button, so Enter in the dialog arrives as "next".
  HWND next = Make(L"Button", L"&Next >", WS_TABSTOP | BS_DEFPUSHBUTTON, 300, 330, 80, 26, IDOK);
  Make(L"Button", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 390, 330, 80, 26, IDCANCEL);
  Make(L"Button", L"&Create a desktop icon", WS_TABSTOP | BS_AUTOCHECKBOX, 10, 10, 220, 20, kCheck);
  Make(L"Button", L"Disabled", WS_TABSTOP | WS_DISABLED, 240, 10, 80, 24, kDisabled);
  Make(L"Static", L"&Name:", 0, 10, 40, 60, 20, kLabel);
  HWND edit = Make(L"Edit", L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 80, 40, 200, 22, kEdit);
  // Forty characters; a driver reading EM_GETLIMITTEXT should see exactly this.
  SendMessageW(edit, EM_SETLIMITTEXT, 40, 0);

  HWND list = Make(L"ListBox", L"", WS_TABSTOP | WS_BORDER | LBS_NOTIFY, 10, 70, 120, 70, kList);
  for (const wchar_t* item : {L"Alpha", L"Beta", L"Gamma"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  // Starting with index 0 selected means only a real change fires LBN_SELCHANGE and gets logged.
  SendMessageW(list, LB_SETCURSEL, 0, 0);

  HWND combo = Make(L"ComboBox", L"", WS_TABSTOP | CBS_DROPDOWNLIST, 140, 70, 140, 120, kCombo);
  for (const wchar_t* item : {L"Typical", L"Compact", L"Custom"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);

  // A check list as the toolkit draws one: owner-drawn, the mark kept in
  // the item data.
  HWND checks = Make(L"ListBox", L"", WS_TABSTOP | WS_BORDER | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, 290,
                     70, 180, 60, kCheckList);
  // The mark lives in the item data, 1 for checked and 0 for not; WM_DRAWITEM draws from it and
  // LB_GETITEMDATA reads it back.
  const struct {
    const wchar_t* text;
    LPARAM checked;
  } items[] = {{L"Readme", 1}, {L"Licence", 0}};
  for (const auto& item : items) {
    const LRESULT index = SendMessageW(checks, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text));
    SendMessageW(checks, LB_SETITEMDATA, static_cast<WPARAM>(index), item.checked);
  }

  HWND tree = Make(WC_TREEVIEWW, L"", WS_TABSTOP | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                                          TVS_SHOWSELALWAYS,
                   10, 150, 270, 140, kTree);
  // The check boxes must be switched on after creation to get their images.
  SetWindowLongW(tree, GWL_STYLE, GetWindowLongW(tree, GWL_STYLE) | TVS_CHECKBOXES);
  // The tree ends up as Program files (checked) with Help (checked) and Samples (unchecked) below
  // it, then Documentation (unchecked) at the root.
  HTREEITEM program = AddNode(tree, TVI_ROOT, L"Program files", true);
  AddNode(tree, program, L"Help", true);
  AddNode(tree, program, L"Samples", false);
  HTREEITEM documentation = AddNode(tree, TVI_ROOT, L"Documentation", false);
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(program));
  // A tree without a selection selects its first node when it gets the
  // focus, which would show up in the log as a choice nobody made.
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(documentation));

  HWND progress = Make(PROGRESS_CLASSW, L"", 0, 290, 150, 180, 20, kProgress);
  // Range 0 to 200 with the position at 50, so a reader can tell the position apart from both
  // ends.
  SendMessageW(progress, PBM_SETRANGE32, 0, 200);
  SendMessageW(progress, PBM_SETPOS, 50, 0);

  // Created last, so it comes after every other control in child order.
  Make(L"Static", L"", SS_LEFT, 290, 180, 180, 100, kLog);
  SetFocus(next);
}

// The tree is in this process, so a local buffer can be handed straight to TVM_GETITEMW; the text
// is cut at 255 characters.
std::wstring TreeText(HWND tree, HTREEITEM item) {
  wchar_t text[256] = {};
  TVITEMW tv{};
  tv.mask = TVIF_HANDLE | TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = 256;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // IDOK and IDCANCEL are logged whatever their notification code, so Enter and Escape turned
      // into commands by IsDialogMessage show up too.
      if (id == IDOK) Log(L"next");
      else if (id == IDCANCEL) Log(L"cancel");
      else if (id == kCheck && code == BN_CLICKED)
        Log(L"check=" + std::to_wstring(SendMessageW(reinterpret_cast<HWND>(lParam), BM_GETCHECK, 0, 0)));
      else if (id == kEdit && code == EN_CHANGE) Log(L"change");
      else if (id == kList && code == LBN_SELCHANGE)
        Log(L"list=" + std::to_wstring(SendMessageW(reinterpret_cast<HWND>(lParam), LB_GETCURSEL, 0, 0)));
      else if (id == kCombo && code == CBN_SELCHANGE)
        Log(L"combo=" + std::to_wstring(SendMessageW(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0)));
      // Every WM_COMMAND stops here and never reaches DefWindowProc.
      return 0;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Notifications from other controls break out to DefWindowProc.
      if (header->idFrom != kTree) break;
      if (header->code == NM_CLICK) Log(L"treeclick");
      if (header->code == TVN_SELCHANGEDW)
        Log(L"treesel=" + TreeText(header->hwndFrom, reinterpret_cast<const NMTREEVIEWW*>(lParam)->itemNew.hItem));
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // An itemID of -1 means the list has no items to draw; the call reports it handled.
      if (draw->itemID == static_cast<UINT>(-1)) return TRUE;
      wchar_t text[256] = {};
      SendMessageW(draw->hwndItem, LB_GETTEXT, draw->itemID, reinterpret_cast<LPARAM>(text));
      FillRect(draw->hDC, &draw->rcItem, GetSysColorBrush(COLOR_WINDOW));
      RECT box = draw->rcItem;
      // The box is a square as wide as the row is tall; for example, a row 16 pixels high gives a
      // 16 by 16 box at the left edge.
      box.right = box.left + (box.bottom - box.top);
      DrawFrameControl(draw->hDC, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (draw->itemData ? DFCS_CHECKED : 0));
      RECT label = draw->rcItem;
      // The label starts 4 pixels right of the box.
      label.left = box.right + 4;
      DrawTextW(draw->hDC, text, -1, &label, DT_SINGLELINE | DT_VCENTER);
      return TRUE;
    }
    case WM_DESTROY:
      // Ends the GetMessage loop in wmain, so closing the window ends the process.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The tree and progress classes must be registered before CreateControls makes them.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW windowClass{sizeof(windowClass)};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = L"QvTestDialog";
  RegisterClassExW(&windowClass);
  // Tests look for the window by this caption, so each test can give its own.
  const wchar_t* caption = argc > 1 ? argv[1] : L"Driver Fixture";
  RECT frame{0, 0, 480, 366};
  // Turns the 480 by 366 client area into the outer window size.
  AdjustWindowRectEx(&frame, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_CONTROLPARENT);
  g_window = CreateWindowExW(WS_EX_CONTROLPARENT, L"QvTestDialog", caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                             40, 40, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  // Exit code 1 tells the test the window could not be made.
  if (!g_window) return 1;
  CreateControls();
  ShowWindow(g_window, SW_SHOW);
  UpdateWindow(g_window);
  // Input sent through SendInput goes to the foreground window, so the fixture asks to be it.
  SetForegroundWindow(g_window);

  MSG msg;
  // GetMessage returns 0 for WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // A wizard's key preview: the arrows page through it unless an edit
    // wants them.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RIGHT || msg.wParam == VK_LEFT) &&
        msg.hwnd != GetDlgItem(g_window, kEdit))
      Log(msg.wParam == VK_RIGHT ? L"key=Right" : L"key=Left");
    // The arrow key is logged before this call, so it appears even when IsDialogMessage then uses
    // it to move between controls.
    if (IsDialogMessageW(g_window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
