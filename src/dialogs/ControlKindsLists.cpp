// List kinds: list box, combo box (and the file-type filter combo), check-list
// box, tree view, and the file-system choosers. The shell choosers are plain
// equivalents: the shell item list is a file list, the location combo a drive
// combo that also shows the chosen folder, the shell tree a tree of drives
// and folders filled as it is opened.
#include "dialogs/ControlKinds.h"

#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <windowsx.h>

namespace qv::dialogs::detail {

namespace {

// ---- List boxes.
class ListBoxControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // Sort and selection mode are creation styles, so they are read from the authored properties
  // before the window exists. MultiSelect gives extended selection unless ExtendedSelect is false,
  // which gives simple multiple selection. Items are added after creation, so with Sorted they end
  // up in sorted order and ItemIndex counts positions in that order.
  void Build() override {
    // LBS_NOINTEGRALHEIGHT keeps the authored height exactly instead of shrinking the list to
    // whole rows; ExtraStyle lets a subclass add its own creation styles.
    DWORD style = WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | ExtraStyle();
    if (BoolProp(Source(), L"Sorted").value_or(false)) style |= LBS_SORT;
    if (BoolProp(Source(), L"MultiSelect").value_or(false))
      style |= BoolProp(Source(), L"ExtendedSelect").value_or(true) ? LBS_EXTENDEDSEL : LBS_MULTIPLESEL;
    CreateControlWindow(L"LISTBOX", style, WS_EX_CLIENTEDGE, L"");
    SetItems(AuthoredItems());
    if (auto index = IntProp(Source(), L"ItemIndex")) SetItemIndex(static_cast<int>(*index));
  }

  // A selection change raises the change event and then the click event; every other list
  // notification is ignored here.
  void OnCommand(UINT code) override {
    if (code != LBN_SELCHANGE) return;
    FireChange();
    FireClick();
  }

