// Benchmarks that run inside Windows (under Wine here): start-up of an empty
// setup against a trivial program, payload extraction through the archive
// module, variable store lookups, a file search, the dialog form reader and
// the wizard pages of a running setup. Prints figures; asserts nothing.
#include "DialogBench.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "dialogs/FormTree.h"
#include "interpreter/Statements.h"
#include "interpreter/VariableStore.h"
#include "media/ArchiveModule.h"
#include "script/Compiler.h"
#include "script/Script.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time as fractional seconds; every timing in this file goes through it, and callers scale
// it to milliseconds where they print ms.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Starts `exe` with a command line of its quoted path followed by `arguments`, blocks until the
// process ends and returns its exit code. CreateProcessW may write into the command line, so it
// gets the buffer of a non-const string. If GetExitCodeProcess fails, 0 is returned.
DWORD RunProcess(const std::wstring& exe, const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    qv::ThrowLastError(L"CreateProcess " + exe);
  // Both handles are wrapped so they close on every return path; the thread handle is held only so
  // that it gets closed.
  qv::UniqueHandle process(info.hProcess), thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// Mean seconds per run over `runs` back-to-back runs, after one untimed run; `runs` must be at
// least 1. Example: 20 runs taking 0.9 s in all give 0.045 s.
double TimeRuns(const std::wstring& exe, const std::wstring& arguments, int runs) {
  RunProcess(exe, arguments);  // warm the file cache
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) RunProcess(exe, arguments);
  return Seconds(Clock::now() - start) / runs;
}

// Lays out an empty setup (no statements, empty payload) in `folder`.
std::wstring BuildEmptySetup(const std::wstring& outFolder, const std::wstring& folder) {
  // The payload folder stays empty, so the archive made from it at the end carries nothing.
  qv::CreateFolders(folder + L"payload");
  qv::Script script;
  script.title = L"Empty";
  const std::wstring exe = folder + L"empty.exe";
  // The setup is the stub's bytes with the serialized script appended. The exe and its archive
  // share one stem, as with loop, find and bench further down.
  qv::WriteWholeFile(exe, qv::ReadWholeFile(outFolder + L"quorvane.exe") + qv::WriteScript(script));
  // Passing FALSE lets the copy overwrite files left in the folder by an earlier run.
  for (const wchar_t* file : {L"zel.lib", L"7z.dll"})
    CopyFileW((outFolder + file).c_str(), (folder + file).c_str(), FALSE);
  auto archives = qv::ArchiveModule::Load(outFolder);
  if (!archives.CreateFromFolder(folder + L"empty.res", folder + L"payload"))
    throw qv::Error(L"cannot create the empty payload");
  return exe;
}

// Times the empty setup run silently with /s against the trivial program; both averages come from
// TimeRuns, so both sides have a warm file cache.
int Startup(const std::wstring& outFolder, const std::wstring& work, int runs) {
  const std::wstring setup = BuildEmptySetup(outFolder, work);
  const double setupTime = TimeRuns(setup, L"/s", runs);
  const double trivialTime = TimeRuns(outFolder + L"trivial.exe", L"", runs);
  std::printf("startup: empty setup %.1f ms, trivial program %.1f ms, ratio %.2f (%d runs)\n", setupTime * 1000,
              trivialTime * 1000, setupTime / trivialTime, runs);
  return 0;
}

int Extract(const std::wstring& outFolder, const std::wstring& archive, const std::wstring& destination) {
  auto archives = qv::ArchiveModule::Load(outFolder);
  // Removing the destination first makes each run extract into a missing folder. The module load
  // above is outside the timed span.
  qv::RemoveTree(destination);
  const auto start = Clock::now();
  const bool ok = archives.ExtractAll(archive, destination, L"", true);
  const double seconds = Seconds(Clock::now() - start);
  if (!ok) {
    // On failure, the module's error number is printed and the exit code is 1. On success, only a
    // bare seconds line is printed.
    std::printf("extract: failed #%u\n", archives.LastError());
    return 1;
  }
  std::printf("extract-seconds %.3f\n", seconds);
  return 0;
}

