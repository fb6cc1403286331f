// The setup components on screen: a tag 1 tree view or check-list box shows
// the run's component list, and the user's ticks and popup choices go back
// into it (the list's own rules are in ComponentView).
#include "dialogs/DialogHost.h"

#include "components/ComponentList.h"

#include <commctrl.h>

#include <utility>

namespace qv::dialogs {

namespace {

// Ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when the menu is dismissed,
// and ShowComponentPopup reads 0 as no choice.
enum MenuCommand : UINT {
  kMenuInstall = 1,
  kMenuInstallEntire,
  kMenuUnavailable,
};

// The engine's state pictures: 0 not selected, 1 selected, 2 and 3
// unavailable, 4 installed alone, 5 installed with its sub-features.
HIMAGELIST ComponentImages() {
  // The list is built once, on the first call, and then kept. Each of the six states is drawn as a
  // 16-pixel check box on the window colour and added with that colour as the mask, so the colour
  // becomes transparent. The order of the states fixes the image indexes, so kImageDeselected 0
  // and kImageSelected 1 must stay first.
  static HIMAGELIST images = [] {
    constexpr int kSize = 16;
    HIMAGELIST list = ImageList_Create(kSize, kSize, ILC_COLOR32 | ILC_MASK, 6, 0);
    // If the list cannot be created, null is cached and every later call returns null.
    if (!list) return list;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    const UINT states[] = {DFCS_BUTTONCHECK, DFCS_BUTTONCHECK | DFCS_CHECKED, DFCS_BUTTONCHECK | DFCS_INACTIVE,
                           DFCS_BUTTONCHECK | DFCS_INACTIVE, DFCS_BUTTONCHECK | DFCS_CHECKED,
                           DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_PUSHED};
    for (UINT state : states) {
      HBITMAP bitmap = CreateCompatibleBitmap(screen, kSize, kSize);
      // The bitmap is selected out of the memory DC again before ImageList_AddMasked reads it and
      // before it is deleted.
      HGDIOBJ old = SelectObject(dc, bitmap);
      RECT all{0, 0, kSize, kSize};
      FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
      RECT box{1, 1, kSize - 1, kSize - 1};
      DrawFrameControl(dc, &box, DFC_BUTTON, state);
      SelectObject(dc, old);
      ImageList_AddMasked(list, bitmap, GetSysColor(COLOR_WINDOW));
      DeleteObject(bitmap);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return list;
  }();
  return images;
}

// The node is looked up among the handles FillComponentTree made, and its path is rebuilt from the
// component tree entry at the same index. A node not found there gets its path from the texts
// shown, so a child "Docs" under "Core" gives "Core\Docs".
std::wstring PathOfNode(const TPoolTemplate& host, const Control& tree, Control::Node node) {
  for (size_t n = 0; n < host.treeHandles.size(); ++n)
    if (host.treeHandles[n] == node) return TreeNodePath(host.treeNodes, n);
  std::wstring path = tree.NodeText(node);
  for (Control::Node parent = tree.NodeParent(node); parent; parent = tree.NodeParent(parent))
    path = tree.NodeText(parent) + L"\\" + path;
  return path;
}

// Only nodes that carry a component get a new image; intermediate levels keep none. The loop stops
// at the shorter of the two vectors.
void RefreshTreeImages(TPoolTemplate& host, Control& tree) {
  const ComponentList& components = *Pool().components;
  for (size_t n = 0; n < host.treeNodes.size() && n < host.treeHandles.size(); ++n)
    if (auto component = host.treeNodes[n].component)
      tree.SetNodeImage(host.treeHandles[n], components.SelectedAt(*component) ? kImageSelected : kImageDeselected);
  if (tree.Window()) InvalidateRect(tree.Window(), nullptr, TRUE);
}

}  // namespace

// treeNodes and treeHandles are filled in step, so index n of one names the same node as index n
// of the other. Parents come before their children, so a parent's handle already exists when a
// child is added. Without a component list the tree stays empty.
void FillComponentTree(TPoolTemplate& host, Control& tree) {
  host.componentTree = &tree;
  host.treeNodes.clear();
  host.treeHandles.clear();
  tree.ClearNodes();
  tree.SetImageList(ComponentImages());
  const ComponentList* components = Pool().components;
  if (!components) return;
  host.treeNodes = BuildComponentTree(*components);
  for (const ComponentTreeNode& node : host.treeNodes) {
    const Control::Node parent = node.parent == ComponentTreeNode::kNoParent ? nullptr : host.treeHandles[node.parent];
    // Intermediate levels, which carry no component, get image -1.
    const int image =
        node.component ? (components->SelectedAt(*node.component) ? kImageSelected : kImageDeselected) : -1;
    host.treeHandles.push_back(tree.AddNode(parent, node.text, image));
  }
  tree.ExpandAll();
  if (!host.treeHandles.empty()) tree.SelectNode(host.treeHandles.front());
}

// checkListComponents maps item i to its position in the component list, so each tick is read from
// the same component the item's name came from.
void FillComponentCheckList(TPoolTemplate& host, Control& list) {
  host.componentCheckList = &list;
  host.checkListComponents.clear();
  const ComponentList* components = Pool().components;
  if (!components) {
    list.SetItems({});
    return;
  }
  host.checkListComponents = CheckListComponents(*components);
  std::vector<std::wstring> items;
  for (size_t index : host.checkListComponents) items.push_back(components->NameAt(index));
  list.SetItems(items);
  for (size_t i = 0; i < host.checkListComponents.size(); ++i)
    list.SetItemChecked(static_cast<int>(i), components->SelectedAt(host.checkListComponents[i]));
}

// Every item is applied again, not only the one that changed; each item's text stands for a
// component name.
void ComponentCheckChanged(TPoolTemplate& host, Control& list) {
  ComponentList* components = Pool().components;
  if (!components) return;
  const std::vector<std::wstring> names = list.Items();
  std::vector<std::pair<std::wstring, bool>> items;
  for (size_t i = 0; i < names.size(); ++i) items.emplace_back(names[i], list.ItemChecked(static_cast<int>(i)));
  const std::vector<bool> ticks = ApplyCheckListTicks(*components, items);
  // A fixed component's tick springs back; setting it must not come back here.
  const bool wasRefreshing = std::exchange(host.refreshing, true);
  for (size_t i = 0; i < ticks.size(); ++i)
    if (list.ItemChecked(static_cast<int>(i)) != ticks[i]) list.SetItemChecked(static_cast<int>(i), ticks[i]);
  host.refreshing = wasRefreshing;
  const int selected = list.ItemIndex();
  // The selected item's name becomes the component that the information labels describe.
  if (selected >= 0 && static_cast<size_t>(selected) < names.size()) host.selectedComponent = names[selected];
  RefreshInformationLabels(host);
}

void ComponentTreeSelectionChanged(TPoolTemplate& host, Control& tree) {
  const Control::Node node = tree.SelectedNode();
  // With no node selected, the selected component is cleared.
  host.selectedComponent = node ? PathOfNode(host, tree, node) : std::wstring();
  RefreshInformationLabels(host);
}

void ShowComponentPopup(TPoolTemplate& host, Control& tree) {
  ComponentList* components = Pool().components;
  const Control::Node node = tree.SelectedNode();
  if (!components || !node) return;
  const std::wstring path = PathOfNode(host, tree, node);
  // Nodes without a component get no menu, and neither do fixed components or those below a fixed
  // one.
  if (!PopupAllowed(*components, path)) return;

  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kMenuInstall, L"Will be &installed on local hard drive");
  AppendMenuW(menu, MF_STRING, kMenuInstallEntire, L"&Entire feature will be installed on local hard drive");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuUnavailable, L"Entire feature will be &unavailable");
  POINT at{};
  GetCursorPos(&at);
  // TPM_RETURNCMD with TPM_NONOTIFY returns the choice as a value, so no command message reaches
  // the host window.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, host.Window(), nullptr));
  DestroyMenu(menu);

  switch (command) {
    case kMenuInstall: ApplyPopupAction(*components, path, PopupAction::kInstallComponent); break;
    case kMenuInstallEntire: ApplyPopupAction(*components, path, PopupAction::kInstallEntireFeature); break;
    case kMenuUnavailable: ApplyPopupAction(*components, path, PopupAction::kFeatureUnavailable); break;
    // A dismissed menu returns 0, which changes nothing and skips the refresh.
    default: return;
  }
  // The images are refreshed first, so the tree matches the list before the labels and rules run.
  RefreshTreeImages(host, tree);
  RefreshInformationLabels(host);
  EvaluateRules(host);
}

}  // namespace qv::dialogs
