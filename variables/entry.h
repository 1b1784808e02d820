// One row per variable: everything its attribute routine writes, as data.
//
// How to write a row
// ------------------
// A row is a designated-initialiser aggregate; name the fields in the order
// they are declared below and leave out what the variable does not have. A
// field left out means "this group writes nothing": no label key, no help, no
// handling group, no constant unit, no action list. Class flags and the type
// are written for every variable.
//
//   {.name = "DistanceUnit", .position = 77,
//    .label = "|en|distance unit|de|Längeneinheit|fr|Unité longueur|it|Unità distanza",
//    .classes = {8},
//    .handling = kWriteAtUser,
//    .type = {.code = Code::Enum, .size = 1, .enums = kLengthUnits},
//    .post_edit = {"post_edit_DistanceUnit", "m_CopyDeviceToLocal_DistanceUnit", "give_update_notice"},
//    .post_read = {"m_CopyDeviceToLocal_DistanceUnit"}},
//
//   {.name = "TubeDiameter", .position = 116,
//    .validity = &rules::PipeTankShape,
//    .label = "|en|pipe diameter|de|Rohrdurchmesser|fr|Diamètre du tube|it|diametro tubo",
//    .classes = {8},
//    .handling = kWriteAtUser,
//    .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f", .min = 1, .max = 10000}},
//
// - Texts are the variable's own multilingual strings, copied exactly
//   (trailing blanks, "\r\n", every language part).
// - `classes` lists the class flags in the variable's own order ({10, 9} is
//   not {9, 10}).
// - `handling`: kReadOnly, kWriteOnly, kReadWrite, one of the unlock levels
//   kWriteAtUser / kWriteAtService / kWriteAtDebug, or the variable's own
//   write rule from conditions.h
//   (`.handling = &rules::UserLevelUnlessOverspillProtected`): reading
//   is then always allowed, writing while the rule holds.
// - `validity`: kAlwaysValid, kNeverValid or a rule (`&rules::...`). A
//   variable with a validity rule has its validity group first.
// - Range limits take the literal as the description states it: an integer
//   that fits 2 bytes is stored as a 2-byte integer, a larger one as a 4-byte
//   integer, a literal with a decimal point as a real (`.min = 3.6, .max = 22`).
//   A limit that follows other variables is a rule: `.max = &rules::AbsMaxMessDist`.
// - A display format that follows other variables is a rule too:
//   `.display = &rules::DipTablePointFormat`. An unset format keeps "%G".
// - Enumeration entries are listed in the variable's order, not sorted. Shared
//   lists live in enumerations.h. An entry whose description is borrowed names
//   the lender: `{.value = 0, .lender = "write_protect_code"}`. An entry that is
//   offered only under a condition names it: `{.value = 243, ..., .when = &rules::Online}`.
//   The largest enumeration value and the largest bit are taken from the
//   entries; they are never written by hand.
// - Action lists name methods in run order.
// - `order` is needed only by a variable whose groups run in another order
//   than the usual validity, label, help, class, handling, unit, type, actions.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "variables/conditions.h"

// Rows name only the fields a variable has; every other field keeps its
// default on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vlk::variables {

// Attribute groups of a variable's routine.
enum class Group : std::uint8_t { Validity, Label, Help, Class, Handling, Unit, Type, Actions };
inline constexpr std::size_t kGroupCount = 8;
using GroupOrder = std::array<Group, kGroupCount>;
inline constexpr GroupOrder kStandardOrder = {Group::Validity, Group::Label,    Group::Help, Group::Class,
                                              Group::Handling, Group::Unit, Group::Type, Group::Actions};

// A short list of small indexes (class flags, status flags), in the order
// given. More than N indexes does not compile.
template <std::size_t N>
struct IndexList {
  constexpr IndexList() = default;
  constexpr IndexList(std::initializer_list<int> list) {
    if (list.size() > N) throw "IndexList: too many indexes";
    for (int i : list) {
      if (i < 0 || i > 255) throw "IndexList: index out of range";
      items[count++] = static_cast<std::uint8_t>(i);
    }
  }
  constexpr std::span<const std::uint8_t> view() const { return {items.data(), count}; }

  std::array<std::uint8_t, N> items{};
  std::uint8_t count = 0;
};

