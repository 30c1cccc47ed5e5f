// Akai hard-disk images built here from the layout: padding, the partition table and its
// disk-header count, damaged and oversized partitions, S1000 and S3000 volumes, file lists with
// stereo pairs, fragmented chains, damaged bytes; and two threads listing one volume.
#include <om/import/akaidisk.h>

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

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}

// Akai codes of a plain name: digits, letters, space, "-".
std::vector<std::uint8_t> codes(const std::string& s) {
  std::vector<std::uint8_t> out(12, 10);
  for (std::size_t i = 0; i < s.size() && i < 12; ++i) {
    const char c = s[i];
    out[i] = c >= '0' && c <= '9' ? std::uint8_t(c - '0') : c >= 'A' && c <= 'Z' ? std::uint8_t(11 + c - 'A') : c == '-' ? 39 : 10;
  }
  return out;
}

struct File {
  std::string name;
  std::uint8_t type;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> blocks;  // partition blocks of the chain
  std::string headerName = {};        // a sample's name inside its header
};
struct Volume {
  std::string name;
  std::uint8_t type = 1;
  std::uint32_t dirBlock = 3, dirBlock2 = 0;
  std::vector<File> files = {};
  std::uint16_t secondEntry = 0;  // the allocation entry of the directory block, when set
};
struct Partition {
  std::uint32_t size = 40;      // blocks, as declared
  std::uint32_t realSize = 40;  // blocks written
  bool damaged = false;
  std::vector<Volume> volumes;
};

// An image of partitions after `padding` zero bytes; diskCount > 0 writes the disk-header tags.
std::vector<std::uint8_t> image(std::vector<Partition> parts, std::size_t padding = 0, int diskCount = 0) {
  std::vector<std::uint8_t> out(padding, 0);
  for (std::size_t pi = 0; pi < parts.size(); ++pi) {
    Partition& p = parts[pi];
    std::vector<std::uint8_t> img(std::size_t(p.realSize) * blockSize, 0);
    put16(img, 0, p.size);
    std::uint32_t sum = p.size;
    for (std::uint32_t k = 0; k < 98; ++k) {
      put16(img, 2 + 2 * k, std::uint16_t(k * 3333));
      sum += std::uint16_t(k * 3333);
    }
    put32(img, 198, sum + (p.damaged ? 1 : 0));
    if (pi == 0 && diskCount > 0) {
      for (std::uint32_t k = 0; k < 128; ++k) put16(img, 17408 + 2 * k, std::uint16_t(k * 9999));
      img[17664] = std::uint8_t(diskCount);
    }
    for (std::size_t vi = 0; vi < p.volumes.size(); ++vi) {
      Volume& v = p.volumes[vi];
      const std::size_t e = 202 + 16 * vi;
      auto nc = codes(v.name);
      std::memcpy(&img[e], nc.data(), 12);
      img[e + 12] = v.type;
      put16(img, e + 14, v.dirBlock);
      if (v.secondEntry) put16(img, 1802 + 2 * v.dirBlock, v.secondEntry);
      std::vector<std::uint8_t> dir(2 * blockSize, 0);
      for (std::size_t fi = 0; fi < v.files.size(); ++fi) {
        File& f = v.files[fi];
        const std::size_t d = fi * 24;
        auto fc = codes(f.name);
        std::memcpy(&dir[d], fc.data(), 12);
        dir[d + 16] = f.type;
        dir[d + 17] = std::uint8_t(f.bytes.size());
        dir[d + 18] = std::uint8_t(f.bytes.size() >> 8);
        dir[d + 19] = std::uint8_t(f.bytes.size() >> 16);
        put16(dir, d + 20, f.blocks.empty() ? 0 : f.blocks[0]);
        if (!f.headerName.empty()) {
          auto hc = codes(f.headerName);
          std::memcpy(&f.bytes[3], hc.data(), 12);
        }
        for (std::size_t b = 0; b < f.blocks.size(); ++b) {
          put16(img, 1802 + 2 * f.blocks[b], b + 1 < f.blocks.size() ? f.blocks[b + 1] : 0xC000);
          const std::size_t from = b * blockSize;
          const std::size_t n = std::min<std::size_t>(blockSize, f.bytes.size() - std::min(from, f.bytes.size()));
          if (n) std::memcpy(&img[std::size_t(f.blocks[b]) * blockSize], &f.bytes[from], n);
        }
      }
      std::memcpy(&img[std::size_t(v.dirBlock) * blockSize], dir.data(), blockSize);
      if (v.dirBlock2) std::memcpy(&img[std::size_t(v.dirBlock2) * blockSize], dir.data() + blockSize, blockSize);
    }
    out.insert(out.end(), img.begin(), img.end());
  }
  return out;
}

std::vector<std::uint8_t> fill(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

class Images {
public:
  Images() {
    char t[] = "/tmp/kv_akai_XXXXXX";
    m_dir = ::mkdtemp(t);
  }
  ~Images() { fs::remove_all(m_dir); }
  std::string write(const std::vector<std::uint8_t>& bytes) {
    const fs::path p = m_dir / ("d" + std::to_string(m_n++) + ".img");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }

private:
  fs::path m_dir;
  int m_n = 0;
};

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
    } catch (const std::exception&) {
    }
  }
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
