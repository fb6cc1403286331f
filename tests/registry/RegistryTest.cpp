// The registry and environment statements end to end: setups run under Wine
// read, list and delete keys the tests make in both registry views (through
// the API, so that multi-strings and expandable strings are stored exactly),
// on this computer and through a connection to it by its name, and write
// what they found into one report file per case.
#include "e2e/SetupSandbox.h"

#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

namespace qv::test {
namespace {

struct Data {
  DWORD type;
  std::vector<BYTE> bytes;
};

// Copies exactly `size` bytes with no terminator added: Bytes(REG_BINARY, "\x01\xAB", 2) stores
// two bytes, and a size of 0 stores an empty value.
Data Bytes(DWORD type, const void* data, size_t size) {
  const auto* p = static_cast<const BYTE*>(data);
  return {type, std::vector<BYTE>(p, p + size)};
}
// The stored size counts the terminating NUL, so "abc" becomes 4 wide characters, 8 bytes.
Data Sz(const std::wstring& text, DWORD type = REG_SZ) {
  return Bytes(type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}
// Each item gets its own NUL and the block one more, so {"a", "b"} becomes a\0b\0\0 (10 bytes) and
// {} becomes a single \0. An empty item inside the list yields an early double NUL, which the
// LongList row relies on.
Data Multi(const std::vector<std::wstring>& items) {
  std::wstring block;
  for (const std::wstring& item : items) block += item + L'\0';
  block += L'\0';
  return Bytes(REG_MULTI_SZ, block.data(), block.size() * sizeof(wchar_t));
}
// Stores the number's bytes in the machine's own order, 4 bytes for REG_DWORD and 8 for REG_QWORD.
Data Dword(uint32_t value) { return Bytes(REG_DWORD, &value, sizeof(value)); }
Data Qword(uint64_t value) { return Bytes(REG_QWORD, &value, sizeof(value)); }

// The views are chosen through the access mask. The HKEY_CURRENT_USER calls pass 0 instead and
// take the process's default.
constexpr REGSAM k64 = KEY_WOW64_64KEY;
constexpr REGSAM k32 = KEY_WOW64_32KEY;

// A subtree of the test's own, "Software\QuorvaneTest-<pid>-<n>", under
// HKEY_LOCAL_MACHINE in both views and under HKEY_CURRENT_USER; all of it
// is removed at the end.
struct TestKeys {
  // Relative to each root, so the same text names the test's key under HKEY_LOCAL_MACHINE in
  // either view and under HKEY_CURRENT_USER.
  std::wstring path;
  TestKeys() {
    // The process id keeps separate test processes apart. The static counter gives each TestKeys
    // in one process its own path, as in the override test, which makes one per case.
    static std::atomic<int> counter{0};
    path = L"Software\\QuorvaneTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
  }
  // All three places are tried, even ones never written. Remove returns quietly when the key
  // cannot be opened.
  ~TestKeys() {
    Remove(HKEY_LOCAL_MACHINE, k64);
    Remove(HKEY_LOCAL_MACHINE, k32);
    Remove(HKEY_CURRENT_USER, 0);
  }
  // RegDeleteTreeW with a null subkey empties the open key but leaves the key itself. Our handle
  // is closed before RegDeleteKeyExW removes the now empty key in the same view.
  void Remove(HKEY root, REGSAM view) const {
    UniqueKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, key.put()) != ERROR_SUCCESS) return;
    RegDeleteTreeW(key.get(), nullptr);
    key.reset();
    RegDeleteKeyExW(root, path.c_str(), view, 0);
  }
  // `sub` below the test's key: created, and `name` set when given.
  void Put(HKEY root, REGSAM view, const std::wstring& sub, const wchar_t* name = nullptr, const Data& data = {}) const {
    // RegCreateKeyExW also creates the missing keys above `sub`, so the first Put makes the test's
    // own key. It opens a key that already exists and keeps its values.
    UniqueKey key;
    // An ASSERT inside this void helper ends only Put, not the test; the failure is still
    // recorded.
    ASSERT_EQ(RegCreateKeyExW(root, (path + L"\\" + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    // A null name only creates the key. An empty name sets the key's default value.
    if (name) {
      ASSERT_EQ(RegSetValueExW(key.get(), name, 0, data.type, data.bytes.data(), static_cast<DWORD>(data.bytes.size())),
                ERROR_SUCCESS);
    }
  }
  // False for any failure to open, not only for a key that is missing.
  bool HasKey(HKEY root, REGSAM view, const std::wstring& sub) const {
    UniqueKey key;
    return RegOpenKeyExW(root, (path + L"\\" + sub).c_str(), 0, KEY_QUERY_VALUE | view, key.put()) == ERROR_SUCCESS;
  }
  // An empty `name` asks for the default value, which counts as missing until something has been
  // stored in it.
  bool HasValue(HKEY root, REGSAM view, const std::wstring& sub, const wchar_t* name) const {
    UniqueKey key;
    return RegOpenKeyExW(root, (path + L"\\" + sub).c_str(), 0, KEY_QUERY_VALUE | view, key.put()) == ERROR_SUCCESS &&
           RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }
};

// Gives an empty string when the name cannot be read; the first test asserts against that.
std::wstring ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? name : L"";
}

// Used as a computer name that the reading, listing and deleting statements must fail to reach.
constexpr const wchar_t* kNoSuchComputer = L"NO-SUCH-COMPUTER-QV";

// Gives the three parameters {FALSE, FALSE, TRUE} for x64 mode and {TRUE, FALSE, FALSE} for Win32
// mode.
Stmt Mode(bool x64) {
  return {L"Set 64 Bit Mode", {x64 ? L"FALSE" : L"TRUE", L"FALSE", x64 ? L"TRUE" : L"FALSE"}};
}
// Writes the expanded `value` (a "$NAME$" reference) into its own file.
Stmt Report(const std::wstring& file, const std::wstring& value) {
  return {L"Write to Text File", {file, value, L"FALSE"}};
}

// A report file's text: what the statement wrote, with "$NEWLINE$" as the
// line break it expands to; "<no report>" when the file was not written.
std::wstring Reported(const std::wstring& file) {
  // The placeholder cannot match any expected report, so a statement that never wrote stays
  // visible; the run-ending test checks for it.
  if (!FileExists(file)) return L"<no report>";
  std::string bytes = ReadWholeFile(file);
  // Drops a UTF-8 byte order mark and one trailing CRLF, so that only the value is compared. A
  // value that ends in its own line break loses only that one CRLF.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
  return Utf8ToWide(bytes);
}
// Expected texts are written with $NEWLINE$ and compared after expansion, since the report holds
// the expanded break. Replacing is case-insensitive.
std::wstring Breaks(std::wstring text) { return ReplaceAllNoCase(text, L"$NEWLINE$", L"\r\n"); }

// Repeated(L"sixty-four ", 10000) gives 11 × 10000 = 110,000 characters.
std::wstring Repeated(const std::wstring& part, size_t times) {
  std::wstring text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

// Two uppercase digits per byte, high nibble first: {0x01, 0xAB} gives "01AB", and no bytes give
// "". This is the form Check Registry is expected to give for binary data.
std::wstring Hex(const std::vector<BYTE>& bytes) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  for (const BYTE b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}
// Byte i is i * step cut to 8 bits, so step 7 and step 3 give the two views different data of
// different lengths.
std::vector<BYTE> Pattern(size_t size, BYTE step) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * step);
  return bytes;
}

// One value name stored in each view with data that tells the views apart
// (nothing: the view lacks the value), and what Check Registry gives for it
// in x64 and in Win32 mode. For a marker Read Registry gives the empty text.
struct TypeRow {
  // Label shown through SCOPED_TRACE; it appears twice, once for each mode.
  const char* row;
  // An empty name is the key's default value.
  const wchar_t* name;
  // std::nullopt leaves the value out of that view.
  std::optional<Data> data64, data32;
  std::wstring text64, text32;
  // True when the expected text is a marker of Check Registry; Read Registry must then give the
  // empty text.
  bool marker64 = false, marker32 = false;
};

// Where a reading looks: the computer, the root and the key; the value is
// "Text", which holds "sixty-four" in the 64-bit view of "Values".
struct PlaceCase {
  const char* row;
  // Chooses the mode set before both readings.
  bool x64;
  std::wstring computer;  // "|" and this after the result variable; empty: none
  // Root code as text. The values are stored under HKEY_LOCAL_MACHINE and read with "2"; "1"
  // reaches the HKEY_CURRENT_USER copy, whose text is "current user".
  std::wstring root;
  std::wstring key;   // below the test's key
  std::wstring name;
  // Expected Check Registry text, with $NEWLINE$ for line breaks. Read Registry must give the
  // same, or the empty text when `marker` is set.
  std::wstring checked;
  bool marker = false;
};

// Every value type in both views, the markers of Check Registry against the
// empty text of Read Registry, values far beyond any fixed buffer, and the
// other computer reached by this computer's own name.
TEST(RegistryStatements, ReadAndCheckGiveEveryTypeInEitherView) {
  // 110,000 characters each, far past any fixed buffer.
  const std::wstring long64 = Repeated(L"sixty-four ", 10000), long32 = Repeated(L"thirty-two ", 10000);
  // 40,000 and 50,000 bytes come out as 80,000 and 100,000 hex digits.
  const std::vector<BYTE> bytes64 = Pattern(40000, 7), bytes32 = Pattern(50000, 3);
  const std::wstring item = Repeated(L"m", 30000);
  // 0xFFFFFFFF must come out signed as "-1". Quad and Nothing have no text form and give the
  // UNKNOWN$TYPE marker. Only32 is missing in the 64-bit view, so x64 mode gives NO$VALUE. The
  // 64-bit LongList stops at its empty string, so "after an empty string" never shows.
  const TypeRow types[] = {
      {"default value", L"", Sz(L"default 64"), Sz(L"default 32"), L"default 64", L"default 32"},
      {"string", L"Text", Sz(L"sixty-four"), Sz(L"thirty-two"), L"sixty-four", L"thirty-two"},
      {"expandable string, as stored", L"Expand", Sz(L"%SystemRoot%\\64", REG_EXPAND_SZ),
       Sz(L"%SystemRoot%\\32", REG_EXPAND_SZ), L"%SystemRoot%\\64", L"%SystemRoot%\\32"},
      {"32-bit number, signed", L"Number", Dword(0xFFFFFFFF), Dword(32), L"-1", L"32"},
      {"binary", L"Bytes", Bytes(REG_BINARY, "\x01\xAB", 2), Bytes(REG_BINARY, "\x32", 1), L"01AB", L"32"},
      {"binary without bytes", L"NoBytes", Bytes(REG_BINARY, "", 0), Bytes(REG_BINARY, "", 0), L"", L""},
      {"multi-string", L"List", Multi({L"a", L"b"}), Multi({L"c"}), L"a$NEWLINE$b", L"c"},
      {"multi-string without strings", L"NoList", Multi({}), Multi({}), L"", L""},
      {"64-bit number: no text form", L"Quad", Qword(0x100000002ull), Qword(32), L"UNKNOWN$TYPE", L"UNKNOWN$TYPE",
       true, true},
      {"no type", L"Nothing", Bytes(REG_NONE, "\x01", 1), Bytes(REG_NONE, "", 0), L"UNKNOWN$TYPE", L"UNKNOWN$TYPE",
       true, true},
      {"110,000 characters", L"LongText", Sz(long64), Sz(long32), long64, long32},
      {"40,000 and 50,000 bytes", L"LongBytes", Bytes(REG_BINARY, bytes64.data(), bytes64.size()),
       Bytes(REG_BINARY, bytes32.data(), bytes32.size()), Hex(bytes64), Hex(bytes32)},
      {"multi-string of 30,000 characters, ending at its empty string", L"LongList",
       Multi({item, L"", L"after an empty string"}), Multi({L"x", item}), item, L"x$NEWLINE$" + item},
      {"a value only the 32-bit view has", L"Only32", std::nullopt, Dword(32), L"NO$VALUE", L"32", true, false},
  };
  // An empty name would leave the by-name rows with no "|" suffix, so they would quietly read this
  // computer the plain way.
  const std::wstring computer = ComputerName();
  ASSERT_FALSE(computer.empty());
  // "\\\\" + computer puts two backslashes before the name. "$HOST$" is expanded from the variable
  // set by the script's first statement.
  const PlaceCase places[] = {
      {"missing value", true, L"", L"2", L"Values", L"Missing", L"NO$VALUE", true},
      {"key without values, default value", true, L"", L"2", L"Empty", L"", L"NO$VALUE", true},
      {"missing key", true, L"", L"2", L"Missing", L"Text", L"NO$KEY", true},
      {"HKEY_CURRENT_USER", true, L"", L"1", L"Values", L"Text", L"current user"},
      {"this computer by name, x64 mode", true, computer, L"2", L"Values", L"Text", L"sixty-four"},
      {"this computer by name with backslashes, Win32 mode", false, L"\\\\" + computer, L"2", L"Values", L"Text",
       L"thirty-two"},
      {"this computer by a variable's value", true, L"$HOST$", L"2", L"Values", L"Text", L"sixty-four"},
      {"unknown computer", true, kNoSuchComputer, L"2", L"Values", L"Text", L"NO$COMPUTER", true},
      {"unknown computer with HKEY_CURRENT_USER: ignored", true, kNoSuchComputer, L"1", L"Values", L"Text",
       L"current user"},
      {"root code outside 0-4", true, L"", L"7", L"Values", L"Text", L"NO$KEY", true},
  };

  // Everything is written before the build and removed by the destructor after the checks.
  TestKeys keys;
  for (const TypeRow& t : types) {
    // Each view gets only the data its row has, so a reading from the wrong view shows up as the
    // other view's text.
    if (t.data64) keys.Put(HKEY_LOCAL_MACHINE, k64, L"Values", t.name, *t.data64);
    if (t.data32) keys.Put(HKEY_LOCAL_MACHINE, k32, L"Values", t.name, *t.data32);
  }
  // HKEY_CURRENT_USER holds a different "Text", so a reading that went to the wrong root is told
  // apart.
  keys.Put(HKEY_CURRENT_USER, 0, L"Values", L"Text", Sz(L"current user"));
  // Exists only in the 64-bit view, with no values, not even a default one.
  keys.Put(HKEY_LOCAL_MACHINE, k64, L"Empty");

  // Every reading as a place case, the types in both modes first.
  std::vector<PlaceCase> cases;
  // Type row k becomes cases 2k (x64) and 2k+1 (Win32); the place rows follow. The file names use
  // this same index.
  for (const TypeRow& t : types) {
    cases.push_back({t.row, true, L"", L"2", L"Values", t.name, t.text64, t.marker64});
    cases.push_back({t.row, false, L"", L"2", L"Values", t.name, t.text32, t.marker32});
  }
  cases.insert(cases.end(), std::begin(places), std::end(places));

  SetupSandbox sandbox;
  // HOST has to be set before any statement whose result variable names "$HOST$".
  std::vector<Stmt> statements = {{L"Set Variable", {L"HOST", computer}}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const PlaceCase& c = cases[i];
    const std::wstring n = std::to_wstring(i);
    // A computer is passed after the result variable, as in "C12|" followed by the name; without
    // one the variable stands alone.
    const std::wstring suffix = c.computer.empty() ? L"" : L"|" + c.computer;
    const std::wstring key = keys.path + L"\\" + c.key;
    // Every case sets its own mode, so no reading inherits the mode of the case before it.
    statements.push_back(Mode(c.x64));
    statements.push_back({L"Check Registry", {L"C" + n + suffix, c.root, key, c.name}});
    statements.push_back({L"Read Registry", {L"R" + n + suffix, c.root, key, c.name}});
    // Each result goes into its own file, so a long value or a line break in one cannot run into
    // another.
    statements.push_back(Report(sandbox.Root() + L"c" + n + L".txt", L"$C" + n + L"$"));
    statements.push_back(Report(sandbox.Root() + L"r" + n + L".txt", L"$R" + n + L"$"));
  }
  // One build and one run for all cases. On a timeout the reports may be incomplete, so the checks
  // are skipped.
  const std::wstring exe = sandbox.Build(MakeScript(statements));
  ASSERT_FALSE(sandbox.Run(exe, L"/s", 120000).timedOut);

  for (size_t i = 0; i < cases.size(); ++i) {
    const PlaceCase& c = cases[i];
    // The mode is added because every type row shows up once per mode under the same label.
    SCOPED_TRACE(std::string(c.row) + (c.x64 ? ", x64 mode" : ", Win32 mode"));
    const std::wstring n = std::to_wstring(i);
    const std::wstring checked = Reported(sandbox.Root() + L"c" + n + L".txt");
    const std::wstring read = Reported(sandbox.Root() + L"r" + n + L".txt");
    // A plain == keeps a failure message to the length and first 80 characters, instead of
    // printing 110,000.
    EXPECT_TRUE(checked == Breaks(c.checked)) << "Check Registry gave " << checked.size() << " characters: "
                                              << WideToUtf8(checked.substr(0, 80));
    // For a marker row Read Registry must give the empty text; otherwise it must give exactly what
    // Check Registry gave.
    EXPECT_TRUE(read == (c.marker ? L"" : Breaks(c.checked))) << "Read Registry gave " << read.size()
                                                               << " characters: " << WideToUtf8(read.substr(0, 80));
  }
}

// Splits on CRLF and sorts, so the listing's order is not tested. Empty text gives no lines rather
// than one empty line, which lets an empty listing compare equal to {}. For example, "b\r\na"
// gives {"a", "b"}.
std::vector<std::wstring> SortedLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// `names` must be given sorted, because the report is sorted before the comparison.
struct FindCase {
  const char* row;
  bool x64;
  std::wstring computer;
  std::wstring key;
  bool subkeys;
  std::vector<std::wstring> names;  // sorted
};

TEST(RegistryStatements, FindAllListsSubkeysOrValueNamesOfTheView) {
  TestKeys keys;
  // The 32-bit view gets a different value and subkey, so a listing of the wrong view is told
  // apart.
  keys.Put(HKEY_LOCAL_MACHINE, k64, L"List", L"", Sz(L"d"));
  keys.Put(HKEY_LOCAL_MACHINE, k64, L"List", L"One", Dword(1));
  keys.Put(HKEY_LOCAL_MACHINE, k64, L"List", L"Two", Sz(L"2"));
  keys.Put(HKEY_LOCAL_MACHINE, k64, L"List\\Alpha");
  keys.Put(HKEY_LOCAL_MACHINE, k64, L"List\\Beta");
  keys.Put(HKEY_LOCAL_MACHINE, k32, L"List", L"Only32", Dword(1));
  keys.Put(HKEY_LOCAL_MACHINE, k32, L"List\\Gamma");
  // DefaultOnly holds only its default value; Bare holds no values and no subkeys.
  keys.Put(HKEY_LOCAL_MACHINE, k64, L"DefaultOnly", L"", Sz(L"d"));
  keys.Put(HKEY_LOCAL_MACHINE, k64, L"Bare");

  // The default value is listed as "(Default)". A missing key and an unreachable computer both
  // give an empty listing.
  const FindCase cases[] = {
      {"value names, the default value named", true, L"", L"List", false, {L"(Default)", L"One", L"Two"}},
      {"subkeys", true, L"", L"List", true, {L"Alpha", L"Beta"}},
      {"value names, Win32 mode", false, L"", L"List", false, {L"Only32"}},
      {"subkeys, Win32 mode", false, L"", L"List", true, {L"Gamma"}},
      {"a key with only its default value", true, L"", L"DefaultOnly", false, {L"(Default)"}},
      {"a key without values", true, L"", L"Bare", false, {}},
      {"a key without subkeys", true, L"", L"Bare", true, {}},
      {"missing key", true, L"", L"Missing", true, {}},
      {"this computer by name", true, ComputerName(), L"List", true, {L"Alpha", L"Beta"}},
      {"unknown computer", true, kNoSuchComputer, L"List", true, {}},
  };
  SetupSandbox sandbox;
  std::vector<Stmt> statements;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const FindCase& c = cases[i];
    const std::wstring n = std::to_wstring(i);
    statements.push_back(Mode(c.x64));
    // Root "2" is HKEY_LOCAL_MACHINE. TRUE lists subkeys and FALSE lists value names.
    statements.push_back({L"Find All Registry",
                          {L"F" + n + (c.computer.empty() ? L"" : L"|" + c.computer), L"2", keys.path + L"\\" + c.key,
                           c.subkeys ? L"TRUE" : L"FALSE"}});
    statements.push_back(Report(sandbox.Root() + L"f" + n + L".txt", L"$F" + n + L"$"));
  }
  const std::wstring exe = sandbox.Build(MakeScript(statements));
  ASSERT_FALSE(sandbox.Run(exe, L"/s", 60000).timedOut);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].row);
    // Both sides are sorted, so only the set of names is compared.
    EXPECT_EQ(SortedLines(Reported(sandbox.Root() + L"f" + std::to_wstring(i) + L".txt")), cases[i].names);
  }
}

