// The device end of a simulated serial line: a pseudo-terminal whose other
// end is linked at a path of the user's choice, where a HART master opens it
// as it would a modem's port (serial:PATH), with one or more devices (such
// as simulated transmitters) on it as on a multidrop loop.
//
// Every request frame that arrives goes to each device in turn; the one it
// is for answers (the others stay silent, as on the loop). With the loop's
// timing the line behaves as a 1200 bit/s loop does: a request has taken its
// time on the wire before the device sees it whole, the reply starts the
// device's turnaround later (and later still by whatever delay the device
// asks for), and its characters follow each other a character time apart,
// each on the master's side once its last bit would be.
// With LineTiming::Fast() everything goes at once. A frame that stops short
// is dropped, as a device drops it.
//
// Replies leave in the form a port that marks damaged characters delivers
// (line.h): the far end of a pseudo-terminal has no UART, so the line marks.
//
// Threads: devices are called only on the line's thread (Run's caller, or
// Start's own); the owner must not use them while the line runs. Stop() may
// be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hart/serial/line.h"
#include "hart/serial/timing.h"
#include "hart/transport.h"

namespace vlk::hart::serial {

struct DeviceLineOptions {
  LineTiming timing = LineTiming::Loop();
  // Stop when the process gets SIGINT or SIGTERM (Run on the main thread of
  // a program that is nothing else).
  bool stop_on_signals = false;
  // The characters of every reply on their way to the line: a test's relay
  // may drop, change or add characters, or mark some damaged.
  std::function<std::vector<LineChar>(std::vector<LineChar> reply)> relay{};
};

class DeviceLine {
 public:
  // Opens the pseudo-terminal and links its other end at `link`, replacing
  // only a link whose target is gone. Throws std::invalid_argument without
  // devices, std::runtime_error when `link` is taken or no pseudo-terminal
  // can be made.
  DeviceLine(std::vector<std::shared_ptr<IFrameResponder>> devices, std::string link, DeviceLineOptions options);
  // Stops the line and removes the link.
  ~DeviceLine();
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;

  // The pseudo-terminal's device end (/dev/pts/N) and the link to it.
  const std::string& terminal() const { return terminal_; }
  const std::string& link() const { return link_; }

  // Serves on the calling thread until Stop() (or a signal).
  void Run();
  // Serves on a thread of its own.
  void Start();
  // Ends Run() or the line's thread. Idempotent.
  void Stop();

  // Requests a device answered.
  std::uint64_t replies() const { return replies_.load(); }

 private:
  void Handle(const ReceivedFrame& request, Clock::time_point first_char);
  // Sends `chars` from `start` on, a character time apart; false when the
  // line was stopped meanwhile.
  bool Send(const std::vector<LineChar>& chars, Clock::time_point start);
  // Waits until `until` unless stopped first (then false).
  bool Sleep(Clock::time_point until);

  std::vector<std::shared_ptr<IFrameResponder>> devices_;
  std::string link_;
  DeviceLineOptions options_;
  std::string terminal_;
  int master_ = -1;
  // The line's own hold on the device end: the pseudo-terminal stays up
  // while no master has it open.
  int held_ = -1;
  int stop_ = -1;  // eventfd
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> replies_{0};
  std::thread thread_;
};

}  // namespace vlk::hart::serial