// A script in memory: statement name and raw parameters.
qv::Script MakeScript(const std::vector<std::pair<std::wstring, std::vector<std::wstring>>>& statements) {
  // Each statement adds one entry to names, identifiers, states, includeMarkers and
  // sourceReferences, so these arrays stay index-aligned.
  qv::Script script;
  std::vector<std::wstring> parameters;
  for (size_t i = 0; i < statements.size(); ++i) {
    wchar_t id[48];
    // The first group of the identifier is the statement index in hex, which keeps identifiers
    // distinct. For example, index 26 gives {0000001A-0000-4000-8000-000000000000}.
    swprintf(id, 48, L"{%08zX-0000-4000-8000-000000000000}", i);
    script.names.push_back(statements[i].first);
    script.identifiers.push_back(id);
    script.states.emplace_back();
    script.includeMarkers.push_back(L"0*0");
    script.sourceReferences.push_back(L"bench.qvs*" + std::to_wstring(i));
    // The parameter table is one flat list. A statement with parameters contributes its identifier
    // followed by its values. Statements without parameters, such as End and Wend, contribute
    // nothing.
    if (statements[i].second.empty()) continue;
    parameters.push_back(id);
    parameters.insert(parameters.end(), statements[i].second.begin(), statements[i].second.end());
  }
  script.parameters = qv::ParameterTable(std::move(parameters));
  script.title = L"Bench";
  return script;
}

// Runs a setup whose loop executes 5 statements per pass, 20,000 passes.
int Interpreter(const std::wstring& outFolder, const std::wstring& work) {
  // Each pass runs five statements, so the printed rate rests on 20,000 × 5 = 100,000 statements.
  const int passes = 20000;
  const auto script = MakeScript({
      {L"Set Variable", {L"I", L"0"}},
      {L"While", {L"I", L"2", std::to_wstring(passes - 1), L"TRUE"}},
      {L"Mathematics", {L"$I$", L"1", L"0", L"I"}},
      {L"Set Variable", {L"TEXT", L"pass $I$"}},
      {L"If", {L"TEXT", L"1", L"never", L"FALSE"}},
      {L"End", {}},
      {L"Wend", {}},
  });
  qv::CreateFolders(work + L"payload");
  const std::wstring exe = work + L"loop.exe";
  qv::WriteWholeFile(exe, qv::ReadWholeFile(outFolder + L"quorvane.exe") + qv::WriteScript(script));
  for (const wchar_t* file : {L"zel.lib", L"7z.dll"}) CopyFileW((outFolder + file).c_str(), (work + file).c_str(), FALSE);
  if (!qv::ArchiveModule::Load(outFolder).CreateFromFolder(work + L"loop.res", work + L"payload"))
    throw qv::Error(L"cannot create the payload");
  // An empty setup built in the same folder gives the start-up cost. Subtracting it leaves only
  // the time the loop takes. Example: 1.30 s − 0.30 s = 1.00 s, printed as 100,000 statements per
  // second.
  const double baseline = TimeRuns(BuildEmptySetup(outFolder, work), L"/s", 3);
  const double seconds = TimeRuns(exe, L"/s", 3) - baseline;
  const double statements = passes * 5.0;
  std::printf("interpreter: %.0f statements per second (%d loop passes, %.2f s beyond an empty run)\n",
              statements / seconds, passes, seconds);
  return 0;
}

// "Find All Files" over 20,000 files in 200 folders, against "cmd /c dir /s
// /b" of the same tree: files per second, each beyond its own empty run.
int Find(const std::wstring& outFolder, const std::wstring& work) {
  const std::wstring tree = work + L"tree\\";
  const int folders = 200, perFolder = 100;
  for (int f = 0; f < folders; ++f) {
    const std::wstring folder = tree + L"folder" + std::to_wstring(f) + L"\\";
    qv::CreateFolders(folder);
    for (int i = 0; i < perFolder; ++i) qv::WriteWholeFile(folder + L"file" + std::to_wstring(i) + L".txt", "x");
  }
  const double files = folders * perFolder;
  const auto script = MakeScript({{L"Find All Files", {tree + L"*.*", L"TRUE", L"FALSE", L"LIST"}}});
  qv::CreateFolders(work + L"payload");
  const std::wstring exe = work + L"find.exe";
  qv::WriteWholeFile(exe, qv::ReadWholeFile(outFolder + L"quorvane.exe") + qv::WriteScript(script));
  for (const wchar_t* file : {L"zel.lib", L"7z.dll"}) CopyFileW((outFolder + file).c_str(), (work + file).c_str(), FALSE);
  if (!qv::ArchiveModule::Load(outFolder).CreateFromFolder(work + L"find.res", work + L"payload"))
    throw qv::Error(L"cannot create the payload");
  const double baseline = TimeRuns(BuildEmptySetup(outFolder, work), L"/s", 3);
  const double ours = TimeRuns(exe, L"/s", 3) - baseline;
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  // `cmd /c rem` times cmd's start-up alone. It is taken off the dir run, as the empty setup's run
  // is taken off Find All Files.
  const double cmdEmpty = TimeRuns(cmd, L"/c rem", 3);
  // Output goes to nul, so console writing does not count against dir.
  const double dir = TimeRuns(cmd, L"/c dir /s /b \"" + tree + L"\" > nul", 3) - cmdEmpty;
  // The ratio is dir time over our time, so a value above 1 means Find All Files was faster.
  // Example: 0.5 s against 1.0 s prints 40,000 and 20,000 files per second and a ratio of 2.00.
  std::printf("find: Find All Files %.0f files per second, dir /s /b %.0f files per second, ratio %.2f (%.0f files)\n",
              files / ours, files / dir, dir / ours, files);
  return 0;
}

