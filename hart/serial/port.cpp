/*
 * Opens and drives a serial port for a HART modem on Linux. Open turns each failure to open into a
 * readable PortError, and tells a pseudo-terminal from a UART by its device major number. It then
 * takes an exclusive flock and sets raw 1200 baud 8O1, with parity marking on a UART only. It
 * reads the settings back to check them, and on a keyed UART raises DTR and leaves RTS unkeyed.
 * Key, Write, Drain and Read then work on the open descriptor; Write and Drain are bounded by a
 * deadline and Read by an end time. The destructor unkeys before closing.
 */
#include "hart/serial/port.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace vlk::hart::serial {
namespace {

// Unix98 pseudo-terminal device ends (/dev/pts/N) have these major numbers.
constexpr unsigned kPtyFirstMajor = 136;
// The range is inclusive at both ends.
constexpr unsigned kPtyLastMajor = 143;

std::string Errno(int error) {
  return std::strerror(error);
}

std::string GroupOf(const struct stat& st) {
  group g{};
  group* found = nullptr;
  std::vector<char> buf(4096);
  // Falls back to the numeric gid when the lookup fails or finds no group.
  if (getgrgid_r(st.st_gid, &g, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(st.st_gid);
}

timespec ToTimespec(Clock::duration d) {
  // A deadline already past becomes a zero wait, so ppoll returns at once.
  if (d < Clock::duration::zero()) d = Clock::duration::zero();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Waits for `events` on `fd` until `until`; the events that came (0 on
// time-out).
short WaitFor(int fd, short events, Clock::time_point until) {
  for (;;) {
    pollfd p{fd, events, 0};
    const timespec ts = ToTimespec(until - Clock::now());
    // ppoll takes a nanosecond timeout, so the wait is not rounded to whole milliseconds.
    const int n = ::ppoll(&p, 1, &ts, nullptr);
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    // After EINTR the remaining time is recomputed; any other error comes back as POLLERR, which
    // callers treat as the port being gone.
    if (errno != EINTR) return POLLERR;
  }
}

}  // namespace

SerialPort::SerialPort(int fd, std::string path, RtsMode rts, bool pseudo_terminal)
    : fd_(fd), path_(std::move(path)), rts_(rts), pseudo_terminal_(pseudo_terminal) {}

// Unkeys so the modem is not left transmitting; a failure is swallowed because a destructor must
// not throw.
SerialPort::~SerialPort() {
  try {
    Key(false);
  } catch (const PortError&) {
    // The port is going anyway.
  }
  ::close(fd_);
}

void SerialPort::Fail(const std::string& what, int error) const {
  // An error of 0 leaves out the errno text.
  throw PortError(fmt::format("{}: {}{}", path_, what, error ? ": " + Errno(error) : std::string()));
}

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& path, RtsMode rts) {
  if (path.empty()) throw PortError("no serial port named");
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved before stat can overwrite it.
    const int e = errno;
    struct stat st {};
    switch (e) {
      case ENOENT: throw PortError(fmt::format("{}: no such device (is the modem plugged in?)", path));
      case EACCES:
      case EPERM:
        // A successful stat means the path exists, so the message can name its group.
        if (::stat(path.c_str(), &st) == 0)
          throw PortError(fmt::format(
              "{}: no permission to use the port; it belongs to the group {}: add your user to it (sudo usermod "
              "-aG {} $USER) and log in again",
              path, GroupOf(st), GroupOf(st)));
        throw PortError(fmt::format("{}: no permission to use the port", path));
      case EBUSY: throw PortError(fmt::format("{}: the port is busy (another program holds it)", path));
      case EISDIR: throw PortError(fmt::format("{}: a folder, no serial port", path));
      case ENXIO:
      case ENODEV: throw PortError(fmt::format("{}: no device behind it (was the modem unplugged?)", path));
      default: throw PortError(fmt::format("{}: cannot open: {}", path, Errno(e)));
    }
  }
  // From here on the port closes itself on every error.
  struct stat st {};
  // A failed fstat counts as not a pseudo-terminal.
  const bool pty = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kPtyFirstMajor &&
                   major(st.st_rdev) <= kPtyLastMajor;
  // From here the port owns fd: any throw destroys port and closes it.
  std::unique_ptr<SerialPort> port(new SerialPort(fd, path, rts, pty));
  if (!::isatty(fd)) {
    // Not keyed: nothing to release when it closes.
    port->rts_ = RtsMode::Off;
    throw PortError(fmt::format("{}: no serial port (not a terminal device)", path));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    port->rts_ = RtsMode::Off;
    // EWOULDBLOCK means another descriptor holds the lock.
    if (errno == EWOULDBLOCK) throw PortError(fmt::format("{}: the port is busy (another program has it open)", path));
    port->Fail("cannot lock the port", errno);
  }

  termios t{};
  if (::tcgetattr(fd, &t) != 0) port->Fail("cannot read the port's settings", errno);
  ::cfmakeraw(&t);
  // Clears the size, stop-bit, hardware-flow and parity bits; then sets 8 bits, the receiver on,
  // and modem control lines ignored.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS | PARENB | PARODD);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  // A UART sends and checks odd parity and marks what it received damaged. A
  // pseudo-terminal carries no parity (and refuses to be told otherwise):
  // its far end marks, and the kernel must pass its bytes on as they are.
  if (!pty) {
    t.c_cflag |= PARENB | PARODD;
    t.c_iflag |= INPCK | PARMRK;
  }
  // IGNPAR would drop damaged characters, ISTRIP would clear the high bit of the 0xFF marker,
  // IGNBRK and BRKINT would hide or act on breaks, and IXON or IXOFF would treat data bytes as
  // flow control.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | ISTRIP | IGNBRK | BRKINT | IXON | IXOFF);
  // read returns at once with whatever is there; all waiting is done by ppoll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, B1200) != 0 || ::cfsetospeed(&t, B1200) != 0) port->Fail("cannot set 1200 baud", errno);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) port->Fail("the port refuses the settings (1200 baud, 8O1)", errno);
  // tcsetattr can succeed with only part of the settings applied, so they are read back.
  termios check{};
  if (::tcgetattr(fd, &check) != 0) port->Fail("cannot read the port's settings", errno);
  // A pseudo-terminal keeps no parity; a UART must have taken all of it.
  const tcflag_t wanted = CS8 | PARENB | PARODD;
  // Speed is always checked; size and parity only on a UART.
  if (::cfgetospeed(&check) != B1200 || (!pty && (check.c_cflag & (CSIZE | PARENB | PARODD)) != wanted))
    throw PortError(fmt::format("{}: the port does not take 1200 baud, 8 data bits, odd parity, 1 stop bit", path));

  // A pseudo-terminal, or RTS mode Off, leaves the modem lines alone.
  if (!pty && rts != RtsMode::Off) {
    int dtr = TIOCM_DTR;
    // Modems powered from the port's lines want DTR up.
    if (::ioctl(fd, TIOCMBIS, &dtr) != 0) port->Fail("cannot raise DTR (rts=off leaves the modem lines alone)", errno);
    // Unkeyed after DTR goes up, so the modem starts in receive.
    port->Key(false);
  }
  ::tcflush(fd, TCIOFLUSH);
  return port;
}

// RtsMode::On raises RTS while transmitting; any other keyed mode lowers it then, so e.g.
// Key(false) in that mode raises RTS.
void SerialPort::Key(bool transmit) {
  if (rts_ == RtsMode::Off || pseudo_terminal_) return;
  const bool raise = rts_ == RtsMode::On ? transmit : !transmit;
  int bits = TIOCM_RTS;
  if (::ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bits) != 0)
    Fail("cannot switch RTS (rts=off leaves it to a modem that keys itself)", errno);
}

void SerialPort::Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN (buffer full) or a write of 0 falls through to waiting for room.
    if (n < 0 && errno != EAGAIN) Fail("cannot send", errno);
    const short ev = WaitFor(fd_, POLLOUT, deadline);
    // At the deadline, unsent output is flushed so it does not go out late.
    if (ev == 0) {
      ::tcflush(fd_, TCOFLUSH);
      Fail("the port does not send (output stuck)", 0);
    }
    if (ev & (POLLERR | POLLHUP | POLLNVAL)) Fail("the port went away (unplugged, or the line's other end closed)", 0);
  }
}

