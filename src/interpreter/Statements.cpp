/*
 * Gives statement handlers their view of the current row and maps statement names to handlers. The
 * parameter accessors read the row's raw parameter text and pass it through the variable store's
 * expansion, either plain or as a path. Result variables are created on first use and then
 * assigned through the store's protected assignment, each tagged with the statement's "<name>
 * Action" source. The interpreter asks FindStatementHandler for a row's name and calls what it
 * returns with that row's StatementContext; a null handler means the name has no run-time work
 * here.
 */
#include "interpreter/Statements.h"

#include "commands/ArchiveCommands.h"
#include "commands/FileCommands.h"
#include "commands/FrameworkTools.h"
#include "commands/IniFiles.h"
#include "commands/Programs.h"
#include "commands/Reboot.h"
#include "commands/RegistryCommands.h"
#include "commands/ScheduledTasks.h"
#include "commands/ServiceState.h"
#include "commands/StringCommands.h"
#include "commands/SystemStatements.h"
#include "commands/TextFiles.h"
#include "commands/XmlStatements.h"
#include "common/Text.h"
#include "components/ComponentStatements.h"
#include "dialogs/DisplayDialog.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/Tray.h"
#include "interpreter/Expansion.h"
#include "interpreter/Expression.h"
#include "native/NativeStatements.h"

#include <utility>

