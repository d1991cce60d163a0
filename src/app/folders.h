#pragma once
// The three folders of a run, as one value: where the inputs are read, where everything is
// written, and a second place to find the ROM sets in.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "rom/sets.h"

namespace facetry::app {

struct Folders {
  std::filesystem::path data = ".";  // ROM folders, tables, sheets
  std::filesystem::path out;         // caches, textures and models; empty: the data folder
  std::filesystem::path roms;        // empty: none
  // The sets read from them (--set): daytona or a clone, vr or a clone.
  const SetTable* model2 = &DaytonaSet();
  const SetTable* model1 = &VrSet();
};

// Puts the sets named by --set in `folders`, each in place of its board's default; returns why
// it cannot ("" when it can): a name that is no known set, or two sets of one board.
std::string ChooseSets(const std::vector<std::string>& names, Folders& folders);

// The folders given on the command line as a run uses them: data and out absolute and normal,
// out the data folder when it was not given, roms as given. Throws DataError(MissingInput)
// unless data (and roms, when given) is a folder; returns nothing, having said why on `log`,
// when out cannot be an output folder (the run then ends with exit code 1). `exactMtl`, for a
// run that writes MTL files naming their textures by absolute path: what to use instead (such
// as "--portable") when the folder's name holds what an MTL line cannot carry.
std::optional<Folders> ResolveFolders(const Folders& given, std::ostream& log,
                                      const char* exactMtl = nullptr);

}  // namespace facetry::app
