/*
 * Reads and writes what every HART device answers to the universal commands, and checks whether
 * the loaded description fits the connected device. Each command goes through Ask, which records
 * the command number in a sent list and turns the reply into data, a warning or an error.
 * ReadUniversal builds a UniversalView from command 0 and then the other universal reads, each
 * part filled as rows for people and JSON for programs, with CodeTables turning codes into the
 * description's texts. DescribedDeviceOf and DescriptionMismatch compare the description's
 * identity with the device's. WriteUniversal writes the message, long tag, tag, descriptor or
 * date, checking the new value before anything is sent.
 */
#include "configurator/universal.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "configurator/session.h"
#include "configurator/text.h"
#include "hart/protocol.h"

namespace vlk::configurator {
namespace {

using OJson = nlohmann::ordered_json;

// Fixed-width upper-case hex with a 0x prefix: Hex(26, 4) gives "0x001A"; a value wider than
// `digits` is printed in full.
std::string Hex(std::int64_t v, int digits) {
  return fmt::format("0x{:0{}X}", v, digits);
}

// An identifier of 8 or 16 bits in hex of its width.
std::string IdHex(std::int64_t v) {
  // Up to 0xFF it prints two digits, anything larger four: 0x3F gives "0x3F" and 0x1234 gives
  // "0x1234"; a value above 0xFFFF still prints all its digits.
  return Hex(v, v > 0xFF ? 4 : 2);
}

// A float of a reply as the shortest text that gives it back.
double Value(double v) {
  return ShortestFloat(v);
}
// NaN is spelled out before any rounding; other values go through the same ShortestFloat as Value
// and then ShortNumber's text.
std::string Number(double v) {
  if (std::isnan(v)) return "NaN";
  return ShortNumber(ShortestFloat(v));
}

// Comma-separated: {"a", "b"} gives "a, b"; an empty vector gives an empty string.
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Names of the bits set in `value`, taken from the given word table; when no named bit is set the
// result is "none" rather than an empty cell.
std::string Words(std::uint8_t value, std::span<const hart::BitWord> words) {
  auto w = hart::BitWords(value, words);
  return w.empty() ? "none" : Join(w);
}

// Response codes that still carry the reply's data.
bool IsWarning(std::uint8_t code) {
  // Ask keeps the data of these codes and adds a warning; any other code that is not success makes
  // it report an error and drop the data.
  return code == 8 || code == 14 || (code >= 24 && code <= 27) || code == 30 || code == 31 ||
         (code >= 96 && code <= 127);
}

// When hart has no words for the code, the bare number is shown, as "response code N".
std::string ResponseText(std::uint8_t code) {
  const auto words = hart::ResponseCodeWords(code);
  return words.empty() ? fmt::format("response code {}", code) : fmt::format("response code {} ({})", code, words);
}

// One universal command to the device: the reply's data after the status,
// or why there are none.
struct Answer {
  // Set only for a usable reply (success or a warning code), with the status bytes already
  // removed.
  std::optional<std::vector<std::uint8_t>> data;
  // Left at 0 when the exchange failed or the reply flagged a communication error.
  std::uint8_t device_status = 0;
  // Tells why data is empty; it stays empty whenever data is set.
  std::string error;
  // Set alongside data when the response code was a warning rather than success.
  std::optional<std::string> warning;
};

Answer Ask(hart::Master& master, std::uint8_t command, const std::vector<std::uint8_t>& request,
           std::vector<std::uint8_t>& sent) {
  // Recorded before the exchange, so a command that fails still appears in the caller's list of
  // what was sent.
  sent.push_back(command);
  Answer a;
  const auto ex = master.Transact(command, request);
  // Failures are checked in this order: the master got no reply (with its reason and number of
  // attempts), the reply flags a communication error, or the response code is neither success nor
  // a warning.
  if (!ex.ok()) {
    a.error = fmt::format("command {}: {} after {} attempt(s)", command, ex.problem, ex.attempts);
    return a;
  }
  if (ex.reply.comm_error()) {
    a.error =
        fmt::format("command {}: the device reports communication error {:#04x}", command, ex.reply.comm_status());
    return a;
  }
  a.device_status = ex.reply.device_status();
  const std::uint8_t code = ex.reply.response_code();
  if (code != hart::kResponseSuccess && !IsWarning(code)) {
    a.error = fmt::format("command {}: {}", command, ResponseText(code));
    return a;
  }
  if (code != hart::kResponseSuccess) a.warning = fmt::format("command {}: {}", command, ResponseText(code));
  // Drops the leading status bytes; with a warning code the data are still kept.
  a.data.emplace(ex.reply.data.begin() + hart::kReplyStatusSize, ex.reply.data.end());
  return a;
}

}  // namespace

// ---- The description's identity ----

DescribedDevice DescribedDeviceOf(Session& s) {
  // Built from the loaded description alone, without sending anything. Manufacturer and device
  // type are set only when their variable exists and has exactly one entry, so zero entries or
  // several leave them unset.
  DescribedDevice d;
  d.name = s.host().kernel_information().DeviceName();
  auto only_entry = [&](const char* name) -> std::optional<std::int64_t> {
    if (!s.IsVariable(name)) return std::nullopt;
    const auto v = s.Describe(name, false);
    if (v.entries.size() != 1) return std::nullopt;
    return v.entries.front().value;
  };
  d.manufacturer_id = only_entry("manufacturer_id");
  d.device_type = only_entry("device_type");
  if (s.IsVariable("transmitter_revision")) {
    const auto v = s.Describe("transmitter_revision", false);
    // The revision is taken as the upper bound of transmitter_revision; with no maximum it stays
    // unset.
    if (v.max) d.device_revision = v.max->as_int();
  }
  return d;
}

std::optional<std::string> DescriptionMismatch(const DescribedDevice& described, const hart::DeviceIdentity& device,
                                               const std::function<std::string(std::int64_t)>& manufacturer_name) {
  // Every message begins with this clause and ends by saying nothing will be sent from the
  // description.
  const std::string loaded = "the loaded description is for the " + described.name;
  // Any unknown part of the described identity is a mismatch of its own: without all three values
  // the description is matched to no device.
  if (!described.manufacturer_id || !described.device_type || !described.device_revision)
    return loaded +
           ", but does not say which manufacturer, device type and revision that is; ddhost sends the device "
           "nothing from it";
  const std::string who = fmt::format("manufacturer {}, device type {}{}", manufacturer_name(device.manufacturer_id),
                                      IdHex(device.device_type), device.expanded() ? " (expanded)" : "");
  // Manufacturer and type are compared before the revision, so a different device is reported as
  // such even when the revisions happen to agree.
  if (device.manufacturer_id != *described.manufacturer_id || device.device_type != *described.device_type)
    return fmt::format(
        "{} (manufacturer {}, device type {}); this device is {}, device revision {}: another device, "
        "so ddhost sends it nothing from that description (ddhost universal shows what every HART "
        "device tells)",
        loaded, manufacturer_name(*described.manufacturer_id), IdHex(*described.device_type), who,
        device.device_revision);
  // Same manufacturer and type but another revision: a description for revision 3 and a device
  // reporting 4 gives this message.
  if (device.device_revision != *described.device_revision)
    return fmt::format(
        "{} ({}) in device revision {}; this device has device revision {}, which the description "
        "does not know, so ddhost sends it nothing from that description (ddhost universal shows what "
        "every HART device tells)",
        loaded, who, *described.device_revision, device.device_revision);
  // Nothing is returned only when all three described values are known and each equals the
  // device's.
  return std::nullopt;
}

// ---- Code tables ----

CodeTables::CodeTables(Session& s) {
  // A variable the description lacks leaves its table empty, and every lookup in that table then
  // falls back to numbers.
  auto load = [&](const char* name, Table& into) {
    if (!s.IsVariable(name)) return;
    for (const auto& e : s.Describe(name, false).entries) into.emplace_back(e.value, e.text);
  };
  load("units_code", units_);
  load("company_identification_code", manufacturers_);
  load("alarm_selection_code", alarms_);
  load("transfer_function_code", transfer_);
  load("write_protect_code", write_protect_);
  load("physical_signaling_codes", signaling_);
}

// The first entry with this code and a non-empty text wins; an entry with an empty text is passed
// over, so a later one with the same code can still supply the name.
std::optional<std::string> CodeTables::Find(const Table& t, std::int64_t code) {
  for (const auto& [value, text] : t)
    if (value == code && !text.empty()) return text;
  return std::nullopt;
}

std::string CodeTables::ManufacturerText(std::int64_t id) const {
  auto name = Manufacturer(id);
  // A known id gives its name followed by the hex id in brackets; an unknown one gives the hex id
  // alone, as "0x1A".
  return name ? fmt::format("{} ({})", *name, IdHex(id)) : IdHex(id);
}

std::string CodeTables::UnitText(std::int64_t code) const {
  // An unknown code reads as "unit 7", for example, rather than failing.
  return Unit(code).value_or(fmt::format("unit {}", code));
}

// ---- Identity ----

std::vector<std::pair<std::string, std::string>> IdentityRows(const hart::DeviceIdentity& id, const CodeTables& names) {
  // The rows every identity has come first; rows from optional fields follow only when the device
  // reported them, so a shorter identity gives a shorter list.
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("manufacturer", names.ManufacturerText(id.manufacturer_id));
  rows.emplace_back("device type", IdHex(id.device_type) + (id.expanded() ? " (expanded)" : ""));
  // Shown both in decimal and as six hex digits: 74565 gives "74565 (0x012345)".
  rows.emplace_back("device id", fmt::format("{} ({})", id.device_id, Hex(id.device_id, 6)));
  rows.emplace_back("universal revision", std::to_string(id.universal_revision));
  rows.emplace_back("device revision", std::to_string(id.device_revision));
  rows.emplace_back("software revision", std::to_string(id.software_revision));
  rows.emplace_back("hardware revision", std::to_string(id.hardware_revision));
  rows.emplace_back("physical signalling",
                    names.PhysicalSignaling(id.physical_signaling).value_or(std::to_string(id.physical_signaling)));
  // Zero flags read "none" instead of "0x00".
  rows.emplace_back("flags", id.device_flags == 0 ? "none" : Hex(id.device_flags, 2));
  rows.emplace_back("request preambles", std::to_string(id.request_preambles));
  if (id.response_preambles) rows.emplace_back("response preambles", std::to_string(*id.response_preambles));
  if (id.device_variables) rows.emplace_back("device variables", std::to_string(*id.device_variables));
  if (id.config_change_counter)
    rows.emplace_back("configuration change counter", std::to_string(*id.config_change_counter));
  if (id.extended_status)
    rows.emplace_back("extended device status", Words(*id.extended_status, hart::ExtendedStatusWords()));
  if (id.private_label_distributor)
    rows.emplace_back("private label distributor", names.ManufacturerText(*id.private_label_distributor));
  if (id.device_profile) rows.emplace_back("device profile", std::to_string(*id.device_profile));
  return rows;
}

// Optional fields become null rather than being left out, so their keys are always present; only
// extended_status_words appears solely when extended_status is there.
OJson IdentityJson(const hart::DeviceIdentity& id, const CodeTables& names) {
  OJson j;
  j["manufacturer_id"] = id.manufacturer_id;
  j["manufacturer"] = names.Manufacturer(id.manufacturer_id) ? OJson(*names.Manufacturer(id.manufacturer_id)) : nullptr;
  j["device_type"] = id.device_type;
  j["expanded_device_type"] = id.expanded();
  j["device_id"] = id.device_id;
  j["universal_revision"] = id.universal_revision;
  j["device_revision"] = id.device_revision;
  j["software_revision"] = id.software_revision;
  j["hardware_revision"] = id.hardware_revision;
  j["physical_signaling"] = id.physical_signaling;
  j["device_flags"] = id.device_flags;
  j["request_preambles"] = id.request_preambles;
  auto opt = [&](const char* key, const auto& v) { j[key] = v ? OJson(*v) : OJson(nullptr); };
  opt("response_preambles", id.response_preambles);
  opt("device_variables", id.device_variables);
  opt("config_change_counter", id.config_change_counter);
  opt("extended_status", id.extended_status);
  if (id.extended_status) j["extended_status_words"] = hart::BitWords(*id.extended_status, hart::ExtendedStatusWords());
  opt("private_label_distributor", id.private_label_distributor);
  opt("device_profile", id.device_profile);
  return j;
}

// ---- The universal view ----

OJson UniversalView::Json() const {
  // Each part carries "error" as null on success, so a reader can test one key; `sent` lists every
  // command asked, in order, failed ones included.
  OJson parts_json = OJson::array();
  for (const auto& p : parts) {
    OJson j{{"command", p.command}, {"title", p.title}};
    j["values"] = p.json;
    j["error"] = p.error ? OJson(*p.error) : OJson(nullptr);
    parts_json.push_back(std::move(j));
  }
  return OJson{{"parts", parts_json}, {"sent", sent}};
}

UniversalView ReadUniversal(hart::Master& master, const CodeTables& names, std::span<const std::uint8_t> only) {
  // An empty `only` asks every part; otherwise only the listed commands become parts, but command
  // 0 is always asked first.
  UniversalView view;
  auto wanted = [&](std::uint8_t command) {
    return only.empty() || std::find(only.begin(), only.end(), command) != only.end();
  };
  auto unit = [&](std::uint8_t code) { return names.UnitText(code); };
  auto with_unit = [&](double v, std::uint8_t code) { return Number(v) + " " + unit(code); };
  // Updated from every reply that carries data, so the closing status part shows the device status
  // of the last usable reply.
  std::uint8_t device_status = 0;
  // Asks and, when the reply carries data, fills the part.
  auto part =
      [&](std::uint8_t command, std::string title, const std::vector<std::uint8_t>& request,
          const std::function<std::optional<std::string>(std::span<const std::uint8_t>, UniversalPart&)>& fill) {
        // A command not in `only` is skipped entirely: nothing is sent and no part is added.
        if (!wanted(command)) return;
        UniversalPart p;
        p.command = command;
        p.title = std::move(title);
        Answer a = Ask(master, command, request, view.sent);
        // A failed ask still adds the part, holding only its error, so the view shows which
        // commands went unanswered.
        if (!a.data) {
          p.error = a.error;
        } else {
          device_status = a.device_status;
          // A decode problem discards whatever fill had already added, so a half-filled part never
          // appears next to its error.
          if (auto problem = fill(*a.data, p)) {
            p.rows.clear();
            p.json = OJson::object();
            p.error = fmt::format("command {}: {}", command, *problem);
          } else if (a.warning) {
            p.json["warning"] = *a.warning;
            p.rows.emplace_back("warning", *a.warning);
          }
        }
        view.parts.push_back(std::move(p));
      };

  // Command 0 again: the device as it is now.
  {
    // Command 0 is required, because the identity chooses the later layouts; its failure therefore
    // throws instead of becoming a part.
    Answer a = Ask(master, 0, {}, view.sent);
    if (!a.data) throw std::runtime_error(a.error);
    // Ask stripped the status bytes, so a zero byte and the device status are put back in front
    // and DecodeIdentity gets the reply in the form it decodes.
    std::vector<std::uint8_t> whole{0, a.device_status};
    whole.insert(whole.end(), a.data->begin(), a.data->end());
    auto id = hart::DecodeIdentity(whole);
    if (!id) throw std::runtime_error("command 0: " + id.error());
    view.identity = *id;
    device_status = a.device_status;
  }
  const hart::DeviceIdentity& id = view.identity;
  // The layout revision decides which commands are asked (9 and 20 only from 6 on) and how
  // commands 9, 15 and 48 are decoded.
  const int rev = id.layout();

  part(1, "primary variable", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto pv = hart::DecodePrimaryVariable(d);
    if (!pv) return pv.error();
    p.rows.emplace_back("primary variable", with_unit(pv->value, pv->unit));
    p.json = OJson{{"value", Value(pv->value)}, {"unit", pv->unit}, {"unit_text", unit(pv->unit)}};
    return std::nullopt;
  });
  part(2, "loop current", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto lc = hart::DecodeLoopCurrent(d);
    if (!lc) return lc.error();
    p.rows.emplace_back("loop current", Number(lc->milliamperes) + " mA");
    p.rows.emplace_back("percent of range", Number(lc->percent_of_range) + " %");
    p.json = OJson{{"loop_current_mA", Value(lc->milliamperes)}, {"percent_of_range", Value(lc->percent_of_range)}};
    return std::nullopt;
  });
  part(3, "dynamic variables", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto dv = hart::DecodeDynamicVariables(d);
    if (!dv) return dv.error();
    static constexpr const char* kNames[] = {"PV", "SV", "TV", "QV"};
    OJson vars = OJson::array();
    for (std::size_t i = 0; i < dv->variables.size(); ++i) {
      const auto& v = dv->variables[i];
      p.rows.emplace_back(kNames[i], with_unit(v.value, v.unit));
      vars.push_back(
          OJson{{"name", kNames[i]}, {"value", Value(v.value)}, {"unit", v.unit}, {"unit_text", unit(v.unit)}});
    }
    p.json = OJson{{"loop_current_mA", Value(dv->loop_current)}, {"variables", vars}};
    return std::nullopt;
  });
  // Command 9 is asked only when the identity reports a positive count of device variables.
  if (rev >= 6 && id.device_variables && *id.device_variables > 0) {
    const std::size_t per = hart::DeviceVariablesPerRequest(rev);
    // Codes 0 to count minus one go out in batches of `per`. With 10 variables and 8 per request,
    // the first request asks 0 to 7 and the second 8 and 9, and each becomes a part of its own.
    for (std::size_t first = 0; first < *id.device_variables; first += per) {
      std::vector<std::uint8_t> codes;
      for (std::size_t c = first; c < std::min<std::size_t>(first + per, *id.device_variables); ++c)
        codes.push_back(static_cast<std::uint8_t>(c));
      part(9, "device variables", hart::EncodeDeviceVariablesRequest(codes),
           [&](auto d, UniversalPart& p) -> std::optional<std::string> {
             // The fill runs inside part before the loop moves on, so `codes` still holds this
             // batch; its size tells the decoder how many entries to expect.
             auto dv = hart::DecodeDeviceVariables(d, codes.size(), rev);
             if (!dv) return dv.error();
             OJson vars = OJson::array();
             for (const auto& v : dv->variables) {
               const auto status = hart::DeviceVariableStatusText(v.status);
               p.rows.emplace_back(fmt::format("device variable {}", v.code),
                                   fmt::format("{} ({})", with_unit(v.value, v.unit), status));
               vars.push_back(OJson{{"code", v.code},
                                    {"classification", v.classification},
                                    {"value", std::isnan(v.value) ? OJson(nullptr) : OJson(Value(v.value))},
                                    {"unit", v.unit},
                                    {"unit_text", unit(v.unit)},
                                    {"status", v.status},
                                    {"status_text", status}});
             }
             p.json = OJson{{"extended_status", dv->extended_status}, {"variables", vars}};
             return std::nullopt;
           });
    }
  }
  part(12, "message", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto m = hart::DecodeMessage(d);
    if (!m) return m.error();
    p.rows.emplace_back("message", *m);
    p.json = OJson{{"message", *m}};
    return std::nullopt;
  });
  part(13, "tag, descriptor, date", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto t = hart::DecodeTagDescriptorDate(d);
    if (!t) return t.error();
    // A date that names no day is shown with its three raw bytes in the row and as null in JSON.
    const std::string date =
        t->date ? *t->date : fmt::format("none (bytes {}.{}.{})", t->date_bytes[0], t->date_bytes[1], t->date_bytes[2]);
    p.rows = {{"tag", t->tag}, {"descriptor", t->descriptor}, {"date", date}};
    p.json = OJson{{"tag", t->tag}, {"descriptor", t->descriptor}, {"date", t->date ? OJson(*t->date) : nullptr}};
    return std::nullopt;
  });
  if (rev >= 6)
    part(20, "long tag", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
      auto t = hart::DecodeLongTag(d);
      if (!t) return t.error();
      p.rows.emplace_back("long tag", *t);
      p.json = OJson{{"long_tag", *t}};
      return std::nullopt;
    });
  part(14, "transducer", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto t = hart::DecodeTransducerInfo(d);
    if (!t) return t.error();
    p.rows = {{"transducer serial number", std::to_string(t->serial_number)},
              {"upper transducer limit", with_unit(t->upper_limit, t->unit)},
              {"lower transducer limit", with_unit(t->lower_limit, t->unit)},
              {"minimum span", with_unit(t->minimum_span, t->unit)}};
    p.json = OJson{{"serial_number", t->serial_number},    {"unit", t->unit},
                   {"unit_text", unit(t->unit)},           {"upper_limit", Value(t->upper_limit)},
                   {"lower_limit", Value(t->lower_limit)}, {"minimum_span", Value(t->minimum_span)}};
    return std::nullopt;
  });
  part(15, "output", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto o = hart::DecodeOutputInfo(d, rev);
    if (!o) return o.error();
    // Names a code from the table with the number beside it, or gives the number alone.
    auto named = [](std::optional<std::string> text, std::uint8_t code) {
      return text ? fmt::format("{} ({})", *text, code) : std::to_string(code);
    };
    p.rows = {{"alarm selection", named(names.AlarmSelection(o->alarm_selection), o->alarm_selection)},
              {"transfer function", named(names.TransferFunction(o->transfer_function), o->transfer_function)},
              {"upper range value", with_unit(o->upper_range_value, o->range_unit)},
              {"lower range value", with_unit(o->lower_range_value, o->range_unit)},
              {"damping", Number(o->damping) + " s"},
              {"write protect", named(names.WriteProtect(o->write_protect), o->write_protect)}};
    p.json = OJson{{"alarm_selection", o->alarm_selection},
                   {"transfer_function", o->transfer_function},
                   {"range_unit", o->range_unit},
                   {"range_unit_text", unit(o->range_unit)},
                   {"upper_range_value", Value(o->upper_range_value)},
                   {"lower_range_value", Value(o->lower_range_value)},
                   {"damping", Value(o->damping)},
                   {"write_protect", o->write_protect}};
    // These two fields are added to rows and JSON only when the decoder found them for this
    // layout.
    if (o->private_label_distributor) {
      p.rows.emplace_back("private label distributor", names.ManufacturerText(*o->private_label_distributor));
      p.json["private_label_distributor"] = *o->private_label_distributor;
    }
    if (o->analog_channel_flags) {
      p.rows.emplace_back("analog channel flags", Hex(*o->analog_channel_flags, 2));
      p.json["analog_channel_flags"] = *o->analog_channel_flags;
    }
    return std::nullopt;
  });
  part(16, "final assembly number", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto n = hart::DecodeFinalAssemblyNumber(d);
    if (!n) return n.error();
    p.rows.emplace_back("final assembly number", std::to_string(*n));
    p.json = OJson{{"final_assembly_number", *n}};
    return std::nullopt;
  });
  part(48, "additional status", {}, [&](auto d, UniversalPart& p) -> std::optional<std::string> {
    auto s = hart::DecodeAdditionalStatus(d, rev);
    if (!s) return s.error();
    std::string bytes;
    // The device-specific bytes are shown as two-digit hex separated by spaces; with none the row
    // reads "none".
    for (auto b : s->device_specific) bytes += (bytes.empty() ? "" : " ") + Hex(b, 2);
    p.rows.emplace_back("device-specific status", bytes.empty() ? "none" : bytes);
    p.json = OJson{{"bytes", s->bytes}, {"device_specific", s->device_specific}};
    auto add = [&](const char* key, const char* label, const std::optional<std::uint8_t>& v,
                   std::span<const hart::BitWord> words) {
      if (!v) return;
      p.rows.emplace_back(label, Words(*v, words));
      p.json[key] = *v;
      p.json[std::string(key) + "_words"] = hart::BitWords(*v, words);
    };
    add("extended_status", "extended device status", s->extended_status, hart::ExtendedStatusWords());
    add("standardized_status_0", "standardized status 0", s->standardized_0, hart::StandardizedStatus0Words());
    add("standardized_status_1", "standardized status 1", s->standardized_1, hart::StandardizedStatus1Words());
    // The operating mode goes into JSON only and has no row.
    if (s->operating_mode) p.json["operating_mode"] = *s->operating_mode;
    return std::nullopt;
  });
  // A chosen subset leaves out the status part, which is added only when every command was asked.
  if (!only.empty()) return view;
  // The field device status of the last reply, for every device.
  UniversalPart status;
  status.title = "device status";
  status.rows.emplace_back("device status", Words(device_status, hart::DeviceStatusWords()));
  status.json =
      OJson{{"device_status", device_status}, {"words", hart::BitWords(device_status, hart::DeviceStatusWords())}};
  view.parts.push_back(std::move(status));
  return view;
}

