// Action records, the queue and the native log encoding: the pure parts of
// the native engine, checked without touching the machine (the log tests
// write only inside a private temporary folder).
#include "commands/TextFiles.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Text.h"
#include "interpreter/Expansion.h"
#include "interpreter/VariableStore.h"
#include "native/ActionKinds.h"
#include "native/ActionRecord.h"
#include "script/FileTable.h"
#include "native/NativeLogs.h"
#include "native/Queue.h"

#include <gtest/gtest.h>

#include <map>

namespace qv::native {
namespace {

// A statement's stored parameters with a small variable store behind them.
struct RecordFixture {
  // Backs the expand and expandPath functions of every source made by Source().
  Variables variables;
  // Parameter values keyed by index; keys that are absent read as an empty string.
  std::map<size_t, std::wstring> parameters;

  // The three functions capture this fixture's address, so a returned source is only usable while
  // this fixture lives at this address.
  RecordSource Source(bool allUsers = false, std::wstring header = L"") {
    RecordSource s;
    // count() is checked first, so operator[] never inserts a key for an absent index.
    s.raw = [this](size_t k) { return parameters.count(k) ? parameters[k] : std::wstring(); };
    s.expand = [this](std::wstring_view t) { return variables.Expand(t); };
    s.expandPath = [this](std::wstring_view t) { return ExpandPath(variables, t); };
    s.allUsers = allUsers;
    s.header = std::move(header);
    return s;
  }
};

// One statement kind with its stored parameters and the fields it must yield; row labels the
// failure message.
struct RecordCase {
  const char* row;
  const wchar_t* statement;
  std::map<size_t, std::wstring> parameters;
  bool allUsers;
  std::vector<std::wstring> expected;
};

// Each row runs the same statement through both builders, so the field list and its comma line are
// checked against one expected vector.
TEST(NativeRecord, FieldsPerStatementKind) {
  const RecordCase cases[] = {
      {"registry string, root 4 per user", L"Write Registry",
       {{1, L"0"}, {2, L"4"}, {3, L"Software\\\\$APP$"}, {4, L"Name"}, {5, L"$DATA$"}, {6, L"TRUE"}, {7, L"FALSE"}},
       false, {L"FALSE", L"1|", L"Software\\Quorvane App", L"Name", L"a, \"b\"", L"STRING"}},
      {"registry root 4 per machine, keep, integer", L"Write Registry",
       {{1, L"10"}, {2, L"4|SERVER"}, {3, L"K"}, {4, L"N"}, {5, L"7"}, {6, L"FALSE"}, {7, L"-1"}},
       true, {L"TRUE", L"2|SERVER", L"K", L"N", L"7", L"INTEGER"}},
      {"registry type text passes raw", L"Write Registry",
       {{1, L"0"}, {2, L"0"}, {3, L"K"}, {4, L"N"}, {5, L"00ff"}, {6, L"FALSE"}, {7, L"BINARY"}},
       false, {L"FALSE", L"0|", L"K", L"N", L"00ff", L"BINARY"}},
      {"install files: header, path-expanded target, raw flags", L"Install Files",
       {{1, L"src"}, {3, L"$DIR$\\\\bin"}, {4, L"TRUE"}, {5, L"$X$"}, {7, L"FALSE"}, {8, L"skipped"}, {12, L"TRUE"}},
       false, {L"H7", L"C:\\Target\\bin", L"TRUE", L"$X$", L"", L"FALSE", L"", L"", L"", L"TRUE"}},
      {"create folder keeps a network path's leading pair", L"Create Folder", {{1, L"\\\\srv\\\\share"}},
       false, {L"\\\\srv\\share"}},
      {"delete files", L"Delete Files", {{1, L"$DIR$"}, {2, L"*.$EXT$"}}, false, {L"C:\\Target", L"*.tmp"}},
      {"copy/move: recurse after the bar, FALSE when empty", L"Copy/Move Local Files",
       {{1, L"a"}, {2, L"*"}, {3, L"b"}, {4, L""}, {5, L"TRUE"}, {6, L"x|"}}, false,
       {L"a", L"*", L"b", L"TRUE", L"FALSE", L""}},
      {"phase command has no fields", L"DELAYEDINSTALL", {}, false, {}},
  };
  // A fresh fixture per row, so one row's parameters never leak into the next.
  for (const RecordCase& c : cases) {
    RecordFixture f;
    // These values feed the $NAME$ references in the rows. A doubled backslash in a stored
    // parameter comes out single, so "Software\\\\$APP$" becomes Software\Quorvane App. The
    // network row keeps its leading pair, giving \\srv\share.
    f.variables.Set(L"APP", L"Quorvane App", L"test");
    f.variables.Set(L"DATA", L"a, \"b\"", L"test");
    f.variables.Set(L"DIR", L"C:\\Target", L"test");
    f.variables.Set(L"EXT", L"tmp", L"test");
    f.parameters = c.parameters;
    // Every row gets header H7, but only the Install Files row shows it, as its first field. That
    // row has eleven parameters after the header and ten expected fields: parameters 1 and 8 are
    // left out, and the absent indexes 6, 9, 10 and 11 give empty fields.
    const auto fields = BuildRecordFields(c.statement, f.Source(c.allUsers, L"H7"));
    EXPECT_EQ(fields, c.expected) << c.row;
    // The line form carries every field unchanged, spaces, commas and quotes included.
    EXPECT_EQ(FromCommaText(BuildRecord(c.statement, f.Source(c.allUsers, L"H7"))), c.expected) << c.row;
  }
}

// A field with a space, comma or quote is wrapped in quotes, and inner quotes are doubled. An
// empty field between others stays bare.
TEST(NativeRecord, RecordLineQuoting) {
  EXPECT_EQ(ToCommaText({L"a b", L"", L"c,d", L"e\"f", L"plain"}), L"\"a b\",,\"c,d\",\"e\"\"f\",plain");
  // A single empty field is written as a pair of quotes, so the line is not itself empty.
  EXPECT_EQ(ToCommaText({L""}), L"\"\"");
  // A trailing comma yields a trailing empty field, so a last empty field is not lost.
  EXPECT_EQ(FromCommaText(L"a,"), (std::vector<std::wstring>{L"a", L""}));
}

// Items() flattens each entry into four strings: the kind, the number passed in, the data line,
// and the bitness name.
TEST(NativeQueue, KeepsFourItemsPerEntryAndTheWeightTotal) {
  TNativeQueue queue;
  queue.Append({L"Write Registry", 3, L"FALSE,1|,K,N,D,STRING", Bitness::X64});
  queue.Append({L"Create Folder", 4, L"C:\\x", Bitness::Win32});
  queue.Append({L"Install Files", 5, L"H5,C:\\x", Bitness::Win32});
  queue.Append({L"Delete Files", 6, L"C:\\x,*.tmp", Bitness::Win32});
  // The expected total is written term by term in append order. The Install Files entry adds
  // nothing to it.
  EXPECT_EQ(queue.WeightTotal(), 512u + 1024u + 0u + 102400u);
  const auto items = queue.Items();
  // Four entries times four items each.
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(std::vector<std::wstring>(items.begin(), items.begin() + 4),
            (std::vector<std::wstring>{L"Write Registry", L"3", L"FALSE,1|,K,N,D,STRING", L"x64"}));
  // Index 7 is the fourth item of the second entry, the Create Folder entry's bitness.
  EXPECT_EQ(items[7], L"Win32");
}

// The table holds blocks that open with a header followed by NEWHEADER. After that come source and
// companion pairs, up to the next header.
TEST(NativeFileTable, BlocksByHeader) {
  const std::vector<std::wstring> table = {L"A", L"NEWHEADER", L"A\\one.txt", L"",       L"A\\sub\\two.dll", L"sub",
                                           L"B", L"NEWHEADER", L"B\\three.txt", L"docs"};
  // Block A ends where "B", "NEWHEADER" begins, so B's file is not counted in A.
  const auto a = FilesOf(table, L"A");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1].source, L"A\\sub\\two.dll");
  EXPECT_EQ(a[1].companion, L"sub");
  ASSERT_EQ(FilesOf(table, L"B").size(), 1u);
  // An unknown header yields no files rather than an error.
  EXPECT_TRUE(FilesOf(table, L"C").empty());
  // Pairs are "header, index"; an index-first pair names no header.
  EXPECT_EQ(HeaderOf({L"A", L"3", L"B", L"12"}, 12), L"B");
  // Index 4 is in no pair, so no header is found.
  EXPECT_EQ(HeaderOf({L"A", L"3"}, 4), L"");
  // In this list "3" sits in the header position, so a lookup of 3 matches nothing.
  EXPECT_EQ(HeaderOf({L"3", L"A"}, 3), L"");
}

