// Reader and writer of wizard dialog files in the toolkit's textual form
// format. The reader is a small tokenizer and one function per grammar rule;
// it never trusts the file: every count and depth is bounded, and anything
// unexpected becomes a FormError naming the file and the line.
//
// Grammar (keywords in any letter case; blanks and line breaks separate
// tokens and are otherwise ignored):
//
//   form        = object                             (then only blanks)
//   object      = ("object" | "inherited" | "inline") [name ":"] class ["[" integer "]"]
//                 { property | object } "end"
//   property    = identifier "=" value               (identifiers may hold dots: Font.Name)
//   value       = integer | float | identifier | string | set | list | collection | binary
//   integer     = ["-"] digits | ["-"] "$" hexdigits
//   float       = ["-"] digits ["." digits] [("e" | "E") ["+" | "-"] digits] [suffix]
//   string      = piece { piece } { "+" piece { piece } }
//   piece       = "'" { character | "''" } "'" | "#" digits | "#$" hexdigits
//   set         = "[" [ (identifier | integer) { "," (identifier | integer) } ] "]"
//   list        = "(" { value } ")"
//   collection  = "<" { "item" ["[" integer "]"] { property } "end" } ">"
//   binary      = "{" { hexdigit hexdigit } "}"      (blanks and line breaks allowed inside)
//
// Pieces written next to each other without blanks form one string token;
// blanks between strings in a list make separate items.
#include "dialogs/FormTree.h"

#include "common/Files.h"
#include "common/Text.h"

#include <windows.h>

#include <charconv>
#include <limits>
#include <utility>

namespace qv::dialogs {

namespace {

// ---------------------------------------------------------------------------
// Tokenizer

enum class TokenKind { kEndOfText, kIdentifier, kInteger, kFloat, kString, kBinary, kSymbol };

// One lexed token, where only the fields for its kind are filled. spelling is a view into the
// lexer's text, so it is valid only while that text lives. text and bytes own their data because
// escapes and joined pieces differ from the source.
struct Token {
  TokenKind kind = TokenKind::kEndOfText;
  int line = 1;
  std::wstring_view spelling;  // as written (identifiers, numbers, symbols)
  std::wstring text;           // kString: the characters
  int64_t integer = 0;
  double number = 0;
  std::vector<uint8_t> bytes;  // kBinary
};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Returns -1 for a non-hex character. Callers use this both as the loop's stop test and as the
// failure test.
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Non-ASCII letters are allowed: the toolkit accepts them in names.
bool IsIdentifierStart(wchar_t c) {
  // Every code at or above 0x80 counts except the byte-order mark 0xFEFF. A stray mark inside the
  // text is therefore rejected as an unexpected character instead of being read as part of a name.
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || (c >= 0x80 && c != 0xFEFF);
}

// A dot may appear inside an identifier but cannot start one, so Font.Name is read as a single
// identifier.
bool IsIdentifierPart(wchar_t c) { return IsIdentifierStart(c) || IsDigit(c) || c == L'.'; }

// Single-character symbols only. '-' is not among them because it only ever starts a number.
bool IsSymbol(wchar_t c) { return std::wstring_view(L"=:[](),<>+").find(c) != std::wstring_view::npos; }

// A character for an error message: itself when printable, #nnn otherwise.
std::wstring ShowCharacter(wchar_t c) {
  // Visible ASCII is shown quoted. Anything else, including the space, is shown as its decimal
  // code, so a tab gives #9.
  if (c > L' ' && c < 0x7F) return std::wstring(L"'") + c + L"'";
  return L"#" + std::to_wstring(static_cast<unsigned>(c));
}

// Folds only A to Z, so keyword matching does not depend on the locale and non-ASCII letters must
// match exactly.
bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Hands out one token per call to Next and tracks the position and line number. AtChildObject
// copies it by value to look ahead. That works because it holds only a view, two counters and a
// pointer to the file name.
class Lexer {
public:
  Lexer(std::wstring_view text, const std::wstring* file) : text_(text), file_(file) {}

  // Dispatches on the first character after any blanks. The token's line is the line where it
  // starts, so binary data that spans several lines reports its opening line.
  Token Next() {
    SkipBlanks();
    Token token;
    token.line = line_;
    // At the end of the text, every call returns another kEndOfText token, so the parser may call
    // again and see the same kind.
    if (AtEnd()) return token;
    const wchar_t c = text_[pos_];
    if (IsIdentifierStart(c)) return ReadIdentifier(std::move(token));
    if (IsDigit(c) || c == L'-' || c == L'$') return ReadNumber(std::move(token));
    if (c == L'\'' || c == L'#') return ReadString(std::move(token));
    if (c == L'{') return ReadBinary(std::move(token));
    if (IsSymbol(c)) {
      token.kind = TokenKind::kSymbol;
      token.spelling = text_.substr(pos_++, 1);
      return token;
    }
    // Fail throws, so control never reaches the end of the function without a return.
    Fail(line_, L"unexpected character " + ShowCharacter(c));
  }

