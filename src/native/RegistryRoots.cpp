/*
 * Maps the root codes of scripts and records to predefined registry keys and their names, and
 * opens such a root here or on another computer. RemoteMachineFor prepares the name that
 * RootConnection::Connect passes to RegConnectRegistryW, and CurrentRegistryView follows the
 * engine's bitness mode.
 */
#include "native/RegistryRoots.h"

#include "native/Bitness.h"
#include "native/NativeEngine.h"

namespace qv::native {

namespace {

const RegistryRoot kRoots[] = {
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"}, {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"}, {HKEY_USERS, L"HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"},
};

}  // namespace

std::optional<RegistryRoot> RootOfCode(int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(std::size(kRoots))) return std::nullopt;
  return kRoots[code];
}

RegistryRoot RecordRoot(std::wstring_view code) {
  // Only these three single-character texts index the table directly, so "2" gives
  // HKEY_LOCAL_MACHINE, while "1", "4" or "12" all give HKEY_CURRENT_USER.
  if (code == L"0" || code == L"2" || code == L"3") return kRoots[code[0] - L'0'];
  return kRoots[1];
}

std::wstring RemoteMachineFor(HKEY root, std::wstring_view machine) {
  if ((root != HKEY_LOCAL_MACHINE && root != HKEY_USERS) || machine.empty()) return L"";
  std::wstring name(machine);
  if (!name.starts_with(L"\\\\")) name.insert(0, L"\\\\");
  return name;
}

LONG RootConnection::Connect(HKEY root, const std::wstring& machine) {
  remote_.reset();
  root_ = root;
  if (machine.empty()) return ERROR_SUCCESS;
  const LONG status = RegConnectRegistryW(machine.c_str(), root, remote_.put());
  // After a failed connection get() yields null rather than the local root.
  root_ = status == ERROR_SUCCESS ? remote_.get() : nullptr;
  return status;
}

REGSAM CurrentRegistryView() { return RegistryView(Engine().bitness); }

}  // namespace qv::native
