/*
 * Parses and evaluates a dialog's rule lines. ParseRule cuts a line into source reference,
 * comparison value, target reference and new value by fixed terminators. EvaluateRule reads the
 * source through a PropertyAccess, compares it with the resolved value and, when the comparison
 * holds, writes the resolved new value to the target. SplitRuleLines turns the file's text into
 * the non-blank lines that ParseRule takes one at a time.
 */
#include "dialogs/Rules.h"

namespace qv::dialogs {

namespace {

constexpr std::wstring_view kEqual = L" = ";
constexpr std::wstring_view kNotEqual = L" <> ";
constexpr std::wstring_view kThen = L")  THEN  ";
constexpr std::wstring_view kAssign = L" := ";
constexpr std::wstring_view kEnd = L";";

// Takes the text up to the first `terminator` and moves past it.
bool Take(std::wstring_view& rest, std::wstring_view terminator, std::wstring& piece) {
  // On a missing terminator, rest is left untouched and the caller reports the failure.
  const size_t at = rest.find(terminator);
  if (at == std::wstring_view::npos) return false;
  piece.assign(rest.substr(0, at));
  rest.remove_prefix(at + terminator.size());
  return true;
}

bool Fail(std::wstring* why, std::wstring_view what) {
  if (why) *why = std::wstring(what);
  return false;
}

// component "." property, up to the terminator.
bool TakeReference(std::wstring_view& rest, std::wstring_view terminator, std::wstring& component,
                   std::wstring& property, std::wstring* why, std::wstring_view role) {
  // The component ends at the first dot, so it never contains one; the property may.
  if (!Take(rest, L".", component)) return Fail(why, std::wstring(role) + L" has no \".\"");
  if (!Take(rest, terminator, property))
    return Fail(why, std::wstring(role) + L" is not followed by \"" + std::wstring(terminator) + L"\"");
  if (component.empty() || property.empty()) return Fail(why, std::wstring(role) + L" names no component or property");
  return true;
}

}  // namespace

std::optional<Rule> ParseRule(std::wstring_view line, std::wstring* why) {
  if (line.size() < 4) {
    Fail(why, L"the line is too short");
    return std::nullopt;
  }
  // Worked: 'IF (Edit1.Text = yes)  THEN  Button1.Enabled := FALSE;' gives Edit1, Text, yes,
  // Button1, Enabled and FALSE.
  std::wstring_view rest = line.substr(4);
  Rule rule;
  // Searched over the whole line, so ' <> ' anywhere, even inside a value, selects not-equal and '
  // <> ' becomes the condition's terminator.
  rule.notEqual = line.find(kNotEqual) != std::wstring_view::npos;
  const std::wstring_view comparison = rule.notEqual ? kNotEqual : kEqual;
  if (!TakeReference(rest, comparison, rule.component, rule.property, why, L"the condition")) return std::nullopt;
  if (!Take(rest, kThen, rule.value)) {
    Fail(why, L"the condition is not closed by \")  THEN  \"");
    return std::nullopt;
  }
  if (!TakeReference(rest, kAssign, rule.targetComponent, rule.targetProperty, why, L"the assignment"))
    return std::nullopt;
  if (!Take(rest, kEnd, rule.newValue)) {
    Fail(why, L"the assignment is not closed by \";\"");
    return std::nullopt;
  }
  return rule;
}

std::wstring ResolveRuleValue(std::wstring_view text, const PropertyAccess& access) {
  const size_t dot = text.find(L'.');
  // Needs text on both sides of the first dot; '.x' and 'x.' stay literal, as does a reference
  // that Get does not find.
  if (dot != std::wstring_view::npos && dot > 0 && dot + 1 < text.size())
    if (auto value = access.Get(text.substr(0, dot), text.substr(dot + 1))) return *value;
  return std::wstring(text);
}

RuleOutcome EvaluateRule(const Rule& rule, PropertyAccess& access) {
  const std::optional<std::wstring> current = access.Get(rule.component, rule.property);
  if (!current) return RuleOutcome::kMissingSource;
  const bool equal = *current == ResolveRuleValue(rule.value, access);
  // equal == notEqual covers both misses: ' = ' with differing values and ' <> ' with equal ones.
  if (equal == rule.notEqual) return RuleOutcome::kNotApplicable;
  const std::wstring value = ResolveRuleValue(rule.newValue, access);
  return access.Set(rule.targetComponent, rule.targetProperty, value) ? RuleOutcome::kApplied
                                                                      : RuleOutcome::kMissingTarget;
}

std::vector<std::wstring> SplitRuleLines(std::wstring_view text) {
  // A leading byte order mark is dropped; CR, LF and CRLF each end a line, and lines of only
  // spaces or tabs are skipped while others are kept untrimmed.
  if (!text.empty() && text.front() == L'\xFEFF') text.remove_prefix(1);
  std::vector<std::wstring> lines;
  while (!text.empty()) {
    size_t end = text.find_first_of(L"\r\n");
    std::wstring_view line = text.substr(0, end);
    if (line.find_first_not_of(L" \t") != std::wstring_view::npos) lines.emplace_back(line);
    if (end == std::wstring_view::npos) break;
    if (text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') ++end;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace qv::dialogs
