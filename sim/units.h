// The units the simulated transmitter converts between. It keeps every value
// that carries a unit in one base unit of its quantity (lengths in metres,
// volumes in cubic metres, masses in kilograms, speeds in metres per second)
// and shows it in the unit its unit variable holds at the moment, as the
// instrument does: a change of unit changes what is shown, never what is
// stored. Percent and "no unit" are plain numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace vlk::sim::units {

enum class Quantity : std::uint8_t { Length, Volume, Mass, Speed, Plain };

struct Unit {
  std::int32_t code;  // HART unit code
  Quantity quantity;
  double base;  // how many base units one of this unit is
  std::string_view symbol;
};

// The unit with HART code `code`, or null for a code the device does not use.
const Unit* Find(std::int64_t code);

// A value shown in `unit` in base units, and back. A unit that is null (a
// code the device does not know) leaves the number as it is.
double ToBase(double shown, const Unit* unit);
double FromBase(double base, const Unit* unit);

// True when a value in `from` can be shown in `to` by conversion (both known
// and of one quantity); else a change from one to the other keeps the
// numbers as they are shown.
bool Convertible(const Unit* from, const Unit* to);

}  // namespace vlk::sim::units
