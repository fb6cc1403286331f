/*
 * Checks wizard dialogs when a setup is built and lists the files the payload archive must carry
 * for them. PlanDialogs takes every file under the source's dialogs folder and checks each .dfm
 * with CheckDialog. It then adds a default wizard page for each fixed "Display Dialog" name that
 * the folder lacks, and reports names found in neither place. CheckDialog reads the form with
 * dialogs::ReadFormFile, splits its rule file with RuleLines and ParseRule, and checks the names
 * each rule uses against the form's controls. DescribeDialog uses the same reader, RuleLines and
 * ParseRule to produce a text report, with TagRole looking control roles up in kRoles.
 */
#include "builder/Dialogs.h"

#include "builder/InstallData.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Text.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>

namespace qv::build {

namespace {

using dialogs::FormObject;
using dialogs::FormValue;

// Folder beside the script source; it is also the prefix of the path shown in errors, while
// payload paths leave it out.
constexpr std::wstring_view kDialogFolder = L"dialogs\\";

// Roles by tag for each family of control classes (class names lower-case).
struct RoleRow {
  // Rows with fewer classes leave the remaining slots as empty views.
  std::array<std::wstring_view, 8> classes;
  // Unused slots are {0, empty}; TagRole requires a non-empty role, so tag 0 never gets a role.
  std::array<std::pair<int, std::wstring_view>, 6> roles;
};

// TagRole lower-cases the class before searching, so entries must be lower-case. For example,
// TBitBtn with tag 3 gives "Cancel".
constexpr RoleRow kRoles[] = {
    {{L"tbutton", L"tbitbtn", L"tspeedbutton", L"tlabel", L"timage", L"tshape"},
     {{{1, L"Next"}, {2, L"Back"}, {3, L"Cancel"}, {4, L"Browse for TARGETDIR"}, {5, L"custom answer (its name)"},
       {6, L"browse into the variable named like it"}}}},
    {{L"tedit", L"tmaskedit"},
     {{{1, L"$STARTMENU$ when empty"}, {2, L"destination folder"}, {3, L"$USERNAME$ when empty"},
       {4, L"$USERCOMPANY$ when empty"}, {100, L"mirror of its variable"}}}},
    {{L"tfilelistbox", L"tdirectorylistbox", L"tdrivecombobox"},
     {{{1, L"destination chooser"}, {100, L"mirror of its variable"}}}},
    {{L"tmemo", L"trichedit"}, {{{1, L"readme text"}, {2, L"licence text"}}}},
    {{L"thtmllite"}, {{{1, L"support page index.htm"}}}},
    {{L"tprogressbar", L"tgauge"}, {{{1, L"progress"}, {100, L"value of its variable (0-100)"}}}},
    {{L"tstatictext"},
     {{{1, L"progress text"}, {2, L"selected component's description"}, {3, L"selected component's size"},
       {4, L"space required"}, {5, L"free space on the TARGETDIR drive"}, {6, L"free space after installing"}}}},
    {{L"ttreeview", L"tchecklistbox"}, {{{1, L"component selector"}}}},
};

// Strings and identifiers give their text and integers their decimal digits; null or any other
// type gives an empty string.
std::wstring TextOf(const FormValue* value) {
  if (!value) return {};
  if (value->type == FormValue::Type::kString || value->type == FormValue::Type::kIdentifier) return value->text;
  if (value->type == FormValue::Type::kInteger) return std::to_wstring(value->integer);
  return {};
}

// A missing or non-integer Tag counts as 0, which DescribeDialog prints as a blank tag.
int64_t TagOf(const FormObject& object) {
  const FormValue* tag = object.Find(L"Tag");
  return tag && tag->type == FormValue::Type::kInteger ? tag->integer : 0;
}

// Depth-first and pre-order, and it includes the root form's own name, so a rule may name the form
// itself.
void CollectNames(const FormObject& object, std::vector<std::wstring>& names) {
  names.push_back(object.name);
  for (const FormObject& child : object.children) CollectNames(child, names);
}

// The comparison ignores case, so a rule may spell a control name in any case.
bool HasName(const std::vector<std::wstring>& names, std::wstring_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::wstring& n) { return EqualsNoCase(n, name); });
}

