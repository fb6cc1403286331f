#include "commands/IniFiles.h"

#include "interpreter/Statements.h"
#include "native/Bitness.h"
#include "native/NativeEngine.h"

#include <windows.h>

#include <string>

namespace qv {

namespace {

// The private-profile read truncates to the buffer and then returns its size
// less one (less two when section or key is missing); the buffer grows until
// the value fits.
std::wstring ReadIniValue(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
  std::wstring buffer(32768, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer.data(), size, file.c_str());
    if (length + 2 < size || size >= (1u << 26)) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

}  // namespace

// Parameters: result (plain name), INI file (path), section (path), key (path).
void GetIniFileSettingsStatement(StatementContext& c) {
  const std::wstring result = c.Parameter(1);
  const native::Bitness mode = native::Engine().bitness;
  const std::wstring file = native::MapPath(c.PathParameter(2), mode);
  const std::wstring section = c.PathParameter(3);
  const std::wstring key = c.PathParameter(4);
  std::wstring value;
  // An empty section or key would list names instead of reading a value.
  if (!section.empty() && !key.empty()) {
    const native::BitnessScope scope(mode);
    value = ReadIniValue(file, section, key);
  }
  c.SetResult(result, value);
}

}  // namespace qv