// What is left of a case's key in one view afterwards.
enum class Left { Everything, AllButV, AllButDefault, Nothing, Partly };

// Expected results per view are kept separately, so a case fails both when the mode's view is left
// untouched and when the other view is changed.
struct DeleteCase {
  const char* row;
  bool x64;
  // Only the first "{}" is replaced.
  std::wstring first;  // parameter 1; "{}" stands for this computer's name
  std::wstring key;    // below the case's own key; "-" for a key that does not exist
  std::wstring name;
  bool wholeKey;
  Left left64;
  Left left32;
};

// Each case works on its own key, made alike in both views: a value "V",
// a default value and a subkey with a value.
TEST(RegistryStatements, DeleteRemovesValueOrWholeKeyInTheModesView) {
  TestKeys keys;
  // Root "9" lies outside 0-4. The unknown-computer, missing-key, missing-value and bad-root rows
  // must all leave both views whole.
  const DeleteCase cases[] = {
      {"value, x64 mode", true, L"2", L"", L"V", false, Left::AllButV, Left::Everything},
      {"value, Win32 mode", false, L"2", L"", L"V", false, Left::Everything, Left::AllButV},
      {"default value", true, L"2", L"", L"", false, Left::AllButDefault, Left::Everything},
      {"whole key with its subkey, x64 mode", true, L"2", L"", L"", true, Left::Nothing, Left::Everything},
      {"whole key, Win32 mode; the value name is passed over", false, L"2", L"", L"V", true, Left::Everything,
       Left::Nothing},
      {"whole key named with a trailing backslash", true, L"2", L"\\", L"", true, Left::Nothing, Left::Everything},
      {"value on this computer by name", true, L"2|{}", L"", L"V", false, Left::AllButV, Left::Everything},
      {"whole key on this computer by name", true, L"2|\\\\{}", L"", L"", true, Left::Nothing, Left::Everything},
      {"unknown computer: nothing happens", true, L"2|NO-SUCH-COMPUTER-QV", L"", L"", true, Left::Everything,
       Left::Everything},
      {"value of a key that does not exist", true, L"2", L"-", L"V", false, Left::Everything, Left::Everything},
      {"missing value", true, L"2", L"", L"Missing", false, Left::Everything, Left::Everything},
      {"root code outside 0-4", true, L"9", L"", L"", true, Left::Everything, Left::Everything},
  };
  const std::wstring computer = ComputerName();
  SetupSandbox sandbox;
  std::vector<Stmt> statements;
  // Case i works on its own key "D<i>", built the same in both views before the single run.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DeleteCase& c = cases[i];
    const std::wstring own = L"D" + std::to_wstring(i);
    for (REGSAM view : {k64, k32}) {
      keys.Put(HKEY_LOCAL_MACHINE, view, own, L"V", Sz(L"v"));
      keys.Put(HKEY_LOCAL_MACHINE, view, own, L"", Sz(L"d"));
      keys.Put(HKEY_LOCAL_MACHINE, view, own + L"\\Sub", L"W", Sz(L"w"));
    }
    std::wstring first = c.first;
    if (const size_t at = first.find(L"{}"); at != std::wstring::npos) first.replace(at, 2, computer);
    // An empty key gives "<path>\D<i>", and "\\" gives the same with a trailing backslash. "-"
    // gives "<path>\D<i>\Missing", which is never created.
    const std::wstring key = keys.path + L"\\" + own + (c.key == L"-" ? L"\\Missing" : c.key);
    statements.push_back(Mode(c.x64));
    statements.push_back({L"Delete Registry", {first, key, c.name, c.wholeKey ? L"TRUE" : L"FALSE"}});
  }
  // Read once, after all twelve deletions. The brackets make an empty last error show as "[]",
  // which differs from "<no report>".
  statements.push_back(Report(sandbox.Root() + L"lasterror.txt", L"[$LASTERROR$]"));
  const std::wstring exe = sandbox.Build(MakeScript(statements));
  ASSERT_FALSE(sandbox.Run(exe, L"/s", 60000).timedOut);

  // Key present, V gone, default value and Sub\W present gives AllButV. A missing key gives
  // Nothing whatever else holds. Any combination without its own member is Partly.
  const auto left = [&](REGSAM view, const std::wstring& own) {
    if (!keys.HasKey(HKEY_LOCAL_MACHINE, view, own)) return Left::Nothing;
    const bool v = keys.HasValue(HKEY_LOCAL_MACHINE, view, own, L"V");
    const bool d = keys.HasValue(HKEY_LOCAL_MACHINE, view, own, L"");
    const bool sub = keys.HasValue(HKEY_LOCAL_MACHINE, view, own + L"\\Sub", L"W");
    if (v && d && sub) return Left::Everything;
    if (!v && d && sub) return Left::AllButV;
    if (v && !d && sub) return Left::AllButDefault;
    return Left::Partly;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DeleteCase& c = cases[i];
    SCOPED_TRACE(c.row);
    const std::wstring own = L"D" + std::to_wstring(i);
    EXPECT_EQ(left(k64, own), c.left64) << "64-bit view";
    EXPECT_EQ(left(k32, own), c.left32) << "32-bit view";
  }
  // Nothing that does not exist is reported.
  EXPECT_EQ(Reported(sandbox.Root() + L"lasterror.txt"), L"[]");
}

