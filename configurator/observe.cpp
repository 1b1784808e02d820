/*
 * Watches a device by reading the variables listed in the observe menu once per sample and handing
 * each sample to a callback. Observe needs an online session whose description fits. Before every
 * sample after the first it advances the device by the interval and then asks `wait`. A sample's
 * time comes from the simulator's clock when there is one, otherwise from `options.clock` counted
 * from its first call. Each variable keeps a history trimmed to `options.history` readings, with
 * NaN standing for a failed or non-numeric reading; HistoryRange skips those.
 */
#include "configurator/observe.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vlk::configurator {

std::pair<std::optional<double>, std::optional<double>> HistoryRange(const std::vector<double>& history) {
  std::optional<double> lo, hi;
  for (double v : history) {
    // NaN is skipped here, so a history made only of failed reads gives two empty optionals.
    if (!std::isfinite(v)) continue;
    lo = lo ? std::min(*lo, v) : v;
    hi = hi ? std::max(*hi, v) : v;
  }
  return {lo, hi};
}

std::vector<std::string> ObservedVariables(Session& session) {
  std::vector<std::string> names;
  for (const auto& e : session.DescribeMenu(std::string(kObserveMenu)).entries)
    if (e.kind == host::ItemKind::Variable && session.IsVariable(e.name)) names.push_back(e.name);
  return names;
}

void Observe(Session& s, Device& d, const ObserveOptions& options,
             const std::function<void(const ObserveSample&)>& sample) {
  if (!s.online()) throw std::logic_error("observe: the session has no device");
  s.RequireDescriptionFits();
  const auto names = ObservedVariables(s);
  std::map<std::string, std::deque<double>> history;
  auto* sim = d.simulator().get();
  // The simulator's clock at the start is kept so that the first sample's time is 0.
  const double sim_start = sim ? sim->clock().now_seconds() : 0.0;
  std::optional<double> start;
  for (std::uint64_t n = 0; !options.count || n < *options.count; ++n) {
    if (n > 0) {
      // The device is advanced before `wait` is asked, so simulated time moves on even when `wait`
      // then stops the loop.
      d.Advance(options.interval);
      if (options.wait && !options.wait(options.interval)) break;
    }
    ObserveSample out;
    out.number = n + 1;
    if (sim) {
      out.time = sim->clock().now_seconds() - sim_start;
    } else if (options.clock) {
      const double now = options.clock();
      if (!start) start = now;
      // With neither a simulator nor a clock, every sample's time stays 0.
      out.time = now - *start;
    }
    for (const auto& name : names) {
      ObservedValue v;
      v.name = name;
      auto view = s.Describe(name, false);
      v.label = view.label;
      try {
        v.value = s.Read(name);
        v.text = s.ValueWithUnit(view, v.value);
        v.ok = true;
      } catch (const refhost::DeviceError& e) {
        // On a failed read the value stays empty, ok stays false and the text is the error's.
        v.text = e.what();
      }
      auto& h = history[name];
      // A value with no double form is kept as NaN too.
      h.push_back(v.ok ? v.value.as_double().value_or(NAN) : NAN);
      while (h.size() > options.history) h.pop_front();
      v.history.assign(h.begin(), h.end());
      out.values.push_back(std::move(v));
    }
    sample(out);
  }
}

}  // namespace vlk::configurator
