/*
 * Finds the objects in the Tgp2Data image and prints them as text or JSON. ScanSession does the
 * search for both ScanAddresses, which hands back bare addresses, and RunScan, which runs as a
 * command through RunCommand. The session must have its images loaded before a scan, and its
 * untextured flag settled, since that decides whether the texture sheets' sizes are read.
 */
#include <iostream>
#include <memory>
#include <optional>

#include "base/format.h"
#include "export/object_files.h"
#include "jobs/jobs.h"
#include "jobs/run.h"
#include "jobs/session.h"

namespace facetry::app {

namespace fs = std::filesystem;

TGP2::SheetSizes ReadSheetSizes(const fs::path& dir) {
  TGP2::SheetSizes sizes{};
  for (int index = 0; index < TextureCache::kSheetCount; ++index) {
    TextureCache::SheetSize size =
        TextureCache::InspectSheet(dir / TextureCache::SheetFileName(index));
    // A top-down BMP gives its height negative.
    size.height = size.height < 0 ? -size.height : size.height;
    sizes[size_t(index)] = size;
  }
  return sizes;
}

std::vector<TGP2::ScanFind> ScanSession(const Session& session) {
  // Without sheets a texture is only named, not cut: the rule of its rows alone is left.
  TGP2::SheetSizes absent;
  absent.fill(TextureCache::kAbsentSheet);
  return TGP2::ScanTgp2Objects(
      session.tgp2, session.untextured ? absent : ReadSheetSizes(session.folders.data), &std::cerr);
}

std::vector<int32_t> ScanAddresses(const Session& session) {
  std::vector<int32_t> addresses;
  for (const TGP2::ScanFind& find : ScanSession(session)) addresses.push_back(find.address);
  // The count goes to standard error, which keeps standard output free for the caller's own lines.
  std::cerr << "scan: " << Counted(int64_t(addresses.size()), "object", "objects")
            << " found in Tgp2Data\n";
  return addresses;
}

std::string FindLine(const TGP2::ScanFind& f) {
  auto point = [](const std::array<float, 3>& p) {
    return "(" + modOBJ::FormatFloat(p[0]) + ", " + modOBJ::FormatFloat(p[1]) + ", " +
           modOBJ::FormatFloat(p[2]) + ")";
  };
  // Three quads and one triangle give "4 polygons (3 quads, 1 triangle)": each count picks its own
  // singular or plural.
  const int32_t polygons = f.quads + f.triangles;
  return modOBJ::AddressText(f.address) + ": " + std::to_string(polygons) +
         (polygons == 1 ? " polygon (" : " polygons (") + std::to_string(f.quads) +
         (f.quads == 1 ? " quad, " : " quads, ") + std::to_string(f.triangles) +
         (f.triangles == 1 ? " triangle), " : " triangles), ") + std::to_string(f.textures) +
         (f.textures == 1 ? " texture" : " textures") + ", box " + point(f.min) + " to " +
         point(f.max);
}

void PrintFinds(const std::vector<TGP2::ScanFind>& finds, std::ostream& out) {
  for (const TGP2::ScanFind& find : finds) out << FindLine(find) << "\n";
  out << finds.size() << (finds.size() == 1 ? " object" : " objects") << " found in Tgp2Data\n";
}

void PrintFindsJson(const std::vector<TGP2::ScanFind>& finds, std::ostream& out) {
  auto point = [](const std::array<float, 3>& p) {
    return "[" + modOBJ::FormatFloat(p[0]) + ", " + modOBJ::FormatFloat(p[1]) + ", " +
           modOBJ::FormatFloat(p[2]) + "]";
  };
  out << "{\n  \"objects\": [";
  for (size_t i = 0; i < finds.size(); ++i) {
    const TGP2::ScanFind& f = finds[i];
    // The comma goes before every object but the first, so none trails the last one, which JSON
    // would reject.
    out << (i ? "," : "") << "\n    {\"address\": \"" << modOBJ::AddressText(f.address)
        << "\", \"quads\": " << f.quads << ", \"triangles\": " << f.triangles
        << ", \"textures\": " << f.textures << ", \"min\": " << point(f.min)
        << ", \"max\": " << point(f.max) << "}";
  }
  // With no finds the bracket closes on the same line, giving an empty array "[]".
  out << (finds.empty() ? "]" : "\n  ]") << "\n}\n";
}

int RunScan(const ScanOptions& options, std::ostream& out) {
  const std::optional<Folders> folders = ResolveFolders(options.folders, std::cerr);
  if (!folders) return 1;
  auto session = std::make_unique<Session>(*folders, &std::cerr);
  session->untextured = options.untextured;
  // The check fills the plan and the load uses it up. The steps hold references to these locals,
  // which is sound because RunCommand runs them before this function returns.
  TGP2_ROM::Tgp2Plan plan;
  Steps steps;
  // The check may itself turn the session untextured, when none of the game's own inputs are in
  // the data folder; the scan in the write step then follows that.
  steps.check = [&] { plan = CheckImages(*session, std::cerr); };
  steps.load = [&] { LoadImages(*session, plan, std::cerr); };
  steps.write = [&](ExportProgress&) {
    const std::vector<TGP2::ScanFind> finds = ScanSession(*session);
    if (options.json)
      PrintFindsJson(finds, out);
    else
      PrintFinds(finds, out);
    return 0;
  };
  // Standard output holds the finds alone: a script reads the JSON from it.
  steps.listWritten = false;
  // No Showing is passed, so no window opens and no line about a missing display is printed.
  return RunCommand(*folders, steps);
}

}  // namespace facetry::app
