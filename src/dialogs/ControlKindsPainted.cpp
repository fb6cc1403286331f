// Containers (the form, panels, group boxes, tab sheets, glass frames, form
// shapes), the page control, and the kinds painted by their container as the
// toolkit paints them: images, shapes and bevels. Painting them in the
// container lets a label placed over a picture show the picture through.
#include "dialogs/ControlKinds.h"

#include "common/Text.h"

namespace qv::dialogs::detail {

namespace {

// Hosts child controls in its own window and paints its background, group-box frame or panel
// bevels and caption itself.
class ContainerControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  // WS_CLIPCHILDREN keeps the background fill in Paint off the child windows. WS_EX_CONTROLPARENT
  // lets dialog keyboard navigation move into the children.
  void Build() override {
    CreateControlWindow(ContainerClass(), WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, Caption());
  }
  // Children are created inside this control's own window.
  HWND ChildHost() const override { return Window(); }

  void Paint(HDC dc) override {
    RECT client;
    GetClientRect(Window(), &client);
    FillRect(dc, &client, site.Brush(Background()));
    HGDIOBJ oldFont = SelectObject(dc, site.Font(font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(Window()) ? TextColor() : GetSysColor(COLOR_GRAYTEXT));
    const std::wstring caption = Text();
    const FormObject& o = Source();
    // The group frame starts half a text line down, so the etched line runs through the middle of
    // the caption. The caption rectangle, measured with DT_CALCRECT and widened 2 pixels on each
    // side, is filled with the background to cut a gap in the line. The caption is inset Px(8)
    // from each side.
    if (Kind() == ControlKind::kGroupBox) {
      SIZE extent{};
      GetTextExtentPoint32W(dc, L"M", 1, &extent);
      RECT frame = client;
      frame.top += extent.cy / 2;
      DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
      if (!caption.empty()) {
        RECT text{client.left + site.Px(8), client.top, client.right - site.Px(8), client.top + extent.cy};
        RECT measured = text;
        DrawTextW(dc, caption.c_str(), -1, &measured, DT_SINGLELINE | DT_CALCRECT);
        measured.left -= 2;
        measured.right += 2;
        FillRect(dc, &measured, site.Brush(Background()));
        DrawTextW(dc, caption.c_str(), -1, &text, DT_SINGLELINE);
      }
    } else if (Kind() == ControlKind::kPanel) {
      // BF_ADJUST shrinks frame after each edge, so the single border, the outer bevel and the
      // inner bevel nest inward in that order. The outer bevel defaults to raised and the inner to
      // none; any value other than bvRaised or bvLowered draws nothing.
      RECT frame = client;
      auto edge = [&](const wchar_t* property, const wchar_t* fallback) {
        const std::wstring bevel = TextProp(o, property).value_or(fallback);
        if (EqualsNoCase(bevel, L"bvRaised")) DrawEdge(dc, &frame, BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
        else if (EqualsNoCase(bevel, L"bvLowered")) DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
      };
      if (EqualsNoCase(TextProp(o, L"BorderStyle").value_or(L""), L"bsSingle"))
        DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST | BF_MONO);
      edge(L"BevelOuter", L"bvRaised");
      edge(L"BevelInner", L"bvNone");
      // The caption is one line, centred vertically, and centred horizontally unless Alignment
      // says left or right. It sits Px(2) in from each side of whatever the bevels left.
      if (!caption.empty() && BoolProp(o, L"ShowCaption").value_or(true)) {
        const std::wstring alignment = TextProp(o, L"Alignment").value_or(L"taCenter");
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
        if (EqualsNoCase(alignment, L"taLeftJustify")) format = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
        if (EqualsNoCase(alignment, L"taRightJustify")) format = DT_SINGLELINE | DT_VCENTER | DT_RIGHT;
        InflateRect(&frame, -site.Px(2), 0);
        DrawTextW(dc, caption.c_str(), -1, &frame, format);
      }
    }
    SelectObject(dc, oldFont);
  }
};

// The top-level form: its window is handed in through Attach, and Paint only fills the background.
class FormControl : public ControlBase {
public:
  using ControlBase::ControlBase;
  HWND ChildHost() const override { return Window(); }
  void Paint(HDC dc) override {
    RECT client;
    GetClientRect(Window(), &client);
    FillRect(dc, &client, site.Brush(Background()));
  }
  // Records the window in site.byWindow so a lookup by that handle finds this control.
  void Attach(HWND window) {
    SetWindow(window);
    site.byWindow[window] = this;
  }
};

// ---- Page controls: a tab strip over the sheets; only the active sheet shows.
class PageControl : public ContainerControl {
public:
  using ContainerControl::ContainerControl;

