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
  std::string screenshot;          // empty: none
  std::vector<int32_t> addresses;  // empty: the start-up object
  modOBJ::ExportFormat format = modOBJ::ExportFormat::obj;
  int32_t frames = -1;            // -1: no limit
  int32_t width = 0, height = 0;  // 0: the display's usable area
  CameraStart camera;
};

struct Model1Options {
  std::filesystem::path dir = ".";
  std::filesystem::path roms;  // empty: none
  std::string palette;
  bool noWindow = false;
  modOBJ::ExportFormat format = modOBJ::ExportFormat::obj;
};

int RunStartup(const StartupOptions& options);
int RunModel1(const Model1Options& options);
// Refuses (exit 1) a folder that already holds any file of the set, unless `force`.
int RunDemo(const std::filesystem::path& dir, bool force);

}  // namespace facetry::app
