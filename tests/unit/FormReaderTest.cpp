/*
 * Tests the reader and writer of text form files. ReadForm turns the text into a tree of
 * FormObject nodes whose properties hold FormValue entries, each carrying the line it began on,
 * and WriteForm turns a tree back into text. Two sample forms are read in detail, and Difference
 * compares trees field by field to prove that writing and reading again loses nothing. Each
 * malformed text must throw a FormError naming file and line, and the reader is held to its depth,
 * count and size limits. Files in several encodings and thousands of random mutants are also fed
 * to it.
 */
#include "dialogs/FormTree.h"

#include "common/Files.h"
#include "common/Text.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <iterator>
#include <random>

namespace qv::dialogs {
namespace {

using namespace std::string_literals;

// A welcome page as the designer saves it: designer-only properties, a
// nested panel, sets, a string list, a collection, a picture, an inherited
// frame with its position and a nameless component.
const wchar_t kWelcome[] = LR"(object frmWelcome: TPoolTemplate
  Left = 412
  Top = 238
  BorderStyle = bsDialog
  Caption = 'Welcome to the '#8226' Setup'
  ClientHeight = 360
  ClientWidth = 495
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object Panel1: TPanel
    Left = 0
    Width = 495
    Align = alTop
    Color = $00FFFFFF
    ExplicitWidth = 491
    DesignSize = (
      495
      58)
    object lblTitle: TLabel
      Caption = 'It''s time to install'
      Font.Style = [fsBold, fsItalic]
      ParentFont = False
    end
    object imgLogo: TImage
      Anchors = [akTop, akRight]
      Picture.Data = {
        07544269746D61703E000000424D3E000000000000003600000028000000
        0200000002000000010018000000000008000000}
    end
  end
  object memLicense: TMemo
    Lines.Strings = (
      'First line'
      'Second line with '#13#10' break'
      ''
      #8226' bullet'
      42
      alClient)
    ReadOnly = True
    TabOrder = 1
  end
  object lvFiles: TListView
    Columns = <
      item
        Caption = 'Name'
        Width = 200
      end
      item
        AutoSize = True
        Caption = 'Size'
      end>
    Items.ItemData = {}
    Opacity = 0.75
    Scale = 1.5E3
    Hint = 'INSTALLDIR'
    Tag = 1
  end
  object btnNext: TButton
    Caption = '&Next >'
    Tag = 1
    Constraints.MinWidth = 75
    tag = 2
  end
  inherited Frame1: TFrame1 [0]
    inline Sub: TSubFrame
      Text = 'part one, ' +
        'part two'
    end
  end
  object TTimer
    Interval = 1000
  end
end
)";

// A progress page: other value shapes, CR LF line ends, lower-case keywords.
const wchar_t kProgress[] =
    L"inherited frmProgress: TPoolTemplate\r\n"
    L"  Caption = 'Installing'#13#10'please wait'\r\n"
    L"  object pb: TProgressBar\r\n"
    L"    Max = $7FFFFFFF\r\n"
    L"    Step = -1\r\n"
    L"    Hint = 'QIVA_thProgress'\r\n"
    L"  end\r\n"
    L"  object sb: TStatusBar\r\n"
    L"    Panels = <\r\n"
    L"      item [0]\r\n"
    L"        Text = 'Ready'\r\n"
    L"        Bevel = pbNone\r\n"
    L"      end>\r\n"
    L"    Items = <>\r\n"
    L"    Values = ('a' 'b'#9'c' ('nested' 1.25) [x, y])\r\n"
    L"  end\r\n"
    L"  OBJECT ani: TAnimate\r\n"
    L"    Data = {0102 0304\r\n      0506}\r\n"
    L"  END\r\n"
    L"end\r\n";

// Returns the first child whose name matches exactly. A missing child throws, so the test fails
// with a message instead of reading through a bad reference.
const FormObject& Child(const FormObject& parent, std::wstring_view name) {
  for (const auto& child : parent.children)
    if (child.name == name) return child;
  throw std::runtime_error("no child " + WideToUtf8(name));
}

// Looks the property up through Find, which matches names without regard to case, and throws when
// the property is absent.
const FormValue& Value(const FormObject& object, std::wstring_view property) {
  const FormValue* value = object.Find(property);
  if (!value) throw std::runtime_error("no property " + WideToUtf8(property));
  return *value;
}

TEST(FormReader, ReadsARealisticDialog) {
  const FormObject form = ReadForm(kWelcome, L"welcome.dfm");
  EXPECT_EQ(form.kind, FormObject::Kind::kObject);
  EXPECT_EQ(form.name, L"frmWelcome");
  EXPECT_EQ(form.className, L"TPoolTemplate");
  EXPECT_EQ(form.line, 1);
  // #8226 outside the quotes adds that character code to the text, so the caption becomes one
  // string with U+2022 in it.
  EXPECT_EQ(Value(form, L"Caption").text, L"Welcome to the \u2022 Setup");
  EXPECT_EQ(Value(form, L"font.name").AsText(), L"Tahoma");  // names compare without case
  EXPECT_EQ(Value(form, L"Font.Height").AsInteger(), -11);
  EXPECT_EQ(Value(form, L"BorderStyle").type, FormValue::Type::kIdentifier);
  EXPECT_EQ(Value(form, L"BorderStyle").AsText(), L"bsDialog");
  EXPECT_EQ(Value(form, L"Font.Style").type, FormValue::Type::kSet);
  // An empty [] is a set with no elements, not a missing value.
  EXPECT_TRUE(Value(form, L"Font.Style").elements.empty());
  EXPECT_EQ(Value(form, L"PixelsPerInch").AsInteger(), 96);  // designer properties are kept
  // Lines count from 1 at the "object frmWelcome" line of kWelcome, so Caption is on the fifth.
  EXPECT_EQ(Value(form, L"Caption").line, 5);
  ASSERT_EQ(form.children.size(), 6u);

  const auto& panel = Child(form, L"Panel1");
  // $00FFFFFF is read as a hexadecimal integer.
  EXPECT_EQ(Value(panel, L"Color").AsInteger(), 0x00FFFFFF);
  EXPECT_EQ(Value(panel, L"ExplicitWidth").AsInteger(), 491);
  ASSERT_EQ(Value(panel, L"DesignSize").list.size(), 2u);
  EXPECT_EQ(Value(panel, L"DesignSize").list[1].integer, 58);
  const auto& title = Child(panel, L"lblTitle");
  // A doubled apostrophe inside quotes reads as one apostrophe.
  EXPECT_EQ(Value(title, L"Caption").AsText(), L"It's time to install");
  EXPECT_EQ(Value(title, L"Font.Style").elements, (std::vector<std::wstring>{L"fsBold", L"fsItalic"}));
  EXPECT_FALSE(Value(title, L"ParentFont").AsBool());
  const auto& picture = Value(Child(panel, L"imgLogo"), L"Picture.Data");
  ASSERT_EQ(picture.type, FormValue::Type::kBinary);
  // The hex digits run over two lines and are joined into one byte array. Only its length, its
  // ends and the bytes that read as text are checked.
  ASSERT_EQ(picture.bytes.size(), 50u);
  EXPECT_EQ(picture.bytes[0], 0x07);
  EXPECT_EQ(std::string(picture.bytes.begin() + 1, picture.bytes.begin() + 8), "TBitmap");
  EXPECT_EQ(picture.bytes.back(), 0x00);
  // A value's line is where it begins: the '{' after Picture.Data, not the last line of digits.
  EXPECT_EQ(picture.line, 32);

  const auto& lines = Value(Child(form, L"memLicense"), L"Lines.Strings");
  ASSERT_EQ(lines.type, FormValue::Type::kList);
  ASSERT_EQ(lines.list.size(), 6u);
  EXPECT_EQ(lines.list[0].text, L"First line");
  // #13#10 between two quoted parts becomes CR LF inside the one string.
  EXPECT_EQ(lines.list[1].text, L"Second line with \r\n break");
  // '' is an empty string that still has the type kString.
  EXPECT_EQ(lines.list[2].type, FormValue::Type::kString);
  EXPECT_EQ(lines.list[2].text, L"");
  EXPECT_EQ(lines.list[3].text, L"\u2022 bullet");
  EXPECT_EQ(lines.list[4].integer, 42);
  // An identifier inside a list reads as text, and each list element keeps its own line.
  EXPECT_EQ(lines.list[5].text, L"alClient");
  EXPECT_EQ(lines.list[5].line, 44);
  EXPECT_TRUE(Value(Child(form, L"memLicense"), L"ReadOnly").AsBool());

  const auto& view = Child(form, L"lvFiles");
  const auto& columns = Value(view, L"Columns");
  ASSERT_EQ(columns.type, FormValue::Type::kCollection);
  ASSERT_EQ(columns.items.size(), 2u);
  // Collection item properties keep their file order, so Width follows Caption at index 1.
  EXPECT_EQ(columns.items[0].properties[1].name, L"Width");
  EXPECT_EQ(columns.items[0].properties[1].value.integer, 200);
  EXPECT_EQ(columns.items[1].properties[1].value.text, L"Size");
  // {} gives an empty byte array that still has the type kBinary.
  EXPECT_TRUE(Value(view, L"Items.ItemData").bytes.empty());
  EXPECT_EQ(Value(view, L"Items.ItemData").type, FormValue::Type::kBinary);
  EXPECT_DOUBLE_EQ(Value(view, L"Opacity").number, 0.75);
  // 1.5E3 is read as the floating-point number 1500.
  EXPECT_DOUBLE_EQ(Value(view, L"Scale").number, 1500.0);

  EXPECT_EQ(Value(Child(form, L"btnNext"), L"Tag").AsInteger(), 2);  // the last of a repeated name wins
  const auto& frame = Child(form, L"Frame1");
  EXPECT_EQ(frame.kind, FormObject::Kind::kInherited);
  // The [0] after the class sets the position; Sub, written with no brackets, has a position that
  // tests false.
  EXPECT_EQ(frame.position, 0);
  const auto& sub = Child(frame, L"Sub");
  EXPECT_EQ(sub.kind, FormObject::Kind::kInline);
  EXPECT_FALSE(sub.position);
  // A string, a '+' and a string on the next line are joined into one text.
  EXPECT_EQ(Value(sub, L"Text").AsText(), L"part one, part two");
  const auto& timer = form.children.back();
  EXPECT_TRUE(timer.name.empty());
  EXPECT_EQ(timer.className, L"TTimer");
  EXPECT_EQ(timer.line, 76);
}

TEST(FormReader, ReadsOtherValueShapes) {
  const FormObject form = ReadForm(kProgress, L"progress.dfm");
  EXPECT_EQ(form.kind, FormObject::Kind::kInherited);
  // kProgress uses CR LF and starts with "inherited"; its quoted parts and #13#10 join into one
  // string as in kWelcome.
  EXPECT_EQ(Value(form, L"Caption").text, L"Installing\r\nplease wait");
  const auto& bar = Child(form, L"pb");
  EXPECT_EQ(Value(bar, L"Max").integer, 0x7FFFFFFF);
  EXPECT_EQ(Value(bar, L"Step").integer, -1);
  EXPECT_EQ(Value(bar, L"Hint").line, 6);  // CR LF counts once
  const auto& status = Child(form, L"sb");
  // "item [0]" is a collection item with an index after it, and "<>" is an empty collection.
  EXPECT_EQ(Value(status, L"Panels").items.size(), 1u);
  EXPECT_TRUE(Value(status, L"Items").items.empty());
  // The quoted parts 'b'#9'c' join into one element, the parenthesised pair is a nested list, and
  // [x, y] is a set, which makes four elements.
  const auto& values = Value(status, L"Values").list;
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[1].text, L"b\tc");
  EXPECT_EQ(values[2].list[1].number, 1.25);
  EXPECT_EQ(values[3].elements, (std::vector<std::wstring>{L"x", L"y"}));
  // Spaces and a line break inside the braces are skipped between pairs of hex digits.
  EXPECT_EQ(Value(Child(form, L"ani"), L"Data").bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// The first difference between two trees, or empty when they are the same.
std::wstring Difference(const FormValue& a, const FormValue& b, const std::wstring& where);

// Compares properties by position, so the same properties in another order count as different, and
// names compare exactly, case included. The returned path is built from "/name:class" for objects,
// ".name" for properties, "[i]" for list elements and "<i>" for collection items.
std::wstring Difference(const std::vector<FormProperty>& a, const std::vector<FormProperty>& b,
                        const std::wstring& where) {
  if (a.size() != b.size()) return where + L": property count";
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name) return where + L": property name " + a[i].name;
    if (auto d = Difference(a[i].value, b[i].value, where + L"." + a[i].name); !d.empty()) return d;
  }
  return {};
}

