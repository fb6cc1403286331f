/*
 * Turns byte counts into label text: GroupDigits puts a comma between each group of three digits,
 * and FormatSize picks bytes, kilobytes or megabytes by threshold, dividing with truncation.
 */
#include "dialogs/SizeFormat.h"

namespace qv::dialogs {

std::wstring GroupDigits(int64_t value) {
  // The magnitude as unsigned, so the most negative value does not overflow.
  uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::wstring digits = std::to_wstring(magnitude);
  std::wstring grouped;
  grouped.reserve(digits.size() + digits.size() / 3 + 1);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose count of remaining digits is a multiple of three. For
    // "1234567" (size 7) that is at i=1 and i=4, giving "1,234,567".
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += L',';
    grouped += digits[i];
  }
  return value < 0 ? L"-" + grouped : grouped;
}

std::wstring FormatSize(int64_t bytes, const SizeUnits& units) {
  constexpr int64_t kMegabyte = 1048576, kGigabyte = 1073741824;
  if (bytes < kMegabyte) return GroupDigits(bytes) + L" " + std::wstring(units.bytes);
  if (bytes < kGigabyte) return GroupDigits(bytes / 1024) + L" " + std::wstring(units.kilobytes);
  return GroupDigits(bytes / kMegabyte) + L" " + std::wstring(units.megabytes);
}

}  // namespace qv::dialogs
