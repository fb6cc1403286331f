/*
 * Implements the 7-Zip archive statements: extract, test, compress, delete and list. Each of the
 * first four fills an ArchiveRequest held by a shared pointer. RunOnWorker hands that request to a
 * worker thread, where RunRequest loads the ArchiveModule from the executable's folder and runs
 * the operation while the interpreter waits at a checkpoint. Progress goes to the script's
 * variables, and the stop token lets the module be told to stop. The result variable receives
 * SUCCESS, a "#code" text or an error message. Listing runs directly on the interpreter thread,
 * and the compress kind and mode codes persist in one static between statements.
 */
#include "commands/ArchiveCommands.h"

#include "common/Error.h"
#include "common/Files.h"
#include "common/Text.h"
#include "interpreter/Expansion.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"
#include "media/ArchiveModule.h"
#include "native/Bitness.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

namespace qv {

namespace {

// Engine text 20, shown after the percent of an archive operation.
constexpr std::wstring_view kPercentSuffix = L"% complete";
constexpr uint32_t kOutOfMemory = 1018;
constexpr uint32_t kCancelledCode = 1013;

// Error codes become text, for example 1018 becomes "#1018".
std::wstring CodeText(uint32_t code) { return L"#" + std::to_wstring(code); }

// Splits at "|" and drops empty entries: "a||b|" gives {"a", "b"}, and empty text gives no
// entries.
std::vector<std::wstring> SplitFileList(std::wstring_view text) {
  std::vector<std::wstring> entries;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(L'|', pos);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring entry(text.substr(pos, end - pos));
    if (!entry.empty()) entries.push_back(std::move(entry));
    pos = end + 1;
  }
  return entries;
}

// The folder part in canonical form; the file part (which may be a pattern)
// as given. "*.*" means every item.
std::wstring CanonicalEntry(const std::wstring& entry) {
  std::wstring file = FileNameOf(entry);
  if (file == L"*.*") file = L"*";
  std::wstring folder = FolderOf(entry);
  if (folder.empty()) return file;
  // If GetFullPathNameW fails or the full path does not fit, the folder stays as given. For
  // example ".\src\*.*" with current folder C:\work becomes "C:\work\src\*".
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  if (n > 0 && n < std::size(buffer)) folder = WithTrailingSlash(buffer);
  return folder + file;
}

std::vector<std::wstring> CanonicalEntries(const std::vector<std::wstring>& entries) {
  std::vector<std::wstring> result;
  for (const std::wstring& entry : entries) result.push_back(CanonicalEntry(entry));
  return result;
}

// Same full-path rule for a whole folder. The result always ends with a backslash, so names can be
// joined to it directly.
std::wstring CanonicalFolder(const std::wstring& folder) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  return WithTrailingSlash(n > 0 && n < std::size(buffer) ? std::wstring(buffer) : folder);
}

unsigned ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

