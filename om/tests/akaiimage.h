// A writer of Akai hard-disk images for the tests: partitions with their headers, S1000 and
// S3000 volumes, files with their block chains, after optional zero padding.
#pragma once

#include "tempfolder.h"

#include <om/import/akaidisk.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace akaitest {

using namespace OM::AkaiDisk;
namespace fs = std::filesystem;


// Low byte first: 0x1234 is stored as 34 12, and higher bits of v are dropped. The buffer is not
// grown, so it must already reach at + 2.
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}

// Akai codes of a plain name: digits, letters, space, "-".
inline std::vector<std::uint8_t> codes(const std::string& s) {
  // Code 10 is the space, so short names are padded and longer ones cut at 12. "A-1" gives 11, 39,
  // 1 and nine 10s; lowercase letters also turn into spaces.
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
  // The first block goes into the directory entry and the others are reached through the
  // allocation table. Each number must lie within the partition's realSize.
  std::vector<std::uint32_t> blocks;  // partition blocks of the chain
  // When set, it overwrites bytes 3 to 14 of the file, so bytes must hold at least 15.
  std::string headerName = {};        // a sample's name inside its header
};
struct Volume {
  std::string name;
  std::uint8_t type = 1;
  // With dirBlock2 at 0 the second half of the directory is not written, and entries past the
  // first block don't reach the image.
  std::uint32_t dirBlock = 3, dirBlock2 = 0;
  std::vector<File> files = {};
  std::uint16_t secondEntry = 0;  // the allocation entry of the directory block, when set
};
struct Partition {
  // Goes into the header and its checksum only; realSize sets how many bytes the partition takes.
  // Different values make a partition that is shorter or longer than it declares.
  std::uint32_t size = 40;      // blocks, as declared
  std::uint32_t realSize = 40;  // blocks written
  bool damaged = false;
  std::vector<Volume> volumes;
};

// An image of partitions after `padding` zero bytes; diskCount > 0 writes the disk-header tags.
inline std::vector<std::uint8_t> image(std::vector<Partition> parts, std::size_t padding = 0, int diskCount = 0) {
  std::vector<std::uint8_t> out(padding, 0);
  for (std::size_t pi = 0; pi < parts.size(); ++pi) {
    Partition& p = parts[pi];
    std::vector<std::uint8_t> img(std::size_t(p.realSize) * blockSize, 0);
    put16(img, 0, p.size);
    // The checksum is the declared size plus the 98 words as stored, cut to 16 bits. The words end
    // at 2 + 2 * 98 = 198, where the sum follows; a damaged partition gets a sum one too high.
    std::uint32_t sum = p.size;
    for (std::uint32_t k = 0; k < 98; ++k) {
      put16(img, 2 + 2 * k, std::uint16_t(k * 3333));
      sum += std::uint16_t(k * 3333);
    }
    put32(img, 198, sum + (p.damaged ? 1 : 0));
    if (pi == 0 && diskCount > 0) {
      // 128 words of two bytes fill 17408 to 17663, so the disk count comes right after them. The
      // first partition must be long enough to hold that byte.
      for (std::uint32_t k = 0; k < 128; ++k) put16(img, 17408 + 2 * k, std::uint16_t(k * 9999));
      img[17664] = std::uint8_t(diskCount);
    }
    for (std::size_t vi = 0; vi < p.volumes.size(); ++vi) {
      Volume& v = p.volumes[vi];
      // Volume entries take 16 bytes from 202. Entry 100 would start at 1802, where the allocation
      // table begins, so at most 100 fit.
      const std::size_t e = 202 + 16 * vi;
      auto nc = codes(v.name);
      std::memcpy(&img[e], nc.data(), 12);
      img[e + 12] = v.type;
      put16(img, e + 14, v.dirBlock);
      if (v.secondEntry) put16(img, 1802 + 2 * v.dirBlock, v.secondEntry);
      // Two blocks are built whatever the volume asks for; the 24-byte entries of its files must
      // fit in them.
      std::vector<std::uint8_t> dir(2 * blockSize, 0);
      for (std::size_t fi = 0; fi < v.files.size(); ++fi) {
        File& f = v.files[fi];
        const std::size_t d = fi * 24;
        auto fc = codes(f.name);
        std::memcpy(&dir[d], fc.data(), 12);
        dir[d + 16] = f.type;
        // The length takes three bytes, low first: 70000 is 0x011170 and is stored as 70 11 01.
        dir[d + 17] = std::uint8_t(f.bytes.size());
        dir[d + 18] = std::uint8_t(f.bytes.size() >> 8);
        dir[d + 19] = std::uint8_t(f.bytes.size() >> 16);
        put16(dir, d + 20, f.blocks.empty() ? 0 : f.blocks[0]);
        if (!f.headerName.empty()) {
          auto hc = codes(f.headerName);
          // Changes only this function's own copy, since the partitions are passed by value. It
          // has to come before the file's data is copied into its blocks below.
          std::memcpy(&f.bytes[3], hc.data(), 12);
        }
        for (std::size_t b = 0; b < f.blocks.size(); ++b) {
          // Each block's entry names the next one and the last holds 0xC000. Blocks 5, 6, 9 give
          // entry 5 = 6, entry 6 = 9 and entry 9 = 0xC000.
          put16(img, 1802 + 2 * f.blocks[b], b + 1 < f.blocks.size() ? f.blocks[b + 1] : 0xC000);
          const std::size_t from = b * blockSize;
          // The inner min keeps the subtraction from wrapping when the chain is longer than the
          // data. Such blocks get n = 0 and stay as they are, but are still linked.
          const std::size_t n = std::min<std::size_t>(blockSize, f.bytes.size() - std::min(from, f.bytes.size()));
          if (n) std::memcpy(&img[std::size_t(f.blocks[b]) * blockSize], &f.bytes[from], n);
        }
      }
      // Comes after the file data, so the directory wins if a file of this volume was given the
      // same block.
      std::memcpy(&img[std::size_t(v.dirBlock) * blockSize], dir.data(), blockSize);
      if (v.dirBlock2) std::memcpy(&img[std::size_t(v.dirBlock2) * blockSize], dir.data() + blockSize, blockSize);
    }
    out.insert(out.end(), img.begin(), img.end());
  }
  return out;
}

