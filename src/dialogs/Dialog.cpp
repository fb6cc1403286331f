// The dialog window: builds the form's controls (validating every class
// first), scales the authored pixels to the system's resolution, routes the
// controls' notifications to them, paints containers, and gives our windows
// the keyboard handling of a native dialog (tab order, default and cancel
// buttons) with a preview of every key for the host.
#include "dialogs/ControlKinds.h"

#include "common/Text.h"

#include <algorithm>

namespace qv::dialogs {

using namespace detail;

// Adds to the site the controls are built against: the parsed form, the root control that owns the
// whole control tree, and the child window to focus again on activation. That window is set from
// ActiveControl at creation, then from the focused child each time the dialog is deactivated.
struct Dialog::Impl : DialogSite {
  FormObject tree;
  std::unique_ptr<ControlBase> form;
  HWND lastFocus = nullptr;
};

// Gives the code here access to a Dialog's impl_ and a Control's children_.
struct DialogAccess {
  static Dialog::Impl& Of(Dialog& d) { return *d.impl_; }
  static std::vector<std::unique_ptr<Control>>& Children(Control& c) { return c.children_; }
};

namespace {

// Objects of these classes are helpers the designer keeps with a form, not
// controls: they are skipped rather than failing the form.
constexpr const wchar_t* kNonVisualClasses[] = {
    L"TImageList", L"TTimer", L"TOpenDialog", L"TSaveDialog", L"TOpenPictureDialog", L"TSavePictureDialog",
    L"TFontDialog", L"TColorDialog", L"TPrintDialog", L"TPrinterSetupDialog", L"TFindDialog", L"TReplaceDialog",
    L"TMainMenu", L"TPopupMenu", L"TMenuItem", L"TActionList", L"TAction", L"TApplicationEvents",
    L"TXPManifest", L"TTrayIcon", L"TBalloonHint", L"TFileOpenDialog", L"TFileSaveDialog", L"TTaskDialog",
};

// Skips the designer's own object by name, then any object whose class is one of the non-visual
// helpers. Both comparisons ignore case.
bool IsIgnored(const FormObject& o) {
  if (EqualsNoCase(o.name, L"cmpFormDesigner")) return true;
  for (const wchar_t* name : kNonVisualClasses)
    if (EqualsNoCase(o.className, name)) return true;
  return false;
}

// Checks the whole tree before any window exists, so an unknown class anywhere fails Create with
// its class and name instead of leaving a half-built dialog. Children of ignored objects are not
// checked, and neither is the root.
void Validate(const FormObject& o) {
  for (const FormObject& child : o.children) {
    if (IsIgnored(child)) continue;
    if (!KindOfClass(child.className))
      throw Error(L"The dialog control class " + child.className + L" (control " + child.name +
                  L") is not one of the known control kinds");
    Validate(child);
  }
}

// Maps any of our windows to its Dialog through the top-level window. Only a window of the dialog
// class is trusted to carry the pointer in GWLP_USERDATA. The destructor zeroes that slot, so a
// dying dialog yields null.
Dialog* DialogOf(HWND window) {
  HWND root = GetAncestor(window, GA_ROOT);
  if (!root) return nullptr;
  wchar_t name[32] = {};
  GetClassNameW(root, name, 32);
  if (wcscmp(name, DialogClass()) != 0) return nullptr;
  return reinterpret_cast<Dialog*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

// Depth-first, each parent before its children. The control passed in is not visited itself, which
// is why Find checks the form separately.
template <typename Visit>
void EachControl(const Control& parent, Visit visit) {
  for (const auto& child : parent.Children()) {
    visit(static_cast<ControlBase&>(*child));
    EachControl(*child, visit);
  }
}

// Aligned children share their container's client area as the toolkit
// deals it out: top and bottom strips first, then left and right, then the rest.
void ApplyAlign(Control& container, RECT area) {
  // Children with no align value, or one not listed here, keep their authored bounds.
  std::vector<ControlBase*> order[5];
  for (const auto& child : container.Children()) {
    auto& c = static_cast<ControlBase&>(*child);
    if (EqualsNoCase(c.align, L"alTop")) order[0].push_back(&c);
    else if (EqualsNoCase(c.align, L"alBottom")) order[1].push_back(&c);
    else if (EqualsNoCase(c.align, L"alLeft")) order[2].push_back(&c);
    else if (EqualsNoCase(c.align, L"alRight")) order[3].push_back(&c);
    else if (EqualsNoCase(c.align, L"alClient")) order[4].push_back(&c);
  }
  // Each strip keeps its authored height or width and takes the full remaining span the other way.
  // With area 0,0,400,300, an alTop of height 40 becomes 0,0,400,40 and an alLeft of width 100
  // becomes 0,40,100,300. An alClient then gets 100,40,400,300, and several alClient children all
  // get that same rectangle.
  for (ControlBase* c : order[0]) {
    const int h = c->bounds.bottom - c->bounds.top;
    c->bounds = {area.left, area.top, area.right, area.top + h};
    area.top += h;
  }
  for (ControlBase* c : order[1]) {
    const int h = c->bounds.bottom - c->bounds.top;
    c->bounds = {area.left, area.bottom - h, area.right, area.bottom};
    area.bottom -= h;
  }
  for (ControlBase* c : order[2]) {
    const int w = c->bounds.right - c->bounds.left;
    c->bounds = {area.left, area.top, area.left + w, area.bottom};
    area.left += w;
  }
  for (ControlBase* c : order[3]) {
    const int w = c->bounds.right - c->bounds.left;
    c->bounds = {area.right - w, area.top, area.right, area.bottom};
    area.right -= w;
  }
  for (ControlBase* c : order[4]) c->bounds = area;
}

// Creates all of a container's children first, so alignment can share out its area. It then builds
// them in tab order and recurses into each with its final size. The kind is dereferenced unchecked
// because Validate has already refused unknown classes.
void BuildChildren(DialogSite& site, ControlBase& parent, const FormObject& source, int width, int height) {
  for (const FormObject& child : source.children) {
    if (IsIgnored(child)) continue;
    const ControlKind kind = *KindOfClass(child.className);
    std::unique_ptr<ControlBase> control = FactoryOf(kind)(ControlArgs{child, kind, &parent, site});
    DialogAccess::Children(parent).push_back(std::move(control));
  }
  ApplyAlign(parent, RECT{0, 0, width, height});
  // Window order is tab order: focusable kinds by TabOrder first, the rest after in file order.
  std::vector<ControlBase*> order;
  for (const auto& child : parent.Children()) order.push_back(static_cast<ControlBase*>(child.get()));
  // stable_sort keeps file order among equal values, and a negative TabOrder sorts after all
  // others. TabOrders 2, -1, 0 in file order build as 0, 2, -1.
  std::stable_sort(order.begin(), order.end(), [](const ControlBase* a, const ControlBase* b) {
    const int ta = a->TabOrder() < 0 ? INT32_MAX : a->TabOrder();
    const int tb = b->TabOrder() < 0 ? INT32_MAX : b->TabOrder();
    return ta < tb;
  });
  for (ControlBase* control : order) {
    // Build runs for a control before any of its own children are created.
    control->Build();
    BuildChildren(site, *control, control->Source(), control->bounds.right - control->bounds.left,
                  control->bounds.bottom - control->bounds.top);
  }
}

// A linear search over the site's window map. When several controls match, the map's iteration
// order decides which one is returned.
ControlBase* FindControl(const DialogSite& site, std::function<bool(const ControlBase&)> match) {
  for (const auto& [window, control] : site.byWindow)
    if (match(*control)) return control;
  return nullptr;
}

// A button that is missing, has no window, or is disabled or hidden is not clicked, so Escape
// cannot fire a cancel button the user cannot use.
void ClickButton(ControlBase* button) {
  if (button && button->Window() && IsWindowEnabled(button->Window()) && IsWindowVisible(button->Window()))
    button->FireClick();
}

// Prefers the remembered child. If that window is gone, hidden or disabled, the dialog's first tab
// stop takes the focus.
void RestoreFocus(Dialog& dialog) {
  HWND target = DialogAccess::Of(dialog).lastFocus;
  if (!target || !IsWindow(target) || !IsWindowVisible(target) || !IsWindowEnabled(target))
    target = GetNextDlgTabItem(dialog.Window(), nullptr, FALSE);
  if (target) SetFocus(target);
}

// The container paints itself, then each shown painted child in file order, so later children draw
// on top. This matches the last-first hit test on WM_LBUTTONUP.
void PaintContainer(ControlBase& container, HDC dc) {
  container.Paint(dc);
  for (const auto& child : container.Children()) {
    auto& c = static_cast<ControlBase&>(*child);
    if (c.Painted() && c.shownFlag) c.Paint(dc);
  }
}

// Serves both the dialog and the container class. Child routing runs first for every window, and
// only the top-level window then handles closing, system commands, timers and activation.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* dialog = DialogOf(window);
  if (!dialog) return DefWindowProcW(window, message, wParam, lParam);
  bool handled = false;
  const LRESULT result = RouteChildMessage(window, message, wParam, lParam, handled);
  if (handled) return result;
  const bool isRoot = GetAncestor(window, GA_ROOT) == window;
  if (isRoot) {
    switch (message) {
      case WM_CLOSE:
        // Closing only hides the window and never destroys it, so the dialog can be shown again.
        // An onCloseQuery that returns false keeps it up.
        if (!dialog->onCloseQuery || dialog->onCloseQuery()) ShowWindow(window, SW_HIDE);
        return 0;
      case WM_SYSCOMMAND:
        // Command ids below 0xF000 are the application's own menu items. The standard SC_ commands
        // fall through to default handling.
        if ((wParam & 0xFFF0) < 0xF000) {
          if (dialog->onSysCommand) dialog->onSysCommand(static_cast<UINT>(wParam));
          return 0;
        }
        break;
      case WM_TIMER:
        if (dialog->onTimer) dialog->onTimer(wParam);
        return 0;
      case WM_ACTIVATE:
        // On deactivation the focused child is remembered. On activation it is restored before
        // onActivate runs.
        if (LOWORD(wParam) == WA_INACTIVE) {
          if (HWND focus = GetFocus(); focus && IsChild(window, focus)) DialogAccess::Of(*dialog).lastFocus = focus;
        } else {
          RestoreFocus(*dialog);
          if (dialog->onActivate) dialog->onActivate();
        }
        return 0;
      case WM_SETFOCUS:
        RestoreFocus(*dialog);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClasses() {
  // The function-local static runs the registration once per process.
  static const bool done = [] {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                                         ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES |
                                                         ICC_UPDOWN_CLASS | ICC_ANIMATE_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = DialogClass();
    // Uses icon resource 1 of the executable, falling back to the system application icon.
    wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    CheckWin32(RegisterClassExW(&wc) != 0, L"Registering the dialog window class");
    // The container class reuses the same window procedure and cursor, with no icon and with
    // double clicks enabled.
    wc.lpszClassName = ContainerClass();
    wc.hIcon = nullptr;
    wc.style = CS_DBLCLKS;
    CheckWin32(RegisterClassExW(&wc) != 0, L"Registering the dialog container class");
    return true;
  }();
  (void)done;
}

}  // namespace

namespace detail {

const wchar_t* ContainerClass() { return L"QuorvaneDialogPanel"; }
const wchar_t* DialogClass() { return L"QuorvaneDialog"; }

// Sets handled when the message is consumed; otherwise the caller falls back to default handling.
// DialogOf must not be null here, and WindowProc checks that first. self is the control owning
// this window, if any.
LRESULT RouteChildMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
  Dialog* dialog = DialogOf(window);
  DialogSite& site = DialogAccess::Of(*dialog);
  ControlBase* self = site.FromWindow(window);
  handled = true;
  switch (message) {
    case WM_ERASEBKGND:
      // Claims the background as erased, leaving all drawing to WM_PAINT.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (self) PaintContainer(*self, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT carries its target DC in wParam, and the container draws into it the same
      // way.
      if (self) PaintContainer(*self, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_COMMAND: {
      ControlBase* from = lParam ? site.FromWindow(reinterpret_cast<HWND>(lParam)) : nullptr;
      // An IDCANCEL that comes from no control of ours, such as Escape through IsDialogMessage,
      // clicks the button marked as cancel.
      if (!from && LOWORD(wParam) == IDCANCEL) {
        ClickButton(FindControl(site, [](const ControlBase& c) { return IsButtonKind(c.Kind()) && c.isCancel; }));
        return 0;
      }
      // Any other command without a known sender is matched by control id, as with the default
      // button's id that Enter sends through IsDialogMessage.
      if (!from)
        from = FindControl(site, [&](const ControlBase& c) {
          return c.Window() && GetDlgCtrlID(c.Window()) == static_cast<int>(LOWORD(wParam));
        });
      if (from) from->OnCommand(HIWORD(wParam));
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // The OnNotify result is returned as it is, since some notifications act on the return
      // value.
      if (ControlBase* from = site.FromWindow(header->hwndFrom)) return from->OnNotify(*header);
      return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (ControlBase* from = site.FromWindow(reinterpret_cast<HWND>(lParam))) from->OnScroll();
      return 0;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (ControlBase* from = site.FromWindow(item->hwndItem)) return from->OnDrawItem(*item);
      return 0;
    }
    // Native children take their colours from their control, with disabled ones in the system
    // gray. A child not of ours breaks out unhandled, to default processing.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      auto child = reinterpret_cast<HWND>(lParam);
      auto dc = reinterpret_cast<HDC>(wParam);
      ControlBase* from = site.FromWindow(child);
      if (!from) break;
      SetTextColor(dc, IsWindowEnabled(child) ? from->TextColor() : GetSysColor(COLOR_GRAYTEXT));
      // A see-through static draws its parent's background under itself and returns a hollow
      // brush, so its text sits on the container's painting.
      if (message == WM_CTLCOLORSTATIC && from->SeeThrough()) {
        PaintParentBackground(child, dc);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      }
      SetBkColor(dc, from->Background());
      return reinterpret_cast<LRESULT>(site.Brush(from->Background()));
    }
    case WM_LBUTTONUP:
      // Painted kinds take clicks through their container, topmost (last in file) first.
      if (self) {
        // The coordinates pass through short so that positions left of or above the client area
        // stay negative.
        const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        const auto& children = self->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
          auto& c = static_cast<ControlBase&>(**it);
          // A hidden or disabled painted control does not stop the search, so a click can reach
          // one below it.
          if (c.Painted() && c.shownFlag && c.enabledFlag && PtInRect(&c.bounds, p)) {
            c.FireClick();
            break;
          }
        }
      }
      return 0;
    // Tells IsDialogMessage which button Enter presses: the id of an enabled, visible default
    // button. The result is 0 when there is none.
    case DM_GETDEFID: {
      ControlBase* button = FindControl(site, [](const ControlBase& c) {
        return IsButtonKind(c.Kind()) && c.isDefault && IsWindowEnabled(c.Window()) && IsWindowVisible(c.Window());
      });
      return button ? MAKELONG(GetDlgCtrlID(button->Window()), DC_HASDEFID) : 0;
    }
    default:
      break;
  }
  handled = false;
  return 0;
}

}  // namespace detail

Dialog::Dialog() : impl_(std::make_unique<Impl>()) {}

// The user-data slot is cleared before DestroyWindow, so messages sent during destruction find no
// Dialog and go to DefWindowProc. Controls are released after the window, and ReleaseGdi runs
// last.
Dialog::~Dialog() {
  if (impl_->dialog) {
    SetWindowLongPtrW(impl_->dialog, GWLP_USERDATA, 0);
    DestroyWindow(impl_->dialog);
  }
  impl_->form.reset();
  impl_->ReleaseGdi();
}

std::unique_ptr<Dialog> Dialog::Create(FormObject form, const std::wstring& folder) {
  // Validation comes before class registration or any window, so a bad form allocates nothing.
  Validate(form);
  RegisterClasses();
  std::unique_ptr<Dialog> dialog(new Dialog());
  Impl& impl = *dialog->impl_;
  impl.tree = std::move(form);
  // Keeps a non-empty folder with a trailing backslash, so "C:\Setup" becomes "C:\Setup\".
  impl.folder = folder.empty() || folder.back() == L'\\' ? folder : folder + L"\\";
  HDC screen = GetDC(nullptr);
  impl.dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const int64_t authored = IntProp(impl.tree, L"PixelsPerInch").value_or(96);
  // An absent PixelsPerInch, or one outside 48..960, is treated as 96.
  impl.authoredDpi = authored >= 48 && authored <= 960 ? static_cast<int>(authored) : 96;

  // The form control is made before the window, so its properties can pick style and size. The
  // window is attached to it afterwards.
  impl.form = MakeForm(ControlArgs{impl.tree, ControlKind::kForm, nullptr, impl});
  ControlBase& formControl = *impl.form;
  const FormObject& o = impl.tree;
  const std::wstring border = TextProp(o, L"BorderStyle").value_or(L"bsSizeable");
  DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
  // BorderStyle picks the frame: bsNone is a bare popup, bsDialog a modal frame, the tool styles a
  // tool window, and anything else gets a minimize box.
  if (EqualsNoCase(border, L"bsNone")) style = WS_POPUP | WS_CLIPCHILDREN;
  else if (EqualsNoCase(border, L"bsDialog")) exStyle |= WS_EX_DLGMODALFRAME;
  else if (EqualsNoCase(border, L"bsToolWindow") || EqualsNoCase(border, L"bsSizeToolWin")) exStyle |= WS_EX_TOOLWINDOW;
  else style |= WS_MINIMIZEBOX;
  // A BorderIcons set drops the minimize box when biMinimize is absent or the style is bsDialog,
  // and drops the system menu when biSystemMenu is absent.
  if (auto icons = SetProp(o, L"BorderIcons")) {
    const bool minimize = std::any_of(icons->begin(), icons->end(), [](auto& e) { return EqualsNoCase(e, L"biMinimize"); });
    const bool system = std::any_of(icons->begin(), icons->end(), [](auto& e) { return EqualsNoCase(e, L"biSystemMenu"); });
    if (!minimize || EqualsNoCase(border, L"bsDialog")) style &= ~WS_MINIMIZEBOX;
    if (!system) style &= ~WS_SYSMENU;
  }
  // The client size: authored directly, or the outer size less the frame.
  RECT frame{0, 0, 0, 0};
  // Adjusting an empty client rectangle gives the total thickness of caption and borders for this
  // style.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int clientW, clientH;
  if (auto w = IntProp(o, L"ClientWidth")) clientW = impl.Px(static_cast<int>(*w));
  else clientW = std::max<int>(0, impl.Px(static_cast<int>(IntProp(o, L"Width").value_or(400))) - (frame.right - frame.left));
  if (auto h = IntProp(o, L"ClientHeight")) clientH = impl.Px(static_cast<int>(*h));
  else clientH = std::max<int>(0, impl.Px(static_cast<int>(IntProp(o, L"Height").value_or(300))) - (frame.bottom - frame.top));
  RECT outer{0, 0, clientW, clientH};
  AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  const int outerW = outer.right - outer.left, outerH = outer.bottom - outer.top;
  int x = impl.Px(static_cast<int>(IntProp(o, L"Left").value_or(0)));
  int y = impl.Px(static_cast<int>(IntProp(o, L"Top").value_or(0)));
  const std::wstring position = TextProp(o, L"Position").value_or(L"poDesigned");
  // Any Position other than poDesigned and poDefaultSizeOnly centres the outer window in the work
  // area. Work area 0,0,1920,1040 with a 600x400 window puts it at 660,320.
  if (!EqualsNoCase(position, L"poDesigned") && !EqualsNoCase(position, L"poDefaultSizeOnly")) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    x = work.left + (work.right - work.left - outerW) / 2;
    y = work.top + (work.bottom - work.top - outerH) / 2;
  }
  formControl.bounds = {0, 0, clientW, clientH};
  HWND window = CreateWindowExW(exStyle, DialogClass(), TextProp(o, L"Caption").value_or(L"").c_str(), style, x, y,
                                outerW, outerH, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) ThrowLastError(L"Creating the dialog window " + o.name);
  impl.dialog = window;
  // The Dialog pointer is stored before any child exists, so DialogOf works for every message from
  // here on, including those sent while children are built.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog.get()));
  AttachForm(formControl, window);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(impl.Font(formControl.font)), FALSE);
  // Children are built only once the form window exists and has its font. Finish then runs on
  // every control after all of them exist.
  BuildChildren(impl, formControl, impl.tree, clientW, clientH);
  EachControl(formControl, [](ControlBase& c) { c.Finish(); });
  // ActiveControl only seeds lastFocus, and focus moves when the dialog is activated.
  if (auto active = TextProp(o, L"ActiveControl"))
    if (Control* c = dialog->Find(*active); c && c->Window()) impl.lastFocus = c->Window();
  return dialog;
}

