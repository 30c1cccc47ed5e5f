// Akai hard-disk images built here from the layout: padding, the partition table and its
// disk-header count, damaged and oversized partitions, S1000 and S3000 volumes, file lists with
// stereo pairs, fragmented chains, damaged bytes; and two threads listing one volume.
#include <om/import/akaidisk.h>

#include "akaiimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace OM::AkaiDisk;
using namespace akaitest;

namespace {

std::string letters(const Disk& d) {
  std::string s;
  for (auto& p : d.partitions()) s += p->letter;
  return s;
}

} // namespace

TEST(AkaiDisk, PartitionTables) {
  Images im;
  Partition plain;
  Partition big = plain, cut = plain, bad = plain, empty = plain;
  big.size = 9000;
  cut.size = 100;  // more than the image holds
  bad.damaged = true;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string partitions;  // or the error
    std::vector<std::uint32_t> sizes;
  } cases[] = {
      {"one", image({plain}), "A", {40}},
      {"padding", image({plain, plain}, 1 << 20), "AB", {40, 40}},
      {"disk count", image(std::vector<Partition>(5, plain), 0, 2), "AB", {40, 40}},
      {"count zero", image(std::vector<Partition>(3, plain), 0, 0), "ABC", {40, 40, 40}},
      {"third damaged", image({plain, plain, bad, plain}), "AB", {40, 40}},
      {"first damaged", image({bad}), "Invalid format in partition A", {}},
      {"capped and cut", image({big}), "A", {40}},
      {"cut at the end", image({plain, cut}), "AB", {40, 40}},
      {"all zeros", std::vector<std::uint8_t>(100000, 0), "No blocks", {}},
      {"short", std::vector<std::uint8_t>(10, 1), "No blocks", {}},
      {"odd end in padding", std::vector<std::uint8_t>(9, 0), "eof", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Disk d(im.write(c.bytes));
      EXPECT_EQ(letters(d), c.partitions);
      std::vector<std::uint32_t> sizes;
      for (auto& p : d.partitions()) sizes.push_back(p->size);
      EXPECT_EQ(sizes, c.sizes);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.partitions.size()), c.partitions);
    }
  }
  // A 9000-block header is used as at most 7680 blocks.
  Partition huge = plain;
  huge.size = 9000;
  huge.realSize = 7700;
  Disk d(im.write(image({huge})));
  EXPECT_EQ(d.partitions()[0]->size, maxPartitionBlocks);
  EXPECT_TRUE(Disk::recognise(im.write(image({plain}, 4096))));
  EXPECT_FALSE(Disk::recognise(im.write(std::vector<std::uint8_t>(40000, 3))));
}

