/*
 * Runs a compiled setup script. RunScript clears and compiles the variables, bootstraps the run,
 * and then hands the script to a Runner. The Runner steps through the statements one cycle at a
 * time until the end, a terminate statement or a runtime error. Each cycle pumps window messages,
 * resolves any pending If-chain search, tracks include depth, advances PC and dispatches the
 * statement. A statement goes either to a control handler kept here or to the statement handler
 * found by its name. Control flow lives in ControlState, which is saved and restored around
 * included scripts, and jumps set PC one before their target so that the next advance lands on it.
 */
#include "interpreter/Interpreter.h"

#include "bootstrap/TraceLog.h"
#include "cache/EngineCache.h"
#include "commands/Reboot.h"
#include "common/Error.h"
#include "common/Text.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/Taskbar.h"
#include "dialogs/Tray.h"
#include "interpreter/Expansion.h"
#include "interpreter/Expression.h"
#include "interpreter/Predefined.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"
#include "script/Compiler.h"
#include "script/StatementSchema.h"

#include <windows.h>

#include <array>
#include <optional>
#include <utility>

namespace qv {

namespace {

constexpr DWORD kPumpInterval = 315;  // ms between message pumps of the cycle
// Loop searches pump messages once per this many statements scanned, so a long search through a
// big script keeps the windows answering; the count restarts in each nested search call.
constexpr size_t kPumpEveryScanned = 313;

// Serves every posted and sent message waiting in this thread's queue, then returns without
// blocking.
void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A name the engine does not know does nothing, as old scripts expect; the
// trace log names it so that a typo or a statement of a newer engine shows.
// Plug-in statements are known by the script's plug-in list.
void TraceUnknownStatement(const Script& script, const std::wstring& name, size_t row) {
  if (FindStatement(name)) return;
  for (const auto& plugin : script.pluginNames)
    if (plugin == name) return;
  Trace().Write(L"    Unknown statement \"" + name + L"\" (statement " + std::to_wstring(row + 1) + L") skipped");
}

// Control state saved when an included script starts and restored when it ends.
struct ControlState {
  // Stack of the opener names ("While", "Repeat", "For Each") of the loops entered; the innermost
  // one is at the back and decides what "Break" and "Continue" do.
  std::vector<std::wstring> loopKinds;
  // Flat triples of variable name, the rest of the list still to hand out, and the separator, one
  // triple for each active "For Each" variable.
  std::vector<std::wstring> loopVariables;
  // Taken If branches whose "End" has not yet run.
  int openBranches = 0;
  // Set when a taken branch reaches its "Else" or "Else If"; the next cycle then scans to the
  // chain's "End".
  bool skipToEnd = false;
  // Set when a condition fails; the next cycle then scans for the next branch of the chain.
  bool skipToBranch = false;
  // Tells DoEnd that this "End" was reached by a search rather than by running into it.
  bool arrivedAtEnd = false;
  // While this is set, the advance moves between the wizard loop's "Display Dialog" statements
  // instead of stepping by one.
  bool wizardActive = false;
  // Makes the next "End" do nothing, because it closed a wizard loop rather than a branch.
  bool returnedFromWizard = false;
};

// The statement cycle. PC counts statements from 1: statement PC is row
// PC - 1, and the normal advance takes row PC next.
class Runner {
public:
  // Holds references only; the script and its statement count stay fixed for the whole run.
  Runner(Session& session, Variables& variables, RunState& runState)
      : session_(session), variables_(variables), script_(*session.script), count_(script_.StatementCount()),
        runState_(runState) {}

  // Records each "Label" statement under its upper-cased first parameter together with its row, so
  // GoTo matches labels case-insensitively and the first of any duplicate labels wins.
  void BuildLabelTable();
  // Runs until the end; returns false after a runtime error.
  bool Run();

private:
  using ControlHandler = void (Runner::*)();

  // Number 0, numbers past the end and statements the script marks passive are never dispatched.
  bool Passive(size_t pc) const { return pc == 0 || pc > count_ || script_.IsPassive(pc - 1); }
  const std::wstring& NameAt(size_t pc) const { return script_.names[pc - 1]; }
  // Parameter k of the statement now at PC.
  std::wstring Parameter(size_t k) const { return script_.Parameter(pc_ - 1, k); }

