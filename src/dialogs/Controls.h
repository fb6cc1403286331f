// The control layer: a dialog window built from a form tree, one Win32 or
// common control per control of the form. The 44 control kinds a dialog file
// may use map to their classes through one table (class name -> kind ->
// factory); a kind is one row and one small class.
//
// This layer knows nothing of variables, tags or rules: it builds windows,
// exposes each control's state in the toolkit's own property spelling (for
// the rules) and through typed accessors (for the bindings), and reports
// user actions through the callbacks the dialog host installs. Everything
// here runs on the main thread.
#pragma once

#include "dialogs/FormTree.h"

#include <windows.h>
#include <commctrl.h>  // HIMAGELIST

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dialogs {

// The control kinds a dialog file may contain.
enum class ControlKind {
  kLabel, kEdit, kMemo, kButton, kCheckBox, kRadioButton, kListBox, kComboBox, kGroupBox, kPanel,
  kBitmapButton, kSpeedButton, kMaskEdit, kImage, kShape, kBevel, kStaticText, kGauge, kPageControl,
  kTabSheet, kRichEdit, kTrackBar, kProgressBar, kUpDown, kAnimation, kCheckListBox, kTreeView,
  kHtmlViewer, kFileList, kFolderList, kDriveCombo, kFilterCombo, kShellTree, kShellList, kShellCombo,
  kFlashFrame, kFormShape, kImageButton, kGlassFrame, kGlowLabel, kGlassButton, kGlassPngImage,
  kGlassBackButton, kGlassPngButton,
  kForm,  // the dialog itself
};

// The kind of a class name ("TButton", "TRzCheckList", ...), compared
// without regard to case; nullopt for a class that is not one of the kinds.
std::optional<ControlKind> KindOfClass(std::wstring_view className);

// Families, for the host's handlers.
bool IsButtonKind(ControlKind kind);  // push, bitmap, speed, image and the glass buttons

enum class ProgressState { kNormal, kError, kPaused };

// One control of a dialog. The base class carries what every kind has; the
// kinds add the accessors below, which do nothing (or return empty values)
// where a kind has no such state.
class Control {
public:
  virtual ~Control() = default;

  const std::wstring& Name() const { return name_; }
  const std::wstring& ClassName() const { return className_; }
  ControlKind Kind() const { return kind_; }
  int Tag() const { return tag_; }
  const std::wstring& Hint() const { return hint_; }  // as authored
  int TabOrder() const { return tabOrder_; }
  const FormObject& Source() const { return *source_; }
  HWND Window() const { return window_; }  // nullptr for controls painted by their parent

  // Properties in the toolkit's spelling, for the rules: "Enabled",
  // "Visible", "Caption", "Text", "Checked", "MaxLength", "ItemIndex",
  // "ReadOnly", "Position", "Color", ... Booleans read "True"/"False"
  // (and are set from either, any case); integers read as decimal text.
  // nullopt / false: the control has no such property (or the value does
  // not fit it).
  virtual std::optional<std::wstring> Property(std::wstring_view name) const;
  virtual bool SetProperty(std::wstring_view name, std::wstring_view value);

  bool Enabled() const;
  void SetEnabled(bool enabled);
  bool Visible() const;
  void SetVisible(bool visible);
  void Focus();
  bool Focused() const;

  // Caption (labels, buttons, boxes, panels, the form) or text (edits,
  // memos, combos). Line breaks are "\r\n".
  virtual std::wstring Text() const;
  virtual void SetText(std::wstring_view text);
  // The authored caption or text (the template), and authored item lines.
  std::wstring AuthoredText() const { return authoredText_; }
  const std::vector<std::wstring>& AuthoredItems() const { return authoredItems_; }

  // Check box, radio button.
  virtual bool Checked() const { return false; }
  virtual void SetChecked(bool) {}

  // Edits, memos, rich edits.
  virtual int MaxLength() const { return 0; }  // 0: no limit set
  virtual void SetMaxLength(int) {}
  virtual bool ReadOnly() const { return false; }
  virtual void SetReadOnly(bool) {}
  virtual bool HasVerticalScrollBar() const { return false; }
  virtual void FitScrollBars() {}

  // List box, combo box, check-list box.
  virtual std::vector<std::wstring> Items() const { return {}; }
  virtual void SetItems(const std::vector<std::wstring>&) {}
  virtual int ItemIndex() const { return -1; }
  virtual void SetItemIndex(int) {}
  virtual bool ItemSelected(int) const { return false; }
  virtual void SetItemSelected(int, bool) {}
  virtual bool ItemChecked(int) const { return false; }
  virtual void SetItemChecked(int, bool) {}
  virtual bool DropDownList() const { return false; }  // combo with a fixed list

  // Progress bar, gauge, track bar, up-down.
  virtual int64_t Position() const { return 0; }
  virtual void SetPosition(int64_t) {}
  virtual void SetRange(int64_t /*minimum*/, int64_t /*maximum*/) {}
  virtual int64_t Minimum() const { return 0; }
  virtual int64_t Maximum() const { return 100; }
  virtual void SetMarquee(bool) {}
  virtual void SetProgressState(ProgressState) {}

  // Tree view: nodes are opaque handles; nullptr is the root.
  using Node = void*;
  virtual void ClearNodes() {}
  virtual Node AddNode(Node /*parent*/, std::wstring_view /*text*/, int /*image*/ = -1) { return nullptr; }
  virtual void SetNodeImage(Node, int) {}
  virtual void SetNodeText(Node, std::wstring_view) {}
  virtual std::wstring NodeText(Node) const { return {}; }
  virtual Node NodeParent(Node) const { return nullptr; }
  virtual Node SelectedNode() const { return nullptr; }
  virtual void SelectNode(Node) {}
  virtual void ExpandAll() {}
  virtual std::vector<Node> AllNodes() const { return {}; }
  // Image list of the tree (component state pictures), owned by the caller.
  virtual void SetImageList(HIMAGELIST) {}

  // Image: loads a picture file (PNG, BMP, JPEG, ICO through WIC).
  virtual bool LoadPicture(const std::wstring&) { return false; }

  // Folder and drive choosers: the folder shown (a drive root for drives).
  virtual std::wstring Folder() const { return {}; }
  virtual void SetFolder(const std::wstring&) {}

  // Rich edit and HTML viewer: loads an RTF or text file; false when it
  // cannot be read.
  virtual bool LoadFile(const std::wstring&) { return false; }

  // Callbacks the dialog host installs (and clears when it releases the
  // bindings). Click: buttons, labels, images, shapes, check boxes, radio
  // buttons, list clicks. Change: text, selection, position, folder.
  // CheckChange: a tick in a check-list box (item index). NodeImageClick:
  // a mouse click on the selected tree node's image, or the context-menu key.
  std::function<void(Control&)> onClick;
  std::function<void(Control&)> onChange;
  std::function<void(Control&, int)> onCheckChange;
  std::function<void(Control&)> onNodeImageClick;
  std::function<void(Control&)> onKeyUp;

  Control* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Control>>& Children() const { return children_; }

protected:
  Control(const FormObject& source, ControlKind kind, Control* parent);
  void SetWindow(HWND window) { window_ = window; }

private:
  friend class Dialog;
  const FormObject* source_;
  ControlKind kind_;
  Control* parent_;
  std::wstring name_, className_, hint_, authoredText_;
  std::vector<std::wstring> authoredItems_;
  int tag_ = 0;
  int tabOrder_ = 0;
  HWND window_ = nullptr;
  std::vector<std::unique_ptr<Control>> children_;
};

// A dialog window built from a form tree: hidden until shown, not
// resizable by the user, its own taskbar button (application-window style),
// sized from the file at 96 dpi and scaled to the system DPI.
class Dialog {
public:
  // Builds the window and every control. `folder` resolves relative
  // picture paths. Throws Error (naming the class) when the form holds a
  // control class that is not one of the kinds, or a window cannot be made.
  static std::unique_ptr<Dialog> Create(FormObject form, const std::wstring& folder);
  ~Dialog();

  HWND Window() const;
  Control& Form();  // the form itself, kind kForm: caption, size, colour
  // Every control below the form, depth first in file order.
  std::vector<Control*> Controls() const;
  // By name, compared without regard to case; the form by its own name too.
  Control* Find(std::wstring_view name) const;
  const FormObject& Tree() const;

  // Window events the host handles. CloseQuery: the close button or Alt+F4;
  // return true to let it close. KeyDown: every key the dialog sees first
  // (keyboard preview); return true when handled. SysCommand: system menu
  // commands the dialog does not know (the About item). Timer: WM_TIMER.
  std::function<bool()> onCloseQuery;
  std::function<bool(UINT vk)> onKeyDown;
  std::function<void(UINT id)> onSysCommand;
  std::function<void(UINT_PTR id)> onTimer;
  std::function<void()> onActivate;

private:
  Dialog();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Routes a message through the dialogs' keyboard handling (tab order, default
// and cancel buttons, arrow keys to onKeyDown). True when it was consumed.
// The wait loop calls it for every message before dispatching.
bool PreTranslateDialogMessage(MSG& message);

}  // namespace qv::dialogs
