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
#include <string>
#include <vector>

#include "export/pools.h"
#include "export/texture_files.h"

namespace modOBJ {

// The two chunks of a .glb: the JSON document and the binary buffer, each padded to 4 bytes.
struct GlbDocument {
  std::string json;
  std::vector<uint8_t> bin;
};

// The object in `pools` as glTF, its node and mesh called `name`. A textured material takes
// T_<texture name>.png from `textures` when it is there (the MTL's map_Kd rule). Faces with a
// coordinate that is not a finite number are left out, as glTF cannot hold them; an object left
// with no face gives nothing. Throws DataError(BadData) for a PNG that cannot be decoded.
std::optional<GlbDocument> BuildGlb(const Pools& pools, int32_t SheetSet, const std::string& name,
                                    const TextureFiles& textures);

// The .glb container's bytes: the 12-byte header, the JSON chunk, the BIN chunk. Throws
// DataError(WriteFailed) naming `target` for a document larger than a .glb can hold.
std::vector<uint8_t> GlbBytes(const GlbDocument& document, const std::filesystem::path& target);

}  // namespace modOBJ
