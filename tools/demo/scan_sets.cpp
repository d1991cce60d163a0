#include "demo/scan_sets.h"

#include <algorithm>
#include <bit>
#include <random>
#include <stdexcept>

#include "demo/demo_model.h"
#include "rom/images.h"

namespace demo {
namespace {

// Tgp2Textures in places of 4096 16-bit words: an object's UV list at the start of its place (a
// little after it), its texture headers from word 3600 of it. A strip of at most 400 polygons
// and a jump in twenty needs fewer than 3600 UV words and far fewer than 496 header words.
constexpr uint32_t kPlaceWords = 4096;
constexpr uint32_t kHeadersAt = 3600;
constexpr uint32_t kFirstList = 0x130000;  // Tgp2Model words, past the demo object's list
constexpr int32_t kFirstRecord = 0x02100000;
constexpr int32_t kPaletteEntry = 0x300;  // every packed object's one colour
constexpr uint16_t kColour = 0x4631;

Material TextureNumber(std::mt19937& random, int32_t t) {
  Material m;
  m.mode = 2;
  m.widthExp = t % 3;
  m.heightExp = (t / 3) % 3;
  m.secondSheet = (t / 9) % 2 != 0;
  // The demo's texture0_0 is 512 x 512, texture0_1 1024 x 1088.
  const int32_t width = m.secondSheet ? 1024 : 512, height = m.secondSheet ? 1088 : 512;
  m.x = 32 * static_cast<int32_t>(random() % uint32_t((width - (32 << m.widthExp)) / 32 + 1));
  m.y = 32 * static_cast<int32_t>(random() % uint32_t((height - (32 << m.heightExp)) / 32 + 1));
  m.t0Extra = static_cast<uint16_t>((t % 128) << 6);
  m.colour = kColour;
  return m;
}

Corner Place(std::mt19937& random, int32_t n) {
  auto coordinate = [&] {
    return static_cast<float>(static_cast<int32_t>(random() % 4001) - 2000) / 64;
  };
  return Corner{coordinate(), coordinate(), coordinate(), (n * 8) % 256, (n * 24) % 256, n % 8};
}

// A strip that shares corners through a reuse selector chosen at random for each polygon, breaks
// now and then (the encoder puts a hidden jump there) and changes texture every 10 to 60
// polygons; every sixth polygon is a triangle.
Model2Object RandomStrip(std::mt19937& random, const std::vector<Material>& textures) {
  const int32_t count = 20 + static_cast<int32_t>(random() % 381);
  Model2Object o;
  int32_t n = 0;
  std::vector<Corner> c = {Place(random, n), Place(random, n + 1), Place(random, n + 2),
                           Place(random, n + 3)};
  n += 4;
  Material material = textures[random() % textures.size()];
  int32_t untilChange = 10 + static_cast<int32_t>(random() % 51);
  for (int32_t k = 0; k < count; ++k) {
    if (k % 6 == 5) c.pop_back();
    if (--untilChange == 0) {
      material = textures[random() % textures.size()];
      untilChange = 10 + static_cast<int32_t>(random() % 51);
    }
    o.polygons.push_back({c, material});
    const Corner last = c.back();
    const uint32_t R = random() % 20 == 0 ? 0 : 1 + random() % 3;
    const Corner first = R == 1 ? c[2] : R == 3 ? c[0] : R == 2 ? last : Place(random, n++);
    const Corner second = R == 1 ? c[1] : R == 3 ? last : R == 2 ? c[2] : Place(random, n++);
    c = {first, second, Place(random, n), Place(random, n + 1)};
    n += 2;
  }
  return o;
}

void Fill(facetry::Image& image, std::mt19937& random) {
  for (uint64_t word = 0; word < image.size() / 4; ++word) image.SetWord32(word, random());
}

}  // namespace

PackedSet BuildPackedSet(int32_t count, uint32_t seed) {
  PackedSet set;
  set.demo = BuildDemoImages();
  TGP2_ROM::Images& images = *set.demo.images;
  std::mt19937 random(seed);
  std::vector<Material> textures;
  for (int32_t t = 0; t < 300; ++t) textures.push_back(TextureNumber(random, t));
  // The places of Tgp2Textures that chips hold, in random order, but those of the demo object's
  // UV list and headers.
  std::vector<uint32_t> places;
  const Placement demo = DemoPlacement();
  for (const facetry::ChipRow& row : TGP2_ROM::Tgp2TexturesRows())
    for (uint32_t p = row.offset / 2 / kPlaceWords; p < (row.offset + 2 * row.n) / 2 / kPlaceWords;
         ++p)
      if (p != demo.uvIndex / kPlaceWords && p != demo.headerIndex / kPlaceWords)
        places.push_back(p);
  std::shuffle(places.begin(), places.end(), random);
  if (static_cast<size_t>(count) > places.size())
    throw std::invalid_argument("more packed objects than places in Tgp2Textures");
  uint32_t list = kFirstList;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t place = places[size_t(k)] * kPlaceWords;
    Placement placement;
    placement.address = kFirstRecord + 12 * k;
    placement.listWord = list;
    placement.uvIndex = place + 2 * (random() % 100);
    placement.headerIndex = place + kHeadersAt;
    placement.firstPaletteEntry = kPaletteEntry;
    if (list + 10 * (2 * 400 + 1) > images.Tgp2Model.size() / 4)
      throw std::invalid_argument("more packed objects than Tgp2Model holds");
    const EncodedModel model = EncodeModel2Object(images, RandomStrip(random, textures), placement);
    if (model.uvEnd > placement.headerIndex || model.headerEnd > place + kPlaceWords)
      throw std::logic_error("a packed object outgrew its place in Tgp2Textures");
    list = model.listEnd;  // the next list starts right after this one's ending header
    set.objects.push_back(placement.address);
  }
  set.objects.push_back(set.demo.model.placement.address);
  std::sort(set.objects.begin(), set.objects.end());
  return set;
}

