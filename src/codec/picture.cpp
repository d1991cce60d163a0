#include "codec/picture.h"

#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/data_error.h"
#include "base/format.h"
#include "codec/bmp_header.h"

namespace facetry {
namespace {

// A side may come in negative: a BMP's header (and the size query's answer for it) gives a
// top-down picture a negative height.
void CheckSides(const std::string& what, int64_t width, int64_t height, int32_t maxSide) {
  if (std::abs(width) > maxSide || std::abs(height) > maxSide)
    throw DataError(Fault::BadData, what + " is " + std::to_string(width) + " x " +
                                        std::to_string(height) + " texels, more than " +
                                        std::to_string(maxSide) + " on a side");
}

// The decoder reads zeros past the end of an uncompressed BMP, so a cut-off picture would load
// as black texels; its length is checked against the header instead. The reader treats every
// compression value but RLE (1, 2) and embedded JPEG/PNG (4, 5), which it refuses, as
// uncompressed rows.
void CheckBmpLength(std::span<const uint8_t> bytes, uint64_t length, const std::string& what,
                    int32_t maxSide) {
  const std::optional<bmp::Header> header = bmp::ReadHeader(bytes);
  if (!header) return;
  const uint32_t compression = header->compression;
  if (!header->small() && (header->headerSize < 40 || (compression >= 1 && compression <= 2) ||
                           (compression >= 4 && compression <= 5)))
    return;
  // Also keeps the length below within 64 bits, whatever sides a forged header claims.
  CheckSides(what, header->width, header->height, maxSide);
  const int64_t needed = int64_t{header->dataOffset} + header->stride() * std::abs(header->height);
  if (length < uint64_t(needed))
    throw DataError(Fault::BadData, what + " is cut off: " + std::to_string(length) +
                                        " bytes, its header needs " + std::to_string(needed));
}

// The image data of a PNG inflates to a filter byte and the packed samples of every row. The
// decoder inflates it into a buffer it doubles for as long as data comes, so a few MiB of a
// stream of zeros would have it ask for gigabytes: the stream is inflated once beforehand, into
// nothing, and refused well past what the header's sides need. IHDR: width, height, bit depth,
// colour type (0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA) at 16, 20, 24, 25.
void CheckPngInflation(std::span<const uint8_t> bytes,
                       const std::vector<std::span<const uint8_t>>& data, const std::string& what) {
  if (bytes.size() < 33 || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) return;
  // Sides past 2^24 are refused elsewhere; capped here, the bound stays within 64 bits.
  const uint64_t width = std::min<uint64_t>(BigEndian32(bytes, 16), 1 << 24);
  const uint64_t height = std::min<uint64_t>(BigEndian32(bytes, 20), 1 << 24);
  const uint64_t channels =
      std::array<uint64_t, 7>{1, 0, 3, 1, 2, 0, 4}[std::min<size_t>(bytes[25], 6)];
  const uint64_t rowBytes = (width * std::max<uint64_t>(channels, 1) * bytes[24] + 7) / 8;
  // Twice the rows, for the extra filter bytes and padding of an interlaced picture.
  const uint64_t most = 2 * (rowBytes + 1) * height + 65536;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
  std::vector<uint8_t> scratch(1 << 16);
  uint64_t inflated = 0;
  int status = Z_OK;
  for (const std::span<const uint8_t> part : data) {
    stream.next_in = const_cast<Bytef*>(part.data());
    stream.avail_in = static_cast<uInt>(part.size());
    while (status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0)) {
      stream.next_out = scratch.data();
      stream.avail_out = static_cast<uInt>(scratch.size());
      status = inflate(&stream, Z_NO_FLUSH);
      inflated += scratch.size() - stream.avail_out;
      if (inflated > most) break;
    }
    if (status != Z_OK || inflated > most) break;
  }
  inflateEnd(&stream);
  if (inflated > most)
    throw DataError(Fault::BadData, what + ": its image data inflates to more than " +
                                        std::to_string(most) + " bytes, far more than its " +
                                        std::to_string(width) + " x " + std::to_string(height) +
                                        " pixels need");
}

// The PNG decoder grows its buffer to whatever length a chunk claims before it reads the chunk,
// so a few bytes claiming a gigabyte would make it ask for two. Every chunk must lie inside the
// bytes instead (length, type, data, CRC: 12 + length bytes). `whole`: the bytes are the whole
// file, whose image data is then checked too.
void CheckPngChunks(std::span<const uint8_t> bytes, const std::string& what, bool whole) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return;
  std::vector<std::span<const uint8_t>> data;
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const uint64_t length = BigEndian32(bytes, at);
    if (whole && at + 12 + length > bytes.size())
      throw DataError(Fault::BadData, what + " is cut off: its chunk at byte " +
                                          std::to_string(at) + " claims " + std::to_string(length) +
                                          " bytes");
    if (at + 12 + length > bytes.size()) return;
    if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "IDAT"))
      data.push_back(bytes.subspan(at + 8, size_t(length)));
    if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "IEND")) break;
    at += 12 + length;
  }
  if (whole) CheckPngInflation(bytes, data, what);
}

