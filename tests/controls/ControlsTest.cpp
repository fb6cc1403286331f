// The control layer on a real window: a small wizard page built from a form
// tree in code, checked through the windows themselves.
#include "dialogs/Controls.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace qv::dialogs {
namespace {

// These helpers build properties the way a parsed form file presents them, each with a single
// value of one type.
FormProperty Int(const wchar_t* name, int64_t value) {
  FormProperty p{name, {}, 0};
  p.value.type = FormValue::Type::kInteger;
  p.value.integer = value;
  return p;
}
FormProperty Str(const wchar_t* name, const wchar_t* text) {
  FormProperty p{name, {}, 0};
  p.value.type = FormValue::Type::kString;
  p.value.text = text;
  return p;
}
FormProperty Ident(const wchar_t* name, const wchar_t* text) {
  FormProperty p = Str(name, text);
  // An identifier carries bare words such as bsDialog or True, with the same text as a string but
  // a different type.
  p.value.type = FormValue::Type::kIdentifier;
  return p;
}
// A list property holds one string value per line, as in Items.Strings.
FormProperty Lines(const wchar_t* name, std::vector<std::wstring> lines) {
  FormProperty p{name, {}, 0};
  p.value.type = FormValue::Type::kList;
  for (auto& line : lines) {
    FormValue v;
    v.type = FormValue::Type::kString;
    v.text = line;
    p.value.list.push_back(v);
  }
  return p;
}

FormObject Object(const wchar_t* name, const wchar_t* cls, std::vector<FormProperty> properties,
                  std::vector<FormObject> children = {}) {
  FormObject o;
  o.name = name;
  o.className = cls;
  o.properties = std::move(properties);
  o.children = std::move(children);
  return o;
}

FormObject Box(const wchar_t* name, const wchar_t* cls, int left, int top, int width, int height,
               std::vector<FormProperty> more = {}) {
  // Position and size come first, then any extra properties in the order given.
  std::vector<FormProperty> p{Int(L"Left", left), Int(L"Top", top), Int(L"Width", width), Int(L"Height", height)};
  p.insert(p.end(), more.begin(), more.end());
  return Object(name, cls, std::move(p));
}

// Authored at 120 dpi so every size is scaled by 96/120 on the test display.
FormObject WizardPage() {
  // Children are listed in an order unlike their TabOrder values, and the timer has no position,
  // so both tab order and the skipping of non-visual objects are put to the test.
  return Object(
      L"Welcome", L"TWelcome",
      {Str(L"Caption", L"Sample Setup"), Int(L"ClientWidth", 500), Int(L"ClientHeight", 400),
       Ident(L"BorderStyle", L"bsDialog"), Int(L"PixelsPerInch", 120), Ident(L"Color", L"clBtnFace")},
      {
          Box(L"lblTitle", L"TLabel", 10, 10, 200, 20, {Str(L"Caption", L"Welcome to $TITLE$"), Int(L"Tag", 0)}),
          Box(L"btnCancel", L"TButton", 400, 360, 90, 30,
              {Str(L"Caption", L"Cancel"), Ident(L"Cancel", L"True"), Int(L"TabOrder", 6), Int(L"Tag", 3)}),
          Box(L"btnNext", L"TButton", 300, 360, 90, 30,
              {Str(L"Caption", L"&Next >"), Ident(L"Default", L"True"), Int(L"TabOrder", 5), Int(L"Tag", 1)}),
          Box(L"btnBack", L"TButton", 200, 360, 90, 30, {Str(L"Caption", L"< &Back"), Int(L"TabOrder", 4)}),
          Box(L"edtTarget", L"TEdit", 10, 40, 300, 25,
              {Str(L"Text", L"C:\\Program Files\\Sample"), Str(L"Hint", L"TARGETDIR"), Int(L"TabOrder", 0),
               Int(L"MaxLength", 200)}),
          Box(L"chkIcons", L"TCheckBox", 10, 80, 200, 20,
              {Str(L"Caption", L"Desktop icons"), Ident(L"Checked", L"True"), Int(L"TabOrder", 1)}),
          Box(L"lstLanguages", L"TListBox", 10, 110, 150, 80,
              {Lines(L"Items.Strings", {L"English", L"Deutsch", L"Fran\u00e7ais"}), Int(L"TabOrder", 2)}),
          Box(L"cmbType", L"TComboBox", 170, 110, 150, 25,
              {Ident(L"Style", L"csDropDownList"), Lines(L"Items.Strings", {L"Typical", L"Custom"}),
               Int(L"ItemIndex", 1), Int(L"TabOrder", 3)}),
          Box(L"tvComponents", L"TTreeView", 330, 40, 160, 150, {Int(L"TabOrder", 7), Int(L"Tag", 1)}),
          Box(L"pbProgress", L"TProgressBar", 10, 200, 480, 20, {Int(L"Position", 30), Int(L"Max", 200)}),
          Box(L"memLicense", L"TMemo", 10, 230, 480, 100,
              {Lines(L"Lines.Strings", {L"First line", L"Second line"}), Ident(L"ReadOnly", L"True"),
               Ident(L"ScrollBars", L"ssVertical"), Int(L"TabOrder", 8)}),
          Box(L"clbFeatures", L"TCheckListBox", 330, 200, 160, 20, {Lines(L"Items.Strings", {L"Docs", L"Tools"})}),
          Object(L"tmrRefresh", L"TTimer", {}),
      });
}

std::wstring TextOf(HWND window) {
  wchar_t buffer[256] = {};
  // Texts longer than 255 characters would be cut, which is enough for the short captions used
  // here.
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

class ControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    HDC screen = GetDC(nullptr);
    // The real vertical dpi of the display is read so that expected sizes follow whatever display
    // the test runs on.
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    dialog_ = Dialog::Create(WizardPage(), L"C:\\");
    // The dialog is shown so that the visibility check after a refused close means something.
    ShowWindow(dialog_->Window(), SW_SHOW);
    SetForegroundWindow(dialog_->Window());
  }
  // Destroying the dialog removes its windows before the next test builds a new one.
  void TearDown() override { dialog_.reset(); }
  // Sizes were authored at 120 dpi, so at 96 dpi 500 becomes 400, and MulDiv rounds to the nearest
  // integer.
  int Scaled(int authored) const { return MulDiv(authored, dpi_, 120); }
  Control& At(const wchar_t* name) {
    Control* c = dialog_->Find(name);
    EXPECT_NE(c, nullptr) << "no control " << static_cast<const void*>(name);
    return *c;
  }
  // Hands a key to the dialog as the wait loop would.
  void Key(HWND target, UINT vk) {
    // The message is built as GetMessage would deliver it: the key code in wParam and nothing else
    // set.
    MSG message{target, WM_KEYDOWN, vk, 0, 0, {}};
    // A true result means the dialog used the key, so it must not also be translated and
    // dispatched.
    if (!PreTranslateDialogMessage(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  int dpi_ = 96;
  std::unique_ptr<Dialog> dialog_;
};

TEST_F(ControlsTest, BuildsRealWindowsScaledFromTheAuthoredResolution) {
  HWND window = dialog_->Window();
  EXPECT_EQ(TextOf(window), L"Sample Setup");
  RECT client;
  GetClientRect(window, &client);
  // The client area is the scaled ClientWidth by ClientHeight, for example 400 by 320 at 96 dpi.
  EXPECT_EQ(client.right, Scaled(500));
  EXPECT_EQ(client.bottom, Scaled(400));
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE), ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_APPWINDOW);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the user cannot resize a wizard page";

  HWND next = At(L"btnNext").Window();
  RECT r;
  GetWindowRect(next, &r);
  // The button's screen rectangle is converted into the dialog's client coordinates so it can be
  // compared with the authored Left.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, Scaled(300));
  // The width is checked as scaled right edge minus scaled left edge (300 + 90 = 390). At 96 dpi
  // that is 312 - 240 = 72, and it can differ from Scaled(90) by one after rounding at other
  // resolutions.
  EXPECT_EQ(r.right - r.left, Scaled(390) - Scaled(300));
  EXPECT_EQ(TextOf(next), L"&Next >");
  EXPECT_EQ(TextOf(At(L"lblTitle").Window()), L"Welcome to $TITLE$");
  EXPECT_EQ(TextOf(At(L"edtTarget").Window()), L"C:\\Program Files\\Sample");
  EXPECT_EQ(SendMessageW(At(L"chkIcons").Window(), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(At(L"lstLanguages").Window(), LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(At(L"cmbType").Window(), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(At(L"pbProgress").Window(), PBM_GETPOS, 0, 0), 30);
  // With FALSE, PBM_GETRANGE returns the upper limit, which comes from Max.
  EXPECT_EQ(SendMessageW(At(L"pbProgress").Window(), PBM_GETRANGE, FALSE, 0), 200);
  // The memo's lines are joined with CRLF into a single window text.
  EXPECT_EQ(TextOf(At(L"memLicense").Window()), L"First line\r\nSecond line");
  EXPECT_EQ(dialog_->Find(L"tmrRefresh"), nullptr) << "non-visual helpers are skipped";
  // Lookup ignores case, and the form itself is found by its own name.
  EXPECT_EQ(dialog_->Find(L"WELCOME"), &dialog_->Form());
  // Thirteen children minus the timer leaves twelve; the form is not counted.
  EXPECT_EQ(dialog_->Controls().size(), 12u);

  Control& tree = At(L"tvComponents");
  // A null parent puts Tools at the root, and Debugger goes beneath it.
  Control::Node tools = tree.AddNode(nullptr, L"Tools", 1);
  Control::Node debugger = tree.AddNode(tools, L"Debugger", 0);
  tree.ExpandAll();
  tree.SelectNode(debugger);
  EXPECT_EQ(tree.NodeParent(debugger), tools);
  // A tree's Text is the text of its selected node.
  EXPECT_EQ(tree.Text(), L"Debugger");
  // AllNodes counts nested nodes too, not only those at the root.
  EXPECT_EQ(tree.AllNodes().size(), 2u);
}

TEST_F(ControlsTest, TabOrderFollowsTheFileNotTheObjectOrder) {
  // This is the order of the TabOrder values 0 to 8, not the order the objects appear in
  // WizardPage.
  const wchar_t* order[] = {L"edtTarget", L"chkIcons", L"lstLanguages", L"cmbType", L"btnBack",
                            L"btnNext",   L"btnCancel", L"tvComponents", L"memLicense"};
  HWND current = At(order[0]).Window();
  for (size_t i = 1; i < std::size(order); ++i) {
    current = GetNextDlgTabItem(dialog_->Window(), current, FALSE);
    EXPECT_EQ(current, At(order[i]).Window()) << "after " << i << " tab(s)";
  }
}

struct PropertyCase {
  const char* name;
  const wchar_t* control;
  const wchar_t* property;
  const wchar_t* value;     // written, then read back
  const wchar_t* expected;  // nullptr: the control has no such property
};

TEST_F(ControlsTest, PropertiesRoundTripInTheToolkitsSpelling) {
  // The cases run in order on one dialog, so each leaves its state behind. The checks after the
  // loop depend on this: chkIcons stays unticked and btnNext stays disabled.
  const PropertyCase cases[] = {
      {"edit text", L"edtTarget", L"Text", L"D:\\Apps", L"D:\\Apps"},
      {"edit max length", L"edtTarget", L"MaxLength", L"2147483647", L"2147483647"},
      {"edit read-only", L"edtTarget", L"ReadOnly", L"true", L"True"},
      {"disable a button", L"btnNext", L"Enabled", L"FALSE", L"False"},
      {"hide a label", L"lblTitle", L"Visible", L"False", L"False"},
      {"label caption", L"lblTitle", L"Caption", L"Ready", L"Ready"},
      {"untick", L"chkIcons", L"Checked", L"False", L"False"},
      {"list selection", L"lstLanguages", L"ItemIndex", L"2", L"2"},
      {"combo by text", L"cmbType", L"Text", L"Typical", L"Typical"},
      {"progress", L"pbProgress", L"Position", L"150", L"150"},
      {"named colour", L"lblTitle", L"Color", L"clRed", L"clRed"},
      {"colour as number", L"lblTitle", L"Color", L"$00123456", L"$00123456"},
      {"font style", L"lblTitle", L"Font.Style", L"[fsBold,fsItalic]", L"[fsBold,fsItalic]"},
      {"width", L"btnBack", L"Width", L"120", L"120"},
      {"tag", L"btnBack", L"Tag", L"5", L"5"},
      {"hint", L"edtTarget", L"Hint", L"INSTALLDIR", L"INSTALLDIR"},
      {"form caption", L"Welcome", L"Caption", L"Other", L"Other"},
      {"a label has no Text", L"lblTitle", L"Text", L"x", nullptr},
      {"a button has no Checked", L"btnNext", L"Checked", L"True", nullptr},
  };
  for (const PropertyCase& c : cases) {
    Control& control = At(c.control);
    // SetProperty returns false exactly for a property the control does not have, and such a
    // property then reads back empty.
    EXPECT_EQ(control.SetProperty(c.property, c.value), c.expected != nullptr) << c.name;
    auto read = control.Property(c.property);
    if (c.expected) EXPECT_EQ(read.value_or(L"<none>"), c.expected) << c.name;
    else EXPECT_FALSE(read.has_value()) << c.name;
  }
  // A value that does not fit is refused and leaves the earlier unticked state as it was.
  EXPECT_FALSE(At(L"chkIcons").SetProperty(L"Checked", L"maybe")) << "a value that does not fit";
  EXPECT_EQ(SendMessageW(At(L"chkIcons").Window(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_FALSE(IsWindowEnabled(At(L"btnNext").Window()));
}

TEST_F(ControlsTest, UserActionsReachTheCallbacks) {
  std::vector<std::wstring> events;
  // Every control gets the same callbacks, and the control's name in each event shows which one
  // fired.
  for (Control* c : dialog_->Controls()) {
    c->onClick = [&](Control& from) { events.push_back(L"click " + from.Name()); };
    c->onChange = [&](Control& from) { events.push_back(L"change " + from.Name()); };
    c->onCheckChange = [&](Control& from, int index) {
      events.push_back(L"check " + from.Name() + L" " + std::to_wstring(index));
    };
  }
  std::vector<UINT> keys;
  // Returning true tells the dialog the host took the key. Only VK_RIGHT is taken, so Return and
  // Escape go on to the default and cancel buttons.
  dialog_->onKeyDown = [&](UINT vk) {
    keys.push_back(vk);
    return vk == VK_RIGHT;
  };

  SendMessageW(At(L"btnBack").Window(), BM_CLICK, 0, 0);
  HWND edit = At(L"edtTarget").Window();
  SendMessageW(edit, WM_CHAR, L'X', 0);
  // This click toggles the box that WizardPage authored as checked, so it ends up unchecked.
  SendMessageW(At(L"chkIcons").Window(), BM_CLICK, 0, 0);
  Key(edit, VK_RETURN);   // the default button
  Key(edit, VK_ESCAPE);   // the cancel button
  Key(edit, VK_RIGHT);    // previewed and taken by the host
  HWND features = At(L"clbFeatures").Window();
  // A selection set by message sends no selection-change notification, so no "change clbFeatures"
  // event appears. The space key then toggles the check of item 1.
  SendMessageW(features, LB_SETCURSEL, 1, 0);
  SendMessageW(features, WM_CHAR, L' ', 0);

  // VK_RIGHT adds no event because the host took it, yet all three keys reach onKeyDown.
  const std::vector<std::wstring> expected = {L"click btnBack", L"change edtTarget", L"click chkIcons",
                                              L"click btnNext", L"click btnCancel", L"check clbFeatures 1"};
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(At(L"clbFeatures").ItemChecked(1));
  EXPECT_FALSE(At(L"chkIcons").Checked());
  EXPECT_EQ(keys, (std::vector<UINT>{VK_RETURN, VK_ESCAPE, VK_RIGHT}));

  bool asked = false;
  // Returning false from onCloseQuery refuses the close.
  dialog_->onCloseQuery = [&] {
    asked = true;
    return false;
  };
  SendMessageW(dialog_->Window(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(IsWindowVisible(dialog_->Window())) << "a refused close leaves the dialog up";
}

TEST(ControlsBuild, AnUnknownControlClassFailsTheFormNamingTheClass) {
  FormObject form = Object(L"Broken", L"TBroken", {Int(L"ClientWidth", 100), Int(L"ClientHeight", 100)},
                           {Object(L"pnl", L"TPanel", {}, {Object(L"odd", L"TFancyGrid", {})})});
  try {
    // Create must throw, so reaching the next line means the unknown class was silently accepted.
    Dialog::Create(form, L"");
    FAIL() << "the form loaded";
  } catch (const Error& e) {
    EXPECT_NE(e.message().find(L"TFancyGrid"), std::wstring::npos) << e.what();
  }
  // A lower-case class name still maps to its kind, and class names are matched to control kinds.
  EXPECT_EQ(KindOfClass(L"trzchecklist"), ControlKind::kCheckListBox);
  EXPECT_EQ(KindOfClass(L"TShockwaveFlash"), ControlKind::kFlashFrame);
}

// Wrapping as the toolkit does it: a static text wraps inside bounds that are
// not sized to its text, a label only when asked. A description box on one
// line runs off its edge.
TEST(TextWrapTest, StaticTextWrapsInsideFixedBoundsLabelsOnlyWhenAsked) {
  struct Case {
    const char* row;
    const wchar_t* name;
    const wchar_t* cls;
    std::vector<FormProperty> more;
    bool wraps;
  };
  // Each row pairs a class with AutoSize and WordWrap settings and says whether the resulting
  // static window wraps.
  const Case cases[] = {
      {"static text in fixed bounds", L"stxFixed", L"TStaticText", {Ident(L"AutoSize", L"False")}, true},
      {"static text sized to its text", L"stxSized", L"TStaticText", {Ident(L"AutoSize", L"True")}, false},
      {"static text told not to wrap", L"stxFixedNoWrap", L"TStaticText",
       {Ident(L"AutoSize", L"False"), Ident(L"WordWrap", L"False")}, false},
      {"label", L"lblPlain", L"TLabel", {Ident(L"AutoSize", L"False")}, false},
      {"label asked to wrap", L"lblWrapped", L"TLabel",
       {Ident(L"AutoSize", L"False"), Ident(L"WordWrap", L"True")}, true},
  };
  std::vector<FormObject> children;
  // Boxes are 40 high and placed 50 apart, so they never overlap.
  int top = 10;
  for (const Case& c : cases) {
    std::vector<FormProperty> more = c.more;
    // The caption is far wider than the 120-unit box, so wrapping or not actually matters.
    more.push_back(Str(L"Caption", L"A description long enough to need a second line in its box"));
    children.push_back(Box(c.name, c.cls, 10, top, 120, 40, more));
    top += 50;
  }
  auto dialog = Dialog::Create(
      Object(L"Page", L"TPoolTemplate", {Int(L"ClientWidth", 300), Int(L"ClientHeight", 300)}, children), L"C:\\");
  for (const Case& c : cases) {
    Control* control = dialog->Find(c.name);
    ASSERT_NE(control, nullptr);
    // SS_TYPEMASK isolates the static type bits: wrapping text is SS_LEFT, and a single line that
    // runs off its edge is SS_LEFTNOWORDWRAP.
    const LONG_PTR type = GetWindowLongPtrW(control->Window(), GWL_STYLE) & SS_TYPEMASK;
    EXPECT_EQ(type, c.wraps ? SS_LEFT : SS_LEFTNOWORDWRAP) << c.row;
  }
}

}  // namespace
}  // namespace qv::dialogs
