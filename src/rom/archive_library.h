#pragma once
// libarchive, loaded the first time a set is read from a zip or 7z file.
#include "sys/mapping.h"

namespace facetry {

LazyLibrary& ArchiveLibrary();

}  // namespace facetry