// Compares every field whatever the value's type, then recurses into list elements and collection
// items. A size mismatch is reported at the value itself, not inside it.
std::wstring Difference(const FormValue& a, const FormValue& b, const std::wstring& where) {
  if (a.type != b.type || a.integer != b.integer || a.number != b.number || a.text != b.text ||
      a.elements != b.elements || a.bytes != b.bytes || a.list.size() != b.list.size() ||
      a.items.size() != b.items.size())
    return where;
  for (size_t i = 0; i < a.list.size(); ++i)
    if (auto d = Difference(a.list[i], b.list[i], where + L"[" + std::to_wstring(i) + L"]"); !d.empty()) return d;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (auto d = Difference(a.items[i].properties, b.items[i].properties, where + L"<" + std::to_wstring(i) + L">");
        !d.empty())
      return d;
  return {};
}

// Only this overload has a default where, so the tests call it with two trees. Properties are
// compared before children, and the first difference found ends the search; for example,
// "/frmWelcome:TPoolTemplate/Panel1:TPanel" names a mismatch in the panel.
std::wstring Difference(const FormObject& a, const FormObject& b, const std::wstring& where = L"") {
  const std::wstring here = where + L"/" + a.name + L":" + a.className;
  if (a.kind != b.kind || a.name != b.name || a.className != b.className || a.position != b.position ||
      a.children.size() != b.children.size())
    return here;
  if (auto d = Difference(a.properties, b.properties, here); !d.empty()) return d;
  for (size_t i = 0; i < a.children.size(); ++i)
    if (auto d = Difference(a.children[i], b.children[i], here); !d.empty()) return d;
  return {};
}

