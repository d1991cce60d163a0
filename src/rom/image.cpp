/*
 * Turns element indexes into byte offsets, checks them against the image, and joins or splits
 * little-endian words byte by byte, so host byte order and alignment do not matter. Indexed access
 * goes through OffsetOf and then Check before a byte is touched; Word32AtByte already has an
 * offset and needs only Check. Both failures end in OutOfRange, which throws, so a rejected write
 * changes nothing.
 */
#include "rom/image.h"

#include <algorithm>
#include <cstring>

#include "base/data_error.h"
#include "base/format.h"

namespace facetry {
namespace {

[[noreturn]] void OutOfRange(const Image& image, uint64_t byteOffset, int width) {
  throw DataError(Fault::BadData,
                  "read of " + std::to_string(width) + " bytes at byte offset " +
                      Hex64(byteOffset) + " lies outside " + image.name + " (" +
                      std::to_string(image.size()) + " bytes)",
                  {.file = image.name, .address = byteOffset});
}

// The byte offset of element `index` of `width` bytes; an index whose offset passes 64 bits is
// outside any image.
uint64_t OffsetOf(const Image& image, uint64_t index, int width) {
  // Without this, index 2^62 with width 4 would wrap to offset 0 and pass Check.
  if (index > UINT64_MAX / static_cast<uint64_t>(width)) OutOfRange(image, UINT64_MAX, width);
  return index * static_cast<uint64_t>(width);
}

void Check(const Image& image, uint64_t byteOffset, int width) {
  // Testing the offset first keeps the subtraction from wrapping: size 8, offset 6 leaves 2, too
  // few for width 4.
  if (byteOffset > image.size() || image.size() - byteOffset < static_cast<uint64_t>(width))
    OutOfRange(image, byteOffset, width);
}

}  // namespace

void ImageBytes::assign(size_t count, uint8_t value) {
  ImageBytes fresh(count);
  // Fresh bytes already read as zero; writing zeros would only touch every page.
  if (value != 0) std::memset(fresh.data(), value, count);
  *this = std::move(fresh);
}

ImageBytes& ImageBytes::operator=(std::initializer_list<uint8_t> values) {
  ImageBytes fresh(values.size());
  std::copy(values.begin(), values.end(), fresh.data());
  *this = std::move(fresh);
  return *this;
}

bool operator==(const ImageBytes& a, const ImageBytes& b) {
  // The four-iterator form also compares lengths, so a mere prefix is unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const ImageBytes& a, const std::vector<uint8_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

uint32_t Image::Word32AtByte(uint64_t o) const {
  Check(*this, o, 4);
  // Widened before shifting, since 0x80 << 24 does not fit a promoted int.
  return uint32_t(bytes[o]) | uint32_t(bytes[o + 1]) << 8 | uint32_t(bytes[o + 2]) << 16 |
         uint32_t(bytes[o + 3]) << 24;
}

uint32_t Image::Word32(uint64_t wordIndex) const {
  return Word32AtByte(OffsetOf(*this, wordIndex, 4));
}

uint16_t Image::Word16(uint64_t index) const {
  const uint64_t o = OffsetOf(*this, index, 2);
  Check(*this, o, 2);
  return static_cast<uint16_t>(bytes[o] | bytes[o + 1] << 8);
}

void Image::SetWord32(uint64_t wordIndex, uint32_t value) {
  const uint64_t o = OffsetOf(*this, wordIndex, 4);
  Check(*this, o, 4);
  // Low byte first: 0x11223344 is stored as 44 33 22 11.
  for (int k = 0; k < 4; ++k) bytes[o + k] = static_cast<uint8_t>(value >> (8 * k));
}

void Image::SetWord16(uint64_t index, uint16_t value) {
  const uint64_t o = OffsetOf(*this, index, 2);
  Check(*this, o, 2);
  bytes[o] = static_cast<uint8_t>(value);
  bytes[o + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace facetry
