#pragma once
// The OBJ/MTL writer: one export object at a time, written whole or not at all.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "export/pools.h"

namespace TextureCache {
class PngBatch;
}
namespace facetry::files {
class CommitBatch;
}

namespace modOBJ {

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
  // PNGs cut for the object and not yet in place: EndObject puts them in place before the MTL
  // looks for them; AbandonObject removes them. None: every PNG is in place when written.
  TextureCache::PngBatch* pngs = nullptr;
  // The run's batch: EndObject stages each object's files (and its PNGs) in it, and the batch
  // makes them durable many objects at a time. None: each object is committed on its own.
  facetry::files::CommitBatch* batch = nullptr;
};

// Opens an export object: empties the pools. Nothing is written until EndObject.
void BeginObject(Exporter& exporter);
// Writes obj_<GameName>_<address>.obj and .mtl, and/or .glb, as the exporter's format asks, each
// whole (temporary files renamed into place); when no polygon was added, removes any files of
// those names instead. Throws DataError(WriteFailed), or DataError(BadData) for a texture PNG
// the .glb (or a portable MTL) needs to read and cannot.
void EndObject(Exporter& exporter, int32_t address);
// Drops the open object without writing anything (an object abandoned by an error).
void AbandonObject(Exporter& exporter);
// Whether the texture file `file` is there for the objects being written: in the folder, or
// staged in the exporter's batch (and not staged for removal).
bool TextureFileThere(const Exporter& exporter, const std::filesystem::path& file);
// Where the bytes of that file can be read now: its temporary file while the batch stages it.
std::filesystem::path TextureFileBytes(const Exporter& exporter, const std::filesystem::path& file);

// The file names of an object, without folder.
// obj_<game>_<address><type>, the name of an object's file of `type` (".obj", ".mtl", ".glb").
std::string ObjectFileName(const std::string& GameName, int32_t address, std::string_view type);
std::string ObjFileName(const std::string& GameName, int32_t address);
std::string MtlFileName(const std::string& GameName, int32_t address);
// The address as 8 upper-case hexadecimal digits, two's complement when negative.
std::string AddressText(int32_t address);
// "MI_<texture name>_AARRGGBB", the channels as the bytes they came from.
std::string MaterialName(const ObjMaterial& material, int32_t SheetSet);
// The names EndObject writes under the exporter's format, in the order obj, mtl, glb.
std::vector<std::string> ObjectFileNames(const Exporter& exporter, int32_t address);
// "obj", "gltf" or "both"; false for any other text.
bool ParseExportFormat(const std::string& text, ExportFormat& format);

// A 32-bit float with at most seven significant digits, E notation outside exponents -4..6,
// "." as separator whatever the locale, negative zero as 0.
std::string FormatFloat(float value);
// Appends the same text to `out` (the writer's hot path).
void AppendFloat(std::string& out, float value);

}  // namespace modOBJ
