#include "commands/XmlStatements.h"

#include "commands/XmlDocument.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Text.h"
#include "interpreter/Statements.h"
#include "native/Bitness.h"
#include "native/NativeEngine.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace qv {

std::vector<std::wstring> SplitXPathQuery(std::wstring_view query) {
  std::vector<std::wstring> parts;
  std::wstring part;
  wchar_t quote = 0;  // a "+" inside a string literal is part of the literal
  const auto finish = [&] {
    const size_t first = part.find_first_not_of(L' ');
    const size_t last = part.find_last_not_of(L' ');
    parts.push_back(first == std::wstring::npos ? std::wstring() : part.substr(first, last - first + 1));
    part.clear();
  };
  for (const wchar_t ch : query) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == L'\'' || ch == L'"') {
      quote = ch;
    } else if (ch == L'+') {
      finish();
      continue;
    }
    part += ch;
  }
  finish();
  return parts;
}

std::wstring JoinXmlResults(const std::vector<std::wstring>& texts) {
  std::wstring joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += L"$NEWLINE$";
    joined += texts[i];
  }
  return joined;
}

std::vector<std::wstring> SplitElementPath(std::wstring_view path) {
  std::vector<std::wstring> names;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find(L'\\', start), path.size());
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

namespace {

using native::Bitness;

// The file parameter as the current bitness mode sees it.
std::wstring FileParameter(const StatementContext& c, size_t k, Bitness mode) {
  return native::MapPath(c.PathParameter(k), mode);
}

// ---- Get XML File Settings ----

// The elements an element path selects: the document element for a
// one-name path, else the last level's elements, last one first.
std::vector<XmlNode> SelectByPath(XmlDocument& document, const std::vector<std::wstring>& names) {
  XmlNode node = document.DocumentElement();
  if (names.empty() || !node || node.Name() != names.front()) return {};
  if (names.size() == 1) return {node};
  for (size_t level = 1; level + 1 < names.size(); ++level) {
    const std::vector<XmlNode> children = node.ChildElements(names[level]);
    if (children.empty()) return {};
    node = children.front();
  }
  std::vector<XmlNode> selected = node.ChildElements(names.back());
  std::reverse(selected.begin(), selected.end());
  return selected;
}

// ---- Edit XML File ----

enum EditMode { kCreateOrModify = 0, kModifyOnly = 1, kAddNew = 2, kDelete = 3, kRemoveAttributes = 4 };

using AttributeList = std::vector<std::pair<std::wstring, std::wstring>>;

// Comma text of items, each item itself comma text of a name and a value;
// both are expanded after the split, so values may hold commas.
AttributeList ReadAttributeList(const StatementContext& c, size_t k) {
  AttributeList attributes;
  for (const std::wstring& item : FromCommaText(c.Parameter(k))) {
    const std::vector<std::wstring> fields = FromCommaText(item);
    if (fields.size() != 2)
      throw Error(L"Edit XML File: the attribute '" + item +
                  L"' is not a name and a value; write each attribute as \"name,value\" between double quotes");
    std::wstring name = c.variables.Expand(fields[0]);
    if (name.empty()) throw Error(L"Edit XML File: an attribute of '" + item + L"' has no name");
    attributes.emplace_back(std::move(name), c.variables.Expand(fields[1]));
  }
  return attributes;
}

int ReadInteger(const std::wstring& text, int low, int high, const wchar_t* what) {
  const std::optional<int32_t> value = ParseInt32(text);
  if (!value || *value < low || *value > high)
    throw Error(std::wstring(L"Edit XML File: '") + text + L"' is not a valid " + what);
  return *value;
}

// An element equals the given text and attribute list: its text with LF
// read as CR LF, and exactly the listed attributes with the listed values.
bool SameElement(const XmlNode& element, const std::wstring& text, const AttributeList& attributes) {
  if (ReplaceAllNoCase(ReplaceAllNoCase(element.TextContent(), L"\r\n", L"\n"), L"\n", L"\r\n") != text) return false;
  if (element.Attributes().size() != attributes.size()) return false;
  for (const auto& [name, value] : attributes)
    if (element.Attribute(name) != value) return false;
  return true;
}

void ApplyToTarget(XmlNode& target, int mode, const std::wstring& text, const AttributeList& attributes) {
  if (!text.empty() && mode != kDelete && mode != kRemoveAttributes) target.SetText(text);
  if (mode == kRemoveAttributes && attributes.empty()) target.RemoveAllAttributes();
  for (const auto& [name, value] : attributes) {
    if (target.Attribute(name)) {
      if (mode == kDelete || mode == kRemoveAttributes)
        target.RemoveAttribute(name);
      else if (mode != kAddNew)
        target.SetAttribute(name, value);
    } else if (mode == kCreateOrModify || mode == kAddNew) {
      target.SetAttribute(name, value);
    }
  }
}

void ReportFailure(StatementContext& c, const std::wstring& message) {
  c.variables.Set(L"LASTERROR", message, c.Source());
}

}  // namespace

