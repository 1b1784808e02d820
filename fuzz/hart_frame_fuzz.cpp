// HART frames from a device or a network: the frame decoder, and the
// master's checks of a reply built on it.
//
// Input: byte 0 picks what is fuzzed, the rest is the wire.
//   0, 1  DecodeFrame without / with the preamble requirement: a frame it
//         accepts encodes back to exactly the bytes it came from; an error
//         says what and points inside the input.
//   2     the rest (after a command byte) as the reply to one transaction of
//         a connected master: it always ends with an outcome, and a reply it
//         accepts is a reply from the device to that command.
//   3     the rest as the data of a command 0 reply (status bytes first) and
//         as the data of every other universal reply in the layout of the
//         revision its first byte picks: a decoder either says why it
//         refuses the bytes or gives fields that fit them (an identity has
//         the fields of its layout and no others; tag, descriptor and date
//         encode back to the bytes they came from).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "hart/frame.h"
#include "hart/master.h"
#include "hart/protocol.h"
#include "hart/universal.h"

namespace {

using vlk::fuzz::Expect;
using vlk::hart::Address;
using vlk::hart::Frame;
using vlk::hart::FrameKind;

void DecodeAndReencode(std::span<const std::uint8_t> wire, bool require_preambles) {
  auto result = vlk::hart::DecodeFrame(wire, {.require_preambles = require_preambles});
  if (const auto* error = vlk::hart::AsError(result)) {
    Expect(error->offset <= wire.size(), "error offset inside the input");
    Expect(!error->Message().empty(), "error message");
    return;
  }
  const auto& decoded = std::get<vlk::hart::Decoded>(result);
  Expect(decoded.preambles <= vlk::hart::kMaxPreambles, "preamble count within the limit");
  Expect(!require_preambles || decoded.preambles >= vlk::hart::kMinPreambles, "required preambles present");
  Expect(decoded.frame.kind == FrameKind::Request || decoded.frame.data.size() >= vlk::hart::kReplyStatusSize,
         "a reply carries its status bytes");
  const auto again = vlk::hart::EncodeFrame(decoded.frame, decoded.preambles);
  Expect(std::equal(again.begin(), again.end(), wire.begin(), wire.end()), "decoded frame re-encodes to its bytes");
}

constexpr std::uint32_t kDeviceId = 0x01E240;

// The device end: command 0 gets a proper identity, every other command the
// fuzzer's bytes.
class Device final : public vlk::hart::IFrameResponder {
 public:
  explicit Device(std::span<const std::uint8_t> reply) : reply_(reply.begin(), reply.end()) {}
  std::optional<vlk::hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override {
    auto decoded = vlk::hart::DecodeFrame(request);
    const auto* ok = vlk::hart::AsDecoded(decoded);
    Expect(ok != nullptr, "the master sends frames that decode");
    if (ok->frame.command != 0) return vlk::hart::DeviceReply{reply_, 0};
    Frame identity;
    identity.kind = FrameKind::Reply;
    identity.address = ok->frame.address;
    identity.command = 0;
    identity.data = {
        0, 0, 254, 0x11, 0x1F, 5, 5, 1, 1, 0x08, 0, kDeviceId >> 16, (kDeviceId >> 8) & 0xFF, kDeviceId & 0xFF};
    return vlk::hart::DeviceReply{vlk::hart::EncodeFrame(identity), 0};
  }

 private:
  std::vector<std::uint8_t> reply_;
};

void AsReply(std::span<const std::uint8_t> input) {
  if (input.empty()) return;
  const std::uint8_t command = input[0] == 0 ? 1 : input[0];
  auto transport = std::make_shared<vlk::hart::InProcessTransport>(std::make_shared<Device>(input.subspan(1)));
  vlk::hart::Master master(transport, {.polling_address = 0, .max_attempts = 1});
  Expect(master.Connect().ok() && master.connected(), "the identity connects the master");
  const auto exchange = master.Transact(command, {});
  Expect(exchange.attempts == 1, "one attempt");
  if (!exchange.ok()) {
    Expect(!exchange.problem.empty(), "a failed exchange says why");
    return;
  }
  const Frame& reply = exchange.reply;
  Expect(reply.kind == FrameKind::Reply, "accepted frame is a reply");
  Expect(reply.command == command, "accepted reply is for the command sent");
  Expect(reply.address.SameDevice(Address::Long(0x11, 0x1F, kDeviceId)), "accepted reply is from the device");
  Expect(reply.data.size() >= vlk::hart::kReplyStatusSize, "accepted reply carries its status bytes");
}

template <class T>
void Refusal(const vlk::hart::Result<T>& r) {
  if (!r) Expect(!r.error().empty(), "a refused reply says why");
}

void UniversalReplies(std::span<const std::uint8_t> data) {
  namespace h = vlk::hart;
  const auto id = h::DecodeIdentity(data);
  Refusal(id);
  if (id) {
    const int layout = id->layout();
    const std::size_t need = 2 + (layout == 7 ? 22 : layout == 6 ? 17 : 12);
    Expect(data.size() >= need, "an identity fills its layout");
    Expect(id->config_change_counter.has_value() == (layout >= 6), "revision 6 fields from revision 6 on");
    Expect(id->device_profile.has_value() == (layout == 7), "revision 7 fields in revision 7 only");
    Expect(id->expanded() || (id->manufacturer_id == data[3] && id->device_type == data[4]),
           "before revision 7, bytes 1 and 2 are manufacturer and type");
  }
  const int revision = data.empty() ? 5 : 5 + data[0] % 3;
  const std::size_t asked = data.size() > 1 ? 1 + data[1] % 8 : 1;
  Refusal(h::DecodePrimaryVariable(data));
  Refusal(h::DecodeLoopCurrent(data));
  if (auto d = h::DecodeDynamicVariables(data)) Expect(d->variables.size() <= 4, "at most four dynamic variables");
  if (auto d = h::DecodeDeviceVariables(data, asked, revision); d)
    Expect(d->variables.size() <= asked, "no more device variables than asked for");
  else
    Refusal(d);
  Refusal(h::DecodeMessage(data));
  if (auto t = h::DecodeTagDescriptorDate(data); t && t->date) {
    auto again = h::EncodeTagDescriptorDate(t->tag, t->descriptor, *t->date);
    Expect(again.ok(), "a decoded tag, descriptor and date encode");
    auto back = h::DecodeTagDescriptorDate(*again);
    Expect(back && back->tag == t->tag && back->descriptor == t->descriptor && back->date == t->date,
           "and decode to themselves");
  }
  Refusal(h::DecodeTransducerInfo(data));
  Refusal(h::DecodeOutputInfo(data, revision));
  Refusal(h::DecodeFinalAssemblyNumber(data));
  Refusal(h::DecodeLongTag(data));
  if (auto s = h::DecodeAdditionalStatus(data, revision)) Expect(s->bytes.size() <= 25, "at most 25 status bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: DecodeAndReencode(rest, false); break;
    case 1: DecodeAndReencode(rest, true); break;
    case 2: AsReply(rest); break;
    case 3: UniversalReplies(rest); break;
  }
  return 0;
}
