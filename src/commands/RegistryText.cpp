#include "commands/RegistryText.h"

#include "interpreter/Expansion.h"

#include <cstdint>
#include <cstring>

namespace qv {

namespace {

// The data as UTF-16 units; a trailing odd byte is no character.
std::wstring_view Units(std::span<const BYTE> data) {
  return {reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t)};
}

// A string up to its first NUL; stored data need not carry one.
std::wstring_view UpToNul(std::wstring_view units) { return units.substr(0, units.find(L'\0')); }

}  // namespace

std::optional<std::wstring> RegistryDataText(DWORD type, std::span<const BYTE> data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return std::wstring(UpToNul(Units(data)));
    case REG_DWORD: {
      uint32_t value = 0;
      std::memcpy(&value, data.data(), data.size() < sizeof(value) ? data.size() : sizeof(value));
      return std::to_wstring(static_cast<int32_t>(value));
    }
    case REG_BINARY: {
      static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
      std::wstring text;
      text.reserve(data.size() * 2);
      for (const BYTE b : data) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
      }
      return text;
    }
    case REG_MULTI_SZ: {
      // The list ends at its first empty string (the block's closing NUL)
      // or with the data.
      std::wstring_view rest = Units(data);
      std::wstring text;
      bool first = true;
      while (!rest.empty() && rest.front() != L'\0') {
        const std::wstring_view item = UpToNul(rest);
        if (!first) text += kNewlineToken;
        text += item;
        first = false;
        rest.remove_prefix(item.size() < rest.size() ? item.size() + 1 : item.size());
      }
      return text;
    }
    default:
      return std::nullopt;
  }
}

std::wstring EnvironmentBlockText(const wchar_t* block) {
  std::wstring text;
  if (!block) return text;
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    if (!text.empty()) text += kNewlineToken;
    text += entry;
  }
  return text;
}

}  // namespace qv