  int Line() const { return line_; }

  // file_ points at the name the parser holds in a shared pointer, and the parser outlives this
  // lexer.
  [[noreturn]] void Fail(int line, std::wstring_view what) const { throw FormError(*file_, line, what); }

private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  bool At(wchar_t c) const { return pos_ < text_.size() && text_[pos_] == c; }

  // Takes one line break (CR LF, LF or a lone CR) when there is one.
  bool SkipLineBreak() {
    if (At(L'\n')) {
      ++pos_;
    } else if (At(L'\r')) {
      ++pos_;
      if (At(L'\n')) ++pos_;
    } else {
      return false;
    }
    ++line_;
    return true;
  }

  // Control characters other than NUL count as blanks, as the toolkit's
  // own parser treats them; a NUL in a text file is damage.
  void SkipBlanks() {
    while (!AtEnd()) {
      if (SkipLineBreak()) continue;
      const wchar_t c = text_[pos_];
      // Stops at a NUL so that Next rejects it as the unexpected character #0 instead of skipping
      // it.
      if (c == 0 || c > L' ') return;
      ++pos_;
    }
  }

  Token ReadIdentifier(Token token) {
    const size_t start = pos_;
    while (!AtEnd() && IsIdentifierPart(text_[pos_])) ++pos_;
    token.kind = TokenKind::kIdentifier;
    token.spelling = text_.substr(start, pos_ - start);
    return token;
  }

  // Reads decimal integers, floats and $hex integers, each with an optional leading '-'. start
  // includes the '-', so both spelling and the text given to ParseFloat keep the sign.
  Token ReadNumber(Token token) {
    const size_t start = pos_;
    const bool negative = At(L'-');
    if (negative) ++pos_;
    if (At(L'$')) {
      ++pos_;
      uint64_t value = 0;
      int digits = 0;
      for (; !AtEnd() && HexValue(text_[pos_]) >= 0; ++pos_, ++digits) {
        // The check runs before the 17th digit is shifted in. So 16 digits such as
        // $FFFFFFFFFFFFFFFF are accepted, and a 17th digit fails instead of silently losing the
        // high bits.
        if (digits == 16) Fail(line_, L"the hexadecimal number is too long");
        value = value << 4 | static_cast<uint64_t>(HexValue(text_[pos_]));
      }
      if (digits == 0) Fail(line_, L"hexadecimal digits are missing after '$'");
      token.kind = TokenKind::kInteger;
      token.integer = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    } else {
      // After '-' there must be '$' or a digit, so input such as "-x" fails here.
      if (!(pos_ < text_.size() && IsDigit(text_[pos_]))) Fail(line_, L"a number was expected after '-'");
      uint64_t value = 0;
      bool overflow = false;
      for (; !AtEnd() && IsDigit(text_[pos_]); ++pos_) {
        const unsigned digit = static_cast<unsigned>(text_[pos_] - L'0');
        // Overflow is only flagged here, because a float with a huge integer part still parses
        // correctly from its text. Only the integer path below turns the flag into an error.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
      }
      bool isFloat = false;
      if (At(L'.')) {
        isFloat = true;
        ++pos_;
        while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
      }
      if (At(L'e') || At(L'E')) {
        isFloat = true;
        ++pos_;
        if (At(L'+') || At(L'-')) ++pos_;
        if (!(pos_ < text_.size() && IsDigit(text_[pos_]))) Fail(line_, L"the exponent of a number has no digits");
        while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
      }
      if (isFloat) {
        token.kind = TokenKind::kFloat;
        token.number = ParseFloat(text_.substr(start, pos_ - start));
        // Single, currency and date suffixes say how the toolkit stores
        // the number; the value is the same.
        if (!AtEnd() && std::wstring_view(L"sScCdDfF").find(text_[pos_]) != std::wstring_view::npos) ++pos_;
      } else {
        // The negative limit is one larger than the positive one. So -9223372036854775808 is
        // accepted while 9223372036854775808 fails.
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        if (overflow || value > limit)
          Fail(line_, L"the number " + std::wstring(text_.substr(start, pos_ - start)) + L" is out of range");
        token.kind = TokenKind::kInteger;
        // 0 - value is computed in unsigned arithmetic. This maps 2^63 to the minimum int64
        // without any signed overflow.
        token.integer = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
      }
    }
    // Rejects a number that runs straight into letters, digits or a dot. Examples are "12px",
    // "1.2.3", or an integer followed by s, which is a suffix only for floats.
    if (!AtEnd() && IsIdentifierPart(text_[pos_]))
      Fail(line_, L"a number runs into " + ShowCharacter(text_[pos_]));
    token.spelling = text_.substr(start, pos_ - start);
    return token;
  }