// The root code 4 is HKEY_CURRENT_CONFIG whatever ALLUSERS holds; an empty
// key path with the whole-key flag names a root, which is refused and
// reported, never deleted.
TEST(RegistryStatements, DeleteNeverRemovesARoot) {
  TestKeys keys;
  // HKEY_CURRENT_CONFIG is not among the places TestKeys removes, so this subtree is cleared by
  // hand at the end.
  const std::wstring config = keys.path + L"\\Config";
  const auto make = [&](const std::wstring& path) {
    UniqueKey key;
    return RegCreateKeyExW(HKEY_CURRENT_CONFIG, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                           nullptr) == ERROR_SUCCESS;
  };
  const auto exists = [&](const std::wstring& path) {
    UniqueKey key;
    return RegOpenKeyExW(HKEY_CURRENT_CONFIG, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  };
  // Gone must be deleted and Kept must survive. Kept shows that neither Config nor the root went
  // with it.
  ASSERT_TRUE(make(config + L"\\Gone"));
  ASSERT_TRUE(make(config + L"\\Kept"));
  struct Refusal {
    const char* row;
    std::wstring key;
  } refusals[] = {{"empty key path", L""}, {"a key path of backslashes only", L"\\\\\\"}};

  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.row);
    // Each row runs in a fresh sandbox.
    SetupSandbox sandbox;
    // Setting ALLUSERS shows that root 4 does not follow it. The first deletion shows that root 4
    // works at all; the second names the root itself.
    const std::wstring exe = sandbox.Build(MakeScript({
        {L"Set Variable", {L"ALLUSERS", L"TRUE"}},
        {L"Delete Registry", {L"4", config + L"\\Gone", L"", L"TRUE"}},
        {L"Delete Registry", {L"4", r.key, L"", L"TRUE"}},
        Report(sandbox.Root() + L"lasterror.txt", L"$LASTERROR$"),
    }));
    ASSERT_FALSE(sandbox.Run(exe, L"/s", 60000).timedOut);
    EXPECT_FALSE(exists(config + L"\\Gone"));
    EXPECT_TRUE(exists(config + L"\\Kept"));
    // The refusal is reported through the last error with exactly this text.
    EXPECT_EQ(Reported(sandbox.Root() + L"lasterror.txt"),
              L"Delete Registry refused to delete HKEY_CURRENT_CONFIG: the key path is empty");
    // Gone is made again for the next row; the final copy goes with the subtree below.
    ASSERT_TRUE(make(config + L"\\Gone"));
  }
  // Clears the test's subtree under HKEY_CURRENT_CONFIG.
  RegDeleteTreeW(HKEY_CURRENT_CONFIG, keys.path.c_str());
}