// Tools read setups of any age: the pair order is told from the lines.
TEST(NativeFileTable, HeaderListOfEitherOrder) {
  // Only F5 and S2 stand before NEWHEADER here, which tells ReadHeaderList which member of each
  // pair is the header.
  const std::vector<std::wstring> table = {L"F5", L"NEWHEADER", L"F5\\a.txt", L"", L"S2", L"NEWHEADER"};
  const struct {
    const char* row;
    std::vector<std::wstring> headers;
  } cases[] = {
      {"format order", {L"F5", L"5", L"S2", L"2"}},
      {"early builders' order", {L"5", L"F5", L"2", L"S2"}},
      {"headers that read like numbers, format order", {L"F5", L"5", L"S2", L"2", L"7", L"7"}},
  };
  // Whichever order the list uses, the first two entries must come out as F5 at 5 and S2 at 2.
  for (const auto& c : cases) {
    const auto entries = ReadHeaderList(c.headers, table);
    // In the third row the "7","7" pair can be read either way. The test checks only the first two
    // entries, so it does not pin down the length.
    ASSERT_GE(entries.size(), 2u) << c.row;
    EXPECT_EQ(entries[0].header, L"F5") << c.row;
    EXPECT_EQ(entries[0].index, 5u) << c.row;
    EXPECT_EQ(entries[1].header, L"S2") << c.row;
    EXPECT_EQ(entries[1].index, 2u) << c.row;
  }
}

