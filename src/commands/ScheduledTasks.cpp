/*
 * Creates, updates and deletes tasks of the system task scheduler through the run's
 * TTaskScheduler, and reads times of day in the English (United States) format. Both statements
 * return without doing anything when the scheduler service is not available. Each opens a COM
 * scope, connects the scheduler, sets its target computer and then works on the named task. A
 * ClosedAtEnd guard, declared after the COM scope, is destroyed before it, so the scheduler is
 * closed before COM ends, including when a call throws. Scheduling either reuses an existing task
 * of that name or creates one, replaces all of its triggers with a single new one, sets its
 * account and saves it.
 */
#include "commands/ScheduledTasks.h"

#include "commands/TaskScheduler.h"
#include "commands/VariableSeams.h"
#include "common/Com.h"
#include "common/Error.h"
#include "common/Text.h"
#include "interpreter/Expansion.h"
#include "interpreter/Statements.h"
#include "native/Bitness.h"

#include <windows.h>

namespace qv {

namespace {

// Accepts ASCII digits only.
bool Digit(wchar_t ch) { return ch >= L'0' && ch <= L'9'; }

// Reads one to two digits at `at`.
std::optional<int> Number(std::wstring_view text, size_t& at) {
  // Reads at most two digits, so "123" gives 12 and leaves at on the "3". That leftover later
  // fails the end-of-text check.
  const size_t start = at;
  while (at < text.size() && Digit(text[at]) && at - start < 2) ++at;
  if (at == start) return std::nullopt;
  int value = 0;
  for (size_t i = start; i < at; ++i) value = value * 10 + (text[i] - L'0');
  return value;
}

void SkipBlanks(std::wstring_view text, size_t& at) {
  while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) ++at;
}

// The task name: translated for this statement when a language is active, then path-expanded.
std::wstring TaskName(StatementContext& c) {
  std::wstring text = c.Parameter(1);
  // Parameter 0 serves as the identifier for the translation.
  if (!c.variables.Get(L"LANGUAGE").empty()) text = Seams().translate(text, c.Parameter(0), 1);
  return ExpandPath(c.variables, text);
}

// Parameter 5-style switches: path-expanded and compared with "TRUE" exactly.
bool Exact(StatementContext& c, size_t k) { return c.PathParameter(k) == L"TRUE"; }

// The weekday named in the text (first of Monday ... Sunday found), as its day bit.
WORD DayBit(std::wstring_view day) {
  // Each name is looked for as a lower-case substring in table order, so "Friday and Monday" gives
  // Monday. A text that names no day gives 0, which the caller turns into a daily trigger.
  static constexpr std::pair<const wchar_t*, WORD> kDays[] = {
      {L"monday", TASK_MONDAY}, {L"tuesday", TASK_TUESDAY},   {L"wednesday", TASK_WEDNESDAY},
      {L"thursday", TASK_THURSDAY}, {L"friday", TASK_FRIDAY}, {L"saturday", TASK_SATURDAY},
      {L"sunday", TASK_SUNDAY}};
  const std::wstring lower = LowerCase(day);
  for (const auto& [name, bit] : kDays)
    if (lower.find(name) != std::wstring::npos) return bit;
  return 0;
}

// The scheduler's interfaces are released before the statement's COM scope
// ends, also when a scheduler call failed.
struct ClosedAtEnd {
  TTaskScheduler& scheduler;
  ~ClosedAtEnd() { scheduler.Close(); }
};

}  // namespace

std::optional<TimeOfDay> ParseUsTimeOfDay(std::wstring_view text) {
  size_t at = 0;
  SkipBlanks(text, at);
  const auto hour = Number(text, at);
  if (!hour) return std::nullopt;
  std::optional<int> minute, second;
  if (at < text.size() && text[at] == L':') {
    ++at;
    if (!(minute = Number(text, at))) return std::nullopt;
    if (at < text.size() && text[at] == L':') {
      ++at;
      if (!(second = Number(text, at))) return std::nullopt;
    }
  }
  SkipBlanks(text, at);
  int half = 0;  // 1 AM, 2 PM
  // Only the next two characters are examined. Anything other than AM or PM stays unread and fails
  // the end-of-text check.
  if (text.size() - at >= 2) {
    const std::wstring marker = UpperCase(text.substr(at, 2));
    if (marker == L"AM") half = 1;
    if (marker == L"PM") half = 2;
    if (half) at += 2;
  }
  SkipBlanks(text, at);
  if (at != text.size()) return std::nullopt;
  // A bare hour such as "14" is rejected; a minute or an AM/PM marker is needed.
  if (!minute && !half) return std::nullopt;
  // Seconds are range-checked but not returned.
  if (minute.value_or(0) > 59 || second.value_or(0) > 59) return std::nullopt;
  int h = *hour;
  if (half) {
    if (h < 1 || h > 12) return std::nullopt;
    // Examples: "12 AM" gives 0, "12 PM" gives 12, and "2 PM" gives 14.
    h = h % 12 + (half == 2 ? 12 : 0);
  } else if (h > 23) {
    return std::nullopt;
  }
  return TimeOfDay{h, minute.value_or(0)};
}

