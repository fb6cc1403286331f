/*
 * Keeps one host per dialog key, built from a form file and its rule file, and frees hosts that
 * are not on screen to make room when a load fails. Load replaces a key's host at once, while
 * Register only records a path for Get to load on first request. Get returns a loaded host, or
 * tries the recorded path, then frees other hosts one at a time and tries again. The pool also
 * holds the state the host code shares: the current and previous hosts, the key left on screen,
 * and the run's session and variables. Initialise must run before any dialog is shown, and
 * Shutdown ends that state.
 */
#include "dialogs/DialogPool.h"

#include "bootstrap/TraceLog.h"
#include "commands/VariableSeams.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Text.h"
#include "dialogs/DialogHost.h"
#include "dialogs/Taskbar.h"
#include "dialogs/FolderPicker.h"
#include "dialogs/FormTree.h"
#include "interpreter/Progress.h"
#include "interpreter/VariableStore.h"

namespace qv::dialogs {

namespace {

// Dispatches whatever the hiding of a freed dialog left queued. A WM_QUIT found here is posted
// again, so the main loop still sees it.
void LetPendingMessagesRun() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A rule file that cannot be read or decoded is logged and treated as empty, so the dialog still
// loads without rules.
std::vector<std::wstring> ReadRuleFile(const std::wstring& path) {
  // No rule file: the dialog simply has no rules.
  if (!FileExists(path)) return {};
  try {
    return SplitRuleLines(Utf8ToWide(ReadWholeFile(path)));
  } catch (const Error& error) {
    Trace().Write(L"      " + path + L": " + error.message());
    return {};
  }
}

}  // namespace

// The first call returns the buffer size including the terminator. The second returns the length
// without it, which trims the string. An empty folder leaves the current folder as it is.
CurrentFolderScope::CurrentFolderScope(const std::wstring& folder) {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length) {
    saved_.resize(length);
    saved_.resize(GetCurrentDirectoryW(length, saved_.data()));
  }
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
}

CurrentFolderScope::~CurrentFolderScope() {
  // The folder may have gone meanwhile (a script deleting its own files).
  if (!saved_.empty() && FolderExists(saved_)) SetCurrentDirectoryW(saved_.c_str());
}

namespace {

// The dialog's progress also drives its taskbar button.
void ShowOnTaskbar(const TaskbarProgress& progress) {
  RefreshTaskbarProgress(GlobalVariables(), progress.position, progress.maximum);
}

}  // namespace

// Built once on first use with the taskbar hook, an empty language suffix and the folder picker.
// Callers may replace members, and ResetDialogSeams puts the same defaults back.
DialogHostSeams& DialogSeams() {
  static DialogHostSeams seams = [] {
    DialogHostSeams s;
    s.taskbarProgress = ShowOnTaskbar;
    s.languageSuffix = [] { return std::wstring(); };
    s.pickFolder = [](HWND owner, const std::wstring& start) { return PickFolder(owner, start); };
    return s;
  }();
  return seams;
}

void ResetDialogSeams() {
  DialogSeams().taskbarProgress = ShowOnTaskbar;
  DialogSeams().languageSuffix = [] { return std::wstring(); };
  DialogSeams().pickFolder = [](HWND owner, const std::wstring& start) { return PickFolder(owner, start); };
}

DialogPool& Pool() {
  static DialogPool pool;
  return pool;
}

// Clears all pool and screen state, so a second call drops the hosts of an earlier run. It also
// resets the cancelled flag to FALSE.
void DialogPool::Initialise(const std::wstring& supportFolder, Session& runSession, Variables& store) {
  supportFolder_ = supportFolder;
  session = &runSession;
  variables = &store;
  pool_.clear();
  paths_.clear();
  currentKey.clear();
  current = previous = nullptr;
  leftOnScreenKey.clear();
  recentre = true;
  store.Set(kVarIsCancelled, L"FALSE", L"ShowDesign");
  // The script's PROGRESS and PROGRESSTEXT go to the dialog on screen. The
  // raw PROGRESS is read again so that a text that is no number shows a full
  // bar, as the worker values do.
  Seams().showProgress = [](int, std::wstring_view text) {
    Variables* v = Pool().variables;
    if (!v) return;
    // The seam's int argument is ignored, and the range is fixed at 0..100 for script progress.
    RefreshProgress(std::wstring(text), v->Get(L"PROGRESS"), L"0", L"100");
  };
}

DialogPool::Entry* DialogPool::FindEntry(const std::wstring& key) {
  for (Entry& entry : pool_)
    if (entry.key == key) return &entry;
  return nullptr;
}

const DialogPool::Entry* DialogPool::FindEntry(const std::wstring& key) const {
  for (const Entry& entry : pool_)
    if (entry.key == key) return &entry;
  return nullptr;
}

const std::wstring* DialogPool::PathOf(const std::wstring& key) const {
  for (const auto& [k, path] : paths_)
    if (k == key) return &path;
  return nullptr;
}

