#include "rom/tgp2_rom.h"

#include <algorithm>
#include <iterator>

#include "base/data_error.h"
#include "base/files.h"

namespace TGP2_ROM {

namespace fs = std::filesystem;
using facetry::ChipProblem;
using facetry::ChipRow;
using facetry::Image;
using facetry::Interleave;

namespace {

const char* const kFolder = "daytona";

struct ChipImage {
  Image& image;
  facetry::CacheFile cache;
};

std::vector<ChipImage> ChipImages(Images& images) {
  return {{images.Tgp2Model, {"tgp2_model.bin", Tgp2ModelRows()}},
          {images.Tgp2Data, {"tgp2_data.bin", Tgp2DataRows()}}};
}

struct Table {
  Image& image;
  const char* file;
};

std::vector<Table> Tables(Images& images) {
  return {{images.Tgp2Textures, "tgp2_textures.bin"},
          {images.Tgp2Palette, "tgp2_palette.bin"},
          {images.Rgb555To888, "RGB555to888Table.bin"}};
}

// A table file of another size than its image is read as far as it reaches.
void ReadTable(const Table& table, const fs::path& dir, std::ostream& log) {
  const fs::path file = dir / table.file;
  const int64_t size = facetry::files::FileSize(file);
  if (size >= 0 && static_cast<uint64_t>(size) != table.image.size())
    log << "warning: " << file.string() << " has " << size << " bytes, not " << table.image.size()
        << "; it is read as far as it reaches\n";
  facetry::ReadImageFile(table.image, file);
}

}  // namespace

// Each chip with the CRC32 and the size of its known good dump.
const std::vector<ChipRow>& Tgp2ModelRows() {
  static const std::vector<ChipRow> rows = {
      {Interleave::PairWords,
       {{{"mpr-16523.ic16"}, 0x2f484d42, 0x200000}, {{"mpr-16518.ic20"}, 0xdf683bf7, 0x200000}},
       0x000000,
       0x200000},
      {Interleave::PairWords,
       {{{"mpr-16524.ic17"}, 0x34658bd7, 0x200000}, {{"mpr-16519.ic21"}, 0xfacd1c81, 0x200000}},
       0x400000,
       0x200000},
      {Interleave::PairWords,
       {{{"mpr-16525.ic18"}, 0xfb517521, 0x200000}, {{"mpr-16520.ic22"}, 0xd66bd9bd, 0x200000}},
       0x800000,
       0x200000},
      {Interleave::PairWords,
       {{{"mpr-16772.ic19"}, 0x770ed912, 0x200000}, {{"mpr-16771.ic23"}, 0xa2205124, 0x200000}},
       0xC00000,
       0x200000},
  };
  return rows;
}

// Bytes 0xC00000 to 0xFFFFFF belong to no chip and stay zero. The two program chips of the last
// row are 512 KiB dumps read by a row of 2 MiB: they fill 0x800000 to 0x8FFFFF, and the rest of
// their row, 0x900000 to 0xBFFFFF, stays zero too.
const std::vector<ChipRow>& Tgp2DataRows() {
  static const std::vector<ChipRow> rows = {
      {Interleave::PairWords,
       {{{"mpr-16528.10"}, 0x9ce591f6, 0x200000}, {{"mpr-16529.11"}, 0xf7095eaf, 0x200000}},
       0x000000,
       0x200000},
      {Interleave::PairWords,
       {{{"mpr-16808.8"}, 0x44f1f5a0, 0x200000}, {{"mpr-16809.9"}, 0x37a2dd12, 0x200000}},
       0x400000,
       0x200000},
      {Interleave::PairWords,
       {{{"epr-16724a.6"}, 0x469f10fd, 0x80000}, {{"epr-16725a.7"}, 0xba0df8db, 0x80000}},
       0x800000,
       0x200000},
  };
  return rows;
}

const std::vector<TableFile>& TableFiles() {
  // The sizes of Tgp2Textures, Tgp2Palette and Rgb555To888 in Images.
  static const std::vector<TableFile> tables = {
      {"tgp2_textures.bin", 0x1000000},
      {"tgp2_palette.bin", 0x4000},
      {"RGB555to888Table.bin", 0x20000},
  };
  return tables;
}

void BuildTgp2Model(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.Tgp2Model, facetry::FindRomSet(dir, {}, kFolder, nullptr),
                         Tgp2ModelRows());
}

