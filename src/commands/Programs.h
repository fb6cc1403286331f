// The statements that start programs (here, as another user, on another
// computer, a light-mode package), inspect and end processes, close
// programs through their windows and restart the applications that hold
// files; and the pieces of them that are plain text work.
#pragma once

#include <windows.h>

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct StatementContext;

void RunProgramStatement(StatementContext& c);
void RunLightModeSetupStatement(StatementContext& c);
void RunProgramAsStatement(StatementContext& c);
void RemoteRunProgramStatement(StatementContext& c);
void RestartApplicationsStatement(StatementContext& c);
void CheckProcessStatement(StatementContext& c);
void TerminateProcessStatement(StatementContext& c);
void TerminateProgramStatement(StatementContext& c);

// The exit code a program run reports when the user cancelled the wait.
inline constexpr int kCancelledExitCode = -314;

// Executable file names compared as the process list gives them: the whole
// text, ASCII letters without case, nothing else folded.
bool SameExecutableName(std::wstring_view a, std::wstring_view b);

// An environment block from one "name=value" entry per line (CR, LF or
// "$NEWLINE$" between them; empty lines left out). Empty when no entry is
// given, which keeps the inherited environment.
std::wstring EnvironmentBlock(std::wstring_view lines);

// The window mode of "Run Program As" (0 normal, 1 hidden, 2 maximized,
// 3 minimized, 4 minimized without activation; anything else normal).
WORD ShowCommandOfWindowMode(int mode);

// The computer of "Remote Run Program" without backslashes, and whether it
// names this computer in its DNS form (computer name + "." + the user's DNS
// domain), for which the current credentials are used.
std::wstring RemoteComputerName(std::wstring_view computer);
bool IsThisComputerByDnsName(std::wstring_view computer, std::wstring_view computerName, std::wstring_view dnsDomain);

// The files of "Restart Applications", one per line; with `toSysnative`
// every Windows folder + "system32\" becomes Windows folder + "sysnative\"
// (case ignored), as a 32-bit engine in "Win32" mode passes them.
std::vector<std::wstring> RestartPaths(std::wstring_view lines, std::wstring_view windowsFolder, bool toSysnative);

// A program started through the shell on a `TRunApp` worker, as "Run
// Program" and "Run Light Mode Setup" run it: the verb "open" (then the
// default verb), the program's folder as working folder, no error dialogs.
// Without `wait` the code is the system's still-running code (259); a start
// failure gives -1; a cancel gives -314 and the program keeps running.
struct ShellRun {
  std::wstring program;
  std::wstring arguments;  // passed as the author wrote them
  bool hide = false;
  bool wait = true;
};
// Runs it, waits with the checkpoint `checkpointName`, and returns false when
// the run is ending (abort); otherwise `exitCode` holds the code.
bool RunThroughShell(StatementContext& c, const ShellRun& run, std::wstring_view checkpointName, int& exitCode);

// Waits for a process to end, checking once a second, until `stop` is
// requested. Returns true when it ended.
bool WaitForProcessEnd(HANDLE process, const std::stop_token& stop);

// A process exit code as the script sees it: decimal, signed 32-bit.
std::wstring ExitCodeText(int code);

}  // namespace qv
