// The pool of wizard dialogs: every dialog a "Display Dialog" statement
// names is loaded at start-up into a hidden host window (`TPoolTemplate`),
// kept under the statement's zero-based index, and shown from there. A host
// may be freed to make room and is then re-created from its file on demand.
//
// Also the subsystem's shared state: the dialog shown, the dialog left on
// screen, the last position, and the run objects the handlers reach (the
// session, the variable store, the component list). Main thread only.
#pragma once

#include "dialogs/ComponentView.h"
#include "dialogs/Controls.h"
#include "dialogs/Rules.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {
class Session;
class Variables;
class ComponentList;
}  // namespace qv

namespace qv::dialogs {

// What the progress refresh hands to the taskbar button.
struct TaskbarProgress {
  HWND window = nullptr;  // the dialog whose button shows it
  std::wstring mode;      // PROGRESSMODE: "MARQUEE", "ERROR", "PAUSE" or anything else for normal
  int64_t minimum = 0;
  int64_t maximum = 100;
  int64_t position = 0;
};

// Seams of the dialog host: each defaults to the behaviour of a run without
// the subsystem behind it.
struct DialogHostSeams {
  // Called by every progress refresh of a shown dialog. The taskbar button
  // code installs itself here. Default: nothing.
  std::function<void(const TaskbarProgress&)> taskbarProgress;
  // The active translation's language suffix ("deu"); empty while no
  // translation is active. Default: empty.
  std::function<std::wstring()> languageSuffix;
  // The folder picker (owner, start folder): the chosen folder, or nullopt
  // when the user cancelled. Default: the shell's folder picker.
  std::function<std::optional<std::wstring>(HWND owner, const std::wstring& start)> pickFolder;
};

DialogHostSeams& DialogSeams();
void ResetDialogSeams();

// One pooled dialog and the engine's state about it.
class TPoolTemplate {
public:
  std::wstring key;   // the statement's index, decimal
  std::wstring path;  // the dialog file
  std::unique_ptr<Dialog> dialog;

  int resultCode = -1;        // -1 while no answer is given
  std::wstring customAnswer;  // tag 5: the control's name
  std::vector<Rule> rules;
  std::vector<bool> ruleReported;  // a broken rule is traced once
  bool closeAllowed = false;
  bool notWaiting = false;
  bool preparing = false;   // preparation under way: change handlers return at once
  bool refreshing = false;  // a refresh pass under way: the same
  bool systemMenuAdded = false;
  std::wstring selectedComponent;  // path of the tree node or check-list item selected
  std::wstring targetDir;          // TARGETDIR as it was when the dialog was prepared
  std::wstring destinationStart;   // its deepest existing folder

  // The read-to-end watchers (first read-only memo, first read-only rich edit).
  Control* watchedMemo = nullptr;
  Control* watchedRichEdit = nullptr;

  // The component tree of a tag 1 tree view: the model's nodes and their
  // handles in the control.
  Control* componentTree = nullptr;
  std::vector<ComponentTreeNode> treeNodes;
  std::vector<Control::Node> treeHandles;
  // The components behind the items of a tag 1 check-list box.
  Control* componentCheckList = nullptr;
  std::vector<size_t> checkListComponents;

  HWND Window() const { return dialog ? dialog->Window() : nullptr; }
};

inline constexpr UINT_PTR kProgressTimerId = 0x5150;

// Changes the current folder for a scope and puts the old one back when it
// still exists.
class CurrentFolderScope {
public:
  explicit CurrentFolderScope(const std::wstring& folder);
  ~CurrentFolderScope();
  CurrentFolderScope(const CurrentFolderScope&) = delete;
  CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
  std::wstring saved_;
};

class DialogPool {
public:
  // Stores the support folder and the run objects, empties both lists,
  // sets QIVA_IsCancelled to "FALSE" and installs the progress display seam.
  void Initialise(const std::wstring& supportFolder, Session& session, Variables& variables);
  // Loads a dialog file under `key`: its window, or nullptr when the file
  // cannot be turned into a dialog (the reason goes to the trace log and the
  // key stays without a host).
  HWND Load(const std::wstring& key, const std::wstring& path);
  // Records a dialog without loading it: it is created the first time it is
  // needed (a silent run never needs its windows).
  void Register(const std::wstring& key, const std::wstring& path);
  // The host of `key`: loaded, re-created from its file, or — when that
  // fails — after freeing another pooled dialog to make room. nullptr when
  // none can be had.
  TPoolTemplate* Get(const std::wstring& key, bool retry = true);
  // The host of `key` when it is loaded now; never loads.
  TPoolTemplate* Loaded(const std::wstring& key) const;
  // Why the key has no host (the last load failure), for the error the
  // statement raises.
  std::wstring FailureOf(const std::wstring& key) const;
  // Frees every dialog and both lists; removes the progress display seam.
  void Shutdown();

  // Every loaded host, in key order of loading.
  std::vector<TPoolTemplate*> Hosts() const;
  TPoolTemplate* HostOfWindow(HWND window) const;

  const std::wstring& SupportFolder() const { return supportFolder_; }
  Session* session = nullptr;
  Variables* variables = nullptr;
  ComponentList* components = nullptr;  // set by each "Display Dialog"

  // Shared state of the subsystem.
  std::wstring currentKey;               // key of the dialog shown; empty when none
  TPoolTemplate* current = nullptr;      // the dialog on screen
  TPoolTemplate* previous = nullptr;     // the one before it
  std::wstring leftOnScreenKey;          // shown by a waiting display that returned
  POINT lastPosition{0, 0};
  SIZE lastSize{0, 0};
  bool recentre = true;

private:
  struct Entry {
    std::wstring key;
    std::unique_ptr<TPoolTemplate> host;
    bool attempted = false;
    std::wstring failure;
  };
  Entry* FindEntry(const std::wstring& key);
  const Entry* FindEntry(const std::wstring& key) const;
  std::unique_ptr<TPoolTemplate> Create(const std::wstring& key, const std::wstring& path, std::wstring& failure);
  void Free(Entry& entry);
  const std::wstring* PathOf(const std::wstring& key) const;

  std::wstring supportFolder_;
  std::vector<Entry> pool_;
  std::vector<std::pair<std::wstring, std::wstring>> paths_;
};

DialogPool& Pool();

}  // namespace qv::dialogs
