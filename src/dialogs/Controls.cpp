// The class table (class name -> kind -> factory, plus the properties each
// kind answers to), the state every control shares, and the rules' view of a
// control through the toolkit's property names.
#include "dialogs/ControlKinds.h"

#include "common/Text.h"

namespace qv::dialogs {

using namespace detail;

namespace {

// One table row: a toolkit class name with the kind it becomes, the factory that builds it, and
// the kCap bits that FindProperty intersects with each property row's bits.
struct KindRow {
  const wchar_t* className;
  ControlKind kind;
  Factory make;
  // A bit set of kCap flags. A value of 0 leaves only the properties whose own caps are 0, such as
  // Enabled, Visible, Color, Left and the Font entries.
  unsigned caps;
};

// These are shared capability sets, combined with single bits in the rows below. For example, a
// memo is kEditLike plus kCapItems.
constexpr unsigned kCaptioned = kCapCaption;
constexpr unsigned kEditLike = kCapText | kCapMaxLength | kCapReadOnly;
constexpr unsigned kListLike = kCapItemIndex | kCapItems;

// One row per class name; several names may share a kind.
const KindRow kKinds[] = {
    {L"TLabel", ControlKind::kLabel, MakeLabel, kCaptioned},
    {L"TEdit", ControlKind::kEdit, MakeEdit, kEditLike},
    {L"TMemo", ControlKind::kMemo, MakeMemo, kEditLike | kCapItems},
    {L"TButton", ControlKind::kButton, MakeButton, kCaptioned},
    {L"TCheckBox", ControlKind::kCheckBox, MakeCheckBox, kCaptioned | kCapChecked},
    {L"TRadioButton", ControlKind::kRadioButton, MakeRadioButton, kCaptioned | kCapChecked},
    {L"TListBox", ControlKind::kListBox, MakeListBox, kListLike},
    {L"TComboBox", ControlKind::kComboBox, MakeComboBox, kListLike | kCapText | kCapMaxLength},
    {L"TGroupBox", ControlKind::kGroupBox, MakeContainer, kCaptioned},
    {L"TPanel", ControlKind::kPanel, MakeContainer, kCaptioned},
    {L"TBitBtn", ControlKind::kBitmapButton, MakeButton, kCaptioned},
    {L"TSpeedButton", ControlKind::kSpeedButton, MakeButton, kCaptioned},
    {L"TMaskEdit", ControlKind::kMaskEdit, MakeEdit, kEditLike},
    {L"TImage", ControlKind::kImage, MakeImage, 0},
    {L"TShape", ControlKind::kShape, MakeShape, 0},
    {L"TBevel", ControlKind::kBevel, MakeBevel, 0},
    {L"TStaticText", ControlKind::kStaticText, MakeLabel, kCaptioned},
    {L"TGauge", ControlKind::kGauge, MakeProgressBar, kCapPosition},
    {L"TPageControl", ControlKind::kPageControl, MakePageControl, kCapItemIndex},
    {L"TTabSheet", ControlKind::kTabSheet, MakeContainer, kCaptioned},
    {L"TRichEdit", ControlKind::kRichEdit, MakeRichEdit, kEditLike | kCapItems},
    {L"TTrackBar", ControlKind::kTrackBar, MakeTrackBar, kCapPosition},
    {L"TProgressBar", ControlKind::kProgressBar, MakeProgressBar, kCapPosition},
    {L"TUpDown", ControlKind::kUpDown, MakeUpDown, kCapPosition},
    {L"TAnimate", ControlKind::kAnimation, MakeAnimation, 0},
    {L"TCheckListBox", ControlKind::kCheckListBox, MakeCheckListBox, kListLike},
    {L"TRzCheckList", ControlKind::kCheckListBox, MakeCheckListBox, kListLike},
    {L"TTreeView", ControlKind::kTreeView, MakeTreeView, kCapText | kCapReadOnly},
    {L"THtmlLite", ControlKind::kHtmlViewer, MakeRichEdit, kCapText},
    {L"THTMLViewer", ControlKind::kHtmlViewer, MakeRichEdit, kCapText},
    {L"TFileListBox", ControlKind::kFileList, MakeFileList, kListLike | kCapText},
    {L"TDirectoryListBox", ControlKind::kFolderList, MakeFolderList, kListLike | kCapText},
    {L"TDriveComboBox", ControlKind::kDriveCombo, MakeDriveCombo, kListLike | kCapText},
    {L"TFilterComboBox", ControlKind::kFilterCombo, MakeComboBox, kListLike | kCapText},
    {L"TPTShellTree", ControlKind::kShellTree, MakeShellTree, kCapText},
    {L"TPTShellList", ControlKind::kShellList, MakeFileList, kListLike | kCapText},
    {L"TPTShellCombo", ControlKind::kShellCombo, MakeDriveCombo, kListLike | kCapText},
    {L"TFlashFrame", ControlKind::kFlashFrame, MakeFlashFrame, 0},
    {L"TShockwaveFlash", ControlKind::kFlashFrame, MakeFlashFrame, 0},
    {L"TFormShape", ControlKind::kFormShape, MakeContainer, 0},
    {L"TRzBmpButton", ControlKind::kImageButton, MakeButton, kCaptioned},
    {L"TGlassFrame", ControlKind::kGlassFrame, MakeContainer, 0},
    {L"TGlowLabel", ControlKind::kGlowLabel, MakeLabel, kCaptioned},
    {L"TAeroButton", ControlKind::kGlassButton, MakeButton, kCaptioned},
    {L"TAeroPngImage", ControlKind::kGlassPngImage, MakeImage, 0},
    {L"TAeroBackButton", ControlKind::kGlassBackButton, MakeButton, kCaptioned},
    {L"TAeroPngButton", ControlKind::kGlassPngButton, MakeButton, kCaptioned},
};

// Linear scan that returns the first row of a kind. Where several class names share a kind (check
// lists, HTML viewers, flash frames), those rows carry the same factory and caps, so the first
// match stands for all of them. kForm has no row and yields nullptr.
const KindRow* RowOfKind(ControlKind kind) {
  for (const KindRow& row : kKinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

// Writes the toolkit's boolean spelling, which ParseBool reads back.
std::wstring BoolText(bool value) { return value ? L"True" : L"False"; }

// Matches without regard to case, so "true" and "FALSE" are accepted. Any other text, such as "1"
// or "yes", gives nullopt, and the setters then return false and leave the control unchanged.
std::optional<bool> ParseBool(std::wstring_view text) {
  if (EqualsNoCase(text, L"True")) return true;
  if (EqualsNoCase(text, L"False")) return false;
  return std::nullopt;
}

// Precondition: c really is a ControlBase. static_cast performs no runtime check.
ControlBase& Base(Control& c) { return static_cast<ControlBase&>(c); }
const ControlBase& Base(const Control& c) { return static_cast<const ControlBase&>(c); }

// The old area is invalidated before bounds changes, because InvalidatePainted reads bounds. A
// windowed control is then moved by SetWindowPos without changing z-order or activation. A
// windowless one has its new area invalidated so the parent repaints it there.
void MoveTo(Control& c, RECT r) {
  ControlBase& b = Base(c);
  if (b.Painted()) b.InvalidatePainted();
  b.bounds = r;
  if (c.Window())
    SetWindowPos(c.Window(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  else
    b.InvalidatePainted();
}

// The rules' property names: the getter answers nullopt and the setter false
// where a kind has no such property (beyond the capability check).
struct PropertyRow {
  // Compared without regard to case by FindProperty. The first row with a matching name decides
  // the result.
  const wchar_t* name;
  unsigned caps;  // 0: every kind
  std::optional<std::wstring> (*get)(const Control&);
  // nullptr marks a read-only row. SetProperty answers Hint and Tag itself, so among these rows
  // only Name stays unsettable.
  bool (*set)(Control&, std::wstring_view);
};

const PropertyRow kProperties[] = {
    {L"Enabled", 0, [](const Control& c) -> std::optional<std::wstring> { return BoolText(c.Enabled()); },
     [](Control& c, std::wstring_view v) {
       // A setter returns whether the text parsed. On failure the control is not touched.
       auto b = ParseBool(v);
       if (b) c.SetEnabled(*b);
       return b.has_value();
     }},
    {L"Visible", 0, [](const Control& c) -> std::optional<std::wstring> { return BoolText(c.Visible()); },
     [](Control& c, std::wstring_view v) {
       auto b = ParseBool(v);
       if (b) c.SetVisible(*b);
       return b.has_value();
     }},
    {L"Caption", kCapCaption, [](const Control& c) -> std::optional<std::wstring> { return c.Text(); },
     [](Control& c, std::wstring_view v) {
       // Caption and Text both go through SetText. The two names differ only in which kinds answer
       // to them, through kCapCaption or kCapText.
       c.SetText(v);
       return true;
     }},
    {L"Text", kCapText, [](const Control& c) -> std::optional<std::wstring> { return c.Text(); },
     [](Control& c, std::wstring_view v) {
       c.SetText(v);
       return true;
     }},
    {L"Checked", kCapChecked, [](const Control& c) -> std::optional<std::wstring> { return BoolText(c.Checked()); },
     [](Control& c, std::wstring_view v) {
       auto b = ParseBool(v);
       if (b) c.SetChecked(*b);
       return b.has_value();
     }},
    {L"MaxLength", kCapMaxLength,
     [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(c.MaxLength()); },
     [](Control& c, std::wstring_view v) {
       // MaxLength is an int, so it is parsed as a 32-bit integer, unlike the 64-bit position
       // values.
       auto n = ParseInt32(v);
       if (n) c.SetMaxLength(*n);
       return n.has_value();
     }},
    {L"ItemIndex", kCapItemIndex,
     [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(c.ItemIndex()); },
     [](Control& c, std::wstring_view v) {
       auto n = ParseInt32(v);
       if (n) c.SetItemIndex(*n);
       return n.has_value();
     }},
    {L"ReadOnly", kCapReadOnly, [](const Control& c) -> std::optional<std::wstring> { return BoolText(c.ReadOnly()); },
     [](Control& c, std::wstring_view v) {
       auto b = ParseBool(v);
       if (b) c.SetReadOnly(*b);
       return b.has_value();
     }},
    {L"Items.Text", kCapItems,
     [](const Control& c) -> std::optional<std::wstring> { return JoinLines(c.Items()) + L"\r\n"; },
     [](Control& c, std::wstring_view v) {
       // The getter above joins the items and adds one trailing line break. This setter splits the
       // given text back into item lines.
       c.SetItems(SplitLines(v));
       return true;
     }},
    {L"Position", kCapPosition,
     [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(c.Position()); },
     [](Control& c, std::wstring_view v) {
       // Position is int64_t, so the value is parsed as 64-bit.
       auto n = ParseInt64(v);
       if (n) c.SetPosition(*n);
       return n.has_value();
     }},
    {L"Progress", kCapPosition,  // the gauge's spelling
     [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(c.Position()); },
     [](Control& c, std::wstring_view v) {
       auto n = ParseInt64(v);
       if (n) c.SetPosition(*n);
       return n.has_value();
     }},
    {L"Min", kCapPosition, [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(c.Minimum()); },
     [](Control& c, std::wstring_view v) {
       auto n = ParseInt64(v);
       // Only the minimum changes; the current maximum is kept. For example, range 0..100 with
       // Min=10 calls SetRange(10, 100). Setting both ends takes two SetRange calls.
       if (n) c.SetRange(*n, c.Maximum());
       return n.has_value();
     }},
    {L"Max", kCapPosition, [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(c.Maximum()); },
     [](Control& c, std::wstring_view v) {
       auto n = ParseInt64(v);
       if (n) c.SetRange(c.Minimum(), *n);
       return n.has_value();
     }},
    {L"Color", 0, [](const Control& c) -> std::optional<std::wstring> { return ColorText(Base(c).color); },
     [](Control& c, std::wstring_view v) {
       auto color = ParseColor(v);
       // Unparsable colour text leaves the colour and ownColor untouched.
       if (!color) return false;
       Base(c).color = *color;
       // Marks the colour as the control's own. Background then uses it instead of showing the
       // parent's background.
       Base(c).ownColor = true;
       if (c.Window()) InvalidateRect(c.Window(), nullptr, TRUE);
       else Base(c).InvalidatePainted();
       return true;
     }},
    {L"Hint", 0, [](const Control& c) -> std::optional<std::wstring> { return c.Hint(); }, nullptr},
    {L"Tag", 0, [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(c.Tag()); }, nullptr},
    {L"Name", 0, [](const Control& c) -> std::optional<std::wstring> { return c.Name(); }, nullptr},
    {L"Left", 0, [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(Base(c).bounds.left); },
     [](Control& c, std::wstring_view v) {
       auto n = ParseInt32(v);
       if (!n) return false;
       // OffsetRect moves both edges, so the width is kept. Example: bounds {10,20,110,50} with
       // Left=30 shifts by 20 and gives {30,20,130,50}.
       RECT r = Base(c).bounds;
       OffsetRect(&r, *n - r.left, 0);
       MoveTo(c, r);
       return true;
     }},
    {L"Top", 0, [](const Control& c) -> std::optional<std::wstring> { return std::to_wstring(Base(c).bounds.top); },
     [](Control& c, std::wstring_view v) {
       auto n = ParseInt32(v);
       if (!n) return false;
       RECT r = Base(c).bounds;
       // Same as Left, but vertical: the height is kept while top and bottom shift together.
       OffsetRect(&r, 0, *n - r.top);
       MoveTo(c, r);
       return true;
     }},
    {L"Width", 0,
     [](const Control& c) -> std::optional<std::wstring> {
       // Width is not stored; it is derived from the edges. For example, {30,20,130,50} reads 100.
       return std::to_wstring(Base(c).bounds.right - Base(c).bounds.left);
     },
     [](Control& c, std::wstring_view v) {
       auto n = ParseInt32(v);
       // Negative sizes are rejected. The left edge stays put and only the right edge moves.
       if (!n || *n < 0) return false;
       RECT r = Base(c).bounds;
       r.right = r.left + *n;
       MoveTo(c, r);
       return true;
     }},
    {L"Height", 0,
     [](const Control& c) -> std::optional<std::wstring> {
       return std::to_wstring(Base(c).bounds.bottom - Base(c).bounds.top);
     },
     [](Control& c, std::wstring_view v) {
       auto n = ParseInt32(v);
       // Same rule as Width: a negative height is refused, and only the bottom edge moves.
       if (!n || *n < 0) return false;
       RECT r = Base(c).bounds;
       r.bottom = r.top + *n;
       MoveTo(c, r);
       return true;
     }},
    {L"Font.Style", 0, [](const Control& c) -> std::optional<std::wstring> { return FontStyleText(Base(c).font); },
     [](Control& c, std::wstring_view v) {
       // ParseFontStyle writes into the stored font only when it returns true. ApplyFont then
       // pushes the change to the window or repaints the painted area.
       if (!ParseFontStyle(v, Base(c).font)) return false;
       Base(c).ApplyFont();
       return true;
     }},
    {L"Font.Color", 0, [](const Control& c) -> std::optional<std::wstring> { return ColorText(Base(c).font.color); },
     [](Control& c, std::wstring_view v) {
       auto color = ParseColor(v);
       if (!color) return false;
       Base(c).font.color = *color;
       Base(c).ApplyFont();
       return true;
     }},
    {L"Font.Name", 0, [](const Control& c) -> std::optional<std::wstring> { return Base(c).font.name; },
     [](Control& c, std::wstring_view v) {
       // The name is stored unchecked. If CreateFontW later fails for it, DialogSite::Font hands
       // back the stock GUI font.
       Base(c).font.name = std::wstring(v);
       Base(c).ApplyFont();
       return true;
     }},
};

// The first name match decides. If the kind lacks every bit of that row's caps, the result is
// nullptr rather than a search for another row. Example: a label has only kCapCaption, so "Text"
// (kCapText) is not found and Property returns nullopt.
const PropertyRow* FindProperty(ControlKind kind, std::wstring_view name) {
  const unsigned caps = CapabilitiesOf(kind);
  for (const PropertyRow& row : kProperties)
    if (EqualsNoCase(row.name, name)) return (row.caps == 0 || (row.caps & caps)) ? &row : nullptr;
  return nullptr;
}

}  // namespace

// Case-insensitive linear scan over the class table. Unknown names give nullopt.
std::optional<ControlKind> KindOfClass(std::wstring_view className) {
  for (const KindRow& row : kKinds)
    if (EqualsNoCase(row.className, className)) return row.kind;
  return std::nullopt;
}

// The seven kinds listed are exactly the table rows built by MakeButton.
bool IsButtonKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::kButton: case ControlKind::kBitmapButton: case ControlKind::kSpeedButton:
    case ControlKind::kImageButton: case ControlKind::kGlassButton: case ControlKind::kGlassBackButton:
    case ControlKind::kGlassPngButton:
      return true;
    default:
      return false;
  }
}

namespace detail {

Factory FactoryOf(ControlKind kind) {
  // The form has no table row, so its factory is given here. Any other kind without a row gets
  // nullptr.
  if (kind == ControlKind::kForm) return MakeForm;
  const KindRow* row = RowOfKind(kind);
  return row ? row->make : nullptr;
}

unsigned CapabilitiesOf(ControlKind kind) {
  // Among the capability-gated properties, the form answers only to Caption.
  if (kind == ControlKind::kForm) return kCapCaption;
  const KindRow* row = RowOfKind(kind);
  return row ? row->caps : 0;
}

}  // namespace detail

// Reads the authored values from the form object. A missing Hint is empty, a missing Tag is 0, and
// a missing TabOrder is -1. Tag and TabOrder are narrowed to int with static_cast.
Control::Control(const FormObject& source, ControlKind kind, Control* parent)
    : source_(&source), kind_(kind), parent_(parent), name_(source.name), className_(source.className) {
  hint_ = TextProp(source, L"Hint").value_or(L"");
  tag_ = static_cast<int>(IntProp(source, L"Tag").value_or(0));
  tabOrder_ = static_cast<int>(IntProp(source, L"TabOrder").value_or(-1));
  // Precedence is Caption, then Text, then the joined Lines.Strings. For example, a memo with only
  // Lines.Strings gets its lines joined as its authored text.
  if (auto caption = TextProp(source, L"Caption")) authoredText_ = *caption;
  else if (auto text = TextProp(source, L"Text")) authoredText_ = *text;
  else if (source.Find(L"Lines.Strings")) authoredText_ = JoinLines(LinesProp(source, L"Lines.Strings"));
  authoredItems_ = LinesProp(source, L"Items.Strings");
}

// Gives nullopt when the name is unknown or the kind lacks the row's capability. Otherwise it
// returns the row getter's text.
std::optional<std::wstring> Control::Property(std::wstring_view name) const {
  const PropertyRow* row = FindProperty(kind_, name);
  if (!row) return std::nullopt;
  return row->get(*this);
}

// Hint and Tag are written here because their rows have no setter and the fields are private to
// Control. A Tag that does not parse returns false and keeps the old value.
bool Control::SetProperty(std::wstring_view name, std::wstring_view value) {
  if (EqualsNoCase(name, L"Hint")) {
    hint_ = std::wstring(value);
    return true;
  }
  if (EqualsNoCase(name, L"Tag")) {
    auto n = ParseInt32(value);
    if (n) tag_ = *n;
    return n.has_value();
  }
  const PropertyRow* row = FindProperty(kind_, name);
  // Short-circuits: an unknown name, a missing capability, or a row without a setter all give
  // false.
  return row && row->set && row->set(*this, value);
}

bool Control::Enabled() const {
  // A window's own enabled state wins. The flag is read only for controls painted by their parent.
  return window_ ? IsWindowEnabled(window_) != FALSE : Base(*this).enabledFlag;
}

void Control::SetEnabled(bool enabled) {
  // The flag is always updated, so a windowless control keeps the state it is painted with.
  Base(*this).enabledFlag = enabled;
  if (window_) EnableWindow(window_, enabled);
}

bool Control::Visible() const {
  // Tests the WS_VISIBLE style bit, not IsWindowVisible. A control on a hidden page or dialog
  // still reads True if it is itself shown.
  if (!window_) return Base(*this).shownFlag;
  return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Control::SetVisible(bool visible) {
  ControlBase& base = Base(*this);
  base.shownFlag = visible;
  // Child controls use SW_SHOWNA so showing them does not activate anything. The form itself uses
  // SW_SHOW. Windowless controls only record the flag and ask the parent to repaint.
  if (window_ && kind_ != ControlKind::kForm) ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
  else if (window_) ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
  else base.InvalidatePainted();
}

void Control::Focus() {
  // Does nothing for windowless, hidden or disabled controls.
  if (window_ && IsWindowVisible(window_) && IsWindowEnabled(window_)) SetFocus(window_);
}

bool Control::Focused() const {
  const HWND focus = GetFocus();
  // Also true when focus sits in a descendant window of the control.
  return window_ && focus && (focus == window_ || IsChild(window_, focus));
}

// Windowless controls read as empty here, and kinds with their own text override this.
std::wstring Control::Text() const { return window_ ? WindowText(window_) : std::wstring(); }

void Control::SetText(std::wstring_view text) {
  if (window_) SetWindowTextW(window_, std::wstring(text).c_str());
}

namespace detail {

// The parent's font and colour are copied first, so the authored Font and Color properties that
// follow override the inherited values rather than the reverse.
ControlBase::ControlBase(const ControlArgs& args) : Control(args.source, args.kind, args.parent), site(args.site) {
  const FormObject& o = args.source;
  ControlBase* parent = ParentBase();
  if (parent) {
    font = parent->font;
    color = parent->color;
  }
  ApplyFontProps(font, o, site.authoredDpi);
  if (auto c = ColorProp(o, L"Color")) {
    color = *c;
    ownColor = true;
  } else if (parent && !BoolProp(o, L"ParentColor").value_or(false)) {
    // Kinds whose face is a window colour unless they take their parent's.
    switch (args.kind) {
      // These text-entry and list kinds get kClWindow unless ParentColor is true, in which case
      // they keep the inherited colour. ownColor stays false either way.
      case ControlKind::kEdit: case ControlKind::kMemo: case ControlKind::kListBox: case ControlKind::kComboBox:
      case ControlKind::kMaskEdit: case ControlKind::kRichEdit: case ControlKind::kCheckListBox:
      case ControlKind::kTreeView: case ControlKind::kFileList: case ControlKind::kFolderList:
      case ControlKind::kDriveCombo: case ControlKind::kFilterCombo: case ControlKind::kShellTree:
      case ControlKind::kShellList: case ControlKind::kShellCombo: case ControlKind::kHtmlViewer:
        color = kClWindow;
        break;
      default:
        break;
    }
  }
  const int left = static_cast<int>(IntProp(o, L"Left").value_or(0));
  const int top = static_cast<int>(IntProp(o, L"Top").value_or(0));
  const int width = static_cast<int>(IntProp(o, L"Width").value_or(0));
  const int height = static_cast<int>(IntProp(o, L"Height").value_or(0));
  // The edges, not the sizes, are scaled, from left+width and top+height. Width and height are
  // later read back as differences of the scaled edges.
  bounds = {site.Px(left), site.Px(top), site.Px(left + width), site.Px(top + height)};
  isDefault = BoolProp(o, L"Default").value_or(false);
  isCancel = BoolProp(o, L"Cancel").value_or(false);
  align = TextProp(o, L"Align").value_or(L"");
  // Visible and Enabled default to true when absent.
  shownFlag = BoolProp(o, L"Visible").value_or(true);
  enabledFlag = BoolProp(o, L"Enabled").value_or(true);
}

// Walks up the ancestors to the nearest one that offers a child host, skipping parents that do
// not. It falls back to the dialog window. Bounds are in this window's client coordinates.
HWND ControlBase::ParentWindow() const {
  for (ControlBase* p = ParentBase(); p; p = p->ParentBase())
    if (HWND host = p->ChildHost()) return host;
  return site.dialog;
}

COLORREF ControlBase::Background() const {
  // A colour of its own, or no parent, means its own colour is used.
  if (ownColor || !ParentBase()) return ColorRef(color);
  // Labels, glow labels and painted controls show through to the parent's background, recursively
  // up to a control that answers with its own colour.
  if (Kind() == ControlKind::kLabel || Kind() == ControlKind::kGlowLabel || Painted()) return ParentBase()->Background();
  return ColorRef(color);
}

HWND ControlBase::CreateControlWindow(const wchar_t* windowClass, DWORD style, DWORD exStyle, std::wstring_view text) {
  // Style follows the stored flags, so state set before the window exists carries over.
  if (shownFlag) style |= WS_VISIBLE;
  if (!enabledFlag) style |= WS_DISABLED;
  // An authored TabStop overrides the kind's default either way. When it is absent, the style's
  // default is kept.
  if ((style & WS_TABSTOP) && !BoolProp(Source(), L"TabStop").value_or(true)) style &= ~WS_TABSTOP;
  if (!(style & WS_TABSTOP) && BoolProp(Source(), L"TabStop").value_or(false)) style |= WS_TABSTOP;
  // Each created window takes the next id from the site, so ids are unique within one dialog.
  const int id = site.nextId++;
  HWND window = CreateWindowExW(exStyle, windowClass, std::wstring(text).c_str(), style | WS_CHILD | WS_CLIPSIBLINGS,
                                bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                                ParentWindow(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), nullptr);
  // Throws with the control's name and class on failure, so no half-registered control remains.
  if (!window) ThrowLastError(L"Creating the control " + Name() + L" (" + ClassName() + L")");
  SetWindow(window);
  // Registration lets FromWindow map window messages back to this control.
  site.byWindow[window] = this;
  // This must follow SetWindow, because ApplyFont sends to Window() only when it is set.
  ApplyFont();
  return window;
}

void ControlBase::ApplyFont() {
  if (Window()) {
    // The font handle comes from the site's cache and is shared with every control using the same
    // key.
    SendMessageW(Window(), WM_SETFONT, reinterpret_cast<WPARAM>(site.Font(font)), TRUE);
    InvalidateRect(Window(), nullptr, TRUE);
  } else {
    InvalidatePainted();
  }
}

void ControlBase::InvalidatePainted() {
  HWND host = ParentWindow();
  // Bounds are in the host's client coordinates, so only this control's area is repainted.
  if (host) InvalidateRect(host, &bounds, TRUE);
}

std::wstring ControlBase::Caption(std::wstring_view fallbackName) const {
  // Gives the authored Caption if present, otherwise the caller's fallback name.
  if (auto caption = TextProp(Source(), L"Caption")) return *caption;
  return std::wstring(fallbackName);
}

// Fonts are cached by key. On failure the stock GUI font is returned without being cached, so it
// is never passed to DeleteObject in ReleaseGdi.
HFONT DialogSite::Font(const FontKey& key) {
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  HFONT font = CreateFontW(Px(key.height), 0, 0, 0, key.bold ? FW_BOLD : FW_NORMAL, key.italic, key.underline,
                           key.strikeOut, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, key.name.c_str());
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  else fonts.emplace(key, font);
  return font;
}

// One brush per colour, created on first use and kept until ReleaseGdi.
HBRUSH DialogSite::Brush(COLORREF color) {
  auto it = brushes.find(color);
  if (it != brushes.end()) return it->second;
  HBRUSH brush = CreateSolidBrush(color);
  brushes.emplace(color, brush);
  return brush;
}

ControlBase* DialogSite::FromWindow(HWND window) const {
  auto it = byWindow.find(window);
  return it == byWindow.end() ? nullptr : it->second;
}

// Deletes every cached font and brush and empties both caches. Handles given out earlier become
// invalid, so this belongs after the windows stop using them. Later calls create fresh objects.
void DialogSite::ReleaseGdi() {
  for (auto& [key, font] : fonts) DeleteObject(font);
  for (auto& [color, brush] : brushes) DeleteObject(brush);
  fonts.clear();
  brushes.clear();
}

// Lets a child draw its parent's client area as its own background.
void PaintParentBackground(HWND child, HDC dc) {
  HWND parent = GetParent(child);
  if (!parent) return;
  POINT origin{0, 0};
  MapWindowPoints(child, parent, &origin, 1);
  POINT old;
  // Shifts the child's DC by the child's position in the parent, so the parent draws its own
  // coordinates in the right place. Example: a child at (12,30) offsets the viewport by (-12,-30).
  OffsetViewportOrgEx(dc, -origin.x, -origin.y, &old);
  SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  // Restores the DC's original origin so the child's own painting is not shifted.
  SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

}  // namespace detail
}  // namespace qv::dialogs
