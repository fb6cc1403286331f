// Folder listings for "Find All Files" and "Delete Files Recursive": the walk
// over a folder tree that never follows a link, the "|" list the script gets,
// and the tree deletion with the checks that keep it off roots.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct ListingOptions {
  bool subfolders = false;   // list subfolders with the same mask
  bool folderNames = false;  // add each subfolder's own path after its contents
};

// Lists "folder\mask": in each folder first the subfolders (their contents
// when `subfolders` is set, then their own path when `folderNames` is set),
// then the files matching the mask, each as a full path. A reparse point
// (junction, symbolic link, mount point) is an entry like any other and is
// never entered, so a link cannot lead the walk out of the tree or round a
// cycle. `found` gets each entry as it is added; the walk ends early when
// `stop` is requested. A folder that does not exist lists nothing.
std::vector<std::wstring> ListFiles(std::wstring_view pathAndMask, const ListingOptions& options,
                                    std::stop_token stop = {},
                                    const std::function<void(const std::wstring&)>& found = nullptr);

// The items joined with "|"; an item holding a space, a double quote or "|"
// is written between double quotes with its inner quotes doubled.
std::wstring JoinBarList(const std::vector<std::wstring>& items);

// Why "Delete Files Recursive" must not act on a path: empty, relative
// (including drive-relative and rooted-without-drive forms) or a folder that
// is a drive or share root once "." and ".." are resolved. Nothing when the
// path is acceptable.
std::optional<std::wstring> DeletionRefusal(std::wstring_view pathAndMask);

// Deletes what ListFiles lists with subfolders and folder names, last entry
// first: every entry as a file (after `prepare`, with its attributes set to
// normal), then every entry as an empty folder; again while a pass shrinks
// the count. Links are removed as links. The folder itself stays. Failures
// are not reported. Call only for a path DeletionRefusal accepts.
void DeleteListedTree(std::wstring_view pathAndMask,
                      const std::function<void(const std::wstring&)>& prepare = nullptr,
                      const std::function<void()>& afterPass = nullptr);

}  // namespace qv
