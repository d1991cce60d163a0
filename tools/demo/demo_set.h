#pragma once
// The bundled demo ROM set: a small synthetic but complete `daytona` set.
#include <filesystem>

namespace demo {

// Writes the demo set into `dir`: daytona/ with every chip, the three table files and the
// eight sheet bitmaps.
void WriteDemoSet(const std::filesystem::path& dir);

}  // namespace demo