  // Narrowing to char is exact because only ASCII digits, sign, dot and e or E reach this span.
  // from_chars reports values beyond double's range, and that becomes the out-of-range error.
  double ParseFloat(std::wstring_view spelling) const {
    std::string narrow(spelling.begin(), spelling.end());  // only ASCII digits, sign, dot, e
    double value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (error != std::errc() || end != narrow.data() + narrow.size())
      Fail(line_, L"the number " + std::wstring(spelling) + L" is out of range");
    return value;
  }

  // Quoted pieces and #nnn pieces written next to each other.
  Token ReadString(Token token) {
    token.kind = TokenKind::kString;
    const size_t start = pos_;
    for (;;) {
      if (At(L'\'')) {
        ++pos_;
        for (;;) {
          const size_t run = pos_;
          while (!AtEnd() && text_[pos_] != L'\'' && text_[pos_] != L'\r' && text_[pos_] != L'\n') ++pos_;
          token.text.append(text_.substr(run, pos_ - run));
          if (!At(L'\'')) Fail(token.line, L"unterminated string");
          ++pos_;
          // A doubled quote stays in the text as one quote. A single quote ends the piece.
          if (!At(L'\'')) break;
          token.text += L'\'';
          ++pos_;
        }
      } else if (At(L'#')) {
        ++pos_;
        uint32_t code = 0;
        int digits = 0;
        if (At(L'$')) {
          ++pos_;
          // The loop stops as soon as the code exceeds 0xFFFF, so a long digit run cannot overflow
          // code. For example, #65536 stops at 65536 and then fails the range check below.
          for (; !AtEnd() && HexValue(text_[pos_]) >= 0 && code <= 0xFFFF; ++pos_, ++digits)
            code = code * 16 + static_cast<uint32_t>(HexValue(text_[pos_]));
        } else {
          for (; !AtEnd() && IsDigit(text_[pos_]) && code <= 0xFFFF; ++pos_, ++digits)
            code = code * 10 + static_cast<uint32_t>(text_[pos_] - L'0');
        }
        if (digits == 0) Fail(line_, L"a character code is missing after '#'");
        if (code > 0xFFFF) Fail(line_, L"a character code after '#' is out of range");
        // Each #code becomes exactly one UTF-16 unit, so a code above 0xFFFF cannot be written
        // this way.
        token.text += static_cast<wchar_t>(code);
      } else {
        break;
      }
    }
    token.spelling = text_.substr(start, pos_ - start);
    return token;
  }

  // Pairs hex digits into bytes and skips spaces, tabs and line breaks, even between the two
  // digits of one byte. For example, {0A 1 B} gives the bytes 0A and 1B.
  Token ReadBinary(Token token) {
    token.kind = TokenKind::kBinary;
    ++pos_;  // {
    int high = -1;
    for (;;) {
      // This error names the opening line. The other errors name the current line.
      if (AtEnd()) Fail(token.line, L"the binary data is not closed with '}'");
      if (SkipLineBreak()) continue;
      const wchar_t c = text_[pos_];
      if (c == L'}') {
        ++pos_;
        break;
      }
      if (c == L' ' || c == L'\t') {
        ++pos_;
        continue;
      }
      const int nibble = HexValue(c);
      if (nibble < 0) Fail(line_, L"the binary data holds " + ShowCharacter(c) + L", which is not a hexadecimal digit");
      if (high < 0) {
        high = nibble;
      } else {
        token.bytes.push_back(static_cast<uint8_t>(high << 4 | nibble));
        high = -1;
      }
      ++pos_;
    }
    if (high >= 0) Fail(line_, L"the binary data has an odd number of hexadecimal digits");
    return token;
  }

