// Upload, download and diff against simulated transmitters in this program:
// an upload sends no request twice (the least set the upload benchmark
// counts); an upload downloaded into a second transmitter reproduces the
// first one's configuration; invalid data sets and locked devices get
// nothing written; a download that fails after unlocking leaves the device
// locked.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bench/upload.h"
#include "configurator/dataset.h"
#include "configurator/device.h"
#include "configurator/session.h"
#include "configurator/transfer.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::configurator {
namespace {

using host::Variant;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The device's state, less what any command changes (the cold-start flag
// is reported once).
nlohmann::json State(const sim::Simulator& sim) {
  auto j = sim.ToJson();
  j.erase("cold_start");
  return j;
}

std::size_t Writes(const sim::Simulator& sim) {
  return static_cast<std::size_t>(
      std::count_if(sim.log().begin(), sim.log().end(), [](const sim::LogEntry& e) { return e.command == 173; }));
}

// A transmitter set up by hand, unlike the factory's: lengths in mm (the
// table points in m, as the device keeps them).
std::shared_ptr<sim::Simulator> Configured() {
  auto sim = std::make_shared<sim::Simulator>();
  sim->set_log_capacity(sim::Simulator::kWholeLog);
  sim->SetParameter("DistanceUnit", Variant::Long(49));
  sim->SetParameter("EmptyCalibration", Variant::Double(12'500));
  sim->SetParameter("OutputDamping", Variant::Double(7.25));
  sim->SetParameter("TankShape", Variant::Long(2));
  sim->SetParameter("TubeDiameter", Variant::Double(150.0));
  sim->SetParameter("BackToHome", Variant::Long(60));
  sim->SetParameter("CurOutputOnAlarm", Variant::Long(1));
  for (std::size_t k = 0; k < 5; ++k) {
    sim->state().lin[k] = {static_cast<double>(k), 10.0 * static_cast<double>(k)};
    sim->state().dip[k] = {0.5 * static_cast<double>(k), static_cast<double>(k * k)};
  }
  sim->state().tag = "LT-202";
  sim->state().descriptor = "TANK 2";
  return sim;
}

// A session and a device, attached when asked (or at once).
struct Online {
  explicit Online(std::shared_ptr<sim::Simulator> s, bool attach = true)
      : sim(std::move(s)), device(Device::InProcess(sim)), session(refhost::LinkedComponent) {
    if (attach) Attach();
  }
  void Attach() { session.Attach(device->link()); }
  std::shared_ptr<sim::Simulator> sim;
  std::unique_ptr<Device> device;
  Session session;
};

// As ddhost downloads: the data set checked (its values into the host)
// before the device is attached.
struct Checked {
  Checked(std::shared_ptr<sim::Simulator> sim, const DataSet& ds) : target(std::move(sim), false) {
    issues = ValidateDataSet(target.session, ds);
    target.Attach();
  }
  Online target;
  std::vector<DataSetIssue> issues;
};

DataSet UploadFrom(std::shared_ptr<sim::Simulator> sim) {
  Online a(std::move(sim));
  auto r = Upload(a.session);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_THAT(r.aborted_hooks, IsEmpty());
  return r.data_set;
}

// What makes up a configuration: every parameter but the measured and
// reported ones, the tables, the texts.
void ExpectSameConfiguration(const sim::Simulator& a, const sim::Simulator& b) {
  Session s(refhost::LinkedComponent);
  for (const auto& [name, stored] : a.state().parameters) {
    if (s.IsDynamic(name) || IsAccessCodeVariable(name)) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(b.Parameter(name), a.Parameter(name));
  }
  EXPECT_EQ(a.state().lin, b.state().lin);
  EXPECT_EQ(a.state().dip, b.state().dip);
  EXPECT_EQ(a.state().tag, b.state().tag);
  EXPECT_EQ(a.state().descriptor, b.state().descriptor);
}

TEST(Upload, TakesEveryValueOfTheUploadMenuButTheAccessCode) {
  auto sim = Configured();
  sim->SetParameter("OperationCode", Variant::Long(347));
  Online a(sim);
  std::vector<std::string> phases;
  auto r = Upload(a.session, [&](std::string_view phase, std::size_t, std::size_t, std::string_view) {
    if (phases.empty() || phases.back() != phase) phases.emplace_back(phase);
  });
  EXPECT_THAT(phases, Contains("pre-upload"));
  EXPECT_THAT(phases, Contains("reading"));
  EXPECT_THAT(phases, Contains("post-upload"));
  const auto& ds = r.data_set;
  EXPECT_EQ(ds.device, (DataSetDevice{0x11, 0x1F, 123456, 1, "LT-202"}));
  EXPECT_EQ(ds.values.size(), r.read);
  EXPECT_THAT(r.withheld, Contains("OperationCode"));
  EXPECT_EQ(ds.Find("OperationCode"), nullptr);
  ASSERT_NE(ds.Find("DistanceUnit"), nullptr);
  EXPECT_EQ(*ds.Find("DistanceUnit"), 49);
  EXPECT_EQ(*ds.Find("EmptyCalibration"), 12'500.0);
  EXPECT_EQ(*ds.Find("YValue04_StdLin"), 40.0) << "the tables, moved by the hooks";
  EXPECT_EQ(*ds.Find("XValue02_DipTbl"), 1'000.0) << "in mm";
  EXPECT_EQ(*ds.Find("tag"), "LT-202");
  // The tables came through the hooks and were not read twice.
  const auto point_reads = std::count_if(sim->log().begin(), sim->log().end(), [](const sim::LogEntry& e) {
    return e.command == 172 && e.request.size() >= 2 && ((e.request[0] << 8) | e.request[1]) == 212;
  });
  EXPECT_EQ(point_reads, 1);
  // Status and progress ended where the post-upload hook leaves them.
  EXPECT_EQ(a.session.host().Value("StatusCallback_StdLin"), 14);
  // The file says the same after a trip through its text.
  auto again = ParseDataSet(DataSetText(ds));
  ASSERT_TRUE(again.data_set) << again.problem.what;
  EXPECT_EQ(again.data_set->values.size(), ds.values.size());
}

// The upload sends the least set of transactions that reads every value of
// the upload menu (as the upload benchmark counts it: one per distinct read
// command and transaction, per device parameter, per table point, the
// connection included), hooks and post-read actions included: no request
// goes out twice.
TEST(Upload, SendsTheLeastSetOfTransactions) {
  const auto least = bench::Upload();
  ASSERT_GT(least.least, 0u);
  auto sim = std::make_shared<sim::Simulator>();
  sim->set_log_capacity(sim::Simulator::kWholeLog);
  Online a(sim);
  const auto r = Upload(a.session);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_THAT(r.aborted_hooks, IsEmpty());
  EXPECT_EQ(r.read, least.variables - r.withheld.size()) << "every device value of the menu, the access code aside";
  std::map<std::pair<int, std::vector<std::uint8_t>>, std::vector<std::uint64_t>> requests;
  for (const auto& e : sim->log()) requests[{e.command, e.request}].push_back(e.number);
  for (const auto& [request, numbers] : requests) {
    SCOPED_TRACE(::testing::Message() << "command " << request.first << ", " << request.second.size() << " data bytes");
    EXPECT_EQ(numbers.size(), 1u) << "sent as requests " << ::testing::PrintToString(numbers);
  }
  EXPECT_EQ(sim->log().size(), least.least);
}

TEST(Download, AnUploadReproducesTheConfigurationOnASecondDevice) {
  auto first = Configured();
  const DataSet ds = UploadFrom(first);
  auto second = std::make_shared<sim::Simulator>();
  Checked b(second, ds);
  EXPECT_THAT(b.issues, IsEmpty());
  auto r = Download(b.target.session, ds);
  EXPECT_TRUE(r.ok()) << (r.stopped ? *r.stopped : "") << " " << r.write_failures.size() << " " << r.differences.size();
  EXPECT_THAT(r.written, Contains("DistanceUnit"));
  EXPECT_THAT(r.written_by_hooks, Contains("XValue03_DipTbl"));
  EXPECT_FALSE(r.access_code_restored);
  ExpectSameConfiguration(*first, *second);
  EXPECT_EQ(second->Parameter("OperationCode"), 0) << "locked again, as before the download";

  // Nothing differs now.
  Online check(second);
  auto diff = DiffWithDevice(check.session, ds);
  EXPECT_THAT(diff.differences, IsEmpty());
  EXPECT_THAT(diff.problems, IsEmpty());
  EXPECT_GT(diff.compared, 100u);
  EXPECT_THAT(diff.skipped, Contains("MeasuredLevel"));
}

// An access code in a hand-edited data set is not the device's business: the
// download leaves it out, gives the device its own code back and does not
// count that as a difference.
TEST(Download, AnAccessCodeInTheSetIsLeftOutAndTheDeviceKeepsItsOwn) {
  DataSet ds = UploadFrom(Configured());
  ds.values.emplace_back("OperationCode", 347);
  auto second = std::make_shared<sim::Simulator>();
  Checked b(second, ds);
  EXPECT_THAT(b.issues, IsEmpty());
  auto r = Download(b.target.session, ds);
  EXPECT_TRUE(r.ok()) << (r.stopped ? *r.stopped : "") << " " << r.differences.size() << " difference(s)";
  EXPECT_THAT(r.differences, IsEmpty());
  EXPECT_THAT(r.written_by_hooks, Not(Contains("OperationCode")));
  bool left_out = false;
  for (const auto& [name, why] : r.not_written) left_out |= name == "OperationCode";
  EXPECT_TRUE(left_out);
  EXPECT_EQ(second->Parameter("OperationCode"), 0) << "locked again, with its own code";
}

// Whatever is wrong with a data set, nothing is written.
TEST(Download, AnInvalidDataSetWritesNothing) {
  const DataSet good = UploadFrom(std::make_shared<sim::Simulator>());
  auto with = [&](const std::string& name, nlohmann::json value) {
    DataSet ds = good;
    bool replaced = false;
    for (auto& [n, v] : ds.values)
      if (n == name) {
        v = value;
        replaced = true;
      }
    if (!replaced) ds.values.emplace_back(name, value);
    return ds;
  };
  struct Case {
    const char* name;
    DataSet ds;
    const char* says;
    bool form;  // found before the device is asked anything
    // The device's own value, set by the factory's hand before the download.
    std::optional<std::pair<const char*, Variant>> device_holds{};
  };
  DataSet other_device = good;
  other_device.device.device_type = 0x20;
  DataSet other_revision = good;
  other_revision.device.device_revision = 2;
  const Case cases[] = {
      {"unknown name", with("NoSuchVariable", 1), "no variable of the device has this name", true},
      {"text for a number", with("EmptyCalibration", "ten"), "a number is needed", true},
      {"real for an enumeration", with("DistanceUnit", 45.5), "is no whole number", true},
      {"too long a text", with("tag", "MUCH TOO LONG"), "at most 8 fit", true},
      {"no date", with("date", "2024-02-30"), "is no date", true},
      {"too large for its bytes", with("BackToHome", 70000), "does not fit 2 bytes", true},
      {"no entry", with("DistanceUnit", 27), "27 is no entry", false},
      {"out of range", with("EmptyCalibration", 99.0), "99 is above the range 0 to 20", false},
      // Every value is checked, not only those the download would write.
      {"out of range, as the device holds it", with("TableNumber", 0), "0 is below the range 1 to 32", false,
       std::pair{"TableNumber", Variant::Long(0)}},
      {"no entry, as the device holds it", with("DistanceUnitMmInch", 0), "0 is no entry", false,
       std::pair{"DistanceUnitMmInch", Variant::Long(0)}},
      {"read-only value out of range", with("universal_revision", 254), "254 is above the range", false},
      {"access code out of range", with("OperationCode", 60000), "60000 is above the range", false},
      {"another device type", other_device, "device type 0x20", false},
      {"another revision", other_revision, "revision 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = std::make_shared<sim::Simulator>();
    if (c.device_holds) sim->SetParameter(c.device_holds->first, c.device_holds->second);
    const auto before = State(*sim);
    Checked b(sim, c.ds);
    EXPECT_THAT(sim->log(), IsEmpty()) << "checking the data set asks the device nothing";
    if (c.form) {
      ASSERT_EQ(b.issues.size(), 1u);
      EXPECT_THAT(b.issues[0].what, HasSubstr(c.says));
      continue;
    }
    ASSERT_THAT(b.issues, IsEmpty());
    std::string said;
    try {
      auto r = Download(b.target.session, c.ds);
      ASSERT_FALSE(r.invalid.empty());
      said = r.invalid[0].what;
      EXPECT_TRUE(r.stopped);
    } catch (const InputError& e) {
      said = e.what();
    }
    EXPECT_THAT(said, HasSubstr(c.says));
    EXPECT_EQ(Writes(*sim), 0u);
    EXPECT_EQ(State(*sim), before);
  }
}

// What a device in its factory state gives passes every check of a download
// into another: nothing is refused, nothing differs, and what the second
// device holds already is not written again.
TEST(Download, AFactoryStateUploadGoesIntoAnotherFactoryDevice) {
  const DataSet ds = UploadFrom(std::make_shared<sim::Simulator>());
  auto second = std::make_shared<sim::Simulator>();
  Checked b(second, ds);
  EXPECT_THAT(b.issues, IsEmpty());
  auto r = Download(b.target.session, ds);
  EXPECT_THAT(r.invalid, IsEmpty());
  EXPECT_TRUE(r.ok()) << (r.stopped ? *r.stopped : "");
  EXPECT_THAT(r.written, IsEmpty());
  EXPECT_THAT(r.already_held, Contains("TableNumber"));
}

// The plan reads only, and the download writes exactly what it planned:
// the unit first, then every length of that unit in the set's unit (the
// device converts its lengths when its unit changes; the set's numbers are
// in the set's unit), and the tables' points through the download's own
// steps.
TEST(Download, WritesWhatItsPlanSays) {
  auto first = Configured();  // mm, tables filled
  const DataSet ds = UploadFrom(first);
  auto second = std::make_shared<sim::Simulator>();  // m, tables empty
  Checked b(second, ds);
  ASSERT_THAT(b.issues, IsEmpty());
  const auto plan = PlanDownload(b.target.session, ds);
  EXPECT_EQ(Writes(*second), 0u) << "a plan only reads";
  ASSERT_THAT(plan.invalid, IsEmpty());
  ASSERT_FALSE(plan.writes.empty());
  EXPECT_EQ(plan.writes.front().name, "DistanceUnit");
  EXPECT_EQ(plan.writes.front().from_text, "m");
  EXPECT_EQ(plan.writes.front().to_text, "mm");
  auto find = [&](const std::string& name) -> const PlannedWrite* {
    for (const auto& w : plan.writes)
      if (w.name == name) return &w;
    return nullptr;
  };
  const auto* full = find("FullCalibration");
  ASSERT_NE(full, nullptr) << "the same length, in another unit: written after the unit, in the set's";
  EXPECT_EQ(full->from_text, "8.000 m");
  EXPECT_EQ(full->to_text, "8000.000 mm");
  ASSERT_NE(find("EmptyCalibration"), nullptr);
  EXPECT_EQ(find("EmptyCalibration")->to_text, "12500.000 mm");
  ASSERT_NE(find("TankShape"), nullptr);
  EXPECT_EQ(find("ProcessCondition"), nullptr) << "no unit and the same: held already";
  EXPECT_FALSE(plan.table_writes.empty());
  bool input_level = false;
  for (const auto& n : plan.not_written)
    input_level |= n.name == "InputLevelManual" && n.kind == NotWrittenKind::NotNow;
  EXPECT_TRUE(input_level) << "not writable under the set's values, and said why";

  auto r = Download(b.target.session, ds, plan);
  EXPECT_TRUE(r.ok()) << (r.stopped ? *r.stopped : "") << " " << r.differences.size() << " differ";
  std::vector<std::string> planned;
  for (const auto& w : plan.writes) planned.push_back(w.name);
  EXPECT_EQ(r.written, planned);
  for (const auto& w : plan.table_writes) EXPECT_THAT(r.written_by_hooks, Contains(w.name));
  ExpectSameConfiguration(*first, *second);
}

TEST(Download, ALockedDeviceStopsItWithTheDescriptionsText) {
  struct Case {
    const char* name;
    void (*lock)(sim::Simulator&);
    const char* says;
  };
  const Case cases[] = {
      {"write protection", [](sim::Simulator& s) { s.state().write_protect = true; },
       "Download aborted, device is in write protect mode."},
      {"WHG mode", [](sim::Simulator& s) { s.SetParameter("OperationMode", Variant::Long(1)); },
       "Download aborted, device is in WHG Mode."},
  };
  const DataSet ds = UploadFrom(Configured());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = std::make_shared<sim::Simulator>();
    c.lock(*sim);
    const auto before = State(*sim);
    Checked b(sim, ds);
    auto r = Download(b.target.session, ds);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(*r.stopped, c.says);
    EXPECT_THAT(r.written, IsEmpty());
    EXPECT_EQ(Writes(*sim), 0u);
    EXPECT_EQ(State(*sim), before);
  }
}

// The post-download hook stops before it gives the device its access code
// back: ddhost writes it back itself.
TEST(Download, AFailureAfterUnlockingLeavesTheDeviceLocked) {
  const DataSet ds = UploadFrom(Configured());
  auto run = [&](std::uint64_t fail_at) {
    auto sim = std::make_shared<sim::Simulator>();
    sim->set_log_capacity(sim::Simulator::kWholeLog);
    sim->SetParameter("OperationCode", Variant::Long(0));
    sim->faults().force_response_at = fail_at;
    sim->faults().forced_response_code = 32;  // busy
    Checked b(sim, ds);
    EXPECT_THAT(b.issues, IsEmpty());
    auto r = Download(b.target.session, ds);
    return std::pair{r, sim};
  };
  // Where the post-download hook writes its first table point.
  auto [clean, reference] = run(0);
  ASSERT_TRUE(clean.ok()) << (clean.stopped ? *clean.stopped : "") << ", " << clean.write_failures.size()
                          << " refused, " << clean.differences.size() << " differ, " << clean.readback_failures.size()
                          << " not read back"
                          << (clean.differences.empty()
                                  ? ""
                                  : ", first " + clean.differences[0].name + " " + clean.differences[0].left_text +
                                        " / " + clean.differences[0].right_text);
  std::uint64_t table_write = 0;
  for (const auto& e : reference->log())
    if (e.command == 173 && e.request.size() >= 2 && ((e.request[0] << 8) | e.request[1]) == 212) {
      table_write = e.number;
      break;
    }
  ASSERT_GT(table_write, 0u);

  auto [failed, sim] = run(table_write);
  ASSERT_TRUE(failed.stopped);
  EXPECT_THAT(*failed.stopped, HasSubstr("__VLK__post_download aborted"));
  EXPECT_TRUE(failed.access_code_restored);
  EXPECT_FALSE(failed.restore_failure);
  EXPECT_EQ(sim->Parameter("OperationCode"), 0) << "not left at the download's unlock code";
}

// Stopped between two of its requests, a download leaves the device at the
// access level it had: stopped at the request before, at and after the start
// of each phase from the unlock to the read-back, and in the middle of each
// phase (a locked device); around the unlock and the restore (a device
// unlocked at the user level).
TEST(Download, StoppedAtAnyStepItLeavesTheDeviceAtItsFormerAccessLevel) {
  const DataSet ds = UploadFrom(Configured());
  auto run = [&](std::int64_t code, std::uint64_t stop_at, std::vector<std::uint64_t>* starts = nullptr) {
    auto sim = std::make_shared<sim::Simulator>();
    sim->SetParameter("OperationCode", Variant::Long(static_cast<std::int32_t>(code)));
    Checked b(sim, ds);
    b.target.session.set_stop_check([&] { return stop_at != 0 && sim->requests_received() >= stop_at; });
    std::string last;
    auto r = Download(b.target.session, ds, [&](std::string_view phase, std::size_t, std::size_t, std::string_view) {
      if (starts && phase != last) starts->push_back(sim->requests_received() + 1);
      last = phase;
    });
    return std::pair{r, sim};
  };
  for (std::int64_t code : {0, 347}) {
    SCOPED_TRACE(code);
    std::vector<std::uint64_t> starts;  // checking, comparing, init, pre, writing, post, reading back
    const auto [clean, reference] = run(code, 0, &starts);
    ASSERT_TRUE(clean.ok());
    ASSERT_EQ(starts.size(), 7u);
    starts.push_back(reference->requests_received() + 1);
    std::set<std::uint64_t> stops;
    for (std::size_t p = 3; p < 7; ++p)
      if (code == 0 || p == 3 || p == 6)
        for (std::uint64_t k : {starts[p] - 1, starts[p], starts[p] + 1}) stops.insert(k);
    for (std::size_t p = 0; code == 0 && p + 1 < starts.size(); ++p) stops.insert((starts[p] + starts[p + 1]) / 2);
    std::size_t restored = 0;
    for (std::uint64_t k : stops) {
      SCOPED_TRACE(k);
      const auto [r, sim] = run(code, k);
      EXPECT_EQ(sim->Parameter("OperationCode"), code);
      EXPECT_FALSE(r.restore_failure);
      if (k + 1 >= starts[6]) continue;  // the next request reads back: ran to its end
      EXPECT_TRUE(r.interrupted);
      EXPECT_THAT(r.stopped.value_or(""), HasSubstr("interrupted"));
      EXPECT_THAT(r.differences, IsEmpty()) << "no read-back after a stop";
      restored += r.access_code_restored;
    }
    EXPECT_GT(restored, 0u) << "stops between the unlock and the restore";
  }
}

TEST(Diff, ShowsWhatDiffersByLabel) {
  auto sim = Configured();
  const DataSet ds = UploadFrom(sim);
  sim->SetParameter("TankShape", Variant::Long(3));
  sim->SetParameter("BackToHome", Variant::Long(120));
  Online a(sim);
  auto r = DiffWithDevice(a.session, ds);
  // In the data set's order.
  ASSERT_EQ(r.differences.size(), 2u);
  EXPECT_EQ(r.differences[0].name, "TankShape");
  EXPECT_EQ(r.differences[0].label, "tank shape");
  EXPECT_EQ(r.differences[0].left_text, "bypass");
  EXPECT_EQ(r.differences[0].right_text, "stilling well");
  EXPECT_EQ(r.differences[1].name, "BackToHome");
  EXPECT_EQ(r.differences[1].right_text, "120");
  // Another distance unit shows every length in it: they differ by number.
  sim->SetParameter("DistanceUnit", Variant::Long(44));
  auto in_ft = DiffWithDevice(a.session, ds);
  auto names = [](const auto& differences) {
    std::vector<std::string> out;
    for (const auto& d : differences) out.push_back(d.name);
    return out;
  };
  EXPECT_THAT(names(in_ft.differences),
              ::testing::IsSupersetOf({"DistanceUnit", "DistanceUnitMmInch", "EmptyCalibration", "TubeDiameter"}));

  DataSet changed = ds;
  for (auto& [n, v] : changed.values)
    if (n == "DistanceUnit") v = 45;
  changed.values.emplace_back("NoSuchVariable", 1);
  Session offline(refhost::LinkedComponent, SessionOptions{"de"});
  auto two = DiffDataSets(offline, ds, changed);
  ASSERT_EQ(two.differences.size(), 1u);
  EXPECT_EQ(two.differences[0].label, "Längeneinheit");
  EXPECT_EQ(two.differences[0].right_text, "m");
  ASSERT_EQ(two.problems.size(), 1u);
  EXPECT_EQ(two.problems[0].first, "NoSuchVariable");
}

}  // namespace
}  // namespace vlk::configurator
