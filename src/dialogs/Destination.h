// The destination folder as the wizard's browse buttons, folder choosers and
// destination edits handle it. Pure text logic: the file system is asked
// only through the predicate the caller passes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv::dialogs {

using FolderExistsFn = std::function<bool(const std::wstring&)>;

// TARGETDIR (already expanded, doubled backslashes collapsed) walked up one
// folder at a time to the deepest folder that exists; the root when none
// does; empty for an empty or relative text. No trailing backslash except
// on a root ("C:\", "\\server\share\").
std::wstring DestinationStartFolder(std::wstring_view targetDir, const FolderExistsFn& folderExists);

// The part of TARGETDIR below its deepest existing folder ("Vendor\App\"
// for C:\Program Files\Vendor\App\ when only C:\Program Files exists).
std::wstring PartBelowExisting(std::wstring_view targetDir, std::wstring_view startFolder);

// What a destination edit shows after a folder F was chosen: TARGETDIR
// itself when F is a prefix of it (case ignored), otherwise F with a
// trailing backslash followed by the part of TARGETDIR below its deepest
// existing folder. An empty F gives the empty text.
std::wstring DestinationText(std::wstring_view chosen, std::wstring_view targetDir, std::wstring_view belowExisting);

enum class DestinationProblem {
  kNone,
  kRelative,           // no drive and no server: would land wherever the current folder is
  kInvalidCharacters,  // < > " | ? * control characters, or a colon past the drive
  kDriveRoot,          // the bare root of a drive or share: a product is never installed there
};

// Whether a text may become TARGETDIR. The empty text is accepted (a
// cleared edit is the user's business until Next).
DestinationProblem CheckDestination(std::wstring_view path);

// The message that tells the user why the folder was refused.
std::wstring DestinationProblemText(DestinationProblem problem, std::wstring_view path);

}  // namespace qv::dialogs
