#include "decode/export_object.h"

#include <string>

#include "base/data_error.h"
#include "base/format.h"
#include "export/object_files.h"
#include "scene/sink.h"

namespace TGP {
namespace {

using facetry::DataError;

// Keeps the fault and adds which object and polygon were being decoded.
[[noreturn]] void RethrowWithPlace(const ObjectPlace& place, const DataError& e) {
  std::string text =
      std::string(place.model) + " object " + facetry::Hex(static_cast<uint32_t>(place.address));
  if (place.polygon > 0) text += ", polygon " + std::to_string(place.polygon);
  facetry::FaultPlace where = e.place();
  where.address = static_cast<uint32_t>(place.address);
  where.polygon = place.polygon;
  throw DataError(e.fault(), text + ": " + e.what(), std::move(where));
}

// The sink exports into the open object's pools exactly while the object is open.
struct OpenPools {
  Render::PolygonSink& sink;
  OpenPools(Render::PolygonSink& s, modOBJ::Pools& pools) : sink(s) { sink.pools = &pools; }
  ~OpenPools() { sink.pools = nullptr; }
  OpenPools(const OpenPools&) = delete;
  OpenPools& operator=(const OpenPools&) = delete;
};

}  // namespace

void ExportObject(Render::PolygonSink& sink, modOBJ::Exporter& exporter, const ObjectPlace& place,
                  const std::function<void()>& decode, const std::function<void()>& reset) {
  modOBJ::BeginObject(exporter);
  Render::BeginSceneObject(sink.buckets, place.address);
  try {
    OpenPools open(sink, exporter.pools);
    decode();
  } catch (const DataError& e) {
    modOBJ::AbandonObject(exporter);
    Render::AbandonSceneObject(sink.buckets);
    reset();
    // A file that cannot be written is no fault of the object: its message names the file.
    if (e.fault() == facetry::Fault::WriteFailed) throw;
    RethrowWithPlace(place, e);
  } catch (...) {
    modOBJ::AbandonObject(exporter);
    Render::AbandonSceneObject(sink.buckets);
    reset();
    throw;
  }
  Render::EndSceneObject(sink.buckets);
  modOBJ::EndObject(exporter, place.address);
}

}  // namespace TGP
