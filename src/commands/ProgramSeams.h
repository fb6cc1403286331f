// The process starts that depend on what the machine offers beyond the
// current user: another user's logon, the desktop user's token, a process on
// another computer (WMI), and the restart manager library. Each is one small
// interface whose default is the real system call; nothing in the setup
// executable replaces them. A test program that links the engine installs
// recording stand-ins before it runs a setup (tests/programs/), because Wine
// offers no logon, no second user, no desktop token start and no remote WMI.
//
// Exercised only against the stand-ins: a successful CreateProcessWithLogonW
// (under Wine it fails, and that failure is tested for real),
// OpenProcessToken/DuplicateTokenEx/CreateProcessWithTokenW on the shell's
// process, and a successful WMI Win32_Process.Create on another computer
// with credentials (an unreachable computer is tested for real). The restart
// manager calls run for real under Wine too, where the library answers with
// empty lists.
#pragma once

#include "common/Handles.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// What "Run Program As" asks of a start under another account.
struct AccountStart {
  std::wstring commandLine;  // the program quoted, a blank, the arguments
  std::wstring folder;       // working folder; empty: the current one
  WORD show = SW_SHOWNORMAL;
  // An environment block (entries each ending in NUL, one more NUL at the
  // end); empty: the inherited environment.
  std::wstring environment;
  std::wstring user;
  std::wstring domain;
  std::wstring password;
};

// A started process, or a start failure with its negative code.
struct StartedProcess {
  UniqueHandle process;
  int failure = 0;
};

// Start failures of "Run Program As".
inline constexpr int kLogonServiceUnavailable = -1;
inline constexpr int kShellProcessNotOpened = -7;
inline constexpr int kShellTokenNotOpened = -8;
inline constexpr int kShellTokenNotDuplicated = -9;
inline constexpr int kTokenServiceUnavailable = -10;
inline constexpr int kProcessNotCreated = -11;

class AccountStarter {
public:
  virtual ~AccountStarter() = default;
  // Logs `start.user` on (with the domain and password, profile loaded) and
  // starts the command line as that user.
  virtual StartedProcess StartAsUser(const AccountStart& start) = 0;
  // Starts the command line with a copy of the token of the desktop shell's
  // process (the window of class "Progman"): the interactive user, without
  // the elevation this process may have.
  virtual StartedProcess StartAsDesktopUser(const AccountStart& start) = 0;
};

class RemoteStarter {
public:
  virtual ~RemoteStarter() = default;
  // Creates a process on `computer` (no backslashes) through WMI; empty user
  // and password use the current credentials. Returns the empty text on
  // success, else the error message.
  virtual std::wstring Create(std::wstring_view computer, std::wstring_view user, std::wstring_view password,
                              std::wstring_view commandLine) = 0;
};

struct ProgramSeamTable {
  std::shared_ptr<AccountStarter> accounts;
  std::shared_ptr<RemoteStarter> remote;
  // The restart manager library; empty: "Rstrtmgr.dll" in the system folder.
  std::wstring restartManagerLibrary;
  // The major Windows version (restart manager needs 6 or later).
  std::function<DWORD()> windowsMajorVersion;
};

// The process's table, filled with the real calls on first use.
ProgramSeamTable& ProgramSeams();

// The real implementations (for a stand-in that passes some calls on).
std::shared_ptr<AccountStarter> SystemAccountStarter();
std::shared_ptr<RemoteStarter> SystemRemoteStarter();

}  // namespace qv
