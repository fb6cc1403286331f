// Preparation of a pooled dialog and the handlers of its controls: each
// control is bound to the variable its hint names and plays the role its tag
// declares; every user change goes to the variable at once and is followed
// by the refresh passes.
#include "dialogs/DialogHost.h"

#include "bootstrap/Session.h"
#include "common/Files.h"
#include "common/Text.h"
#include "dialogs/Destination.h"
#include "dialogs/MessageBoxes.h"
#include "interpreter/Expansion.h"
#include "interpreter/Progress.h"
#include "interpreter/VariableStore.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>

namespace qv::dialogs {

namespace {

constexpr int kMaxMemoText = 1048576;
constexpr int kReadToEnd = 2147483647;
constexpr std::wstring_view kEngineSuffix = L" - Quorvane Wizard";
constexpr wchar_t kCancelQuestion[] = L"Are you sure you want to cancel?";

Variables& Store() { return *Pool().variables; }
const Session& RunSession() { return *Pool().session; }
bool Silent() { return Pool().session && Pool().session->silent; }

bool Busy(const TPoolTemplate& host) { return host.preparing || host.refreshing; }

std::wstring HintVariable(const Control& control) { return UpperCase(ReadVariableName(control.Hint())); }

// The bound variable's expanded value, or nullopt when the control has no
// hint or the variable does not exist.
std::optional<std::wstring> BoundValue(const Control& control) {
  if (control.Hint().empty()) return std::nullopt;
  std::wstring value = LookupBoundVariable(Store(), control.Hint(), kUndefinedToken);
  if (value == kUndefinedToken) return std::nullopt;
  return value;
}

void SetBound(const Control& control, std::wstring_view value, std::wstring_view source) {
  if (control.Hint().empty()) return;
  Store().Set(HintVariable(control), value, source);
}

std::vector<std::wstring> SplitLines(std::wstring_view text) {
  std::vector<std::wstring> lines;
  const std::wstring breaks = NewlineTokensToBreaks(text);
  std::wstring_view rest = breaks;
  while (true) {
    const size_t end = rest.find(L"\r\n");
    lines.emplace_back(rest.substr(0, end));
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return lines;
}

std::wstring JoinNewlineTokens(const std::vector<std::wstring>& items) {
  std::wstring joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) joined += kNewlineToken;
    joined += items[i];
  }
  return joined;
}

bool Contains(const std::vector<std::wstring>& lines, const std::wstring& item) {
  return std::find(lines.begin(), lines.end(), item) != lines.end();
}

// Authored item lines expanded, empty ones dropped.
std::vector<std::wstring> ExpandedItems(const Control& control) {
  std::vector<std::wstring> items;
  for (const std::wstring& item : control.AuthoredItems()) {
    std::wstring expanded = Store().Expand(item);
    if (!expanded.empty()) items.push_back(std::move(expanded));
  }
  return items;
}

bool IsFolderChooser(ControlKind kind) {
  switch (kind) {
    case ControlKind::kFileList:
    case ControlKind::kFolderList:
    case ControlKind::kDriveCombo:
    case ControlKind::kShellTree:
    case ControlKind::kShellList:
    case ControlKind::kShellCombo: return true;
    default: return false;
  }
}

std::optional<std::wstring> ReadTextFile(const std::wstring& path) {
  try {
    std::string bytes = ReadWholeFile(path);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf8ToWide(bytes.substr(3));
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                           nullptr, 0);
    if (length > 0 || bytes.empty()) return Utf8ToWide(bytes);
    // Not UTF-8: the system's code page, as a plain text editor writes it.
    std::wstring text(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        static_cast<int>(text.size()));
    return text;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The readme (tag 1) or licence (tag 2) of a memo or rich edit.
void LoadSupportText(Control& control, bool rich) {
  const std::wstring base = control.Tag() == 2 ? L"license" : L"readme";
  const std::wstring lang = DialogSeams().languageSuffix();
  const std::wstring& support = Pool().SupportFolder();
  std::vector<std::wstring> names;
  const auto add = [&](const wchar_t* extension) {
    if (!lang.empty()) names.push_back(base + L"." + lang + extension);
    names.push_back(base + extension);
  };
  if (rich) add(L".rtf");
  add(L".txt");
  for (const std::wstring& name : names) {
    const std::wstring path = support + name;
    if (!FileExists(path)) continue;
    if (rich && control.LoadFile(path)) return;
    if (auto text = ReadTextFile(path)) {
      control.SetText(*text);
      return;
    }
  }
  const std::wstring langPart = base + L"." + lang;
  std::wstring placeholder;
  if (rich)
    placeholder = L"Add a " + langPart + L".rtf or " + base + L".rtf, or " + langPart + L".txt or " + base +
                  L".txt file to your project as a support file/creative to display it here.";
  else
    placeholder = L"Add a " + langPart + L".txt or " + base +
                  L".txt file to your project as a support file/creative to display it here.";
  control.SetText(placeholder);
}

// --- Read-to-end watcher

LRESULT CALLBACK ReadToEndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  if (message == WM_KEYDOWN || message == WM_VSCROLL || message == WM_MOUSEWHEEL) {
    auto* host = reinterpret_cast<TPoolTemplate*>(data);
    Control* control = host->watchedMemo && host->watchedMemo->Window() == window         ? host->watchedMemo
                       : host->watchedRichEdit && host->watchedRichEdit->Window() == window ? host->watchedRichEdit
                                                                                           : nullptr;
    SCROLLINFO info{sizeof(info), SIF_ALL};
    if (control && GetScrollInfo(window, SB_VERT, &info)) {
      const int left = info.nMax - info.nPos;
      if ((left < 0 || left <= static_cast<int>(info.nPage)) && control->MaxLength() != kReadToEnd) {
        control->SetMaxLength(kReadToEnd);
        EvaluateRules(*host);
      }
    }
  }
  return result;
}

constexpr UINT_PTR kWatcherId = 0x5151;

void InstallWatcher(TPoolTemplate& host, Control& control, Control*& slot) {
  if (slot || !control.ReadOnly()) return;
  slot = &control;
  if (!control.HasVerticalScrollBar()) {
    control.SetMaxLength(kReadToEnd);
    return;
  }
  if (control.Window()) SetWindowSubclass(control.Window(), ReadToEndProc, kWatcherId, reinterpret_cast<DWORD_PTR>(&host));
}

void RemoveWatcher(Control*& slot) {
  if (slot && slot->Window()) RemoveWindowSubclass(slot->Window(), ReadToEndProc, kWatcherId);
  slot = nullptr;
}

// --- Value handlers

void MoveFocusOn(TPoolTemplate& host, const Control& from) {
  for (Control* other : host.dialog->Controls())
    if (other->Parent() == from.Parent() && other->TabOrder() == from.TabOrder() + 1 && other->Enabled()) {
      other->Focus();
      return;
    }
}

// The value a control writes into its variable, by kind.
std::optional<std::wstring> ControlValue(Control& control) {
  switch (control.Kind()) {
    case ControlKind::kEdit:
    case ControlKind::kMaskEdit:
    case ControlKind::kComboBox:
    case ControlKind::kFileList: return control.Text();
    case ControlKind::kMemo:
    case ControlKind::kRichEdit: return BreaksToNewlineTokens(control.Text());
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: return std::wstring(control.Checked() ? L"TRUE" : L"FALSE");
    case ControlKind::kListBox: {
      std::vector<std::wstring> chosen;
      const auto items = control.Items();
      for (size_t i = 0; i < items.size(); ++i)
        if (control.ItemSelected(static_cast<int>(i))) chosen.push_back(items[i]);
      return JoinNewlineTokens(chosen);
    }
    case ControlKind::kCheckListBox: {
      std::vector<std::wstring> chosen;
      const auto items = control.Items();
      for (size_t i = 0; i < items.size(); ++i)
        if (control.ItemChecked(static_cast<int>(i))) chosen.push_back(items[i]);
      return JoinNewlineTokens(chosen);
    }
    case ControlKind::kTrackBar: return std::to_wstring(control.Position());
    case ControlKind::kTreeView: {
      Control::Node node = control.SelectedNode();
      return node ? control.NodeText(node) : std::wstring();
    }
    case ControlKind::kFolderList:
    case ControlKind::kShellTree:
    case ControlKind::kShellCombo: return control.Folder();
    case ControlKind::kDriveCombo: {
      const std::wstring folder = control.Folder();
      if (folder.empty()) return std::nullopt;
      return folder.substr(0, 1) + L":\\";
    }
    case ControlKind::kShellList: {
      const std::wstring item = control.Text();
      if (item.empty() || FolderExists(item)) return std::nullopt;
      return item;
    }
    default: return std::nullopt;
  }
}

void ValueChanged(TPoolTemplate& host, Control& control, std::wstring_view handler) {
  if (Busy(host)) return;
  if (control.Kind() == ControlKind::kRadioButton) {
    // Every radio button of the dialog reports its own state.
    for (Control* radio : host.dialog->Controls())
      if (radio->Kind() == ControlKind::kRadioButton && !radio->Hint().empty())
        SetBound(*radio, radio->Checked() ? L"TRUE" : L"FALSE", handler);
  } else if (auto value = ControlValue(control)) {
    SetBound(control, *value, handler);
  }
  if (control.Tag() == 1 && IsFolderChooser(control.Kind())) {
    const std::wstring folder =
        control.Kind() == ControlKind::kFileList ? control.Folder() : ControlValue(control).value_or(control.Folder());
    FillDestinationEdits(host, folder);
  }
  if ((control.Kind() == ControlKind::kEdit || control.Kind() == ControlKind::kMaskEdit) && control.MaxLength() > 0 &&
      static_cast<int>(control.Text().size()) >= control.MaxLength() && control.Focused())
    MoveFocusOn(host, control);
  if (control.Tag() == 1 && control.Kind() == ControlKind::kTreeView) ComponentTreeSelectionChanged(host, control);
  if (control.Tag() == 1 && control.Kind() == ControlKind::kCheckListBox) {
    const int index = control.ItemIndex();
    const auto items = control.Items();
    if (index >= 0 && static_cast<size_t>(index) < items.size()) host.selectedComponent = items[index];
  }
  RefreshPasses(host);
}

const wchar_t* ChangeHandlerName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kEdit: return L"Edit1Change";
    case ControlKind::kMaskEdit: return L"MaskEdit1Change";
    case ControlKind::kMemo: return L"Memo1Change";
    case ControlKind::kRichEdit: return L"RichEdit1Change";
    case ControlKind::kCheckBox: return L"CheckBox1Click";
    case ControlKind::kRadioButton: return L"RadioButton1Click";
    case ControlKind::kComboBox: return L"ComboBox1Change";
    case ControlKind::kListBox: return L"ListBox1Click";
    case ControlKind::kCheckListBox: return L"CheckListBox1Click";
    case ControlKind::kTrackBar: return L"TrackBar1Change";
    case ControlKind::kTreeView: return L"TreeView1Change";
    case ControlKind::kFileList: return L"FileListBox1Change";
    case ControlKind::kFolderList: return L"DirectoryListBox1Change";
    case ControlKind::kDriveCombo: return L"DriveComboBox1Change";
    case ControlKind::kShellTree: return L"PTShellTree1Change";
    case ControlKind::kShellList: return L"PTShellList1Change";
    case ControlKind::kShellCombo: return L"PTShellCombo1Change";
    default: return nullptr;
  }
}

