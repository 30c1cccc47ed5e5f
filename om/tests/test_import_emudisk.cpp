// E-mu "EMU3" images built here from the layout: padding, trimmed areas, cluster chains and
// sizes, bank headers of the three formats with their tables, damaged headers and chains.
#include <om/import/emudisk.h>

#include "emuimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace OM::EmuDisk;
using Bytes = std::vector<std::uint8_t>;

using namespace emutest;

namespace {

std::string errorOf(Images& im, const Bytes& b) {
  try {
    Disk d(im.write(b));
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

} // namespace

TEST(EmuDisk, HeadersAreasAndTrimming) {
  Images im;
  Image img;
  img.directories = {{"PIANOS", {3}}, {"DRUMS", {4}}};
  img.files = {{"GRAND", 1, 1}, {"UPRIGHT", 2, 1, 3, 100, 0x83}};
  Disk d(im.write(img.bytes(1024)));
  EXPECT_EQ(d.startOffset(), 1024u);
  ASSERT_EQ(d.directories().size(), 2u);
  EXPECT_EQ(d.directories()[1].name(), "DRUMS");
  ASSERT_EQ(d.files().size(), 2u) << "the 30 unused entries after the last in use are trimmed";
  EXPECT_EQ(d.filesOf(d.directories()[0]), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(d.filesOf(d.directories()[1]).empty());
  EXPECT_EQ(d.fileSize(d.files()[1]), (64u + 3) * 512 + 100);

  Image none;
  Disk empty(im.write(none.bytes()));
  EXPECT_TRUE(empty.files().empty());
  EXPECT_TRUE(empty.directories().empty());

  Image e2;
  e2.exponent = 2;
  EXPECT_EQ(Disk(im.write(e2.bytes())).clusterBytes(), 256u * 512);

  Image bigExponent, bigList, bigAreas;
  bigExponent.exponent = 11;
  bigList.clusterCount = 0x7fffffff;
  bigAreas.fileBlocks = 0xffffffff;  // clamped to what the image holds
  bigAreas.files = {{"X", 1, 1}};
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"zeros", Bytes(4096, 0), "Not am EMU3 file system"},
      {"no magic", Bytes(4096, 7), "Not am EMU3 file system"},
      {"short header", Bytes{'E', 'M', 'U', '3', 1, 2}, "eof"},
      {"exponent", bigExponent.bytes(), "Unsupported cluster size"},
      {"cluster list past the end", bigList.bytes(), "eof"},
      {"areas past the end", bigAreas.bytes(), ""},
  };
  for (const Case& c : cases) {
    const std::string e = errorOf(im, c.bytes);
    EXPECT_EQ(e.substr(0, c.error.size()), c.error) << c.what << ": " << e;
    if (c.error.empty()) {
      EXPECT_EQ(e, "") << c.what;
    }
  }
  EXPECT_TRUE(Disk::recognise(im.write(img.bytes(2048))));
  EXPECT_FALSE(Disk::recognise(im.write(Bytes(4096, 7))));
}

TEST(EmuDisk, ChainsAndReads) {
  Images im;
  Image img;
  // A file of clusters 3 -> 7 -> 5.
  img.next[3] = 7;
  img.next[7] = 5;
  img.next[9] = 0;  // a chain into cluster 0
  img.next[11] = 12;
  img.next[12] = 11;  // a loop
  const std::uint64_t C = img.clusterBytes();
  Bytes a(std::size_t(C), 'a'), b(std::size_t(C), 'b'), c(std::size_t(C), 'c');
  img.writeCluster(3, 0, a);
  img.writeCluster(7, 0, b);
  img.writeCluster(5, 0, c);
  img.writeCluster(12, 0, Bytes(8, 'x'));
  img.files = {{"F", 3, 3}, {"Z", 9, 2}, {"L", 11, 2}};
  Disk d(im.write(img.bytes()));
  const FileEntry& f = d.files()[0];
  // 142 bytes from 40 before the end of the first cluster: 40 of it, 102 of the next in the chain.
  Bytes buf(142, 0);
  EXPECT_EQ(d.read(f, C - 40, buf.data(), 142), 142u);
  EXPECT_EQ(std::count(buf.begin(), buf.begin() + 40, 'a'), 40);
  EXPECT_EQ(std::count(buf.begin() + 40, buf.end(), 'b'), 102);
  // Past the chain's end the read stops; skipping past it fails.
  Bytes all(std::size_t(4 * C), 0);
  EXPECT_EQ(d.read(f, 0, all.data(), all.size()), 3 * C);
  EXPECT_THROW(d.read(f, 4 * C, buf.data(), 1), std::runtime_error);
  EXPECT_EQ(d.filePosition(3, C + 5), 8 * 512 + 6 * C + 5);
  EXPECT_THROW(d.filePosition(3, 3 * C), std::runtime_error);
  EXPECT_THROW(d.read(d.files()[1], C, buf.data(), 1), std::runtime_error) << "cluster 0";
  // A looping chain with an offset far beyond any chain fails at once.
  EXPECT_THROW(d.read(d.files()[2], std::uint64_t(1) << 60, buf.data(), 1), std::runtime_error);
  Bytes loop(std::size_t(5 * C), 0);
  // Reading it ends at the length asked, or where the image ends.
  EXPECT_EQ(d.read(d.files()[2], 0, loop.data(), loop.size()), C + 8);
}

TEST(EmuDisk, BankHeadersAndTables) {
  Images im;
  Image img;
  img.next[1] = 2;
  const std::uint64_t C = img.clusterBytes();
  // An Emulator IIIX bank: its preset table at 6090, samples at 7122.
  Bytes x = header("EMULATOR 3X    ", "MY BANK");
  Bytes bank(std::size_t(2 * C), 0);
  std::memcpy(bank.data(), x.data(), x.size());
  const std::uint32_t presets[] = {10, 10, 20, 30, 30, 30};
  for (std::size_t i = 0; i < 257; ++i) put32(bank, 6090 + 4 * i, i < 6 ? presets[i] : 30);
  for (std::size_t i = 0; i < 999; ++i) put32(bank, 7122 + 4 * i, i < 99 && i != 5 ? std::uint32_t(1000 + i) : 0);
  img.writeCluster(1, 0, Bytes(bank.begin(), bank.begin() + std::ptrdiff_t(C)));
  img.writeCluster(2, 0, Bytes(bank.begin() + std::ptrdiff_t(C), bank.end()));
  // An Emulator III bank and one with a bad signature.
  Bytes three = header("EMULATOR THREE ", "OLD");
  for (std::size_t i = 0; i < 101; ++i) put32(three, 108 + 4 * i, 500);
  img.writeCluster(4, 0, three);
  Bytes bad = header("EMULATOR 3X    ", "BAD");
  bad[15] = 'x';
  img.writeCluster(6, 0, bad);
  img.files = {{"X", 1, 2}, {"III", 4, 1}, {"BAD", 6, 1}};
  Disk d(im.write(img.bytes()));
  BankHeader& h = d.bankHeader(d.files()[0]);
  EXPECT_EQ(&h, &d.bankHeader(d.files()[0])) << "cached";
  EXPECT_EQ(h.format(), 1);
  EXPECT_EQ(h.name(), "MY BANK");
  EXPECT_EQ(h.presetTable(), (std::vector<std::uint32_t>{10, 10, 20, 30}));
  ASSERT_EQ(h.sampleTable().size(), 99u);
  EXPECT_EQ(h.sampleTable()[5], 0u) << "a zero entry in between keeps its place";
  BankHeader& old = d.bankHeader(d.files()[1]);
  EXPECT_EQ(old.format(), 0);
  EXPECT_EQ(old.presetTable().size(), 101u) << "all equal: kept whole";
  EXPECT_THROW(d.bankHeader(d.files()[2]).format(), std::invalid_argument);
}

TEST(EmuDisk, DamagedImagesNeverCrash) {
  Images im;
  Image img;
  img.next[1] = 2;
  img.writeCluster(1, 0, header("EMU SI-32 v3   ", "B"));
  img.writeCluster(2, 0, Bytes(64, 9));
  img.directories = {{"D", {3}}};
  img.files = {{"B", 1, 2}};
  const Bytes good = img.bytes();
  int readable = 0, refused = 0;
  std::mt19937 rng(3);
  for (int n = 0; n < 400; ++n) {
    Bytes m = good;
    for (int e = 0; e < 12; ++e) m[rng() % 4096] = std::uint8_t(rng());
    try {
      Disk d(im.write(m));
      for (const auto& dir : d.directories()) (void)d.filesOf(dir);
      for (const auto& f : d.files()) {
        Bytes buf(1000);
        d.read(f, rng() % 100000, buf.data(), buf.size());
        BankHeader& h = d.bankHeader(f);
        h.presetTable();
        h.sampleTable();
      }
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
