// Byte counts as the information labels show them: "512 bytes",
// "1,536 KB", "2,048 MB".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::dialogs {

// The unit words can be translated; these are the built-in ones.
struct SizeUnits {
  std::wstring_view bytes = L"bytes";
  std::wstring_view kilobytes = L"KB";
  std::wstring_view megabytes = L"MB";
};

// Below 1,048,576 the count itself with "bytes"; below 1,073,741,824 whole
// kilobytes; otherwise whole megabytes. The thresholds compare the signed
// count, so a negative count (space freed by a maintenance run) is always
// shown in bytes. Digits are grouped by three with ",".
std::wstring FormatSize(int64_t bytes, const SizeUnits& units = {});

// Digits grouped by three with ",", "-" in front of a negative number.
std::wstring GroupDigits(int64_t value);

}  // namespace qv::dialogs
