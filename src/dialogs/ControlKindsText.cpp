// Text kinds: labels (static text, glow label), edit boxes (masked edit),
// memos, rich-text boxes and the HTML viewer (a read-only rich-text box that
// shows a page's text and its links), and the Flash frame, which only ever
// shows its placeholder text.
#include "dialogs/ControlKinds.h"

#include "common/Files.h"
#include "common/Text.h"

#include <richedit.h>

namespace qv::dialogs::detail {

namespace {

LRESULT CALLBACK KeyUpWatcher(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  if (message == WM_KEYUP) {
    auto* control = reinterpret_cast<ControlBase*>(data);
    if (control->onKeyUp) control->onKeyUp(*control);
  }
  return result;
}

// Maps the authored Alignment identifier, compared without case, to one of the three style bits
// the caller passes. A missing property, an empty value or any other identifier (taLeftJustify,
// for one) yields the left value, so each caller passes its own window class's left, centre and
// right flags.
DWORD AlignmentStyle(const FormObject& o, DWORD left, DWORD center, DWORD right) {
  const std::wstring alignment = TextProp(o, L"Alignment").value_or(L"");
  if (EqualsNoCase(alignment, L"taCenter")) return center;
  if (EqualsNoCase(alignment, L"taRightJustify")) return right;
  return left;
}

// ---- Labels: statics that notify clicks and let the container show through.
class LabelControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  void Build() override {
    const FormObject& o = Source();
    // The toolkit's static text wraps inside its bounds once they are fixed;
    // a label wraps only when asked.
    const bool autoSize = BoolProp(o, L"AutoSize").value_or(Kind() != ControlKind::kStaticText);
    // AutoSize defaults to false for static text and to true for the other label kinds. WordWrap
    // then defaults to true only for static text that is not auto-sized. Example: a static text
    // with neither property set gets autoSize false and wordWrap true, so it is created with
    // SS_LEFT.
    const bool wordWrap =
        BoolProp(o, L"WordWrap").value_or(Kind() == ControlKind::kStaticText && !autoSize);
    // SS_LEFT wraps and SS_LEFTNOWORDWRAP does not. Centred and right-aligned statics wrap
    // regardless, so WordWrap only changes left-aligned labels.
    DWORD style = SS_NOTIFY | AlignmentStyle(o, wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP, SS_CENTER, SS_RIGHT);
    // With SS_CENTERIMAGE the static shows its text as one vertically centred line, so it is added
    // only when the label does not wrap.
    if (EqualsNoCase(TextProp(o, L"Layout").value_or(L""), L"tlCenter") && !wordWrap) style |= SS_CENTERIMAGE;
    // ShowAccelChar defaults to true. When it is False, SS_NOPREFIX makes an ampersand show as
    // itself instead of underlining the next character.
    if (!BoolProp(o, L"ShowAccelChar").value_or(true)) style |= SS_NOPREFIX;
    const std::wstring border = TextProp(o, L"BorderStyle").value_or(L"");
    // sbsSunken uses the static's sunken edge and sbsSingle a plain window border. Any other value
    // leaves the label without a border.
    if (EqualsNoCase(border, L"sbsSunken")) style |= SS_SUNKEN;
    else if (EqualsNoCase(border, L"sbsSingle")) style |= WS_BORDER;
    const std::wstring caption = Caption();
    // Only a single-line auto-sized label is widened. A wrapping label keeps its authored width
    // and breaks its text into lines instead.
    if (autoSize && !wordWrap) WidenToText(caption);
    CreateControlWindow(L"STATIC", style, 0, caption);
  }

