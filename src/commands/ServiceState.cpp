/*
 * Reads a service's current state from the service control manager of this computer, or of a named
 * one, and reports it as a fixed upper-case name. Failing to open the manager, to open the service
 * or to query it gives "NOTINSTALLED", as does any state the switch does not know.
 */
#include "commands/ServiceState.h"

#include "common/Handles.h"
#include "interpreter/Statements.h"

#include <windows.h>

namespace qv {

namespace {

const wchar_t* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return L"STOPPED";
    case SERVICE_START_PENDING: return L"STARTING";
    case SERVICE_STOP_PENDING: return L"STOPPING";
    case SERVICE_RUNNING: return L"RUNNING";
    case SERVICE_CONTINUE_PENDING: return L"CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return L"PAUSE_PENDING";
    case SERVICE_PAUSED: return L"PAUSED";
    default: return L"NOTINSTALLED";
  }
}

}  // namespace

std::wstring QueryServiceStateName(const std::wstring& service, const std::wstring& computer) {
  // Asks only for connect and query-status access. The UniqueService wrappers close the handles on
  // every return.
  UniqueService manager(OpenSCManagerW(computer.empty() ? nullptr : computer.c_str(), nullptr, SC_MANAGER_CONNECT));
  if (!manager) return L"NOTINSTALLED";
  UniqueService handle(OpenServiceW(manager.get(), service.c_str(), SERVICE_QUERY_STATUS));
  if (!handle) return L"NOTINSTALLED";
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(handle.get(), &status)) return L"NOTINSTALLED";
  return StateName(status.dwCurrentState);
}

// Parameters: service name (value), computer (value), result (plain name).
void CheckServiceStatement(StatementContext& c) {
  const std::wstring service = c.ValueParameter(1);
  const std::wstring computer = c.ValueParameter(2);
  const std::wstring result = c.Parameter(3);
  // An empty service name skips the query entirely.
  c.SetResult(result, service.empty() ? L"NOTINSTALLED" : QueryServiceStateName(service, computer));
}

}  // namespace qv
