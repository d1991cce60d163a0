#pragma once
// Pictures (BMP, PNG and the other formats of the general decoder) read whole from their bytes,
// checked before anything is decoded: the decoder itself would read zeros past the end of a
// cut-off BMP and ask for whatever memory a forged header claims.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace facetry {

// A picture decoded whole, rows top to bottom whichever order the file stores them in.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> texels;  // A8R8G8B8
};

// The sides a header gives (a top-down BMP's height below 0, as its header has it).
struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// `header` is the file's first bytes (all of them, or enough for its headers) and `length` its
// whole length. Checks that the decoder can read it, that no side is over `maxSide`, that an
// uncompressed BMP holds every row its header needs and that no PNG chunk reaches past the end
// of what is given. Throws DataError(BadData) starting "cannot read <what>" or "<what> is ...".
PictureSize CheckPicture(std::span<const uint8_t> header, uint64_t length, const std::string& what,
                         int32_t maxSide);

// CheckPicture on all the bytes, then the texels. Throws DataError(BadData).
Picture DecodePicture(std::span<const uint8_t> bytes, const std::string& what, int32_t maxSide);

}  // namespace facetry
