// "Schedule Task" and "Delete Scheduled Task": a task of the system's task
// scheduler that runs a program at start-up, at logon, daily or weekly,
// through the run's TTaskScheduler.
#pragma once

#include <optional>
#include <string_view>

namespace qv {

struct StatementContext;

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
};

// A time of day in the English (United States) format, whatever the
// machine's locale: "14:30", "14:30:15", "2:30 PM", "2:30:15 pm", "2 PM".
// Nothing for a text that is not such a time.
std::optional<TimeOfDay> ParseUsTimeOfDay(std::wstring_view text);

void ScheduleTaskStatement(StatementContext& c);
void DeleteScheduledTaskStatement(StatementContext& c);

}  // namespace qv
