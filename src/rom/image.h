#pragma once
// A memory image: a fixed-size block of little-endian ROM bytes with bounds-checked word readers.
// Every read outside the image throws DataError(BadData) naming the image and the address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace facetry {

struct Image {
  std::string name;            // used in messages: "Tgp2Model"
  std::vector<uint8_t> bytes;  // never resized after construction

  Image() = default;
  Image(std::string imageName, size_t size) : name(std::move(imageName)), bytes(size, 0) {}

  size_t size() const { return bytes.size(); }
  // 32-bit word with word index i: bytes 4i to 4i + 3.
  uint32_t Word32(uint64_t wordIndex) const;
  // 32-bit word at any byte offset.
  uint32_t Word32AtByte(uint64_t byteOffset) const;
  // 16-bit word with 16-bit index i: bytes 2i and 2i + 1, zero-extended.
  uint16_t Word16(uint64_t index) const;
  void SetWord32(uint64_t wordIndex, uint32_t value);
  void SetWord16(uint64_t index, uint16_t value);
};

}  // namespace facetry