  void Cycle();
  void BranchSearch(bool endOnly);
  void TrackIncludes();
  void Advance();
  void NavigateWizard();
  void LeaveWizard(size_t endPc);
  void Dispatch();
  bool DispatchControl(const std::wstring& name);

  // Loop jumps: the statement number of the target, scanning from pc_.
  size_t FindForward(const std::wstring& target, size_t from) const;
  size_t FindBackward(const std::wstring& target, size_t from) const;
  static const wchar_t* CloserOf(const std::wstring& opener);
  static const wchar_t* OpenerOf(const std::wstring& closer);
  void RequireLoop() const;

  void DoIf();
  void DoElseIf();
  void DoElse();
  void DoEnd();
  void DoWhile();
  void DoWend();
  void DoRepeat();
  void DoUntil();
  void DoForEach();
  void DoNext();
  void DoBreak();
  void DoContinue();
  void DoGoTo();
  void DoWizardLoop();
  void DoReturnFromInclude();
  void DoTerminate();
  void DoTerminateWithExitCode();
  void PopLoopVariable(const std::wstring& name);
  long ForEachIndex(const std::wstring& name) const;

  Session& session_;
  Variables& variables_;
  const Script& script_;
  const size_t count_;
  RunState& runState_;
  ScriptProgressRefresh progressRefresh_;

