#include "refhost/hart_link.h"

#include <fmt/format.h>

#include "hart/protocol.h"

namespace vlk::refhost {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw host::HostError("HART link: " + what);
}

std::string Where(std::int32_t command, std::int32_t transaction) {
  return fmt::format("command {} transaction {}", command, transaction);
}

// One field of a request or reply list as the link works with it.
struct Field {
  bool constant = false;
  std::uint8_t byte = 0;  // constants
  std::string variable;   // references
  hart::WireType wire;
  std::uint8_t mask = 0;
};

host::TransactionPtr FindTransaction(const host::CommandPtr& cmd, std::int32_t number) {
  auto list = cmd->Transactions();
  for (std::int32_t i = 0; list && i < list->Count(); ++i)
    if (auto t = list->Item(i); t && t->Number() == number) return t;
  return nullptr;
}

// The response code's class in this command (IResponseCode.Type), or nothing
// for a code the command does not list.
std::optional<std::int32_t> ResponseType(const host::CommandPtr& cmd, std::uint8_t code) {
  auto list = cmd->ResponseCodes();
  for (std::int32_t i = 0; list && i < list->Count(); ++i)
    if (auto rc = list->Item(i); rc && rc->Value() == code) return rc->Type();
  return std::nullopt;
}

std::string ResponseText(const host::CommandPtr& cmd, std::uint8_t code) {
  auto list = cmd->ResponseCodes();
  for (std::int32_t i = 0; list && i < list->Count(); ++i)
    if (auto rc = list->Item(i); rc && rc->Value() == code) {
      auto text = rc->Description();
      // The default text: up to the first language tag.
      if (auto bar = text.find('|'); bar != std::string::npos) text = text.substr(0, bar);
      return text;
    }
  return {};
}

// Classes 0 (success), 1 (misc warning) and 2 (data-entry warning) carry the
// reply data; every other class, and a code the command does not list, is
// an error without data.
bool CarriesData(const host::CommandPtr& cmd, std::uint8_t code) {
  if (code == 0) return true;
  auto type = ResponseType(cmd, code);
  return type && (*type == 1 || *type == 2);
}

// The index variables that a reply of the index commands echoes.
bool EchoesIndex(const Field& f) {
  return f.variable == "variable_array_index" || f.variable == "Lin2index" || f.variable == "Dip2index";
}

// Bytes a list of fields takes, with masked fields sharing a byte.
std::size_t Length(const std::vector<Field>& fields) {
  std::size_t n = 0;
  bool open = false;
  std::uint8_t used = 0;
  for (const auto& f : fields) {
    if (f.constant) {
      ++n;
      open = false;
    } else if (f.mask == 0) {
      n += f.wire.size;
      open = false;
    } else {
      if (!open || (used & f.mask) != 0) {
        ++n;
        open = true;
        used = 0;
      }
      used |= f.mask;
    }
  }
  return n;
}

}  // namespace

HartLink::HartLink(std::shared_ptr<hart::Master> master) : master_(std::move(master)) {
  if (!master_) throw std::invalid_argument("HART link: no master");
}

std::shared_ptr<HartLink> HartLink::InProcess(std::shared_ptr<hart::IFrameResponder> device,
                                              hart::InProcessOptions options, hart::MasterOptions master) {
  auto transport = std::make_shared<hart::InProcessTransport>(std::move(device), options);
  return std::make_shared<HartLink>(std::make_shared<hart::Master>(std::move(transport), master));
}

hart::WireType HartLink::WireTypeOf(Host& host, const std::string& variable) {
  if (auto it = wire_types_.find(variable); it != wire_types_.end()) return it->second;
  if (!host.IsVariable(variable)) Fail(fmt::format("no variable '{}'", variable));
  host::VariablePtr var;
  {
    CallLog::Pause pause(host.log());
    var = host.ComputeVariable(variable);
  }
  auto spec = var->TypeSpec();
  if (!spec) Fail(fmt::format("variable '{}' has no type", variable));
  auto wire = hart::WireTypeFor(variable, spec->TypeCode(), spec->Size());
  if (!wire) Fail(wire.error());
  wire_types_.emplace(variable, *wire);
  return *wire;
}