TEST(FormWriter, WritesTheTreeBackInTheSameFormat) {
  for (const wchar_t* text : {kWelcome, kProgress}) {
    const FormObject form = ReadForm(text, L"in.dfm");
    const std::wstring written = WriteForm(form);
    const FormObject again = ReadForm(written, L"out.dfm");
    EXPECT_EQ(Difference(form, again), L"") << WideToUtf8(written);
    // Writing the re-read tree must give the same text again, so the writer's output is a fixed
    // point of reading and writing.
    EXPECT_EQ(WriteForm(again), written);
  }
  const std::wstring written = WriteForm(ReadForm(kWelcome, L"in.dfm"));
  // These fragments show the shapes the writer keeps. They include CR LF line ends, two spaces per
  // level, #8226 outside quotes, a doubled apostrophe, collections as "item … end" blocks, empty
  // braces, 1.5E3 rewritten as 1500.0, the [0] position and the nameless "object TTimer".
  for (const wchar_t* expected : {
           L"object frmWelcome: TPoolTemplate\r\n  Left = 412\r\n",
           L"  Caption = 'Welcome to the '#8226' Setup'\r\n",
           L"      Caption = 'It''s time to install'\r\n",
           L"      'Second line with '#13#10' break'\r\n",
           L"      Font.Style = [fsBold, fsItalic]\r\n",
           L"    Columns = <\r\n      item\r\n        Caption = 'Name'\r\n        Width = 200\r\n      end\r\n",
           L"    Items.ItemData = {}\r\n",
           L"    Scale = 1500.0\r\n",
           L"  inherited Frame1: TFrame1 [0]\r\n    inline Sub: TSubFrame\r\n",
           L"  object TTimer\r\n",
       })
    EXPECT_NE(written.find(expected), std::wstring::npos) << WideToUtf8(expected);

  // A FormObject built by hand, with its kind left at the default, is written with the "object"
  // keyword.
  FormObject built;
  built.name = L"f";
  built.className = L"TForm";
  FormValue caption;
  caption.type = FormValue::Type::kString;
  caption.text = L"\u00e9t\u00e9\x01'";
  built.properties.push_back({L"Caption", caption});
  // In the caption, é (233) and the control character 1 are written as # codes and the letter t is
  // quoted. The apostrophe becomes the quoted string '''', which holds one doubled apostrophe.
  EXPECT_EQ(WriteForm(built), L"object f: TForm\r\n  Caption = #233't'#233#1''''\r\nend\r\n");
}

