// The window driver: reading and driving another process's windows for the
// dialog tests (see WindowDriver.h).
#include "WindowDriver.h"

#include "common/Error.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <wincodec.h>

#include <algorithm>
#include <cwctype>

namespace qv::test {

namespace {

// A target that does not answer within this time is hung: reading it is a
// failure, never a wait without end.
constexpr UINT kAnswerMs = 5000;

// The error SendMessageTimeout leaves when the target did not answer in time.
bool IsHung(DWORD error) { return error == ERROR_TIMEOUT; }

// SendMessageTimeout that raises on a hung target; a window that went away
// answers 0.
LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  // SMTO_ABORTIFHUNG gives up at once on a target the system already considers hung, instead of
  // waiting the full 5 seconds. A failure with no error code is treated like a timeout.
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs, &result)) {
    const DWORD error = GetLastError();
    if (IsHung(error) || error == 0)
      throw Error(L"The window " + ClassNameOf(window) + L" does not answer message " + std::to_wstring(message),
                  ERROR_TIMEOUT);
    // Callers get 0 here, so they must read 0 as both a real answer of zero and no answer.
    return 0;
  }
  return static_cast<LRESULT>(result);
}

void Post(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  // Posted, not sent: the message is queued and this returns without waiting for the target. A
  // refused post throws.
  CheckWin32(PostMessageW(window, message, wParam, lParam), L"PostMessage to " + ClassNameOf(window));
}

enum class Kind { Other, Button, ListBox, ComboBox, TreeView, Progress, TrackBar, Edit };

// Matches the lower-cased class name by substring, in this order. "SysTreeView32" becomes TreeView
// and "msctls_progress32" becomes Progress. "ComboLBox", a combo box's drop-down list, does not
// contain "listbox" and is excluded from ComboBox, so it ends as Other.
Kind KindOf(const std::wstring& className) {
  const std::wstring c = LowerCase(className);
  if (c == L"button") return Kind::Button;
  if (c.find(L"listbox") != std::wstring::npos) return Kind::ListBox;
  if (c.find(L"combo") != std::wstring::npos && c != L"combolbox") return Kind::ComboBox;
  if (c.find(L"treeview") != std::wstring::npos) return Kind::TreeView;
  if (c.find(L"progress") != std::wstring::npos) return Kind::Progress;
  if (c.find(L"trackbar") != std::wstring::npos) return Kind::TrackBar;
  if (c.find(L"edit") != std::wstring::npos) return Kind::Edit;
  return Kind::Other;
}

// Only check boxes and radio buttons have a check state worth asking for; push buttons and group
// boxes return false.
bool IsCheckable(HWND button) {
  switch (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) {
    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
    case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
      return true;
    default:
      return false;
  }
}

// Memory in the target process, for the common-control messages whose
// structures the system does not carry across processes.
class RemoteMemory {
public:
  // Opens the process that owns the window and reserves size read/write bytes in it. Any failure
  // throws, so an object that exists always has a live block. The destructor frees the block, and
  // copying is deleted so it is freed only once.
  RemoteMemory(HWND window, size_t size) : size_(size) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    process_.reset(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
                               FALSE, processId));
    CheckWin32(static_cast<bool>(process_), L"OpenProcess " + std::to_wstring(processId));
    address_ = static_cast<char*>(VirtualAllocEx(process_.get(), nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    CheckWin32(address_ != nullptr, L"VirtualAllocEx");
  }
  ~RemoteMemory() { VirtualFreeEx(process_.get(), address_, 0, MEM_RELEASE); }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;

  // The address is valid only inside the target process. It is passed along in messages and never
  // dereferenced here.
  char* At(size_t offset = 0) const { return address_ + offset; }
  // A write that would run past the reserved size throws instead of writing.
  void Write(const void* data, size_t size, size_t offset = 0) {
    CheckWin32(offset + size <= size_ && WriteProcessMemory(process_.get(), At(offset), data, size, nullptr),
               L"WriteProcessMemory");
  }
  void Read(void* data, size_t size, size_t offset = 0) const {
    CheckWin32(offset + size <= size_ && ReadProcessMemory(process_.get(), At(offset), data, size, nullptr),
               L"ReadProcessMemory");
  }

private:
  UniqueHandle process_;
  char* address_ = nullptr;
  size_t size_;
};

constexpr size_t kTreeTextChars = 520;
// The buffer holds a TVITEMW followed by 520 wide characters of text.
constexpr size_t kTreeBufferSize = sizeof(TVITEMW) + kTreeTextChars * sizeof(wchar_t);

struct TreeItemRead {
  std::wstring text;
  UINT state = 0;
};