// Refused means empty or blank, a bare drive or drive root, a share root, or a lone server name.
// Any folder below one of those is allowed.
TEST(NativeDeleteFiles, RefusesEmptyAndRootFolders) {
  const struct {
    const wchar_t* folder;
    bool refused;
  } cases[] = {{L"", true},          {L"  ", true},        {L"C:", true},           {L"C:\\", true},
               {L"\\\\srv\\share\\", true}, {L"\\\\srv", true}, {L"C:\\Temp", false}, {L"\\\\srv\\share\\x", false}};
  // The wide path is converted to UTF-8 only for the failure message.
  for (const auto& c : cases) EXPECT_EQ(IsRefusedDeleteFolder(c.folder), c.refused) << WideToUtf8(c.folder);
}

// What the INI undo may take away: a section only when nothing at all is left
// in it, a file only when it is blank.
TEST(NativeIniUndo, SectionAndFileEmptiness) {
  // Each row gives INI text, the section asked about, and whether that section counts as empty.
  const struct {
    const char* row;
    const wchar_t* text;
    const wchar_t* section;
    bool sectionEmpty;
  } cases[] = {
      {"header only", L"[App]\r\n", L"App", true},
      {"blank lines and spaces", L"[Other]\r\nx=1\r\n[ app ]\r\n  \r\n\r\n[Next]\r\ny=2", L"App", true},
      {"a key left", L"[App]\r\nkey=1\r\n", L"App", false},
      {"a comment left", L"[App]\r\n; keep me\r\n", L"App", false},
      {"a key after a later header of the same name", L"[App]\r\n[Other]\r\n[APP]\r\nk=v\r\n", L"App", false},
      {"missing section", L"[Other]\r\n", L"App", false},
      {"a longer name", L"[Apps]\r\n", L"App", false},
      {"lone line feeds", L"[App]\n\n[Other]\nk=v\n", L"App", true},
  };
  // The rows show how sections match. Names match regardless of case and surrounding spaces, so "[
  // app ]" is App. Every section with that name counts, so a key under a later [APP] makes it
  // non-empty. A missing section is not empty, and "[Apps]" does not match App.
  for (const auto& c : cases) EXPECT_EQ(IniSectionIsEmpty(c.text, c.section), c.sectionEmpty) << c.row;
  // Empty text is blank.
  EXPECT_TRUE(IniTextIsBlank(L""));
  // A byte order mark followed only by spaces, tabs and line breaks still counts as blank.
  EXPECT_TRUE(IniTextIsBlank(L"\xFEFF\r\n \t\r\n"));
  // A lone ';' comment line makes the file non-blank.
  EXPECT_FALSE(IniTextIsBlank(L"\r\n;\r\n"));
}

// Log files hold one entry per line, so a line break inside a field must be escaped rather than
// written.
TEST(NativeLogLine, LineBreaksInsideFieldsStayOnOneLine) {
  const std::vector<std::wstring> fields = {L"one\r\ntwo", L"lone\nlf", L"a, \"q\"", L""};
  const std::wstring line = EncodeDataLine(fields);
  EXPECT_EQ(line.find_first_of(L"\r\n"), std::wstring::npos) << WideToUtf8(line);
  // A lone line feed comes back as a CR LF pair, so a decoded field is not always byte-identical
  // to what was encoded.
  EXPECT_EQ(DecodeDataLine(line), (std::vector<std::wstring>{L"one\r\ntwo", L"lone\r\nlf", L"a, \"q\"", L""}));
}

// A private folder for log files, removed afterwards.
struct LogFolder {
  // The process id keeps concurrent test runs apart. This initialiser runs before the constructor
  // body, so root is set when RemoveTree is called.
  std::wstring root = TemporaryFolder() + L"qv-native-logs-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  // Clearing on entry removes anything left by an earlier run that did not finish.
  LogFolder() { RemoveTree(root); }
  ~LogFolder() { RemoveTree(root); }
};

