/*
 * Builds a printable device record from a session and renders it as one self-contained HTML page.
 * BuildReport fills the Report model in one of two ways. Online, it reads each table through its
 * read method, walks the online print menu and reads the status from the device. Offline, it walks
 * the offline root menu with a data set's values already in the session. ReportHtml turns that
 * model into markup, with Escape for every text and Svg for each plot. RangeOf is shared with the
 * PDF drawing, so both documents scale their axes the same way, and NameFromTag derives a file
 * name from the tag and a UTC time.
 */
#include "configurator/report.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "configurator/menu_view.h"
#include "configurator/messages.h"
#include "configurator/status.h"
#include "configurator/tables.h"

#ifndef VLK_DDHOST_VERSION
// The fallback when the build defines no version: the record's "made by" row then ends in "0".
#define VLK_DDHOST_VERSION "0"
#endif

namespace vlk::configurator {
namespace {

// Menu by menu, depth first: each menu's variables as one section titled by
// its path of labels.
void Collect(Session& s, const MenuNode& node, const std::string& path, Report& r) {
  // The title grows with the path of labels. For example, path "Setup" and label "Output" give
  // "Setup / Output", and at the root an empty path with label "Device" gives "Device". A menu
  // with no label keeps its parent's path, so its variables appear under the parent's title.
  const std::string title = node.label.empty() ? path : (path.empty() ? node.label : path + " / " + node.label);
  ReportSection section{title, node.name, {}};
  for (const auto& e : node.entries) {
    // Only variables become rows; methods and other entries are skipped, and submenus are handled
    // after this loop.
    if (e.kind != host::ItemKind::Variable) continue;
    // The view is described without a value; the value shown is the menu entry's own, so nothing
    // is read from the device again here.
    auto v = s.Describe(e.name, false);
    // An entry without a value still gets a row with its label and name, with empty value and unit
    // cells.
    ReportRow row{e.label, e.has_value ? s.ValueText(v, e.value) : std::string(), e.has_value ? v.unit : "", e.name};
    section.rows.push_back(std::move(row));
  }
  // A menu with no variable rows adds no section, but its submenus are still walked below,
  // carrying its title in their path.
  if (!section.rows.empty()) r.sections.push_back(std::move(section));
  // Submenus come after the menu's own section, so the order is depth first with each parent
  // before its children.
  for (const auto& e : node.entries)
    if (e.kind == host::ItemKind::Menu) Collect(s, e, title, r);
}

// Zero-padded upper-case hex with a 0x prefix. For example, v = 26 with digits 2 gives "0x1A", and
// a value wider than `digits` is printed in full.
std::string Hex(std::int64_t v, int digits) {
  return fmt::format("0x{:0{}X}", v, digits);
}

// One table's plot from the session's view of that table; the title joins the spec's words in the
// session language with its suffix in parentheses.
ReportPlot Plot(Session& s, TableKind kind, const std::optional<std::string>& failure) {
  const auto view = ViewTable(s, kind);
  ReportPlot p;
  const auto& spec = Spec(kind);
  p.title = Say(spec.words, s.lang()) + " (" + std::string(spec.suffix) + ")";
  // For example, label "Level" and unit "m" give "Level [m]"; with no unit, only the label.
  auto axis = [](const TableAxis& a) { return a.unit.empty() ? a.label : a.label + " [" + a.unit + "]"; };
  p.x_label = axis(view.x);
  p.y_label = axis(view.y);
  // A failed read keeps the title and axis labels but no points. The failure text becomes a single
  // row of the value table, with an empty second cell, so the page shows why the table is empty.
  if (failure) {
    p.texts.emplace_back(*failure, "");
    return p;
  }
  // Only the first `used` points count, and never more than the points the view holds.
  for (std::size_t k = 0; k < view.used && k < view.points.size(); ++k) {
    const auto x = view.points[k].first.as_double(), y = view.points[k].second.as_double();
    // A point whose x or y has no numeric value is left out of both `points` and `texts`, which
    // keeps the two vectors parallel.
    if (!x || !y) continue;
    p.points.emplace_back(*x, *y);
    // {:g} gives the short form, for example 12.5 as "12.5" and 0.0000001 as "1e-07".
    p.texts.emplace_back(fmt::format("{:g}", *x), fmt::format("{:g}", *y));
  }
  return p;
}

// Every description text placed in markup passes through here. Attribute values in this file are
// written in double quotes, which is why the double quote is escaped along with the three markup
// characters.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The plot as inline SVG: axes from the points' ranges, a line through the
// points and a mark at each.
std::string Svg(const ReportPlot& p) {
  // Layout in SVG user units: a 360 by 220 picture whose plotting frame is inset 50 on the left
  // for the y labels, 30 at the bottom for the x labels, and 10 at the top and right. That leaves
  // a 300 by 180 frame.
  constexpr double kW = 360, kH = 220, kLeft = 50, kBottom = 30, kTop = 10, kRight = 10;
  std::string out =
      fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" class="plot">)", kW, kH);
  // The frame of the plotting area, drawn whether or not there are points.
  out += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="none" stroke="#888"/>)", kLeft, kTop,
                     kW - kLeft - kRight, kH - kTop - kBottom);
  // RangeOf gives nothing only for a plot without points. Otherwise both spans are at least 1
  // wide, so the divisions in px and py never divide by zero.
  if (const auto range = RangeOf(p)) {
    // Plain names: clang does not let a lambda capture a structured binding.
    const double x0 = range->x0, x1 = range->x1, y0 = range->y0, y1 = range->y1;
    // Maps x0 to the frame's left edge at 50 and x1 to its right edge at 350. For example, with a
    // range of 0..10, x = 5 lands at 50 + 0.5 * 300 = 200.
    auto px = [&](double x) { return kLeft + (x - x0) / (x1 - x0) * (kW - kLeft - kRight); };
    // Flipped, because SVG y grows downward: y0 lands on the bottom edge at 190 and y1 on the top
    // edge at 10. For example, with a range of 0..100, y = 25 lands at 220 - 30 - 0.25 * 180 =
    // 145.
    auto py = [&](double y) { return kH - kBottom - (y - y0) / (y1 - y0) * (kH - kTop - kBottom); };
    std::string line;
    // The line joins the points in table order, not sorted by x.
    for (auto [x, y] : p.points) line += fmt::format("{:.1f},{:.1f} ", px(x), py(y));
    out += fmt::format(R"(<polyline points="{}" fill="none" stroke="#1565c0" stroke-width="1.5"/>)", line);
    for (auto [x, y] : p.points)
      out += fmt::format(R"(<circle cx="{:.1f}" cy="{:.1f}" r="2.5" fill="#1565c0"/>)", px(x), py(y));
    // Only the extremes are labelled: x0 at the left and x1 right-aligned at the right below the
    // frame, and y0 and y1 right-aligned just left of the frame at its bottom and top.
    out += fmt::format(R"(<text x="{}" y="{}" font-size="9">{:g}</text>)", kLeft, kH - kBottom + 12, x0);
    out += fmt::format(R"(<text x="{}" y="{}" font-size="9" text-anchor="end">{:g}</text>)", kW - kRight,
                       kH - kBottom + 12, x1);
    out +=
        fmt::format(R"(<text x="{}" y="{}" font-size="9" text-anchor="end">{:g}</text>)", kLeft - 3, kH - kBottom, y0);
    out += fmt::format(R"(<text x="{}" y="{}" font-size="9" text-anchor="end">{:g}</text>)", kLeft - 3, kTop + 9, y1);
  } else {
    // With no points, the frame stays empty apart from this note near its middle.
    out += fmt::format(R"(<text x="{}" y="{}" font-size="11">no points</text>)", kW / 2 - 20, kH / 2);
  }
  // The x axis label is centred under the frame.
  out += fmt::format(R"(<text x="{}" y="{}" font-size="10" text-anchor="middle">{}</text>)",
                     kLeft + (kW - kLeft - kRight) / 2, kH - 4, Escape(p.x_label));
  // The raw string needs its own delimiter because the text holds `)"` after the rotate call,
  // which would end a plain raw string. The label is turned -90 degrees about the point (12,
  // middle of the frame), so it reads upward beside the axis.
  out += fmt::format(
      R"svg(<text x="12" y="{}" font-size="10" text-anchor="middle" transform="rotate(-90 12 {})">{}</text>)svg",
      kTop + (kH - kTop - kBottom) / 2, kTop + (kH - kTop - kBottom) / 2, Escape(p.y_label));
  return out + "</svg>";
}

}  // namespace

