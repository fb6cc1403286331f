#include "dialogs/Taskbar.h"

#include "common/Text.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/Tray.h"
#include "interpreter/Progress.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

namespace {

constexpr UINT kSetupDelay = 314;  // ms from showing a dialog to setting up its button
constexpr UINT kAboutButtonId = 0;

// The shell's own taskbar list.
class ShellTaskbarList final : public TaskbarList {
public:
  // Nullptr when the shell has no taskbar list (or it will not initialise).
  static std::unique_ptr<ShellTaskbarList> Create() {
    // The main thread's apartment; a thread already in another one keeps it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)com;
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list))))
      return nullptr;
    if (FAILED(list->HrInit())) {
      list->Release();
      return nullptr;
    }
    return std::unique_ptr<ShellTaskbarList>(new ShellTaskbarList(list));
  }
  ~ShellTaskbarList() override { list_->Release(); }
  ShellTaskbarList(const ShellTaskbarList&) = delete;
  ShellTaskbarList& operator=(const ShellTaskbarList&) = delete;

  HRESULT SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
    return list_->SetProgressValue(window, completed, total);
  }
  HRESULT SetProgressState(HWND window, TBPFLAG state) override { return list_->SetProgressState(window, state); }
  HRESULT SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override {
    return list_->SetOverlayIcon(window, icon, description);
  }
  HRESULT ThumbBarSetImageList(HWND window, HIMAGELIST images) override {
    return list_->ThumbBarSetImageList(window, images);
  }
  HRESULT ThumbBarAddButtons(HWND window, UINT count, THUMBBUTTON* buttons) override {
    return list_->ThumbBarAddButtons(window, count, buttons);
  }

private:
  explicit ShellTaskbarList(ITaskbarList3* list) : list_(list) {}
  ITaskbarList3* list_;
};

struct TaskbarState {
  TaskbarList* standIn = nullptr;
  std::unique_ptr<ShellTaskbarList> shell;
  bool shellTried = false;
  const Session* session = nullptr;
  Variables* variables = nullptr;  // the run's store, for the set-up timer
  DWORD mainThread = 0;
  bool overlayOn = false;
  // Windows whose thumbnail toolbar is in place: the shell takes a
  // window's buttons once only.
  std::vector<HWND> toolbarDone;
  HIMAGELIST thumbnailImages = nullptr;

  // The latest mode of the attention switch, for the main thread when the
  // request came from another thread.
  std::mutex modeLock;
  std::wstring postedMode;
};

TaskbarState& State() {
  static TaskbarState state;
  return state;
}

bool OnTaskbarThread() {
  const TaskbarState& state = State();
  return state.mainThread != 0 && state.mainThread == GetCurrentThreadId();
}

// The taskbar list, or nullptr when the taskbar features are off: before
// Windows 7, outside a run, in a silent run, off the main thread, or when
// the shell has no taskbar list.
TaskbarList* List() {
  TaskbarState& state = State();
  if (!state.session || state.session->silent || !OnTaskbarThread() || !Windows7OrLater()) return nullptr;
  if (state.standIn) return state.standIn;
  if (!state.shellTried) {
    state.shellTried = true;
    state.shell = ShellTaskbarList::Create();
  }
  return state.shell.get();
}

// The list and the button it acts on; both null when there is nothing to do.
struct Target {
  TaskbarList* list = nullptr;
  HWND window = nullptr;
  explicit operator bool() const { return list && window; }
};

Target CurrentTarget() {
  HWND window = ProgressWindow();
  if (!window) return {};
  return {List(), window};
}

TBPFLAG StateForMode(std::wstring_view mode) {
  if (mode == L"MARQUEE") return TBPF_INDETERMINATE;
  if (mode == L"ERROR") return TBPF_ERROR;
  if (mode == L"PAUSE") return TBPF_PAUSED;
  return TBPF_NORMAL;
}

void ApplyMode(std::wstring_view mode) {
  if (const Target target = CurrentTarget()) target.list->SetProgressState(target.window, StateForMode(mode));
}

// Both non-negative numbers, or nothing.
std::optional<std::pair<ULONGLONG, ULONGLONG>> CustomProgress(Variables& variables) {
  const auto percent = ParseInt64(variables.Get(L"CUSTOM_TASKBAR_PROGRESS_PERCENT"));
  const auto maximum = ParseInt64(variables.Get(L"CUSTOM_TASKBAR_PROGRESS_MAX"));
  if (!percent || !maximum || *percent < 0 || *maximum < 0) return std::nullopt;
  return std::pair{static_cast<ULONGLONG>(*percent), static_cast<ULONGLONG>(*maximum)};
}

HICON SystemIcon(LPCWSTR name, int size) {
  return static_cast<HICON>(LoadImageW(nullptr, name, IMAGE_ICON, size, size, LR_SHARED));
}

HIMAGELIST ThumbnailImages() {
  TaskbarState& state = State();
  if (!state.thumbnailImages) {
    state.thumbnailImages = ImageList_Create(24, 24, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (state.thumbnailImages) ImageList_AddIcon(state.thumbnailImages, SystemIcon(IDI_INFORMATION, 24));
  }
  return state.thumbnailImages;
}

// The thumbnail toolbar of the progress window; false when the shell
// refused (its button may not exist yet).
bool AddThumbnailToolbar(const Target& target) {
  TaskbarState& state = State();
  if (std::find(state.toolbarDone.begin(), state.toolbarDone.end(), target.window) != state.toolbarDone.end())
    return true;
  if (FAILED(target.list->ThumbBarSetImageList(target.window, ThumbnailImages()))) return false;
  THUMBBUTTON button{};
  button.dwMask = static_cast<THUMBBUTTONMASK>(THB_BITMAP | THB_TOOLTIP | THB_FLAGS);
  button.iId = kAboutButtonId;
  button.iBitmap = 0;
  wcsncpy_s(button.szTip, std::size(button.szTip), L"About Quorvane", _TRUNCATE);
  button.dwFlags = THBF_DISMISSONCLICK;
  if (FAILED(target.list->ThumbBarAddButtons(target.window, 1, &button))) return false;
  state.toolbarDone.push_back(target.window);
  return true;
}

}  // namespace