// Writes a TVITEMW into the target whose pszText points just past it, then asks the tree to fill
// it and reads the result back. The same memory is reused for every item.
TreeItemRead ReadTreeItem(HWND tree, RemoteMemory& memory, HTREEITEM item) {
  TVITEMW tv{};
  tv.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_STATE;
  tv.hItem = item;
  // Asks for the check-box image bits and the selected and expanded flags in one call.
  tv.stateMask = TVIS_STATEIMAGEMASK | TVIS_SELECTED | TVIS_EXPANDED;
  tv.pszText = reinterpret_cast<wchar_t*>(memory.At(sizeof(TVITEMW)));
  tv.cchTextMax = static_cast<int>(kTreeTextChars);
  const wchar_t empty = 0;
  memory.Write(&tv, sizeof(tv));
  // Puts a terminator in the text area first, so a node that writes no text reads as empty.
  memory.Write(&empty, sizeof(empty), sizeof(TVITEMW));
  // A refused or failed request gives empty text and state 0.
  if (!Ask(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(memory.At()))) return {};
  memory.Read(&tv, sizeof(tv));
  TreeItemRead read;
  read.state = tv.state;
  // The tree may point pszText at its own storage instead of filling ours.
  std::wstring text(kTreeTextChars, L'\0');
  if (tv.pszText == reinterpret_cast<wchar_t*>(memory.At(sizeof(TVITEMW))))
    memory.Read(text.data(), text.size() * sizeof(wchar_t), sizeof(TVITEMW));
  // Cuts the text at its first terminator; "Help" leaves 4 characters out of 520.
  text.resize(wcsnlen(text.c_str(), text.size()));
  read.text = std::move(text);
  return read;
}

// The state image index sits in bits 12 to 15; image 1 gives 0 (unchecked) and image 2 gives 1
// (checked). For example, state 0x2000 is image 2, giving 1. Image 0 means no box (-1) unless the
// tree has TVS_CHECKBOXES, in which case it counts as unchecked.
int CheckFromState(HWND tree, UINT state) {
  const UINT image = (state & TVIS_STATEIMAGEMASK) >> 12;
  if (image == 0) return (GetWindowLongW(tree, GWL_STYLE) & TVS_CHECKBOXES) ? 0 : -1;
  return static_cast<int>(image) - 1;
}

