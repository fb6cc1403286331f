#include "commands/RegistryCommands.h"

#include "bootstrap/TraceLog.h"
#include "commands/RegistryText.h"
#include "commands/StringCommands.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "interpreter/Expansion.h"
#include "interpreter/Progress.h"
#include "interpreter/Statements.h"
#include "native/RegistryRoots.h"
#include "native/Security.h"

#include <vector>

namespace qv {

using native::CurrentRegistryView;
using native::RegistryRoot;
using native::RemoteMachineFor;
using native::RootConnection;
using native::RootOfCode;

namespace {

// A value that grows while it is read is asked for again, a few times.
constexpr int kReadAttempts = 8;
// Names longer than this are no registry names.
constexpr size_t kMaxNameUnits = size_t{1} << 20;

// Parameter 1 of the reading statements: the result variable as written,
// then after the first "|" the other computer's name, expanded.
struct ResultTarget {
  std::wstring result;
  std::wstring machine;
};

ResultTarget ResultTargetOf(const StatementContext& c) {
  const std::wstring text = c.Parameter(1);
  const size_t bar = text.find(L'|');
  if (bar == std::wstring::npos) return {text, L""};
  return {text.substr(0, bar), c.variables.Expand(text.substr(bar + 1))};
}

// The key a reading statement names, open for reading, or the marker that
// says why it is not.
struct OpenedKey {
  RootConnection connection;
  UniqueKey key;
  std::wstring_view failure;  // empty when the key is open
};

void OpenForReading(int32_t code, const std::wstring& machine, const std::wstring& path, OpenedKey& opened) {
  const std::optional<RegistryRoot> root = RootOfCode(code);
  if (!root) {
    opened.failure = kNoKey;
    return;
  }
  if (opened.connection.Connect(root->key, RemoteMachineFor(root->key, machine)) != ERROR_SUCCESS) {
    opened.failure = kNoComputer;
    return;
  }
  if (RegOpenKeyExW(opened.connection.get(), path.c_str(), 0, KEY_READ | CurrentRegistryView(), opened.key.put()) !=
      ERROR_SUCCESS)
    opened.failure = kNoKey;
}

// What a reading found: the value's text, or a marker.
struct Reading {
  std::wstring text;
  bool marker = false;
};

Reading Marker(std::wstring_view marker) { return {std::wstring(marker), true}; }

// The whole of a value, however long: asked for its size, then read, again
// while it grows in between.
Reading ReadValue(HKEY key, const std::wstring& name) {
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kReadAttempts) return Marker(kReadError);
    DWORD size = static_cast<DWORD>(data.size());
    const LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    if (status == ERROR_FILE_NOT_FOUND) return Marker(kNoValue);
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data.empty() && size > 0)) {
      data.resize(size);
      continue;
    }
    if (status != ERROR_SUCCESS) return Marker(kReadError);
    data.resize(size);
    break;
  }
  if (std::optional<std::wstring> text = RegistryDataText(type, data)) return {std::move(*text), false};
  return Marker(kUnknownType);
}

// Read Registry and Check Registry differ only in what a marker becomes.
void ReadOrCheck(StatementContext& c, bool keepMarkers) {
  const ResultTarget target = ResultTargetOf(c);
  const int32_t code = IntegerParameter(c, 2);
  const std::wstring path = c.PathParameter(3);
  const std::wstring name = c.PathParameter(4);
  if (target.result.empty()) return;
  c.CreateResult(target.result);

  OpenedKey opened;
  OpenForReading(code, target.machine, path, opened);
  const Reading reading = opened.failure.empty() ? ReadValue(opened.key.get(), name) : Marker(opened.failure);
  c.SetResult(target.result, reading.marker && !keepMarkers ? std::wstring() : reading.text);
}

// The subkey or value names of a key, in the registry's order; nothing when
// the listing fails part of the way.
std::optional<std::vector<std::wstring>> ListNames(HKEY key, bool subkeys) {
  std::vector<std::wstring> names;
  std::vector<wchar_t> buffer(subkeys ? 256 : 16384);
  for (DWORD index = 0;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    const LONG status = subkeys ? RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
                                : RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return names;
    if (status == ERROR_MORE_DATA && buffer.size() < kMaxNameUnits) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    names.emplace_back(buffer.data(), length);
    if (!subkeys && names.back().empty()) names.back() = L"(Default)";
    ++index;
  }
}

