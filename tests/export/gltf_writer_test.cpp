// The .glb writer: the demo object read back with a third-party glTF loader and held against the
// OBJ of the same run, the Khronos validator on it, material cases, and the file's lifecycle.
#include "export/gltf_writer.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "export/object_files.h"
#include "scene/sink.h"
#include "test_support.h"
#include "texture/extraction.h"

namespace {

namespace fs = std::filesystem;
using namespace modOBJ;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

// The demo object's address, used for the objects built here as well. The file name below ends in
// the same eight hex digits.
constexpr int32_t kAddress = 0x0283FBB4;
const char* const kGlb = "obj_daytona_0283FBB4.glb";

// --- Reading a .glb back ---

tinygltf::Model LoadGlb(const fs::path& file) {
  // A function that returns a value can't use the fatal ASSERT macros, so a failed load is
  // recorded and the model goes back as it is. The .at() calls of the helpers below then throw on
  // what is missing. A loader warning fails the test too.
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error, warning;
  const bool loaded = loader.LoadBinaryFromFile(&model, &error, &warning, file.string());
  EXPECT_TRUE(loaded) << error;
  EXPECT_EQ(warning, "");
  return model;
}

// Follows accessor to view to buffer and adds both byte offsets. The pointer leads into the
// model's own storage, so it is valid only while the model lives, and callers read from it without
// a stride, which needs tightly packed values.
const uint8_t* AccessorBytes(const tinygltf::Model& model, int accessor) {
  const tinygltf::Accessor& a = model.accessors.at(accessor);
  const tinygltf::BufferView& view = model.bufferViews.at(a.bufferView);
  return model.buffers.at(view.buffer).data.data() + view.byteOffset + a.byteOffset;
}

std::vector<float> Floats(const tinygltf::Model& model, int accessor) {
  const tinygltf::Accessor& a = model.accessors.at(accessor);
  EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
  // Types other than VEC3 count as two floats each, so this fits positions and texture coordinates
  // but no scalar or four-part accessor.
  const size_t n = a.count * (a.type == TINYGLTF_TYPE_VEC3 ? 3 : 2);
  std::vector<float> values(n);
  std::memcpy(values.data(), AccessorBytes(model, accessor), n * sizeof(float));
  return values;
}

std::vector<uint32_t> Indices(const tinygltf::Model& model, int accessor) {
  const tinygltf::Accessor& a = model.accessors.at(accessor);
  const uint8_t* bytes = AccessorBytes(model, accessor);
  std::vector<uint32_t> indices(a.count);
  for (size_t i = 0; i < a.count; ++i) {
    // Widens 16-bit indices so that callers needn't care which width the writer picked. Any other
    // component type is read as 4 bytes.
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
      uint16_t index;
      std::memcpy(&index, bytes + 2 * i, 2);
      indices[i] = index;
    } else {
      std::memcpy(&indices[i], bytes + 4 * i, 4);
    }
  }
  return indices;
}

// Corners carry the file's own numbers, position in metres or not, with no scaling or mirroring
// undone here.
struct Corner {
  std::array<float, 3> position;
  std::array<float, 2> uv;
};
using Triangle = std::array<Corner, 3>;

// Every triangle of a primitive, corners in index order.
std::vector<Triangle> Triangles(const tinygltf::Model& model, const tinygltf::Primitive& p) {
  EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES);
  const std::vector<float> positions = Floats(model, p.attributes.at("POSITION"));
  std::vector<float> uvs;
  // Without texture coordinates the list stays empty and every corner keeps the zeros from its
  // initialisation. The comparison with the OBJ relies on that.
  if (p.attributes.contains("TEXCOORD_0")) uvs = Floats(model, p.attributes.at("TEXCOORD_0"));
  const std::vector<uint32_t> indices = Indices(model, p.indices);
  std::vector<Triangle> triangles;
  // Written as i + 2 < size, so an empty list doesn't underflow and one or two leftover indices
  // are ignored.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    Triangle t{};
    for (size_t k = 0; k < 3; ++k) {
      const size_t v = indices[i + k];
      // The checked access makes an index past the last vertex throw instead of reading foreign
      // memory.
      t[k].position = {positions.at(3 * v), positions.at(3 * v + 1), positions.at(3 * v + 2)};
      if (!uvs.empty()) t[k].uv = {uvs.at(2 * v), uvs.at(2 * v + 1)};
    }
    triangles.push_back(t);
  }
  return triangles;
}

