// The native installation engine end to end: real setups with installation
// data, run silently under Wine, and the machine inspected afterwards —
// files and their attributes, registry values in both views, the four native
// logs, and the setup log's trace of immediate and delayed actions.
#include "SetupSandbox.h"

#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <gtest/gtest.h>

#include <atomic>

namespace qv::test {
namespace {

// Builds a "Set Variable" statement with its two parameters, the name, then the value.
Stmt Var(const std::wstring& name, const std::wstring& value) { return {L"Set Variable", {name, value}}; }
// The middle flag is always FALSE: Mode(false, true) gives FALSE, FALSE, TRUE, and the registry
// writes that follow are read back in the 64-bit view.
Stmt Mode(bool win32, bool x64) { return {L"Set 64 Bit Mode", {win32 ? L"TRUE" : L"FALSE", L"FALSE", x64 ? L"TRUE" : L"FALSE"}}; }
// Write Registry: keep code, root, key, value name, data, string flag, integer flag or type.
Stmt Reg(const std::wstring& root, const std::wstring& key, const std::wstring& name, const std::wstring& data,
         const std::wstring& type) {
  // Only STRING and INTEGER set a flag; any other word goes into the last slot with the string
  // flag off. Reg(L"2", key, L"List", L"middle", L"APPEND") gives 0, 2, key, List, middle, FALSE,
  // APPEND.
  const bool isString = type == L"STRING", isInteger = type == L"INTEGER";
  return {L"Write Registry", {L"0", root, key, name, data, isString ? L"TRUE" : L"FALSE",
                              isString ? L"FALSE" : isInteger ? L"TRUE" : type}};
}
// Install Files: source, subfolders, target, read-only, hidden, system, stop, -, self-register, shared,
// permanent, only-if-absent.
Stmt Files(const std::wstring& target, bool readOnly, bool hidden) {
  // Source "files" with subfolders on in every use; only the target and the read-only and hidden
  // flags vary, and the other slots stay FALSE or empty.
  return {L"Install Files", {L"files", L"TRUE", target, readOnly ? L"TRUE" : L"FALSE", hidden ? L"TRUE" : L"FALSE",
                             L"FALSE", L"FALSE", L"", L"FALSE", L"FALSE", L"FALSE", L"FALSE"}};
}
// Stores the outcome in RESULT, which Report then writes; the tests read "COMPLETE|" after a
// finished run.
Stmt Apply() { return {L"Apply Changes", {L"", L"RESULT", L"TRUE", L"FALSE"}}; }
Stmt Report(const std::wstring& out) { return {L"Write to Text File", {out, L"$RESULT$|$LASTERROR$", L"FALSE"}}; }

// A registry key of its own under HKLM\Software, removed from both views
// afterwards.
struct RegistrySandbox {
  // `name` is the bare key name, deleted under Software. `key` is the path relative to HKLM,
  // handed to Reg and read back by Value.
  std::wstring name;
  std::wstring key;
  RegistrySandbox() {
    static std::atomic<int> counter{0};
    // The process id plus a per-process counter keeps names apart for each sandbox in one run and
    // across processes running at once, e.g. "QuorvaneTest-1234-1" and then "QuorvaneTest-1234-2".
    name = L"QuorvaneTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    key = L"Software\\" + name;
    // Removing first clears a key left by an earlier process that had the same id and did not
    // reach its destructor.
    Remove();
  }
  ~RegistrySandbox() { Remove(); }
  void Remove() const {
    // Both views are cleared because the tests write the same name into each.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      UniqueKey software;
      // 0 is ERROR_SUCCESS; a view whose Software key cannot be opened with full access is left as
      // is.
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, software.put()) == 0)
        RegDeleteTreeW(software.get(), name.c_str());
    }
  }
  // Type and bytes of a value in one view; type 0 when missing.
  std::pair<DWORD, std::string> Value(REGSAM view, const std::wstring& sub, const std::wstring& name) const {
    UniqueKey k;
    // Any nonzero result means failure, so a missing key also reads as type 0 with no bytes.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (key + sub).c_str(), 0, KEY_READ | view, k.put())) return {0, {}};
    DWORD type = 0, size = 0;
    // The first query passes no buffer and learns only the type and byte count; the second fills a
    // string of exactly that size.
    if (RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, nullptr, &size)) return {0, {}};
    std::string bytes(size, '\0');
    // The bytes come back raw, terminators included, so string values compare against Wide's
    // output.
    RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    return {type, bytes};
  }
};