// The compilation pass over a 20,000-statement script of nested blocks.
int Compile() {
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> statements;
  statements.push_back({L"Set Variable", {L"A", L"1"}});
  // Each turn adds six statements after the first Set Variable, and the loop stops once the total
  // reaches 20,000. So 1 + 6 × 3,334 = 20,005 statements are compiled and printed.
  while (statements.size() < 20000) {
    // A While sits inside an If, and each block is closed by Wend and then End in reverse order,
    // so the nesting stays balanced.
    statements.push_back({L"If", {L"A", L"0", L"1", L"FALSE"}});
    statements.push_back({L"While", {L"A", L"0", L"2", L"FALSE"}});
    statements.push_back({L"Set Variable", {L"B", L"$A$"}});
    statements.push_back({L"Evaluate Expression", {L"$A$ = \"1\" and ($B$ <> \"2\")", L"R"}});
    statements.push_back({L"Wend", {}});
    statements.push_back({L"End", {}});
  }
  const auto script = MakeScript(statements);
  qv::Variables symbols;
  const auto start = Clock::now();
  // Only this call is timed. Building the script happens before the clock starts, and `symbols`
  // starts empty.
  const auto result = qv::CompileScript(script, symbols);
  const double seconds = Seconds(Clock::now() - start);
  std::printf("compile: %zu statements in %.1f ms (%ls)\n", statements.size(), seconds * 1000,
              result.message.c_str());
  // The exit code is 1 when compilation did not pass; the message is printed either way.
  return result.Passed() ? 0 : 1;
}

// Copies a tree file by file: the baseline for an installation.
void PlainCopy(const std::wstring& from, const std::wstring& to) {
  qv::CreateFolders(to);
  WIN32_FIND_DATAW data;
  // `from` must end with a backslash, because the wildcard is appended directly; the recursion
  // below passes subfolders on with one.
  qv::UniqueFind find(FindFirstFileW((from + L"*").c_str(), &data));
  if (!find) return;
  do {
    const std::wstring name = data.cFileName;
    // Skipping . and .. keeps the recursion from re-entering the same folder or its parent.
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      PlainCopy(from + name + L"\\", to + name + L"\\");
    else
      CopyFileW((from + name).c_str(), (to + name).c_str(), FALSE);
  } while (FindNextFileW(find.get(), &data));
}

