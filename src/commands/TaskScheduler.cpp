/*
 * Wraps the version 1 task scheduler COM interfaces. TTaskScheduler holds the scheduler object and
 * owns one TTaskItem per task it opened or created, and each TTaskItem owns its ITask reference
 * together with a list of TTrigger records. Calls into these interfaces go through CheckTask,
 * which turns a failing HRESULT into an ETaskError carrying the system's message. Connect has to
 * run before the other scheduler methods, which all call through scheduler_. Trigger records are
 * edited in memory and written back with ApplyTrigger or ApplyTriggers, and a task's changes reach
 * its file only when Save runs.
 */
#include "commands/TaskScheduler.h"

#include "common/Handles.h"
#include "common/Text.h"

#include <utility>

namespace qv {

namespace {

// Only the first "%s" is replaced; a text without one comes back unchanged.
std::wstring Replace(std::wstring text, std::wstring_view name) {
  const size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, name);
  return text;
}

// The test seam for the account: Wine's scheduler accepts the account but
// keeps it nowhere, so with QUORVANE_TASK_ACCOUNT_RECORD naming a file each
// request is also appended there as "task|user|(given)" or "task|user|(none)"
// (the password itself is never written).
void RecordAccount(const std::wstring& task, const std::wstring& user, bool password) {
  wchar_t path[MAX_PATH * 2] = {};
  // An unset or empty variable turns recording off.
  if (!GetEnvironmentVariableW(L"QUORVANE_TASK_ACCOUNT_RECORD", path, MAX_PATH * 2) || !*path) return;
  // One line per request, UTF-8, ended with CR LF.
  const std::string line = WideToUtf8(task + L"|" + user + (password ? L"|(given)" : L"|(none)")) + "\r\n";
  // Append access with OPEN_ALWAYS creates the file on the first request and adds to its end
  // afterwards; the sharing flags let other processes keep it open meanwhile.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void CheckTask(HRESULT hr, std::wstring_view what) {
  if (FAILED(hr)) {
    std::wstring message = SystemMessage(static_cast<DWORD>(hr));
    if (message.empty()) message = L"Error 0x" + std::to_wstring(static_cast<unsigned long>(hr));
    // The HRESULT travels in the error as a DWORD, so callers can test the code itself.
    throw ETaskError(std::wstring(what) + L": " + message, static_cast<DWORD>(hr));
  }
}

// The item takes over the caller's reference without adding one.
TTaskItem::TTaskItem(std::wstring name, ITask* task) : name_(std::move(name)) { task_.p = task; }

void TTaskItem::Replace(ITask* task) {
  // The loaded triggers came from the old interface, so they are dropped before it is released.
  triggers_.clear();
  if (task_.p) task_.p->Release();
  task_.p = task;
}

void TTaskItem::SetWorkingFolder(const std::wstring& folder) {
  CheckTask(task_->SetWorkingDirectory(folder.c_str()), L"Setting the working folder of " + name_);
}
void TTaskItem::SetParameters(const std::wstring& parameters) {
  CheckTask(task_->SetParameters(parameters.c_str()), L"Setting the parameters of " + name_);
}
void TTaskItem::SetProgram(const std::wstring& program) {
  CheckTask(task_->SetApplicationName(program.c_str()), L"Setting the program of " + name_);
}
void TTaskItem::SetFlags(DWORD flags) { CheckTask(task_->SetFlags(flags), L"Setting the options of " + name_); }
DWORD TTaskItem::Flags() const {
  DWORD flags = 0;
  CheckTask(task_->GetFlags(&flags), L"Reading the options of " + name_);
  return flags;
}

void TTaskItem::LoadTriggers() {
  triggers_.clear();
  WORD count = 0;
  CheckTask(task_->GetTriggerCount(&count), L"Counting the triggers of " + name_);
  for (WORD i = 0; i < count; ++i) {
    auto trigger = std::make_unique<TTrigger>();
    CheckTask(task_->GetTrigger(i, trigger->trigger.put()), L"Reading a trigger of " + name_);
    // The size field must be set before GetTrigger, which fills a TASK_TRIGGER of that size.
    trigger->record.cbTriggerSize = sizeof(TASK_TRIGGER);
    CheckTask(trigger->trigger->GetTrigger(&trigger->record), L"Reading a trigger of " + name_);
    triggers_.push_back(std::move(trigger));
  }
}

void TTaskItem::ClearTriggers() {
  WORD count = 0;
  CheckTask(task_->GetTriggerCount(&count), L"Counting the triggers of " + name_);
  // The count is read first; deleting from the last index down keeps the remaining indices valid,
  // which deleting from 0 upwards would shift.
  triggers_.clear();
  for (WORD i = count; i > 0; --i) CheckTask(task_->DeleteTrigger(i - 1), L"Deleting a trigger of " + name_);
}

TTrigger& TTaskItem::AddTrigger() {
  auto trigger = std::make_unique<TTrigger>();
  WORD index = 0;
  CheckTask(task_->CreateTrigger(&index, trigger->trigger.put()), L"Creating a trigger of " + name_);
  // The record starts zeroed; the caller fills it and writes it with ApplyTrigger or
  // ApplyTriggers.
  trigger->record.cbTriggerSize = sizeof(TASK_TRIGGER);
  triggers_.push_back(std::move(trigger));
  return *triggers_.back();
}

void TTaskItem::ApplyTrigger(TTrigger& trigger) {
  CheckTask(trigger.trigger->SetTrigger(&trigger.record), L"Setting a trigger of " + name_);
}

void TTaskItem::ApplyTriggers() {
  for (auto& trigger : triggers_) ApplyTrigger(*trigger);
}

void TTaskItem::SetAccount(const std::wstring& user, const std::wstring& password) {
  // The request is recorded before the call, so it appears even when the scheduler refuses the
  // account.
  RecordAccount(name_, user, !password.empty());
  CheckTask(task_->SetAccountInformation(user.c_str(), password.empty() ? nullptr : password.c_str()),
            L"Setting the account of " + name_);
}

void TTaskItem::Save() {
  ComPtr<IPersistFile> file;
  CheckTask(task_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put())), L"Saving " + name_);
  // A null name with TRUE saves to the task's own file and keeps it as the current one.
  CheckTask(file->Save(nullptr, TRUE), L"Saving " + name_);
}

