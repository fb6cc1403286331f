/*
 * Builds the registry-and-file pictures declared in the header and compares them. Take hands the
 * snapshot's map to SnapshotWalker, which walks chosen registry subtrees in each view and the C:
 * tree recursively. The walk writes one text entry per key, value, folder and file, keyed by its
 * path. Two exclusion tables and the caller's own folders cut whole subtrees out of the walk. Diff
 * then merges two such maps in one sorted pass and turns the differences into "+", "-" and "~"
 * lines, leaving out paths the caller keeps. The walker holds a reference into the snapshot it
 * fills, so it lives only inside Take.
 */
#include "MachineSnapshot.h"

#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <windows.h>

#include <cstdio>

namespace qv::test {

namespace {

// Registry keys left out, named as the picture reads them (in both views,
// case ignored), each with its reason.
struct Exclusion {
  const wchar_t* path;
  const char* reason;
};
// ExcludedKey checks these against a child key's path before the view tag is added, so each entry
// drops that key and everything below it in both views. HKCR\Applications also matches in the
// 32-bit view, because Classes32 names its root "HKCR".
constexpr Exclusion kExcludedKeys[] = {
    {L"HKLM\\SOFTWARE\\Classes", "it is HKEY_CLASSES_ROOT, recorded as such"},
    {L"HKCU\\Software\\Wine\\MenuFiles",
     "Wine's menu builder mirrors each start-menu shortcut into the host's desktop menus and notes the host files here"},
    {L"HKCU\\Software\\Wine\\Temporary System Parameters",
     "Wine keeps the desktop's session settings here, made the first time a program of the session shows a window "
     "or moves the mouse; no setup writes there"},
    {L"HKCR\\Applications",
     "Wine itself adds \"Applications\\<program>.exe\" with \"IsHostApp\" for a program it starts from a new folder; "
     "no setup writes there"},
};

// Folders of the user's profile left out (below C:\users\<user>\).
constexpr const char* kHostFolder = "a link to the host's home folder (Wine maps the user's shell folders there)";
// The constructor appends each name to USERPROFILE plus a slash, and Files compares folders with
// the result, case ignored, before listing them. The folder's own entry is still written by its
// parent's listing; only what lies below it is left out.
constexpr Exclusion kExcludedProfileFolders[] = {
    {L"Temp", "the test programs' temporary folder: the sandboxes live there and the test itself writes there"},
    {L"Desktop", kHostFolder},
    {L"Documents", kHostFolder},
    {L"Downloads", kHostFolder},
    {L"Music", kHostFolder},
    {L"Pictures", kHostFolder},
    {L"Videos", kHostFolder},
    {L"AppData\\Roaming\\Microsoft\\Windows\\Templates", kHostFolder},
};

// Each byte becomes two lowercase digits, high nibble first: bytes 00 ff 10 give "00ff10", and
// size 0 gives an empty string.
std::wstring Hex(const BYTE* bytes, size_t size) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// A value's state as text: its type and its data, strings as text.
std::wstring DescribeValue(DWORD type, const std::vector<BYTE>& data) {
  // Reads the data as `units` UTF-16 code units; an odd trailing byte is dropped by the division
  // below.
  const auto text = [&](size_t units) {
    std::wstring s(reinterpret_cast<const wchar_t*>(data.data()), units);
    return s;
  };
  const size_t units = data.size() / sizeof(wchar_t);
  switch (type) {
    case REG_SZ:
      // Passing through c_str() cuts at the first null, so the stored terminator and anything
      // after it do not show: "ab\0" reads as "ab".
      return L"REG_SZ \"" + std::wstring(text(units).c_str()) + L"\"";
    case REG_EXPAND_SZ:
      return L"REG_EXPAND_SZ \"" + std::wstring(text(units).c_str()) + L"\"";
    case REG_MULTI_SZ: {
      // Here every null is kept and turned into '|', so the list first, middle, last with its
      // closing nulls reads "first|middle|last||".
      std::wstring s = text(units);
      for (wchar_t& c : s)
        if (c == L'\0') c = L'|';
      return L"REG_MULTI_SZ \"" + s + L"\"";
    }
    case REG_DWORD:
      // A DWORD or QWORD whose data is not exactly 4 or 8 bytes long falls through to the hex form
      // below.
      if (data.size() == 4) return L"REG_DWORD " + std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
      break;
    case REG_QWORD:
      if (data.size() == 8)
        return L"REG_QWORD " + std::to_wstring(*reinterpret_cast<const unsigned long long*>(data.data()));
      break;
    default:
      break;
  }
  // This covers binary data, every other type and mis-sized numbers: REG_BINARY (3) with bytes 00
  // ff 10 gives "type 3 bytes 00ff10".
  return L"type " + std::to_wstring(type) + L" bytes " + Hex(data.data(), data.size());
}

// This is an exact, case-ignored match with each table entry. Deeper keys are dropped only because
// the walk never descends past an excluded one.
bool ExcludedKey(const std::wstring& path) {
  for (const Exclusion& e : kExcludedKeys)
    if (EqualsNoCase(path, e.path)) return true;
  return false;
}

}  // namespace

// Every walk writes straight into the snapshot's map. One walker runs all the walks in Take, and a
// path written twice keeps the last state.
class SnapshotWalker {
public:
  SnapshotWalker(MachineSnapshot& snapshot, std::vector<std::wstring> ownFolders)
      : entries_(snapshot.entries_), ownFolders_(std::move(ownFolders)) {
    // If USERPROFILE is unset the call returns 0, and no profile folder is left out.
    wchar_t profile[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH))
      for (const Exclusion& e : kExcludedProfileFolders) excludedFolders_.push_back(WithTrailingSlash(profile) + e.path);
  }

