// "Check Service" end to end: a setup asks the service manager about a real
// Wine service (tests/fixtures/service) in its stopped and running states,
// and about a service that does not exist, and writes the answers to a file
// the test reads. (Wine's service manager ignores a computer name and always
// answers for this computer, so an unreachable computer cannot be shown here.)
#include "SetupSandbox.h"

#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "native/ActionSupport.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {


std::wstring Unique(const std::wstring& prefix) {
  return prefix + std::to_wstring(GetCurrentProcessId()) + L"t" + std::to_wstring(GetTickCount64() % 1000000);
}

// A service made from the fixture program, stopped and deleted at the end.
class TestService {
public:
  TestService(const std::wstring& name, const std::wstring& program) : name_(name) {
    UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    service_.reset(CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                  (L"\"" + program + L"\"").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  ~TestService() {
    if (!service_) return;
    SERVICE_STATUS status{};
    ControlService(service_.get(), SERVICE_CONTROL_STOP, &status);
    WaitFor(SERVICE_STOPPED);
    DeleteService(service_.get());
  }
  explicit operator bool() const { return static_cast<bool>(service_); }
  bool Start() { return StartServiceW(service_.get(), 0, nullptr) && WaitFor(SERVICE_RUNNING); }
  const std::wstring& Name() const { return name_; }

private:
  // The service manager offers no event for a state change: ask until it is there.
  bool WaitFor(DWORD state) {
    SERVICE_STATUS status{};
    for (int i = 0; i < 200; ++i) {
      if (!QueryServiceStatus(service_.get(), &status)) return false;
      if (status.dwCurrentState == state) return true;
      Sleep(50);
    }
    return false;
  }
  std::wstring name_;
  UniqueService service_;
};

TEST(CheckService, ReportsTheStateOrNotInstalled) {
  SetupSandbox sandbox;
  const std::wstring program = sandbox.Root() + L"service program\\qv_test_service.exe";
  CreateFolders(FolderOf(program));
  ASSERT_TRUE(CopyFileW((std::wstring(QV_OUTPUT_DIR) + L"qv_test_service.exe").c_str(), program.c_str(), FALSE));
  TestService stopped(Unique(L"QvCheckStopped"), program);
  TestService running(Unique(L"QvCheckRunning"), program);
  ASSERT_TRUE(stopped && running);
  ASSERT_TRUE(running.Start());

  struct Case {
    const char* row;
    std::wstring service, computer, expected;
  };
  const Case cases[] = {
      {"stopped service", stopped.Name(), L"", L"STOPPED"},
      {"running service", running.Name(), L"", L"RUNNING"},
      {"service name in another case", UpperCase(running.Name()), L"", L"RUNNING"},
      {"missing service", L"QvNoSuchService" + stopped.Name(), L"", L"NOTINSTALLED"},
      {"empty service name", L"", L"", L"NOTINSTALLED"},
  };
  const std::wstring out = sandbox.Root() + L"states.txt";
  std::vector<Stmt> statements;
  for (size_t i = 0; i < std::size(cases); ++i) {
    statements.push_back({L"Check Service", {cases[i].service, cases[i].computer, L"state" + std::to_wstring(i)}});
    statements.push_back({L"Write to Text File", {out, L"$STATE" + std::to_wstring(i) + L"$", L"FALSE"}});
  }
  const RunResult run = sandbox.Run(sandbox.Build(MakeScript(statements)), L"/s", 120000);
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0u);
  const std::vector<std::wstring> states = ReadUtf8Lines(out);
  ASSERT_EQ(states.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(states[i], cases[i].expected) << cases[i].row;
}

}  // namespace
}  // namespace qv::test