  std::wstring_view text_;
  size_t pos_ = 0;
  // Starts at 1 and is advanced only by SkipLineBreak.
  int line_ = 1;
  const std::wstring* file_;
};

// ---------------------------------------------------------------------------
// Parser: one function per rule of the grammar above.

class Parser {
public:
  // file_ is declared before lexer_, so it already exists when the lexer takes its pointer. Every
  // FormValue shares this name, so errors raised later from the tree can still name the file.
  // Advance primes current_ with the first token.
  Parser(std::wstring_view text, std::wstring_view file)
      : file_(std::make_shared<const std::wstring>(file)), lexer_(text, file_.get()) {
    Advance();
  }

  // form = object, then only blanks
  FormObject Form() {
    if (!AtKeyword(L"object") && !AtKeyword(L"inherited") && !AtKeyword(L"inline"))
      Fail(current_.line, L"a form begins with 'object', 'inherited' or 'inline', not " + Describe(current_));
    FormObject form = Object();
    // Text after the root object's final 'end' is an error rather than being ignored.
    if (current_.kind != TokenKind::kEndOfText)
      Fail(current_.line, L"unexpected " + Describe(current_) + L" after the form's final 'end'");
    return form;
  }

private:
  // Counts one level of nesting for as long as a rule runs.
  class Nesting {
  public:
    // Raises the depth on entry and fails once it passes kMaxDepth. The destructor lowers it again
    // even when a nested rule throws. Objects, lists and collections each count one level, so a
    // list inside an object is two levels deep.
    Nesting(Parser& parser, int line) : parser_(parser) {
      if (++parser_.depth_ > kMaxDepth)
        parser_.Fail(line, L"the form nests deeper than " + std::to_wstring(kMaxDepth) + L" levels");
    }
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

  private:
    Parser& parser_;
  };

  [[noreturn]] void Fail(int line, std::wstring_view what) const { lexer_.Fail(line, what); }

  void Advance() { current_ = lexer_.Next(); }

  bool AtSymbol(wchar_t symbol) const {
    // A symbol's spelling is always exactly one character, so [0] is the whole symbol.
    return current_.kind == TokenKind::kSymbol && current_.spelling[0] == symbol;
  }
  bool AtKeyword(std::wstring_view keyword) const {
    return current_.kind == TokenKind::kIdentifier && EqualsAsciiNoCase(current_.spelling, keyword);
  }

  void ExpectSymbol(wchar_t symbol, std::wstring_view after) {
    if (!AtSymbol(symbol))
      Fail(current_.line, std::wstring(L"'") + symbol + L"' was expected " + std::wstring(after) + L", not " +
                              Describe(current_));
    Advance();
  }

  std::wstring_view ExpectIdentifier(std::wstring_view what) {
    if (current_.kind != TokenKind::kIdentifier)
      Fail(current_.line, std::wstring(what) + L" was expected, not " + Describe(current_));
    const std::wstring_view spelling = current_.spelling;
    Advance();
    return spelling;
  }

  // Identifiers and numbers are cut to 64 characters to keep messages short. Strings and binary
  // data are never echoed back.
  static std::wstring Describe(const Token& token) {
    switch (token.kind) {
      case TokenKind::kEndOfText: return L"the end of the text";
      case TokenKind::kIdentifier: return L"'" + std::wstring(token.spelling.substr(0, 64)) + L"'";
      case TokenKind::kInteger:
      case TokenKind::kFloat: return L"the number " + std::wstring(token.spelling.substr(0, 64));
      case TokenKind::kString: return L"a string";
      case TokenKind::kBinary: return L"binary data";
      case TokenKind::kSymbol: return L"'" + std::wstring(token.spelling) + L"'";
    }
    return L"?";
  }

  // Every value, object and item counts against the form's budget, so that
  // a hostile file cannot make the tree far larger than its text.
  void CountValue(int line) {
    // For example, a property whose value is a list of three integers counts four: one for the
    // list and one for each integer.
    if (++values_ > kMaxFormValues)
      Fail(line, L"the form holds more than " + std::to_wstring(kMaxFormValues) + L" values");
  }

  template <typename T>
  void CheckRoom(const std::vector<T>& container, int line, std::wstring_view what) const {
    // The check runs before each push, so a container holds at most kMaxElements entries.
    if (container.size() >= kMaxElements)
      Fail(line, L"more than " + std::to_wstring(kMaxElements) + L" " + std::wstring(what));
  }

  // An object keyword starts a child unless it is the name of a property.
  bool AtChildObject() {
    // current_ is the keyword, and a copy of the lexer reads the token after it without moving the
    // real position. "object = ..." is a property named object, and anything else starts a child
    // object.
    if (!AtKeyword(L"object") && !AtKeyword(L"inherited") && !AtKeyword(L"inline")) return false;
    Lexer ahead = lexer_;
    const Token next = ahead.Next();
    return !(next.kind == TokenKind::kSymbol && next.spelling[0] == L'=');
  }