std::string Wide(const std::wstring& text, bool terminated = true) {
  // wchar_t is two bytes on Windows, so the count is twice the characters plus two for the
  // terminator: Wide(L"ab") is 6 bytes, Wide(L"") is 2.
  std::string bytes(reinterpret_cast<const char*>(text.c_str()), (text.size() + (terminated ? 1 : 0)) * 2);
  return bytes;
}

// A missing file reads as no lines, so a comparison with expected lines fails with a readable
// difference.
std::vector<std::wstring> Lines(const std::wstring& path) { return FileExists(path) ? ReadUtf8Lines(path) : std::vector<std::wstring>{}; }

size_t CountLines(const std::vector<std::wstring>& lines, const std::wstring& text) {
  size_t n = 0;
  // Whole-line equality, so the leading spaces in the searched text must agree too.
  for (const auto& line : lines) n += line == text;
  return n;
}

// A product: two data files for one "Install Files", registry values of
// every type in both views, folders, and a pre-seeded folder for "Delete Files".
struct ProductFixture {
  // Members initialize in declaration order, and the paths below use sandbox.Root(), so sandbox
  // must stay first. Destruction runs in reverse, so the registry key is removed before the
  // sandbox.
  SetupSandbox sandbox;
  RegistrySandbox registry;
  // Ends in a backslash, so names are appended directly.
  std::wstring target = sandbox.Root() + L"Program\\";
  std::wstring out = sandbox.Root() + L"out.txt";
  std::wstring trace = sandbox.Root() + L"trace.log";
  // A base name, not a file: the checks append ".native.elements.log" and the other suffixes.
  std::wstring logs = sandbox.Root() + L"logs\\product";

  std::wstring BuildProduct(bool delayed) {
    // junk holds one file matching "*.tmp" and one that does not, so the Delete Files statement
    // can be seen to delete by mask only.
    CreateFolders(target + L"junk");
    WriteWholeFile(target + L"junk\\a.tmp", "x");
    WriteWholeFile(target + L"junk\\keep.txt", "x");
    const std::wstring key = registry.key;
    // Statement indices count from 0: five variables, Create Folder at 5 and Files at 6, which is
    // the index the header pair below names.
    std::vector<Stmt> statements = {
        Var(L"NATIVE_ENGINE", L"TRUE"),
        Var(L"NATIVE_LOGGING", logs),
        Var(L"NATIVE_HARDLINK", L"FALSE"),
        Var(L"ALLUSERS", L"TRUE"),
        Var(L"DELAYUNTIL_APPLYCHANGES", delayed ? L"TRUE" : L"FALSE"),
        {L"Create Folder", {target + L"empty\\deep"}},
        Files(target, true, true),  // row 6
        Mode(false, true),
        Reg(L"2", key, L"Text", L"line one$NEWLINE$line two", L"STRING"),
        Reg(L"4", key, L"Number", L"4294967295", L"INTEGER"),
        Reg(L"2", key + L"\\Deeper\\Still", L"Expand", L"%TEMP%\\x", L"EXPANDSTRING"),
        Reg(L"2", key, L"List", L"middle", L"APPEND"),
        Reg(L"2", key, L"List", L"last", L"APPEND"),
        Reg(L"2", key, L"List", L"first", L"PREPEND"),
        Reg(L"2", key, L"Bytes", L"00ff10", L"BINARY"),
        Mode(true, false),
        Reg(L"2", key, L"Text", L"thirty-two", L"STRING"),
        Var(L"ALLUSERS", L"FALSE"),  // root 4 above was resolved when its statement ran
        {L"Delete Files", {target + L"junk", L"*.tmp", L"TRUE", L"FALSE"}},
        Apply(),
        Report(out),
    };
    Script script = MakeScript(statements);
    // One header, F6, paired with statement index 6, the Files statement.
    script.headers = {L"F6", L"6"};
    // Under header F6, each source path is followed by the target subfolder it goes to: readme.txt
    // to the target itself, bin\tool.dll to bin.
    script.fileTable = {L"F6", L"NEWHEADER", L"F6\\readme.txt", L"", L"F6\\bin\\tool.dll", L"bin"};
    const std::wstring exe = sandbox.Build(script);
    // The data files are written after Build, under setup\data\F6 in the sandbox, the header's
    // folder named in the file table.
    CreateFolders(sandbox.Root() + L"setup\\data\\F6\\bin");
    WriteWholeFile(sandbox.Root() + L"setup\\data\\F6\\readme.txt", "read me");
    // 3u << 20 is 3,145,728 bytes, checked by size after the run.
    WriteWholeFile(sandbox.Root() + L"setup\\data\\F6\\bin\\tool.dll", std::string(3u << 20, 'T'));
    return exe;
  }
};