// The cross product of two edges, not scaled to length 1. It points to the side from which the
// corners run counter-clockwise, glTF's front, and is exactly zero when two corners coincide.
std::array<float, 3> Normal(const Triangle& t) {
  const auto& a = t[0].position;
  const auto& b = t[1].position;
  const auto& c = t[2].position;
  const std::array<float, 3> e1 = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const std::array<float, 3> e2 = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
          e1[0] * e2[1] - e1[1] * e2[0]};
}

// --- The demo object, exported once as OBJ/MTL and .glb ---

class GltfDemoTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, since both program runs are shared by its tests. The demo
  // command has to come first: it fills the folder that the export then reads. The folder is
  // created before anything can fail, so the teardown has it to delete either way.
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    const auto written = RunFacetry({"demo", Dir().string()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const auto run = RunFacetry({"--dir", Dir().string(), "--no-window", "--format", "both"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The summary names every file written for the object.
    EXPECT_NE(run.standardOutput.find("obj_daytona_0283FBB4.obj + .mtl + .glb: "),
              std::string::npos)
        << run.standardOutput;
  }
  static void TearDownTestSuite() { delete folder_; }
  static const fs::path& Dir() { return folder_->path(); }
  // A pointer and not an object, so the folder's life runs from suite set-up to teardown and not
  // from program start to exit.
  static TempDir* folder_;
};
TempDir* GltfDemoTest::folder_ = nullptr;

// Runs the Khronos validator on a .glb; "" when it finds no error and no warning, else its report.
std::string ValidatorProblems(const fs::path& glb) {
  // The validator's path is a macro that the compiler joins with the literals around it. The
  // quotes keep a path with spaces in one piece, and 2>&1 sends error output into the same pipe so
  // that it ends up in the report.
  const std::string command = "node '" FACETRY_GLTF_VALIDATOR "' '" + glb.string() + "' 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "cannot run node";
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  // Closing the pipe waits for the process and yields its exit status. Both the status and the
  // text must agree: a run that ends normally without the line of zero counts still returns its
  // output as a problem.
  const int status = ::pclose(pipe);
  return status == 0 && output.find("0 errors, 0 warnings") != std::string::npos ? "" : output;
}

TEST_F(GltfDemoTest, KhronosValidatorReportsNoErrorsOrWarnings) {
  EXPECT_EQ(ValidatorProblems(Dir() / kGlb), "");
}

// The OBJ's faces by material name, each split into the triangles the viewer draws and wound
// as glTF's front faces, which are the OBJ's front faces too: a quad line (corners 4 3 2 1)
// gives 3 2 1 and 1 4 3, a triangle line (3 2 1) gives 3 2 1. Corners are the OBJ's texts with v
// negated back to the texture's own.
using TextTriangle = std::array<std::string, 3>;

// Reads the few OBJ keywords that matter here and skips other lines. Positions stay as the text
// found in the file, so the comparison is made on printed digits and needs no tolerance.
std::map<std::string, std::vector<TextTriangle>> ObjTriangles(const std::string& obj) {
  std::vector<std::string> v, vt;
  std::map<std::string, std::vector<TextTriangle>> faces;
  std::string material;
  std::istringstream lines(obj);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "v") {
      std::string x, y, z;
      words >> x >> y >> z;
      v.push_back(x + " " + y + " " + z);
    } else if (key == "vt") {
      std::string u, negatedV;
      words >> u >> negatedV;
      // Parsed, negated and printed again with FormatFloat, the same formatting that the .glb side
      // goes through later, so equal numbers give equal text.
      vt.push_back(u + " " + FormatFloat(-std::stof(negatedV)));
    } else if (key == "usemtl") {
      // The name holds for all faces that follow until the next usemtl line.
      words >> material;
    } else if (key == "f") {
      std::vector<std::string> corners;
      for (std::string corner; words >> corner;) {
        // A corner is written as position/uv with indices counted from 1, hence the two
        // subtractions. An index that does not exist makes .at() throw.
        const size_t slash = corner.find('/');
        corners.push_back(v.at(std::stoul(corner.substr(0, slash)) - 1) + " | " +
                          vt.at(std::stoul(corner.substr(slash + 1)) - 1));
      }
      auto& list = faces[material];
      // The line's corners 4 3 2 1 sit at positions 0 to 3. Positions 1, 2, 3 are therefore
      // corners 3 2 1, and positions 3, 0, 1 are corners 1 4 3.
      if (corners.size() == 4) {
        list.push_back({corners[1], corners[2], corners[3]});
        list.push_back({corners[3], corners[0], corners[1]});
      } else {
        list.push_back({corners[0], corners[1], corners[2]});
      }
    }
  }
  return faces;
}

