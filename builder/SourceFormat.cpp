/*
 * Supplies the script source format's tables and helpers. HeaderFields lists each header key with
 * its default text, a getter and a setter that returns error text. PluginStatementSpec gives the
 * plug-in statement, and StatementsTable renders all statements as a Markdown table. NormalizeGuid
 * checks and upper-cases braced GUIDs. DeriveStatementId makes a repeatable GUID-shaped id from a
 * product code and a row using two FNV-1a hashes.
 */
#include "builder/SourceFormat.h"

#include "common/Text.h"

#include <cstdint>
#include <cwchar>

namespace qv::build {

namespace {

// Returns error text, or an empty string on success; the field is left unchanged on error.
std::wstring SetGuid(std::wstring& field, const std::wstring& text) {
  const auto guid = NormalizeGuid(text);
  if (!guid) return L"'" + text + L"' is not a GUID in braces, such as {01234567-89AB-CDEF-0123-456789ABCDEF}";
  field = *guid;
  return {};
}

template <typename Int>
std::wstring SetNumber(Int& field, const std::wstring& text) {
  const auto value = ParseInt64(text);
  // 4-byte fields must also pass ParseInt32, so "3000000000" is refused for them.
  if (!value || (sizeof(Int) == 4 && !ParseInt32(text))) return L"'" + text + L"' is not a decimal number";
  field = static_cast<Int>(*value);
  return {};
}

// Text fields accept any text, so their setter always returns an empty error.
#define QV_TEXT_FIELD(key, def, member)                                              \
  HeaderField {                                                                      \
    key, def, [](const Script& s) { return s.member; },                              \
        [](Script& s, const std::wstring& t) { return (s.member = t, std::wstring()); } \
  }

// The default is nullptr for product-code, revision-code and title, and text otherwise.
const HeaderField kHeaderFields[] = {
    {L"product-code", nullptr, [](const Script& s) { return s.productCode; },
     [](Script& s, const std::wstring& t) { return SetGuid(s.productCode, t); }},
    {L"revision-code", nullptr, [](const Script& s) { return s.revisionCode; },
     [](Script& s, const std::wstring& t) { return SetGuid(s.revisionCode, t); }},
    QV_TEXT_FIELD(L"title", nullptr, title),
    QV_TEXT_FIELD(L"version", L"", publisher.displayVersion),
    QV_TEXT_FIELD(L"publisher", L"", publisher.publisher),
    QV_TEXT_FIELD(L"contact", L"", publisher.contact),
    QV_TEXT_FIELD(L"help-link", L"", publisher.helpLink),
    QV_TEXT_FIELD(L"update-link", L"", publisher.updateInfoLink),
    QV_TEXT_FIELD(L"comments", L"", publisher.comments),
    {L"build-kind", L"0", [](const Script& s) { return std::to_wstring(s.buildKind); },
     [](Script& s, const std::wstring& t) { return SetNumber(s.buildKind, t); }},
    QV_TEXT_FIELD(L"language-prompt", L"FALSE", languagePrompt),
    QV_TEXT_FIELD(L"default-language", L"", defaultLanguage),
    {L"code-page", L"65001", [](const Script& s) { return std::to_wstring(s.codePage); },
     [](Script& s, const std::wstring& t) { return SetNumber(s.codePage, t); }},
    {L"progress-max", L"0", [](const Script& s) { return std::to_wstring(s.nativeProgressMax); },
     [](Script& s, const std::wstring& t) { return SetNumber(s.nativeProgressMax, t); }},
};

#undef QV_TEXT_FIELD

const StatementSpec kPluginSpec = {
    L"", L"Plug-in call", {ParameterSpec{L"parameters", ParameterKind::Raw, L"", nullptr},
                           ParameterSpec{L"module", ParameterKind::Path, L"", nullptr}}};

// 64-bit FNV-1a over the UTF-16 units of a text.
uint64_t Fnv1a(std::wstring_view text, uint64_t basis) {
  uint64_t hash = basis;
  for (const wchar_t c : text) {
    // Each UTF-16 unit is hashed as two bytes, low then high, each followed by a multiplication by
    // the prime.
    hash ^= static_cast<uint16_t>(c) & 0xFF;
    hash *= 0x100000001B3ull;
    hash ^= static_cast<uint16_t>(c) >> 8;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

}  // namespace

const StatementSpec& PluginStatementSpec() { return kPluginSpec; }

std::span<const HeaderField> HeaderFields() { return kHeaderFields; }

// Each parameter shows its kind, then "optional" when it has a join separator, "required", or its
// quoted default; a statement without parameters shows a dash.
std::wstring StatementsTable() {
  std::wstring text = L"| Statement | Parameters (keyword: kind, default) |\n|---|---|\n";
  for (const auto& spec : AllStatements()) {
    std::wstring params;
    for (const auto& p : spec.parameters()) {
      if (!params.empty()) params += L"; ";
      params += L"`" + std::wstring(p.name) + L"`: " + std::wstring(ParameterKindName(p.kind));
      if (p.joinSeparator)
        params += L", optional";
      else if (p.required())
        params += L", required";
      else
        params += std::wstring(L", \"") + p.defaultText + L"\"";
    }
    if (spec.repeatLast) params += L" (repeatable)";
    text += L"| " + std::wstring(spec.name) + L" | " + (params.empty() ? L"—" : params) + L" |\n";
  }
  return text;
}

// Requires exactly 38 characters, with braces and hyphens in place and hex digits elsewhere;
// lower-case hex digits are upper-cased, so "{0123abcd-…}" comes back as "{0123ABCD-…}".
std::optional<std::wstring> NormalizeGuid(std::wstring_view text) {
  constexpr std::wstring_view kShape = L"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != kShape.size()) return std::nullopt;
  std::wstring result(text);
  for (size_t i = 0; i < kShape.size(); ++i) {
    wchar_t& c = result[i];
    if (kShape[i] != L'X') {
      if (c != kShape[i]) return std::nullopt;
    } else if (c >= L'a' && c <= L'f') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    } else if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) {
      return std::nullopt;
    }
  }
  return result;
}

std::wstring DeriveStatementId(std::wstring_view productCode, size_t row) {
  // Upper-casing makes the id independent of the product code's case; the same code and row always
  // give the same id.
  const std::wstring key = UpperCase(productCode) + L"#" + std::to_wstring(row);
  const uint64_t high = Fnv1a(key, 0xCBF29CE484222325ull);
  // The second basis is the first with its 32-bit halves swapped, giving a second
  // independent-looking hash.
  const uint64_t low = Fnv1a(key, 0x84222325CBF29CE4ull);
  wchar_t text[40];
  // The high hash fills the first three groups; the low hash's top 16 bits fill the fourth group
  // and its low 48 bits the twelve-digit fifth.
  std::swprintf(text, 40, L"{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace qv::build