  // object = ("object" | "inherited" | "inline") [name ":"] class ["[" integer "]"] { property | object } "end"
  FormObject Object() {
    const int line = current_.line;
    Nesting nesting(*this, line);
    CountValue(line);
    FormObject object;
    object.line = line;
    object.kind = AtKeyword(L"inherited") ? FormObject::Kind::kInherited
                  : AtKeyword(L"inline")  ? FormObject::Kind::kInline
                                          : FormObject::Kind::kObject;
    Advance();
    // With "A: B", the first identifier is the name and the second is the class. With a single
    // identifier, that identifier is the class and the name stays empty.
    const std::wstring_view first = ExpectIdentifier(L"an object name or class");
    if (AtSymbol(L':')) {
      Advance();
      object.name = first;
      object.className = ExpectIdentifier(L"the class of the object");
    } else {
      object.className = first;
    }
    // Any of the three object kinds may carry an [n] order index here.
    if (AtSymbol(L'[')) object.position = Position();

    for (;;) {
      // Properties and child objects may interleave in any order, and only 'end' finishes the
      // object.
      if (AtKeyword(L"end")) {
        Advance();
        return object;
      }
      if (current_.kind == TokenKind::kEndOfText)
        Fail(current_.line, L"the text ends inside object " + Title(object) + L" (line " + std::to_wstring(line) +
                                L"): 'end' is missing");
      // Child objects are tested first, because an object keyword is also an identifier and would
      // otherwise be parsed as a property name.
      if (AtChildObject()) {
        CheckRoom(object.children, current_.line, L"objects inside one object");
        object.children.push_back(Object());
      } else if (current_.kind == TokenKind::kIdentifier) {
        CheckRoom(object.properties, current_.line, L"properties in one object");
        object.properties.push_back(Property());
      } else {
        Fail(current_.line, L"a property, an object or 'end' was expected in object " + Title(object) + L", not " +
                                Describe(current_));
      }
    }
  }

  // Uses the name when there is one, otherwise the class, cut to 64 characters for messages.
  static std::wstring Title(const FormObject& object) {
    return (object.name.empty() ? object.className : object.name).substr(0, 64);
  }

  // "[" integer "]" after a class or an item
  int64_t Position() {
    // Called with current_ on '['. Any integer token is accepted, including negative and $hex
    // values.
    Advance();
    if (current_.kind != TokenKind::kInteger)
      Fail(current_.line, L"a position number was expected after '[', not " + Describe(current_));
    const int64_t position = current_.integer;
    Advance();
    ExpectSymbol(L']', L"after the position number");
    return position;
  }

  // property = identifier "=" value
  FormProperty Property() {
    FormProperty property;
    property.line = current_.line;
    property.name = ExpectIdentifier(L"a property name");
    if (!AtSymbol(L'='))
      Fail(current_.line,
           L"'=' was expected after property " + property.name.substr(0, 64) + L", not " + Describe(current_));
    Advance();
    property.value = Value();
    return property;
  }

  // value = integer | float | identifier | string | set | list | collection | binary
  FormValue Value() {
    // 'end' is never a value: seen here, the value itself is missing.
    if (AtKeyword(L"end")) Fail(current_.line, L"a value was expected, not 'end'");
    FormValue value;
    value.line = current_.line;
    value.file = file_;
    CountValue(value.line);
    switch (current_.kind) {
      case TokenKind::kInteger:
        value.type = FormValue::Type::kInteger;
        value.integer = current_.integer;
        Advance();
        return value;
      case TokenKind::kFloat:
        value.type = FormValue::Type::kFloat;
        value.number = current_.number;
        Advance();
        return value;
      case TokenKind::kIdentifier:
        value.type = FormValue::Type::kIdentifier;
        value.text = current_.spelling;
        Advance();
        return value;
      case TokenKind::kString:
        String(value);
        return value;
      case TokenKind::kBinary:
        value.type = FormValue::Type::kBinary;
        // The bytes are moved out of current_, and Advance replaces current_ straight away, so
        // nothing reads the emptied token.
        value.bytes = std::move(current_.bytes);
        Advance();
        return value;
      case TokenKind::kSymbol:
        if (AtSymbol(L'[')) {
          Set(value);
          return value;
        }
        if (AtSymbol(L'(')) {
          List(value);
          return value;
        }
        if (AtSymbol(L'<')) {
          Collection(value);
          return value;
        }
        // Any other symbol, such as ']' or '=', falls through to the failure below.
        break;
      case TokenKind::kEndOfText:
        break;
    }
    Fail(current_.line, L"a value was expected, not " + Describe(current_));
  }

