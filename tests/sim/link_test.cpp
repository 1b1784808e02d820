// The reference host talking HART to the simulated transmitter: sessions,
// method runs and table transfers end to end.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "hart/protocol.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"

namespace vlk::sim {
namespace {

using host::Variant;
using refhost::DeviceSession;
using refhost::HartLink;
using testing::Bytes;

// Builds a full host, one simulator and an in-process link, with a DeviceSession on top that takes
// both host and link. The component is attached before RegisterAll. The link exists before
// set_link and before the session is built.
struct Rig {
  explicit Rig(hart::InProcessOptions options = {}) {
    host.Attach(refhost::LinkedComponent(host.factory()));
    host.RegisterAll();
    sim = std::make_shared<Simulator>(testing::TestDescription());
    // The whole log is kept, so Sent counts every request even in transfers of more than 30
    // requests, which a bounded log would trim.
    sim->set_log_capacity(Simulator::kWholeLog);
    link = HartLink::InProcess(sim, options);
    host.set_link(link);
    session = std::make_unique<DeviceSession>(host, link);
  }
  // A host value that is not a number reads as -1, so a missing value fails the comparisons
  // against 0 below rather than passing them.
  double Number(const std::string& name) { return host.Value(name).as_double().value_or(-1); }
  // Counts logged requests of one command, including those whose reply was lost: the simulator
  // logs a request before the reply is dropped, which the retry counts below rely on.
  std::size_t Sent(std::uint8_t command) const {
    return static_cast<std::size_t>(
        std::count_if(sim->log().begin(), sim->log().end(), [&](const LogEntry& e) { return e.command == command; }));
  }

  refhost::Host host;
  std::shared_ptr<Simulator> sim;
  std::shared_ptr<HartLink> link;
  std::unique_ptr<DeviceSession> session;
};

// A run outside any method: values straight from and into the host.
class HostRun final : public refhost::MethodRun {
 public:
  explicit HostRun(refhost::Host& host) : host_(host) {}
  // A fixed method name, no abort and default status handling are enough for link->Transfer to run
  // with no method behind it; values go straight to and from the host.
  const std::string& method() const override { return name_; }
  Variant Value(const std::string& name) const override { return host_.Value(name); }
  void Assign(const std::string& name, const Variant& value) override { host_.SetValue(name, value); }
  const refhost::StatusHandling& status_handling() const override { return handling_; }
  bool aborted() const override { return false; }

