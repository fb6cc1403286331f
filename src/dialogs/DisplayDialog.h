// "Display Dialog" and "Hide Dialog", and the start-up side of the dialog
// pool: the statements drive the dialog host (DialogHost.h) and record the
// dialog left on screen and the progress window for the interpreter.
#pragma once

#include <functional>
#include <string>

namespace qv {

class Session;
class Variables;
struct StatementContext;

void DisplayDialogStatement(StatementContext& c);
void HideDialogStatement(StatementContext& c);

// Start-up: prepares the pool, then loads the dialog of every "Display
// Dialog" statement that is not commented out, in statement order, under the
// statement's zero-based index; `step` runs after each one (the start-up
// progress bar). A silent run only records the dialogs.
void PreloadDialogs(Session& session, Variables& variables, const std::function<void()>& step);
// End of the run: frees every dialog.
void ShutdownDialogs();

}  // namespace qv