  bool SeeThrough() const override {
    // A label without its own colour always lets the container show through. One with its own
    // colour does so only when Transparent is True, and Transparent defaults to false.
    return !ownColor || BoolProp(Source(), L"Transparent").value_or(false);
  }

private:
  // The file keeps the size the designer measured with its own fonts; a
  // wider system font must not cut the caption off.
  void WidenToText(const std::wstring& caption) {
    // Measures on the screen DC with the control's resolved font selected. The previous font is
    // put back before the DC is released, so the shared DC is left as it was found.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, site.Font(font));
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT with DT_SINGLELINE measures without drawing. Starting from an empty rectangle,
    // r.right ends up as the caption's width in pixels.
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const int need = r.right - r.left;
    // The bounds only ever grow. Example: bounds 10..60 (50 wide) and need 80. A right-justified
    // label becomes -20..60, keeping its right edge. Any other alignment, centred included,
    // becomes 10..90.
    if (need > bounds.right - bounds.left) {
      const std::wstring alignment = TextProp(Source(), L"Alignment").value_or(L"");
      if (EqualsNoCase(alignment, L"taRightJustify")) bounds.left = bounds.right - need;
      else bounds.right = bounds.left + need;
    }
  }
};

// ---- Edit boxes.
class EditControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  void Build() override {
    const FormObject& o = Source();
    // ES_AUTOHSCROLL lets the single-line box accept text longer than its width by scrolling it
    // horizontally.
    DWORD style = WS_TABSTOP | ES_AUTOHSCROLL | AlignmentStyle(o, ES_LEFT, ES_CENTER, ES_RIGHT);
    if (BoolProp(o, L"ReadOnly").value_or(false)) style |= ES_READONLY;
    const std::wstring charCase = TextProp(o, L"CharCase").value_or(L"");
    // Only one of the two CharCase identifiers can match, so at most one case style is added.
    if (EqualsNoCase(charCase, L"ecUpperCase")) style |= ES_UPPERCASE;
    if (EqualsNoCase(charCase, L"ecLowerCase")) style |= ES_LOWERCASE;
    if (BoolProp(o, L"NumbersOnly").value_or(false)) style |= ES_NUMBER;
    const std::wstring password = TextProp(o, L"PasswordChar").value_or(L"");
    // PasswordChar is read as text. An empty value, or one whose first character is NUL, leaves
    // the box readable.
    if (!password.empty() && password[0] != L'\0') style |= ES_PASSWORD;
    CreateControlWindow(L"EDIT", style, Edge(), TextProp(o, L"Text").value_or(L""));
    // The mask character can only be set once the window exists. It replaces the control's default
    // mask with the first character of the authored PasswordChar.
    if (!password.empty() && password[0] != L'\0') SendMessageW(Window(), EM_SETPASSWORDCHAR, password[0], 0);
    // A missing MaxLength becomes 0, and SetMaxLength turns negative values into 0.
    SetMaxLength(static_cast<int>(IntProp(o, L"MaxLength").value_or(0)));
    // Subclass id 1 carries a pointer to the ControlBase part of this object, which is the type
    // KeyUpWatcher casts its reference data back to. Without the static_cast the stored address
    // might not be the base subobject.
    SetWindowSubclass(Window(), KeyUpWatcher, 1, reinterpret_cast<DWORD_PTR>(static_cast<ControlBase*>(this)));
  }

  // Only EN_CHANGE is passed on. Other edit notifications are ignored here.
  void OnCommand(UINT code) override {
    if (code == EN_CHANGE) FireChange();
  }

  int MaxLength() const override { return maxLength_; }
  // Negative lengths are stored as 0. For an edit control, an EM_SETLIMITTEXT of 0 means the
  // control's largest size, not a limit of zero characters.
  void SetMaxLength(int length) override {
    maxLength_ = length < 0 ? 0 : length;
    SendMessageW(Window(), EM_SETLIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
  }
  // The style bit is read from the live window, so a change made through EM_SETREADONLY is
  // reported.
  bool ReadOnly() const override { return (GetWindowLongPtrW(Window(), GWL_STYLE) & ES_READONLY) != 0; }
  void SetReadOnly(bool readOnly) override { SendMessageW(Window(), EM_SETREADONLY, readOnly, 0); }

protected:
  DWORD Edge() const {
    // Only bsNone removes the sunken client edge. A missing or any other BorderStyle keeps it.
    // MemoControl uses this helper as well.
    return EqualsNoCase(TextProp(Source(), L"BorderStyle").value_or(L""), L"bsNone") ? 0 : WS_EX_CLIENTEDGE;
  }
  // Holds the last clamped limit so MaxLength can report it without querying the window.
  // MemoControl shares it.
  int maxLength_ = 0;
};

DWORD ScrollBarStyle(const FormObject& o) {
  const std::wstring bars = TextProp(o, L"ScrollBars").value_or(L"");
  // A missing ScrollBars value, ssNone or any unrecognised value gives no scroll bars.
  if (EqualsNoCase(bars, L"ssVertical")) return WS_VSCROLL;
  if (EqualsNoCase(bars, L"ssHorizontal")) return WS_HSCROLL;
  if (EqualsNoCase(bars, L"ssBoth")) return WS_VSCROLL | WS_HSCROLL;
  return 0;
}

// Whether the text needs more lines than the box shows.
bool Overflows(HWND window, HFONT font) {
  // The line count is the edit control's own, taken after its wrapping. Example: 12 lines of
  // 16-pixel text need 192 pixels, which overflows a 150-pixel-high client area.
  const auto lines = static_cast<int>(SendMessageW(window, EM_GETLINECOUNT, 0, 0));
  // The control's font is selected so that tmHeight is the height of the lines actually drawn. The
  // old font is restored before the DC is released.
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  RECT client;
  GetClientRect(window, &client);
  return lines * metrics.tmHeight > client.bottom - client.top;
}

// ---- Memos.
class MemoControl : public EditControl {
public:
  using EditControl::EditControl;

