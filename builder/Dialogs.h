// The wizard dialogs of a setup. They travel in the payload archive, whose
// content the engine unpacks into the support folder; "Display Dialog" then
// looks there for <name>.dfm and its rule file <name>.dfm.zelf. They come from
// the "dialogs\" folder beside the script source (every file there, pictures
// too, placed at the archive's root) and, for a dialog the script names that
// the folder lacks, from the default wizard shipped beside qvbuild.exe.
//
// The builder reads every dialog with the engine's own form reader, so a
// dialog the engine could not load is refused when the setup is built, not
// when a user runs it.
#pragma once

#include "builder/SourceParser.h"
#include "dialogs/FormTree.h"
#include "script/Script.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::build {

struct DialogFiles {
  std::vector<std::pair<std::wstring, std::wstring>> files;  // full path -> path in the payload
};

// Checks the dialogs of `sourceFolder`\dialogs and the "Display Dialog"
// statements of the script (a fixed name must be a dialog of the folder or of
// `wizardFolder`), and lists the files the payload must carry. Problems go to
// `errors`: a form the reader refuses (its "file(line): what"), a rule line
// that does not parse or names no control of its dialog, a dialog nobody
// ships.
DialogFiles PlanDialogs(const Script& script, const std::wstring& sourceFolder, const std::wstring& wizardFolder,
                        std::vector<SourceError>& errors);

// A rule line split the way the engine splits it:
//   IF (A.P = V)  THEN  B.Q := W;     (" <> " anywhere makes it "different")
struct Rule {
  std::wstring control, property, comparison, value;  // the test
  std::wstring target, targetProperty, newValue;      // the assignment
};
std::optional<Rule> ParseRule(std::wstring_view line);

// The role a tag gives a control of this class (empty when the tag means
// nothing for it), as the dialog host interprets it.
std::wstring TagRole(std::wstring_view className, int64_t tag);

// What an author needs to know about one dialog: its controls with class,
// tag and role, bound variable and caption, then its rules. Throws
// dialogs::FormError for a broken form.
std::wstring DescribeDialog(const std::wstring& dfmPath);

// Copies the default wizard's dialogs and rule files into `folder`; files
// already there are kept. Returns the names copied.
std::vector<std::wstring> CopyDefaultWizard(const std::wstring& wizardFolder, const std::wstring& folder);

}  // namespace qv::build
