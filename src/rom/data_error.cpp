/*
 * Renders a value as zero-padded hexadecimal text for messages.
 */
#include "rom/data_error.h"

#include <cstdio>

namespace facetry {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  // `digits` is a minimum: 0x12345 with 4 keeps all five.
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace facetry
