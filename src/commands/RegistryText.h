// The texts the registry and environment statements give a script: a
// value's data by its type, the markers "Check Registry" writes instead of
// a value, and the process environment as one list. Pure functions, so
// that every form is checked without a registry.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

// Written by "Check Registry" instead of a value; "Read Registry" gives the
// empty text for each of them.
inline constexpr std::wstring_view kNoComputer = L"NO$COMPUTER";
inline constexpr std::wstring_view kNoKey = L"NO$KEY";
inline constexpr std::wstring_view kNoValue = L"NO$VALUE";
inline constexpr std::wstring_view kUnknownType = L"UNKNOWN$TYPE";
inline constexpr std::wstring_view kReadError = L"READ$ERROR";

// A value's data as text, whole whatever its length:
//  - REG_SZ, REG_EXPAND_SZ: the text as stored, up to its terminator
//    (environment references are not expanded);
//  - REG_DWORD: signed decimal ("-1" for 4294967295);
//  - REG_BINARY: two upper-case hexadecimal digits per byte, no separators;
//  - REG_MULTI_SZ: the strings joined with "$NEWLINE$" (none: empty).
// Nothing for any other type (REG_QWORD among them).
std::optional<std::wstring> RegistryDataText(DWORD type, std::span<const BYTE> data);

// An environment block (entries "name=value", each ended by a NUL, the
// block by one more) as entries joined with "$NEWLINE$".
std::wstring EnvironmentBlockText(const wchar_t* block);

}  // namespace qv
