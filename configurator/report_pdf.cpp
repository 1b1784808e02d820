// The report as PDF, drawn with cairo: A4 pages of text and vector plots.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "configurator/files.h"
#include "configurator/report.h"

namespace vlk::configurator {
namespace {

// A4 page size in points, with a margin of 48 points on every side.
constexpr double kPageWidth = 595.28, kPageHeight = 841.89;  // A4 in points
constexpr double kMargin = 48;
// The same family the HTML style names first, asked of cairo by name, so both documents use the
// same face.
constexpr const char* kFont = "DejaVu Sans";

// cairo's stream callback: each chunk of PDF output is appended to the std::string passed as the
// closure, which is the Pages' `bytes_`. It always reports success.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A cursor down A4 pages. Callers ask Need for room, set a Font, draw with Text at the current
// baseline and move with Down. When the room runs out, Need closes the page with its footer and
// starts the next. Finish must come last to get the bytes; the destructor releases the cairo
// objects either way.
class Pages {
 public:
  explicit Pages(std::string footer) : footer_(std::move(footer)) {
    // The PDF surface writes into `bytes_` through Append as cairo emits it.
    surface_ = cairo_pdf_surface_create_for_stream(Append, &bytes_, kPageWidth, kPageHeight);
    cr_ = cairo_create(surface_);
    // `y_` is the baseline where the next Text is drawn.
    y_ = kMargin;
  }
  ~Pages() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  // The whole document; std::runtime_error when cairo failed.
  std::string Finish() {
    // The last page gets its footer too. Showing it and then finishing the surface flush
    // everything into `bytes_`.
    Footer();
    cairo_show_page(cr_);
    cairo_surface_finish(surface_);
    // cairo keeps an error on the surface once one happens, so this single check after finishing
    // also catches earlier drawing failures.
    if (auto status = cairo_surface_status(surface_); status != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(std::string("the PDF could not be drawn: ") + cairo_status_to_string(status));
    return bytes_;
  }

  // A grey level set equally on all three channels: the default 0.07 is near black, and larger
  // values are lighter.
  void Font(double size, bool bold = false, double grey = 0.07) {
    cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
    cairo_set_source_rgb(cr_, grey, grey, grey);
  }
  // Room for `height` more on this page, else a new page.
  void Need(double height) {
    // Fourteen points above the bottom margin stay clear for the footer. For example, the limit is
    // 841.89 - 48 - 14 = 779.89, so at y 770 a request for 13 starts a new page.
    if (y_ + height > kPageHeight - kMargin - 14) NewPage();
  }
  void Down(double height) { y_ += height; }
  double y() const { return y_; }

  // `text` at x on the current line, cut to `width` (with an ellipsis).
  void Text(double x, const std::string& text, double width = kPageWidth) {
    std::string shown = text;
    // Text that does not fit is shortened one character at a time until it fits with an ellipsis.
    // After each byte is removed, UTF-8 continuation bytes (10xxxxxx) and then a lead byte
    // (11xxxxxx) are dropped, so what remains ends on a whole character.
    if (Width(shown) > width) {
      while (!shown.empty() && Width(shown + "…") > width) {
        shown.pop_back();
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
        if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0xC0) shown.pop_back();
      }
      shown += "…";
    }
    // Drawn at the current baseline `y_`; Text never moves the cursor.
    cairo_move_to(cr_, x, y_);
    cairo_show_text(cr_, shown.c_str());
  }
  // Measured in the font last set through Font, so callers set the font before measuring.
  double Width(const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr_, text.c_str(), &e);
    return e.x_advance;
  }
  // A thin grey line from margin to margin at the current baseline. It changes the source colour,
  // so a Font call must come before the next text.
  void Rule() {
    cairo_set_source_rgb(cr_, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr_, 0.6);
    cairo_move_to(cr_, kMargin, y_);
    cairo_line_to(cr_, kPageWidth - kMargin, y_);
    cairo_stroke(cr_);
  }
  // The raw context for drawing that Pages does not wrap, such as a plot's lines and marks.
  cairo_t* cr() { return cr_; }

