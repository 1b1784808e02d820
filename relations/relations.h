// Relation, array and collection routines, reached by the dispatch of
// component/. `pos` is the item's position in its kind's registration order.
#pragma once

#include <cstddef>

#include "component/context.h"

namespace vlk::relations {

void ComputeRefreshSpecifier(const Context& ctx, std::size_t pos, const host::RefreshRelationPtr& obj);
void ComputeUnitSpecifier(const Context& ctx, std::size_t pos, const host::UnitRelationPtr& obj);
void ComputeArrayAttrs(const Context& ctx, std::size_t pos, const host::ItemArrayPtr& obj);
void ComputeCollectionAttrs(const Context& ctx, std::size_t pos, const host::CollectionItemPtr& obj);

}  // namespace vlk::relations
