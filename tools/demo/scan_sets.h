#pragma once
// Model 2 images for the object scan at scale: many objects packed as records lie in tables, and
// crafted images that make a careless scan walk without end.
#include <cstdint>
#include <memory>
#include <vector>

#include "demo/demo_set.h"

namespace demo {

// The demo images with `count` more objects: their records adjacent in one table of Tgp2Data
// from byte 0x100000, their polygon lists back to back in Tgp2Model from word 0x200000, and their
// UV lists and texture headers each at a random place of its own where chips hold Tgp2Textures.
// Each object is a strip of 20 to 400 polygons (quads, some triangles, a hidden jump now and
// then) in up to 300 textures cut from the demo sheets.
struct PackedSet {
  DemoImages demo;
  std::vector<int32_t> objects;  // every object, the demo object included, in address order
};
PackedSet BuildPackedSet(int32_t count, uint32_t seed = 29);

// Images of random bytes (the colour table aside).
std::unique_ptr<TGP2_ROM::Images> RandomImages(uint32_t seed);

// Every Tgp2Data word the same index, so that every position is a record of one 5001-quad list
// with no ending header: no object. With `endAfter` > 0 the list ends after that many quads:
// every position is then a record of one object.
std::unique_ptr<TGP2_ROM::Images> EndlessListImages(int32_t endAfter = 0);

// `records` adjacent records of one 4999-quad list with its ending header: one object, at
// 0x02100000.
std::unique_ptr<TGP2_ROM::Images> RepeatedRecordImages(int32_t records);

// Every Tgp2Data word one index higher than the one before: every position is a record of its
// own list, each starting one record further into one endless list of quads: no object. With
// `endAt` > 0, record `endAt` of the run ends it: the lists that begin from 5001 records before
// it are objects, the first of them at 0x02000000 + 4 * (endAt - 5001).
std::unique_ptr<TGP2_ROM::Images> EndlessSuffixImages(uint64_t endAt = 0);

// One run of 5000 quads that ends, and every Tgp2Data word the address of a list that begins at
// one of its records, in turn: every position is a record of an object of its own (its texture
// indexes the next two words, each list one record into the one before), and the list of the
// first, at 0x02000000, holds all the others. With `headerSteps`, every quad steps the texture
// header on, so that each list reads headers of its own.
std::unique_ptr<TGP2_ROM::Images> EndingSuffixImages(bool headerSteps = false);

}  // namespace demo
