// Long use does not make the long-running parts grow: many requests to the
// simulated transmitter, and many reads through the web configurator's view
// of the device, with the heap measured by this program's own operator new
// (bench/alloc_counter.cpp) after a warm-up and at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "configurator/session.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"
#include "web/device.h"

namespace vlk {
namespace {

using sim::testing::Bytes;
using sim::testing::Concat;
using sim::testing::Encode;
using sim::testing::Index;

// What the measured part of a run may add to the heap: far less than a log
// entry or a kept report per request would (some hundred kB at least).
constexpr std::int64_t kSlack = 32 * 1024;

// Heap bytes added by `more` after `warm_up` has run.
template <class F>
std::int64_t Growth(F&& warm_up, F&& more) {
  warm_up();
  const std::int64_t before = bench::HeapBytes();
  more();
  return bench::HeapBytes() - before;
}

TEST(Memory, TheSimulatedTransmitterDoesNotGrowWithItsRequests) {
  sim::Simulator device;
  // Reads, writes (the access code, the message) and a frame it cannot read.
  const auto message = Encode(sim::Description::Shared()->WireTypeOf("message"), host::Variant::String("SOAK"));
  std::vector<Bytes> frames;
  for (const auto& [command, data] : std::vector<std::pair<std::uint8_t, Bytes>>{
           {0, {}},
           {1, {}},
           {3, {}},
           {13, {}},
           {48, {}},
           {172, Index(25)},
           {173, Concat(Index(0), Encode(hart::WireType::Unsigned(2), host::Variant::Long(347)))},
           {17, message}})
    frames.push_back(hart::EncodeFrame(sim::testing::Request(device, command, data), 5));
  frames.push_back({0xFF, 0xFF, 0x82, 0x00});
  auto run = [&](int requests) {
    return [&, requests] {
      for (int i = 0; i < requests; ++i) {
        (void)device.Respond(frames[static_cast<std::size_t>(i) % frames.size()]);
        device.Advance(10'000);
      }
    };
  };
  EXPECT_LT(Growth(run(5'000), run(45'000)), kSlack);
  EXPECT_EQ(device.log().size(), sim::Simulator::kDefaultLogCapacity) << "the log was full while measured";
}

// What ddhost serve does for the page: reads of a measured value, the live
// values and the status, through the session. (The transmitter's log is kept
// short, so that the warm-up fills it.)
TEST(Memory, TheWebConfiguratorDoesNotGrowWithItsReads) {
  auto simulator = std::make_shared<sim::Simulator>();
  simulator->set_log_capacity(64);
  configurator::Session session(refhost::LinkedComponent);
  web::Device device(session, refhost::HartLink::InProcess(simulator));
  device.Connect();
  auto run = [&](int reads) {
    return [&, reads] {
      for (int i = 0; i < reads; ++i) {
        (void)device.Read({"MeasuredValue"});
        if (i % 10 == 0) (void)device.Observe();
        if (i % 10 == 5) (void)device.Status();
        simulator->Advance(100'000);
      }
    };
  };
  EXPECT_LT(Growth(run(200), run(600)), kSlack);
}

}  // namespace
}  // namespace vlk