// `row` labels the case in SCOPED_TRACE output; `delayed` sets DELAYUNTIL_APPLYCHANGES.
struct ModeCase {
  const char* row;
  bool delayed;
};

TEST(NativeInstall, SampleProductImmediateAndDelayed) {
  // Each case builds a fresh fixture, so the first run's files and registry key are gone before
  // the second.
  for (const ModeCase& c : {ModeCase{"immediate", false}, ModeCase{"delayed", true}}) {
    SCOPED_TRACE(c.row);
    ProductFixture f;
    const std::wstring exe = f.BuildProduct(c.delayed);
    // /s runs silently, and /l= names the trace log read at the end.
    const RunResult run = f.sandbox.Run(exe, L"/s /l=" + f.trace, 60000);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Lines(f.out), std::vector<std::wstring>{L"COMPLETE|"});

    // Files: content, subfolder, attributes.
    EXPECT_EQ(ReadWholeFile(f.target + L"readme.txt"), "read me");
    EXPECT_EQ(FileSize(f.target + L"bin\\tool.dll"), uint64_t{3u << 20});
    const DWORD attributes = GetFileAttributesW((f.target + L"readme.txt").c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(FolderExists(f.target + L"empty\\deep"));
    // a.tmp matched the *.tmp mask and was deleted; keep.txt did not match and stays.
    EXPECT_FALSE(FileExists(f.target + L"junk\\a.tmp"));
    EXPECT_TRUE(FileExists(f.target + L"junk\\keep.txt"));

    // Registry: each record in the view of its own mode; root 4 by ALLUSERS at statement time.
    const auto& r = f.registry;
    // $NEWLINE$ became CR LF, and the 64-bit Text survives the later 32-bit write of the same
    // name.
    EXPECT_EQ(r.Value(KEY_WOW64_64KEY, L"", L"Text"), std::make_pair(DWORD{REG_SZ}, Wide(L"line one\r\nline two")));
    EXPECT_EQ(r.Value(KEY_WOW64_32KEY, L"", L"Text"), std::make_pair(DWORD{REG_SZ}, Wide(L"thirty-two")));
    // 4294967295 as a DWORD is four 0xff bytes.
    EXPECT_EQ(r.Value(KEY_WOW64_64KEY, L"", L"Number"), std::make_pair(DWORD{REG_DWORD}, std::string(4, '\xff')));
    EXPECT_EQ(r.Value(KEY_WOW64_64KEY, L"\\Deeper\\Still", L"Expand"),
              std::make_pair(DWORD{REG_EXPAND_SZ}, Wide(L"%TEMP%\\x")));
    // APPEND added middle, then last, and PREPEND put first in front. Each string is terminated,
    // and the final empty Wide adds the list's closing null.
    EXPECT_EQ(r.Value(KEY_WOW64_64KEY, L"", L"List"),
              std::make_pair(DWORD{REG_MULTI_SZ}, Wide(L"first") + Wide(L"middle") + Wide(L"last") + Wide(L"")));
    EXPECT_EQ(r.Value(KEY_WOW64_64KEY, L"", L"Bytes"), std::make_pair(DWORD{REG_BINARY}, std::string("\x00\xff\x10", 3)));
    // Number was written in the 64-bit mode only, so the 32-bit view has no such value.
    EXPECT_EQ(r.Value(KEY_WOW64_32KEY, L"", L"Number").first, 0u);

    // The four logs: one line per entry in each, in the order of the changes.
    const auto elements = Lines(f.logs + L".native.elements.log");
    const auto data = Lines(f.logs + L".native.data.log");
    const auto weights = Lines(f.logs + L".native.weight.log");
    const auto bitness = Lines(f.logs + L".native.bitness.log");
    // 12 entries: one for the created folder chain, three for the two files and the bin subfolder,
    // and one for each of the eight Write Registry statements. The masked delete adds none.
    const std::vector<std::wstring> expected = {
        L"Delete Folder",   L"Delete File",     L"Delete Folder",   L"Delete File",     L"Delete Registry",
        L"Delete Registry", L"Delete Registry", L"Delete Registry", L"Delete Registry", L"Delete Registry",
        L"Delete Registry", L"Delete Registry"};
    EXPECT_EQ(elements, expected);
    ASSERT_EQ(data.size(), elements.size());
    ASSERT_EQ(weights.size(), elements.size());
    ASSERT_EQ(bitness.size(), elements.size());
    // The created chain is recorded deepest first, empty\deep before empty.
    EXPECT_EQ(FromCommaText(data[0]), (std::vector<std::wstring>{f.target + L"empty\\deep", f.target + L"empty"}));
    EXPECT_EQ(weights[0], L"2048");
    // The file's missing subfolder is created (and recorded) before the file.
    EXPECT_EQ(FromCommaText(data[2]), std::vector<std::wstring>{f.target + L"bin"});
    EXPECT_EQ(FromCommaText(data[3]), std::vector<std::wstring>{f.target + L"bin\\tool.dll"});
    // Root and machine, key, value name, then the keys the write adds.
    EXPECT_EQ(FromCommaText(data[4]),
              (std::vector<std::wstring>{L"-2147483646|", f.registry.key, L"Text", f.registry.key}));
    EXPECT_EQ(weights[4], L"1024");
    // The Expand write lies two keys below the product key, so it carries one field more than the
    // Text write's four.
    EXPECT_EQ(FromCommaText(data[6]).size(), 5u) << WideToUtf8(data[6]);
    EXPECT_EQ(weights[6], L"1536");
    // Entry 4 is the first registry write, made after Mode(false, true); entry 11 is the last,
    // made after Mode(true, false).
    EXPECT_EQ(bitness[4], L"x64");
    EXPECT_EQ(bitness[11], L"Win32");
    EXPECT_EQ(FromCommaText(data[11]).size(), 4u) << "the 32-bit view has its own keys";

    // The setup log: one block per action, around each record or around the queue.
    const auto lines = ReadTraceLog(f.trace);
    // Immediate mode gives a block to each of 11 statements: Create Folder, Files, eight registry
    // writes and Delete Files. Delayed mode gives one block to the queue at Apply Changes.
    EXPECT_EQ(CountLines(lines, L"      <NATIVE INSTALL>"), c.delayed ? 0u : 11u);
    EXPECT_EQ(CountLines(lines, L"      <NATIVE DELAYEDINSTALL>"), c.delayed ? 1u : 0u);
    // Eight Write Registry lines in either mode, one per Reg statement.
    EXPECT_EQ(CountLines(lines, L"        <Write Registry>"), 8u);
    EXPECT_EQ(CountLines(lines, L"        < " + f.target + L"readme.txt >"), 1u);
  }
}

