// The call log and the trace form of recorded arguments.
#include <string>

#include "refhost/objects.h"
#include "refhost/refhost.h"

namespace vlk::refhost {

// Operation name, one space, then the arguments as single-line JSON (indent -1) with non-ASCII
// text left unescaped.
std::string Call::Line() const {
  std::string line = op;
  line += ' ';
  // Texts are passed on as the component wrote them; a byte sequence that is
  // no UTF-8 is shown as U+FFFD rather than failing the whole line.
  line += args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return line;
}

// Nothing is kept while logging is disabled or keep_ is false; the arguments are moved into the
// stored call.
void CallLog::Record(std::string_view op, nlohmann::json args) {
  if (!enabled() || !keep_) return;
  calls_.push_back(Call{std::string(op), std::move(args)});
}

namespace detail {

// Null gives JSON null, otherwise [name, kind]; a reference this host made is read through its own
// name() and kind(), any other through the interface's Name() and Kind().
nlohmann::json RefJson(const host::ItemRef* ref) {
  if (ref == nullptr) return nullptr;
  if (auto* own = dynamic_cast<const ItemRefObject*>(ref)) return nlohmann::json::array({own->name(), own->kind()});
  return nlohmann::json::array({ref->Name(), ref->Kind()});
}

// Byte, Integer and Long all become JSON integers, Boolean is true for any nonzero value, and an
// object shows only as "<" interface name ">"; Empty and a null object give null.
nlohmann::json VariantJson(const host::Variant& v) {
  using K = host::Variant::Kind;
  switch (v.kind()) {
    case K::Empty: return nullptr;
    case K::Byte:
    case K::Integer:
    case K::Long: return *v.as_int();
    case K::Double: return *v.as_double();
    case K::Boolean: return *v.as_int() != 0;
    case K::String: return *v.as_string();
    case K::Object: {
      auto obj = v.as_object();
      if (!obj) return nullptr;
      // Appended piece by piece: "<" + std::string(...) trips a false
      // -Wrestrict at -O3 in GCC 12.
      std::string text = "<";
      text += obj->InterfaceName();
      text += '>';
      return text;
    }
  }
  return nullptr;
}

void Record(CallLog& log, std::string_view iface, std::string_view op, nlohmann::json args) {
  std::string full;
  full.reserve(iface.size() + 1 + op.size());
  full += iface;
  full += '.';
  full += op;
  log.Record(full, std::move(args));
}

void Fail(std::string_view iface, std::string_view op, const std::string& what) {
  throw host::HostError(std::string(iface) + "." + std::string(op) + ": " + what);
}

// Turns 1-based before/after into a 0-based insertion index: both 0 appends, before k gives k-1 (k
// up to size+1), after k gives k (k up to size). In a list of 3, before 1 gives 0 and after 3
// gives 3; both nonzero, or out of range, throw through Fail.
std::size_t InsertPosition(std::size_t size, std::int32_t before, std::int32_t after, std::string_view iface) {
  if (before == 0 && after == 0) return size;
  if (after == 0 && before >= 1 && static_cast<std::size_t>(before) <= size + 1)
    return static_cast<std::size_t>(before) - 1;
  if (before == 0 && after >= 1 && static_cast<std::size_t>(after) <= size) return static_cast<std::size_t>(after);
  Fail(iface, "Add",
       "cannot insert with before " + std::to_string(before) + ", after " + std::to_string(after) + " into a list of " +
           std::to_string(size));
}

namespace {
// With limit 3 and index 5 this reads "index 5 outside 0..2".
std::string RangeError(std::int32_t i, std::int32_t limit) {
  if (limit < 0) return "negative index " + std::to_string(i);
  return "index " + std::to_string(i) + " outside 0.." + std::to_string(limit - 1);
}
}  // namespace

// New slots are filled with -1, so a never-written slot stays apart from false (0); any set marks
// the whole set as written.
void FlagSet::set(std::int32_t i, bool value) {
  auto at = static_cast<std::size_t>(i);
  if (at >= v_.size()) v_.resize(at + 1, -1);
  v_[at] = value ? 1 : 0;
  written_ = true;
}

// Only an index that valid accepts is read; any other throws with the range text for limit_.
bool FlagSet::Read(std::int32_t i, std::string_view iface, std::string_view op) const {
  if (!valid(i)) Fail(iface, op, RangeError(i, limit_));
  return get(i);
}

void FlagSet::Write(std::int32_t i, bool value, std::string_view iface, std::string_view op) {
  if (!valid(i)) Fail(iface, op, RangeError(i, limit_));
  set(i, value);
}

// Only slots holding 1; false and unwritten slots are skipped alike.
std::vector<std::int32_t> FlagSet::true_indexes() const {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < v_.size(); ++i)
    if (v_[i] > 0) out.push_back(static_cast<std::int32_t>(i));
  return out;
}

// Positional, with unwritten slots reported as false.
std::vector<bool> FlagSet::values() const {
  std::vector<bool> out(v_.size(), false);
  for (std::size_t i = 0; i < v_.size(); ++i) out[i] = v_[i] > 0;
  return out;
}

}  // namespace detail
}  // namespace vlk::refhost