// Parameters: result (plain name), XML file (path), element path (path),
// attribute (value; empty for the element text).
void GetXmlFileSettingsStatement(StatementContext& c) {
  const std::wstring result = c.Parameter(1);
  c.CreateResult(result);
  const Bitness mode = native::Engine().bitness;
  const std::wstring file = FileParameter(c, 2, mode);
  const std::vector<std::wstring> names = SplitElementPath(c.PathParameter(3));
  const std::wstring attribute = c.ValueParameter(4);
  try {
    const native::BitnessScope scope(mode);
    if (!FileExists(file)) {
      c.SetResult(result, L"");
      return;
    }
    XmlDocument document;
    document.Load(file, false);
    std::vector<std::wstring> texts;
    for (const XmlNode& element : SelectByPath(document, names)) {
      if (!attribute.empty()) {
        if (std::optional<std::wstring> value = element.Attribute(attribute)) texts.push_back(std::move(*value));
      } else {
        texts.push_back(
            ReplaceAllNoCase(ReplaceAllNoCase(element.TextContent(), L"\n", L"$NEWLINE$"), L"\r\n", L"$NEWLINE$"));
      }
    }
    c.SetResult(result, JoinXmlResults(texts));
  } catch (const std::exception&) {
    // A file that cannot be read leaves the result as it was.
  }
}

// Parameters: XML file (path), query (path), result (plain name), result
// kind (0 XML, 1 name, 2 value, 3 text content).
void EvaluateXPathQueryStatement(StatementContext& c) {
  const Bitness mode = native::Engine().bitness;
  const std::wstring file = FileParameter(c, 1, mode);
  const std::wstring query = c.PathParameter(2);
  const std::wstring result = c.Parameter(3);
  c.CreateResult(result);
  try {
    const native::BitnessScope scope(mode);
    if (!FileExists(file)) {
      c.SetResult(result, L"");
      return;
    }
    const std::optional<int32_t> kind = ParseInt32(c.Parameter(4));
    if (!kind || *kind < 0 || *kind > 3) throw Error(L"Evaluate XPath Query: unknown result kind " + c.Parameter(4));
    XmlDocument document;
    document.Load(file, false);
    XmlNode context = document.DocumentElement();
    if (!context) return;
    const std::vector<std::wstring> parts = SplitXPathQuery(query);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::vector<XmlNode> nodes = document.Select(context, parts[i]);
      if (nodes.empty()) return;
      context = nodes.front();
    }
    std::vector<std::wstring> texts;
    for (const XmlNode& node : document.Select(context, parts.back())) {
      switch (*kind) {
        case 0: texts.push_back(node.OuterXml()); break;
        case 1: texts.push_back(node.Name()); break;
        case 2: texts.push_back(node.Value()); break;
        default: texts.push_back(node.TextContent()); break;
      }
    }
    c.SetResult(result, JoinXmlResults(texts));
  } catch (const std::exception&) {
    // A file or query that fails leaves the result as it was.
  }
}