TEST(NativeInstall, FailedCopyKeepsTheOldFileAndRetriesAreBounded) {
  SetupSandbox sandbox;
  const std::wstring target = sandbox.Root() + L"Program\\";
  const std::wstring out = sandbox.Root() + L"out.txt", trace = sandbox.Root() + L"trace.log";
  // An existing target with known content shows whether the failed copy touched it.
  CreateFolders(target);
  WriteWholeFile(target + L"app.exe", "old build");
  Script script = MakeScript({
      Var(L"NATIVE_ENGINE", L"TRUE"),
      Var(L"NATIVE_LOGGING", L"FALSE"),
      Var(L"NATIVE_ERROR", L"RETRY"),
      Var(L"NATIVE_OVERWRITE", L"ALWAYS"),
      Var(L"NATIVE_OVERWRITE_OLDER", L"TRUE"),
      Files(target, false, false),  // row 5: its data file is missing
      Apply(),
      Report(out),
  });
  script.headers = {L"F5", L"5"};
  // The file table names F5\app.exe, but its data file is never written, so the copy fails.
  script.fileTable = {L"F5", L"NEWHEADER", L"F5\\app.exe", L""};
  const RunResult run = sandbox.Run(sandbox.Build(script), L"/s /l=" + trace, 60000);
  ASSERT_FALSE(run.timedOut) << "an error that persists must not be retried forever";
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(ReadWholeFile(target + L"app.exe"), "old build");
  // Four error blocks, the first failure plus three retries, after which the run went on to a
  // normal end.
  EXPECT_EQ(CountLines(ReadTraceLog(trace), L"        <NATIVE ERROR>"), 1u + 3u);
  // Immediate mode: the statement ran, failed, and "Apply Changes" has nothing queued.
  EXPECT_EQ(Lines(out), std::vector<std::wstring>{L"COMPLETE|"});
  // No temporary file is left beside the target.
  EXPECT_FALSE(FileExists(target + L"~qv0.new"));
}

