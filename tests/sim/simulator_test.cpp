/*
 * Tests the simulator without a link. Execute(command, data) returns the reply as response code,
 * status byte and payload, and Respond handles whole encoded frames, including addressing,
 * preambles and injected faults. The first fixture reads and writes parameters by their
 * description index through commands 172 and 173. The second encodes full request frames and
 * decodes replies. Write access depends on the unlock code written to OperationCode, on write
 * protection and on overspill mode, and each state is built freshly before the write under test.
 */
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "hart/protocol.h"
#include "hart/transport.h"
#include "tests/sim/sim_test_support.h"

namespace vlk::sim {
namespace {

using namespace testing;
using host::Variant;

class SimulatorTest : public ::testing::Test {
 protected:
  Simulator sim{TestDescription()};

  // The first reply byte is the response code and the second is the status byte, which several
  // tests mask.
  std::uint8_t Code(std::uint8_t command, const Bytes& data = {}) { return sim.Execute(command, data)[0]; }
  // Writes parameter `name` by index; returns the response code.
  std::uint8_t WriteParam(const std::string& name, const Variant& value) {
    const auto* p = sim.description().ParameterNamed(name);
    EXPECT_NE(p, nullptr) << name;
    // A command 173 request is the two-byte index followed by the encoded value.
    return Code(173, Concat(Index(p->index), Encode(p->wire, value)));
  }
  Variant ReadParam(const std::string& name) {
    const auto* p = sim.description().ParameterNamed(name);
    // A command 172 reply has 2 status bytes, the echoed 2-byte index, then the value, so decoding
    // starts at offset 4.
    auto reply = sim.Execute(172, Index(p->index));
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply.size(), 2u + 2u + p->wire.size);
    return hart::DecodeValue(p->wire, Bytes(reply.begin() + 4, reply.end())).value();
  }
};

TEST_F(SimulatorTest, DescriptionComesFromTheComponent) {
  const auto& params = sim.description().parameters();
  // The description has 233 parameters. OperationCode comes first and the last index is 1002, the
  // boundary IndexCommandErrors tests with 1003.
  ASSERT_EQ(params.size(), 233u);
  EXPECT_EQ(params.front().name, "OperationCode");
  EXPECT_EQ(params.back().index, 1002);
  struct Case {
    const char* name;
    hart::WireType wire;
    WriteLevel level;
  };
  const Case cases[] = {
      {"OperationCode", hart::WireType::Unsigned(2), WriteLevel::UnlessOverspill},
      {"DistanceUnit", hart::WireType::Enum(1), WriteLevel::User},
      {"OutputDamping", hart::WireType::Float(), WriteLevel::User},
      {"MamFilterLength", hart::WireType::Unsigned(1), WriteLevel::Service},
      {"DaaIndex1", hart::WireType::Unsigned(1), WriteLevel::Debug},
      {"ActualError", hart::WireType::Enum(2), WriteLevel::Never},
      {"OperationMode", hart::WireType::Enum(1), WriteLevel::UnlessWriteProtected},
      {"SimulationValueLevel", hart::WireType::Float(), WriteLevel::UserOrWriteProtected},
      {"Preambles", hart::WireType::Signed(1), WriteLevel::User},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* p = sim.description().ParameterNamed(c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->wire, c.wire);
    EXPECT_EQ(p->level, c.level) << ToString(p->level);
  }
  EXPECT_EQ(sim.description().WireTypeOf("tag"), hart::WireType::PackedAscii(8));
  EXPECT_EQ(sim.description().WireTypeOf("date"), hart::WireType::Date());
  EXPECT_EQ(sim.description().WireTypeOf("XValue00_StdLin"), hart::WireType::Float());
  // Units by the unit relations, codes by the status bits' descriptions.
  EXPECT_EQ(sim.description().ParameterNamed("EmptyCalibration")->unit_variable, "DistanceUnit");
  EXPECT_EQ(sim.description().ParameterNamed("TubeDiameter")->unit_variable, "DistanceUnitMmInch");
  EXPECT_EQ(sim.description().ParameterNamed("Co4mAValue")->unit_variable, "CustomerUnit");
  EXPECT_EQ(sim.description().ParameterNamed("OutputDamping")->unit_variable, "");
  EXPECT_EQ(sim.description().status_bits().size(), 28u);
  struct Bit {
    std::int32_t code;
    bool failure;
    std::size_t byte;
    std::uint8_t mask;
    char letter;
  };
  // A status bit is looked up by code and failure flag: code 641 maps to byte 1 as a failure but
  // to byte 2 otherwise.
  for (const auto& b : {Bit{111, true, 0, 0x02, 'A'}, Bit{641, true, 1, 0x80, 'E'}, Bit{641, false, 2, 0x08, 'E'},
                        Bit{681, false, 2, 0x20, 'W'}, Bit{621, false, 3, 0x04, 'W'}}) {
    SCOPED_TRACE(b.code);
    const auto* bit = sim.description().StatusBitFor(b.code, b.failure);
    ASSERT_NE(bit, nullptr);
    EXPECT_EQ(bit->byte, b.byte);
    EXPECT_EQ(bit->mask, b.mask);
    EXPECT_EQ(bit->letter, b.letter);
  }
}

TEST_F(SimulatorTest, Command0TellsTheIdentity) {
  auto reply = sim.Execute(0, {});
  EXPECT_EQ(reply[0], 0);
  // The identity payload is compared byte for byte after the two status bytes.
  EXPECT_EQ(Payload(reply), (Bytes{254, 0x11, 0x1F, 5, 5, 1, 1, (1 << 3) | 0, 0, 0x01, 0xE2, 0x40}));
}

// Every read command answers with exactly the bytes its reply fields take.
TEST_F(SimulatorTest, ReadCommandsAnswerWithTheirFields) {
  struct Case {
    std::uint8_t command;
    std::size_t bytes;
  };
  // Each pair is a command and its payload size; the total reply adds the 2 status bytes.
  const Case cases[] = {{1, 5}, {2, 8}, {3, 9}, {12, 24}, {13, 21}, {14, 16}, {15, 17}, {16, 3}, {48, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    auto reply = sim.Execute(c.command, {});
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply.size(), 2 + c.bytes);
  }
  auto r13 = Payload(sim.Execute(13, {}));
  EXPECT_EQ(hart::UnpackAscii(Bytes(r13.begin(), r13.begin() + 6)), "LT-101  ");
  // The date occupies the last three payload bytes of command 13.
  EXPECT_EQ(Bytes(r13.end() - 3, r13.end()), (Bytes{15, 1, 124}));  // 2024-01-15
}

TEST_F(SimulatorTest, EveryParameterCanBeReadByIndex) {
  for (const auto& p : sim.description().parameters()) {
    SCOPED_TRACE(p.name);
    auto reply = sim.Execute(172, Index(p.index));
    ASSERT_EQ(reply[0], 0);
    // The reply must be the 4 header bytes plus exactly the parameter's wire size, and the payload
    // must decode as that wire type.
    ASSERT_EQ(reply.size(), 4u + p.wire.size);
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.begin() + 4), Index(p.index));
    EXPECT_TRUE(hart::DecodeValue(p.wire, Bytes(reply.begin() + 4, reply.end())).ok());
  }
}

