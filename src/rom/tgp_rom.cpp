#include "rom/tgp_rom.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "base/data_error.h"
#include "base/files.h"

namespace TGP_ROM {

namespace fs = std::filesystem;
using facetry::ChipRow;
using facetry::Image;
using facetry::Interleave;

namespace {

const char* const kFolder = "vr";

struct ChipImage {
  Image& image;
  facetry::CacheFile cache;
};

// An image that is read only when its file is there; a file of another size is read as far as
// it reaches, with a warning.
void ReadOptional(Image& image, const fs::path& file, std::ostream& log) {
  const int64_t size = facetry::files::FileSize(file);
  if (size < 0) return;
  if (static_cast<uint64_t>(size) != image.size())
    log << "warning: " << file.string() << " has " << size << " bytes, not " << image.size()
        << "; it is read as far as it reaches\n";
  try {
    facetry::ReadImageFile(image, file);
  } catch (const facetry::DataError& error) {
    log << "warning: " << image.name << " stays empty: " << error.what() << "\n";
  }
}

// Assembles one image from a present vr set; the cache is written only from a complete set.
// Returns why the image is not ready ("" when it is): the chips that are missing, or the fault of
// a set that cannot be read (a damaged archive), in `unreadable` too, so that the caller says it
// once for all the images and reads the set no more.
std::string Assemble(const ChipImage& job, const fs::path& dir, const fs::path& cacheDir,
                     const facetry::RomSet& set, std::optional<facetry::DataError>& unreadable,
                     std::vector<facetry::PendingCache>& pending, std::ostream& log) {
  const std::vector<ChipRow>& rows = job.cache.rows;
  std::vector<facetry::ChipProblem> problems;
  try {
    problems = facetry::CheckChips(set, rows);
  } catch (const facetry::DataError& error) {
    unreadable = error;
    return error.what();
  }
  std::string why;
  if (!problems.empty()) {
    why = set.Describe() + " is incomplete:";
    for (const auto& problem : problems) why += "\n  " + problem.Describe();
    log << "warning: " << set.Describe() << " is incomplete; " << job.image.name
        << " is assembled from the chips that are there and not cached:\n";
    for (const auto& problem : problems) log << "  " << problem.Describe() << "\n";
  }
  log << "assembling " << job.cache.name << " from " << facetry::CountChips(rows)
      << " chip files...\n";
  auto stamps = facetry::StampChips(dir, set, rows);
  try {
    if (problems.empty())
      facetry::AssembleIntoCache(job.image, set, cacheDir, job.cache, std::move(stamps), pending,
                                 log);
    else
      facetry::AssembleImage(job.image, set, rows);
  } catch (const facetry::DataError& error) {
    log << "warning: " << job.image.name << " is incomplete and not cached: " << error.what()
        << "\n";
    if (error.fault() == facetry::Fault::BadData) unreadable = error;
    return error.what();
  }
  return why;
}

}  // namespace

// Each chip with the CRC32 and the size of its known good dump.
const std::vector<ChipRow>& V60DataRows() {
  static const std::vector<ChipRow> rows = {
      {Interleave::PairBytes,
       {{{"epr-14882.14"}, 0x547d75ad, 0x80000}, {{"epr-14883.15"}, 0x6bfad8b1, 0x80000}},
       0x000000,
       0x80000},
  };
  return rows;
}

const std::vector<ChipRow>& TgpModelRows() {
  // The chip at IC33 is dumped as mpr-14897.33; the board's own parts list calls it
  // mpr-14879.33, so that name is accepted too.
  static const std::vector<ChipRow> rows = {
      {Interleave::PairWords,
       {{{"mpr-14890.26"}, 0xdcbe006b, 0x200000}, {{"mpr-14891.27"}, 0x25832b38, 0x200000}},
       0x000000,
       0x200000},
      {Interleave::PairWords,
       {{{"mpr-14892.28"}, 0x5136f3ba, 0x200000}, {{"mpr-14893.29"}, 0x1c531ada, 0x200000}},
       0x400000,
       0x200000},
      {Interleave::PairWords,
       {{{"mpr-14894.30"}, 0x830a71bc, 0x200000}, {{"mpr-14895.31"}, 0xaf027ac5, 0x200000}},
       0x800000,
       0x200000},
      {Interleave::PairWords,
       {{{"mpr-14896.32"}, 0x382091dc, 0x200000},
        {{"mpr-14897.33", "mpr-14879.33"}, 0x74873195, 0x200000}},
       0xC00000,
       0x200000},
  };
  return rows;
}

const std::vector<ChipRow>& TgpDataRows() {
  static const std::vector<ChipRow> rows = {
      {Interleave::QuadBytes,
       {{{"mpr-14898.39"}, 0x61da2bb6, 0x80000},
        {{"mpr-14899.40"}, 0x2cd58bee, 0x80000},
        {{"mpr-14900.41"}, 0xaa7c017d, 0x80000},
        {{"mpr-14901.42"}, 0x175b7a9a, 0x80000}},
       0x000000,
       0x80000},
  };
  return rows;
}

void BuildV60Data(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.V60Data, facetry::FindRomSet(dir, {}, kFolder, nullptr),
                         V60DataRows());
}

