// The HART master: connects to one device and carries out transactions on a
// transport.
//
// Connecting sends command 0 in a short frame to the polling address and
// learns the device's unique (long) address from the reply; every later
// request except command 0 goes out in a long frame. Each reply is checked
// (frame form, delimiter, address, command, byte count, checksum); a lost or
// unreadable reply, one the line damaged, and a reply that reports a
// communication error, is tried again up to kMaxAttempts times in all.
// On links that need them, requests carry kDefaultPreambles preambles until
// command 0 has told how many the device needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hart/frame.h"
#include "hart/transport.h"
#include "hart/universal.h"

namespace vlk::hart {

struct MasterOptions {
  // 0..63.
  std::uint8_t polling_address = 0;
  int max_attempts = 3;
  // Preambles in front of every request on links that need them: 0 for
  // kDefaultPreambles until command 0 has told the device's own number and
  // that number after; otherwise this many (2..20), or the device's number
  // when it asks for more.
  std::size_t preambles = 0;
};

// The outcome of one transaction.
struct Exchange {
  enum class Outcome : std::uint8_t {
    Reply,      // a checked reply (which may report a communication error)
    NoReply,    // nothing came back on the last attempt
    Malformed,  // something came back that is no valid reply to the request
    LineError,  // the line damaged what came back (parity, framing, overrun)
  };
  Outcome outcome = Outcome::NoReply;
  Frame reply;          // Outcome::Reply only
  std::string problem;  // what was wrong on the last attempt, otherwise empty
  int attempts = 0;

  bool ok() const { return outcome == Outcome::Reply; }
};

class Master {
 public:
  explicit Master(std::shared_ptr<ITransport> transport, MasterOptions options = {});

  // Command 0 to the polling address; on success the master holds the
  // device's identity (in the layout of its universal revision) and long
  // address. A reply whose response code is not 0, or whose data hold no
  // identity, leaves the master unconnected and is reported as Malformed.
  Exchange Connect();
  bool connected() const { return identity_.has_value(); }
  const std::optional<DeviceIdentity>& identity() const { return identity_; }
  void Disconnect() { identity_.reset(); }

  // Checks a reply's data beyond the frame (the fields the caller expects);
  // returns what is wrong, or nothing. A reply it rejects is tried again like
  // a malformed frame.
  using DataCheck = std::function<std::optional<std::string>(const Frame& reply)>;

  // One transaction with the connected device (connecting first if needed).
  // Command 0 goes in a short frame, everything else in a long frame.
  Exchange Transact(std::uint8_t command, const std::vector<std::uint8_t>& data, const DataCheck& check = {});
  // One transaction to `address` as given, connected or not (the broadcast
  // address for command 11, which finds a device by its tag).
  Exchange TransactAt(const Address& address, std::uint8_t command, const std::vector<std::uint8_t>& data);

  ITransport& transport() { return *transport_; }
  const MasterOptions& options() const { return options_; }
  // Requests sent, retries included.
  std::uint64_t requests_sent() const { return requests_sent_; }

 private:
  Exchange Run(const Frame& request, const DataCheck& check = {});
  std::optional<std::string> CheckReply(const Frame& request, const std::vector<std::uint8_t>& bytes,
                                        Frame& reply) const;

  std::shared_ptr<ITransport> transport_;
  MasterOptions options_;
  std::optional<DeviceIdentity> identity_;
  std::uint64_t requests_sent_ = 0;
};

}  // namespace vlk::hart