// True only for a 32-bit build running under WOW64; a 64-bit build returns false without calling
// IsWow64Process.
bool ThirtyTwoBitOnSixtyFour() {
  BOOL wow = FALSE;
  return sizeof(void*) == 4 && IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

// The module's kind and mode codes carry over from one compress statement
// to the next.
struct CompressCodes {
  uint32_t kind = 0;
  uint32_t mode = 0;
};
// One static instance shared by every compress statement in the process. A statement that gives no
// valid kind index and no true mode flag reuses the previous codes.
CompressCodes& LastCompressCodes() {
  static CompressCodes codes;
  return codes;
}

// One archive operation handed to a worker. The worker owns it through a
// shared pointer, so an abandoned worker never writes into freed memory.
struct ArchiveRequest {
  enum class Operation { kExtract, kTest, kCompress, kDelete };
  Operation operation = Operation::kExtract;
  std::wstring moduleFolder;
  std::wstring archive;
  std::wstring password;
  std::wstring destination;  // extract: ends with a backslash
  bool overwrite = false;
  // Used only by extract: TRUE keeps the archive's folders.
  bool option = false;
  std::vector<std::wstring> files;
  std::vector<std::wstring> contentFiles;
  std::wstring switches;
  uint32_t kind = 0;
  uint32_t mode = 0;
  // Borrowed from the statement context, for progress output.
  Variables* variables = nullptr;
  // success and error are written by the worker and read by RunOnWorker only after Join.
  bool success = false;
  std::wstring error;
};

// Percent is done*100/total plus one, capped at 100, and is 100 when total is 0: 50 of 200 gives
// 26. Returning false once a stop is requested asks the module to stop.
ArchiveModule::Progress MakeProgress(Variables& variables, std::stop_token stop) {
  return [&variables, stop](const std::wstring& item, uint64_t done, uint64_t total) {
    uint64_t percent = total == 0 ? 100 : std::min<uint64_t>(done * 100 / total + 1, 100);
    const std::wstring text = FileNameOf(item) + L", " + std::to_wstring(percent) + std::wstring(kPercentSuffix);
    PublishProgress(variables, text, 0, 100, static_cast<int64_t>(percent));
    return !stop.stop_requested();
  };
}

// Moves the staged tree into the destination. Existing files are replaced
// only with `overwrite`; their attributes are cleared first.
bool MoveStagedTree(const std::wstring& from, const std::wstring& to, bool overwrite) {
  WIN32_FIND_DATAW found;
  UniqueFind search(FindFirstFileW(LongPathForm(from + L"*").c_str(), &found));
  // A missing or empty staging folder counts as success; any other search failure counts as
  // failure.
  if (!search) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring source = from + name, target = to + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!FolderExists(target) && !CreateDirectoryW(LongPathForm(target).c_str(), nullptr)) {
        ok = false;
        continue;
      }
      // Target folders are created as needed and their contents merged. The recursive call comes
      // first in the && so that it still runs after an earlier failure.
      ok = MoveStagedTree(source + L"\\", target + L"\\", overwrite) && ok;
      continue;
    }
    if (FileExists(target)) {
      // An existing file is kept unless overwrite is set; the skipped staged copy goes away when
      // the staging folder is removed.
      if (!overwrite) continue;
      SetFileAttributesW(LongPathForm(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // A failed move marks the result, but the walk goes on with the remaining items.
    if (!MoveFileExW(LongPathForm(source).c_str(), LongPathForm(target).c_str(), MOVEFILE_REPLACE_EXISTING)) ok = false;
  } while (FindNextFileW(search.get(), &found));
  return ok;
}

// Extracts into a private folder inside the destination first, so that a
// failed or cancelled extraction leaves nothing behind: only a complete
// extraction is moved into place.
void RunExtract(ArchiveRequest& r, ArchiveModule& module, const ArchiveModule::Progress& progress) {
  // Records whether this call made the folder, so that a failed run removes only a folder it
  // created.
  const bool createdDestination = !FolderExists(r.destination);
  if (createdDestination && !CreateFolders(r.destination)) {
    r.error = CodeText(1010);
    return;
  }
  // The staging name combines the process id and the tick count.
  const std::wstring staging = r.destination + L"~qvx" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount64()) + L"\\";
  // The option flag goes to the module inverted: TRUE keeps the folders.
  bool ok = module.Extract(r.archive, staging, {}, r.password, true, !r.option, progress);
  if (!ok) {
    r.error = CodeText(module.LastError());
    // On out of memory, the working set is trimmed and the extraction is tried once more into the
    // same staging folder.
    if (module.LastError() == kOutOfMemory) {
      SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
      ok = module.Extract(r.archive, staging, {}, r.password, true, !r.option, progress);
      if (!ok) r.error = CodeText(module.LastError());
    }
  }
  if (ok && !MoveStagedTree(staging, r.destination, r.overwrite)) {
    ok = false;
    r.error = CodeText(1010);
  }
  // Staging is removed before the destination, because RemoveDirectoryW only removes an empty
  // folder.
  if (FolderExists(staging)) RemoveTree(staging);
  if (!ok && createdDestination) RemoveDirectoryW(r.destination.c_str());
  r.success = ok;
  if (ok) r.error.clear();
}

