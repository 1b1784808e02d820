// Reads a computed command back into plain values, so tests compare whole
// frames and code sets at once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/command.h"
#include "refhost/refhost.h"

namespace vlk::commands::testing {

// One field as text: "const 254", "var tag", "var hardware_revision mask 248",
// "index Lin2index", "var <nothing>"; odd flag combinations show as
// "... index" / "... info".
inline std::string FieldText(const host::IDataItem& item) {
  if (item.Type() == 0) {
    auto v = item.Value();
    if (v.kind() != host::Variant::Kind::Integer) return "const <not an Integer>";
    return "const " + std::to_string(*v.as_int());
  }
  if (item.Type() != 1) return "type " + std::to_string(item.Type());
  auto ref = item.Reference();
  std::string name = ref ? ref->Name() : "<nothing>";
  if (ref && ref->Kind() != 0) name += " kind " + std::to_string(ref->Kind());
  if (item.IndexFlag() && item.InfoFlag() && item.Mask() == 0) return "index " + name;
  std::string text = "var " + name;
  if (item.Mask() != 0) text += " mask " + std::to_string(item.Mask());
  if (item.IndexFlag()) text += " index";
  if (item.InfoFlag()) text += " info";
  return text;
}

inline std::vector<std::string> Fields(const host::DataItemListPtr& list) {
  std::vector<std::string> out;
  if (!list) return {"<no list>"};
  for (std::int32_t i = 0; i < list->Count(); ++i) out.push_back(FieldText(*list->Item(i)));
  return out;
}

struct TransactionView {
  std::int32_t number = -1;
  std::vector<std::string> request;
  std::vector<std::string> reply;
  bool operator==(const TransactionView&) const = default;
};

struct CodeView {
  std::int32_t value = -1;
  std::int32_t type = -1;
  std::string description;
  std::string help;
  bool operator==(const CodeView&) const = default;
};

struct CommandView {
  std::int32_t number = -1;
  std::int32_t operation = -1;
  std::vector<TransactionView> transactions;
  std::vector<CodeView> codes;
  bool operator==(const CommandView&) const = default;
};

inline CommandView View(host::ICommand& cmd) {
  CommandView v;
  v.number = cmd.Number();
  v.operation = cmd.Operation();
  auto txs = cmd.Transactions();
  for (std::int32_t i = 0; txs && i < txs->Count(); ++i) {
    auto t = txs->Item(i);
    v.transactions.push_back({t->Number(), Fields(t->Request()), Fields(t->Reply())});
  }
  auto codes = cmd.ResponseCodes();
  for (std::int32_t i = 0; codes && i < codes->Count(); ++i) {
    auto c = codes->Item(i);
    v.codes.push_back({c->Value(), c->Type(), c->Description(), c->Help()});
  }
  return v;
}

// The transaction with `number`, or a failure.
inline const TransactionView& Transaction(const CommandView& v, std::int32_t number) {
  for (const auto& t : v.transactions) {
    if (t.number == number) return t;
  }
  ADD_FAILURE() << "no transaction " << number;
  static const TransactionView none;
  return none;
}

// Reports made since the host had `before` of them.
inline std::vector<std::string> ReportsSince(refhost::Host& host, std::size_t before) {
  const auto& all = host.reports();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
}

// A host with every item registered and the call log cleared.
class RegisteredHost {
 public:
  RegisteredHost() {
    host_.Attach(refhost::LinkedComponent(host_.factory()));
    host_.RegisterAll();
    host_.log().clear();
  }
  refhost::Host& operator*() { return host_; }
  refhost::Host* operator->() { return &host_; }

 private:
  refhost::Host host_;
};

}  // namespace vlk::commands::testing
