/*
 * Carries out HART transactions with one device over a transport. Connect sends command 0 to the
 * polling address and keeps the decoded identity. Transact connects first when no identity is
 * held. TransactAt sends to the address it is given, connected or not. Both go through Run, which
 * encodes the frame once and repeats the exchange up to max_attempts times, and CheckReply, which
 * turns away decoded frames that do not answer the request. The stored identity is the shared
 * state: Run takes the preamble count from it and Transact takes the long address.
 */
#include "hart/master.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "hart/protocol.h"

namespace vlk::hart {

Master::Master(std::shared_ptr<ITransport> transport, MasterOptions options)
    : transport_(std::move(transport)), options_(options) {
  if (!transport_) throw std::invalid_argument("master: no transport");
  if (options_.polling_address > kMaxPollingAddress)
    throw std::invalid_argument(
        fmt::format("master: polling address {} above {}", options_.polling_address, kMaxPollingAddress));
  if (options_.max_attempts < 1) throw std::invalid_argument("master: at least one attempt per transaction");
  // A count of 0 means the count is chosen per request in Run, so only a nonzero count is
  // range-checked.
  if (options_.preambles != 0 && (options_.preambles < kMinPreambles || options_.preambles > kMaxPreambles))
    throw std::invalid_argument(
        fmt::format("master: {} preambles, {}..{} allowed", options_.preambles, kMinPreambles, kMaxPreambles));
}

Exchange Master::Connect() {
  // The identity is dropped first, so a connect that fails leaves the master unconnected, and Run
  // falls back to kDefaultPreambles instead of an earlier device's count.
  identity_.reset();
  Frame request;
  request.kind = FrameKind::Request;
  request.address = Address::Short(options_.polling_address);
  request.command = 0;
  Exchange ex = Run(request);
  if (!ex.ok()) return ex;
  // A reply that reports a communication error is returned as ok() but sets no identity; Transact
  // tells this case apart by checking identity_.
  if (ex.reply.comm_error()) return ex;
  if (ex.reply.response_code() != kResponseSuccess) {
    ex.outcome = Exchange::Outcome::Malformed;
    ex.problem = fmt::format("command 0 answered with response code {}", ex.reply.response_code());
    return ex;
  }
  auto id = DecodeIdentity(ex.reply.data);
  if (!id) {
    ex.outcome = Exchange::Outcome::Malformed;
    ex.problem = id.error();
    return ex;
  }
  identity_ = *id;
  return ex;
}

Exchange Master::Transact(std::uint8_t command, const std::vector<std::uint8_t>& data, const DataCheck& check) {
  if (data.size() > kMaxDataSize) throw std::invalid_argument(fmt::format("request of {} data bytes", data.size()));
  if (!identity_) {
    Exchange ex = Connect();
    if (!ex.ok() || !identity_) {
      // The only ok() case here is that communication-error reply, so it is relabelled Malformed.
      if (ex.ok()) ex.outcome = Exchange::Outcome::Malformed;
      if (ex.problem.empty()) ex.problem = "connecting: the device reported a communication error";
      ex.problem = "connecting: " + ex.problem;
      return ex;
    }
    // For command 0 with no data, the connect reply already is the answer. It is returned as it is
    // unless a check rejects it; then command 0 is sent again through Run, with the check.
    if (command == 0 && data.empty() && (!check || !check(ex.reply))) return ex;
  }
  Frame request;
  request.kind = FrameKind::Request;
  // Command 0 always goes to the polling address in a short frame, even once connected.
  request.address = command == 0
                        ? Address::Short(options_.polling_address)
                        : Address::Long(identity_->address_byte1, identity_->address_byte2, identity_->device_id);
  request.command = command;
  request.data = data;
  return Run(request, check);
}

Exchange Master::TransactAt(const Address& address, std::uint8_t command, const std::vector<std::uint8_t>& data) {
  if (data.size() > kMaxDataSize) throw std::invalid_argument(fmt::format("request of {} data bytes", data.size()));
  Frame request;
  request.kind = FrameKind::Request;
  request.address = address;
  request.command = command;
  request.data = data;
  return Run(request);
}

Exchange Master::Run(const Frame& request, const DataCheck& check) {
  const bool preambles = transport_->traits().needs_preambles;
  std::size_t count = 0;
  if (preambles) {
    // Example: with option 0 and a device asking for 10, count is 10. With option 3 and device 5,
    // count is 5. With option 0 and no connection, count is 5. The clamp raises a device value of
    // 0 to 2. On links without preambles the count stays 0.
    const std::size_t device = identity_ ? identity_->request_preambles : 0;
    if (options_.preambles != 0)
      count = std::max(options_.preambles, device);
    else
      count = identity_ ? device : kDefaultPreambles;
    count = std::clamp(count, kMinPreambles, kMaxPreambles);
  }
  const std::vector<std::uint8_t> bytes = EncodeFrame(request, count);
  Exchange ex;
  // Every attempt overwrites outcome and problem, so after the loop ex describes only the last
  // attempt.
  for (int attempt = 1; attempt <= options_.max_attempts; ++attempt) {
    ex.attempts = attempt;
    ++requests_sent_;
    auto reply = transport_->Exchange(bytes);
    if (!reply) {
      auto failure = transport_->last_failure();
      ex.outcome = failure.line_error ? Exchange::Outcome::LineError : Exchange::Outcome::NoReply;
      ex.problem = failure.text.empty() ? std::string("no reply") : std::move(failure.text);
      continue;
    }
    Frame frame;
    if (auto problem = CheckReply(request, *reply, frame)) {
      ex.outcome = Exchange::Outcome::Malformed;
      ex.problem = *problem;
      continue;
    }
    // The data check is skipped for a communication-error reply, which carries no command data to
    // check.
    if (check && !frame.comm_error()) {
      if (auto problem = check(frame)) {
        ex.outcome = Exchange::Outcome::Malformed;
        ex.problem = *problem;
        continue;
      }
    }
    ex.outcome = Exchange::Outcome::Reply;
    ex.reply = std::move(frame);
    ex.problem.clear();
    // A device that could not read our request says so; send it again.
    if (ex.reply.comm_error() && attempt < options_.max_attempts) continue;
    return ex;
  }
  return ex;
}

std::optional<std::string> Master::CheckReply(const Frame& request, const std::vector<std::uint8_t>& bytes,
                                              Frame& reply) const {
  auto decoded = DecodeFrame(bytes, DecodeOptions{transport_->traits().needs_preambles});
  if (auto* err = AsError(decoded)) return err->Message();
  reply = std::move(std::get<Decoded>(decoded).frame);
  if (reply.kind == FrameKind::Request) return std::string("a request came back instead of a reply");
  if (reply.kind == FrameKind::Burst) return std::string("a burst frame came back instead of a reply");
  // The checks run in order: form, then device, then master bit, then command. The first mismatch
  // found is the one reported.
  if (reply.address.form != request.address.form)
    return fmt::format("reply in a {} frame to a {} request", reply.address.is_long() ? "long" : "short",
                       request.address.is_long() ? "long" : "short");
  if (!reply.address.SameDevice(request.address))
    return fmt::format("reply from {} to a request for {}", reply.address.ToString(), request.address.ToString());
  if (reply.address.primary_master != request.address.primary_master)
    return std::string("reply addressed to the other master");
  if (reply.command != request.command)
    return fmt::format("reply for command {} to command {}", reply.command, request.command);
  return std::nullopt;
}

}  // namespace vlk::hart
