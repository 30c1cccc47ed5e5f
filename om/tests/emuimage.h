// A writer of E-mu "EMU3" images for the tests: the header, cluster list, directory and file
// areas, and bank files written cluster by cluster.
#pragma once

#include "tempfolder.h"

#include <om/import/emudisk.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace emutest {

using namespace OM::EmuDisk;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}
inline void putText(Bytes& b, std::size_t at, const std::string& s) {
  if (b.size() < at + s.size()) b.resize(at + s.size(), 0);
  std::memcpy(&b[at], s.data(), s.size());
}

// The layout: header at block 0, cluster list at 1, directories at 2 (1 block), file entries at
// 3..4, data from block 8; clusters of 64 << e blocks.
struct Image {
  std::uint8_t exponent = 0;
  std::uint32_t clusterCount = 32;
  std::uint32_t fileBlocks = 2, directoryBlocks = 1;
  std::vector<std::uint16_t> next = std::vector<std::uint16_t>(32, endOfChain);
  Bytes data;  // from the first data block
  std::vector<std::pair<std::string, std::vector<int>>> directories;  // name, file-entry blocks
  struct File {
    std::string name;
    std::uint16_t first, clusters, blocks = 0, bytes = 0;
    std::uint8_t type = 0x81;
  };
  std::vector<File> files;

  std::uint64_t clusterBytes() const { return (64u << exponent) * 512u; }
  void writeCluster(std::uint16_t c, std::uint64_t offset, const Bytes& b) {
    const std::uint64_t at = (c - 1) * clusterBytes() + offset;
    if (data.size() < at + b.size()) data.resize(at + b.size(), 0);
    std::memcpy(&data[at], b.data(), b.size());
  }
  Bytes bytes(std::size_t padding = 0) const {
    Bytes img(8 * 512, 0);
    putText(img, 0, "EMU3");
    put32(img, 8, 2);
    put32(img, 12, directoryBlocks);
    put32(img, 16, 3);
    put32(img, 20, fileBlocks);
    put32(img, 24, 1);
    put32(img, 32, 8);
    put32(img, 36, clusterCount);
    img[40] = exponent;
    for (std::size_t c = 0; c < next.size(); ++c) put16(img, 512 + 2 * c, next[c]);
    for (std::size_t d = 0; d < directories.size(); ++d) {
      const std::size_t at = 2 * 512 + 32 * d;
      putText(img, at, directories[d].first);
      img[at + 17] = 0x40;
      for (int s = 0; s < 7; ++s)
        put16(img, at + 18 + 2 * s, s < int(directories[d].second.size()) ? directories[d].second[std::size_t(s)] : 0xFFFF);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::size_t at = 3 * 512 + 32 * i;
      putText(img, at, files[i].name);
      img[at + 17] = 0;
      put16(img, at + 18, files[i].first);
      put16(img, at + 20, files[i].clusters);
      put16(img, at + 22, files[i].blocks);
      put16(img, at + 24, files[i].bytes);
      img[at + 26] = files[i].type;
    }
    Bytes out(padding, 0);
    out.insert(out.end(), img.begin(), img.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

class Images {
public:
  std::string write(const Bytes& bytes) {
    const fs::path p = m_dir / ("e" + std::to_string(m_n++) + ".img");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }

private:
  KVTest::TempFolder m_dir{"kv_emu"};
  int m_n = 0;
};

inline Bytes header(const char* signature, const std::string& name) {
  Bytes b(108, 0);
  std::memcpy(b.data(), signature, 16);
  putText(b, 16, name);
  return b;
}

// Writes a file's bytes along its chain of clusters and links the chain.
inline void placeChain(Image& img, const Bytes& file, const std::vector<std::uint16_t>& chain) {
  const std::uint64_t cluster = img.clusterBytes();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::uint64_t from = i * cluster;
    if (from < file.size())
      img.writeCluster(chain[i], 0, Bytes(file.begin() + std::ptrdiff_t(from),
                                          file.begin() + std::ptrdiff_t(std::min<std::uint64_t>(file.size(), from + cluster))));
    img.next[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : endOfChain;
  }
}

} // namespace emutest
