#include "demo/demo_set.h"

namespace demo {

void WriteDemoSet(const std::filesystem::path&) {}

}  // namespace demo