 private:
  refhost::Host& host_;
  std::string name_ = "test";
  refhost::StatusHandling handling_;
};

// Builds a table variable name with a two-digit index, e.g. Point("Y", 7, "DipTbl") gives
// "YValue07_DipTbl".
std::string Point(const char* axis, int k, const char* table) {
  return fmt::format("{}Value{:02}_{}", axis, k, table);
}

// Point k gets x = 0.25 (k + 1) and y = 100 + 3 k. For k = 31 that is {8.0, 193.0}, the values
// later tests expect for the last point.
void FillTable(Table& t) {
  for (int k = 0; k < 32; ++k) t[static_cast<std::size_t>(k)] = {0.25 * (k + 1), 100.0 + 3 * k};
}

TEST(LinkTest, SessionReadsByTheCommandThatCarriesTheVariable) {
  Rig rig;
  // Point 3 of the linearisation table gets known values, so XValue03_StdLin and YValue03_StdLin
  // can be checked through command 172.
  rig.sim->state().lin[3] = {1.5, 42.0};
  rig.sim->SetParameter("OutputDamping", Variant::Double(2.5));
  struct Case {
    const char* name;
    std::int32_t command;
    Variant expected;
  };
  const Case cases[] = {
      {"device_id", 0, Variant::Long(123456)},
      {"manufacturer_id", 0, Variant::Long(0x11)},
      {"hardware_revision", 0, Variant::Long(1)},
      {"tag", 13, Variant::String("LT-101")},
      {"message", 12, Variant::String("SIMULATED TRANSMITTER")},
      {"date", 13, Variant::String("2024-01-15")},
      {"final_assembly_number", 16, Variant::Long(320001)},
      {"DistanceUnit", 172, Variant::Long(45)},
      {"OutputDamping", 172, Variant::Double(2.5)},
      {"XValue03_StdLin", 172, Variant::Double(1.5)},
      {"YValue03_StdLin", 172, Variant::Double(42.0)},
      {"xmtr_specific_status_1", 48, Variant::Long(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each variable must resolve to the command that carries it, must come back from the device,
    // and must also be stored in the host.
    EXPECT_EQ(rig.session->ReadRoute(c.name).command, c.command);
    EXPECT_EQ(rig.session->Read(c.name), c.expected);
    EXPECT_EQ(rig.host.Value(c.name), c.expected);
  }
  // After the reads, the host holds the last reply's response code, 0 here.
  EXPECT_EQ(rig.host.Value("response_code"), Variant::Long(0));
  EXPECT_THROW(rig.session->Read("NoSuchVariable"), std::invalid_argument);
  // A variable held only in the host has no read route, so the session refuses it instead of
  // sending anything.
  EXPECT_THROW(rig.session->Read("StatusCallback_StdLin"), std::invalid_argument) << "held only in the host";
}

TEST(LinkTest, SessionWrites) {
  Rig rig;
  // 347 unlocks the user level (see WriteLocks in simulator_test), which DistanceUnit needs.
  rig.session->Write("OperationCode", Variant::Long(347));
  EXPECT_EQ(rig.sim->Parameter("OperationCode"), Variant::Long(347));
  rig.session->Write("DistanceUnit", Variant::Long(49));
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), Variant::Long(49));
  // Tag, descriptor and date travel together: the others are read first and
  // written back unchanged.
  EXPECT_EQ(rig.session->WriteRoute("tag").command, 18);
  rig.session->Write("tag", Variant::String("TANK 4"));
  EXPECT_EQ(rig.sim->state().tag, "TANK 4");
  EXPECT_EQ(rig.sim->state().descriptor, "TANK 1 LEVEL");
  EXPECT_EQ(rig.sim->state().date, "2024-01-15");
  rig.session->Write("message", Variant::String("CHECKED"));
  EXPECT_EQ(rig.sim->state().message, "CHECKED");
  // A table point keeps its other coordinate.
  rig.sim->state().lin[7] = {3.0, 30.0};
  // Linearisation 241 lets table points be written; the device refuses points in mode 4.
  rig.session->Write("Linearisation", Variant::Long(241));
  // A point write needs both coordinates (one coordinate is answered with too few bytes), so the
  // session keeps x = 3.0 and sends only the new y.
  rig.session->Write("YValue07_StdLin", Variant::Double(33.0));
  EXPECT_EQ(rig.sim->state().lin[7], (TablePoint{3.0, 33.0}));
}

TEST(LinkTest, RefusedWriteKeepsTheHostValueAndSaysWhy) {
  Rig rig;
  // The host value is set first so that, after the refusal, it can be shown unchanged.
  rig.host.SetValue("DistanceUnit", Variant::Long(45));
  try {
    // No OperationCode was written, so the device is locked and answers access restricted. The
    // error text must quote the code.
    rig.session->Write("DistanceUnit", Variant::Long(49));  // locked
    ADD_FAILURE() << "accepted";
  } catch (const refhost::DeviceError& e) {
    EXPECT_EQ(e.result().response_code, hart::kResponseAccessRestricted);
    EXPECT_NE(std::string(e.what()).find("response code 16"), std::string::npos) << e.what();
  }
  EXPECT_EQ(rig.host.Value("DistanceUnit"), Variant::Long(45));
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), Variant::Long(45));
  // A value its type cannot carry never leaves the host.
  const auto before = rig.sim->requests_received();
  EXPECT_THROW(rig.session->Write("DistanceUnit", Variant::Long(300)), std::invalid_argument);
  EXPECT_EQ(rig.sim->requests_received(), before);
}

TEST(LinkTest, NoReplyIsADeviceError) {
  Rig rig;
  // Connect runs first so its requests are counted before the fault is armed.
  rig.session->Connect();
  // Fault positions count requests from 1, so the next request is received + 1. Losing
  // kMaxAttempts replies covers every retry of the read.
  rig.sim->faults().lose_reply_at = rig.sim->requests_received() + 1;
  rig.sim->faults().lose_reply_count = hart::kMaxAttempts;
  try {
    rig.session->Read("DistanceUnit");
    ADD_FAILURE() << "no error";
  } catch (const refhost::DeviceError& e) {
    EXPECT_FALSE(e.result().transferred);
    EXPECT_NE(std::string(e.what()).find("no reply"), std::string::npos) << e.what();
  }
  // The failed exchange reports that it used every allowed attempt.
  EXPECT_EQ(rig.link->last()->exchange.attempts, hart::kMaxAttempts);
}