// Returns null when there is no item in that relation, which is what ends the loops over siblings.
HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT relation) {
  return reinterpret_cast<HTREEITEM>(Ask(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// Appends nodes depth first: each node, then its children at depth + 1, then its next sibling. The
// lambda takes itself as a parameter so it can recurse.
void ReadTree(HWND tree, std::vector<TreeNode>& nodes) {
  RemoteMemory memory(tree, kTreeBufferSize);
  const auto walk = [&](auto& self, HTREEITEM item, int depth) -> void {
    for (; item; item = NextItem(tree, item, TVGN_NEXT)) {
      const TreeItemRead read = ReadTreeItem(tree, memory, item);
      nodes.push_back(TreeNode{item, read.text, depth, CheckFromState(tree, read.state),
                               (read.state & TVIS_SELECTED) != 0, (read.state & TVIS_EXPANDED) != 0});
      self(self, NextItem(tree, item, TVGN_CHILD), depth + 1);
    }
  };
  walk(walk, NextItem(tree, nullptr, TVGN_ROOT), 0);
}

void ReadListItems(HWND list, bool combo, Control& c) {
  const LONG style = GetWindowLongW(list, GWL_STYLE);
  // An owner-drawn list or combo box keeps text only with HASSTRINGS; otherwise only its item data
  // is read and its items stay empty strings.
  const bool strings = combo ? (!(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS))
                             : (!(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS));
  const LRESULT count = Ask(list, combo ? CB_GETCOUNT : LB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring text;
    if (strings) {
      const LRESULT length = Ask(list, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i);
      if (length > 0) {
        // Leaves room for the terminator the control writes after length characters.
        text.assign(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT got = Ask(list, combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        // A failed read (LB_ERR or CB_ERR, both negative) leaves the item empty.
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
      }
    }
    c.items.push_back(std::move(text));
    c.itemData.push_back(Ask(list, combo ? CB_GETITEMDATA : LB_GETITEMDATA, i));
  }
  if (combo) {
    c.selection = static_cast<int>(Ask(list, CB_GETCURSEL));
    // CB_ERR (-1) means no selection, and then selectedItems stays empty.
    if (c.selection >= 0) c.selectedItems.push_back(c.selection);
    return;
  }
  // In a multiple-selection list, every selected index is recorded and selection is the lowest
  // one, or -1 when none is selected.
  if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
    for (LRESULT i = 0; i < count; ++i)
      if (Ask(list, LB_GETSEL, i) > 0) c.selectedItems.push_back(static_cast<int>(i));
    c.selection = c.selectedItems.empty() ? -1 : c.selectedItems.front();
  } else {
    c.selection = static_cast<int>(Ask(list, LB_GETCURSEL));
    if (c.selection >= 0) c.selectedItems.push_back(c.selection);
  }
}

// Descendants in child order, depth first, with their depth below `window`.
void Descendants(HWND window, int depth, std::vector<std::pair<HWND, int>>& out) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    out.emplace_back(child, depth);
    Descendants(child, depth + 1, out);
  }
}

std::vector<HWND> DescendantHandles(HWND window) {
  std::vector<std::pair<HWND, int>> all;
  // Direct children are at depth 1, which this drops along with every other depth.
  Descendants(window, 1, all);
  std::vector<HWND> handles;
  for (const auto& [handle, depth] : all) handles.push_back(handle);
  return handles;
}

HWND TopLevelOf(HWND window) {
  // GA_ROOT gives null for a handle that is no longer valid, and then the handle itself is used.
  HWND root = GetAncestor(window, GA_ROOT);
  return root ? root : window;
}

DWORD ThreadOf(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

// Focus is tracked per GUI thread; the result is null when the thread has no focused window or the
// query fails.
HWND FocusOfThread(DWORD thread) {
  GUITHREADINFO info{sizeof(info)};
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

// The system can refuse SetForegroundWindow, so this waits up to 2 seconds for it to take effect
// and throws otherwise.
void BringToFront(HWND window) {
  const HWND root = TopLevelOf(window);
  if (GetForegroundWindow() == root) return;
  SetForegroundWindow(root);
  if (!WaitUntil([&] { return GetForegroundWindow() == root; }, 2000))
    throw Error(L"Cannot bring \"" + WindowText(root) + L"\" to the front");
}

std::wstring Trimmed(std::wstring_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && iswspace(text[begin])) ++begin;
  while (end > begin && iswspace(text[end - 1])) --end;
  return std::wstring(text.substr(begin, end - begin));
}

// Arrows and the navigation keys above them need the extended flag; without it their scan codes
// are the numeric keypad's.
bool IsExtendedKey(UINT vk) {
  switch (vk) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_INSERT: case VK_DELETE:
      return true;
    default:
      return false;
  }
}

INPUT KeyInputOf(UINT vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(vk);
  // Both the virtual key and its scan code are filled in, for receivers that read either one.
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

void SendInputs(std::vector<INPUT> inputs) {
  // SendInput returns how many events it injected; fewer than requested throws.
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  CheckWin32(sent == inputs.size(), L"SendInput");
}

// A minimal owner for COM interfaces.
template <typename T>
class Com {
public:
  Com() = default;
  // Releases what it holds exactly once. Call put only on an empty Com, since it does not release
  // a pointer already held.
  ~Com() {
    if (p_) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() { return &p_; }

private:
  T* p_ = nullptr;
};

void CheckCom(HRESULT hr, std::wstring_view what) {
  // The message ends with the HRESULT as 8 upper-case hex digits, and the same bits become the
  // Error code.
  if (FAILED(hr)) throw Error(std::wstring(what) + L" failed (0x" + [hr] {
    wchar_t code[16];
    swprintf(code, 16, L"%08lX", static_cast<unsigned long>(hr));
    return std::wstring(code);
  }() + L")", static_cast<DWORD>(hr));
}

struct Pixels {
  int width = 0, height = 0;
  // Four bytes per pixel in blue, green, red order, with the fourth byte unused.
  std::vector<uint32_t> bgr;  // top-down rows
};

// Copies a screen rectangle into a 32-bit DIB section and returns a copy of its pixels. An empty
// or inverted rectangle throws before any GDI object is made, and the guards free the objects in
// reverse order on every path.
Pixels CaptureScreen(const RECT& r) {
  Pixels p;
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  if (p.width <= 0 || p.height <= 0) throw Error(L"The window has no area to capture");
  HDC screen = GetDC(nullptr);
  CheckWin32(screen != nullptr, L"GetDC");
  ScopeGuard releaseScreen([&] { ReleaseDC(nullptr, screen); });
  HDC memory = CreateCompatibleDC(screen);
  CheckWin32(memory != nullptr, L"CreateCompatibleDC");
  ScopeGuard deleteMemory([&] { DeleteDC(memory); });
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = p.width;
  // A negative height asks for top-down rows, so row 0 is the top of the rectangle.
  info.bmiHeader.biHeight = -p.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  CheckWin32(bitmap != nullptr, L"CreateDIBSection");
  ScopeGuard deleteBitmap([&] { DeleteObject(bitmap); });
  HGDIOBJ old = SelectObject(memory, bitmap);
  // CAPTUREBLT includes layered windows, which a plain copy from the screen leaves out.
  const BOOL copied = BitBlt(memory, 0, 0, p.width, p.height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
  // GDI may batch drawing; flushing makes sure the copy is in the bits before they are read
  // through the pointer.
  GdiFlush();
  // The bitmap is selected out before its guard deletes it, since a bitmap selected into a DC
  // cannot be deleted.
  SelectObject(memory, old);
  CheckWin32(copied, L"BitBlt from the screen");
  const auto* first = static_cast<const uint32_t*>(bits);
  p.bgr.assign(first, first + static_cast<size_t>(p.width) * p.height);
  return p;
}

void WritePng(const Pixels& p, const std::wstring& path) {
  // If the thread already runs COM in another mode this fails and is not balanced; S_FALSE counts
  // as success and is balanced by CoUninitialize.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ScopeGuard uninit([&] {
    if (SUCCEEDED(init)) CoUninitialize();
  });
  Com<IWICImagingFactory> factory;
  CheckCom(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(factory.put())),
           L"Creating the imaging factory");
  Com<IWICBitmap> bitmap;
  // Four bytes per pixel; for example, a 480-pixel-wide shot has 1,920-byte rows.
  const UINT stride = static_cast<UINT>(p.width) * 4;
  CheckCom(factory->CreateBitmapFromMemory(static_cast<UINT>(p.width), static_cast<UINT>(p.height),
                                           GUID_WICPixelFormat32bppBGR, stride, stride * static_cast<UINT>(p.height),
                                           reinterpret_cast<BYTE*>(const_cast<uint32_t*>(p.bgr.data())), bitmap.put()),
           L"CreateBitmapFromMemory");
  Com<IWICStream> stream;
  CheckCom(factory->CreateStream(stream.put()), L"CreateStream");
  CheckCom(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), L"Opening " + path);
  Com<IWICBitmapEncoder> encoder;
  CheckCom(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), L"Creating the PNG encoder");
  CheckCom(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), L"Initializing the PNG encoder");
  Com<IWICBitmapFrameEncode> frame;
  CheckCom(encoder->CreateNewFrame(frame.put(), nullptr), L"CreateNewFrame");
  CheckCom(frame->Initialize(nullptr), L"Initializing the frame");
  CheckCom(frame->SetSize(static_cast<UINT>(p.width), static_cast<UINT>(p.height)), L"SetSize");
  // The PNG is written as 24-bit BGR, so the unused fourth byte of each captured pixel is not
  // stored.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  CheckCom(frame->SetPixelFormat(&format), L"SetPixelFormat");
  CheckCom(frame->WriteSource(bitmap.get(), nullptr), L"Writing the pixels");
  // The frame must be committed before the encoder, which finishes the file.
  CheckCom(frame->Commit(), L"Committing the frame");
  CheckCom(encoder->Commit(), L"Writing " + path);
}

}  // namespace

