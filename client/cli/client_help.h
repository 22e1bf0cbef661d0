// The client's help prose: the top-level --help, which fits one screen
// (about 40 lines of at most helpWidth columns), the paragraphs a command's
// --help adds below its options, and the word wrapping both use. Pure text,
// no I/O; client_options.cpp hands it to CLI11 (help_formatter.h keeps each
// command's own help within helpWidth too).
#pragma once

#include <cstddef>
#include <string>

// No line of any --help is wider than this.
inline constexpr size_t helpWidth = 100;

// text's words in lines of at most width columns. A line break in text is
// kept; a line that starts with blanks keeps them on each line it wraps
// into; '\1' is a blank the lines do not break at (printed as ' ').
std::string wrapped(const std::string& text, size_t width);

// tarnello-client.exe --help (also `help` and /?).
std::string topHelp();

// The top-level help's paragraph on the exit codes, from exitCodeTexts, in
// lines of at most 90 characters.
std::string exitCodesHelp();

// The last line of every command's --help: where the rules shared by every
// command are.
extern const char commandHelpFooter[];

// pull --help's paragraphs below its options (above commandHelpFooter):
// the pixel formats and their colour tags, and the encoder after --.
extern const char pullHelpText[];

// What pull --help's usage line adds after the NAME.
extern const char pullUsageTail[];
