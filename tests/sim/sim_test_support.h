// Helpers for talking to the simulated transmitter in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hart/encoding.h"
#include "hart/frame.h"
#include "sim/simulator.h"

namespace vlk::sim::testing {

using Bytes = std::vector<std::uint8_t>;

// One shared description: building it registers the whole component.
inline std::shared_ptr<Description> TestDescription() {
  return Description::Shared();
}

inline Bytes Index(std::int32_t index) {
  return {static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Encode(const hart::WireType& t, const host::Variant& v) {
  return hart::EncodeValue(t, v).value();
}

inline Bytes Float(double v) {
  return Encode(hart::WireType::Float(), host::Variant::Double(v));
}

// Reply data after the two status bytes.
inline Bytes Payload(const Bytes& reply) {
  return Bytes(reply.begin() + 2, reply.end());
}

inline hart::Frame Request(const Simulator& sim, std::uint8_t command, Bytes data = {}) {
  hart::Frame f;
  f.kind = hart::FrameKind::Request;
  f.address = command == 0 ? hart::Address::Short(sim.state().polling_address)
                           : hart::Address::Long(kManufacturerId, kDeviceType, sim.state().device_id);
  f.command = command;
  f.data = std::move(data);
  return f;
}

// Unlocks the device at a level (writes OperationCode through command 173).
inline void Unlock(Simulator& sim, std::int64_t code) {
  sim.Execute(
      173, Concat(Index(0), Encode(hart::WireType::Unsigned(2), host::Variant::Long(static_cast<std::int32_t>(code)))));
}

}  // namespace vlk::sim::testing
