#include "app/commands.h"

#include <iostream>
#include <memory>

#include "app/session.h"
#include "base/data_error.h"
#include "demo/demo_set.h"

namespace facetry::app {

namespace fs = std::filesystem;

namespace {

void RequireFolder(const fs::path& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error))
    throw DataError(Fault::MissingInput, "data folder " + dir.string() + " does not exist");
}

}  // namespace

int RunStartup(const StartupOptions& options) {
  RequireFolder(options.dir);
  if (!options.screenshot.empty()) {
    std::cerr
        << "facetry: --screenshot needs the 3D viewer, which this version does not have yet\n";
    return 1;
  }
  auto session = std::make_unique<Session>(fs::absolute(options.dir).lexically_normal());
  LoadImages(*session, std::cerr);
  const ExportSummary summary = ExportModel2(*session, options.addresses, std::cerr);
  std::cerr << summary.polygons << " polygons decoded, " << summary.textures << " textures\n";
  if (!options.noWindow)
    std::cerr << "facetry: the 3D viewer is not part of this version; the export is complete\n";
  return 0;
}

int RunDemo(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error)
    throw DataError(Fault::WriteFailed,
                    "cannot create folder " + dir.string() + ": " + error.message());
  demo::WriteDemoSet(dir);
  std::cerr << "wrote the demo ROM set to " << dir.string() << "\n";
  return 0;
}

}  // namespace facetry::app
