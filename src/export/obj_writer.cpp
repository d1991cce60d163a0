// The OBJ/MTL text.
//
// Sections:
//   1. Text pieces   numbers, lines, colour channels
//   2. OBJ           positions, texture coordinates, groups of faces by material
//   3. MTL           one material per pool entry
//   4. Names         material names
//   5. Numbers       FormatFloat, AppendFloat
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/format.h"
#include "export/object_files.h"
#include "texture/texture_cache.h"

namespace modOBJ {
namespace {

namespace fs = std::filesystem;

// Both files end every line, the last one included, with CR LF.
constexpr std::string_view kEol = "\r\n";

// --- 1. Text pieces ---

// The version as `--version` says it, without the commit: a new build of the same version writes
// the same bytes, which a repeated run then leaves as they are.
std::string HeaderLine() {
  return "# created with Facetry v" + facetry::VersionText();
}

void AppendInt(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendLine(std::string& out, std::string_view text) {
  out += text;
  out += kEol;
}

// A colour fraction as the byte it came from: value x 255 in float, rounded half to even (the
// default rounding mode). Fractions outside 0..1 cannot come from the sink; they are clamped so
// every channel stays two digits.
std::string ChannelText(float fraction) {
  float scaled = fraction * 255.0f;
  if (!(scaled >= 0.0f)) scaled = 0.0f;
  if (scaled > 255.0f) scaled = 255.0f;
  return facetry::HexDigits(static_cast<uint32_t>(std::nearbyint(scaled)), 2);
}

// --- 2. OBJ ---

// Corners are written in reverse (4 3 2 1, or 3 2 1): with x mirrored, that makes the side the
// viewer draws the face's front in a reader, for triangles as for quads.
void AppendFace(std::string& out, const ObjFace& face) {
  static constexpr int kQuad[] = {3, 2, 1, 0}, kTri[] = {2, 1, 0};
  const bool quad = face.vertex[3] != 0;
  out += 'f';
  for (int k : quad ? std::span<const int>(kQuad) : std::span<const int>(kTri)) {
    out += ' ';
    AppendInt(out, face.vertex[k]);
    out += '/';
    AppendInt(out, face.uv[k]);
  }
  out += kEol;
}

void AppendPositions(std::string& out, const Pools& pools) {
  // x is negated (the model is mirrored), and v is negated rather than subtracted from 1.
  for (int32_t i = 1; i <= pools.VertexCount(); ++i) {
    const ObjVertex& p = pools.VertexPool[i];
    out += "v ";
    AppendFloat(out, -p.x);
    out += ' ';
    AppendFloat(out, p.y);
    out += ' ';
    AppendFloat(out, p.z);
    out += kEol;
  }
  for (int32_t i = 1; i <= pools.UVCount(); ++i) {
    const ObjUV& t = pools.UVPool[i];
    out += "vt ";
    AppendFloat(out, t.u);
    out += ' ';
    AppendFloat(out, -t.v);
    out += kEol;
  }
}

void AppendGroups(std::string& out, const Pools& pools, int32_t SheetSet) {
  for (int32_t m = 1; m <= pools.MaterialCount(); ++m) {
    const int32_t count = pools.FaceCount(m);
    if (count <= 0) continue;
    out += "# we should have ";
    AppendInt(out, count);
    out += " faces";
    out += kEol;
    AppendLine(out, "g G" + facetry::HexDigits(static_cast<uint32_t>(m), 8));
    AppendLine(out, "usemtl " + MaterialName(pools.MaterialPool[m], SheetSet));
    for (const ObjFace& face : pools.FaceTable[m]) AppendFace(out, face);
  }
}

}  // namespace

std::string ObjText(const Pools& pools, int32_t SheetSet, std::string_view mtlName,
                    std::string_view objectName) {
  size_t faces = 0;
  for (const auto& slot : pools.FaceTable) faces += slot.size();
  std::string out;
  out.reserve(256 + 40 * static_cast<size_t>(pools.VertexCount()) +
              28 * static_cast<size_t>(pools.UVCount()) + 48 * faces +
              96 * static_cast<size_t>(pools.MaterialCount()));
  AppendLine(out, HeaderLine());
  AppendLine(out, "mtllib " + std::string(mtlName));
  AppendLine(out, "o " + std::string(objectName));
  AppendPositions(out, pools);
  AppendLine(out, "s off");
  AppendGroups(out, pools, SheetSet);
  return out;
}

namespace {

// --- 3. MTL ---

void AppendColourLine(std::string& out, std::string_view key, const ObjMaterial& material) {
  out += key;
  for (float channel : {material.R, material.G, material.B}) {
    out += ' ';
    AppendFloat(out, channel);
  }
  out += kEol;
}

}  // namespace

std::string MtlText(const Pools& pools, int32_t SheetSet, bool portable,
                    const TextureFiles& textures) {
  std::optional<fs::path> folder;  // made when first needed: most materials name no texture
  std::string out;
  AppendLine(out, HeaderLine());
  for (int32_t i = 1; i <= pools.MaterialCount(); ++i) {
    const ObjMaterial& material = pools.MaterialPool[i];
    AppendLine(out, "newmtl " + MaterialName(material, SheetSet));
    AppendColourLine(out, "Kd", material);
    if (!portable) AppendColourLine(out, "Ke", material);
    // Only a texture whose PNG is there by now is referenced: by its absolute path, or portably
    // by its name, which readers look for beside the MTL.
    const std::string png = TextureCache::TextureFileName(material.ID, SheetSet);
    if (textures.There(textures.dir / png)) {
      if (!portable && !folder) folder = fs::absolute(textures.dir).lexically_normal();
      AppendLine(out, "map_Kd " + (portable ? png : (*folder / png).string()));
      // Readers take a texture's alpha only from map_d; without it keyed texels show black.
      if (portable) {
        const PngAlpha alpha = textures.Alpha(textures.dir / png);
        if (alpha.cut || alpha.partial) AppendLine(out, "map_d " + png);
      }
    }
    out += "d ";
    AppendFloat(out, material.A);
    out += kEol;
    AppendLine(out, "Ns 0");
    AppendLine(out, "illum 1");
  }
  return out;
}

// --- 4. Names ---

std::string MaterialName(const ObjMaterial& material, int32_t SheetSet) {
  return "MI_" + TextureCache::GetTextureID(material.ID, SheetSet) + "_" + ChannelText(material.A) +
         ChannelText(material.R) + ChannelText(material.G) + ChannelText(material.B);
}

// --- 5. Numbers ---

std::string FormatFloat(float value) {
  std::string text;
  AppendFloat(text, value);
  return text;
}

void AppendFloat(std::string& out, float value) {
  if (value == 0.0f) {  // -0 too
    out += '0';
    return;
  }
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    return;
  }
  char buffer[32];
  // Most coordinates of a model are whole numbers: below 10^7 %.7G prints them as integers.
  if (std::fabs(value) < 1e7f && value == std::trunc(value)) {
    const auto whole = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(value));
    out.append(buffer, whole.ptr);
    return;
  }
  // to_chars never consults the locale; its general format with precision 7 is %.7G apart from
  // the case of the E.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
  for (char* c = buffer; c != result.ptr; ++c)
    if (*c == 'e') *c = 'E';
  out.append(buffer, result.ptr);
}

}  // namespace modOBJ