// Read and write permission: the fixed cases and the conditional one (read
// always, write while `write_when` holds).
struct Handling {
  enum class Kind : std::uint8_t { NotSet, ReadOnly, WriteOnly, ReadWrite, Conditional };
  constexpr Handling() = default;
  constexpr explicit Handling(Kind k) : kind(k) {}
  constexpr Handling(Condition rule) : kind(Kind::Conditional), write_when(rule) {}

  Kind kind = Kind::NotSet;
  Condition write_when = nullptr;
};
inline constexpr Handling kReadOnly{Handling::Kind::ReadOnly};
inline constexpr Handling kWriteOnly{Handling::Kind::WriteOnly};
inline constexpr Handling kReadWrite{Handling::Kind::ReadWrite};
inline constexpr Handling kWriteAtUser{&rules::UserLevel};
inline constexpr Handling kWriteAtService{&rules::ServiceLevel};
inline constexpr Handling kWriteAtDebug{&rules::DebugLevel};

// Validity: none (the routine does nothing), a constant, or a rule.
struct Validity {
  enum class Kind : std::uint8_t { None, Constant, Rule };
  constexpr Validity() = default;
  constexpr Validity(Condition r) : kind(Kind::Rule), rule(r) {}
  static constexpr Validity Constant(bool v) {
    Validity out;
    out.kind = Kind::Constant;
    out.constant = v;
    return out;
  }

  Kind kind = Kind::None;
  bool constant = false;
  Condition rule = nullptr;
};
inline constexpr Validity kAlwaysValid = Validity::Constant(true);
inline constexpr Validity kNeverValid = Validity::Constant(false);

// A range limit: a 2-byte integer, a 4-byte integer, a real, or a value that
// follows other variables.
struct Limit {
  enum class Kind : std::uint8_t { None, Int16, Int32, Real, Rule };
  constexpr Limit() = default;
  constexpr Limit(int v) : kind(v >= -32768 && v <= 32767 ? Kind::Int16 : Kind::Int32), integer(v) {}
  constexpr Limit(double v) : kind(Kind::Real), real(v) {}
  constexpr Limit(ValueRule r) : kind(Kind::Rule), rule(r) {}

  Kind kind = Kind::None;
  std::int32_t integer = 0;
  double real = 0;
  ValueRule rule = nullptr;
};

// A display or edit format: a fixed text, a rule, or unset.
struct Format {
  constexpr Format() = default;
  constexpr Format(const char* t) : text(t), set(true) {}
  constexpr Format(FormatRule r) : rule(r), set(true) {}

  std::string_view text;
  FormatRule rule = nullptr;
  bool set = false;
};

// One enumeration entry. Either `description` (and `help`) or `lender`, the
// variable whose entry of the same value gives the description.
struct Enum {
  std::int32_t value = 0;
  std::string_view description;
  std::string_view help;
  std::string_view lender;
  Condition when = nullptr;  // offered only while this holds
};

struct OutputClass {
  std::int16_t kind = 0;
  bool flag0 = false;
  bool flag1 = false;
};

// One bit of a bit enumeration.
struct Bit {
  std::int32_t mask = 0;
  std::string_view description;
  IndexList<2> status;  // status-class flags set true
  std::optional<OutputClass> output;
  std::string_view lender;     // description borrowed from this variable's entry `mask`
  bool status_class = true;    // false: the bit carries no status class
};

enum class Code : std::int32_t {
  Float = 0,
  Signed = 2,
  Unsigned = 3,
  Enum = 4,
  BitEnum = 5,
  Index = 6,
  String = 8,
  Date = 11,
};

struct Type {
  Code code = Code::Float;
  std::int16_t size = 0;  // not written for floats
  Format display;
  Format edit;
  Limit min;
  Limit max;
  std::span<const Enum> enums;
  std::span<const Bit> bits;
  std::string_view array;  // index types: the item array selected into
};

// Methods of one action list, in run order (unused slots empty).
using Actions = std::array<std::string_view, 4>;

struct Entry {
  std::string_view name;
  std::uint16_t position = 0;  // 1-based registration position
  Validity validity;
  std::optional<std::string_view> label;
  std::optional<std::string_view> help;
  IndexList<3> classes;
  Handling handling;
  std::optional<std::string_view> unit;
  Type type;
  Actions post_edit{};
  Actions post_read{};
  Actions post_write{};
  GroupOrder order = kStandardOrder;
};

}  // namespace vlk::variables