// Decodes the file as UTF-8 after dropping a UTF-8 byte order mark, splits on LF and drops every
// CR. Blank lines are kept, so index + 1 is the line number in the file; for example "a\r\n\r\nb"
// gives "a", "", "b".
std::vector<std::wstring> RuleLines(const std::wstring& path) {
  std::string bytes = ReadWholeFile(path);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  std::vector<std::wstring> lines;
  std::wstring text = Utf8ToWide(bytes), line;
  for (wchar_t c : text) {
    if (c == L'\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != L'\r') {
      line.push_back(c);
    }
  }
  // A final line without a newline is still kept, but an empty tail adds no entry.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// True for an empty line or one holding only spaces and tabs.
bool Blank(std::wstring_view line) {
  return line.find_first_not_of(L" \t") == std::wstring_view::npos;
}

// Reads the form and its rule file; everything wrong goes to `errors`
// (`shown` is how the author knows the file).
void CheckDialog(const std::wstring& dfm, const std::wstring& shown, std::vector<SourceError>& errors) {
  FormObject form;
  try {
    form = dialogs::ReadFormFile(dfm);
  } catch (const Error& e) {
    errors.push_back({L"", 0, e.message()});  // the reader names file and line itself
    return;
  }
  // The rule file is the form's path plus ".zelf"; a missing file means no rules, not an error.
  const std::wstring rules = dfm + L".zelf";
  if (!FileExists(rules)) return;
  std::vector<std::wstring> names;
  CollectNames(form, names);
  // Rule errors cite the path the author knows, not the full path.
  const std::wstring rulesShown = shown + L".zelf";
  const std::vector<std::wstring> lines = RuleLines(rules);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Blank(lines[i])) continue;
    const std::optional<Rule> rule = ParseRule(lines[i]);
    if (!rule) {
      errors.push_back({rulesShown, i + 1, L"not a rule: expected \"IF (A.P = V)  THEN  B.Q := W;\""});
      continue;
    }
    // The tested control and the assigned target must both exist, so one line naming two unknown
    // controls yields two errors.
    for (const std::wstring* control : {&rule->control, &rule->target})
      if (!HasName(names, *control))
        errors.push_back({rulesShown, i + 1, L"the rule names \"" + *control + L"\", which is no control of " +
                                                 FileNameOf(shown)});
  }
}

}  // namespace

// Skips the first four characters unchecked, then cuts pieces at terminators in order: ".", the
// comparison, ")  THEN  " with two spaces on each side, ".", " := " and ";". Text after ";" is
// ignored. For example, "IF (Edit1.Text = yes)  THEN  Btn.Enabled := TRUE;" gives Edit1, Text,
// yes, Btn, Enabled, TRUE.
std::optional<Rule> ParseRule(std::wstring_view line) {
  if (line.size() < 4) return std::nullopt;
  std::wstring_view rest = line.substr(4);
  // " <> " anywhere in the line, even after THEN, selects the "<>" form, and the test must then be
  // split by " <> ".
  const bool different = line.find(L" <> ") != std::wstring_view::npos;
  // Stores the text before the first terminator and advances past it; returns false when the
  // terminator is absent.
  const auto take = [&rest](std::wstring_view terminator, std::wstring& piece) {
    const size_t at = rest.find(terminator);
    if (at == std::wstring_view::npos) return false;
    piece = rest.substr(0, at);
    rest.remove_prefix(at + terminator.size());
    return true;
  };
  Rule rule;
  rule.comparison = different ? L"<>" : L"=";
  // Only the control and the target must be non-empty; the property and the values may be empty.
  if (take(L".", rule.control) && take(different ? L" <> " : L" = ", rule.property) &&
      take(L")  THEN  ", rule.value) && take(L".", rule.target) && take(L" := ", rule.targetProperty) &&
      take(L";", rule.newValue) && !rule.control.empty() && !rule.target.empty())
    return rule;
  return std::nullopt;
}

