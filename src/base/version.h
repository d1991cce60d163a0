#pragma once
// The program's version: `--version` prints "1.0.0", the OBJ/MTL header line says "v1.0.0". The
// numbers are set in one place, project(VERSION) in CMakeLists.txt, which version.cpp is built
// with.
#include <string>

namespace facetry {

struct Version {
  int Major, Minor, Revision;
};
Version ProgramVersion();

// "1.0.0"
std::string VersionText();

}  // namespace facetry