[[noreturn]] void Unreadable(const std::string& what) {
  const char* reason = stbi_failure_reason();
  throw DataError(Fault::BadData,
                  "cannot read " + what + ": " + (reason ? reason : "unknown format"));
}

struct StbFree {
  void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// The checks of CheckPicture; false when the size query does not know the format (the decoder
// may still, and says why not when it does not).
bool CheckKnown(std::span<const uint8_t> header, uint64_t length, const std::string& what,
                int32_t maxSide, PictureSize& size) {
  if (header.size() > size_t(INT_MAX))
    throw DataError(Fault::BadData,
                    what + " is too large: " + std::to_string(header.size()) + " bytes");
  int channels = 0;
  const bool known = stbi_info_from_memory(header.data(), int(header.size()), &size.width,
                                           &size.height, &channels);
  if (known) CheckSides(what, size.width, size.height, maxSide);
  CheckBmpLength(header, length, what, maxSide);
  CheckPngChunks(header, what, length == header.size());
  return known;
}

// An uncompressed 24-bit BMP with an info header (the palette picture's usual form), its length
// already checked: read here row by row, several times faster than the general decoder, with
// the same texels (opaque, rows top to bottom). False for any other picture.
bool DecodePlainBmp(std::span<const uint8_t> bytes, Picture& picture) {
  const std::optional<bmp::Header> header = bmp::ReadHeader(bytes);
  if (bytes.size() < 54 || !header || !header->infoLayout() || header->bits != 24 ||
      header->compression != 0)
    return false;
  const int64_t width = header->width, height = header->height;
  const uint64_t offset = header->dataOffset;
  const int64_t rows = std::abs(height);
  const uint64_t stride = (uint64_t(width) * 3 + 3) / 4 * 4;
  if (width <= 0 || rows == 0 || offset < 14 + header->headerSize ||
      offset + stride * uint64_t(rows) > bytes.size())
    return false;
  picture = Picture{int32_t(width), int32_t(rows), std::vector<uint32_t>(size_t(width * rows))};
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* in = bytes.data() + offset + stride * uint64_t(height > 0 ? rows - 1 - y : y);
    uint32_t* out = picture.texels.data() + y * width;
    for (int64_t x = 0; x < width; ++x, in += 3)
      out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
  }
  return true;
}

}  // namespace

PictureSize CheckPicture(std::span<const uint8_t> header, uint64_t length, const std::string& what,
                         int32_t maxSide) {
  PictureSize size;
  if (!CheckKnown(header, length, what, maxSide, size)) Unreadable(what);
  return size;
}

Picture DecodePicture(std::span<const uint8_t> bytes, const std::string& what, int32_t maxSide) {
  PictureSize size;
  const bool known = CheckKnown(bytes, bytes.size(), what, maxSide, size);
  Picture picture;
  if (known && DecodePlainBmp(bytes, picture)) return picture;
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<unsigned char, StbFree> pixels(
      stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4));
  if (!pixels) Unreadable(what);
  picture = Picture{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
  const unsigned char* in = pixels.get();
  for (uint32_t& texel : picture.texels) {
    texel = uint32_t(in[3]) << 24 | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    in += 4;
  }
  return picture;
}

}  // namespace facetry
