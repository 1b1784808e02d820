// Replies of the device as the reference host's HART link turns them into
// variable values, and the value codecs under it.
//
// Input: byte 0 picks what is fuzzed.
//   even  a transfer through the HART link: byte 1 picks one (command,
//         transaction) of the device, bytes 2..3 the element the index
//         variables select, the rest are the reply's data bytes (response
//         code and device status first) in an otherwise proper frame. A
//         transfer either fails with a reason and stores nothing, or stores
//         the status bytes and, for every reply field, a value that its wire
//         type encodes back and decodes to the same value.
//   odd   one value codec: byte 1 picks a wire type, the rest are its bytes.
//         A value DecodeValue accepts encodes to bytes that decode to it
//         again.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "hart/encoding.h"
#include "hart/frame.h"
#include "hart/protocol.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"

namespace {

using vlk::fuzz::Expect;
using vlk::hart::WireKind;
using vlk::hart::WireType;
using vlk::host::Variant;

// Same value, NaN equal to NaN of the same kind.
bool SameValue(const Variant& a, const Variant& b) {
  if (a.kind() == Variant::Kind::Double && b.kind() == Variant::Kind::Double && std::isnan(*a.as_double()))
    return std::isnan(*b.as_double());
  return a == b;
}

void RoundTrip(const WireType& type, const Variant& value) {
  auto bytes = vlk::hart::EncodeValue(type, value);
  Expect(bytes.ok(), "a decoded value encodes");
  Expect(bytes->size() == type.size, "encoding has the wire size");
  auto again = vlk::hart::DecodeValue(type, *bytes);
  Expect(again.ok(), "an encoded value decodes");
  Expect(SameValue(*again, value), "decode, encode, decode gives the same value");
}

// ---- value codecs ----

const std::vector<WireType>& WireTypes() {
  static const std::vector<WireType> types = [] {
    std::vector<WireType> t{WireType::Float(), WireType::BitEnum(), WireType::Date()};
    for (std::uint8_t size = 1; size <= 4; ++size) {
      t.push_back(WireType::Unsigned(size));
      t.push_back(WireType::Signed(size));
    }
    for (std::uint8_t size = 1; size <= 2; ++size) {
      t.push_back(WireType::Enum(size));
      t.push_back(WireType::Index(size));
    }
    for (std::uint8_t length : {8, 16, 32}) t.push_back(WireType::PackedAscii(length));
    for (std::uint8_t length : {1, 8, 24, 32}) t.push_back(WireType::Latin1(length));
    return t;
  }();
  return types;
}

void Codec(std::span<const std::uint8_t> input) {
  if (input.empty()) return;
  const WireType& type = WireTypes()[input[0] % WireTypes().size()];
  auto value = vlk::hart::DecodeValue(type, input.subspan(1));
  if (!value) {
    Expect(!value.error().empty(), "a refused value says why");
    return;
  }
  RoundTrip(type, *value);
}

// ---- the HART link ----

// The device end: command 0 gets the identity of the simulated transmitter,
// every other request a reply frame to it with the fuzzer's data (up to 255
// bytes, even fewer than the two status bytes a reply must carry).
class Device final : public vlk::hart::IFrameResponder {
 public:
  std::vector<std::uint8_t> data;
  std::optional<vlk::hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override {
    auto decoded = vlk::hart::DecodeFrame(request);
    const auto* ok = vlk::hart::AsDecoded(decoded);
    Expect(ok != nullptr, "the link sends frames that decode");
    vlk::hart::Frame reply;
    reply.kind = vlk::hart::FrameKind::Reply;
    reply.address = ok->frame.address;
    reply.command = ok->frame.command;
    if (ok->frame.command == 0) {
      reply.data = {0, 0, 254, 0x11, 0x1F, 5, 5, 1, 1, 0x08, 0, 0x01, 0xE2, 0x40};
      return vlk::hart::DeviceReply{vlk::hart::EncodeFrame(reply), 0};
    }
    // The frame around the data, written by hand: EncodeFrame refuses a
    // reply without its status bytes.
    reply.data = {0, 0};
    std::vector<std::uint8_t> bytes = vlk::hart::EncodeFrame(reply);
    bytes.resize(bytes.size() - 4);  // byte count, status bytes, checksum
    const std::size_t count = std::min<std::size_t>(data.size(), vlk::hart::kMaxDataSize);
    bytes.push_back(static_cast<std::uint8_t>(count));
    bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
    bytes.push_back(vlk::hart::Checksum(bytes));
    return vlk::hart::DeviceReply{std::move(bytes), 0};
  }
};

// The run a transfer reads request values from and stores reply values into.
// Request values are neutral values of each variable's wire type (the index
// variables hold the element chosen), so that every request can be built.
class Run final : public vlk::refhost::MethodRun {
 public:
  Run(vlk::refhost::Host& host, vlk::refhost::HartLink& link) : host_(host), link_(link) {}
  const std::string& method() const override { return name_; }
  Variant Value(const std::string& name) const override {
    if (auto it = index_.find(name); it != index_.end()) return it->second;
    switch (link_.WireTypeOf(host_, name).kind) {
      case WireKind::PackedAscii:
      case WireKind::Latin1: return Variant::String("");
      case WireKind::Date: return Variant::String("2000-01-01");
      default: return Variant::Long(0);
    }
  }
  void Assign(const std::string& name, const Variant& value) override { stored.emplace_back(name, value); }
  const vlk::refhost::StatusHandling& status_handling() const override { return handling_; }
  bool aborted() const override { return false; }

