/*
 * Wraps a pugixml document for scripts that read and edit XML files. XmlNode is a small handle
 * holding the owning document, a node and, for attribute hits, the attribute; each edit made
 * through it calls Touch, which sets the document's changed_ flag. XmlDocument parses bytes with
 * their encoding detected, keeps that encoding and whether a byte order mark is wanted, answers
 * XPath queries as lists of XmlNode, and writes the tree back with CR LF line breaks, reparsing
 * once when asked to reindent. Save writes to a temporary file in the target's folder and then
 * replaces the target or moves the file into place.
 */
#include "commands/XmlDocument.h"

#include "common/Error.h"
#include "common/Files.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <pugixml.hpp>

#include <algorithm>

namespace qv {

namespace {

// Comments, processing instructions, the declaration and the document type
// are kept, so that an edit changes nothing the script did not ask for.
unsigned ParseOptions(bool preserveWhitespace) {
  // parse_ws_pcdata keeps whitespace-only texts as nodes; without it the parser drops them.
  return pugi::parse_full | (preserveWhitespace ? pugi::parse_ws_pcdata : 0u);
}

class StringWriter : public pugi::xml_writer {
public:
  std::string bytes;
  // Collects every piece pugixml writes into one byte string.
  void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

pugi::xml_encoding EncodingNamed(std::wstring_view name) {
  const std::wstring upper = UpperCase(name);
  // Names match without regard to case; any name not listed gives UTF-8.
  if (upper == L"UTF-16" || upper == L"UTF-16LE" || upper == L"UNICODE") return pugi::encoding_utf16_le;
  if (upper == L"UTF-16BE") return pugi::encoding_utf16_be;
  if (upper == L"ISO-8859-1" || upper == L"LATIN1" || upper == L"LATIN-1") return pugi::encoding_latin1;
  return pugi::encoding_utf8;
}

// Appends the text and CDATA of every descendant element in document order; comments and
// processing instructions add nothing.
void CollectText(const pugi::xml_node& node, std::wstring& text) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
    else if (child.type() == pugi::node_element)
      CollectText(child, text);
  }
}

// Escapes only &, < and the double quote, which is what a value inside double quotes needs; > and
// the single quote stay as they are.
std::wstring EscapeAttribute(std::wstring_view value) {
  std::wstring out;
  for (const wchar_t ch : value) {
    switch (ch) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'"': out += L"&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// True when a text of the document holds nothing but whitespace: only then
// does re-reading the written text change the tree.
bool HasWhitespaceOnlyText(const pugi::xml_node& root) {
  pugi::xml_node node = root.first_child();
  while (node) {
    if (node.type() == pugi::node_pcdata) {
      const std::wstring_view value = node.value();
      if (value.find_first_not_of(L" \t\r\n") == std::wstring_view::npos) return true;
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling() && node != root) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return false;
}

// The library ends lines with LF; files on Windows end them with CR LF. Only
// texts, comments and indentation hold raw line breaks (attribute values
// carry them as character references), and reading turns CR LF back into LF.
std::string WithWindowsLineBreaks(const std::string& bytes, pugi::xml_encoding encoding) {
  // The unit is the byte width of one code unit; any other encoding is returned unchanged.
  size_t unit = 1;
  bool bigEndian = false;
  switch (encoding) {
    case pugi::encoding_utf8:
    case pugi::encoding_latin1: break;
    case pugi::encoding_utf16_le: unit = 2; break;
    case pugi::encoding_utf16_be: unit = 2; bigEndian = true; break;
    default: return bytes;
  }
  const auto codeAt = [&](size_t at) -> unsigned {
    if (unit == 1) return static_cast<unsigned char>(bytes[at]);
    const unsigned a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    // Builds a code unit from two bytes in the file's byte order.
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::string out;
  // Reserves one sixteenth extra room for the CR units added below.
  out.reserve(bytes.size() + bytes.size() / 16);
  for (size_t at = 0; at + unit <= bytes.size(); at += unit) {
    // An LF not already preceded by CR gets one, so text that still holds CR LF is not doubled; in
    // UTF-16LE the bytes 0A 00 become 0D 00 0A 00.
    if (codeAt(at) == L'\n' && (at < unit || codeAt(at - unit) != L'\r')) {
      if (unit == 1)
        out += '\r';
      else
        out += bigEndian ? std::string("\0\r", 2) : std::string("\r\0", 2);
    }
    out.append(bytes, at, unit);
  }
  return out;
}

}  // namespace

// ---- XmlNode ----

bool XmlNode::IsElement() const { return node_ && !attribute_ && pugi::xml_node(node_).type() == pugi::node_element; }

// Text, CDATA, comment and document nodes get names beginning with "#"; elements and other nodes
// give their own name.
std::wstring XmlNode::Name() const {
  if (attribute_) return pugi::xml_attribute(attribute_).name();
  const pugi::xml_node node(node_);
  switch (node.type()) {
    case pugi::node_pcdata: return L"#text";
    case pugi::node_cdata: return L"#cdata-section";
    case pugi::node_comment: return L"#comment";
    case pugi::node_document: return L"#document";
    default: return node.name();
  }
}

std::wstring XmlNode::Value() const {
  if (attribute_) return pugi::xml_attribute(attribute_).value();
  return pugi::xml_node(node_).value();
}

// For an element or the document, the text is gathered from all descendants; other nodes, such as
// comments, give their own value.
std::wstring XmlNode::TextContent() const {
  if (attribute_) return Value();
  const pugi::xml_node node(node_);
  if (node.type() != pugi::node_element && node.type() != pugi::node_document) return node.value();
  std::wstring text;
  CollectText(node, text);
  return text;
}

std::wstring XmlNode::OuterXml() const {
  if (attribute_) {
    const pugi::xml_attribute attribute(attribute_);
    return std::wstring(attribute.name()) + L"=\"" + EscapeAttribute(attribute.value()) + L"\"";
  }
  StringWriter writer;
  // Nodes print raw, without indentation, as UTF-8 that is then turned into wide text.
  pugi::xml_node(node_).print(writer, L"", pugi::format_raw, pugi::encoding_utf8);
  return Utf8ToWide(writer.bytes);
}

// Element names are compared exactly, case included; an attribute handle has no children and gives
// an empty list.
std::vector<XmlNode> XmlNode::ChildElements(std::wstring_view name) const {
  std::vector<XmlNode> children;
  if (attribute_) return children;
  for (pugi::xml_node child = pugi::xml_node(node_).first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && name == child.name())
      children.push_back(XmlNode(document_, child.internal_object()));
  return children;
}

XmlNode XmlNode::AppendElement(std::wstring_view name) {
  pugi::xml_node child = pugi::xml_node(node_).append_child(std::wstring(name).c_str());
  if (!child) throw Error(L"Cannot add the XML element " + std::wstring(name));
  // Marks the document changed only after the child was added.
  Touch();
  return XmlNode(document_, child.internal_object());
}

void XmlNode::Remove() {
  if (attribute_) {
    pugi::xml_node(node_).remove_attribute(pugi::xml_attribute(attribute_));
  } else {
    const pugi::xml_node node(node_);
    // The node is removed through its parent, which frees it in the tree.
    node.parent().remove_child(node);
  }
  Touch();
  // The handle is emptied, since the node or attribute it named no longer exists.
  node_ = nullptr;
  attribute_ = nullptr;
}

void XmlNode::SetText(std::wstring_view text) {
  pugi::xml_node node(node_);
  std::vector<pugi::xml_node> texts;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) texts.push_back(child);
  // A lone text already equal to the new one is left alone, so the document is not marked changed.
  if (texts.size() == 1 && texts[0].type() == pugi::node_pcdata && text == texts[0].value()) return;
  // Otherwise every text and CDATA child is removed, and a single text is put first, before any
  // child elements.
  for (const auto& child : texts) node.remove_child(child);
  node.prepend_child(pugi::node_pcdata).set_value(std::wstring(text).c_str());
  Touch();
}

std::vector<std::pair<std::wstring, std::wstring>> XmlNode::Attributes() const {
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  // An attribute handle has no attributes of its own and gives an empty list.
  if (attribute_) return attributes;
  for (const pugi::xml_attribute& a : pugi::xml_node(node_).attributes()) attributes.emplace_back(a.name(), a.value());
  return attributes;
}

std::optional<std::wstring> XmlNode::Attribute(std::wstring_view name) const {
  // An attribute handle has no attributes, so it gives nullopt.
  if (attribute_) return std::nullopt;
  const pugi::xml_attribute a = pugi::xml_node(node_).attribute(std::wstring(name).c_str());
  if (!a) return std::nullopt;
  return std::wstring(a.value());
}

void XmlNode::SetAttribute(std::wstring_view name, std::wstring_view value) {
  pugi::xml_node node(node_);
  const std::wstring n(name);
  pugi::xml_attribute a = node.attribute(n.c_str());
  // An equal value changes nothing and does not mark the document.
  if (a && value == a.value()) return;
  // A new attribute is appended after the existing ones.
  if (!a) a = node.append_attribute(n.c_str());
  if (!a || !a.set_value(std::wstring(value).c_str())) throw Error(L"Cannot set the XML attribute " + n);
  Touch();
}

void XmlNode::RemoveAttribute(std::wstring_view name) {
  // Removing an attribute that is not there is not a change, so only a real removal marks the
  // document.
  if (pugi::xml_node(node_).remove_attribute(std::wstring(name).c_str())) Touch();
}

void XmlNode::RemoveAllAttributes() {
  pugi::xml_node node(node_);
  if (!node.first_attribute()) return;
  node.remove_attributes();
  Touch();
}

void XmlNode::Touch() const {
  // A handle without a document marks nothing.
  if (document_) document_->changed_ = true;
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : document_(std::make_unique<pugi::xml_document>()), encoding_(pugi::encoding_utf8) {}
XmlDocument::~XmlDocument() = default;

void XmlDocument::Parse(std::string_view bytes, bool preserveWhitespace) {
  // The document is reset first and again on any failure, so a failed parse leaves it empty rather
  // than half read.
  document_->reset();
  changed_ = false;
  const pugi::xml_parse_result result =
      document_->load_buffer(bytes.data(), bytes.size(), ParseOptions(preserveWhitespace), pugi::encoding_auto);
  if (!result) {
    document_->reset();
    throw Error(Utf8ToWide(result.description()) + L" (at offset " + std::to_wstring(result.offset) + L")");
  }
  // Bytes that are not UTF-8 in a file read as UTF-8 (a file in a code page
  // the library does not know) would be lost on saving.
  if (result.encoding == pugi::encoding_utf8 && !bytes.empty() &&
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) == 0) {
    document_->reset();
    throw Error(L"the file is neither UTF-8 nor in an encoding the XML reader knows");
  }
  // The detected encoding is kept for saving, so a file is written back in the encoding it was
  // read in.
  encoding_ = result.encoding;
  const bool wide = result.encoding != pugi::encoding_utf8 && result.encoding != pugi::encoding_latin1;
  // Wide encodings always get a byte order mark on saving; UTF-8 and Latin-1 get one only when the
  // input began with EF BB BF.
  byteOrderMark_ = wide || bytes.starts_with("\xEF\xBB\xBF");
}

void XmlDocument::Load(std::wstring_view path, bool preserveWhitespace) {
  const std::string bytes = ReadWholeFile(path);
  try {
    Parse(bytes, preserveWhitespace);
  } catch (const Error& error) {
    // Parse errors are rethrown with the file's path in front.
    throw Error(L"The XML file " + std::wstring(path) + L" cannot be read: " + error.message());
  }
}

void XmlDocument::LoadText(std::wstring_view text, bool preserveWhitespace) {
  // The text is handed to the parser as UTF-8 bytes.
  Parse(WideToUtf8(text), preserveWhitespace);
}

void XmlDocument::StartNew(std::wstring_view encoding) {
  // Only a declaration is added; the root comes later through CreateDocumentElement.
  document_->reset();
  pugi::xml_node declaration = document_->append_child(pugi::node_declaration);
  declaration.append_attribute(L"version").set_value(L"1.0");
  declaration.append_attribute(L"encoding").set_value(std::wstring(encoding).c_str());
  encoding_ = EncodingNamed(encoding);
  byteOrderMark_ = encoding_ != pugi::encoding_utf8 && encoding_ != pugi::encoding_latin1;
  // A new document is marked changed at once, before anything else is added.
  changed_ = true;
}

// A document without a root element gives a handle to a null node.
XmlNode XmlDocument::DocumentElement() { return XmlNode(this, document_->document_element().internal_object()); }

XmlNode XmlDocument::CreateDocumentElement(std::wstring_view name) {
  pugi::xml_node element = document_->append_child(std::wstring(name).c_str());
  if (!element) throw Error(L"Cannot add the XML element " + std::wstring(name));
  changed_ = true;
  return XmlNode(this, element.internal_object());
}

std::vector<XmlNode> XmlDocument::Select(const XmlNode& context, std::wstring_view query) {
  std::vector<XmlNode> nodes;
  try {
    const pugi::xpath_node_set set = pugi::xml_node(context.node_).select_nodes(std::wstring(query).c_str());
    for (const pugi::xpath_node& hit : set) {
      if (hit.attribute())
        nodes.push_back(XmlNode(this, hit.parent().internal_object(), hit.attribute().internal_object()));
      else
        nodes.push_back(XmlNode(this, hit.node().internal_object()));
    }
  } catch (const pugi::xpath_exception& error) {
    // An invalid query becomes an Error that names the query.
    throw Error(L"XPath query " + std::wstring(query) + L": " + Utf8ToWide(error.what()));
  }
  return nodes;
}

std::string XmlDocument::ToBytes(XmlFormat format, bool reindent) const {
  // format_no_declaration only stops pugixml from adding a default declaration; a declaration node
  // in the tree is still printed.
  unsigned flags = pugi::format_no_declaration | (byteOrderMark_ ? pugi::format_write_bom : 0u);
  const wchar_t* indent = L"";
  switch (format) {
    // None prints everything on one line; Flat starts elements on new lines with no indentation;
    // Indented indents each level by two spaces.
    case XmlFormat::None: flags |= pugi::format_raw; break;
    case XmlFormat::Flat: flags |= pugi::format_indent; break;
    case XmlFormat::Indented: flags |= pugi::format_indent; indent = L"  "; break;
  }
  const auto encoding = static_cast<pugi::xml_encoding>(encoding_);
  StringWriter writer;
  document_->save(writer, indent, flags, encoding);
  // Reindenting is needed only when whitespace-only texts exist, because such texts keep the
  // printer from indenting around them; otherwise one pass is enough.
  if (!reindent || !HasWhitespaceOnlyText(*document_)) return WithWindowsLineBreaks(writer.bytes, encoding);

  pugi::xml_document again;
  const pugi::xml_parse_result result =
      again.load_buffer(writer.bytes.data(), writer.bytes.size(), ParseOptions(false), encoding);
  // A document whose element was deleted has nothing to indent.
  if (result.status == pugi::status_no_document_element) return WithWindowsLineBreaks(writer.bytes, encoding);
  if (!result) throw Error(L"The XML document cannot be indented: " + Utf8ToWide(result.description()));
  StringWriter second;
  // The second save uses the same indent and flags as the first.
  again.save(second, indent, flags, encoding);
  return WithWindowsLineBreaks(second.bytes, encoding);
}

void XmlDocument::Save(std::wstring_view path, XmlFormat format, bool reindent) const {
  const std::string bytes = ToBytes(format, reindent);
  const std::wstring target(path);
  wchar_t full[MAX_PATH * 4];
  // A relative path is made absolute, so the temporary file can be placed in the target's own
  // folder.
  const DWORD length = GetFullPathNameW(target.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  if (length == 0 || length >= std::size(full)) ThrowLastError(L"Cannot save " + target);
  std::wstring folder = FolderOf(full);
  // A bare file name has no folder, so the current one is used.
  if (folder.empty()) folder = L".\\";

  wchar_t temporary[MAX_PATH * 4];
  // Zero asks for a unique name; the function creates an empty file with the prefix qvx in the
  // target's folder, so the final replace or move stays on one volume.
  if (!GetTempFileNameW(folder.c_str(), L"qvx", 0, temporary)) ThrowLastError(L"Cannot save " + target);
  try {
    {
      // The handle opens without sharing; the inner block closes it before the swap, which cannot
      // proceed while it is open.
      UniqueFile file(CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file) ThrowLastError(L"Cannot save " + target);
      size_t done = 0;
      while (done < bytes.size()) {
        DWORD written = 0;
        // Writes at most 16 MiB per call, since WriteFile takes a DWORD count, and continues from
        // the number of bytes reported written.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        CheckWin32(WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr), L"Cannot save " + target);
        done += written;
      }
      // Flushed before the swap, so the replacing file is complete on disk.
      CheckWin32(FlushFileBuffers(file.get()), L"Cannot save " + target);
    }
    // Replacing keeps the file's attributes and security; a new file is moved in.
    if (GetFileAttributesW(full) != INVALID_FILE_ATTRIBUTES)
      CheckWin32(ReplaceFileW(full, temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr),
                 L"Cannot save " + target);
    else
      CheckWin32(MoveFileExW(temporary, full, MOVEFILE_WRITE_THROUGH), L"Cannot save " + target);
  } catch (...) {
    // Any failure removes the temporary file before the error goes on.
    DeleteFileW(temporary);
    throw;
  }
}

// Counts up from 0 and returns the first name built this way that does not exist yet.
std::wstring NextBackupName(std::wstring_view path) {
  for (unsigned long long n = 0;; ++n) {
    std::wstring name = std::wstring(path) + L".backup. " + std::to_wstring(n);
    if (!FileExists(name)) return name;
  }
}

}  // namespace qv
