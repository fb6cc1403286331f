/*
 * Reads the header list and file table, both flat lists of line pairs. HeaderOf maps a statement
 * index to its header, and FilesOf returns the pairs inside one header's block. ReadHeaderList
 * reads the header list in either pair order, deciding the order from the file table's block
 * names. Every loop reads whole pairs, so an odd last line is ignored.
 */
#include "script/FileTable.h"

#include "common/Text.h"

#include <algorithm>
#include <set>

namespace qv {

namespace {

// At most nine digits keeps each accepted index below one billion, so std::stoul cannot overflow
// on it.
bool IsDecimalIndex(std::wstring_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Upper-cased, so callers must upper-case a name before looking it up.
std::set<std::wstring> BlockNames(const std::vector<std::wstring>& fileTable) {
  std::set<std::wstring> names;
  for (size_t i = 0; i + 1 < fileTable.size(); i += 2)
    if (fileTable[i + 1] == kNewHeader) names.insert(UpperCase(fileTable[i]));
  return names;
}

}  // namespace

// Compares the stored text with the index in decimal, so a stored "05" is never found for 5. The
// first matching pair wins.
std::wstring HeaderOf(const std::vector<std::wstring>& headers, size_t index) {
  const std::wstring key = std::to_wstring(index);
  for (size_t i = 0; i + 1 < headers.size(); i += 2)
    if (headers[i + 1] == key) return headers[i];
  return {};
}

std::vector<DataFile> FilesOf(const std::vector<std::wstring>& fileTable, std::wstring_view header) {
  std::vector<DataFile> files;
  bool inside = false;
  // Only the first block whose header matches is read; the next NEWHEADER pair ends it.
  for (size_t i = 0; i + 1 < fileTable.size(); i += 2) {
    if (fileTable[i + 1] == kNewHeader) {
      if (inside) break;
      inside = EqualsNoCase(fileTable[i], header);
      continue;
    }
    if (inside) files.push_back({fileTable[i], fileTable[i + 1]});
  }
  return files;
}

std::vector<HeaderEntry> ReadHeaderList(const std::vector<std::wstring>& headers,
                                        const std::vector<std::wstring>& fileTable) {
  const std::set<std::wstring> blocks = BlockNames(fileTable);
  // Votes: a pair whose first line is an index and whose second names a
  // block speaks for the old order, and the other way round.
  int formatVotes = 0, swappedVotes = 0;
  for (size_t i = 0; i + 1 < headers.size(); i += 2) {
    const std::wstring& first = headers[i];
    const std::wstring& second = headers[i + 1];
    const bool firstIsBlock = blocks.count(UpperCase(first)) != 0;
    const bool secondIsBlock = blocks.count(UpperCase(second)) != 0;
    // Example: ("MAIN","3"), with MAIN a block, scores two format votes here and below.
    // ("3","MAIN") scores two swapped votes, and ("3","7") scores none. A tie keeps the format
    // order.
    if (IsDecimalIndex(second) && (firstIsBlock || !IsDecimalIndex(first))) ++formatVotes;
    if (IsDecimalIndex(first) && (secondIsBlock || !IsDecimalIndex(second))) ++swappedVotes;
    if (firstIsBlock && !secondIsBlock) ++formatVotes;
    if (secondIsBlock && !firstIsBlock) ++swappedVotes;
  }
  const bool swapped = swappedVotes > formatVotes;
  std::vector<HeaderEntry> entries;
  for (size_t i = 0; i + 1 < headers.size(); i += 2) {
    const std::wstring& header = swapped ? headers[i + 1] : headers[i];
    const std::wstring& index = swapped ? headers[i] : headers[i + 1];
    if (IsDecimalIndex(index)) entries.push_back({header, std::stoul(index)});
  }
  return entries;
}

}  // namespace qv
