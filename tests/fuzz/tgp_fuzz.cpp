// Fuzz target for the Model 1 walker on hostile images. Input layout (little-endian):
//   bytes 0..3   colour base
//   bytes 4..5   how far before the end of TgpModel the object starts, in words (0 to 65535)
//   the rest     the object's words, placed there and running off the image's end
// TgpColor and TgpPalette hold a fixed pattern. The walk must finish, or refuse the object
// with DataError(BadData) and leave neither its files nor its polygons behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/tgp.h"
#include "support/temp_dir.h"
#include "sys/files.h"

namespace {

TGP_ROM::Images& SharedImages() {
  static TGP_ROM::Images* images = [] {
    auto* made = new TGP_ROM::Images;
    for (uint32_t i = 0; i < 524288; ++i) made->TgpColor.SetWord16(i, static_cast<uint16_t>(i * 7));
    for (uint32_t i = 0; i < 4096; ++i) made->TgpPalette.SetWord32(i, i * 0x010203u);
    return made;
  }();
  return *images;
}

const support::TempDir& Folder() {
  static const support::TempDir folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  TGP_ROM::Images& images = SharedImages();
  int32_t colorBase;
  std::memcpy(&colorBase, data, 4);
  const uint32_t back = static_cast<uint32_t>(data[4] | data[5] << 8) + 1;
  const uint32_t modelIndex = 0x400000 - back;
  const size_t room = size_t{back} * 4;
  const size_t count = std::min(size - 6, room);
  uint8_t* target = images.TgpModel.bytes.data() + size_t{modelIndex} * 4;
  std::memcpy(target, data + 6, count);

  Render::Buckets buckets;
  TextureCache::Cache cache;
  Render::PolygonSink sink{buckets, cache, nullptr};
  modOBJ::Exporter exporter{Folder().path(), "vr", 0, {}, false};
  TGP::Walker walker{images, sink, exporter};
  const TGP::ObjectReport report =
      TGP::ShowTgpObject(walker, colorBase, static_cast<int32_t>(modelIndex), TGP::kObjectLimit);
  const bool written =
      facetry::files::Exists(Folder().path() / modOBJ::ObjFileName("vr", report.modelIndex));
  const size_t drawn = buckets.SlotVertices[0].size();
  switch (report.outcome) {
    case TGP::ObjectReport::Outcome::Exported:
      if (!written || drawn == 0 || report.polygons <= 0) std::abort();
      break;
    case TGP::ObjectReport::Outcome::Empty:
      if (written || drawn != 0) std::abort();
      break;
    case TGP::ObjectReport::Outcome::Refused:
      if (written || drawn != 0 || report.message.empty()) std::abort();
  }
  if (exporter.open || sink.pools) std::abort();
  std::memset(target, 0, count);
  return 0;
}
