// A printable record of a device (or of a data set): who it is, when and by
// what the record was made, every parameter of the print menu by menu with
// its label, value and unit, both tables with their plots, and the status.
// One model, two documents from it: HTML (A4 pages when printed) and PDF.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configurator/dataset.h"
#include "configurator/session.h"

namespace vlk::configurator {

// The print menus of the description.
inline constexpr std::string_view kOnlinePrintMenu = "menu_Print_Online";

struct ReportRow {
  std::string label, value, unit, name;
};

struct ReportSection {
  std::string title;  // the menu's label, its path above it joined by " / "
  std::string menu;   // the menu's name
  std::vector<ReportRow> rows;
};

struct ReportPlot {
  std::string title;
  std::string x_label, y_label;  // with the unit
  // The used points, in table order.
  std::vector<std::pair<double, double>> points;
  std::vector<std::pair<std::string, std::string>> texts;  // the same as shown
};

// The ranges a plot's axes span: the points' least and greatest values,
// widened by 1 where they are all the same (nothing for no points).
struct PlotRange {
  double x0, x1, y0, y1;
};
std::optional<PlotRange> RangeOf(const ReportPlot& plot);

struct Report {
  std::string title;
  std::string subject;  // "device LT-101 (id 123456)" or "data set FILE"
  // Label and value.
  std::vector<std::pair<std::string, std::string>> identity;
  std::vector<std::pair<std::string, std::string>> made;  // date, tool, description
  std::vector<ReportSection> sections;
  std::vector<ReportPlot> plots;
  // The status at the time, one line each; empty lines never.
  std::vector<std::string> status;
  std::string tag;
};

// Online: the values read from the device (both tables read by their
// methods first), the print menu for the device and its status. Offline
// (`data_set` given, its values in the session, see ValidateDataSet): the
// offline print menu with the set's values.
Report BuildReport(Session& session, const DataSet* data_set = nullptr, const std::string& data_set_name = {});

// An HTML document, self-contained (styles and plots inline; A4 when
// printed).
std::string ReportHtml(const Report& report);

// A PDF of A4 pages, written to `path` (std::runtime_error naming it when
// that fails). Drawn with cairo: text and vector plots, no browser needed.
void WriteReportPdf(const Report& report, const std::string& path);
// The same PDF's bytes.
std::string ReportPdf(const Report& report);

// A file name from the tag and the time: "LT-101_2026-12-13T1005" (a tag's
// characters that do not belong in a file name become '-'; no tag:
// "device"), without the ending.
std::string NameFromTag(const std::string& tag, const std::string& utc_time);

}  // namespace vlk::configurator