// Lower-cases the class, skips rows that do not list it, and returns the first role whose number
// equals the tag. For example, TEdit with 100 gives "mirror of its variable", and TEdit with 5
// gives an empty string.
std::wstring TagRole(std::wstring_view className, int64_t tag) {
  const std::wstring lower = LowerCase(className);
  for (const RoleRow& row : kRoles) {
    if (std::find(row.classes.begin(), row.classes.end(), lower) == row.classes.end()) continue;
    for (const auto& [number, role] : row.roles)
      if (number == tag && !role.empty()) return std::wstring(role);
  }
  return {};
}

DialogFiles PlanDialogs(const Script& script, const std::wstring& sourceFolder, const std::wstring& wizardFolder,
                        std::vector<SourceError>& errors) {
  DialogFiles plan;
  const std::wstring own = WithTrailingSlash(sourceFolder) + std::wstring(kDialogFolder);
  const std::wstring defaults = WithTrailingSlash(wizardFolder);
  if (FolderExists(own)) {
    // Every file below the folder is carried, pictures included, at its path relative to the
    // dialogs folder, which becomes the archive root.
    for (const std::wstring& relative : FilesBelow(own, L"*", true)) {
      plan.files.emplace_back(own + relative, relative);
      // Compares the last four characters ignoring case, so "sub\Page.DFM" is checked; a name that
      // is exactly ".dfm" is not.
      if (EqualsNoCase(relative.size() > 4 ? relative.substr(relative.size() - 4) : L"", L".dfm"))
        CheckDialog(own + relative, std::wstring(kDialogFolder) + relative, errors);
    }
  }
  // Keeps a default page from being added twice when several statements display it.
  std::vector<std::wstring> taken;  // default pages already added
  for (size_t row = 0; row < script.StatementCount(); ++row) {
    if (script.names[row] != L"Display Dialog" || script.IsCommentedOut(row)) continue;
    const std::wstring name = script.Parameter(row, 1);
    // A name containing '$' is resolved only at run time, so it cannot be checked here.
    if (name.find(L'$') != std::wstring::npos) continue;  // chosen at run time
    // A dialog in the source's own folder is already planned.
    if (FileExists(own + name + L".dfm") || HasName(taken, name)) continue;
    // The default page's .dfm and, if present, its rule file go to the archive root under the
    // dialog's name. An empty name falls through to the error.
    if (!name.empty() && FileExists(defaults + name + L".dfm")) {
      taken.push_back(name);
      CheckDialog(defaults + name + L".dfm", defaults + name + L".dfm", errors);
      for (const wchar_t* extension : {L".dfm", L".dfm.zelf"})
        if (FileExists(defaults + name + extension)) plan.files.emplace_back(defaults + name + extension, name + extension);
      continue;
    }
    const std::wstring& reference = Script::Column(script.sourceReferences, row);
    const size_t star = reference.rfind(L'*');
    SourceError error{L"", 0, L"\"Display Dialog\" names the dialog \"" + name + L"\", but there is no " +
                                  std::wstring(kDialogFolder) + name + L".dfm and no default wizard page of that name"};
    if (star != std::wstring::npos) {
      error.file = reference.substr(0, star);
      error.line = static_cast<size_t>(ParseInt64(reference.substr(star + 1)).value_or(-1) + 1);
    }
    errors.push_back(std::move(error));
  }
  return plan;
}

