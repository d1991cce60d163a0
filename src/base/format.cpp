#include "base/format.h"

#include <cstdio>

namespace facetry {

std::string ZeroPad(const std::string& text, int32_t width) {
  const auto length = static_cast<int64_t>(text.size());
  if (length >= width) return text;
  return std::string(static_cast<size_t>(width - length), '0') + text;
}

std::string HexDigits(uint32_t value, int32_t digits) {
  char text[9];
  std::snprintf(text, sizeof text, "%X", value);
  return ZeroPad(text, digits);
}

std::string Hex(uint32_t value, int32_t digits) {
  return "0x" + HexDigits(value, digits);
}

std::string Hex64(uint64_t value, int32_t digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return "0x" + ZeroPad(text, digits);
}

}  // namespace facetry