// Starts from the first point and widens to every later one, giving the least and greatest x and
// y.
std::optional<PlotRange> RangeOf(const ReportPlot& plot) {
  if (plot.points.empty()) return std::nullopt;
  PlotRange r{plot.points[0].first, plot.points[0].first, plot.points[0].second, plot.points[0].second};
  for (auto [x, y] : plot.points) {
    r.x0 = std::min(r.x0, x), r.x1 = std::max(r.x1, x), r.y0 = std::min(r.y0, y), r.y1 = std::max(r.y1, y);
  }
  // A zero span is widened upward by 1. For example, if every x is 4, the range becomes 4..5 and
  // all points sit on the left edge; if every y is 7, they sit on the bottom edge.
  if (r.x1 == r.x0) r.x1 = r.x0 + 1;
  if (r.y1 == r.y0) r.y1 = r.y0 + 1;
  return r;
}

// Fills the model in a fixed order: identity and record rows, then the table reads, then menu
// sections and plots, then status. The tables must be read before the menu tree and the plots are
// built, so that both show what the read methods brought.
Report BuildReport(Session& s, const DataSet* ds, const std::string& ds_name) {
  Report r;
  // The kernel information supplies the device name, the manufacturer name and the description's
  // version text in both modes.
  auto& info = s.host().kernel_information();
  r.title = "Device record: " + info.DeviceName();
  // One timestamp taken up front serves as the "made" row.
  const std::string made = UtcNow();
  if (ds) {
    // Offline, the identity comes from the data set's stored device fields and has fewer rows than
    // online: manufacturer, type, id, device revision and tag.
    r.tag = ds->device.tag;
    r.subject = "data set " + ds_name;
    r.identity = {{"manufacturer", info.ManufacturerName() + " (" + Hex(ds->device.manufacturer_id, 2) + ")"},
                  {"device type", Hex(ds->device.device_type, 2)},
                  {"device id", fmt::format("{} ({})", ds->device.device_id, Hex(ds->device.device_id, 6))},
                  {"device revision", std::to_string(ds->device.device_revision)},
                  {"tag", ds->device.tag}};
    // "values taken" is the data set's own record of when its values were taken, beside the time
    // this report is made.
    r.made = {{"made", made}, {"values taken", ds->taken}, {"data set", ds_name}};
  } else {
    // Online, the identity from an earlier Connect is reused; otherwise it connects now.
    const Identity id = s.identity() ? *s.identity() : s.Connect();
    r.identity = {{"manufacturer", info.ManufacturerName() + " (" + Hex(id.manufacturer_id, 2) + ")"},
                  {"device type", Hex(id.device_type, 2)},
                  {"device id", fmt::format("{} ({})", id.device_id, Hex(id.device_id, 6))},
                  {"universal revision", std::to_string(id.universal_revision)},
                  {"device revision", std::to_string(id.device_revision)},
                  {"software revision", std::to_string(id.software_revision)},
                  {"hardware revision", std::to_string(id.hardware_revision)}};
    // Each of these rows is labelled with the variable's label from the description, not its name,
    // and shows its value text.
    for (const char* name : {"tag", "descriptor", "message", "date"}) {
      auto v = s.Describe(name);
      r.identity.emplace_back(v.label, s.ValueText(v));
      // The tag row's text also becomes the report's tag, so the subject and the file name use the
      // same characters.
      if (std::string_view(name) == "tag") r.tag = s.ValueText(v);
    }
    // For example, tag "TK-7" and device id 42 give "device TK-7 (id 42)".
    r.subject = fmt::format("device {} (id {})", r.tag, id.device_id);
    r.made = {{"made", made}};
  }
  // Both modes end the record with the tool and the description version rows.
  r.made.emplace_back("made by", std::string("ddhost ") + VLK_DDHOST_VERSION);
  r.made.emplace_back("device description", info.DeviceDescription() + ", version" + info.GetLocalVersion());

  // Both tables: online read by their methods first.
  std::vector<std::optional<std::string>> table_failures;
  // Offline, nothing is read, so every failure stays empty.
  for (const auto& spec : Tables()) {
    std::optional<std::string> failure;
    if (!ds) {
      try {
        // An aborted run and a thrown exception each become a failure text for that table only, so
        // one table that cannot be read does not stop the report.
        if (s.Run(ReadMethod(spec.kind)).aborted) failure = "the table could not be read: its method stopped";
      } catch (const std::exception& e) {
        failure = std::string("the table could not be read: ") + e.what();
      }
    }
    // One entry per table in the order of Tables(), so index i below pairs with Tables()[i].
    table_failures.push_back(failure);
  }

  const auto tree = BuildMenuTree(s, std::string(ds ? kOfflineRootMenu : kOnlinePrintMenu), true);
  Collect(s, tree, "", r);
  // Each plot is built with its own table's failure, if any, matched by index.
  for (std::size_t i = 0; i < Tables().size(); ++i) r.plots.push_back(Plot(s, Tables()[i].kind, table_failures[i]));

  // A data set yields one explanatory status line instead of a device status.
  if (ds) {
    r.status.push_back("a data set holds no status: made without a device");
  } else {
    // The summary line comes first. Then comes one line per set bit that is not a note, as "kind
    // code: text" (or "kind: text" with no code), and last a line if the extended status could not
    // be read.
    const auto status = ReadStatus(s);
    r.status.push_back(StatusSummary(status, s.lang()));
    for (const auto& b : status.bits)
      if (b.set && b.kind != StatusKind::Note)
        r.status.push_back(std::string(StatusKindName(b.kind)) + (b.code.empty() ? "" : " " + b.code) + ": " + b.text);
    if (status.error) r.status.push_back("the extended status could not be read: " + *status.error);
  }
  return r;
}

