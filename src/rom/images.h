#pragma once
// The Model 2 memory images (set `daytona`, see DaytonaSet) and the three table files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_error.h"
#include "rom/image.h"
#include "rom/sets.h"

namespace TGP2_ROM {

struct Images {
  facetry::Image Tgp2Model = facetry::MakeImage(facetry::DaytonaSet(), "Tgp2Model");
  facetry::Image Tgp2Data = facetry::MakeImage(facetry::DaytonaSet(), "Tgp2Data");
  facetry::Image Tgp2Textures = facetry::MakeImage(facetry::DaytonaSet(), "Tgp2Textures");
  facetry::Image Tgp2Palette = facetry::MakeImage(facetry::DaytonaSet(), "Tgp2Palette");
  facetry::Image Rgb555To888 = facetry::MakeImage(facetry::DaytonaSet(), "Rgb555To888");
  facetry::ImageList List() {
    return {&Tgp2Model, &Tgp2Data, &Tgp2Textures, &Tgp2Palette, &Rgb555To888};
  }
  facetry::ConstImageList List() const {
    return {&Tgp2Model, &Tgp2Data, &Tgp2Textures, &Tgp2Palette, &Rgb555To888};
  }
};

const std::vector<facetry::ChipRow>& Tgp2ModelRows();
const std::vector<facetry::ChipRow>& Tgp2DataRows();
const std::vector<facetry::ChipRow>& Tgp2TexturesRows();

// Assemble one image from the chips of the daytona set in `dir` (daytona/, daytona.zip or
// daytona.7z), row by row; an absent or short chip leaves zeros in its share.
void BuildTgp2Model(const std::filesystem::path& dir, Images& images);
void BuildTgp2Data(const std::filesystem::path& dir, Images& images);

// The two phases of the load (CheckSet and FinishSet of DaytonaSet, a Required set), so that a
// start can check everything it needs before it writes anything. The set is looked for in
// `dir`, then in `roms`; the table files are always read from `dir`; the cache files and their
// record are read from and written to `cacheDir`.
using Tgp2Plan = facetry::SetLoad;
// `set` is daytona or one of its clones.
Tgp2Plan CheckTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                         Images& images, std::ostream& log, const std::filesystem::path& roms = {},
                         const facetry::SetTable& set = facetry::DaytonaSet());
void FinishTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                      Tgp2Plan& plan, std::ostream& log,
                      std::vector<facetry::PendingCache>* deferred = nullptr);

// The tables a running game writes into the board's memory, which no ROM set holds: the palette
// (Tgp2Palette) and the colour table (Rgb555To888).
bool FromRunningGame(const facetry::ImageTable& table);
// Takes the running game's tables that are not there out of `plan`'s problems, leaving their
// images empty (Absent): the run goes without them.
void LeaveOutGameTables(Tgp2Plan& plan);

// Both phases; throws DataError(MissingInput) naming every problem before anything is written.
void LoadTgp2Images(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                    Images& images, std::ostream& log, const std::filesystem::path& roms = {},
                    const facetry::SetTable& set = facetry::DaytonaSet());
void LoadTgp2Images(const std::filesystem::path& dir, Images& images, std::ostream& log);

}  // namespace TGP2_ROM

// The Model 1 memory images (set `vr`, see VrSet).

