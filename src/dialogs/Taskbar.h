// The setup's taskbar button (Windows 7 and later): progress value and
// state, the attention states that prompts set while they are up, the
// overlay icon while the setup lives in the notification area, and the one
// thumbnail-toolbar button (the About box).
//
// The button belongs to the progress window (the dialog on screen); with no
// dialog on screen, and so in every silent run, nothing is called. All calls
// are made on the main thread: an attention request from another thread
// (the Windows Installer handler) changes PROGRESSMODE at once and leaves
// the button to the main thread, which applies the mode when it next
// handles its messages.
//
// The shell's taskbar list object is reached through the narrow interface
// TaskbarList, which defaults to the real object (created and initialised
// on first use; when that fails the taskbar features stay off). Tests put a
// recording stand-in there. Under Wine the real calls all succeed and show
// nothing, so what the button does is checked through the stand-in only.
#pragma once

#include "bootstrap/Session.h"
#include "interpreter/VariableStore.h"

#include <windows.h>

#include <shobjidl.h>

#include <cstdint>

namespace qv {

// The calls the engine makes on the shell's taskbar list.
class TaskbarList {
public:
  virtual ~TaskbarList() = default;
  virtual HRESULT SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) = 0;
  virtual HRESULT SetProgressState(HWND window, TBPFLAG state) = 0;
  virtual HRESULT SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) = 0;
  virtual HRESULT ThumbBarSetImageList(HWND window, HIMAGELIST images) = 0;
  virtual HRESULT ThumbBarAddButtons(HWND window, UINT count, THUMBBUTTON* buttons) = 0;
};

// Puts a stand-in in place of the shell's object (the caller keeps it
// alive); nullptr goes back to the shell's object.
void SetTaskbarList(TaskbarList* list);

// Binds the taskbar to the run on the main thread: the attention switch's
// mode reaches the button from here on, the silent flag is read from
// `session` at each call, and the set-up timer works on `variables`. DisconnectTaskbar undoes it at the end of the run.
void ConnectTaskbar(const Session& session, Variables& variables);
void DisconnectTaskbar();

// The taskbar step of the dialog host's one-second progress refresh, with
// the refresh's position and maximum (already scaled below 2^31; the minimum
// is not subtracted): PROGRESSMODE "MARQUEE" makes the button
// indeterminate; otherwise it is normal and shows either
// CUSTOM_TASKBAR_PROGRESS_PERCENT of CUSTOM_TASKBAR_PROGRESS_MAX (when
// CUSTOM_TASKBAR_PROGRESS_ENABLED is "TRUE" in any case) or the position,
// and then turns error or paused for PROGRESSMODE "ERROR" or "PAUSE".
void RefreshTaskbarProgress(Variables& variables, int64_t position, int64_t maximum);
// The same with the progress the workers publish (QIVA_thProgress of
// QIVA_thMax), scaled here.
void RefreshTaskbarProgress(Variables& variables);

// The overlay icon (described by TITLE) on or off; reapply repeats the
// last request.
void SetTaskbarOverlay(Variables& variables, bool on, bool reapply = false);

// The dialog host calls this each time it shows a dialog (after recording
// it with SetProgressWindow): 314 ms later the
// button gets its thumbnail-toolbar button and the overlay and attention
// states again (retried until the shell has made the button).
void StartTaskbarSetup();
// The dialog host calls this when a dialog is activated: the overlay comes
// back when it is on.
void TaskbarDialogActivated(Variables& variables);
// True for the WM_COMMAND of the thumbnail-toolbar button; the host marks
// it handled and shows its About box, under SetTaskbarAttention(on, paused).
bool IsThumbnailButtonCommand(WPARAM wParam);

// Called by the application window (Tray.cpp) for its timer and for a mode
// posted from another thread.
void TaskbarSetupTimerFired();
void ApplyProgressModeToTaskbar();

// Forgets the object, the windows already set up and the overlay state
// (between tests).
void ResetTaskbarState();

}  // namespace qv
