/*
 * Checks the helpers that turn a ComponentList into a tree and a check-list, and the helpers that
 * apply ticks and popup actions back to the list. Each test builds a list through MakeList and
 * adjusts visibility, changeability or selection. It then runs one helper and compares node layout
 * or per-name selection. Table-driven tests rebuild the list for every row, so one row's changes
 * never reach the next.
 */
#include "dialogs/ComponentView.h"

#include "common/Text.h"

#include <gtest/gtest.h>

namespace qv::dialogs {
namespace {

// A list defined in this order: (name, selected).
ComponentList MakeList(std::initializer_list<std::pair<const wchar_t*, bool>> components) {
  ComponentList list;
  // The predefined component is defined ahead of the test's own names in every list, and none of
  // the expected trees or check-lists below count it.
  list.Define(kPredefinedComponent, L"", true);
  for (const auto& [name, selected] : components) list.Define(name, L"", selected);
  return list;
}

// Find's result is dereferenced without a check, so callers pass only names that MakeList defined.
bool Selected(const ComponentList& list, std::wstring_view name) { return list.SelectedAt(*list.Find(name)); }

TEST(ComponentView, TreeNodesFollowTheNamesAndLeaveOutWhatIsNotShown) {
  ComponentList list = MakeList({{L"Tools\\Docs", true},
                                 {L"Docs", false},
                                 {L"Tools", true},
                                 {L"Secret", true},
                                 {L"Secret\\Inner", true},
                                 {L"Gone", true}});
  // Hiding Secret also keeps Secret\Inner out of the tree, and the deleted Gone is left out too,
  // which is why only three nodes remain from six defined names.
  list.SetVisible(L"Secret", false);
  list.Delete(L"Gone");
  // Tools comes before Tools\Docs even though Tools\Docs was defined first: the level made for
  // Tools\Docs is later given the Tools component, so node order follows the first appearance of
  // each level.
  const std::vector<ComponentTreeNode> nodes = BuildComponentTree(list);
  // Tools (made as a level for Tools\Docs, then given its own component),
  // Tools\Docs, Docs.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(TreeNodePath(nodes, 0), L"Tools");
  EXPECT_EQ(TreeNodePath(nodes, 1), L"Tools\\Docs");
  EXPECT_EQ(TreeNodePath(nodes, 2), L"Docs");
  // Each node's component is the same index that Find returns, which links a tree node back to its
  // entry in the list.
  EXPECT_EQ(nodes[0].component, list.Find(L"Tools"));
  EXPECT_EQ(nodes[1].component, list.Find(L"Tools\\Docs"));
  EXPECT_EQ(nodes[2].component, list.Find(L"Docs"));
  // Docs has no backslash, so it sits at the top with no parent even though it shares its last
  // segment with Tools\Docs.
  EXPECT_EQ(nodes[2].parent, ComponentTreeNode::kNoParent);
}

TEST(ComponentView, IntermediateLevelsCarryNoComponent) {
  ComponentList list = MakeList({{L"A\\B\\C", true}});
  const std::vector<ComponentTreeNode> nodes = BuildComponentTree(list);
  ASSERT_EQ(nodes.size(), 3u);
  // Levels A and A\B exist only to group A\B\C and carry an empty component.
  EXPECT_FALSE(nodes[0].component);
  EXPECT_FALSE(nodes[1].component);
  EXPECT_EQ(nodes[2].component, list.Find(L"A\\B\\C"));
}

TEST(ComponentView, CheckListHoldsTopLevelShownComponents) {
  ComponentList list = MakeList({{L"Tools", true}, {L"Tools\\Docs", true}, {L"Hidden", true}, {L"Docs", false}});
  list.SetVisible(L"Hidden", false);
  std::vector<std::wstring> names;
  // Tools\Docs is nested and Hidden is not shown, so both are skipped; Docs is listed although it
  // is unselected, and order follows definition.
  for (size_t index : CheckListComponents(list)) names.push_back(list.NameAt(index));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Tools", L"Docs"}));
}

TEST(ComponentView, TickAppliesToTheComponentAndBelowNeverToASibling) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, bool>> ticks;
    std::vector<std::pair<const wchar_t*, bool>> expected;
    std::vector<bool> shownTicks;
  };
  // Each row gives (item text, ticked) pairs in check-list order, the selections expected
  // afterwards, and the ticks ApplyCheckListTicks should report back, one per pair in the same
  // order.
  const Case cases[] = {
      {"untick a feature",
       {{L"Tools", false}, {L"ToolsExtra", true}},
       {{L"Tools", false}, {L"Tools\\Debugger", false}, {L"Tools\\Debugger\\Symbols", false}, {L"ToolsExtra", true}},
       {false, true}},
      {"sibling with the same beginning keeps its own state",
       {{L"Tools", true}, {L"ToolsExtra", false}},
       {{L"Tools", true}, {L"Tools\\Debugger", true}, {L"ToolsExtra", false}},
       {true, false}},
      {"item text compared without case",
       {{L"tools", false}, {L"ToolsExtra", true}},
       {{L"Tools", false}, {L"Tools\\Debugger", false}},
       {false, true}},
  };
  for (const Case& c : cases) {
    ComponentList list = MakeList(
        {{L"Tools", true}, {L"Tools\\Debugger", true}, {L"Tools\\Debugger\\Symbols", true}, {L"ToolsExtra", true}});
    // The list is rebuilt for every row, so each row starts with all four components selected.
    EXPECT_EQ(ApplyCheckListTicks(list, c.ticks), c.shownTicks) << c.name;
    for (const auto& [name, selected] : c.expected) EXPECT_EQ(Selected(list, name), selected) << c.name << ": " << WideToUtf8(name);
  }
}