std::unique_ptr<TGP2_ROM::Images> RandomImages(uint32_t seed) {
  auto images = std::make_unique<TGP2_ROM::Images>();
  std::mt19937 random(seed);
  for (facetry::Image* image : {&images->Tgp2Data, &images->Tgp2Model, &images->Tgp2Textures})
    Fill(*image, random);
  FillRgb555Table(images->Rgb555To888);
  return images;
}

namespace {

constexpr uint32_t kQuadR1 = 0x101;       // a quad whose first new vertex replaces slot B
constexpr uint32_t kHeaderStep = 0x1000;  // L = 1: the next polygon reads the next header

// Quads of zero corners from Tgp2Model word `from` (a record's first word) to `to`; the six
// start words before `from` are zero too.
void EndlessQuads(facetry::Image& model, uint64_t from, uint64_t to, uint32_t header = kQuadR1) {
  for (uint64_t word = from; word + 10 <= to; word += 10) model.SetWord32(word, header);
}

}  // namespace

std::unique_ptr<TGP2_ROM::Images> EndlessListImages(int32_t endAfter) {
  auto images = std::make_unique<TGP2_ROM::Images>();
  constexpr uint32_t kIndex = 0x100000;
  // The list at word kIndex: 5001 quad records and more (or `endAfter` and a zero header);
  // Tgp2Textures is zero there, a header of an untextured polygon.
  const uint64_t quads = endAfter > 0 ? static_cast<uint64_t>(endAfter) : 5100;
  EndlessQuads(images->Tgp2Model, kIndex + 6, kIndex + 6 + 10 * quads);
  for (uint64_t word = 0; word < images->Tgp2Data.size() / 4; ++word)
    images->Tgp2Data.SetWord32(word, kIndex);
  return images;
}

std::unique_ptr<TGP2_ROM::Images> RepeatedRecordImages(int32_t records) {
  auto images = std::make_unique<TGP2_ROM::Images>();
  FillRgb555Table(images->Rgb555To888);
  Placement placement;
  placement.address = kFirstRecord;
  EncodeModel2Object(*images, SyntheticModel(4999), placement);
  const uint64_t first = (kFirstRecord & 0xFFFFFF) / 4;
  for (uint64_t r = 1; r < static_cast<uint64_t>(records); ++r)
    for (uint64_t k = 0; k < 3; ++k)
      images->Tgp2Data.SetWord32(first + 3 * r + k, images->Tgp2Data.Word32(first + k));
  return images;
}

std::unique_ptr<TGP2_ROM::Images> EndlessSuffixImages(uint64_t endAt) {
  auto images = std::make_unique<TGP2_ROM::Images>();
  const uint64_t words = images->Tgp2Model.size() / 4;
  EndlessQuads(images->Tgp2Model, 0, words);
  if (endAt > 0) images->Tgp2Model.SetWord32(10 * endAt, 0);
  // Position i names record i mod lists, whose corners are its start words: each list is the
  // rest of the one endless list, 5001 records and more.
  const uint64_t lists = words / 10 - 5003;
  for (uint64_t word = 0; word < images->Tgp2Data.size() / 4; ++word)
    images->Tgp2Data.SetWord32(word, static_cast<uint32_t>(10 * (word % lists) + 4));
  return images;
}

std::unique_ptr<TGP2_ROM::Images> EndingSuffixImages(bool headerSteps) {
  auto images = std::make_unique<TGP2_ROM::Images>();
  constexpr uint64_t kQuads = 5000;
  // Record k at word 6 + 10k, its ending header (zero) after the last; Tgp2Textures is zero, a
  // header of an untextured polygon wherever the indexes point.
  EndlessQuads(images->Tgp2Model, 6, 6 + 10 * kQuads, kQuadR1 | (headerSteps ? kHeaderStep : 0));
  for (uint64_t word = 0; word < images->Tgp2Data.size() / 4; ++word)
    images->Tgp2Data.SetWord32(word, static_cast<uint32_t>(10 * (word % kQuads)));
  return images;
}

}  // namespace demo