// The document order is title, Identity, Record, Status, Parameters and Tables. Each table box
// holds its SVG plot above its value table, and the inline style sets the A4 page size and keeps a
// box on one printed page.
std::string ReportHtml(const Report& r) {
  std::string out = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>)" +
                    Escape(r.title + " - " + r.subject) + R"(</title>
<style>
@page { size: A4; margin: 16mm 14mm; }
body { font-family: "DejaVu Sans", sans-serif; font-size: 10pt; color: #111; max-width: 190mm; margin: auto; }
h1 { font-size: 15pt; margin: 0 0 4pt; } h2 { font-size: 12pt; margin: 14pt 0 4pt; border-bottom: 1px solid #999; }
h3 { font-size: 10.5pt; margin: 10pt 0 2pt; page-break-after: avoid; }
table { border-collapse: collapse; width: 100%; } td, th { padding: 1pt 4pt; text-align: left; vertical-align: top; }
tr:nth-child(even) td { background: #f3f3f3; } td.unit, td.name { color: #555; } td.name { font-size: 8pt; }
.kv td:first-child { width: 40%; color: #444; } .plot { margin: 4pt 0; } .tablebox { page-break-inside: avoid; }
</style></head><body>
)";
  out += "<h1>" + Escape(r.title) + "</h1>\n<p>" + Escape(r.subject) + "</p>\n";
  // A two-column table under a heading. The heading is inserted unescaped, and only fixed literals
  // are passed to it.
  auto kv = [&](const char* heading, const std::vector<std::pair<std::string, std::string>>& rows) {
    out += std::string("<h2>") + heading + "</h2>\n<table class=\"kv\">\n";
    for (const auto& [k, v] : rows) out += "<tr><td>" + Escape(k) + "</td><td>" + Escape(v) + "</td></tr>\n";
    out += "</table>\n";
  };
  kv("Identity", r.identity);
  kv("Record", r.made);
  out += "<h2>Status</h2>\n";
  // Each status line becomes its own paragraph.
  for (const auto& line : r.status) out += "<p>" + Escape(line) + "</p>\n";
  out += "<h2>Parameters</h2>\n";
  for (const auto& sec : r.sections) {
    out += "<h3>" + Escape(sec.title) + "</h3>\n<table>\n";
    // Four columns: label, value, unit, and the variable's name, the last shown small and grey by
    // the style.
    for (const auto& row : sec.rows)
      out += "<tr><td>" + Escape(row.label) + "</td><td>" + Escape(row.value) + "</td><td class=\"unit\">" +
             Escape(row.unit) + "</td><td class=\"name\">" + Escape(row.name) + "</td></tr>\n";
    out += "</table>\n";
  }
  out += "<h2>Tables</h2>\n";
  for (const auto& p : r.plots) {
    // The box's page-break-inside rule keeps the table's heading, plot and values together when
    // printed.
    out += "<div class=\"tablebox\"><h3>" + Escape(p.title) + "</h3>\n" + Svg(p) + "\n<table>\n";
    out += "<tr><th>" + Escape(p.x_label) + "</th><th>" + Escape(p.y_label) + "</th></tr>\n";
    // For a failed table, this holds the single row with the failure text.
    for (const auto& [x, y] : p.texts) out += "<tr><td>" + Escape(x) + "</td><td>" + Escape(y) + "</td></tr>\n";
    out += "</table></div>\n";
  }
  return out + "</body></html>\n";
}

// The tag keeps letters, digits, '-', '_' and '.'; any other byte becomes '-'. For example, "Tank
// 7/A" gives "Tank-7-A". Leading and trailing '-' and '.' are then trimmed, so "  pump  " gives
// "pump".
std::string NameFromTag(const std::string& tag, const std::string& utc_time) {
  std::string name;
  for (char c : tag) {
    // The cast to unsigned char keeps isalnum defined for bytes above 127. Each byte of a
    // non-ASCII letter becomes its own '-'.
    const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    name += keep ? c : '-';
  }
  while (!name.empty() && (name.back() == '-' || name.back() == '.')) name.pop_back();
  while (!name.empty() && (name.front() == '-' || name.front() == '.')) name.erase(0, 1);
  // A tag with nothing left, or no tag at all, becomes "device".
  if (name.empty()) name = "device";
  // "2026-12-13T10:05:07Z" -> "2026-12-13T1005"
  std::string when =
      utc_time.size() >= 16 ? utc_time.substr(0, 11) + utc_time.substr(11, 2) + utc_time.substr(14, 2) : utc_time;
  return name + "_" + when;
}

}  // namespace vlk::configurator
