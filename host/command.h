// HART commands: the command record, its transactions, data items (frame
// fields) and response codes.
//
// DataItemList.Add(item, before, after): (0, 0) appends, (1, 0) inserts in
// front. TransactionList.Add and ResponseCodeList.Add append.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/item_model.h"

namespace vlk::host {

// One field of a request or reply frame; Type decides whether Value or Reference carries it.
class IDataItem : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IDataItem"; }
  // 0 constant, 1 reference to a variable.
  virtual std::int32_t Type() const = 0;
  // Each property is a getter and setter pair with the same name, told apart by the parameters.
  virtual void Type(std::int32_t type) = 0;
  // Constants only: one byte of the frame, as an Integer.
  virtual Variant Value() const = 0;
  virtual void Value(const Variant& v) = 0;
  // References only; null after a failed resolution.
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  // Mask, InfoFlag and IndexFlag are plain properties on every data item, whatever its Type.
  virtual std::int32_t Mask() const = 0;
  virtual void Mask(std::int32_t mask) = 0;
  virtual bool InfoFlag() const = 0;
  virtual void InfoFlag(bool v) = 0;
  virtual bool IndexFlag() const = 0;
  virtual void IndexFlag(bool v) = 0;
};
using DataItemPtr = std::shared_ptr<IDataItem>;

// The frame order of the items is the order in this list, so the before and after arguments of Add
// decide where a field sits.
class DataItemList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "DataItemList"; }
  virtual void Add(const DataItemPtr& item, std::int32_t before, std::int32_t after) = 0;
  virtual std::int32_t Count() const = 0;
  virtual DataItemPtr Item(std::int32_t index) const = 0;
};
using DataItemListPtr = std::shared_ptr<DataItemList>;

// Ties a transaction number to two data item lists, one for the request frame and one for the
// reply frame.
class ITransaction : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ITransaction"; }
  virtual std::int32_t Number() const = 0;
  virtual void Number(std::int32_t n) = 0;
  // The lists are shared pointers, so one list object set on two transactions is shared between
  // them.
  virtual DataItemListPtr Request() const = 0;
  virtual void Request(const DataItemListPtr& list) = 0;
  virtual DataItemListPtr Reply() const = 0;
  virtual void Reply(const DataItemListPtr& list) = 0;
};
using TransactionPtr = std::shared_ptr<ITransaction>;

// The transactions of a single command.
class TransactionList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "TransactionList"; }
  virtual void Add(const TransactionPtr& t) = 0;
  virtual std::int32_t Count() const = 0;
  virtual TransactionPtr Item(std::int32_t index) const = 0;
};
using TransactionListPtr = std::shared_ptr<TransactionList>;

// A response code value together with its type and its description and help texts.
class IResponseCode : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IResponseCode"; }
  virtual std::int32_t Value() const = 0;
  virtual void Value(std::int32_t v) = 0;
  virtual std::int32_t Type() const = 0;
  virtual void Type(std::int32_t t) = 0;
  virtual std::string Description() const = 0;
  virtual void Description(const std::string& text) = 0;
  virtual std::string Help() const = 0;
  virtual void Help(const std::string& text) = 0;
};
using ResponseCodePtr = std::shared_ptr<IResponseCode>;

// The response codes a command declares, kept in the order they are added.
class ResponseCodeList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ResponseCodeList"; }
  virtual void Add(const ResponseCodePtr& code) = 0;
  virtual std::int32_t Count() const = 0;
  virtual ResponseCodePtr Item(std::int32_t index) const = 0;
};
using ResponseCodeListPtr = std::shared_ptr<ResponseCodeList>;

// A command record: its reference, number, operation, transactions and response codes.
class ICommand : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ICommand"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  // Gives the same command seen through the generic item interface.
  virtual ItemPtr AsItem() = 0;
  virtual std::int32_t Number() const = 0;
  virtual void Number(std::int32_t n) = 0;
  // 0 read, 1 write, 2 command.
  virtual std::int32_t Operation() const = 0;
  virtual void Operation(std::int32_t op) = 0;
  // The command object's own list; the component only appends to it.
  virtual TransactionListPtr Transactions() = 0;
  virtual ResponseCodeListPtr ResponseCodes() const = 0;
  virtual void ResponseCodes(const ResponseCodeListPtr& list) = 0;
};
using CommandPtr = std::shared_ptr<ICommand>;

}  // namespace vlk::host
