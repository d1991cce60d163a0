// The OBJ/MTL writer.
//
// Sections:
//   1. Text pieces   numbers, lines, colour channels
//   2. OBJ           positions, texture coordinates, groups of faces by material
//   3. MTL           one material per pool entry
//   4. Objects       material names, BeginObject, EndObject (OBJ/MTL and .glb), file names
//   5. Numbers       FormatFloat, AppendFloat
#include "export/obj_writer.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "base/data_error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/output_folder.h"
#include "base/version.h"
#include "export/gltf_writer.h"
#include "texture/extraction.h"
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

void AppendGroups(std::string& out, const Exporter& exporter) {
  const Pools& pools = exporter.pools;
  for (int32_t m = 1; m <= pools.MaterialCount(); ++m) {
    const int32_t count = pools.FaceCount(m);
    if (count <= 0) continue;
    out += "# we should have ";
    AppendInt(out, count);
    out += " faces";
    out += kEol;
    AppendLine(out, "g G" + facetry::HexDigits(static_cast<uint32_t>(m), 8));
    AppendLine(out, "usemtl " + MaterialName(pools.MaterialPool[m], exporter.SheetSet));
    for (const ObjFace& face : pools.FaceTable[m]) AppendFace(out, face);
  }
}

std::string ObjText(const Exporter& exporter, int32_t address) {
  const Pools& pools = exporter.pools;
  size_t faces = 0;
  for (const auto& slot : pools.FaceTable) faces += slot.size();
  std::string out;
  out.reserve(256 + 40 * static_cast<size_t>(pools.VertexCount()) +
              28 * static_cast<size_t>(pools.UVCount()) + 48 * faces +
              96 * static_cast<size_t>(pools.MaterialCount()));
  AppendLine(out, HeaderLine());
  AppendLine(out, "mtllib " + MtlFileName(exporter.GameName, address));
  AppendLine(out, "o " + exporter.GameName + "_" + AddressText(address));
  AppendPositions(out, pools);
  AppendLine(out, "s off");
  AppendGroups(out, exporter);
  return out;
}

// --- 3. MTL ---

void AppendColourLine(std::string& out, std::string_view key, const ObjMaterial& material) {
  out += key;
  for (float channel : {material.R, material.G, material.B}) {
    out += ' ';
    AppendFloat(out, channel);
  }
  out += kEol;
}

// Whether a texture PNG has texels that are not opaque, each PNG read once per MTL.
class Transparency {
 public:
  explicit Transparency(const Exporter& exporter) : exporter_(exporter) {}
  bool operator()(const std::string& png) {
    const auto known = known_.find(png);
    if (known != known_.end()) return known->second;
    const fs::path file = exporter_.dir / png;
    const PngAlpha alpha = ReadPngAlpha(
        facetry::files::ReadRegularFile(TextureFileBytes(exporter_, file),
                                        TextureCache::kMostTexturePngBytes, "the texture"),
        file);
    return known_[png] = alpha.cut || alpha.partial;
  }

 private:
  const Exporter& exporter_;
  std::map<std::string, bool> known_;
};

std::string MtlText(const Exporter& exporter) {
  const Pools& pools = exporter.pools;
  std::optional<fs::path> folder;  // made when first needed: most materials name no texture
  Transparency transparent(exporter);
  std::string out;
  AppendLine(out, HeaderLine());
  for (int32_t i = 1; i <= pools.MaterialCount(); ++i) {
    const ObjMaterial& material = pools.MaterialPool[i];
    AppendLine(out, "newmtl " + MaterialName(material, exporter.SheetSet));
    AppendColourLine(out, "Kd", material);
    if (!exporter.portable) AppendColourLine(out, "Ke", material);
    // Only a texture whose PNG is there by now is referenced: by its absolute path, or portably
    // by its name, which readers look for beside the MTL.
    const std::string png = TextureCache::TextureFileName(material.ID, exporter.SheetSet);
    if (TextureFileThere(exporter, exporter.dir / png)) {
      if (!exporter.portable && !folder) folder = fs::absolute(exporter.dir).lexically_normal();
      AppendLine(out, "map_Kd " + (exporter.portable ? png : (*folder / png).string()));
      // Readers take a texture's alpha only from map_d; without it keyed texels show black.
      if (exporter.portable && transparent(png)) AppendLine(out, "map_d " + png);
    }
    out += "d ";
    AppendFloat(out, material.A);
    out += kEol;
    AppendLine(out, "Ns 0");
    AppendLine(out, "illum 1");
  }
  return out;
}

}  // namespace

// --- 4. Objects ---

std::string AddressText(int32_t address) {
  return facetry::HexDigits(static_cast<uint32_t>(address), 8);
}

