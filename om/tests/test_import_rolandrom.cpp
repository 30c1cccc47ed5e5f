// Roland ROM dumps made here: a sine encoded into 8-bit differences and exponents (the inverse of
// the decoder) and scrambled with the inverse wiring, so the decoded frames must be the sine
// within the encoding's step; recognition, tables and names, reads across the plain header, the
// JV-880 wave-ROM pair and the RD-500 companion, and damaged dumps.
#include <om/import/rolandrom.h>

#include "rolandimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace OM::Import::Roland;
using Bytes = std::vector<std::uint8_t>;

using namespace romtest;

TEST(RolandRom, TheWiringIsOnePermutationPerBlock) {
  std::set<std::uint64_t> seen;
  for (std::uint64_t l = 0; l < (1u << 19); ++l) seen.insert(RomInStream::physicalOffset(l));
  EXPECT_EQ(seen.size(), 1u << 19);
  EXPECT_EQ(*seen.rbegin(), (1u << 19) - 1);
  EXPECT_EQ(RomInStream::physicalOffset((5u << 19) | 1), (5u << 19) | 4) << "bit 0 goes to bit 2; high bits stay";
  std::set<int> bytes;
  for (int v = 0; v < 256; ++v) bytes.insert(RomInStream::unscrambleByte(std::uint8_t(v)));
  EXPECT_EQ(bytes.size(), 256u);
  EXPECT_EQ(RomInStream::unscrambleByte(0x01), 0x02);
}

TEST(RolandRom, RecognitionTablesAndNames) {
  Dumps d;
  const Bytes logical = jv80(0x1FFF0, 4000);
  RomImage img(d.write(scramble(logical), "card.bin"));
  EXPECT_EQ(img.kind(), RomImage::JV80);
  EXPECT_EQ(img.romName(), "SR-JV80-01 Pop  ");
  EXPECT_EQ(img.sampleCount(), 3u);
  EXPECT_EQ(img.sampleName(0), "STRINGS 0002") << "the first wave that uses a sample names it";
  EXPECT_EQ(img.sampleName(1), "STRINGS 0001");
  EXPECT_EQ(img.sampleName(2), "Sample 0002");
  EXPECT_THROW(img.sampleName(3), std::invalid_argument);
  EXPECT_EQ(img.presetName(0), "Warm Pad");
  EXPECT_EQ(img.presetName(2), "Drum Kit 01");
  EXPECT_THROW(img.presetName(3), std::invalid_argument);
  EXPECT_EQ(img.patchOffset(1), 0x9200u + 362);
  EXPECT_EQ(img.sampleRecord(0).cents(), 5999) << "root 60, tunes 1024 and 1000";
  EXPECT_EQ(img.sampleLength(0), 4000u);

  // A read 4 bytes before the plain header's end: 4 plain bytes, then unscrambled ones.
  std::uint8_t eight[8];
  ASSERT_EQ(img.stream().readLogical(28, eight, 8), 8u);
  EXPECT_EQ(0, std::memcmp(eight, logical.data() + 28, 8));

  Bytes jv80d = logical, other = logical, wave = logical, rd = Bytes(0x20000, 0), program = Bytes(0x20000, 0);
  put(jv80d, 0, "Roland JV-80D");
  put(other, 0, "Roland JV-80X");
  put(wave, 32, "INT100");
  put(rd, 0, "Roland JV80");
  put(rd, 16, "RD-500 Preset A ");
  program[0] = 0x81, program[2] = 0x1E, program[3] = 0x40;
  EXPECT_EQ(RomImage(d.write(scramble(jv80d), "d.bin")).kind(), RomImage::JV80);
  EXPECT_THROW(RomImage(d.write(scramble(other), "o.bin")), std::invalid_argument);
  EXPECT_EQ(RomImage(d.write(scramble(wave), "w.bin")).kind(), RomImage::JV880WaveRom) << "INT100 is read unscrambled";
  EXPECT_EQ(RomImage(d.write(rd, "rd/rd.bin")).kind(), RomImage::RD500Preset);
  EXPECT_EQ(RomImage(d.write(program, "jv/prog.bin")).kind(), RomImage::JV880Program);
  EXPECT_THROW(RomImage(d.write(Bytes(10, 0), "tiny.bin")), std::invalid_argument);
}

