/*
 * Builds the demo's ROM images in memory and writes them out as a folder of chips, tables and
 * sheet bitmaps. The Build functions encode a model into a fresh set of images; ChipBytes then
 * undoes the interleave to cut single chips from them, for files as well as for in-memory
 * archives. The functions that list files walk the same set tables and sheets as the ones that
 * write them, so a change to one side needs the same change on the other.
 */
#include "demo/demo_set.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "base/data_error.h"
#include "demo/demo_model.h"
#include "demo/vr_demo.h"
#include "sys/files.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
using facetry::files::WriteFileAtomic;

// The demo writes the texture ROM both as its chips and as the table it may be supplied as, so
// that a folder made before the chips existed and one made now read alike.
bool TableFile(const facetry::ImageTable& image) {
  return image.source == facetry::ImageSource::Table ||
         image.source == facetry::ImageSource::ChipsOrTable;
}

}  // namespace

DemoImages BuildDemoImages() {
  DemoImages out{std::make_unique<TGP2_ROM::Images>(), {}};
  FillRgb555Table(out.images->Rgb555To888);
  out.model = EncodeModel2Object(*out.images, DemoModel(), DemoPlacement());
  return out;
}

// Starts from the full demo images and encodes the model a second time elsewhere, so both objects
// exist side by side. The result of the second call is dropped: out.model still describes the
// first object. The list tag and first palette entry stay those of DemoPlacement.
DemoImages BuildCloneImages() {
  DemoImages out = BuildDemoImages();
  Placement placement = DemoPlacement();
  placement.address = kCloneObject;
  // List words are 4 bytes and the two texture indexes count 2-byte units, which gives the byte
  // offsets noted here.
  placement.listWord = 0x300000;     // Tgp2Model byte 0xC00000
  placement.headerIndex = 0x440000;  // Tgp2Textures byte 0x880000
  placement.uvIndex = 0x480000;      // Tgp2Textures byte 0x900000
  EncodeModel2Object(*out.images, DemoModel(), placement);
  return out;
}

std::vector<uint8_t> ChipBytes(const facetry::Image& image, const facetry::ChipRow& row, int chip) {
  const uint64_t chips = row.rule == facetry::Interleave::QuadBytes ? 4 : 2;
  // row.n is the share of one chip, so the row spans chips * n image bytes; the sum is taken in 64
  // bits so that it cannot wrap past the check.
  if (chip < 0 || static_cast<uint64_t>(chip) >= chips ||
      static_cast<uint64_t>(row.offset) + chips * row.n > image.size())
    throw std::invalid_argument("ChipBytes: not a chip of a row of " + image.name);
  std::vector<uint8_t> out(row.n);
  const uint8_t* source = image.bytes.data() + row.offset;
  if (row.rule == facetry::Interleave::PairWords) {
    // Chip 1 starts 2 bytes in, and each 2-byte step of i moves 4 bytes in the image: i = 2 reads
    // image bytes 6 and 7 of the row.
    source += 2 * chip;
    for (uint32_t i = 0; i + 1 < row.n; i += 2) {
      out[i] = source[2 * i];
      out[i + 1] = source[2 * i + 1];
    }
  } else {
    // One byte per group of `chips`: chip 2 of a four-chip row takes its byte 3 from row byte 4 *
    // 3 + 2 = 14.
    for (uint32_t i = 0; i < row.n; ++i) out[i] = source[chips * i + static_cast<uint64_t>(chip)];
  }
  // A chip is written at its dump's size; the encoder must not have put anything in the part of
  // its share that no real chip fills.
  const uint32_t length = facetry::ChipLength(row, row.chips.at(static_cast<size_t>(chip)));
  // Must run before the resize, which would silently discard such data. It relies on ChipLength
  // being at most row.n.
  if (std::any_of(out.begin() + length, out.end(), [](uint8_t b) { return b != 0; }))
    throw std::logic_error("ChipBytes: " + image.name + " holds data past the " +
                           std::to_string(length) + " bytes of chip " +
                           row.chips.at(static_cast<size_t>(chip)).primary());
  out.resize(length);
  return out;
}