// Parameters: task name, computer, at start-up, at logon, at a time of day,
// day of the week, time of day, only when connected, "interactive|logged on",
// program, working folder, parameters, account user name, account password.
void ScheduleTaskStatement(StatementContext& c) {
  native::BitnessScope redirectionOff(native::Bitness::X64);
  const std::wstring name = TaskName(c);
  // The name is read and translated before this check, and an unavailable service ends the
  // statement silently.
  if (!TTaskScheduler::ServiceAvailable()) return;

  ComScope com;
  TTaskScheduler& scheduler = RunTaskScheduler();
  ClosedAtEnd closed{scheduler};
  scheduler.Connect();
  scheduler.SetTargetComputer(c.PathParameter(2));
  const std::wstring computer = scheduler.TargetComputer();
  // Adds the leading double backslash when the target computer lacks one.
  if (!computer.starts_with(L"\\\\")) scheduler.SetTargetComputer(L"\\\\" + computer);

  TTaskItem* found = scheduler.Find(name);
  // An existing task is reopened and reused, so the settings below overwrite its old ones.
  if (found) scheduler.Reopen(*found);
  TTaskItem& task = found ? *found : scheduler.Create(name);
  task.SetWorkingFolder(c.PathParameter(11));
  task.SetParameters(c.PathParameter(12));
  task.SetProgram(c.PathParameter(10));

  const std::wstring options = c.PathParameter(9);
  const size_t bar = options.find(L'|');
  const std::wstring interactive = options.substr(0, bar);
  const std::wstring loggedOn = bar == std::wstring::npos ? L"" : options.substr(bar + 1);
  // An empty or true second part sets only-if-logged-on. The first part sets interactive only when
  // it is exactly "TRUE". For example, "TRUE|FALSE" gives interactive only, while "TRUE" gives
  // both flags.
  DWORD flags = loggedOn.empty() || IsTrueFlag(loggedOn) ? DWORD{kTaskRunOnlyIfLoggedOn} : DWORD{0};
  if (interactive == L"TRUE") flags |= kTaskInteractive;
  if (Exact(c, 8)) flags |= kTaskRunIfConnectedToInternet;
  task.SetFlags(flags);

  // The new trigger replaces every existing one, and it is a one-time trigger unless a switch
  // below changes its type.
  task.ClearTriggers();
  TTrigger& trigger = task.AddTrigger();
  TASK_TRIGGER& record = trigger.record;
  record.TriggerType = TASK_TIME_TRIGGER_ONCE;
  if (Exact(c, 5)) {
    const std::wstring timeText = c.PathParameter(7);
    const auto time = ParseUsTimeOfDay(timeText);
    // The throw ends the statement, and the guard still closes the scheduler.
    if (!time) throw Error(L"'" + timeText + L"' is not a valid time");
    record.wStartHour = static_cast<WORD>(time->hour);
    record.wStartMinute = static_cast<WORD>(time->minute);
    if (const WORD day = DayBit(c.PathParameter(6))) {
      record.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
      record.Type.Weekly.WeeksInterval = 1;
      record.Type.Weekly.rgfDaysOfTheWeek = day;
    } else {
      record.TriggerType = TASK_TIME_TRIGGER_DAILY;
      record.Type.Daily.DaysInterval = 1;
    }
  }
  // These run after the time-of-day setup, so start-up overrides logon and logon overrides the
  // time trigger. The hour and minute fields stay in the record.
  if (Exact(c, 4)) record.TriggerType = TASK_EVENT_TRIGGER_AT_LOGON;
  if (Exact(c, 3)) record.TriggerType = TASK_EVENT_TRIGGER_AT_SYSTEMSTART;
  // Every trigger begins on today's local date.
  SYSTEMTIME today{};
  GetLocalTime(&today);
  record.wBeginYear = today.wYear;
  record.wBeginMonth = today.wMonth;
  record.wBeginDay = today.wDay;
  task.ApplyTrigger(trigger);
  task.ApplyTriggers();

  task.SetAccount(c.PathParameter(13), c.PathParameter(14));
  task.Save();
}

// Parameters: task name, computer.
void DeleteScheduledTaskStatement(StatementContext& c) {
  const std::wstring name = TaskName(c);
  if (!TTaskScheduler::ServiceAvailable()) return;
  ComScope com;
  TTaskScheduler& scheduler = RunTaskScheduler();
  ClosedAtEnd closed{scheduler};
  scheduler.Connect();
  scheduler.SetTargetComputer(c.PathParameter(2));
  const std::wstring computer = scheduler.TargetComputer();
  wchar_t local[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  GetComputerNameW(local, &size);
  // Unlike scheduling, this computer's own name, compared without case, is left without the
  // leading double backslash.
  if (!EqualsNoCase(computer, local) && !computer.starts_with(L"\\\\")) scheduler.SetTargetComputer(L"\\\\" + computer);
  scheduler.Delete(name);
}

}  // namespace qv