bool IsMissing(LONG status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// Keys are opened with the rights the change needs and no more, so that a
// key which lets the user delete but not, say, read its security still goes.
constexpr REGSAM kEmptyKey = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | DELETE;
constexpr REGSAM kDeleteValue = KEY_QUERY_VALUE | KEY_SET_VALUE;

// The key with its values and subkeys. The key is opened (in the view) to
// empty it, then deleted itself, which needs its own delete right.
LONG DeleteKeyTree(HKEY root, const std::wstring& path, REGSAM view) {
  UniqueKey key;
  if (const LONG status = RegOpenKeyExW(root, path.c_str(), 0, kEmptyKey | view, key.put()))
    return status;
  if (const LONG status = RegDeleteTreeW(key.get(), nullptr)) return status;
  key.reset();
  return RegDeleteKeyExW(root, path.c_str(), view, 0);
}

LONG DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM view) {
  UniqueKey key;
  if (const LONG status = RegOpenKeyExW(root, path.c_str(), 0, kDeleteValue | view, key.put())) return status;
  return RegDeleteValueW(key.get(), name.c_str());
}

// Room for the expansion of one environment reference; a longer value is
// read whole all the same.
constexpr DWORD kEnvironmentBuffer = 266240;

std::wstring ExpandReference(const std::wstring& reference) {
  std::wstring buffer(kEnvironmentBuffer, L'\0');
  for (;;) {
    const DWORD needed = ExpandEnvironmentStringsW(reference.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (needed == 0) return reference;
    if (needed <= buffer.size()) {
      buffer.resize(needed - 1);
      return buffer;
    }
    buffer.resize(needed);
  }
}

}  // namespace

void ReadRegistryStatement(StatementContext& c) { ReadOrCheck(c, false); }

void CheckRegistryStatement(StatementContext& c) { ReadOrCheck(c, true); }

void FindAllRegistryStatement(StatementContext& c) {
  const ResultTarget target = ResultTargetOf(c);
  const int32_t code = IntegerParameter(c, 2);
  const std::wstring path = c.PathParameter(3);
  const bool subkeys = IsTrueFlag(c.ValueParameter(4));
  if (target.result.empty()) return;
  c.CreateResult(target.result);

  OpenedKey opened;
  OpenForReading(code, target.machine, path, opened);
  std::wstring text;
  if (opened.failure.empty())
    if (const auto names = ListNames(opened.key.get(), subkeys))
      for (const std::wstring& name : *names) {
        if (&name != &names->front()) text += kNewlineToken;
        text += name;
      }
  c.SetResult(target.result, text);
}

void DeleteRegistryStatement(StatementContext& c) {
  const std::wstring first = c.Parameter(1);
  const size_t bar = first.find(L'|');
  const int32_t code = IntegerText(c.variables.Expand(first.substr(0, bar)));
  std::wstring path = c.PathParameter(2);
  const std::wstring name = c.PathParameter(3);
  const bool wholeKey = IsTrueFlag(c.ValueParameter(4));

  const std::optional<RegistryRoot> root = RootOfCode(code);
  if (!root) {
    Trace().Write(L"      Delete Registry: no registry root has the code " + std::to_wstring(code));
    return;
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  if (wholeKey && path.empty()) {
    // An empty key path names the root itself, which is never deleted.
    const std::wstring refusal =
        L"Delete Registry refused to delete " + std::wstring(root->name) + L": the key path is empty";
    Trace().Write(L"      " + refusal);
    ReportLastError(c, refusal);
    return;
  }
  const std::wstring machine =
      bar == std::wstring::npos ? L"" : RemoteMachineFor(root->key, c.variables.Expand(first.substr(bar + 1)));
  RootConnection connection;
  if (connection.Connect(root->key, machine) != ERROR_SUCCESS) return;

  const REGSAM view = CurrentRegistryView();
  // A root's own security is never taken over, not even for one of its values.
  native::SavedSecurity saved;
  if (!path.empty())
    saved = native::OverrideSecurity(native::SecurityPolicy::From(c.variables), connection.get(), path, view);
  const LONG status = wholeKey ? DeleteKeyTree(connection.get(), path, view) : DeleteValue(connection.get(), path, name, view);
  // A key that is gone takes its security with it; one that is left gets
  // its own back.
  native::RestoreSecurity(saved);
  if (status != ERROR_SUCCESS && !IsMissing(status))
    Trace().Write(L"      Delete Registry: " + std::wstring(root->name) + L"\\" + path + (wholeKey ? L"" : L"\\" + name) +
                  L" not deleted (error " + std::to_wstring(status) + L")");
}

void GetEnvironmentStatement(StatementContext& c) {
  const std::wstring name = c.ValueParameter(1);
  const std::wstring result = ReadVariableName(c.Parameter(2));
  std::wstring text;
  if (name.empty()) {
    wchar_t* block = GetEnvironmentStringsW();
    text = EnvironmentBlockText(block);
    if (block) FreeEnvironmentStringsW(block);
  } else {
    text = ExpandReference(L"%" + name + L"%");
  }
  if (result.empty()) return;
  c.CreateResult(result);
  c.variables.Set(result, text, c.Source());
}

}  // namespace qv
