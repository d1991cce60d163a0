#include "render/screenshot.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "base/data_error.h"
#include "base/files.h"

namespace Render {

using facetry::DataError;
using facetry::Fault;

namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

[[noreturn]] void Fail(Fault fault, const std::filesystem::path& file, const char* step,
                       int error) {
  throw DataError(fault, "cannot " + std::string(fault == Fault::WriteFailed ? "write " : "read ") +
                             file.string() + " (" + step + "): " + spng_strerror(error));
}

}  // namespace

void WriteScreenshot(const std::filesystem::path& file, const Picture& picture) {
  const auto expected = size_t(picture.width) * size_t(picture.height) * 3;
  if (picture.Empty() || picture.rgb.size() != expected)
    throw DataError(Fault::WriteFailed, "cannot write " + file.string() + ": no picture");
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw DataError(Fault::WriteFailed, "cannot encode " + file.string() + ": no memory");
  int error = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (error) Fail(Fault::WriteFailed, file, "buffer", error);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(picture.width);
  ihdr.height = uint32_t(picture.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if ((error = spng_set_ihdr(ctx.get(), &ihdr))) Fail(Fault::WriteFailed, file, "header", error);
  error = spng_encode_image(ctx.get(), picture.rgb.data(), picture.rgb.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE);
  if (error) Fail(Fault::WriteFailed, file, "image", error);
  size_t length = 0;
  std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &length, &error),
                                                  &std::free);
  if (!png) Fail(Fault::WriteFailed, file, "buffer", error);
  facetry::files::WriteFileAtomic(
      file, std::span<const uint8_t>(static_cast<const uint8_t*>(png.get()), length));
}

Picture ReadScreenshot(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = facetry::files::ReadWholeFile(file);
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) throw DataError(Fault::BadData, "cannot decode " + file.string() + ": no memory");
  int error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
  if (error) Fail(Fault::BadData, file, "header", error);
  if (ihdr.width > 8192 || ihdr.height > 8192)
    throw DataError(Fault::BadData, file.string() + " is larger than 8192 pixels a side");
  Picture picture;
  picture.width = int32_t(ihdr.width);
  picture.height = int32_t(ihdr.height);
  std::vector<uint8_t> rgba(size_t(ihdr.width) * ihdr.height * 4);
  error = spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (error) Fail(Fault::BadData, file, "image", error);
  picture.rgb.resize(size_t(ihdr.width) * ihdr.height * 3);
  for (size_t i = 0, n = size_t(ihdr.width) * ihdr.height; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) picture.rgb[i * 3 + c] = rgba[i * 4 + c];
  return picture;
}

}  // namespace Render