// A triangle with its smallest corner first: the same triangle, the same winding.
TextTriangle Canonical(TextTriangle t) {
  // Rotating keeps the cyclic order: (b, c, a) becomes (a, b, c), while the reversed (c, b, a)
  // becomes (a, c, b). Sorting the corners would hide a flipped face.
  std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  return t;
}

TEST_F(GltfDemoTest, TrianglesAreTheObjFacesWithTheirWindingAndV) {
  const auto expected = ObjTriangles(ReadText(Dir() / "obj_daytona_0283FBB4.obj"));
  const tinygltf::Model model = LoadGlb(Dir() / kGlb);
  ASSERT_EQ(model.meshes.size(), 1u);
  EXPECT_EQ(model.meshes[0].name, "daytona_0283FBB4");
  // One primitive per OBJ material. Together with the name lookup in the loop this shows that no
  // material was left out of the file.
  ASSERT_EQ(model.meshes[0].primitives.size(), expected.size());
  for (const tinygltf::Primitive& p : model.meshes[0].primitives) {
    const std::string& name = model.materials.at(p.material).name;
    SCOPED_TRACE(name);
    ASSERT_TRUE(expected.contains(name));
    // Every demo material but the plain ones has its PNG, so only those lack uvs.
    const bool textured = p.attributes.contains("TEXCOORD_0");
    // The eight zeros in the name are the texture ID of untextured materials.
    EXPECT_EQ(textured, !name.starts_with("MI_00000000_"));
    std::vector<TextTriangle> got;
    for (const Triangle& t : Triangles(model, p)) {
      TextTriangle text;
      for (size_t k = 0; k < 3; ++k) {
        const Corner& c = t[k];
        // Builds the same layout as ObjTriangles, position, bar, uv, so that both sides can be
        // compared as strings.
        text[k] = FormatFloat(c.position[0]) + " " + FormatFloat(c.position[1]) + " " +
                  FormatFloat(c.position[2]) + " | " + FormatFloat(c.uv[0]) + " " +
                  FormatFloat(c.uv[1]);
      }
      got.push_back(Canonical(text));
    }
    // A copy, because the corners are edited below. For an untextured primitive the OBJ's uv is
    // replaced by the zeros that Triangles leaves in its place.
    std::vector<TextTriangle> want = expected.at(name);
    for (TextTriangle& t : want) {
      // An untextured primitive has no uvs to compare.
      if (!textured)
        for (std::string& corner : t) corner = corner.substr(0, corner.find(" | ")) + " | 0 0";
      t = Canonical(t);
    }
    // The lists are compared without sorting, so the triangles must also come in the order of the
    // OBJ's faces.
    EXPECT_EQ(got, want);
  }
}

