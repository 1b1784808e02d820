// Any HART device, whether the loaded description is for it or not.
//
// The identity check: after command 0 the host compares the device's
// manufacturer, device type (the expanded one from universal revision 7 on)
// and device revision with those the loaded description is for. Only a
// device that matches all three is served through the description; for any
// other (a newer revision of the same device type included) the session
// sends nothing but command 0 and says why in one line (Session::Mismatch).
//
// The universal view: what every HART device tells through the universal
// commands, read with them directly rather than through the description
// (whose commands have the layouts of its own device): command 0, the
// primary variable (1), loop current and percent of range (2), dynamic
// variables (3), device variables (9, universal revision 6 and later),
// message, tag, descriptor, date and long tag (12, 13, 20), transducer and
// output (14, 15), final assembly number (16) and the additional status
// (48). Units, manufacturers, alarm selections and transfer functions are
// named by the code tables the description carries; a code no table names
// is shown as its number. Writes of the universal texts (tag, descriptor,
// date, message, long tag: commands 18, 17, 22) are checked against the
// universal types before anything is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hart/master.h"
#include "hart/universal.h"

namespace vlk::configurator {

class Session;

// Who the loaded description says its device is, from its own items: the
// one entry of `manufacturer_id` and of `device_type`, the highest
// `transmitter_revision`. Nothing known where the description does not say.
struct DescribedDevice {
  std::string name;  // the description's device name
  std::optional<std::int64_t> manufacturer_id, device_type, device_revision;
};
DescribedDevice DescribedDeviceOf(Session& session);

// Why the loaded description is not for this device, in one line, or
// nothing when it is; `manufacturer_name` writes a manufacturer id.
std::optional<std::string> DescriptionMismatch(const DescribedDevice& described, const hart::DeviceIdentity& device,
                                               const std::function<std::string(std::int64_t)>& manufacturer_name);

// The names of the HART code tables the description carries.
class CodeTables {
 public:
  explicit CodeTables(Session& session);
  // The entry's text, or nothing.
  std::optional<std::string> Unit(std::int64_t code) const { return Find(units_, code); }
  std::optional<std::string> Manufacturer(std::int64_t id) const { return Find(manufacturers_, id); }
  std::optional<std::string> AlarmSelection(std::int64_t code) const { return Find(alarms_, code); }
  std::optional<std::string> TransferFunction(std::int64_t code) const { return Find(transfer_, code); }
  std::optional<std::string> WriteProtect(std::int64_t code) const { return Find(write_protect_, code); }
  std::optional<std::string> PhysicalSignaling(std::int64_t code) const { return Find(signaling_, code); }
  // "Vorlant (0x11)", or the number alone.
  std::string ManufacturerText(std::int64_t id) const;
  // The unit's text, else "unit N".
  std::string UnitText(std::int64_t code) const;

 private:
  using Table = std::vector<std::pair<std::int64_t, std::string>>;
  static std::optional<std::string> Find(const Table& t, std::int64_t code);
  Table units_, manufacturers_, alarms_, transfer_, write_protect_, signaling_;
};

// The identity as a person reads it: (label, text) rows, and as JSON.
std::vector<std::pair<std::string, std::string>> IdentityRows(const hart::DeviceIdentity& id, const CodeTables& names);
nlohmann::ordered_json IdentityJson(const hart::DeviceIdentity& id, const CodeTables& names);

// One part of the universal view: what a command brought, or why not.
struct UniversalPart {
  std::uint8_t command = 0;
  std::string title;  // "primary variable", ...
  // (label, text) rows; a value the reply did not carry is no row.
  std::vector<std::pair<std::string, std::string>> rows;
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // The command failed: its response code and the words, or the link's
  // problem. No rows then.
  std::optional<std::string> error;
};

struct UniversalView {
  hart::DeviceIdentity identity;
  std::vector<UniversalPart> parts;
  // The commands sent, in order (for the record).
  std::vector<std::uint8_t> sent;
  nlohmann::ordered_json Json() const;
};

// Reads the universal view of the device behind `master` (connecting it
// first when needed); `names` names the codes. Sends universal commands only:
// command 0 and, of the others, those in `only` (all when empty).
UniversalView ReadUniversal(hart::Master& master, const CodeTables& names, std::span<const std::uint8_t> only = {});

// The universal texts `ddhost universal set` writes.
inline constexpr std::string_view kUniversalTexts[] = {"tag", "descriptor", "date", "message", "long_tag"};

// Writes one universal text (see kUniversalTexts): checked against its
// universal type first (InputError naming what is wrong; nothing sent),
// then the write command (18 with the tag, descriptor and date the device
// holds for the two it leaves, 17 or 22). Refused for a device that does
// not answer as asked, naming the command and response code; the long tag
// is refused for a device of universal revision 5, which has none.
// Lower-case letters of the packed-ASCII texts (tag, descriptor, message)
// are taken as upper case, as handheld configurators do; `note` then says
// so, with the text's limit. Returns the text the device echoed.
std::string WriteUniversal(hart::Master& master, std::string_view name, std::string_view value,
                           std::string* note = nullptr);

}  // namespace vlk::configurator