// A root code that is not a number is the conversion error that ends the
// run, for the statements that read and for Delete Registry alike.
TEST(RegistryStatements, RootCodeThatIsNoNumberEndsTheRun) {
  // "2x" shows that a number followed by other text counts as no number. For Delete Registry the
  // root code stands before an empty computer part.
  const struct {
    const char* row;
    Stmt statement;
  } cases[] = {
      {"Check Registry", {L"Check Registry", {L"R", L"two", L"Software", L""}}},
      {"Find All Registry", {L"Find All Registry", {L"R", L"2x", L"Software", L"TRUE"}}},
      {"Delete Registry", {L"Delete Registry", {L"two|", L"Software\\QuorvaneNoSuchKey", L"", L"TRUE"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    SetupSandbox sandbox;
    const std::wstring report = sandbox.Root() + L"after.txt";
    // The report statement comes after the bad one, so a missing file means the run stopped there.
    const std::wstring exe = sandbox.Build(MakeScript({c.statement, Report(report, L"after")}));
    ASSERT_FALSE(sandbox.Run(exe, L"/s", 60000).timedOut);
    EXPECT_EQ(Reported(report), L"<no report>");
  }
}

// The string form of the process token's user SID, for the deny entry of the locked key. The
// string is allocated by ConvertSidToStringSidW and freed with LocalFree once copied.
std::wstring CurrentUserSid() {
  UniqueHandle token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put());
  BYTE buffer[256];
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size);
  LPWSTR text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring result = text ? text : L"";
  LocalFree(text);
  return result;
}

// Owner and DACL in SDDL text, or "" when they cannot be read. It is used only to compare one
// key's security before and after the run. Both the descriptor and the text are freed with
// LocalFree.
std::wstring KeySecurity(HKEY key) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return L"";
  LPWSTR text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(
      sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
  std::wstring result = text ? text : L"";
  LocalFree(text);
  LocalFree(sd);
  return result;
}

struct OverrideCase {
  const char* row;
  // The value given to NATIVE_OVERRIDE_PERMISSIONS.
  const wchar_t* override;
  bool wholeKey;
  // What must still exist afterwards: the key, and the value V in it.
  bool keyLeft;
  bool valueLeft;
};

// A key under HKEY_CURRENT_USER that denies the user every change and its
// deletion: with the permission override the statement takes it over for
// the deletion, and a key that survives gets its own security back.
TEST(RegistryStatements, DeleteTakesOverALockedKeyOnlyWithThePermissionOverride) {
  // With the override on, the value or the whole key is gone. With it off, both stay.
  const OverrideCase cases[] = {
      {"value, override on", L"TRUE", false, true, false},
      {"value, override off", L"FALSE", false, true, true},
      {"whole key, override on", L"TRUE", true, false, false},
      {"whole key, override off", L"FALSE", true, true, true},
  };
  for (const OverrideCase& c : cases) {
    SCOPED_TRACE(c.row);
    // A new TestKeys per case gives a new path, so a key locked by one case never meets the next.
    TestKeys keys;
    keys.Put(HKEY_CURRENT_USER, 0, L"Locked", L"V", Sz(L"v"));
    const std::wstring path = keys.path + L"\\Locked";
    {
      // The block closes this handle before the run.
      UniqueKey key;
      ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.put()), ERROR_SUCCESS);
      PSECURITY_DESCRIPTOR sd = nullptr;
      // The current user's SID goes into the deny entry. The descriptor is then taken apart only
      // for its DACL.
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
          (L"D:P(D;;KWSD;;;" + CurrentUserSid() + L")(A;;KA;;;BA)(A;;KR;;;WD)").c_str(), SDDL_REVISION_1, &sd,
          nullptr));
      BOOL present = FALSE, defaulted = FALSE;
      PACL dacl = nullptr;
      // `dacl` points into `sd`, so `sd` is freed only after SetSecurityInfo has used it.
      GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
      ASSERT_EQ(SetSecurityInfo(key.get(), SE_REGISTRY_KEY,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                dacl, nullptr),
                ERROR_SUCCESS);
      LocalFree(sd);
    }
    const auto security = [&] {
      UniqueKey key;
      return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL, key.put()) == ERROR_SUCCESS
                 ? KeySecurity(key.get())
                 : L"";
    };
    // Taken after locking, so a surviving key must get back the locked security, not the original.
    const std::wstring before = security();
    {
      UniqueKey denied;
      // Shows the lock holds; without it the override-off rows would prove nothing.
      ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, denied.put()), ERROR_ACCESS_DENIED);
    }

    SetupSandbox sandbox;
    const std::wstring exe = sandbox.Build(MakeScript({
        {L"Set Variable", {L"NATIVE_OVERRIDE_PERMISSIONS", c.override}},
        {L"Delete Registry", {L"1", path, L"V", c.wholeKey ? L"TRUE" : L"FALSE"}},
    }));
    ASSERT_FALSE(sandbox.Run(exe, L"/s", 60000).timedOut);
    EXPECT_EQ(keys.HasKey(HKEY_CURRENT_USER, 0, L"Locked"), c.keyLeft);
    EXPECT_EQ(keys.HasValue(HKEY_CURRENT_USER, 0, L"Locked", L"V"), c.valueLeft);
    if (c.keyLeft) {
      // Also covers "value, override on": the key was taken over to delete V and must end with its
      // locked security again.
      EXPECT_EQ(security(), before);
    }
    // Open the key up again so that it can be removed.
    UniqueKey key;
    // A null DACL grants everyone all access, which lets the TestKeys destructor delete the key. A
    // key that is already gone is skipped.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, key.put()) == ERROR_SUCCESS)
      SetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr);
  }
}