const std::map<std::int32_t, std::string>& HartLink::CommandNames(Host& host) {
  if (!command_names_.empty()) return command_names_;
  CallLog::Pause pause(host.log());
  auto list = host.command_list();
  for (std::int32_t i = 0; list && i < list->Count(); ++i) {
    const std::string name = list->Item(i)->Name();
    command_names_.emplace(host.ComputeCommand(name)->Number(), name);
  }
  return command_names_;
}

host::CommandPtr HartLink::ComputeCommand(Host& host, std::int32_t command) {
  const auto& names = CommandNames(host);
  auto it = names.find(command);
  if (it == names.end()) Fail(fmt::format("the device has no command {}", command));
  CallLog::Pause pause(host.log());
  return host.ComputeCommand(it->second);
}

TransferResult HartLink::Transfer(Host& host, MethodRun& run, std::int32_t command, std::int32_t transaction) {
  // Everything the link does with host objects is the host's own work, not
  // the component's: none of it goes into the call log.
  CallLog::Pause pause(host.log());
  const std::string where = Where(command, transaction);
  if (guard_)
    if (auto why = guard_(command)) Fail(fmt::format("{}: not sent: {}", where, *why));
  // The command as the component describes it now: index variables hold the
  // run's values, so the fields name the elements they choose.
  host::CommandPtr cmd = ComputeCommand(host, command);
  auto tr = FindTransaction(cmd, transaction);
  if (!tr) Fail(fmt::format("{}: the command has no such transaction", where));

  auto fields_of = [&](const host::DataItemListPtr& list, const char* which) {
    std::vector<Field> out;
    for (std::int32_t i = 0; list && i < list->Count(); ++i) {
      auto item = list->Item(i);
      Field f;
      if (item->Type() == 0) {
        auto v = item->Value().as_int();
        if (!v || *v < 0 || *v > 255) Fail(fmt::format("{}: {} field {} is no byte constant", where, which, i + 1));
        f.constant = true;
        f.byte = static_cast<std::uint8_t>(*v);
      } else {
        auto ref = item->Reference();
        if (!ref)
          Fail(fmt::format("{}: {} field {} names no variable (its index selects no element)", where, which, i + 1));
        f.variable = ref->Name();
        f.wire = WireTypeOf(host, f.variable);
        if (item->Mask() < 0 || item->Mask() > 0xFF)
          Fail(fmt::format("{}: {} field {} has a mask wider than a byte", where, which, i + 1));
        f.mask = static_cast<std::uint8_t>(item->Mask());
      }
      out.push_back(std::move(f));
    }
    return out;
  };
  const std::vector<Field> request_fields = fields_of(tr->Request(), "request");
  const std::vector<Field> reply_fields = fields_of(tr->Reply(), "reply");

  hart::FieldWriter writer;
  for (const auto& f : request_fields) {
    if (f.constant) {
      writer.Constant(f.byte);
      continue;
    }
    auto ok = writer.Value(f.wire, f.mask, run.Value(f.variable));
    if (!ok) Fail(fmt::format("{}: request field '{}': {}", where, f.variable, ok.error()));
  }
  HartTransfer record;
  record.command = command;
  record.transaction = transaction;
  record.request = writer.take();

  // Reads the reply fields from the reply data; fails on anything that is not
  // what the transaction describes. Bytes beyond the described fields are
  // passed over (a newer device may say more). The device echoes the
  // parameter index in every reply of the index commands 172 and 173; a
  // transaction that describes no echo (172 transaction 4) still gets one,
  // and it is passed over when it repeats the request's index.
  const std::size_t described = Length(reply_fields);
  const auto& request_bytes = record.request;
  auto parse = [&](const hart::Frame& reply) -> hart::Result<std::vector<std::pair<std::string, host::Variant>>> {
    using R = hart::Result<std::vector<std::pair<std::string, host::Variant>>>;
    std::vector<std::pair<std::string, host::Variant>> values;
    const auto& d = reply.data;
    if (!CarriesData(cmd, reply.response_code())) return values;
    std::span<const std::uint8_t> data(d);
    std::vector<std::uint8_t> without_echo;
    if ((command == 172 || command == 173) && d.size() == described + 2 && request_bytes.size() >= 2 &&
        reply_fields.size() > 2 && !EchoesIndex(reply_fields[2]) && d[2] == request_bytes[0] &&
        d[3] == request_bytes[1]) {
      without_echo.assign(d.begin(), d.begin() + 2);
      without_echo.insert(without_echo.end(), d.begin() + 4, d.end());
      data = without_echo;
    }
    if (data.size() < described)
      return R::Error(fmt::format("reply with {} data bytes, the transaction describes {}", data.size(), described));
    hart::FieldReader reader(data);
    for (const auto& f : reply_fields) {
      if (f.constant) {
        auto b = reader.Constant();
        if (!b) return R::Error(b.error());
        if (*b != f.byte)
          return R::Error(fmt::format("reply byte {} is {}, expected {}", reader.position(), *b, f.byte));
        continue;
      }
      auto v = reader.Value(f.wire, f.mask);
      if (!v) return R::Error(fmt::format("reply field '{}': {}", f.variable, v.error()));
      values.emplace_back(f.variable, std::move(v).value());
    }
    return values;
  };
  hart::Master::DataCheck check = [&](const hart::Frame& reply) -> std::optional<std::string> {
    auto r = parse(reply);
    if (!r) return r.error();
    return std::nullopt;
  };

  ++transfers_;
  record.exchange = master_->Transact(static_cast<std::uint8_t>(command), record.request, check);
  TransferResult result;
  if (!record.exchange.ok()) {
    result.transferred = false;
    record.problem =
        fmt::format("{}: {} after {} attempt(s)", where, record.exchange.problem, record.exchange.attempts);
    record.result = result;
    last_ = std::move(record);
    return result;
  }
  const hart::Frame& reply = record.exchange.reply;
  // What the device reports is the device's value: the host keeps it at once
  // (a method that only reads, such as a read-back after a write, saves
  // nothing), and the run sees it at once over any value it assigned before.
  auto store = [&](const std::string& name, const host::Variant& value) {
    host.SetValue(name, value);
    run.Assign(name, value);
  };
  result.device_status = reply.device_status();
  if (reply.comm_error()) {
    // The device could not read our request; its second byte carries nothing.
    result.comm_status = reply.comm_status();
    result.device_status = 0;
    store("comm_status", host::Variant::Long(result.comm_status));
    record.problem = fmt::format("{}: the device reports communication error {:#04x}", where, result.comm_status);
  } else {
    result.response_code = reply.response_code();
    auto values = parse(reply);
    store("response_code", host::Variant::Long(result.response_code));
    store("device_status", host::Variant::Long(result.device_status));
    NoteStatus(static_cast<std::uint8_t>(result.device_status));
    store("comm_status", host::Variant::Long(0));
    for (auto& [name, value] : values.value()) store(name, value);
    if (result.response_code != 0) {
      auto text = ResponseText(cmd, result.response_code);
      record.problem = fmt::format("{}: response code {}{}", where, result.response_code,
                                   text.empty() ? std::string() : " \"" + text + "\"");
    }
  }
  record.result = result;
  last_ = std::move(record);
  return result;
}

