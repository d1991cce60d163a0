#include "rom/tgp2_rom.h"

#include <algorithm>

#include "base/data_error.h"
#include "base/files.h"

namespace TGP2_ROM {

namespace fs = std::filesystem;
using facetry::CacheState;
using facetry::ChipProblem;
using facetry::ChipRow;
using facetry::Image;
using facetry::Interleave;

namespace {

const char* const kFolder = "daytona";

struct ChipImage {
  Image& image;
  const char* cache;
  const std::vector<ChipRow>& rows;
  CacheState state = CacheState::Absent;
};

struct Table {
  Image& image;
  const char* file;
};

// Everything the start needs that is absent or short: the chips of every image without a usable
// cache, and the table files. Without the set's folder its chips are not listed one by one.
std::vector<ChipProblem> FindProblems(const fs::path& dir, const std::vector<ChipImage>& jobs,
                                      const std::vector<Table>& tables) {
  std::vector<ChipProblem> problems;
  std::error_code error;
  const bool haveFolder = fs::is_directory(dir / kFolder, error);
  for (const ChipImage& job : jobs) {
    if (job.state == CacheState::Usable || !haveFolder) continue;
    for (ChipProblem& problem : facetry::CheckChips(dir / kFolder, job.rows))
      problems.push_back(std::move(problem));
  }
  for (const Table& table : tables)
    if (facetry::files::FileSize(dir / table.file) < 0)
      problems.push_back({dir / table.file, static_cast<int64_t>(table.image.size()), -1});
  return problems;
}

[[noreturn]] void ThrowIncomplete(const fs::path& dir, bool noSet,
                                  const std::vector<ChipProblem>& problems) {
  std::string message = noSet ? std::string("the Model 2 ROM set ") + kFolder +
                                    " is missing: there is no folder " + (dir / kFolder).string() +
                                    (problems.empty() ? "" : "; these files are missing too:")
                              : "the Model 2 files in " + dir.string() + " are incomplete:";
  for (const ChipProblem& problem : problems) message += "\n  " + problem.Describe();
  throw facetry::DataError(facetry::Fault::MissingInput, message);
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

const std::vector<ChipRow>& Tgp2ModelRows() {
  static const std::vector<ChipRow> rows = {
      {Interleave::PairWords, {{{"mpr-16523.ic16"}}, {{"mpr-16518.ic20"}}}, 0x000000, 0x200000},
      {Interleave::PairWords, {{{"mpr-16524.ic17"}}, {{"mpr-16519.ic21"}}}, 0x400000, 0x200000},
      {Interleave::PairWords, {{{"mpr-16525.ic18"}}, {{"mpr-16520.ic22"}}}, 0x800000, 0x200000},
      {Interleave::PairWords, {{{"mpr-16772.ic19"}}, {{"mpr-16771.ic23"}}}, 0xC00000, 0x200000},
  };
  return rows;
}

// Bytes 0xC00000 to 0xFFFFFF belong to no chip and stay zero.
const std::vector<ChipRow>& Tgp2DataRows() {
  static const std::vector<ChipRow> rows = {
      {Interleave::PairWords, {{{"mpr-16528.10"}}, {{"mpr-16529.11"}}}, 0x000000, 0x200000},
      {Interleave::PairWords, {{{"mpr-16808.8"}}, {{"mpr-16809.9"}}}, 0x400000, 0x200000},
      {Interleave::PairWords, {{{"epr-16724a.6"}}, {{"epr-16725a.7"}}}, 0x800000, 0x200000},
  };
  return rows;
}

void BuildTgp2Model(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.Tgp2Model, dir / kFolder, Tgp2ModelRows());
}

void BuildTgp2Data(const fs::path& dir, Images& images) {
  facetry::AssembleImage(images.Tgp2Data, dir / kFolder, Tgp2DataRows());
}

void LoadTgp2Images(const fs::path& dir, Images& images, std::ostream& log) {
  LoadTgp2Images(dir, dir, images, log);
}

void LoadTgp2Images(const fs::path& dir, const fs::path& cacheDir, Images& images,
                    std::ostream& log) {
  std::vector<ChipImage> jobs = {
      {images.Tgp2Model, "tgp2_model.bin", Tgp2ModelRows()},
      {images.Tgp2Data, "tgp2_data.bin", Tgp2DataRows()},
  };
  const std::vector<Table> tables = {
      {images.Tgp2Textures, "tgp2_textures.bin"},
      {images.Tgp2Palette, "tgp2_palette.bin"},
      {images.Rgb555To888, "RGB555to888Table.bin"},
  };
  const fs::path folder = dir / kFolder;
  // Says first why an existing cache is not used, so that a list of missing chips that follows
  // makes sense.
  for (ChipImage& job : jobs) {
    job.state = facetry::CheckCache(cacheDir / job.cache, job.image, folder, job.rows);
    if (const std::string notice = facetry::CacheNotice(job.state, cacheDir / job.cache, job.image);
        !notice.empty())
      log << notice << "\n";
  }
  std::error_code error;
  const bool noSet = !fs::is_directory(folder, error) &&
                     std::any_of(jobs.begin(), jobs.end(), [](const ChipImage& job) {
                       return job.state != CacheState::Usable;
                     });
  if (const auto problems = FindProblems(dir, jobs, tables); noSet || !problems.empty())
    ThrowIncomplete(dir, noSet, problems);

  for (const ChipImage& job : jobs) {
    const fs::path cache = cacheDir / job.cache;
    if (job.state == CacheState::Usable) {
      facetry::ReadImageFile(job.image, cache);
      continue;
    }
    log << "assembling " << job.cache << " from " << facetry::CountChips(job.rows)
        << " chip files...\n";
    facetry::AssembleImage(job.image, folder, job.rows);
    facetry::WriteCache(job.image, cache, log);
  }
  for (const Table& table : tables) ReadTable(table, dir, log);
}

}  // namespace TGP2_ROM