// `older` sets NATIVE_OVERWRITE_OLDER, `sourceNewer` picks which side gets the later time, and
// `replaced` is the expected outcome.
struct OverwriteCase {
  const char* row;
  const wchar_t* overwrite;
  const wchar_t* older;
  bool sourceNewer;
  bool replaced;
};

TEST(NativeInstall, OverwritePolicyInSilentRuns) {
  // Row by row: NEVER keeps the target even against a newer source; ALWAYS replaces only from a
  // newer source unless OLDER is TRUE; PROMPT in a silent run acts like ALWAYS without OLDER.
  const OverwriteCase cases[] = {
      {"never, newer source", L"NEVER", L"TRUE", true, false},
      {"always, older source", L"ALWAYS", L"FALSE", false, false},
      {"always, newer source", L"ALWAYS", L"FALSE", true, true},
      {"always with older, older source", L"ALWAYS", L"TRUE", false, true},
      {"prompt, newer source", L"PROMPT", L"FALSE", true, true},
      {"prompt, older source", L"PROMPT", L"FALSE", false, false},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring target = sandbox.Root() + L"Program\\";
    const std::wstring out = sandbox.Root() + L"out.txt";
    // DELAYUNTIL_APPLYCHANGES is TRUE, so the copy happens at Apply Changes.
    Script script = MakeScript({
        Var(L"NATIVE_ENGINE", L"TRUE"),
        Var(L"NATIVE_LOGGING", L"FALSE"),
        Var(L"DELAYUNTIL_APPLYCHANGES", L"TRUE"),
        Var(L"NATIVE_OVERWRITE", c.overwrite),
        Var(L"NATIVE_OVERWRITE_OLDER", c.older),
        Files(target, false, false),  // row 5
        Apply(),
        Report(out),
    });
    script.headers = {L"F5", L"5"};
    script.fileTable = {L"F5", L"NEWHEADER", L"F5\\notes.txt", L""};
    const std::wstring exe = sandbox.Build(script);
    const std::wstring source = sandbox.Root() + L"setup\\data\\F5\\notes.txt";
    CreateFolders(FolderOf(source));
    CreateFolders(target);
    // Content is written before the times are set, because writing would move the last-write time
    // again.
    WriteWholeFile(source, "new");
    WriteWholeFile(target + L"notes.txt", "old");
    // Dates decide for files without a version resource.
    FILETIME older{0x10000000, 0x01D00000}, newer{0x10000000, 0x01D80000};
    // The source gets the newer time when sourceNewer is set and the target the older one, and the
    // reverse otherwise.
    for (const auto& [path, time] : {std::pair{source, c.sourceNewer ? newer : older},
                                     std::pair{target + L"notes.txt", c.sourceNewer ? older : newer}}) {
      // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs. Only the last-write time is set;
      // the other two times pass nullptr.
      UniqueFile file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(file && SetFileTime(file.get(), nullptr, nullptr, &time));
    }
    // No /l here; the outcome is read from the target file and out.txt.
    const RunResult run = sandbox.Run(exe, L"/s", 60000);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(ReadWholeFile(target + L"notes.txt"), c.replaced ? "new" : "old");
    EXPECT_EQ(Lines(out), std::vector<std::wstring>{L"COMPLETE|"});
  }
}

