#include "rom/tgp_rom.h"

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

// Assembles one image from a present vr/ folder; the cache is written only from a complete set.
void Assemble(const ChipImage& job, const fs::path& dir, const fs::path& cacheDir,
              std::vector<facetry::PendingCache>& pending, std::ostream& log) {
  const fs::path folder = dir / kFolder;
  const std::vector<ChipRow>& rows = job.cache.rows;
  const std::vector<facetry::ChipProblem> problems = facetry::CheckChips(folder, rows);
  if (!problems.empty()) {
    log << "warning: " << folder.string() << " is incomplete; " << job.image.name
        << " is assembled from the chips that are there and not cached:\n";
    for (const auto& problem : problems) log << "  " << problem.Describe() << "\n";
  }
  log << "assembling " << job.cache.name << " from " << facetry::CountChips(rows)
      << " chip files...\n";
  auto stamps = facetry::StampChips(dir, kFolder, rows);
  try {
    if (problems.empty())
      facetry::AssembleIntoCache(job.image, folder, cacheDir, job.cache, std::move(stamps), pending,
                                 log);
    else
      facetry::AssembleImage(job.image, folder, rows);
  } catch (const facetry::DataError& error) {
    log << "warning: " << job.image.name << " is incomplete and not cached: " << error.what()
        << "\n";
  }
}

}  // namespace

const std::vector<ChipRow>& V60DataRows() {
  static const std::vector<ChipRow> rows = {
      {Interleave::PairBytes, {{{"epr-14882.14"}}, {{"epr-14883.15"}}}, 0x000000, 0x80000},
  };
  return rows;
}

const std::vector<ChipRow>& TgpModelRows() {
  // The chip at IC33 is dumped as mpr-14897.33; the board's own parts list calls it
  // mpr-14879.33, so that name is accepted too.
  static const std::vector<ChipRow> rows = {
      {Interleave::PairWords, {{{"mpr-14890.26"}}, {{"mpr-14891.27"}}}, 0x000000, 0x200000},
      {Interleave::PairWords, {{{"mpr-14892.28"}}, {{"mpr-14893.29"}}}, 0x400000, 0x200000},
      {Interleave::PairWords, {{{"mpr-14894.30"}}, {{"mpr-14895.31"}}}, 0x800000, 0x200000},
      {Interleave::PairWords,
       {{{"mpr-14896.32"}}, {{"mpr-14897.33", "mpr-14879.33"}}},
       0xC00000,
       0x200000},
  };
  return rows;
}

const std::vector<ChipRow>& TgpDataRows() {
  static const std::vector<ChipRow> rows = {
      {Interleave::QuadBytes,
       {{{"mpr-14898.39"}}, {{"mpr-14899.40"}}, {{"mpr-14900.41"}}, {{"mpr-14901.42"}}},
       0x000000,
       0x80000},
  };
  return rows;
}

void BuildV60Data(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.V60Data, dir / kFolder, V60DataRows());
}

void BuildTgpModel(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.TgpModel, dir / kFolder, TgpModelRows());
}

void BuildTgpData(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.TgpData, dir / kFolder, TgpDataRows());
}

void LoadTgpImages(const fs::path& dir, Images& images, std::ostream& log) {
  LoadTgpImages(dir, dir, images, log);
}

void LoadTgpImages(const fs::path& dir, const fs::path& cacheDir, Images& images,
                   std::ostream& log) {
  const ChipImage jobs[] = {
      {images.V60Data, {"v60_data.bin", kFolder, V60DataRows()}},
      {images.TgpModel, {"tgp_model.bin", kFolder, TgpModelRows()}},
      {images.TgpData, {"tgp_data.bin", kFolder, TgpDataRows()}},
  };
  const fs::path folder = dir / kFolder;
  std::error_code error;
  const bool haveFolder = fs::is_directory(folder, error);
  const facetry::CacheRecord record = facetry::ReadCacheRecord(cacheDir);
  std::vector<facetry::PendingCache> pending;
  bool skipped = false;
  for (const ChipImage& job : jobs) {
    const facetry::CacheLoad cache =
        facetry::LoadCache(job.image, dir, cacheDir, job.cache, record);
    if (cache.loaded) continue;
    if (!cache.notice.empty()) log << cache.notice << "\n";
    if (haveFolder)
      Assemble(job, dir, cacheDir, pending, log);
    else
      skipped = true;
  }
  facetry::RecordCaches(cacheDir, facetry::CommitCaches(pending, log), log);
  if (skipped)
    log << "notice: no Model 1 ROM set (there is no folder " << folder.string()
        << "), so the Model 1 models are skipped; the Model 2 export does not need them\n";
  ReadOptional(images.TgpColor, dir / "tgp_color.bin", log);
  ReadOptional(images.TgpPalette, dir / "tgp_palette.bin", log);
}

}  // namespace TGP_ROM