  // A tab control is created as a child of the container, covering its whole client area, using
  // the next id from site.nextId. Failure throws with the control's name. The tab window is also
  // recorded in site.byWindow under this control.
  void Build() override {
    ContainerControl::Build();
    RECT client;
    GetClientRect(Window(), &client);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP;
    if (BoolProp(Source(), L"MultiLine").value_or(false)) style |= TCS_MULTILINE;
    tabs_ = CreateWindowExW(0, WC_TABCONTROLW, L"", style, 0, 0, client.right, client.bottom, Window(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(site.nextId++)), GetModuleHandleW(nullptr),
                            nullptr);
    if (!tabs_) ThrowLastError(L"Creating the page control " + Name());
    site.byWindow[tabs_] = this;
    SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(site.Font(font)), FALSE);
  }

  // Paints only the background; the tab control draws itself.
  void Paint(HDC dc) override {
    RECT client;
    GetClientRect(Window(), &client);
    FillRect(dc, &client, site.Brush(Background()));
  }

  // Each visible tab sheet gets a tab in child order, and sheets_ grows alongside, so tab i always
  // shows sheets_[i]. Sheets with TabVisible false are hidden and get no tab. ActivePage is
  // matched by name ignoring case, and no match selects the first tab.
  void Finish() override {
    const std::wstring active = TextProp(Source(), L"ActivePage").value_or(L"");
    int selected = 0;
    for (const auto& child : Children()) {
      if (child->Kind() != ControlKind::kTabSheet || !child->Window()) continue;
      if (!BoolProp(child->Source(), L"TabVisible").value_or(true)) {
        ShowWindow(child->Window(), SW_HIDE);
        continue;
      }
      std::wstring caption = child->Text();
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = caption.data();
      SendMessageW(tabs_, TCM_INSERTITEMW, sheets_.size(), reinterpret_cast<LPARAM>(&item));
      if (EqualsNoCase(child->Name(), active)) selected = static_cast<int>(sheets_.size());
      sheets_.push_back(static_cast<ControlBase*>(child.get()));
    }
    // TabCtrl_AdjustRect with FALSE turns the client rectangle into the display area below the
    // tabs. Every sheet gets that area and is placed at the top of the z-order, above the tab
    // control.
    RECT display;
    GetClientRect(Window(), &display);
    TabCtrl_AdjustRect(tabs_, FALSE, &display);
    for (ControlBase* sheet : sheets_) {
      sheet->bounds = display;
      SetWindowPos(sheet->Window(), HWND_TOP, display.left, display.top, display.right - display.left,
                   display.bottom - display.top, SWP_NOACTIVATE);
    }
    SetItemIndex(selected);
  }

  LRESULT OnNotify(NMHDR& header) override {
    // Only notifications from the tab strip are handled. A tab change shows the chosen sheet, then
    // raises the change event.
    if (header.hwndFrom == tabs_ && header.code == TCN_SELCHANGE) {
      SetItemIndex(TabCtrl_GetCurSel(tabs_));
      FireChange();
    }
    return 0;
  }

  int ItemIndex() const override { return TabCtrl_GetCurSel(tabs_); }
  // Out-of-range indices, including -1, are ignored. The chosen sheet is shown without activation
  // (SW_SHOWNA) and every other sheet is hidden.
  void SetItemIndex(int index) override {
    if (index < 0 || index >= static_cast<int>(sheets_.size())) return;
    TabCtrl_SetCurSel(tabs_, index);
    for (size_t i = 0; i < sheets_.size(); ++i)
      ShowWindow(sheets_[i]->Window(), static_cast<int>(i) == index ? SW_SHOWNA : SW_HIDE);
  }
  // Reads each sheet's current text, so a caption changed after Finish differs from the tab label,
  // which was set once.
  std::vector<std::wstring> Items() const override {
    std::vector<std::wstring> captions;
    for (ControlBase* sheet : sheets_) captions.push_back(sheet->Text());
    return captions;
  }

private:
  // The tab strip window, a child of this control's window.
  HWND tabs_ = nullptr;
  // Visible tab sheets in tab order, borrowed from Children() and not owned here.
  std::vector<ControlBase*> sheets_;
};

// ---- Images.
class ImageControl : public ControlBase {
public:
  using ControlBase::ControlBase;
  // Reset(nullptr) deletes the bitmap without asking for a repaint.
  ~ImageControl() override { Reset(nullptr); }