// ---- Writes ----

std::string WriteUniversal(hart::Master& master, std::string_view name, std::string_view value, std::string* note) {
  std::vector<std::uint8_t> sent;
  // Any reply without data becomes Refused; a warning reply passes with its data.
  auto ask = [&](std::uint8_t command, const std::vector<std::uint8_t>& request) {
    Answer a = Ask(master, command, request, sent);
    if (!a.data) throw Refused(a.error);
    return *a.data;
  };
  // Encoding failures count as the caller's input errors, prefixed with the variable's name, and
  // are raised before the command is sent.
  auto checked = [&](hart::Result<std::vector<std::uint8_t>> bytes) {
    if (!bytes) throw InputError(fmt::format("{}: {}", name, bytes.error()));
    return *bytes;
  };
  std::string text(value);
  // Packed ASCII has no lower case.
  static constexpr std::pair<std::string_view, int> kPacked[] = {{"tag", 8}, {"descriptor", 16}, {"message", 32}};
  // Only tag, descriptor and message are converted by AsPackedAscii, with limits of 8, 16 and 32;
  // any note about the change is passed back through `note` when the caller gave one.
  for (const auto& [packed, limit] : kPacked) {
    if (name != packed) continue;
    auto upper = AsPackedAscii(name, text, limit);
    if (note) *note = upper.note;
    text = std::move(upper.text);
  }
  if (name == "message") {
    const auto request = checked(hart::EncodeMessage(text));
    // Command 17 writes the message; the text returned is the device's echo, not the input.
    auto echo = hart::DecodeMessage(ask(17, request));
    if (!echo) throw Refused("command 17: " + echo.error());
    return *echo;
  }
  if (name == "long_tag") {
    const auto request = checked(hart::EncodeLongTag(text));
    // When the master is not connected, command 0 is asked first so that its identity is known
    // before the revision check.
    if (!master.connected()) ask(0, {});
    // A device whose layout is below 6 is refused before command 22 is sent; with no identity at
    // all the write is still tried.
    if (master.identity() && master.identity()->layout() < 6)
      throw Refused(fmt::format("the device is of universal revision {}, which has no long tag",
                                master.identity()->universal_revision));
    auto echo = hart::DecodeLongTag(ask(22, request));
    if (!echo) throw Refused("command 22: " + echo.error());
    return *echo;
  }
  if (name == "tag" || name == "descriptor" || name == "date") {
    // The new value alone first: nothing is sent for one that does not fit.
    if (name == "tag") checked(hart::EncodeTagDescriptorDate(text, "", "2000-01-01"));
    if (name == "descriptor") checked(hart::EncodeTagDescriptorDate("", text, "2000-01-01"));
    // The other two fields get empty texts and a fixed valid date only so that the encoder checks
    // this one value on its own.
    if (name == "date") checked(hart::EncodeTagDescriptorDate("", "", text));
    // Command 18 sets all three fields at once, so the two not being written are read first and
    // sent back unchanged.
    auto now = hart::DecodeTagDescriptorDate(ask(13, {}));
    if (!now) throw Refused("command 13: " + now.error());
    // Without a stored date that decodes, the unchanged date cannot be sent back, so only a write
    // of the date itself is allowed.
    if (!now->date && name != "date")
      throw Refused("the device holds no date (its bytes name no day); write the date first");
    const std::string tag = name == "tag" ? text : now->tag;
    const std::string descriptor = name == "descriptor" ? text : now->descriptor;
    const std::string date = name == "date" ? text : *now->date;
    auto echo = hart::DecodeTagDescriptorDate(ask(18, checked(hart::EncodeTagDescriptorDate(tag, descriptor, date))));
    if (!echo) throw Refused("command 18: " + echo.error());
    // Returns the echoed field that was written; an echoed date that names no day gives an empty
    // string.
    return name == "tag" ? echo->tag : name == "descriptor" ? echo->descriptor : echo->date.value_or("");
  }
  // Any other name is an input error whose message lists the names in kUniversalTexts.
  std::string known;
  for (auto n : kUniversalTexts) known += (known.empty() ? "" : ", ") + std::string(n);
  throw InputError(fmt::format("'{}' is no universal text (one of {})", name, known));
}

}  // namespace vlk::configurator