// The level and header-encryption flag of a switches text built by
// BuildCompressionSwitches for level 4, 3 or 2; level 0 when it is none.
std::pair<int, bool> IdentifyLevel(const std::wstring& switches, unsigned processors) {
  // Rebuilds the switches of each level, with and without header encryption, and compares them
  // case-insensitively, so only texts made with the same processor count match. Level 0 or 1 texts
  // and hand-written switches give 0, which turns off the retries in RunCompress.
  for (int level : {4, 3, 2})
    for (bool encrypt : {true, false})
      if (EqualsNoCase(switches, BuildCompressionSwitches(std::to_wstring(level), encrypt, processors)))
        return {level, encrypt};
  return {0, false};
}

void RunCompress(ArchiveRequest& r, ArchiveModule& module, const ArchiveModule::Progress& progress) {
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
  // Both lists lose duplicates before their folders are made absolute.
  const std::vector<std::wstring> files = CanonicalEntries(DistinctFileList(r.files));
  const std::vector<std::wstring> contentFiles = CanonicalEntries(DistinctFileList(r.contentFiles));
  const unsigned processors = ProcessorCount();
  const auto [level, encrypt] = IdentifyLevel(r.switches, processors);
  r.success = module.Create(r.archive, files, contentFiles, r.kind, r.mode, r.switches, r.password, progress);
  // On out of memory with a recognised level, up to three lower settings are tried, keeping header
  // encryption. Natively, level 4 tries 3, 2, 1 and level 3 tries 2, 1, 1. A 32-bit build on
  // 64-bit Windows tries 6, 5, 2. The loop stops at the first success or at any error other than
  // out of memory.
  if (!r.success && module.LastError() == kOutOfMemory && level != 0) {
    const int retries[3] = {ThirtyTwoBitOnSixtyFour() ? 6 : level - 1, ThirtyTwoBitOnSixtyFour() ? 5 : level - 2,
                            ThirtyTwoBitOnSixtyFour() ? 2 : 1};
    for (int retry : retries) {
      const std::wstring switches = BuildCompressionSwitches(std::to_wstring(retry), encrypt, processors);
      r.success = module.Create(r.archive, files, contentFiles, r.kind, r.mode, switches, r.password, progress);
      if (r.success || module.LastError() != kOutOfMemory) break;
    }
  }
  // The error is the code from the last attempt.
  r.error = r.success ? L"" : CodeText(module.LastError());
}

// Turns every exception from loading or running the module into failure text, so that no exception
// leaves the worker thread.
void RunRequest(const std::shared_ptr<ArchiveRequest>& request, std::stop_token stop) {
  ArchiveRequest& r = *request;
  native::BitnessScope view(native::Bitness::X64);
  try {
    ArchiveModule module = ArchiveModule::Load(r.moduleFolder);
    const ArchiveModule::Progress progress = MakeProgress(*r.variables, stop);
    switch (r.operation) {
      case ArchiveRequest::Operation::kExtract: RunExtract(r, module, progress); break;
      case ArchiveRequest::Operation::kTest:
        r.success = module.Test(r.archive, r.password, progress);
        r.error = r.success ? L"" : CodeText(module.LastError());
        break;
      case ArchiveRequest::Operation::kCompress: RunCompress(r, module, progress); break;
      case ArchiveRequest::Operation::kDelete:
        r.success = module.Delete(r.archive, r.files, r.password, progress);
        r.error = r.success ? L"" : CodeText(module.LastError());
        break;
    }
  } catch (const Error& error) {
    r.success = false;
    r.error = error.message();
  } catch (const std::exception& error) {
    r.success = false;
    r.error = Utf8ToWide(error.what());
  }
}

