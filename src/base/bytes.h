#pragma once
// Numbers stored in file headers. The caller has checked that the bytes are there.
#include <cstddef>
#include <cstdint>
#include <span>

namespace facetry {

// The `count` bytes (1 to 4) at `at`, least significant first.
inline uint32_t LittleEndian(std::span<const uint8_t> bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
  return value;
}

// The four bytes at `at`, most significant first.
inline uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

}  // namespace facetry
