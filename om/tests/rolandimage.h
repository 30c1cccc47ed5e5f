// A writer of Roland ROM dumps for the tests: frames encoded into 8-bit differences and
// exponents (the inverse of the decoder), the inverse wiring, and a JV-80 layout dump of one
// sine sample with two waves.
#pragma once

#include "tempfolder.h"

#include <om/import/rolandrom.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace romtest {

using namespace OM::Import::Roland;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t scrambleByte(std::uint8_t v) {
  for (int s = 0; s < 256; ++s)
    if (RomInStream::unscrambleByte(std::uint8_t(s)) == v) return std::uint8_t(s);
  return 0;
}

// The stored bytes of a logical dump: the first `plain` bytes as they are, the rest wired.
inline Bytes scramble(const Bytes& logical, std::size_t plain = 32) {
  Bytes stored(logical.size(), 0);
  for (std::size_t l = 0; l < logical.size(); ++l) {
    if (l < plain) {
      stored[l] = logical[l];
      continue;
    }
    const std::uint64_t p = RomInStream::physicalOffset(l);
    if (p < stored.size()) stored[std::size_t(p)] = scrambleByte(logical[l]);
  }
  return stored;
}

inline void put(Bytes& b, std::size_t at, const std::string& s) { std::memcpy(&b[at], s.data(), s.size()); }
inline void be16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}
inline void be24(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v >> 16);
  be16(b, at + 1, v & 0xffff);
}
inline void be32(Bytes& b, std::size_t at, std::uint32_t v) {
  be16(b, at, v >> 16);
  be16(b, at + 2, v & 0xffff);
}

// Encodes target frames (in [-1, 1)) at address start: per 16 frames the smallest shift whose
// steps reach, differences rounded against the running accumulator.
inline void encode(Bytes& dump, std::uint32_t start, const std::vector<double>& target) {
  std::int64_t acc = 0;
  for (std::size_t g = 0; g < target.size(); g += 16) {
    int shift = 0;
    std::int64_t probe = acc;
    for (std::size_t k = g; k < std::min(target.size(), g + 16); ++k) {
      const std::int64_t want = std::llround(target[k] * 0x1p30);
      while (std::llabs(want - probe) > (std::int64_t(127) << (shift + 14)) && shift < 15) ++shift;
      probe = want;
    }
    const std::uint32_t a = start + std::uint32_t(g);
    std::uint8_t& e = dump[(a & 0xF00000u) | ((a >> 5) & 0x7FFF)];
    e = (a & 0x10) ? std::uint8_t((e & 0x0F) | shift << 4) : std::uint8_t((e & 0xF0) | shift);
    for (std::size_t k = g; k < std::min(target.size(), g + 16); ++k) {
      const std::int64_t step = std::int64_t(1) << (shift + 14);
      std::int64_t d = std::llround(double(std::llround(target[k] * 0x1p30) - acc) / double(step));
      d = std::clamp<std::int64_t>(d, -128, 127);
      dump[start + k] = std::uint8_t(std::int8_t(d));
      acc += d * step;
    }
  }
}

// A JV-80 dump of one sample (a 440 Hz sine of n frames at start) and two waves naming it.
// Whole 512 KiB blocks: in a partial last block the wiring maps offsets past the data.
inline Bytes jv80(std::uint32_t start, std::uint32_t n, std::size_t size = 0x80000) {
  Bytes d(size, 0);
  put(d, 0, "Roland JV80");
  put(d, 16, "SR-JV80-01 Pop  ");
  be16(d, 0x60, 3);       // samples
  be16(d, 0x62, 2);       // waves
  be16(d, 0x66, 2);       // patches
  be16(d, 0x68, 1);       // kits
  be32(d, 0x80, 0x9000);  // sample table
  be32(d, 0x84, 0x9100);  // wave table
  be32(d, 0x8C, 0x9200);
  be32(d, 0x90, 0x9500);
  // Sample 0: the sine, looped forward from the middle; root 60, tunes 1024 and 1000.
  be24(d, 0x9000 + 1, start);
  be24(d, 0x9000 + 4, start + n / 2);
  be24(d, 0x9000 + 7, start + n);
  d[0x9000 + 12] = 0;
  d[0x9000 + 13] = 60;
  be16(d, 0x9000 + 14, 1024);
  be16(d, 0x9000 + 16, 1000);
  // Wave STRINGS: zones to 64 (sample 1) and 127 (sample 0); wave SOLO: one zone, sample 0.
  put(d, 0x9100, "STRINGS     ");
  d[0x9100 + 12] = 64;
  d[0x9100 + 13] = 127;
  be16(d, 0x9100 + 28, 1);
  be16(d, 0x9100 + 30, 0);
  put(d, 0x9100 + 60, "SOLO        ");
  d[0x9100 + 60 + 12] = 127;
  be16(d, 0x9100 + 60 + 28, 0);
  put(d, 0x9200, "  Warm Pad  ");
  std::vector<double> sine(n);
  for (std::uint32_t k = 0; k < n; ++k) sine[k] = 0.5 * std::sin(2 * M_PI * 440 * k / 32000.0);
  encode(d, start, sine);
  return d;
}

class Dumps {
public:
  std::string write(const Bytes& b, const std::string& name) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p.string();
  }
  KVTest::TempFolder dir{"kv_rom"};
};

} // namespace romtest
