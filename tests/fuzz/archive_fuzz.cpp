// Fuzz target for archived ROM sets: bytes 0..1 give the chip size n (1 to 65536, little-endian
// plus one), the rest is the archive (zip or 7z, whatever its name says). Locating chips "a" and
// "b" (the second also by a CRC32 among members of n bytes), reading them and assembling a row
// of the two must succeed or throw DataError; no member may come out longer than n bytes, and
// nothing but the archive file may appear in the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/data_error.h"
#include "rom/sets.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
  support::TempDir folder;
  fs::path file = folder.path() / "set.zip";
};

const Workspace& Work() {
  static const Workspace work;
  return work;
}

void Run(const fs::path& file, uint32_t n) {
  const facetry::RomSet set(facetry::SetForm::Zip, file);
  const facetry::ChipRow row{
      facetry::Interleave::PairBytes, {{{"a"}}, {{"b", "B"}, 0xCBF43926}}, 0, n};
  for (const facetry::ChipName& chip : row.chips) {
    const facetry::ChipPlace& place = set.Locate(chip, n);
    if (place.byCrc && place.size != int64_t{n}) std::abort();
  }
  set.ReadMembers({{"a", n}, {"b", n}, {"B", n}},
                  [&](const std::string&, std::vector<uint8_t>& bytes) {
                    if (bytes.size() > n) std::abort();
                  });
  facetry::Image image("Test", size_t{2} * n);
  facetry::AssembleImage(image, set, {row});
  if (image.size() != size_t{2} * n) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Workspace& work = Work();
  {
    std::ofstream out(work.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
    if (!out) std::abort();
  }
  const uint32_t n = (uint32_t{data[0]} | uint32_t{data[1]} << 8) + 1;
  try {
    Run(work.file, n);
  } catch (const facetry::DataError&) {
  }
  if (std::distance(fs::directory_iterator(work.file.parent_path()), fs::directory_iterator()) != 1)
    std::abort();
  return 0;
}
