// Inside the control layer: what every kind shares (its bounds, font, colour,
// the window it lives in), what the dialog window offers the kinds (fonts,
// brushes, ids, the map from windows to controls), and one factory per kind
// family for the class table in Controls.cpp. Nothing outside src/dialogs
// includes this.
#pragma once

#include "dialogs/Controls.h"

#include <commctrl.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::dialogs::detail {

// ---- Reading authored properties (never throwing: a value of the wrong type
// counts as absent, so an odd file shows defaults instead of failing).
std::optional<int64_t> IntProp(const FormObject& o, std::wstring_view name);
std::optional<bool> BoolProp(const FormObject& o, std::wstring_view name);
std::optional<std::wstring> TextProp(const FormObject& o, std::wstring_view name);  // string or identifier
std::vector<std::wstring> LinesProp(const FormObject& o, std::wstring_view name);    // ('a' 'b') lists
std::optional<std::vector<std::wstring>> SetProp(const FormObject& o, std::wstring_view name);
const std::vector<uint8_t>* BinaryProp(const FormObject& o, std::wstring_view name);

// Colours keep the toolkit's raw value (system colours are flagged in the
// high byte) so that a rule reads back "clRed", not a number.
std::optional<int64_t> ParseColor(std::wstring_view text);  // clXxx, $hex, decimal
std::optional<int64_t> ColorProp(const FormObject& o, std::wstring_view name);
COLORREF ColorRef(int64_t raw);
std::wstring ColorText(int64_t raw);
inline constexpr int64_t kClBtnFace = 0xFF00000F;
inline constexpr int64_t kClWindow = 0xFF000005;
inline constexpr int64_t kClWindowText = 0xFF000008;
inline constexpr int64_t kClNone = 0x1FFFFFFF;

struct FontKey {
  std::wstring name = L"MS Shell Dlg 2";
  int height = -11;  // pixels at the form's authored resolution, negative: character height
  bool bold = false, italic = false, underline = false, strikeOut = false;
  int64_t color = kClWindowText;
  bool operator<(const FontKey& o) const;
};
void ApplyFontProps(FontKey& font, const FormObject& o, int authoredDpi);
std::wstring FontStyleText(const FontKey& font);
bool ParseFontStyle(std::wstring_view text, FontKey& font);  // "[fsBold,fsItalic]"

// Lines joined the way the controls show them.
std::wstring JoinLines(const std::vector<std::wstring>& lines);
std::vector<std::wstring> SplitLines(std::wstring_view text);
std::wstring WindowText(HWND window);

class ControlBase;

// What the dialog window offers the controls while it builds and runs.
struct DialogSite {
  HWND dialog = nullptr;
  int dpi = 96;          // the system's
  int authoredDpi = 96;  // the form's PixelsPerInch
  std::wstring folder;   // relative picture paths
  int nextId = 1000;     // control ids; below this IDOK/IDCANCEL keep their meaning
  std::unordered_map<HWND, ControlBase*> byWindow;
  std::map<FontKey, HFONT> fonts;
  std::map<COLORREF, HBRUSH> brushes;

  int Px(int authored) const { return MulDiv(authored, dpi, authoredDpi); }
  HFONT Font(const FontKey& key);
  HBRUSH Brush(COLORREF color);
  ControlBase* FromWindow(HWND window) const;
  void ReleaseGdi();
};

struct ControlArgs {
  const FormObject& source;
  ControlKind kind;
  Control* parent;
  DialogSite& site;
};

// The shared part of every kind. Kinds that are windows create them in
// Build(); kinds painted by their container (image, shape, bevel) have no
// window and paint in Paint().
class ControlBase : public Control {
public:
  explicit ControlBase(const ControlArgs& args);

  DialogSite& site;
  RECT bounds{};  // pixels, in the container's client area
  FontKey font;
  int64_t color = kClBtnFace;
  bool ownColor = false;  // Color authored (not inherited from the parent)
  bool shownFlag = true, enabledFlag = true;  // for painted kinds
  bool isDefault = false, isCancel = false;
  std::wstring align;  // alTop, alClient, ...