void BuildTgp2Data(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.Tgp2Data, facetry::FindRomSet(dir, {}, kFolder, nullptr),
                         Tgp2DataRows());
}

void ThrowIncomplete(const fs::path& dir, const Tgp2Plan& plan) {
  std::string message = plan.noSet
                            ? std::string("the Model 2 ROM set ") + kFolder +
                                  " is missing: there is no folder " + (dir / kFolder).string() +
                                  ", " + kFolder + ".zip or " + kFolder + ".7z" +
                                  (plan.problems.empty() ? "" : "; these files are missing too:")
                            : "the Model 2 files in " + dir.string() + " are incomplete:";
  for (const ChipProblem& problem : plan.problems) message += "\n  " + problem.Describe();
  // A cache that is there but could not stand in for its chips is named with why.
  for (const std::string& cache : plan.setAside) message += "\n  " + cache;
  throw facetry::DataError(facetry::Fault::MissingInput, message);
}

Tgp2Plan CheckTgp2Images(const fs::path& dir, const fs::path& cacheDir, Images& images,
                         std::ostream& log, const fs::path& roms) {
  const facetry::CacheRecord record = facetry::ReadCacheRecord(cacheDir);
  Tgp2Plan plan;
  plan.set = facetry::FindRomSet(dir, roms, kFolder, &log);
  // Says first why an existing cache is not used, so that a list of missing chips that follows
  // makes sense.
  for (const ChipImage& job : ChipImages(images)) {
    const facetry::CacheLoad load =
        facetry::LoadCache(job.image, dir, plan.set, cacheDir, job.cache, record);
    plan.fromCache.push_back(load.loaded);
    if (!load.notice.empty()) log << "notice: " << load.notice << "\n";
    if (load.loaded) continue;
    if (!load.notice.empty()) plan.setAside.push_back(load.notice);
    // Without the set its chips are not listed one by one.
    if (!plan.set.found()) {
      plan.noSet = true;
      continue;
    }
    for (ChipProblem& problem : facetry::CheckChips(plan.set, job.cache.rows))
      plan.problems.push_back(std::move(problem));
  }
  for (const Table& table : Tables(images)) {
    const facetry::files::InputState state = facetry::files::ProbeInput(dir / table.file);
    if (state.kind != facetry::files::InputState::File) {
      plan.problems.push_back({dir / table.file, static_cast<int64_t>(table.image.size()), state});
      continue;
    }
    ReadTable(table, dir, log);
  }
  return plan;
}

void FinishTgp2Images(const fs::path& dir, const fs::path& cacheDir, Images& images,
                      const Tgp2Plan& plan, std::ostream& log,
                      std::vector<facetry::PendingCache>* deferred) {
  if (plan.noSet || !plan.problems.empty()) ThrowIncomplete(dir, plan);
  std::vector<facetry::PendingCache> pending;
  const std::vector<ChipImage> jobs = ChipImages(images);
  for (size_t k = 0; k < jobs.size(); ++k) {
    if (k < plan.fromCache.size() && plan.fromCache[k]) continue;
    const facetry::CacheFile& cache = jobs[k].cache;
    log << "assembling " << cache.name << " from " << facetry::CountChips(cache.rows)
        << " chip files...\n";
    auto stamps = facetry::StampChips(dir, plan.set, cache.rows);
    facetry::AssembleIntoCache(jobs[k].image, plan.set, cacheDir, cache, std::move(stamps), pending,
                               log);
  }
  if (deferred)
    std::move(pending.begin(), pending.end(), std::back_inserter(*deferred));
  else
    facetry::CommitAndRecordCaches(cacheDir, pending, log);
}

void LoadTgp2Images(const fs::path& dir, const fs::path& cacheDir, Images& images,
                    std::ostream& log, const fs::path& roms) {
  FinishTgp2Images(dir, cacheDir, images, CheckTgp2Images(dir, cacheDir, images, log, roms), log);
}

void LoadTgp2Images(const fs::path& dir, Images& images, std::ostream& log) {
  LoadTgp2Images(dir, dir, images, log);
}

}  // namespace TGP2_ROM