namespace TGP_ROM {

struct Images {
  facetry::Image V60Data = facetry::MakeImage(facetry::VrSet(), "V60Data");
  facetry::Image TgpModel = facetry::MakeImage(facetry::VrSet(), "TgpModel");
  facetry::Image TgpData = facetry::MakeImage(facetry::VrSet(), "TgpData");
  facetry::Image TgpColor = facetry::MakeImage(facetry::VrSet(), "TgpColor");
  facetry::Image TgpPalette = facetry::MakeImage(facetry::VrSet(), "TgpPalette");
  facetry::ImageList List() { return {&V60Data, &TgpModel, &TgpData, &TgpColor, &TgpPalette}; }
  facetry::ConstImageList List() const {
    return {&V60Data, &TgpModel, &TgpData, &TgpColor, &TgpPalette};
  }
};

// The rows of the `vr` table, per image.
const std::vector<facetry::ChipRow>& V60DataRows();
const std::vector<facetry::ChipRow>& TgpModelRows();
const std::vector<facetry::ChipRow>& TgpDataRows();

// Assemble one image from the chips of the vr set in `dir` (vr/, vr.zip or vr.7z), row by row;
// an absent or short chip leaves zeros in its share.
void BuildV60Data(const std::filesystem::path& dir, Images& images);
void BuildTgpModel(const std::filesystem::path& dir, Images& images);
void BuildTgpData(const std::filesystem::path& dir, Images& images);

// A chip image that LoadTgpImages could not make ready, and why.
struct NotReady {
  std::string image;     // "TgpModel"
  facetry::Fault fault;  // MissingInput: no set or cache, or chips missing; BadData: a damaged set
  std::string message;
};
struct Model1Load {
  std::vector<NotReady> notReady;  // empty: all three chip images are ready
};

// Makes the five Model 1 images ready: LoadSet of VrSet, an Optional set, so this never throws
// for Model 1 files (the start-up does not need them); the result lists the chip images that are
// not ready, for a caller that does. The caches, tgp_color.bin and tgp_palette.bin are read from
// `cacheDir` and the caches written there (the data folder in the three-argument form).
// CacheCheck::SizeAndStamps is for a caller that never reads the images (the Model 2 start-up).
// With `deferred`, the caches assembled are left there for the caller to put in place
// (CommitAndRecordCaches).
Model1Load LoadTgpImages(const std::filesystem::path& dir, const std::filesystem::path& cacheDir,
                         Images& images, std::ostream& log, const std::filesystem::path& roms = {},
                         facetry::CacheCheck check = facetry::CacheCheck::Full,
                         std::vector<facetry::PendingCache>* deferred = nullptr,
                         const facetry::SetTable& set = facetry::VrSet());
Model1Load LoadTgpImages(const std::filesystem::path& dir, Images& images, std::ostream& log);

}  // namespace TGP_ROM

// The text listing vr.txt: its colour lines fill TgpColor, its model lines name one small text
// file each in models/. Parsing works on text and streams; only the three operations at the end
// touch files.

namespace TGP_ROM {

// Reads a listing one line at a time without holding it whole. A line ends at CR, CR LF or a
// lone LF, so a listing saved with Unix line ends reads the same.
class ListingReader {
 public:
  explicit ListingReader(std::istream& in) : in_(in) {}
  // The next line without its line end; false at the end of the listing.
  bool Next(std::string& line);
  // 1-based number of the line Next returned last.
  int64_t lineNumber() const { return lineNumber_; }

 private:
  std::istream& in_;
  int64_t lineNumber_ = 0;
};

// Colour line: "ARI 02", characters 7-21 not read, then "<field 0>, <field 1>, <field 2>" up to
// but not including the line's last character. The entry is field 0 + field 1 - 0x40000.
struct ColorLine {
  int32_t entry = 0;   // TgpColor index, 0 to 524287
  uint16_t value = 0;  // field 2
};
// Model line: "ARI 01", characters 7-23 not read, then "<field 0>, <field 1>" likewise.
struct ModelLine {
  std::string text;      // field 0, copied into the model file unchanged
  std::string fileName;  // "p" + field 1 upper-cased, left-padded with "0" to 8 + ".txt"
};

// Either the parsed line or why a marked line is malformed.
template <typename T>
struct Parsed {
  std::optional<T> line;
  std::string problem;
};

bool IsColorLine(std::string_view line);  // begins with exactly "ARI 02"
bool IsModelLine(std::string_view line);  // begins with exactly "ARI 01"
Parsed<ColorLine> ParseColorLine(std::string_view line);
Parsed<ModelLine> ParseModelLine(std::string_view line);
// Splits at every ", ".
std::vector<std::string_view> SplitFields(std::string_view text);

// What one pass over the listing did.
struct ImportReport {
  int64_t lines = 0;                  // lines read
  int64_t used = 0;                   // colour entries set, or model files written
  int64_t kept = 0;                   // model files that were already there and were left alone
  int64_t skipped = 0;                // marked lines that were malformed
  std::vector<int64_t> firstSkipped;  // line numbers of the first few of them
  std::string firstProblem;           // what was wrong with the first one
  // "skipped 3 malformed colour lines (lines 4, 9, 17): ..." or "" when none was skipped.
  std::string DescribeSkipped(const std::string& kind) const;
};

// Called after every line of an import, so that a window can keep handling its events.
using AfterLine = std::function<void()>;

// Sets the entries named by the colour lines of `listing`; the later of two lines naming the
// same entry wins. Malformed lines are skipped and never write.
ImportReport ImportColors(std::istream& listing, facetry::Image& TgpColor,
                          const AfterLine& afterLine = nullptr);

// vr.txt in `dir`, the listing of the two imports below, once it is known to be a regular file
// of at most 64 MiB that opens (the imports read it whole). Throws DataError naming it otherwise
// (MissingInput; BadData when it is larger), so that a run can stop before it writes anything.
std::filesystem::path RequireListing(const std::filesystem::path& dir);

// Imports the colour lines of vr.txt in `dir` into TgpColor, then writes all of TgpColor to
// tgp_color.bin in `outDir` (empty: `dir`), whole, replacing any older file.
ImportReport ReadColorsFromVRtxt(const std::filesystem::path& dir, Images& images,
                                 const AfterLine& afterLine = nullptr,
                                 const std::filesystem::path& outDir = {});
inline constexpr const char* kModelFolder = "models";

// The folder the model files go into, kModelFolder in `outDir`. Throws DataError(MissingInput)
// naming it when something other than a real folder stands there: a link would send the files
// into whatever folder it points to.
std::filesystem::path RequireModelFolder(const std::filesystem::path& outDir);

// Creates models/p<NAME>.txt in `outDir` (empty: `dir`) for every model line of vr.txt in `dir`
// whose file is not there yet (each holds field 0 and CR LF); an existing model file is never
// rewritten. A missing models/ is created; one that is not a real folder is refused.
ImportReport ReadModelsFromVRtxt(const std::filesystem::path& dir,
                                 const AfterLine& afterLine = nullptr,
                                 const std::filesystem::path& outDir = {});

}  // namespace TGP_ROM

