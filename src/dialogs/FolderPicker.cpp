/*
 * Shows a folder chooser and returns the chosen file-system path. PickFolder keeps COM initialised
 * for the call and first tries IFileOpenDialog in folder mode. It falls back to SHBrowseForFolderW
 * only when the modern dialog could not be created or shown. Once the modern dialog has been
 * shown, a cancel or any later failure is final and the older browser is not opened.
 */
#include "dialogs/FolderPicker.h"

#include "common/Com.h"
#include "common/Files.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace qv::dialogs {

namespace {

// The shell's file dialog class, spelled here so the engine needs no import
// library of class identifiers.
constexpr CLSID kFileOpenDialog = {0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};

// Frees the shell-allocated string on every return path, including the early failure returns.
struct CoTaskText {
  PWSTR p = nullptr;
  ~CoTaskText() { CoTaskMemFree(p); }
};

// nullopt with `shown` false: the dialog could not be used at all.
std::optional<std::wstring> ModernPicker(HWND owner, const std::wstring& start, bool& shown) {
  // shown becomes true only once Show has returned, either with a cancel or with success. So only
  // a failure to create or show the dialog leads PickFolder to the fallback.
  shown = false;
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(kFileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  // If the start folder does not exist, it is skipped and the dialog opens at its own default
  // location.
  if (!start.empty() && FolderExists(start)) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(folder.put()))))
      dialog->SetFolder(folder.p);
  }
  const HRESULT hr = dialog->Show(owner);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    shown = true;
    return std::nullopt;
  }
  if (FAILED(hr)) return std::nullopt;
  shown = true;
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
  CoTaskText path;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path.p)) || !path.p) return std::nullopt;
  return std::wstring(path.p);
}

// Selects the start folder once the browser reports it is ready. data is the path pointer passed
// in through lParam, and 0 means there is no start folder.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

std::optional<std::wstring> OlderPicker(HWND owner, const std::wstring& start) {
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallback;
  // The pointer stays valid because start outlives the modal SHBrowseForFolderW call.
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
  if (!list) return std::nullopt;
  wchar_t path[MAX_PATH * 2] = {};
  const BOOL ok = SHGetPathFromIDListW(list, path);
  // The item list is freed before the result is checked, so it is released on both success and
  // failure.
  CoTaskMemFree(list);
  if (!ok) return std::nullopt;
  return std::wstring(path);
}

}  // namespace

std::optional<std::wstring> PickFolder(HWND owner, const std::wstring& start) {
  ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool shown = false;
  std::optional<std::wstring> chosen = ModernPicker(owner, start, shown);
  if (shown) return chosen;
  return OlderPicker(owner, start);
}

}  // namespace qv::dialogs