  // PC is 0 before the first advance, so the first cycle takes statement 1.
  size_t pc_ = 0;
  ControlState control_;
  // +1 steps forward to the next dialog, -1 steps back and 0 leaves the loop; each dialog's
  // outcome sets it.
  int wizardDirection_ = 0;
  bool evaluateElseIf_ = false;  // the branch search stopped at this "Else If"
  bool endClosesBranch_ = false; // the end search stopped at this "End"
  bool ended_ = false;
  std::vector<std::pair<std::wstring, size_t>> labels_;
  // One saved ControlState for each include level entered.
  std::vector<ControlState> includeStack_;
  int previousDepth_ = 0;
  int currentDepth_ = 0;
  // Result variable from the include marker; "0" marks the top-level script, where "Return from
  // Include Script" does nothing.
  std::wstring resultVariable_ = L"0";
  // GetTickCount value at the last pump; unsigned subtraction keeps the interval check right
  // across the tick counter's wrap.
  DWORD lastPump_ = 0;
};

void Runner::BuildLabelTable() {
  for (size_t row = 0; row < count_; ++row)
    if (script_.names[row] == L"Label") labels_.emplace_back(UpperCase(script_.Parameter(row, 1)), row);
}

// Any exception from a cycle ends the run. Its message comes from Error or, for other exceptions,
// from what() read as UTF-8. Unless the session is silent, the message is shown with the source
// file and line of the statement at PC.
bool Runner::Run() {
  while (!ended_) {
    try {
      Cycle();
    } catch (const std::exception& error) {
      const std::wstring message =
          dynamic_cast<const Error*>(&error) ? static_cast<const Error&>(error).message() : Utf8ToWide(error.what());
      if (!session_.silent) {
        variables_.Set(L"PROGRESSMODE", L"ERROR", L"Runtime Error");
        // PC 0 maps to row 0 and a PC past the end maps to the last row; the source line is stored
        // counting from 0, hence the +1 shown.
        const size_t row = pc_ == 0 ? 0 : std::min(pc_, count_) - 1;
        const SourceReference source = ParseSourceReference(Script::Column(script_.sourceReferences, row));
        session_.ShowError(L"Runtime error in setup script:\r\rSource File: " + source.file + L"\rLine Number: " +
                           std::to_wstring(source.line + 1) + L"\r\r" + message);
      }
      return false;
    }
  }
  return true;
}

// The order matters: pending searches move PC before the include depth is read and before the
// advance, so the advance lands on the branch or "End" they found. A cycle whose advance stops on
// a passive statement dispatches nothing.
void Runner::Cycle() {
  if (GetTickCount() - lastPump_ >= kPumpInterval) {
    PumpMessages();
    lastPump_ = GetTickCount();
  }
  RefreshRunState(session_, variables_, runState_.components);
  if (control_.skipToBranch) BranchSearch(false);
  if (control_.skipToEnd) BranchSearch(true);
  TrackIncludes();
  Advance();
  // This also ends an empty script before anything is dispatched.
  if (pc_ > count_ || count_ == 0) {
    ended_ = true;
    return;
  }
  if (!Passive(pc_)) {
    RefreshCancelState(variables_);
    if (ProgressWindow()) progressRefresh_.Refresh(variables_);
    Dispatch();
  }
  // After the last statement runs, the run ends without another cycle, unless that statement
  // jumped back.
  if (pc_ >= count_) ended_ = true;
}

// Scans forward from PC for the next branch of the chain ("Else", "Else If"
// or the closing "End") or, for the end search, for the closing "End" only.
void Runner::BranchSearch(bool endOnly) {
  // depth counts nested "If" and "Wizard Loop" openers, each closed by one "End". Example:
  // searching from an "If" over a nested If…End, the nested End takes depth from 1 to 0 and is
  // skipped. The next End takes it to -1 and is the match.
  int depth = 0;
  for (size_t pc = pc_ + 1; pc <= count_; ++pc) {
    if (Passive(pc)) continue;
    const std::wstring& name = NameAt(pc);
    if (name == L"If" || name == L"Wizard Loop") {
      ++depth;
    } else if (name == L"End") {
      if (--depth >= 0) continue;
      // PC goes one before the "End" so that the advance dispatches it. Only the end search, which
      // follows a taken branch, closes a counted branch.
      pc_ = pc - 1;
      control_.arrivedAtEnd = true;
      endClosesBranch_ = endOnly;
      (endOnly ? control_.skipToEnd : control_.skipToBranch) = false;
      return;
    } else if (!endOnly && depth == 0 && (name == L"Else If" || name == L"Else")) {
      control_.skipToBranch = false;
      if (name == L"Else If") {
        // The "Else If" runs next and evaluates its own condition.
        pc_ = pc - 1;
        evaluateElseIf_ = true;
      } else {
        // An "Else" is stepped over and its body starts next, counted as a taken branch;
        // dispatching the "Else" itself would skip to the End.
        pc_ = pc;
        ++control_.openBranches;
      }
      return;
    }
  }
  throw Error(L"The block has no closing \"End\"");
}

// Reads the include marker of row PC, which is the statement the normal advance takes next. A
// rising depth saves a copy of the control state and a falling depth restores the copy saved on
// entry, one stack entry per change.
void Runner::TrackIncludes() {
  const IncludeMarker marker = ParseIncludeMarker(Script::Column(script_.includeMarkers, pc_));
  currentDepth_ = marker.depth;
  resultVariable_ = marker.resultVariable;
  if (currentDepth_ > previousDepth_) {
    includeStack_.push_back(control_);
  } else if (currentDepth_ < previousDepth_ && !includeStack_.empty()) {
    control_ = includeStack_.back();
    includeStack_.pop_back();
  }
  previousDepth_ = currentDepth_;
}

// Inside a wizard loop the wizard picks the next statement. Otherwise passive statements are
// skipped. The last statement is not skipped here, but Cycle's passive check keeps it from
// running.
void Runner::Advance() {
  if (control_.wizardActive) {
    NavigateWizard();
    return;
  }
  ++pc_;
  while (pc_ < count_ && Passive(pc_)) ++pc_;
}

void Runner::LeaveWizard(size_t endPc) {
  control_.wizardActive = false;
  control_.returnedFromWizard = true;
  pc_ = endPc;  // the loop's "End" runs in this cycle
}

// Steps from PC in the last dialog's direction and stops at the first "Display Dialog", so only
// dialogs run inside the loop. Reaching an "End" leaves the loop there, and stepping back onto the
// "Wizard Loop" itself leaves at the first "End" after it. A cancel (direction 0) leaves at the
// first "End" ahead, and these searches do not count nesting.
void Runner::NavigateWizard() {
  const auto forwardToEnd = [&](size_t from) {
    for (size_t pc = from; pc <= count_; ++pc)
      if (!Passive(pc) && NameAt(pc) == L"End") return pc;
    throw Error(L"The wizard loop has no closing \"End\"");
  };
  if (wizardDirection_ == 0) {
    LeaveWizard(forwardToEnd(pc_ + 1));
    return;
  }
  // Adding -1 to the unsigned PC wraps to PC - 1; once PC reaches 0, the range test ends the scan.
  for (size_t pc = pc_ + wizardDirection_; pc >= 1 && pc <= count_; pc += wizardDirection_) {
    if (Passive(pc)) continue;
    const std::wstring& name = NameAt(pc);
    if (name == L"Display Dialog") {
      pc_ = pc;
      return;
    }
    if (name == L"End") {
      LeaveWizard(pc);
      return;
    }
    if (name == L"Wizard Loop") {
      LeaveWizard(forwardToEnd(pc + 1));
      return;
    }
  }
  throw Error(L"The wizard loop has no closing \"End\"");
}

// Pairs each loop opener with its closer for the nested-loop skipping in the searches; gives null
// for any other name.
const wchar_t* Runner::CloserOf(const std::wstring& opener) {
  if (opener == L"While") return L"Wend";
  if (opener == L"Repeat") return L"Until";
  if (opener == L"For Each") return L"Next";
  return nullptr;
}

const wchar_t* Runner::OpenerOf(const std::wstring& closer) {
  if (closer == L"Wend") return L"While";
  if (closer == L"Until") return L"Repeat";
  if (closer == L"Next") return L"For Each";
  return nullptr;
}

// Returns the number of the first target at the same nesting. An opener met on the way starts a
// recursive search for its closer, and the scan resumes after that closer. Example: from inside
// While A, a search for "Wend" over While B…Wend B skips B's Wend and returns A's.
size_t Runner::FindForward(const std::wstring& target, size_t from) const {
  size_t scanned = 0;
  for (size_t pc = from; pc <= count_; ++pc) {
    if (++scanned % kPumpEveryScanned == 0) PumpMessages();
    if (Passive(pc)) continue;
    const std::wstring& name = NameAt(pc);
    if (name == target) return pc;
    if (const wchar_t* closer = CloserOf(name)) pc = FindForward(closer, pc + 1);
  }
  throw Error(L"No \"" + target + L"\" closes this loop");
}

// Mirror of FindForward: a closer met on the way back is skipped by searching for its opener.
size_t Runner::FindBackward(const std::wstring& target, size_t from) const {
  size_t scanned = 0;
  for (size_t pc = from; pc >= 1; --pc) {
    if (++scanned % kPumpEveryScanned == 0) PumpMessages();
    if (Passive(pc)) continue;
    const std::wstring& name = NameAt(pc);
    if (name == target) return pc;
    if (const wchar_t* opener = OpenerOf(name)) pc = FindBackward(opener, pc - 1);
  }
  throw Error(L"No \"" + target + L"\" opens this loop");
}

void Runner::RequireLoop() const {
  if (control_.loopKinds.empty()) throw Error(L"\"" + NameAt(pc_) + L"\" outside of a loop");
}

// Control statements run here. Any other name goes to its statement handler with a context for its
// row, and a name that has neither only leaves a trace entry.
void Runner::Dispatch() {
  const std::wstring& name = NameAt(pc_);
  if (DispatchControl(name)) return;
  // The closing "End" of a wizard loop reaches the dispatch, where it does nothing.
  StatementContext context{session_, variables_, runState_.textReader, runState_.components, pc_ - 1};
  context.inWizardLoop = control_.wizardActive;
  if (StatementHandler handler = FindStatementHandler(name))
    handler(context);
  else
    TraceUnknownStatement(*session_.script, name, pc_ - 1);
  // In a wizard loop the dialog's outcome sets the direction of the next step; an outcome other
  // than these three keeps the last direction.
  if (control_.wizardActive && name == L"Display Dialog") {
    if (context.dialogOutcome == L"NEXT") wizardDirection_ = 1;
    if (context.dialogOutcome == L"BACK") wizardDirection_ = -1;
    if (context.dialogOutcome == L"CANCEL") wizardDirection_ = 0;
  }
  // A handler that ends the run, such as AbortRun, stops the cycle here.
  if (context.endRun) ended_ = true;
}

// Matches the name exactly against the table; "Label" is known but does nothing. Returns false for
// any statement not in the table.
bool Runner::DispatchControl(const std::wstring& name) {
  static constexpr std::array<std::pair<std::wstring_view, ControlHandler>, 18> kControl{{
      {L"If", &Runner::DoIf},
      {L"Else If", &Runner::DoElseIf},
      {L"Else", &Runner::DoElse},
      {L"End", &Runner::DoEnd},
      {L"While", &Runner::DoWhile},
      {L"Wend", &Runner::DoWend},
      {L"Repeat", &Runner::DoRepeat},
      {L"Until", &Runner::DoUntil},
      {L"For Each", &Runner::DoForEach},
      {L"Next", &Runner::DoNext},
      {L"Break", &Runner::DoBreak},
      {L"Continue", &Runner::DoContinue},
      {L"GoTo Label", &Runner::DoGoTo},
      {L"Wizard Loop", &Runner::DoWizardLoop},
      {L"Return from Include Script", &Runner::DoReturnFromInclude},
      {L"Terminate Install", &Runner::DoTerminate},
      {L"Terminate with Exit Code", &Runner::DoTerminateWithExitCode},
      {L"Label", nullptr},
  }};
  for (const auto& [statement, handler] : kControl) {
    if (statement != name) continue;
    if (handler) (this->*handler)();
    return true;
  }
  return false;
}

// Context for a control statement's own row, used to evaluate its condition or to set a result.
StatementContext MakeContext(Session& session, Variables& variables, RunState& state, size_t row) {
  return StatementContext{session, variables, state.textReader, state.components, row};
}

// A true condition opens a branch counted in openBranches; a false one sets up the search for the
// chain's next branch in the next cycle.
void Runner::DoIf() {
  StatementContext context = MakeContext(session_, variables_, runState_, pc_ - 1);
  if (ConditionHolds(context))
    ++control_.openBranches;
  else
    control_.skipToBranch = true;
}

void Runner::DoElseIf() {
  // An "Else If" that the branch search did not stop at has been reached by running off the end of
  // a taken branch.
  if (!std::exchange(evaluateElseIf_, false)) {
    control_.skipToEnd = true;  // the taken branch ends here
    return;
  }
  DoIf();
}

// Running into "Else" means the branch before it ran.
void Runner::DoElse() { control_.skipToEnd = true; }

// An "End" found by a search closes a branch only when the end search found it. One reached after
// a wizard loop closes nothing, and any other "End" closes the branch that ran into it.
void Runner::DoEnd() {
  if (std::exchange(control_.arrivedAtEnd, false)) {
    if (std::exchange(endClosesBranch_, false) && control_.openBranches > 0) --control_.openBranches;
    return;
  }
  if (std::exchange(control_.returnedFromWizard, false)) return;
  if (control_.openBranches > 0) --control_.openBranches;
}

// A true condition enters the loop and pushes its kind. A false one sets PC on the matching
// "Wend", so the advance goes past it.
void Runner::DoWhile() {
  StatementContext context = MakeContext(session_, variables_, runState_, pc_ - 1);
  if (ConditionHolds(context)) {
    control_.loopKinds.push_back(L"While");
    return;
  }
  pc_ = FindForward(L"Wend", pc_ + 1);
}

void Runner::DoWend() {
  if (!control_.loopKinds.empty()) control_.loopKinds.pop_back();
  // Pops this pass and returns to one before the "While", which tests its condition again and
  // pushes again if it holds.
  pc_ = FindBackward(L"While", pc_ - 1) - 1;
}

void Runner::DoRepeat() { control_.loopKinds.push_back(L"Repeat"); }

// The condition is tested at the end of each pass. Until it holds, PC goes back so that "Repeat"
// runs again and pushes its kind again.
void Runner::DoUntil() {
  if (!control_.loopKinds.empty()) control_.loopKinds.pop_back();
  StatementContext context = MakeContext(session_, variables_, runState_, pc_ - 1);
  if (!ConditionHolds(context)) pc_ = FindBackward(L"Repeat", pc_ - 1) - 1;
}

// Position of the triple for this variable, compared case-insensitively, or -1.
long Runner::ForEachIndex(const std::wstring& name) const {
  for (size_t i = 0; i < control_.loopVariables.size(); i += 3)
    if (EqualsNoCase(control_.loopVariables[i], name)) return static_cast<long>(i);
  return -1;
}

// Drops the triple and also deletes the script variable itself.
void Runner::PopLoopVariable(const std::wstring& name) {
  const long at = ForEachIndex(name);
  if (at >= 0) control_.loopVariables.erase(control_.loopVariables.begin() + at, control_.loopVariables.begin() + at + 3);
  variables_.Delete(name);
}

// Parameter 1 names the loop variable; 2 is the separator, 3 the list.
void Runner::DoForEach() {
  const std::wstring name = ReadVariableName(Parameter(1));
  // The first pass pushes the loop kind and the triple. Later passes come back through "Next",
  // find the triple and just take the next item.
  long at = ForEachIndex(name);
  if (at < 0) {
    control_.loopKinds.push_back(L"For Each");
    at = static_cast<long>(control_.loopVariables.size());
    control_.loopVariables.push_back(name);
    control_.loopVariables.push_back(variables_.Expand(Parameter(3)));
    control_.loopVariables.push_back(variables_.Expand(Parameter(2)));
  }
  std::wstring& remaining = control_.loopVariables[static_cast<size_t>(at) + 1];
  const std::wstring separator = control_.loopVariables[static_cast<size_t>(at) + 2];
  std::wstring item;
  if (separator.empty()) {
    // Without a separator the whole list is one item.
    item = std::exchange(remaining, L"");
  } else {
    while (remaining.starts_with(separator)) remaining.erase(0, separator.size());
    const size_t hit = remaining.find(separator);
    if (hit != std::wstring::npos) {
      item = remaining.substr(0, hit);
      remaining.erase(0, hit + separator.size());
    } else {
      // This is the last item. Leaving the separator as the rest makes the next pass find nothing.
      // Example: list "a,b" with separator ",": pass 1 gives "a" with "b" left, pass 2 gives "b"
      // with "," left, and pass 3 strips that to "" and ends the loop.
      item = std::exchange(remaining, separator);
    }
  }
  if (!item.empty()) {
    variables_.Set(name, item, L"For Each Action");
    return;
  }
  // An empty item ends the loop: PC goes to the "Next", the advance steps past it, and the loop
  // kind and variable are removed.
  pc_ = FindForward(L"Next", pc_ + 1);
  if (!control_.loopKinds.empty()) control_.loopKinds.pop_back();
  PopLoopVariable(name);
}

// Goes back so that "For Each" runs again and hands out the next item.
void Runner::DoNext() { pc_ = FindBackward(L"For Each", pc_ - 1) - 1; }

// Leaves the innermost loop by setting PC on its closer, so the advance steps past it. A "For
// Each" also loses its variable, whose name is read from the opener found by searching backward.
void Runner::DoBreak() {
  RequireLoop();
  const std::wstring kind = control_.loopKinds.back();
  const size_t closer = FindForward(CloserOf(kind), pc_ + 1);
  if (kind == L"For Each") {
    const size_t opener = FindBackward(L"For Each", pc_ - 1);
    PopLoopVariable(ReadVariableName(script_.Parameter(opener - 1, 1)));
  }
  control_.loopKinds.pop_back();
  pc_ = closer;
}

// Restarts the innermost loop by running its opener again. While and Repeat push their kind again,
// so it is popped first; For Each finds its triple and pushes nothing. In a Repeat loop this skips
// the Until test.
void Runner::DoContinue() {
  RequireLoop();
  const std::wstring kind = control_.loopKinds.back();
  if (kind != L"For Each") control_.loopKinds.pop_back();
  pc_ = FindBackward(kind, pc_ - 1) - 1;
}

// PC becomes the label's row, one less than its number, so the label runs next. Branch and wizard
// flags are cleared because the jump leaves their blocks, but the loop stacks are kept.
void Runner::DoGoTo() {
  const std::wstring label = UpperCase(Parameter(1));
  for (const auto& [name, row] : labels_) {
    if (name != label) continue;
    pc_ = row;  // the "Label" statement runs next
    control_.openBranches = 0;
    control_.skipToBranch = control_.skipToEnd = control_.arrivedAtEnd = false;
    control_.wizardActive = control_.returnedFromWizard = false;
    return;
  }
  throw Error(L"Label not found: " + Parameter(1));
}

// The advance after this cycle starts stepping forward to the loop's first dialog.
void Runner::DoWizardLoop() {
  control_.wizardActive = true;
  wizardDirection_ = 1;
}

// Stores the expanded parameter 1 in the include's result variable when one is named. Then it
// jumps to the first statement after PC whose include depth is one less, so that statement runs
// next.
void Runner::DoReturnFromInclude() {
  if (resultVariable_ == L"0" || currentDepth_ <= 0) return;  // the top-level script
  const std::wstring value = variables_.Expand(Parameter(1));
  const std::wstring target = resultVariable_;
  size_t pc = pc_ + 1;
  for (; pc <= count_; ++pc)
    if (ParseIncludeMarker(Script::Column(script_.includeMarkers, pc - 1)).depth == currentDepth_ - 1) break;
  if (pc > count_) throw Error(L"\"Return from Include Script\" has no statement to return to");
  if (!target.empty()) {
    StatementContext context = MakeContext(session_, variables_, runState_, pc_ - 1);
    context.SetResult(target, value);
  }
  pc_ = pc - 1;
}

void Runner::DoTerminate() { ended_ = true; }

// A text that is not an integer gives 0.
void Runner::DoTerminateWithExitCode() {
  session_.exitCode = ParseInt32(variables_.Expand(Parameter(1))).value_or(0);
  ended_ = true;
}

// Removes the tray icon and the taskbar link; this runs after both a finished and a failed run.
void ExitScript() {
  Trace().Write(L"    <ExitScript>");
  HideTrayIcon();
  DisconnectTaskbar();
  Trace().Write(L"    </ExitScript>");
}

}  // namespace

// The order matters. The compile works on cleared variables, which are cleared again before the
// run, and a failed compile returns before any bootstrap. A second instance returns before the
// script runs. BindMainThread marks this thread as the one that answers worker calls. Only a run
// without a runtime error goes on to a requested restart.
RunOutcome RunScript(Session& session) {
  Variables& variables = GlobalVariables();
  variables.SetOverrides(session.commandLine.plainOverrides, session.commandLine.strictOverrides);

  Trace().Write(L"    <Variables>");
  variables.Clear();
  Trace().Write(L"    </Variables>");
  Trace().Write(L"    <CompileScript>");
  const CompileResult compiled = CompileScript(*session.script, variables);
  if (!compiled.Passed()) {
    session.exitCode = kExitCompileFailed;
    return RunOutcome::kCompileFailed;
  }
  Trace().Write(L"    </CompileScript>");
  variables.Clear();
  DeclareProgressVariables(variables);
  DeclarePreInitialization(session, variables);
  RunState state;
  state.components.Reset(session.script->componentSizes);
  Trace().Write(L"    <BootStrap>");
  Bootstrap(session, variables, state.components);
  Trace().Write(L"    </BootStrap>");
  // A resumed run must not find its resume value again at the next restart.
  RemoveResumeValues(variables.Get(L"PRODUCTCODE"));

  Runner runner(session, variables, state);
  runner.BuildLabelTable();
  // With SINGLEINSTANCE set to TRUE in any case, a run that cannot take the instance lock for
  // REVISIONCODE marks the session as a second instance and returns.
  if (EqualsNoCase(CompilerVariable(*session.script, L"SINGLEINSTANCE"), L"TRUE") &&
      !AcquireSingleInstance(variables.Get(L"REVISIONCODE"))) {
    session.secondInstance = true;
    return RunOutcome::kReturned;
  }
  Trace().Write(L"    <qiva>");
  DeclareSessionVariables(session, variables);
  ApplyCommandLineVariables(session, variables);

  BindMainThread();
  ConnectTaskbar(session, variables);
  if (!runner.Run()) {
    ExitScript();
    PostRunCacheWork(session, variables, state.components);
    return RunOutcome::kReturned;
  }
  Trace().Write(L"    </qiva>");
  ExitScript();
  PostRunCacheWork(session, variables, state.components);
  RestartIfRequested(session);
  return RunOutcome::kEnded;
}

}  // namespace qv