  void SetIndex(const std::string& name, std::int32_t value) { index_[name] = Variant::Long(value); }
  std::vector<std::pair<std::string, Variant>> stored;

 private:
  vlk::refhost::Host& host_;
  vlk::refhost::HartLink& link_;
  std::string name_ = "fuzz";
  vlk::refhost::StatusHandling handling_;
  std::map<std::string, Variant> index_;
};

struct Rig {
  Rig() : host({.record_calls = false}) {
    host.Attach(vlk::refhost::LinkedComponent(host.factory()));
    host.RegisterAll();
    device = std::make_shared<Device>();
    link = vlk::refhost::HartLink::InProcess(device, {}, {.polling_address = 0, .max_attempts = 1});
    for (const auto& [number, name] : link->CommandNames(host)) {
      auto transactions = host.ComputeCommand(name)->Transactions();
      for (std::int32_t i = 0; transactions && i < transactions->Count(); ++i)
        sends.emplace_back(number, transactions->Item(i)->Number());
    }
    auto elements = host.ComputeArray("variable_array_val")->Elements();
    for (std::int32_t i = 0; elements && i < elements->Count(); ++i) parameters.push_back(elements->Item(i)->Index());
    Expect(!sends.empty() && !parameters.empty(), "the component describes commands and parameters");
  }
  vlk::refhost::Host host;
  std::shared_ptr<Device> device;
  std::shared_ptr<vlk::refhost::HartLink> link;
  std::vector<std::pair<std::int32_t, std::int32_t>> sends;
  std::vector<std::int32_t> parameters;
};

bool IsStatusVariable(const std::string& name) {
  return name == "response_code" || name == "device_status" || name == "comm_status";
}

void Transfer(std::span<const std::uint8_t> input) {
  if (input.size() < 3) return;
  static Rig rig;
  const auto [command, transaction] = rig.sends[input[0] % rig.sends.size()];
  const std::uint16_t pick = static_cast<std::uint16_t>((input[1] << 8) | input[2]);
  Run run(rig.host, *rig.link);
  run.SetIndex("variable_array_index", rig.parameters[pick % rig.parameters.size()]);
  run.SetIndex("Lin2index", 212 + pick % 32);
  run.SetIndex("Dip2index", 468 + pick % 32);
  // The host computes the command with the index values it holds.
  for (const char* index : {"variable_array_index", "Lin2index", "Dip2index"})
    rig.host.SetValue(index, run.Value(index));
  rig.device->data.assign(input.begin() + 3, input.end());

  vlk::refhost::TransferResult result;
  try {
    result = rig.link->Transfer(rig.host, run, command, transaction);
  } catch (const vlk::host::HostError&) {
    // A request the host cannot build goes nowhere; that is not the reply's doing.
    Expect(run.stored.empty(), "nothing stored for a request never sent");
    return;
  }
  if (!result.transferred) {
    Expect(run.stored.empty(), "a failed transfer stores nothing");
    Expect(rig.link->last() && !rig.link->last()->problem.empty(), "a failed transfer says why");
    return;
  }
  Expect(!run.stored.empty(), "a reply stores its status");
  std::map<std::string, Variant> last;  // a reply may carry a placeholder variable twice
  for (const auto& [name, value] : run.stored) {
    last.insert_or_assign(name, value);
    if (IsStatusVariable(name)) continue;
    RoundTrip(rig.link->WireTypeOf(rig.host, name), value);
  }
  for (const auto& [name, value] : last)
    Expect(SameValue(rig.host.Value(name), value), "the host holds what the reply stored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0)
    Transfer(rest);
  else
    Codec(rest);
  return 0;
}