TEST_F(SimulatorTest, IndexCommandErrors) {
  struct Case {
    const char* name;
    std::uint8_t command;
    Bytes data;
    std::uint8_t code;
  };
  // Index 1 lies in a gap, and 1003 lies one past the last index, 1002.
  const Case cases[] = {
      {"read, index in a gap", 172, Index(1), hart::kResponseInvalidSelection},
      {"read, index beyond the last", 172, Index(1003), hart::kResponseInvalidSelection},
      {"read, one index byte", 172, {0}, hart::kResponseTooFewBytes},
      {"read, no data", 172, {}, hart::kResponseTooFewBytes},
      {"write, index without value", 173, Index(25), hart::kResponseTooFewBytes},
      {"write, value cut short", 173, Concat(Index(42), {0x40, 0x00}), hart::kResponseTooFewBytes},
      {"write, table point with one coordinate", 173, Concat(Index(212), Float(1)), hart::kResponseTooFewBytes},
      {"write, index in a gap", 173, Concat(Index(1), {0}), hart::kResponseInvalidSelection},
      {"command the device does not have", 7, {}, hart::kResponseNotImplemented},
  };
  // The unlock ensures the write cases fail on their framing or selection, not on access.
  Unlock(sim, 347);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = sim.Execute(c.command, c.data);
    EXPECT_EQ(reply[0], c.code);
    // Every error reply stops after the two status bytes.
    EXPECT_EQ(reply.size(), 2u) << "an error reply carries no data";
  }
}