  // Reads every string back from the window, so the result shows the sorted order and any later
  // changes rather than the authored list.
  std::vector<std::wstring> Items() const override {
    std::vector<std::wstring> items;
    const auto count = static_cast<int>(SendMessageW(Window(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) items.push_back(ItemText(i));
    return items;
  }
  // Clears the list first, so a second call replaces the items rather than appending; an empty
  // vector leaves the list empty.
  void SetItems(const std::vector<std::wstring>& items) override {
    SendMessageW(Window(), LB_RESETCONTENT, 0, 0);
    for (const std::wstring& item : items)
      SendMessageW(Window(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  // In a multi-select list LB_GETCURSEL does not name the focused row, so the caret row is
  // reported instead.
  int ItemIndex() const override {
    if (Multi()) return static_cast<int>(SendMessageW(Window(), LB_GETCARETINDEX, 0, 0));
    return static_cast<int>(SendMessageW(Window(), LB_GETCURSEL, 0, 0));
  }
  // In a multi-select list the index becomes the only selected row: LB_SETSEL with FALSE and -1
  // deselects every row, then the row is selected and given the caret, and -1 just clears. A
  // single-select list passes -1 through to clear its selection.
  void SetItemIndex(int index) override {
    if (Multi()) {
      SendMessageW(Window(), LB_SETSEL, FALSE, -1);
      if (index >= 0) SendMessageW(Window(), LB_SETSEL, TRUE, index);
      SendMessageW(Window(), LB_SETCARETINDEX, static_cast<WPARAM>(index), FALSE);
    } else {
      SendMessageW(Window(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
  }
  // LB_GETSEL gives a positive value for a selected row, 0 for an unselected one and LB_ERR for a
  // bad index, so a bad index reads as not selected.
  bool ItemSelected(int index) const override { return SendMessageW(Window(), LB_GETSEL, index, 0) > 0; }
  // In a single-select list, selecting moves the one selection, and deselecting clears it only
  // when that row is the current one; deselecting any other row does nothing.
  void SetItemSelected(int index, bool selected) override {
    if (Multi()) SendMessageW(Window(), LB_SETSEL, selected, index);
    else if (selected) SetItemIndex(index);
    else if (ItemIndex() == index) SetItemIndex(-1);
  }

protected:
  // CheckListControl overrides this to make the list owner-drawn.
  virtual DWORD ExtraStyle() const { return 0; }
  // Reads the live window style, so the answer always matches the styles Build created.
  bool Multi() const { return (GetWindowLongPtrW(Window(), GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0; }
  // Allocates one extra character for the terminator LB_GETTEXT writes, then trims it. A bad index
  // makes LB_GETTEXTLEN return LB_ERR, which yields an empty string.
  std::wstring ItemText(int index) const {
    const auto length = SendMessageW(Window(), LB_GETTEXTLEN, index, 0);
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(Window(), LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
  }
};

// ---- Check-list boxes: an owner-drawn list with a tick box before each item.
class CheckListControl : public ListBoxControl {
public:
  using ListBoxControl::ListBoxControl;

  // Once the base list exists, the control's font is measured to fix the row height at the text
  // height plus 2, but never below Px(15), so the tick box fits. The window is then subclassed so
  // the space key and clicks in the box area toggle rows. Each row's check lives in its item data,
  // so rebuilding the rows with SetItems drops every check.
  void Build() override {
    ListBoxControl::Build();
    HDC dc = GetDC(Window());
    // The font is selected before GetTextMetricsW so the metrics describe it rather than the DC's
    // default font. The old object goes back before the DC is released.
    HGDIOBJ old = SelectObject(dc, site.Font(font));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(Window(), dc);
    itemHeight_ = std::max<int>(metrics.tmHeight + 2, site.Px(15));
    SendMessageW(Window(), LB_SETITEMHEIGHT, 0, itemHeight_);
    // Subclass id 1 with this object as the reference data, which Watch casts back to a
    // CheckListControl.
    SetWindowSubclass(Window(), Watch, 1, reinterpret_cast<DWORD_PTR>(this));
  }

  // Only item data equal to 1 counts as checked, so LB_ERR from a bad index reads as unchecked.
  bool ItemChecked(int index) const override { return SendMessageW(Window(), LB_GETITEMDATA, index, 0) == 1; }
  // Stores the state and repaints just that row. For a bad index LB_GETITEMRECT fails and nothing
  // is invalidated.
  void SetItemChecked(int index, bool checked) override {
    SendMessageW(Window(), LB_SETITEMDATA, index, checked ? 1 : 0);
    RECT r;
    if (SendMessageW(Window(), LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r)) != LB_ERR)
      InvalidateRect(Window(), &r, TRUE);
  }

  // An itemID of -1 means the list has no rows, so nothing is drawn. The tick box is centred
  // vertically: a 20-pixel row with a 13-pixel box gives a top of (20 - 13) / 2 = 3. Text starts 4
  // pixels right of the box. It uses the highlight text colour when the row is selected and grey
  // when the window is disabled.
  bool OnDrawItem(const DRAWITEMSTRUCT& item) override {
    if (item.itemID == static_cast<UINT>(-1)) return true;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    RECT r = item.rcItem;
    FillRect(item.hDC, &r, selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : site.Brush(Background()));
    const int box = BoxSize();
    // The bottom is filled in on the next line because it depends on check.top.
    RECT check{r.left + 2, r.top + (r.bottom - r.top - box) / 2, r.left + 2 + box, 0};
    check.bottom = check.top + box;
    const auto index = static_cast<int>(item.itemID);
    DrawFrameControl(item.hDC, &check, DFC_BUTTON, DFCS_BUTTONCHECK | (ItemChecked(index) ? DFCS_CHECKED : 0));
    r.left = check.right + 4;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                    : (IsWindowEnabled(Window()) ? TextColor() : GetSysColor(COLOR_GRAYTEXT)));
    const std::wstring text = ItemText(index);
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The focus rectangle covers the whole row and is drawn last, over the text.
    if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
    return true;
  }

protected:
  DWORD ExtraStyle() const override { return LBS_OWNERDRAWFIXED | LBS_HASSTRINGS; }

private:
  // At most itemHeight_ - 2 so the box never touches the row edges, and at most Px(13).
  int BoxSize() const { return std::min(itemHeight_ - 2, site.Px(13)); }

  // Ignores indices outside the list, including -1 when no row has the caret. Otherwise flips the
  // state and then calls onCheckChange if one is set.
  void Toggle(int index) {
    if (index < 0 || index >= static_cast<int>(SendMessageW(Window(), LB_GETCOUNT, 0, 0))) return;
    SetItemChecked(index, !ItemChecked(index));
    if (onCheckChange) onCheckChange(*this, index);
  }

  // Space toggles the caret row and is swallowed, so the list's own space handling never runs. For
  // a click, the hit test is taken first, then the default handler runs so selection and focus
  // move before the toggle. LB_ITEMFROMPOINT sets the high word to 1 when the point is outside the
  // client area, so only clicks inside a row and left of the box width plus 4 toggle. With a
  // 13-pixel box, a click at x = 10 toggles and one at x = 20 does not.
  static LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CheckListControl*>(data);
    if (message == WM_CHAR && wParam == L' ') {
      self->Toggle(self->ItemIndex());
      return 0;
    }
    if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && self->IsWindowEnabledHere()) {
      const LRESULT hit = SendMessageW(window, LB_ITEMFROMPOINT, 0, lParam);
      const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
      if (HIWORD(hit) == 0 && GET_X_LPARAM(lParam) < self->BoxSize() + 4) self->Toggle(LOWORD(hit));
      return result;
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }
  bool IsWindowEnabledHere() const { return IsWindowEnabled(Window()) != FALSE; }

  int itemHeight_ = 16;
};

// ---- Combo boxes (and the file-type filter combo, which lists its filters).
class ComboBoxControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // Filter combos and the three list-only styles get a list with no edit part. csSimple keeps the
  // list always shown. Every other style, including none, gives an editable drop-down.
  void Build() override {
    const FormObject& o = Source();
    const std::wstring style = TextProp(o, L"Style").value_or(L"");
    DWORD flags = WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL;
    if (Kind() != ControlKind::kComboBox || EqualsNoCase(style, L"csDropDownList") ||
        EqualsNoCase(style, L"csOwnerDrawFixed") || EqualsNoCase(style, L"csOwnerDrawVariable"))
      flags |= CBS_DROPDOWNLIST;
    else if (EqualsNoCase(style, L"csSimple"))
      flags |= CBS_SIMPLE;
    else
      flags |= CBS_DROPDOWN;
    if (BoolProp(o, L"Sorted").value_or(false)) flags |= CBS_SORT;
    // The window's height includes the dropped-down list.
    const int rows = static_cast<int>(IntProp(o, L"DropDownCount").value_or(8));
    // A simple combo keeps its authored height. Any other combo gets one edit row plus
    // DropDownCount list rows; the default 8 gives Px(24) + 8 * Px(16).
    if (!(flags & CBS_SIMPLE)) bounds.bottom = bounds.top + site.Px(24) + rows * site.Px(16);
    CreateControlWindow(L"COMBOBOX", flags, 0, L"");
    std::vector<std::wstring> items = AuthoredItems();
    // A filter combo ignores authored items and lists the descriptions from its Filter, which are
    // the pieces at even positions. "Text|*.txt|All|*.*" yields "Text" and "All". With no Filter
    // it shows the single entry "All files (*.*)".
    if (Kind() == ControlKind::kFilterCombo) {
      items.clear();
      const std::vector<std::wstring> parts = Split(TextProp(o, L"Filter").value_or(L"All files (*.*)|*.*"));
      for (size_t i = 0; i < parts.size(); i += 2) items.push_back(parts[i]);
    }
    SetItems(items);
    // A filter combo with no authored ItemIndex starts on its first filter.
    if (auto index = IntProp(o, L"ItemIndex")) SetItemIndex(static_cast<int>(*index));
    else if (Kind() == ControlKind::kFilterCombo) SetItemIndex(0);
    // Text and MaxLength only mean something with an edit part, so list-only combos skip them.
    if (!(flags & CBS_DROPDOWNLIST)) {
      if (auto text = TextProp(o, L"Text")) SetText(*text);
      SetMaxLength(static_cast<int>(IntProp(o, L"MaxLength").value_or(0)));
    }
  }

  void OnCommand(UINT code) override {
    if (code == CBN_SELCHANGE) {
      // The edit part takes the new item only after this notification.
      const int index = ItemIndex();
      // Without this copy, a change handler calling Text() would still read the old edit contents.
      if (!DropDownList() && index >= 0) SetWindowTextW(Window(), ItemText(index).c_str());
      FireChange();
      FireClick();
    } else if (code == CBN_EDITCHANGE) {
      // Typing raises only the change event, never a click.
      FireChange();
    }
  }

  // The low two style bits hold the combo type (CBS_SIMPLE 1, CBS_DROPDOWN 2, CBS_DROPDOWNLIST 3).
  // A plain bit test would also match the other two types, so the masked value is compared with 3.
  bool DropDownList() const override {
    return (GetWindowLongPtrW(Window(), GWL_STYLE) & 3) == CBS_DROPDOWNLIST;
  }
  // A list-only combo has no edit text, so its text is the selected item's, or empty with no
  // selection. Otherwise the edit contents are returned even when they match no item.
  std::wstring Text() const override {
    const int index = ItemIndex();
    if (DropDownList()) return index >= 0 ? ItemText(index) : std::wstring();
    return WindowText(Window());
  }
  // For a list-only combo the text must name an item. CB_FINDSTRINGEXACT with -1 searches the
  // whole list from the start, ignoring case, and an unmatched text clears the selection.
  void SetText(std::wstring_view text) override {
    if (!DropDownList()) {
      SetWindowTextW(Window(), std::wstring(text).c_str());
      return;
    }
    const auto found = SendMessageW(Window(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(std::wstring(text).c_str()));
    SetItemIndex(found == CB_ERR ? -1 : static_cast<int>(found));
  }
  int MaxLength() const override { return maxLength_; }
  // Negative lengths become 0, which CB_LIMITTEXT treats as no limit; maxLength_ keeps the value
  // for MaxLength().
  void SetMaxLength(int length) override {
    maxLength_ = length < 0 ? 0 : length;
    SendMessageW(Window(), CB_LIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
  }
  std::vector<std::wstring> Items() const override {
    std::vector<std::wstring> items;
    const auto count = static_cast<int>(SendMessageW(Window(), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) items.push_back(ItemText(i));
    return items;
  }
  // CB_RESETCONTENT also empties the edit part, so the typed text is saved first and restored
  // after the items are replaced.
  void SetItems(const std::vector<std::wstring>& items) override {
    const std::wstring text = DropDownList() ? std::wstring() : WindowText(Window());
    SendMessageW(Window(), CB_RESETCONTENT, 0, 0);
    for (const std::wstring& item : items)
      SendMessageW(Window(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    if (!DropDownList()) SetWindowTextW(Window(), text.c_str());
  }
  // CB_GETCURSEL returns CB_ERR, which is -1, when nothing is selected.
  int ItemIndex() const override { return static_cast<int>(SendMessageW(Window(), CB_GETCURSEL, 0, 0)); }
  void SetItemIndex(int index) override { SendMessageW(Window(), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
  // A combo holds at most one selection, so a request to deselect is ignored and the item stays
  // selected.
  bool ItemSelected(int index) const override { return index == ItemIndex(); }
  void SetItemSelected(int index, bool selected) override {
    if (selected) SetItemIndex(index);
  }

protected:
  // Same approach as the list-box reader, using the combo's list messages; a bad index gives an
  // empty string.
  std::wstring ItemText(int index) const {
    const auto length = SendMessageW(Window(), CB_GETLBTEXTLEN, index, 0);
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(Window(), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
  }
  // Splits at every '|' and keeps empty pieces. "a||b" gives "a", "", "b"; a trailing bar adds an
  // empty last piece; empty input gives one empty piece.
  static std::vector<std::wstring> Split(const std::wstring& text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
      const size_t bar = text.find(L'|', start);
      parts.push_back(text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
      if (bar == std::wstring::npos) break;
      start = bar + 1;
    }
    return parts;
  }
  // The last limit set, where 0 means none.
  int maxLength_ = 0;
};

// ---- Tree views.
class TreeViewControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // Lines, buttons and root lines are on unless turned off; check boxes are off unless turned on.
  // ReadOnly is held in a field rather than a style, because OnNotify refuses label edits from it.
  // The subclass handles the context-menu key and key-up events.
  void Build() override {
    const FormObject& o = Source();
    DWORD style = WS_TABSTOP | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP;
    if (BoolProp(o, L"ShowLines").value_or(true)) style |= TVS_HASLINES;
    if (BoolProp(o, L"ShowButtons").value_or(true)) style |= TVS_HASBUTTONS;
    if (BoolProp(o, L"ShowRoot").value_or(true)) style |= TVS_LINESATROOT;
    if (BoolProp(o, L"CheckBoxes").value_or(false)) style |= TVS_CHECKBOXES;
    readOnly_ = BoolProp(o, L"ReadOnly").value_or(false);
    CreateControlWindow(WC_TREEVIEWW, style, WS_EX_CLIENTEDGE, L"");
    TreeView_SetBkColor(Window(), ColorRef(color));
    SetWindowSubclass(Window(), Watch, 1, reinterpret_cast<DWORD_PTR>(this));
  }

  LRESULT OnNotify(NMHDR& header) override {
    switch (header.code) {
      // Selecting a node raises only the change event.
      case TVN_SELCHANGEDW:
        FireChange();
        return 0;
      case NM_CLICK:
      case NM_RCLICK: {
        // NM_CLICK carries no position, so the cursor position is read and converted to client
        // coordinates for the hit test.
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(Window(), &p);
        TVHITTESTINFO hit{p, 0, nullptr};
        TreeView_HitTest(Window(), &hit);
        // onNodeImageClick fires only for a click on the icon of the node that is already
        // selected, so the first click on an icon just selects it.
        if ((hit.flags & TVHT_ONITEMICON) && hit.hItem && hit.hItem == TreeView_GetSelection(Window()) &&
            onNodeImageClick)
          onNodeImageClick(*this);
        if (header.code == NM_CLICK && (hit.flags & TVHT_ONITEM)) FireClick();
        // Left clicks on an item also raise the click event. Returning 1 for a right click stops
        // the tree's default right-click handling.
        return header.code == NM_RCLICK ? 1 : 0;
      }
      // Returning nonzero cancels the label edit, so a read-only tree never enters edit mode.
      case TVN_BEGINLABELEDITW:
        return readOnly_;
      default:
        return 0;
    }
  }

  // Empty when nothing is selected, because NodeText returns empty for a null node.
  std::wstring Text() const override { return NodeText(SelectedNode()); }
  bool ReadOnly() const override { return readOnly_; }
  void SetReadOnly(bool readOnly) override { readOnly_ = readOnly; }
  void ClearNodes() override { TreeView_DeleteAllItems(Window()); }
  // A null parent adds at the root, and the node always goes last among its siblings with the same
  // image whether selected or not. The text is copied into a writable string because pszText is
  // not const.
  Node AddNode(Node parent, std::wstring_view text, int image) override {
    std::wstring copy(text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? static_cast<HTREEITEM>(parent) : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = copy.data();
    insert.item.iImage = insert.item.iSelectedImage = image;
    return TreeView_InsertItem(Window(), &insert);
  }
  void SetNodeImage(Node node, int image) override {
    TVITEMW item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = static_cast<HTREEITEM>(node);
    item.iImage = item.iSelectedImage = image;
    TreeView_SetItem(Window(), &item);
  }
  void SetNodeText(Node node, std::wstring_view text) override {
    std::wstring copy(text);
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = static_cast<HTREEITEM>(node);
    item.pszText = copy.data();
    TreeView_SetItem(Window(), &item);
  }
  // Labels longer than 1023 characters come back cut to the buffer; a null node gives empty text.
  std::wstring NodeText(Node node) const override {
    if (!node) return {};
    wchar_t buffer[1024] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = static_cast<HTREEITEM>(node);
    item.pszText = buffer;
    item.cchTextMax = 1024;
    TreeView_GetItem(Window(), &item);
    return buffer;
  }
  // A top-level node has a null parent.
  Node NodeParent(Node node) const override { return TreeView_GetParent(Window(), static_cast<HTREEITEM>(node)); }
  Node SelectedNode() const override { return TreeView_GetSelection(Window()); }
  void SelectNode(Node node) override { TreeView_SelectItem(Window(), static_cast<HTREEITEM>(node)); }
  // All nodes are gathered before any expansion, so expanding cannot disturb the walk.
  void ExpandAll() override {
    for (Node node : AllNodes()) TreeView_Expand(Window(), static_cast<HTREEITEM>(node), TVE_EXPAND);
  }
  // Depth-first, each node followed by its whole subtree, in display order.
  std::vector<Node> AllNodes() const override {
    std::vector<Node> nodes;
    Collect(TreeView_GetRoot(Window()), nodes);
    return nodes;
  }
  void SetImageList(HIMAGELIST images) override { TreeView_SetImageList(Window(), images, TVSIL_NORMAL); }

protected:
  // Follows the sibling chain in a loop and recurses only into children, so recursion depth equals
  // tree depth.
  void Collect(HTREEITEM item, std::vector<Node>& nodes) const {
    for (; item; item = TreeView_GetNextSibling(Window(), item)) {
      nodes.push_back(item);
      Collect(TreeView_GetChild(Window(), item), nodes);
    }
  }

private:
  // A WM_CONTEXTMENU with lParam -1 comes from the keyboard (Shift+F10 or the menu key). It is
  // routed to onNodeImageClick when a node is selected, and default handling is skipped. onKeyUp
  // runs after the default handler, so the selection already reflects arrow keys.
  static LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<TreeViewControl*>(data);
    if (message == WM_CONTEXTMENU && lParam == -1) {
      if (self->SelectedNode() && self->onNodeImageClick) self->onNodeImageClick(*self);
      return 0;
    }
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    if (message == WM_KEYUP && self->onKeyUp) self->onKeyUp(*self);
    return result;
  }
  // Only read in OnNotify, so changing it needs no window update.
  bool readOnly_ = false;
};

// Sub-folders (or files) of a folder, sorted as the system returns them.
std::vector<std::wstring> Entries(const std::wstring& folder, bool folders, const std::wstring& mask = L"*") {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  // The mask goes after a trailing backslash: "C:\Data" with "*.txt" searches "C:\Data\*.txt". If
  // the find did not open, the list returns empty.
  UniqueFind find(FindFirstFileW((WithTrailingSlash(folder) + mask).c_str(), &data));
  if (!find) return names;
  do {
    const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Keeps only the requested kind, drops "." and "..", then drops hidden entries.
    if (isFolder != folders || wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
    names.push_back(data.cFileName);
  } while (FindNextFileW(find.get(), &data));
  return names;
}

// Takes the first of Directory, Path and Root that names an existing folder. Otherwise it falls
// back to the process's current directory.
std::wstring StartFolder(const FormObject& o) {
  for (const wchar_t* name : {L"Directory", L"Path", L"Root"})
    if (auto folder = TextProp(o, name); folder && FolderExists(*folder)) return *folder;
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  return current;
}

// ---- File lists (and the shell item list): the folder's entries; a
// double-click on a sub-folder (shown in brackets) opens it.
class FileListControl : public ListBoxControl {
public:
  using ListBoxControl::ListBoxControl;

  // SetFolder runs after the base Build, so it replaces any authored items.
  void Build() override {
    ListBoxControl::Build();
    SetFolder(StartFolder(Source()));
  }

  // Double-clicks act only on the leading folder rows. On a file row, or in a plain file list
  // where folders_ is empty, they do nothing and raise no event. They never reach the base
  // handler.
  void OnCommand(UINT code) override {
    if (code == LBN_DBLCLK) {
      const int index = ItemIndex();
      if (index >= 0 && static_cast<size_t>(index) < folders_.size()) {
        const std::wstring name = folders_[static_cast<size_t>(index)];
        // For ".", the trailing backslash is dropped first, so "C:\Data\" hands "C:\Data" to
        // FolderOf. Any other name is appended to the current folder.
        SetFolder(name == L".." ? FolderOf(folder_.substr(0, folder_.size() - 1)) : folder_ + name);
        FireChange();
      }
      return;
    }
    ListBoxControl::OnCommand(code);
  }

  // Folder rows come first, so an index below folders_.size() is not a file and gives empty text;
  // so does -1 for no selection. A file gives its full path, such as "C:\Data\a.txt".
  std::wstring Text() const override {
    const int index = ItemIndex();
    if (index < static_cast<int>(folders_.size())) return {};
    return folder_ + ItemText(index);
  }
  std::wstring Folder() const override { return folder_; }
  // Only the shell item list shows folders: a ".." row unless the folder is a drive root such as
  // "C:\" (3 characters), then each sub-folder in brackets, all ahead of the files. folders_ holds
  // the bare names in the same order as those rows. Files are filtered by Mask, which defaults to
  // "*.*".
  void SetFolder(const std::wstring& folder) override {
    folder_ = WithTrailingSlash(folder);
    folders_.clear();
    std::vector<std::wstring> items;
    if (Kind() == ControlKind::kShellList) {
      if (folder_.size() > 3) folders_.push_back(L"..");
      for (const std::wstring& name : Entries(folder_, true)) folders_.push_back(name);
      for (const std::wstring& name : folders_) items.push_back(L"[" + name + L"]");
    }
    for (const std::wstring& name : Entries(folder_, false, TextProp(Source(), L"Mask").value_or(L"*.*")))
      items.push_back(name);
    SetItems(items);
  }

private:
  std::wstring folder_;
  std::vector<std::wstring> folders_;
};

// ---- Folder lists: the path from the drive down, then the sub-folders.
class FolderListControl : public ListBoxControl {
public:
  using ListBoxControl::ListBoxControl;

  void Build() override {
    ListBoxControl::Build();
    SetFolder(StartFolder(Source()));
  }

  // Double-clicking any row, whether an ancestor or a sub-folder, moves to that row's path and
  // raises the change event.
  void OnCommand(UINT code) override {
    if (code == LBN_DBLCLK) {
      const int index = ItemIndex();
      if (index >= 0 && static_cast<size_t>(index) < paths_.size()) {
        SetFolder(paths_[static_cast<size_t>(index)]);
        FireChange();
      }
      return;
    }
    ListBoxControl::OnCommand(code);
  }

  std::wstring Text() const override { return Folder(); }
  std::wstring Folder() const override { return folder_; }
  // Adds one row per backslash in the path, indented two spaces per level, then the sub-folders
  // one level deeper; paths_ holds each row's full path in the same order. For "C:\Data\" the rows
  // are "C:\", the Data row indented 2, then the sub-folders indented 4. current is 1, so the
  // folder itself stays selected. Only the first row shows the whole root path.
  void SetFolder(const std::wstring& folder) override {
    folder_ = WithTrailingSlash(folder);
    paths_.clear();
    std::vector<std::wstring> items;
    size_t depth = 0;
    for (size_t at = folder_.find(L'\\'); at != std::wstring::npos; at = folder_.find(L'\\', at + 1)) {
      const std::wstring path = folder_.substr(0, at + 1);
      const std::wstring name = depth == 0 ? path : FileNameOf(path.substr(0, path.size() - 1));
      items.push_back(std::wstring(depth * 2, L' ') + name);
      paths_.push_back(path);
      ++depth;
    }
    const int current = static_cast<int>(items.size()) - 1;
    for (const std::wstring& name : Entries(folder_, true)) {
      items.push_back(std::wstring(depth * 2, L' ') + name);
      paths_.push_back(folder_ + name + L"\\");
    }
    SetItems(items);
    SetItemIndex(current);
  }

private:
  std::wstring folder_;
  std::vector<std::wstring> paths_;
};

// GetLogicalDriveStringsW writes strings such as "C:\", each ended by a null, with an empty string
// after the last. Passing 511 keeps the final character zero, so the walk always stops, and a
// failed call leaves an empty list.
std::vector<std::wstring> Drives() {
  std::vector<std::wstring> drives;
  wchar_t buffer[512] = {};
  GetLogicalDriveStringsW(511, buffer);
  for (const wchar_t* p = buffer; *p; p += wcslen(p) + 1) drives.push_back(p);
  return drives;
}

// ---- Drive combos (and the location combo, which adds the chosen folder).
class DriveComboControl : public ComboBoxControl {
public:
  using ComboBoxControl::ComboBoxControl;

  // The base Build applies the style and any authored items. SetFolder then replaces the items
  // with the drives, starting from the current directory.
  void Build() override {
    ComboBoxControl::Build();
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    SetFolder(current);
  }

  // Replaces the base handler entirely. A selection change moves folder_ to that row's path before
  // raising the change and click events; typing raises nothing.
  void OnCommand(UINT code) override {
    if (code != CBN_SELCHANGE) return;
    const int index = ItemIndex();
    if (index >= 0 && static_cast<size_t>(index) < paths_.size()) folder_ = paths_[static_cast<size_t>(index)];
    FireChange();
    FireClick();
  }

  std::wstring Text() const override { return folder_; }
  std::wstring Folder() const override { return folder_; }
  void SetFolder(const std::wstring& folder) override {
    // A plain drive combo keeps only the drive, so "D:\Work" becomes "D:\". The location combo
    // keeps the whole folder with a trailing backslash.
    folder_ = Kind() == ControlKind::kShellCombo ? WithTrailingSlash(folder) : folder.substr(0, 2) + L"\\";
    paths_ = Drives();
    std::vector<std::wstring> items;
    // Rows show the lower-cased drive letter and colon, such as "c:", while paths_ keeps "C:\" at
    // the same index.
    for (const std::wstring& drive : paths_) items.push_back(LowerCase(drive.substr(0, 2)));
    // A location deeper than a drive root is added as a last row showing its full path.
    if (Kind() == ControlKind::kShellCombo && folder_.size() > 3) {
      paths_.push_back(folder_);
      items.push_back(folder_);
    }
    SetItems(items);
    // The row whose path matches, ignoring case, is selected; with no match, this loop selects
    // nothing.
    for (size_t i = 0; i < paths_.size(); ++i)
      if (EqualsNoCase(paths_[i], folder_)) SetItemIndex(static_cast<int>(i));
  }

private:
  std::wstring folder_;
  std::vector<std::wstring> paths_;
};

// ---- Shell folder trees: drives at the root, folders filled when opened.
class ShellTreeControl : public TreeViewControl {
public:
  using TreeViewControl::TreeViewControl;

  // Drives become the top-level nodes, each shown as "C:" and storing "C:\". The start folder is
  // then opened down to and selected.
  void Build() override {
    TreeViewControl::Build();
    for (const std::wstring& drive : Drives()) AddFolderNode(nullptr, drive.substr(0, 2), drive);
    SetFolder(StartFolder(Source()));
  }

  LRESULT OnNotify(NMHDR& header) override {
    // Fills a node's children just before the tree expands it; returning 0 lets the expansion
    // proceed.
    if (header.code == TVN_ITEMEXPANDINGW) {
      auto& info = reinterpret_cast<NMTREEVIEWW&>(header);
      Fill(info.itemNew.hItem);
      return 0;
    }
    return TreeViewControl::OnNotify(header);
  }

  std::wstring Text() const override { return Folder(); }
  // The selected node's path comes from paths_ and has a trailing backslash; with no selection it
  // is empty.
  std::wstring Folder() const override { return PathOf(TreeView_GetSelection(Window())); }
  // Walks down from the first root. At each level, the sibling whose path is a case-insensitive
  // prefix of the target is filled, expanded and entered. Paths end in a backslash, so "C:\Data\"
  // never matches "C:\Database\". For "C:\Data\Docs" it enters "C:\", then "C:\Data\", and stops
  // at "C:\Data\Docs\". A missing target selects its deepest existing ancestor; if no drive
  // matches, the selection is left unchanged.
  void SetFolder(const std::wstring& folder) override {
    const std::wstring target = WithTrailingSlash(folder);
    HTREEITEM item = TreeView_GetRoot(Window());
    HTREEITEM found = nullptr;
    while (item) {
      const std::wstring path = PathOf(item);
      if (StartsWithNoCase(target, path)) {
        found = item;
        if (path.size() == target.size()) break;
        Fill(item);
        TreeView_Expand(Window(), item, TVE_EXPAND);
        item = TreeView_GetChild(Window(), item);
      } else {
        item = TreeView_GetNextSibling(Window(), item);
      }
    }
    if (found) TreeView_SelectItem(Window(), found);
  }

private:
  // Each node's lParam is its index in paths_, which only grows, so the indices stay valid after
  // nodes are deleted. A child count of 1 gives every new node an expand button before its
  // contents are known.
  HTREEITEM AddFolderNode(HTREEITEM parent, const std::wstring& text, const std::wstring& path) {
    paths_.push_back(WithTrailingSlash(path));
    std::wstring copy = text;
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
    insert.item.pszText = copy.data();
    insert.item.cChildren = 1;
    insert.item.lParam = static_cast<LPARAM>(paths_.size() - 1);
    return TreeView_InsertItem(Window(), &insert);
  }
  // A null item, or an lParam outside paths_, gives an empty path.
  std::wstring PathOf(HTREEITEM item) const {
    if (!item) return {};
    TVITEMW info{};
    info.mask = TVIF_PARAM;
    info.hItem = item;
    TreeView_GetItem(Window(), &info);
    return static_cast<size_t>(info.lParam) < paths_.size() ? paths_[static_cast<size_t>(info.lParam)] : std::wstring();
  }
  // Works once per node, because a node that already has children is left alone. A folder with no
  // visible sub-folders gets a child count of 0, which removes its expand button.
  void Fill(HTREEITEM item) {
    if (TreeView_GetChild(Window(), item)) return;
    const std::wstring path = PathOf(item);
    const std::vector<std::wstring> names = Entries(path, true);
    for (const std::wstring& name : names) AddFolderNode(item, name, path + name);
    if (names.empty()) {
      TVITEMW info{};
      info.mask = TVIF_CHILDREN;
      info.hItem = item;
      info.cChildren = 0;
      TreeView_SetItem(Window(), &info);
    }
  }
  // Full paths of all folder nodes ever added, indexed by each node's lParam.
  std::vector<std::wstring> paths_;
};

}  // namespace

// Each factory builds its concrete kind from the shared arguments and hands the caller sole
// ownership.
std::unique_ptr<ControlBase> MakeListBox(const ControlArgs& a) { return std::make_unique<ListBoxControl>(a); }
std::unique_ptr<ControlBase> MakeComboBox(const ControlArgs& a) { return std::make_unique<ComboBoxControl>(a); }
std::unique_ptr<ControlBase> MakeCheckListBox(const ControlArgs& a) { return std::make_unique<CheckListControl>(a); }
std::unique_ptr<ControlBase> MakeTreeView(const ControlArgs& a) { return std::make_unique<TreeViewControl>(a); }
std::unique_ptr<ControlBase> MakeFileList(const ControlArgs& a) { return std::make_unique<FileListControl>(a); }
std::unique_ptr<ControlBase> MakeFolderList(const ControlArgs& a) { return std::make_unique<FolderListControl>(a); }
std::unique_ptr<ControlBase> MakeDriveCombo(const ControlArgs& a) { return std::make_unique<DriveComboControl>(a); }
std::unique_ptr<ControlBase> MakeShellTree(const ControlArgs& a) { return std::make_unique<ShellTreeControl>(a); }

}  // namespace qv::dialogs::detail
