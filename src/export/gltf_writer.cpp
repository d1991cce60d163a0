// Sections: JSON text; textures (PNG bytes and what their alpha asks for); geometry (one
// primitive per material); the document; the container.
#include "export/gltf_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string_view>

#include "base/data_error.h"
#include "base/format.h"
#include "export/object_files.h"
#include "texture/texture_cache.h"

namespace modOBJ {
namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::Fault;

// glTF numbers for the fields below.
constexpr int kFloat = 5126, kUnsignedShort = 5123, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
constexpr int kNearest = 9728, kRepeat = 10497;
constexpr int kTriangles = 4;
// The device discards texels whose alpha is below TextureCache::kAlphaCut.
constexpr float kAlphaCutoff = TextureCache::kAlphaCut / 255.0f;

// --- JSON text ---

// The shortest text that reads back as the same float; glTF's floats are 32-bit.
void AppendNumber(std::string& out, float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendNumber(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// Appends `"key":` after a comma unless the object or array has just been opened.
void AppendKey(std::string& out, std::string_view key) {
  if (out.back() != '{' && out.back() != '[') out += ',';
  AppendString(out, key);
  out += ':';
}

void AppendSeparator(std::string& out) {
  if (out.back() != '[') out += ',';
}

// --- Textures ---

struct Texture {
  std::string name;          // "T_<texture name>"
  std::vector<uint8_t> png;  // the file's bytes, embedded as they are
  PngAlpha alpha;
};

// The textures of the object by texture name, each read once however many materials use it.
class TextureSet {
 public:
  TextureSet(const TextureFiles& files, int32_t SheetSet) : files_(files), SheetSet_(SheetSet) {}

  // The index of the material's texture, or -1 when it has none: untextured, or no PNG yet.
  int Find(const ObjMaterial& material) {
    if (material.ID == 0) return -1;
    const std::string name = "T_" + TextureCache::GetTextureID(material.ID, SheetSet_);
    const auto known = index_.find(name);
    if (known != index_.end()) return known->second;
    const fs::path file = files_.dir / (name + ".png");
    int index = -1;
    if (files_.There(file)) {
      Texture texture{name, files_.Bytes(file), {}};
      texture.alpha = files_.Alpha(file, texture.png);
      index = static_cast<int>(textures_.size());
      textures_.push_back(std::move(texture));
    }
    index_.emplace(name, index);
    return index;
  }
  const std::vector<Texture>& textures() const { return textures_; }

 private:
  const TextureFiles& files_;
  int32_t SheetSet_;
  std::map<std::string, int> index_;
  std::vector<Texture> textures_;
};

// --- Geometry ---

struct Primitive {
  int32_t material = 0;  // pool index
  int texture = -1;
  // TEXCOORD_0: a textured primitive, or one whose texture the export leaves out (untextured).
  bool uvs = false;
  std::vector<int32_t> vertexOf, uvOf;  // per local vertex: pool indices
  std::vector<uint32_t> indices;        // three per triangle, local vertices
};

// Gives each distinct (vertex, uv) pair of one primitive its local index. `stamp` marks which
// primitive a vertex's chain belongs to, so the per-vertex arrays are never cleared.
class CornerTable {
 public:
  explicit CornerTable(int32_t vertexCount)
      : stamp_(static_cast<size_t>(vertexCount) + 1, -1),
        head_(static_cast<size_t>(vertexCount) + 1) {}

  void Begin(Primitive& primitive, int32_t id) {
    primitive_ = &primitive;
    id_ = id;
    links_.clear();
  }

  uint32_t Local(int32_t vertex, int32_t uv) {
    int32_t link = stamp_[vertex] == id_ ? head_[vertex] : -1;
    for (; link >= 0; link = links_[link].next)
      if (links_[link].uv == uv) return links_[link].local;
    const auto local = static_cast<uint32_t>(primitive_->vertexOf.size());
    primitive_->vertexOf.push_back(vertex);
    primitive_->uvOf.push_back(uv);
    links_.push_back({uv, local, stamp_[vertex] == id_ ? head_[vertex] : -1});
    stamp_[vertex] = id_;
    head_[vertex] = static_cast<int32_t>(links_.size()) - 1;
    return local;
  }

 private:
  struct Link {
    int32_t uv;
    uint32_t local;
    int32_t next;
  };
  std::vector<int32_t> stamp_, head_;
  std::vector<Link> links_;
  Primitive* primitive_ = nullptr;
  int32_t id_ = -1;
};

bool Finite(const ObjVertex& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
bool Finite(const ObjUV& t) {
  return std::isfinite(t.u) && std::isfinite(t.v);
}

// The sink splits a quad 1 2 3 4 into the triangles 1 2 3 and 3 4 1, which the viewer draws
// where their corners run clockwise on its left-handed screen. Mirroring x keeps the picture
// but makes glTF's counter-clockwise front face the other side, so every triangle is written
// reversed: 3 2 1 and 1 4 3; a triangle face 1 2 3 as 3 2 1.
void AddFace(const Pools& pools, const ObjFace& face, bool uvs, CornerTable& corners,
             Primitive& primitive) {
  const int count = face.vertex[3] != 0 ? 4 : 3;
  for (int k = 0; k < count; ++k) {
    if (!Finite(pools.VertexPool[face.vertex[k]])) return;
    if (uvs && !Finite(pools.UVPool[face.uv[k]])) return;
  }
  std::array<uint32_t, 4> local{};
  for (int k = 0; k < count; ++k) local[k] = corners.Local(face.vertex[k], uvs ? face.uv[k] : 0);
  primitive.indices.insert(primitive.indices.end(), {local[2], local[1], local[0]});
  if (count == 4) primitive.indices.insert(primitive.indices.end(), {local[0], local[3], local[2]});
}

std::vector<Primitive> BuildPrimitives(const Pools& pools, TextureSet& textures, bool untextured) {
  std::vector<Primitive> primitives;
  CornerTable corners(pools.VertexCount());
  for (int32_t m = 1; m <= pools.MaterialCount(); ++m) {
    if (pools.FaceCount(m) <= 0) continue;
    Primitive primitive;
    primitive.material = m;
    primitive.texture = textures.Find(pools.MaterialPool[m]);
    primitive.uvs = primitive.texture >= 0 || (untextured && pools.MaterialPool[m].ID != 0);
    corners.Begin(primitive, m);
    for (const ObjFace& face : pools.FaceTable[m])
      AddFace(pools, face, primitive.uvs, corners, primitive);
    if (!primitive.indices.empty()) primitives.push_back(std::move(primitive));
  }
  return primitives;
}

// --- The document ---

// The boards' colours are display values; glTF's colour factors are linear.
float LinearFromDisplay(float value) {
  const float c = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The binary buffer and the JSON arrays that index into it, filled view by view.
class Document {
 public:
  std::string json;
  std::vector<uint8_t> bin;
  std::string views = "[", accessors = "[";  // closed by the caller

  // Appends a buffer view of `bytes` at a 4-byte boundary; returns its index.
  int AddView(const void* bytes, size_t size, int target) {
    bin.resize((bin.size() + 3) & ~size_t{3});
    const size_t offset = bin.size();
    bin.insert(bin.end(), static_cast<const uint8_t*>(bytes),
               static_cast<const uint8_t*>(bytes) + size);
    AppendSeparator(views);
    views += "{\"buffer\":0,\"byteOffset\":";
    AppendNumber(views, static_cast<int64_t>(offset));
    views += ",\"byteLength\":";
    AppendNumber(views, static_cast<int64_t>(size));
    if (target != 0) {
      views += ",\"target\":";
      AppendNumber(views, int64_t{target});
    }
    views += '}';
    return viewCount_++;
  }

  // Appends an accessor over view `view`; `bounds` is "" or ",\"min\":[..],\"max\":[..]".
  int AddAccessor(int view, int componentType, int64_t count, const char* type,
                  const std::string& bounds) {
    AppendSeparator(accessors);
    accessors += "{\"bufferView\":";
    AppendNumber(accessors, int64_t{view});
    accessors += ",\"componentType\":";
    AppendNumber(accessors, int64_t{componentType});
    accessors += ",\"count\":";
    AppendNumber(accessors, count);
    accessors += ",\"type\":\"";
    accessors += type;
    accessors += '"';
    accessors += bounds;
    accessors += '}';
    return accessorCount_++;
  }

 private:
  int viewCount_ = 0, accessorCount_ = 0;
};

// The attributes and indices of a primitive: POSITION (x mirrored, with min and max), TEXCOORD_0
// when it has UVs, and the indices, 16-bit unless a primitive has more vertices than they can name.
std::string AddGeometry(Document& doc, const Pools& pools, const Primitive& primitive) {
  const size_t count = primitive.vertexOf.size();
  std::vector<float> positions;
  positions.reserve(count * 3);
  std::array<float, 3> low{}, high{};
  low.fill(std::numeric_limits<float>::infinity());
  high.fill(-std::numeric_limits<float>::infinity());
  for (const int32_t v : primitive.vertexOf) {
    const ObjVertex& p = pools.VertexPool[v];
    // 0 - x rather than -x: a mirrored 0 stays +0.
    const std::array<float, 3> xyz = {0.0f - p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      positions.push_back(xyz[k]);
      low[k] = std::min(low[k], xyz[k]);
      high[k] = std::max(high[k], xyz[k]);
    }
  }
  std::string bounds = ",\"min\":[";
  for (int k = 0; k < 3; ++k) {
    if (k) bounds += ',';
    AppendNumber(bounds, low[k]);
  }
  bounds += "],\"max\":[";
  for (int k = 0; k < 3; ++k) {
    if (k) bounds += ',';
    AppendNumber(bounds, high[k]);
  }
  bounds += ']';
  const int position =
      doc.AddAccessor(doc.AddView(positions.data(), positions.size() * sizeof(float), kArrayBuffer),
                      kFloat, static_cast<int64_t>(count), "VEC3", bounds);
  std::string attributes = "{\"POSITION\":" + std::to_string(position);

  if (primitive.uvs) {
    std::vector<float> uvs;
    uvs.reserve(count * 2);
    for (const int32_t t : primitive.uvOf) {
      uvs.push_back(pools.UVPool[t].u);
      uvs.push_back(pools.UVPool[t].v);
    }
    const int uv =
        doc.AddAccessor(doc.AddView(uvs.data(), uvs.size() * sizeof(float), kArrayBuffer), kFloat,
                        static_cast<int64_t>(count), "VEC2", "");
    attributes += ",\"TEXCOORD_0\":" + std::to_string(uv);
  }
  attributes += '}';

  // 16-bit indices may not hold 65535, their restart value, so they name at most 65535 vertices.
  int indices = 0;
  const auto indexCount = static_cast<int64_t>(primitive.indices.size());
  if (count <= 65535) {
    const std::vector<uint16_t> shorts(primitive.indices.begin(), primitive.indices.end());
    indices = doc.AddAccessor(doc.AddView(shorts.data(), shorts.size() * 2, kElementArrayBuffer),
                              kUnsignedShort, indexCount, "SCALAR", "");
  } else {
    indices = doc.AddAccessor(
        doc.AddView(primitive.indices.data(), primitive.indices.size() * 4, kElementArrayBuffer),
        kUnsignedInt, indexCount, "SCALAR", "");
  }
  return "\"attributes\":" + attributes + ",\"indices\":" + std::to_string(indices);
}

// Unlit, coloured by the material's channels; translucent materials blend, opaque ones whose
// texture has texels the device drops are masked at its alpha test, and textures with texels
// between the two blend too.
void AppendMaterial(std::string& out, const ObjMaterial& material, const std::string& name,
                    const Texture* texture, int textureIndex) {
  AppendSeparator(out);
  out += "{\"name\":";
  AppendString(out, name);
  out += ",\"pbrMetallicRoughness\":{\"baseColorFactor\":[";
  for (float channel : {material.R, material.G, material.B}) {
    AppendNumber(out, LinearFromDisplay(channel));
    out += ',';
  }
  AppendNumber(out, std::clamp(std::isnan(material.A) ? 0.0f : material.A, 0.0f, 1.0f));
  out += ']';
  if (texture) {
    out += ",\"baseColorTexture\":{\"index\":";
    AppendNumber(out, int64_t{textureIndex});
    out += '}';
  }
  // A reader without the unlit extension falls back to this: dull, not metal.
  out += ",\"metallicFactor\":0,\"roughnessFactor\":1}";
  const bool translucent = !(material.A >= 1.0f);
  if (translucent || (texture && texture->alpha.partial)) {
    out += ",\"alphaMode\":\"BLEND\"";
  } else if (texture && texture->alpha.cut) {
    out += ",\"alphaMode\":\"MASK\",\"alphaCutoff\":";
    AppendNumber(out, kAlphaCutoff);
  }
  out += ",\"extensions\":{\"KHR_materials_unlit\":{}}}";
}

void AppendLittle32(std::vector<uint8_t>& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

}  // namespace

std::optional<GlbDocument> BuildGlb(const Pools& pools, int32_t SheetSet, const std::string& name,
                                    const TextureFiles& files) {
  TextureSet textures(files, SheetSet);
  const std::vector<Primitive> primitives = BuildPrimitives(pools, textures, files.untextured);
  if (primitives.empty()) return std::nullopt;

  Document doc;
  std::string meshPrimitives = "[", materials = "[";
  for (size_t i = 0; i < primitives.size(); ++i) {
    const Primitive& primitive = primitives[i];
    AppendSeparator(meshPrimitives);
    meshPrimitives += '{' + AddGeometry(doc, pools, primitive) + ",\"material\":";
    AppendNumber(meshPrimitives, static_cast<int64_t>(i));
    meshPrimitives += ",\"mode\":";
    AppendNumber(meshPrimitives, int64_t{kTriangles});
    meshPrimitives += '}';
    const ObjMaterial& material = pools.MaterialPool[primitive.material];
    AppendMaterial(materials, material, MaterialName(material, SheetSet),
                   primitive.texture >= 0 ? &textures.textures()[primitive.texture] : nullptr,
                   primitive.texture);
  }
  meshPrimitives += ']';
  materials += ']';

  // One glTF texture per image, all sharing the one point-sampled, repeating sampler.
  std::string images = "[", gltfTextures = "[";
  for (size_t i = 0; i < textures.textures().size(); ++i) {
    const Texture& texture = textures.textures()[i];
    const int view = doc.AddView(texture.png.data(), texture.png.size(), 0);
    AppendSeparator(images);
    images += "{\"name\":";
    AppendString(images, texture.name);
    images += ",\"mimeType\":\"image/png\",\"bufferView\":";
    AppendNumber(images, int64_t{view});
    images += '}';
    AppendSeparator(gltfTextures);
    gltfTextures += "{\"sampler\":0,\"source\":";
    AppendNumber(gltfTextures, static_cast<int64_t>(i));
    gltfTextures += '}';
  }
  images += ']';
  gltfTextures += ']';
  doc.bin.resize((doc.bin.size() + 3) & ~size_t{3});

  std::string& json = doc.json;
  json = "{";
  AppendKey(json, "asset");
  json += "{\"version\":\"2.0\",\"generator\":\"Facetry " + facetry::VersionText() + "\"}";
  AppendKey(json, "extensionsUsed");
  json += "[\"KHR_materials_unlit\"]";
  AppendKey(json, "scene");
  json += "0";
  AppendKey(json, "scenes");
  json += "[{\"nodes\":[0]}]";
  AppendKey(json, "nodes");
  json += "[{\"name\":";
  AppendString(json, name);
  json += ",\"mesh\":0}]";
  AppendKey(json, "meshes");
  json += "[{\"name\":";
  AppendString(json, name);
  json += ",\"primitives\":" + meshPrimitives + "}]";
  AppendKey(json, "materials");
  json += materials;
  if (!textures.textures().empty()) {
    AppendKey(json, "textures");
    json += gltfTextures;
    AppendKey(json, "images");
    json += images;
    AppendKey(json, "samplers");
    json += "[{\"magFilter\":" + std::to_string(kNearest) +
            ",\"minFilter\":" + std::to_string(kNearest) + ",\"wrapS\":" + std::to_string(kRepeat) +
            ",\"wrapT\":" + std::to_string(kRepeat) + "}]";
  }
  AppendKey(json, "accessors");
  json += doc.accessors + "]";
  AppendKey(json, "bufferViews");
  json += doc.views + "]";
  AppendKey(json, "buffers");
  json += "[{\"byteLength\":";
  AppendNumber(json, static_cast<int64_t>(doc.bin.size()));
  json += "}]}";
  json.resize((json.size() + 3) & ~size_t{3}, ' ');
  return GlbDocument{std::move(doc.json), std::move(doc.bin)};
}

std::vector<uint8_t> GlbBytes(const GlbDocument& document, const fs::path& target) {
  const uint64_t total = 12 + 8 + uint64_t{document.json.size()} + 8 + document.bin.size();
  if (total > std::numeric_limits<uint32_t>::max())
    throw DataError(Fault::WriteFailed, "cannot write " + target.string() + ": " +
                                            std::to_string(total) +
                                            " bytes, more than a .glb can hold");
  std::vector<uint8_t> out;
  out.reserve(size_t(total));
  AppendLittle32(out, 0x46546C67);  // "glTF"
  AppendLittle32(out, 2);
  AppendLittle32(out, static_cast<uint32_t>(total));
  AppendLittle32(out, static_cast<uint32_t>(document.json.size()));
  AppendLittle32(out, 0x4E4F534A);  // "JSON"
  out.insert(out.end(), document.json.begin(), document.json.end());
  AppendLittle32(out, static_cast<uint32_t>(document.bin.size()));
  AppendLittle32(out, 0x004E4942);  // "BIN"
  out.insert(out.end(), document.bin.begin(), document.bin.end());
  return out;
}

}  // namespace modOBJ