// ---- finding windows -------------------------------------------------------

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  // The condition is checked before any wait, so a condition that is already true returns true
  // even with a timeout of 0.
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    // Short turns, and this thread's own windows stay responsive meanwhile.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(15, end - now)), QS_ALLINPUT);
    MSG msg;
    // Pumps every message queued for this thread between checks.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

namespace {

struct TopWindowSearch {
  const WindowQuery* query;
  HWND found = nullptr;
};

// Checks visibility, then the owning process, then the exact class, then the caption (exact or
// contained, both case-insensitive). A processId of 0 or an empty field matches anything.
// Returning FALSE stops EnumWindows at the first match.
BOOL CALLBACK MatchTopWindow(HWND window, LPARAM lParam) {
  auto* s = reinterpret_cast<TopWindowSearch*>(lParam);
  const WindowQuery& q = *s->query;
  if (!IsWindowVisible(window)) return TRUE;
  if (q.processId) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != q.processId) return TRUE;
  }
  if (!q.className.empty() && !EqualsNoCase(ClassNameOf(window), q.className)) return TRUE;
  if (!q.caption.empty()) {
    const std::wstring caption = WindowText(window);
    if (q.exact ? !EqualsNoCase(caption, q.caption) : !ContainsNoCase(caption, q.caption)) return TRUE;
  }
  s->found = window;
  return FALSE;
}

HWND FindTopWindowNow(const WindowQuery& query) {
  TopWindowSearch search{&query};
  EnumWindows(MatchTopWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

// Returns null when nothing matched before the timeout.
HWND FindTopWindow(const WindowQuery& query, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindTopWindowNow(query)) != nullptr; }, timeoutMs);
  return found;
}

bool WaitWindowGone(const WindowQuery& query, DWORD timeoutMs) {
  return WaitUntil([&] { return FindTopWindowNow(query) == nullptr; }, timeoutMs);
}

bool WaitWindowGone(HWND window, DWORD timeoutMs) {
  // A window counts as gone once it is destroyed or hidden.
  return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

// ---- reading controls ------------------------------------------------------

std::wstring WindowText(HWND window) {
  // Uses two timed requests. A hung or failed target gives an empty string rather than a throw.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length)) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           kAnswerMs, &copied))
    return {};
  // Clamped to the buffer in case the text grew between the two requests; the extra character
  // reserved for the terminator is dropped.
  text.resize(std::min<size_t>(copied, text.size() - 1));
  return text;
}

std::wstring ClassNameOf(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  // Class names are read into a 256-character buffer, which holds up to 255 characters.
  return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

// Drops each single '&' and turns '&&' into one '&'. "&Next >" becomes "Next >", "A&&B" becomes
// "A&B", and a trailing '&' disappears.
std::wstring WithoutAccelerators(std::wstring_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&') {
      if (i + 1 < text.size() && text[i + 1] == L'&') out += text[++i];
      continue;
    }
    out += text[i];
  }
  return out;
}

