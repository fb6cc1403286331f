/*
 * Implements the "Display Dialog" and "Hide Dialog" statements on the shared dialog pool, along
 * with preloading at start-up and freeing at shutdown. PreloadDialogs initialises the pool and
 * adds one entry for each active Display Dialog statement, keyed by its row.
 * DisplayDialogStatement later fetches that entry by the same row key, prepares it, shows it, and
 * publishes the answer or "NOTMODAL". The pool's leftOnScreenKey links successive statements: a
 * waiting display or a hide records it, and the next display releases that dialog's bindings
 * before showing its own.
 */
#include "dialogs/DisplayDialog.h"

#include "bootstrap/Session.h"
#include "bootstrap/TraceLog.h"
#include "dialogs/DialogHost.h"
#include "dialogs/Taskbar.h"
#include "dialogs/MessageBoxes.h"
#include "interpreter/Expansion.h"
#include "interpreter/Statements.h"

namespace qv {

using dialogs::Pool;

void PreloadDialogs(Session& session, Variables& variables, const std::function<void()>& step) {
  dialogs::DialogPool& pool = Pool();
  pool.Initialise(session.paths.supportFolder, session, variables);
  const Script& script = *session.script;
  for (size_t row = 0; row < script.StatementCount(); ++row) {
    // Skipped rows still advance the counter, so each key is the statement's index in the whole
    // script and matches c.row later.
    if (script.names[row] != L"Display Dialog" || script.IsCommentedOut(row)) continue;
    const std::wstring key = std::to_wstring(row);
    // The dialog name is appended directly to the support folder, so that folder string must
    // already end in a separator for the path to be well formed.
    const std::wstring path = session.paths.supportFolder + script.Parameter(row, 1) + L".dfm";
    // A silent run only records the path. Get creates the host the first time one is asked for.
    if (session.silent)
      pool.Register(key, path);
    else
      pool.Load(key, path);
    if (step) step();
  }
}

void ShutdownDialogs() { Pool().Shutdown(); }

// Parameters: 1 dialog name, 2 result variable, 3 wait flag, 4 condition
// variable, 5 unused, 6 skip value.
void DisplayDialogStatement(StatementContext& c) {
  const std::wstring condition = c.Parameter(4);
  if (!condition.empty()) {
    const bool conditionValue = IsTrueFlag(c.variables.Get(ReadVariableName(condition)));
    // The statement is skipped when the condition variable's truth equals parameter 6. For
    // example, with skip value "TRUE", a true condition variable means no dialog is shown.
    if (conditionValue == IsTrueFlag(c.Parameter(6))) return;
  }
  dialogs::DialogPool& pool = Pool();
  // Initialise empties both pool lists, so this guard stops it from wiping a pool that
  // PreloadDialogs already filled.
  if (!pool.variables) pool.Initialise(c.session.paths.supportFolder, c.session, c.variables);
  pool.components = &c.components;
  const std::wstring key = std::to_wstring(c.row);

  // The dialog left on screen by the previous waiting display stops
  // answering: its clicks and edits no longer reach variables or results.
  if (!pool.leftOnScreenKey.empty()) {
    if (dialogs::TPoolTemplate* left = pool.Loaded(pool.leftOnScreenKey)) dialogs::ReleaseBindings(*left);
    pool.leftOnScreenKey.clear();
  }

  // Inside a wizard loop every page waits for its answer.
  const bool wait = c.inWizardLoop || IsTrueFlag(c.Parameter(3));
  // A silent run never fetches a host, so no window is created, but ShowDialog is still called
  // with the key.
  if (dialogs::TPoolTemplate* host = c.session.silent ? nullptr : pool.Get(key)) dialogs::PrepareDialog(*host);
  const dialogs::ShowResult shown = dialogs::ShowDialog(key, wait);

  std::wstring result;
  if (wait) {
    // The waiting dialog stays on screen, and this record lets the next display release its
    // bindings.
    pool.leftOnScreenKey = key;
    result = dialogs::ResultText(shown.code, shown.customAnswer);
    if (!c.inWizardLoop) {
      SetProgressWindow(nullptr);
      c.variables.Set(L"WINDOWHANDLE", L"0", c.Source());
    }
  } else {
    // A non-waiting display becomes the progress window. WINDOWHANDLE holds the handle in decimal,
    // so a null window gives "0".
    SetProgressWindow(shown.window);
    if (shown.window) StartTaskbarSetup();
    // A silent run has no window: WINDOWHANDLE says so with "0".
    c.variables.Set(L"WINDOWHANDLE", std::to_wstring(reinterpret_cast<uintptr_t>(shown.window)), c.Source());
    result = L"NOTMODAL";
  }
  c.dialogOutcome = result;
  const std::wstring resultVariable = c.Parameter(2);
  // dialogOutcome always receives the result. A variable receives it only when parameter 2 names
  // one.
  if (!resultVariable.empty()) c.SetResult(ReadVariableName(resultVariable), result);
}

void HideDialogStatement(StatementContext& c) {
  const std::wstring hidden = dialogs::HideCurrentDialog();
  // Only a dialog that was actually hidden is remembered, so that the next display releases its
  // bindings.
  if (!hidden.empty()) Pool().leftOnScreenKey = hidden;
  SetProgressWindow(nullptr);
  c.variables.Set(L"WINDOWHANDLE", L"0", c.Source());
}

}  // namespace qv