  // string = piece { piece } { "+" piece { piece } }
  void String(FormValue& value) {
    value.type = FormValue::Type::kString;
    value.text = std::move(current_.text);
    Advance();
    // '+' joins pieces that are separated by blanks or line breaks: 'ab' + 'cd' gives abcd.
    // Without '+', blank-separated strings are separate tokens and therefore separate list items.
    while (AtSymbol(L'+')) {
      Advance();
      if (current_.kind != TokenKind::kString)
        Fail(current_.line, L"a string was expected after '+', not " + Describe(current_));
      value.text += current_.text;
      Advance();
    }
  }

  // set = "[" [ (identifier | integer) { "," (identifier | integer) } ] "]"
  void Set(FormValue& value) {
    // Elements keep their spelling, so [1, $10] stores the texts "1" and "$10" rather than
    // numbers. [] is an empty set, and a trailing comma fails because ']' is not an element.
    value.type = FormValue::Type::kSet;
    Advance();
    if (AtSymbol(L']')) {
      Advance();
      return;
    }
    for (;;) {
      if (current_.kind != TokenKind::kIdentifier && current_.kind != TokenKind::kInteger)
        Fail(current_.line, L"a set element was expected, not " + Describe(current_));
      CheckRoom(value.elements, current_.line, L"elements in one set");
      value.elements.emplace_back(current_.spelling);
      Advance();
      if (AtSymbol(L']')) {
        Advance();
        return;
      }
      ExpectSymbol(L',', L"between set elements");
    }
  }

  // list = "(" { value } ")"
  void List(FormValue& value) {
    // Lists nest through Value, so this guard bounds how deep lists can sit inside lists.
    Nesting nesting(*this, value.line);
    value.type = FormValue::Type::kList;
    Advance();
    while (!AtSymbol(L')')) {
      if (current_.kind == TokenKind::kEndOfText)
        Fail(current_.line, L"the text ends inside the list begun on line " + std::to_wstring(value.line));
      CheckRoom(value.list, current_.line, L"items in one list");
      value.list.push_back(Value());
    }
    Advance();
  }

  // collection = "<" { "item" ["[" integer "]"] { property } "end" } ">"
  void Collection(FormValue& value) {
    Nesting nesting(*this, value.line);
    value.type = FormValue::Type::kCollection;
    Advance();
    while (!AtSymbol(L'>')) {
      if (!AtKeyword(L"item"))
        Fail(current_.line, L"'item' or '>' was expected in the collection begun on line " +
                                std::to_wstring(value.line) + L", not " + Describe(current_));
      CheckRoom(value.items, current_.line, L"items in one collection");
      CountValue(current_.line);
      Advance();
      // The index is read and discarded.
      if (AtSymbol(L'[')) Position();  // the item's order, implied by its place
      // The reference stays valid because nothing else is added to items until this item's 'end'
      // is reached.
      FormItem& item = value.items.emplace_back();
      while (!AtKeyword(L"end")) {
        if (current_.kind != TokenKind::kIdentifier)
          Fail(current_.line, L"a property or 'end' was expected in a collection item, not " + Describe(current_));
        CheckRoom(item.properties, current_.line, L"properties in one collection item");
        item.properties.push_back(Property());
      }
      // Consumes the item's 'end'.
      Advance();
    }
    // Consumes the closing '>'.
    Advance();
  }

