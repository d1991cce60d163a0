#pragma once
// The Model 1 job, in steps: first every input is checked (nothing is written yet), then the
// images are loaded, then the listing and picture imported and the whole object table walked.
#include <filesystem>
#include <functional>
#include <ostream>

#include "decode/tgp.h"
#include "export/object_files.h"
#include "jobs/jobs.h"
#include "rom/images.h"
#include "scene/sink.h"

namespace facetry::app {

class ExportProgress;

struct Model1Inputs {
  Folders folders;  // resolved; out: caches, model files and objects
  std::filesystem::path picturePath;
  TGP_ROM::Picture1 picture;
  // Neither vr.txt nor a palette picture (or --untextured): the objects are written in neutral
  // colours, and no colour table, palette or model file is written.
  bool neutral = false;
};

// The data folder, vr.txt, the palette picture (`palette`, else palette.png or palette.bmp),
// the model folder in `folders.out` (absent or a real folder) and what the walker needs of the
// Model 1 images (a usable cache in the output folder or a complete chip set; `images` gives
// their sizes). `folders` are resolved (ResolveFolders). Throws DataError naming everything
// that is missing at once (with the demo set to try when there is no vr set); writes nothing.
// Without both vr.txt and the picture (and with `untextured`), neither is needed: the inputs
// are `neutral`. With only one of them, the other is missing.
Model1Inputs CheckModel1Inputs(const Folders& folders, const std::filesystem::path& palette,
                               const TGP_ROM::Images& images, bool untextured = false);

// Loads the Model 1 images into `images`. An image the walk reads that cannot be loaded throws
// DataError.
void LoadModel1Images(const Model1Inputs& inputs, TGP_ROM::Images& images, std::ostream& log);

struct Model1Hooks {
  bool draw = false;  // the walk keeps its polygons, to be drawn
  std::function<void(const TGP::ObjectReport&)> afterObject;  // after each table entry
};

// Imports the colours, samples the palette, writes the model files (neutral: fills the neutral
// colours instead), then walks the table of
// the loaded `images` with GameName "vr" through `sink` into `exporter`, reporting to
// `progress`; a window closed ends it there. Returns the exit code: 0, or 3 when an object was
// refused.
int ExportModel1(const Model1Inputs& inputs, TGP_ROM::Images& images, Render::PolygonSink& sink,
                 modOBJ::Exporter& exporter, ExportProgress& progress,
                 const Model1Hooks& hooks = {});

// Both: the load, then the export.
int RunModel1Job(const Model1Inputs& inputs, TGP_ROM::Images& images, Render::PolygonSink& sink,
                 modOBJ::Exporter& exporter, ExportProgress& progress,
                 const Model1Hooks& hooks = {});

}  // namespace facetry::app
