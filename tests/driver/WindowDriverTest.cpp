// The window driver against a real window in another process
// (qv_test_dialog.exe), read and driven as the dialog tests will read and
// drive a setup's wizard.
#include "WindowDriver.h"

#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <gtest/gtest.h>

#include <atomic>

namespace qv::test {
namespace {

constexpr int kCheck = 101, kDisabled = 102, kEdit = 103, kLabel = 104, kList = 105, kCombo = 106, kTree = 107,
              kProgress = 108, kCheckList = 109, kLog = 900;

// One fixture window in its own process, with a caption no other test uses.
class FixtureWindow {
public:
  FixtureWindow() {
    static std::atomic<int> counter{0};
    caption_ = L"Driver Fixture " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    const std::wstring exe = std::wstring(QV_OUTPUT_DIR) + L"qv_test_dialog.exe";
    std::wstring commandLine = L"\"" + exe + L"\" \"" + caption_ + L"\"";
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION info{};
    CheckWin32(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info),
               L"CreateProcess " + exe);
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    processId_ = info.dwProcessId;
    window_ = FindTopWindow(WindowQuery{caption_, true, processId_}, 20000);
  }
  ~FixtureWindow() {
    if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1);
  }

  HWND window() const { return window_; }
  const std::wstring& caption() const { return caption_; }
  HANDLE process() const { return process_.get(); }
  HWND Item(int id) const { return FindControlById(window_, id); }
  std::wstring Log() const { return WindowText(Item(kLog)); }
  void ClearLog() const { SetText(Item(kLog), L""); }

private:
  std::wstring caption_;
  UniqueHandle process_;
  DWORD processId_ = 0;
  HWND window_ = nullptr;
};

