#include "commands/FileListing.h"

#include "common/Files.h"
#include "common/Handles.h"

#include <windows.h>

#include <cwctype>

namespace qv {

namespace {

// The walk keeps two forms of each folder: as the script wrote it (what the
// list shows) and as the system calls get it (absolute, long-path form).
struct Walk {
  std::wstring mask;
  ListingOptions options;
  std::stop_token stop;
  const std::function<void(const std::wstring&)>& found;
  std::vector<std::wstring> items;

  void Add(std::wstring path) {
    if (found) found(path);
    items.push_back(std::move(path));
  }

  void List(const std::wstring& shown, const std::wstring& real) {
    WIN32_FIND_DATAW data;
    {
      UniqueFind find(
          FindFirstFileExW((real + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
      if (find) {
        do {
          if (stop.stop_requested()) return;
          const std::wstring name = data.cFileName;
          if (name == L"." || name == L".." || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
          // A reparse point is listed, never entered: its contents are elsewhere.
          if (options.subfolders && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            List(shown + name + L"\\", real + name + L"\\");
          if (stop.stop_requested()) return;
          if (options.folderNames) Add(shown + name);
        } while (FindNextFileW(find.get(), &data));
      }
    }
    UniqueFind find(
        FindFirstFileExW((real + mask).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) return;
    do {
      if (stop.stop_requested()) return;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      Add(shown + data.cFileName);
    } while (FindNextFileW(find.get(), &data));
  }
};

// The folder part (with its trailing backslash) and the mask of a path.
std::pair<std::wstring, std::wstring> SplitMask(std::wstring_view pathAndMask) {
  const size_t slash = pathAndMask.find_last_of(L"\\/");
  if (slash == std::wstring_view::npos) return {L"", std::wstring(pathAndMask)};
  return {std::wstring(pathAndMask.substr(0, slash + 1)), std::wstring(pathAndMask.substr(slash + 1))};
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return L"";
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return L"";
  full.resize(length);
  return full;
}

// Length of the root of an absolute path ("C:\", "\\server\share\" and
// their "\\?\" forms); 0 for anything else.
size_t RootLength(std::wstring_view path) {
  size_t start = 0;
  bool unc = false;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
    unc = true;
  } else if (path.starts_with(L"\\\\?\\")) {
    start = 4;
  } else if (path.starts_with(L"\\\\")) {
    start = 2;
    unc = true;
  }
  if (!unc) {
    const std::wstring_view rest = path.substr(start);
    if (rest.size() >= 3 && rest[1] == L':' && (rest[2] == L'\\' || rest[2] == L'/') && iswalpha(rest[0]))
      return start + 3;
    return 0;
  }
  const size_t server = path.find_first_of(L"\\/", start);
  if (server == std::wstring_view::npos || server == start) return 0;
  const size_t share = path.find_first_of(L"\\/", server + 1);
  if (share == server + 1) return 0;
  return share == std::wstring_view::npos ? path.size() : share + 1;
}

}  // namespace

std::vector<std::wstring> ListFiles(std::wstring_view pathAndMask, const ListingOptions& options, std::stop_token stop,
                                    const std::function<void(const std::wstring&)>& found) {
  auto [folder, mask] = SplitMask(pathAndMask);
  Walk walk{std::move(mask), options, std::move(stop), found, {}};
  std::wstring real = folder.empty() ? L"" : FullPath(folder);
  if (!folder.empty() && real.empty()) return {};
  if (!real.empty()) real = WithTrailingSlash(LongPathForm(real));
  walk.List(folder, real);
  return std::move(walk.items);
}

std::wstring JoinBarList(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += L'|';
    const std::wstring& item = items[i];
    if (item.find_first_of(L" \"|") == std::wstring::npos) {
      text += item;
      continue;
    }
    text += L'"';
    for (const wchar_t ch : item) {
      if (ch == L'"') text += L'"';
      text += ch;
    }
    text += L'"';
  }
  return text;
}

std::optional<std::wstring> DeletionRefusal(std::wstring_view pathAndMask) {
  if (pathAndMask.empty()) return L"the path is empty";
  const std::wstring folder = SplitMask(pathAndMask).first;
  if (RootLength(folder) == 0) return L"the path is not absolute";
  const std::wstring full = FullPath(folder);
  const size_t root = RootLength(full);
  if (root == 0) return L"the path is not absolute";
  if (full.find_first_not_of(L"\\/", root) == std::wstring::npos) return L"the folder is a drive or share root";
  return std::nullopt;
}

void DeleteListedTree(std::wstring_view pathAndMask, const std::function<void(const std::wstring&)>& prepare,
                      const std::function<void()>& afterPass) {
  const ListingOptions everything{true, true};
  // A folder comes after its contents in the list, so a pass going backwards
  // meets it while it is still full: each pass takes one more level.
  std::vector<std::wstring> entries = ListFiles(pathAndMask, everything);
  while (!entries.empty()) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      const std::wstring path = LongPathForm(FullPath(*entry));
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      // Security and attributes of a link would be those of its target:
      // a link is only ever deleted.
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (prepare) prepare(path);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      }
      DeleteFileW(path.c_str());  // folders fail here
    }
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
      RemoveDirectoryW(LongPathForm(FullPath(*entry)).c_str());  // files fail here; a link goes as a link
    if (afterPass) afterPass();
    const size_t before = entries.size();
    entries = ListFiles(pathAndMask, everything);
    // Stop when a pass took nothing away (or something else is filling the
    // tree while we empty it).
    if (entries.size() >= before) break;
  }
}

}  // namespace qv
