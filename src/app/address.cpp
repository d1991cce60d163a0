/*
 * Turns hexadecimal text into a signed 32-bit address and reports bad text through the returned
 * message instead of throwing.
 */
#include "app/address.h"

#include <cctype>

namespace facetry::app {

std::string ParseAddress(const std::string& text, int32_t& address) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  if (digits.empty() || digits.size() > 8)
    return "an address has 1 to 8 hexadecimal digits: " + text;
  uint32_t value = 0;
  for (char c : digits) {
    const int d =
        std::isxdigit(static_cast<unsigned char>(c))
            ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10))
            : -1;
    if (d < 0) return "not a hexadecimal address: " + text;
    // Eight digits of four bits each fill value exactly, so the shift loses nothing: 0283FBB4
    // stays 0x0283FBB4, and FFFFFFFF ends as -1.
    value = value << 4 | static_cast<uint32_t>(d);
  }
  address = static_cast<int32_t>(value);
  return "";
}

}  // namespace facetry::app
