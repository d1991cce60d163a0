/*
 * Turns one object's share of the render buckets into a script line that calls catalogObject with
 * a JSON-like argument. ObjectScript walks the object's spans, appends each one's vertices as
 * Base64 straight into the output, and gathers the textures they use in a second string that is
 * joined on at the end. PNG texts are kept in the caller's TextureUrls, so they carry over from
 * one object to the next as long as the same one is passed in.
 */
#include "jobs/catalog_view.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "codec/png.h"
#include "render/view.h"

namespace facetry::app {

namespace {

// Appends the Base64 text of `bytes` to `text`.
void AppendBase64(std::string& text, std::span<const uint8_t> bytes) {
  static const char* const kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Writing starts at the old end of `text`, and the resize comes before data() is taken, because
  // growing the string may move its buffer. Four bytes give (4 + 2) / 3 * 4 = 8 characters.
  size_t o = text.size(), i = 0;
  text.resize(o + (bytes.size() + 2) / 3 * 4, '=');
  char* const out = text.data();
  for (; i + 2 < bytes.size(); i += 3, o += 4) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out[o] = kDigits[n >> 18];
    out[o + 1] = kDigits[n >> 12 & 63];
    out[o + 2] = kDigits[n >> 6 & 63];
    out[o + 3] = kDigits[n & 63];
  }
  if (i < bytes.size()) {  // one or two bytes left: the rest stays '='
    const size_t left = bytes.size() - i;
    // The missing low bytes count as zero: a lone 0x4D gives 0x4D0000, digits 19 and 16, so
    // "TQ==".
    const uint32_t n = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0);
    out[o] = kDigits[n >> 18];
    out[o + 1] = kDigits[n >> 12 & 63];
    if (left > 1) out[o + 2] = kDigits[n >> 6 & 63];
  }
}

std::string Base64(std::span<const uint8_t> bytes) {
  std::string text;
  AppendBase64(text, bytes);
  return text;
}

// The shortest text that reads back as the same float; a non-finite one as 0.
std::string Number(float value) {
  // to_chars would write inf or nan, which the script cannot read as number literals.
  if (!std::isfinite(value)) return "0";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Triple(const glm::vec3& v) {
  return "[" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z) + "]";
}

void Put32(std::vector<uint8_t>& out, uint32_t word) {
  // Low byte first whatever the host's order: 0x11223344 goes out as 44 33 22 11.
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(word >> (8 * k)));
}

void PutFloat(std::vector<uint8_t>& out, float value) {
  uint32_t word = 0;
  // Copies the bit pattern; a cast would convert the value instead.
  std::memcpy(&word, &value, sizeof word);
  Put32(out, word);
}

// Appends the span's vertices, as Base64 of their little-endian bytes, to `text`.
void AppendVertices(std::string& text, const std::vector<Render::Vertex>& bucket,
                    const Render::SceneObject::Span& span) {
  // Both ends are clamped to the bucket, so end is never below first and the subtraction below
  // cannot wrap. In a bucket of 10, first 8 and count 6 give vertices 8 and 9; a negative count
  // gives none.
  const size_t first = std::min(size_t(std::max(span.first, 0)), bucket.size());
  const size_t end = std::min(first + size_t(std::max(span.count, 0)), bucket.size());
  if (std::endian::native == std::endian::little) {
    // The vertex is its own layout: floats and the colour word, little-endian, nothing between.
    const auto* from = reinterpret_cast<const uint8_t*>(bucket.data() + first);
    AppendBase64(text, {from, (end - first) * sizeof(Render::Vertex)});
  } else {
    // The fields go out one by one in the order x, y, z, colour, u, v, which has to match the
    // bytes the branch above copies whole.
    std::vector<uint8_t> bytes;
    bytes.reserve((end - first) * sizeof(Render::Vertex));
    for (size_t i = first; i < end; ++i) {
      const Render::Vertex& v = bucket[i];
      for (const float f : {v.x, v.y, v.z}) PutFloat(bytes, f);
      Put32(bytes, v.colour);
      PutFloat(bytes, v.u);
      PutFloat(bytes, v.v);
    }
    AppendBase64(text, bytes);
  }
}

// A8R8G8B8 texels as an RGBA PNG data URL.
std::string TextureUrl(const TextureCache::TextureImage& image) {
  // The shifts pick red, green, blue, then alpha: 0x80FF4020 becomes FF 40 20 80.
  std::vector<uint8_t> rgba;
  rgba.reserve(image.texels.size() * 4);
  for (const uint32_t t : image.texels)
    for (const int shift : {16, 8, 0, 24}) rgba.push_back(uint8_t(t >> shift));
  const std::vector<uint8_t> png =
      facetry::png::EncodeRgba(uint32_t(image.Width), uint32_t(image.Height), rgba);
  return "data:image/png;base64," + Base64(png);
}

}  // namespace

std::string ObjectScript(const std::string& stem, const Render::Buckets& buckets,
                         const TextureCache::Cache& textures, const Render::SceneObject& object,
                         const Render::Camera& camera, const glm::vec3& centre, TextureUrls& urls) {
  std::string out =
      "catalogObject(\"" + stem + "\", {\"camera\": {\"yaw\": " + Number(camera.CameraYaw) +
      ", \"pitch\": " + Number(camera.CameraPitch) + ", \"eye\": " + Triple(camera.CameraPosition) +
      ", \"centre\": " + Triple(centre) + ", \"fov\": " + Number(Render::kFieldOfView) +
      ", \"near\": " + Number(Render::kNearPlane) + ", \"far\": " + Number(Render::kFarPlane) +
      "},\n\"spans\": [";
  // Numbers this object's textures from 0 in order of first use. A slot's number is its position
  // in `list`, so both must grow together.
  std::map<Render::TextureSlot, int> textureIndex;
  std::string list;
  bool first = true;
  for (const Render::SceneObject::Span& span : object.spans) {
    const auto slot = size_t(span.slot);
    // SlotOpaque and SlotRetextures are read at this same index, so they must be at least as long
    // as SlotVertices.
    if (slot >= buckets.SlotVertices.size()) continue;
    // Stays -1 for slot 0, a slot beyond the cache, or a texture that is not Whole().
    int texture = -1;
    if (slot > 0 && slot < textures.Textures.size() && textures.Textures[slot].Whole()) {
      const auto [it, added] = textureIndex.emplace(span.slot, int(textureIndex.size()));
      if (added) {
        const uint32_t retextures = buckets.SlotRetextures[slot];
        // An entry already there is left as it is; the PNG is encoded again only when the slot's
        // count has moved on, say from 2 to 3. A new entry starts with the current count, so
        // `made` is what gets its text filled.
        auto [url, made] = urls.bySlot.try_emplace(span.slot, TextureUrls::Url{retextures, ""});
        if (made || url->second.retextures != retextures)
          url->second = {retextures, TextureUrl(textures.Textures[slot])};
        list += (list.empty() ? "\n\"" : ",\n\"") + url->second.text + "\"";
      }
      texture = it->second;
    }
    // Skipped spans write nothing, so the comma depends on what was written and not on the loop's
    // position.
    out += first ? "\n" : ",\n";
    out += "{\"o\": ";
    out += buckets.SlotOpaque[slot] ? "1" : "0";
    out += ", \"t\": " + std::to_string(texture) + ", \"v\": \"";
    AppendVertices(out, buckets.SlotVertices[slot], span);
    out += "\"}";
    first = false;
  }
  // The textures come last because their list is complete only after every span has been seen.
  out += "],\n\"textures\": [" + list + "]});\n";
  return out;
}

}  // namespace facetry::app