Control ReadControl(HWND control, HWND origin) {
  Control c;
  c.handle = control;
  c.className = ClassNameOf(control);
  c.id = GetDlgCtrlID(control);
  c.text = WindowText(control);
  c.enabled = IsWindowEnabled(control) != FALSE;
  c.visible = IsWindowVisible(control) != FALSE;
  GetWindowRect(control, &c.screen);
  c.client = c.screen;
  // Converts the screen rectangle, as two points, into the client coordinates of origin, or of the
  // control's parent when origin is null.
  MapWindowPoints(nullptr, origin ? origin : GetParent(control), reinterpret_cast<POINT*>(&c.client), 2);
  switch (KindOf(c.className)) {
    case Kind::Button:
      // Buttons that cannot be checked keep whatever default Control gives checked.
      if (IsCheckable(control)) c.checked = static_cast<int>(Ask(control, BM_GETCHECK));
      break;
    case Kind::ListBox:
      ReadListItems(control, false, c);
      break;
    case Kind::ComboBox:
      ReadListItems(control, true, c);
      break;
    case Kind::TreeView:
      ReadTree(control, c.nodes);
      break;
    case Kind::Progress:
      c.position = static_cast<int>(Ask(control, PBM_GETPOS));
      // PBM_GETRANGE returns the low end for TRUE and the high end for FALSE.
      c.rangeMin = static_cast<int>(Ask(control, PBM_GETRANGE, TRUE));
      c.rangeMax = static_cast<int>(Ask(control, PBM_GETRANGE, FALSE));
      break;
    case Kind::TrackBar:
      c.position = static_cast<int>(Ask(control, TBM_GETPOS));
      c.rangeMin = static_cast<int>(Ask(control, TBM_GETRANGEMIN));
      c.rangeMax = static_cast<int>(Ask(control, TBM_GETRANGEMAX));
      break;
    case Kind::Edit:
      c.textLimit = static_cast<int>(Ask(control, EM_GETLIMITTEXT));
      break;
    case Kind::Other:
      break;
  }
  return c;
}

std::vector<Control> ListControls(HWND window) {
  std::vector<std::pair<HWND, int>> all;
  Descendants(window, 1, all);
  std::vector<Control> controls;
  for (const auto& [handle, depth] : all) {
    // A control can be destroyed between listing and reading; those are skipped.
    if (!IsWindow(handle)) continue;
    controls.push_back(ReadControl(handle, window));
    controls.back().depth = depth;
  }
  return controls;
}

// ---- finding controls ------------------------------------------------------

HWND FindControlByText(HWND window, std::wstring_view text) {
  // Both sides are compared without accelerators and case-insensitively. A visible match wins, and
  // the first hidden match is the fallback.
  const std::wstring wanted = WithoutAccelerators(text);
  HWND hidden = nullptr;
  for (HWND child : DescendantHandles(window)) {
    if (!EqualsNoCase(WithoutAccelerators(WindowText(child)), wanted)) continue;
    if (IsWindowVisible(child)) return child;
    if (!hidden) hidden = child;
  }
  return hidden;
}

HWND FindControlById(HWND window, int id) {
  HWND hidden = nullptr;
  for (HWND child : DescendantHandles(window)) {
    if (GetDlgCtrlID(child) != id) continue;
    if (IsWindowVisible(child)) return child;
    if (!hidden) hidden = child;
  }
  return hidden;
}

// index counts matches of that class in descendant order; "Button" with index 2 is the third
// button found.
HWND FindControlByClass(HWND window, std::wstring_view className, int index) {
  for (HWND child : DescendantHandles(window))
    if (EqualsNoCase(ClassNameOf(child), className) && index-- == 0) return child;
  return nullptr;
}

// "#103" looks up control id 103, and "Button:2" looks up the third Button. Anything else,
// including a class:index pair with no such control, is looked up as text. A number too large for
// int makes std::stoi throw std::out_of_range.
HWND FindControl(HWND window, std::wstring_view name) {
  const auto allDigits = [](std::wstring_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](wchar_t ch) { return ch >= L'0' && ch <= L'9'; });
  };
  if (name.size() > 1 && name[0] == L'#' && allDigits(name.substr(1)))
    return FindControlById(window, std::stoi(std::wstring(name.substr(1))));
  const size_t colon = name.rfind(L':');
  if (colon != std::wstring_view::npos && colon > 0 && allDigits(name.substr(colon + 1))) {
    if (HWND found = FindControlByClass(window, name.substr(0, colon), std::stoi(std::wstring(name.substr(colon + 1)))))
      return found;
  }
  return FindControlByText(window, name);
}

HWND RequireControl(HWND window, std::wstring_view name) {
  HWND control = FindControl(window, name);
  if (!control) throw Error(L"\"" + WindowText(window) + L"\" has no control \"" + std::wstring(name) + L"\"");
  return control;
}

// ---- acting ----------------------------------------------------------------

void Click(HWND button) {
  // A user cannot click what is disabled; a test that tries has lost track.
  if (!IsWindowEnabled(button)) throw Error(L"\"" + WindowText(button) + L"\" is disabled");
  // Posted, so the caller does not wait for whatever the click starts, such as a modal dialog.
  Post(button, BM_CLICK);
}

