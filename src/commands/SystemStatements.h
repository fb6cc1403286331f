// System information statements: "Get System Settings" (the numbered
// catalogue of queries), "Get OS or SP Level", "Get Folder Location" and
// "Check Computer". The rules live in SystemFacts.h, the machine calls in
// SystemProbes.h; these handlers read parameters, pick the registry and
// file-system view of the current bitness mode and write the result.
#pragma once

#include <string>

namespace qv {

struct StatementContext;

// "Get System Settings": result variable (plain name), code 0-101. Other
// codes give the empty text; a code that is not a number ends the statement.
void GetSystemSettingsStatement(StatementContext& c);
// "Get OS or SP Level": result variable (plain name), name flag.
void GetOsOrSpLevelStatement(StatementContext& c);
// "Get Folder Location": result variable (plain name), code 0-29, all-users
// flag. The path ends with a backslash unless it is empty.
void GetFolderLocationStatement(StatementContext& c);
// "Check Computer": computer name optionally followed by "|" and a timeout
// in seconds, result variable (plain name).
void CheckComputerStatement(StatementContext& c);

}  // namespace qv
