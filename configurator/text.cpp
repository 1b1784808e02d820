/*
 * Text helpers shared by the configurator. They split description strings that carry several
 * languages behind "|xx|" tags and pick one language, fold text onto one line, and format numbers
 * by a description's printf-style format. They also measure and lay out terminal text and draw
 * ANSI styling, sparklines and a progress bar. Split is the one parser behind PickLanguage,
 * Languages and AllParts. DisplayWidth skips escape sequences, which lets TextTable align cells
 * that Style has coloured, and Style::For decides once per stream whether those colours are used.
 */
#include "configurator/text.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace vlk::configurator {
namespace {

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

// A language tag "|xx|" starts at `i`.
bool TagAt(std::string_view s, std::size_t i) {
  // Two lowercase letters between bars, as in "|de|"; "|DE|" and "|d|" are ordinary text.
  return i + 4 <= s.size() && s[i] == '|' && IsLower(s[i + 1]) && IsLower(s[i + 2]) && s[i + 3] == '|';
}

struct Part {
  std::string lang;  // "" for the default text
  std::string_view text;
};

// Text before the first tag becomes a part with an empty language. A tag with nothing after it
// still gives a part, but empty untagged text gives none. "abc|de|xyz" gives {"", "abc"} and
// {"de", "xyz"}; "|de|" gives {"de", ""}.
std::vector<Part> Split(std::string_view s) {
  std::vector<Part> parts;
  std::string lang;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!TagAt(s, i)) continue;
    if (i > start || !lang.empty()) parts.push_back({lang, s.substr(start, i - start)});
    lang = std::string(s.substr(i + 1, 2));
    // Skips past the tag; the loop's ++i then lands on the first character after it.
    i += 3;
    start = i + 1;
  }
  if (start < s.size() || !lang.empty()) parts.push_back({lang, s.substr(start)});
  return parts;
}

std::string TrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Only a-z are raised. The note is set only when something changed, and limit only adds to its
// wording: the text is not cut to it.
PackedAsciiText AsPackedAscii(std::string_view label, std::string_view typed, std::optional<int> limit) {
  PackedAsciiText r{std::string(typed), {}};
  for (auto& c : r.text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (r.text != typed)
    r.note = std::string(label) + " holds upper case only: '" + std::string(typed) + "' is taken as '" + r.text + "'" +
             (limit ? " (at most " + std::to_string(*limit) + " characters)" : std::string());
  return r;
}

std::string PickLanguage(std::string_view text, std::string_view lang) {
  const auto parts = Split(text);
  if (parts.empty()) return {};
  // Order of choice: the requested language, then English, then untagged text, then the first
  // part. Asking for "fr" in "|en|Level|de|Pegel" gives "Level".
  for (std::string_view want : {lang, std::string_view("en")})
    for (const auto& p : parts)
      if (!p.lang.empty() && p.lang == want) return TrimEnd(p.text);
  for (const auto& p : parts)
    if (p.lang.empty()) return TrimEnd(p.text);
  return TrimEnd(parts.front().text);
}

std::vector<std::string> Languages(std::string_view text) {
  std::vector<std::string> out;
  // Untagged text shows as an empty language, in the same order as AllParts.
  for (const auto& p : Split(text)) out.push_back(p.lang);
  return out;
}

std::vector<std::string> AllParts(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& p : Split(text)) out.push_back(TrimEnd(p.text));
  return out;
}

// Runs of blanks and line breaks become one space. A blank is written only before a following
// character, so leading and trailing runs vanish: " a \n b " gives "a b".
std::string OneLine(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

bool IsLanguageCode(std::string_view lang) {
  return lang.size() == 2 && IsLower(lang[0]) && IsLower(lang[1]);
}

namespace {

// A format of the description split into printf pieces; nothing for one
// that is not of the known form.
struct NumberFormat {
  std::string flags_width_precision;  // "08.3", "5", ""
  char conversion = 'G';
};

// Takes an optional '%', digits with at most one point, and a final f, i, d, u, G, g, e or E.
// "%8.3f" gives "8.3" and 'f'; "%-5d" and "%.123f" give nothing.
std::optional<NumberFormat> ParseFormat(std::string_view f) {
  if (!f.empty() && f.front() == '%') f.remove_prefix(1);
  if (f.empty()) return std::nullopt;
  NumberFormat out;
  out.conversion = f.back();
  f.remove_suffix(1);
  if (std::string_view("fiduGgeE").find(out.conversion) == std::string_view::npos) return std::nullopt;
  // digits, at most one point, at most two digits after it: no flags other
  // than a leading zero, nothing a printf could misread.
  std::size_t points = 0, digits_after = 0;
  for (char c : f) {
    if (c == '.') {
      ++points;
    } else if (c >= '0' && c <= '9') {
      if (points) ++digits_after;
    } else {
      return std::nullopt;
    }
  }
  if (points > 1 || digits_after > 2 || f.size() > 6) return std::nullopt;
  out.flags_width_precision = std::string(f);
  return out;
}

std::string TrimStart(std::string s) {
  auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace

// std::to_chars without a precision writes the shortest text that reads back as the same double.
// If it fails, fmt formats the value instead.
std::string ShortNumber(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

double ShortestFloat(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 3.4028234663852886e38) return value;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value));
  if (ec != std::errc()) return value;
  double out = value;
  std::from_chars(buf, end, out);
  return out;
}

// Strings pass through as they are, a value that is not a number gives "", and an unknown format
// falls back to plain %G.
std::string FormatNumber(const host::Variant& value, std::string_view format) {
  if (const auto* s = value.as_string()) return *s;
  auto number = value.as_double();
  if (!number) return {};
  auto f = ParseFormat(format);
  if (!f) f = NumberFormat{};
  char buf[128];
  const std::string spec = "%" + f->flags_width_precision;
  switch (f->conversion) {
    case 'i':
    case 'd':
    case 'u': {
      // Whole numbers; a real shown in an integer format is rounded.
      const double rounded = std::nearbyint(*number);
      // Past about ±9.2e18 a long long cannot hold the value, so the shortest form is shown
      // instead.
      if (!std::isfinite(rounded) || std::fabs(rounded) > 9.2e18) return ShortNumber(*number);
      // Every integer conversion prints as %lld with the format's width: 2.6 with "%3d" gives "
      // 3", trimmed to "3".
      std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(rounded));
      return TrimStart(buf);
    }
    case 'G':
    case 'g':
      // A whole number held as an integer is shown whole (a serial number
      // of eight digits, not 1.23457E+07).
      if (value.is_integer()) return std::to_string(*value.as_int());
      [[fallthrough]];
    default: {
      // Leading blanks from a width are trimmed, so width matters only through zero padding:
      // "%08.3f" of 1.5 gives "0001.500".
      std::snprintf(buf, sizeof buf, (spec + f->conversion).c_str(), *number);
      return TrimStart(buf);
    }
  }
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes; an ESC [ sequence up to its
// final byte counts nothing. "\033[31mab\033[0m" has width 2.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      // An escape sequence: up to its final letter.
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    if ((c & 0xC0) != 0x80) ++width;
  }
  return width;
}

