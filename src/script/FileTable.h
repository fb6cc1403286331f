// The installation data index the builder writes into the script: the header
// list (pairs "header, zero-based statement index") and the file table
// (pairs; a pair "header, NEWHEADER" opens a header's block, the following
// pairs are "source path below the data folder, target subfolder").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::wstring_view kNewHeader = L"NEWHEADER";

// What the engine says when a statement that needs its header finds none.
inline constexpr std::wstring_view kMissingHeaders = L"Unable to obtain command headers. Please rebuild your project.";

struct DataFile {
  std::wstring source;     // relative to the data folder
  std::wstring companion;  // target subfolder (or the driver's setup library)
};

// The header of the statement at `index` (zero-based row), or empty. Reads
// the pairs in the format's order only: header first, then the index.
std::wstring HeaderOf(const std::vector<std::wstring>& headers, size_t index);

// The files of a header's block, in table order.
std::vector<DataFile> FilesOf(const std::vector<std::wstring>& fileTable, std::wstring_view header);

// One entry of the header list.
struct HeaderEntry {
  std::wstring header;
  size_t index = 0;
};

// The header list as entries, for tools that read setups of any age: early
// builders wrote each pair the other way round (index first). The order is
// told by which line of the pairs is a decimal index and which names a block
// of the file table; when nothing tells, the format's order holds. Pairs
// whose index is not a decimal number are left out.
std::vector<HeaderEntry> ReadHeaderList(const std::vector<std::wstring>& headers,
                                        const std::vector<std::wstring>& fileTable);

}  // namespace qv
