#include "relations/relations.h"

namespace vlk::relations {

void ComputeRefreshSpecifier(const Context&, std::size_t, const host::RefreshRelationPtr&) {}
void ComputeUnitSpecifier(const Context&, std::size_t, const host::UnitRelationPtr&) {}
void ComputeArrayAttrs(const Context&, std::size_t, const host::ItemArrayPtr&) {}
void ComputeCollectionAttrs(const Context&, std::size_t, const host::CollectionItemPtr&) {}

}  // namespace vlk::relations
