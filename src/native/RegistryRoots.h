// Registry roots as scripts and records name them, shared by the install
// action "Write Registry", its undo and the registry statements: the root
// codes, the other computer that goes with a root, the connection to it,
// and the registry view of the engine's bitness mode.
#pragma once

#include "common/Handles.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::native {

struct RegistryRoot {
  HKEY key = nullptr;
  const wchar_t* name = L"";
};

// The roots of the registry statements: 0 HKEY_CLASSES_ROOT,
// 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS,
// 4 HKEY_CURRENT_CONFIG; nothing for any other code.
std::optional<RegistryRoot> RootOfCode(int32_t code);

// The root of a "Write Registry" record, whose code 4 was resolved when the
// record was made: "0", "2" and "3" as above, anything else
// HKEY_CURRENT_USER.
RegistryRoot RecordRoot(std::wstring_view code);

// The other computer as a connection takes it: only HKEY_LOCAL_MACHINE and
// HKEY_USERS can be reached there (empty for the other roots), and the name
// gets the two leading backslashes it lacks.
std::wstring RemoteMachineFor(HKEY root, std::wstring_view machine);

// A root key on this computer, or on another one through RegConnectRegistry;
// the remote handle is owned and closed with the connection.
class RootConnection {
public:
  // `machine` as RemoteMachineFor gives it; empty: this computer.
  // ERROR_SUCCESS, or the error of the connection.
  LONG Connect(HKEY root, const std::wstring& machine);
  HKEY get() const { return root_; }

private:
  HKEY root_ = nullptr;
  UniqueKey remote_;
};

// The access flag selecting the registry view of the engine's current
// bitness mode ("Set 64 Bit Mode"): the 64-bit view in a 64-bit mode,
// explicitly the 32-bit view otherwise, nothing on a 32-bit Windows.
REGSAM CurrentRegistryView();

}  // namespace qv::native
