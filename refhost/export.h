// The export document of `ddhost export` ("ddhost-export/1"): every
// registered item computed into a fresh host object and written back as JSON,
// each key present only when the component wrote that attribute.
//
// Variables and methods always carry "validity": the answer of
// ComputeVarValidity / ComputeMethodValidity on the computed object (a host
// object starts valid, so an item without a validity rule shows true).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/component.h"
#include "refhost/refhost.h"

namespace vlk::refhost {

using Json = nlohmann::ordered_json;

// The --set values, in the order given.
using State = std::vector<std::pair<std::string, host::Variant>>;

Json ValueJson(const host::Variant& v);

// Maker, device, description, server name, version and the 12 standard menu
// entries ("1" .. "12").
Json IdentityJson(const host::IKernelInformation& info);

// One item each, from objects this host made (the component fills objects from
// the host's factory only). `validity` is what the validity operation returned.
Json VariableJson(const std::string& name, const host::IVariable& v, bool validity);
Json CommandJson(const std::string& name, const host::ICommand& c);
Json MenuJson(const std::string& name, const host::IMenu& m);
Json MethodJson(const std::string& name, const host::IMethod& m, bool validity);
Json UnitRelationJson(const std::string& name, const host::IUnitRelation& r);
Json RefreshRelationJson(const std::string& name, const host::IRefreshRelation& r);
Json ArrayJson(const std::string& name, const host::IItemArray& a);
Json CollectionJson(const std::string& name, const host::ICollectionItem& c);

// The whole document for a host whose items are registered and whose values
// are set: computes every item (variables, commands, menus, methods, unit
// relations, refresh relations, arrays, collections; each in registration
// order). A host failure propagates.
Json ExportDocument(Host& host, const State& state);

}  // namespace vlk::refhost
