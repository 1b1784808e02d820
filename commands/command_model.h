// The rows the command set is written in, and the interpreter that turns one
// row into host calls.
//
// A command is its number, operation, transactions and response codes. A
// transaction lists its request and reply fields in frame order (first
// transmitted byte first). A field is one of five kinds:
//   Const   one byte of the frame;
//   Var     a variable by name, optionally the bits of one byte it occupies;
//   Index   the request field carrying the index that selects the array
//           element other fields of the transaction refer to (INDEX, INFO);
//   Member  a member of the collection behind a fixed element of an array
//           (dynamic_variables[1].DIGITAL_VALUE), resolved at every
//           computation;
//   Element the element of an array whose index is the current value of an
//           index variable, less an offset (XValue_StdLin[Lin2index - 212]),
//           resolved at every computation.
// Resolved fields carry the place of their reference in the device
// description sources; a reference that does not resolve is reported with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "commands/catalogue.h"
#include "component/context.h"

namespace vlk::commands::detail {

// File, line and column of a reference in the device description sources.
struct SourcePos {
  std::string_view file;
  std::int32_t line = 0;
  std::int32_t column = 0;
};

enum class FieldKind : std::uint8_t { Const, Var, Index, Member, Element };

struct Field {
  FieldKind kind = FieldKind::Const;
  // Const: the byte. Var: the mask (0 = the whole variable).
  std::int32_t value = 0;
  // Var, Index: the variable. Member: the member. Element: the array.
  std::string_view name;
  // Member: the array and the fixed element index.
  std::string_view array;
  std::int16_t element = 0;
  // Element: the index variable and the offset subtracted from its value.
  std::string_view index_variable;
  std::int32_t offset = 0;
  SourcePos at;
};

constexpr Field Const(std::uint8_t byte) {
  Field f;
  f.kind = FieldKind::Const;
  f.value = byte;
  return f;
}
constexpr Field Var(std::string_view name, std::int32_t mask = 0) {
  Field f;
  f.kind = FieldKind::Var;
  f.value = mask;
  f.name = name;
  return f;
}
constexpr Field Index(std::string_view name) {
  Field f;
  f.kind = FieldKind::Index;
  f.name = name;
  return f;
}
// Member `member` of the collection behind element 1 of dynamic_variables: the
// primary variable's data.
constexpr Field Pv(std::string_view member, SourcePos at) {
  Field f;
  f.kind = FieldKind::Member;
  f.name = member;
  f.array = "dynamic_variables";
  f.element = 1;
  f.at = at;
  return f;
}
// Element `array[index_variable - offset]`.
constexpr Field Element(std::string_view array, std::string_view index_variable, std::int32_t offset,
                        SourcePos at) {
  Field f;
  f.kind = FieldKind::Element;
  f.name = array;
  f.index_variable = index_variable;
  f.offset = offset;
  f.at = at;
  return f;
}

struct Transaction {
  std::int32_t number = 0;
  std::span<const Field> request;
  std::span<const Field> reply;
};

// Classes of response codes, in their published order.
enum class CodeClass : std::int32_t {
  Success = 0,
  MiscWarning = 1,
  DataEntryWarning = 2,
  DataEntryError = 3,
  ModeError = 4,
  ProcessError = 5,
  MiscError = 6,
};

struct ResponseCode {
  std::int32_t value = 0;
  CodeClass type = CodeClass::Success;
  // Multilingual text; the help text is empty for every code of this device.
  std::string_view description;
};

struct Command {
  std::int32_t number = 0;
  std::string_view name;
  Operation operation = Operation::Read;
  // Ascending transaction number.
  std::span<const Transaction> transactions;
  // Ascending value.
  std::span<const ResponseCode> codes;
};

// The device's commands in registration order (ascending number).
std::span<const Command> CommandSet();

// The report text for a reference at `at`: "FILE: LLL,CCC: WHAT".
std::string ReportText(const SourcePos& at, std::string_view what);

inline constexpr std::string_view kNothingText = "reference evaluates to Nothing";
inline constexpr std::string_view kVariableText = "reference must evaluate to variable";

// Fills `obj` with the whole description of `cmd`.
void Fill(const Context& ctx, const Command& cmd, host::ICommand& obj);

}  // namespace vlk::commands::detail
