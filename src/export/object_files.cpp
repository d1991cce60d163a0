// Sections: 1. writing the files (left as they are when unchanged)  2. objects  3. names.
#include "export/object_files.h"

#include <algorithm>
#include <optional>
#include <span>

#include "base/format.h"
#include "commit/output_folder.h"
#include "export/gltf_writer.h"
#include "sys/files.h"
#include "texture/extraction.h"

namespace modOBJ {
namespace {

// --- 1. Writing the files ---

// Removes the object's earlier file `name`, if one may be there: a walk passes thousands of
// empty objects, and asking the batch's listing costs less than building each path.
void RemoveEarlier(const Exporter& exporter, facetry::files::FileGroup& group,
                   const std::string& name) {
  if (!exporter.batch || exporter.batch->MayExist(exporter.dir, name))
    group.Remove(exporter.dir / name);
}

// Writes `bytes` as the object's file `name`, or leaves the file there when it already holds
// exactly them: a repeated run rewrites only what changed.
void WriteFile(const Exporter& exporter, facetry::files::FileGroup& group, const std::string& name,
               std::string_view bytes) {
  const bool same =
      exporter.batch ? exporter.batch->Unchanged(exporter.dir, name, bytes)
                     : facetry::files::HoldsExactly(
                           exporter.dir / name,
                           std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (same)
    group.Keep(exporter.dir / name, bytes);
  else
    group.Add(exporter.dir / name).Write(bytes);
}

std::string ObjectName(const Exporter& exporter, int32_t address) {
  return exporter.GameName + "_" + AddressText(address);
}

}  // namespace

// --- 2. Objects ---

void BeginObject(Exporter& exporter) {
  ResetPools(exporter.pools);
  exporter.open = true;
}

TextureFiles TexturesOf(Exporter& exporter) {
  return {exporter.dir, exporter.pngs, exporter.batch, exporter.alphas, exporter.untextured};
}

void EndObject(Exporter& exporter, int32_t address) {
  exporter.open = false;
  if (exporter.pngs) exporter.pngs->Commit(exporter.batch);
  const bool obj = exporter.format != ExportFormat::gltf;
  const bool glb = exporter.format != ExportFormat::obj;
  const bool empty = exporter.pools.VertexCount() == 0;
  const TextureFiles textures = TexturesOf(exporter);
  std::optional<std::vector<uint8_t>> glbBytes;
  const std::string glbName = GlbFileName(exporter.GameName, address);
  if (glb && !empty)
    if (const std::optional<GlbDocument> document =
            BuildGlb(exporter.pools, exporter.SheetSet, ObjectName(exporter, address), textures))
      glbBytes = GlbBytes(*document, exporter.dir / glbName);
  // The files replace (or, for an object without faces, leave) earlier ones as one unit: a
  // reader never finds an OBJ whose materials its MTL does not define.
  facetry::files::FileGroup group(IsExportName);
  const std::string objName = ObjFileName(exporter.GameName, address);
  const std::string mtlName = MtlFileName(exporter.GameName, address);
  if (obj && empty) {
    RemoveEarlier(exporter, group, objName);
    RemoveEarlier(exporter, group, mtlName);
  } else if (obj) {
    WriteFile(exporter, group, objName,
              ObjText(exporter.pools, exporter.SheetSet, mtlName, ObjectName(exporter, address)));
    WriteFile(exporter, group, mtlName,
              MtlText(exporter.pools, exporter.SheetSet, exporter.portable, textures));
  }
  if (glbBytes)
    WriteFile(exporter, group, glbName,
              std::string_view(reinterpret_cast<const char*>(glbBytes->data()), glbBytes->size()));
  else if (glb)  // no object, or no face glTF can hold
    RemoveEarlier(exporter, group, glbName);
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

// --- 3. Names ---

std::string AddressText(int32_t address) {
  return facetry::HexDigits(static_cast<uint32_t>(address), 8);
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

std::string GlbFileName(const std::string& GameName, int32_t address) {
  return ObjectFileName(GameName, address, ".glb");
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

bool IsExportName(std::string_view name) {
  using facetry::IsUpperHex;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, dot), type = name.substr(dot);
  // obj_<game>_<8 digits>.obj, .mtl or .glb
  if ((type == ".obj" || type == ".mtl" || type == ".glb") && stem.starts_with("obj_") &&
      stem.size() > 4 + 1 + 9 && stem[stem.size() - 9] == '_') {
    const std::string_view game = stem.substr(4, stem.size() - 4 - 9);
    return IsUpperHex(stem.substr(stem.size() - 8), 8, 8) &&
           std::all_of(game.begin(), game.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  }
  // T_<8 digits>.png, or T_<sheet set>-<8 digits>.png for the textures kept once per set
  if (type == ".png" && stem.starts_with("T_")) {
    const std::string_view id = stem.substr(2);
    const size_t dash = id.find('-');
    if (dash == std::string_view::npos) return IsUpperHex(id, 8, 8);
    const std::string_view set = id.substr(0, dash);
    return !set.empty() && set.size() <= 10 &&
           std::all_of(set.begin(), set.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           IsUpperHex(id.substr(dash + 1), 8, 8);
  }
  return false;
}

}  // namespace modOBJ
