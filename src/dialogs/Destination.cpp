/*
 * Applies the destination-folder text rules: finding the root of drive and UNC paths, trimming
 * trailing backslashes, walking up to the deepest existing folder, building the edit text after a
 * folder choice, and refusing unusable destinations with a message. RootLength underlies every
 * function. DestinationStartFolder's result is the startFolder that PartBelowExisting takes, and
 * that function's result is the belowExisting that DestinationText appends.
 */
#include "dialogs/Destination.h"

#include "common/Text.h"

namespace qv::dialogs {

namespace {

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Length of the root ("C:\" = 3, "\\server\share\" = its length), 0 when
// the path has none.
size_t RootLength(std::wstring_view path) {
  // A drive root needs letter, colon and backslash, so "C:" alone or "C:folder" has no root.
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
  // For "\\srv\sh\x" the root runs through the backslash after the share (9 characters).
  // "\\srv\sh" with nothing after it is all root, and an empty server or share gives 0.
  if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
    const size_t server = path.find(L'\\', 2);
    if (server == std::wstring_view::npos || server == 2) return 0;
    const size_t share = path.find(L'\\', server + 1);
    if (share == server + 1) return 0;
    return share == std::wstring_view::npos ? path.size() : share + 1;
  }
  return 0;
}

// Trimming stops at the root, so "C:\\" stays "C:\" while "C:\a\\" becomes "C:\a".
std::wstring WithoutTrailingSlash(std::wstring_view path) {
  const size_t root = RootLength(path);
  while (path.size() > root && path.back() == L'\\') path.remove_suffix(1);
  return std::wstring(path);
}

}  // namespace

std::wstring DestinationStartFolder(std::wstring_view targetDir, const FolderExistsFn& folderExists) {
  const size_t root = RootLength(targetDir);
  if (root == 0) return {};
  std::wstring folder = WithoutTrailingSlash(targetDir);
  // Each miss drops the last segment: "C:\a\b\c" is tried, then "C:\a\b", then "C:\a". The root
  // itself is never passed to folderExists.
  while (folder.size() > root) {
    if (folderExists(folder)) return folder;
    const size_t slash = folder.rfind(L'\\');
    // With no backslash past the root, the folder is cut to the root text, which ends the loop.
    folder = slash == std::wstring::npos || slash < root ? folder.substr(0, root) : WithoutTrailingSlash(folder.substr(0, slash));
  }
  // A UNC root taken whole, such as "\\srv\sh", lacks the closing backslash, so one is added here.
  std::wstring rootText(targetDir.substr(0, root));
  if (rootText.back() != L'\\') rootText += L'\\';
  return rootText;
}

std::wstring PartBelowExisting(std::wstring_view targetDir, std::wstring_view startFolder) {
  // The start folder must be a prefix, ignoring case. The rest loses its leading backslashes:
  // target "C:\Program Files\Vendor\App" with start "C:\Program Files" gives "Vendor\App".
  if (startFolder.empty() || !StartsWithNoCase(targetDir, startFolder)) return {};
  std::wstring_view rest = targetDir.substr(startFolder.size());
  while (!rest.empty() && rest.front() == L'\\') rest.remove_prefix(1);
  return std::wstring(rest);
}

std::wstring DestinationText(std::wstring_view chosen, std::wstring_view targetDir, std::wstring_view belowExisting) {
  if (chosen.empty()) return {};
  // When the chosen folder already begins the target, the full target is kept unchanged.
  if (StartsWithNoCase(targetDir, chosen)) return std::wstring(targetDir);
  std::wstring text(chosen);
  // Chosen "D:\Apps" with below "Vendor\App" gives "D:\Apps\Vendor\App".
  if (text.back() != L'\\') text += L'\\';
  return text + std::wstring(belowExisting);
}

DestinationProblem CheckDestination(std::wstring_view path) {
  if (path.empty()) return DestinationProblem::kNone;
  const size_t root = RootLength(path);
  if (root == 0) return DestinationProblem::kRelative;
  for (size_t i = 0; i < path.size(); ++i) {
    const wchar_t c = path[i];
    // A colon is allowed only at index 1, the drive position, so a UNC path holding any colon is
    // refused.
    if (c < 32 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*' ||
        (c == L':' && i != 1))
      return DestinationProblem::kInvalidCharacters;
  }
  // Nothing but separators after the root: the root itself.
  if (path.find_first_not_of(L'\\', root) == std::wstring_view::npos) return DestinationProblem::kDriveRoot;
  return DestinationProblem::kNone;
}

std::wstring DestinationProblemText(DestinationProblem problem, std::wstring_view path) {
  // Each problem's message quotes the path, and kNone gives the empty text.
  const std::wstring quoted = L"\"" + std::wstring(path) + L"\"";
  switch (problem) {
    case DestinationProblem::kRelative:
      return L"The folder " + quoted + L" is not a full path. Please choose a folder on a drive.";
    case DestinationProblem::kInvalidCharacters:
      return L"The folder " + quoted + L" contains characters that a folder name cannot hold.";
    case DestinationProblem::kDriveRoot:
      return L"The application cannot be installed directly into " + quoted + L". Please choose a folder.";
    case DestinationProblem::kNone: break;
  }
  return {};
}

}  // namespace qv::dialogs
