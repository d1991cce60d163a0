// The Model 2 command FIFO and object walker, driven word by word and through whole objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/data_error.h"
#include "decode/tgp2.h"
#include "decode/tgp2_fixture.h"
#include "export/object_files.h"
#include "test_support.h"

namespace {

using namespace tgp2_fixture;
using facetry::DataError;

// Feeds hand-built polygon lists to the decoder at three levels: single words through Push, one
// list through SendTgp2Object, and an object record through DecodeTgp2Object or DoOneFrame_Model2.
// For command 1 the first eight stored words are the UV index, the header index and two start
// vertices; each polygon is then stored above them and dropped once decoded. The memory images,
// buckets, cache and texture requests belong to the fixture, so a test writes its lists and
// headers before it starts the walk. ObjectTest adds an exporter with a temporary directory, for
// checks on files and on the state after a fault.
constexpr int64_t kList = 0x100;  // Tgp2Model word index of the test lists
// kUV and kHeaders are start indexes into Tgp2Textures, counted in 16-bit words: index 0x800000
// corresponds to byte 0x01000000 in the fault cases below.
constexpr int32_t kUV = 0x200;
constexpr int32_t kHeaders = 0x300;

using FifoTest = Tgp2Test;

TEST_F(FifoTest, ListWhoseFirstHeaderEndsItDecodesNothingAndLeavesTheFifoIdle) {
  // Header bits above 17 are masked off, so this header is kind 0; bit 17 stays.
  PutList(kList, {Record{static_cast<int32_t>(0xFFFE0300)}});
  TGP2::SendTgp2Object(decoder, kUV, kHeaders, kList, TGP2::kListLimit);

  EXPECT_EQ(decoder.Tgp2PolygonCount, 0);
  EXPECT_EQ(decoder.fifo.Tgp2Command, 0);
  // The walker must leave a count of 0 here, although an ending header pushed on its own leaves 9
  // until the next command word.
  EXPECT_EQ(decoder.fifo.Tgp2FifoCount, 0);
  EXPECT_EQ(Word(0), kUV);
  EXPECT_EQ(Word(1), kHeaders);
  EXPECT_EQ(FifoVec(2), kSlotA);
  EXPECT_EQ(FifoVec(5), kSlotB);
  // 0xFFFE0300 & 0x3FFFF = 0x20300. The low two bits give the kind, here 0, which ends the list.
  EXPECT_EQ(Word(8), 0x20300);
  EXPECT_EQ(BucketVertices(), 0u);
}

TEST_F(FifoTest, CommandIsTheLowFourBitsOfTheWord) {
  const std::pair<int32_t, int32_t> cases[] = {{0x11, 1}, {0x9, 9}, {0xF2, 2}, {0x1F, 15}};
  for (const auto& [word, command] : cases) {
    // Resetting to idle makes the next word count as a command; with a command still active it
    // would be stored as data.
    decoder.fifo.Tgp2Command = 0;
    Push(word);
    EXPECT_EQ(decoder.fifo.Tgp2Command, command) << std::hex << word;
  }
}

struct CompletionCase {
  int32_t kind;
  // Counted from 1 and including the eight start words. Kinds 1 and 3 need a header, two fixed
  // words and two vertices, 8 + 1 + 2 + 6 = 17; kind 2 has one new vertex, so 8 + 1 + 2 + 3 = 14.
  int32_t lastWord;  // the stored word that completes the polygon
};
void PrintTo(const CompletionCase& c, std::ostream* os) {
  *os << "kind " << c.kind;
}

class PolygonCompletionTest : public Tgp2Test,
                              public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(PolygonCompletionTest, PolygonIsDecodedOnTheWordThatCompletesIt) {
  const CompletionCase c = GetParam();
  Start(kUV, kHeaders);
  // The header is the ninth stored word, so words[stored - 9] is the word to push. Kind 2 stops
  // after Bits(9) and leaves the last three unused.
  const std::vector<int32_t> words{0x100 | c.kind, kFixedWord, 0,        Bits(7), Bits(8),
                                   Bits(9),        Bits(10),   Bits(11), Bits(12)};
  for (int32_t stored = 9; stored <= c.lastWord; ++stored) {
    EXPECT_EQ(decoder.Tgp2PolygonCount, 0) << "before word " << stored;
    Push(words[stored - 9]);
    if (stored < c.lastWord) {
      EXPECT_EQ(decoder.fifo.Tgp2FifoCount, stored);
    }
  }
  EXPECT_EQ(decoder.Tgp2PolygonCount, 1);
  // Completion rewinds the count to the eight start words and keeps command 1, so the next word is
  // taken as another polygon header without a new command.
  EXPECT_EQ(decoder.fifo.Tgp2FifoCount, 8);
  EXPECT_EQ(decoder.fifo.Tgp2Command, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PolygonCompletionTest,
                         ::testing::Values(CompletionCase{1, 17}, CompletionCase{3, 17},
                                           CompletionCase{2, 14}));

TEST_F(FifoTest, EndingHeaderKeepsTheCountUntilTheNextCommandWord) {
  Start(kUV, kHeaders);
  PushQuad(0x101);
  Push(0x200);  // kind 0
  EXPECT_EQ(decoder.fifo.Tgp2Command, 0);
  // The quad rewound the count to 8 and the ending header was stored as the ninth word. Going idle
  // does not clear the count; the next command word does, even one whose command is 0.
  EXPECT_EQ(decoder.fifo.Tgp2FifoCount, 9);
  Push(0x30);  // low four bits 0: still idle
  EXPECT_EQ(decoder.fifo.Tgp2Command, 0);
  EXPECT_EQ(decoder.fifo.Tgp2FifoCount, 0);
  Push(0x21);
  EXPECT_EQ(decoder.fifo.Tgp2Command, 1);
  EXPECT_EQ(decoder.Tgp2PolygonCount, 1);
}

TEST_F(FifoTest, ListCutByTheLimitStillLeavesTheFifoIdleAndRecordsAreTenWords) {
  // A triangle record still takes ten words; its words 7..9 must not be pushed.
  const Vec3 junk{99, 99, 99};
  const Vec3 q1{20, 21, 22}, q2{23, 24, 25};
  PutList(kList, {Record{0x202, kNew1, junk}, Record{0x101, q1, q2}, Record{0x101}, Record{0x101},
                  Record{0x101}});
  // The limit is the last record index allowed, counted from 0, so 2 lets three records through:
  // the triangle and two quads.
  TGP2::SendTgp2Object(decoder, kUV, kHeaders, kList, 2);

  EXPECT_EQ(decoder.Tgp2PolygonCount, 3);
  EXPECT_EQ(decoder.fifo.Tgp2Command, 0);
  // The triangle with R = 2 put its new vertex into both slots; the quad follows it.
  const auto& slot = buckets.SlotVertices[0];
  // Three vertices from the triangle and six from the first quad, which is drawn as two triangles.
  // Had the junk been pushed, it would have been taken for the next header and shifted everything
  // after it.
  ASSERT_GE(slot.size(), 9u);
  EXPECT_EQ(Position(slot[3]), kNew1);
  EXPECT_EQ(Position(slot[4]), kNew1);
  EXPECT_EQ(Position(slot[5]), q1);
  EXPECT_EQ(Position(slot[7]), q2);
  // Every record is followed in the FIFO by the same two fixed words.
  EXPECT_EQ(Word(9), kFixedWord);
  EXPECT_EQ(Word(10), 0);

  // A further object reuses the FIFO from a fresh command word.
  PutList(0x900, {Record{0}});
  // The shifted UV and header indexes differ from the first object's, so words left over from that
  // object cannot satisfy the checks below.
  TGP2::SendTgp2Object(decoder, kUV + 4, kHeaders + 4, 0x900, TGP2::kListLimit);
  EXPECT_EQ(decoder.fifo.Tgp2Command, 0);
  EXPECT_EQ(decoder.fifo.Tgp2FifoCount, 0);
  EXPECT_EQ(Word(0), kUV + 4);
  EXPECT_EQ(FifoVec(5), kSlotB);
  EXPECT_EQ(decoder.Tgp2PolygonCount, 3);
}

// Each cap the decoder can reach is said once, naming the object and the cap; a list that ends
// exactly at its limit is not cut and says nothing.
TEST_F(FifoTest, EachCapReachedIsAWarningNamingTheObjectAndTheCap) {
  struct Case {
    const char* name;
    std::function<void(Tgp2Test&)> setUp;
    // Inclusive, as in SendTgp2Object: the list below has its ending header at index 4, so 4
    // reaches it and 2 cuts the list after three records.
    int32_t limit;
    const char* warning;  // "": none
  };
  const Case cases[] = {
      {"RecordLimit", [](Tgp2Test&) {}, 2,
       "warning: Model 2 object 0x00000123, polygon 3: the polygon list is cut at its limit of 3 "
       "records"},
      {"ListEndingAtTheLimit", [](Tgp2Test&) {}, 4, ""},
      {"PolygonLimit", [](Tgp2Test& t) { t.decoder.Tgp2PolygonCount = TEMP::kPolygonLimit - 2; }, 4,
       "warning: Model 2 object 0x00000123, polygon 2: the polygon limit of 500000 is reached"},
      {"TextureCacheFull",
       [](Tgp2Test& t) {
         // The ID joins the two header values, 0x0001 << 16 | 0x4000, and lies outside the filler
         // IDs 1 to 1023, so the lookup cannot find it in the full cache.
         t.PutTextureHeader(kHeaders, 0x4000, 0x0001);  // textured, ID 0x00014000
         for (int32_t id = 1; id < TextureCache::kSlots; ++id)
           TextureCache::AddTexture(t.cache, {id, 1, 1, 0, 0, 0, 0},
                                    [](const auto&) { return TextureCache::TextureImage{}; });
       },
       4,
       "warning: Model 2 object 0x00000123, polygon 1: the texture cache is full (1023 "
       "textures); texture 0x00014000 and any later new one are exported but not drawn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own decoder, cache and requests, since a count or a full cache would
    // carry over. The empty TestBody is there because gtest declares it pure virtual, which would
    // prevent creating the fixture directly.
    struct Fresh : Tgp2Test {
      void TestBody() override {}
    } t;
    std::ostringstream log;
    t.decoder.log = &log;
    // SendTgp2Object takes no object address, so the one the warning should name is set by hand.
    t.decoder.place.address = 0x123;
    c.setUp(t);
    t.PutList(kList, {Record{0x101}, Record{0x101}, Record{0x101}, Record{0x101}, Record{0}});
    TGP2::SendTgp2Object(t.decoder, kUV, kHeaders, kList, c.limit);
    const std::string said = log.str();
    if (*c.warning == 0) {
      EXPECT_EQ(said, "");
      continue;
    }
    // rfind from position 0 is a prefix test. Together with the single newline below it shows that
    // the cap was said once, although later polygons meet it again.
    EXPECT_EQ(said.rfind(c.warning, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // A texture the full cache has no slot for is still cut, once, for the export's PNG.
    if (std::string(c.name) == "TextureCacheFull") {
      // The four quads have step L = 0 and so share one texture header; the texture is still
      // requested only once.
      ASSERT_EQ(t.requests.size(), 1u);
      EXPECT_EQ(t.requests[0].ID, 0x00014000);
    }
  }
}

TEST_F(FifoTest, OtherCommandsStoreWithoutEndButNeverPastTheFifo) {
  Push(2);
  Push(0);
  Push(0);
  for (int i = 0; i < 6; ++i) Push(0);
  // Eight words are stored by now, so this lands exactly where command 1 would expect a polygon
  // header.
  Push(0x101);  // looks like a quad header, but only command 1 decodes
  // Nine words are in already, so starting at 9 brings the count to exactly kFifoWords, 32768. The
  // next push must throw instead of writing past the array.
  for (int32_t i = 9; i < TGP2::kFifoWords; ++i) Push(i);
  EXPECT_EQ(decoder.fifo.Tgp2FifoCount, TGP2::kFifoWords);
  EXPECT_EQ(decoder.Tgp2PolygonCount, 0);
  try {
    Push(1);
    FAIL() << "a 32769th word was stored";
  } catch (const DataError& e) {
    EXPECT_EQ(e.fault(), facetry::Fault::BadData);
    EXPECT_NE(std::string(e.what()).find("command 2"), std::string::npos) << e.what();
  }
}

// --- whole objects ---

class ObjectTest : public Tgp2Test {
 public:
  ObjectTest() {
    exporter.dir = dir.path();
    exporter.GameName = "daytona";
    // Cleared so that a null pointer after a run shows that the exporter took its pools back, on
    // success as well as after a fault.
    sink.pools = nullptr;  // only an open object gives the sink its pools
  }
  testing_support::TempDir dir;
  modOBJ::Exporter exporter;

  // True if either file is there, so a fault test that expects false also catches a lone leftover
  // .mtl or .obj.
  bool ObjectFilesExist(int32_t address) const {
    return std::filesystem::exists(dir / modOBJ::ObjFileName("daytona", address)) ||
           std::filesystem::exists(dir / modOBJ::MtlFileName("daytona", address));
  }
};

TEST_F(ObjectTest, StartupObjectIsWrittenUnderItsAddressWithSheetSetZero) {
  PutObject(TGP2::kStartupObject, kList, kUV, kHeaders);
  PutList(kList, {Record{0x101}, Record{0x102}, Record{0}});
  // A nonzero start value, so that the 0 expected below proves the frame sets it.
  exporter.SheetSet = 2;
  TGP2::DoOneFrame_Model2(decoder, exporter);

  EXPECT_EQ(exporter.SheetSet, 0);
  EXPECT_EQ(decoder.Tgp2PolygonCount, 2);
  EXPECT_EQ(sink.pools, nullptr);
  // The sink exported into the object's pools while it was open.
  const std::string obj = testing_support::ReadText(dir / "obj_daytona_0283FBB4.obj");
  EXPECT_NE(obj.find("# we should have 2 faces"), std::string::npos) << obj;
  EXPECT_TRUE(std::filesystem::exists(dir / "obj_daytona_0283FBB4.mtl"));
}

TEST_F(ObjectTest, AddressTopByteIsIgnoredForTheRecordButNamesTheFiles) {
  // The record is found through the low 24 bits, 0x000100, while the file names keep the full
  // 0xAB000100.
  const int32_t address = static_cast<int32_t>(0xAB000100);
  PutObject(address, kList, kUV, kHeaders);
  PutList(kList, {Record{0x101}, Record{0}});
  TGP2::DecodeTgp2Object(decoder, exporter, address);
  EXPECT_EQ(decoder.Tgp2PolygonCount, 1);
  EXPECT_TRUE(std::filesystem::exists(dir / modOBJ::ObjFileName("daytona", address)));
}

// Each case breaks the object's second polygon (or its record) in one way.
struct FaultCase {
  const char* name;
  std::function<void(ObjectTest&)> build;
  int32_t address;
  // Each part must occur somewhere in the message, in no set order, so the wording between them
  // may change.
  std::vector<std::string> messageParts;
  int32_t polygon = 2;  // the polygon the fault names; 0: none
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class ObjectFaultTest : public ObjectTest, public ::testing::WithParamInterface<FaultCase> {};

constexpr int32_t kObject = 0x00012340;

// Polygon 1 is an untextured quad whose texture header has step L = 1; polygon 2 a textured quad.
void TwoQuads(ObjectTest& t, int32_t uv, int32_t headers, int32_t secondHeader = 0x101) {
  // The first header's 0x1000 is step L = 1, which moves the texture-header index by four words.
  // The first quad also moves the UV index by eight, so the second quad works with headers + 4 and
  // uv + 8.
  t.PutObject(kObject, kList, uv, headers);
  t.PutList(kList, {Record{0x1101}, Record{secondHeader}, Record{0}});
  t.PutTextureHeader(headers, 0);
  // A texture header is four words long. It is skipped where its last word would fall outside the
  // image, as the cases near the end intend.
  if (headers + 4 + 3 < 0x800000) t.PutTextureHeader(headers + 4, 0x4000);
}

TEST_P(ObjectFaultTest, DataFaultNamesObjectPolygonAndValueAndLeavesNoFiles) {
  const FaultCase& c = GetParam();
  c.build(*this);
  try {
    TGP2::DecodeTgp2Object(decoder, exporter, c.address);
    FAIL() << "no fault reported";
  } catch (const DataError& e) {
    EXPECT_EQ(e.exitCode(), 3);
    EXPECT_EQ(e.place().address, static_cast<uint32_t>(c.address));
    EXPECT_EQ(e.place().polygon, c.polygon);
    for (const std::string& part : c.messageParts)
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos)
          << "missing \"" << part << "\" in: " << e.what();
  }
  // The fault comes while the object is being exported, so the exporter has to discard what it
  // began, close the object and detach the sink's pools.
  EXPECT_FALSE(ObjectFilesExist(c.address));
  EXPECT_FALSE(exporter.open);
  EXPECT_EQ(sink.pools, nullptr);
}

// Start values are chosen so that polygon 1 still fits and polygon 2 fails. Header index 0x7FFFFC
// + 4 and UV index 0x7FFFF8 + 8 both give 0x800000, which sets bit 23. With headers at 0x7FFFF9
// the second starts at 0x7FFFFD, a valid index, but its fourth word is at 0x800000, byte
// 0x01000000. UV index 0x7FFFF4 + 8 = 0x7FFFFC likewise runs out halfway through the quad's eight
// words.
INSTANTIATE_TEST_SUITE_P(
    Faults, ObjectFaultTest,
    ::testing::Values(FaultCase{"HeaderIndexBit23",
                                [](ObjectTest& t) { TwoQuads(t, kUV, 0x7FFFFC); },
                                kObject,
                                {"texture-header index", "0x00012340", "polygon 2", "0x00800000"}},
                      FaultCase{"UVIndexBit23",
                                [](ObjectTest& t) { TwoQuads(t, 0x7FFFF8, kHeaders); },
                                kObject,
                                {"UV-list index", "0x00012340", "polygon 2", "0x00800000"}},
                      FaultCase{"HeaderStep2",
                                [](ObjectTest& t) { TwoQuads(t, kUV, kHeaders, 0x2101); },
                                kObject,
                                {"step L", "0x00012340", "polygon 2", ": 2", "0x00002101"}},
                      FaultCase{"TextureHeaderPastTheEnd",
                                [](ObjectTest& t) { TwoQuads(t, kUV, 0x7FFFF9); },
                                kObject,
                                {"Tgp2Textures", "0x00012340", "polygon 2", "0x01000000"}},
                      FaultCase{"UVListPastTheEnd",
                                [](ObjectTest& t) { TwoQuads(t, 0x7FFFF4, kHeaders); },
                                kObject,
                                {"Tgp2Textures", "0x00012340", "polygon 2", "0x01000000"}},
                      FaultCase{"PolygonListPastTheEnd",
                                [](ObjectTest& t) {
                                  // Six start words and one record fit; the second header lies past
                                  // the end.
                                  t.PutObject(kObject, 0x3FFFF0, kUV, kHeaders);
                                  t.PutList(0x3FFFF0, {});
                                  // Tgp2Model is indexed in 32-bit words: the start words fill
                                  // 0x3FFFF0 to 0x3FFFF5, this record 0x3FFFF6 to 0x3FFFFF, and
                                  // the next header would be at 0x400000, byte 0x01000000.
                                  t.images.Tgp2Model.SetWord32(0x3FFFF6, 0x101);
                                },
                                kObject,
                                {"Tgp2Model", "0x00012340", "polygon 2", "0x01000000"}},
                      FaultCase{"ObjectRecordPastTheEnd",
                                [](ObjectTest&) {},
                                0x00FFFFF8,
                                {"Tgp2Data", "0x00FFFFF8", "0x01000000"},
                                0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectTest, ListWithoutAnEndingHeaderStopsAfter5001Records) {
  PutObject(kObject, kList, kUV, kHeaders);
  // Two records more than the walk may take, so it is the limit that stops it and not the end of
  // the written data.
  PutList(kList, std::vector<Record>(5003, Record{0x101}));
  TGP2::DecodeTgp2Object(decoder, exporter, kObject);
  EXPECT_EQ(decoder.Tgp2PolygonCount, 5001);
  EXPECT_EQ(decoder.fifo.Tgp2Command, 0);
}

TEST_F(ObjectTest, UVFaultComesAfterTheQuadRequestedItsTexture) {
  TwoQuads(*this, 0x7FFFF8, kHeaders);
  EXPECT_THROW(TGP2::DecodeTgp2Object(decoder, exporter, kObject), DataError);
  // The order matters: the texture header is read and its texture requested before the UV index is
  // checked, so the request remains although the object is refused.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ID, 0x4000);
}

// A full cache is said once per run however many objects bring a new texture, and counted at
// the end; a refused object's texture is not counted.
TEST_F(ObjectTest, AFullTextureCacheIsSaidOnceAndCountedAtTheEnd) {
  std::ostringstream log;
  decoder.log = &log;
  for (int32_t id = 1; id < TextureCache::kSlots; ++id)
    TextureCache::AddTexture(cache, {id, 1, 1, 0, 0, 0, 0},
                             [](const auto&) { return TextureCache::TextureImage{}; });
  // Three objects with IDs 0x00014000, 0x00024000 and 0x00034000. Both quads of an object use the
  // same texture, which must count once.
  for (const uint16_t T2 : {1, 2, 3}) {
    const int32_t address = 0x40 * T2;
    PutObject(address, kList, kUV, kHeaders + 4 * T2);
    PutTextureHeader(kHeaders + 4 * T2, 0x4000, T2);
    PutList(kList, {Record{0x101}, Record{0x101}, Record{0}});
    TGP2::DecodeTgp2Object(decoder, exporter, address);
  }
  TwoQuads(*this, kUV, kHeaders, 0x2101);  // texture 0x4000 is cut, then the object is refused
  EXPECT_THROW(TGP2::DecodeTgp2Object(decoder, exporter, kObject), DataError);
  TGP2::SayCacheFull(decoder);
  const std::string said = log.str();
  EXPECT_EQ(said,
            "warning: Model 2 object 0x00000040, polygon 1: the texture cache is full (1023 "
            "textures); texture 0x00014000 and any later new one are exported but not drawn\n"
            "warning: the texture cache was full (1023 textures): 3 textures beyond it exported "
            "but not drawn\n");
  // Three from the exported objects and one from the refused object, which was cut before its
  // fault but is missing from the count of 3 above.
  EXPECT_EQ(requests.size(), 4u);
}

TEST_F(ObjectTest, ObjectAfterAFaultStartsFromAnIdleFifo) {
  TwoQuads(*this, kUV, kHeaders, 0x2101);
  EXPECT_THROW(TGP2::DecodeTgp2Object(decoder, exporter, kObject), DataError);
  PutObject(0x40, 0x900, kUV, kHeaders);
  PutList(0x900, {Record{0x101}, Record{0}});
  // Read after the fault, so the check does not depend on whether the refused object's polygons
  // stay counted. If command 1 had survived the fault, the new object's command word would be
  // stored as data.
  const int32_t before = decoder.Tgp2PolygonCount;
  TGP2::DecodeTgp2Object(decoder, exporter, 0x40);
  EXPECT_EQ(decoder.Tgp2PolygonCount, before + 1);
  EXPECT_TRUE(std::filesystem::exists(dir / modOBJ::ObjFileName("daytona", 0x40)));
}

}  // namespace