// Runs the request on a worker while the interpreter waits, then stores the
// result variable ("SUCCESS" or the error text).
void RunOnWorker(StatementContext& c, std::shared_ptr<ArchiveRequest> request, std::wstring_view checkpointName,
                 const std::wstring& resultVariable) {
  native::BitnessScope view(native::Bitness::X64);
  request->moduleFolder = c.session.paths.exeFolder;
  request->variables = &c.variables;
  // The variable is created before the wait, so it exists even when the wait returns early and
  // leaves it unset.
  if (!resultVariable.empty()) c.CreateResult(resultVariable);
  WorkerThread worker;
  // The lambda holds its own copy of the shared pointer, which keeps the request alive even if the
  // worker is abandoned.
  worker.Start([request](std::stop_token stop) { RunRequest(request, std::move(stop)); });
  WaitOptions options;
  options.primeWatchdog = true;
  if (!WaitAtCheckpoint(c, worker, checkpointName, options)) return;
  std::wstring result;
  // An abandoned worker is not joined, and the result is the cancelled code "#1013".
  if (worker.Abandoned()) {
    result = CodeText(kCancelledCode);
  } else {
    worker.Join();
    result = request->success ? L"SUCCESS" : request->error;
  }
  if (!resultVariable.empty()) c.SetResult(resultVariable, result);
}

}  // namespace

// Level "0" to "3" picks its own text; any other level text, including an empty one, falls back to
// level 4. The output order is -ssw, the header switch, the thread switch, then the level text
// with its trailing space.
std::wstring BuildCompressionSwitches(std::wstring_view level, bool encryptHeaders, unsigned processors) {
  static const std::wstring kLevel4 =
      L"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 -m2mf=bt4 -m2fb=64 "
      L"-m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ";
  std::wstring levelText;
  if (level == L"0")
    levelText = L"-ms=off -mhc=off -m0=None -m0=Copy ";
  else if (level == L"1")
    levelText = L"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=hc4 -m1fb=64 ";
  else if (level == L"2")
    levelText = L"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=bt4 -m1fb=64 ";
  else if (level == L"3")
    levelText =
        L"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=25 -m1mf=bt4 -m1fb=64 -m2=LZMA2 -m2d=20 -m2mf=bt4 -m2fb=64 "
        L"-m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 -mb0:1 -mb0s1:2 -mb0s2:3 ";
  else
    levelText = kLevel4;

  const std::wstring n = std::to_wstring(processors);
  std::wstring threads;
  // One processor turns threading off. Text with -m1d=26 (level 4) gets 2 threads. Text with
  // -m1d=25 (level 3) gets 3 threads on three or more processors, else the processor count. Any
  // other text gets one thread per processor. Example: level "2", encrypted headers and 8
  // processors give "-ssw -mhe=on -mmt=8 -ms=on ...".
  if (processors < 2)
    threads = L"-mmt=off ";
  else if (levelText.find(L"-m1d=26") != std::wstring::npos || levelText.find(L"-m1d=29") != std::wstring::npos ||
           levelText.find(L"-m1d=30") != std::wstring::npos)
    threads = L"-mmt=2 ";
  else if (levelText.find(L"-m1d=25") != std::wstring::npos)
    threads = processors >= 3 ? L"-mmt=3 " : L"-mmt=" + n + L" ";
  else
    threads = L"-mmt=" + n + L" ";
  return L"-ssw " + std::wstring(encryptHeaders ? L"-mhe=on " : L"-mhe=off ") + threads + levelText;
}

// Compares lower-cased entries. With no duplicates the entries come back unchanged, case included.
// Otherwise the lower-cased first occurrences come back in reverse order, so {"A", "b", "a"} gives
// {"b", "a"}.
std::vector<std::wstring> DistinctFileList(const std::vector<std::wstring>& entries) {
  std::vector<std::wstring> distinct;
  std::set<std::wstring> seen;
  for (const std::wstring& entry : entries)
    if (seen.insert(LowerCase(entry)).second) distinct.push_back(LowerCase(entry));
  if (distinct.size() == entries.size()) return entries;
  std::reverse(distinct.begin(), distinct.end());
  return distinct;
}

// Parameters: archive (path), destination folder (path), result variable,
// password, overwrite flag, option flag (TRUE keeps the archive's folders).
void Extract7ZipArchiveStatement(StatementContext& c) {
  auto request = std::make_shared<ArchiveRequest>();
  request->operation = ArchiveRequest::Operation::kExtract;
  request->archive = c.PathParameter(1);
  // Made absolute with a trailing backslash, because RunExtract joins names to it.
  request->destination = CanonicalFolder(c.PathParameter(2));
  const std::wstring result = ReadVariableName(c.Parameter(3));
  request->password = c.ValueParameter(4);
  request->overwrite = IsTrueFlag(c.ValueParameter(5));
  request->option = IsTrueFlag(c.ValueParameter(6));
  RunOnWorker(c, std::move(request), checkpoint::kExtract7Zip, result);
}

