#include "commands/FileCommands.h"

#include "commands/FileListing.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "interpreter/Expansion.h"
#include "interpreter/Expression.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"
#include "native/Bitness.h"
#include "native/NativeEngine.h"
#include "native/Policies.h"
#include "native/Security.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

namespace qv {

std::wstring VersionText(const native::FileVersion& version) {
  return std::to_wstring(version.part[0]) + L"." + std::to_wstring(version.part[1]) + L"." +
         std::to_wstring(version.part[2]) + L"." + std::to_wstring(version.part[3]);
}

VersionParts VersionPartsOf(const native::FileVersion& version) {
  return {version.part[0], version.part[1], version.part[2], version.part[3]};
}

VersionParts VersionPartsOf(std::wstring_view text) {
  const std::array<int64_t, 4> read = ReadVersionText(text);
  return {static_cast<uint64_t>(read[0]), static_cast<uint64_t>(read[1]), static_cast<uint64_t>(read[2]),
          static_cast<uint64_t>(read[3])};
}

DiskSpace QueryDiskSpace(std::wstring_view path) {
  DiskSpace space;
  if (path.empty()) return space;
  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
  // An existing folder is asked directly (it may lie on a mounted volume);
  // a file or a folder still to be created is asked through its volume.
  std::wstring ask = WithTrailingSlash(path);
  if (!GetDiskFreeSpaceExW(ask.c_str(), &freeToCaller, &total, &totalFree)) {
    std::wstring volume(32768, L'\0');
    if (!GetVolumePathNameW(std::wstring(path).c_str(), volume.data(), static_cast<DWORD>(volume.size())))
      return space;
    volume.resize(wcslen(volume.c_str()));
    if (!GetDiskFreeSpaceExW(volume.c_str(), &freeToCaller, &total, &totalFree)) return space;
  }
  space.known = true;
  space.freeToCaller = freeToCaller.QuadPart;
  space.total = total.QuadPart;
  return space;
}

std::wstring DiskSpaceText(const DiskSpace& space, bool free) {
  if (!space.known) return L"0";
  return std::to_wstring(free ? space.freeToCaller : space.total);
}

namespace {

native::Bitness Mode() { return native::Engine().bitness; }

// Parameter k as a path in the bitness mode's view of the file system.
std::wstring FilePathParameter(const StatementContext& c, size_t k) {
  return native::MapPath(c.PathParameter(k), Mode());
}

// Whether a file (or a folder) is at the path, following links: a link
// counts as what it points to, a dangling one as nothing.
bool ExistsFollowingLinks(const std::wstring& path, bool file) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    UniqueFile target(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!target || !GetFileInformationByHandle(target.get(), &information)) return false;
    folder = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  }
  return file ? !folder : folder;
}

bool OpensExclusively(const std::wstring& path) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(file);
}

}  // namespace

void DoesFileFolderExistStatement(StatementContext& c) {
  const std::wstring name = c.Parameter(1);
  const std::wstring path = FilePathParameter(c, 2);
  const bool file = IsTrueFlag(c.Parameter(3));
  bool exists = false;
  {
    const native::BitnessScope scope(Mode());
    exists = ExistsFollowingLinks(path, file);
  }
  c.SetResult(name, exists ? L"TRUE" : L"FALSE");
}

void FindAllFilesStatement(StatementContext& c) {
  const std::wstring path = FilePathParameter(c, 1);
  const ListingOptions options{IsTrueFlag(c.Parameter(2)), IsTrueFlag(c.Parameter(3))};
  const std::wstring resultName = ReadVariableName(c.Parameter(4));
  c.CreateResult(resultName);

  // The bar moves one step per search, round and round: a search has no
  // known end to measure against.
  static int64_t step = 0;
  step = step >= 100 ? 0 : step + 1;
  PublishProgress(c.variables, kIgnoreToken, 0, 100, step);

  // Owned with the worker: after a cancel the statement takes what was found
  // so far, and an abandoned worker may still add to it.
  struct Found {
    std::mutex lock;
    std::vector<std::wstring> items;
  };
  auto found = std::make_shared<Found>();
  Variables* variables = &c.variables;
  const native::Bitness mode = Mode();
  WorkerThread worker;
  worker.Start([found, path, options, mode, variables](std::stop_token stop) {
    const native::BitnessScope scope(mode);
    ListFiles(path, options, std::move(stop), [&](const std::wstring& item) {
      PublishProgress(*variables, item, 0, 0, -1);
      const std::lock_guard hold(found->lock);
      found->items.push_back(item);
    });
  });
  if (!WaitAtCheckpoint(c, worker, checkpoint::kFindFiles)) return;
  worker.Join();  // what the walk threw ends the statement like any error
  std::vector<std::wstring> items;
  {
    const std::lock_guard hold(found->lock);
    items = found->items;
  }
  c.SetResult(resultName, JoinBarList(items));
}

