/*
 * Builds a session whose texture requests are answered from its own sheets, fills its Model 1 and
 * Model 2 images, then decodes the start-up object or the listed addresses into OBJ/MTL files and
 * sums up the result.
 */
#include "app/session.h"

#include "base/files.h"
#include "base/format.h"

namespace facetry {

Session::Session(const std::filesystem::path& dataDir)
    : dir(dataDir),
      sheets{dataDir, {}},
      run(tgp2, dataDir, [this](const TextureCache::TextureRequest& request) {
        // The lambda keeps this session's address, so the session must stay in place while run can
        // call it; SheetSet is read at each request, so later changes count.
        return TextureCache::CreateTexture(sheets, run.exporter.SheetSet, request);
      }) {}

void LoadImages(Session& session, std::ostream& log) {
  TGP_ROM::LoadTgpImages(session.dir, session.tgp, log);
  TGP2_ROM::LoadTgp2Images(session.dir, session.tgp2, log);
}

ExportSummary ExportModel2(Session& session, const std::vector<int32_t>& addresses,
                           std::ostream& log) {
  session.run.exporter.GameName = "daytona";
  ExportSummary summary;
  // The OBJ file's presence on disk, not a decoder result, decides whether an address enters
  // summary.objects.
  auto record = [&](int32_t address) {
    const std::string obj = modOBJ::ObjFileName(session.run.exporter.GameName, address);
    if (files::Exists(session.dir / obj)) {
      summary.objects.push_back(obj);
      log << "wrote " << obj << " and "
          << modOBJ::MtlFileName(session.run.exporter.GameName, address) << "\n";
    } else {
      log << "object " << Hex(static_cast<uint32_t>(address))
          << " has no polygons; nothing written\n";
    }
  };
  if (addresses.empty()) {
    TGP2::DoOneFrame_Model2(session.run.decoder, session.run.exporter);
    record(TGP2::kStartupObject);
  } else {
    // Set before decoding, because texture requests read it through the constructor's callback.
    session.run.exporter.SheetSet = 0;
    for (const int32_t address : addresses) {
      TGP2::DecodeTgp2Object(session.run.decoder, session.run.exporter, address);
      record(address);
    }
  }
  summary.polygons = session.run.decoder.Tgp2PolygonCount;
  summary.textures = session.run.textures.TextureCount;
  return summary;
}

}  // namespace facetry
