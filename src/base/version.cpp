#include "base/format.h"

// Only this file is built with the numbers, so that a new version recompiles it alone.
#if !defined(FACETRY_VERSION_MAJOR) || !defined(FACETRY_VERSION_MINOR) || \
    !defined(FACETRY_VERSION_PATCH)
#error "the build defines FACETRY_VERSION_MAJOR, _MINOR and _PATCH for this file"
#endif

namespace facetry {

Version ProgramVersion() {
  return {FACETRY_VERSION_MAJOR, FACETRY_VERSION_MINOR, FACETRY_VERSION_PATCH};
}

std::string VersionText() {
  const Version version = ProgramVersion();
  return std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
         std::to_string(version.Revision);
}

}  // namespace facetry
