// "Generate Native Images", "Run .NET Installer Class" and "Register
// Assembly": an assembly handed to the framework's own tools (ngen.exe,
// installutil.exe, regasm.exe), trying the framework versions from the
// newest to the oldest until one run of the tool exits with 0.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct StatementContext;

// One try: the tool's full path and its argument text.
struct FrameworkToolRun {
  std::wstring tool;
  std::wstring arguments;
};

// The framework folders in the order they are tried: version 4 and 2 in the
// 64-bit framework folder when `use64` (else the 32-bit one), then 1.1 in the
// 32-bit folder. `windows` ends with a backslash.
std::vector<std::wstring> FrameworkFolders(const std::wstring& windows, bool use64);

// Where an assembly display name ("Name, Version=1.0.0.0, ...,
// PublicKeyToken=abc") lies in the global assembly caches, or empty.
std::wstring FindCachedAssembly(const std::wstring& windows, const std::wstring& displayName);

void GenerateNativeImagesStatement(StatementContext& c);
void RunInstallerClassStatement(StatementContext& c);
void RegisterAssemblyStatement(StatementContext& c);

}  // namespace qv
