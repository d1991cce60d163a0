// Kept apart from the encoder so that fixtures which never replay need not link the sink.
#include "demo/model2_encoder.h"
#include "scene/sink.h"

namespace demo {

// Feeds the records that ExpectedDecode gives for a model, up to the limit, to a polygon sink in
// decode order, passing each texture request on before the polygon of the same record.
void ReplayPolygons(const EncodedModel& model, Render::PolygonSink& sink,
                    const std::function<void(const TextureCache::TextureRequest&)>& addTexture,
                    int32_t limit) {
  for (const DecodedRecord& record : ExpectedDecode(model, limit)) {
    // Comes before the emitted test, so a record that draws nothing still requests its texture; an
    // empty addTexture drops the requests.
    if (record.requestsTexture && addTexture) addTexture(record.request);
    if (!record.emitted) continue;
    const ExpectedPolygon& p = record.polygon;
    // Any count but 4 goes out as a triangle of corners 0 to 2.
    if (p.corners == 4)
      sink.cQuad(p.x[0], p.y[0], p.z[0], p.x[1], p.y[1], p.z[1], p.x[2], p.y[2], p.z[2], p.x[3],
                 p.y[3], p.z[3], p.R, p.G, p.B, p.A, p.u[0], p.V[0], p.u[1], p.V[1], p.u[2], p.V[2],
                 p.u[3], p.V[3], p.tx);
    else
      sink.cTri(p.x[0], p.y[0], p.z[0], p.x[1], p.y[1], p.z[1], p.x[2], p.y[2], p.z[2], p.R, p.G,
                p.B, p.A, p.u[0], p.V[0], p.u[1], p.V[1], p.u[2], p.V[2], p.tx);
  }
}

}  // namespace demo