TEST(AkaiDisk, VolumesAndFileLists) {
  Images im;
  Partition p;
  p.size = p.realSize = 50;
  Volume s1000{"PIANOS", 1, 3};
  const auto prog = fill(150 * 3, 1);
  s1000.files = {
      {"GRAND", 0x70, prog, {10, 11, 40}},  // fragmented: blocks 10, 11, 40
      {"PIANO-L", 0x73, fill(150 + 100, 2), {12}, "PIANO-L"},
      {"PIANO-R", 0x73, fill(150 + 100, 3), {13}, "PIANO-R"},
      {"SOLO-R", 0x73, fill(150, 4), {14}, "SOLO-R"},
      {"SOLO-L", 0x73, fill(150, 5), {15}, "SOLO-L"},
      {"ODD", 0x78, fill(10, 6), {16}},  // ends the directory
      {"LATER", 0x73, fill(150, 7), {17}},
  };
  // Make the program span three blocks so the chain is walked.
  s1000.files[0].bytes = fill(150 * 3 + 2 * blockSize, 1);
  Volume s3000{"", 3, 20, 21, {}, 21};
  s3000.files = {{"DRUMS", 0xF0, fill(192 * 2, 8), {22}}};
  Volume fallback{"OLD", 3, 25, 0, {}, 0x8000};  // no second directory block: read as S1000
  fallback.files = {{"KIT", 0xF0, fill(150 * 2, 9), {26}}};  // 192-byte records in 300 bytes: one fits
  Volume broken{"BROKEN", 1, 2};  // directory in the header: not a volume
  p.volumes = {s1000, s3000, fallback, broken};
  Disk d(im.write(image({p})));
  auto& part = *d.partitions()[0];
  ASSERT_EQ(part.volumes.size(), 3u);
  EXPECT_EQ(part.volumes[0]->name, "PIANOS");
  EXPECT_EQ(part.volumes[1]->name, "Volume 2");
  EXPECT_EQ(part.volumes[1]->entries, 510u);
  EXPECT_EQ(part.volumes[2]->entries, 126u);
  EXPECT_EQ(part.volumes[2]->type, 1);

  VolumeRecord& v = *part.volumes[0];
  d.scanFiles(v);
  ASSERT_EQ(v.files.size(), 4u) << "GRAND, the PIANO pair, SOLO-R, SOLO-L; nothing after ODD";
  EXPECT_EQ(v.entry(v.files[0].directoryIndex).name(), "GRAND");
  EXPECT_EQ(v.files[1].stereo, 1);
  EXPECT_EQ(v.files[1].rightIndex, 2u);
  EXPECT_EQ(v.files[2].stereo, 0) << "-R before -L stays mono";
  EXPECT_EQ(v.files[3].stereo, 0);
  EXPECT_EQ(v.headers.size(), (150u * 3 + 2 * blockSize) / 150 + 4u) << "every 150-byte record of the program, one per sample";
  EXPECT_EQ(v.headers[1].bytes[0], prog[150]);
  EXPECT_EQ(v.headers[1].bytes[150], 0) << "150-byte records are zero-filled";

  // The fragmented program reads its blocks in chain order.
  std::vector<std::uint8_t> buf(s1000.files[0].bytes.size(), 0);
  EXPECT_EQ(d.readFile(part, 10, buf.size(), buf.data()), buf.size());
  EXPECT_EQ(buf, s1000.files[0].bytes);

  d.scanFiles(*part.volumes[1]);
  EXPECT_EQ(part.volumes[1]->headers.size(), 2u);
  d.scanFiles(*part.volumes[2]);
  EXPECT_EQ(part.volumes[2]->headers.size(), 1u) << "surplus records beyond the bytes are dropped";
}

TEST(AkaiDisk, DamagedImagesNeverCrash) {
  Images im;
  Partition p;
  Volume v{"V", 3, 3, 4, {}, 4};
  v.files = {{"P", 0xF0, fill(192 * 4, 1), {5, 6}}, {"S-L", 0xF3, fill(300, 2), {7}, "S-L"}, {"S-R", 0xF3, fill(300, 3), {8}, "S-R"}};
  p.volumes = {v, v};
  const auto good = image({p, p});
  int readable = 0, refused = 0;
  std::mt19937 rng(5);
  for (int n = 0; n < 300; ++n) {
    auto m = good;
    for (int e = 0; e < 20; ++e) {
      // Hit the structures: the partition headers, directories and allocation tables.
      const std::size_t at = rng() % 2 ? rng() % 24576 : rng() % m.size();
      m[at] = std::uint8_t(rng());
    }
    if (rng() % 5 == 0) m.resize(rng() % m.size());
    try {
      Disk d(im.write(m));
      for (auto& part : d.partitions())
        for (auto& vol : part->volumes) d.scanFiles(*vol);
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

TEST(AkaiDisk, TwoThreadsListOneVolumeOnce) {
  Images im;
  Partition p;
  Volume v{"V", 1, 3};
  for (int i = 0; i < 20; ++i) v.files.push_back({"S" + std::to_string(i), 0x73, fill(150, std::uint8_t(i)), {std::uint32_t(5 + i)}});
  p.volumes = {v};
  auto d = std::make_shared<Disk>(im.write(image({p})));
  VolumeRecord& vol = *d->partitions()[0]->volumes[0];
  std::thread a([&] { d->scanFiles(vol); }), b([&] { d->scanFiles(vol); });
  a.join();
  b.join();
  EXPECT_EQ(vol.files.size(), 20u);
  EXPECT_EQ(vol.headers.size(), 20u);
}