void DeleteFilesRecursiveStatement(StatementContext& c) {
  const std::wstring path = FilePathParameter(c, 1);
  if (const auto refusal = DeletionRefusal(path)) {
    ReportLastError(c, L"Delete Files Recursive refused \"" + path + L"\": " + *refusal);
    return;
  }
  const native::BitnessScope scope(Mode());
  const native::SecurityPolicy policy = native::SecurityPolicy::From(c.variables);
  std::vector<native::SavedSecurity> overridden;
  DeleteListedTree(
      path,
      [&](const std::wstring& entry) {
        native::SavedSecurity saved = native::OverrideSecurity(policy, entry);
        if (saved.overridden) overridden.push_back(std::move(saved));
      },
      [&] {
        // What could not be deleted gets its own security back.
        for (auto& saved : overridden)
          if (GetFileAttributesW(saved.path.c_str()) != INVALID_FILE_ATTRIBUTES) native::RestoreSecurity(saved);
        overridden.clear();
      });
}

void CheckDiskSpaceStatement(StatementContext& c) {
  const std::wstring resultName = ReadVariableName(c.Parameter(1));
  const std::wstring path = FilePathParameter(c, 2);
  const bool free = IsTrueFlag(c.Parameter(3));
  DiskSpace space;
  {
    const native::BitnessScope scope(Mode());
    space = QueryDiskSpace(path);
  }
  c.SetResult(resultName, DiskSpaceText(space, free));
}

void GetFileVersionStatement(StatementContext& c) {
  const std::wstring path = FilePathParameter(c, 1);
  const std::wstring resultName = UpperCase(ReadVariableName(c.Parameter(2)));
  native::FileVersion version;
  {
    const native::BitnessScope scope(Mode());
    version = native::ReadFileVersion(path);
  }
  c.CreateResult(resultName);
  c.variables.Set(resultName, VersionText(version), c.Source());
}

void CheckFileVersionStatement(StatementContext& c) {
  const std::wstring name = c.Parameter(1);
  const std::wstring path = FilePathParameter(c, 2);
  const bool byFile = IsTrueFlag(c.Parameter(3));
  c.CreateResult(name);
  VersionParts file{}, reference{};
  {
    const native::BitnessScope scope(Mode());
    file = VersionPartsOf(native::ReadFileVersion(path));
    if (byFile) reference = VersionPartsOf(native::ReadFileVersion(FilePathParameter(c, 4)));
  }
  if (!byFile) reference = VersionPartsOf(c.ValueParameter(5));
  // Lexicographic: the first part that differs decides; equal is not newer.
  c.SetResult(name, file > reference ? L"TRUE" : L"FALSE");
}

void IsFileLockedStatement(StatementContext& c) {
  const std::wstring path = FilePathParameter(c, 1);
  const std::wstring name = c.Parameter(2);
  c.CreateResult(name);
  bool locked = false;
  {
    const native::BitnessScope scope(Mode());
    if (FileExists(path) && !OpensExclusively(path)) {
      // Perhaps only our permissions are in the way: with the override on,
      // take the file over for one more try and give it back afterwards.
      native::SavedSecurity saved = native::OverrideSecurity(native::SecurityPolicy::From(c.variables), path);
      locked = !OpensExclusively(path);
      native::RestoreSecurity(saved);
    }
  }
  c.variables.ProtectedSet(name, locked ? L"TRUE" : L"FALSE", L"Is File Locked");
}

}  // namespace qv
