#pragma once
// `facetry scan`: the Model 2 object records of Tgp2Data, found by testing every position, as
// lines for people or as one JSON document for scripts.
#include <filesystem>
#include <ostream>
#include <vector>

#include "app/folders.h"
#include "decode/tgp2_scan.h"

namespace facetry {
struct Session;
}

namespace facetry::app {

struct ScanOptions {
  Folders folders;  // out: the data folder, where the caches are
  bool json = false;
  bool untextured = false;  // no sheets looked at, whether they are there or not
};

// The sides of the eight sheets in `dir`, from their headers. Throws DataError.
TGP2::SheetSizes ReadSheetSizes(const std::filesystem::path& dir);
// The scan over a session whose images are loaded; its warnings go to standard error.
std::vector<TGP2::ScanFind> ScanSession(const Session& session);

// "0283FBB4: 65 polygons (49 quads, 16 triangles), 5 textures, box (-6, 0, -6) to (6, 2.5, 6)".
std::string FindLine(const TGP2::ScanFind& find);
void PrintFinds(const std::vector<TGP2::ScanFind>& finds, std::ostream& out);
void PrintFindsJson(const std::vector<TGP2::ScanFind>& finds, std::ostream& out);

// The command: loads the images as the start-up does (caches included), prints the finds on
// `out` and returns 0; missing or bad input is thrown as DataError.
int RunScan(const ScanOptions& options, std::ostream& out);

}  // namespace facetry::app
