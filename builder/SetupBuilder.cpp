/*
 * Builds a setup folder from a script source. BuildSetup fills in default options and compiles the
 * source. It then plans the install data and the dialogs, which can add errors and also fill the
 * script's file tables. Any source error returns before anything is written. Otherwise it writes
 * the stub with the script appended, copies zel.lib and 7z.dll, copies the install data and packs
 * the archive. PackSupportFiles stages the payload and dialog files when both must share one
 * archive root.
 */
#include "builder/SetupBuilder.h"

#include "builder/Dialogs.h"
#include "builder/InstallData.h"
#include "builder/Payload.h"
#include "common/Error.h"
#include "common/Files.h"
#include "script/StubSize.h"

#include <windows.h>

namespace qv::build {

namespace {

std::span<const uint8_t> Bytes(std::string_view data) {
  return {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
}

// StubSize reads the image's own section table; a size past the file's end means the file is
// truncated.
uint64_t CheckedStubSize(std::string_view file, const wchar_t* what) {
  const uint64_t size = StubSize(Bytes(file));
  if (size > file.size())
    throw Error(std::wstring(what) + L" is shorter than its own section table says; it is damaged or truncated");
  return size;
}

// Falls back to the given path when the call fails or the result would not fit the buffer.
std::wstring FullPathOf(const std::wstring& path) {
  wchar_t buffer[32768];
  const DWORD size = GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
  return size == 0 || size >= 32768 ? path : std::wstring(buffer, size);
}

void CopyTool(const std::wstring& toolFolder, const wchar_t* name, const std::wstring& outputFolder) {
  const std::wstring from = toolFolder + name;
  if (!FileExists(from)) throw Error(L"Cannot find " + std::wstring(name) + L" in " + toolFolder);
  CheckWin32(CopyFileW(from.c_str(), (outputFolder + name).c_str(), FALSE), L"Copying " + from);
}

// Packs the payload folder and the dialogs into one archive: both go to the
// support folder, so they share the archive's root. A staging folder is only
// needed when there are dialogs to add.
void PackSupportFiles(const std::wstring& toolFolder, const std::wstring& payloadFolder, const DialogFiles& dialogs,
                      const std::wstring& archive) {
  // The stage lives in the temporary folder and is named by process ID; it is cleared first in
  // case an earlier run left files there.
  const std::wstring stage =
      TemporaryFolder() + L"qvbuild-payload-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  RemoveTree(stage);
  if (!CreateFolders(stage)) ThrowLastError(L"Creating " + stage);
  try {
    const auto place = [&](const std::wstring& from, const std::wstring& relative) {
      const std::wstring to = stage + relative;
      if (!CreateFolders(FolderOf(to))) ThrowLastError(L"Creating " + FolderOf(to));
      CheckWin32(CopyFileW(from.c_str(), to.c_str(), FALSE), L"Copying " + from);
    };
    if (!payloadFolder.empty())
      for (const std::wstring& relative : FilesBelow(payloadFolder, L"*", true)) place(payloadFolder + relative, relative);
    // Dialog files are placed after payload files, so a dialog overwrites a payload file with the
    // same relative path.
    for (const auto& [from, relative] : dialogs.files) place(from, relative);
    PackPayload(toolFolder, stage, archive);
  } catch (...) {
    RemoveTree(stage);
    throw;
  }
  RemoveTree(stage);
}

}  // namespace

std::string AppendScript(std::string_view stubFile, const Script& script) {
  const uint64_t size = CheckedStubSize(stubFile, L"The engine stub");
  // Bytes after the stub image are dropped, so a previously appended script is replaced, not
  // stacked.
  std::string setup(stubFile.substr(0, size));
  setup += WriteScript(script);
  return setup;
}

Script ReadAppendedScript(std::string_view setupFile) {
  const uint64_t size = CheckedStubSize(setupFile, L"The setup executable");
  // A file that is exactly the image size has no script after it.
  if (size == setupFile.size()) throw Error(L"The setup executable carries no script");
  return ReadScript(setupFile.substr(size));
}

BuildOutcome BuildSetup(BuildOptions options) {
  // A relative source is resolved against the current directory.
  options.source = FullPathOf(options.source);
  const std::wstring sourceFolder = FolderOf(options.source);
  if (options.toolFolder.empty()) options.toolFolder = FolderOf(ModulePath());
  options.toolFolder = WithTrailingSlash(options.toolFolder);
  if (options.name.empty()) options.name = BaseNameOf(options.source);
  if (options.outputFolder.empty()) options.outputFolder = sourceFolder + options.name + L"-setup";
  options.outputFolder = WithTrailingSlash(FullPathOf(options.outputFolder));
  if (options.stub.empty()) options.stub = options.toolFolder + L"quorvane.exe";
  if (options.wizardFolder.empty()) options.wizardFolder = options.toolFolder + L"wizard\\";
  // The payload folder is defaulted only when it exists.
  if (options.payloadFolder.empty() && FolderExists(sourceFolder + L"payload"))
    options.payloadFolder = sourceFolder + L"payload";

  if (!FileExists(options.source)) throw Error(L"Cannot find the script source " + options.source);

  BuildOutcome outcome;
  CompileOptions compile;
  compile.defines = options.defines;
  CompileResult compiled = CompileSource(options.source, compile);
  // Compile errors return before planning.
  if (!compiled.errors.empty()) {
    outcome.errors = std::move(compiled.errors);
    return outcome;
  }
  const InstallData installData = PlanInstallData(compiled.script, sourceFolder, compiled.errors);
  const DialogFiles dialogs = PlanDialogs(compiled.script, sourceFolder, options.wizardFolder, compiled.errors);
  // Install and dialog planning errors are collected together, so the author sees both kinds at
  // once.
  if (!compiled.errors.empty()) {
    outcome.errors = std::move(compiled.errors);
    return outcome;
  }
  // A payload folder given explicitly but missing is thrown as an Error, not returned as a source
  // error.
  if (!options.payloadFolder.empty() && !FolderExists(options.payloadFolder))
    throw Error(L"The payload folder " + options.payloadFolder + L" does not exist");

  // The stub is read and the script appended before any output exists, so an unreadable stub
  // leaves the folder untouched.
  const std::string setup = AppendScript(ReadWholeFile(options.stub), compiled.script);
  if (!CreateFolders(options.outputFolder)) ThrowLastError(L"Creating the setup folder " + options.outputFolder);
  outcome.setupPath = options.outputFolder + options.name + L".exe";
  WriteWholeFile(outcome.setupPath, setup);
  CopyTool(options.toolFolder, L"zel.lib", options.outputFolder);
  CopyTool(options.toolFolder, L"7z.dll", options.outputFolder);
  WriteInstallData(installData, options.outputFolder);

  const std::wstring archive = options.outputFolder + options.name + L".res";
  // A failure here, such as no existing archive, is ignored.
  DeleteFileW(archive.c_str());  // packing adds to an existing archive; start afresh
  const std::wstring payload =
      options.payloadFolder.empty() ? std::wstring() : WithTrailingSlash(FullPathOf(options.payloadFolder));
  // A payload without dialogs is packed directly; dialogs, or no payload at all, go through the
  // stage.
  if (dialogs.files.empty() && !payload.empty())
    PackPayload(options.toolFolder, payload, archive);
  else  // an empty payload is an empty folder packed, so the engine finds an archive it can extract
    PackSupportFiles(options.toolFolder, payload, dialogs, archive);
  return outcome;
}

}  // namespace qv::build