void CheckChanged(TPoolTemplate& host, Control& control) {
  if (Busy(host)) return;
  if (control.Tag() == 1) {
    ComponentCheckChanged(host, control);
  }
  if (!control.Hint().empty()) SetBound(control, *ControlValue(control), L"CheckListBox1ClickCheck");
  RefreshPasses(host);
}

// Runs the change handler a control has, as if the user had changed it.
void RunChangeHandler(Control& control) {
  if (control.onChange) control.onChange(control);
}

// --- Preparation by kind

void PrepareFolderChooser(TPoolTemplate& host, Control& control) {
  const std::optional<std::wstring> bound = BoundValue(control);
  const std::wstring& start = host.destinationStart;
  switch (control.Kind()) {
    case ControlKind::kFileList:
    case ControlKind::kShellList:
      if (bound && FolderExists(FolderOf(*bound))) control.SetFolder(FolderOf(*bound));
      if (control.Tag() == 1 && !start.empty() && FolderExists(start)) control.SetFolder(start);
      break;
    case ControlKind::kFolderList:
    case ControlKind::kShellTree:
      if (bound && FolderExists(*bound)) control.SetFolder(*bound);
      if (control.Tag() == 1 && !start.empty()) {
        if (FolderExists(start)) control.SetFolder(start);
        else if (FolderExists(FolderOf(start))) control.SetFolder(FolderOf(start));
      }
      break;
    case ControlKind::kDriveCombo:
    case ControlKind::kShellCombo:
      if (bound && bound->size() >= 2 && (*bound)[1] == L':' && FolderExists(bound->substr(0, 2) + L"\\"))
        control.SetFolder(bound->substr(0, 2) + L"\\");
      if (control.Tag() == 1 && start.size() >= 2 && start[1] == L':') control.SetFolder(start.substr(0, 2) + L"\\");
      break;
    default: break;
  }
  const wchar_t* handler = ChangeHandlerName(control.Kind());
  control.onChange = [&host, handler](Control& c) { ValueChanged(host, c, handler); };
}