TEST(NativeLogs, EntriesWeightsAndLineAlignment) {
  // The folder object is declared first, so it is destroyed last, after everything written under
  // it.
  LogFolder folder;
  // The nested folder does not exist yet, so FlushLogs has to create it.
  const std::wstring prefix = folder.root + L"nested\\product";
  NativeLogs logs;
  // Each recorded action is stored under its undo name, as the read-back below shows: Create
  // Folder becomes Delete Folder, Write Registry becomes Delete Registry, and Edit INI File
  // becomes Remove INI Entry.
  EXPECT_TRUE(logs.RecordUndo(L"Create Folder", {L"C:\\a\\b\\c", L"C:\\a\\b", L"C:\\a"}, Bitness::Win32));
  EXPECT_TRUE(logs.RecordUndo(L"Write Registry", {L"-2147483647|", L"K\\x\\y", L"N", L"K\\x\\y", L"K\\x"}, Bitness::X64));
  EXPECT_TRUE(logs.RecordUndo(L"Create File", {L"C:\\a\\f.txt"}, Bitness::Win32));
  // This drops the Create File entry just recorded, which is why only three entries are read back.
  logs.DropLastUndo();  // the file could not be placed
  EXPECT_TRUE(logs.RecordUndo(L"Edit INI File", {L"f.ini", L"s", L"k", L"multi\r\nline"}, Bitness::Win32));
  // Delete Files returns false and records no undo entry.
  EXPECT_FALSE(logs.RecordUndo(L"Delete Files", {L"C:\\a", L"*"}, Bitness::Win32));

  // The first flush returns the folder it created for the logs.
  EXPECT_EQ(logs.FlushLogs(prefix), folder.root + L"nested\\");
  // Flushing empties the pending list.
  EXPECT_EQ(logs.PendingCount(), 0u);
  const auto entries = ReadLogs(prefix);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].action, L"Delete Folder");
  EXPECT_EQ(entries[0].weight, 3072u);
  EXPECT_EQ(entries[1].action, L"Delete Registry");
  EXPECT_EQ(entries[1].weight, 1536u);
  EXPECT_EQ(entries[1].bitness, Bitness::X64);
  EXPECT_EQ(entries[2].action, L"Remove INI Entry");
  // The line break inside the INI value survives the write and read because of the data-line
  // encoding.
  EXPECT_EQ(entries[2].data[3], L"multi\r\nline");

  // A second flush appends; every file keeps one line per entry.
  logs.RecordUndo(L"Create File", {L"C:\\a\\g.txt"}, Bitness::Win32);
  // The folder already exists now, so the second flush returns an empty string.
  EXPECT_EQ(logs.FlushLogs(prefix), L"");
  EXPECT_EQ(ReadLogs(prefix).size(), 4u);
  // The four files are index 0 through 3. Each file must hold exactly as many lines as there are
  // entries, four after both flushes.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(SplitUtf8Lines(ReadWholeFile(LogFile(prefix, i))).size(), 4u) << i;
}

TEST(NativeLogs, OffRecordsNothingAndPresenceNeedsAllFour) {
  LogFolder folder;
  NativeLogs logs;
  // Once disabled, RecordUndo refuses every entry and nothing is queued.
  logs.SetEnabled(false);
  EXPECT_FALSE(logs.RecordUndo(L"Create File", {L"x"}, Bitness::Win32));
  EXPECT_EQ(logs.PendingCount(), 0u);

  const std::wstring prefix = folder.root + L"set";
  // Without the create flag, a missing set reads as absent.
  EXPECT_FALSE(LogsPresent(prefix, false));
  // With the create flag, an empty place gets all four files, and the call reports the set as
  // present.
  EXPECT_TRUE(LogsPresent(prefix, true));  // none there: all four created
  DeleteFileW(LogFile(prefix, 2).c_str());
  // Once one file of the set is gone, the create flag does not recreate it; the set stays absent.
  EXPECT_FALSE(LogsPresent(prefix, true));  // a broken set is never completed
}

TEST(NativeLogs, MisalignedFilesAreRefused) {
  LogFolder folder;
  const std::wstring prefix = folder.root + L"p";
  // The files are written directly here, so the folder must exist first.
  CreateFolders(folder.root);
  // File 0 holds the actions, 1 the data, 2 the weights and 3 the bitness, one line per entry in
  // each.
  WriteWholeFile(LogFile(prefix, 0), "Delete File\r\nDelete File\r\n");
  WriteWholeFile(LogFile(prefix, 1), "a\r\nb\r\n");
  // The weights file has one line while the others have two, so reading throws.
  WriteWholeFile(LogFile(prefix, 2), "1024\r\n");
  WriteWholeFile(LogFile(prefix, 3), "Win32\r\nWin32\r\n");
  EXPECT_THROW(ReadLogs(prefix), Error);
  // The line counts now match, but a weight that is not a number still makes the read throw.
  WriteWholeFile(LogFile(prefix, 2), "1024\r\nlots\r\n");
  EXPECT_THROW(ReadLogs(prefix), Error);
}

}  // namespace
}  // namespace qv::native
