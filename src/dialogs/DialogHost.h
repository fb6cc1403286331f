// What a pooled dialog does while it is prepared and shown: the bindings of
// its controls to variables, the handlers of user actions, the refresh
// passes (mirrors, information labels, rules), the progress refresh, and
// showing, waiting and hiding. The statements ("Display Dialog", "Hide
// Dialog") drive it through these calls; everything runs on the main thread.
#pragma once

#include "dialogs/DialogPool.h"

#include <string>

namespace qv::dialogs {

// Result codes of a waiting dialog.
inline constexpr int kResultNext = 6;
inline constexpr int kResultBack = 7;
inline constexpr int kResultCancel = 2;
inline constexpr int kResultCustom = 12;

// The text a result code stands for ("NEXT", "BACK", "CANCEL", the custom
// answer upper-cased); empty for any other code.
std::wstring ResultText(int code, const std::wstring& customAnswer);

// --- Bindings (Bindings.cpp)

// Binds every control to its variable and role; nothing in a silent run.
void PrepareDialog(TPoolTemplate& host);
// Detaches the handlers of a dialog left on screen; then one refresh.
void ReleaseBindings(TPoolTemplate& host);
// The button family's click: the role of the control's tag.
void ButtonClick(TPoolTemplate& host, Control& control);
// The cancel question; true when the user answered Yes (QIVA_IsCancelled is
// then "TRUE").
bool AskCancel(TPoolTemplate& host);
// Every tag 2 edit gets the destination for the chosen folder.
void FillDestinationEdits(TPoolTemplate& host, const std::wstring& folder);
// Handlers attached to the window itself (close, keys, timer, system menu,
// activation). Called once when a host is created.
void AttachHostEvents(TPoolTemplate& host);
// The caption template of a control, stored the first time it is asked for
// (keyed by the form's name, a dot and the control's name).
std::wstring CaptionTemplate(TPoolTemplate& host, const Control& control);

// --- Refresh passes (HostRefresh.cpp)

void RefreshMirrors(TPoolTemplate& host);
void RefreshInformationLabels(TPoolTemplate& host);
void EvaluateRules(TPoolTemplate& host);
// Mirrors, labels and rules, with change handlers held off meanwhile.
void RefreshPasses(TPoolTemplate& host);
// The dialog on screen shows a progress (values as the variables hold
// them; a position that is no number fills the bar). Nothing in a silent
// run or while no dialog is current.
void RefreshProgress(const std::wstring& text, const std::wstring& position, const std::wstring& minimum,
                     const std::wstring& maximum);
// The one-second timer: while a worker runs, the reported values.
void ProgressTimerTick(TPoolTemplate& host);

// --- Components (ComponentControls.cpp)

void FillComponentTree(TPoolTemplate& host, Control& tree);
void FillComponentCheckList(TPoolTemplate& host, Control& list);
void ComponentCheckChanged(TPoolTemplate& host, Control& list);
void ComponentTreeSelectionChanged(TPoolTemplate& host, Control& tree);
void ShowComponentPopup(TPoolTemplate& host, Control& tree);

// --- Showing (ShowDialog.cpp)

struct ShowResult {
  int code = 0;             // waiting: the result code
  HWND window = nullptr;    // not waiting: the dialog's window
  std::wstring customAnswer;
};
// Shows the dialog of `key`; waits for the answer when `wait` is set.
// Throws Error when the dialog cannot be had.
ShowResult ShowDialog(const std::wstring& key, bool wait);

// Takes the current dialog off the screen; its key (empty when none was
// shown).
std::wstring HideCurrentDialog();

}  // namespace qv::dialogs
