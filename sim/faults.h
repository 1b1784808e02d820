// Faults the simulated transmitter can be told to make, shared by the tests
// and the command line. Requests are counted from 1 in the order the device
// receives them (every frame addressed to it, retries included); 0 switches a
// trigger off.
#pragma once

#include <cstdint>

namespace vlk::sim {

struct Faults {
  // Lose the reply to request n (the device still carries the request out).
  std::uint64_t lose_reply_at = 0;
  // How many requests in a row, from lose_reply_at on, lose their reply.
  std::uint64_t lose_reply_count = 1;
  // Send the reply to request n with a wrong checksum.
  std::uint64_t corrupt_checksum_at = 0;
  // Answer request n with forced_response_code, without carrying it out.
  std::uint64_t force_response_at = 0;
  // Answer every request for this command with forced_response_code (-1: none).
  std::int32_t force_response_command = -1;
  // The response code the two triggers above answer with.
  std::uint8_t forced_response_code = 0;
  // Start every reply this much later (simulated time; past the master's timeout it is lost).
  std::int64_t delay_reply_micros = 0;

  bool any() const {
    return lose_reply_at != 0 || corrupt_checksum_at != 0 || force_response_at != 0 || force_response_command >= 0 ||
           delay_reply_micros != 0;
  }
};

}  // namespace vlk::sim