TEST(LinkTest, ReadTableFromDeviceMovesAll32Points) {
  Rig rig;
  FillTable(rig.sim->state().lin);
  // The host log is cleared so the trace counts below see only this method run.
  rig.host.log().clear();
  auto result = rig.host.RunMethod("ReadTableFromDevice_StdLin");
  EXPECT_FALSE(result.aborted);
  for (int k = 0; k < 32; ++k) {
    SCOPED_TRACE(k);
    const auto& p = rig.sim->state().lin[static_cast<std::size_t>(k)];
    // The expected values pass through float because the points travel as Float wire values and
    // come back at that precision.
    EXPECT_EQ(rig.Number(Point("X", k, "StdLin")), static_cast<double>(static_cast<float>(p.x)));
    EXPECT_EQ(rig.Number(Point("Y", k, "StdLin")), static_cast<double>(static_cast<float>(p.y)));
  }
  // 33 = 1 read of the customer unit + 32 point reads.
  EXPECT_EQ(rig.Sent(172), 33u) << "the customer unit and 32 points";
  EXPECT_EQ(rig.host.Value("LocalCustomerUnit_StdLin"), Variant::Long(45));
  // 8 is the status a completed read leaves; an aborted run leaves 21.
  EXPECT_EQ(rig.Number("StatusCallback_StdLin"), 8);
  EXPECT_EQ(rig.Number("ProgressCallback_StdLin"), 0);
  // The first point request carried index 212, the last 243.
  std::vector<Bytes> indexes;
  // The first two request bytes are the index. indexes[0] belongs to the customer unit read, so
  // point 0 is indexes[1] at 212, and point 31 is 212 + 31 = 243.
  for (const auto& e : rig.sim->log())
    if (e.command == 172) indexes.push_back(Bytes(e.request.begin(), e.request.begin() + 2));
  EXPECT_EQ(indexes[1], testing::Index(212));
  EXPECT_EQ(indexes.back(), testing::Index(243));
  // The trace shows the method's sends, not the host's own computing.
  std::size_t sends = 0, command_lines = 0;
  // Each of the 33 device requests appears once as a method send, and no host-internal ICommand or
  // IDataItem lines appear in the trace.
  for (const auto& call : rig.host.log().calls()) {
    if (call.op == "IMethodRuntime.SendCommandTrans") ++sends;
    if (call.op.rfind("ICommand.", 0) == 0 || call.op.rfind("IDataItem.", 0) == 0) ++command_lines;
  }
  EXPECT_EQ(sends, 33u);
  EXPECT_EQ(command_lines, 0u);
}

TEST(LinkTest, WriteTableToDeviceMovesAll32Points) {
  Rig rig;
  rig.session->Write("OperationCode", Variant::Long(347));
  for (int k = 0; k < 32; ++k) {
    rig.host.SetValue(Point("X", k, "DipTbl"), Variant::Double(0.5 * k));
    rig.host.SetValue(Point("Y", k, "DipTbl"), Variant::Double(1000.0 - k));
  }
  // A stale point in slot 0 must vanish, because the write deletes all points before adding the
  // new ones.
  rig.sim->state().dip[0] = {77, 77};  // deleted before the write
  auto result = rig.host.RunMethod("WriteTableToDevice_DipTbl");
  EXPECT_FALSE(result.aborted);
  for (int k = 0; k < 32; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rig.sim->state().dip[static_cast<std::size_t>(k)], (TablePoint{0.5 * k, 1000.0 - k}));
  }
  // After the run the table is switched on again and points handling is back at 0.
  EXPECT_EQ(rig.sim->Parameter("DipTableSetState"), Variant::Long(1));
  EXPECT_EQ(rig.sim->Parameter("DipTablePointsHandling"), Variant::Long(0));
  EXPECT_EQ(rig.Number("StatusCallback_DipTbl"), 10);
  // The unlock, then: table off, delete all twice, add manually, 32 points,
  // table on, view points.
  EXPECT_EQ(rig.Sent(173), 1u + 1u + 2u + 1u + 32u + 1u + 1u);
}