void HartLink::NoteStatus(std::uint8_t status) {
  auto& n = status_news_;
  if (status & hart::kStatusColdStart) ++n.cold_starts;
  // Counted where it appears: at the first reply, or after a reply without it.
  if ((status & hart::kStatusConfigChanged) && !(n.last & hart::kStatusConfigChanged)) ++n.config_changes;
  n.last = status;
  ++n.replies;
}

// ---- DeviceSession ----

// The session's stand-in for a method run: values are the host's, and what a
// reply brings lands in the host at once.
class DeviceSession::Run final : public MethodRun {
 public:
  explicit Run(Host& host) : host_(host) {}
  const std::string& method() const override { return name_; }
  host::Variant Value(const std::string& name) const override { return host_.Value(name); }
  void Assign(const std::string& name, const host::Variant& value) override { host_.SetValue(name, value); }
  const StatusHandling& status_handling() const override { return handling_; }
  bool aborted() const override { return false; }

 private:
  Host& host_;
  std::string name_ = "(device session)";
  StatusHandling handling_;
};

DeviceSession::DeviceSession(Host& host, std::shared_ptr<HartLink> link) : host_(host), link_(std::move(link)) {
  if (!link_) throw std::invalid_argument("device session: no link");
}

namespace {

// Arrays whose elements the index commands reach: the device parameters
// and the points of both tables, with their index variable and the
// transaction that carries one element.
struct IndexedArray {
  const char* array;
  const char* index_variable;
  std::int32_t transaction;
};
constexpr IndexedArray kIndexedArrays[] = {
    {"variable_array_val", "variable_array_index", 1},
    {"XValue_StdLin_com", "Lin2index", 10},
    {"YValue_StdLin_com", "Lin2index", 10},
    {"XValue_DipTbl_com", "Dip2index", 11},
    {"YValue_DipTbl_com", "Dip2index", 11},
};
constexpr std::int32_t kReadIndexed = 172;
constexpr std::int32_t kWriteIndexed = 173;

}  // namespace

