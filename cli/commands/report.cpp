// ddhost report: a printable record of the device or of a data set, as HTML
// or PDF.
#include "cli/common.h"

#include <iostream>

#include <fmt/format.h>

#include "configurator/files.h"
#include "configurator/report.h"

namespace vlk::cli {
namespace {

// True when s ends with end. The size check comes first so that compare never starts before the
// string's beginning: "r.htm" has 5 characters, so ".html" is compared with all of it and fails,
// while ".htm" matches its last four.
bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int ReportCommand(const Options& o) {
  CountArgs(o, "report", 0, 0, "");
  // where names the command in error messages and includes --out only when one was given.
  const std::string where = o.out.empty() ? std::string("report") : "report --out " + o.out;
  if (!o.out.empty()) {
    // The suffix of --out is checked before any session, data set or device is opened.
    if (!EndsWith(o.out, ".pdf") && !EndsWith(o.out, ".html") && !EndsWith(o.out, ".htm"))
      Usage(where, "the file's name ends in .pdf or .html: it says which document to write");
    CheckOutFile(where, o.out);
  }
  auto s = OpenSession(o, "report");
  Report r;
  // With --dataset, the report covers the data set and no device is opened. Without it, the device
  // is opened, brought online and reported on.
  if (!o.dataset.empty()) {
    const std::string in = "report --dataset " + o.dataset;
    auto ds = ReadDataSetFile(o.dataset, in);
    CheckDataSet(*s, *ds, in);
    r = BuildReport(*s, &*ds, o.dataset);
  } else {
    DeviceScope d(OpenDevice(o, "report"));
    GoOnline(*s, *d, "report");
    r = BuildReport(*s);
  }
  // Without --out: a PDF named from the tag and the time, in this folder.
  const std::string out = o.out.empty() ? NameFromTag(r.tag, UtcNow()) + ".pdf" : o.out;
  // The suffix of out picks the writer. Any std::exception from writing is rethrown as a Failure
  // under where with kFailed.
  try {
    if (EndsWith(out, ".pdf"))
      WriteReportPdf(r, out);
    else
      WriteFileAtomically(out, ReportHtml(r));
  } catch (const std::exception& e) {
    throw Failure{where, e.what(), kFailed};
  }
  // values adds up the rows of every section; the tables count in the summary is the number of
  // plots.
  std::size_t values = 0;
  for (const auto& sec : r.sections) values += sec.rows.size();
  if (o.json) {
    PrintJson(Json{{"out", out}, {"sections", r.sections.size()}, {"values", values}, {"tables", r.plots.size()}});
    return kOk;
  }
  std::cout << fmt::format("report of {} written to {}: {} values in {} menus, {} tables\n", r.subject, out, values,
                           r.sections.size(), r.plots.size());
  return kOk;
}

}  // namespace vlk::cli
