// The engine's XML documents: loading, navigating, editing, XPath selection
// and saving, in one small module so that the statements never see the XML
// library behind it. Texts are wide strings; files keep their encoding.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
class xml_document;
}  // namespace pugi

namespace qv {

class XmlDocument;

// Saving: 0 none (the document's own text, nothing added), 1 flat (every
// element on its own line), 2 indented. Lines end with CR LF.
enum class XmlFormat { None = 0, Flat = 1, Indented = 2 };

// One node of a document: an element, a text, a comment, ... or an
// attribute (as XPath selects them). A null node is false.
class XmlNode {
public:
  XmlNode() = default;
  explicit operator bool() const { return node_ != nullptr; }

  bool IsElement() const;
  // DOM names: the element or attribute name, "#text", "#cdata-section",
  // "#comment", or a processing instruction's target.
  std::wstring Name() const;
  // DOM value: an attribute's value, a text's or comment's text; empty for elements.
  std::wstring Value() const;
  // Every text inside the node, in document order (an attribute's value).
  std::wstring TextContent() const;
  // The node written as XML, without added whitespace.
  std::wstring OuterXml() const;

  // Element children with the given name (compared exactly), in document order.
  std::vector<XmlNode> ChildElements(std::wstring_view name) const;
  XmlNode AppendElement(std::wstring_view name);
  // Removes the node from its parent.
  void Remove();
  // Replaces the element's own text children by one text (its child elements stay).
  void SetText(std::wstring_view text);

  std::vector<std::pair<std::wstring, std::wstring>> Attributes() const;
  std::optional<std::wstring> Attribute(std::wstring_view name) const;
  void SetAttribute(std::wstring_view name, std::wstring_view value);
  void RemoveAttribute(std::wstring_view name);
  void RemoveAllAttributes();

private:
  friend class XmlDocument;
  XmlNode(XmlDocument* document, pugi::xml_node_struct* node, pugi::xml_attribute_struct* attribute = nullptr)
      : document_(document), node_(node), attribute_(attribute) {}
  void Touch() const;

  XmlDocument* document_ = nullptr;
  pugi::xml_node_struct* node_ = nullptr;  // the attribute's owner for an attribute
  pugi::xml_attribute_struct* attribute_ = nullptr;
};

class XmlDocument {
public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Loads a file. Whitespace-only texts are kept only when asked for.
  // Throws Error when the file cannot be read or is not well-formed XML.
  void Load(std::wstring_view path, bool preserveWhitespace);
  // Loads from text; the same errors as Load.
  void LoadText(std::wstring_view text, bool preserveWhitespace);
  // Starts an empty document whose first node is the declaration
  // <?xml version="1.0" encoding="..."?>; files are written in that encoding.
  void StartNew(std::wstring_view encoding);

  XmlNode DocumentElement();
  XmlNode CreateDocumentElement(std::wstring_view name);

  // Nodes an XPath 1.0 expression selects relative to `context`, in
  // selection order. Throws Error for a malformed query or a query that does
  // not select nodes.
  std::vector<XmlNode> Select(const XmlNode& context, std::wstring_view query);

  // True once any node, text or attribute was changed since loading.
  bool Changed() const { return changed_; }

  // The document as file text in `format`. With `reindent`, the text is
  // read again without whitespace-only texts and written again, so that
  // indentation is built from scratch.
  std::string ToBytes(XmlFormat format, bool reindent) const;
  // Writes ToBytes through a temporary file in the same folder that then
  // replaces `path`, so that a failure never leaves half a file. Throws Error.
  void Save(std::wstring_view path, XmlFormat format, bool reindent) const;

private:
  friend class XmlNode;
  void Parse(std::string_view bytes, bool preserveWhitespace);

  std::unique_ptr<pugi::xml_document> document_;
  int encoding_ = 0;  // the library's encoding of the file
  bool byteOrderMark_ = false;
  bool changed_ = false;
};

// The first name of the form `path` + ".backup. " + N (N = 0, 1, ...) that
// does not exist yet.
std::wstring NextBackupName(std::wstring_view path);

}  // namespace qv
