// The folder picker of the browse buttons: the new-style shell dialog
// (file-system folders only, owned by the wizard dialog), or the older
// folder browser where the new one is not available.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace qv::dialogs {

// The chosen folder, or nullopt when the user cancelled. `start` may be
// empty or name a folder that does not exist.
std::optional<std::wstring> PickFolder(HWND owner, const std::wstring& start);

}  // namespace qv::dialogs
