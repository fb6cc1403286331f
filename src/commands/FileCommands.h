// File and folder queries that run at once: existence, listings, tree
// deletion, disk space, file versions and locks. They work in the file-system
// view of the bitness mode ("Set 64 Bit Mode") and report through their
// result variables; only a malformed reference version ends the statement
// with an error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

namespace native {
struct FileVersion;
}

struct StatementContext;

// Four version parts, compared as unsigned numbers.
using VersionParts = std::array<uint64_t, 4>;

// "major.minor.release.build" in decimal; "0.0.0.0" without version information.
std::wstring VersionText(const native::FileVersion& version);
VersionParts VersionPartsOf(const native::FileVersion& version);
// A reference version text split at "." as conditions read versions; raises
// the conversion error for a non-number before the last part.
VersionParts VersionPartsOf(std::wstring_view text);

// What the volume holding a path reports; `known` is false when it could
// not be asked.
struct DiskSpace {
  bool known = false;
  uint64_t freeToCaller = 0;
  uint64_t total = 0;
};
DiskSpace QueryDiskSpace(std::wstring_view path);
// The free space (free) or total size in bytes as decimal text, "0" when unknown.
std::wstring DiskSpaceText(const DiskSpace& space, bool free);

// "Does File/Folder Exist": result variable (plain), path, file flag.
void DoesFileFolderExistStatement(StatementContext& c);
// "Find All Files": folder and mask, subfolders flag, folder names flag,
// result variable. Lists on a worker thread (checkpoint "Find-Files").
void FindAllFilesStatement(StatementContext& c);
// "Delete Files Recursive": folder and mask.
void DeleteFilesRecursiveStatement(StatementContext& c);
// "Check Disk Space": result variable, folder or drive, free-space flag.
void CheckDiskSpaceStatement(StatementContext& c);
// "Get File Version": file, result variable.
void GetFileVersionStatement(StatementContext& c);
// "Check File Version": result variable (plain), file, compare-with-file
// flag, reference file, reference version text.
void CheckFileVersionStatement(StatementContext& c);
// "Is File Locked": file, result variable (plain).
void IsFileLockedStatement(StatementContext& c);

}  // namespace qv
