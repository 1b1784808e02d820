// The report: every variable of the print menu by its label, both tables
// with their points, names from tag and time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/device.h"
#include "configurator/menu_view.h"
#include "configurator/report.h"
#include "configurator/session.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::configurator {
namespace {

using ::testing::HasSubstr;

// Collects variable labels depth-first, descending into sub-menus and skipping every other kind of
// entry.
void Labels(const MenuNode& node, std::vector<std::string>& out) {
  for (const auto& e : node.entries) {
    if (e.kind == host::ItemKind::Variable) out.push_back(e.label);
    if (e.kind == host::ItemKind::Menu) Labels(e, out);
  }
}

TEST(Report, HoldsEveryLabelOfThePrintMenuAndBothTables) {
  auto sim = std::make_shared<sim::Simulator>();
  // With 582 the service menus open, so the print menu lists more than 150 variables.
  sim->SetParameter("OperationCode", host::Variant::Long(582));  // the service menus too
  // Five points in each table; linearisation point k is (k, 10k), so point 4 is (4, 40).
  for (std::size_t k = 0; k < 5; ++k) {
    sim->state().lin[k] = {static_cast<double>(k), 10.0 * static_cast<double>(k)};
    sim->state().dip[k] = {0.5 * static_cast<double>(k + 1), static_cast<double>(k * k)};
  }
  auto device = Device::InProcess(sim);
  Session s(refhost::LinkedComponent);
  s.Attach(device->link());
  s.Connect();
  const Report r = BuildReport(s);
  ASSERT_EQ(r.plots.size(), 2u);
  EXPECT_EQ(r.plots[0].points.size(), 5u);
  EXPECT_EQ(r.plots[0].points[4], (std::pair{4.0, 40.0}));
  EXPECT_EQ(r.plots[1].points.size(), 5u);
  EXPECT_EQ(r.tag, "LT-101");
  EXPECT_EQ(r.status.front(), "device OK");

  std::vector<std::string> labels;
  Labels(BuildMenuTree(s, std::string(kOnlinePrintMenu), false), labels);
  EXPECT_GT(labels.size(), 150u) << "service menus included";
  const std::string html = ReportHtml(r);
  for (const auto& label : labels) {
    std::string escaped;
    // Escapes & and < the way the report's HTML is expected to hold them, so a label with either
    // is still found.
    for (char c : label)
      escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    EXPECT_THAT(html, HasSubstr(escaped));
  }
  EXPECT_THAT(html, HasSubstr("<polyline"));
}

// The time is cut to minutes without colons (10:05:07 gives T1005); blanks and slashes in the tag
// become dashes, and a blank tag or one that is only dots and slashes becomes "device".
TEST(Report, NamesFromTagAndTime) {
  EXPECT_EQ(NameFromTag("LT-101", "2026-12-13T10:05:07Z"), "LT-101_2026-12-13T1005");
  EXPECT_EQ(NameFromTag("TANK 1/A", "2026-12-13T10:05:07Z"), "TANK-1-A_2026-12-13T1005");
  EXPECT_EQ(NameFromTag("  ", "2026-12-13T10:05:07Z"), "device_2026-12-13T1005");
  EXPECT_EQ(NameFromTag("../..", "2026-12-13T10:05:07Z"), "device_2026-12-13T1005") << "never a path";
}

}  // namespace
}  // namespace vlk::configurator
