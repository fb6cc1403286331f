// A product made with the default wizard, as an author would make it: a
// script source naming the builder's default pages, built by the builder,
// run through every page under the window driver (welcome, licence read to
// the end and accepted, destination typed, components, ready, the progress
// page while "Apply Changes" runs, finish), then removed by its registered
// uninstall command. A picture of the whole machine taken before the install
// and after the uninstall must agree.
#include "MachineSnapshot.h"
#include "SetupSandbox.h"
#include "driver/WindowDriver.h"

#include "builder/SetupBuilder.h"
#include "common/Files.h"
#include "common/Text.h"

#include <shlobj.h>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Fields are initialised in declaration order: the sandbox comes first so that `out` can use its
// root, and `id` comes before the title, key and target that embed it. This keeps each run's names
// apart from other processes and earlier runs.
struct WizardProduct {
  SetupSandbox sandbox;
  // Process id plus the tick count modulo one million. For example, process 1234 at tick 5678901
  // gives "1234t678901".
  std::wstring id = std::to_wstring(GetCurrentProcessId()) + L"t" + std::to_wstring(GetTickCount64() % 1000000);
  std::wstring title = L"Wizard Product " + id;
  std::wstring key = L"Software\\QuorvaneWizard" + id;
  // The destination is typed into the Destination page rather than taken from the script. The
  // destructor removes it, so a run that stops early leaves no folder in Program Files.
  std::wstring target = ShellFolder(CSIDL_PROGRAM_FILES) + L"Typed " + id + L"\\";
  std::wstring menu = ShellFolder(CSIDL_COMMON_PROGRAMS);
  std::wstring out = sandbox.Root() + L"out.txt";

  std::wstring Build() {
    wchar_t code[64], revision[64];
    // The modulo keeps the value below 2^40, so it fits the zero-padded 12 hex digits of the last
    // group. The product and revision codes share this value and differ only in their first group.
    const unsigned long long n = GetTickCount64() % 0xFFFFFFFFFFull;
    swprintf(code, 64, L"{A17A0000-0000-4000-8000-%012llX}", n);
    swprintf(revision, 64, L"{A17AFEED-0000-4000-8000-%012llX}", n);
    const std::wstring source = sandbox.Root() + L"source\\product.qvs";
    CreateFolders(sandbox.Root() + L"source\\files\\bin");
    WriteWholeFile(sandbox.Root() + L"source\\files\\readme.txt", "read me");
    WriteWholeFile(sandbox.Root() + L"source\\files\\bin\\tool.dll", "tool");
    CreateFolders(sandbox.Root() + L"source\\payload");
    std::string terms;  // longer than the box: it must be scrolled to the end
    for (int i = 1; i <= 60; ++i) terms += "Term " + std::to_string(i) + ".\r\n";
    WriteWholeFile(sandbox.Root() + L"source\\payload\\license.txt", terms + "End of the terms.\r\n");
    // With REMOVE=TRUE the script only applies the uninstall, reports it and terminates, so no
    // wizard page shows. Otherwise the five wizard pages run, the Progress page opens without
    // waiting, and the queued changes run at "Apply Changes". The written line is what the test
    // compares: "install COMPLETE " followed by the typed target.
    const std::wstring text =
        L"@setup product-code=" + std::wstring(code) + L" revision-code=" + revision + L" title=\"" + title + L"\"\r\n"
        L"Set Variable name=NATIVE_ENGINE value=TRUE\r\n"
        L"Set Variable name=DELAYUNTIL_APPLYCHANGES value=TRUE\r\n"
        L"Set 64 Bit Mode x64=TRUE\r\n"
        L"If variable=REMOVE compare=4 value=TRUE\r\n"
        L"    Apply Changes result=RESULT install=FALSE uninstall=TRUE\r\n"
        L"    Write to Text File file=\"" + out + L"\" line=\"uninstall $RESULT$\"\r\n"
        L"    Terminate Install\r\n"
        L"End\r\n"
        L"Define Component name=Program selected=TRUE description=\"The program\"\r\n"
        L"Wizard Loop\r\n"
        L"    Display Dialog dialog=Welcome result=WIZARD_RESULT\r\n"
        L"    Display Dialog dialog=License result=WIZARD_RESULT\r\n"
        L"    Display Dialog dialog=Destination result=WIZARD_RESULT\r\n"
        L"    Display Dialog dialog=Components result=WIZARD_RESULT\r\n"
        L"    Display Dialog dialog=Ready result=WIZARD_RESULT\r\n"
        L"End\r\n"
        L"Display Dialog dialog=Progress wait=FALSE\r\n"
        L"Install Files source=files target=$TARGETDIR$\r\n"
        L"Write Registry root=2 key=" + key + L" value-name=InstallDir data=$TARGETDIR$\r\n"
        L"Create Shortcut target=$TARGETDIR$readme.txt name=\"" + title + L"\" folder=\"" + menu + L"\"\r\n"
        L"Apply Changes result=RESULT\r\n"
        L"Write to Text File file=\"" + out + L"\" line=\"install $RESULT$ $TARGETDIR$\"\r\n"
        L"Display Dialog dialog=Finish\r\n";
    // The builder reads the source as UTF-8 bytes.
    WriteWholeFile(source, WideToUtf8(text));
    build::BuildOptions options;
    options.source = source;
    options.outputFolder = sandbox.Root() + L"setup\\";
    options.stub = std::wstring(QV_OUTPUT_DIR) + L"quorvane.exe";
    options.toolFolder = QV_OUTPUT_DIR;
    const build::BuildOutcome outcome = build::BuildSetup(options);
    // Builder errors become non-fatal failures, and the setup path is still returned. This is why
    // the test checks it for empty before running it.
    for (const auto& e : outcome.errors) ADD_FAILURE() << WideToUtf8(e.ToString());
    return outcome.setupPath;
  }