  std::shared_ptr<const std::wstring> file_;
  Lexer lexer_;
  Token current_;
  // Current nesting level, kept by Nesting.
  int depth_ = 0;
  // Counts values, objects and collection items across the whole form, and is never reset.
  size_t values_ = 0;
};

// ---------------------------------------------------------------------------
// File decoding

std::wstring DecodeFormFile(const std::string& bytes, const std::wstring& path) {
  std::string_view data(bytes);
  // A file that starts with the binary signature is refused, with a message asking for it to be
  // saved as text.
  if (data.size() >= 4 && data.substr(0, 4) == "TPF0")
    throw FormError(path, 1, L"the form is in the toolkit's binary format; save it as text");
  // UTF-16 little-endian with its byte-order mark. Each pair of bytes is one unit, low byte first,
  // and an odd final byte is not read.
  if (data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0xFF && static_cast<uint8_t>(data[1]) == 0xFE) {
    data.remove_prefix(2);
    std::wstring text(data.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<wchar_t>(static_cast<uint8_t>(data[2 * i]) | static_cast<uint8_t>(data[2 * i + 1]) << 8);
    return text;
  }
  // A UTF-8 byte-order mark is dropped. Text with or without it then goes to the decoders below.
  if (data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  if (data.empty()) return {};
  const int length = static_cast<int>(data.size());
  // Strict UTF-8 is tried first, so invalid sequences make that attempt fail. Code page 1252 is
  // then tried without the strict flag.
  for (const UINT codePage : {static_cast<UINT>(CP_UTF8), 1252u}) {
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int size = MultiByteToWideChar(codePage, flags, data.data(), length, nullptr, 0);
    // A size of zero or less means this code page failed, so the next one is tried.
    if (size <= 0) continue;
    std::wstring text(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(codePage, flags, data.data(), length, text.data(), size) == size) return text;
  }
  throw Error(L"Cannot decode the text of " + path);
}

// ---------------------------------------------------------------------------
// Writer

class Writer {
public:
  std::wstring Take() { return std::move(out_); }

  // Lines end in CR LF and each level indents two more spaces. Properties are written before
  // children whatever their order in the source.
  void Object(const FormObject& object, int indent) {
    Indent(indent);
    out_ += object.kind == FormObject::Kind::kInherited ? L"inherited "
            : object.kind == FormObject::Kind::kInline  ? L"inline "
                                                        : L"object ";
    if (!object.name.empty()) out_ += object.name + L": ";
    out_ += object.className;
    // Only objects that had an [n] index get it written back.
    if (object.position) out_ += L" [" + std::to_wstring(*object.position) + L"]";
    out_ += L"\r\n";
    for (const auto& property : object.properties) Property(property, indent + 2);
    for (const auto& child : object.children) Object(child, indent + 2);
    Indent(indent);
    out_ += L"end\r\n";
  }

private:
  void Indent(int indent) { out_.append(static_cast<size_t>(indent), L' '); }

  void Property(const FormProperty& property, int indent) {
    Indent(indent);
    out_ += property.name + L" = ";
    Value(property.value, indent);
    out_ += L"\r\n";
  }

  // Writes the value from the current column; continuation lines are
  // indented one level below `indent`.
  void Value(const FormValue& value, int indent) {
    switch (value.type) {
      case FormValue::Type::kInteger: out_ += std::to_wstring(value.integer); return;
      case FormValue::Type::kFloat: Float(value.number); return;
      case FormValue::Type::kIdentifier: out_ += value.text; return;
      case FormValue::Type::kString: String(value.text); return;
      case FormValue::Type::kSet:
        out_ += L'[';
        // Set elements are written back exactly as spelled, joined by ", ".
        for (size_t i = 0; i < value.elements.size(); ++i) out_ += (i ? L", " : L"") + value.elements[i];
        out_ += L']';
        return;
      case FormValue::Type::kList:
        // Each list item goes on its own line, so strings that were separate items read back as
        // separate items.
        out_ += L'(';
        for (const auto& item : value.list) {
          out_ += L"\r\n";
          Indent(indent + 2);
          Value(item, indent + 2);
        }
        out_ += L')';
        return;
      case FormValue::Type::kCollection:
        out_ += L'<';
        // Item indices are not written, and items come back in the same order.
        for (const auto& item : value.items) {
          out_ += L"\r\n";
          Indent(indent + 2);
          out_ += L"item\r\n";
          for (const auto& property : item.properties) Property(property, indent + 4);
          Indent(indent + 2);
          out_ += L"end";
        }
        out_ += L'>';
        return;
      case FormValue::Type::kBinary: Binary(value.bytes, indent); return;
    }
  }

  // The shortest text that reads back as the same double, always with a
  // dot or an exponent so that it reads back as a float.
  void Float(double number) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), number);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) {
      // to_chars gives "3" for 3.0, which becomes "3.0" here. inf and nan have no spelling in a
      // form and are written as 0.0.
      if (text.find_first_not_of("-0123456789") != std::string::npos) text = "0";  // inf, nan: not in a form
      text += ".0";
    }
    out_.append(text.begin(), text.end());
  }

