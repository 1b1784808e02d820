// What the simulated transmitter knows about its own variables, taken from
// the device description once at start-up rather than written down a second
// time: the parameters reachable by 16-bit index (the `variable_array_val`
// array), every variable's wire type (from the type descriptor the component
// computes), its write level (from the variable's write rule), the variable
// that holds its unit (from the unit relations), its range and enumeration
// evaluated against the device's current values, and the alarm, error and
// warning codes of the four device-specific status bytes (from their bits'
// descriptions and status classes).
//
// Built through a private reference host with the linked component. Not
// thread-safe: one simulator uses it at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hart/encoding.h"
#include "host/variant.h"

namespace vlk::refhost {
class Host;
}

namespace vlk::sim {

// Which unlock state lets the device accept a write.
enum class WriteLevel : std::uint8_t {
  Never,                 // read-only values (measured, reported)
  Always,                // unless the device is write-protected
  User,                  // OperationCode 347, 582 or 736
  Service,               // OperationCode 582 or 736
  Debug,                 // OperationCode 736
  UserOrWriteProtected,  // user level, or while write-protected (simulation settings)
  UnlessWriteProtected,  // any time except while write-protected
  UnlessOverspill,       // any time except in overspill-protection (WHG) mode
  UserUnlessOverspill,   // user level, and not in overspill-protection mode
};

const char* ToString(WriteLevel level);

struct Parameter {
  std::int32_t index = 0;
  std::string name;
  hart::WireType wire;
  WriteLevel level = WriteLevel::Never;
  // The variable that holds the unit it is shown in; empty when none does.
  std::string unit_variable;
};

// One bit of the device-specific status bytes that stands for a code.
struct StatusBit {
  std::size_t byte = 0;  // xmtr_specific_status_<byte>
  std::uint8_t mask = 0;
  char letter = 0;        // 'A' alarm, 'E' error, 'W' warning
  std::int32_t code = 0;  // 641 for E641
  bool failure = false;   // the bit's status class is a failure, else a warning
};

struct Range {
  std::optional<double> min;
  std::optional<double> max;
};

// The device's current values by variable name, as the description reads
// them when it evaluates a conditional range or enumeration.
using ValueMap = std::map<std::string, host::Variant, std::less<>>;

class Description {
 public:
  // The description of the linked component, built on first use and shared.
  static std::shared_ptr<Description> Shared();
  explicit Description(std::unique_ptr<refhost::Host> host);
  ~Description();
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;

  // Parameters in ascending index order.
  const std::vector<Parameter>& parameters() const { return parameters_; }
  const Parameter* ParameterAt(std::int32_t index) const;
  const Parameter* ParameterNamed(std::string_view name) const;

  // The wire type of any registered variable (std::invalid_argument for a
  // name that is none, or whose type has no wire form).
  hart::WireType WireTypeOf(const std::string& name);
  // The write level of any registered variable.
  WriteLevel LevelOf(std::string_view name) const;

  // True for a variable that holds the unit of others (by a unit relation).
  bool IsUnitVariable(std::string_view name) const;

  // The status bits that carry a code, byte by byte and bit by bit.
  const std::vector<StatusBit>& status_bits() const { return status_bits_; }
  // The bit that reports `code` as a failure or as a warning, or null.
  const StatusBit* StatusBitFor(std::int32_t code, bool failure) const;

  // Range of a numeric variable and enumeration membership, evaluated with
  // `values` as the current values.
  Range RangeOf(const std::string& name, const ValueMap& values);
  // True for variables that are no enumeration.
  bool EnumAllows(const std::string& name, std::int64_t value, const ValueMap& values);

 private:
  void Sync(const ValueMap& values);

  std::unique_ptr<refhost::Host> host_;
  std::vector<Parameter> parameters_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
  std::vector<StatusBit> status_bits_;
  std::map<std::string, hart::WireType, std::less<>> wire_types_;
};

}  // namespace vlk::sim
