#pragma once
// The OBJ/MTL text of an export object.
#include <cstdint>
#include <string>
#include <string_view>

#include "export/pools.h"
#include "export/texture_files.h"

namespace modOBJ {

// The OBJ file: `mtlName` on its mtllib line, `objectName` on its o line.
std::string ObjText(const Pools& pools, int32_t SheetSet, std::string_view mtlName,
                    std::string_view objectName);
// The MTL file. A material names its texture only when the PNG is there; `portable` as
// Exporter::portable. Throws DataError(BadData) for a PNG a portable MTL must read and cannot.
std::string MtlText(const Pools& pools, int32_t SheetSet, bool portable,
                    const TextureFiles& textures);

// "MI_<texture name>_AARRGGBB", the channels as the bytes they came from.
std::string MaterialName(const ObjMaterial& material, int32_t SheetSet);

// A 32-bit float with at most seven significant digits, E notation outside exponents -4..6,
// "." as separator whatever the locale, negative zero as 0.
std::string FormatFloat(float value);
// Appends the same text to `out` (the writer's hot path).
void AppendFloat(std::string& out, float value);

}  // namespace modOBJ
