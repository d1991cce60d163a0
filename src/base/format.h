#pragma once
// Number formatting shared by messages and file names.
#include <cstdint>
#include <string>

namespace facetry {

// "0" x (width - length) followed by text; a longer text comes back unchanged.
std::string ZeroPad(const std::string& text, int32_t width);
// Upper-case hexadecimal digits without prefix, zero-padded to `digits`: HexDigits(0xA, 2) "0A".
std::string HexDigits(uint32_t value, int32_t digits);
// "0x0283FBB4": the same digits with a 0x prefix.
std::string Hex(uint32_t value, int32_t digits = 8);
// The same for a 64-bit value: at least `digits` digits, more where the value needs them.
std::string Hex64(uint64_t value, int32_t digits = 8);

}  // namespace facetry
