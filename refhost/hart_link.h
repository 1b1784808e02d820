// The reference host's device link over HART, and a session that reads and
// writes single variables of the device.
//
// HartLink carries out one send of a method run: it computes the command
// through the component at that moment (so the index variables of the run
// choose the array elements), builds the request from the transaction's
// request fields with the run's values, sends it through the HART master,
// checks the reply (frame, address, command, checksum, and that the data hold
// the transaction's reply fields), and stores the reply fields and
// `response_code`, `device_status` and `comm_status`: into the host's
// variables, since they are the device's values whether or not the method
// saves (several read-back methods never do), and into the run, where they
// replace any value the method assigned and left unsaved. A lost or
// unreadable reply is tried again by the master and, when every attempt
// failed, comes back as a failed transfer (TransferResult::transferred
// false), which the run's status handling judges as a communication error.
//
// Response codes reach the run as they are: the runtime counts every non-zero
// code, warnings (8) included, as a response-code outcome, as a method that
// asks to abort on response codes expects. A warning still carries the reply
// data, and they are stored like those of a success; an error code carries
// none.
//
// Host failures (a command the device does not have, a request field whose
// array element does not exist, a value its wire type cannot carry) throw
// host::HostError before anything is sent.
//
//   auto sim = std::make_shared<sim::Simulator>();
//   auto link = HartLink::InProcess(sim);
//   host.set_link(link);                 // method runs now talk to the simulator
//   DeviceSession session(host, link);   // and so can the host itself
//   session.Write("OperationCode", host::Variant::Long(347));
//   auto unit = session.Read("DistanceUnit");
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hart/encoding.h"
#include "hart/master.h"
#include "hart/transport.h"
#include "refhost/refhost.h"

namespace vlk::refhost {

// What one transfer on the link did, for diagnostics.
struct HartTransfer {
  std::int32_t command = 0;
  std::int32_t transaction = 0;
  std::vector<std::uint8_t> request;  // request data bytes
  hart::Exchange exchange;
  TransferResult result;
  // Why the transfer failed, or empty.
  std::string problem;
};

class HartLink final : public IDeviceLink {
 public:
  explicit HartLink(std::shared_ptr<hart::Master> master);
  // A link to a device object in this program (the simulated transmitter).
  static std::shared_ptr<HartLink> InProcess(std::shared_ptr<hart::IFrameResponder> device,
                                             hart::InProcessOptions options = {}, hart::MasterOptions master = {});

  TransferResult Transfer(Host& host, MethodRun& run, std::int32_t command, std::int32_t transaction) override;

  hart::Master& master() { return *master_; }
  // The last transfer and the number of transfers so far.
  const std::optional<HartTransfer>& last() const { return last_; }
  std::uint64_t transfers() const { return transfers_; }
  // What the device status byte of the replies so far said: the last one,
  // and how many replies reported a cold start, or a configuration change
  // the reply before did not. Counted rather than cleared, so that each of
  // several readers can tell what is new to it.
  struct StatusNews {
    std::uint8_t last = 0;
    std::uint64_t replies = 0;
    std::uint64_t cold_starts = 0;
    std::uint64_t config_changes = 0;
  };
  const StatusNews& status_news() const { return status_news_; }
  // The wire type of a variable, from its descriptor (cached by name).
  hart::WireType WireTypeOf(Host& host, const std::string& variable);
  // The command with this number, computed now; HostError when the device
  // has none.
  host::CommandPtr ComputeCommand(Host& host, std::int32_t command);
  // Command numbers and their item names (learnt once from the host).
  const std::map<std::int32_t, std::string>& CommandNames(Host& host);
  // Commands the link may not send: the guard says why for such a command
  // (a device the description is not for), and Transfer then fails with
  // host::HostError before anything goes out. An empty guard lets all out.
  using Guard = std::function<std::optional<std::string>(std::int32_t command)>;
  void set_guard(Guard guard) { guard_ = std::move(guard); }

 private:
  void NoteStatus(std::uint8_t status);

  std::map<std::int32_t, std::string> command_names_;
  Guard guard_;
  std::shared_ptr<hart::Master> master_;
  std::map<std::string, hart::WireType, std::less<>> wire_types_;
  std::optional<HartTransfer> last_;
  std::uint64_t transfers_ = 0;
  StatusNews status_news_;
};

// A transfer the device did not carry out as asked: no valid reply, a
// communication error it reported, or an error response code.
class DeviceError : public std::runtime_error {
 public:
  DeviceError(const std::string& what, TransferResult result) : std::runtime_error(what), result_(result) {}
  const TransferResult& result() const { return result_; }

 private:
  TransferResult result_;
};

// Reads and writes single variables of the device from the host, outside any
// method run. Values land in the host's variables at once (no run, no
// SaveValues). A read or write of a device parameter sets the index variable
// `variable_array_index` (a table point: `Lin2index` or `Dip2index`) in the
// host first, then sends command 172 or 173; any other variable goes by the
// command whose reply (read) or request (write) carries it.
class DeviceSession {
 public:
  DeviceSession(Host& host, std::shared_ptr<HartLink> link);

  // How a variable is reached.
  struct Route {
    std::int32_t command = 0;
    std::int32_t transaction = 0;
    // The index variable and the index to set first, for indexed access.
    std::optional<std::string> index_variable;
    std::int32_t index = 0;
  };
  // The route of a read or a write of `name`; std::invalid_argument when no
  // command of the device carries it that way.
  Route ReadRoute(const std::string& name);
  Route WriteRoute(const std::string& name);

  // Command 0: the device's identity into the host.
  TransferResult Connect();
  // Reads `name` from the device and returns the value now in the host.
  // Throws DeviceError when the device did not answer as asked and
  // std::invalid_argument for a variable no command reads.
  host::Variant Read(const std::string& name);
  // Sets `name` in the host and writes it to the device; the value the device
  // echoes lands in the host. Other variables that travel in the same request
  // are read from the device first, so that they are written back unchanged.
  void Write(const std::string& name, const host::Variant& value);

  HartLink& link() { return *link_; }

 private:
  class Run;
  TransferResult Send(const Route& route, const std::string& what);
  std::optional<Route> IndexedRoute(const std::string& name, bool write);
  std::optional<Route> CommandRoute(const std::string& name, bool write);

  Host& host_;
  std::shared_ptr<HartLink> link_;
  // Variables reached by index, learnt once from the arrays.
  std::map<std::string, Route, std::less<>> indexed_;
};

}  // namespace vlk::refhost
