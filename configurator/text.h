// Text for people: the language part of a multilingual text, numbers in a
// variable's display format, and what a terminal can do beyond plain lines
// (colour, a progress bar redrawn in place, aligned columns, sparklines).
//
// Everything a terminal gets extra is switched off when the stream is no
// terminal, so that piped output stays plain.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/variant.h"

namespace vlk::configurator {

// A text for a packed-ASCII field, which holds no lower case: its letters
// taken as upper case, as handheld configurators do. `note` says so when
// that changed the text ("tag no. holds upper case only: 'lt-7' is taken as
// 'LT-7' (at most 8 characters)"), and is empty otherwise.
struct PackedAsciiText {
  std::string text, note;
};
PackedAsciiText AsPackedAscii(std::string_view label, std::string_view typed, std::optional<int> limit);

// The part of a multilingual text ("Lvl|fr|Niveau|de|Füllstand") for the
// two-letter language `lang`: that language's part, else the English part,
// else the default text (before the first tag), else the first part there
// is. Trailing blanks are dropped.
std::string PickLanguage(std::string_view text, std::string_view lang);

// The languages a multilingual text has parts for, in order ("" for the
// default text when there is one).
std::vector<std::string> Languages(std::string_view text);

// Every part of a multilingual text (default text first), trailing blanks
// dropped; for matching what a user typed against any language.
std::vector<std::string> AllParts(std::string_view text);

// Line breaks and runs of blanks folded into single blanks.
std::string OneLine(std::string_view text);

// Whether `lang` is a language code as the texts use them (two lower-case
// letters).
bool IsLanguageCode(std::string_view lang);

// A number in a display or edit format of the description: a printf-style
// conversion without the percent sign ("8.3f", "5u", "4i", "01u") or "%G".
// Leading blanks of the width are dropped. A format that is none of these
// falls back to "%G"; a value that is no number is written as it is.
std::string FormatNumber(const host::Variant& value, std::string_view format);

// Shortest decimal text of a number that reads back as the same value
// (1.5, 0.1, 123456, -2e-07).
std::string ShortNumber(double value);

// The same for a value that travels as a single-precision float: the
// shortest text that gives back the same float (0.3, not 0.30000001192092896).
double ShortestFloat(double value);

// Columns of display width (code points, escape sequences not counted).
std::size_t DisplayWidth(std::string_view text);

// What an output stream can show.
struct Style {
  bool terminal = false;  // a terminal: progress bars, redrawing
  bool colour = false;    // ANSI colours (a terminal, NO_COLOR unset, TERM not "dumb")

  // For standard output or standard error.
  static Style For(std::FILE* stream);

  std::string Bold(std::string_view s) const;
  std::string Dim(std::string_view s) const;
  std::string Green(std::string_view s) const;
  std::string Yellow(std::string_view s) const;
  std::string Red(std::string_view s) const;
};

// Rows of cells printed with every column padded to its widest cell (the
// last column is not padded).
class TextTable {
 public:
  void Add(std::vector<std::string> cells);
  bool empty() const { return rows_.empty(); }
  // Each row on a line of its own, `indent` blanks first, two blanks
  // between columns.
  void Print(std::ostream& out, std::size_t indent = 0) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

// "▁▂▄█" for the values, lowest to highest; all the same height when they
// do not differ.
std::string Sparkline(const std::vector<double>& values);

// A progress bar on one line of a terminal, redrawn in place; nothing at all
// on a stream that is no terminal.
class ProgressBar {
 public:
  ProgressBar(std::ostream& out, Style style) : out_(out), style_(style) {}
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `done` of `total` (0 total: no bar, the text alone) and what happens.
  void Show(std::size_t done, std::size_t total, std::string_view text);
  // Removes the bar from the line, so that ordinary lines follow.
  void Clear();

 private:
  std::ostream& out_;
  Style style_;
  bool shown_ = false;
};

}  // namespace vlk::configurator