std::string MaterialName(const ObjMaterial& material, int32_t SheetSet) {
  return "MI_" + TextureCache::GetTextureID(material.ID, SheetSet) + "_" + ChannelText(material.A) +
         ChannelText(material.R) + ChannelText(material.G) + ChannelText(material.B);
}

void BeginObject(Exporter& exporter) {
  ResetPools(exporter.pools);
  exporter.open = true;
}

bool TextureFileThere(const Exporter& exporter, const fs::path& file) {
  return exporter.batch ? exporter.batch->Exists(file) : facetry::files::Exists(file);
}

fs::path TextureFileBytes(const Exporter& exporter, const fs::path& file) {
  return exporter.batch ? exporter.batch->Readable(file) : file;
}

namespace {

// Removes the object's earlier file `name`, if one may be there: a walk passes thousands of
// empty objects, and asking the batch's listing costs less than building each path.
void RemoveEarlier(const Exporter& exporter, facetry::files::FileGroup& group,
                   const std::string& name) {
  if (!exporter.batch || exporter.batch->MayExist(exporter.dir, name))
    group.Remove(exporter.dir / name);
}

// Writes `text` as the object's file `name`, or leaves the file there when it already holds
// exactly that text: a repeated run rewrites only what changed.
void WriteText(const Exporter& exporter, facetry::files::FileGroup& group, const std::string& name,
               const std::string& text) {
  const bool same =
      exporter.batch ? exporter.batch->Unchanged(exporter.dir, name, text)
                     : facetry::files::HoldsExactly(
                           exporter.dir / name,
                           std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (same)
    group.Keep(exporter.dir / name);
  else
    group.Add(exporter.dir / name).Write(text);
}

}  // namespace

void EndObject(Exporter& exporter, int32_t address) {
  exporter.open = false;
  if (exporter.pngs) exporter.pngs->Commit(exporter.batch);
  const bool obj = exporter.format != ExportFormat::gltf;
  const bool glb = exporter.format != ExportFormat::obj;
  const bool empty = exporter.pools.VertexCount() == 0;
  std::optional<GlbDocument> document;
  if (glb && !empty) document = BuildGlb(exporter, address);
  // The files replace (or, for an object without faces, leave) earlier ones as one unit: a
  // reader never finds an OBJ whose materials its MTL does not define.
  facetry::files::FileGroup group;
  if (obj && empty) {
    RemoveEarlier(exporter, group, ObjFileName(exporter.GameName, address));
    RemoveEarlier(exporter, group, MtlFileName(exporter.GameName, address));
  } else if (obj) {
    WriteText(exporter, group, ObjFileName(exporter.GameName, address), ObjText(exporter, address));
    WriteText(exporter, group, MtlFileName(exporter.GameName, address), MtlText(exporter));
  }
  if (document)
    WriteGlb(group.Add(exporter.dir / GlbFileName(exporter.GameName, address)), *document);
  else if (glb)  // no object, or no face glTF can hold
    RemoveEarlier(exporter, group, GlbFileName(exporter.GameName, address));
  if (exporter.batch)
    exporter.batch->Add(group);
  else
    group.Commit();
}

void AbandonObject(Exporter& exporter) {
  if (exporter.pngs) exporter.pngs->Discard();
  ResetPools(exporter.pools);
  exporter.open = false;
}

std::string ObjectFileName(const std::string& GameName, int32_t address, std::string_view type) {
  std::string name;
  name.reserve(4 + GameName.size() + 1 + 8 + type.size());
  name += "obj_";
  name += GameName;
  name += '_';
  name += AddressText(address);
  name += type;
  return name;
}

std::string ObjFileName(const std::string& GameName, int32_t address) {
  return ObjectFileName(GameName, address, ".obj");
}

std::string MtlFileName(const std::string& GameName, int32_t address) {
  return ObjectFileName(GameName, address, ".mtl");
}

std::vector<std::string> ObjectFileNames(const Exporter& exporter, int32_t address) {
  std::vector<std::string> names;
  if (exporter.format != ExportFormat::gltf) {
    names.push_back(ObjFileName(exporter.GameName, address));
    names.push_back(MtlFileName(exporter.GameName, address));
  }
  if (exporter.format != ExportFormat::obj)
    names.push_back(GlbFileName(exporter.GameName, address));
  return names;
}

bool ParseExportFormat(const std::string& text, ExportFormat& format) {
  if (text == "obj")
    format = ExportFormat::obj;
  else if (text == "gltf")
    format = ExportFormat::gltf;
  else if (text == "both")
    format = ExportFormat::both;
  else
    return false;
  return true;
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
