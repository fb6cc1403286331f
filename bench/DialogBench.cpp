#include "DialogBench.h"

#include "builder/SetupBuilder.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "WindowDriver.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace qv::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const std::wstring kTitle = L"Dialog Bench";
// Every default page's caption starts so (the engine may add its own name).
const std::wstring kCaption = kTitle + L" Setup";
const std::wstring kWelcomeText = L"Welcome to the " + kTitle + L" Setup Wizard";
const std::wstring kDestinationText = L"Destination Folder";
const std::wstring kComponentsText = L"Select Features";
constexpr DWORD kPageTimeoutMs = 30000;

// A source in the author's format: the wizard loop shows `loopPages`; with
// `progressAndFinish` the progress and finish pages follow it, as in a real
// product. No page list at all makes the empty setup.
std::wstring Source(const std::vector<std::wstring>& loopPages, bool progressAndFinish) {
  std::wstring text = L"@setup product-code={BE0CD1A1-0000-4000-8000-000000000001} "
                      L"revision-code={BE0CD1A1-0000-4000-8000-000000000002} title=\"" + kTitle + L"\"\r\n";
  if (loopPages.empty()) return text;
  text += L"Define Component name=Program selected=TRUE description=\"The program\"\r\nWizard Loop\r\n";
  for (const auto& page : loopPages) text += L"    Display Dialog dialog=" + page + L" result=WIZARD_RESULT\r\n";
  text += L"End\r\n";
  if (progressAndFinish) text += L"Display Dialog dialog=Progress wait=FALSE\r\nDisplay Dialog dialog=Finish\r\n";
  return text;
}

// Builds the source with the builder as qvbuild would, the default pages
// coming from the output folder's wizard folder.
std::wstring Build(const std::wstring& outFolder, const std::wstring& folder, const std::wstring& source) {
  RemoveTree(folder);
  CreateFolders(folder + L"payload");
  WriteWholeFile(folder + L"payload\\license.txt", "The terms of the bench product.\r\n");
  WriteWholeFile(folder + L"bench.qvs", WideToUtf8(source));
  build::BuildOptions options;
  options.source = folder + L"bench.qvs";
  options.outputFolder = folder + L"setup\\";
  options.stub = outFolder + L"quorvane.exe";
  options.toolFolder = outFolder;
  const build::BuildOutcome outcome = build::BuildSetup(options);
  if (!outcome.errors.empty()) throw Error(L"the bench setup does not build: " + outcome.errors.front().ToString());
  return outcome.setupPath;
}

struct Running {
  UniqueHandle process;
  DWORD id = 0;
  Clock::time_point started;

  bool Ended() const { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }
  // The figures are taken by then; nothing of the run is worth waiting for.
  void Kill() {
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 10000);
  }
};

Running Start(const std::wstring& exe) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  const Clock::time_point started = Clock::now();
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    ThrowLastError(L"CreateProcess " + exe);
  UniqueHandle thread(info.hThread);
  return Running{UniqueHandle(info.hProcess), info.dwProcessId, started};
}

// The driver's own wait sleeps up to 15 ms a turn, as much as a page turn
// itself takes here: this one looks again after a millisecond.
template <class Condition>
bool Poll(Condition condition, DWORD timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    Sleep(1);
  }
}

// The control showing `text` on the setup's page, once both are visible.
HWND VisibleControl(DWORD processId, const std::wstring& text) {
  HWND page = test::FindTopWindow(test::WindowQuery{kCaption, false, processId});
  if (!page) return nullptr;
  HWND control = test::FindControlByText(page, text);
  return control && IsWindowVisible(control) ? control : nullptr;
}

// Waits until the control showing `text` is visible. `known` is the control
// found the last time: pooled pages keep their windows, so a look at it is
// enough while it lives.
bool WaitShowing(DWORD processId, const std::wstring& text, HWND& known) {
  return Poll(
      [&] {
        if (known && IsWindow(known)) return IsWindowVisible(known) != FALSE;
        known = VisibleControl(processId, text);
        return known != nullptr;
      },
      kPageTimeoutMs);
}

// Start to the welcome page painted, in milliseconds.
double FirstPagePainted(const std::wstring& exe) {
  Running run = Start(exe);
  HWND welcome = nullptr;
  Poll([&] { return (welcome = VisibleControl(run.id, kWelcomeText)) != nullptr || run.Ended(); }, kPageTimeoutMs);
  const double elapsed = Milliseconds(Clock::now() - run.started);
  run.Kill();
  if (!welcome) throw Error(L"the first page of " + exe + L" never came up");
  return elapsed;
}