// Writes are accepted by unlock level, write protection and overspill mode.
TEST_F(SimulatorTest, WriteLocks) {
  struct Case {
    const char* name;
    std::int64_t code;  // OperationCode written first
    bool protect;       // hardware lock
    bool overspill;     // OperationMode 1
    const char* param;
    Variant value;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"user parameter, locked", 0, false, false, "DistanceUnit", Variant::Long(49), hart::kResponseAccessRestricted},
      {"user parameter, user code", 347, false, false, "DistanceUnit", Variant::Long(49), 0},
      {"user parameter, service code", 582, false, false, "DistanceUnit", Variant::Long(49), 0},
      {"service parameter, user code", 347, false, false, "MamFilterLength", Variant::Long(5),
       hart::kResponseAccessRestricted},
      {"service parameter, service code", 582, false, false, "MamFilterLength", Variant::Long(5), 0},
      {"debug parameter, service code", 582, false, false, "DaaIndex1", Variant::Long(5),
       hart::kResponseAccessRestricted},
      {"debug parameter, debug code", 736, false, false, "DaaIndex1", Variant::Long(5), 0},
      {"read-only parameter", 736, false, false, "ActualError", Variant::Long(0), hart::kResponseAccessRestricted},
      {"write-protected", 736, true, false, "DistanceUnit", Variant::Long(49), hart::kResponseWriteProtected},
      {"write-protected, simulation still allowed", 0, true, false, "SimulationWithCurrent", Variant::Long(0), 0},
      {"write-protected, unlock code refused", 0, true, false, "OperationCode", Variant::Long(347),
       hart::kResponseWriteProtected},
      {"overspill mode", 347, false, true, "DistanceUnit", Variant::Long(49), hart::kResponseWriteProtected},
      {"overspill mode, unlock code refused", 0, false, true, "OperationCode", Variant::Long(347),
       hart::kResponseWriteProtected},
      {"overspill mode can be left", 0, false, true, "OperationMode", Variant::Long(0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh simulator so that unlock, protection and mode do not carry over.
    Simulator s(TestDescription());
    // Unlock runs before protection or overspill is set: the cases show the unlock code is refused
    // in both. Code 0 leaves the device locked.
    Unlock(s, c.code);
    if (c.overspill) s.SetParameter("OperationMode", Variant::Long(1));
    s.state().write_protect = c.protect;
    const auto* p = s.description().ParameterNamed(c.param);
    const Variant before = s.Parameter(c.param);
    auto reply = s.Execute(173, Concat(Index(p->index), Encode(p->wire, c.value)));
    EXPECT_EQ(reply[0], c.expected);
    // A refused write must leave the stored value as it was.
    if (c.expected != 0) {
      EXPECT_EQ(s.Parameter(c.param), before) << "a refused write changes nothing";
    }
  }
}

TEST_F(SimulatorTest, OperationCodeReportsTheLockState) {
  EXPECT_EQ(ReadParam("OperationCode"), Variant::Long(0));
  Unlock(sim, 347);
  EXPECT_EQ(ReadParam("OperationCode"), Variant::Long(347));
  sim.state().write_protect = true;
  // While write-protected, or in overspill mode, the reported code replaces the unlock level.
  // 57213 lies above the writable range, as the "unlock code above its range" case shows.
  EXPECT_EQ(ReadParam("OperationCode"), Variant::Long(57214));
  sim.state().write_protect = false;
  EXPECT_EQ(WriteParam("OperationMode", Variant::Long(1)), 0);
  EXPECT_EQ(ReadParam("OperationCode"), Variant::Long(57213));
}

TEST_F(SimulatorTest, RangesAndEnumerationsFromTheDescription) {
  // 582 unlocks the service level, which MamFilterLength needs.
  Unlock(sim, 582);
  struct Case {
    const char* name;
    const char* param;
    Variant value;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"damping at its maximum", "OutputDamping", Variant::Double(10000), 0},
      {"damping above", "OutputDamping", Variant::Double(10001), hart::kResponseTooHigh},
      {"damping below", "OutputDamping", Variant::Double(-1), hart::kResponseTooLow},
      {"damping not a number", "OutputDamping", Variant::Double(NAN), hart::kResponseInvalidValueSelection},
      {"filter length below", "MamFilterLength", Variant::Long(0), hart::kResponseTooLow},
      {"filter length above", "MamFilterLength", Variant::Long(33), hart::kResponseTooHigh},
      {"unlock code above its range", "OperationCode", Variant::Long(57213), hart::kResponseTooHigh},
      // The empty calibration's maximum follows AbsMaxMessDist (20 m).
      {"empty calibration within", "EmptyCalibration", Variant::Double(19.5), 0},
      {"empty calibration beyond", "EmptyCalibration", Variant::Double(20.5), hart::kResponseTooHigh},
      {"length unit mm", "DistanceUnit", Variant::Long(49), 0},
      {"length unit not offered", "DistanceUnit", Variant::Long(50), hart::kResponseInvalidValueSelection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases run in order, so the last one leaves DistanceUnit at 49 (mm) for the check below.
    EXPECT_EQ(WriteParam(c.param, c.value), c.expected);
  }
  // In mm now (the last case): the range follows the largest distance.
  sim.SetParameter("AbsMaxMessDist", Variant::Double(25'000));
  EXPECT_EQ(WriteParam("EmptyCalibration", Variant::Double(20'500)), 0);
}

// The factory state holds nothing the device's own description refuses:
// every parameter, as the device reports it (and as it stores it, where it
// carries no unit), lies within its range or among its entries (those the
// factory's values give), and so does every point of both tables.
TEST_F(SimulatorTest, FactoryStateIsValidByTheDescription) {
  Description& d = sim.description();
  ValueMap reported;
  // All reported values are gathered first, because ranges and enumeration entries can depend on
  // other parameters, e.g. the empty calibration's maximum on AbsMaxMessDist.
  for (const auto& p : d.parameters()) reported[p.name] = sim.Parameter(p.name);
  auto expect_valid = [&](const std::string& name, const hart::WireType& wire, const Variant& value) {
    switch (wire.kind) {
      case hart::WireKind::Enum:
        EXPECT_TRUE(d.EnumAllows(name, value.as_int().value_or(-1), reported))
            << value.as_int().value_or(-1) << " is no entry";
        return;
      case hart::WireKind::Float:
      case hart::WireKind::Signed:
      case hart::WireKind::Unsigned: {
        const auto x = value.as_double();
        ASSERT_TRUE(x) << "no number";
        const Range r = d.RangeOf(name, reported);
        // A missing bound is replaced by the value itself, so an open side always passes.
        EXPECT_GE(*x, r.min.value_or(*x));
        EXPECT_LE(*x, r.max.value_or(*x));
        return;
      }
      case hart::WireKind::BitEnum:
      case hart::WireKind::Index:
      case hart::WireKind::PackedAscii:
      case hart::WireKind::Latin1:
      case hart::WireKind::Date: return;  // the wire type holds them to their form
    }
  };
  for (const auto& p : d.parameters()) {
    SCOPED_TRACE(p.name);
    expect_valid(p.name, p.wire, reported.at(p.name));
    if (p.unit_variable.empty()) expect_valid(p.name, p.wire, sim.state().parameters.at(p.name));
  }
  for (const auto& [table, points] : {std::pair{"StdLin", &sim.state().lin}, std::pair{"DipTbl", &sim.state().dip}})
    for (std::size_t k = 0; k < kTablePoints; ++k) {
      const auto x = fmt::format("XValue{:02}_{}", k, table), y = fmt::format("YValue{:02}_{}", k, table);
      SCOPED_TRACE(x);
      expect_valid(x, hart::WireType::Float(), Variant::Double((*points)[k].x));
      expect_valid(y, hart::WireType::Float(), Variant::Double((*points)[k].y));
    }
}

TEST_F(SimulatorTest, WriteEchoesTheValueAndSetsTheConfigurationFlag) {
  Unlock(sim, 347);
  // Command 38 clears the configuration-changed flag first, so the flag seen after the write comes
  // from the write.
  sim.Execute(38, {});
  EXPECT_EQ(sim.Execute(1, {})[1] & hart::kStatusConfigChanged, 0);
  const auto* p = sim.description().ParameterNamed("OutputDamping");
  auto reply = sim.Execute(173, Concat(Index(p->index), Float(2.5)));
  ASSERT_EQ(reply[0], 0);
  EXPECT_EQ(reply[1] & hart::kStatusConfigChanged, hart::kStatusConfigChanged);
  // A successful write echoes the index and the value it stored.
  EXPECT_EQ(Payload(reply), Concat(Index(p->index), Float(2.5)));
  EXPECT_EQ(ReadParam("OutputDamping"), Variant::Double(2.5));
  // Command 38 clears the flag; the next reply shows it cleared.
  EXPECT_EQ(sim.Execute(38, {})[1] & hart::kStatusConfigChanged, 0);
  EXPECT_EQ(sim.Execute(1, {})[1] & hart::kStatusConfigChanged, 0);
}

TEST_F(SimulatorTest, RestartReportsColdStartOnceAndLocksTheDevice) {
  // The cold start flag shows on the first reply only.
  EXPECT_EQ(sim.Execute(0, {})[1] & hart::kStatusColdStart, hart::kStatusColdStart) << "power-up";
  EXPECT_EQ(sim.Execute(0, {})[1] & hart::kStatusColdStart, 0);
  Unlock(sim, 347);
  // Command 42 restarts the device: the flag appears once more and the unlock is lost.
  EXPECT_EQ(sim.Execute(42, {})[0], 0);
  EXPECT_EQ(sim.Execute(0, {})[1] & hart::kStatusColdStart, hart::kStatusColdStart);
  EXPECT_EQ(sim.Execute(0, {})[1] & hart::kStatusColdStart, 0);
  EXPECT_EQ(ReadParam("OperationCode"), Variant::Long(0));
}

TEST_F(SimulatorTest, LinearisationModes) {
  Unlock(sim, 347);
  EXPECT_EQ(WriteParam("Linearisation", Variant::Long(241)), 0);
  EXPECT_EQ(ReadParam("Linearisation"), Variant::Long(241));
  // Points go in only in manual mode.
  EXPECT_EQ(Code(173, Concat(Index(212), Concat(Float(1), Float(10)))), 0);
  EXPECT_EQ(Code(173, Concat(Index(213), Concat(Float(2), Float(30)))), 0);
  EXPECT_EQ(WriteParam("Linearisation", Variant::Long(4)), 0);
  EXPECT_EQ(Code(173, Concat(Index(214), Concat(Float(3), Float(50)))), hart::kResponseAccessRestricted);
  // Command 48's four bytes stay all zero.
  EXPECT_EQ(Payload(sim.Execute(48, {})), (Bytes{0, 0, 0, 0})) << "two ascending points: no table warning";
  // The primary value follows the table.
  sim.SetParameter("FullCalibration", Variant::Double(2.0));
  sim.SetParameter("SimulationWithCurrent", Variant::Long(1));
  sim.SetParameter("SimulationValueLevel", Variant::Double(1.5));
  // A simulated level of 1.5 lies midway between points (1, 10) and (2, 30), giving 20.
  EXPECT_DOUBLE_EQ(*sim.Parameter("MeasuredValue").as_double(), 20.0);
  // In a distance mode the device keeps its linearisation and says so.
  sim.SetParameter("LevelUllageMode", Variant::Long(1));
  const auto* p = sim.description().ParameterNamed("Linearisation");
  // 241 is sent as the raw one-byte value. The device answers with nearest value and echoes the 4
  // it kept.
  auto reply = sim.Execute(173, Concat(Index(p->index), {241}));
  EXPECT_EQ(reply[0], hart::kResponseNearestValue);
  EXPECT_EQ(Payload(reply), Concat(Index(p->index), {4}));
  EXPECT_EQ(ReadParam("Linearisation"), Variant::Long(4));
}

TEST_F(SimulatorTest, DipTableHandling) {
  Unlock(sim, 347);
  // Points are taken while points are being added.
  EXPECT_EQ(Code(173, Concat(Index(468), Concat(Float(1), Float(2)))), hart::kResponseAccessRestricted);
  EXPECT_EQ(WriteParam("DipTablePointsHandling", Variant::Long(1)), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Code(173, Concat(Index(468 + k), Concat(Float(k + 1), Float(10 * k)))), 0);
  // 32 − 3 written points = 29 free.
  EXPECT_EQ(ReadParam("FreeDipTablePoints"), Variant::Long(29));
  EXPECT_EQ(sim.state().dip[2], (TablePoint{3, 20}));
  // Storing the present point takes the next free slot.
  sim.SetParameter("MeasuredDistanceKLV", Variant::Double(4));
  sim.SetParameter("DipValue", Variant::Double(40));
  EXPECT_EQ(WriteParam("DipTableStorePoint", Variant::Long(1)), 0);
  // The stored point comes from MeasuredDistanceKLV and DipValue, in slot 3 after the three points
  // already written.
  EXPECT_EQ(sim.state().dip[3], (TablePoint{4, 40}));
  EXPECT_EQ(ReadParam("DipTableStorePoint"), Variant::Long(0)) << "a command-like parameter rests at 0";
  EXPECT_EQ(WriteParam("DipTableSetState", Variant::Long(1)), 0);
  EXPECT_EQ(ReadParam("DipTableSetState"), Variant::Long(1));
  // Delete all, whatever the points handling.
  EXPECT_EQ(WriteParam("DipTablePointsHandling", Variant::Long(0)), 0);
  EXPECT_EQ(WriteParam("DipTableDeleteAllPoints", Variant::Long(1)), 0);
  EXPECT_EQ(ReadParam("FreeDipTablePoints"), Variant::Long(32));
  // After delete all, the table equals a default-constructed Table.
  EXPECT_EQ(sim.state().dip, Table{});
}

TEST_F(SimulatorTest, UniversalWrites) {
  Unlock(sim, 347);
  // The request is an 8-character packed tag, a 16-character packed descriptor and three date
  // bytes.
  auto tag_descriptor_date = Concat(Concat(Encode(hart::WireType::PackedAscii(8), Variant::String("TANK 7")),
                                           Encode(hart::WireType::PackedAscii(16), Variant::String("NORTH YARD"))),
                                    {1, 2, 125});
  struct Case {
    const char* name;
    std::uint8_t command;
    Bytes data;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"message", 17, Encode(hart::WireType::PackedAscii(32), Variant::String("HELLO")), 0},
      {"message cut short", 17, Bytes(23, 0), hart::kResponseTooFewBytes},
      {"tag, descriptor, date", 18, tag_descriptor_date, 0},
      {"tag, descriptor, impossible date", 18,
       Concat(Bytes(tag_descriptor_date.begin(), tag_descriptor_date.end() - 3), {31, 2, 125}),
       hart::kResponseInvalidSelection},
      {"final assembly number", 19, {0x01, 0x02, 0x03}, 0},
      {"polling address", 6, {3}, 0},
      {"polling address above 15", 6, {16}, hart::kResponseInvalidSelection},
      {"response preambles", 59, {8}, 0},
      {"response preambles too many", 59, {21}, hart::kResponseTooHigh},
      {"burst command", 108, {3}, 0},
      {"burst command unknown", 108, {4}, hart::kResponseInvalidSelection},
      {"burst mode on", 109, {1}, 0},
      {"damping", 34, Float(3), 0},
      {"damping too high", 34, Float(20000), hart::kResponseTooHigh},
      {"pv unit mm", 44, {49}, 0},
      {"pv unit not offered", 44, {200}, hart::kResponseInvalidSelection},
      {"fixed current", 40, Float(12), 0},
      {"fixed current too high", 40, Float(23), hart::kResponseTooHigh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Code(c.command, c.data), c.expected);
  }
  EXPECT_EQ(sim.state().message, "HELLO");
  EXPECT_EQ(sim.state().tag, "TANK 7");
  EXPECT_EQ(sim.state().descriptor, "NORTH YARD");
  EXPECT_EQ(sim.state().date, "2025-02-01");
  EXPECT_EQ(sim.state().final_assembly_number, 0x010203u);
  EXPECT_EQ(sim.state().polling_address, 3);
  EXPECT_EQ(sim.Parameter("CustomerUnit"), Variant::Long(49));
  EXPECT_EQ(sim.Parameter("CurrentOutput"), Variant::Double(12));
  // A nonzero fixed current sets the current-fixed status bit, and writing 0 clears it.
  EXPECT_EQ(sim.Execute(2, {})[1] & hart::kStatusCurrentFixed, hart::kStatusCurrentFixed);
  EXPECT_EQ(Code(40, Float(0)), 0);
  EXPECT_EQ(sim.Execute(2, {})[1] & hart::kStatusCurrentFixed, 0);
  // Tag and message need the user level.
  Unlock(sim, 0);
  EXPECT_EQ(Code(17, Encode(hart::WireType::PackedAscii(32), Variant::String("X"))), hart::kResponseAccessRestricted);
}

TEST_F(SimulatorTest, LevelFollowsTheSimulatedClockOnly) {
  const double at0 = sim.Level();
  EXPECT_EQ(sim.Level(), at0);
  // Command 0 consumes the one-time cold start report, so the two command 1 replies below can
  // match byte for byte.
  sim.Execute(0, {});  // reports the power-up once
  auto pv0 = sim.Execute(1, {});
  EXPECT_EQ(sim.Execute(1, {}), pv0) << "time stands still between requests";
  // A quarter period of 150 000 000 µs puts the simulated level at 8 × 0.9 = 7.2.
  sim.Advance(150'000'000);  // a quarter period
  const double later = sim.Level();
  EXPECT_GT(later, at0);
  EXPECT_NEAR(later, 8.0 * 0.9, 1e-9);
  // The measurement follows 5 s behind (the output damping).
  const double current = *sim.Parameter("CurrentOutput").as_double();
  // The current output tracks the level fraction: 4 + 16 × 0.9 mA, within damping lag.
  EXPECT_NEAR(current, 4 + 16 * 0.9, 0.05);
  EXPECT_NEAR(*sim.Parameter("MeasuredDistance").as_double(), 10.0 - later, 0.02);
  EXPECT_THROW(sim.Advance(-1), std::invalid_argument);
  // A clock moved by hand is caught up with at the next request.
  sim.clock().Advance(150'000'000);
  EXPECT_NEAR(*sim.Parameter("MeasuredLevel").as_double(), 7.2, 0.02) << "not yet";
  sim.Execute(1, {});
  EXPECT_NEAR(*sim.Parameter("MeasuredLevel").as_double(), 4.0, 0.2) << "half a period, 5 s behind";
}

// ---- Frames and faults ----

class SimulatorFrameTest : public ::testing::Test {
 protected:
  // Held by shared_ptr because InProcessTransport takes the simulator that way.
  std::shared_ptr<Simulator> sim = std::make_shared<Simulator>(TestDescription());

  // Returns nullopt both when no reply comes and when the reply bytes do not decode.
  std::optional<hart::Frame> Send(std::uint8_t command, Bytes data = {}, std::size_t preambles = 0) {
    auto bytes = hart::EncodeFrame(Request(*sim, command, std::move(data)), preambles);
    auto reply = sim->Respond(bytes);
    if (!reply) return std::nullopt;
    auto d = hart::DecodeFrame(reply->bytes);
    if (!hart::AsDecoded(d)) return std::nullopt;
    return hart::AsDecoded(d)->frame;
  }
};

TEST_F(SimulatorFrameTest, AnswersOnlyItsOwnAddress) {
  auto r = Send(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, hart::FrameKind::Reply);
  hart::Frame other = Request(*sim, 1);
  // Flipping one bit of the device id makes the long address belong to another device.
  other.address.device_id ^= 1;
  EXPECT_FALSE(sim->Respond(hart::EncodeFrame(other)));
  hart::Frame poll = Request(*sim, 0);
  poll.address.polling_address = 4;
  EXPECT_FALSE(sim->Respond(hart::EncodeFrame(poll)));
  // Only command 0 goes by polling address.
  hart::Frame short_read = Request(*sim, 0);
  // Command 1 sent with a short address gets no reply.
  short_read.command = 1;
  EXPECT_FALSE(sim->Respond(hart::EncodeFrame(short_read)));
  // An unreadable frame gets no answer.
  auto bytes = hart::EncodeFrame(Request(*sim, 1));
  // Changing the last frame byte makes the frame unreadable.
  bytes.back() ^= 1;
  EXPECT_FALSE(sim->Respond(bytes));
}

TEST_F(SimulatorFrameTest, RepliesWithPreamblesWhenTheRequestHadThem) {
  auto bytes = hart::EncodeFrame(Request(*sim, 0), 5);
  auto reply = sim->Respond(bytes);
  ASSERT_TRUE(reply);
  auto d = hart::DecodeFrame(reply->bytes, {.require_preambles = true});
  ASSERT_TRUE(hart::AsDecoded(d));
  // The reply uses the device's own response preamble count, not the request's.
  EXPECT_EQ(hart::AsDecoded(d)->preambles, sim->state().response_preambles);
}

TEST_F(SimulatorFrameTest, Command11AnswersOnlyToItsTag) {
  auto tag = Encode(hart::WireType::PackedAscii(8), Variant::String("LT-101"));
  auto r = Send(11, tag);
  ASSERT_TRUE(r);
  // A matching tag gets a 14-byte reply; another tag gets no reply at all.
  EXPECT_EQ(r->data.size(), 14u);
  EXPECT_FALSE(Send(11, Encode(hart::WireType::PackedAscii(8), Variant::String("OTHER"))));
  auto short_tag = Send(11, {1, 2});
  ASSERT_TRUE(short_tag);
  // Two data bytes are too few for a tag, and the device answers with that code instead of staying
  // silent.
  EXPECT_EQ(short_tag->response_code(), hart::kResponseTooFewBytes);
}

TEST_F(SimulatorFrameTest, FaultsAndLog) {
  // Requests are numbered from 1: replies 2 and 3 are lost, 4 has a bad checksum, and 5 carries
  // forced code 6.
  sim->faults().lose_reply_at = 2;
  sim->faults().lose_reply_count = 2;
  sim->faults().corrupt_checksum_at = 4;
  sim->faults().force_response_at = 5;
  sim->faults().forced_response_code = 6;
  EXPECT_TRUE(Send(0));                                           // 1
  EXPECT_FALSE(Send(38));                                         // 2: lost
  EXPECT_FALSE(Send(38));                                         // 3: lost
  auto raw = sim->Respond(hart::EncodeFrame(Request(*sim, 38)));  // 4: bad checksum
  ASSERT_TRUE(raw);
  EXPECT_EQ(hart::AsError(hart::DecodeFrame(raw->bytes))->code, hart::DecodeError::Code::ChecksumMismatch);
  auto forced = Send(13);  // 5: forced code, no data
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->response_code(), 6);
  // The forced reply holds only the two status bytes, with no data.
  EXPECT_EQ(forced->data.size(), 2u);
  EXPECT_TRUE(Send(13));  // 6: normal again
  ASSERT_EQ(sim->log().size(), 6u);
  EXPECT_FALSE(sim->log()[1].reply_sent);
  // The lost request was still carried out and logged with its response code.
  EXPECT_TRUE(sim->log()[1].response_code.has_value()) << "a lost reply was still carried out";
  EXPECT_EQ(sim->log()[4].response_code, 6);
  EXPECT_EQ(sim->log()[5].command, 13);
  EXPECT_EQ(sim->requests_received(), 6u);

  sim->faults() = {};
  // A forced code can also target one command, here command 1 only.
  sim->faults().force_response_command = 1;
  sim->faults().forced_response_code = 16;
  EXPECT_EQ(Send(1)->response_code(), 16);
  EXPECT_EQ(Send(2)->response_code(), 0);
}

// The log keeps the last requests only, as many as the owner sets.
TEST_F(SimulatorFrameTest, LogKeepsTheLastRequests) {
  EXPECT_EQ(sim->log_capacity(), Simulator::kDefaultLogCapacity);
  sim->set_log_capacity(3);
  // With capacity 3, five requests leave entries 3, 4 and 5.
  for (std::uint8_t command : {0, 1, 2, 3, 13}) Send(command);
  ASSERT_EQ(sim->log().size(), 3u);
  EXPECT_EQ(sim->log().front().number, 3u) << "the oldest went first";
  EXPECT_EQ(sim->log().back().command, 13);
  EXPECT_EQ(sim->requests_received(), 5u);
  sim->set_log_capacity(1);
  ASSERT_EQ(sim->log().size(), 1u);
  EXPECT_EQ(sim->log().front().number, 5u);
  // At capacity 0 requests are still counted but nothing is logged.
  sim->set_log_capacity(0);
  Send(0);
  EXPECT_TRUE(sim->log().empty());
  sim->set_log_capacity(Simulator::kWholeLog);
  // kWholeLog does not trim, so all 2000 entries stay.
  for (int i = 0; i < 2000; ++i) Send(0);
  EXPECT_EQ(sim->log().size(), 2000u);
}

TEST_F(SimulatorFrameTest, DelayedRepliesAreLostOnlyPastTheTimeout) {
  hart::InProcessTransport transport(sim, {.fsk_timing = true});
  auto request = hart::EncodeFrame(Request(*sim, 0), 5);
  sim->faults().delay_reply_micros = 100'000;
  // A 100 ms delay is within the reply timeout, so the reply arrives and the delay adds to the
  // estimated time.
  EXPECT_TRUE(transport.Exchange(request));
  const auto one = transport.timing().total_micros();
  EXPECT_GT(one, 100'000);
  // A delay equal to the timeout counts as no reply, yet the exchange is still counted.
  sim->faults().delay_reply_micros = hart::kFskReplyTimeoutMicros;
  EXPECT_FALSE(transport.Exchange(request));
  EXPECT_EQ(transport.timing().exchanges(), 2u);
  // The device clock did not move: the link's time is only an estimate.
  EXPECT_EQ(sim->clock().now_micros(), 0);
}

}  // namespace
}  // namespace vlk::sim
