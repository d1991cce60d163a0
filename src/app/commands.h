#pragma once
// The three jobs of the command line. Each returns the process exit code; bad or missing input
// is thrown as DataError and reported by main.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window.h"
#include "export/obj_writer.h"

namespace facetry::app {

struct StartupOptions {
  std::filesystem::path dir = ".";
  std::filesystem::path roms;  // a second place to find the ROM sets in; empty: none
  std::filesystem::path out;   // caches, textures and models; empty: the data folder
  bool noWindow = false;
  std::vector<int32_t> addresses;  // empty: the start-up object
  bool all = false;                // every object the scan finds, in address order
  modOBJ::ExportFormat format = modOBJ::ExportFormat::obj;
  bool portable = false;  // MTL files for other programs (Exporter::portable)
  ViewerOptions viewer;   // its screenshot, frames, size and camera
};

struct Model1Options {
  std::filesystem::path dir = ".";
  std::filesystem::path roms;  // empty: none
  std::filesystem::path out;   // caches, model files and objects; empty: the data folder
  std::string palette;
  bool noWindow = false;
  modOBJ::ExportFormat format = modOBJ::ExportFormat::obj;
  bool portable = false;  // MTL files for other programs (Exporter::portable)
  ViewerOptions viewer;   // its screenshot, frames, size and camera
};

int RunStartup(const StartupOptions& options);
int RunModel1(const Model1Options& options);
// Throws DataError(MissingInput) unless `dir` (and `roms`, when given) is a folder.
void RequireDataFolder(const std::filesystem::path& dir, const std::filesystem::path& roms = {});
// Why `out` cannot be an output folder (its name holds a line break, which would split the
// MTL's map_Kd lines); "" when it can. Such a run stops with exit code 1.
std::string OutputFolderProblem(const std::filesystem::path& out);
// Refuses (exit 1) a folder that already holds any file of the set, unless `force`.
int RunDemo(const std::filesystem::path& dir, bool force);

}  // namespace facetry::app