TEST(NativeInstall, DeleteFilesRefusesAFolderThatExpandedToNothing) {
  SetupSandbox sandbox;
  // "\" + mask would name the root of the current drive.
  const std::wstring name = L"qv-sentinel-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  // The first three characters, e.g. "C:\" for a sandbox on C:, name the drive's root.
  const std::wstring drive = sandbox.Root().substr(0, 3);
  WriteWholeFile(drive + name, "keep");
  // The first Delete Files gets a folder that expands to nothing, and the second names the drive
  // root directly. The sentinel is checked only after both.
  Script script = MakeScript({
      Var(L"NATIVE_ENGINE", L"TRUE"),
      Var(L"NATIVE_LOGGING", L"FALSE"),
      Var(L"EMPTY", L""),
      {L"Delete Files", {L"$EMPTY$", name, L"TRUE", L"FALSE"}},
      {L"Delete Files", {drive, name, L"TRUE", L"FALSE"}},
  });
  const RunResult run = sandbox.Run(sandbox.Build(script), L"/s", 60000);
  // Read before the cleanup, so the file leaves the drive root even when the check fails.
  const bool kept = FileExists(drive + name);
  DeleteFileW((drive + name).c_str());
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(kept);
}


// A setup written straight in the appended format, not through the project's
// own writer, so that reader and writer cannot agree on a wrong layout: the
// header list holds "header, index" pairs.
std::string HandWrittenSetup(const std::wstring& target, const std::wstring& out, const char* headerList) {
  // Target and output path go into the text as UTF-8.
  const std::string t = WideToUtf8(target), o = WideToUtf8(out);
  std::string text = "\xEF\xBB\xBF";
  // Each item becomes one line ending in CR LF; "$" items close a list.
  auto lines = [&text](std::initializer_list<std::string> items) {
    for (const auto& line : items) text += line + "\r\n";
  };
  lines({"Set Variable", "Install Files", "Apply Changes", "Write to Text File", "$"});  // 1 names
  const char* ids[] = {"{6C1F0000-0000-4000-8000-000000000001}", "{6C1F0000-0000-4000-8000-000000000002}",
                       "{6C1F0000-0000-4000-8000-000000000003}", "{6C1F0000-0000-4000-8000-000000000004}"};
  lines({ids[0], ids[1], ids[2], ids[3], "$"});                                           // 2 identifiers
  // Each statement's parameters follow its identifier. The Install Files set matches the Files
  // helper with target t, and the last set matches Report.
  lines({ids[0], "NATIVE_ENGINE$QIVA$QIVA$FALSE", "TRUE",                                  // 3 parameters
         ids[1], "files", "TRUE", t, "FALSE", "FALSE", "FALSE", "FALSE", "", "FALSE", "FALSE", "FALSE", "FALSE",
         ids[2], "", "RESULT", "TRUE", "FALSE",
         ids[3], o, "$RESULT$|$LASTERROR$", "FALSE", "$"});
  lines({"", "", "", "", "$"});                                                           // 4 column A
  lines({"{6C1F0000-0000-4000-8000-0000000000AA}", "Hand Written"});                      // 5, 6
  lines({"$"});                                                                           // 7 plug-ins
  lines({"Publisher", "", "", "", "", "1.0"});                                            // 8
  lines({"$", "", "", "", "", "$"});                                                      // 9, 10 column B
  lines({"0", "$", "{6C1F0000-0000-4000-8000-0000000000BB}", "$", "FALSE", ""});          // 11 - 16
  // Inserted as given, so each case's list brings its own CR LF line ends and closing "$".
  text += headerList;                                                                     // 17 header list
  lines({"$", "1252"});                                                                   // 18, 19
  lines({"hand*1", "hand*2", "hand*3", "hand*4", "$", "0"});                              // 20, 21
  // The file table has the fixture's shape, under header F1.
  lines({"F1", "NEWHEADER", "F1\\readme.txt", "", "F1\\bin\\tool.dll", "bin", "$"});      // 22 file table
  lines({"0*0", "0*0", "0*0", "0*0", "$"});                                               // 23
  return text;
}