std::optional<DeviceSession::Route> DeviceSession::IndexedRoute(const std::string& name, bool write) {
  if (indexed_.empty()) {
    CallLog::Pause pause(host_.log());
    for (const auto& a : kIndexedArrays) {
      auto array = host_.ComputeArray(a.array);
      auto elements = array ? array->Elements() : nullptr;
      for (std::int32_t i = 0; elements && i < elements->Count(); ++i) {
        auto e = elements->Item(i);
        if (auto ref = e->Reference(); ref && ref->Kind() == static_cast<std::int32_t>(host::ItemKind::Variable))
          indexed_.emplace(ref->Name(), Route{0, a.transaction, a.index_variable, e->Index()});
      }
    }
  }
  auto it = indexed_.find(name);
  if (it == indexed_.end()) return std::nullopt;
  Route r = it->second;
  r.command = write ? kWriteIndexed : kReadIndexed;
  return r;
}

std::optional<DeviceSession::Route> DeviceSession::CommandRoute(const std::string& name, bool write) {
  CallLog::Pause pause(host_.log());
  std::optional<Route> best;
  std::int32_t best_fields = 0;
  for (const auto& [number, command_name] : link_->CommandNames(host_)) {
    if (number == kReadIndexed || number == kWriteIndexed) continue;
    host::CommandPtr cmd = link_->ComputeCommand(host_, number);
    // Reads go by the read commands, writes by the write commands; the
    // commands that act (reset, restart, fixed current) are never chosen.
    if (cmd->Operation() != (write ? 1 : 0)) continue;
    auto list = cmd->Transactions();
    if (!list || list->Count() == 0) continue;
    auto tr = list->Item(0);
    auto fields = write ? tr->Request() : tr->Reply();
    bool carries = false;
    for (std::int32_t i = 0; fields && i < fields->Count(); ++i)
      if (auto ref = fields->Item(i)->Reference(); ref && ref->Name() == name) carries = true;
    // Of several commands, the one with the fewest fields.
    if (carries && (!best || fields->Count() < best_fields)) {
      best = Route{number, tr->Number(), std::nullopt, 0};
      best_fields = fields->Count();
    }
  }
  return best;
}