struct EnvironmentCase {
  const char* row;
  std::wstring name;
  std::wstring expected;
};

// Set in this test's process before the run; the test expects the setup to see both.
TEST(EnvironmentStatement, GivesAVariableItsReferenceOrTheWholeEnvironment) {
  const std::wstring longValue = Repeated(L"e", 30000);
  SetEnvironmentVariableW(L"QV_REGISTRY_TEST", L"hello world");
  SetEnvironmentVariableW(L"QV_REGISTRY_LONG", longValue.c_str());
  const EnvironmentCase cases[] = {
      {"defined", L"QV_REGISTRY_TEST", L"hello world"},
      {"defined, name from a variable", L"$NAME$", L"hello world"},
      {"undefined: its reference", L"NOPE", L"%NOPE%"},
      {"30,000 characters", L"QV_REGISTRY_LONG", longValue},
  };
  SetupSandbox sandbox;
  // Gives the "$NAME$" row the name of the variable it reads.
  std::vector<Stmt> statements = {{L"Set Variable", {L"NAME", L"QV_REGISTRY_TEST"}}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::wstring n = std::to_wstring(i);
    // The result variable is named in its "$E<n>$" form, and each result goes into its own file.
    statements.push_back({L"Get Environment", {cases[i].name, L"$E" + n + L"$"}});
    statements.push_back(Report(sandbox.Root() + L"e" + n + L".txt", L"$E" + n + L"$"));
  }
  // An empty name with the variable ALL gives the whole environment.
  statements.push_back({L"Get Environment", {L"", L"ALL"}});
  statements.push_back(Report(sandbox.Root() + L"all.txt", L"$ALL$"));
  const std::wstring exe = sandbox.Build(MakeScript(statements));
  ASSERT_FALSE(sandbox.Run(exe, L"/s", 60000).timedOut);
  // Passing null removes the variables again once the run is over.
  SetEnvironmentVariableW(L"QV_REGISTRY_TEST", nullptr);
  SetEnvironmentVariableW(L"QV_REGISTRY_LONG", nullptr);

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].row);
    const std::wstring got = Reported(sandbox.Root() + L"e" + std::to_wstring(i) + L".txt");
    // Printing only the first 80 characters keeps the 30,000-character row readable.
    EXPECT_TRUE(got == cases[i].expected) << WideToUtf8(got.substr(0, 80));
  }
  // One entry a line, each as name=value.
  const std::vector<std::wstring> all = SortedLines(Reported(sandbox.Root() + L"all.txt"));
  EXPECT_TRUE(std::binary_search(all.begin(), all.end(), L"QV_REGISTRY_TEST=hello world"));
  EXPECT_TRUE(std::binary_search(all.begin(), all.end(), L"QV_REGISTRY_LONG=" + longValue));
  // TEMP is matched by prefix and without regard to case. It shows that the block also holds
  // variables this test never set.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::wstring& line) {
    return StartsWithNoCase(line, L"TEMP=");
  }));
}

}  // namespace
}  // namespace qv::test
