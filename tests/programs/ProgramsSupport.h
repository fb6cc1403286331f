// Shared pieces of the program tests: the helper program under names of
// the test's own, setups built on the stand-in stub, scoped environment
// settings and report files.
#pragma once

#include "e2e/SetupSandbox.h"

#include <string>
#include <vector>

namespace qv::test {

// A file of the build's output folder.
std::wstring OutputPath(const std::wstring& name);

// A name no other test of any running test program uses.
std::wstring UniqueName(const std::wstring& stem);

// The helper program (fixtures/QvHelper.cpp) copied to `folder` + `name`;
// processes of their own name keep parallel tests apart.
std::wstring CopyHelper(const std::wstring& folder, const std::wstring& name);

// A setup whose engine is the stand-in stub (StandInStub.cpp).
std::wstring BuildWithStandIns(SetupSandbox& sandbox, const Script& script, const std::wstring& name = L"setup");

// The lines of a UTF-8 file, or one line "<missing>".
std::vector<std::wstring> Lines(const std::wstring& path);
// The same joined with "|".
std::wstring Joined(const std::wstring& path);

// An environment variable set for the scope (setups inherit it), then put back.
class ScopedEnvironment {
public:
  ScopedEnvironment(std::wstring name, const std::wstring& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

// A process started from the test (CreateProcess, no window shown), owned
// and ended with the test.
class HelperProcess {
public:
  explicit HelperProcess(const std::wstring& commandLine);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  HANDLE Handle() const { return process_; }
  // Waits up to `timeoutMs` for its end; false when it still runs.
  bool Ended(DWORD timeoutMs) const;
  DWORD ExitCode() const;

private:
  HANDLE process_ = nullptr;
};

// A process of that executable file name runs.
bool ProcessRunning(const std::wstring& name);

// Ends every process of that executable file name (clean-up of programs a
// test left running on purpose).
void EndProcessesNamed(const std::wstring& name);

}  // namespace qv::test