  // Decodes the embedded picture if the form has one; otherwise the image starts empty and draws
  // nothing.
  void Build() override {
    if (const auto* data = BinaryProp(Source(), L"Picture.Data")) Reset(DecodeStoredPicture(*data));
  }
  // Drawn by the container into its DC, which is why Paint places everything by bounds.
  bool Painted() const override { return true; }

  // A path that neither has a colon as its second character nor starts with a backslash is treated
  // as relative to site.folder: "img\a.bmp" becomes site.folder + "img\a.bmp". If decoding fails,
  // the current picture stays and false is returned.
  bool LoadPicture(const std::wstring& path) override {
    std::wstring full = path;
    if (full.size() < 2 || (full[1] != L':' && full[0] != L'\\')) full = site.folder + full;
    HBITMAP bitmap = DecodePictureFile(full);
    if (!bitmap) return false;
    Reset(bitmap);
    return true;
  }

  void Paint(HDC dc) override {
    if (!bitmap_) return;
    BITMAP info{};
    GetObjectW(bitmap_, sizeof(info), &info);
    const FormObject& o = Source();
    const int boxW = bounds.right - bounds.left, boxH = bounds.bottom - bounds.top;
    int w = info.bmWidth, h = info.bmHeight;
    const bool stretch = BoolProp(o, L"Stretch").value_or(false);
    const bool proportional = BoolProp(o, L"Proportional").value_or(false);
    // Stretch fills the box. Proportional keeps the aspect ratio, but without Stretch it only
    // shrinks a picture larger than the box. A 200x100 picture in a 100x100 box gives scale =
    // min(0.5, 1.0) = 0.5, or 100x50, and with Center it is drawn 25 pixels down.
    if (stretch || (proportional && (w > boxW || h > boxH))) {
      if (proportional && w > 0 && h > 0) {
        const double scale = std::min(static_cast<double>(boxW) / w, static_cast<double>(boxH) / h);
        w = static_cast<int>(w * scale);
        h = static_cast<int>(h * scale);
      } else {
        w = boxW;
        h = boxH;
      }
    }
    // Without Center the picture sits at the box's top-left corner.
    int x = bounds.left, y = bounds.top;
    if (BoolProp(o, L"Center").value_or(false)) {
      x += (boxW - w) / 2;
      y += (boxH - h) / 2;
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap_);
    // The clip keeps an oversized, uncentred picture inside its box; RestoreDC puts the
    // container's own clip back.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // AC_SRC_ALPHA blends with the bitmap's per-pixel alpha, so transparent parts show whatever
    // the container drew beneath.
    AlphaBlend(dc, x, y, w, h, memory, 0, 0, info.bmWidth, info.bmHeight, blend);
    RestoreDC(dc, saved);
    SelectObject(memory, old);
    DeleteDC(memory);
  }

private:
  // Takes ownership of the new bitmap and deletes the previous one; a repaint is requested only
  // when there is a new picture to show.
  void Reset(HBITMAP bitmap) {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = bitmap;
    if (bitmap) InvalidatePainted();
  }
  HBITMAP bitmap_ = nullptr;
};

// ---- Shapes.
class ShapeControl : public ControlBase {
public:
  using ControlBase::ControlBase;
  bool Painted() const override { return true; }

