// Button kinds (push, bitmap, speed, image and glass buttons), check boxes and
// radio buttons, and the value kinds: progress bar and gauge, track bar,
// up-down and animation.
#include "dialogs/ControlKinds.h"

#include "common/Text.h"

#include <algorithm>

namespace qv::dialogs::detail {

namespace {

// ---- Push buttons. Pictures on bitmap, image and glass buttons are not
// drawn: the caption carries the meaning in a wizard.
class ButtonControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // A glass back button with no caption shows "<", and isDefault makes the button the default push
  // button.
  void Build() override {
    std::wstring caption = Caption();
    if (caption.empty() && Kind() == ControlKind::kGlassBackButton) caption = L"<";
    DWORD style = isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // Speed buttons never take the focus.
    if (Kind() != ControlKind::kSpeedButton) style |= WS_TABSTOP;
    CreateControlWindow(L"BUTTON", style, 0, caption);
  }

  // Only clicks are passed on; other button notifications are ignored.
  void OnCommand(UINT code) override {
    if (code == BN_CLICKED) FireClick();
  }
};

// ---- Check boxes.
class CheckBoxControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // AllowGrayed gives a three-state box. A State of cbChecked or cbGrayed wins over Checked; any
  // other State keeps what Checked gave, so Checked True with State cbUnchecked still shows a
  // tick.
  void Build() override {
    const FormObject& o = Source();
    DWORD style = WS_TABSTOP | (BoolProp(o, L"AllowGrayed").value_or(false) ? BS_AUTO3STATE : BS_AUTOCHECKBOX);
    if (EqualsNoCase(TextProp(o, L"Alignment").value_or(L""), L"taLeftJustify")) style |= BS_LEFTTEXT;
    if (BoolProp(o, L"WordWrap").value_or(false)) style |= BS_MULTILINE;
    CreateControlWindow(L"BUTTON", style, 0, Caption());
    const std::wstring state = TextProp(o, L"State").value_or(L"");
    WPARAM check = BoolProp(o, L"Checked").value_or(false) ? BST_CHECKED : BST_UNCHECKED;
    if (EqualsNoCase(state, L"cbChecked")) check = BST_CHECKED;
    else if (EqualsNoCase(state, L"cbGrayed")) check = BST_INDETERMINATE;
    SendMessageW(Window(), BM_SETCHECK, check, 0);
  }

