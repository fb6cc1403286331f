// "Write Registry": record fields 0 keep flag, 1 root code and machine
// ("2|SERVER"), 2 key, 3 value name, 4 data, 5 type (STRING, INTEGER,
// EXPANDSTRING, APPEND, PREPEND, BINARY). The registry view follows the
// record's bitness mode. The undo entry names the value and every key on the
// path the write creates, deepest first. With the permission override on,
// an existing key's security is taken over for the write and put back.
#include "native/ActionKinds.h"
#include "native/Executor.h"
#include "native/RegistryRoots.h"
#include "native/Security.h"

#include "common/Handles.h"
#include "common/Text.h"

#include <cstdint>
#include <vector>

namespace qv::native {

namespace {

// Data that is not a number for an INTEGER value.
constexpr DWORD kInvalidNumber = 1700;

// Where a write goes: the resolved root, the machine in the form passed to the connection, and
// rootAndMachine, the text stored first in the undo entry.
struct Target {
  RegistryRoot root;
  std::wstring machine;  // as the connection takes it
  std::wstring rootAndMachine;
};

// Splits the field at its first '|'. The part before gives the root through RecordRoot, and the
// part after is the machine as given. For "2|SERVER", RecordRoot sees "2", and rootAndMachine is
// the root handle's value cut to a signed 32-bit number in decimal, then "|SERVER". With no bar,
// the machine is empty and the whole field is the root code.
Target TargetOf(const std::wstring& field) {
  const size_t bar = field.find(L'|');
  const std::wstring given = bar == std::wstring::npos ? L"" : field.substr(bar + 1);
  Target t{RecordRoot(std::wstring_view(field).substr(0, bar)), L"", L""};
  t.rootAndMachine = std::to_wstring(static_cast<int32_t>(reinterpret_cast<uintptr_t>(t.root.key))) + L"|" + given;
  t.machine = RemoteMachineFor(t.root.key, given);
  return t;
}

// Any failure to open for reading counts as absent, so a key that exists but refuses KEY_READ is
// reported as missing.
bool KeyExists(HKEY root, const std::wstring& key, REGSAM view) {
  UniqueKey k;
  return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, k.put()) == ERROR_SUCCESS;
}

// Keys on the path that do not exist yet, deepest first.
Fields MissingKeys(HKEY root, std::wstring key, REGSAM view) {
  // Example: for "A\B\C\" where only A exists, the trailing backslash is dropped, then "A\B\C" and
  // "A\B" are collected and the walk stops at A. If A is missing too, it is added and the walk
  // ends because it has no backslash. An empty key gives an empty list.
  Fields missing;
  while (!key.empty() && key.back() == L'\\') key.pop_back();
  while (!key.empty() && !KeyExists(root, key, view)) {
    missing.push_back(key);
    const size_t slash = key.rfind(L'\\');
    if (slash == std::wstring::npos) break;
    std::wstring parent = key.substr(0, slash);
    if (parent == key) break;
    key = std::move(parent);
  }
  return missing;
}

// Builds a REG_MULTI_SZ block: each item followed by a NUL, then one more NUL. {"x","y"} becomes x
// NUL y NUL NUL, and an empty list becomes a single NUL.
std::vector<wchar_t> MultiString(const std::vector<std::wstring>& items) {
  std::vector<wchar_t> block;
  for (const std::wstring& item : items) {
    block.insert(block.end(), item.begin(), item.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Returns nothing when the value is absent, unreadable or of another type, so APPEND over a plain
// string value starts a fresh list.
std::vector<std::wstring> ReadMultiString(HKEY key, const std::wstring& name) {
  DWORD type = 0, bytes = 0;
  std::vector<std::wstring> items;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_MULTI_SZ)
    return items;
  // Two extra zeroed characters keep a double NUL at the end even when the stored data lacks its
  // terminators, so the loop below stays inside the buffer.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 2, L'\0');
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
    return items;
  for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1) items.emplace_back(p);
  return items;
}

// Ignores spaces and commas, so "0A, ff" gives 0x0A, 0xFF. An odd digit count or a non-hex
// character fails. Empty text succeeds with no bytes.
bool HexBytes(std::wstring_view text, std::vector<BYTE>& bytes) {
  std::wstring digits;
  for (wchar_t c : text)
    if (c != L' ' && c != L',') digits += c;
  if (digits.size() % 2) return false;
  const auto nibble = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = nibble(digits[i]), low = nibble(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return true;
}

DWORD SetValue(HKEY key, const std::wstring& name, DWORD type, const void* data, size_t bytes) {
  return static_cast<DWORD>(
      RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes)));
}

// Gives the RegSetValueExW status, or a local error code for unusable data or a type name that
// matches no branch. String sizes include the terminating NUL.
DWORD WriteValue(HKEY key, const std::wstring& name, const std::wstring& data, const std::wstring& type) {
  const size_t textBytes = (data.size() + 1) * sizeof(wchar_t);
  if (EqualsNoCase(type, L"STRING")) return SetValue(key, name, REG_SZ, data.c_str(), textBytes);
  if (EqualsNoCase(type, L"EXPANDSTRING")) return SetValue(key, name, REG_EXPAND_SZ, data.c_str(), textBytes);
  if (EqualsNoCase(type, L"INTEGER")) {
    const auto number = ParseInt64(data);
    // Accepts -2147483648 to 4294967295. Negatives wrap, so "-1" is stored as 0xFFFFFFFF.
    if (!number || *number < INT32_MIN || *number > UINT32_MAX) return kInvalidNumber;
    const DWORD value = static_cast<DWORD>(*number);
    return SetValue(key, name, REG_DWORD, &value, sizeof(value));
  }
  if (EqualsNoCase(type, L"APPEND") || EqualsNoCase(type, L"PREPEND")) {
    // APPEND and PREPEND rewrite the whole list: the existing items are read, data is added at the
    // end or the front, and the result is stored as REG_MULTI_SZ.
    std::vector<std::wstring> items = ReadMultiString(key, name);
    if (!items.empty() && items.back().empty()) items.pop_back();
    if (EqualsNoCase(type, L"APPEND"))
      items.push_back(data);
    else
      items.insert(items.begin(), data);
    const std::vector<wchar_t> block = MultiString(items);
    return SetValue(key, name, REG_MULTI_SZ, block.data(), block.size() * sizeof(wchar_t));
  }
  if (EqualsNoCase(type, L"BINARY")) {
    std::vector<BYTE> bytes;
    if (!HexBytes(data, bytes)) return ERROR_INVALID_DATA;
    return SetValue(key, name, REG_BINARY, bytes.data(), bytes.size());
  }
  return ERROR_INVALID_PARAMETER;
}

std::wstring ProgressText(const Fields& f) {
  return std::wstring(TargetOf(Field(f, 1)).root.name) + L"\\" + Field(f, 2) + L"\\" + Field(f, 3) + L"\\" + Field(f, 4);
}

ActionResult Perform(TNativeThread& thread, const Fields& fields) {
  const bool keep = IsTrueFlag(Field(fields, 0));
  const Target target = TargetOf(Field(fields, 1));
  const std::wstring& keyPath = Field(fields, 2);
  const std::wstring& name = Field(fields, 3);
  const std::wstring& data = Field(fields, 4);
  const std::wstring& type = Field(fields, 5);
  // The same view flag goes into every open and create here, so the existence checks and the write
  // see one view.
  const REGSAM view = RegistryView(thread.bitness());
  const std::wstring object = std::wstring(target.root.name) + L"\\" + keyPath + L"\\" + name;

  RootConnection connection;
  HKEY root = nullptr;
  bool recorded = false;
  // An existing key's security is opened up for the write (once, on the
  // first attempt that reaches the machine) and put back after it.
  const SecurityPolicy security = SecurityPolicy::From(thread.variables());
  SavedSecurity saved;
  bool overrideTried = false;
  // The lambda keeps its progress in captured locals, so if it runs more than once, a connection
  // made, an override tried or an undo entry recorded is not repeated.
  const ActionResult result = thread.Attempt(
      [&]() -> DWORD {
        if (!root) {
          // A nonzero status ends this attempt; root stays null, so the next run connects again.
          if (LONG status = connection.Connect(target.root.key, target.machine)) return static_cast<DWORD>(status);
          root = connection.get();
        }
        if (security.on && !overrideTried) {
          overrideTried = true;
          saved = OverrideSecurity(security, root, keyPath, view);
        }
        if (!keep && !recorded) {
          // The undo entry goes down before the first change.
          Fields undo = {target.rootAndMachine, keyPath, name};
          // The missing keys must be found before RegCreateKeyExW creates them. If RecordUndo
          // fails, recorded stays false and the next run tries again.
          const Fields missing = MissingKeys(root, keyPath, view);
          undo.insert(undo.end(), missing.begin(), missing.end());
          recorded = thread.RecordUndo(L"Write Registry", undo);
        }
        UniqueKey key;
        // KEY_QUERY_VALUE is needed because APPEND and PREPEND read the existing list through this
        // handle.
        if (LONG status = RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | view,
                                          nullptr, key.put(), nullptr))
          return static_cast<DWORD>(status);
        return WriteValue(key.get(), name, data, type);
      },
      object);
  // Security is put back whatever the result.
  RestoreSecurity(saved);
  if (result != ActionResult::kDone) {
    // An unsuccessful action leaves no undo entry behind.
    if (recorded) thread.DropLastUndo();
    return result;
  }
  thread.Log(L"        < " + std::wstring(target.root.name) + L"\\" + keyPath + L"\\ " + name + L" " + data + L" >");
  return result;
}

}  // namespace

// Registers the action under its name with its progress text and perform functions.
const ActionKind kWriteRegistryAction = {L"Write Registry", ProgressText, Perform};

}  // namespace qv::native