struct BadForm {
  const char* name;
  std::wstring text;
  int line;
  const wchar_t* says;  // a part of the message
};

TEST(FormReader, RejectsMalformedFormsNamingTheLine) {
  const std::wstring head = L"object A: TForm\n";
  const BadForm cases[] = {
      {"empty text", L"", 1, L"begins with"},
      {"no object keyword", L"form A: TForm\nend", 1, L"begins with"},
      {"truncated object", head + L"  Left = 1\n", 3, L"'end' is missing"},
      {"truncated child", head + L"  object B: TPanel\n    Top = 2\n  end\n", 5, L"inside object A"},
      {"missing equals sign", head + L"  Left 1\nend", 2, L"'=' was expected after property Left"},
      {"missing value", head + L"  Left =\nend", 3, L"value was expected"},
      {"unterminated string", head + L"  Caption = 'abc\n  Top = 1\nend", 2, L"unterminated string"},
      {"string cut by the end of text", head + L"  Caption = 'abc", 2, L"unterminated string"},
      {"non-hex digit in binary", head + L"  Data = {\n    0A0G}\nend", 3, L"'G'"},
      {"odd hex digit count", head + L"  Data = {\n    0A0}\nend", 3, L"odd number"},
      {"unterminated binary", head + L"  Data = {0A0B\n", 2, L"not closed"},
      {"integer too large", head + L"  Left = 9223372036854775808\nend", 2, L"out of range"},
      {"negative integer too large", head + L"  Left = -9223372036854775809\nend", 2, L"out of range"},
      {"hex integer too long", head + L"  Color = $10000000000000000\nend", 2, L"too long"},
      {"float out of range", head + L"  Scale = 1E999\nend", 2, L"out of range"},
      {"exponent without digits", head + L"  Scale = 1.5E\nend", 2, L"exponent"},
      {"number running into letters", head + L"  Left = 12px\nend", 2, L"runs into"},
      {"minus without number", head + L"  Left = -x\nend", 2, L"after '-'"},
      {"dollar without digits", head + L"  Color = $\nend", 2, L"after '$'"},
      {"hash without code", head + L"  Caption = 'a'#\nend", 2, L"after '#'"},
      {"character code too large", head + L"  Caption = #65536\nend", 2, L"out of range"},
      {"huge character code", head + L"  Caption = #99999999999999999999\nend", 2, L"out of range"},
      {"plus without string", head + L"  Caption = 'a' +\n    5\nend", 3, L"after '+'"},
      {"set without comma", head + L"  Style = [a b]\nend", 2, L"','"},
      {"set with trailing comma", head + L"  Style = [a,]\nend", 2, L"set element"},
      {"list not closed", head + L"  Lines = (\n    'a'\n", 4, L"list begun on line 2"},
      {"collection without item", head + L"  Cols = <\n    Width = 1\n  >\nend", 3, L"'item' or '>'"},
      {"collection item not closed", head + L"  Cols = <\n    item\n      Width = 1\n  >\nend", 5, L"'end'"},
      {"object without name or class", L"object : TForm\nend", 1, L"name or class"},
      {"position not a number", L"inherited F: TFrame [x]\nend", 1, L"position"},
      {"position too large", L"inherited F: TFrame [99999999999999999999]\nend", 1, L"out of range"},
      {"text after the final end", head + L"end\nobject B: TForm\nend", 3, L"after the form's final 'end'"},
      {"unexpected character", head + L"  Left = @\nend", 2, L"'@'"},
      {"NUL character", head + L"  Left = 1\n\0end"s, 3, L"#0"},
      {"lone CR line breaks", L"object A: TForm\r  Left 1\rend", 2, L"'='"},
      {"CR LF line breaks", L"object A: TForm\r\n\r\n  Left 1\r\nend", 3, L"'='"},
      {"value of a property is a symbol", head + L"  Left = )\nend", 2, L"')'"},
  };
  // Every case must throw a FormError. Its line() must match, its message must start with
  // "dlg.dfm(line): ", and the message must contain the says text.
  for (const auto& c : cases) {
    try {
      ReadForm(c.text, L"dlg.dfm");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormError& error) {
      EXPECT_EQ(error.line(), c.line) << c.name << ": " << error.what();
      const std::wstring prefix = L"dlg.dfm(" + std::to_wstring(c.line) + L"): ";
      EXPECT_EQ(error.message().substr(0, prefix.size()), prefix) << c.name << ": " << error.what();
      EXPECT_NE(error.message().find(c.says), std::wstring::npos) << c.name << ": " << error.what();
    }
  }
}