TEST(ComponentView, FixedComponentTickSpringsBack) {
  ComponentList list = MakeList({{L"Core", true}, {L"Core\\Data", true}, {L"Extras", true}});
  list.SetChangeable(L"Core", false);
  // Core is fixed, so its requested untick comes back as a tick and Core and Core\Data stay
  // selected, while Extras beside it unticks normally.
  const std::vector<bool> ticks = ApplyCheckListTicks(list, {{L"Core", false}, {L"Extras", false}});
  EXPECT_EQ(ticks, (std::vector<bool>{true, false}));
  EXPECT_TRUE(Selected(list, L"Core"));
  EXPECT_TRUE(Selected(list, L"Core\\Data"));
  EXPECT_FALSE(Selected(list, L"Extras"));
}

TEST(ComponentView, PopupActionsOnAFeatureTree) {
  struct Case {
    const char* name;
    const wchar_t* node;
    PopupAction action;
    std::vector<std::pair<const wchar_t*, bool>> expected;
  };
  // Nothing selected (everything but AppExtra for the deselecting actions);
  // App\Tools\Fixed is fixed and not selected, Deep lies below it.
  const Case cases[] = {
      {"install component selects it and its ancestors alone", L"App\\Tools\\Debug", PopupAction::kInstallComponent,
       {{L"App", true}, {L"App\\Tools", true}, {L"App\\Tools\\Debug", true}, {L"App\\Tools\\Fixed", false},
        {L"AppExtra", false}}},
      {"entire feature leaves fixed sub-components alone", L"App\\Tools", PopupAction::kInstallEntireFeature,
       {{L"App", true}, {L"App\\Tools", true}, {L"App\\Tools\\Debug", true}, {L"App\\Tools\\Fixed", false},
        {L"App\\Tools\\Fixed\\Deep", false}, {L"AppExtra", false}}},
      {"unavailable deselects the feature but not what is fixed", L"App", PopupAction::kFeatureUnavailable,
       {{L"App", false}, {L"App\\Tools", false}, {L"App\\Tools\\Debug", false}, {L"App\\Tools\\Fixed\\Deep", true},
        {L"AppExtra", false}}},
      {"do not install only this one", L"App", PopupAction::kDoNotInstallOnly,
       {{L"App", false}, {L"App\\Tools\\Fixed\\Deep", true}}},
  };
  for (const Case& c : cases) {
    ComponentList list = MakeList({{L"App", false},
                                   {L"App\\Tools", false},
                                   {L"App\\Tools\\Fixed", false},
                                   {L"App\\Tools\\Fixed\\Deep", false},
                                   {L"App\\Tools\\Debug", false},
                                   {L"AppExtra", false}});
    // The deselecting actions start from everything selected, the selecting ones from nothing; in
    // both, AppExtra and the fixed App\Tools\Fixed end up unselected before the action runs.
    if (c.action == PopupAction::kFeatureUnavailable || c.action == PopupAction::kDoNotInstallOnly)
      for (size_t i = 0; i < list.Count(); ++i) list.SetSelectedAt(i, true);
    list.SetSelected(L"AppExtra", false);
    list.SetChangeable(L"App\\Tools\\Fixed", false);
    list.SetSelected(L"App\\Tools\\Fixed", false);
    // Each row's node must first be accepted by PopupAllowed, so the action is applied only where
    // the popup would appear.
    ASSERT_TRUE(PopupAllowed(list, c.node)) << c.name;
    // Traced rows: installing App\Tools\Debug selects App and App\Tools above it but not the fixed
    // sibling or AppExtra, which only shares the start of the name; the deselecting actions on App
    // leave App\Tools\Fixed\Deep selected because it lies below a fixed component.
    ApplyPopupAction(list, c.node, c.action);
    for (const auto& [name, selected] : c.expected) EXPECT_EQ(Selected(list, name), selected) << c.name << ": " << WideToUtf8(name);
  }
}

TEST(ComponentView, PopupRefusedOnFixedOrEmptyNodes) {
  ComponentList list = MakeList({{L"A\\B", true}, {L"Fixed", true}, {L"Fixed\\Sub", true}});
  list.SetChangeable(L"Fixed", false);
  // A exists only as a level for A\B and has no component of its own, so there is nothing for the
  // popup to act on.
  EXPECT_FALSE(PopupAllowed(list, L"A")) << "intermediate level";
  EXPECT_TRUE(PopupAllowed(list, L"A\\B"));
  EXPECT_FALSE(PopupAllowed(list, L"Fixed"));
  // Fixed\Sub is itself changeable, yet it is refused because a component above it is fixed.
  EXPECT_FALSE(PopupAllowed(list, L"Fixed\\Sub")) << "below a fixed component";
}

}  // namespace
}  // namespace qv::dialogs
