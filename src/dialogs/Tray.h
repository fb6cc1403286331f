// The setup's notification-area icon: the "System Tray" and "MessageBalloon"
// statements, hiding the setup in the notification area and bringing it
// back, and the engine's hidden application window, which owns the icon,
// runs the balloon and taskbar timers and owns boxes when no dialog is on
// screen. Main thread only; a silent run shows no icon.
//
// The icon goes through Shell_NotifyIconW, which tests may replace with a
// recorder (SetNotifyIconFunction). Under Wine the icon and its balloons
// are real.
#pragma once

#include "interpreter/VariableStore.h"

#include <windows.h>

#include <shellapi.h>

#include <functional>

namespace qv {

struct StatementContext;

// "MessageBalloon": 1 title, 2 text, 3 icon code (0 information, 1 warning,
// 2 error), 4 seconds (10 to 30; not a number: 10).
void MessageBalloonStatement(StatementContext& c);
// "System Tray": four flags, each acting only when exactly "TRUE": 1 hide
// the setup in the notification area, 2 show the icon, 3 restore the
// setup, 4 remove the icon (and restore).
void SystemTrayStatement(StatementContext& c);

// The balloon's display time in milliseconds for parameter 4.
UINT BalloonTimeout(std::wstring_view seconds);

// The hidden application window (created on first use, on the main thread).
HWND ApplicationWindow();
// The owner of boxes: the progress window, or the application window.
HWND OwnerWindow();

// For the dialog host.
// True while the setup is hidden in the notification area.
bool SetupInTray();
// The user's minimise: when the icon is visible, hides `window` and
// returns true (the setup is then in the tray); otherwise false.
bool MinimizeToTray(HWND window);
// A dialog asked for while the setup is in the tray: `show` shows it and
// returns its window, and runs when the user restores the setup.
void SetPendingDialog(std::function<HWND()> show);
// What a click on the icon does (also usable by the host).
void RestoreFromTray();

// Hides the icon at the end of the run.
void HideTrayIcon();

// The call that reaches the shell; nullptr puts Shell_NotifyIconW back.
using NotifyIconFunction = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
void SetNotifyIconFunction(NotifyIconFunction function);

// Forgets the icon, the in-tray flag, the pending dialog and the balloon
// timer (between tests).
void ResetTrayState();

// Work the application window does for the taskbar code.
enum class ApplicationTimer : UINT_PTR { kBalloon = 1, kTaskbarSetup = 2 };
enum class ApplicationMessage : UINT { kApplyProgressMode = WM_APP + 0x41, kTrayIcon = WM_APP + 0x42 };
void PostApplicationMessage(ApplicationMessage message);

}  // namespace qv
