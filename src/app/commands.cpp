#include "app/commands.h"

#include <iostream>

namespace facetry::app {

int RunStartup(const StartupOptions&) {
  std::cerr << "facetry: the start-up is not built yet\n";
  return 1;
}

int RunModel1(const Model1Options&) {
  std::cerr << "facetry: the Model 1 path is not built yet\n";
  return 1;
}

int RunDemo(const std::filesystem::path&) {
  std::cerr << "facetry: the demo ROM set is not built yet\n";
  return 1;
}

}  // namespace facetry::app
