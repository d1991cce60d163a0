#pragma once
// An export object's files: the Exporter that collects one object at a time, the names of its
// files, and their writing (the OBJ/MTL pair and the .glb, whole or not at all, each left as it
// is when it already holds what would be written).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "export/pools.h"
#include "export/texture_files.h"

namespace TextureCache {
class PngBatch;
}
namespace facetry::files {
class CommitBatch;
}

namespace modOBJ {

// The names the export writes: object files (obj_<game>_<address>.obj, .mtl, .glb) and
// textures (T_<id>.png, T_<sheet set>-<id>.png), for the commits that put them in place.
bool IsExportName(std::string_view name);

// Which files EndObject writes for an object: the OBJ/MTL pair, the binary glTF, or both.
enum class ExportFormat { obj, gltf, both };

struct Exporter {
  std::filesystem::path dir;  // the output folder: files go here, map_Kd names it (not portably)
  std::string GameName;       // file name prefix, "daytona" after start-up
  int32_t SheetSet = 0;       // for the names of the sheet-set dependent textures
  Pools pools;
  bool open = false;  // between BeginObject and EndObject
  ExportFormat format = ExportFormat::obj;
  // MTL files as other programs read them: no Ke line (they show it as glow), map_Kd by the
  // PNG's bare name (the folder can move), and map_d naming the same PNG when it has texels that
  // are not opaque. False: the exact format.
  bool portable = false;
  // The models without their textures: materials keep the texture names (see TextureFiles).
  bool untextured = false;
  // PNGs cut for the object and not yet in place: EndObject puts them in place before the MTL
  // looks for them; AbandonObject removes them. None: every PNG is in place when written.
  TextureCache::PngBatch* pngs = nullptr;
  // The run's batch: EndObject stages each object's files (and its PNGs) in it, and the batch
  // makes them durable many objects at a time. None: each object is committed on its own.
  facetry::files::CommitBatch* batch = nullptr;
  // The alpha of the texture PNGs the run's objects have named so far.
  PngAlphas alphas = {};
};

// Opens an export object: empties the pools. Nothing is written until EndObject.
void BeginObject(Exporter& exporter);
// Writes obj_<GameName>_<address>.obj and .mtl, and/or .glb, as the exporter's format asks, each
// whole (temporary files renamed into place) unless the file already holds exactly its bytes;
// when no polygon was added, removes any files of those names instead. Throws
// DataError(WriteFailed), or DataError(BadData) for a texture PNG the .glb (or a portable MTL)
// needs to read and cannot.
void EndObject(Exporter& exporter, int32_t address);
// Drops the open object without writing anything (an object abandoned by an error).
void AbandonObject(Exporter& exporter);
// Where the exporter's texture PNGs are.
TextureFiles TexturesOf(Exporter& exporter);

// The file names of an object, without folder.
// obj_<game>_<address><type>, the name of an object's file of `type` (".obj", ".mtl", ".glb").
std::string ObjectFileName(const std::string& GameName, int32_t address, std::string_view type);
std::string ObjFileName(const std::string& GameName, int32_t address);
std::string MtlFileName(const std::string& GameName, int32_t address);
std::string GlbFileName(const std::string& GameName, int32_t address);
// The address as 8 upper-case hexadecimal digits, two's complement when negative.
std::string AddressText(int32_t address);
// The names EndObject writes under the exporter's format, in the order obj, mtl, glb.
std::vector<std::string> ObjectFileNames(const Exporter& exporter, int32_t address);
// "obj", "gltf" or "both"; false for any other text.
bool ParseExportFormat(const std::string& text, ExportFormat& format);

}  // namespace modOBJ

// The OBJ/MTL text of an export object.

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
