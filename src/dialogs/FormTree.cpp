// MERGE NOTE: temporary home of the form tree's small helpers so that the
// control layer links on its own branch. The form reader (FormReader.cpp)
// defines the same functions; at merge keep the reader's and delete this file.
#include "dialogs/FormTree.h"

#include "common/Text.h"

namespace qv::dialogs {

namespace {
[[noreturn]] void WrongType(const FormValue& value, std::wstring_view expected) {
  throw FormError(L"", value.line, L"expected " + std::wstring(expected));
}
}  // namespace

int64_t FormValue::AsInteger() const {
  if (type != Type::kInteger) WrongType(*this, L"an integer");
  return integer;
}

std::wstring FormValue::AsText() const {
  if (type != Type::kString && type != Type::kIdentifier) WrongType(*this, L"a text");
  return text;
}

bool FormValue::AsBool() const {
  if (type == Type::kIdentifier) {
    if (EqualsNoCase(text, L"True")) return true;
    if (EqualsNoCase(text, L"False")) return false;
  }
  WrongType(*this, L"True or False");
}

const FormValue* FormObject::Find(std::wstring_view propertyName) const {
  for (auto it = properties.rbegin(); it != properties.rend(); ++it)
    if (EqualsNoCase(it->name, propertyName)) return &it->value;
  return nullptr;
}

FormError::FormError(std::wstring_view file, int line, std::wstring_view what)
    : Error(std::wstring(file) + L"(" + std::to_wstring(line) + L"): " + std::wstring(what)), line_(line) {}

}  // namespace qv::dialogs
