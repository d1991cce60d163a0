// Fuzz target for the Model 1 palette picture: the input is the picture file (PNG, BMP or
// anything else). LoadPicture1 must load it as 512 x 512 pixels or throw DataError. A picture
// of those sides that passes the checks before decoding is not decoded here: it would take
// milliseconds under the sanitizers, and its decoding is the checked reader's, which every
// picture of at most 64 x 64 pixels goes through instead. For both, a BMP that loads must hold
// every row its header needs (a cut-off one once loaded as zeros), and an uncompressed 24-bit
// one with every row there must load, either row order, with each pixel where its header puts
// it (a top-down one was once refused).
//
// Under libFuzzer the target runs with a memory limit: no single allocation may reach 64 MiB (a
// picture of 512 x 512 pixels needs about 1 MiB), so a header that makes the decoder ask for
// what the file cannot fill is a failure, not a slow run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "codec/picture.h"
#include "rom/images.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path& PictureFile() {
  static const support::TempDir folder;
  static const fs::path file = folder.path() / "palette.bmp";
  return file;
}

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// The BMP rules the oracle is sure of. Header: offset at 10, header size at 14, width at 18,
// height at 22 (below 0: rows top down), planes at 26, bits at 28, compression at 30.
struct Bmp {
  bool isBmp = false;    // "BM" and a header of at least 40 bytes, uncompressed
  uint64_t needed = 0;   // bytes every row takes, from the start of the file
  bool plain24 = false;  // 24 bits, one plane, rows right after the header, every row there
  int64_t width = 0, height = 0;
  uint64_t offset = 0, stride = 0;
};

Bmp ReadBmp(const uint8_t* d, size_t size) {
  Bmp bmp;
  if (size < 54 || d[0] != 'B' || d[1] != 'M' || Le(d + 14, 4) < 40 || Le(d + 30, 4) != 0)
    return bmp;
  const int64_t width = bmp.width = int32_t(Le(d + 18, 4));
  bmp.height = int32_t(Le(d + 22, 4));
  const int64_t bits = Le(d + 28, 2);
  if (width < 1 || width > 8192 || bmp.height == 0 || std::abs(bmp.height) > 8192 || bits < 1)
    return bmp;
  bmp.isBmp = true;
  bmp.offset = Le(d + 10, 4);
  bmp.stride = uint64_t((width * bits + 31) / 32 * 4);
  bmp.needed = bmp.offset + bmp.stride * uint64_t(std::abs(bmp.height));
  bmp.plain24 = Le(d + 14, 4) == 40 && bits == 24 && Le(d + 26, 2) == 1 && bmp.offset == 54 &&
                size >= bmp.needed;
  return bmp;
}

// The pixel (x, y), rows counted from the top, as A8R8G8B8.
uint32_t Expected(const uint8_t* d, const Bmp& bmp, int64_t x, int64_t y) {
  const uint64_t row = bmp.height < 0 ? uint64_t(y) : uint64_t(std::abs(bmp.height) - 1 - y);
  const uint8_t* p = d + bmp.offset + row * bmp.stride + uint64_t(x) * 3;
  return 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

constexpr int32_t kSmall = 64;

// A small picture through the checked reader that the palette picture goes through.
void DecodeSmall(const uint8_t* data, size_t size, const Bmp& bmp) {
  facetry::Picture picture;
  try {
    picture = facetry::DecodePicture({data, size}, "picture", 8192);
  } catch (const facetry::DataError&) {
    if (bmp.plain24) std::abort();  // a whole picture was refused
    return;
  }
  if (picture.texels.size() != size_t(picture.width) * size_t(picture.height)) std::abort();
  if (bmp.isBmp && size < bmp.needed) std::abort();  // rows past the end were read
  if (!bmp.plain24) return;
  if (picture.width != bmp.width || picture.height != std::abs(bmp.height)) std::abort();
  for (int64_t y = 0; y < picture.height; ++y)
    for (int64_t x = 0; x < picture.width; ++x)
      if (picture.texels[size_t(y * picture.width + x)] != Expected(data, bmp, x, y)) std::abort();
}

}  // namespace

// Adds the memory limit unless the command line gives one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char limit[] = "-malloc_limit_mb=64";
  args.assign(*argv, *argv + *argc);
  for (char* arg : args)
    if (std::strncmp(arg, "-malloc_limit_mb=", 17) == 0) return 0;
  args.insert(args.begin() + 1, limit);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bmp bmp = ReadBmp(data, size);
  try {
    const facetry::PictureSize sides = facetry::CheckPicture({data, size}, size, "picture", 8192);
    if (sides.width <= kSmall && std::abs(sides.height) <= kSmall) DecodeSmall(data, size, bmp);
    if (sides.width == 512 && std::abs(sides.height) == 512) return 0;
  } catch (const facetry::DataError&) {
    if (bmp.plain24 && bmp.width <= kSmall && std::abs(bmp.height) <= kSmall) std::abort();
  }
  const fs::path& file = PictureFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  try {
    TGP_ROM::LoadPicture1(file);
  } catch (const facetry::DataError&) {
    return 0;
  }
  // What comes here failed the checks above or has other sides: none of it may load.
  std::abort();
}