  // Creation, after the parent exists; Finish() runs once every control exists.
  virtual void Build() {}
  virtual void Finish() {}
  // The window children are created in; null for kinds that hold none.
  virtual HWND ChildHost() const { return nullptr; }
  // Notifications from the control's own window, routed by the dialog.
  virtual void OnCommand(UINT /*code*/) {}
  virtual LRESULT OnNotify(NMHDR& /*header*/) { return 0; }
  virtual void OnScroll() {}
  virtual bool OnDrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }
  // Painted kinds: draw into the container's device context.
  virtual void Paint(HDC /*dc*/) {}
  virtual bool Painted() const { return false; }
  // Static-like windows that show their container's background through.
  virtual bool SeeThrough() const { return false; }

  HWND ParentWindow() const;
  COLORREF Background() const;  // own colour, or the container's
  COLORREF TextColor() const { return ColorRef(font.color); }
  ControlBase* ParentBase() const { return static_cast<ControlBase*>(Parent()); }
  HWND CreateControlWindow(const wchar_t* windowClass, DWORD style, DWORD exStyle, std::wstring_view text);
  void ApplyFont();
  void FireClick() {
    if (onClick) onClick(*this);
  }
  void FireChange() {
    if (onChange) onChange(*this);
  }
  void InvalidatePainted();  // repaint a painted kind's area in its container
  std::wstring Caption(std::wstring_view fallbackName = {}) const;  // authored Caption
};

// Pictures decoded through the system's imaging codecs (PNG, BMP, JPEG, ICO,
// GIF) into a 32-bit premultiplied bitmap; nullptr when not recognised.
HBITMAP DecodePicture(const uint8_t* bytes, size_t size);
HBITMAP DecodePictureFile(const std::wstring& path);
// The toolkit's stored picture: a class name prefixed blob; nullptr when no
// recognisable image lies inside.
HBITMAP DecodeStoredPicture(const std::vector<uint8_t>& data);

// Paints the container's background (colour and painted kinds) into a child's
// device context, so labels and check boxes show what lies beneath them.
void PaintParentBackground(HWND child, HDC dc);

// Factories, one per family; the kind tells a family's classes apart.
using Factory = std::unique_ptr<ControlBase> (*)(const ControlArgs&);
std::unique_ptr<ControlBase> MakeLabel(const ControlArgs&);        // label, static text, glow label
std::unique_ptr<ControlBase> MakeEdit(const ControlArgs&);         // edit, masked edit
std::unique_ptr<ControlBase> MakeMemo(const ControlArgs&);
std::unique_ptr<ControlBase> MakeRichEdit(const ControlArgs&);     // rich edit, HTML viewer
std::unique_ptr<ControlBase> MakeFlashFrame(const ControlArgs&);
std::unique_ptr<ControlBase> MakeButton(const ControlArgs&);       // every push-button kind
std::unique_ptr<ControlBase> MakeCheckBox(const ControlArgs&);
std::unique_ptr<ControlBase> MakeRadioButton(const ControlArgs&);
std::unique_ptr<ControlBase> MakeListBox(const ControlArgs&);
std::unique_ptr<ControlBase> MakeComboBox(const ControlArgs&);     // combo, filter combo
std::unique_ptr<ControlBase> MakeCheckListBox(const ControlArgs&);
std::unique_ptr<ControlBase> MakeTreeView(const ControlArgs&);
std::unique_ptr<ControlBase> MakeFileList(const ControlArgs&);     // file list, shell list
std::unique_ptr<ControlBase> MakeFolderList(const ControlArgs&);
std::unique_ptr<ControlBase> MakeDriveCombo(const ControlArgs&);   // drive combo, shell combo
std::unique_ptr<ControlBase> MakeShellTree(const ControlArgs&);
std::unique_ptr<ControlBase> MakeContainer(const ControlArgs&);    // panel, group box, glass frame, form shape, tab sheet
std::unique_ptr<ControlBase> MakePageControl(const ControlArgs&);
std::unique_ptr<ControlBase> MakeProgressBar(const ControlArgs&);  // progress bar, gauge
std::unique_ptr<ControlBase> MakeTrackBar(const ControlArgs&);
std::unique_ptr<ControlBase> MakeUpDown(const ControlArgs&);
std::unique_ptr<ControlBase> MakeAnimation(const ControlArgs&);
std::unique_ptr<ControlBase> MakeImage(const ControlArgs&);        // image, glass PNG image
std::unique_ptr<ControlBase> MakeShape(const ControlArgs&);
std::unique_ptr<ControlBase> MakeBevel(const ControlArgs&);
std::unique_ptr<ControlBase> MakeForm(const ControlArgs&);

Factory FactoryOf(ControlKind kind);
void AttachForm(ControlBase& form, HWND window);  // the form's window is the dialog's

// Property capabilities of a kind, for the rules' property names.
enum Capability : unsigned {
  kCapCaption = 1, kCapText = 2, kCapChecked = 4, kCapMaxLength = 8, kCapItemIndex = 16,
  kCapReadOnly = 32, kCapPosition = 64, kCapItems = 128,
};
unsigned CapabilitiesOf(ControlKind kind);

// The container window class (form, panels, group boxes, tab sheets): paints
// its background, frame and painted kinds, hands notifications of its
// children to them. Registered once.
const wchar_t* ContainerClass();
const wchar_t* DialogClass();
LRESULT RouteChildMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

}  // namespace qv::dialogs::detail
