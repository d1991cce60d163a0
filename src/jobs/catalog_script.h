#pragma once
// The catalogue page's one inline script: the filter and sort of the cards, the counts that
// follow the filter, and the 3D view of an object opened from its card.
#include <string>

namespace facetry::app {

extern const std::string kCatalogScript;

}  // namespace facetry::app