inline std::vector<std::uint8_t> fill(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> b(n);
  // Seed 1 gives 1, 8, 15 and so on modulo 256. As 7 is odd, the pattern repeats only after 256
  // bytes.
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

// A sample file: the header (150 or 192 bytes) and 16-bit data.
struct SampleDesc {
  std::uint8_t type = 0x73;
  std::vector<std::int16_t> data;
  std::uint32_t claimed = 0xFFFFFFFF;  // the header's frame count, the data's by default
  std::uint16_t rate = 44100;
  std::uint8_t bandwidth = 1;
  std::uint8_t root = 60;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> loops = {};  // (end, length)
  std::uint8_t loopCount = 0xFF;                                     // the list's by default
  std::uint32_t playStart = 0, playEnd = 0xFFFFFFFF;
};

inline std::vector<std::uint8_t> sampleBytes(const SampleDesc& s) {
  const std::size_t H = s.type == 0x73 ? 150 : 192;
  std::vector<std::uint8_t> b(H + 2 * s.data.size(), 0);
  const std::uint32_t frames = std::uint32_t(s.data.size());
  b[0] = 3;
  b[1] = s.bandwidth;
  b[2] = s.root;
  // 0xFF stands for the length of the list; another value lets the header claim more or fewer
  // loops than are written.
  b[16] = s.loopCount == 0xFF ? std::uint8_t(s.loops.size()) : s.loopCount;
  put32(b, 26, s.claimed == 0xFFFFFFFF ? frames : s.claimed);
  put32(b, 30, s.playStart);
  put32(b, 34, s.playEnd == 0xFFFFFFFF ? frames : s.playEnd);
  // Loops are 12 bytes each from 38 and must end before the rate at 138. Eight fit, ending at 134;
  // a ninth is left out, though the count above still includes it.
  for (std::size_t i = 0; i < s.loops.size() && 38 + 12 * i + 12 <= 138; ++i) {
    put32(b, 38 + 12 * i, s.loops[i].first);
    put32(b, 38 + 12 * i + 6, s.loops[i].second);
  }
  put16(b, 138, s.rate);
  for (std::size_t i = 0; i < s.data.size(); ++i) put16(b, H + 2 * i, std::uint16_t(s.data[i]));
  return b;
}

// A program: the header record and key groups of 150 bytes.
struct Zone {
  std::string sample;
  std::uint8_t lowVel = 0, highVel = 127;
  std::int8_t cents = 0, loudness = 0, filter = 0, pan = 0;
  std::uint8_t loopMode = 0;
};
struct KeyGroup {
  std::int8_t low = 0, high = 127, cents = 0, semis = 0;
  std::uint8_t cutoff = 99;
  std::array<std::uint8_t, 4> env1{0, 50, 99, 25}, env2{0, 0, 99, 0};
  std::vector<Zone> zones;
  std::array<std::uint8_t, 4> constantPitch{};
};
inline std::vector<std::uint8_t> programBytes(const std::string& name, const std::vector<KeyGroup>& groups,
                                       std::uint8_t level = 80, std::int8_t lowKey = 0, std::int8_t highKey = 127) {
  // One 150-byte record for the header, then one for each key group, so group k starts at 150 * (k
  // + 1).
  std::vector<std::uint8_t> b(150 * (groups.size() + 1), 0);
  b[0] = 1;
  auto nc = codes(name);
  std::memcpy(&b[3], nc.data(), 12);
  b[19] = std::uint8_t(lowKey);
  b[20] = std::uint8_t(highKey);
  b[25] = level;
  b[39] = 2;
  b[42] = std::uint8_t(groups.size());
  for (std::size_t k = 0; k < groups.size(); ++k) {
    std::uint8_t* r = &b[150 * (k + 1)];
    const KeyGroup& g = groups[k];
    r[0] = 2;
    r[3] = std::uint8_t(g.low);
    r[4] = std::uint8_t(g.high);
    r[5] = std::uint8_t(g.cents);
    r[6] = std::uint8_t(g.semis);
    r[7] = g.cutoff;
    std::memcpy(r + 12, g.env1.data(), 4);
    std::memcpy(r + 20, g.env2.data(), 4);
    // Four zones of 24 bytes fill 34 to 129 of the record; further ones are dropped. The
    // constantPitch bytes follow from 132, and are written only for zones that exist.
    for (std::size_t z = 0; z < g.zones.size() && z < 4; ++z) {
      std::uint8_t* zr = r + 34 + 24 * z;
      const Zone& zone = g.zones[z];
      auto zc = codes(zone.sample);
      std::memcpy(zr, zc.data(), 12);
      zr[12] = zone.lowVel;
      zr[13] = zone.highVel;
      zr[14] = std::uint8_t(zone.cents);
      zr[16] = std::uint8_t(zone.loudness);
      zr[17] = std::uint8_t(zone.filter);
      zr[18] = std::uint8_t(zone.pan);
      zr[19] = zone.loopMode;
      r[132 + z] = g.constantPitch[z];
    }
  }
  return b;
}

// Files placed one after another from block `next`, each in consecutive blocks.
inline File placed(std::string name, std::uint8_t type, std::vector<std::uint8_t> bytes, std::uint32_t& next) {
  File f{std::move(name), type, std::move(bytes), {}};
  // Rounds up to whole blocks, and an empty file still gets one, so its directory entry has a
  // start block. Since next is passed by reference, the following call continues after this file.
  const std::uint32_t n = std::uint32_t(std::max<std::size_t>(1, (f.bytes.size() + blockSize - 1) / blockSize));
  for (std::uint32_t i = 0; i < n; ++i) f.blocks.push_back(next++);
  return f;
}

// A small image: one volume holding a sample and a program of one key group that plays it.
inline std::vector<std::uint8_t> smallImage() {
  std::vector<std::int16_t> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::int16_t(int(i) * 97 % 20000 - 10000);
  // The files start past block 3, which holds the volume's directory.
  std::uint32_t next = 5;
  File sample = placed("S", 0x73, sampleBytes({.data = ramp}), next);
  // The zone finds its sample by name, so "S" must match the name the sample file was placed
  // under.
  File program = placed("PIANO", 0x70, programBytes("PIANO", {KeyGroup{.zones = {{"S"}}}}), next);
  Partition p;
  p.volumes = {{"SET 1", 1, 3, 0, {sample, program}}};
  return image({p});
}

class Images {
public:
  std::string write(const std::vector<std::uint8_t>& bytes) {
    const fs::path p = m_dir / ("d" + std::to_string(m_n++) + ".img");
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }

private:
  KVTest::TempFolder m_dir{"kv_akai"};
  int m_n = 0;
};

} // namespace akaitest