DeviceSession::Route DeviceSession::ReadRoute(const std::string& name) {
  if (auto r = IndexedRoute(name, false)) return *r;
  if (auto r = CommandRoute(name, false)) return *r;
  throw std::invalid_argument(fmt::format("no command of the device reads '{}'", name));
}

DeviceSession::Route DeviceSession::WriteRoute(const std::string& name) {
  if (auto r = IndexedRoute(name, true)) return *r;
  if (auto r = CommandRoute(name, true)) return *r;
  throw std::invalid_argument(fmt::format("no command of the device writes '{}'", name));
}

TransferResult DeviceSession::Send(const Route& route, const std::string& what) {
  CallLog::Pause pause(host_.log());
  if (route.index_variable) host_.SetValue(*route.index_variable, host::Variant::Long(route.index));
  Run run(host_);
  TransferResult r = link_->Transfer(host_, run, route.command, route.transaction);
  auto problem = [&] { return link_->last() ? link_->last()->problem : std::string(); };
  if (!r.transferred) throw DeviceError(fmt::format("{}: no valid reply ({})", what, problem()), r);
  if (r.comm_status != 0) throw DeviceError(fmt::format("{}: {}", what, problem()), r);
  if (r.response_code != 0) {
    host::CommandPtr cmd = link_->ComputeCommand(host_, route.command);
    // Warnings: the device did the work and says how.
    if (!CarriesData(cmd, r.response_code)) throw DeviceError(fmt::format("{}: {}", what, problem()), r);
  }
  return r;
}

TransferResult DeviceSession::Connect() {
  return Send(Route{0, 0, std::nullopt, 0}, "connect");
}

host::Variant DeviceSession::Read(const std::string& name) {
  if (!host_.IsVariable(name)) throw std::invalid_argument(fmt::format("no variable '{}'", name));
  Send(ReadRoute(name), "read " + name);
  return host_.Value(name);
}

void DeviceSession::Write(const std::string& name, const host::Variant& value) {
  CallLog::Pause pause(host_.log());
  if (!host_.IsVariable(name)) throw std::invalid_argument(fmt::format("no variable '{}'", name));
  const Route route = WriteRoute(name);
  // Companions in the same request (tag, descriptor and date travel
  // together; so do the two coordinates of a table point) are read first.
  if (route.index_variable) host_.SetValue(*route.index_variable, host::Variant::Long(route.index));
  host::CommandPtr cmd = link_->ComputeCommand(host_, route.command);
  auto tr = FindTransaction(cmd, route.transaction);
  std::vector<std::string> companions;
  for (std::int32_t i = 0; tr && tr->Request() && i < tr->Request()->Count(); ++i) {
    auto item = tr->Request()->Item(i);
    auto ref = item->Reference();
    if (item->Type() != 1 || !ref || item->IndexFlag() || ref->Name() == name) continue;
    companions.push_back(ref->Name());
  }
  if (!companions.empty()) {
    if (route.index_variable) {
      // A table point: one read brings both coordinates.
      Send(Route{kReadIndexed, route.transaction, route.index_variable, route.index}, "read before writing " + name);
    } else {
      for (const auto& c : companions) Read(c);
    }
  }
  // The value must fit before anything goes out.
  auto wire = link_->WireTypeOf(host_, name);
  if (auto bytes = hart::EncodeValue(wire, value); !bytes)
    throw std::invalid_argument(fmt::format("write {}: {}", name, bytes.error()));
  const host::Variant previous = host_.Value(name);
  host_.SetValue(name, value);
  try {
    Send(route, "write " + name);
  } catch (...) {
    // What the device did not take, the host does not keep either.
    host_.SetValue(name, previous);
    throw;
  }
}

}  // namespace vlk::refhost