// Installs 10,000 small files and 200 MB in four large files with logging
// on, against a plain copy of the same tree, then uninstalls the product.
int Install(const std::wstring& outFolder, const std::wstring& work) {
  // The work folder is cleared first, so the target, copy and registry-based uninstall all refer
  // to this run's files.
  qv::RemoveTree(work);
  const std::wstring setup = work + L"setup\\";
  const std::wstring data = setup + L"data\\";
  qv::CreateFolders(data + L"F3\\small");
  qv::CreateFolders(data + L"F4\\big");
  // The file table is a flat list. Each group opens with its header name and NEWHEADER. Then each
  // file adds its path under data and its group name, small or big, which is the same name the
  // Install Files statements take as their source.
  std::vector<std::wstring> table = {L"F3", L"NEWHEADER"};
  const std::string smallContent(100, 's');
  for (int i = 0; i < 10000; ++i) {
    const std::wstring name = L"small\\f" + std::to_wstring(i) + L".txt";
    qv::WriteWholeFile(data + L"F3\\" + name, smallContent);
    table.push_back(L"F3\\" + name);
    table.push_back(L"small");
  }
  table.insert(table.end(), {L"F4", L"NEWHEADER"});
  // One 50 MiB buffer is written four times for the 200 MB. Its bytes vary along the buffer
  // instead of being one repeated value.
  std::string bigContent(50u << 20, '\0');
  for (size_t i = 0; i < bigContent.size(); ++i) bigContent[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (int i = 0; i < 4; ++i) {
    const std::wstring name = L"big\\b" + std::to_wstring(i) + L".bin";
    qv::WriteWholeFile(data + L"F4\\" + name, bigContent);
    table.push_back(L"F4\\" + name);
    table.push_back(L"big");
  }
  const std::wstring target = work + L"target\\";
  const auto files = [&](const wchar_t* source) {
    return std::pair<std::wstring, std::vector<std::wstring>>{
        L"Install Files", {source, L"TRUE", target, L"FALSE", L"FALSE", L"FALSE", L"FALSE", L"", L"FALSE", L"FALSE",
                           L"FALSE", L"FALSE"}};
  };
  // The If on the REMOVE variable lets the one script serve both the plain /s install run and the
  // later run with REMOVE=TRUE. Each branch ends in its own Apply Changes.
  auto script = MakeScript({
      {L"Set Variable", {L"NATIVE_ENGINE", L"TRUE"}},
      {L"Set 64 Bit Mode", {L"FALSE", L"FALSE", L"TRUE"}},
      {L"If", {L"REMOVE", L"4", L"TRUE", L"TRUE"}},
      files(L"small"),
      files(L"big"),
      {L"Apply Changes", {L"", L"RESULT", L"TRUE", L"FALSE"}},
      {L"Else", {}},
      {L"Apply Changes", {L"", L"RESULT", L"FALSE", L"TRUE"}},
      {L"End", {}},
  });
  script.productCode = L"{BE0C0000-0000-4000-8000-000000000001}";
  script.revisionCode = L"{BE0C0000-0000-4000-8000-000000000002}";
  script.title = L"Quorvane Bench Product";
  // The header names F3 and F4 are the folders under data and the group names at the start of the
  // file table.
  script.headers = {L"F3", L"3", L"F4", L"4"};
  script.fileTable = table;
  const std::wstring exe = setup + L"bench.exe";
  qv::WriteWholeFile(exe, qv::ReadWholeFile(outFolder + L"quorvane.exe") + qv::WriteScript(script));
  for (const wchar_t* file : {L"zel.lib", L"7z.dll"}) CopyFileW((outFolder + file).c_str(), (setup + file).c_str(), FALSE);
  // The archive is made from an empty folder. The files to install lie in setup\data beside
  // bench.exe, listed through the file table.
  qv::CreateFolders(work + L"payload");
  if (!qv::ArchiveModule::Load(outFolder).CreateFromFolder(setup + L"bench.res", work + L"payload"))
    throw qv::Error(L"cannot create the payload");

  const auto copyStart = Clock::now();
  // The plain copy reads the same data tree and writes to work\copy, so it never touches the
  // install target.
  PlainCopy(data, work + L"copy\\");
  const double copySeconds = Seconds(Clock::now() - copyStart);
  const auto installStart = Clock::now();
  // The exit code is only printed; the timing is reported whatever it is.
  const DWORD installed = RunProcess(exe, L"/s");
  const double installSeconds = Seconds(Clock::now() - installStart);
  std::printf("install: 10,000 small files + 200 MB in %.2f s, plain copy %.2f s, ratio %.2f (exit %lu)\n",
              installSeconds, copySeconds, installSeconds / copySeconds, installed);

  // The instance folder is read from the key under the product code. The size is given in bytes,
  // as RegGetValueW takes it, and the zero-filled buffer stays empty if nothing is read.
  wchar_t instance[1024] = {};
  DWORD size = sizeof(instance);
  RegGetValueW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Velmora\\Quorvane\\Ident.Cache\\" + script.productCode).c_str(), nullptr,
               RRF_RT_REG_SZ, nullptr, instance, &size);
  const auto uninstallStart = Clock::now();
  // "bench.exe" is appended directly to the stored folder, so the value is used as a folder path
  // ending in a separator.
  const DWORD removed = RunProcess(std::wstring(instance) + L"bench.exe", L"/s REMOVE=TRUE MODIFY=FALSE");
  const double uninstallSeconds = Seconds(Clock::now() - uninstallStart);
  std::printf("uninstall: %.2f s, %.2f of the install time (exit %lu, %s left)\n", uninstallSeconds,
              uninstallSeconds / installSeconds, removed, qv::FolderExists(target + L"small") ? "files" : "nothing");
  qv::RemoveTree(work);
  return 0;
}

