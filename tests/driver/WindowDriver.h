// The window driver of the dialog tests: finds another process's windows,
// reads their controls and acts on them the way a user would. The end-to-end
// tests link it in-process (they run under Wine beside the setup and see its
// windows); qvdriver.exe wraps it for scripts such as tools/demo.sh.
//
// - Finding: a visible top-level window by caption (exact or substring, no
//   case) and optionally process and class, polled every few milliseconds up
//   to a timeout. Expected misses are results (nullptr, false), not errors.
// - Reading: every descendant control with class, identifier, text (through
//   SendMessageTimeout, so a hung target cannot hang the test), state,
//   rectangles and the content of lists, combos, tree views, progress bars
//   and edits. Tree items live in the target's memory, so they are read
//   through a buffer allocated there; driver and target must have the same
//   bitness (both x64 here).
// - Acting: button clicks are posted (a click that opens a modal box must not
//   block the driver); typing sends WM_CHAR per character so the control's
//   change notifications fire; keys are posted to the focused control so the
//   dialog's own message loop sees them, or sent as real input (SendInput
//   after SetForegroundWindow) when the target reads key state or modifiers.
//   Actions throw qv::Error when the target cannot be driven.
// - Seeing: a window's pixels to a PNG file through WIC.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

// ---- finding windows -------------------------------------------------------

struct WindowQuery {
  std::wstring caption;     // empty: any caption
  bool exact = false;       // whole caption rather than a part of it (no case either way)
  DWORD processId = 0;      // 0: any process
  std::wstring className;   // empty: any class ("#32770" for message boxes)
};

// Polls `condition` every few milliseconds (pumping this thread's messages)
// until it holds or `timeoutMs` passes; tells which.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// The first visible top-level window matching, or nullptr after `timeoutMs`.
HWND FindTopWindow(const WindowQuery& query, DWORD timeoutMs = 0);
inline HWND FindTopWindow(const std::wstring& caption, DWORD timeoutMs = 0) {
  return FindTopWindow(WindowQuery{caption}, timeoutMs);
}
// True once no visible top-level window matches (within `timeoutMs`).
bool WaitWindowGone(const WindowQuery& query, DWORD timeoutMs);
// True once `window` is destroyed or hidden.
bool WaitWindowGone(HWND window, DWORD timeoutMs);

// ---- reading controls ------------------------------------------------------

struct TreeNode {
  HTREEITEM item = nullptr;
  std::wstring text;
  int depth = 0;          // 0 for root items
  int checked = -1;       // -1 no check box, 0 unchecked, 1 checked (state image 1 / 2; higher images as 2, 3, ...)
  bool selected = false;
  bool expanded = false;
};

struct Control {
  HWND handle = nullptr;
  std::wstring className;
  int id = 0;
  std::wstring text;      // WM_GETTEXT
  bool enabled = false;
  bool visible = false;   // the control and all its ancestors
  int checked = -1;       // buttons: BST_UNCHECKED / BST_CHECKED / BST_INDETERMINATE; -1 for the rest
  RECT screen{};          // in screen coordinates
  RECT client{};          // in the client coordinates of the window that was listed
  int depth = 0;          // 1 for the window's own children
  // List boxes (also owner-drawn check lists) and combo boxes: item texts,
  // item data (where a check list keeps its check marks) and the selection.
  std::vector<std::wstring> items;
  std::vector<LPARAM> itemData;
  int selection = -1;                 // current (single-selection) item
  std::vector<int> selectedItems;     // every selected item of a multi-selection list
  std::vector<TreeNode> nodes;        // tree views, in display order (depth first)
  int position = 0, rangeMin = 0, rangeMax = 0;  // progress bars and track bars
  int textLimit = -1;                 // edits and rich edits: EM_GETLIMITTEXT
};

// The text of any window, read without hanging on a busy target.
std::wstring WindowText(HWND window);
std::wstring ClassNameOf(HWND window);
// `text` without the '&' marks of accelerators ("&&" stays one '&').
std::wstring WithoutAccelerators(std::wstring_view text);