TEST(LinkTest, LinearisationTableWriteActivatesTheTable) {
  Rig rig;
  rig.session->Write("OperationCode", Variant::Long(347));
  rig.session->Read("CustomerUnit");
  rig.sim->SetParameter("LevelUllageMode", Variant::Long(1));  // a distance mode: switched to its CU twin
  for (int k = 0; k < 32; ++k) {
    rig.host.SetValue(Point("X", k, "StdLin"), Variant::Double(0.25 * k));
    rig.host.SetValue(Point("Y", k, "StdLin"), Variant::Double(10.0 * k));
  }
  auto result = rig.host.RunMethod("WriteTableToDevice_StdLin");
  EXPECT_FALSE(result.aborted);
  // Point 31 was set to x = 0.25 × 31 = 7.75 and y = 10 × 31 = 310.
  EXPECT_EQ(rig.sim->state().lin[31], (TablePoint{7.75, 310.0}));
  // The write leaves linearisation in mode 4, in which points can no longer be written.
  EXPECT_EQ(rig.sim->Parameter("Linearisation"), Variant::Long(4));
  EXPECT_EQ(rig.sim->Parameter("LevelUllageMode"), Variant::Long(0));
  EXPECT_EQ(rig.Number("StatusCallback_StdLin"), 10);
  // And back: the dip table's reader takes the empty calibration and the unit too.
  FillTable(rig.sim->state().dip);
  result = rig.host.RunMethod("ReadTableFromDevice_DipTbl");
  EXPECT_FALSE(result.aborted);
  // By FillTable, point 31 has y = 100 + 3 × 31 = 193.
  EXPECT_EQ(rig.Number(Point("Y", 31, "DipTbl")), 193.0);
  EXPECT_EQ(rig.Number("EmptyCalibration"), 10.0);
}

// Transaction 4 of command 172 describes no echoed index, yet the device
// echoes it as in every other reply of the command; the value still lands
// where it belongs.
TEST(LinkTest, ReadWithoutDescribedIndexEcho) {
  // 582 unlocks the service level; ActualizeAccessCode then reads the code back through command
  // 172.
  Rig rig;
  rig.session->Write("OperationCode", Variant::Long(582));
  auto result = rig.host.RunMethod("ActualizeAccessCode");
  EXPECT_FALSE(result.aborted);
  // If the value did not land, the last transfer's problem text is printed.
  EXPECT_EQ(rig.host.Value("OperationCode_DIAGNOSTIC").as_int(), 582) << rig.link->last()->problem;
  // The last request carried index 0, the index that Unlock also uses for OperationCode.
  EXPECT_EQ(rig.link->last()->request, (Bytes{0, 0}));
}

TEST(LinkTest, WriteTableToLockedDeviceAborts) {
  Rig rig;
  // No unlock precedes the run, so the device refuses the first table write.
  auto result = rig.host.RunMethod("WriteTableToDevice_DipTbl");
  EXPECT_TRUE(result.aborted);
  EXPECT_EQ(rig.Number("StatusCallback_DipTbl"), 21);
  // One command 173 is sent: the first refused write aborts the method.
  EXPECT_EQ(rig.Sent(173), 1u) << "the first refused write ends the run";
}

TEST(LinkTest, LostReplyAtPoint17AbortsTheTransfer) {
  Rig rig;
  FillTable(rig.sim->state().lin);
  rig.session->Connect();
  // After the customer unit and points 0..16, every attempt at point 17 is lost.
  rig.sim->faults().lose_reply_at = rig.sim->requests_received() + 1 + 17 + 1;
  rig.sim->faults().lose_reply_count = hart::kMaxAttempts;
  auto result = rig.host.RunMethod("ReadTableFromDevice_StdLin");
  EXPECT_TRUE(result.aborted);
  // The method's own abort method runs once.
  EXPECT_EQ(result.abort_methods_run, std::vector<std::string>{"abort_ReadTableFromDevice_StdLin"});
  EXPECT_EQ(rig.Number("StatusCallback_StdLin"), 21);
  EXPECT_EQ(rig.Number("ProgressCallback_StdLin"), 0);
  for (int k = 0; k < 32; ++k) {
    SCOPED_TRACE(k);
    // Points 0 to 16 arrived with 0.25 (k + 1); later points were never read and stay at 0.
    const double expected = k < 17 ? 0.25 * (k + 1) : 0.0;
    EXPECT_EQ(rig.Number(Point("X", k, "StdLin")), expected);
  }
  // The customer unit, points 0 to 16, then every attempt at point 17.
  EXPECT_EQ(rig.Sent(172), 1u + 17u + hart::kMaxAttempts);
}