  // Runs of printable ASCII go inside quotes, and other characters become decimal #codes between
  // them. For example, a, tab, b becomes 'a'#9'b', and the reader joins the adjacent pieces back
  // into one string.
  void String(const std::wstring& text) {
    if (text.empty()) {
      out_ += L"''";
      return;
    }
    bool quoted = false;
    for (const wchar_t c : text) {
      const bool printable = c >= L' ' && c < 0x7F;
      if (printable != quoted) {
        out_ += L'\'';
        quoted = printable;
      }
      if (!printable)
        out_ += L"#" + std::to_wstring(static_cast<unsigned>(c));
      else if (c == L'\'')
        out_ += L"''";
      else
        out_ += c;
    }
    if (quoted) out_ += L'\'';
  }

  // Writes 32 bytes, or 64 hex digits, per line, indented one level below the property. The first
  // byte also starts a new line, and no bytes give {}.
  void Binary(const std::vector<uint8_t>& bytes, int indent) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    out_ += L'{';
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i % 32 == 0) {
        out_ += L"\r\n";
        Indent(indent + 2);
      }
      out_ += kDigits[bytes[i] >> 4];
      out_ += kDigits[bytes[i] & 15];
    }
    out_ += L'}';
  }

  std::wstring out_;
};

const wchar_t* TypeName(FormValue::Type type) {
  switch (type) {
    case FormValue::Type::kInteger: return L"an integer";
    case FormValue::Type::kFloat: return L"a floating-point number";
    case FormValue::Type::kIdentifier: return L"an identifier";
    case FormValue::Type::kString: return L"a string";
    case FormValue::Type::kSet: return L"a set";
    case FormValue::Type::kList: return L"a list";
    case FormValue::Type::kCollection: return L"a collection";
    case FormValue::Type::kBinary: return L"binary data";
  }
  return L"a value";
}

[[noreturn]] void WrongType(const FormValue& value, std::wstring_view expected) {
  // A value built outside the reader may have no file, and the message then starts with an empty
  // name.
  throw FormError(value.file ? *value.file : std::wstring(), value.line,
                  std::wstring(expected) + L" was expected, not " + TypeName(value.type));
}

}  // namespace

// ---------------------------------------------------------------------------
// The tree's conveniences

int64_t FormValue::AsInteger() const {
  if (type != Type::kInteger) WrongType(*this, L"an integer");
  return integer;
}

std::wstring FormValue::AsText() const {
  // Identifiers pass as text too, so an unquoted word can be read where a string is expected.
  if (type != Type::kString && type != Type::kIdentifier) WrongType(*this, L"a string");
  return text;
}

bool FormValue::AsBool() const {
  // Accepts only the identifiers True and False, in any ASCII case. The integers 0 and 1 are
  // rejected.
  if (type == Type::kIdentifier) {
    if (EqualsAsciiNoCase(text, L"True")) return true;
    if (EqualsAsciiNoCase(text, L"False")) return false;
  }
  WrongType(*this, L"True or False");
}

const FormValue* FormObject::Find(std::wstring_view propertyName) const {
  // Searches from the back, so when a property appears twice the last one wins.
  for (auto it = properties.rbegin(); it != properties.rend(); ++it)
    if (EqualsNoCase(it->name, propertyName)) return &it->value;
  return nullptr;
}

// The message reads "file(line): what", and the line is also kept on its own.
FormError::FormError(std::wstring_view file, int line, std::wstring_view what)
    : Error(std::wstring(file) + L"(" + std::to_wstring(line) + L"): " + std::wstring(what)), line_(line) {}

FormObject ReadForm(std::wstring_view text, std::wstring_view file) {
  // The limit counts characters here and bytes in ReadFormFile. A leading byte-order mark is
  // dropped because the lexer would reject it.
  if (text.size() > kMaxFormBytes)
    throw FormError(file, 1, L"the form is larger than " + std::to_wstring(kMaxFormBytes >> 20) + L" MB");
  if (!text.empty() && text.front() == 0xFEFF) text.remove_prefix(1);
  return Parser(text, file).Form();
}

FormObject ReadFormFile(const std::wstring& path) {
  const auto tooLarge = [&] {
    return FormError(path, 1, L"the form file is larger than " + std::to_wstring(kMaxFormBytes >> 20) + L" MB");
  };
  // The size is checked before reading, so an oversized file is never loaded. It is checked again
  // after reading.
  if (FileSize(path) > kMaxFormBytes) throw tooLarge();
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() > kMaxFormBytes) throw tooLarge();  // grew since we looked
  return ReadForm(DecodeFormFile(bytes, path), path);
}

// Writes the root with no indent, and each nested level adds two spaces.
std::wstring WriteForm(const FormObject& form) {
  Writer writer;
  writer.Object(form, 0);
  return writer.Take();
}

}  // namespace qv::dialogs
