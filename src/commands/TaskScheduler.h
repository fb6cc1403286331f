// The engine's wrapper of the task scheduler's version 1 interfaces
// (ITaskScheduler, ITask, ITaskTrigger, IPersistFile): one scheduler for the
// run, the tasks it opened by name, and their triggers. A task is a ".job"
// file in the Windows "Tasks" folder, written when the task is saved.
//
// Wine's scheduler takes a task's account but does not keep it; with
// QUORVANE_TASK_ACCOUNT_RECORD naming a file, every account request is also
// recorded there (task, user, whether a password was passed), which is how
// the tests see it. Every other call is exercised against Wine's scheduler.
#pragma once

#include "common/Com.h"
#include "common/Error.h"

#include <windows.h>

#include <mstask.h>

#include <memory>
#include <string>
#include <vector>

namespace qv {

// The wrapper's own failures, and every failing scheduler call (carrying
// the system's message).
class ETaskError : public Error {
public:
  using Error::Error;
};

// Task option flags of the scheduler (TASK_FLAG_...).
enum TaskFlag : DWORD {
  kTaskInteractive = 0x1,
  kTaskDeleteWhenDone = 0x2,
  kTaskDisabled = 0x4,
  kTaskStartOnlyIfIdle = 0x10,
  kTaskKillOnIdleEnd = 0x20,
  kTaskDontStartOnBatteries = 0x40,
  kTaskKillOnBatteries = 0x80,
  kTaskHidden = 0x200,
  kTaskRunIfConnectedToInternet = 0x400,
  kTaskRestartOnIdleResume = 0x800,
  kTaskSystemRequired = 0x1000,
  kTaskRunOnlyIfLoggedOn = 0x2000,
};

// One trigger: its interface and its record, all zero with the size field set.
struct TTrigger {
  ComPtr<ITaskTrigger> trigger;
  TASK_TRIGGER record{};
};

class TTaskItem {
public:
  TTaskItem(std::wstring name, ITask* task);  // takes the reference

  const std::wstring& Name() const { return name_; }
  ITask* Task() const { return task_.p; }
  // Puts a freshly opened interface in place of the held one (takes the reference).
  void Replace(ITask* task);

  void SetWorkingFolder(const std::wstring& folder);
  void SetParameters(const std::wstring& parameters);
  void SetProgram(const std::wstring& program);
  void SetFlags(DWORD flags);
  DWORD Flags() const;
  // Reads the task's triggers from the system.
  void LoadTriggers();
  // Deletes every trigger, from the last.
  void ClearTriggers();
  // A new trigger with a zero record (size field set).
  TTrigger& AddTrigger();
  void ApplyTrigger(TTrigger& trigger);
  void ApplyTriggers();
  // An empty password is passed as none.
  void SetAccount(const std::wstring& user, const std::wstring& password);
  void Save();

private:
  std::wstring name_;
  ComPtr<ITask> task_;
  std::vector<std::unique_ptr<TTrigger>> triggers_;
};

class TTaskScheduler {
public:
  // True when the scheduler service runs or could be started.
  static bool ServiceAvailable();

  // Creates the scheduler object; raises when the service is not available.
  void Connect();
  void SetTargetComputer(const std::wstring& computer);
  std::wstring TargetComputer() const;
  // The task of that name, opened; nullptr when the scheduler has none.
  TTaskItem* Find(const std::wstring& name);
  // A new work item; raises when the wrapper holds the name already.
  TTaskItem& Create(const std::wstring& name);
  // Opens a found task again and reloads its triggers.
  void Reopen(TTaskItem& item);
  void Delete(const std::wstring& name);
  void Close();

private:
  ComPtr<ITaskScheduler> scheduler_;
  std::vector<std::unique_ptr<TTaskItem>> items_;
};

// The one scheduler of the run, created on first use and kept.
TTaskScheduler& RunTaskScheduler();

// Raises ETaskError with the system's message when `hr` failed.
void CheckTask(HRESULT hr, std::wstring_view what);

}  // namespace qv
