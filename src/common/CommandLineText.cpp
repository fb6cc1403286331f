/*
 * Builds the command lines the engine passes to programs it starts, and reads them back.
 * QuoteArgument quotes only when NeedsQuotes asks for it and otherwise leaves the argument as is,
 * while QuoteAlways does the backslash and quote escaping. QuoteProgram wraps the path with no
 * escapes, and the BuildCommandLine overloads and ProgramWithTail put these pieces together.
 * SplitCommandLine reverses the quoting with the same rules.
 */
#include "common/CommandLineText.h"

#include <windows.h>

#include "common/Error.h"

namespace qv {
namespace {

bool NeedsQuotes(std::wstring_view argument) {
  return argument.empty() || argument.find_first_of(L" \t\r\n\v\"") != std::wstring_view::npos;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

// Example: a\"b becomes "a\\\"b", because the one backslash before the quote grows to 2*1+1 = 3.
std::wstring QuoteAlways(std::wstring_view argument) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring QuoteArgument(std::wstring_view argument) {
  if (!NeedsQuotes(argument)) return std::wstring(argument);
  return QuoteAlways(argument);
}

std::wstring QuoteProgram(std::wstring_view path) {
  // A program name is read without escapes, so a quote inside it cannot be written at all.
  if (path.find(L'"') != std::wstring_view::npos)
    throw Error(L"A program path cannot hold a double quote: " + std::wstring(path), ERROR_INVALID_NAME);
  return L"\"" + std::wstring(path) + L"\"";
}

std::wstring BuildCommandLine(std::wstring_view program, const std::vector<std::wstring>& arguments) {
  std::wstring line = QuoteProgram(program);
  for (const auto& argument : arguments) line += L" " + QuoteArgument(argument);
  return line;
}

std::wstring BuildCommandLine(std::wstring_view program, std::initializer_list<std::wstring_view> arguments) {
  std::wstring line = QuoteProgram(program);
  for (const auto argument : arguments) line += L" " + QuoteArgument(argument);
  return line;
}

std::wstring ProgramWithTail(std::wstring_view program, std::wstring_view tail) {
  std::wstring line = QuoteProgram(program);
  if (!tail.empty()) line += L" " + std::wstring(tail);
  return line;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  size_t i = 0;
  // The program name: quoted up to the next quote, or up to the next blank.
  if (i < line.size() && line[i] == L'"') {
    const size_t close = line.find(L'"', i + 1);
    // An unclosed quote makes the whole rest of the line the program name, which leaves no
    // arguments.
    i = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !IsBlank(line[i])) ++i;
  }
  std::vector<std::wstring> arguments;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring argument;
    bool quoted = false;
    // A blank ends the argument only outside a quoted run.
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        argument.append(backslashes / 2, L'\\');
        // An odd count means the last backslash escapes the quote: \\\" yields one backslash and a
        // literal quote.
        if (backslashes % 2) {
          argument += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          argument += L'"';  // "" inside a quoted run is a literal quote
          ++i;
        } else {
          // An even count means the quote opens or closes a run and is not kept.
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, L'\\');
        // Backslashes with no quote after them are literal; a blank outside quotes is left to end
        // the argument.
        if (i < line.size() && (quoted || !IsBlank(line[i]))) argument += line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace qv
