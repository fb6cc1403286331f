/*
 * Plans and copies the files that "Install Files" statements install. PlanInstallData resolves
 * each statement's source into a folder and a mask and enumerates the files with Collect. It
 * appends a header and file entries to the script, records each copy and sums the sizes into the
 * progress maximum. It changes the script, so it must run before the script is written.
 * WriteInstallData later clears the output's data folder and performs the planned copies.
 */
#include "builder/InstallData.h"

#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <windows.h>

namespace qv::build {

namespace {

// Files matching `mask` in folder + below (relative, with trailing "\" or
// empty), recursing into subfolders when asked.
void Collect(const std::wstring& folder, const std::wstring& below, const std::wstring& mask, bool recurse,
             std::vector<std::wstring>& found) {
  WIN32_FIND_DATAW data;
  // The first pass lists files matching the mask; the second pass looks at all entries, so the
  // mask never filters subfolders.
  if (UniqueFind find(FindFirstFileW((folder + below + mask).c_str(), &data)); find) {
    do
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(below + data.cFileName);
    while (FindNextFileW(find.get(), &data));
  }
  if (!recurse) return;
  if (UniqueFind find(FindFirstFileW((folder + below + L"*").c_str(), &data)); find) {
    do {
      const std::wstring name = data.cFileName;
      // Reparse-point folders such as junctions are not followed, and "." and ".." are skipped.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          name != L"." && name != L"..")
        Collect(folder, below + name + L"\\", mask, true, found);
    } while (FindNextFileW(find.get(), &data));
  }
}

// Drive-letter and UNC paths count as absolute; any other path is taken relative to the source
// folder.
bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 2 && path[1] == L':') || path.starts_with(L"\\\\");
}

}  // namespace

std::vector<std::wstring> FilesBelow(const std::wstring& folder, const std::wstring& mask, bool recurse) {
  std::vector<std::wstring> found;
  Collect(WithTrailingSlash(folder), L"", mask, recurse, found);
  return found;
}

InstallData PlanInstallData(Script& script, const std::wstring& sourceFolder, std::vector<SourceError>& errors) {
  InstallData plan;
  for (size_t row = 0; row < script.StatementCount(); ++row) {
    if (script.names[row] != L"Install Files" || script.IsCommentedOut(row)) continue;
    std::wstring source = script.Parameter(row, 1);
    for (wchar_t& c : source)
      if (c == L'/') c = L'\\';
    if (!IsAbsolute(source)) source = WithTrailingSlash(sourceFolder) + source;
    const std::wstring flag = script.Parameter(row, 2);
    // Recursion is on for "TRUE" in any case or for "-1".
    const bool recurse = EqualsNoCase(flag, L"TRUE") || flag == L"-1";
    std::wstring folder = WithTrailingSlash(source), mask = L"*";
    // A source that is no folder is split into a folder and a mask; for example, "files\*.txt"
    // gives "files\" and "*.txt".
    if (!FolderExists(source)) {
      folder = FolderOf(source);
      mask = FileNameOf(source);
    }
    std::vector<std::wstring> files;
    Collect(folder, L"", mask, recurse, files);
    if (files.empty()) {
      // The row is reported one-based.
      errors.push_back({L"", 0, L"\"Install Files\" in row " + std::to_wstring(row + 1) + L": no files match " + source});
      continue;
    }
    // The header uses the zero-based row, so row 3 gives "F3", and the header list gains "F3" and
    // "3".
    const std::wstring header = L"F" + std::to_wstring(row);
    script.headers.push_back(header);  // the pair is "header, statement index"
    script.headers.push_back(std::to_wstring(row));
    script.fileTable.push_back(header);
    // The file table takes the header and "NEWHEADER", then pairs of stored path and companion.
    script.fileTable.push_back(L"NEWHEADER");
    for (const std::wstring& relative : files) {
      const std::wstring stored = header + L"\\" + relative;
      // For example, "docs\a.txt" is stored as "F3\docs\a.txt" with companion "docs"; top-level
      // files get an empty companion.
      std::wstring companion = FolderOf(relative);
      if (!companion.empty()) companion.pop_back();
      script.fileTable.push_back(stored);
      script.fileTable.push_back(companion);
      plan.copies.emplace_back(folder + relative, stored);
      plan.bytes += FileSize(folder + relative);
    }
  }
  // The total bytes of all statements become the progress maximum.
  script.nativeProgressMax = static_cast<int64_t>(plan.bytes);
  return plan;
}

void WriteInstallData(const InstallData& data, const std::wstring& outputFolder) {
  const std::wstring root = WithTrailingSlash(outputFolder) + L"data\\";
  RemoveTree(root);  // no files of an earlier build stay behind
  for (const auto& [from, stored] : data.copies) {
    const std::wstring to = root + stored;
    if (!CreateFolders(FolderOf(to))) ThrowLastError(L"Creating " + FolderOf(to));
    // Overwriting is allowed, although the cleared tree normally leaves nothing to overwrite.
    CheckWin32(CopyFileW(from.c_str(), to.c_str(), FALSE), L"Copying " + from);
  }
}

}  // namespace qv::build