// Parameters: XML file (path), encoding of a new file (raw), output format
// (0-2), element path (path), element text (value), attribute list, mode
// (0-4), all matches (flag), preserve whitespace (flag), backup (flag).
void EditXmlFileStatement(StatementContext& c) {
  const Bitness bitness = native::Engine().bitness;
  const std::wstring file = FileParameter(c, 1, bitness);
  const std::wstring encoding = c.Parameter(2);
  const auto format = static_cast<XmlFormat>(ReadInteger(c.Parameter(3), 0, 2, L"output format"));
  const std::vector<std::wstring> names = SplitElementPath(c.PathParameter(4));
  const std::wstring text = c.ValueParameter(5);
  const AttributeList attributes = ReadAttributeList(c, 6);
  const int mode = ReadInteger(c.Parameter(7), 0, 4, L"mode");
  const bool all = IsTrueFlag(c.Parameter(8));
  const bool preserveWhitespace = IsTrueFlag(c.Parameter(9));
  const bool backup = IsTrueFlag(c.Parameter(10));
  if (names.empty()) {
    ReportFailure(c, L"Edit XML File: no element path for " + file);
    return;
  }

  const native::BitnessScope scope(bitness);
  XmlDocument document;
  const bool exists = FileExists(file);
  // The backup is taken before anything is read, whatever the edit turns out
  // to do, so that the author's flag always leaves a copy of what was there.
  if (backup && exists) {
    const std::wstring copy = NextBackupName(file);
    CheckWin32(CopyFileW(file.c_str(), copy.c_str(), TRUE), L"Cannot back up " + file + L" to " + copy);
  }
  try {
    // An empty file holds nothing to keep: it is edited as a new document.
    if (exists && FileSize(file) > 0)
      document.Load(file, preserveWhitespace);
    else
      document.StartNew(encoding);
  } catch (const Error& error) {
    // A file that cannot be read or is not XML is never replaced by a new document.
    ReportFailure(c, error.message());
    return;
  }

  XmlNode root = document.DocumentElement();
  if (mode == kModifyOnly || mode == kDelete || mode == kRemoveAttributes) {
    if (!root || root.Name() != names.front()) return;
  } else if (!root) {
    root = document.CreateDocumentElement(names.front());
  } else if (root.Name() != names.front()) {
    // Replacing the document element would discard the file's content.
    ReportFailure(c, L"Edit XML File: the document element of " + file + L" is '" + root.Name() + L"', not '" +
                         names.front() + L"'");
    return;
  }

  std::vector<XmlNode> targets;
  if (names.size() == 1) {
    if (mode == kDelete)
      root.Remove();
    else
      targets.push_back(root);
  }
  XmlNode current = root;
  for (size_t level = 1; level < names.size(); ++level) {
    const std::wstring& name = names[level];
    std::vector<XmlNode> children = current.ChildElements(name);
    if (level + 1 < names.size()) {
      if (!children.empty()) {
        current = all ? children.front() : children.back();
      } else if (mode == kModifyOnly || mode == kDelete || mode == kRemoveAttributes) {
        break;
      } else {
        current = current.AppendElement(name);
      }
      continue;
    }
    if (mode == kDelete) {
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!SameElement(*it, text, attributes)) continue;
        it->Remove();
        if (!all) break;
      }
    } else if (mode == kAddNew) {
      if (all && std::any_of(children.begin(), children.end(),
                             [&](const XmlNode& child) { return SameElement(child, text, attributes); }))
        return;
      targets.push_back(current.AppendElement(name));
    } else if (!children.empty()) {
      if (all)
        targets = std::move(children);
      else
        targets.push_back(children.back());
    } else if (mode == kCreateOrModify) {
      targets.push_back(current.AppendElement(name));
    }
  }
  for (XmlNode& target : targets) ApplyToTarget(target, mode, text, attributes);

  // A document nothing was changed in is never rewritten.
  if (!document.Changed()) return;
  document.Save(file, format, format != XmlFormat::None && !preserveWhitespace);
}

}  // namespace qv