  void OnCommand(UINT code) override {
    if (code == BN_CLICKED) FireClick();
  }
  // The container's background shows through only when no colour of the control's own is authored.
  bool SeeThrough() const override { return !ownColor; }
  // A grayed box reads as not checked, because only BST_CHECKED counts.
  bool Checked() const override { return SendMessageW(Window(), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void SetChecked(bool checked) override {
    SendMessageW(Window(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
};

// ---- Radio buttons: one group per container, as the toolkit groups them,
// whatever the window order.
class RadioButtonControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // BS_RADIOBUTTON is not automatic, so the system neither checks nor groups these buttons;
  // SetChecked and OnCommand do that. A button checked at build time unchecks the siblings built
  // before it, and siblings that have no window yet are skipped.
  void Build() override {
    DWORD style = BS_RADIOBUTTON | WS_TABSTOP;
    if (EqualsNoCase(TextProp(Source(), L"Alignment").value_or(L""), L"taLeftJustify")) style |= BS_LEFTTEXT;
    if (BoolProp(Source(), L"WordWrap").value_or(false)) style |= BS_MULTILINE;
    CreateControlWindow(L"BUTTON", style, 0, Caption());
    if (BoolProp(Source(), L"Checked").value_or(false)) SetChecked(true);
  }

  // A double click counts as a click, because the button does not check itself.
  void OnCommand(UINT code) override {
    if (code != BN_CLICKED && code != BN_DBLCLK) return;
    SetChecked(true);
    FireClick();
  }
  bool SeeThrough() const override { return !ownColor; }
  bool Checked() const override { return SendMessageW(Window(), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // Checking this button unchecks every other radio button under the same parent; unchecking
  // touches only this one.
  void SetChecked(bool checked) override {
    if (checked && Parent())
      for (const auto& sibling : Parent()->Children())
        if (sibling.get() != this && sibling->Kind() == ControlKind::kRadioButton && sibling->Window())
          SendMessageW(sibling->Window(), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(Window(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
};

// Values passed to the 32-bit messages are pinned to that range, so 5000000000 becomes 2147483647.
int Clamp32(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// ---- Progress bars and gauges (a gauge is shown as a smooth bar).
class ProgressControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // A gauge reads MinValue, MaxValue, Progress and Kind where a progress bar reads Min, Max,
  // Position and Orientation, and a gauge is always smooth. The range is set before the position,
  // so the authored position is clamped to the authored range.
  void Build() override {
    const FormObject& o = Source();
    const bool gauge = Kind() == ControlKind::kGauge;
    DWORD style = 0;
    if (gauge || BoolProp(o, L"Smooth").value_or(false)) style |= PBS_SMOOTH;
    if (EqualsNoCase(TextProp(o, gauge ? L"Kind" : L"Orientation").value_or(L""),
                     gauge ? L"gkVerticalBar" : L"pbVertical"))
      style |= PBS_VERTICAL;
    CreateControlWindow(PROGRESS_CLASSW, style, 0, L"");
    minimum_ = IntProp(o, gauge ? L"MinValue" : L"Min").value_or(0);
    maximum_ = IntProp(o, gauge ? L"MaxValue" : L"Max").value_or(100);
    SetRange(minimum_, maximum_);
    SetPosition(IntProp(o, gauge ? L"Progress" : L"Position").value_or(0));
    if (EqualsNoCase(TextProp(o, L"Style").value_or(L""), L"pbstMarquee")) SetMarquee(true);
    const std::wstring state = TextProp(o, L"State").value_or(L"");
    if (EqualsNoCase(state, L"pbsError")) SetProgressState(ProgressState::kError);
    if (EqualsNoCase(state, L"pbsPaused")) SetProgressState(ProgressState::kPaused);
  }

  int64_t Position() const override { return position_; }
  // The upper bound is never allowed below the lower one, as std::clamp requires, so with Min 10
  // and Max 5 every position becomes 10. The full 64-bit value is kept here, and the window gets
  // it pinned to 32 bits.
  void SetPosition(int64_t position) override {
    position_ = std::clamp(position, minimum_, std::max(minimum_, maximum_));
    SendMessageW(Window(), PBM_SETPOS, static_cast<WPARAM>(Clamp32(position_)), 0);
  }
  // The stored position is clamped again to the new range.
  void SetRange(int64_t minimum, int64_t maximum) override {
    minimum_ = minimum;
    maximum_ = maximum;
    SendMessageW(Window(), PBM_SETRANGE32, static_cast<WPARAM>(Clamp32(minimum)), Clamp32(maximum));
    SetPosition(position_);
  }
  int64_t Minimum() const override { return minimum_; }
  int64_t Maximum() const override { return maximum_; }
  // The marquee style is switched on the window before the marquee message, which steps every 40
  // milliseconds. When the marquee stops, the kept position is shown again.
  void SetMarquee(bool on) override {
    LONG_PTR style = GetWindowLongPtrW(Window(), GWL_STYLE);
    style = on ? (style | PBS_MARQUEE) : (style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    SetWindowLongPtrW(Window(), GWL_STYLE, style);
    SendMessageW(Window(), PBM_SETMARQUEE, on, 40);
    if (!on) SendMessageW(Window(), PBM_SETPOS, static_cast<WPARAM>(Clamp32(position_)), 0);
  }
  // Any state other than error or paused sets the bar back to normal.
  void SetProgressState(ProgressState state) override {
    const WPARAM value = state == ProgressState::kError ? PBST_ERROR
                         : state == ProgressState::kPaused ? PBST_PAUSED : PBST_NORMAL;
    SendMessageW(Window(), PBM_SETSTATE, value, 0);
  }

private:
  // The window holds only 32-bit values, so the full ones are kept here for Position, Minimum and
  // Maximum.
  int64_t minimum_ = 0, maximum_ = 100, position_ = 0;
};

// ---- Track bars.
class TrackBarControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // The position is set after the range so that it lands inside it, and last_ is seeded so the
  // first scroll has a value to compare with.
  void Build() override {
    const FormObject& o = Source();
    DWORD style = WS_TABSTOP | TBS_AUTOTICKS;
    if (EqualsNoCase(TextProp(o, L"Orientation").value_or(L""), L"trVertical")) style |= TBS_VERT;
    if (EqualsNoCase(TextProp(o, L"TickStyle").value_or(L""), L"tsNone")) style |= TBS_NOTICKS;
    if (EqualsNoCase(TextProp(o, L"TickMarks").value_or(L""), L"tmBoth")) style |= TBS_BOTH;
    CreateControlWindow(TRACKBAR_CLASSW, style, 0, L"");
    SetRange(IntProp(o, L"Min").value_or(0), IntProp(o, L"Max").value_or(10));
    SendMessageW(Window(), TBM_SETTICFREQ, static_cast<WPARAM>(IntProp(o, L"Frequency").value_or(1)), 0);
    SetPosition(IntProp(o, L"Position").value_or(0));
    last_ = Position();
  }

  // A change fires only when the position differs from the last one seen, since a scroll
  // notification does not always mean the thumb moved.
  void OnScroll() override {
    if (Position() == last_) return;
    last_ = Position();
    FireChange();
  }
  int64_t Position() const override { return SendMessageW(Window(), TBM_GETPOS, 0, 0); }
  // last_ follows moves made in code too, so they do not fire a change on the next scroll.
  void SetPosition(int64_t position) override {
    SendMessageW(Window(), TBM_SETPOS, TRUE, Clamp32(position));
    last_ = Position();
  }
  // The minimum is set without a redraw and the maximum with one, so the bar redraws once.
  void SetRange(int64_t minimum, int64_t maximum) override {
    SendMessageW(Window(), TBM_SETRANGEMIN, FALSE, Clamp32(minimum));
    SendMessageW(Window(), TBM_SETRANGEMAX, TRUE, Clamp32(maximum));
  }
  int64_t Minimum() const override { return SendMessageW(Window(), TBM_GETRANGEMIN, 0, 0); }
  int64_t Maximum() const override { return SendMessageW(Window(), TBM_GETRANGEMAX, 0, 0); }

private:
  int64_t last_ = 0;
};

// ---- Up-down arrows, with the edit they step when one is associated.
class UpDownControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // An authored Increment becomes a single acceleration step that applies from the start (0
  // seconds).
  void Build() override {
    const FormObject& o = Source();
    DWORD style = UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_NOTHOUSANDS;
    if (EqualsNoCase(TextProp(o, L"Orientation").value_or(L""), L"udHorizontal")) style |= UDS_HORZ;
    if (BoolProp(o, L"Wrap").value_or(false)) style |= UDS_WRAP;
    CreateControlWindow(UPDOWN_CLASSW, style, 0, L"");
    SetRange(IntProp(o, L"Min").value_or(0), IntProp(o, L"Max").value_or(100));
    SetPosition(IntProp(o, L"Position").value_or(0));
    if (auto increment = IntProp(o, L"Increment")) {
      UDACCEL accel{0, static_cast<UINT>(*increment)};
      SendMessageW(Window(), UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
    }
  }

  // This runs in Finish because the associated control may be built after this one. The buddy is
  // matched by control name without regard to case, and the first match found in the window map is
  // used. The position is read before attaching and set again afterwards, so the buddy's text
  // shows it.
  void Finish() override {
    // The buddy is named by the file; it lives anywhere in the same dialog.
    auto buddy = TextProp(Source(), L"Associate");
    if (!buddy) return;
    for (auto& [window, control] : site.byWindow)
      if (EqualsNoCase(control->Name(), *buddy)) {
        const int64_t position = Position();
        SendMessageW(Window(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(window), 0);
        SetPosition(position);
        break;
      }
  }

  // Every scroll notification fires a change, whether or not the position moved.
  void OnScroll() override { FireChange(); }
  int64_t Position() const override { return SendMessageW(Window(), UDM_GETPOS32, 0, 0); }
  void SetPosition(int64_t position) override { SendMessageW(Window(), UDM_SETPOS32, 0, Clamp32(position)); }
  void SetRange(int64_t minimum, int64_t maximum) override {
    SendMessageW(Window(), UDM_SETRANGE32, static_cast<WPARAM>(Clamp32(minimum)), Clamp32(maximum));
  }
  // UDM_GETRANGE32 fills both ends of the range; Minimum returns the low end and Maximum the high
  // end.
  int64_t Minimum() const override {
    int low = 0, high = 0;
    SendMessageW(Window(), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    return low;
  }
  int64_t Maximum() const override {
    int low = 0, high = 0;
    SendMessageW(Window(), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    return high;
  }
};

// ---- Animations: a clip file named by the form, played when active. The
// system's built-in clips are not available, so those show nothing.
class AnimationControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // A file name with no colon and no leading backslash counts as relative and gets the form's
  // folder in front, so "clip.avi" is opened from site.folder.
  void Build() override {
    CreateControlWindow(ANIMATE_CLASSW, ACS_TRANSPARENT | ACS_CENTER, 0, L"");
    if (auto file = TextProp(Source(), L"FileName")) {
      std::wstring path = *file;
      if (path.find(L':') == std::wstring::npos && !path.starts_with(L"\\")) path = site.folder + path;
      SendMessageW(Window(), ACM_OPENW, 0, reinterpret_cast<LPARAM>(path.c_str()));
    }
    if (BoolProp(Source(), L"Active").value_or(false)) Play(true);
  }

  // Active reports whether Play last started or stopped the clip, as kept in playing_.
  std::optional<std::wstring> Property(std::wstring_view name) const override {
    if (EqualsNoCase(name, L"Active")) return playing_ ? L"True" : L"False";
    return ControlBase::Property(name);
  }
  // Only True or False, in any case, is accepted; any other value returns false and leaves
  // playback as it was.
  bool SetProperty(std::wstring_view name, std::wstring_view value) override {
    if (!EqualsNoCase(name, L"Active")) return ControlBase::SetProperty(name, value);
    if (!EqualsNoCase(value, L"True") && !EqualsNoCase(value, L"False")) return false;
    Play(EqualsNoCase(value, L"True"));
    return true;
  }

private:
  // A repeat count of -1 loops without end, playing from frame 0 to 0xFFFF, which means the clip's
  // last frame.
  void Play(bool on) {
    playing_ = on;
    if (on) SendMessageW(Window(), ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
    else SendMessageW(Window(), ACM_STOP, 0, 0);
  }
  bool playing_ = false;
};

}  // namespace

// Each factory returns a new control of its family for the class table in Controls.cpp; the exact
// kind travels in the args.
std::unique_ptr<ControlBase> MakeButton(const ControlArgs& a) { return std::make_unique<ButtonControl>(a); }
std::unique_ptr<ControlBase> MakeCheckBox(const ControlArgs& a) { return std::make_unique<CheckBoxControl>(a); }
std::unique_ptr<ControlBase> MakeRadioButton(const ControlArgs& a) { return std::make_unique<RadioButtonControl>(a); }
std::unique_ptr<ControlBase> MakeProgressBar(const ControlArgs& a) { return std::make_unique<ProgressControl>(a); }
std::unique_ptr<ControlBase> MakeTrackBar(const ControlArgs& a) { return std::make_unique<TrackBarControl>(a); }
std::unique_ptr<ControlBase> MakeUpDown(const ControlArgs& a) { return std::make_unique<UpDownControl>(a); }
std::unique_ptr<ControlBase> MakeAnimation(const ControlArgs& a) { return std::make_unique<AnimationControl>(a); }

}  // namespace qv::dialogs::detail