// The palette picture and the 4096-colour TgpPalette sampled from it: a 512 x 512 grid of
// 64 x 64 single-colour cells, about 8 pixels each, whose centres lie well inside their cells
// even where the edges drift by a pixel.

namespace TGP_ROM {

constexpr int32_t kPictureSize = 512;

struct Picture1 {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // rows top to bottom; red | green << 8 | blue << 16
  uint32_t At(int32_t x, int32_t y) const {
    return pixels.at(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  }
};

// The picture to sample: `chosen` when given, else palette.png, else palette.bmp in `dir`.
// Throws DataError(MissingInput) naming what was looked for when there is none.
std::filesystem::path FindPalettePicture(const std::filesystem::path& dir,
                                         const std::filesystem::path& chosen);
// Reads a PNG or BMP picture. A picture that is not 512 x 512 throws DataError(MissingInput), one
// that cannot be decoded DataError(BadData), both naming the file.
Picture1 LoadPicture1(const std::filesystem::path& file);

// Entry 64j + k = the pixel at (8k + 4, 8j + 4), for every one of the 4096 entries.
void SamplePalette(const Picture1& picture, facetry::Image& TgpPalette);
// Samples the palette, then writes all of TgpPalette to tgp_palette.bin (whole, replacing any
// older file).
void ReadPaletteFromPicture1(const Picture1& picture, const std::filesystem::path& dir,
                             Images& images);

}  // namespace TGP_ROM

// The colours the models are written in when the colour tables a running game writes into the
// boards' memory are not there: a light grey, shaded a little by colour index so that each index
// keeps a material of its own (zero tables would make every polygon black, in one material).

namespace TGP_ROM {
struct Images;
}
namespace TGP2_ROM {
struct Images;
}

namespace facetry {

// The neutral colour of colour index `index` (its low 10 bits): red bits 0-7, green 8-15, blue
// 16-23, each channel 0xB4 plus at most 15 (red) or 7 (green, blue).
uint32_t NeutralColour(uint32_t index);

// Model 2: Tgp2Palette entry i holds i's low 10 bits, the colour index a texture header gives,
// and Rgb555To888 entry k NeutralColour(k).
void FillNeutralColours(TGP2_ROM::Images& images);
// Model 1: TgpColor entry n holds n's low 10 bits, so each colour pointer of a model picks its
// own entry, and TgpPalette entry k NeutralColour(k).
void FillNeutralColours(TGP_ROM::Images& images);

}  // namespace facetry

namespace facetry {

// The names the ROM side writes: the caches and their record, the Model 1 tables, and the model
// files (p<8 to 64 digits>.txt), for the commits and repairs of the folders that hold them.
bool IsRomOutputName(std::string_view name);

}  // namespace facetry
