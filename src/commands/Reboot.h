// "Reboot Computer", "Reboot and Resume" and "Reboot and Login": the run ends
// and the machine restarts once the engine has finished its end-of-run work.
//
// The resume value (RunOnce for "Reboot and Resume", Run for "Reboot and
// Login") names the setup by its full path in quotes, followed by the run's
// own command line, and every start removes it again before the script runs,
// so a setup can never restart itself in a loop.
//
// A caller that must not see the machine restart says so with REBOOTNOW set
// to "FALSE", "NO" or "SUPPRESS" (usually on the command line as
// REBOOTNOW=FALSE, which the silent run keeps). The statement then only
// records the need: REBOOTCOMPUTER becomes "TRUE", the resume value is still
// written, and the process exit code becomes 3010 (restart required) when no
// other code was set.
//
// Test seam: with QUORVANE_RESTART_RECORD naming a file, the restart request
// is appended to that file as a line instead of going to the system.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class Session;
class Variables;
struct StatementContext;

inline constexpr int kExitRestartRequired = 3010;

// Characters 2 to 9 of the product code: the first eight hex digits inside the braces.
std::wstring ResumeValueName(std::wstring_view productCode);
// The setup that started the run (the self-extracting package when there was
// one), quoted, then the run's command line when it had one.
std::wstring ResumeCommandLine(const Session& session);
// Deletes the product's resume value from RunOnce and Run under
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
void RemoveResumeValues(std::wstring_view productCode);
// True when REBOOTNOW tells that the caller restarts the machine itself.
bool RestartSuppressed(const Variables& variables);
// After the run's end-of-run work: asks the system to restart when a reboot
// statement ended the run.
void RestartIfRequested(const Session& session);

void RebootComputerStatement(StatementContext& c);
void RebootAndResumeStatement(StatementContext& c);
void RebootAndLoginStatement(StatementContext& c);

}  // namespace qv
