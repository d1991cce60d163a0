#pragma once
// The catalogue page: one card per object file, in one section per board, as plain HTML with a
// little inline CSS (a grid that reflows with the window) and one inline script: the filter, the
// sort, and the 3D view, which loads an object's geometry from 3d/<stem>.js when its card is
// opened. It names only files beside it, below it or in the folder above, by relative links, so
// the folder works from the file system and can be moved or served as it is.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace facetry::app {

struct CatalogEntry {
  std::string name;                // "0283FBB4": what names its files
  int32_t polygons = 0;            // faces written
  int32_t textures = 0;            // distinct textures its materials name
  std::vector<std::string> files;  // its model files, in the folder above the page
  std::string picture;             // its thumbnail beside the page; empty: none
  std::string note;                // why there is no picture (a refusal, a device failure)
  bool refused = false;
  std::string label{};  // the name the set gives the object ("Box 0"); empty: none
  int32_t users = 1;    // table entries that name this file
  std::string stem{};   // its files' name without the extension: 3d/<stem>.js, the card's id
  bool view = false;    // 3d/<stem>.js is there
};

struct CatalogSection {
  std::string id;       // "model2": the anchor
  std::string title;    // "Model 2 (daytona)"
  std::string missing;  // said instead of the cards when the section has none: why
  std::vector<CatalogEntry> entries;
};

// `size` is the thumbnails' side in pixels.
std::string CatalogPage(const std::string& title, const std::vector<CatalogSection>& sections,
                        int32_t size);
// `text` with &, <, > and quotes written as character references, and each byte that is not
// part of well-formed UTF-8 as U+FFFD.
std::string HtmlText(std::string_view text);

}  // namespace facetry::app
