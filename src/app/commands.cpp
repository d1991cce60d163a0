#include "app/commands.h"

#include <iostream>

#include "demo/demo_set.h"

namespace facetry::app {

int RunStartup(const StartupOptions&) {
  std::cerr << "facetry: the start-up is not built yet\n";
  return 1;
}

int RunModel1(const Model1Options&) {
  std::cerr << "facetry: the Model 1 path is not built yet\n";
  return 1;
}

int RunDemo(const std::filesystem::path& dir) {
  demo::WriteDemoSet(dir);
  std::cout << "facetry: wrote the demo ROM set into " << dir.string() << "\n";
  return 0;
}

}  // namespace facetry::app