  // Cleans up what a finished or interrupted install may leave outside the sandbox: the registry
  // key, the target folder and the Start menu shortcut. This body runs before the sandbox member
  // is destroyed.
  ~WizardProduct() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    RemoveTree(target);
    DeleteFileW((menu + title + L".lnk").c_str());
  }
};

// The visible page of the setup that shows `text` (its title, say).
HWND WaitPageShowing(DWORD processId, const std::wstring& text, DWORD timeoutMs = 30000) {
  // Polls until a top window of the process contains a control showing `text`. If the timeout
  // passes first, it stays null.
  HWND page = nullptr;
  WaitUntil(
      [&] {
        HWND window = FindTopWindow(WindowQuery{L"Setup", false, processId});
        if (window && FindControlByText(window, text)) page = window;
        return page != nullptr;
      },
      timeoutMs);
  return page;
}

// A failed ASSERT here returns only from this helper, not from the test. The test then goes on and
// fails at the next page wait instead.
void Next(HWND page, const wchar_t* caption = L"Next >") {
  HWND next = RequireControl(page, caption);
  // Some pages enable their button only after a condition, such as the licence being accepted, so
  // the click waits up to 5 s for it.
  ASSERT_TRUE(WaitControl(next, [](const Control& c) { return c.enabled; }, 5000)) << WideToUtf8(caption);
  Click(next);
}