int Lookups() {
  // 200 variables are looked up 10,000 times each, giving 2,000,000 lookups per timing.
  qv::TVariableManager store;
  std::vector<std::wstring> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back(L"VARIABLE_NAME_" + std::to_wstring(i));
    store.SetValue(names.back(), L"value " + std::to_wstring(i));
  }
  const int rounds = 10000;
  size_t total = 0;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& name : names) total += store.GetValue(name).size();
  const double seconds = Seconds(Clock::now() - start);
  const double lookups = static_cast<double>(rounds) * static_cast<double>(names.size());
  std::printf("variables: %.2f million lookups per second (checksum %zu)\n", lookups / seconds / 1e6, total);
  const auto expandStart = Clock::now();
  // Ten times as many rounds as above, 100,000 expansions, each resolving two references; the
  // lengths feed the same total.
  for (int r = 0; r < rounds * 10; ++r) total += store.Expand(L"$VARIABLE_NAME_7$\\sub\\$VARIABLE_NAME_150$").size();
  std::printf("variables: %.2f million two-reference expansions per second\n",
              rounds * 10 / Seconds(Clock::now() - expandStart) / 1e6);
  return 0;
}

// A dialog far larger than any real one: panels of labelled controls with
// the designer's properties, string lists, collections and pictures.
std::wstring LargeForm(size_t minimumChars) {
  std::wstring text = L"object frmLarge: TPoolTemplate\r\n  Caption = 'Large'\r\n  PixelsPerInch = 96\r\n";
  std::wstring picture;
  // The picture text is built once and reused in every panel's Picture.Data, with a line break
  // before every 64th pair.
  for (int i = 0; i < 512; ++i) picture += (i % 64 == 0 ? L"\r\n        " : L"") + std::wstring(L"0123456789ABCDEF").substr(i % 15, 2);
  // Whole panels are appended until the text reaches the minimum, so the last one carries it past.
  // The size is counted in wide characters, not bytes.
  for (int panel = 0; text.size() < minimumChars; ++panel) {
    const std::wstring p = std::to_wstring(panel);
    text += L"  object Panel" + p + L": TPanel\r\n    Left = 8\r\n    Top = " + p +
            L"\r\n    Width = 479\r\n    Height = 41\r\n    Align = alTop\r\n    Font.Style = [fsBold, fsUnderline]\r\n"
            L"    ExplicitWidth = 475\r\n    DesignSize = (\r\n      479\r\n      41)\r\n";
    for (int control = 0; control < 8; ++control) {
      const std::wstring c = p + L"_" + std::to_wstring(control);
      // Each label's caption mixes doubled quotes, # character codes and a '+' continuation onto
      // the next line. This makes the reader handle every part of string syntax in every label.
      text += L"    object Label" + c + L": TLabel\r\n      Left = 16\r\n      Top = 12\r\n      Caption = 'Install ''" +
              c + L"'' to'#13#10'the folder '#8226' below' +\r\n        ' and more'\r\n      Hint = 'INSTALLDIR'\r\n"
              L"      Tag = 1\r\n      Opacity = 0.75\r\n    end\r\n";
    }
    text += L"    object Memo" + p + L": TMemo\r\n      Lines.Strings = (\r\n        'First line'\r\n        'Second line'\r\n"
            L"        'Third line')\r\n    end\r\n    object List" + p + L": TListView\r\n      Columns = <\r\n        item\r\n"
            L"          Caption = 'Name'\r\n          Width = 200\r\n        end\r\n        item\r\n          Caption = 'Size'\r\n"
            L"        end>\r\n    end\r\n    object Image" + p + L": TImage\r\n      Picture.Data = {" + picture +
            L"}\r\n    end\r\n  end\r\n";
  }
  return text + L"end\r\n";
}

int Forms() {
  const std::wstring text = LargeForm(8u << 20);
  // Megabytes are measured on the UTF-8 form of the text, so both rates are per encoded megabyte.
  const double megabytes = static_cast<double>(qv::WideToUtf8(text).size()) / (1u << 20);
  const int rounds = 3;
  size_t children = 0;
  const auto start = Clock::now();
  // The form's top-level children are its panels. They are summed over the rounds and divided by
  // `rounds` when printed.
  for (int i = 0; i < rounds; ++i) children += qv::dialogs::ReadForm(text, L"large.dfm").children.size();
  const double seconds = Seconds(Clock::now() - start) / rounds;
  // One more read, outside any timing, gives the writer its tree. The writer is timed over a
  // single call.
  const auto form = qv::dialogs::ReadForm(text, L"large.dfm");
  const auto writeStart = Clock::now();
  const size_t written = qv::dialogs::WriteForm(form).size();
  const double writeSeconds = Seconds(Clock::now() - writeStart);
  std::printf("forms: reader %.1f MB/s, writer %.1f MB/s (%.1f MB form, %zu panels, %zu characters written)\n",
              megabytes / seconds, megabytes / writeSeconds, megabytes, children / rounds, written);
  return 0;
}