  void Build() override {
    const FormObject& o = Source();
    // ES_AUTOVSCROLL scrolls the memo when a new line is started on the last visible line.
    DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ScrollBarStyle(o) |
                  AlignmentStyle(o, ES_LEFT, ES_CENTER, ES_RIGHT);
    // WantReturns defaults to true. ES_WANTRETURN makes Enter insert a line break inside a dialog
    // instead of pressing the default button.
    if (BoolProp(o, L"WantReturns").value_or(true)) style |= ES_WANTRETURN;
    // A multiline edit without ES_AUTOHSCROLL wraps at its right edge, so WordWrap False is
    // expressed by adding that style.
    if (!BoolProp(o, L"WordWrap").value_or(true)) style |= ES_AUTOHSCROLL;
    if (BoolProp(o, L"ReadOnly").value_or(false)) style |= ES_READONLY;
    CreateControlWindow(L"EDIT", style, Edge(), AuthoredText());
    SetMaxLength(static_cast<int>(IntProp(o, L"MaxLength").value_or(0)));
    SetWindowSubclass(Window(), KeyUpWatcher, 1, reinterpret_cast<DWORD_PTR>(static_cast<ControlBase*>(this)));
  }

  // Lines come from SplitLines on the current text, so a trailing line break does not add an empty
  // last item.
  std::vector<std::wstring> Items() const override { return SplitLines(Text()); }
  // Lines are joined with "\r\n", the line break a multiline edit control displays.
  void SetItems(const std::vector<std::wstring>& lines) override { SetText(JoinLines(lines)); }
  bool HasVerticalScrollBar() const override { return (GetWindowLongPtrW(Window(), GWL_STYLE) & WS_VSCROLL) != 0; }
  // The vertical bar is shown only while the text needs more lines than the memo can show, and
  // hidden again once it fits.
  void FitScrollBars() override { ShowScrollBar(Window(), SB_VERT, Overflows(Window(), site.Font(font))); }
};

// ---- Rich-text boxes through the system's rich edit library.
const wchar_t* RichEditClass() {
  // Loaded once and kept for the process: rich edit windows may outlive any one dialog.
  static const wchar_t* windowClass = [] {
    // msftedit.dll is tried first and riched20.dll second, both only from System32. If neither
    // loads, the plain EDIT class is used. The static initialiser runs once, and the libraries are
    // never freed.
    if (LoadLibraryExW(L"msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return L"RICHEDIT50W";
    if (LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return L"RichEdit20W";
    return L"EDIT";
  }();
  return windowClass;
}

// A read cursor over bytes that EM_STREAMIN pulls from. The string must stay alive until the
// streaming call returns, and offset starts at 0.
struct StreamSource {
  const std::string* bytes;
  size_t offset;
};

// Rich edit calls this again and again until it receives zero bytes. Each call copies at most
// wanted bytes and advances the offset. Example: 10 bytes with wanted 4 are delivered as 4, 4, 2,
// then 0, which ends the stream. Returning 0 reports no error.
DWORD CALLBACK ReadStream(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  const size_t left = source->bytes->size() - source->offset;
  const size_t n = std::min(left, static_cast<size_t>(wanted));
  memcpy(buffer, source->bytes->data() + source->offset, n);
  source->offset += n;
  *got = static_cast<LONG>(n);
  return 0;
}

// substr clamps to the available length, so input shorter than the five-character RTF header
// simply compares unequal.
bool IsRtf(std::string_view bytes) { return bytes.substr(0, 5) == "{\\rtf"; }

// Text files arrive as UTF-16 (with a byte-order mark), UTF-8 or the ANSI code page.
std::wstring DecodeText(const std::string& bytes) {
  // A leading FF FE byte pair marks UTF-16 little-endian. The two marker bytes are skipped, and
  // the rest is halved into characters. Example: 6 bytes give 2 characters, and an odd final byte
  // is dropped by the division.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  std::string_view body = bytes;
  // A UTF-8 byte-order mark is stripped before the UTF-8 check.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  // With MB_ERR_INVALID_CHARS the size query returns 0 for any invalid UTF-8 sequence. An empty
  // body also returns 0, which is why it is tested separately to reach the UTF-8 path.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, body.data(), static_cast<int>(body.size()), nullptr, 0) > 0 ||
      body.empty())
    return Utf8ToWide(body);
  // Text that is not valid UTF-8 is read in the ANSI code page, in two passes: one for the size
  // and one to convert.
  const int n = MultiByteToWideChar(CP_ACP, 0, body.data(), static_cast<int>(body.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, body.data(), static_cast<int>(body.size()), text.data(), n);
  return text;
}

// A link's half-open character range [start, end) in the text given to the control, and its href
// target.
struct Link {
  LONG start, end;
  std::wstring target;
};

// A page's readable text: tags dropped, blocks on their own lines, entities
// decoded, links remembered by character range. Lines end in "\r" alone, as
// rich edit counts them.
std::wstring PageText(std::wstring_view html, std::vector<Link>& links) {
  // space records pending whitespace, which becomes a single space. open is the anchor currently
  // being read; its end is filled in at "</a>".
  std::wstring text;
  bool space = false;
  size_t i = 0;
  std::optional<Link> open;
  // Looks up name= in a lowercase copy but reads the value from the original tag, so the value
  // keeps its case. Example: `a HREF="Page.htm"` gives "Page.htm". A quoted value ends at the
  // matching quote, or at the end of the tag if that quote is missing. An unquoted value ends at a
  // space or '>'. A missing attribute gives an empty string.
  auto attribute = [](std::wstring_view tag, std::wstring_view name) -> std::wstring {
    const std::wstring lower = LowerCase(tag);
    size_t at = lower.find(std::wstring(name) + L"=");
    if (at == std::wstring::npos) return {};
    at += name.size() + 1;
    if (at < tag.size() && (tag[at] == L'"' || tag[at] == L'\'')) {
      const wchar_t quote = tag[at++];
      const size_t end = tag.find(quote, at);
      return std::wstring(tag.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
    }
    const size_t end = tag.find_first_of(L" >", at);
    return std::wstring(tag.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
  };
  while (i < html.size()) {
    const wchar_t c = html[i];
    if (c == L'<') {
      const size_t close = html.find(L'>', i);
      // A '<' with no closing '>' ends the whole conversion, and the rest of the page is dropped.
      if (close == std::wstring_view::npos) break;
      const std::wstring_view tag = html.substr(i + 1, close - i - 1);
      // The name runs to the first whitespace or '/' after its first character and is lowercased.
      // So "/a" keeps its slash, and "br/" reads as "br".
      std::wstring name = LowerCase(tag.substr(0, tag.find_first_of(L" \t\r\n/", 1)));
      i = close + 1;
      if (name == L"script" || name == L"style" || name == L"title") {
        // Skips the contents up to the matching closing tag, found without regard to case. i then
        // lands on that closing tag, which is read next as an ordinary tag with no effect. With no
        // closing tag, the rest of the page is skipped.
        const size_t end = LowerCase(html.substr(i)).find(L"</" + name);
        i = end == std::wstring::npos ? html.size() : i + end;
        continue;
      }
      if (name == L"a") {
        // The anchor starts at the current text length. A second "<a" before "</a>" replaces the
        // first one.
        open = Link{static_cast<LONG>(text.size()), 0, attribute(tag, L"href")};
      } else if (name == L"/a" && open) {
        open->end = static_cast<LONG>(text.size());
        // An anchor is kept only if it has an href and covers at least one character.
        if (!open->target.empty() && open->end > open->start) links.push_back(*open);
        open.reset();
      } else if (name == L"br" || name == L"p" || name == L"/p" || name == L"div" || name == L"/div" ||
                 name == L"li" || name == L"tr" || (name.size() == 2 && name[0] == L'h' && iswdigit(name[1])) ||
                 (name.size() == 3 && name[0] == L'/' && name[1] == L'h')) {
        // Block tags, headings (h plus a digit) and three-character closing names starting with
        // "/h" break the line. No break is added at the very start or directly after another one,
        // so the text never gains blank lines.
        if (!text.empty() && text.back() != L'\r') text += L'\r';
        if (name == L"li") text += L"\x2022 ";
        // Pending whitespace is dropped, so a new line or bullet is not followed by a stray
        // leading space.
        space = false;
      }
      continue;
    }
    if (c == L'&') {
      const size_t end = html.find(L';', i);
      // The semicolon must come within nine characters of the '&'. Decimal character references
      // are read with _wtoi.
      if (end != std::wstring_view::npos && end - i < 10) {
        const std::wstring entity = LowerCase(html.substr(i + 1, end - i - 1));
        wchar_t decoded = 0;
        if (entity == L"amp") decoded = L'&';
        else if (entity == L"lt") decoded = L'<';
        else if (entity == L"gt") decoded = L'>';
        else if (entity == L"quot") decoded = L'"';
        else if (entity == L"nbsp") decoded = L' ';
        else if (entity == L"copy") decoded = L'\xA9';
        else if (!entity.empty() && entity[0] == L'#') decoded = static_cast<wchar_t>(_wtoi(entity.c_str() + 1));
        // A zero result leaves the '&' to be copied as ordinary text. This covers an unknown name,
        // or a numeric form that _wtoi reads as 0.
        if (decoded) {
          text += decoded;
          space = false;
          i = end + 1;
          continue;
        }
      }
    }
    // A run of whitespace becomes at most one space, written only before the next visible
    // character. It is never written at the start of the text or of a line.
    if (iswspace(c)) {
      space = true;
    } else {
      if (space && !text.empty() && text.back() != L'\r') text += L' ';
      space = false;
      text += c;
    }
    ++i;
  }
  return text;
}

class RichEditControl : public ControlBase {
public:
  using ControlBase::ControlBase;

  void Build() override {
    const FormObject& o = Source();
    // The HTML viewer is always read-only with a vertical bar, and ignores the authored ScrollBars
    // and ReadOnly.
    const bool html = Kind() == ControlKind::kHtmlViewer;
    DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL;
    style |= html ? WS_VSCROLL : ScrollBarStyle(o);
    if (html || BoolProp(o, L"ReadOnly").value_or(false)) style |= ES_READONLY;
    const DWORD edge =
        EqualsNoCase(TextProp(o, L"BorderStyle").value_or(L""), L"bsNone") ? 0 : WS_EX_CLIENTEDGE;
    CreateControlWindow(RichEditClass(), style, edge, L"");
    // Rich edit sends EN_CHANGE and EN_LINK only for the events in its mask. Without this call,
    // OnCommand and OnNotify would never see them.
    SendMessageW(Window(), EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_LINK);
    // color is resolved through ColorRef, so system colours and the none/default values become
    // real RGB values.
    SendMessageW(Window(), EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorRef(color)));
    maxLength_ = static_cast<int>(IntProp(o, L"MaxLength").value_or(0));
    // Zero is not sent, so the control keeps its own default limit unless MaxLength was authored.
    if (maxLength_) SendMessageW(Window(), EM_EXLIMITTEXT, 0, maxLength_);
    const std::wstring text = AuthoredText();
    // Only the first five characters are tested. RTF is streamed in as UTF-8 bytes, and any other
    // text is set as plain text.
    if (IsRtf(WideToUtf8(text.substr(0, 5)))) StreamIn(WideToUtf8(text), SF_RTF);
    else SetText(text);
  }

  void OnCommand(UINT code) override {
    if (code == EN_CHANGE) FireChange();
  }

  LRESULT OnNotify(NMHDR& header) override {
    // Only a left-button release over link text is handled. The click maps to the first remembered
    // link that contains the start of the reported range. Returning 1 marks the click as handled.
    // Links without a remembered range return 0, including those from authored RTF.
    if (header.code != EN_LINK) return 0;
    const auto& link = reinterpret_cast<ENLINK&>(header);
    if (link.msg != WM_LBUTTONUP) return 0;
    for (const Link& l : links_)
      if (link.chrg.cpMin >= l.start && link.chrg.cpMin < l.end) {
        if (onLinkClick) onLinkClick(*this, l.target);
        return 1;
      }
    return 0;
  }

  // If the file cannot be read, the method returns false and leaves the content and links
  // untouched. links_ is cleared before new content arrives, so old ranges never match new text.
  bool LoadFile(const std::wstring& path) override {
    std::string bytes;
    try {
      bytes = ReadWholeFile(path);
    } catch (const Error&) {
      return false;
    }
    links_.clear();
    if (Kind() == ControlKind::kHtmlViewer) {
      SetText(PageText(DecodeText(bytes), links_));
      // MarkLink selects ranges in the current content, so the page text must be set first.
      for (const Link& l : links_) MarkLink(l);
    } else if (IsRtf(bytes)) {
      StreamIn(bytes, SF_RTF);
    } else {
      SetText(DecodeText(bytes));
    }
    return true;
  }

  std::wstring Text() const override {
    // Rich edit keeps bare "\r" line ends; the layer promises "\r\n".
    std::wstring text = WindowText(Window()), out;
    for (size_t i = 0; i < text.size(); ++i) {
      out += text[i];
      if (text[i] == L'\r' && (i + 1 >= text.size() || text[i + 1] != L'\n')) out += L'\n';
    }
    return out;
  }
  // Both go through Text and SetText, so splitting sees the "\r\n" form.
  std::vector<std::wstring> Items() const override { return SplitLines(Text()); }
  void SetItems(const std::vector<std::wstring>& lines) override { SetText(JoinLines(lines)); }
  int MaxLength() const override { return maxLength_; }
  void SetMaxLength(int length) override {
    maxLength_ = length < 0 ? 0 : length;
    // Negative lengths are stored as 0. A zero length is not passed through; the fixed constant is
    // sent instead.
    SendMessageW(Window(), EM_EXLIMITTEXT, 0, maxLength_ ? maxLength_ : 0x7FFFFFFE);
  }
  bool ReadOnly() const override { return (GetWindowLongPtrW(Window(), GWL_STYLE) & ES_READONLY) != 0; }
  void SetReadOnly(bool readOnly) override { SendMessageW(Window(), EM_SETREADONLY, readOnly, 0); }
  bool HasVerticalScrollBar() const override { return (GetWindowLongPtrW(Window(), GWL_STYLE) & WS_VSCROLL) != 0; }
  void FitScrollBars() override { ShowScrollBar(Window(), SB_VERT, Overflows(Window(), site.Font(font))); }

private:
  void StreamIn(const std::string& bytes, UINT format) {
    // The source lives on the stack. This works because SendMessageW does not return until every
    // ReadStream callback has run. SF_RTF replaces the whole content.
    StreamSource source{&bytes, 0};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, ReadStream};
    SendMessageW(Window(), EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
  }

  void MarkLink(const Link& l) {
    // Applies link, underline and hot-light colour to the selected range. It then collapses the
    // selection to position 0, since ES_NOHIDESEL would otherwise leave the last link highlighted.
    CHARRANGE range{l.start, l.end};
    SendMessageW(Window(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_LINK | CFM_UNDERLINE | CFM_COLOR;
    format.dwEffects = CFE_LINK | CFE_UNDERLINE;
    format.crTextColor = GetSysColor(COLOR_HOTLIGHT);
    SendMessageW(Window(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    CHARRANGE none{0, 0};
    SendMessageW(Window(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
  }

  int maxLength_ = 0;
  // Ranges from the last HTML load, consulted by OnNotify. They stay empty for other kinds.
  std::vector<Link> links_;
};

// ---- The Flash frame: no player, only its framed placeholder text.
class FlashFrameControl : public ControlBase {
public:
  using ControlBase::ControlBase;
  // An empty, centred, bordered static. Nothing is ever loaded into it: LoadFile always reports
  // failure.
  void Build() override { CreateControlWindow(L"STATIC", SS_CENTER | SS_NOTIFY | WS_BORDER, 0, L""); }
  bool LoadFile(const std::wstring&) override { return false; }
};

}  // namespace

// Each factory returns a control that holds its arguments but has no window yet. The window is
// made when Build is called.
std::unique_ptr<ControlBase> MakeLabel(const ControlArgs& a) { return std::make_unique<LabelControl>(a); }
std::unique_ptr<ControlBase> MakeEdit(const ControlArgs& a) { return std::make_unique<EditControl>(a); }
std::unique_ptr<ControlBase> MakeMemo(const ControlArgs& a) { return std::make_unique<MemoControl>(a); }
std::unique_ptr<ControlBase> MakeRichEdit(const ControlArgs& a) { return std::make_unique<RichEditControl>(a); }
std::unique_ptr<ControlBase> MakeFlashFrame(const ControlArgs& a) { return std::make_unique<FlashFrameControl>(a); }

}  // namespace qv::dialogs::detail