  // `name` is how the key reads in the picture ("HKLM\SOFTWARE"); `view` is
  // KEY_WOW64_64KEY or KEY_WOW64_32KEY; a 64-bit walk skips "Wow6432Node".
  void Registry(HKEY root, const std::wstring& rootName, const std::wstring& subkey, REGSAM view) {
    UniqueKey key;
    // A missing or unreadable starting key adds nothing, not even its own key entry.
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) return;
    // An empty subkey names the root itself, as the HKCR walk in Take does: "HKCR", not "HKCR\".
    const std::wstring name = subkey.empty() ? rootName : rootName + L"\\" + subkey;
    // Only the 32-bit flag gets " [32]"; any other flag is tagged " [64]".
    Key(key.get(), name, view == KEY_WOW64_32KEY ? L" [32]" : L" [64]", view);
  }

  // HKEY_CLASSES_ROOT's 32-bit view: a predefined root ignores the view
  // flag, so the walk starts at its "Wow6432Node" and names it as the root.
  void Classes32() {
    UniqueKey key;
    // The 64-bit flag is also what Key receives and uses to open every subkey below Wow6432Node.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Wow6432Node", 0, KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
      return;
    // Tagging it " [32]" under the name "HKCR" lines its entries up with the 64-bit walk's, e.g.
    // "HKCR\.txt [32]" beside "HKCR\.txt [64]".
    Key(key.get(), L"HKCR", L" [32]", KEY_WOW64_64KEY);
  }

  void Files(const std::wstring& folder) {
    // Both sides get a trailing slash, so "C:\sb" and "C:\sb\" match, while "C:\sb2" does not
    // match "C:\sb".
    for (const std::wstring& own : ownFolders_)
      if (EqualsNoCase(WithTrailingSlash(folder), WithTrailingSlash(own))) return;
    for (const std::wstring& excluded : excludedFolders_)
      if (EqualsNoCase(folder, excluded)) return;
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileExW((WithTrailingSlash(folder) + L"*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    // An unreadable or vanished folder lists nothing below it; its own entry, written by the
    // parent, stays.
    if (!find) return;
    std::vector<std::wstring> subfolders;
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = WithTrailingSlash(folder) + name;
      // Wine reports the archive attribute on every file; it tells nothing.
      const DWORD attributes = data.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // The trailing backslash keeps a folder's key apart from a file of the same name, and
        // gives the "C:\folder\" form that `kept` lists name.
        entries_[path + L"\\"] = L"folder, attributes " + std::to_wstring(attributes);
        // Links are recorded, never followed (Wine maps shell folders to host folders through them).
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) subfolders.push_back(path);
      } else {
        // For example, high 1 and low 16 give 4294967312 bytes.
        const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entries_[path] = L"file, " + std::to_wstring(size) + L" bytes, attributes " + std::to_wstring(attributes);
      }
    } while (FindNextFileW(find.get(), &data));
    // The search is closed before recursing, so only the folder being listed holds an open search,
    // however deep the tree.
    find.reset();
    // Subfolders are walked after the listing ends, depth first, in the order the search returned
    // them.
    for (const std::wstring& subfolder : subfolders) Files(subfolder);
  }