// use is a plain function pointer; each lambda below captures nothing and returns int, so all of
// them convert to this one type.
struct WrongType {
  const char* name;
  const wchar_t* property;
  int (*use)(const FormValue&);
  const wchar_t* says;
};

TEST(FormReader, ValuesOfTheWrongTypeNameFileAndLine) {
  const FormObject form = ReadForm(kWelcome, L"welcome.dfm");
  const WrongType cases[] = {
      {"integer read as text", L"Left", [](const FormValue& v) { return static_cast<int>(v.AsText().size()); },
       L"welcome.dfm(2): a string was expected, not an integer"},
      {"string read as integer", L"Caption", [](const FormValue& v) { return static_cast<int>(v.AsInteger()); },
       L"welcome.dfm(5): an integer was expected, not a string"},
      {"identifier read as boolean", L"Color", [](const FormValue& v) { return static_cast<int>(v.AsBool()); },
       L"welcome.dfm(8): True or False was expected, not an identifier"},
      {"set read as text", L"Font.Style", [](const FormValue& v) { return static_cast<int>(v.AsText().size()); },
       L"welcome.dfm(12): a string was expected, not a set"},
  };
  for (const auto& c : cases) {
    try {
      c.use(Value(form, c.property));
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormError& error) {
      EXPECT_EQ(error.message(), c.says) << c.name;
    }
  }
}

