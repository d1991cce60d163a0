#include "codec/bmp_header.h"

#include "base/format.h"

namespace facetry::bmp {

std::optional<Header> ReadHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
  Header h;
  h.dataOffset = LittleEndian(bytes, 10, 4);
  h.headerSize = LittleEndian(bytes, 14, 4);
  if (h.small()) {
    h.width = LittleEndian(bytes, 18, 2);
    h.height = LittleEndian(bytes, 20, 2);
    h.planes = LittleEndian(bytes, 22, 2);
    h.bits = LittleEndian(bytes, 24, 2);
    return h;
  }
  if (bytes.size() < 34) return std::nullopt;
  // Each field is widened on its own: a conditional of uint32_t and int32_t would turn a
  // top-down picture's negative height into a huge unsigned one.
  h.width = int32_t(LittleEndian(bytes, 18, 4));
  h.height = int32_t(LittleEndian(bytes, 22, 4));
  h.planes = LittleEndian(bytes, 26, 2);
  h.bits = LittleEndian(bytes, 28, 2);
  h.compression = LittleEndian(bytes, 30, 4);
  return h;
}

}  // namespace facetry::bmp
