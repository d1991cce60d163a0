#include "app/session.h"

#include "base/files.h"
#include "base/format.h"
#include "base/output_folder.h"

namespace facetry {

Session::Session(const std::filesystem::path& dataDir)
    : dir(dataDir),
      sheets{dataDir, {}},
      run(tgp2, dataDir, [this](const TextureCache::TextureRequest& request) {
        return TextureCache::CreateTexture(sheets, run.exporter.SheetSet, request);
      }) {}

void LoadImages(Session& session, std::ostream& log) {
  // Everything the start needs is checked before anything is written, so that a start that
  // stops for a missing file leaves the folder as it was.
  TGP2_ROM::Tgp2Plan plan = TGP2_ROM::CheckTgp2Images(session.dir, session.tgp2, log);
  for (ChipProblem& problem : TextureCache::CheckSheets(session.dir))
    plan.problems.push_back(std::move(problem));
  if (!plan.problems.empty()) TGP2_ROM::ThrowIncomplete(session.dir, plan.problems);
  files::RecoverFolder(session.dir, log);
  TGP_ROM::LoadTgpImages(session.dir, session.tgp, log);
  TGP2_ROM::FinishTgp2Images(session.dir, session.tgp2, plan, log);
}

ExportSummary ExportModel2(Session& session, const std::vector<int32_t>& addresses,
                           std::ostream& log) {
  session.run.exporter.GameName = "daytona";
  session.run.decoder.log = &log;
  ExportSummary summary;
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