// Errors from ReadFormFile are not caught here. The header line shows the file, form name, class,
// caption and, when both are set, the client size.
std::wstring DescribeDialog(const std::wstring& dfmPath) {
  const FormObject form = dialogs::ReadFormFile(dfmPath);
  const std::wstring width = TextOf(form.Find(L"ClientWidth")), height = TextOf(form.Find(L"ClientHeight"));
  std::wstring text = FileNameOf(dfmPath) + L": " + form.name + L" (" + form.className + L") \"" +
                      TextOf(form.Find(L"Caption")) + L"\"";
  if (!width.empty() && !height.empty()) text += L", " + width + L" x " + height;
  text += L"\n";
  wchar_t line[1024];
  // Columns are padded to fixed widths, with the tag right-aligned in four places.
  std::swprintf(line, 1024, L"  %-18ls %-14ls %4ls  %-34ls %-12ls %ls\n", L"control", L"class", L"tag", L"role",
                L"variable", L"caption");
  text += line;
  // The generic lambda receives itself to recurse, indenting names by two spaces per level.
  const auto walk = [&](const auto& self, const FormObject& object, int depth) -> void {
    const int64_t tag = TagOf(object);
    std::wstring caption = TextOf(object.Find(L"Caption"));
    // Controls without a Caption, such as edits, show their Text instead.
    if (caption.empty()) caption = TextOf(object.Find(L"Text"));
    std::wstring variable = TextOf(object.Find(L"Hint"));
    // The bound variable is read from Hint; a TImage without one shows its upper-cased name in
    // parentheses.
    if (variable.empty() && EqualsNoCase(object.className, L"TImage")) variable = L"(" + UpperCase(object.name) + L")";
    const std::wstring name = std::wstring(depth * 2, L' ') + object.name;
    std::swprintf(line, 1024, L"  %-18ls %-14ls %4ls  %-34ls %-12ls %ls\n", name.c_str(), object.className.c_str(),
                  tag == 0 ? L"" : std::to_wstring(tag).c_str(), TagRole(object.className, tag).c_str(),
                  variable.c_str(), caption.empty() ? L"" : (L"'" + caption + L"'").c_str());
    text += line;
    for (const FormObject& child : object.children) self(self, child, depth + 1);
  };
  // The form itself gets no table row, only the controls below it.
  for (const FormObject& child : form.children) walk(walk, child, 0);
  const std::wstring rules = dfmPath + L".zelf";
  if (!FileExists(rules)) return text + L"rules: none (no " + FileNameOf(rules) + L")\n";
  text += L"rules (" + FileNameOf(rules) + L"):\n";
  const std::vector<std::wstring> lines = RuleLines(rules);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Blank(lines[i])) continue;
    const std::optional<Rule> rule = ParseRule(lines[i]);
    // Numbers are file line numbers, since RuleLines keeps blank lines.
    text += L"  " + std::to_wstring(i + 1) + L": ";
    text += rule ? L"when " + rule->control + L"." + rule->property + L" " + rule->comparison + L" '" + rule->value +
                       L"': " + rule->target + L"." + rule->targetProperty + L" := '" + rule->newValue + L"'\n"
                 : L"not a rule: " + lines[i] + L"\n";
  }
  return text;
}

// Creates the destination, then copies top-level .dfm and then .zelf files that are not already
// there; CopyFileW's fail-if-exists flag also refuses overwriting. It throws only when nothing was
// copied and the source has no .dfm, so a fully present destination returns an empty list.
std::vector<std::wstring> CopyDefaultWizard(const std::wstring& wizardFolder, const std::wstring& folder) {
  const std::wstring from = WithTrailingSlash(wizardFolder), to = WithTrailingSlash(folder);
  if (!CreateFolders(to)) ThrowLastError(L"Creating " + to);
  std::vector<std::wstring> copied;
  for (const wchar_t* mask : {L"*.dfm", L"*.zelf"}) {
    for (const std::wstring& name : FilesBelow(from, mask, false)) {
      if (FileExists(to + name)) continue;
      CheckWin32(CopyFileW((from + name).c_str(), (to + name).c_str(), TRUE), L"Copying " + from + name);
      copied.push_back(name);
    }
  }
  if (copied.empty() && FilesBelow(from, L"*.dfm", false).empty())
    throw Error(L"The default wizard is missing: no dialogs in " + from);
  return copied;
}

}  // namespace qv::build
