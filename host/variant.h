// Host variant value and the base of every host object.
//
// Values cross the host boundary as variants: empty, Byte (8-bit unsigned),
// Integer (16-bit signed), Long (32-bit signed), Double, Boolean, String or a
// host object. Comparing a variant with an integer constant is numeric across
// the numeric kinds (a Double 7.0 equals 7, a Byte 7 equals 7); strings,
// objects and empty never equal a number.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vlk::host {

// Every host interface derives from this. InterfaceName() is the interface's
// spelling in traces ("IVariable", "ItemRef", ...).
class IHostObject {
 public:
  virtual ~IHostObject() = default;
  virtual std::string_view InterfaceName() const = 0;
};

using ObjectPtr = std::shared_ptr<IHostObject>;

class Variant {
 public:
  enum class Kind { Empty, Byte, Integer, Long, Double, Boolean, String, Object };

  Variant() = default;
  static Variant Byte(std::uint8_t v) { return Variant(Storage(std::in_place_index<1>, v)); }
  static Variant Integer(std::int16_t v) { return Variant(Storage(std::in_place_index<2>, v)); }
  static Variant Long(std::int32_t v) { return Variant(Storage(std::in_place_index<3>, v)); }
  static Variant Double(double v) { return Variant(Storage(std::in_place_index<4>, v)); }
  static Variant Boolean(bool v) { return Variant(Storage(std::in_place_index<5>, v)); }
  static Variant String(std::string v) { return Variant(Storage(std::in_place_index<6>, std::move(v))); }
  static Variant Object(ObjectPtr v) { return Variant(Storage(std::in_place_index<7>, std::move(v))); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool empty() const { return kind() == Kind::Empty; }
  bool is_integer() const {
    return kind() == Kind::Byte || kind() == Kind::Integer || kind() == Kind::Long;
  }
  // Byte, Integer, Long, Double and Boolean (true is -1) are numeric.
  bool is_numeric() const { return is_integer() || kind() == Kind::Double || kind() == Kind::Boolean; }

  // Numeric value; nullopt for empty, strings and objects.
  std::optional<double> as_double() const;
  // Integer value (a Double is truncated toward zero); nullopt when not
  // numeric, and for a Double no 64-bit integer holds (NaN, infinite, beyond
  // -2^63..2^63).
  std::optional<std::int64_t> as_int() const;
  const std::string* as_string() const { return std::get_if<6>(&value_); }
  ObjectPtr as_object() const {
    auto* p = std::get_if<7>(&value_);
    return p ? *p : nullptr;
  }

  // Typed equality: same kind and same value (objects by identity).
  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  using Storage = std::variant<std::monostate, std::uint8_t, std::int16_t, std::int32_t, double, bool,
                               std::string, ObjectPtr>;
  explicit Variant(Storage s) : value_(std::move(s)) {}
  Storage value_;
};

// Numeric equality with an integer constant, across the numeric kinds.
bool operator==(const Variant& v, std::int64_t constant);

inline std::optional<double> Variant::as_double() const {
  switch (kind()) {
    case Kind::Byte: return std::get<1>(value_);
    case Kind::Integer: return std::get<2>(value_);
    case Kind::Long: return std::get<3>(value_);
    case Kind::Double: return std::get<4>(value_);
    case Kind::Boolean: return std::get<5>(value_) ? -1.0 : 0.0;
    case Kind::Empty:
    case Kind::String:
    case Kind::Object: return std::nullopt;
  }
  return std::nullopt;
}

inline std::optional<std::int64_t> Variant::as_int() const {
  switch (kind()) {
    case Kind::Byte: return std::get<1>(value_);
    case Kind::Integer: return std::get<2>(value_);
    case Kind::Long: return std::get<3>(value_);
    case Kind::Double: {
      // Converting a double outside the range is undefined; NaN fails both tests.
      const double d = std::get<4>(value_);
      if (!(d >= -0x1p63 && d < 0x1p63)) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    case Kind::Boolean: return std::get<5>(value_) ? -1 : 0;
    case Kind::Empty:
    case Kind::String:
    case Kind::Object: return std::nullopt;
  }
  return std::nullopt;
}

inline bool operator==(const Variant& v, std::int64_t constant) {
  auto d = v.as_double();
  return d && *d == static_cast<double>(constant);
}

}  // namespace vlk::host
