#pragma once
// The Model 1 job, in two steps so that a window can run the second one inside its own
// start-up: first every input is checked (nothing is written yet), then the images are loaded,
// the listing and picture imported and the whole object table walked.
#include <filesystem>
#include <functional>
#include <ostream>

#include "decode/tgp_walker.h"
#include "export/obj_writer.h"
#include "render/sink.h"
#include "rom/palette.h"
#include "rom/tgp_rom.h"

namespace facetry::app {

struct Model1Inputs {
  std::filesystem::path dir;   // absolute
  std::filesystem::path out;   // absolute: caches, model files and objects
  std::filesystem::path roms;  // a second place to find the vr set in; empty: none
  std::filesystem::path picturePath;
  TGP_ROM::Picture1 picture;
};

// The data folder, vr.txt, the palette picture (`palette`, else palette.png or palette.bmp),
// the model folder in `out` (absent or a real folder) and what the walker needs of the Model 1
// images (a usable cache in `out`, empty: the data folder, or a complete chip set; `images`
// gives their sizes). Throws DataError naming everything that is missing at once (with the demo
// set to try when there is no vr set); writes nothing.
Model1Inputs CheckModel1Inputs(const std::filesystem::path& dir,
                               const std::filesystem::path& palette, const TGP_ROM::Images& images,
                               const std::filesystem::path& roms = {},
                               const std::filesystem::path& out = {});

// What a window does while the job runs: handle its events after every listing line, and draw
// a frame after every table entry. When the window has been closed, `afterObject` (after an
// entry) or `goOn` (before each step after the first) returns false and the job ends there.
struct Model1Hooks {
  bool draw = false;  // the walk keeps its polygons for a window to draw
  std::function<void()> afterLine;
  std::function<bool(const TGP::ObjectReport&)> afterObject;
  std::function<bool()> goOn;
};

class Window;
// A window's hooks: its events after every listing line, a frame after the table entries (at
// most about 60 a second, and always after the last), the end of the job once it is closed.
Model1Hooks WindowHooks(Window& window);

// Loads the Model 1 images into `images`, imports the colours, samples the palette, writes the
// model files, then walks the table with GameName "vr" through `sink` into `exporter`,
// reporting on `log` (with a progress line when `terminal`). Returns the exit code: 0, or 3
// when an object was refused (also when the hooks ended the job early). An image the walk reads
// that cannot be loaded throws DataError before the colours are imported.
int RunModel1Job(const Model1Inputs& inputs, TGP_ROM::Images& images, Render::PolygonSink& sink,
                 modOBJ::Exporter& exporter, std::ostream& log, bool terminal,
                 const Model1Hooks& hooks = {});

}  // namespace facetry::app