TEST(LinkTest, OneLostReplyIsRecoveredByTheRetry) {
  Rig rig;
  FillTable(rig.sim->state().lin);
  rig.session->Connect();
  // received + 10 is the request for point 8, by the numbering above.
  rig.sim->faults().lose_reply_at = rig.sim->requests_received() + 10;
  auto result = rig.host.RunMethod("ReadTableFromDevice_StdLin");
  EXPECT_FALSE(result.aborted);
  // 33 requests plus one retry of the lost one.
  EXPECT_EQ(rig.Sent(172), 34u);
  // Point 31 arrived despite the retry: 0.25 × 32 = 8.0.
  EXPECT_EQ(rig.Number(Point("X", 31, "StdLin")), 8.0);
}

TEST(LinkTest, ErrorResponseCodesCarryNoData) {
  Rig rig;
  FillTable(rig.sim->state().lin);
  // Every command 172 reply carries the error code, and error replies hold only the two status
  // bytes.
  rig.sim->faults().force_response_command = 172;
  rig.sim->faults().forced_response_code = hart::kResponseInvalidSelection;
  // Reads ignore response codes: the run goes on, but nothing lands.
  auto result = rig.host.RunMethod("ReadTableFromDevice_StdLin");
  // The run is not aborted, and it ends with the same status 8 as a successful read.
  EXPECT_FALSE(result.aborted);
  EXPECT_EQ(rig.Number(Point("X", 5, "StdLin")), 0.0);
  EXPECT_EQ(rig.Number("StatusCallback_StdLin"), 8);
}

// A request field whose index selects no element cannot be sent: the host
// fails the call and nothing goes to the device.
TEST(LinkTest, FieldWithoutVariableIsAHostFailure) {
  Rig rig;
  rig.session->Connect();
  const auto before = rig.sim->requests_received();
  // Lin2index is given a value that selects no table element.
  rig.host.SetValue("Lin2index", Variant::Long(244));
  HostRun run(rig.host);
  // Each transfer throws a HostError while the host builds the request.
  EXPECT_THROW(rig.link->Transfer(rig.host, run, 173, 10), host::HostError);
  EXPECT_THROW(rig.link->Transfer(rig.host, run, 99, 0), host::HostError);
  EXPECT_THROW(rig.link->Transfer(rig.host, run, 172, 5), host::HostError);
  // The unchanged counter shows that none of the three calls reached the device.
  EXPECT_EQ(rig.sim->requests_received(), before);
}

TEST(LinkTest, FskTimingEstimatesTheLoopTime) {
  Rig rig({.fsk_timing = true});
  FillTable(rig.sim->state().lin);
  auto result = rig.host.RunMethod("ReadTableFromDevice_StdLin");
  EXPECT_FALSE(result.aborted);
  auto& transport = dynamic_cast<hart::InProcessTransport&>(rig.link->master().transport());
  // 34 exchanges are counted, one more than the 33 command 172 requests of the read.
  EXPECT_EQ(transport.timing().exchanges(), 34u);
  // Each exchange: at least preambles, a long request and a reply on the wire.
  const auto per_exchange = hart::FskTiming::ByteTimeMicros(5 + 9 + 2 + 5 + 9 + 14) + hart::kFskSlaveTurnaroundMicros;
  // The estimate must exceed 33 minimal exchanges and stay under one second per exchange.
  EXPECT_GT(transport.timing().total_micros(), 33 * per_exchange);
  EXPECT_LT(transport.timing().total_micros(), 34 * 1'000'000);
  // The timing is only computed: the simulator's clock does not move.
  EXPECT_EQ(rig.sim->clock().now_micros(), 0) << "an estimate, not time spent";
}

}  // namespace
}  // namespace vlk::sim