// Sorts a copy and takes the middle value, or the mean of the two middle values for an even count;
// it needs at least one value. Example: {3, 1, 2, 4} gives 2.5.
double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "Run Program" of the trivial program, waiting for its end, called as the
// interpreter calls it (silent run), against starting the same program
// directly with CreateProcess and waiting; per call, median of `runs`.
int Programs(const std::wstring& outFolder, int runs) {
  const std::wstring trivial = outFolder + L"trivial.exe";
  // The session is marked silent and holds a script of one Run Program statement, the form the
  // handler is called with here.
  qv::Session session;
  session.silent = true;
  session.script = std::make_unique<qv::Script>(
      MakeScript({{L"Run Program", {trivial, L"TRUE", L"", L"TRUE", L"CODE"}}}));
  qv::RunState state;
  // The context is bound to the global variables, so the CODE variable named in the statement's
  // parameters can be read back from them at the print.
  qv::StatementContext context{session, qv::GlobalVariables(), state.textReader, state.components, 0};
  const qv::StatementHandler run = qv::FindStatementHandler(L"Run Program");
  std::vector<double> statement, direct;
  RunProcess(trivial, L"");  // warm the file cache
  // Each iteration times the statement and then the direct start, so drift in machine load falls
  // on both series alike.
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    // The handler is called directly, without the interpreter loop, so each sample is the
    // statement's own work for one call.
    run(context);
    statement.push_back(Seconds(Clock::now() - start) * 1000);
    start = Clock::now();
    RunProcess(trivial, L"");
    direct.push_back(Seconds(Clock::now() - start) * 1000);
  }
  const double ours = MedianOf(statement), theirs = MedianOf(direct);
  std::printf("programs: Run Program %.1f ms, direct start %.1f ms, ratio %.2f (median of %d, exit code %ls)\n", ours,
              theirs, ours / theirs, runs, qv::GlobalVariables().Get(L"CODE").c_str());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    // The output folder is qvbench's own folder. Setups are built from quorvane.exe, trivial.exe,
    // zel.lib and 7z.dll found there.
    const std::wstring outFolder = qv::FolderOf(qv::ModulePath());
    const std::wstring command = argc > 1 ? argv[1] : L"";
    // A command given too few arguments falls through to the usage text and exit code 2. For the
    // optional counts, _wtoi returns 0 when the text is not a number.
    if (command == L"startup" && argc > 2) return Startup(outFolder, qv::WithTrailingSlash(argv[2]), argc > 3 ? _wtoi(argv[3]) : 20);
    if (command == L"extract" && argc > 3) return Extract(outFolder, argv[2], argv[3]);
    if (command == L"lookups") return Lookups();
    if (command == L"interpreter" && argc > 2) return Interpreter(outFolder, qv::WithTrailingSlash(argv[2]));
    if (command == L"compile") return Compile();
    if (command == L"find" && argc > 2) return Find(outFolder, qv::WithTrailingSlash(argv[2]));
    if (command == L"forms") return Forms();
    if (command == L"wizard" && argc > 2)
      return qv::bench::DialogFigures(outFolder, qv::WithTrailingSlash(argv[2]), argc > 3 ? _wtoi(argv[3]) : 5,
                                      argc > 4 ? _wtoi(argv[4]) : 50);
    if (command == L"programs") return Programs(outFolder, argc > 2 ? _wtoi(argv[2]) : 50);
    if (command == L"install" && argc > 2) return Install(outFolder, qv::WithTrailingSlash(argv[2]));
    std::fprintf(stderr, "usage: qvbench startup <work folder> [runs] | extract <archive> <folder> | lookups |"
                 " interpreter <work folder> | find <work folder> | compile | forms |"
                 " wizard <work folder> [runs] [clicks] | install <work folder> | programs [runs]\n");
    return 2;
  } catch (const qv::Error& error) {
    std::fprintf(stderr, "qvbench: %s\n", error.what());
    return 1;
  }
}