void BuildTgpModel(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.TgpModel, facetry::FindRomSet(dir, {}, kFolder, nullptr),
                         TgpModelRows());
}

void BuildTgpData(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.TgpData, facetry::FindRomSet(dir, {}, kFolder, nullptr),
                         TgpDataRows());
}

Model1Load LoadTgpImages(const fs::path& dir, Images& images, std::ostream& log) {
  return LoadTgpImages(dir, dir, images, log);
}

Model1Load LoadTgpImages(const fs::path& dir, const fs::path& cacheDir, Images& images,
                         std::ostream& log, const fs::path& roms, bool checkCaches,
                         std::vector<facetry::PendingCache>* deferred) {
  const ChipImage jobs[] = {
      {images.V60Data, {"v60_data.bin", V60DataRows()}},
      {images.TgpModel, {"tgp_model.bin", TgpModelRows()}},
      {images.TgpData, {"tgp_data.bin", TgpDataRows()}},
  };
  const facetry::RomSet set = facetry::FindRomSet(dir, roms, kFolder, &log);
  const facetry::CacheRecord record = facetry::ReadCacheRecord(cacheDir);
  std::vector<facetry::PendingCache> pending;
  Model1Load result;
  std::string skipped;  // images left empty: no set, or a set that cannot be read
  std::optional<facetry::DataError> unreadable;  // why the set cannot be read
  for (const ChipImage& job : jobs) {
    const facetry::CacheLoad cache =
        facetry::LoadCache(job.image, dir, set, cacheDir, job.cache, record, checkCaches);
    if (!cache.notice.empty()) log << "notice: " << cache.notice << "\n";
    if (cache.loaded) continue;
    std::string why;
    if (set.found() && !unreadable)
      why = Assemble(job, dir, cacheDir, set, unreadable, pending, log);
    if (!set.found() || unreadable) {
      skipped += (skipped.empty() ? "" : ", ") + job.image.name;
      why = unreadable ? unreadable->what()
                       : "there is no Model 1 ROM set (no folder " + set.Describe() + ", " +
                             kFolder + ".zip or " + kFolder + ".7z) and no usable cache " +
                             (cacheDir / job.cache.name).string();
    }
    if (why.empty()) continue;
    if (!cache.notice.empty()) why += "\n  " + cache.notice;
    result.notReady.push_back({job.image.name,
                               unreadable ? unreadable->fault() : facetry::Fault::MissingInput,
                               std::move(why)});
  }
  if (deferred)
    std::move(pending.begin(), pending.end(), std::back_inserter(*deferred));
  else
    facetry::CommitAndRecordCaches(cacheDir, pending, log);
  if (!skipped.empty() && !set.found())
    log << "notice: no Model 1 ROM set (there is no folder " << set.Describe() << ", " << kFolder
        << ".zip or " << kFolder
        << ".7z), so the Model 1 models are skipped; the Model 2 export does not need them\n";
  if (!skipped.empty() && set.found())
    log << "warning: " << unreadable->what() << "; the Model 1 images " << skipped
        << " stay empty\n";
  ReadOptional(images.TgpColor, cacheDir / "tgp_color.bin", log);
  ReadOptional(images.TgpPalette, cacheDir / "tgp_palette.bin", log);
  return result;
}

}  // namespace TGP_ROM
