// Fuzz target for raw image files (caches and tables): bytes 0..1 give the image's size (0 to
// 65535 bytes, odd and zero sizes included), the rest is the file. Reading it must fill exactly
// the overlap of file and image; then every 16- and 32-bit read the file's first eight bytes name
// (as a byte offset and as word indexes) must return the image's bytes when inside it and throw
// DataError when not.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/data_error.h"
#include "rom/image.h"
#include "rom/sets.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
  support::TempDir folder;
  fs::path file = folder.path() / "tgp2_palette.bin";
};

const Workspace& Work() {
  static const Workspace work;
  return work;
}

uint64_t Word64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// The little-endian value of `width` image bytes from byte `at`, which must lie inside.
uint32_t Expected(const facetry::Image& image, uint64_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | image.bytes[at + uint64_t(i)];
  return value;
}

bool Inside(const facetry::Image& image, uint64_t at, uint64_t count, int width) {
  return at <= image.size() / count && image.size() - at * count >= uint64_t(width);
}

void ReadWords(const facetry::Image& image, uint64_t at) {
  try {
    const uint32_t value = image.Word32AtByte(at);
    if (!Inside(image, at, 1, 4) || value != Expected(image, at, 4)) std::abort();
  } catch (const facetry::DataError&) {
    if (Inside(image, at, 1, 4)) std::abort();
  }
  try {
    const uint32_t value = image.Word32(at);
    if (!Inside(image, at, 4, 4) || value != Expected(image, at * 4, 4)) std::abort();
  } catch (const facetry::DataError&) {
    if (Inside(image, at, 4, 4)) std::abort();
  }
  try {
    const uint16_t value = image.Word16(at);
    if (!Inside(image, at, 2, 2) || value != Expected(image, at * 2, 2)) std::abort();
  } catch (const facetry::DataError&) {
    if (Inside(image, at, 2, 2)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Workspace& work = Work();
  const uint8_t* file = data + 2;
  const size_t fileSize = size - 2;
  {
    std::ofstream out(work.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(fileSize));
    if (!out) std::abort();
  }
  facetry::Image image("Tgp2Palette", size_t{data[0]} | size_t{data[1]} << 8);
  const size_t filled = facetry::ReadImageFile(image, work.file);
  const size_t expected = std::min(fileSize, image.size());
  if (filled != expected || (filled && std::memcmp(image.bytes.data(), file, filled) != 0))
    std::abort();
  if (std::any_of(image.bytes.begin() + filled, image.bytes.end(), [](uint8_t b) { return b; }))
    std::abort();
  if (fileSize >= 8) ReadWords(image, Word64(file));
  return 0;
}
