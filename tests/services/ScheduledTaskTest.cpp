// "Schedule Task" and "Delete Scheduled Task" end to end: setups create,
// rewrite and delete tasks of Wine's task scheduler, and the test reads the
// tasks back through the scheduler's own interfaces. The time parser is
// tested directly: it must not depend on the machine's locale.
#include "SetupSandbox.h"

#include "commands/ScheduledTasks.h"
#include "common/Com.h"
#include "common/Files.h"

#include <windows.h>

#include <mstask.h>

#include <gtest/gtest.h>

#include <optional>

namespace qv::test {
namespace {

// The parser reads hour and minute from a colon-separated time, with optional seconds and an AM/PM
// marker in either case; rows whose expected value is nullopt must be refused. For example, "12:15
// AM" maps to hour 0 and "2:30 PM" to hour 14. "13:00 PM" is refused because a marked hour cannot
// exceed 12, and "14.30" is refused whatever separator the machine's locale uses.
TEST(UsTimeOfDay, ReadsTheUnitedStatesFormatOnly) {
  struct Case {
    const char* row;
    const wchar_t* text;
    std::optional<std::pair<int, int>> expected;
  };
  const Case cases[] = {
      {"24-hour", L"14:30", std::pair{14, 30}},
      {"with seconds", L"07:05:59", std::pair{7, 5}},
      {"afternoon", L"2:30 PM", std::pair{14, 30}},
      {"lower-case marker, no blank", L"2:30pm", std::pair{14, 30}},
      {"noon", L"12:00 PM", std::pair{12, 0}},
      {"midnight", L"12:15 AM", std::pair{0, 15}},
      {"hour and marker", L" 9 AM ", std::pair{9, 0}},
      {"hour alone", L"14", std::nullopt},
      {"hour out of range", L"24:00", std::nullopt},
      {"13 with a marker", L"13:00 PM", std::nullopt},
      {"minute out of range", L"10:60", std::nullopt},
      {"another locale's separator", L"14.30", std::nullopt},
      {"trailing text", L"10:30 tomorrow", std::nullopt},
      {"empty", L"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto time = ParseUsTimeOfDay(c.text);
    // Checking has_value first keeps the loop from dereferencing an empty optional when the parser
    // accepts text that a row expects it to refuse.
    ASSERT_EQ(time.has_value(), c.expected.has_value()) << c.row;
    if (time) {
      EXPECT_EQ(std::pair(time->hour, time->minute), *c.expected) << c.row;
    }
  }
}

// The process id and tick count keep names apart between runs. The static counter keeps two calls
// in the same tick apart, as on the line that makes two account task names in one statement.
std::wstring UniqueTask(const wchar_t* prefix) {
  static int counter = 0;
  return std::wstring(prefix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64() % 1000000) + L"-" + std::to_wstring(++counter);
}

// What the scheduler holds for a task.
struct TaskSeen {
  bool exists = false;
  DWORD flags = 0;
  std::wstring program, parameters, folder;
  std::vector<TASK_TRIGGER> triggers;
};

// Copies a string returned by the scheduler, then frees it with CoTaskMemFree, so the caller holds
// only the std::wstring; a null pointer becomes an empty string.
std::wstring Take(LPWSTR text) {
  std::wstring value = text ? text : L"";
  CoTaskMemFree(text);
  return value;
}

// Returns exists false both when the scheduler cannot be created and when the name cannot be
// activated, so a missing task and an unavailable scheduler read the same.
TaskSeen ReadTask(const std::wstring& name) {
  TaskSeen seen;
  ComScope com;
  ComPtr<ITaskScheduler> scheduler;
  if (FAILED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                              reinterpret_cast<void**>(scheduler.put()))))
    return seen;
  ComPtr<ITask> task;
  if (FAILED(scheduler->Activate(name.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.put())))) return seen;
  seen.exists = true;
  task->GetFlags(&seen.flags);
  LPWSTR text = nullptr;
  if (SUCCEEDED(task->GetApplicationName(&text))) seen.program = Take(text);
  if (SUCCEEDED(task->GetParameters(&text))) seen.parameters = Take(text);
  if (SUCCEEDED(task->GetWorkingDirectory(&text))) seen.folder = Take(text);
  WORD count = 0;
  task->GetTriggerCount(&count);
  for (WORD i = 0; i < count; ++i) {
    ComPtr<ITaskTrigger> trigger;
    // The size field is set before GetTrigger, as the TASK_TRIGGER interface requires. A trigger
    // that cannot be read is skipped, so triggers can end up shorter than the reported count.
    TASK_TRIGGER record{};
    record.cbTriggerSize = sizeof(record);
    if (SUCCEEDED(task->GetTrigger(i, trigger.put())) && SUCCEEDED(trigger->GetTrigger(&record)))
      seen.triggers.push_back(record);
  }
  return seen;
}