bool TTaskScheduler::ServiceAvailable() {
  // True when the service is already running or when it can be started now.
  UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  UniqueService service(OpenServiceW(manager.get(), L"Schedule", SERVICE_QUERY_STATUS | SERVICE_START));
  // When query and start rights together are refused, the service is opened with start rights
  // only; the status query then fails and a start is tried.
  if (!service) service.reset(OpenServiceW(manager.get(), L"Schedule", SERVICE_START));
  if (!service) return false;
  SERVICE_STATUS status{};
  if (QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING) return true;
  // A start that fails because the service already runs also counts as available.
  return StartServiceW(service.get(), 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
}

void TTaskScheduler::Connect() {
  if (!ServiceAvailable()) throw ETaskError(L"Task Scheduler service is not running.");
  // Close runs only after the service check passes, so a failed Connect leaves the previous
  // scheduler in place.
  Close();
  CheckTask(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                             reinterpret_cast<void**>(scheduler_.put())),
            L"Connecting to the task scheduler");
}

void TTaskScheduler::SetTargetComputer(const std::wstring& computer) {
  // An empty name is passed as null, which selects the local computer.
  CheckTask(scheduler_->SetTargetComputer(computer.empty() ? nullptr : computer.c_str()),
            L"Choosing the computer " + computer);
}

std::wstring TTaskScheduler::TargetComputer() const {
  LPWSTR name = nullptr;
  CheckTask(scheduler_->GetTargetComputer(&name), L"Reading the task scheduler's computer");
  std::wstring text = name ? name : L"";
  // The name comes from COM memory and is freed here after being copied.
  CoTaskMemFree(name);
  return text;
}

TTaskItem* TTaskScheduler::Find(const std::wstring& name) {
  ITask* task = nullptr;
  // Activate is asked first, so a task the wrapper still holds but the system no longer has gives
  // nullptr.
  if (FAILED(scheduler_->Activate(name.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(&task))) || !task)
    return nullptr;
  for (auto& item : items_)
    if (EqualsNoCase(item->Name(), name)) {
      task->Release();
      return item.get();
    }
  items_.push_back(std::make_unique<TTaskItem>(name, task));
  return items_.back().get();
}

TTaskItem& TTaskScheduler::Create(const std::wstring& name) {
  for (auto& item : items_)
    if (EqualsNoCase(item->Name(), name)) throw ETaskError(Replace(L"Task with the name \"%s\" already exists.", name));
  ITask* task = nullptr;
  CheckTask(scheduler_->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(&task)),
            L"Creating the task " + name);
  items_.push_back(std::make_unique<TTaskItem>(name, task));
  TTaskItem& item = *items_.back();
  // A new task starts with exactly these two battery flags.
  item.SetFlags(kTaskDontStartOnBatteries | kTaskKillOnBatteries);
  return item;
}

void TTaskScheduler::Reopen(TTaskItem& item) {
  ITask* task = nullptr;
  if (FAILED(scheduler_->Activate(item.Name().c_str(), IID_ITask, reinterpret_cast<IUnknown**>(&task))) || !task)
    throw ETaskError(Replace(L"Could not activate \"%s\" task.", item.Name()));
  item.Replace(task);
  item.LoadTriggers();
}

void TTaskScheduler::Delete(const std::wstring& name) {
  CheckTask(scheduler_->Delete(name.c_str()), L"Deleting the task " + name);
  // Held items are dropped only after the scheduler deleted the task, matching the name without
  // regard to case.
  std::erase_if(items_, [&](const auto& item) { return EqualsNoCase(item->Name(), name); });
}

void TTaskScheduler::Close() {
  // Items are cleared first, so their task interfaces are released before the scheduler.
  items_.clear();
  if (scheduler_.p) scheduler_.p->Release();
  scheduler_.p = nullptr;
}

TTaskScheduler& RunTaskScheduler() {
  // Created on the first call and kept for the rest of the run.
  static TTaskScheduler scheduler;
  return scheduler;
}

}  // namespace qv
