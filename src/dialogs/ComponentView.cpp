/*
 * Turns the flat component list, whose names mark levels with backslashes, into the wizard's views
 * and writes the user's changes back into it. IsShownComponent filters every view.
 * BuildComponentTree splits names into one node per level, and TreeNodePath joins a node's texts
 * back into the name that the popup functions look up. The check-list holds only top-level
 * components; its ticks and the popup actions select components through ComponentList and leave
 * fixed ones alone.
 */
#include "dialogs/ComponentView.h"

#include "common/Text.h"

namespace qv::dialogs {

namespace {

// "a\b" gives {"a","b"}. An empty name gives one empty part, and a trailing backslash gives an
// empty last part. When no slash is left, slash - start runs past the end, so substr takes the
// rest of the name.
std::vector<std::wstring> SplitPath(std::wstring_view name) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find(L'\\', start);
    parts.emplace_back(name.substr(start, slash - start));
    if (slash == std::wstring_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The shown component of exactly this name, if any.
std::optional<size_t> ShownComponent(const ComponentList& list, std::wstring_view name) {
  // Names are compared without regard to case, and the first shown match wins.
  for (size_t i = 0; i < list.Count(); ++i)
    if (EqualsNoCase(list.NameAt(i), name) && IsShownComponent(list, i)) return i;
  return std::nullopt;
}

void SelectIfShown(ComponentList& list, std::wstring_view name, bool selected) {
  if (auto index = ShownComponent(list, name)) list.SetSelectedAt(*index, selected);
}

// N and every shown component below it that is not fixed (itself or above).
void SetFeature(ComponentList& list, std::wstring_view node, bool selected) {
  SelectIfShown(list, node, selected);
  for (size_t i = 0; i < list.Count(); ++i) {
    const std::wstring& name = list.NameAt(i);
    // Being below and being fixed are tested by name, so a fixed component shields everything
    // beneath it.
    if (ComponentList::IsBelow(name, node) && IsShownComponent(list, i) && !list.IsFixedOrBelowFixed(name))
      list.SetSelectedAt(i, selected);
  }
}

// For "A\B\C" this selects "A" and then "A\B", skipping levels that are not shown components; the
// node itself is left to the caller.
void SelectAncestors(ComponentList& list, std::wstring_view node) {
  for (size_t slash = node.find(L'\\'); slash != std::wstring_view::npos; slash = node.find(L'\\', slash + 1))
    SelectIfShown(list, node.substr(0, slash), true);
}

}  // namespace

bool IsShownComponent(const ComponentList& list, size_t index) {
  const std::wstring& name = list.NameAt(index);
  return !EqualsNoCase(name, kPredefinedComponent) && !list.IsDeleted(name) && !list.IsHiddenOrBelowHidden(name);
}

// Each shown name is walked level by level. A child with the same text under the same parent
// (compared without case) is reused; otherwise a new node is appended. So "Core" and "Core\Docs"
// give node 0 Core and node 1 Docs under node 0. The last level gets the component's index, and if
// two names end at the same node, the later one wins.
std::vector<ComponentTreeNode> BuildComponentTree(const ComponentList& list) {
  std::vector<ComponentTreeNode> nodes;
  const auto findChild = [&](size_t parent, std::wstring_view text) -> std::optional<size_t> {
    for (size_t n = 0; n < nodes.size(); ++n)
      if (nodes[n].parent == parent && EqualsNoCase(nodes[n].text, text)) return n;
    return std::nullopt;
  };
  for (size_t i = 0; i < list.Count(); ++i) {
    if (!IsShownComponent(list, i)) continue;
    size_t parent = ComponentTreeNode::kNoParent;
    for (const std::wstring& part : SplitPath(list.NameAt(i))) {
      if (auto found = findChild(parent, part)) {
        parent = *found;
      } else {
        nodes.push_back({parent, part, std::nullopt});
        parent = nodes.size() - 1;
      }
    }
    nodes[parent].component = i;
  }
  return nodes;
}

// The texts come from the nodes, so each level keeps the casing of the name that first created it.
std::wstring TreeNodePath(const std::vector<ComponentTreeNode>& nodes, size_t node) {
  std::wstring path = nodes[node].text;
  for (size_t n = nodes[node].parent; n != ComponentTreeNode::kNoParent; n = nodes[n].parent)
    path = nodes[n].text + L"\\" + path;
  return path;
}

std::vector<size_t> CheckListComponents(const ComponentList& list) {
  std::vector<size_t> shown;
  for (size_t i = 0; i < list.Count(); ++i)
    if (IsShownComponent(list, i) && list.NameAt(i).find(L'\\') == std::wstring::npos) shown.push_back(i);
  return shown;
}

// An item that matches no component keeps the tick it was given. Example: item "Tools" is ticked,
// and "Tools" is fixed, unselected and has nothing below it. SetSelectedAt is skipped, last points
// at Tools, and false comes back, which clears the box.
std::vector<bool> ApplyCheckListTicks(ComponentList& list, const std::vector<std::pair<std::wstring, bool>>& items) {
  std::vector<bool> ticks;
  ticks.reserve(items.size());
  for (const auto& [text, ticked] : items) {
    std::optional<size_t> last;
    for (size_t i = 0; i < list.Count(); ++i) {
      const std::wstring& name = list.NameAt(i);
      if (!EqualsNoCase(name, text) && !ComponentList::IsBelow(name, text)) continue;
      if (!list.IsFixedOrBelowFixed(name)) list.SetSelectedAt(i, ticked);
      last = i;
    }
    ticks.push_back(last ? list.SelectedAt(*last) : ticked);
  }
  return ticks;
}

bool PopupAllowed(const ComponentList& list, std::wstring_view nodePath) {
  return ShownComponent(list, nodePath).has_value() && !list.IsFixedOrBelowFixed(nodePath);
}

// Only the two install actions select the levels above the node; the deselecting actions leave
// those levels alone.
void ApplyPopupAction(ComponentList& list, std::wstring_view node, PopupAction action) {
  switch (action) {
    case PopupAction::kInstallComponent:
      SelectIfShown(list, node, true);
      SelectAncestors(list, node);
      break;
    case PopupAction::kInstallEntireFeature:
      SetFeature(list, node, true);
      SelectAncestors(list, node);
      break;
    case PopupAction::kFeatureUnavailable:
      SetFeature(list, node, false);
      break;
    case PopupAction::kDoNotInstallOnly:
      SelectIfShown(list, node, false);
      break;
  }
}

}  // namespace qv::dialogs
