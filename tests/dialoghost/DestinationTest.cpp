/*
 * Tests the destination-folder helpers: finding the deepest existing folder of a target path,
 * rebuilding the edit text after a folder is browsed to, and classifying typed paths. Existing
 * supplies a made-up folder-exists check, so no disk is consulted. PartBelowExisting and
 * DestinationText are used as a pair: the first gives the missing tail of TARGETDIR below the
 * start folder, and the second appends that tail to a folder that was chosen.
 */
#include "dialogs/Destination.h"

#include "common/Text.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::dialogs {
namespace {

// A made-up machine: these folders exist, nothing else.
FolderExistsFn Existing(std::set<std::wstring> folders) {
  // The set is moved into the lambda, so the returned function owns its folders; lookup is a
  // linear scan compared without case.
  return [folders = std::move(folders)](const std::wstring& folder) {
    for (const std::wstring& f : folders)
      if (EqualsNoCase(f, folder)) return true;
    return false;
  };
}

TEST(Destination, StartFolderIsTheDeepestExistingFolder) {
  struct Case {
    const char* name;
    const wchar_t* targetDir;
    const wchar_t* expected;
  };
  const auto exists = Existing({L"C:\\Program Files", L"C:\\Program Files\\Vendor", L"\\\\srv\\share\\apps"});
  // Example: for C:\Program Files\Vendor\App\Sub\, App and Sub are missing, so the start folder is
  // C:\Program Files\Vendor, returned without a trailing backslash.
  const Case cases[] = {
      {"two levels missing", L"C:\\Program Files\\Vendor\\App\\Sub\\", L"C:\\Program Files\\Vendor"},
      {"target exists", L"C:\\Program Files\\Vendor\\", L"C:\\Program Files\\Vendor"},
      {"nothing exists but the drive", L"D:\\Games\\New\\", L"D:\\"},
      {"network path keeps its server and share", L"\\\\srv\\share\\apps\\tool\\", L"\\\\srv\\share\\apps"},
      {"network share root", L"\\\\srv\\other\\x\\", L"\\\\srv\\other\\"},
      {"relative text has none", L"Program Files\\App", L""},
      {"empty", L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(DestinationStartFolder(c.targetDir, exists), c.expected) << c.name;
}

TEST(Destination, BrowsedFolderBecomesTheEditText) {
  struct Case {
    const char* name;
    const wchar_t* chosen;
    const wchar_t* targetDir;
    const wchar_t* start;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"a prefix of TARGETDIR keeps TARGETDIR", L"C:\\Program Files", L"C:\\Program Files\\Vendor\\App\\",
       L"C:\\Program Files", L"C:\\Program Files\\Vendor\\App\\"},
      {"prefix compared without case", L"c:\\program files", L"C:\\Program Files\\Vendor\\App\\", L"C:\\Program Files",
       L"C:\\Program Files\\Vendor\\App\\"},
      {"another folder gets the missing part", L"D:\\Tools", L"C:\\Program Files\\Vendor\\App\\",
       L"C:\\Program Files", L"D:\\Tools\\Vendor\\App\\"},
      {"a drive root gets the missing part", L"D:\\", L"C:\\Program Files\\Vendor\\App\\", L"C:\\Program Files",
       L"D:\\Vendor\\App\\"},
      {"nothing missing: the folder itself", L"D:\\Tools", L"C:\\Program Files\\", L"C:\\Program Files",
       L"D:\\Tools\\"},
      {"empty choice gives empty text", L"", L"C:\\Program Files\\App\\", L"C:\\Program Files", L""},
  };
  for (const Case& c : cases) {
    const std::wstring below = PartBelowExisting(c.targetDir, c.start);
    // A chosen folder that is a prefix of TARGETDIR, compared without case, keeps TARGETDIR
    // unchanged; a drive root gets no doubled backslash; an empty choice gives empty text.
    EXPECT_EQ(DestinationText(c.chosen, c.targetDir, below), c.expected) << c.name;
  }
}

TEST(Destination, RefusedDestinations) {
  struct Case {
    const char* name;
    const wchar_t* path;
    DestinationProblem expected;
  };
  const Case cases[] = {
      {"ordinary folder", L"C:\\Program Files\\App\\", DestinationProblem::kNone},
      {"network folder", L"\\\\srv\\share\\App", DestinationProblem::kNone},
      {"empty (the user is still typing)", L"", DestinationProblem::kNone},
      {"relative", L"App\\Sub", DestinationProblem::kRelative},
      {"drive without backslash is relative to that drive's folder", L"C:App", DestinationProblem::kRelative},
      {"rooted without drive", L"\\App", DestinationProblem::kRelative},
      {"server without share", L"\\\\srv", DestinationProblem::kRelative},
      {"drive root", L"C:\\", DestinationProblem::kDriveRoot},
      {"drive root with extra backslashes", L"C:\\\\", DestinationProblem::kDriveRoot},
      {"share root", L"\\\\srv\\share\\", DestinationProblem::kDriveRoot},
      {"wildcard", L"C:\\App*", DestinationProblem::kInvalidCharacters},
      {"question mark", L"C:\\App?", DestinationProblem::kInvalidCharacters},
      {"pipe", L"C:\\A|B", DestinationProblem::kInvalidCharacters},
      {"quote", L"C:\\\"App\"", DestinationProblem::kInvalidCharacters},
      {"angle brackets", L"C:\\<App>", DestinationProblem::kInvalidCharacters},
      {"colon past the drive", L"C:\\App:stream", DestinationProblem::kInvalidCharacters},
      {"control character", L"C:\\App\tX", DestinationProblem::kInvalidCharacters},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckDestination(c.path), c.expected) << c.name;
    // DestinationProblemText must give empty text for kNone and non-empty text for every problem,
    // checked on every row.
    EXPECT_EQ(DestinationProblemText(c.expected, c.path).empty(), c.expected == DestinationProblem::kNone) << c.name;
  }
}

}  // namespace
}  // namespace qv::dialogs
