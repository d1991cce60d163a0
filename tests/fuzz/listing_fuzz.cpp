// Fuzz target for the listing vr.txt: the input is the listing. The colour import must finish
// without writing outside the table, and every model line it accepts must name a file of
// hexadecimal digits only ("p" + 8 to 64 upper-case digits + ".txt").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "rom/image.h"
#include "rom/images.h"

namespace {

bool SafeFileName(const std::string& name) {
  if (name.size() < 13 || name.size() > 69 || name.front() != 'p' || !name.ends_with(".txt"))
    return false;
  for (size_t i = 1; i + 4 < name.size(); ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'F'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static facetry::Image table("TgpColor", 0x100000);
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    std::istringstream in(text);
    TGP_ROM::ImportColors(in, table);
    std::istringstream lines(text);
    TGP_ROM::ListingReader reader(lines);
    std::string line;
    while (reader.Next(line)) {
      if (line.find_first_of("\r\n") != std::string::npos) std::abort();
      if (TGP_ROM::IsModelLine(line)) {
        const auto parsed = TGP_ROM::ParseModelLine(line);
        if (parsed.line && !SafeFileName(parsed.line->fileName)) std::abort();
        if (!parsed.line && parsed.problem.empty()) std::abort();
      }
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}