// Used for cleanup, so failure to create the scheduler or to delete the task is ignored, and it
// can be called for names that may not exist.
void DeleteTask(const std::wstring& name) {
  ComScope com;
  ComPtr<ITaskScheduler> scheduler;
  if (SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                 reinterpret_cast<void**>(scheduler.put()))))
    scheduler->Delete(name.c_str());
}

struct ScheduleArgs {
  std::wstring startup = L"FALSE", logon = L"FALSE", atTime = L"FALSE", day, time, internet = L"FALSE", options;
};
// Builds a fourteen-parameter "Schedule Task" statement with a fixed program, working folder and
// arguments. Indexes 12 and 13 stay empty here; the account test fills them.
Stmt Schedule(const std::wstring& name, const ScheduleArgs& a) {
  return {L"Schedule Task", {name, L"", a.startup, a.logon, a.atTime, a.day, a.time, a.internet, a.options,
                             L"C:\\Program Files\\Tool\\tool.exe", L"C:\\Program Files\\Tool", L"--run \"x y\"", L"",
                             L""}};
}

// Runs the statements, then writes "done"; true when the script got there.
bool RunSetup(std::vector<Stmt> statements) {
  SetupSandbox sandbox;
  const std::wstring out = sandbox.Root() + L"done.txt";
  // The "done" line goes last, so its file exists only if every earlier statement let the script
  // continue; a statement that ends the script leaves it missing.
  statements.push_back({L"Write to Text File", {out, L"done", L"FALSE"}});
  const RunResult run = sandbox.Run(sandbox.Build(MakeScript(statements)), L"/s", 120000);
  // A timeout fails the test through EXPECT, but the return value still depends only on whether
  // done.txt was written.
  EXPECT_FALSE(run.timedOut);
  return FileExists(out);
}

TEST(ScheduleTask, TriggerAndOptionsFollowTheParameters) {
  // Every trigger is expected to begin on the local date read here, before the run.
  SYSTEMTIME today{};
  GetLocalTime(&today);
  struct Case {
    const char* row;
    ScheduleArgs args;
    WORD type, hour, minute, interval, days;
    DWORD flags;
  };
  // A lower-case "true" does not switch the time trigger on, so the result is a once trigger at
  // 0:00. Start-up takes precedence over a time of day, yet the 9:00 start time is still stored.
  // Weekly and daily triggers carry an interval of 1.
  const Case cases[] = {
      {"weekly on the day named in any case", {.atTime = L"TRUE", .day = L"Every MONDAY morning", .time = L"2:30 PM"},
       TASK_TIME_TRIGGER_WEEKLY, 14, 30, 1, TASK_MONDAY, 0x2000},
      {"daily when no day is named", {.atTime = L"TRUE", .day = L"every day", .time = L"07:05"},
       TASK_TIME_TRIGGER_DAILY, 7, 5, 1, 0, 0x2000},
      {"switch in lower case is off: once at midnight", {.atTime = L"true", .day = L"monday", .time = L"10:00"},
       TASK_TIME_TRIGGER_ONCE, 0, 0, 0, 0, 0x2000},
      {"start-up wins over a time of day", {.startup = L"TRUE", .atTime = L"TRUE", .day = L"friday", .time = L"9:00"},
       TASK_EVENT_TRIGGER_AT_SYSTEMSTART, 9, 0, 0, 0, 0x2000},
      {"at logon, interactive, not only when logged on", {.logon = L"TRUE", .options = L"TRUE|FALSE"},
       TASK_EVENT_TRIGGER_AT_LOGON, 0, 0, 0, 0, 0x1},
      {"only when connected", {.logon = L"TRUE", .internet = L"TRUE", .options = L"FALSE|TRUE"},
       TASK_EVENT_TRIGGER_AT_LOGON, 0, 0, 0, 0, 0x2000 | 0x400},
  };
  std::vector<Stmt> statements;
  std::vector<std::wstring> names;
  // All tasks are scheduled in one setup run, and names are pushed in case order, so names[i]
  // belongs to cases[i].
  for (const Case& c : cases) {
    names.push_back(UniqueTask(L"QvTask"));
    statements.push_back(Schedule(names.back(), c.args));
  }
  ASSERT_TRUE(RunSetup(statements));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const TaskSeen task = ReadTask(names[i]);
    // Deleting before the assertions means a failed assertion still leaves no task behind.
    DeleteTask(names[i]);
    ASSERT_TRUE(task.exists) << c.row;
    EXPECT_EQ(task.program, L"C:\\Program Files\\Tool\\tool.exe") << c.row;
    EXPECT_EQ(task.parameters, L"--run \"x y\"") << c.row;
    EXPECT_EQ(task.folder, L"C:\\Program Files\\Tool") << c.row;
    // Masking with 0x3FFF compares only the flag bits up to 0x2000, so higher bits set by the
    // scheduler cannot fail the comparison.
    EXPECT_EQ(task.flags & 0x3FFF, c.flags) << c.row;
    ASSERT_EQ(task.triggers.size(), 1u) << c.row;
    const TASK_TRIGGER& t = task.triggers[0];
    EXPECT_EQ(t.TriggerType, c.type) << c.row;
    EXPECT_EQ(std::pair(t.wStartHour, t.wStartMinute), std::pair(c.hour, c.minute)) << c.row;
    EXPECT_EQ(std::tuple(t.wBeginYear, t.wBeginMonth, t.wBeginDay), std::tuple(today.wYear, today.wMonth, today.wDay))
        << c.row;
    // Only the trigger union member that matches the type is compared.
    if (c.type == TASK_TIME_TRIGGER_WEEKLY) {
      EXPECT_EQ(t.Type.Weekly.WeeksInterval, c.interval) << c.row;
      EXPECT_EQ(t.Type.Weekly.rgfDaysOfTheWeek, c.days) << c.row;
    }
    if (c.type == TASK_TIME_TRIGGER_DAILY) {
      EXPECT_EQ(t.Type.Daily.DaysInterval, c.interval) << c.row;
    }
  }
}

