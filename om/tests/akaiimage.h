// A writer of Akai hard-disk images for the tests: partitions with their headers, S1000 and
// S3000 volumes, files with their block chains, after optional zero padding.
#pragma once

#include "tempfolder.h"

#include <om/import/akaidisk.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace akaitest {

using namespace OM::AkaiDisk;
namespace fs = std::filesystem;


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
inline std::vector<std::uint8_t> image(std::vector<Partition> parts, std::size_t padding = 0, int diskCount = 0) {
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

inline std::vector<std::uint8_t> fill(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

class Images {
public:
  std::string write(const std::vector<std::uint8_t>& bytes) {
    const fs::path p = m_dir / ("d" + std::to_string(m_n++) + ".img");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }

private:
  KVTest::TempFolder m_dir{"kv_akai"};
  int m_n = 0;
};

} // namespace akaitest
