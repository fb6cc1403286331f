// The setup components as the wizard shows them: the tree and the check-list
// built from the run's component list, and the user's changes written back
// into it. Pure over ComponentList; the dialog host turns the results into
// tree nodes and check-list items.
#pragma once

#include "components/ComponentList.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::dialogs {

// Images of the component image list.
inline constexpr int kImageDeselected = 0;
inline constexpr int kImageSelected = 1;

// Shown at all: not the predefined component, not deleted, not hidden or
// below a hidden one.
bool IsShownComponent(const ComponentList& list, size_t index);

// One tree node, in creation order; a parent always comes before its
// children. Intermediate levels carry no component.
struct ComponentTreeNode {
  static constexpr size_t kNoParent = static_cast<size_t>(-1);
  size_t parent = kNoParent;
  std::wstring text;
  std::optional<size_t> component;  // position in the list
};

std::vector<ComponentTreeNode> BuildComponentTree(const ComponentList& list);
// Node texts from the root joined by "\".
std::wstring TreeNodePath(const std::vector<ComponentTreeNode>& nodes, size_t node);

// The shown top-level components of the check-list, in list order.
std::vector<size_t> CheckListComponents(const ComponentList& list);

// A check-list change: every item (text, tick) gives its state to the
// component of that name and every component below it, except those that
// are fixed or below a fixed one; a sibling whose name merely begins with
// the same text is not below it. Returns the ticks the items show
// afterwards: the selection of the last component each item matched, so a
// fixed component's item springs back.
std::vector<bool> ApplyCheckListTicks(ComponentList& list, const std::vector<std::pair<std::wstring, bool>>& items);

enum class PopupAction {
  kInstallComponent,      // this component alone, and each level above it
  kInstallEntireFeature,  // this component and everything below it that is not fixed, and each level above
  kFeatureUnavailable,    // deselect this component and everything below it that is not fixed
  kDoNotInstallOnly,      // deselect this component alone
};

// Whether the popup may open on a node: it carries a component that is
// neither fixed nor below a fixed one.
bool PopupAllowed(const ComponentList& list, std::wstring_view nodePath);

// Applies a popup choice to the node at `nodePath`. Only shown components
// change (the tree holds no others).
void ApplyPopupAction(ComponentList& list, std::wstring_view nodePath, PopupAction action);

}  // namespace qv::dialogs
