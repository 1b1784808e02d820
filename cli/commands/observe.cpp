// ddhost observe: the observed values read periodically, with sparklines.
#include "cli/common.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "configurator/device.h"
#include "configurator/messages.h"
#include "configurator/observe.h"
#include "configurator/session.h"
#include "configurator/text.h"

namespace vlk::cli {

namespace {

// Set by the signal handler and read by Wait and options.wait; atomic so the handler's store is
// seen by the waiting loop.
std::atomic<bool> g_interrupted{false};

// A C-linkage handler for sigaction that does nothing but set the flag.
extern "C" void OnInterrupt(int) {
  g_interrupted = true;
}

// Waits `seconds` of real time, or less when interrupted.
void Wait(double seconds) {
  // The steady clock keeps a change of the wall clock from stretching or cutting the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Sleeps in slices of at most 50 ms, the last one being the remainder, so an interrupt is
  // noticed within about 50 ms.
  while (!g_interrupted && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min(std::chrono::duration<double>(0.05),
                                         std::chrono::duration<double>(end - std::chrono::steady_clock::now())));
}

}  // namespace

int ObserveCommand(const Options& o) {
  CountArgs(o, "observe", 0, 0, "");
  ObserveOptions options;
  // Both options are parsed before the session and device are opened, so a bad value fails without
  // touching the device.
  options.interval = SecondsOption(o.interval, "observe --interval");
  options.count = CountOption(o.count, "observe --count");
  auto s = OpenSession(o, "observe");
  DeviceScope d(OpenDevice(o, "observe"));
  GoOnline(*s, *d, "observe");
  const auto title = s->DescribeMenu(std::string(kObserveMenu)).label;

  // Cleared so that an interrupt from an earlier run in the same process does not stop this one at
  // once.
  g_interrupted = false;
  struct sigaction action {
  }, old_int{}, old_term{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // The former handlers are saved; Restore's destructor puts them back on every way out of this
  // function, exceptions included.
  sigaction(SIGINT, &action, &old_int);
  sigaction(SIGTERM, &action, &old_term);
  struct Restore {
    struct sigaction i, t;
    ~Restore() {
      sigaction(SIGINT, &i, nullptr);
      sigaction(SIGTERM, &t, nullptr);
    }
  } restore{old_int, old_term};
  // A zero or negative delay skips the sleep but still reports whether an interrupt came; the
  // result is false once one did.
  options.wait = [](double seconds) {
    if (seconds > 0) Wait(seconds);
    return !g_interrupted;
  };
  // Seconds on the steady clock, as a double.
  options.clock = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };

  auto style = Out();
  std::size_t drawn = 0;
  cli::Observe(*s, *d, options, [&](const ObserveSample& sample) {
    if (o.json) {
      Json values = Json::object();
      for (const auto& v : sample.values) {
        if (!v.ok) {
          values[v.name] = nullptr;
          continue;
        }
        auto view = s->Describe(v.name, false);
        values[v.name] = ValueJson(view, v.value);
      }
      // One compact JSON line per sample, flushed so a reader on a pipe gets each at once; invalid
      // UTF-8 is replaced rather than throwing.
      std::cout << Json{{"time", sample.time}, {"values", values}}.dump(-1, ' ', false, Json::error_handler_t::replace)
                << '\n'
                << std::flush;
      return;
    }
    TextTable table;
    for (const auto& v : sample.values) {
      // The lowest and highest of the readings the sparkline draws, in the
      // variable's format.
      std::string range;
      // Without a lowest reading the range cell stays empty.
      const auto [lo, hi] = HistoryRange(v.history);
      if (lo) {
        const auto view = s->Describe(v.name, false);
        // With no display format the numbers use "%G".
        const std::string format = view.display_format.empty() ? "%G" : view.display_format;
        range = Say("observe.min", o.lang) + " " + FormatNumber(host::Variant::Double(*lo), format) + "  " +
                Say("observe.max", o.lang) + " " + FormatNumber(host::Variant::Double(*hi), format);
      }
      table.Add({v.label, v.ok ? v.text : "(" + v.text + ")", Sparkline(v.history), range});
    }
    std::ostringstream block;
    block << style.Bold(title.empty() ? std::string(kObserveMenu) : title) << "  "
          << style.Dim(fmt::format("t = {:.1f} s, sample {}", sample.time, sample.number)) << '\n';
    table.Print(block, 2);
    const std::string text = block.str();
    // On a terminal the table is drawn over the last one.
    if (style.terminal && drawn > 0) std::cout << "\033[" << drawn << "F\033[J";
    std::cout << text << (style.terminal ? "" : "\n") << std::flush;
    // The number of lines just printed, which the next sample moves back over.
    drawn = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  });
  return kOk;
}

}  // namespace vlk::cli
