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
  const fs::path dir = fs::absolute(options.dir).lexically_normal();
  const bool display = HasDisplay();
  if (!options.noWindow && (display || !options.screenshot.empty())) {
    ViewerOptions viewer;
    viewer.dir = dir;
    viewer.addresses = options.addresses;
    viewer.screenshot = options.screenshot;
    viewer.frames = options.frames;
    viewer.width = options.width;
    viewer.height = options.height;
    viewer.camera = options.camera;
    viewer.offscreen = !display;
    Window window(viewer);
    return window.Run();
  }
  auto session = std::make_unique<Session>(dir);
  LoadImages(*session, std::cerr);
  const ExportSummary summary = ExportModel2(*session, options.addresses, std::cerr);
  std::cerr << summary.polygons << " polygons decoded, " << summary.textures << " textures\n";
  if (!options.noWindow)
    std::cerr << "facetry: the 3D viewer needs a display; the export is done (for a picture "
                 "without one: --screenshot FILE.png)\n";
  return 0;
}

int RunModel1(const Model1Options& options) {
  RequireFolder(options.dir);
  std::cerr << "facetry: model1: decoding Model 1 objects is not available in this version\n";
  return 1;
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