const Control* ById(const std::vector<Control>& controls, int id) {
  for (const Control& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

TEST(WindowDriver, ReadsEveryKindOfControl) {
  FixtureWindow fixture;
  ASSERT_TRUE(fixture.window());
  const std::vector<Control> controls = ListControls(fixture.window());

  const struct {
    const char* name;
    int id;
    const wchar_t* className;
    const wchar_t* text;
    bool enabled;
    int checked;
  } rows[] = {
      {"default button", IDOK, L"Button", L"&Next >", true, -1},
      {"check box", kCheck, L"Button", L"&Create a desktop icon", true, BST_UNCHECKED},
      {"disabled button", kDisabled, L"Button", L"Disabled", false, -1},
      {"label", kLabel, L"Static", L"&Name:", true, -1},
      {"edit", kEdit, L"Edit", L"", true, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Control* c = ById(controls, row.id);
    ASSERT_TRUE(c);
    EXPECT_TRUE(EqualsNoCase(c->className, row.className)) << WideToUtf8(c->className);
    EXPECT_EQ(c->text, row.text);
    EXPECT_EQ(c->enabled, row.enabled);
    EXPECT_TRUE(c->visible);
    EXPECT_EQ(c->checked, row.checked);
    EXPECT_EQ(c->depth, 1);
  }

  // Client rectangles are the screen ones moved by the window's client origin.
  const Control* next = ById(controls, IDOK);
  POINT origin{0, 0};
  ClientToScreen(fixture.window(), &origin);
  EXPECT_EQ(next->client.left, 300);
  EXPECT_EQ(next->client.top, 330);
  EXPECT_EQ(next->screen.left, origin.x + 300);
  EXPECT_EQ(next->screen.bottom - next->screen.top, 26);

  EXPECT_EQ(ById(controls, kEdit)->textLimit, 40);
  const Control* list = ById(controls, kList);
  EXPECT_EQ(list->items, (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
  EXPECT_EQ(list->selection, 0);
  const Control* combo = ById(controls, kCombo);
  EXPECT_EQ(combo->items, (std::vector<std::wstring>{L"Typical", L"Compact", L"Custom"}));
  EXPECT_EQ(combo->selection, 0);
  const Control* checks = ById(controls, kCheckList);
  EXPECT_EQ(checks->items, (std::vector<std::wstring>{L"Readme", L"Licence"}));
  EXPECT_EQ(checks->itemData, (std::vector<LPARAM>{1, 0}));
  const Control* progress = ById(controls, kProgress);
  EXPECT_EQ(progress->position, 50);
  EXPECT_EQ(progress->rangeMin, 0);
  EXPECT_EQ(progress->rangeMax, 200);

  const Control* tree = ById(controls, kTree);
  ASSERT_EQ(tree->nodes.size(), 4u);
  const struct {
    const wchar_t* text;
    int depth;
    int checked;
  } nodes[] = {{L"Program files", 0, 1}, {L"Help", 1, 1}, {L"Samples", 1, 0}, {L"Documentation", 0, 0}};
  for (size_t i = 0; i < std::size(nodes); ++i) {
    SCOPED_TRACE(WideToUtf8(nodes[i].text));
    EXPECT_EQ(tree->nodes[i].text, nodes[i].text);
    EXPECT_EQ(tree->nodes[i].depth, nodes[i].depth);
    EXPECT_EQ(tree->nodes[i].checked, nodes[i].checked);
  }
  EXPECT_TRUE(tree->nodes[0].expanded);
  EXPECT_TRUE(tree->nodes[3].selected);
}

TEST(WindowDriver, FindsControlsAsScriptsNameThem) {
  FixtureWindow fixture;
  ASSERT_TRUE(fixture.window());
  const struct {
    const wchar_t* name;
    int id;  // 0: no such control
  } rows[] = {
      {L"#101", kCheck},
      {L"Create a desktop icon", kCheck},        // '&' ignored
      {L"CREATE A DESKTOP ICON", kCheck},        // case ignored
      {L"Next >", IDOK},
      {L"Edit:0", kEdit},
      {L"ListBox:1", kCheckList},
      {L"Name:", kLabel},                        // a text with a colon is still a text
      {L"SysTreeView32:0", kTree},
      {L"Create a desktop", 0},                  // texts match whole
      {L"#4242", 0},
      {L"Edit:1", 0},
  };
  for (const auto& row : rows) {
    HWND found = FindControl(fixture.window(), row.name);
    EXPECT_EQ(found ? GetDlgCtrlID(found) : 0, row.id) << WideToUtf8(row.name);
  }
  EXPECT_THROW(RequireControl(fixture.window(), L"Nothing"), Error);
  EXPECT_FALSE(FindTopWindow(WindowQuery{fixture.caption() + L" and more", false}, 0));
  EXPECT_EQ(FindTopWindow(WindowQuery{fixture.caption().substr(3), false}), fixture.window());
}

TEST(WindowDriver, ActsAsAUserWould) {
  FixtureWindow fixture;
  const HWND w = fixture.window();
  ASSERT_TRUE(w);
  const auto item = [&](int id) { return fixture.Item(id); };
  const auto node = [&](const wchar_t* path) { return FindTreeNode(item(kTree), path); };
  const auto focusIs = [&](int id) { return [&, id] { return FocusedControl(w) == item(id); }; };

  const struct {
    const char* name;
    std::function<void()> act;
    std::wstring logged;               // the fixture's log afterwards, exactly
    std::function<bool()> done = {};  // and what else must hold
  } rows[] = {
      {"click", [&] { Click(item(IDOK)); }, L"next"},
      {"check box on", [&] { EXPECT_TRUE(SetCheck(item(kCheck), true)); }, L"check=1",
       [&] { return ReadControl(item(kCheck)).checked == BST_CHECKED; }},
      {"check box off", [&] { EXPECT_TRUE(SetCheck(item(kCheck), false)); }, L"check=0"},
      {"typing notifies per character", [&] { TypeText(item(kEdit), L"hello"); },
       L"change;change;change;change;change", [&] { return WindowText(item(kEdit)) == L"hello"; }},
      {"set text", [&] { SetText(item(kEdit), L"Jane Doe"); }, L"change",
       [&] { return WindowText(item(kEdit)) == L"Jane Doe"; }},
      {"list item by text", [&] { EXPECT_TRUE(SelectItem(item(kList), L"gamma")); }, L"list=2"},
      {"combo item by index", [&] { SelectItem(item(kCombo), 1); }, L"combo=1",
       [&] { return ReadControl(item(kCombo)).selection == 1; }},
      {"posted Escape", [&] { Focus(item(IDOK)); SendKey(w, *ParseKey(L"Escape")); }, L"cancel"},
      {"posted Right reaches the key preview", [&] { SendKey(w, *ParseKey(L"Right")); }, L"key=Right"},
      {"posted Enter presses the default button", [&] { Focus(item(kEdit)); SendKey(w, *ParseKey(L"Enter")); },
       L"next"},
      {"posted Tab skips the disabled button", [&] { Focus(item(kCheck)); SendKey(w, *ParseKey(L"Tab")); }, L"",
       focusIs(kEdit)},
      {"real Shift+Tab", [&] { Focus(item(kEdit)); SendKey(w, *ParseKey(L"Shift+Tab")); }, L"", focusIs(kCheck)},
      {"real mouse click", [&] { ClickWithMouse(item(IDCANCEL)); }, L"cancel"},
      {"tree node ticked", [&] { EXPECT_TRUE(SetTreeCheck(item(kTree), node(L"Program files\\Samples"), true)); },
       L"treeclick", [&] { return TreeCheckState(item(kTree), node(L"Program files\\Samples")) == 1; }},
      {"tree node cleared", [&] { EXPECT_TRUE(SetTreeCheck(item(kTree), node(L"Program files\\Help"), false)); },
       L"treeclick", [&] { return TreeCheckState(item(kTree), node(L"Program files\\Help")) == 0; }},
      {"tree node selected", [&] { SelectTreeNode(item(kTree), node(L"Program files\\Help")); }, L"treesel=Help"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture.ClearLog();
    row.act();
    const bool reached =
        WaitUntil([&] { return fixture.Log() == row.logged && (!row.done || row.done()); }, 5000);
    EXPECT_TRUE(reached) << "log: " << WideToUtf8(fixture.Log());
  }

  EXPECT_THROW(Click(item(kDisabled)), Error);
  EXPECT_FALSE(ParseKey(L"Hyper+Q"));
  EXPECT_FALSE(node(L"Program files\\Missing"));

  RequestClose(w);
  EXPECT_TRUE(WaitWindowGone(w, 5000));
  EXPECT_EQ(WaitForSingleObject(fixture.process(), 5000), WAIT_OBJECT_0);
}

TEST(WindowDriver, ScreenshotIsAPngOfTheWindow) {
  FixtureWindow fixture;
  ASSERT_TRUE(fixture.window());
  const std::wstring path = TemporaryFolder() + L"qv-driver-" + std::to_wstring(GetCurrentProcessId()) + L".png";
  SaveScreenshot(fixture.window(), path);
  const std::string png = ReadWholeFile(path);
  DeleteFileW(path.c_str());
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  const auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  RECT r{};
  GetWindowRect(fixture.window(), &r);
  EXPECT_EQ(be32(16), r.right - r.left);
  EXPECT_EQ(be32(20), r.bottom - r.top);
}

struct DriverRun {
  DWORD exitCode = 0;
  std::string out, err;
};

std::string ReadAll(HANDLE pipe) {
  std::string all;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got) all.append(buffer, got);
  return all;
}

DriverRun RunDriver(const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  UniqueHandle outRead, outWrite, errRead, errWrite;
  CheckWin32(CreatePipe(outRead.put(), outWrite.put(), &inherit, 0), L"CreatePipe");
  CheckWin32(CreatePipe(errRead.put(), errWrite.put(), &inherit, 0), L"CreatePipe");
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
  const std::wstring exe = std::wstring(QV_OUTPUT_DIR) + L"qvdriver.exe";
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  PROCESS_INFORMATION info{};
  CheckWin32(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &startup, &info),
             L"CreateProcess " + exe);
  CloseHandle(info.hThread);
  UniqueHandle process(info.hProcess);
  outWrite.reset();
  errWrite.reset();
  DriverRun run;
  run.out = ReadAll(outRead.get());
  run.err = ReadAll(errRead.get());
  WaitForSingleObject(process.get(), 30000);
  GetExitCodeProcess(process.get(), &run.exitCode);
  return run;
}

TEST(WindowDriver, CommandLineProgram) {
  FixtureWindow fixture;
  ASSERT_TRUE(fixture.window());
  const std::wstring shot = TemporaryFolder() + L"qv-driver-cli-" + std::to_wstring(GetCurrentProcessId()) + L".png";
  const std::wstring c = L"\"" + fixture.caption() + L"\" ";
  const struct {
    const char* name;
    std::wstring arguments;
    DWORD exitCode;
    const char* out;  // part of stdout
    const char* err;  // part of stderr
    std::wstring logged;
  } rows[] = {
      {"wait", L"wait " + c + L"2000", 0, "", "", L""},
      {"list", L"list " + c, 0, "Button\t#101\tenabled\tvisible\tunchecked\t10,10,230,30\t\"&Create a desktop icon\"",
       "", L""},
      {"list shows tree content", L"list " + c, 0, "[x]Program files|>[x]Help|>[ ]Samples|[ ]*Documentation", "", L""},
      {"click by text", L"click " + c + L"\"Next >\"", 0, "", "", L"next"},
      {"check by id", L"check " + c + L"#101 on", 0, "", "", L"check=1"},
      {"type by class and index", L"type " + c + L"Edit:0 abc", 0, "", "", L"change;change;change"},
      {"select by text", L"select " + c + L"#105 Beta", 0, "", "", L"list=1"},
      {"key", L"key " + c + L"Escape", 0, "", "", L"cancel"},
      {"tick", L"tick " + c + L"#107 Documentation on", 0, "", "", L"treeclick"},
      {"shot", L"shot " + c + L"\"" + shot + L"\"", 0, "", "", L""},
      {"missing control", L"click " + c + L"Nothing", 1, "", "has no control \"Nothing\"", L""},
      {"disabled control", L"click " + c + L"Disabled", 1, "", "is disabled", L""},
      {"missing window", L"wait \"No such window anywhere\" 100", 1, "", "No window", L""},
      {"unknown command", L"frobnicate " + c, 2, "", "unknown command", L""},
      {"unknown key", L"key " + c + L"Hyper+Q", 2, "", "unknown key", L""},
      {"close", L"close " + c, 0, "", "", L""},
      {"gone", L"gone " + c + L"5000", 0, "", "", L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (IsWindow(fixture.window())) fixture.ClearLog();
    const DriverRun run = RunDriver(row.arguments);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    if (!row.logged.empty()) {
      EXPECT_TRUE(WaitUntil([&] { return fixture.Log() == row.logged; }, 5000)) << WideToUtf8(fixture.Log());
    }
  }
  EXPECT_EQ(ReadWholeFile(shot).substr(0, 4), "\x89PNG");
  DeleteFileW(shot.c_str());
  EXPECT_EQ(WaitForSingleObject(fixture.process(), 5000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace qv::test
