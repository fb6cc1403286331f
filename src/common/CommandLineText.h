// Command lines the engine writes for the programs it starts (the user's
// programs, registrars, framework tools, the resume value of a restart).
//
// A Windows program splits its command line itself; the rules every C and
// C++ runtime follows (and CommandLineToArgvW) are: arguments are separated
// by blanks, a double quote opens and closes a quoted run, 2n backslashes
// before a quote stand for n backslashes and 2n+1 for n and a literal quote.
// Program names are read differently: up to the next blank, or between the
// first two quotes, with no escapes at all.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One argument as it must be written so that the program reads back exactly
// `argument`: unchanged when it has no blank, tab, line break or quote and is
// not empty; otherwise quoted, with backslashes doubled before a quote and
// before the closing quote.
std::wstring QuoteArgument(std::wstring_view argument);

// The same escaping, always quoted (values that are quoted whatever they hold,
// so that a reader never has to guess).
std::wstring QuoteAlways(std::wstring_view argument);

// A program path as the first item of a command line: always quoted, since a
// path with a blank would otherwise start a different program. A path that
// holds a double quote cannot be written at all and is refused with an
// invalid-name error.
std::wstring QuoteProgram(std::wstring_view path);

// A program followed by its arguments, each quoted as needed.
std::wstring BuildCommandLine(std::wstring_view program, const std::vector<std::wstring>& arguments);
std::wstring BuildCommandLine(std::wstring_view program, std::initializer_list<std::wstring_view> arguments);

// A program followed by an argument text the author wrote already as it is
// to be passed (kept as written, after one blank).
std::wstring ProgramWithTail(std::wstring_view program, std::wstring_view tail);

// The arguments a command line holds after the program name, read with the
// rules above (the inverse of the quoting, for tests and for programs that
// must read a command line they were given).
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);

}  // namespace qv
