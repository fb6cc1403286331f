// Reading the authored properties the controls use: typed look-ups that
// treat a value of the wrong type as absent, the toolkit's colour names and
// values, fonts (name, height or size, style set, colour) and line lists.
#include "dialogs/ControlKinds.h"

#include "common/Text.h"

#include <tuple>

namespace qv::dialogs::detail {

// Integers pass through as they are. Floats are truncated toward zero, so 12.9 gives 12. Any other
// value type is treated as absent.
std::optional<int64_t> IntProp(const FormObject& o, std::wstring_view name) {
  const FormValue* v = o.Find(name);
  if (!v) return std::nullopt;
  if (v->type == FormValue::Type::kInteger) return v->integer;
  if (v->type == FormValue::Type::kFloat) return static_cast<int64_t>(v->number);
  return std::nullopt;
}

// Only identifiers count, compared without case. A quoted "True" or an integer 1 gives no value.
std::optional<bool> BoolProp(const FormObject& o, std::wstring_view name) {
  const FormValue* v = o.Find(name);
  if (!v || v->type != FormValue::Type::kIdentifier) return std::nullopt;
  if (EqualsNoCase(v->text, L"True")) return true;
  if (EqualsNoCase(v->text, L"False")) return false;
  return std::nullopt;
}

std::optional<std::wstring> TextProp(const FormObject& o, std::wstring_view name) {
  const FormValue* v = o.Find(name);
  // Identifiers are accepted alongside strings, so enumeration values such as taCenter read as
  // text.
  if (!v || (v->type != FormValue::Type::kString && v->type != FormValue::Type::kIdentifier)) return std::nullopt;
  return v->text;
}

std::vector<std::wstring> LinesProp(const FormObject& o, std::wstring_view name) {
  std::vector<std::wstring> lines;
  const FormValue* v = o.Find(name);
  if (!v) return lines;
  // A single string is split into lines. A list keeps only its string and identifier items,
  // skipping the rest. Any other type gives an empty result.
  if (v->type == FormValue::Type::kString) return SplitLines(v->text);
  if (v->type != FormValue::Type::kList) return lines;
  for (const FormValue& item : v->list)
    if (item.type == FormValue::Type::kString || item.type == FormValue::Type::kIdentifier) lines.push_back(item.text);
  return lines;
}

std::optional<std::vector<std::wstring>> SetProp(const FormObject& o, std::wstring_view name) {
  const FormValue* v = o.Find(name);
  if (!v || v->type != FormValue::Type::kSet) return std::nullopt;
  // Returns a copy of the set's element names.
  return v->elements;
}

const std::vector<uint8_t>* BinaryProp(const FormObject& o, std::wstring_view name) {
  const FormValue* v = o.Find(name);
  // The pointer refers into the FormObject's own value, so it is valid only as long as that object
  // is.
  return v && v->type == FormValue::Type::kBinary ? &v->bytes : nullptr;
}

namespace {

struct NamedColor {
  const wchar_t* name;
  int64_t raw;
};
// System colours carry 0xFF in the high byte and the system colour index below.
constexpr NamedColor kColors[] = {
    {L"clBlack", 0x000000},     {L"clMaroon", 0x000080},    {L"clGreen", 0x008000},
    {L"clOlive", 0x008080},     {L"clNavy", 0x800000},      {L"clPurple", 0x800080},
    {L"clTeal", 0x808000},      {L"clGray", 0x808080},      {L"clSilver", 0xC0C0C0},
    {L"clRed", 0x0000FF},       {L"clLime", 0x00FF00},      {L"clYellow", 0x00FFFF},
    {L"clBlue", 0xFF0000},      {L"clFuchsia", 0xFF00FF},   {L"clAqua", 0xFFFF00},
    {L"clWhite", 0xFFFFFF},     {L"clMoneyGreen", 0xC0DCC0}, {L"clSkyBlue", 0xF0CAA6},
    {L"clCream", 0xF0FBFF},     {L"clMedGray", 0xA4A0A0},   {L"clLtGray", 0xC0C0C0},
    {L"clDkGray", 0x808080},    {L"clNone", kClNone},       {L"clDefault", 0x20000000},
    {L"clScrollBar", 0xFF000000}, {L"clBackground", 0xFF000001}, {L"clActiveCaption", 0xFF000002},
    {L"clInactiveCaption", 0xFF000003}, {L"clMenu", 0xFF000004}, {L"clWindow", kClWindow},
    {L"clWindowFrame", 0xFF000006}, {L"clMenuText", 0xFF000007}, {L"clWindowText", kClWindowText},
    {L"clCaptionText", 0xFF000009}, {L"clActiveBorder", 0xFF00000A}, {L"clInactiveBorder", 0xFF00000B},
    {L"clAppWorkSpace", 0xFF00000C}, {L"clHighlight", 0xFF00000D}, {L"clHighlightText", 0xFF00000E},
    {L"clBtnFace", kClBtnFace}, {L"clBtnShadow", 0xFF000010}, {L"clGrayText", 0xFF000011},
    {L"clBtnText", 0xFF000012}, {L"clInactiveCaptionText", 0xFF000013}, {L"clBtnHighlight", 0xFF000014},
    {L"cl3DDkShadow", 0xFF000015}, {L"cl3DLight", 0xFF000016}, {L"clInfoText", 0xFF000017},
    {L"clInfoBk", 0xFF000018}, {L"clHotLight", 0xFF00001A}, {L"clGradientActiveCaption", 0xFF00001B},
    {L"clGradientInactiveCaption", 0xFF00001C}, {L"clMenuHighlight", 0xFF00001D}, {L"clMenuBar", 0xFF00001E},
};

// Older files write system colours with 0x80 in the high byte.
int64_t Normalize(int64_t raw) {
  const uint32_t value = static_cast<uint32_t>(raw);
  // Example: 0x8000000F becomes 0xFF00000F. Only the low byte survives as the system colour index.
  // Other values are cut to 32 bits unsigned.
  if ((value & 0xFF000000u) == 0x80000000u) return 0xFF000000 | (value & 0xFF);
  return value;
}

}  // namespace

std::optional<int64_t> ParseColor(std::wstring_view text) {
  // Names are tried first, without regard to case. Next comes "$" followed by 1 to 8 hex digits,
  // then a decimal integer; both go through Normalize. A lone "$" or any non-hex character fails.
  for (const NamedColor& c : kColors)
    if (EqualsNoCase(text, c.name)) return c.raw;
  if (!text.empty() && text[0] == L'$') {
    if (text.size() < 2 || text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (wchar_t ch : text.substr(1)) {
      if (!iswxdigit(ch)) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(iswdigit(ch) ? ch - L'0' : (towlower(ch) - L'a' + 10));
    }
    return Normalize(value);
  }
  if (auto n = ParseInt64(text)) return Normalize(*n);
  return std::nullopt;
}

std::optional<int64_t> ColorProp(const FormObject& o, std::wstring_view name) {
  const FormValue* v = o.Find(name);
  if (!v) return std::nullopt;
  // Quoted strings are not read as colours. Only integers and identifiers are.
  if (v->type == FormValue::Type::kInteger) return Normalize(v->integer);
  if (v->type == FormValue::Type::kIdentifier) return ParseColor(v->text);
  return std::nullopt;
}

COLORREF ColorRef(int64_t raw) {
  const uint32_t value = static_cast<uint32_t>(raw);
  // System colours resolve to the current system colour for their index. clNone and the value the
  // table gives clDefault both become the window colour. Anything else keeps only its low 24 bits,
  // in COLORREF byte order.
  if ((value & 0xFF000000u) == 0xFF000000u) return GetSysColor(static_cast<int>(value & 0xFF));
  if (raw == kClNone || raw == 0x20000000) return GetSysColor(COLOR_WINDOW);
  return value & 0x00FFFFFFu;
}

std::wstring ColorText(int64_t raw) {
  // The first matching table entry wins, so 0xC0C0C0 is written as clSilver rather than clLtGray.
  // An unnamed value such as 0x123456 is written as "$00123456".
  for (const NamedColor& c : kColors)
    if (c.raw == raw) return c.name;
  wchar_t buffer[16];
  swprintf(buffer, 16, L"$%08X", static_cast<unsigned>(raw));
  return buffer;
}

bool FontKey::operator<(const FontKey& o) const {
  // Colour takes no part in this ordering, so two keys that differ only in colour are equivalent.
  return std::tie(name, height, bold, italic, underline, strikeOut) <
         std::tie(o.name, o.height, o.bold, o.italic, o.underline, o.strikeOut);
}

void ApplyFontProps(FontKey& font, const FormObject& o, int authoredDpi) {
  if (auto name = TextProp(o, L"Font.Name")) font.name = *name;
  // Size is in points. It is turned into a negative character height at the authored DPI; for
  // example, size 9 at 96 DPI gives -12. Height is applied afterwards, so it wins when both are
  // present.
  if (auto size = IntProp(o, L"Font.Size")) font.height = -MulDiv(static_cast<int>(*size), authoredDpi, 72);
  if (auto height = IntProp(o, L"Font.Height")) font.height = static_cast<int>(*height);
  if (auto color = ColorProp(o, L"Font.Color")) font.color = *color;
  if (auto style = SetProp(o, L"Font.Style")) {
    std::wstring text = L"[";
    // The set is rewritten as "[a,b,]". The trailing comma yields an empty part that
    // ParseFontStyle skips. An unknown element makes that parse fail, leaving the font's styles
    // unchanged.
    for (const std::wstring& e : *style) text += e + L",";
    ParseFontStyle(text + L"]", font);
  }
}

std::wstring FontStyleText(const FontKey& font) {
  std::wstring text;
  auto add = [&](bool on, const wchar_t* name) {
    if (!on) return;
    if (!text.empty()) text += L",";
    text += name;
  };
  // The styles are written in a fixed order, so bold with underline gives "[fsBold,fsUnderline]"
  // and no styles give "[]".
  add(font.bold, L"fsBold");
  add(font.italic, L"fsItalic");
  add(font.underline, L"fsUnderline");
  add(font.strikeOut, L"fsStrikeOut");
  return L"[" + text + L"]";
}

bool ParseFontStyle(std::wstring_view text, FontKey& font) {
  // The styles are parsed into a copy with all of them cleared, and the copy is written back only
  // if every part is recognised. Any unknown part leaves the font untouched. The brackets are
  // optional.
  FontKey parsed = font;
  parsed.bold = parsed.italic = parsed.underline = parsed.strikeOut = false;
  std::wstring body(text);
  if (!body.empty() && body.front() == L'[') body.erase(0, 1);
  if (!body.empty() && body.back() == L']') body.pop_back();
  for (std::wstring part : FromCommaText(body)) {
    while (!part.empty() && part.front() == L' ') part.erase(0, 1);
    while (!part.empty() && part.back() == L' ') part.pop_back();
    if (part.empty()) continue;
    if (EqualsNoCase(part, L"fsBold")) parsed.bold = true;
    else if (EqualsNoCase(part, L"fsItalic")) parsed.italic = true;
    else if (EqualsNoCase(part, L"fsUnderline")) parsed.underline = true;
    else if (EqualsNoCase(part, L"fsStrikeOut")) parsed.strikeOut = true;
    else return false;
  }
  font = parsed;
  return true;
}

std::wstring JoinLines(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The separator goes only between lines, so an empty vector gives an empty string.
    if (i) text += L"\r\n";
    text += lines[i];
  }
  return text;
}

std::vector<std::wstring> SplitLines(std::wstring_view text) {
  std::vector<std::wstring> lines;
  if (text.empty()) return lines;
  std::wstring line;
  for (size_t i = 0; i < text.size(); ++i) {
    // "\r\n", a lone "\r" and a lone "\n" each end one line.
    if (text[i] == L'\r' || text[i] == L'\n') {
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += text[i];
    }
  }
  // A trailing break adds no empty last line. So "a\r\n" gives {"a"}, "a\r\nb" gives {"a","b"} and
  // "\r\n" gives {""}.
  if (!line.empty() || (text.back() != L'\n' && text.back() != L'\r')) lines.push_back(std::move(line));
  return lines;
}

std::wstring WindowText(HWND window) {
  if (!window) return {};
  const int length = GetWindowTextLengthW(window);
  // One extra character leaves room for the terminating NUL. The string is then cut to the count
  // actually copied, or emptied if the copy fails.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace qv::dialogs::detail
