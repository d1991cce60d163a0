#pragma once
// A memory image: a fixed-size block of little-endian ROM bytes with bounds-checked word readers.
// Every read outside the image throws DataError(BadData) naming the image and the address.
//
// The bytes are mapped memory (see sys/mapping.h): an image starts all zero without touching a
// page, and an image read from its cache or table file maps the file, so that only the pages the
// decoders read are ever read from disk.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "sys/mapping.h"

namespace facetry {

// The bytes of an image, usable like a fixed-size byte vector.
class ImageBytes : public files::MappedBytes {
 public:
  using value_type = uint8_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  using MappedBytes::MappedBytes;
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size(); }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  uint8_t& operator[](size_t i) { return data()[i]; }
  uint8_t operator[](size_t i) const { return data()[i]; }
  bool empty() const { return size() == 0; }
  operator std::span<const uint8_t>() const { return {data(), size()}; }
  operator std::span<uint8_t>() { return {data(), size()}; }

  // Fresh bytes of another size (for tests and tools that build small images).
  void assign(size_t count, uint8_t value);
  ImageBytes& operator=(std::initializer_list<uint8_t> values);

  friend bool operator==(const ImageBytes& a, const ImageBytes& b);
  friend bool operator==(const ImageBytes& a, const std::vector<uint8_t>& b);
};

struct Image {
  std::string name;  // used in messages: "Tgp2Model"
  ImageBytes bytes;  // never resized after construction

  Image() = default;
  Image(std::string imageName, size_t size) : name(std::move(imageName)), bytes(size) {}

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
