// qvdriver.exe: the window driver for scripts (tools/demo.sh and manual
// runs). Each command finds a visible top-level window whose caption holds
// the given text (a leading '=' asks for the whole caption), waiting for it
// up to 10 s, and acts on it. Exit code 0 on success, 1 when the window or
// control is missing or the action fails, 2 for a wrong command line; the
// reason goes to stderr.
#include "WindowDriver.h"

#include "common/Error.h"
#include "common/Text.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// Default wait for a window, 10 s. RequireWindow always uses it, and it is the timeout that wait
// and gone fall back to when no timeout argument is given.
constexpr DWORD kFindMs = 10000;

// Printed after every usage error message; the process then exits with code 2.
const char kUsage[] =
    "usage: qvdriver <command> ...\n"
    "  wait  <caption> [timeoutMs]            wait for the window\n"
    "  gone  <caption> [timeoutMs]            wait until no such window is shown\n"
    "  list  <caption>                        one line per control: class, id, enabled, visible,\n"
    "                                         checked, rectangle (client), text, content\n"
    "  click <caption> <control>              click a button\n"
    "  check <caption> <control> on|off       set a check box\n"
    "  type  <caption> <control> <text>       type into an edit as a user would\n"
    "  settext <caption> <control> <text>     replace an edit's text\n"
    "  select <caption> <control> <item>      choose a list or combo item (text or #index)\n"
    "  tick  <caption> <tree> <node> on|off   tick a tree node (path as a\\b)\n"
    "  key   <caption> <key> [real]           send a key (Right, Left, Tab, Enter, Escape, Shift+Tab, ...)\n"
    "  shot  <caption> <file.png>             screenshot of the window\n"
    "  close <caption>                        close the window as its close box would\n"
    "A control is \"#<id>\", \"<class>:<index>\" or its text without '&'.\n";

// Thrown only for a wrong command line. wmain turns it into exit code 2 plus kUsage, while an
// Error means the window or action failed and gives code 1.
struct UsageError {
  std::string message;
};

// Converts the text to UTF-8 and writes the raw bytes, then flushes at once so that stdout and
// stderr lines reach a script in the order they were written.
void Print(FILE* to, const std::wstring& text) {
  const std::string bytes = WideToUtf8(text);
  fwrite(bytes.data(), 1, bytes.size(), to);
  fflush(to);
}

// A leading '=' is stripped and asks for the exact caption. For example, "=Setup" matches only the
// caption "Setup", while "Setup" matches any caption holding it. An empty caption passes through
// as a containment query.
WindowQuery QueryOf(const std::wstring& caption) {
  WindowQuery query;
  if (!caption.empty() && caption[0] == L'=') {
    query.caption = caption.substr(1);
    query.exact = true;
  } else {
    query.caption = caption;
  }
  return query;
}

// Waits up to kFindMs and turns a miss into an Error, so the exit code is 1, not 2.
HWND RequireWindow(const std::wstring& caption) {
  HWND window = FindTopWindow(QueryOf(caption), kFindMs);
  if (!window) throw Error(L"No window \"" + caption + L"\" is shown");
  return window;
}

// The timeout is optional at position index. If it is absent, fallback is used; a non-number or a
// negative value is a usage error. For example, "2500" gives 2500 ms, and the int32 parse caps it
// near 24.8 days.
DWORD TimeoutArg(const std::vector<std::wstring>& args, size_t index, DWORD fallback) {
  if (args.size() <= index) return fallback;
  const auto value = ParseInt32(args[index]);
  if (!value || *value < 0) throw UsageError{"the timeout must be a number of milliseconds"};
  return static_cast<DWORD>(*value);
}

// Matches case-insensitively, so "ON" and "Off" are accepted; any other word is a usage error.
bool OnOff(const std::wstring& word) {
  if (EqualsNoCase(word, L"on")) return true;
  if (EqualsNoCase(word, L"off")) return false;
  throw UsageError{"expected on or off"};
}

// Keeps each control on one output line by turning CR, LF and tab into two-character escapes, so
// the tab-separated columns stay splittable. Backslashes are left as they are.
std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t ch : text) {
    if (ch == L'\r') out += L"\\r";
    else if (ch == L'\n') out += L"\\n";
    else if (ch == L'\t') out += L"\\t";
    else out += ch;
  }
  return out;
}

// Indents two spaces per depth level beyond 1, so a depth-1 control gets none. A negative checked
// value prints "-" for a control with no check state.
std::wstring Line(const Control& c) {
  std::wstring line = std::wstring(static_cast<size_t>(c.depth - 1) * 2, L' ') + c.className + L"\t#" +
                      std::to_wstring(c.id) + L"\t" + (c.enabled ? L"enabled" : L"disabled") + L"\t" +
                      (c.visible ? L"visible" : L"hidden") + L"\t" +
                      (c.checked < 0 ? L"-" : c.checked == BST_CHECKED ? L"checked"
                                          : c.checked == BST_UNCHECKED ? L"unchecked" : L"indeterminate") +
                      L"\t" + std::to_wstring(c.client.left) + L"," + std::to_wstring(c.client.top) + L"," +
                      std::to_wstring(c.client.right) + L"," + std::to_wstring(c.client.bottom) + L"\t\"" +
                      Escaped(c.text) + L"\"";
  // Builds the content column. List items are joined by '|' with '*' before the selected index.
  // Tree nodes follow, each with one '>' per depth, [x] or [ ] when the node has a check state,
  // and '*' when selected.
  std::wstring content;
  for (size_t i = 0; i < c.items.size(); ++i)
    content += (i ? L"|" : L"") + std::wstring(static_cast<int>(i) == c.selection ? L"*" : L"") + Escaped(c.items[i]);
  for (const TreeNode& n : c.nodes)
    content += (content.empty() ? L"" : L"|") + std::wstring(static_cast<size_t>(n.depth), L'>') +
               (n.checked < 0 ? L"" : n.checked ? L"[x]" : L"[ ]") + (n.selected ? L"*" : L"") + Escaped(n.text);
  // The later rules overwrite the earlier ones, not append. A non-empty range replaces any items,
  // and a text limit of 0 or more replaces even the range.
  if (c.rangeMax != c.rangeMin)
    content = L"pos=" + std::to_wstring(c.position) + L" range=" + std::to_wstring(c.rangeMin) + L".." +
              std::to_wstring(c.rangeMax);
  if (c.textLimit >= 0) content = L"limit=" + std::to_wstring(c.textLimit);
  // The content column is left out entirely when there is nothing to show.
  if (!content.empty()) line += L"\t" + content;
  return line + L"\n";
}