// PROGRESS as a position 0 … 100: a text that is no number fills the bar.
int64_t ProgressPercent(const std::wstring& text) {
  const auto value = ParseInt64(text);
  if (!value) return 100;
  return std::clamp<int64_t>(*value, 0, 100);
}

void PrepareEdit(TPoolTemplate& host, Control& control) {
  control.SetText(Store().Expand(CaptionTemplate(host, control)));
  if (auto bound = BoundValue(control)) control.SetText(CollapseBackslashes(*bound));
  if (control.Text().empty()) {
    static constexpr const wchar_t* kDefaults[] = {L"$STARTMENU$", L"$TARGETDIR$", L"$USERNAME$", L"$USERCOMPANY$"};
    if (control.Tag() >= 1 && control.Tag() <= 4) control.SetText(Store().Expand(kDefaults[control.Tag() - 1]));
  }
  if (control.Kind() == ControlKind::kEdit && control.Tag() == 2 && control.Window())
    SHAutoComplete(control.Window(), SHACF_FILESYS_DIRS);
  const wchar_t* handler = ChangeHandlerName(control.Kind());
  control.onChange = [&host, handler](Control& c) { ValueChanged(host, c, handler); };
  if (control.Kind() == ControlKind::kMaskEdit)
    control.onKeyUp = [&host](Control& c) {
      DWORD start = 0, end = 0;
      if (c.Window()) SendMessageW(c.Window(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      if (start == end && c.MaxLength() > 0 && static_cast<int>(c.Text().size()) >= c.MaxLength()) MoveFocusOn(host, c);
    };
}

void PrepareTextBox(TPoolTemplate& host, Control& control) {
  const bool rich = control.Kind() == ControlKind::kRichEdit;
  if (auto bound = BoundValue(control))
    control.SetText(NewlineTokensToBreaks(CollapseBackslashes(*bound)));
  else
    control.SetText(Store().Expand(CaptionTemplate(host, control)));
  if (control.Tag() == 1 || control.Tag() == 2) {
    LoadSupportText(control, rich);
    if (control.MaxLength() < kMaxMemoText) control.SetMaxLength(kMaxMemoText);
  }
  control.FitScrollBars();
  if (!control.Hint().empty()) {
    const wchar_t* handler = ChangeHandlerName(control.Kind());
    control.onChange = [&host, handler](Control& c) { ValueChanged(host, c, handler); };
  }
  InstallWatcher(host, control, rich ? host.watchedRichEdit : host.watchedMemo);
}

void PrepareList(TPoolTemplate& host, Control& control) {
  const std::optional<std::wstring> bound = BoundValue(control);
  const ControlKind kind = control.Kind();
  if (kind == ControlKind::kCheckListBox && control.Tag() == 1) {
    FillComponentCheckList(host, control);
  } else {
    const std::vector<std::wstring> items = ExpandedItems(control);
    control.SetItems(items);
    if (bound) {
      if (kind == ControlKind::kComboBox) {
        if (control.DropDownList()) {
          for (size_t i = 0; i < items.size(); ++i)
            if (EqualsNoCase(items[i], *bound)) {
              control.SetItemIndex(static_cast<int>(i));
              break;
            }
        } else {
          control.SetText(*bound);
        }
      } else {
        const std::vector<std::wstring> lines = SplitLines(*bound);
        for (size_t i = 0; i < items.size(); ++i) {
          if (!Contains(lines, items[i])) continue;
          if (kind == ControlKind::kCheckListBox) control.SetItemChecked(static_cast<int>(i), true);
          else control.SetItemSelected(static_cast<int>(i), true);
        }
      }
    }
  }
  if (kind == ControlKind::kComboBox) {
    control.onChange = [&host](Control& c) { ValueChanged(host, c, L"ComboBox1Change"); };
    if (!control.Hint().empty()) control.onClick = [&host](Control& c) { ValueChanged(host, c, L"ComboBox1Click"); };
  } else if (kind == ControlKind::kListBox) {
    control.onClick = [&host](Control& c) { ValueChanged(host, c, L"ListBox1Click"); };
  } else {
    // Check-list box: a click selects an item (the selected component),
    // a tick changes the value.
    control.onClick = [&host](Control& c) { ValueChanged(host, c, L"CheckListBox1Click"); };
    if (control.Tag() == 1 || !control.Hint().empty())
      control.onCheckChange = [&host](Control& c, int) { CheckChanged(host, c); };
  }
}

void PrepareControl(TPoolTemplate& host, Control& control, std::vector<Control*>& selectors) {
  const ControlKind kind = control.Kind();
  const auto click = [&host](Control& c) { ButtonClick(host, c); };
  switch (kind) {
    case ControlKind::kFileList:
    case ControlKind::kShellList:
    case ControlKind::kFolderList:
    case ControlKind::kShellTree:
    case ControlKind::kDriveCombo:
    case ControlKind::kShellCombo: PrepareFolderChooser(host, control); break;
    case ControlKind::kLabel:
    case ControlKind::kGlowLabel:
    case ControlKind::kPanel:
    case ControlKind::kGroupBox:
    case ControlKind::kStaticText:
    case ControlKind::kTabSheet:
      control.SetText(Store().Expand(CaptionTemplate(host, control)));
      if ((kind == ControlKind::kGlowLabel || kind == ControlKind::kStaticText) && control.Tag() == 1)
        control.SetText(Store().Get(L"PROGRESSTEXT"));
      if (kind == ControlKind::kLabel || kind == ControlKind::kGlowLabel) control.onClick = click;
      break;
    case ControlKind::kProgressBar:
    case ControlKind::kGauge:
      if (control.Tag() == 1 && Store().Exists(L"PROGRESS")) {
        control.SetRange(0, 100);
        control.SetPosition(ProgressPercent(Store().Get(L"PROGRESS")));
      }
      break;
    case ControlKind::kTrackBar:
      if (auto bound = BoundValue(control))
        if (auto position = ParseInt64(*bound)) control.SetPosition(*position);
      control.onChange = [&host](Control& c) { ValueChanged(host, c, L"TrackBar1Change"); };
      break;
    case ControlKind::kImage: {
      const std::wstring picture = LookupBoundVariable(Store(), control.Name(), kUndefinedToken);
      if (picture != kUndefinedToken && !picture.empty() && FileExists(picture)) control.LoadPicture(picture);
      control.onClick = click;
      break;
    }
    case ControlKind::kShape: control.onClick = click; break;
    case ControlKind::kMemo:
    case ControlKind::kRichEdit: PrepareTextBox(host, control); break;
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: {
      control.SetText(Store().Expand(CaptionTemplate(host, control)));
      if (auto bound = BoundValue(control)) control.SetChecked(IsTrueFlag(*bound));
      const wchar_t* handler = ChangeHandlerName(kind);
      control.onClick = [&host, handler](Control& c) { ValueChanged(host, c, handler); };
      break;
    }
    case ControlKind::kListBox:
    case ControlKind::kComboBox:
    case ControlKind::kCheckListBox:
      PrepareList(host, control);
      if (kind == ControlKind::kCheckListBox) selectors.push_back(&control);
      break;
    case ControlKind::kHtmlViewer:
      if (control.Tag() == 1) {
        const std::wstring lang = DialogSeams().languageSuffix();
        const std::wstring& support = Pool().SupportFolder();
        std::vector<std::wstring> pages;
        if (!lang.empty()) pages.push_back(support + L"index." + lang + L".htm");
        pages.push_back(support + L"index.htm");
        bool loaded = false;
        for (const std::wstring& page : pages)
          if (FileExists(page) && control.LoadFile(page)) {
            loaded = true;
            break;
          }
        if (!loaded)
          control.SetText(L"Add an index.htm file to your project to display it here, along with any other additional "
                          L"support/linked files.");
      }
      break;
    case ControlKind::kFlashFrame:
      if (control.Tag() == 1) {
        const std::wstring lang = DialogSeams().languageSuffix();
        const std::wstring& support = Pool().SupportFolder();
        const bool movie = (!lang.empty() && FileExists(support + L"movie." + lang + L".swf")) ||
                           FileExists(support + L"movie.swf");
        // No movie player is built in: the frame shows its text either way.
        if (!movie) control.SetText(L"Add a movie.swf file to your project to display it here.");
      }
      break;
    case ControlKind::kTreeView:
      control.SetReadOnly(true);
      if (control.Tag() == 1) {
        FillComponentTree(host, control);
        control.onNodeImageClick = [&host](Control& c) { ShowComponentPopup(host, c); };
      } else {
        for (Control::Node node : control.AllNodes())
          control.SetNodeText(node, Store().Expand(control.NodeText(node)));
      }
      control.onChange = [&host](Control& c) { ValueChanged(host, c, L"TreeView1Change"); };
      selectors.push_back(&control);
      break;
    case ControlKind::kEdit:
    case ControlKind::kMaskEdit: PrepareEdit(host, control); break;
    default:
      if (IsButtonKind(kind)) {
        if (kind != ControlKind::kGlassBackButton && kind != ControlKind::kGlassPngButton)
          control.SetText(Store().Expand(CaptionTemplate(host, control)));
        control.onClick = click;
      }
      break;
  }
}

void PrepareFormCaption(TPoolTemplate& host) {
  Control& form = host.dialog->Form();
  std::wstring caption = Store().Expand(CaptionTemplate(host, form));
  if (RunSession().captionLogo) {
    caption = ReplaceAllNoCase(caption, kEngineSuffix, L"");
  } else if (!ContainsNoCase(caption, kEngineSuffix)) {
    caption += kEngineSuffix;
  }
  form.SetText(caption);
}

std::map<std::wstring, std::wstring>& Templates() {
  static std::map<std::wstring, std::wstring> templates;
  return templates;
}

}  // namespace

std::wstring ResultText(int code, const std::wstring& customAnswer) {
  switch (code) {
    case kResultNext: return L"NEXT";
    case kResultBack: return L"BACK";
    case kResultCancel: return L"CANCEL";
    case kResultCustom: return UpperCase(customAnswer);
    default: return {};
  }
}

std::wstring CaptionTemplate(TPoolTemplate& host, const Control& control) {
  const std::wstring key = UpperCase(host.dialog->Form().Name() + L"." + control.Name());
  auto [it, inserted] = Templates().try_emplace(key, control.AuthoredText());
  return it->second;
}

void PrepareDialog(TPoolTemplate& host) {
  if (Silent() || !host.dialog) return;
  Variables& v = Store();
  host.targetDir = ExpandPath(v, v.Get(L"TARGETDIR"));
  host.destinationStart = DestinationStartFolder(host.targetDir, [](const std::wstring& f) { return FolderExists(f); });
  host.preparing = true;
  std::vector<Control*> selectors;
  try {
    PrepareFormCaption(host);
    for (Control* control : host.dialog->Controls()) {
      if (EqualsNoCase(control->Name(), L"cmpFormDesigner")) continue;
      PrepareControl(host, *control, selectors);
    }
    RefreshInformationLabels(host);
    EvaluateRules(host);
  } catch (...) {
    host.preparing = false;
    throw;
  }
  host.preparing = false;
  // The variables of the selectors match what they show from the start.
  for (Control* selector : selectors) {
    RunChangeHandler(*selector);
    if (selector->Kind() == ControlKind::kCheckListBox && (selector->Tag() == 1 || !selector->Hint().empty()))
      CheckChanged(host, *selector);
  }
}

void ReleaseBindings(TPoolTemplate& host) {
  if (Silent() || !host.dialog) return;
  for (Control* control : host.dialog->Controls()) {
    control->onClick = nullptr;
    control->onChange = nullptr;
    control->onCheckChange = nullptr;
    control->onNodeImageClick = nullptr;
    control->onKeyUp = nullptr;
    if (control->Kind() == ControlKind::kTreeView) control->SetReadOnly(true);
  }
  RemoveWatcher(host.watchedMemo);
  RemoveWatcher(host.watchedRichEdit);
  RefreshInformationLabels(host);
  EvaluateRules(host);
}

bool AskCancel(TPoolTemplate& host) {
  Variables& v = Store();
  int answer = 0;
  {
    AttentionScope attention(v, false);
    answer = MessageBoxW(host.Window(), kCancelQuestion, RunSession().Caption().c_str(),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND);
  }
  if (answer != IDYES) return false;
  v.Set(kVarIsCancelled, L"TRUE", L"ShowDesign");
  return true;
}

// Refuses a folder that may not become TARGETDIR, telling the user why.
static bool AcceptDestination(TPoolTemplate& host, const std::wstring& path) {
  const DestinationProblem problem = CheckDestination(path);
  if (problem == DestinationProblem::kNone) return true;
  AttentionScope attention(Store(), false);
  MessageBoxW(host.Window(), DestinationProblemText(problem, path).c_str(), RunSession().Caption().c_str(),
              MB_OK | MB_ICONWARNING);
  return false;
}

void FillDestinationEdits(TPoolTemplate& host, const std::wstring& folder) {
  const std::wstring text =
      DestinationText(folder, host.targetDir, PartBelowExisting(host.targetDir, host.destinationStart));
  if (!AcceptDestination(host, text)) return;
  for (Control* control : host.dialog->Controls()) {
    if (control->Kind() != ControlKind::kEdit || control->Tag() != 2) continue;
    control->SetText(text);
    if (control->onChange) control->onChange(*control);
  }
  RefreshPasses(host);
}

void ButtonClick(TPoolTemplate& host, Control& control) {
  host.resultCode = -1;
  switch (control.Tag()) {
    case 1: {
      // A destination typed into an edit is checked before the dialog moves on.
      bool accepted = true;
      for (Control* edit : host.dialog->Controls()) {
        if (edit->Kind() != ControlKind::kEdit || edit->Tag() != 2) continue;
        if (AcceptDestination(host, edit->Text())) continue;
        accepted = false;
        edit->SetText(host.targetDir);
        if (edit->onChange) edit->onChange(*edit);
        break;
      }
      if (accepted) host.resultCode = kResultNext;
      break;
    }
    case 2: host.resultCode = kResultBack; break;
    case 3:
      if (AskCancel(host)) {
        control.SetEnabled(false);
        host.resultCode = kResultCancel;
      }
      break;
    case 4: {
      std::optional<std::wstring> folder;
      {
        AttentionScope attention(Store(), false);
        folder = DialogSeams().pickFolder(host.Window(), host.destinationStart);
      }
      if (folder) FillDestinationEdits(host, *folder);
      break;
    }
    case 5:
      host.customAnswer = control.Name();
      host.resultCode = kResultCustom;
      break;
    case 6: {
      std::optional<std::wstring> folder;
      {
        AttentionScope attention(Store(), false);
        folder = DialogSeams().pickFolder(host.Window(), host.destinationStart);
      }
      if (folder) {
        Store().Set(UpperCase(control.Name()), WithTrailingSlash(*folder), L"SetCustomDirectoryEditText");
        host.refreshing = true;
        RefreshMirrors(host);
        RefreshInformationLabels(host);
        host.refreshing = false;
      }
      break;
    }
    default: break;
  }
  EvaluateRules(host);
}

}  // namespace qv::dialogs