  void Paint(HDC dc) override {
    const FormObject& o = Source();
    const bool clearBrush = EqualsNoCase(TextProp(o, L"Brush.Style").value_or(L""), L"bsClear");
    const bool clearPen = EqualsNoCase(TextProp(o, L"Pen.Style").value_or(L""), L"psClear");
    // Pen width is scaled by site.Px and kept at least 1. PS_INSIDEFRAME keeps the stroke inside
    // the rectangle instead of straddling its edge.
    const int penWidth = std::max(1, site.Px(static_cast<int>(IntProp(o, L"Pen.Width").value_or(1))));
    // psClear and bsClear select stock null objects. Only a pen created here is deleted
    // afterwards, never the stock pen or the brush from site.Brush.
    HPEN pen = clearPen ? static_cast<HPEN>(GetStockObject(NULL_PEN))
                        : CreatePen(PS_INSIDEFRAME, penWidth, ColorRef(ColorProp(o, L"Pen.Color").value_or(0)));
    HBRUSH brush = clearBrush ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                              : site.Brush(ColorRef(ColorProp(o, L"Brush.Color").value_or(0xFFFFFF)));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    RECT r = bounds;
    const std::wstring shape = TextProp(o, L"Shape").value_or(L"stRectangle");
    // Square kinds use the largest square centred in the bounds: a 100x60 box gives side 60, with
    // the left edge moved in by 20.
    if (EqualsNoCase(shape, L"stSquare") || EqualsNoCase(shape, L"stCircle") ||
        EqualsNoCase(shape, L"stRoundSquare")) {
      const int side = std::min(r.right - r.left, r.bottom - r.top);
      r.left += (r.right - r.left - side) / 2;
      r.top += (r.bottom - r.top - side) / 2;
      r.right = r.left + side;
      r.bottom = r.top + side;
    }
    // Corners round by a quarter of the shorter side, so 15 for that 60-pixel square. An unknown
    // shape name draws a plain rectangle.
    const int round = std::min(r.right - r.left, r.bottom - r.top) / 4;
    if (EqualsNoCase(shape, L"stEllipse") || EqualsNoCase(shape, L"stCircle"))
      Ellipse(dc, r.left, r.top, r.right, r.bottom);
    else if (EqualsNoCase(shape, L"stRoundRect") || EqualsNoCase(shape, L"stRoundSquare"))
      RoundRect(dc, r.left, r.top, r.right, r.bottom, round, round);
    else
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (!clearPen) DeleteObject(pen);
  }
};

// ---- Bevels.
class BevelControl : public ControlBase {
public:
  using ControlBase::ControlBase;
  bool Painted() const override { return true; }

  // Draws within bounds in the container's DC, and any Style other than bsRaised counts as
  // lowered. Box is a single raised or sunken edge; Frame is a bump when raised and etched
  // otherwise. The line kinds draw a 2-pixel strip along one side, and Spacer draws nothing.
  void Paint(HDC dc) override {
    const FormObject& o = Source();
    const bool raised = EqualsNoCase(TextProp(o, L"Style").value_or(L""), L"bsRaised");
    const std::wstring shape = TextProp(o, L"Shape").value_or(L"bsBox");
    RECT r = bounds;
    UINT edge = raised ? EDGE_ETCHED : EDGE_ETCHED;
    UINT sides = BF_RECT;
    if (EqualsNoCase(shape, L"bsBox")) edge = raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER;
    else if (EqualsNoCase(shape, L"bsFrame")) edge = raised ? EDGE_BUMP : EDGE_ETCHED;
    else if (EqualsNoCase(shape, L"bsTopLine")) { sides = BF_TOP; r.bottom = r.top + 2; }
    else if (EqualsNoCase(shape, L"bsBottomLine")) { sides = BF_BOTTOM; r.top = r.bottom - 2; }
    else if (EqualsNoCase(shape, L"bsLeftLine")) { sides = BF_LEFT; r.right = r.left + 2; }
    else if (EqualsNoCase(shape, L"bsRightLine")) { sides = BF_RIGHT; r.left = r.right - 2; }
    else if (EqualsNoCase(shape, L"bsSpacer")) return;
    if (sides != BF_RECT) edge = raised ? EDGE_BUMP : EDGE_ETCHED;
    DrawEdge(dc, &r, edge, sides);
  }
};

}  // namespace

std::unique_ptr<ControlBase> MakeContainer(const ControlArgs& a) { return std::make_unique<ContainerControl>(a); }
std::unique_ptr<ControlBase> MakePageControl(const ControlArgs& a) { return std::make_unique<PageControl>(a); }
std::unique_ptr<ControlBase> MakeImage(const ControlArgs& a) { return std::make_unique<ImageControl>(a); }
std::unique_ptr<ControlBase> MakeShape(const ControlArgs& a) { return std::make_unique<ShapeControl>(a); }
std::unique_ptr<ControlBase> MakeBevel(const ControlArgs& a) { return std::make_unique<BevelControl>(a); }
std::unique_ptr<ControlBase> MakeForm(const ControlArgs& a) { return std::make_unique<FormControl>(a); }

// The cast is unchecked, so form must come from MakeForm.
void AttachForm(ControlBase& form, HWND window) { static_cast<FormControl&>(form).Attach(window); }

}  // namespace qv::dialogs::detail
