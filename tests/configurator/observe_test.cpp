// Watching the simulated transmitter: its clock moves on with the interval,
// so the level moves, and nothing waits for the wall clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/device.h"
#include "configurator/observe.h"
#include "configurator/session.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::configurator {
namespace {

using ::testing::ElementsAre;

TEST(Observe, TheSimulatedClockMovesWithTheInterval) {
  auto sim = std::make_shared<sim::Simulator>();
  auto device = Device::InProcess(sim);
  Session s(refhost::LinkedComponent);
  s.Attach(device->link());
  s.Connect();
  EXPECT_THAT(ObservedVariables(s), ElementsAre("MeasuredValue", "MeasuredDistance", "MeasuredLevel", "EchoQualitydB",
                                                "UnfilteredDistance", "EnvelopeEnergy", "CurrentOutput"));
  std::vector<double> waited;
  ObserveOptions options;
  options.interval = 30;
  options.count = 4;
  options.history = 3;
  options.wait = [&](double seconds) {
    waited.push_back(seconds);
    return true;
  };
  std::vector<ObserveSample> samples;
  Observe(s, *device, options, [&](const ObserveSample& sample) { samples.push_back(sample); });
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_THAT(waited, ElementsAre(30, 30, 30));
  EXPECT_EQ(sim->clock().now_micros(), 90'000'000);
  EXPECT_EQ(samples[0].time, 0);
  EXPECT_EQ(samples[3].time, 90);
  const auto& level = samples[3].values[2];
  EXPECT_EQ(level.name, "MeasuredLevel");
  EXPECT_TRUE(level.ok);
  EXPECT_EQ(level.history.size(), 3u) << "as much history as asked for";
  EXPECT_NE(level.history.front(), level.history.back()) << "the level moves with the time";
  // As the device measures it now, to the float the wire carries.
  EXPECT_FLOAT_EQ(static_cast<float>(*level.value.as_double()),
                  static_cast<float>(*sim->Parameter("MeasuredLevel").as_double()));

  // A wait that says stop ends it before the next sample.
  options.count.reset();
  int waits = 0;
  options.wait = [&](double) { return ++waits < 2; };
  samples.clear();
  Observe(s, *device, options, [&](const ObserveSample& sample) { samples.push_back(sample); });
  EXPECT_EQ(samples.size(), 2u);
}

}  // namespace
}  // namespace vlk::configurator
