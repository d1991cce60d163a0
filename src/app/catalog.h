#pragma once
// `facetry catalog`: every Model 2 object the scan finds and every Model 1 object with polygons,
// exported as `--all` and `model1` export them, then a page showing each of them:
// catalog/index.html and a thumbnail catalog/<object files' name>.png per object, drawn by the
// viewer's device offscreen. The catalogue folder is replaced as one unit.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/folders.h"
#include "export/object_files.h"

namespace facetry::app {

struct CatalogOptions {
  Folders folders;
  modOBJ::ExportFormat format = modOBJ::ExportFormat::both;
  int32_t size = 256;  // the thumbnails' side in pixels
  // Untextured, in neutral colours, even where the running game's inputs are there.
  bool untextured = false;
};

inline constexpr int32_t kMinThumbnail = 16;
inline constexpr int32_t kMaxThumbnail = 4096;
inline constexpr const char* kCatalogFolder = "catalog";

// The names a catalogue folder holds: index.html and thumbnails named as object files are.
bool IsCatalogName(std::string_view name);
// Finishes or discards what an interrupted catalogue run left in `out` (see folder_swap.h).
void RepairCatalog(const std::filesystem::path& out, std::ostream& log);

// Returns the exit code: 0, or 3 when an object was refused; missing or bad input is thrown as
// DataError.
int RunCatalog(const CatalogOptions& options);

}  // namespace facetry::app