TEST(WizardProduct, RunsThroughEveryDefaultPageInstallsAndItsUninstallLeavesTheMachineAsItWas) {
  WizardProduct p;
  const std::wstring exe = p.Build();
  ASSERT_FALSE(exe.empty());
  // Taken before the setup starts, so the uninstall can be checked against the machine as it was.
  // The sandbox's own folder is left out.
  const MachineSnapshot before = MachineSnapshot::Take({p.sandbox.Root()});

  DWORD processId = 0;
  HANDLE process = p.sandbox.Start(exe, L"", &processId);
  ASSERT_TRUE(process);
  HWND page = WaitPageShowing(processId, L"Welcome to the " + p.title + L" Setup Wizard");
  ASSERT_TRUE(page) << "the welcome page never came up";
  Next(page);

  page = WaitPageShowing(processId, L"License Agreement");
  ASSERT_TRUE(page);
  HWND accept = RequireControl(page, L"I accept the terms in the license agreement");
  EXPECT_FALSE(ReadControl(accept).enabled) << "accepting waits until the licence was read to the end";
  EXPECT_FALSE(ReadControl(RequireControl(page, L"Next >")).enabled);
  HWND licence = RequireControl(page, L"Edit:0");
  EXPECT_NE(WindowText(licence).find(L"End of the terms."), std::wstring::npos) << "the licence file is shown";
  // Scrolling the licence box to its bottom is what enables the accept box. The next line waits
  // for that to happen.
  PostMessageW(licence, WM_VSCROLL, SB_BOTTOM, 0);
  ASSERT_TRUE(WaitControl(accept, [](const Control& c) { return c.enabled; }, 5000)) << "read to the end";
  ASSERT_TRUE(SetCheck(accept, true));
  Next(page);

  page = WaitPageShowing(processId, L"Destination Folder");
  ASSERT_TRUE(page);
  HWND folder = RequireControl(page, L"Edit:0");
  // Clearing the field first means the default destination is replaced, not prefixed, by the typed
  // path.
  SetText(folder, L"");
  TypeText(folder, p.target);
  Next(page);

  page = WaitPageShowing(processId, L"Select Features");
  ASSERT_TRUE(page);
  Next(page);
  page = WaitPageShowing(processId, L"Ready to Install");
  ASSERT_TRUE(page);
  Next(page, L"Install");
  // The longer wait covers the progress page while "Apply Changes" installs.
  page = WaitPageShowing(processId, L"Finish", 60000);
  ASSERT_TRUE(page) << "the finish page never came up";
  Next(page, L"Finish");
  const RunResult installed = SetupSandbox::Wait(process, 60000);
  ASSERT_FALSE(installed.timedOut);
  ASSERT_EQ(installed.exitCode, 0u);
  EXPECT_EQ(ReadUtf8Lines(p.out), std::vector<std::wstring>{L"install COMPLETE " + p.target});
  EXPECT_EQ(ReadWholeFile(p.target + L"bin\\tool.dll"), "tool");
  EXPECT_TRUE(FileExists(p.menu + p.title + L".lnk"));

  const std::wstring command = ReadString(
      HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + p.title, L"UninstallString");
  ASSERT_TRUE(command.starts_with(L"\"")) << WideToUtf8(command);
  // The command has the form "\"<cached exe>\" <arguments>". The text between the quotes is the
  // executable, and the text after the closing quote and one space is its arguments, with " /s"
  // added. For example, "\"C:\\c\\product.exe\" REMOVE=TRUE" gives the arguments "REMOVE=TRUE /s".
  const std::wstring cached = command.substr(1, command.find(L'"', 1) - 1);
  // Deleting the install report means the only line read afterwards comes from the uninstall run.
  DeleteFileW(p.out.c_str());
  ASSERT_EQ(p.sandbox.Run(cached, command.substr(command.find(L'"', 1) + 2) + L" /s", 60000).exitCode, 0u);
  EXPECT_EQ(ReadUtf8Lines(p.out), std::vector<std::wstring>{L"uninstall COMPLETE"});
  // The cached setup cannot delete itself while it runs: its folder goes at
  // the next restart. The registration's parent keys go with the last
  // product registered below them, whoever made them.
  const std::wstring instance = FolderOf(cached);
  EXPECT_EQ(MachineSnapshot::Diff(before, MachineSnapshot::Take({p.sandbox.Root()}),
                                  {instance + L"*", L"HKLM\\SOFTWARE\\Velmora [64]",
                                   L"HKLM\\SOFTWARE\\Velmora\\Quorvane [64]",
                                   L"HKLM\\SOFTWARE\\Velmora\\Quorvane\\Ident.Cache [64]"}),
            "");
}

}  // namespace
}  // namespace qv::test