TEST_F(GltfDemoTest, EveryFaceOfTheCarAndGroundFacesOutward) {
  const tinygltf::Model model = LoadGlb(Dir() / kGlb);
  std::vector<std::pair<std::string, Triangle>> ground, car;
  std::array<float, 3> low{}, high{};
  // Starting from infinities lets the first corner set both bounds, wherever the car stands.
  low.fill(std::numeric_limits<float>::infinity());
  high.fill(-std::numeric_limits<float>::infinity());
  for (const tinygltf::Primitive& p : model.meshes.at(0).primitives)
    for (const Triangle& t : Triangles(model, p)) {
      const std::string& name = model.materials.at(p.material).name;
      // The ground and the shadow lie at y = 0 and 0.02; the car starts at its wheels' hubs.
      if (std::all_of(t.begin(), t.end(), [](const Corner& c) { return c.position[1] < 0.05f; })) {
        // Ground triangles leave the loop here, before the bounds are updated; otherwise the wide
        // ground would pull the box's centre away from the car.
        ground.emplace_back(name, t);
        continue;
      }
      car.emplace_back(name, t);
      for (const Corner& c : t)
        for (int k = 0; k < 3; ++k) {
          low[k] = std::min(low[k], c.position[k]);
          high[k] = std::max(high[k], c.position[k]);
        }
    }
  // Both groups must have members. An empty one would make its loop pass unchecked, and an empty
  // car would leave the bounds infinite.
  ASSERT_FALSE(ground.empty());
  ASSERT_FALSE(car.empty());
  // Flat on the ground, a face looks outward when its normal points up, so the sign of y decides.
  for (const auto& [name, t] : ground) EXPECT_GT(Normal(t)[1], 0.0f) << name;
  const std::array<float, 3> centre = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2,
                                       (low[2] + high[2]) / 2};
  for (const auto& [name, t] : car) {
    // The normal is multiplied with the way from the box's centre to the triangle's middle; a
    // positive sum means the face looks away from the centre. This holds as long as the centre
    // lies behind every face, so a deep recess in the car's shape could break the test without a
    // winding error.
    const std::array<float, 3> n = Normal(t);
    if (n == std::array<float, 3>{0, 0, 0}) continue;  // a quad with two equal corners
    float outward = 0;
    for (int k = 0; k < 3; ++k)
      outward += n[k] * ((t[0].position[k] + t[1].position[k] + t[2].position[k]) / 3 - centre[k]);
    EXPECT_GT(outward, 0.0f) << name << " at " << t[0].position[0] << " " << t[0].position[1] << " "
                             << t[0].position[2];
  }
}