// Clicks at point, in client coordinates, or at the client-area centre; an 80 by 26 button is
// clicked at (40, 13). The cursor is moved first, and the button events carry no movement, so they
// land where the cursor is.
void ClickWithMouse(HWND control, std::optional<POINT> point) {
  RECT r{};
  GetClientRect(control, &r);
  POINT at = point.value_or(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  ClientToScreen(control, &at);
  BringToFront(control);
  CheckWin32(SetCursorPos(at.x, at.y), L"SetCursorPos");
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInputs({inputs[0], inputs[1]});
}

bool SetCheck(HWND button, bool checked, DWORD timeoutMs) {
  const auto state = [&] { return static_cast<int>(Ask(button, BM_GETCHECK)); };
  // Clicking a radio button never clears it; another one of its group does.
  const LONG type = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
  // Unchecking a radio button succeeds only if it is already unchecked.
  if (!checked && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)) return state() == BST_UNCHECKED;
  // A three-state box may need up to two clicks to reach either state.
  for (int click = 0; click < 3; ++click) {
    const int before = state();
    // The indeterminate state never counts as either wanted state.
    if ((before == BST_CHECKED) == checked && before != BST_INDETERMINATE) return true;
    Click(button);
    if (!WaitUntil([&] { return state() != before; }, timeoutMs)) return false;
  }
  return (state() == BST_CHECKED) == checked;
}