// Goes image by image, chips first and then that image's table, in the order WriteSetFiles writes
// them. Only chips get the set's folder in front.
std::vector<fs::path> SetFiles(const facetry::SetTable& set) {
  std::vector<fs::path> names;
  for (const facetry::ImageTable& image : set.images) {
    for (const facetry::ChipRow& row : image.rows)
      for (const facetry::ChipName& chip : row.chips)
        names.push_back(fs::path(set.name) / chip.primary());
    if (TableFile(image)) names.push_back(image.file);
  }
  return names;
}

void WriteSetFiles(const fs::path& dir, const facetry::SetTable& set,
                   const facetry::ConstImageList& images) {
  const fs::path folder = dir / set.name;
  std::error_code error;
  // Also creates `dir` itself when it is absent; a folder that already exists is no error.
  fs::create_directories(folder, error);
  if (error)
    throw facetry::DataError(facetry::Fault::WriteFailed,
                             "cannot create folder " + folder.string() + ": " + error.message());
  for (const facetry::ImageTable& table : set.images) {
    const facetry::Image& image = facetry::FindImage(images, table.image);
    for (const facetry::ChipRow& row : table.rows)
      for (size_t chip = 0; chip < row.chips.size(); ++chip)
        WriteFileAtomic(folder / row.chips[chip].primary(),
                        ChipBytes(image, row, static_cast<int>(chip)));
    if (TableFile(table)) WriteFileAtomic(dir / table.file, image.bytes);
  }
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SetChips(
    const facetry::SetTable& set, const facetry::ConstImageList& images) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chips;
  for (const facetry::ImageTable& table : set.images) {
    // Skipped before the lookup, so `images` need not hold an image that has no chips.
    if (!table.HasChips()) continue;
    const facetry::Image& image = facetry::FindImage(images, table.image);
    for (const facetry::ChipRow& row : table.rows)
      for (size_t chip = 0; chip < row.chips.size(); ++chip)
        chips.emplace_back(row.chips[chip].primary(),
                           ChipBytes(image, row, static_cast<int>(chip)));
  }
  return chips;
}

// Cuts every chip of the set and keeps those named in clone.own, so `images` must hold the
// parent's chip images too. The match is on the bare primary name, without a folder.
void WriteOwnChips(const fs::path& folder, const facetry::SetTable& clone,
                   const facetry::ConstImageList& images) {
  std::error_code error;
  fs::create_directories(folder, error);
  for (auto& [name, bytes] : SetChips(clone, images))
    if (std::find(clone.own.begin(), clone.own.end(), name) != clone.own.end())
      WriteFileAtomic(folder / name, bytes);
}

// Mirrors the three steps of WriteDemoSet: the daytona files, the sheets, then the vr files.
std::vector<fs::path> DemoSetFiles() {
  std::vector<fs::path> names = SetFiles(facetry::DaytonaSet());
  for (const Sheet& sheet : DemoSheets()) names.push_back(sheet.fileName);
  for (const fs::path& name : VrDemoFiles()) names.push_back(name);
  return names;
}

void WriteDemoSet(const fs::path& dir) {
  const DemoImages demo = BuildDemoImages();
  // Comes first because it creates `dir` on the way to the set's folder, and the sheets below are
  // written straight into `dir`.
  WriteModel2Files(dir, *demo.images);
  for (const Sheet& sheet : DemoSheets())
    WriteFileAtomic(dir / sheet.fileName, EncodeBmp24(sheet.picture));
  WriteVrDemo(dir);
}

void WriteModel2Files(const fs::path& dir, const TGP2_ROM::Images& images) {
  WriteSetFiles(dir, facetry::DaytonaSet(), images.List());
}

}  // namespace demo
