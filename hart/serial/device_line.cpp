#include "hart/serial/device_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

namespace vlk::hart::serial {
namespace {

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(fmt::format("{}: {}", what, std::strerror(errno)));
}

int Millis(Clock::duration d) {
  if (d <= Clock::duration::zero()) return 0;
  // Rounded up: a wait never ends before its time.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

// Makes `link` point at `target`; a link whose target is gone is replaced,
// anything else at `link` is left and refused.
void MakeLink(const std::string& link, const std::string& target) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode))
      throw std::runtime_error(fmt::format("{} exists and is no link: name a path where nothing is yet", link));
    std::error_code ec;
    const auto old = std::filesystem::read_symlink(link, ec);
    struct stat there {};
    if (::stat(link.c_str(), &there) == 0)
      throw std::runtime_error(fmt::format(
          "{} is taken: it links to {}, which is there (another simulated line?); remove the link if it is stale", link,
          ec ? std::string("?") : old.string()));
    if (::unlink(link.c_str()) != 0) throw SystemError(fmt::format("cannot replace the stale link {}", link));
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) throw SystemError(fmt::format("cannot make the link {}", link));
}

}  // namespace

DeviceLine::DeviceLine(std::vector<std::shared_ptr<IFrameResponder>> devices, std::string link,
                       DeviceLineOptions options)
    : devices_(std::move(devices)), link_(std::move(link)), options_(std::move(options)) {
  if (devices_.empty()) throw std::invalid_argument("simulated line: no device on it");
  for (const auto& d : devices_)
    if (!d) throw std::invalid_argument("simulated line: a device that is none");
  if (link_.empty()) throw std::invalid_argument("simulated line: no path for the link");
  auto cleanup = [this] {
    if (held_ >= 0) ::close(held_);
    if (master_ >= 0) ::close(master_);
    if (stop_ >= 0) ::close(stop_);
  };
  try {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throw SystemError("cannot open a pseudo-terminal");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw SystemError("cannot unlock the pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw SystemError("cannot name the pseudo-terminal");
    terminal_ = name;
    held_ = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (held_ < 0) throw SystemError("cannot open " + terminal_);
    // Raw until a master sets it up: nothing echoed, nothing changed.
    termios t{};
    if (::tcgetattr(held_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(held_, TCSANOW, &t);
    }
    if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0)
      throw SystemError("cannot set up the pseudo-terminal");
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ < 0) throw SystemError("cannot make an event");
    MakeLink(link_, terminal_);
  } catch (...) {
    cleanup();
    throw;
  }
}

DeviceLine::~DeviceLine() {
  Stop();
  if (thread_.joinable()) thread_.join();
  // The link goes only while it is still the line's own.
  std::error_code ec;
  if (std::filesystem::read_symlink(link_, ec) == terminal_ && !ec) ::unlink(link_.c_str());
  ::close(held_);
  ::close(master_);
  ::close(stop_);
}

void DeviceLine::Start() {
  if (thread_.joinable()) throw std::logic_error("simulated line: started twice");
  thread_ = std::thread([this] { Run(); });
}

void DeviceLine::Stop() {
  stopped_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
}

bool DeviceLine::Sleep(Clock::time_point until) {
  for (;;) {
    if (stopped_) return false;
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    pollfd p{stop_, POLLIN, 0};
    ::poll(&p, 1, Millis(left));
  }
}

bool DeviceLine::Send(const std::vector<LineChar>& chars, Clock::time_point start) {
  if (!Sleep(start)) return false;
  const auto character = options_.timing.character;
  std::size_t sent = 0;
  while (sent < chars.size()) {
    // A receiver has a character once its last bit is in: every character
    // whose time on the wire is over goes out now.
    std::size_t due = chars.size();
    if (character.count() > 0) {
      const auto elapsed = std::chrono::duration_cast<Micros>(Clock::now() - start);
      due = std::min(chars.size(), static_cast<std::size_t>(elapsed / character));
    }
    if (due > sent) {
      const auto bytes = MarkEncode(std::span(chars).subspan(sent, due - sent));
      std::size_t off = 0;
      while (off < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
        if (n > 0) {
          off += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          // Nobody reads the line and its buffer is full: the rest is lost,
          // as on a loop without a master.
          return true;
        }
      }
      sent = due;
    }
    if (sent < chars.size() && !Sleep(start + character * static_cast<long>(sent + 1))) return false;
  }
  return true;
}

void DeviceLine::Handle(const ReceivedFrame& request, Clock::time_point first_char) {
  std::optional<DeviceReply> reply;
  for (const auto& device : devices_) {
    try {
      reply = device->Respond(request.bytes);
    } catch (const std::exception&) {
      // A device that fails says nothing, as one on the loop would.
      reply.reset();
    }
    if (reply) break;
  }
  if (!reply) return;
  ++replies_;
  auto chars = Clean(reply->bytes);
  if (options_.relay) chars = options_.relay(std::move(chars));
  if (chars.empty()) return;
  // The device has the request once its last character has arrived.
  const auto request_end = std::max(Clock::now(), first_char + options_.timing.WireTime(request.bytes.size()));
  const auto start = request_end + options_.timing.turnaround + Micros(reply->delay_micros);
  Send(chars, start);
}

void DeviceLine::Run() {
  int signals = -1;
  sigset_t mask, old;
  sigemptyset(&mask);
  sigemptyset(&old);
  if (options_.stop_on_signals) {
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &mask, &old);
    signals = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  FrameReceiver receiver;
  auto first_char = Clock::now();
  auto last_char = first_char;
  std::vector<std::uint8_t> buf(512);
  while (!stopped_) {
    const bool receiving = receiver.in_frame() || receiver.preambles() > 0;
    int timeout = -1;
    if (receiving) timeout = Millis(last_char + options_.timing.gap_timeout - Clock::now());
    pollfd p[3] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}, {signals, POLLIN, 0}};
    const int n = ::poll(p, signals >= 0 ? 3 : 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (p[1].revents) break;
    if (signals >= 0 && p[2].revents) {
      // Taken, so that it is not delivered once the mask is back.
      signalfd_siginfo info{};
      [[maybe_unused]] auto k = ::read(signals, &info, sizeof info);
      break;
    }
    if (n == 0) {
      // Quiet inside a frame: what came is dropped.
      receiver.BreakOff();
      continue;
    }
    if (p[0].revents & POLLIN) {
      const ssize_t k = ::read(master_, buf.data(), buf.size());
      if (k <= 0) continue;
      const auto now = Clock::now();
      for (ssize_t i = 0; i < k; ++i) {
        if (!receiver.in_frame() && receiver.preambles() == 0) first_char = now;
        auto frame = receiver.Push({buf[static_cast<std::size_t>(i)], false});
        if (frame && frame->kind == FrameKind::Request) Handle(*frame, first_char);
      }
      last_char = Clock::now();
    } else if (p[0].revents) {
      // No master has the line open: wait for one without spinning.
      Sleep(Clock::now() + std::chrono::milliseconds(20));
    }
  }
  if (signals >= 0) {
    ::close(signals);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
}

}  // namespace vlk::hart::serial
