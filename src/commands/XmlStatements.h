// "Get XML File Settings", "Evaluate XPath Query" and "Edit XML File": the
// statements that read and edit XML files while the script runs. They see
// XML only through commands/XmlDocument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct StatementContext;

// The parts of a chained query "a + b + c", spaces next to each "+" trimmed.
std::vector<std::wstring> SplitXPathQuery(std::wstring_view query);
// Result texts joined with "$NEWLINE$".
std::wstring JoinXmlResults(const std::vector<std::wstring>& texts);
// Names of an element path "a\b\c"; empty names are dropped.
std::vector<std::wstring> SplitElementPath(std::wstring_view path);

void GetXmlFileSettingsStatement(StatementContext& c);
void EvaluateXPathQueryStatement(StatementContext& c);
void EditXmlFileStatement(StatementContext& c);

}  // namespace qv
