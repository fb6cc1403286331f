// A wizard dialog's definition as a plain tree, read from the toolkit's
// textual form format:
//
//   object Name: TClass          (or "inherited" / "inline")
//     Property = value
//     Nested.Property = value
//     object Child: TClass ... end
//   end
//
// Reading is separate from building windows: the reader keeps every property
// it meets (designer positions, constraints, pixels per inch, ...) and the
// control layer uses the ones it knows, so unknown properties never fail a
// form. Errors name the file and the line.
#pragma once

#include "common/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dialogs {

struct FormItem;

// One property value. Strings joined with "+" and made of '...' and #nnn
// pieces arrive as one kString.
struct FormValue {
  enum class Type { kInteger, kFloat, kIdentifier, kString, kSet, kList, kCollection, kBinary };
  Type type = Type::kInteger;
  int64_t integer = 0;                 // kInteger
  double number = 0;                   // kFloat
  std::wstring text;                   // kIdentifier (True, False, clBtnFace, alClient, ...), kString
  std::vector<std::wstring> elements;  // kSet: the identifiers between [ ]
  std::vector<FormValue> list;         // kList: the values between ( )
  std::vector<FormItem> items;         // kCollection: the items between < >
  std::vector<uint8_t> bytes;          // kBinary: the bytes between { }
  int line = 0;                        // where the value starts (1-based)
  std::shared_ptr<const std::wstring> file;  // the file it came from, for error messages

  // Conveniences for the control layer. Each throws FormError (naming the
  // line) when the value is of another type.
  int64_t AsInteger() const;         // kInteger
  std::wstring AsText() const;       // kString or kIdentifier
  bool AsBool() const;               // kIdentifier True / False, any case
};

struct FormProperty {
  std::wstring name;  // as written, dotted names kept whole ("Font.Name")
  FormValue value;
  int line = 0;
};

// An item of a collection value: its properties.
struct FormItem {
  std::vector<FormProperty> properties;
};

struct FormObject {
  enum class Kind { kObject, kInherited, kInline };
  Kind kind = Kind::kObject;
  std::wstring name;       // may be empty ("object TClass")
  std::wstring className;  // "TButton", ...
  std::optional<int64_t> position;  // the "[n]" after the class of an inherited or inline child
  std::vector<FormProperty> properties;  // in file order
  std::vector<FormObject> children;      // in file order
  int line = 0;

  // The property's value by name, compared without regard to case; the last
  // one wins when a file repeats a name.
  const FormValue* Find(std::wstring_view propertyName) const;
};

// Reading errors carry the file name and line in their message:
// "<file>(<line>): <what>".
class FormError : public Error {
public:
  FormError(std::wstring_view file, int line, std::wstring_view what);
  int line() const noexcept { return line_; }

private:
  int line_;
};

// Reads a whole form text. `file` names it in error messages. Throws
// FormError for anything that is not a well-formed form (truncated text,
// nesting deeper than kMaxDepth, values past the limits, bad hex, an
// unterminated string, ...).
FormObject ReadForm(std::wstring_view text, std::wstring_view file);

// Reads a form file: UTF-8 (with or without a byte-order mark); a file that
// is not valid UTF-8 is read as Windows-1252, as the toolkit writes non-ASCII
// characters as #nnn pieces anyway.
FormObject ReadFormFile(const std::wstring& path);

// The tree written back in the same format, two spaces per level, lines
// ending in CR LF. Characters outside printable ASCII are written as #nnn
// pieces, so the text reads back the same whatever its file encoding.
std::wstring WriteForm(const FormObject& form);

// Limits that keep a hostile file from exhausting the engine.
inline constexpr int kMaxDepth = 64;                  // nested objects, lists, collections
inline constexpr size_t kMaxFormBytes = 16u << 20;    // a form file
inline constexpr size_t kMaxElements = 1u << 20;      // items of one list, set or collection
                                                      // (and properties or children of one object)
inline constexpr size_t kMaxFormValues = 1u << 21;    // values, objects and items of one form

}  // namespace qv::dialogs