 private:
  void Footer() {
    Font(7.5, false, 0.4);
    // For example, "title  -  subject  -  page 2". `page_` starts at 1 and grows with each
    // NewPage.
    const std::string text = fmt::format("{}  -  page {}", footer_, page_);
    // The footer's baseline sits 10 points below the bottom margin line, inside the band that Need
    // keeps clear.
    cairo_move_to(cr_, kMargin, kPageHeight - kMargin + 10);
    cairo_show_text(cr_, text.c_str());
  }
  void NewPage() {
    Footer();
    cairo_show_page(cr_);
    ++page_;
    y_ = kMargin;
  }

  std::string footer_;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  double y_ = 0;
  int page_ = 1;
};

// Asks for 40 points so that a heading does not end a page with nothing under it. It then moves 12
// down, draws the text, rules 4 below it and leaves 13 before the first row.
void Heading(Pages& p, const std::string& text) {
  p.Need(40);
  p.Down(12);
  p.Font(12, true);
  p.Text(kMargin, text);
  p.Down(4);
  p.Rule();
  p.Down(13);
}

// One line per pair: the key in grey, cut at 170 points, and the value from 180 points in, cut at
// the right margin (595.28 - 96 - 180 = 319.28 points wide).
void KeyValues(Pages& p, const std::vector<std::pair<std::string, std::string>>& rows) {
  for (const auto& [k, v] : rows) {
    p.Need(13);
    p.Font(9, false, 0.3);
    p.Text(kMargin, k, 170);
    p.Font(9);
    p.Text(kMargin + 180, v, kPageWidth - 2 * kMargin - 180);
    p.Down(13);
  }
}

// A plot of the table's points in a box `w` by `h` below the current line.
void Plot(Pages& p, const ReportPlot& plot) {
  // The plot takes 320 by 190 points, with 44 on the left for the y labels and 28 at the bottom
  // for the x labels and axis label, leaving a 276 by 162 frame. Asking for all of it keeps a plot
  // on one page.
  constexpr double kW = 320, kH = 190, kLeft = 44, kBottom = 28;
  p.Need(kH + 10);
  cairo_t* cr = p.cr();
  // The frame's top is the current cursor line; the plot hangs below it.
  const double x_org = kMargin + kLeft, y_top = p.y(), width = kW - kLeft, height = kH - kBottom;
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_set_line_width(cr, 0.6);
  cairo_rectangle(cr, x_org, y_top, width, height);
  cairo_stroke(cr);
  p.Font(7.5, false, 0.3);
  if (const auto range = RangeOf(plot)) {
    // Plain names: clang does not let a lambda capture a structured binding.
    const double x0 = range->x0, x1 = range->x1, y0 = range->y0, y1 = range->y1;
    // Maps x0 to the frame's left edge and x1 to its right edge, as in the HTML plot.
    auto px = [&](double x) { return x_org + (x - x0) / (x1 - x0) * width; };
    // Flipped, so y0 is at the frame's bottom. For example, with a range of 0..100, y = 25 lands
    // at y_top + 162 - 40.5 = y_top + 121.5.
    auto py = [&](double y) { return y_top + height - (y - y0) / (y1 - y0) * height; };
    cairo_set_source_rgb(cr, 0.08, 0.4, 0.75);
    cairo_set_line_width(cr, 1.2);
    // One path through the points in table order, stroked once after the loop.
    for (std::size_t i = 0; i < plot.points.size(); ++i) {
      const auto [x, y] = plot.points[i];
      if (i == 0)
        cairo_move_to(cr, px(x), py(y));
      else
        cairo_line_to(cr, px(x), py(y));
    }
    cairo_stroke(cr);
    for (auto [x, y] : plot.points) {
      // A filled disc of radius 1.8 at each point; 6.2832 is about two pi, a full circle.
      cairo_arc(cr, px(x), py(y), 1.8, 0, 6.2832);
      cairo_fill(cr);
    }
    // Font is set again because the line colour is still the current source.
    p.Font(7.5, false, 0.3);
    auto label = [&](double x, double y, const std::string& text) {
      cairo_move_to(cr, x, y);
      cairo_show_text(cr, text.c_str());
    };
    label(x_org, y_top + height + 10, fmt::format("{:g}", x0));
    const std::string right = fmt::format("{:g}", x1);
    // Right-aligned by subtracting the measured width. The y labels below are likewise
    // right-aligned 3 points left of the frame.
    label(x_org + width - p.Width(right), y_top + height + 10, right);
    const std::string low = fmt::format("{:g}", y0), high = fmt::format("{:g}", y1);
    label(x_org - 3 - p.Width(low), y_top + height, low);
    label(x_org - 3 - p.Width(high), y_top + 8, high);
  } else {
    cairo_move_to(cr, x_org + width / 2 - 20, y_top + height / 2);
    cairo_show_text(cr, "no points");
  }
  p.Font(8, false, 0.2);
  cairo_move_to(cr, x_org + width / 2 - p.Width(plot.x_label) / 2, y_top + height + 22);
  cairo_show_text(cr, plot.x_label.c_str());
  cairo_save(cr);
  // The start point lies half the label's width below the frame's middle. After turning -90
  // degrees (1.5708 is about pi/2), the text runs upward, centred on the frame; save and restore
  // undo the turn.
  cairo_move_to(cr, kMargin + 8, y_top + height / 2 + p.Width(plot.y_label) / 2);
  cairo_rotate(cr, -1.5708);
  cairo_show_text(cr, plot.y_label.c_str());
  cairo_restore(cr);
  // The cursor moves past the whole plot box plus 8 points.
  p.Down(kH + 8);
}

}  // namespace