// wait and gone are handled before any window lookup, because their whole job is to wait for
// presence or absence without failing early.
int Run(const std::vector<std::wstring>& args) {
  if (args.size() < 2) throw UsageError{"missing command or caption"};
  const std::wstring& command = args[0];
  const std::wstring& caption = args[1];
  // count includes the command and the caption. For example, click needs 3: command, caption and
  // control.
  const auto need = [&](size_t count) {
    if (args.size() < count) throw UsageError{"missing arguments for " + WideToUtf8(command)};
  };

  if (command == L"wait") {
    if (FindTopWindow(QueryOf(caption), TimeoutArg(args, 2, kFindMs))) return 0;
    throw Error(L"No window \"" + caption + L"\" came up");
  }
  if (command == L"gone") {
    if (WaitWindowGone(QueryOf(caption), TimeoutArg(args, 2, kFindMs))) return 0;
    throw Error(L"The window \"" + caption + L"\" is still shown");
  }
  // Every remaining command, an unknown one too, first waits for the window. An unknown command is
  // therefore reported only after the window has been found.
  const HWND window = RequireWindow(caption);
  if (command == L"list") {
    for (const Control& c : ListControls(window)) Print(stdout, Line(c));
    return 0;
  }
  if (command == L"click") {
    need(3);
    Click(RequireControl(window, args[2]));
    return 0;
  }
  if (command == L"check") {
    need(4);
    // SetCheck reports false when the control does not end in the requested state; that becomes
    // exit code 1.
    if (!SetCheck(RequireControl(window, args[2]), OnOff(args[3])))
      throw Error(L"\"" + args[2] + L"\" did not take the state " + args[3]);
    return 0;
  }
  if (command == L"type" || command == L"settext") {
    need(4);
    HWND control = RequireControl(window, args[2]);
    // type sends keystrokes as a user would, while settext replaces the whole text at once.
    command == L"type" ? TypeText(control, args[3]) : SetText(control, args[3]);
    return 0;
  }
  if (command == L"select") {
    need(4);
    HWND list = RequireControl(window, args[2]);
    // "#" followed by a number selects by index; for example, "#2" gives index 2. A lone "#", or
    // "#" followed by a non-number, is looked up as item text.
    const auto index = args[3].size() > 1 && args[3][0] == L'#' ? ParseInt32(args[3].substr(1)) : std::nullopt;
    if (index) SelectItem(list, *index);
    else if (!SelectItem(list, args[3])) throw Error(L"\"" + args[2] + L"\" has no item \"" + args[3] + L"\"");
    return 0;
  }
  if (command == L"tick") {
    need(5);
    HWND tree = RequireControl(window, args[2]);
    // The node path uses a backslash between levels, as in a\b.
    HTREEITEM node = FindTreeNode(tree, args[3]);
    if (!node) throw Error(L"The tree has no node \"" + args[3] + L"\"");
    if (!SetTreeCheck(tree, node, OnOff(args[4]))) throw Error(L"The node \"" + args[3] + L"\" did not change");
    return 0;
  }
  if (command == L"key") {
    need(3);
    const auto key = ParseKey(args[2]);
    if (!key) throw UsageError{"unknown key " + WideToUtf8(args[2])};
    // Only a fourth argument equal to "real" (case-insensitive) sends real input; anything else,
    // or nothing, posts the key.
    SendKey(window, *key, args.size() > 3 && EqualsNoCase(args[3], L"real") ? KeyInput::Real : KeyInput::Posted);
    return 0;
  }
  if (command == L"shot") {
    need(3);
    SaveScreenshot(window, args[2]);
    return 0;
  }
  if (command == L"close") {
    RequestClose(window);
    return 0;
  }
  throw UsageError{"unknown command " + WideToUtf8(command)};
}

}  // namespace

// argv[0] is dropped, so args[0] is the command. A UsageError message is narrow text for fprintf,
// while an Error message is wide and goes through Print.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  try {
    return Run(args);
  } catch (const UsageError& e) {
    fprintf(stderr, "qvdriver: %s\n%s", e.message.c_str(), kUsage);
    return 2;
  } catch (const Error& e) {
    Print(stderr, L"qvdriver: " + e.message() + L"\n");
    return 1;
  } catch (const std::exception& e) {
    fprintf(stderr, "qvdriver: %s\n", e.what());
    return 1;
  }
}
