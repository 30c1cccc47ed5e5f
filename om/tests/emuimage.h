// A writer of E-mu "EMU3" images for the tests: the header, cluster list, directory and file
// areas, and bank files written cluster by cluster.
#pragma once

#include "tempfolder.h"

#include <om/import/emudisk.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace emutest {

using namespace OM::EmuDisk;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Low byte first. The buffer grows with zeros when the value would end past it, and put32 relies
// on this too.
inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}
// Adds no terminator and does not cut the text. A name longer than its field runs into the bytes
// after it, so callers write those fields afterwards.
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
  // Indexed by cluster number. Chains start from cluster 1, leaving entry 0 alone, and a number
  // must be below the length of this list.
  std::vector<std::uint16_t> next = std::vector<std::uint16_t>(32, endOfChain);
  Bytes data;  // from the first data block
  std::vector<std::pair<std::string, std::vector<int>>> directories;  // name, file-entry blocks
  struct File {
    std::string name;
    std::uint16_t first, clusters, blocks = 0, bytes = 0;
    std::uint8_t type = 0x81;
  };
  std::vector<File> files;

  // Exponent 0 gives 64 * 512 = 32768 bytes, and each step up doubles it.
  std::uint64_t clusterBytes() const { return (64u << exponent) * 512u; }
  // Clusters count from 1, so c must not be 0. With exponent 0, cluster 3 at offset 10 lands at 2
  // * 32768 + 10 = 65546. The data grows only to the last byte written, so an image can end inside
  // a cluster.
  void writeCluster(std::uint16_t c, std::uint64_t offset, const Bytes& b) {
    const std::uint64_t at = (c - 1) * clusterBytes() + offset;
    if (data.size() < at + b.size()) data.resize(at + b.size(), 0);
    std::memcpy(&data[at], b.data(), b.size());
  }
  Bytes bytes(std::size_t padding = 0) const {
    // The tables must stay within these eight blocks: put16 and putText would otherwise grow the
    // buffer and push the data away from block 8, which the header names as its start.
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
    // The list has one block, so 256 entries fit before the directories begin at 1024.
    for (std::size_t c = 0; c < next.size(); ++c) put16(img, 512 + 2 * c, next[c]);
    for (std::size_t d = 0; d < directories.size(); ++d) {
      const std::size_t at = 2 * 512 + 32 * d;
      putText(img, at, directories[d].first);
      img[at + 17] = 0x40;
      // A directory has seven slots for file-entry blocks. Unused ones hold 0xFFFF, and blocks
      // past the seventh are left out.
      for (int s = 0; s < 7; ++s)
        put16(img, at + 18 + 2 * s, s < int(directories[d].second.size()) ? directories[d].second[std::size_t(s)] : 0xFFFF);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Entries take 32 bytes, 16 to a block, so file 16 falls into block 4. A directory shows it
      // only if it lists that block as well.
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
  const std::filesystem::path& folder() const { return m_dir.path(); }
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
  // Always copies 16 bytes, so the signature must be at least that long, counting its closing
  // zero.
  std::memcpy(b.data(), signature, 16);
  putText(b, 16, name);
  return b;
}

// Writes a file's bytes along its chain of clusters and links the chain.
inline void placeChain(Image& img, const Bytes& file, const std::vector<std::uint16_t>& chain) {
  const std::uint64_t cluster = img.clusterBytes();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // At exponent 0, a file of 40000 bytes on chain 1, 2 puts 32768 bytes in cluster 1 and 7232 in
    // cluster 2. Clusters past the end of the file get no data but are still linked below.
    const std::uint64_t from = i * cluster;
    if (from < file.size())
      img.writeCluster(chain[i], 0, Bytes(file.begin() + std::ptrdiff_t(from),
                                          file.begin() + std::ptrdiff_t(std::min<std::uint64_t>(file.size(), from + cluster))));
    img.next[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : endOfChain;
  }
}

struct SampleDesc {
  std::string name;
  std::uint8_t flags = 0x20;
  std::vector<std::int16_t> left, right;
  std::uint32_t loopStart = 0, loopEnd = 0;  // offsets from the header, as stored
  std::uint32_t rate = 44100;
  // Overrides of the channel offsets (start, end) of the left channel.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> leftOffsets = {};
};

using Voice = std::array<std::uint8_t, 48>;
inline Voice voice(std::uint16_t sample, std::uint8_t root = 60) {
  Voice v{};
  // The root is stored relative to 21, so 60 becomes 39; a root below 21 would wrap around.
  v[0] = std::uint8_t(root - 21);
  v[1] = std::uint8_t(sample);
  v[2] = std::uint8_t(sample >> 8);
  v[3] = 0x10;
  v[12] = 255;
  v[40] = 127;
  v[44] = 64;
  return v;
}

struct PresetDesc {
  std::string name;
  std::vector<std::array<std::uint8_t, 4>> zones = {{0, 0, 0, 0xFF}};
  std::vector<Voice> voices = {voice(1)};
  std::array<std::uint8_t, 88> map{};
  std::uint8_t split = 0, bend = 0, selector = 0;
};

inline Bytes presetBytes(const PresetDesc& p) {
  // The fixed part is 54 bytes of fields plus the 88-byte map. The 4-byte zones and then the
  // 48-byte voices follow it. Only the number of zones is stored, at 53.
  Bytes b(142, 0);
  putText(b, 0, p.name);
  b[16] = p.selector;
  b[43] = p.bend;
  b[50] = p.split;
  b[53] = std::uint8_t(p.zones.size());
  std::memcpy(&b[54], p.map.data(), 88);
  for (const auto& z : p.zones) b.insert(b.end(), z.begin(), z.end());
  for (const auto& v : p.voices) b.insert(b.end(), v.begin(), v.end());
  return b;
}

// A bank file of format 0 (Emulator III) or 1 (IIIX): header, tables, presets, then samples.
inline Bytes bankBytes(int format, const std::string& name, const std::vector<PresetDesc>& presets,
                const std::vector<SampleDesc>& samples) {
  const std::size_t presetPos = format == 0 ? 108 : 6090, presetEntries = format == 0 ? 101 : 257;
  const std::size_t samplePos = format == 0 ? 516 : 7122, sampleEntries = format == 0 ? 99 : 999;
  // A table value is the file position minus this base. In format 0 the tables end at 516 + 4 * 99
  // = 912, so the first preset is stored as 912 + 106420 = 107332.
  const std::int64_t presetBase = format == 0 ? -106420 : 11122;
  Bytes b = header(format == 0 ? "EMULATOR THREE \0" : "EMULATOR 3X    \0", name);
  // Makes room for both tables first; their values are filled in later, as the positions become
  // known only when presets and samples are appended.
  b.resize(samplePos + 4 * sampleEntries, 0);
  std::vector<std::uint32_t> table;
  for (const auto& p : presets) {
    table.push_back(std::uint32_t(std::int64_t(b.size()) - presetBase));
    const Bytes pb = presetBytes(p);
    b.insert(b.end(), pb.begin(), pb.end());
  }
  // The end of the last preset. Unused slots all hold it, so each of them starts where the next
  // one does and spans no bytes.
  const std::uint32_t last = std::uint32_t(std::int64_t(b.size()) - presetBase);
  while (table.size() < presetEntries) table.push_back(last);
  for (std::size_t i = 0; i < presetEntries; ++i) put32(b, presetPos + 4 * i, table[i]);
  b.push_back(0);  // the sample area begins one byte later
  // Equals the size of b at this point: last plus the base is where the presets ended, and one
  // byte was added since.
  const std::int64_t sampleArea = std::int64_t(last) + presetBase + 1;
  for (std::size_t j = 0; j < samples.size(); ++j) {
    const SampleDesc& s = samples[j];
    // Its table entry stays 0, and the samples after it keep their slot numbers.
    if (s.name.empty()) continue;  // an unused slot
    const std::size_t at = b.size();
    // Positions are stored relative to the sample area plus 0x400000, so the first sample written
    // gets exactly 0x400000.
    put32(b, samplePos + 4 * j, std::uint32_t(std::int64_t(at) - sampleArea + 0x400000));
    Bytes h(92, 0);
    putText(h, 0, s.name);
    const std::uint32_t l = std::uint32_t(2 * s.left.size()), r = std::uint32_t(2 * s.right.size());
    // Channel offsets count bytes from the sample's header, with the right channel straight after
    // the left. For 100 left frames and no right ones, left runs from 92 to 292, and right starts
    // and ends at 292.
    put32(h, 20, s.leftOffsets ? s.leftOffsets->first : 92);
    put32(h, 28, s.leftOffsets ? s.leftOffsets->second : 92 + l);
    put32(h, 24, 92 + l);
    put32(h, 32, 92 + l + r);
    put32(h, 36, s.loopStart);
    put32(h, 40, s.loopStart);
    put32(h, 44, s.loopEnd);
    put32(h, 48, s.loopEnd);
    put32(h, 52, s.rate);
    h[58] = s.flags;
    for (auto v : s.left) h.push_back(std::uint8_t(v)), h.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    for (auto v : s.right) h.push_back(std::uint8_t(v)), h.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    b.insert(b.end(), h.begin(), h.end());
  }
  return b;
}

// An image of one directory holding the banks, each along its chain of clusters.
struct Disk1 {
  Image img;
  Disk1(const std::vector<std::pair<Bytes, std::vector<std::uint16_t>>>& banks, std::uint8_t type = 0x81) {
    // The one directory lists only block 3, whose 16 entries are the most banks it can show.
    img.directories = {{"DIR", {3}}};
    for (std::size_t i = 0; i < banks.size(); ++i) {
      placeChain(img, banks[i].first, banks[i].second);
      // Takes the first cluster from the chain, so a bank's chain must not be empty. The block and
      // byte counts stay 0.
      img.files.push_back({"BANK" + std::to_string(i), banks[i].second[0], std::uint16_t(banks[i].second.size()), 0, 0, type});
    }
  }
};

// A small image: one bank of one preset over one sample.
inline Bytes smallImage() {
  std::vector<std::int16_t> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::int16_t(int(i) * 97 % 20000 - 10000);
  const Bytes bank = bankBytes(1, "BANK", {PresetDesc{"PAD"}}, {SampleDesc{"S1", 0x20, ramp, {}}});
  // The bank has 11605 bytes and fits in cluster 1; cluster 2 is linked but holds no data.
  Disk1 disk({{bank, {1, 2}}});
  return disk.img.bytes();
}

} // namespace emutest