namespace qv {

// Each call expands the raw parameter k anew through the store, so the result reflects the
// variables as they stand at the moment of the call; call it again after a step that changes them.
std::wstring StatementContext::ValueParameter(size_t k) const { return variables.Expand(Parameter(k)); }
// The same raw parameter, expanded by ExpandPath instead of the plain expansion; meant for
// parameters that name files or folders.
std::wstring StatementContext::PathParameter(size_t k) const { return ExpandPath(variables, Parameter(k)); }

// Gives a result variable an empty value only when no variable of the upper-case name exists yet,
// so an existing value is left alone; for example CreateResult(L"myKey") in a "Read Registry" row
// creates MYKEY holding "" with the source "Read Registry Action".
void StatementContext::CreateResult(std::wstring_view name) {
  // Both the existence check and the creation use this upper-case form of the name.
  const std::wstring upper = UpperCase(name);
  // An empty name creates nothing, and the empty check comes first so Exists is never asked about
  // an empty name.
  if (!upper.empty() && !variables.Exists(upper)) variables.Set(upper, L"", Source());
}

// Two steps in this order: CreateResult makes the variable when it is missing, then ProtectedSet
// stores the value; both record the statement's source.
void StatementContext::SetResult(std::wstring_view name, std::wstring_view value) {
  CreateResult(name);
  // The protected assignment receives the name exactly as passed, not the upper-case form that
  // CreateResult used.
  variables.ProtectedSet(name, value, Source());
}

namespace {

// Control statements ("If", loops, labels, termination, ...) are the
// interpreter's own and never reach this table.
constexpr std::pair<std::wstring_view, StatementHandler> kStatements[] = {
    {L"Set Variable", SetVariableStatement},
    {L"Localization Variable", LocalizationVariableStatement},
    {L"Parse String", ParseStringStatement},
    {L"Replace String", ReplaceStringStatement},
    {L"Convert Case", ConvertCaseStatement},
    {L"Convert Path", ConvertPathStatement},
    {L"Extract Path", ExtractPathStatement},
    {L"Get Temporary File", GetTemporaryFileStatement},
    {L"Evaluate Expression", EvaluateExpressionStatement},
    {L"Mathematics", MathematicsStatement},
    {L"Display Dialog", DisplayDialogStatement},
    {L"MessageBox", MessageBoxStatement},
    {L"MessageBalloon", MessageBalloonStatement},
    {L"System Tray", SystemTrayStatement},
    {L"Hide Dialog", HideDialogStatement},
    {L"Install Files", native::InstallStatement},
    {L"Create Folder", native::InstallStatement},
    {L"Write Registry", native::InstallStatement},
    {L"Delete Files", native::InstallStatement},
    {L"Install Service", native::InstallStatement},
    {L"Control Service", native::InstallStatement},
    {L"Configure Service", native::InstallStatement},
    {L"Configure Service Failure", native::InstallStatement},
    {L"Install ODBC Driver", native::InstallStatement},
    {L"Create ODBC DSN", native::InstallStatement},
    {L"Copy/Move Local Files", native::InstallStatement},
    {L"Edit INI File", native::InstallStatement},
    {L"Set Environment", native::InstallStatement},
    {L"Create Shortcut", native::InstallStatement},
    {L"Create File Type", native::InstallStatement},
    {L"Apply Changes", native::ApplyChangesStatement},
    {L"Apply Patch", native::ApplyPatchStatement},
    {L"Set 64 Bit Mode", native::Set64BitModeStatement},
    {L"Is Native Setup Installed", native::IsNativeSetupInstalledStatement},
    {L"Register Library", native::RegisterLibraryStatement},
    // File and folder queries.
    {L"Does File/Folder Exist", DoesFileFolderExistStatement},
    {L"Find All Files", FindAllFilesStatement},
    {L"Delete Files Recursive", DeleteFilesRecursiveStatement},
    {L"Check Disk Space", CheckDiskSpaceStatement},
    {L"Get File Version", GetFileVersionStatement},
    {L"Check File Version", CheckFileVersionStatement},
    {L"Is File Locked", IsFileLockedStatement},
    {L"Read from Text File", ReadFromTextFile},
    // Registry and environment, read and deleted at once.
    {L"Read Registry", ReadRegistryStatement},
    {L"Check Registry", CheckRegistryStatement},
    {L"Find All Registry", FindAllRegistryStatement},
    {L"Delete Registry", DeleteRegistryStatement},
    {L"Get Environment", GetEnvironmentStatement},
    {L"Write to Text File", WriteToTextFile},
    // INI and XML files.
    {L"Get INI File Settings", GetIniFileSettingsStatement},
    {L"Get XML File Settings", GetXmlFileSettingsStatement},
    {L"Evaluate XPath Query", EvaluateXPathQueryStatement},
    {L"Edit XML File", EditXmlFileStatement},
    {L"Define Component", DefineComponentStatement},
    {L"Delete Component", DeleteComponentStatement},
    {L"Set Component Visibility", SetComponentVisibilityStatement},
    {L"Set Component Choice", SetComponentChoiceStatement},
    {L"Set Component State", SetComponentStateStatement},
    {L"Set Component Space", SetComponentSpaceStatement},
    {L"Get Component State", GetComponentStateStatement},
    {L"Get Component Space", GetComponentSpaceStatement},
    {L"Save Feature Selections", SaveFeatureSelectionsStatement},
    {L"Load Feature Selections", LoadFeatureSelectionsStatement},
    // System information.
    {L"Get System Settings", GetSystemSettingsStatement},
    {L"Get OS or SP Level", GetOsOrSpLevelStatement},
    {L"Get Folder Location", GetFolderLocationStatement},
    {L"Check Computer", CheckComputerStatement},
    // Programs and processes.
    {L"Run Program", RunProgramStatement},
    {L"Run Light Mode Setup", RunLightModeSetupStatement},
    {L"Run Program As", RunProgramAsStatement},
    {L"Remote Run Program", RemoteRunProgramStatement},
    {L"Restart Applications", RestartApplicationsStatement},
    {L"Check Process", CheckProcessStatement},
    {L"Terminate Process", TerminateProcessStatement},
    {L"Terminate Program", TerminateProgramStatement},
    // Services, reboots, scheduled tasks and framework tools.
    {L"Check Service", CheckServiceStatement},
    {L"Reboot Computer", RebootComputerStatement},
    {L"Reboot and Resume", RebootAndResumeStatement},
    {L"Reboot and Login", RebootAndLoginStatement},
    {L"Schedule Task", ScheduleTaskStatement},
    {L"Delete Scheduled Task", DeleteScheduledTaskStatement},
    {L"Generate Native Images", GenerateNativeImagesStatement},
    {L"Run .NET Installer Class", RunInstallerClassStatement},
    {L"Register Assembly", RegisterAssemblyStatement},
    // 7z archives.
    {L"Extract 7Zip Archive", Extract7ZipArchiveStatement},
    {L"Test 7Zip Archive", Test7ZipArchiveStatement},
    {L"Compress 7Zip Archive", Compress7ZipArchiveStatement},
    {L"Delete 7Zip Archive", Delete7ZipArchiveStatement},
    {L"List 7Zip Archive", List7ZipArchiveStatement},
};

}  // namespace

// Linear search through kStatements in declaration order, comparing names exactly, so case and
// spacing must match the table; the first matching row wins.
StatementHandler FindStatementHandler(std::wstring_view name) {
  // Several rows share one handler, e.g. "Install Files", "Write Registry" and "Create Shortcut"
  // all map to native::InstallStatement.
  for (const auto& [statement, handler] : kStatements)
    if (statement == name) return handler;
  // Names missing from the table, including the control statements the interpreter runs itself,
  // get nullptr.
  return nullptr;
}

}  // namespace qv
