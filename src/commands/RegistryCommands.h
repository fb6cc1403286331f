// Registry and environment commands, run at once: "Read Registry", "Check
// Registry", "Find All Registry", "Delete Registry" (on this computer or,
// for HKEY_LOCAL_MACHINE and HKEY_USERS, another one, in the registry view
// of the engine's bitness mode) and "Get Environment". Writing values and
// environment variables are install actions (native/); deleting is not, and
// leaves no undo entry.
#pragma once

namespace qv {

struct StatementContext;

// "Read Registry": result variable (optionally "|computer"), root code, key,
// value name. The value's text, or the empty text when there is none.
void ReadRegistryStatement(StatementContext& c);
// "Check Registry": as Read Registry, with the markers NO$COMPUTER, NO$KEY,
// NO$VALUE, UNKNOWN$TYPE and READ$ERROR in place of the empty text.
void CheckRegistryStatement(StatementContext& c);
// "Find All Registry": result variable (optionally "|computer"), root code,
// key, subkeys flag. The names joined with "$NEWLINE$".
void FindAllRegistryStatement(StatementContext& c);
// "Delete Registry": root code (optionally "|computer"), key, value name,
// whole-key flag. Writes no result; refuses to delete a whole root.
void DeleteRegistryStatement(StatementContext& c);
// "Get Environment": variable name (empty: the whole environment), result.
void GetEnvironmentStatement(StatementContext& c);

}  // namespace qv
