// "Check Service": the current state of a service as the service control
// manager of this or another computer reports it.
#pragma once

#include <string>

namespace qv {

struct StatementContext;

// The state name ("STOPPED", "RUNNING", ...), or "NOTINSTALLED" when the
// manager or the service cannot be opened or queried. An empty computer
// means this computer.
std::wstring QueryServiceStateName(const std::wstring& service, const std::wstring& computer);

void CheckServiceStatement(StatementContext& c);

}  // namespace qv
