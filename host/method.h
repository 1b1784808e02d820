// Methods: the method record, its class flags, and the host's method services
// (the runtime a method body works through).
//
// A runtime serves one run of one method body. Its Send* operations transfer
// HART commands through the host; their outcome is judged by the run's status
// handling settings, and an outcome set to abort leaves Aborted() true.
// Aborted() is also true after a cancelled prompt or Abort().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/item_model.h"

namespace vlk::host {

// Eleven Boolean flags, indexes 0 to 10.
class IMethodClassFlags : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IMethodClassFlags"; }
  virtual bool Flag(std::int32_t index) const = 0;
  virtual void Flag(std::int32_t index, bool value) = 0;
};
using MethodClassFlagsPtr = std::shared_ptr<IMethodClassFlags>;

class IMethod : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IMethod"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual ItemPtr AsItem() = 0;
  virtual std::string Label() const = 0;
  virtual void Label(const std::string& text) = 0;
  virtual std::string Help() const = 0;
  virtual void Help(const std::string& text) = 0;
  // The record's own flag set; never null.
  virtual MethodClassFlagsPtr Classes() = 0;
  virtual bool Validity() const = 0;
  virtual void Validity(bool value) = 0;
};
using MethodPtr = std::shared_ptr<IMethod>;

// Byte buffer that Send fills: byte 0 the response code, byte 1 the field
// device status, byte 2 the communication status.
class IStatusBytes : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IStatusBytes"; }
  virtual std::int32_t Size() const = 0;
  virtual void Size(std::int32_t size) = 0;
  // Throws HostError for an index outside 0..Size()-1.
  virtual std::uint8_t Byte(std::int32_t index) const = 0;
  virtual void Byte(std::int32_t index, std::uint8_t value) = 0;
};
using StatusBytesPtr = std::shared_ptr<IStatusBytes>;

class IMethodRuntimeExt : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IMethodRuntimeExt"; }
  // Adds one row of the host's unit conversion table.
  virtual void DefineUnit(std::int32_t code, double factor, double offset, const std::string& label,
                          const std::string& text) = 0;
};
using MethodRuntimeExtPtr = std::shared_ptr<IMethodRuntimeExt>;

class IMethodRuntime : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IMethodRuntime"; }

  // Status handling: for each outcome, action 1 aborts the run, 0 ignores it.
  virtual void SetCommStatusAction(std::int32_t mask, std::int32_t action) = 0;
  virtual void SetDeviceStatusAction(std::int32_t mask, std::int32_t action) = 0;
  virtual void SetResponseCodesAction(std::int32_t action) = 0;
  virtual void SetCommErrorAction(std::int32_t action) = 0;
  virtual void SetSecondaryDeviceStatusAction(std::int32_t mask, std::int32_t action) = 0;
  virtual void SetSecondaryResponseCodesAction(std::int32_t action) = 0;

  // Transfers command `command`; without a transaction, commands with several
  // transactions use transaction 1. Reply values land in the variables.
  virtual std::int32_t SendCommand(std::int32_t command) = 0;
  virtual std::int32_t SendCommandTrans(std::int32_t command, std::int32_t transaction) = 0;
  // Transfers the command and fills `status` (byte 0: response code).
  virtual std::int32_t Send(std::int32_t command, const StatusBytesPtr& status) = 0;

  virtual bool Aborted() const = 0;
  // Appends a method (by name) to AbortMethods().
  virtual bool AddAbortMethod(const std::string& method) = 0;
  // ItemRef objects (kind 4) in registration order.
  virtual CollectionPtr AbortMethods() = 0;
  virtual void Abort() = 0;

  virtual void PreparePrompt(const CollectionPtr& variables) = 0;
  // Shows `text`; a cancelled prompt aborts the run.
  virtual std::int32_t Acknowledge(const std::string& text, std::int32_t variables) = 0;
  virtual void DisplayResponseStatus(std::int32_t command, std::uint8_t code) = 0;

  // Assignments are readable at once and kept only after SaveValues.
  virtual bool AssignInt(const std::string& name, std::int16_t value) = 0;
  virtual bool AssignLong(const std::string& name, std::int32_t value) = 0;
  virtual bool AssignVariable(const std::string& destination, const std::string& source) = 0;
  virtual std::int16_t IntValue(const std::string& name) = 0;
  virtual std::int32_t LongValue(const std::string& name) = 0;
  // Sets the variable whose action list started the run.
  virtual std::int16_t SetActionIntValue(std::int16_t value) = 0;
  virtual std::int32_t SaveValues() = 0;

  // The runtime's second view.
  virtual MethodRuntimeExtPtr AsExt() = 0;
};
using MethodRuntimePtr = std::shared_ptr<IMethodRuntime>;

}  // namespace vlk::host