// One control; `origin` is the window whose client coordinates `client` uses
// (the control's parent when null).
Control ReadControl(HWND control, HWND origin = nullptr);
// Every descendant of `window`, in child order, depth first.
std::vector<Control> ListControls(HWND window);

// ---- finding controls ------------------------------------------------------

// The first descendant whose text without '&' equals `text` (no case),
// preferring visible ones; nullptr when none.
HWND FindControlByText(HWND window, std::wstring_view text);
HWND FindControlById(HWND window, int id);
// The `index`-th descendant (0 first, in child order) of the class (no case).
HWND FindControlByClass(HWND window, std::wstring_view className, int index = 0);
// A control named as scripts name it: "#<id>", "<class>:<index>" (when such
// a class exists in the window) or its text.
HWND FindControl(HWND window, std::wstring_view name);
// The same, throwing when there is no such control.
HWND RequireControl(HWND window, std::wstring_view name);

// ---- acting ----------------------------------------------------------------

// Posts BM_CLICK (returns at once; wait on the effect).
void Click(HWND button);
// A real left click at the middle of `control` (or at `point` in its client
// coordinates) through SendInput, after bringing its window to the front.
void ClickWithMouse(HWND control, std::optional<POINT> point = std::nullopt);
// Clicks a check box or radio button until it shows `checked`; false when it
// would not (a radio button cannot be cleared by clicking it).
bool SetCheck(HWND button, bool checked, DWORD timeoutMs = 5000);

// Focuses `control` (through its thread's input state).
void Focus(HWND control);
// The control that has the keyboard focus in `window`'s thread, or nullptr.
HWND FocusedControl(HWND window);
// Types as a user: focus, then WM_CHAR per character (a combo box's edit
// receives them), so every change notification fires.
void TypeText(HWND edit, std::wstring_view text);
// Replaces the whole text with WM_SETTEXT (one change notification).
void SetText(HWND edit, std::wstring_view text);

struct Key {
  UINT vk = 0;
  bool shift = false, control = false, alt = false;
};
// "Right", "Left", "Up", "Down", "Tab", "Enter", "Escape", "Space", "Home",
// "End", "PageUp", "PageDown", "Delete", "Backspace", "F1".."F24", a letter
// or digit, with "Shift+", "Ctrl+" or "Alt+" in front.
std::optional<Key> ParseKey(std::wstring_view name);

enum class KeyInput {
  Posted,  // WM_KEYDOWN/WM_KEYUP posted to the focused control of `window`'s thread (or `window`)
  Real,    // SendInput after SetForegroundWindow (needed for modifiers)
};
// Keys with modifiers always go as real input.
void SendKey(HWND window, const Key& key, KeyInput how = KeyInput::Posted);

// Selects the item of a list box or combo box and notifies its parent
// (LBN_SELCHANGE / CBN_SELCHANGE) as a user's choice would.
void SelectItem(HWND list, int index);
// The same by item text (exact, no case); false when no item has it.
bool SelectItem(HWND list, std::wstring_view text);

// The node of a tree view with that text (exact, no case; "a\b" walks the
// path from a root item), or nullptr.
HTREEITEM FindTreeNode(HWND tree, std::wstring_view path);
// Selects the node as a click on its label would.
void SelectTreeNode(HWND tree, HTREEITEM node);
// Ticks or clears the node's check box by clicking it (the tree then sends
// its own notifications); false when it did not take `checked`.
bool SetTreeCheck(HWND tree, HTREEITEM node, bool checked, DWORD timeoutMs = 5000);
// -1 for a node without a check box, else 0 / 1 (see TreeNode::checked).
int TreeCheckState(HWND tree, HTREEITEM node);

// Asks the window to close as the close box would (WM_SYSCOMMAND SC_CLOSE),
// or with a plain WM_CLOSE.
void RequestClose(HWND window, bool systemCommand = true);

// Waits until `property` of the control (read afresh each time) holds.
bool WaitControl(HWND control, const std::function<bool(const Control&)>& property, DWORD timeoutMs);

// ---- seeing ----------------------------------------------------------------

// The window as it is on the screen (brought to the front and repainted
// first) as a PNG file.
void SaveScreenshot(HWND window, const std::wstring& pngPath);

}  // namespace qv::test