HWND Dialog::Window() const { return impl_->dialog; }
Control& Dialog::Form() { return *impl_->form; }
const FormObject& Dialog::Tree() const { return impl_->tree; }

// Every control below the form, each parent before its children. The form itself is not included.
std::vector<Control*> Dialog::Controls() const {
  std::vector<Control*> all;
  EachControl(*impl_->form, [&](ControlBase& c) { all.push_back(&c); });
  return all;
}

// Ignores case. The form's own name is checked first, then the first match depth-first.
Control* Dialog::Find(std::wstring_view name) const {
  if (EqualsNoCase(impl_->form->Name(), name)) return impl_->form.get();
  Control* found = nullptr;
  EachControl(*impl_->form, [&](ControlBase& c) {
    if (!found && EqualsNoCase(c.Name(), name)) found = &c;
  });
  return found;
}

// Only keyboard messages for a window inside one of our dialogs are considered. onKeyDown sees
// every key and system-key press first and may swallow it. Otherwise IsDialogMessage supplies tab,
// Enter and Escape handling. True means the message must not be dispatched again.
bool PreTranslateDialogMessage(MSG& message) {
  if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !message.hwnd) return false;
  Dialog* dialog = DialogOf(message.hwnd);
  if (!dialog) return false;
  if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && dialog->onKeyDown &&
      dialog->onKeyDown(static_cast<UINT>(message.wParam)))
    return true;
  return IsDialogMessageW(dialog->Window(), &message) != FALSE;
}

}  // namespace qv::dialogs
