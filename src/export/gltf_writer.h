#pragma once
// The binary glTF 2.0 writer: the same export object as the OBJ/MTL pair, as one .glb file with
// the textures' PNG bytes embedded.
//
// Geometry is the OBJ's: x mirrored into a right-handed frame, the same positions and texture
// coordinates. Unlike the OBJ, every triangle is wound so that the side the viewer draws (the one
// its back-face culling keeps) is glTF's front face, and v is the cut texture's own v, since glTF
// puts the texture origin at the top-left. One primitive per material, in material order.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/files.h"
#include "export/obj_writer.h"

namespace modOBJ {

// The two chunks of a .glb: the JSON document and the binary buffer, each padded to 4 bytes.
struct GlbDocument {
  std::string json;
  std::vector<uint8_t> bin;
};

// "obj_<GameName>_<address>.glb".
std::string GlbFileName(const std::string& GameName, int32_t address);

// The open object as glTF. A textured material takes T_<texture name>.png from the exporter's
// PNG batch when it holds it in memory, else from the exporter's folder when it is there (the
// MTL's map_Kd rule). Faces with a coordinate that is not a finite number are left out, as glTF
// cannot hold them; an object left with no face gives nothing.
// Throws DataError(BadData) for a PNG that cannot be decoded.
std::optional<GlbDocument> BuildGlb(const Exporter& exporter, int32_t address);

// What a texture PNG's alpha holds. Throws DataError(BadData) naming `file` for bytes that are
// not a readable PNG.
struct PngAlpha {
  bool cut = false;      // some texel has alpha below 8 of 255: the device drops it
  bool partial = false;  // some texel has alpha from 8 to 254: the device blends it
};
PngAlpha ReadPngAlpha(std::span<const uint8_t> png, const std::filesystem::path& file);

// The .glb container: the 12-byte header, the JSON chunk, the BIN chunk.
void WriteGlb(facetry::files::AtomicFile& file, const GlbDocument& document);

}  // namespace modOBJ