TEST(ScheduleTask, RunningTwiceLeavesOneTrigger) {
  const std::wstring name = UniqueTask(L"QvTwice");
  const ScheduleArgs daily{.atTime = L"TRUE", .day = L"daily", .time = L"6:00"};
  // The first run schedules the same daily task twice, and the second run replaces it with a logon
  // task. A single logon trigger afterwards shows that each statement rewrites the trigger instead
  // of adding one.
  ASSERT_TRUE(RunSetup({Schedule(name, daily), Schedule(name, daily)}));
  ASSERT_TRUE(RunSetup({Schedule(name, {.logon = L"TRUE"})}));
  const TaskSeen task = ReadTask(name);
  DeleteTask(name);
  ASSERT_TRUE(task.exists);
  ASSERT_EQ(task.triggers.size(), 1u);
  EXPECT_EQ(task.triggers[0].TriggerType, TASK_EVENT_TRIGGER_AT_LOGON);
}

// Wine's scheduler keeps no account: the account requests are read from the
// engine's record (QUORVANE_TASK_ACCOUNT_RECORD).
TEST(ScheduleTask, AccountGoesToTheScheduler) {
  SetupSandbox records;
  const std::wstring record = records.Root() + L"accounts.txt";
  const std::wstring withPassword = UniqueTask(L"QvAccount"), withoutPassword = UniqueTask(L"QvAccount");
  Stmt first = Schedule(withPassword, {.logon = L"TRUE"});
  // Index 12 holds the account and index 13 the password; the second task gets an account without
  // a password.
  first.parameters[12] = L"QVDOMAIN\\task user";
  first.parameters[13] = L"secret";
  Stmt second = Schedule(withoutPassword, {.logon = L"TRUE"});
  second.parameters[12] = L"qvtaskuser";
  // The variable is set only around the run and cleared before any assertion, so later setups in
  // this process write no record.
  SetEnvironmentVariableW(L"QUORVANE_TASK_ACCOUNT_RECORD", record.c_str());
  const bool done = RunSetup({first, second});
  SetEnvironmentVariableW(L"QUORVANE_TASK_ACCOUNT_RECORD", nullptr);
  DeleteTask(withPassword);
  DeleteTask(withoutPassword);
  ASSERT_TRUE(done);
  // Each record line holds the task name, the account, and "(given)" or "(none)"; the password
  // text itself never appears.
  EXPECT_EQ(ReadUtf8Lines(record), (std::vector<std::wstring>{withPassword + L"|QVDOMAIN\\task user|(given)",
                                                                withoutPassword + L"|qvtaskuser|(none)"}));
}

TEST(ScheduleTask, FailuresEndTheScript) {
  struct Case {
    const char* row;
    Stmt statement;
  };
  const Case cases[] = {
      {"time of day in another format", Schedule(UniqueTask(L"QvBadTime"), {.atTime = L"TRUE", .time = L"14.30"})},
      {"deleting a task that does not exist", {L"Delete Scheduled Task", {UniqueTask(L"QvNoSuchTask"), L""}}},
  };
  // Each case runs in its own setup, so one failure cannot hide the other; both must stop the
  // script before "done" is written.
  for (const Case& c : cases) EXPECT_FALSE(RunSetup({c.statement})) << c.row;
}

TEST(DeleteScheduledTask, RemovesTheTask) {
  const std::wstring name = UniqueTask(L"QvDelete");
  ASSERT_TRUE(RunSetup({Schedule(name, {.logon = L"TRUE"})}));
  // The task must exist first, so that its absence afterwards shows the delete statement removed
  // it.
  ASSERT_TRUE(ReadTask(name).exists);
  EXPECT_TRUE(RunSetup({{L"Delete Scheduled Task", {name, L""}}}));
  EXPECT_FALSE(ReadTask(name).exists);
}

}  // namespace
}  // namespace qv::test
