#pragma once
// The text listing vr.txt: its colour lines fill TgpColor, its model lines name one small text
// file each in models/. Parsing works on text and streams; only the three operations at the end
// touch files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom/image.h"
#include "rom/tgp_rom.h"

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