// Returns null on failure, with the message in failure. Success clears failure. The current folder
// is switched for the whole build and restored when inFolder goes out of scope, also when Create
// throws.
std::unique_ptr<TPoolTemplate> DialogPool::Create(const std::wstring& key, const std::wstring& path,
                                                  std::wstring& failure) {
  const std::wstring folder = FolderOf(path);
  // Relative picture paths in the file resolve against the dialog's folder.
  CurrentFolderScope inFolder(folder);
  auto host = std::make_unique<TPoolTemplate>();
  host->key = key;
  host->path = path;
  try {
    host->dialog = Dialog::Create(ReadFormFile(path), folder);
  } catch (const Error& error) {
    failure = error.message();
    Trace().Write(L"      Dialog " + key + L" (" + path + L") not loaded: " + failure);
    return nullptr;
  }
  // Rules come from the form path with ".zelf" appended. A line that does not parse is logged with
  // its reason and dropped, so ruleReported holds one flag per rule kept.
  for (const std::wstring& line : ReadRuleFile(path + L".zelf")) {
    std::wstring why;
    if (auto rule = ParseRule(line, &why)) {
      host->rules.push_back(std::move(*rule));
    } else {
      Trace().Write(L"      Rule of " + FileNameOf(path) + L" skipped (" + why + L"): " + line);
    }
  }
  host->ruleReported.assign(host->rules.size(), false);
  failure.clear();
  AttachHostEvents(*host);
  return host;
}

// Hides the window before destroying the host and clears current and previous, so neither points
// at a freed host. The entry stays in the pool under its key with no host.
void DialogPool::Free(Entry& entry) {
  if (!entry.host) return;
  if (HWND window = entry.host->Window()) ShowWindow(window, SW_HIDE);
  if (current == entry.host.get()) current = nullptr;
  if (previous == entry.host.get()) previous = nullptr;
  entry.host.reset();
  LetPendingMessagesRun();
}

// Any existing host of the key is freed first, even when the new load then fails. A new key gets
// an entry before loading, so its failure text is kept either way.
HWND DialogPool::Load(const std::wstring& key, const std::wstring& path) {
  Entry* entry = FindEntry(key);
  if (entry) {
    Free(*entry);
  } else {
    pool_.push_back({key, nullptr, false, {}});
    entry = &pool_.back();
  }
  entry->attempted = true;
  std::wstring failure;
  std::unique_ptr<TPoolTemplate> host = Create(key, path, failure);
  entry = FindEntry(key);  // freeing may have run handlers; find it again
  entry->failure = failure;
  if (!host) return nullptr;
  // The path is recorded only after a successful load.
  paths_.emplace_back(key, path);
  entry->host = std::move(host);
  return entry->host->Window();
}

// Records a path without loading. For a new entry attempted is false, so Get loads it on the first
// request.
void DialogPool::Register(const std::wstring& key, const std::wstring& path) {
  if (!FindEntry(key)) pool_.push_back({key, nullptr, false, {}});
  paths_.emplace_back(key, path);
}

// An unknown key gives null, and a loaded host is returned at once.
TPoolTemplate* DialogPool::Get(const std::wstring& key, bool retry) {
  Entry* entry = FindEntry(key);
  if (!entry) return nullptr;
  if (entry->host) return entry->host.get();
  // Builds the key's host from its file; the entry keeps the reason of a failure.
  auto load = [this, &key](const std::wstring& path) -> TPoolTemplate* {
    std::wstring failure;
    auto host = Create(key, path, failure);
    Entry* loaded = FindEntry(key);
    loaded->failure = failure;
    if (!host) return nullptr;
    loaded->host = std::move(host);
    return loaded->host.get();
  };
  // This first load runs only once per entry. After it fails, only the eviction loop below tries
  // again.
  if (const std::wstring* path = PathOf(key); !entry->attempted && path) {
    // Registered but never loaded.
    entry->attempted = true;
    if (TPoolTemplate* host = load(*path)) return host;
  }
  // Make room: free the first loaded dialog that is not on screen, then try
  // again.
  for (Entry& other : pool_) {
    if (!other.host || other.host.get() == current || other.key == key) continue;
    Free(other);
    if (retry) {
      if (TPoolTemplate* found = Get(key, false)) return found;
    }
    const std::wstring* path = PathOf(key);
    // A key that has no recorded path cannot be loaded.
    if (!path) return nullptr;
    if (TPoolTemplate* host = load(*path)) return host;
    return Get(key, true);
  }
  return nullptr;
}

TPoolTemplate* DialogPool::Loaded(const std::wstring& key) const {
  const Entry* entry = FindEntry(key);
  return entry ? entry->host.get() : nullptr;
}

std::wstring DialogPool::FailureOf(const std::wstring& key) const {
  const Entry* entry = FindEntry(key);
  return entry ? entry->failure : std::wstring();
}

// Kills each host's progress timer before destroying the host. Afterwards the progress seam does
// nothing, so script progress after shutdown goes nowhere.
void DialogPool::Shutdown() {
  for (Entry& entry : pool_) {
    if (entry.host && entry.host->Window()) KillTimer(entry.host->Window(), kProgressTimerId);
    entry.host.reset();
  }
  pool_.clear();
  paths_.clear();
  current = previous = nullptr;
  currentKey.clear();
  leftOnScreenKey.clear();
  components = nullptr;
  Seams().showProgress = [](int, std::wstring_view) {};
}

// Only loaded hosts, in pool order.
std::vector<TPoolTemplate*> DialogPool::Hosts() const {
  std::vector<TPoolTemplate*> hosts;
  for (const Entry& entry : pool_)
    if (entry.host) hosts.push_back(entry.host.get());
  return hosts;
}

TPoolTemplate* DialogPool::HostOfWindow(HWND window) const {
  for (const Entry& entry : pool_)
    if (entry.host && entry.host->Window() == window) return entry.host.get();
  return nullptr;
}

}  // namespace qv::dialogs