// The whole PDF is drawn in memory first, so a drawing failure throws before the file is touched.
void WriteReportPdf(const Report& r, const std::string& path) {
  WriteFileAtomically(path, ReportPdf(r));
}

// The sections come in the same order as the HTML document.
std::string ReportPdf(const Report& r) {
  std::string bytes;
  {
    // The footer on every page names the report's title and subject.
    Pages p(r.title + "  -  " + r.subject);
    p.Font(15, true);
    p.Down(6);
    p.Text(kMargin, r.title);
    p.Down(16);
    p.Font(10, false, 0.3);
    p.Text(kMargin, r.subject);
    p.Down(8);
    Heading(p, "Identity");
    KeyValues(p, r.identity);
    Heading(p, "Record");
    KeyValues(p, r.made);
    Heading(p, "Status");
    for (const auto& line : r.status) {
      p.Need(13);
      p.Font(9);
      p.Text(kMargin, line, kPageWidth - 2 * kMargin);
      p.Down(13);
    }
    Heading(p, "Parameters");
    for (const auto& sec : r.sections) {
      // Room for the section heading's 4 + 13 points plus a row or two, so a heading does not end
      // a page alone.
      p.Need(34);
      p.Down(4);
      p.Font(10, true);
      p.Text(kMargin, sec.title, kPageWidth - 2 * kMargin);
      p.Down(13);
      for (const auto& row : sec.rows) {
        p.Need(12);
        p.Font(8.5);
        // Four columns from the left margin: label at +6 and value at +162, each 150 wide; unit at
        // +318, 60 wide; and the name at +384 up to the right margin, about 115 points wide.
        p.Text(kMargin + 6, row.label, 150);
        p.Text(kMargin + 162, row.value, 150);
        p.Font(8.5, false, 0.35);
        p.Text(kMargin + 318, row.unit, 60);
        p.Font(7, false, 0.5);
        p.Text(kMargin + 384, row.name, kPageWidth - kMargin - (kMargin + 384));
        p.Down(11.5);
      }
    }
    Heading(p, "Tables");
    for (const auto& plot : r.plots) {
      p.Need(60);
      p.Font(10, true);
      p.Text(kMargin, plot.title);
      p.Down(8);
      Plot(p, plot);
      p.Font(8.5, true, 0.3);
      // The axis labels head the value rows in the same first two columns as the parameter rows.
      p.Text(kMargin + 6, plot.x_label, 150);
      p.Text(kMargin + 162, plot.y_label, 150);
      p.Down(11.5);
      for (const auto& [x, y] : plot.texts) {
        p.Need(12);
        p.Font(8.5);
        p.Text(kMargin + 6, x, 150);
        p.Text(kMargin + 162, y, 150);
        p.Down(11.5);
      }
      p.Down(6);
    }
    // Finish throws if cairo failed; the bytes are copied out before the Pages goes away.
    bytes = p.Finish();
  }
  // cairo and fontconfig keep their font caches for the life of the
  // program; a report is drawn once, so they are given back now (the next
  // report loads them again).
  cairo_debug_reset_static_data();
  // fontconfig's data is released after cairo's, since cairo's static data uses it.
  FcFini();
  return bytes;
}

}  // namespace vlk::configurator
