// The refresh passes that follow every handler (mirrors, information labels,
// rules) and the progress refresh of the dialog on screen.
#include "dialogs/DialogHost.h"

#include "bootstrap/Session.h"
#include "bootstrap/TraceLog.h"
#include "common/Files.h"
#include "common/Text.h"
#include "components/ComponentList.h"
#include "dialogs/SizeFormat.h"
#include "interpreter/Expansion.h"
#include "interpreter/Progress.h"
#include "interpreter/VariableStore.h"

#include <algorithm>

namespace qv::dialogs {

namespace {

// Both helpers read the shared dialog pool on every call, so they follow whatever pool state is
// current at that moment.
Variables& Store() { return *Pool().variables; }
bool Silent() { return Pool().session && Pool().session->silent; }

// The rules see the dialog's controls, the form included, by name.
class DialogProperties : public PropertyAccess {
public:
  // Lets the rules read and write control properties by component name; a name the dialog does not
  // know gives nullopt on Get and false on Set, which the rule evaluation reports as a missing
  // source or target.
  explicit DialogProperties(Dialog& dialog) : dialog_(dialog) {}
  std::optional<std::wstring> Get(std::wstring_view component, std::wstring_view property) const override {
    const Control* control = dialog_.Find(component);
    if (!control) return std::nullopt;
    return control->Property(property);
  }
  bool Set(std::wstring_view component, std::wstring_view property, std::wstring_view value) override {
    Control* control = dialog_.Find(component);
    return control && control->SetProperty(property, value);
  }

private:
  Dialog& dialog_;
};

// Static texts and glow labels tagged 2 to 6 show computed installation figures; each tag selects
// one figure in InformationText.
bool IsInformationLabel(const Control& control) {
  return (control.Kind() == ControlKind::kStaticText || control.Kind() == ControlKind::kGlowLabel) &&
         control.Tag() >= 2 && control.Tag() <= 6;
}

// Uses the first three characters as the drive root, so "C:\Program Files" queries "C:\"; anything
// shorter, or a failed query, gives nullopt.
std::optional<int64_t> FreeSpaceOf(const std::wstring& folder) {
  if (folder.size() < 3) return std::nullopt;
  ULARGE_INTEGER available{};
  const std::wstring root = folder.substr(0, 3);
  if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<int64_t>(available.QuadPart);
}

// The text of an information label; nullopt when it cannot be computed.
std::optional<std::wstring> InformationText(const TPoolTemplate& host, int tag) {
  const ComponentList* components = Pool().components;
  if (!components) return std::nullopt;
  switch (tag) {
    case 2: {
      const auto index = components->Find(host.selectedComponent);
      return index ? components->DescriptionAt(*index) : std::wstring();
    }
    case 3: return FormatSize(components->SizeOf(host.selectedComponent));
    case 4: return FormatSize(components->SpaceNeeded());
    case 5: {
      const auto free = FreeSpaceOf(host.destinationStart);
      if (!free) return std::nullopt;
      return FormatSize(*free);
    }
    case 6: {
      const auto free = FreeSpaceOf(host.destinationStart);
      if (!free) return std::nullopt;
      return FormatSize(*free - components->SpaceNeeded());
    }
    default: return std::wstring(kVoidLabelToken);
  }
}

// Labels, panels, tab sheets, glow labels and static texts with Tag 1 are skipped because
// RefreshProgress writes the progress text into them; all buttons except the two glass kinds get
// their caption template expanded.
bool IsCaptionRefreshed(const Control& control) {
  switch (control.Kind()) {
    case ControlKind::kLabel:
    case ControlKind::kPanel:
    case ControlKind::kTabSheet:
    case ControlKind::kGlowLabel: return control.Tag() != 1;
    case ControlKind::kStaticText: return control.Tag() != 1;
    default:
      return IsButtonKind(control.Kind()) && control.Kind() != ControlKind::kGlassBackButton &&
             control.Kind() != ControlKind::kGlassPngButton;
  }
}

bool IsClickable(ControlKind kind) {
  return IsButtonKind(kind) || kind == ControlKind::kLabel || kind == ControlKind::kGlowLabel;
}

// Writes only on a real change, which avoids redundant updates on every pass.
void SetTextIfChanged(Control& control, const std::wstring& text) {
  if (control.Text() != text) control.SetText(text);
}

void SetBar(Control& control, int64_t minimum, int64_t maximum, int64_t position) {
  // The range is set before the position so the new position is judged against the new bounds.
  if (control.Minimum() != minimum || control.Maximum() != maximum) control.SetRange(minimum, maximum);
  if (control.Position() != position) control.SetPosition(position);
}

}  // namespace

// Tag 100 with a hint binds the control to the variable named by the hint; an undefined variable
// leaves the control as it is.
void RefreshMirrors(TPoolTemplate& host) {
  if (!host.dialog) return;
  for (Control* control : host.dialog->Controls()) {
    if (control->Tag() != 100 || control->Hint().empty()) continue;
    const std::wstring value = LookupBoundVariable(Store(), control->Hint(), kUndefinedToken);
    if (value == kUndefinedToken) continue;
    switch (control->Kind()) {
      case ControlKind::kEdit:
      case ControlKind::kMaskEdit: SetTextIfChanged(*control, value); break;
      case ControlKind::kFileList:
      case ControlKind::kFolderList:
      case ControlKind::kShellTree:
      case ControlKind::kShellList:
      case ControlKind::kShellCombo:
        if (FolderExists(value)) control->SetFolder(value);
        break;
      case ControlKind::kDriveCombo:
        // Only the drive letter is used: "D:\Data" becomes "D:\", and only if that root exists.
        if (value.size() >= 2 && value[1] == L':' && FolderExists(value.substr(0, 2) + L"\\"))
          control->SetFolder(value.substr(0, 2) + L"\\");
        break;
      default: break;
    }
  }
}

void RefreshInformationLabels(TPoolTemplate& host) {
  if (!host.dialog) return;
  for (Control* control : host.dialog->Controls()) {
    if (!IsInformationLabel(*control)) continue;
    std::wstring text;
    try {
      // A figure that cannot be computed or throws clears the label rather than keeping a stale
      // value.
      text = InformationText(host, control->Tag()).value_or(std::wstring());
    } catch (const std::exception&) {
      text.clear();
    }
    if (text != kVoidLabelToken) SetTextIfChanged(*control, text);
  }
}

// Expects ruleReported to have one flag per rule; each rule whose source or target is missing is
// traced once for the dialog's lifetime, numbered from 1.
void EvaluateRules(TPoolTemplate& host) {
  if (!host.dialog || host.rules.empty()) return;
  DialogProperties properties(*host.dialog);
  for (size_t i = 0; i < host.rules.size(); ++i) {
    const Rule& rule = host.rules[i];
    const RuleOutcome outcome = EvaluateRule(rule, properties);
    if (outcome != RuleOutcome::kMissingSource && outcome != RuleOutcome::kMissingTarget) continue;
    if (host.ruleReported[i]) continue;
    host.ruleReported[i] = true;
    const std::wstring missing = outcome == RuleOutcome::kMissingSource ? rule.component + L"." + rule.property
                                                                        : rule.targetComponent + L"." + rule.targetProperty;
    Trace().Write(L"      Rule " + std::to_wstring(i + 1) + L" of " + FileNameOf(host.path) + L" does nothing: no " +
                  missing);
  }
}

void RefreshPasses(TPoolTemplate& host) {
  // The previous flag is restored rather than cleared, so a pass started inside another refresh
  // keeps the outer refresh state.
  const bool wasRefreshing = std::exchange(host.refreshing, true);
  RefreshMirrors(host);
  RefreshInformationLabels(host);
  EvaluateRules(host);
  host.refreshing = wasRefreshing;
}

// Does nothing in a silent session or without a current dialog on screen.
void RefreshProgress(const std::wstring& text, const std::wstring& position, const std::wstring& minimum,
                     const std::wstring& maximum) {
  DialogPool& pool = Pool();
  if (Silent() || pool.currentKey.empty() || !pool.current || !pool.current->dialog) return;
  TPoolTemplate& host = *pool.current;

  // Missing bounds default to 0..100 and a missing or unparsable position to the maximum, so the
  // bar reads full.
  int64_t high = ParseInt64(maximum).value_or(100);
  int64_t low = ParseInt64(minimum).value_or(0);
  const std::optional<int64_t> parsed = ParseInt64(position);
  int64_t at = parsed.value_or(high);
  // The bars count in 32 bits.
  while (high >= 2147483648LL) {
    high /= 1024;
    low /= 1024;
    at /= 1024;
  }
  if (!parsed) at = high;

  // PROGRESSMODE selects marquee, error, pause or normal display for the main progress bar and the
  // taskbar.
  const std::wstring mode = UpperCase(Store().Get(L"PROGRESSMODE"));
  const bool wasRefreshing = std::exchange(host.refreshing, true);
  for (Control* control : host.dialog->Controls()) {
    // The designer component is left alone.
    if (EqualsNoCase(control->Name(), L"cmpFormDesigner")) continue;
    const ControlKind kind = control->Kind();
    // Clicks work again on a dialog whose bindings were released.
    if (IsClickable(kind)) control->onClick = [&host](Control& c) { ButtonClick(host, c); };
    // Captions are re-expanded from their templates so variables changed by the worker appear on
    // screen.
    if (IsCaptionRefreshed(*control)) SetTextIfChanged(*control, Store().Expand(CaptionTemplate(host, *control)));
    if ((kind == ControlKind::kGlowLabel || kind == ControlKind::kStaticText) && control->Tag() == 1)
      SetTextIfChanged(*control, text);
    // Tag 1 marks the main progress controls; a marquee bar keeps its range and position
    // untouched.
    if (kind == ControlKind::kProgressBar && control->Tag() == 1) {
      if (mode == L"MARQUEE") {
        control->SetMarquee(true);
        control->SetProgressState(ProgressState::kNormal);
      } else {
        control->SetMarquee(false);
        control->SetProgressState(mode == L"ERROR"   ? ProgressState::kError
                                  : mode == L"PAUSE" ? ProgressState::kPaused
                                                     : ProgressState::kNormal);
        SetBar(*control, low, high, at);
      }
    }
    if (kind == ControlKind::kGauge && control->Tag() == 1) SetBar(*control, low, high, at);
    // Tag 100 bars show the percentage held in the bound variable on a fixed 0..100 range, full
    // when it does not parse.
    if ((kind == ControlKind::kProgressBar || kind == ControlKind::kGauge) && control->Tag() == 100) {
      const auto value = ParseInt64(LookupBoundVariable(Store(), control->Hint()));
      SetBar(*control, 0, 100, value.value_or(100));
    }
  }
  // The flag is restored before the rules run, so rules see the refresh state that held before
  // this call.
  host.refreshing = wasRefreshing;
  EvaluateRules(host);
  // The taskbar receives the scaled range, so its state matches the bars.
  DialogSeams().taskbarProgress(TaskbarProgress{host.Window(), mode, low, high, at});
}

void ProgressTimerTick(TPoolTemplate& host) {
  DialogPool& pool = Pool();
  // Only the current dialog refreshes, and only while the worker runs.
  if (&host != pool.current || pool.currentKey.empty() || !WorkerRunning()) return;
  TVariableManager& store = Store().Store();
  RefreshProgress(store.GetValue(kVarProgressText), store.GetValue(kVarProgress), store.GetValue(kVarMin),
                  store.GetValue(kVarMax));
  // After the refresh, the cancel request is copied from IsCancelled into the cancelled variable.
  store.SetValue(kVarCancelled, store.GetValue(kVarIsCancelled));
}

}  // namespace qv::dialogs
