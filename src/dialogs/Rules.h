// A dialog's rules: the lines of its rule file, each setting one control
// property when another property has (or has not) a given value:
//
//   rule       = any4 source comparison value ")  THEN  " target " := " value ";"
//   source     = component "." property
//   target     = component "." property
//   comparison = " = " | " <> "          (" <> " anywhere in the line wins)
//
// Each piece ends at the first occurrence of its terminator; the four
// leading characters ("IF (") are skipped unread. Values are raw text; a
// value that reads component "." property and names an existing property is
// replaced by that property's current value when the rule is evaluated.
//
// Pure: properties are reached through an accessor, so the rules are the
// same with real windows and in tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dialogs {

struct Rule {
  std::wstring component, property;  // A.P
  bool notEqual = false;             // " <> "
  std::wstring value;                // V
  std::wstring targetComponent, targetProperty;  // B.Q
  std::wstring newValue;                         // W
};

// The rule on a line, or nullopt with the reason in `why` when a piece or
// its terminator is missing.
std::optional<Rule> ParseRule(std::wstring_view line, std::wstring* why = nullptr);

// Component properties as the rules see them: names match without regard to
// case; nullopt / false when the component or property does not exist.
class PropertyAccess {
public:
  virtual ~PropertyAccess() = default;
  virtual std::optional<std::wstring> Get(std::wstring_view component, std::wstring_view property) const = 0;
  virtual bool Set(std::wstring_view component, std::wstring_view property, std::wstring_view value) = 0;
};

enum class RuleOutcome {
  kApplied,        // the comparison held and the target was set
  kNotApplicable,  // the comparison did not hold
  kMissingSource,  // A.P does not exist
  kMissingTarget,  // the comparison held but B.Q does not exist (or refused the value)
};

// "V" as compared or "W" as written: the named property's value when the
// text is component.property of an existing property, else the text.
std::wstring ResolveRuleValue(std::wstring_view text, const PropertyAccess& access);

RuleOutcome EvaluateRule(const Rule& rule, PropertyAccess& access);

// The rule file's text (UTF-8 already decoded) as lines; blank lines dropped.
std::vector<std::wstring> SplitRuleLines(std::wstring_view text);

}  // namespace qv::dialogs
