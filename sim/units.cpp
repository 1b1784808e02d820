/*
 * Looks units up by code in one fixed table and converts by `base`, the size of one unit in its
 * quantity's base unit. ToBase multiplies by it, FromBase divides by it, and a null unit passes
 * the number through. Example: 12500 with code 49 (mm, base 0.001) is 12.5 in base units, and
 * FromBase turns 12.5 back into 12500.
 */
#include "sim/units.h"

namespace vlk::sim::units {

namespace {

using enum Quantity;

// Every unit the device's unit variables offer (distance, small distance,
// speed and customer units).
constexpr Unit kUnits[] = {
    {45, Length, 1.0, "m"},
    {44, Length, 0.3048, "ft"},
    {47, Length, 0.0254, "inch"},
    {49, Length, 0.001, "mm"},
    {43, Volume, 1.0, "m3"},
    {41, Volume, 0.001, "l"},
    {236, Volume, 0.1, "hl"},
    {244, Volume, 0.001, "dm3"},
    {245, Volume, 1e-6, "cm3"},
    {112, Volume, 0.028316846592, "ft3"},
    {40, Volume, 0.003785411784, "usgal"},
    {42, Volume, 0.00454609, "i gal"},
    {61, Mass, 1.0, "kg"},
    {62, Mass, 1000.0, "t"},
    {63, Mass, 0.45359237, "lb"},
    {64, Mass, 907.18474, "ton"},
    {247, Speed, 0.001, "mm/s"},
    {114, Speed, 0.0254, "in/s"},
    {57, Plain, 1.0, "%"},
    {251, Plain, 1.0, ""},
};

}  // namespace

const Unit* Find(std::int64_t code) {
  for (const auto& u : kUnits)
    if (u.code == code) return &u;
  return nullptr;
}

double ToBase(double shown, const Unit* unit) {
  return unit ? shown * unit->base : shown;
}

double FromBase(double base, const Unit* unit) {
  return unit ? base / unit->base : base;
}

bool Convertible(const Unit* from, const Unit* to) {
  // Percent and "no unit" are both Plain, so a switch between them never converts, even though
  // both are known.
  return from && to && from->quantity == to->quantity && from->quantity != Plain;
}

}  // namespace vlk::sim::units