void SetTaskbarList(TaskbarList* list) { State().standIn = list; }

void ConnectTaskbar(const Session& session, Variables& variables) {
  TaskbarState& state = State();
  state.session = &session;
  state.variables = &variables;
  state.mainThread = GetCurrentThreadId();
  // Made on this thread, which then receives the modes posted from others.
  // A silent run shows nothing and needs no window.
  if (!session.silent) ApplicationWindow();
  SetTaskbarModeSink([](std::wstring_view mode) {
    if (OnTaskbarThread()) {
      ApplyMode(mode);
      return;
    }
    TaskbarState& state = State();
    {
      std::lock_guard guard(state.modeLock);
      state.postedMode = std::wstring(mode);
    }
    PostApplicationMessage(ApplicationMessage::kApplyProgressMode);
  });
}

void DisconnectTaskbar() {
  SetTaskbarModeSink(nullptr);
  TaskbarState& state = State();
  state.session = nullptr;
  state.variables = nullptr;
}

void ApplyProgressModeToTaskbar() {
  TaskbarState& state = State();
  std::wstring mode;
  {
    std::lock_guard guard(state.modeLock);
    mode = state.postedMode;
  }
  ApplyMode(mode);
}

void RefreshTaskbarProgress(Variables& variables, int64_t position, int64_t maximum) {
  const Target target = CurrentTarget();
  if (!target) return;
  const std::wstring mode = variables.Get(L"PROGRESSMODE");
  if (mode == L"MARQUEE") {
    target.list->SetProgressState(target.window, TBPF_INDETERMINATE);
    return;
  }
  target.list->SetProgressState(target.window, TBPF_NORMAL);
  if (EqualsNoCase(variables.Get(L"CUSTOM_TASKBAR_PROGRESS_ENABLED"), L"TRUE")) {
    if (const auto custom = CustomProgress(variables))
      target.list->SetProgressValue(target.window, custom->first, custom->second);
  } else {
    target.list->SetProgressValue(target.window, static_cast<ULONGLONG>(std::max<int64_t>(position, 0)),
                                  static_cast<ULONGLONG>(std::max<int64_t>(maximum, 0)));
  }
  if (mode == L"ERROR")
    target.list->SetProgressState(target.window, TBPF_ERROR);
  else if (mode == L"PAUSE")
    target.list->SetProgressState(target.window, TBPF_PAUSED);
}

void RefreshTaskbarProgress(Variables& variables) {
  int64_t position = ParseInt64(variables.Get(kVarProgress)).value_or(0);
  int64_t maximum = ParseInt64(variables.Get(kVarMax)).value_or(0);
  // The progress controls take 32-bit values: halve both until they fit.
  while (maximum >= 0x80000000LL || position >= 0x80000000LL) {
    maximum /= 2;
    position /= 2;
  }
  RefreshTaskbarProgress(variables, position, maximum);
}

void SetTaskbarOverlay(Variables& variables, bool on, bool reapply) {
  TaskbarState& state = State();
  if (!Windows7OrLater()) return;
  if (reapply)
    on = state.overlayOn;
  else
    state.overlayOn = on;
  const Target target = CurrentTarget();
  if (!target) return;
  if (on) {
    const std::wstring title = variables.Get(L"TITLE");
    target.list->SetOverlayIcon(target.window, SystemIcon(IDI_INFORMATION, GetSystemMetrics(SM_CXSMICON)),
                                title.c_str());
  } else {
    target.list->SetOverlayIcon(target.window, nullptr, nullptr);
  }
}

void StartTaskbarSetup() {
  if (!Windows7OrLater() || !CurrentTarget()) return;
  SetTimer(ApplicationWindow(), static_cast<UINT_PTR>(ApplicationTimer::kTaskbarSetup), kSetupDelay, nullptr);
}

void TaskbarSetupTimerFired() {
  KillTimer(ApplicationWindow(), static_cast<UINT_PTR>(ApplicationTimer::kTaskbarSetup));
  const Target target = CurrentTarget();
  if (!target) return;
  if (!AddThumbnailToolbar(target)) {
    StartTaskbarSetup();
    return;
  }
  Variables& variables = *State().variables;
  if (State().overlayOn) SetTaskbarOverlay(variables, true, true);
  if (TaskbarAttentionOn()) SetTaskbarAttention(variables, true, false, true);
}

void TaskbarDialogActivated(Variables& variables) {
  if (State().overlayOn) SetTaskbarOverlay(variables, true, true);
}

bool IsThumbnailButtonCommand(WPARAM wParam) { return HIWORD(wParam) == THBN_CLICKED; }

void ResetTaskbarState() {
  TaskbarState& state = State();
  if (state.mainThread && ApplicationWindow())
    KillTimer(ApplicationWindow(), static_cast<UINT_PTR>(ApplicationTimer::kTaskbarSetup));
  state.shell.reset();
  state.shellTried = false;
  state.overlayOn = false;
  state.toolbarDone.clear();
  std::lock_guard guard(state.modeLock);
  state.postedMode.clear();
}

}  // namespace qv