// Start to exit, in milliseconds.
double WholeRun(const std::wstring& exe) {
  Running run = Start(exe);
  if (WaitForSingleObject(run.process.get(), kPageTimeoutMs) != WAIT_OBJECT_0) {
    run.Kill();
    throw Error(exe + L" did not end");
  }
  return Milliseconds(Clock::now() - run.started);
}

struct PageTurns {
  std::vector<double> next, back;
};

// Destination and Components in a wizard loop, turned forward and back:
// each turn from the posted click to the other page's title visible.
PageTurns TurnPages(const std::wstring& exe, int clicks) {
  Running run = Start(exe);
  HWND destination = nullptr, components = nullptr;
  if (!WaitShowing(run.id, kDestinationText, destination)) {
    run.Kill();
    throw Error(L"the destination page never came up");
  }
  PageTurns turns;
  for (int i = 0; i < 2 * clicks - 1; ++i) {
    const bool forward = i % 2 == 0;
    HWND button = test::FindControl(GetAncestor(forward ? destination : components, GA_ROOT),
                                    forward ? L"Next >" : L"< Back");
    if (!button || !Poll([&] { return IsWindowEnabled(button) != FALSE; }, 5000)) {
      run.Kill();
      throw Error(forward ? L"no Next button on the destination page" : L"no Back button on the components page");
    }
    const Clock::time_point clicked = Clock::now();
    test::Click(button);
    const bool shown = forward ? WaitShowing(run.id, kComponentsText, components)
                               : WaitShowing(run.id, kDestinationText, destination);
    const double elapsed = Milliseconds(Clock::now() - clicked);
    if (!shown) {
      run.Kill();
      throw Error(forward ? L"Next never showed the components page" : L"Back never showed the destination page");
    }
    (forward ? turns.next : turns.back).push_back(elapsed);
  }
  run.Kill();
  return turns;
}

}  // namespace

int DialogFigures(const std::wstring& outFolder, const std::wstring& work, int runs, int clicks) {
  runs = std::max(runs, 1);
  clicks = std::max(clicks, 1);
  RemoveTree(work);
  // Killed setups leave their support folders behind: in a temporary folder
  // of the bench's own, removed at the end.
  const std::wstring temp = work + L"temp";
  CreateFolders(temp);
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  SetEnvironmentVariableW(L"TMP", temp.c_str());

  const std::vector<std::wstring> loop = {L"Welcome", L"License", L"Destination", L"Components", L"Ready"};
  const std::wstring seven = Build(outFolder, work + L"seven\\", Source(loop, true));
  const std::wstring one = Build(outFolder, work + L"one\\", Source({L"Welcome"}, false));
  const std::wstring empty = Build(outFolder, work + L"empty\\", Source({}, false));

  // One discarded round warms the file cache; the rounds interleave the three
  // setups so that a neighbour's load falls on all of them alike.
  std::vector<double> sevenTimes, oneTimes, emptyTimes;
  for (int i = 0; i <= runs; ++i) {
      const double a = FirstPagePainted(seven), b = FirstPagePainted(one), c = WholeRun(empty);
    if (i == 0) continue;
    sevenTimes.push_back(a);
    oneTimes.push_back(b);
    emptyTimes.push_back(c);
  }
  const double sevenMs = Median(sevenTimes), oneMs = Median(oneTimes), emptyMs = Median(emptyTimes);
  std::printf("dialogs: start to first page painted %.0f ms with the seven default pages, empty setup's whole run"
              " %.0f ms, ratio %.2f (median of %d runs)\n",
              sevenMs, emptyMs, sevenMs / emptyMs, runs);

  const PageTurns turns = TurnPages(Build(outFolder, work + L"loop\\", Source({L"Destination", L"Components"}, false)), clicks);
  std::printf("dialogs: Next to next page painted %.1f ms median (%zu clicks; Back %.1f ms median, slowest turn"
              " %.1f ms)\n",
              Median(turns.next), turns.next.size(), Median(turns.back),
              std::max(*std::max_element(turns.next.begin(), turns.next.end()),
                       turns.back.empty() ? 0.0 : *std::max_element(turns.back.begin(), turns.back.end())));

  const double perPage = (sevenMs - oneMs) / 6;
  std::printf("dialogs: preloading the six pages after the first costs %.0f ms at start-up, %.0f ms a page, about"
              " %.0f ms for all seven (one-page setup %.0f ms to its page)\n",
              sevenMs - oneMs, perPage, perPage * 7, oneMs);
  RemoveTree(work);
  return 0;
}

}  // namespace qv::bench
