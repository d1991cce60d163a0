#pragma once
// The three jobs of the command line. Each returns the process exit code; bad or missing input
// is thrown as DataError and reported by main.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/folders.h"
#include "app/window.h"
#include "export/object_files.h"

namespace facetry::app {

struct StartupOptions {
  Folders folders;
  bool noWindow = false;
  std::vector<int32_t> addresses;  // empty: the start-up object
  bool all = false;                // every object the scan finds, in address order
  modOBJ::ExportFormat format = modOBJ::ExportFormat::obj;
  bool portable = false;  // MTL files for other programs (Exporter::portable)
  ViewerOptions viewer;   // its screenshot, frames, size and camera
  // Untextured, in neutral colours, even where the running game's inputs are there.
  bool untextured = false;
};

struct Model1Options {
  Folders folders;  // out: caches, model files and objects
  std::string palette;
  bool noWindow = false;
  modOBJ::ExportFormat format = modOBJ::ExportFormat::obj;
  bool portable = false;  // MTL files for other programs (Exporter::portable)
  ViewerOptions viewer;   // its screenshot, frames, size and camera
  // Neutral colours, even where vr.txt and the palette picture are there.
  bool untextured = false;
};

int RunStartup(const StartupOptions& options);
int RunModel1(const Model1Options& options);
// Refuses (exit 1) a folder that already holds any file of the set, unless `force`.
int RunDemo(const std::filesystem::path& dir, bool force);

}  // namespace facetry::app