TEST(RolandRom, DecodedSamplesAreTheEncodedSine) {
  Dumps d;
  // From 0x1FFF0: the first 16 frames take the high nibble of block 0xFFF, the next 16 the low
  // nibble of block 0x1000.
  const std::uint32_t start = 0x1FFF0, n = 8000;
  RomImage img(d.write(scramble(jv80(start, n)), "card.bin"));
  const auto frames = img.decode(start, n);
  ASSERT_EQ(frames.size(), n);
  double worst = 0;
  for (std::uint32_t k = 0; k < n; ++k)
    worst = std::max(worst, std::fabs(frames[k] - 0.5 * std::sin(2 * M_PI * 440 * k / 32000.0)));
  EXPECT_LT(worst, 1e-3);
  // Across a 1 MiB bank and past the dump's end: zeros where bytes are missing, no reads outside.
  Bytes big = jv80(0xFFF00, 0x80, 0x180000);
  RomImage across(d.write(scramble(big), "big.bin"));
  const auto crossing = across.decode(0xFFF00, 0x400);
  EXPECT_EQ(crossing.size(), 0x400u);
  for (float f : crossing) EXPECT_TRUE(std::isfinite(f));
}

TEST(RolandRom, CompanionsAndTheirCacheKeys) {
  Dumps d;
  Bytes program(0x20000, 0);
  program[0] = 0x81, program[2] = 0x1E, program[3] = 0x40;
  const std::string prog = d.write(program, "jv880/prog.bin");
  Bytes one(0x100000, 0), two(0x80000, 0);
  put(one, 0, "Roland JV80");
  put(one, 32, "INT100");
  const std::string first = d.write(scramble(one), "jv880/jv880_waverom1.bin");
  auto p = RomImage::find(KVLib::URL::fromPath(prog));
  ASSERT_NE(p, nullptr);
  try {
    p->sampleDataImage();
    ADD_FAILURE() << "opened without the second wave ROM";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not find waverom");
  }
  d.write(two, "jv880/jv880_waverom2.bin");
  RomImage& pair = p->sampleDataImage();
  EXPECT_EQ(pair.stream().total(), one.size() + two.size());
  auto alone = RomImage::find(KVLib::URL::fromPath(first));
  ASSERT_NE(alone, nullptr);
  EXPECT_NE(alone.get(), &pair) << "the pair has a cache key of its own";
  EXPECT_EQ(alone->stream().total(), one.size());

  Bytes rd(0x20000, 0);
  put(rd, 0, "Roland JV80");
  put(rd, 16, "RD-500 Preset A ");
  auto r = RomImage::find(KVLib::URL::fromPath(d.write(rd, "rd500/preset.bin")));
  EXPECT_THROW(r->waveImage(), std::runtime_error);
  d.write(scramble(jv80(0x1FFF0, 100)), "rd500/rd500_expansion.bin");
  EXPECT_EQ(r->waveImage().kind(), RomImage::JV80);
}

TEST(RolandRom, DamagedDumpsFailCleanly) {
  Dumps d;
  const Bytes good = scramble(jv80(0x1FFF0, 500));
  int readable = 0, refused = 0;
  std::mt19937 rng(8);
  for (int n = 0; n < 150; ++n) {
    Bytes m = good;
    // The counts and table offsets of the header, where they are stored.
    for (int e = 0; e < 8; ++e) m[std::size_t(RomInStream::physicalOffset(0x60 + rng() % 0x40))] = std::uint8_t(rng());
    if (rng() % 3 == 0) m.resize(rng() % m.size());
    try {
      RomImage img(d.write(m, "m.bin"));
      for (std::uint32_t s = 0; s < std::min<std::uint32_t>(img.sampleCount(), 4); ++s) {
        const SampleRecord r = img.sampleRecord(s);
        img.decode(r.start, std::min<std::uint32_t>(r.frames(), 1 << 16));
        img.sampleName(s);
      }
      for (std::uint32_t p = 0; p < std::min<std::uint32_t>(img.patchCount() + img.kitCount(), 4); ++p) img.presetName(p);
      ++readable;
    } catch (const std::exception& e) {
      ++refused;
      EXPECT_STRNE(e.what(), "") << "a refusal says why";
    }
  }
  // The damage reaches both outcomes: images that still read, and clear refusals.
  EXPECT_GT(readable, 0);
  EXPECT_GT(refused, 0);
}
