// Watching a device: the variables of the observe menu read again and again,
// with the history a display draws its sparklines from.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configurator/device.h"
#include "configurator/session.h"

namespace vlk::configurator {

struct ObservedValue {
  std::string name;
  std::string label;
  host::Variant value;  // empty when the read failed
  std::string text;     // with its unit; why the read failed
  bool ok = false;
  // The last readings, oldest first (NaN for a failed one).
  std::vector<double> history;
};

struct ObserveSample {
  std::uint64_t number = 0;  // 1-based
  double time = 0;           // seconds since the first sample
  std::vector<ObservedValue> values;
};

struct ObserveOptions {
  double interval = 1;                 // seconds between samples
  std::optional<std::uint64_t> count;  // nothing: until `wait` says stop
  std::size_t history = 24;            // readings kept per value
  // Lets `interval` seconds pass; false stops the watching. A simulated
  // transmitter's clock is moved on by the interval before each further
  // sample whatever `wait` does; the time of a sample is that clock's (or,
  // for other devices, the time `clock` gives, in seconds).
  std::function<bool(double seconds)> wait;
  std::function<double()> clock;
};

// The lowest and highest finite reading of a history (nothing when there
// is none).
std::pair<std::optional<double>, std::optional<double>> HistoryRange(const std::vector<double>& history);

// The variables of the observe menu (kObserveMenu), and its label.
std::vector<std::string> ObservedVariables(Session& session);

// Reads the observed variables (Read: post-read actions too) once per
// sample and hands each sample to `sample`. Online sessions only.
void Observe(Session& session, Device& device, const ObserveOptions& options,
             const std::function<void(const ObserveSample&)>& sample);

}  // namespace vlk::configurator