void SerialPort::Drain(Clock::time_point deadline) {
  // tcdrain waits without a limit: wait for the driver's queue to empty
  // first, within the deadline, so that what is left is the UART's own.
  for (;;) {
    int queued = 0;
    // A failed ioctl also ends the loop, leaving the rest to tcdrain.
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) break;
    if (Clock::now() >= deadline) {
      ::tcflush(fd_, TCOFLUSH);
      Fail("the port does not send (output stuck)", 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // EINTR is not treated as a failure.
  if (::tcdrain(fd_) != 0 && errno != EINTR) Fail("cannot wait for the output to leave", errno);
}

std::vector<std::uint8_t> SerialPort::Read(Clock::time_point until) {
  std::vector<std::uint8_t> out;
  const short ev = WaitFor(fd_, POLLIN, until);
  // A time-out gives an empty vector.
  if (ev == 0) return out;
  // An event without POLLIN is an error or a hang-up.
  if (!(ev & POLLIN)) Fail("the port went away (unplugged, or the line's other end closed)", 0);
  std::uint8_t buf[512];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      out.insert(out.end(), buf, buf + n);
      // A short read means the queue is empty; a full 512 bytes may mean more is waiting.
      if (static_cast<std::size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // End of file or an error with nothing read means the port is gone; bytes already read are
    // returned, and the next Read meets the failure.
    if (out.empty()) Fail("the port went away (unplugged, or the line's other end closed)", n < 0 ? errno : 0);
    break;
  }
  return out;
}

void SerialPort::DiscardInput() {
  ::tcflush(fd_, TCIFLUSH);
}

std::optional<std::uint64_t> SerialPort::Overruns() const {
  // A pseudo-terminal has no UART counters.
  if (pseudo_terminal_) return std::nullopt;
  serial_icounter_struct counts{};
  if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) return std::nullopt;
  // Adds the UART's hardware overruns to the driver's buffer overruns, both as reported by
  // TIOCGICOUNT.
  return static_cast<std::uint64_t>(counts.overrun) + static_cast<std::uint64_t>(counts.buf_overrun);
}

}  // namespace vlk::hart::serial