void Focus(HWND control) {
  const DWORD thread = ThreadOf(control);
  if (FocusOfThread(thread) == control) return;
  const DWORD self = GetCurrentThreadId();
  // SetFocus only reaches windows on the caller's input queue, so the queues are joined just for
  // the call. If joining fails, the fallback below is used.
  if (thread != self && AttachThreadInput(self, thread, TRUE)) {
    SetFocus(control);
    AttachThreadInput(self, thread, FALSE);
  } else if (thread == self) {
    SetFocus(control);
  }
  if (WaitUntil([&] { return FocusOfThread(thread) == control; }, 500)) return;
  // A dialog moves its focus itself when asked (and keeps its default
  // button right while doing so).
  HWND parent = GetParent(control);
  if (parent && EqualsNoCase(ClassNameOf(parent), L"#32770")) {
    // "#32770" is the dialog class, and lParam TRUE tells WM_NEXTDLGCTL that wParam is a window
    // handle.
    Post(parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    WaitUntil([&] { return FocusOfThread(thread) == control; }, 1000);
  }
}

HWND FocusedControl(HWND window) { return FocusOfThread(ThreadOf(window)); }

void TypeText(HWND edit, std::wstring_view text) {
  HWND target = edit;
  // For a combo box the text goes to its inner Edit child when there is one.
  if (KindOf(ClassNameOf(edit)) == Kind::ComboBox)
    if (HWND inner = FindWindowExW(edit, nullptr, L"Edit", nullptr)) target = inner;
  if (!IsWindowEnabled(target)) throw Error(L"The " + ClassNameOf(target) + L" is disabled");
  Focus(target);
  // Sent, not posted: each character is in before the next call reads back.
  for (wchar_t ch : text) Ask(target, WM_CHAR, ch, 1);
}

void SetText(HWND edit, std::wstring_view text) {
  // The copy guarantees the terminator that a string_view need not have.
  const std::wstring copy(text);
  Ask(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

// Splits off case-insensitive modifiers before each '+', then names the key. "Alt+F4" sets alt and
// VK_F1 + 3. A single letter or digit is its upper-case character, so "f" is the F key, while
// "F0", "F25" and an unknown modifier give nullopt.
std::optional<Key> ParseKey(std::wstring_view name) {
  Key key;
  std::wstring rest = Trimmed(name);
  for (;;) {
    const size_t plus = rest.find(L'+');
    if (plus == std::wstring::npos || plus == 0 || plus + 1 == rest.size()) break;
    const std::wstring modifier = LowerCase(rest.substr(0, plus));
    if (modifier == L"shift") key.shift = true;
    else if (modifier == L"ctrl" || modifier == L"control") key.control = true;
    else if (modifier == L"alt") key.alt = true;
    else return std::nullopt;
    rest = rest.substr(plus + 1);
  }
  static const struct {
    const wchar_t* name;
    UINT vk;
  } kNames[] = {
      {L"right", VK_RIGHT}, {L"left", VK_LEFT},     {L"up", VK_UP},          {L"down", VK_DOWN},
      {L"tab", VK_TAB},     {L"enter", VK_RETURN},  {L"return", VK_RETURN},  {L"escape", VK_ESCAPE},
      {L"esc", VK_ESCAPE},  {L"space", VK_SPACE},   {L"home", VK_HOME},      {L"end", VK_END},
      {L"pageup", VK_PRIOR}, {L"pagedown", VK_NEXT}, {L"delete", VK_DELETE}, {L"del", VK_DELETE},
      {L"insert", VK_INSERT}, {L"backspace", VK_BACK},
  };
  const std::wstring lower = LowerCase(rest);
  for (const auto& k : kNames)
    if (lower == k.name) return key.vk = k.vk, key;
  if (rest.size() == 1 && iswalnum(rest[0])) return key.vk = static_cast<UINT>(towupper(rest[0])), key;
  if (lower.size() >= 2 && lower[0] == L'f') {
    if (const auto n = ParseInt32(lower.substr(1)); n && *n >= 1 && *n <= 24)
      return key.vk = static_cast<UINT>(VK_F1 + *n - 1), key;
  }
  return std::nullopt;
}

void SendKey(HWND window, const Key& key, KeyInput how) {
  // Posted key messages leave the keyboard state alone, so modifiers need real input. Real input
  // goes to the foreground window, hence BringToFront.
  if (how == KeyInput::Real || key.shift || key.control || key.alt) {
    BringToFront(window);
    std::vector<INPUT> inputs;
    // Modifiers go down in the order Ctrl, Alt, Shift and come up in the reverse order after the
    // key.
    const UINT modifiers[] = {key.control ? UINT(VK_CONTROL) : 0u, key.alt ? UINT(VK_MENU) : 0u,
                              key.shift ? UINT(VK_SHIFT) : 0u};
    for (UINT m : modifiers)
      if (m) inputs.push_back(KeyInputOf(m, false));
    inputs.push_back(KeyInputOf(key.vk, false));
    inputs.push_back(KeyInputOf(key.vk, true));
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
      if (*m) inputs.push_back(KeyInputOf(*m, true));
    SendInputs(std::move(inputs));
    return;
  }
  // Posted to whatever has the focus in the window's thread, so the
  // dialog's message loop (IsDialogMessage, key previews) sees it as typed.
  HWND target = FocusOfThread(ThreadOf(window));
  // If the thread's focus is in another top-level window, or there is none, the key goes to window
  // itself.
  if (!target || TopLevelOf(target) != TopLevelOf(window)) target = window;
  const UINT scan = MapVirtualKeyW(key.vk, MAPVK_VK_TO_VSC);
  // Repeat count 1, scan code in bits 16 to 23, and the extended flag in bit 24. The key-up also
  // sets bits 30 and 31, the previous-state and transition bits.
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (IsExtendedKey(key.vk) ? (1 << 24) : 0);
  Post(target, WM_KEYDOWN, key.vk, down);
  Post(target, WM_KEYUP, key.vk, down | (static_cast<LPARAM>(3) << 30));
}

void SelectItem(HWND list, int index) {
  const bool combo = KindOf(ClassNameOf(list)) == Kind::ComboBox;
  const LRESULT count = Ask(list, combo ? CB_GETCOUNT : LB_GETCOUNT);
  // The index must be within the current item count, or this throws before anything changes.
  if (index < 0 || index >= count)
    throw Error(L"The " + ClassNameOf(list) + L" has no item " + std::to_wstring(index));
  if (!IsWindowEnabled(list)) throw Error(L"The " + ClassNameOf(list) + L" is disabled");
  const int id = GetDlgCtrlID(list);
  if (combo) {
    // CB_SETCURSEL is followed by the CBN_SELCHANGE that a user's choice would make the parent
    // receive.
    Ask(list, CB_SETCURSEL, static_cast<WPARAM>(index));
    Post(GetParent(list), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    return;
  }
  if (GetWindowLongW(list, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
    Ask(list, LB_SETSEL, TRUE, index);
  else
    Ask(list, LB_SETCURSEL, static_cast<WPARAM>(index));
  // Setting the selection programmatically notifies nobody; a user's choice does.
  if (GetWindowLongW(list, GWL_STYLE) & LBS_NOTIFY)
    Post(GetParent(list), WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Selects the first item whose text matches, case-insensitively; accelerators are not stripped.
// Returns false when no item matches.
bool SelectItem(HWND list, std::wstring_view text) {
  const Control c = ReadControl(list);
  for (size_t i = 0; i < c.items.size(); ++i) {
    if (!EqualsNoCase(c.items[i], text)) continue;
    SelectItem(list, static_cast<int>(i));
    return true;
  }
  return false;
}

// Walks a backslash-separated path one level at a time, taking the first case-insensitive match at
// each level. "Program files\Help" finds Help below Program files. Any missing part gives null,
// and an empty part matches only a node with empty text.
HTREEITEM FindTreeNode(HWND tree, std::wstring_view path) {
  RemoteMemory memory(tree, kTreeBufferSize);
  HTREEITEM level = NextItem(tree, nullptr, TVGN_ROOT);
  HTREEITEM found = nullptr;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(L'\\', start);
    const std::wstring_view part = path.substr(start, end == std::wstring_view::npos ? path.npos : end - start);
    found = nullptr;
    for (HTREEITEM item = level; item; item = NextItem(tree, item, TVGN_NEXT)) {
      if (EqualsNoCase(ReadTreeItem(tree, memory, item).text, part)) {
        found = item;
        break;
      }
    }
    if (!found || end == std::wstring_view::npos) return found;
    level = NextItem(tree, found, TVGN_CHILD);
    start = end + 1;
  }
}

void SelectTreeNode(HWND tree, HTREEITEM node) {
  // Expands the node's parents and scrolls it into view, then selects it; the tree reports the
  // change to its parent itself.
  Ask(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(node));
  Ask(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
}

// Returns -1 when there is no box, otherwise the state image index minus one (0 = unchecked, 1 =
// checked).
int TreeCheckState(HWND tree, HTREEITEM node) {
  RemoteMemory memory(tree, kTreeBufferSize);
  return CheckFromState(tree, ReadTreeItem(tree, memory, node).state);
}

bool SetTreeCheck(HWND tree, HTREEITEM node, bool checked, DWORD timeoutMs) {
  const int wanted = checked ? 1 : 0;
  int state = TreeCheckState(tree, node);
  // A node already in the wanted state returns true before the disabled check.
  if (state == wanted) return true;
  if (state < 0) throw Error(L"The tree node has no check box");
  if (!IsWindowEnabled(tree)) throw Error(L"The tree view is disabled");
  Ask(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(node));
  // Find the check box left of the label by asking the tree itself.
  RemoteMemory memory(tree, std::max(sizeof(RECT), sizeof(TVHITTESTINFO)));
  // TVM_GETITEMRECT takes the item in the first bytes of the rectangle.
  RECT label{};
  memory.Write(&label, sizeof(label));
  // The node handle is written over the first bytes of the zeroed rectangle.
  memory.Write(&node, sizeof(node));
  // wParam TRUE asks for the rectangle of the label text alone, so the check box lies to its left.
  if (!Ask(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(memory.At())))
    throw Error(L"The tree node is not shown");
  memory.Read(&label, sizeof(label));
  const int y = (label.top + label.bottom) / 2;
  std::optional<POINT> box;
  // Hit-tests leftward from the label in 2-pixel steps along its middle row until the tree reports
  // its state icon for this node. A label starting at x = 40 tries 39, 37, 35, and so on.
  for (int x = label.left - 1; x >= 0 && !box; x -= 2) {
    TVHITTESTINFO hit{};
    hit.pt = {x, y};
    memory.Write(&hit, sizeof(hit));
    Ask(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(memory.At()));
    memory.Read(&hit, sizeof(hit));
    if (hit.hItem == node && (hit.flags & TVHT_ONITEMSTATEICON)) box = POINT{x, y};
  }
  if (box) {
    const LPARAM at = MAKELPARAM(box->x, box->y);
    // The mouse messages take client coordinates, the same ones the hit test used.
    Post(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Post(tree, WM_LBUTTONUP, 0, at);
  } else {
    // No box to click (a tree drawing its own): the keyboard toggles it too.
    SelectTreeNode(tree, node);
    Focus(tree);
    // Space toggles the check box of the selected node in a check-box tree.
    SendKey(tree, Key{VK_SPACE});
  }
  return WaitUntil([&] { return TreeCheckState(tree, node) == wanted; }, timeoutMs);
}

void RequestClose(HWND window, bool systemCommand) {
  // SC_CLOSE goes the way of the title bar's close button and can be refused like it; WM_CLOSE
  // goes straight to the window.
  if (systemCommand)
    Post(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  else
    Post(window, WM_CLOSE);
}

bool WaitControl(HWND control, const std::function<bool(const Control&)>& property, DWORD timeoutMs) {
  // Every poll reads a fresh snapshot, and a destroyed control never satisfies the property.
  return WaitUntil([&] { return IsWindow(control) && property(ReadControl(control)); }, timeoutMs);
}

// ---- seeing ----------------------------------------------------------------

void SaveScreenshot(HWND window, const std::wstring& pngPath) {
  const HWND root = TopLevelOf(window);
  BringToFront(root);
  // Forces a full synchronous repaint of the frame and every child.
  RedrawWindow(root, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // A sent WM_NULL returns only after the target's thread gets to it, so messages queued before it
  // have had their turn.
  Ask(root, WM_NULL);
  RECT r{};
  GetWindowRect(window, &r);
  const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                    GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                    GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  // Clips to the virtual screen, whose origin can be negative with several monitors. A window
  // entirely off screen leaves an empty rectangle, and CaptureScreen throws.
  IntersectRect(&r, &r, &screen);
  // The target paints into its own surface, which reaches the screen a
  // little later: take the picture once a few captures in a row agree.
  Pixels shot = CaptureScreen(r);
  int agreeing = 0;
  WaitUntil(
      [&] {
        Pixels again = CaptureScreen(r);
        // Any difference restarts the count, so four identical captures in a row are needed. After
        // 3 seconds the last capture is saved anyway.
        agreeing = again.bgr == shot.bgr ? agreeing + 1 : 0;
        shot = std::move(again);
        return agreeing >= 4;
      },
      3000);
  WritePng(shot, pngPath);
}

}  // namespace qv::test
