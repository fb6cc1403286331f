// The archive statements: extract, test, compress, delete from and list 7z
// archives through the archive module, the long ones on a worker thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct StatementContext;

// The switches text for a compression level ("0" … "6"; anything else is
// "4") with header encryption on or off, for a machine of `processors`.
std::wstring BuildCompressionSwitches(std::wstring_view level, bool encryptHeaders, unsigned processors);

// A file list with duplicates (case ignored) removed: unchanged when it has
// none, else its distinct entries in lower case, last first.
std::vector<std::wstring> DistinctFileList(const std::vector<std::wstring>& entries);

void Extract7ZipArchiveStatement(StatementContext& c);
void Test7ZipArchiveStatement(StatementContext& c);
void Compress7ZipArchiveStatement(StatementContext& c);
void Delete7ZipArchiveStatement(StatementContext& c);
void List7ZipArchiveStatement(StatementContext& c);

}  // namespace qv