std::string TraceText(const std::wstring& path) {
  std::string text;
  // Joined with "\n" to serve as a failure message.
  for (const auto& line : ReadTraceLog(path)) text += WideToUtf8(line) + "\n";
  return text;
}

TEST(NativeInstall, HandWrittenSetupFindsItsHeaderInTheFormatsPairOrder) {
  struct Case {
    const char* row;
    const char* headerList;
    bool installs;
  } cases[] = {
      {"header, then index", "F1\r\n1\r\n$\r\n", true},
      // Index first is not the format: the statement has no header, and a
      // file-bearing statement without one is a runtime error, not a no-op.
      {"index, then header", "1\r\nF1\r\n$\r\n", false},
      {"no header list", "$\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring target = sandbox.Root() + L"Program\\", out = sandbox.Root() + L"out.txt";
    const std::wstring exe = sandbox.BuildFromText(HandWrittenSetup(target, out, c.headerList), {{L"a.txt", "a"}});
    // Data files are written in every case, so the failing cases fail on the header alone.
    CreateFolders(sandbox.Root() + L"setup\\data\\F1\\bin");
    WriteWholeFile(sandbox.Root() + L"setup\\data\\F1\\readme.txt", "read me");
    WriteWholeFile(sandbox.Root() + L"setup\\data\\F1\\bin\\tool.dll", "tool");
    if (c.installs) {
      const std::wstring trace = sandbox.Root() + L"trace.log";
      const RunResult run = sandbox.Run(exe, L"/s /l=" + trace, 60000);
      ASSERT_FALSE(run.timedOut);
      ASSERT_EQ(run.exitCode, 0u);
      ASSERT_TRUE(FileExists(target + L"readme.txt")) << TraceText(trace);
      EXPECT_EQ(ReadWholeFile(target + L"readme.txt"), "read me");
      EXPECT_EQ(ReadWholeFile(target + L"bin\\tool.dll"), "tool");
      ASSERT_TRUE(FileExists(out));
      EXPECT_EQ(ReadUtf8Lines(out).at(0), L"COMPLETE|");
      continue;
    }
    // Without /s the error shows in a message box. AnswerMessageBox records its text in `seen` and
    // answers it, so the process can end.
    DWORD processId = 0;
    HANDLE process = sandbox.Start(exe, L"", &processId);
    MessageBoxSeen seen;
    EXPECT_TRUE(AnswerMessageBox(processId, seen));
    // Wait is a static of SetupSandbox, given the handle that Start returned.
    const RunResult run = SetupSandbox::Wait(process, 60000);
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(seen.text.find(L"\"Install Files\" (statement 2) has no command header. "
                             L"Unable to obtain command headers. Please rebuild your project."),
              std::wstring::npos)
        << WideToUtf8(seen.text);
    EXPECT_FALSE(FileExists(target + L"readme.txt"));
    EXPECT_FALSE(FileExists(out));  // the run ended at the statement
  }
}

}  // namespace
}  // namespace qv::test