// Puts all the openers first, then all the closers; Nested(L"(", L")", 3) gives "((()))".
std::wstring Nested(const std::wstring& open, const std::wstring& close, int depth) {
  std::wstring text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(FormReader, DeepNestingIsAnErrorNotAStackOverflow) {
  // kMaxDepth levels are fine, one more is not, and neither is 10,000.
  EXPECT_NO_THROW(ReadForm(Nested(L"object P: TPanel\n", L"end\n", kMaxDepth), L"deep.dfm"));
  struct Deep {
    const char* name;
    std::wstring text;
    int line;
  };
  const std::wstring head = L"object A: TForm\n  Value = ";
  const Deep cases[] = {
      {"objects one past the limit", Nested(L"object P: TPanel\n", L"end\n", kMaxDepth + 1), kMaxDepth + 1},
      {"10,000 objects", Nested(L"object P: TPanel\n", L"end\n", 10000), kMaxDepth + 1},
      {"10,000 lists", head + Nested(L"(", L")", 10000) + L"\nend", 2},
      {"10,000 collections", head + Nested(L"<item Value = ", L"end>", 10000) + L"\nend", 2},
      {"10,000 unclosed lists", head + Nested(L"(\n", L"", 10000), kMaxDepth + 1},
  };
  for (const auto& c : cases) {
    try {
      ReadForm(c.text, L"deep.dfm");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormError& error) {
      EXPECT_EQ(error.line(), c.line) << c.name << ": " << error.what();
      EXPECT_NE(error.message().find(L"deeper than 64"), std::wstring::npos) << c.name << ": " << error.what();
    }
  }
}

TEST(FormReader, CountsPastTheLimitsAreErrors) {
  struct Huge {
    const char* name;
    std::wstring text;
    int line;
    const wchar_t* says;
  };
  std::wstring collection = L"object A: TForm\n  Columns = <";
  for (size_t i = 0; i <= kMaxElements; ++i) collection += L"item end\n";
  collection += L">\nend";
  std::wstring set = L"object A: TForm\n  Style = [";
  for (size_t i = 0; i <= kMaxElements; ++i) set += L"a,";
  set += L"a]\nend";
  const Huge cases[] = {
      {"collection items", std::move(collection), 2 + static_cast<int>(kMaxElements), L"items in one collection"},
      {"set elements", std::move(set), 2, L"elements in one set"},
      {"text longer than a form may be", std::wstring(kMaxFormBytes + 1, L' '), 1, L"larger than"},
  };
  for (const auto& c : cases) {
    try {
      ReadForm(c.text, L"huge.dfm");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormError& error) {
      EXPECT_EQ(error.line(), c.line) << c.name << ": " << error.what();
      EXPECT_NE(error.message().find(c.says), std::wstring::npos) << c.name << ": " << error.what();
    }
  }
}

class FormFiles : public ::testing::Test {
protected:
  // The folder name carries the process id so separate test processes do not share it. SetUp
  // creates the folder, and TearDown removes it with its contents.
  void SetUp() override {
    folder_ = TemporaryFolder() + L"qv-forms-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateFolders(folder_);
  }
  void TearDown() override { RemoveTree(folder_); }

  // Writes the bytes unchanged and returns the path; each case rewrites the same file name.
  std::wstring Write(const wchar_t* name, const std::string& bytes) {
    const std::wstring path = folder_ + name;
    WriteWholeFile(path, bytes);
    return path;
  }

  std::wstring folder_;
};

// Prepends the FF FE byte order mark and writes each 16-bit code unit low byte first.
std::string Utf16(std::wstring_view text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST_F(FormFiles, ReadsUtf8AndFallsBackToWindows1252) {
  struct Encoded {
    const char* name;
    std::string bytes;
    std::wstring caption;
  };
  // Without a BOM, valid UTF-8 is read as UTF-8. Bytes that are not valid UTF-8, as in the third
  // case, are read as Windows-1252, where E9 is é and 80 is the euro sign.
  const Encoded cases[] = {
      {"UTF-8 with BOM", "\xEF\xBB\xBFobject A: TForm\n  Caption = 'Caf\xC3\xA9 \xE2\x9C\x93'\nend\n", L"Caf\u00e9 \u2713"},
      {"UTF-8 without BOM", "object A: TForm\n  Caption = 'Caf\xC3\xA9'\nend\n", L"Caf\u00e9"},
      {"Windows-1252", "object A: TForm\n  Caption = 'Caf\xE9 \x80'\nend\n", L"Caf\u00e9 \u20ac"},
      {"UTF-16 with BOM", Utf16(L"object A: TForm\r\n  Caption = '\u00e9\u2713'\r\nend\r\n"), L"\u00e9\u2713"},
  };
  for (const auto& c : cases) {
    const FormObject form = ReadFormFile(Write(L"enc.dfm", c.bytes));
    EXPECT_EQ(Value(form, L"Caption").AsText(), c.caption) << c.name;
  }
}

TEST_F(FormFiles, ErrorsNameThePath) {
  struct Broken {
    const char* name;
    std::string bytes;
    const wchar_t* says;
  };
  // Each message must begin with the full path, then "(line): ". The binary case is built with an
  // explicit length of 11 because it holds NUL characters; the oversized file names the 16 MB
  // limit.
  const Broken cases[] = {
      {"syntax error", "object A: TForm\n  Left 1\nend\n", L"(2): '=' was expected"},
      {"binary form", std::string("TPF0\x05TForm\0", 11), L"(1): the form is in the toolkit's binary format"},
      {"too large", std::string(kMaxFormBytes + 1, ' '), L"(1): the form file is larger than 16 MB"},
  };
  for (const auto& c : cases) {
    const std::wstring path = Write(L"broken.dfm", c.bytes);
    try {
      ReadFormFile(path);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormError& error) {
      EXPECT_EQ(error.message().substr(0, path.size() + wcslen(c.says)), path + c.says) << c.name;
    }
  }
  // A missing file is caught as the broader Error, and its message only has to contain the path
  // somewhere.
  try {
    ReadFormFile(folder_ + L"missing.dfm");
    ADD_FAILURE() << "a missing file was read";
  } catch (const Error& error) {
    EXPECT_NE(error.message().find(folder_ + L"missing.dfm"), std::wstring::npos) << error.what();
  }
}

// Mutants of the two forms above: every one must either parse or give a
// FormError, and what parses must survive a round trip through the writer.
TEST(FormReader, SurvivesMutatedForms) {
  // The seed is fixed, so a failing round repeats the same way on every run.
  std::mt19937 random(20240611);
  const std::wstring pieces[] = {L"'", L"''", L"#", L"#13", L"{", L"}", L"(", L")", L"<", L">", L"[", L"]",
                                 L"=", L"+", L",", L":", L"$", L"-", L".", L"E", L"9", L"\n", L"\r", L" ",
                                 L"end", L"item", L"object X: T\n", L"inherited", L"\0"s, L"\u00e9", L"0A"};
  // below(n) draws from 0 to n - 1. For n == 0 it returns 0 directly, since n - 1 would wrap for
  // an unsigned size.
  const auto below = [&](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  int parsed = 0, rejected = 0;
  for (const wchar_t* original : {kWelcome, kProgress}) {
    for (int round = 0; round < 4000; ++round) {
      std::wstring text = original;
      // Each mutant gets one to four edits, and editing stops early if the text becomes empty;
      // 4000 rounds per form make 8000 mutants in all.
      const int edits = 1 + static_cast<int>(below(4));
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = below(text.size());
        // The five edits are: replace a character with a code from 0 to 127, erase 1 to 8
        // characters, insert one of the pieces, cut the text at that point, or copy up to 40
        // characters from a random place in the text to that point.
        switch (below(5)) {
          case 0: text[at] = static_cast<wchar_t>(below(128)); break;
          case 1: text.erase(at, 1 + below(8)); break;
          case 2: text.insert(at, pieces[below(std::size(pieces))]); break;
          case 3: text.resize(at); break;
          case 4: text.insert(at, text.substr(below(text.size()), below(40))); break;
        }
      }
      try {
        const FormObject form = ReadForm(text, L"mutant.dfm");
        const std::wstring written = WriteForm(form);
        const FormObject again = ReadForm(written, L"written.dfm");
        // ASSERT stops the test at the first bad mutant and prints its round and text.
        ASSERT_EQ(Difference(form, again), L"") << "round " << round << ":\n" << WideToUtf8(text);
        ++parsed;
      } catch (const FormError& error) {
        // A FormError raised while reading the writer's output would name written.dfm and fail
        // this check, so whatever the writer produces must read back.
        ASSERT_EQ(error.message().rfind(L"mutant.dfm(", 0), 0u) << error.what();
        ASSERT_GE(error.line(), 1);
        ++rejected;
      }
    }
  }
  // Both outcomes must occur, or the mutations test nothing.
  EXPECT_GT(parsed, 100);
  EXPECT_GT(rejected, 100);
}

}  // namespace
}  // namespace qv::dialogs