private:
  // `view` opens the subkeys; a walk in the 64-bit view skips "Wow6432Node".
  void Key(HKEY key, const std::wstring& name, const wchar_t* viewTag, REGSAM view) {
    const bool skipWow = view == KEY_WOW64_64KEY;
    // The key's entry is written before its info is read, so a key whose query fails still
    // appears, with no values or children.
    entries_[name + viewTag] = L"key";
    DWORD subkeys = 0, maxSubkey = 0, values = 0, maxValueName = 0, maxData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values, &maxValueName,
                         &maxData, nullptr, nullptr) != ERROR_SUCCESS)
      return;
    // The maximum name length leaves out the terminating null; the two extra units give room for
    // it, and the data buffer gets two bytes of slack.
    std::vector<wchar_t> valueName(maxValueName + 2);
    std::vector<BYTE> data(maxData + 2);
    for (DWORD i = 0; i < values; ++i) {
      // Both lengths are reset on each pass because RegEnumValueW overwrites them. A value that
      // grew since the query returns ERROR_MORE_DATA and is skipped.
      DWORD nameLength = static_cast<DWORD>(valueName.size()), size = static_cast<DWORD>(data.size()), type = 0;
      if (RegEnumValueW(key, i, valueName.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        continue;
      // An empty name is the key's default value.
      const std::wstring valueText = nameLength ? std::wstring(valueName.data(), nameLength) : L"(default)";
      // Only the `size` bytes actually returned are described, not the whole buffer.
      entries_[name + viewTag + L" @ " + valueText] =
          DescribeValue(type, std::vector<BYTE>(data.begin(), data.begin() + size));
    }
    // Names are collected first and opened afterwards, so the index-based enumeration ends before
    // any recursion.
    std::vector<std::wstring> children;
    std::vector<wchar_t> childName(maxSubkey + 2);
    for (DWORD i = 0; i < subkeys; ++i) {
      DWORD length = static_cast<DWORD>(childName.size());
      if (RegEnumKeyExW(key, i, childName.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        continue;
      children.emplace_back(childName.data(), length);
    }
    for (const std::wstring& child : children) {
      // Case is ignored here; the 32-bit view is walked on its own pass.
      if (skipWow && EqualsNoCase(child, L"Wow6432Node")) continue;
      const std::wstring childPath = name + L"\\" + child;
      // The check runs on the path without its view tag, so one table entry drops the key in both
      // views.
      if (ExcludedKey(childPath)) continue;
      UniqueKey sub;
      // The child is opened with its parent's view flag, so a 32-bit walk stays in the 32-bit view
      // all the way down.
      if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ | view, sub.put()) != ERROR_SUCCESS) continue;
      Key(sub.get(), childPath, viewTag, view);
    }
  }

  // Refers into the snapshot passed to the constructor; the walker must not outlive it.
  std::map<std::wstring, std::wstring>& entries_;
  std::vector<std::wstring> ownFolders_;
  std::vector<std::wstring> excludedFolders_;
};

// Walk order does not shape the result: the map sorts entries by path.
MachineSnapshot MachineSnapshot::Take(const std::vector<std::wstring>& ownFolders) {
  MachineSnapshot snapshot;
  SnapshotWalker walker(snapshot, ownFolders);
  // HKLM\SOFTWARE and HKCU\Software in each view. Wow6432Node is skipped only in the 64-bit pass,
  // where it would repeat the 32-bit one.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    walker.Registry(HKEY_LOCAL_MACHINE, L"HKLM", L"SOFTWARE", view);
    walker.Registry(HKEY_CURRENT_USER, L"HKCU", L"Software", view);
  }
  // The 64-bit HKCR walk: its HKCR\Applications child is dropped by the exclusion table.
  walker.Registry(HKEY_CLASSES_ROOT, L"HKCR", L"", KEY_WOW64_64KEY);
  walker.Classes32();
  // These three are walked in the 64-bit view only and tagged " [64]".
  walker.Registry(HKEY_LOCAL_MACHINE, L"HKLM", L"SYSTEM\\CurrentControlSet\\Services", KEY_WOW64_64KEY);
  walker.Registry(HKEY_LOCAL_MACHINE, L"HKLM", L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                  KEY_WOW64_64KEY);
  walker.Registry(HKEY_CURRENT_USER, L"HKCU", L"Environment", KEY_WOW64_64KEY);
  // The drive walk starts at "C:". The constructor's exclusions and the own folders apply at each
  // folder on the way down.
  walker.Files(L"C:");
  return snapshot;
}

std::string MachineSnapshot::Diff(const MachineSnapshot& before, const MachineSnapshot& after,
                                  const std::vector<std::wstring>& kept) {
  // A `kept` entry ending in '*' is a case-ignored prefix: "C:\Program\*" keeps "C:\Program\a.txt"
  // and "C:\Program\" but not "C:\Program". Any other entry must match a whole path.
  const auto isKept = [&](const std::wstring& path) {
    for (const std::wstring& k : kept)
      if (k.ends_with(L'*') ? StartsWithNoCase(path, std::wstring_view(k).substr(0, k.size() - 1)) : EqualsNoCase(path, k))
        return true;
    return false;
  };
  std::wstring text;
  auto b = before.entries_.begin(), a = after.entries_.begin();
  // Both maps are sorted in the same ordinal order, so the smaller current key exists on one side
  // only. Example: before {A, C}, after {B, C} gives "- A", then "+ B", then a "~" for C only if
  // its states differ.
  while (b != before.entries_.end() || a != after.entries_.end()) {
    // Once `after` is exhausted, every remaining `before` entry is a removal.
    if (a == after.entries_.end() || (b != before.entries_.end() && b->first < a->first)) {
      if (!isKept(b->first)) text += L"- " + b->first + L" (" + b->second + L")\n";
      ++b;
    } else if (b == before.entries_.end() || a->first < b->first) {
      if (!isKept(a->first)) text += L"+ " + a->first + L" (" + a->second + L")\n";
      ++a;
    } else {
      // A kept path is left out even when it changed; the line shows the old state, then the new
      // one.
      if (a->second != b->second && !isKept(a->first))
        text += L"~ " + a->first + L" (" + b->second + L" -> " + a->second + L")\n";
      ++a;
      ++b;
    }
  }
  // The text is built wide and converted once; empty text means no differences outside `kept`.
  return WideToUtf8(text);
}

}  // namespace qv::test
