// "Run Light Mode Setup": a package that carries a script but no engine is
// joined to the running engine for one run. The package file F is replaced
// by engine + F for the run (the original kept as F.nox) and put back
// afterwards; the archive module is lent to F's folder.
//
// The package is the user's file, so everything here is undone whatever
// happens: a failure or a cancel after a rename puts the original back, no
// file the statement did not create itself is ever overwritten or deleted
// (an F.to or F.nox found beside F stops the statement before it changes
// anything; a zel.lib already in F's folder, the engine's own among them, is
// used as it is and left there), and the joined copy is only taken away once
// the package's process is gone, since it reads its script from its own
// file while it starts. So the statement waits for the package even when the
// wait flag is clear; the exit code then is still the still-running code
// (259) that flag asks for. After a cancel the package keeps running: its
// joined copy is moved aside and deleted, or deleted at the next restart
// when it is in use.
#include "commands/Programs.h"

#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"
#include "native/Bitness.h"
#include "script/StubSize.h"

#include <vector>

namespace qv {
namespace {

constexpr int kPreparationFailed = -1;
constexpr wchar_t kArchiveModule[] = L"zel.lib";

// Copies `count` bytes (or everything, for UINT64_MAX) from `from` to `to`.
void CopyBytes(HANDLE from, HANDLE to, uint64_t count, std::wstring_view what) {
  std::vector<char> buffer(1 << 20);
  while (count > 0) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(count, buffer.size()));
    DWORD read = 0;
    CheckWin32(ReadFile(from, buffer.data(), want, &read, nullptr), what);
    if (read == 0) {
      if (count != UINT64_MAX) throw Error(std::wstring(what) + L": the file ended early", ERROR_HANDLE_EOF);
      return;
    }
    DWORD written = 0;
    CheckWin32(WriteFile(to, buffer.data(), read, &written, nullptr) && written == read, what);
    if (count != UINT64_MAX) count -= read;
  }
}

UniqueFile OpenForReading(const std::wstring& path) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  CheckWin32(static_cast<bool>(file), L"Opening " + path);
  return file;
}

// Deletes a file this statement made; one in use (the running package, the
// module it loaded) is moved aside first when `aside` is given, and goes at
// the next restart.
void DeleteOwnFile(const std::wstring& path, const std::wstring& aside = {}) {
  if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
  std::wstring left = path;
  if (!aside.empty() && MoveFileExW(path.c_str(), aside.c_str(), 0)) left = aside;
  MoveFileExW(left.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

class LightPackage {
public:
  explicit LightPackage(std::wstring package)
      : package_(std::move(package)), original_(package_ + L".nox"), joined_(package_ + L".to") {}
  LightPackage(const LightPackage&) = delete;
  LightPackage& operator=(const LightPackage&) = delete;
  ~LightPackage() { Restore(); }

  // Engine + package under the package's name; the original as F.nox.
  void Join() {
    if (FileExists(original_) || FolderExists(original_))
      throw Error(L"A file of the name the package is kept under exists already: " + original_, ERROR_FILE_EXISTS);
    const UniqueFile package = OpenForReading(package_);
    {
      UniqueFile joined(CreateFileW(joined_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
      CheckWin32(static_cast<bool>(joined), L"Creating " + joined_);
      joinedMade_ = true;
      const UniqueFile engine = OpenForReading(ModulePath());
      CopyBytes(engine.get(), joined.get(), OwnStubSize(), L"Copying the engine");
      CopyBytes(package.get(), joined.get(), UINT64_MAX, L"Copying " + package_);
    }
    CheckWin32(MoveFileExW(package_.c_str(), original_.c_str(), 0), L"Keeping " + package_);
    originalMoved_ = true;
    CheckWin32(MoveFileExW(joined_.c_str(), package_.c_str(), 0), L"Joining " + package_);
    joinedMade_ = false;
    joinedInPlace_ = true;
  }

  // The archive module beside the package, unless one is there already.
  void LendArchiveModule(const std::wstring& engineFolder) {
    const std::wstring target = FolderOf(package_) + kArchiveModule;
    if (FileExists(target) || FolderExists(target)) return;
    if (CopyFileW((engineFolder + kArchiveModule).c_str(), target.c_str(), TRUE)) lentModule_ = target;
  }

  // Everything back as it was; true when the package is its old self again.
  bool Restore() {
    if (!lentModule_.empty()) DeleteOwnFile(std::exchange(lentModule_, {}));
    if (joinedMade_) {
      DeleteOwnFile(joined_);
      joinedMade_ = false;
    }
    if (joinedInPlace_) {
      if (!DeleteFileW(package_.c_str()) && !MoveFileExW(package_.c_str(), joined_.c_str(), 0)) return false;
      if (FileExists(joined_)) DeleteOwnFile(joined_);
      joinedInPlace_ = false;
    }
    if (originalMoved_) {
      if (!MoveFileExW(original_.c_str(), package_.c_str(), 0)) return false;
      originalMoved_ = false;
    }
    return true;
  }

private:
  std::wstring package_;
  std::wstring original_;
  std::wstring joined_;
  bool joinedMade_ = false;     // F.to is ours and not yet in place
  bool originalMoved_ = false;  // the original is F.nox
  bool joinedInPlace_ = false;  // F is the joined copy
  std::wstring lentModule_;
};

}  // namespace

// Parameters: package (path), exit-code variable (plain name, may be empty),
// arguments (path), wait (flag).
void RunLightModeSetupStatement(StatementContext& c) {
  const std::wstring package = c.PathParameter(1);
  const std::wstring resultName = c.Parameter(2);
  ShellRun run;
  run.program = package;
  run.arguments = c.PathParameter(3);
  const bool wait = IsTrueFlag(c.Parameter(4));
  run.wait = true;

  const native::BitnessScope redirection(native::Bitness::X64);
  auto result = [&](int code) {
    if (!resultName.empty()) c.SetResult(resultName, ExitCodeText(code));
  };

  LightPackage light(package);
  try {
    light.Join();
  } catch (const Error& error) {
    light.Restore();
    ReportLastError(c, error.message());
    result(kPreparationFailed);
    return;
  }
  light.LendArchiveModule(c.session.paths.exeFolder);

  int exitCode = 0;
  const bool goOn = RunThroughShell(c, run, checkpoint::kLightMode, exitCode);
  if (!light.Restore()) ReportLastError(c, L"The package could not be put back; its original is " + package + L".nox");
  if (!goOn) return;
  if (!wait && exitCode != kCancelledExitCode && exitCode != -1) exitCode = static_cast<int>(STILL_ACTIVE);
  result(exitCode);
}

}  // namespace qv
