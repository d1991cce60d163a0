/*
 * Moves pictures between memory and PNG files, reporting an unusable picture or undecodable data
 * as a DataError that names the file.
 */
#include <string>
#include <vector>

#include "base/data_error.h"
#include "codec/png.h"
#include "render/view.h"
#include "sys/files.h"

namespace Render {

using facetry::DataError;
using facetry::Fault;

void WriteScreenshot(const std::filesystem::path& file, const Picture& picture) {
  const auto pixels = size_t(picture.width) * size_t(picture.height);
  // The encoder gets the dimensions and the bytes separately, so they must agree: a 4 x 2 picture
  // needs exactly 24 bytes.
  if (picture.Empty() || picture.rgb.size() != pixels * 3)
    throw DataError(Fault::WriteFailed, "cannot write " + file.string() + ": no picture");
  // RGB, or a palette where that keeps the pixels.
  facetry::files::WriteFileAtomic(
      file,
      facetry::png::EncodeRgb(uint32_t(picture.width), uint32_t(picture.height), picture.rgb));
}

Picture ReadScreenshot(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = facetry::files::ReadWholeFile(file);
  facetry::png::Decoded decoded;
  try {
    decoded = facetry::png::DecodeRgba(bytes, 8192);
  } catch (const facetry::png::Unreadable& e) {
    // Rethrown so that callers handle one error type for a bad file.
    throw DataError(Fault::BadData, "cannot read " + file.string() + ": " + e.what());
  }
  Picture picture;
  picture.width = int32_t(decoded.width);
  picture.height = int32_t(decoded.height);
  picture.rgb.resize(size_t(decoded.width) * decoded.height * 3);
  // Four bytes a pixel become three: pixel 2 is read from bytes 8 to 10 and written to 6 to 8.
  for (size_t i = 0, n = size_t(decoded.width) * decoded.height; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) picture.rgb[i * 3 + c] = decoded.rgba[i * 4 + c];
  return picture;
}

}  // namespace Render