// Colour needs a terminal, NO_COLOR unset or empty, and TERM other than "dumb". The terminal flag
// alone decides whether ProgressBar draws.
Style Style::For(std::FILE* stream) {
  Style s;
  s.terminal = ::isatty(fileno(stream)) == 1;
  const char* term = std::getenv("TERM");
  const char* no_colour = std::getenv("NO_COLOR");
  s.colour = s.terminal && (no_colour == nullptr || *no_colour == '\0') &&
             !(term != nullptr && std::string_view(term) == "dumb");
  return s;
}

namespace {
// Empty text is never wrapped, so empty cells get no escape codes.
std::string Wrap(bool on, const char* code, std::string_view s) {
  if (!on || s.empty()) return std::string(s);
  return std::string("\033[") + code + "m" + std::string(s) + "\033[0m";
}
}  // namespace

std::string Style::Bold(std::string_view s) const {
  return Wrap(colour, "1", s);
}
std::string Style::Dim(std::string_view s) const {
  return Wrap(colour, "2", s);
}
std::string Style::Green(std::string_view s) const {
  return Wrap(colour, "32", s);
}
std::string Style::Yellow(std::string_view s) const {
  return Wrap(colour, "33", s);
}
std::string Style::Red(std::string_view s) const {
  return Wrap(colour, "31", s);
}

void TextTable::Add(std::vector<std::string> cells) {
  rows_.push_back(std::move(cells));
}

// Each column is as wide as its widest cell over all rows, and each cell is padded to that width
// plus two spaces, except a row's last non-empty cell.
void TextTable::Print(std::ostream& out, std::size_t indent) const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_)
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
  for (const auto& row : rows_) {
    std::string line(indent, ' ');
    // Trailing empty cells leave no blanks behind.
    std::size_t last = row.size();
    while (last > 0 && row[last - 1].empty()) --last;
    for (std::size_t i = 0; i < last; ++i) {
      line += row[i];
      if (i + 1 < last) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    out << line << '\n';
  }
}

// Scales finite values linearly between their minimum and maximum onto eight levels, and each
// non-finite value becomes a space. When all values are equal, the middle level 3 is used. {0, 5,
// 10} gives levels 0, round(3.5)=4 and 7.
std::string Sparkline(const std::vector<double>& values) {
  static const char* const kBlocks[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  double lo = 0, hi = 0;
  bool any = false;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
  std::string out;
  for (double v : values) {
    if (!std::isfinite(v)) {
      out += ' ';
      continue;
    }
    std::size_t level = 3;
    if (hi > lo) level = static_cast<std::size_t>(std::lround((v - lo) / (hi - lo) * 7.0));
    out += kBlocks[std::min<std::size_t>(level, 7)];
  }
  return out;
}

// Redraws one line in place: carriage return and erase-line, then a 32-mark bar with the count,
// then the text folded by OneLine. With total 0 only the text is shown; 8 of 32 fills 8 marks.
void ProgressBar::Show(std::size_t done, std::size_t total, std::string_view text) {
  if (!style_.terminal) return;
  constexpr std::size_t kWidth = 32;
  std::string line = "\r\033[K";
  if (total > 0) {
    // A done beyond total still fills no more than the whole bar.
    const std::size_t filled = std::min(kWidth, done * kWidth / total);
    line += "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
    line += fmt::format("{:>2}/{} ", std::min(done, total), total);
  }
  line += OneLine(text);
  out_ << line << std::flush;
  shown_ = true;
}

// Erases only when Show has drawn since the last Clear.
void ProgressBar::Clear() {
  if (!shown_) return;
  out_ << "\r\033[K" << std::flush;
  shown_ = false;
}

}  // namespace vlk::configurator
