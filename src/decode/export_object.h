#pragma once
// The frame both decoders put around one export object: open it, let the decoder fill it through
// the sink, write it; on a fault, leave nothing of it and say where the decoder was.
#include <cstdint>
#include <functional>

namespace modOBJ {
struct Exporter;
}
namespace Render {
struct PolygonSink;
}

namespace TGP {

// Where a decoder is, for messages: "Model 2 object 0x0283FBB4, polygon 3".
struct ObjectPlace {
  const char* model = "";  // "Model 2"
  int32_t address = 0;     // the object being decoded
  int32_t polygon = 0;     // 1-based number of the polygon being collected; 0 before it
};

// Opens the export object of `place.address` and its object in the sink's scene, hands the sink its
// pools while `decode` runs, and writes the object (modOBJ::EndObject). When `decode` throws, the
// object is abandoned (no OBJ or MTL of it is written, its triangles leave the buckets) and `reset`
// makes the decoder ready for a further object; a DataError of bad or missing input is thrown again
// with the place before its message and in its fields, a failed write as it is.
void ExportObject(Render::PolygonSink& sink, modOBJ::Exporter& exporter, const ObjectPlace& place,
                  const std::function<void()>& decode, const std::function<void()>& reset);

}  // namespace TGP