// The Model 1 path writes a .glb beside each OBJ/MTL pair with --format both; the objects are
// untextured, vertex-coloured quads.
TEST_F(GltfDemoTest, Model1ObjectsPassTheValidatorToo) {
  const auto run =
      RunFacetry({"model1", "--dir", Dir().string(), "--no-window", "--format", "both"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<fs::path> glbs;
  int objs = 0;
  for (const auto& entry : fs::directory_iterator(Dir())) {
    const std::string name = entry.path().filename().string();
    // The runs of the suite share this folder, so the prefix separates the Model 1 objects from
    // the files of the first export.
    if (!name.starts_with("obj_vr_")) continue;
    if (entry.path().extension() == ".glb") glbs.push_back(entry.path());
    objs += entry.path().extension() == ".obj";
  }
  ASSERT_FALSE(glbs.empty());
  // Equal counts show that no OBJ lacks its .glb.
  EXPECT_EQ(static_cast<int>(glbs.size()), objs);
  // A directory is listed in no fixed order. Sorting makes the first and last file, the two that
  // are validated, the same in each run.
  std::sort(glbs.begin(), glbs.end());
  for (const fs::path& glb : {glbs.front(), glbs.back()}) {
    SCOPED_TRACE(glb.filename().string());
    EXPECT_EQ(ValidatorProblems(glb), "");
    const tinygltf::Model model = LoadGlb(glb);
    ASSERT_EQ(model.meshes.size(), 1u);
    // The stem starts with obj_vr_, seven characters; what follows them is the object's own part
    // of the name.
    EXPECT_EQ(model.meshes[0].name, "vr_" + glb.stem().string().substr(7));
  }
}

// The .glb embeds its textures, so with no OBJ to name them no PNG file is written: the same
// bytes go into the .glb from memory.
TEST_F(GltfDemoTest, GltfAloneWritesNoObjNoPngAndAnUnknownFormatIsRefused) {
  // Takes the input files and folders but none of the earlier results, so whatever output is found
  // later must come from the run below.
  TempDir copy;
  for (const auto& entry : fs::directory_iterator(Dir()))
    if (entry.path().extension() != ".glb" && entry.path().extension() != ".obj" &&
        entry.path().extension() != ".mtl" && entry.path().extension() != ".png")
      fs::copy(entry.path(), copy / entry.path().filename().string(), fs::copy_options::recursive);
  const auto run = RunFacetry({"--dir", copy.path().string(), "--no-window", "--format", "gltf"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The .glb must be the same byte for byte whether or not an OBJ is written next to it.
  EXPECT_EQ(ReadText(copy / kGlb), ReadText(Dir() / kGlb));
  EXPECT_FALSE(fs::exists(copy / "obj_daytona_0283FBB4.obj"));
  EXPECT_FALSE(fs::exists(copy / "obj_daytona_0283FBB4.mtl"));
  for (const auto& entry : fs::directory_iterator(copy.path()))
    EXPECT_NE(entry.path().extension(), ".png") << entry.path();
  // The colon right after the name shows that the summary lists this file alone; with more files a
  // plus sign would stand between them, which is also checked below.
  EXPECT_NE(run.standardOutput.find(kGlb + std::string(": ")), std::string::npos)
      << run.standardOutput;
  EXPECT_EQ(run.standardOutput.find(".png"), std::string::npos) << run.standardOutput;
  EXPECT_EQ(run.standardOutput.find(" + "), std::string::npos) << run.standardOutput;
  // A wrong format has to end the program with an error that names the option, so that the user
  // can tell what to correct.
  const auto refused = RunFacetry({"--dir", copy.path().string(), "--format", "fbx"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.output.find("--format"), std::string::npos) << refused.output;
}

// --- Objects built in the test ---

class GltfWriterTest : public ::testing::Test {
 protected:
  // Every test starts with .glb output alone; those that need the OBJ as well change the format
  // before EndObject.
  GltfWriterTest() {
    exporter.dir = dir.path();
    exporter.GameName = "daytona";
    exporter.format = ExportFormat::gltf;
  }
  fs::path GlbPath() const { return dir / GlbFileName("daytona", kAddress); }
  // A unit quad at x0 in z = 0 with uv = position.
  void Quad(float x0, uint8_t grey, uint8_t A, int32_t tx) {
    // The corners run counter-clockwise seen from positive z. Because uv equals position, quads
    // further along x have u above 1, which is meaningful only with repeating textures.
    sink.cQuad(x0, 0, 0, x0 + 1, 0, 0, x0 + 1, 1, 0, x0, 1, 0, grey, grey, grey, A, x0, 0, x0 + 1,
               0, x0 + 1, 1, x0, 1, tx);
  }
  // T_<ID>.png of 2 x 2 texels, the last one with alpha `alpha`.
  void WriteTexture(int32_t ID, uint8_t alpha) {
    // Pixels are written with alpha in the top byte. Three texels are opaque, so this one alone
    // decides how the writer classes the texture. The value is widened before the shift to keep it
    // out of an int's sign bit.
    const uint32_t last = uint32_t{alpha} << 24 | 0x203040;
    TextureCache::WritePng(dir / ("T_" + TextureCache::GetTextureID(ID, 0) + ".png"),
                           {2, 2, {0xFF102030, 0xFF405060, 0xFF708090, last}});
  }
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    // Sorted so that tests can compare the folder with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  Exporter exporter;
  Render::Buckets buckets;
  TextureCache::Cache cache;
  // The sink refers to the buckets, the cache and the exporter's pools, so it must be declared
  // after them: members are built in this order and destroyed in reverse.
  Render::PolygonSink sink{buckets, cache, &exporter.pools};
};

struct MaterialCase {
  const char* what;
  int32_t ID;             // 0: untextured
  int texelAlpha;         // alpha of one texel of its PNG; -1: no PNG
  uint8_t grey, A;        // colour bytes
  const char* alphaMode;  // glTF's, "OPAQUE" when absent
  bool textured;
};
// Texel alpha 8 is the border: 0 and 7 give MASK, 8 gives BLEND and 255 OPAQUE. A polygon alpha of
// 128 gives BLEND whatever its texels hold. Each textured case has an ID of its own, so no two
// share a file, and the last one has no file and must fall back to an untextured material.
const MaterialCase kMaterialCases[] = {
    {"untextured", 0, -1, 128, 255, "OPAQUE", false},
    {"untextured translucent", 0, -1, 255, 128, "BLEND", false},
    {"opaque texels", 0x101, 255, 255, 255, "OPAQUE", true},
    {"texels the alpha test drops", 0x102, 7, 255, 255, "MASK", true},
    {"transparent texels", 0x103, 0, 255, 255, "MASK", true},
    {"texels the device blends", 0x104, 8, 255, 255, "BLEND", true},
    {"translucent with transparent texels", 0x105, 0, 255, 128, "BLEND", true},
    {"texture without its PNG", 0x106, -1, 255, 255, "OPAQUE", false},
};

// The sRGB curve turned into linear light, as glTF wants its colour factors: grey 128 becomes
// about 0.216, not 0.502.
float Linear(uint8_t byte) {
  const double c = byte / 255.0;
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

TEST_F(GltfWriterTest, UnlitMaterialsWithTheirAlphaModes) {
  BeginObject(exporter);
  float x = 0;
  for (const MaterialCase& c : kMaterialCases) {
    // The file must be in the folder before EndObject, which reads it to choose the alpha mode and
    // to embed it.
    if (c.texelAlpha >= 0) WriteTexture(c.ID, static_cast<uint8_t>(c.texelAlpha));
    Quad(x++, c.grey, c.A, c.ID);
  }
  EndObject(exporter, kAddress);
  EXPECT_EQ(ValidatorProblems(GlbPath()), "");
  const tinygltf::Model model = LoadGlb(GlbPath());
  EXPECT_EQ(model.extensionsUsed, std::vector<std::string>{"KHR_materials_unlit"});
  // One material per case, and the primitives follow the order of the quads, so index i means the
  // same case below.
  ASSERT_EQ(model.materials.size(), std::size(kMaterialCases));
  const auto& primitives = model.meshes.at(0).primitives;
  for (size_t i = 0; i < std::size(kMaterialCases); ++i) {
    const MaterialCase& c = kMaterialCases[i];
    SCOPED_TRACE(c.what);
    const tinygltf::Material& m = model.materials[primitives.at(i).material];
    // The pool counts from 1 here: case 0 is entry 1.
    EXPECT_EQ(m.name, MaterialName(exporter.pools.MaterialPool[i + 1], 0));
    EXPECT_TRUE(m.extensions.contains("KHR_materials_unlit"));
    EXPECT_FALSE(m.doubleSided);
    EXPECT_EQ(m.alphaMode, c.alphaMode);
    if (m.alphaMode == "MASK") {
      // With this cutoff alpha 7 is dropped and 8 is kept. The value is checked for MASK alone,
      // since glTF ignores it in the other modes.
      EXPECT_FLOAT_EQ(m.alphaCutoff, 8.0f / 255.0f);
    }
    const auto& factor = m.pbrMetallicRoughness.baseColorFactor;
    // Colour is converted to linear but alpha is not: 128 stays 128 / 255, about 0.502.
    EXPECT_FLOAT_EQ(factor.at(0), Linear(c.grey));
    EXPECT_FLOAT_EQ(factor.at(3), c.A / 255.0f);
    EXPECT_EQ(m.pbrMetallicRoughness.metallicFactor, 0.0);
    EXPECT_EQ(primitives[i].attributes.contains("TEXCOORD_0"), c.textured);
    const int texture = m.pbrMetallicRoughness.baseColorTexture.index;
    // The index is -1 when there is no texture. The check is fatal because the index is used for
    // lookups right after it.
    ASSERT_EQ(texture >= 0, c.textured);
    if (!c.textured) continue;
    const tinygltf::Sampler& sampler = model.samplers.at(model.textures.at(texture).sampler);
    EXPECT_EQ(sampler.magFilter, TINYGLTF_TEXTURE_FILTER_NEAREST);
    EXPECT_EQ(sampler.minFilter, TINYGLTF_TEXTURE_FILTER_NEAREST);
    EXPECT_EQ(sampler.wrapS, TINYGLTF_TEXTURE_WRAP_REPEAT);
    EXPECT_EQ(sampler.wrapT, TINYGLTF_TEXTURE_WRAP_REPEAT);
    // The PNG goes in byte for byte.
    const tinygltf::Image& image = model.images.at(model.textures[texture].source);
    EXPECT_EQ(image.mimeType, "image/png");
    const tinygltf::BufferView& view = model.bufferViews.at(image.bufferView);
    const auto& data = model.buffers.at(view.buffer).data;
    const std::string embedded(data.begin() + view.byteOffset,
                               data.begin() + view.byteOffset + view.byteLength);
    EXPECT_EQ(embedded, ReadText(dir / ("T_" + TextureCache::GetTextureID(c.ID, 0) + ".png")));
  }
}

// 16-bit indices cannot name vertex 65535, their restart value.
TEST_F(GltfWriterTest, ThirtyTwoBitIndicesOnlyWhereSixteenCannotHoldThem) {
  BeginObject(exporter);
  // 65535 is 16383 quads and one triangle, with 65534 as its highest index, which still fits 16
  // bits. 65536 is 16384 quads and reaches index 65535, so it needs 32 bits.
  const int32_t sizes[] = {65535, 65536};  // vertices of material 1 and 2
  for (int m = 0; m < 2; ++m) {
    const int32_t quads = sizes[m] / 4;
    // Quads start two units apart and are one wide, so none share a corner and each adds four
    // vertices. The grey value alone separates the two materials.
    for (int32_t q = 0; q < quads; ++q) Quad(static_cast<float>(2 * q), m == 0 ? 10 : 20, 255, 0);
    // Adds the three missing vertices to the first material; it uses that material's grey, alpha
    // and lack of texture so as not to start a third.
    if (sizes[m] % 4 == 3)
      sink.cTri(-1, 5, 0, -2, 5, 0, -1, 6, 0, 10, 10, 10, 255, 0, 0, 0, 0, 0, 0, 0);
  }
  EndObject(exporter, kAddress);
  const tinygltf::Model model = LoadGlb(GlbPath());
  const auto& primitives = model.meshes.at(0).primitives;
  ASSERT_EQ(primitives.size(), 2u);
  const int expectedTypes[] = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};
  for (size_t m = 0; m < 2; ++m) {
    const tinygltf::Accessor& positions =
        model.accessors.at(primitives[m].attributes.at("POSITION"));
    EXPECT_EQ(positions.count, static_cast<size_t>(sizes[m]));
    EXPECT_EQ(model.accessors.at(primitives[m].indices).componentType, expectedTypes[m]);
    const std::vector<uint32_t> indices = Indices(model, primitives[m].indices);
    // The highest index must be the last vertex, which shows that the indices neither wrapped nor
    // stopped short.
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()),
              static_cast<uint32_t>(sizes[m] - 1));
  }
}

TEST_F(GltfWriterTest, PositionBoundsAndFacesGlTFCannotHold) {
  BeginObject(exporter);
  Quad(0, 10, 255, 0);
  Quad(3, 10, 255, 0);
  // A corner that is not a finite number never reaches the writer: the sink refuses it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The refused triangle must leave the open object intact: EndObject still writes the two quads,
  // four triangles, and nothing of this one.
  EXPECT_THROW(sink.cTri(nan, 0, 0, 1, 0, 0, 0, 1, 0, 10, 10, 10, 255, 0, 0, 0, 0, 0, 0, 0),
               facetry::DataError);
  EndObject(exporter, kAddress);
  const tinygltf::Model model = LoadGlb(GlbPath());
  const auto& primitive = model.meshes.at(0).primitives.at(0);
  EXPECT_EQ(Triangles(model, primitive).size(), 4u);
  const tinygltf::Accessor& positions = model.accessors.at(primitive.attributes.at("POSITION"));
  // x mirrored: the quads span x 0 to 4, so -4 to 0.
  EXPECT_EQ(positions.minValues, (std::vector<double>{-4, 0, 0}));
  EXPECT_EQ(positions.maxValues, (std::vector<double>{0, 1, 0}));
  // Mirroring x turns 0 into -0, which compares equal to 0, so the check above can't tell them
  // apart and the sign bit is tested by itself.
  EXPECT_FALSE(std::signbit(positions.maxValues[0]));
}

TEST_F(GltfWriterTest, EmptyObjectWritesNothingAndRemovesAnEarlierFile) {
  // Stands for the result of an earlier run. Left in place, it would pass for the output of an
  // object that now has no polygons.
  testing_support::WriteBytes(GlbPath(), {'o', 'l', 'd'});
  exporter.format = ExportFormat::both;
  BeginObject(exporter);
  EndObject(exporter, kAddress);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{});
}

TEST_F(GltfWriterTest, FailedWriteLeavesNothingUnderTheFinalName) {
  exporter.format = ExportFormat::both;
  // An unreadable texture: no file at all, the OBJ/MTL pair included.
  testing_support::WriteBytes(dir / "T_00000101.png", {0x89, 'P', 'N', 'G', 0, 0});
  BeginObject(exporter);
  Quad(0, 255, 255, 0x101);
  // Caught by hand and not with EXPECT_THROW, because the kind of fault and the file name in the
  // message are checked too.
  try {
    EndObject(exporter, kAddress);
    FAIL() << "no error";
  } catch (const facetry::DataError& e) {
    EXPECT_EQ(e.fault(), facetry::Fault::BadData);
    EXPECT_NE(std::string(e.what()).find("T_00000101.png"), std::string::npos) << e.what();
  }
  // Nothing but the texture is left: no .glb, no OBJ or MTL from the same object, and no temporary
  // file.
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"T_00000101.png"});

  // A final name that cannot be replaced: the temporary file goes again.
  fs::remove(dir / "T_00000101.png");
  // A folder with something in it can't be replaced by a file, so the last step of the write fails
  // although the data is good.
  fs::create_directories(GlbPath() / "in the way");
  exporter.format = ExportFormat::gltf;
  // The same exporter goes on after the failed object above; BeginObject starts it afresh.
  BeginObject(exporter);
  Quad(0, 255, 255, 0);
  EXPECT_THROW(EndObject(exporter, kAddress), facetry::DataError);
  EXPECT_TRUE(fs::is_directory(GlbPath()));
  // The folder in the way is the one entry left, so the temporary file was removed after the
  // failure.
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{GlbFileName("daytona", kAddress)});
}

}  // namespace