// Parameters: archive (path), password, result variable.
void Test7ZipArchiveStatement(StatementContext& c) {
  auto request = std::make_shared<ArchiveRequest>();
  request->operation = ArchiveRequest::Operation::kTest;
  request->archive = c.PathParameter(1);
  request->password = c.ValueParameter(2);
  // Testing shares the extract checkpoint.
  RunOnWorker(c, std::move(request), checkpoint::kExtract7Zip, ReadVariableName(c.Parameter(3)));
}

// Parameters: archive (path), password, file list (path), second file list
// (path), kind index 0-6, switches, three mode flags, result variable.
void Compress7ZipArchiveStatement(StatementContext& c) {
  auto request = std::make_shared<ArchiveRequest>();
  request->operation = ArchiveRequest::Operation::kCompress;
  request->archive = c.PathParameter(1);
  request->password = c.ValueParameter(2);
  request->files = SplitFileList(c.PathParameter(3));
  request->contentFiles = SplitFileList(c.PathParameter(4));
  CompressCodes& codes = LastCompressCodes();
  // Index 0 to 6 maps to the module's kind codes; a missing, non-numeric or out-of-range index
  // keeps the previous kind.
  static constexpr uint32_t kKinds[] = {0, 5, 4, 6, 130, 132, 1};
  if (const std::optional<int32_t> index = ParseInt32(c.ValueParameter(5)); index && *index >= 0 && *index <= 6)
    codes.kind = kKinds[*index];
  request->switches = c.ValueParameter(6);
  // The three flags are checked in order, so the last true one wins: with flags 8 and 9 both true
  // the mode is 1. With no true flag the previous mode stays.
  if (IsTrueFlag(c.ValueParameter(7))) codes.mode = 2;
  if (IsTrueFlag(c.ValueParameter(8))) codes.mode = 0;
  if (IsTrueFlag(c.ValueParameter(9))) codes.mode = 1;
  request->kind = codes.kind;
  request->mode = codes.mode;
  RunOnWorker(c, std::move(request), checkpoint::kCompress7Zip, ReadVariableName(c.Parameter(10)));
}

// Parameters: archive (path), password, file list (path), result variable.
void Delete7ZipArchiveStatement(StatementContext& c) {
  auto request = std::make_shared<ArchiveRequest>();
  request->operation = ArchiveRequest::Operation::kDelete;
  request->archive = c.PathParameter(1);
  request->password = c.ValueParameter(2);
  // Delete passes the list as split, without removing duplicates or making paths absolute.
  request->files = SplitFileList(c.PathParameter(3));
  RunOnWorker(c, std::move(request), checkpoint::kDelete7Zip, ReadVariableName(c.Parameter(4)));
}

// Parameters: archive (path), password, result variable. Runs on the
// interpreter thread.
void List7ZipArchiveStatement(StatementContext& c) {
  native::BitnessScope view(native::Bitness::X64);
  const std::wstring archive = c.PathParameter(1);
  const std::wstring password = c.ValueParameter(2);
  const std::wstring resultVariable = ReadVariableName(c.Parameter(3));
  std::wstring result;
  try {
    ArchiveModule module = ArchiveModule::Load(c.session.paths.exeFolder);
    // Joins the paths of all entries with "|", and an archive with no entries gives empty text. A
    // failed listing gives "#ERROR\" followed by the code text, for example "#ERROR\#1018"; an
    // Error thrown while loading gives "#ERROR\" plus its message.
    if (const auto entries = module.List(archive, password)) {
      for (const ArchiveEntry& entry : *entries) {
        if (!result.empty()) result += L'|';
        result += entry.path;
      }
    } else {
      result = L"#ERROR\\" + CodeText(module.LastError());
    }
  } catch (const Error& error) {
    result = L"#ERROR\\" + error.message();
  }
  if (!resultVariable.empty()) c.SetResult(resultVariable, result);
}

}  // namespace qv
