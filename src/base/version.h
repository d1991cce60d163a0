#pragma once
// The program's version: `--version` prints "1.0.0", the OBJ/MTL header line says "v1.0r0".
#include <string>

namespace facetry {

struct Version {
  int Major, Minor, Revision;
};
inline constexpr Version kVersion{1, 0, 0};

// "1.0.0"
inline std::string VersionText() {
  return std::to_string(kVersion.Major) + "." + std::to_string(kVersion.Minor) + "." +
         std::to_string(kVersion.Revision);
}
// "1.0r0"
inline std::string VersionTextShort() {
  return std::to_string(kVersion.Major) + "." + std::to_string(kVersion.Minor) + "r" +
         std::to_string(kVersion.Revision);
}

}  // namespace facetry
