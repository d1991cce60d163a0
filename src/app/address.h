#pragma once
// Object addresses as the command line takes them.
#include <cstdint>
#include <string>

namespace facetry::app {

// "0283FBB4", "0x0283FBB4": a 32-bit object address; values above 0x7FFFFFFF wrap to negative.
// Returns "" and sets `address`, or says what is wrong with the text.
std::string ParseAddress(const std::string& text, int32_t& address);

}  // namespace facetry::app
