// The file and folder statements in real setups under Wine, against trees
// the tests make: listings and deletions around links that must never be
// followed (a Unix symbolic link in the prefix's drive is a reparse-point
// folder to Windows code, the only link Wine 8 can make), roots that must
// never be deleted, versions from a library with a version resource, locks
// and disk space.
#include "e2e/SetupSandbox.h"

#include "commands/FileListing.h"

#include "common/CommandLineText.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::test {
namespace {

// Copies each wide character into a char, so anything above 255 is truncated; it is used only to
// label failed expectations in gtest output.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The Unix path of a Windows path (Wine's own conversion).
std::wstring UnixPath(const std::wstring& path) {
  using Convert = char*(CDECL*)(const wchar_t*);
  // The function is looked up at run time from kernel32, so outside Wine it is not found and an
  // empty path comes back instead of a crash.
  const auto convert =
      reinterpret_cast<Convert>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!convert) return L"";
  // The returned buffer comes from the process heap, which is why it is copied and then released
  // with HeapFree.
  char* unix = convert(path.c_str());
  if (!unix) return L"";
  std::string narrow(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  // The conversion widens byte by byte, so only plain ASCII Unix paths survive it unchanged.
  return std::wstring(narrow.begin(), narrow.end());
}

// Runs a Unix program through Wine's "start /unix" and waits for it.
bool RunUnix(const std::vector<std::wstring>& arguments) {
  // With /wait, start.exe stays until the Unix program ends, and its exit code is taken as that
  // program's; /unix makes start treat the next argument as a Unix path.
  std::vector<std::wstring> all = {L"/wait", L"/unix"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::wstring commandLine = BuildCommandLine(L"start.exe", all);
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  // CREATE_NO_WINDOW keeps start.exe from opening a console window during the tests.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info))
    return false;
  // Only the process handle is needed to wait, so the thread handle is closed at once, and
  // UniqueHandle closes the process on every return.
  UniqueHandle process(info.hProcess);
  CloseHandle(info.hThread);
  DWORD code = 1;
  // Success needs all three: the program ended within 30 seconds, its exit code could be read, and
  // that code is 0. On a timeout the process is left running.
  return WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0 && GetExitCodeProcess(process.get(), &code) &&
         code == 0;
}

// A symbolic link at `link` to the folder `target` (neither path may end in
// a backslash).
bool MakeLink(const std::wstring& target, const std::wstring& link) {
  // Both paths go through Wine's conversion, so the link made in the prefix's drive points at the
  // target's Unix location, and Windows code then sees it as a reparse-point folder.
  return RunUnix({L"/bin/ln", L"-s", UnixPath(target), UnixPath(link)});
}

// Creates every missing parent folder first, so a test tree can be built file by file; the default
// content is one byte, "x".
void WriteFile(const std::wstring& path, const std::string& text = "x") {
  CreateFolders(FolderOf(path));
  WriteWholeFile(path, text);
}

// Runs a silent setup and returns the lines it wrote to its report file.
std::vector<std::wstring> RunReporting(SetupSandbox& sandbox, std::vector<Stmt> statements) {
  // The script is packed with one payload file and run silently with /s; it must finish within 120
  // seconds and exit with 0.
  const std::wstring exe = sandbox.Build(MakeScript(statements), {{L"a.txt", "a"}});
  const RunResult result = sandbox.Run(exe, L"/s", 120000);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u);
  // Each executed Report statement leaves one line here, in order, so the tests compare lines by
  // index.
  return ReadUtf8Lines(sandbox.Root() + L"report.txt");
}

Stmt Report(const std::wstring& root, const std::wstring& line) {
  // Every report goes to the same report.txt under the sandbox root, which RunReporting reads
  // back.
  return {L"Write to Text File", {root + L"report.txt", line, L"FALSE"}};
}

TEST(FindAllFiles, ListsContentsBeforeFoldersAndNeverFollowsLinks) {
  SetupSandbox sandbox;
  const std::wstring d = sandbox.Root() + L"find\\";
  WriteFile(d + L"t1\\a.txt");
  WriteFile(d + L"t1\\s\\b.txt");
  WriteFile(d + L"t1\\s\\c.log");
  WriteFile(d + L"t2\\my dir\\x y.txt");
  // t3\s\back leads back to t3: followed, the walk would never end.
  WriteFile(d + L"t3\\a.txt");
  WriteFile(d + L"t3\\s\\b.txt");
  // The link is made after the files, so a walk that entered t3\s\back would find t3\a.txt again.
  ASSERT_TRUE(MakeLink(d + L"t3", d + L"t3\\s\\back"));
  // t4\out leads out of the tree.
  WriteFile(d + L"outside\\secret.txt");
  WriteFile(d + L"t4\\a.txt");
  ASSERT_TRUE(MakeLink(d + L"outside", d + L"t4\\out"));
  // Without this check, if Wine did not show the Unix link as a reparse point, the link cases
  // below would prove nothing.
  ASSERT_NE(GetFileAttributesW((d + L"t4\\out").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

  // Each case holds the Find All Files arguments (mask, descend flag, folder-names flag) and the
  // bar list the setup should store.
  struct Case {
    const char* name;
    std::wstring mask;
    const wchar_t* subfolders;
    const wchar_t* folderNames;
    std::wstring listed;
  };
  // For t1\*.txt with both flags on, the walk gives s\b.txt, then the folder s, then a.txt, and
  // c.log is skipped by the mask. The third case passes "-1" and still gets folder names; the
  // fourth passes lowercase "true" and still descends.
  const Case cases[] = {
      {"subfolder contents, then its name, then the folder's own files", d + L"t1\\*.txt", L"TRUE", L"TRUE",
       d + L"t1\\s\\b.txt|" + d + L"t1\\s|" + d + L"t1\\a.txt"},
      {"folder names without descending", d + L"t1\\*.txt", L"FALSE", L"TRUE",
       d + L"t1\\s|" + d + L"t1\\a.txt"},
      {"no file matches the mask", d + L"t1\\*.ini", L"TRUE", L"-1", d + L"t1\\s"},
      {"files only", d + L"t1\\*.*", L"true", L"FALSE", d + L"t1\\s\\b.txt|" + d + L"t1\\s\\c.log|" + d + L"t1\\a.txt"},
      {"a path with spaces is quoted", d + L"t2\\*.txt", L"TRUE", L"FALSE", L"\"" + d + L"t2\\my dir\\x y.txt\""},
      {"a link back up the tree is listed, not entered", d + L"t3\\*.txt", L"TRUE", L"TRUE",
       d + L"t3\\s\\back|" + d + L"t3\\s\\b.txt|" + d + L"t3\\s|" + d + L"t3\\a.txt"},
      {"a link out of the tree is not entered", d + L"t4\\*.*", L"TRUE", L"FALSE", d + L"t4\\a.txt"},
      {"a missing folder lists nothing", d + L"nothere\\*.*", L"TRUE", L"TRUE", L""},
  };
  std::vector<Stmt> script;
  for (const auto& c : cases) {
    // Each search stores into LIST, and the brackets around the report keep a line even when the
    // list is empty, as in the last case.
    script.push_back({L"Find All Files", {c.mask, c.subfolders, c.folderNames, L"$LIST$"}});
    script.push_back(Report(sandbox.Root(), L"[$LIST$]"));
  }
  const auto lines = RunReporting(sandbox, script);
  // One line per case; a missing line would shift every later comparison, so the count is asserted
  // first.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], L"[" + cases[i].listed + L"]") << cases[i].name;
}

// A cancelled search keeps what it found: the walk stops at once when asked.
TEST(FindAllFiles, AStopKeepsWhatWasFoundSoFar) {
  SetupSandbox sandbox;
  const std::wstring d = sandbox.Root() + L"many\\";
  // Twenty subfolders with one f.txt each; with folder names on, a full listing has 20 files plus
  // 20 folder names, or 40 items.
  for (int i = 0; i < 20; ++i) WriteFile(d + L"sub" + std::to_wstring(i) + L"\\f.txt");
  std::stop_source stop;
  std::vector<std::wstring> seen;
  // ListFiles is called directly in this process, with a callback for each item found; the
  // callback asks for a stop when the third item arrives.
  const auto listed = ListFiles(d + L"*.txt", {true, true}, stop.get_token(), [&](const std::wstring& item) {
    seen.push_back(item);
    if (seen.size() == 3) stop.request_stop();
  });
  // The result holds exactly the items already handed to the callback, so nothing found after the
  // stop is added.
  EXPECT_EQ(listed, seen);
  EXPECT_EQ(listed.size(), 3u);
  // The same call without a stop token returns the whole listing of 40 items.
  EXPECT_EQ(ListFiles(d + L"*.txt", {true, true}).size(), 40u);
}

TEST(DeleteFilesRecursive, DeletesTheTreeButNotWhatLinksLeadTo) {
  SetupSandbox sandbox;
  const std::wstring d = sandbox.Root() + L"del\\";
  const std::wstring keep = sandbox.Root() + L"keep\\";
  WriteFile(d + L"a.txt");
  // The read-only file must still be deleted; it is among the names checked as gone below.
  SetFileAttributesW((d + L"a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteFile(d + L"s\\b.txt");
  WriteFile(d + L"s\\t\\c.txt");
  CreateFolders(d + L"s\\t\\u");
  WriteFile(keep + L"k.txt", "kept");
  ASSERT_TRUE(MakeLink(sandbox.Root() + L"keep", d + L"s\\out"));
  ASSERT_TRUE(MakeLink(sandbox.Root() + L"del", d + L"s\\back"));
  // With a mask only the matching files go, and only emptied folders.
  const std::wstring m = sandbox.Root() + L"masked\\";
  WriteFile(m + L"x.tmp");
  WriteFile(m + L"y.txt");
  WriteFile(m + L"s\\z.tmp");
  WriteFile(m + L"s\\w.txt");
  WriteFile(m + L"only\\v.tmp");

  // Neither deletion may set LASTERROR, so the single report line must be "[]".
  const auto lines = RunReporting(sandbox, {
                                               {L"Delete Files Recursive", {d + L"*.*"}},
                                               {L"Delete Files Recursive", {m + L"*.tmp"}},
                                               Report(sandbox.Root(), L"[$LASTERROR$]"),
                                           });
  EXPECT_EQ(lines, std::vector<std::wstring>{L"[]"});
  // The file behind the outward link is intact, so the link was removed or skipped but never
  // entered.
  EXPECT_EQ(ReadWholeFile(keep + L"k.txt"), "kept");
  // Only the contents go; the folder named in the mask stays.
  EXPECT_TRUE(FolderExists(d)) << "the folder itself stays";
  for (const wchar_t* gone : {L"a.txt", L"s\\b.txt", L"s\\t\\c.txt", L"s\\t"})
    EXPECT_FALSE(FileExists(d + gone) || FolderExists(d + gone)) << Narrow(gone);
  // "only" held nothing but a .tmp file, so it is emptied and removed, while s keeps w.txt and
  // stays.
  for (const wchar_t* gone : {L"x.tmp", L"s\\z.tmp", L"only"})
    EXPECT_FALSE(FileExists(m + gone) || FolderExists(m + gone)) << Narrow(gone);
  for (const wchar_t* stays : {L"y.txt", L"s\\w.txt"}) EXPECT_TRUE(FileExists(m + stays)) << Narrow(stays);
}

TEST(DeleteFilesRecursive, RefusesEmptyRelativeAndRootPaths) {
  SetupSandbox sandbox;
  // A spare drive letter whose root is a sandbox folder: were the root
  // check missing, only the sandbox would suffer.
  const std::wstring driveRoot = sandbox.Root() + L"drive";
  WriteFile(driveRoot + L"\\q.txt", "q");
  WriteFile(driveRoot + L"\\sub\\r.txt", "r");
  wchar_t prefix[MAX_PATH] = {};
  // The prefix path is needed to reach its dosdevices folder, where each drive letter is a
  // symbolic link.
  ASSERT_GT(GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH), 0u);
  std::wstring letter;
  // The first letter from Q to Y whose root does not exist is taken as the spare drive.
  for (wchar_t l = L'Q'; l <= L'Y' && letter.empty(); ++l)
    if (GetFileAttributesW((std::wstring(1, l) + L":\\").c_str()) == INVALID_FILE_ATTRIBUTES) letter = {l};
  ASSERT_FALSE(letter.empty());
  // Wine names drive links in lower case with a colon, as in "q:".
  const std::wstring device = std::wstring(prefix) + L"/dosdevices/" + LowerCase(letter) + L":";
  ASSERT_TRUE(RunUnix({L"/bin/ln", L"-s", UnixPath(driveRoot), device}));
  // The destructor removes the drive link even when an assertion ends the test early.
  struct Unmap {
    std::wstring device;
    ~Unmap() { RunUnix({L"/bin/rm", L"-f", device}); }
  } unmap{device};

  // '@' stands for the spare drive letter and is replaced before use. The cases cover an empty
  // path, a relative path, a drive-relative path, the drive root reached through "..", and the
  // bare root.
  const wchar_t* refused[] = {L"", L"relative\\*.*", L"C:sub\\*.*", L"@:\\*.*", L"@:\\sub\\..\\*.*", L"@:\\"};
  // The setup, a new process, sees the new drive (this process may not).
  std::vector<Stmt> script = {{L"Does File/Folder Exist", {L"MAPPED", letter + L":\\q.txt", L"TRUE"}},
                              Report(sandbox.Root(), L"$MAPPED$")};
  for (const wchar_t* path : refused) {
    std::wstring p = path;
    if (!p.empty() && p[0] == L'@') p[0] = letter[0];
    // Clearing LASTERROR before each deletion makes each report show that statement's own error,
    // not an earlier one.
    script.push_back({L"Set Variable", {L"LASTERROR", L""}});
    script.push_back({L"Delete Files Recursive", {p}});
    script.push_back(Report(sandbox.Root(), L"$LASTERROR$"));
  }
  const auto lines = RunReporting(sandbox, script);
  // The extra first line is the MAPPED check, which shows the setup could see the spare drive at
  // all.
  ASSERT_EQ(lines.size(), std::size(refused) + 1);
  ASSERT_EQ(lines[0], L"TRUE") << "the spare drive is mapped";
  for (size_t i = 0; i < std::size(refused); ++i)
    EXPECT_NE(lines[i + 1].find(L"refused"), std::wstring::npos) << Narrow(refused[i]) << ": " << Narrow(lines[i + 1]);
  // Both the file in the drive root and the one in its subfolder survive.
  EXPECT_EQ(ReadWholeFile(driveRoot + L"\\q.txt"), "q");
  EXPECT_EQ(ReadWholeFile(driveRoot + L"\\sub\\r.txt"), "r");
}

TEST(FileQueries, ExistenceFollowsLinksAndLocksNeedAnExclusiveOpen) {
  SetupSandbox sandbox;
  const std::wstring d = sandbox.Root() + L"q\\";
  WriteFile(d + L"file.txt");
  WriteFile(d + L"locked.txt");
  CreateFolders(d + L"folder");
  ASSERT_TRUE(MakeLink(d + L"folder", d + L"link"));
  // "gone" is never created, so this link dangles.
  ASSERT_TRUE(MakeLink(d + L"gone", d + L"dangling"));

  struct Case {
    const char* name;
    const wchar_t* statement;
    std::wstring path;
    // TRUE asks about a file and FALSE about a folder; an empty flag with a trailing backslash
    // still finds the folder.
    const wchar_t* flag;  // "Does File/Folder Exist" only
    const wchar_t* result;
  };
  const Case cases[] = {
      {"file as file", L"Does File/Folder Exist", d + L"file.txt", L"TRUE", L"TRUE"},
      {"file as folder", L"Does File/Folder Exist", d + L"file.txt", L"FALSE", L"FALSE"},
      {"folder as folder", L"Does File/Folder Exist", d + L"folder", L"FALSE", L"TRUE"},
      {"folder with backslash", L"Does File/Folder Exist", d + L"folder\\", L"", L"TRUE"},
      {"folder as file", L"Does File/Folder Exist", d + L"folder", L"TRUE", L"FALSE"},
      {"link to a folder as folder", L"Does File/Folder Exist", d + L"link", L"FALSE", L"TRUE"},
      {"link to a folder as file", L"Does File/Folder Exist", d + L"link", L"TRUE", L"FALSE"},
      {"dangling link as folder", L"Does File/Folder Exist", d + L"dangling", L"FALSE", L"FALSE"},
      {"dangling link as file", L"Does File/Folder Exist", d + L"dangling", L"TRUE", L"FALSE"},
      {"missing", L"Does File/Folder Exist", d + L"missing.txt", L"TRUE", L"FALSE"},
      {"empty path", L"Does File/Folder Exist", L"", L"FALSE", L"FALSE"},
      {"held without sharing", L"Is File Locked", d + L"locked.txt", nullptr, L"TRUE"},
      {"closed file", L"Is File Locked", d + L"file.txt", nullptr, L"FALSE"},
      {"missing file", L"Is File Locked", d + L"missing.txt", nullptr, L"FALSE"},
      {"a folder is no locked file", L"Is File Locked", d + L"folder", nullptr, L"FALSE"},
  };
  std::vector<Stmt> script;
  for (const auto& c : cases) {
    // The two statements take their arguments in different orders: Does File/Folder Exist puts the
    // variable first, Is File Locked puts it last.
    if (c.flag)
      script.push_back({c.statement, {L"RESULT", c.path, c.flag}});
    else
      script.push_back({c.statement, {c.path, L"RESULT"}});
    script.push_back(Report(sandbox.Root(), L"$RESULT$"));
  }
  std::vector<std::wstring> lines;
  {
    // Opened with share mode 0 and held for the whole run, so the setup cannot open the file
    // exclusively; leaving the block releases it.
    UniqueFile hold(CreateFileW((d + L"locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(hold);
    lines = RunReporting(sandbox, script);
  }
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].result) << cases[i].name;
}

TEST(FileVersions, ReadFromTheVersionResourceAndComparedPartByPart) {
  SetupSandbox sandbox;
  // QV_OUTPUT_DIR is fixed at build time, and the library there carries file version 1.2.3.4.
  const std::wstring versioned = QV_OUTPUT_DIR L"qv_test_versioned.dll";
  const std::wstring plain = sandbox.Root() + L"plain.txt";
  WriteFile(plain);
  struct Case {
    const char* name;
    Stmt statement;
    const wchar_t* result;
  };
  const Case cases[] = {
      {"file version, not product version", {L"Get File Version", {versioned, L"$RESULT$"}}, L"1.2.3.4"},
      {"no version resource", {L"Get File Version", {plain, L"RESULT"}}, L"0.0.0.0"},
      {"missing file", {L"Get File Version", {plain + L".missing", L"RESULT"}}, L"0.0.0.0"},
      {"equal is not newer", {L"Check File Version", {L"RESULT", versioned, L"FALSE", L"", L"1.2.3.4"}}, L"FALSE"},
      {"missing parts are 0", {L"Check File Version", {L"RESULT", versioned, L"FALSE", L"", L"1.2.3"}}, L"TRUE"},
      {"parts are numbers, not text", {L"Check File Version", {L"RESULT", versioned, L"FALSE", L"", L"1.10"}}, L"FALSE"},
      {"older reference", {L"Check File Version", {L"RESULT", versioned, L"FALSE", L"", L"1.2.2.99"}}, L"TRUE"},
      {"newer reference", {L"Check File Version", {L"RESULT", versioned, L"FALSE", L"", L"1.2.3.5"}}, L"FALSE"},
      {"against an unversioned file", {L"Check File Version", {L"RESULT", versioned, L"TRUE", plain, L""}}, L"TRUE"},
      {"unversioned against a file", {L"Check File Version", {L"RESULT", plain, L"TRUE", versioned, L""}}, L"FALSE"},
      {"against itself", {L"Check File Version", {L"RESULT", versioned, L"TRUE", versioned, L"9"}}, L"FALSE"},
  };
  std::vector<Stmt> script;
  for (const auto& c : cases) {
    script.push_back(c.statement);
    script.push_back(Report(sandbox.Root(), L"$RESULT$"));
  }
  const auto lines = RunReporting(sandbox, script);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].result) << cases[i].name;
}

TEST(CheckDiskSpace, ReportsTheVolumeExactlyAndZeroWhenUnknown) {
  SetupSandbox sandbox;
  const std::wstring root = sandbox.Root();
  const auto lines = RunReporting(sandbox, {
                                               {L"Check Disk Space", {L"TOTAL", root, L"FALSE"}},
                                               {L"Check Disk Space", {L"$FREE$", root, L"TRUE"}},
                                               {L"Check Disk Space", {L"LATER", root + L"not\\made\\yet\\", L"FALSE"}},
                                               {L"Check Disk Space", {L"NONE", L"", L"FALSE"}},
                                               Report(root, L"$TOTAL$"),
                                               Report(root, L"$FREE$"),
                                               Report(root, L"$LATER$"),
                                               Report(root, L"$NONE$"),
                                           });
  // This process measures the same volume itself, for comparison.
  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(root.c_str(), &freeToCaller, &total, &totalFree));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::to_wstring(total.QuadPart));
  // Free space can change between the two queries, so it is only bounded, not matched exactly.
  const uint64_t free = std::stoull(lines[1]);
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, total.QuadPart);
  EXPECT_EQ(lines[2], std::to_wstring(total.QuadPart)) << "a folder still to be made is on its volume";
  EXPECT_EQ(lines[3], L"0");
}

// Not silent, the interpreter waits for the search handling window messages:
// the same list comes back, and the progress text shows the last file found.
TEST(FindAllFiles, AVisibleRunWaitsForTheSearchAndShowsItsProgress) {
  SetupSandbox sandbox;
  const std::wstring d = sandbox.Root() + L"seen\\";
  WriteFile(d + L"s\\b.txt");
  const std::wstring exe =
      sandbox.Build(MakeScript({{L"Find All Files", {d + L"*.txt", L"TRUE", L"FALSE", L"LIST"}},
                                Report(sandbox.Root(), L"$LIST$"),
                                Report(sandbox.Root(), L"$QIVA_thProgressText$")}),
                    {{L"a.txt", "a"}});
  // /update is not silent, so the interpreter has to keep handling window messages while the
  // search runs.
  const RunResult result = sandbox.Run(exe, L"/update", 60000);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u);
  // The list has one item, so LIST and the progress text both equal that file.
  EXPECT_EQ(ReadUtf8Lines(sandbox.Root() + L"report.txt"), (std::vector<std::wstring>{d + L"s\\b.txt", d + L"s\\b.txt"}));
}

}  // namespace
}  // namespace qv::test
