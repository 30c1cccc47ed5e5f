/*
 * Opens Roland synthesizer ROM dumps, undoes the scrambling of their address and data bits, and
 * serves names, record offsets and decoded audio from them. RomInStream holds the file's bytes and
 * translates logical offsets in readLogical, which serves both the stream interface and RomImage.
 * The RomImage constructor recognises the kind of dump and fills in the counts and table offsets
 * that the record and name methods rely on. Images come from a shared cache through find and
 * findWavePair, and an image whose waves or sample data live in another dump opens that companion
 * on demand, under a mutex.
 */
#include <om/import/rolandrom.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace OM::Import::Roland {

namespace {

// Logical address bit b goes to physical bit kAddressBits[b]. The entries are a permutation of
// 0..18, so a 512 KiB block maps onto itself and no two offsets collide. Logical 3 has bits 0 and
// 1 set, which go to bits 2 and 0, giving physical 5.
constexpr int kAddressBits[19] = {2, 0, 3, 4, 1, 9, 13, 10, 18, 17, 6, 15, 11, 16, 8, 5, 12, 7, 14};
// Stored bit b becomes bit kDataBits[b] of the real byte, again a permutation: stored 0x03 turns
// into 0x82.
constexpr int kDataBits[8] = {1, 7, 0, 6, 2, 3, 5, 4};

// Each output bit depends on a single input bit, so an offset's wiring is the OR of the wiring of
// its parts. That lets 1024 + 512 entries replace a table of 524288.
struct Tables {
  std::uint8_t bytes[256];
  // The offset wiring split in two lookups: bits 0..9 and bits 10..18.
  std::uint32_t low[1024], high[512];
  static std::uint32_t wire(std::uint32_t l) {
    std::uint32_t p = 0;
    for (int b = 0; b < 19; ++b)
      if (l & (1u << b)) p |= 1u << kAddressBits[b];
    return p;
  }
  Tables() {
    for (std::uint32_t i = 0; i < 1024; ++i) low[i] = wire(i);
    for (std::uint32_t i = 0; i < 512; ++i) high[i] = wire(i << 10);
    for (int v = 0; v < 256; ++v) {
      std::uint8_t out = 0;
      for (int b = 0; b < 8; ++b)
        if (v & (1 << b)) out |= std::uint8_t(1 << kDataBits[b]);
      bytes[v] = out;
    }
  }
};
// Built on the first call; C++ runs the initialisation of a local static once even when several
// threads arrive together.
const Tables& tables() {
  static const Tables t;
  return t;
}

// Zero-padded decimal, as the dumps' derived names have it.
std::string padded(std::uint32_t v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, v);
  return buf;
}

[[noreturn]] void eof() { throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream)); }

// The cast to unsigned char matters: isspace is undefined for negative values, which a plain char
// above 0x7F may give.
std::string trimRight(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

} // namespace

// ---------------------------------------------------------------------------
// RomInStream

std::uint64_t RomInStream::physicalOffset(std::uint64_t logical) noexcept {
  // Bits 19 and up pass through unchanged, so offsets move only within their own 512 KiB block:
  // logical 0x80001 maps to 0x80004.
  const Tables& t = tables();
  return (logical & ~std::uint64_t(0x7FFFF)) | t.low[logical & 0x3FF] | t.high[(logical >> 10) & 0x1FF];
}

std::uint8_t RomInStream::unscrambleByte(std::uint8_t stored) noexcept { return tables().bytes[stored]; }

// With one file, m_data points into the mapping, so m_map has to stay open. With a continuation,
// both files are copied end to end into m_joined, because the second mapping ends with its block;
// a 1 MiB first file puts the second at 0x100000.
RomInStream::RomInStream(const std::string& fileName, const std::string& continuation)
    : InStream(new std::uint8_t[BufferSize], BufferSize, true) {
  m_map.emplace(fileName);
  if (!continuation.empty()) {
    KVLib::MappedFile second(continuation);
    m_joined.resize(m_map->size() + second.size());
    if (m_map->size()) std::memcpy(m_joined.data(), m_map->data(), m_map->size());
    if (second.size()) std::memcpy(m_joined.data() + m_map->size(), second.data(), second.size());
    m_map.reset();
    m_data = m_joined.data();
    m_total = m_joined.size();
  } else {
    m_data = m_map->data();
    m_total = m_map->size();
  }
  // The size test comes first because the comparisons read up to byte 31. A dump bearing either
  // mark is read as plain throughout; in others just the first 32 bytes are plain.
  if (m_total >= 32 &&
      ((m_data[0] == 0x81 && m_data[1] == 0x00 && m_data[2] == 0x1E && m_data[3] == 0x40) ||
       std::memcmp(m_data + 16, "RD-500 Preset A ", 16) == 0))
    m_plain = m_total;
  else
    m_plain = std::min<std::uint64_t>(32, m_total);
}

RomInStream::~RomInStream() = default;

// Returns the number of bytes delivered: fewer than n at the end of the data, 0 beyond it. It
// changes no member, so the stream's position is undisturbed. A read may straddle the plain head:
// 16 bytes from offset 24 of a scrambled dump copy 8 directly and translate 8.
std::size_t RomInStream::readLogical(std::uint64_t p, void* dst, std::size_t n) const noexcept {
  auto* out = static_cast<std::uint8_t*>(dst);
  if (p >= m_total || n == 0) return 0;
  n = std::size_t(std::min<std::uint64_t>(n, m_total - p));
  std::size_t done = 0;
  if (p < m_plain) {
    const std::size_t k = std::size_t(std::min<std::uint64_t>(m_plain - p, n));
    std::memcpy(out, m_data + p, k);
    done = k;
  }
  const Tables& t = tables();
  for (; done < n; ++done) {
    const std::uint64_t l = p + done;
    const std::uint64_t q = (l & ~std::uint64_t(0x7FFFF)) | t.low[l & 0x3FF] | t.high[(l >> 10) & 0x1FF];
    // In a last, partial 512 KiB block an offset can map past the data: it reads zero.
    out[done] = q < m_total ? t.bytes[m_data[q]] : 0;
  }
  return n;
}

// A seek may leave the position past the end; the min then gives zero instead of a wrapped
// difference.
std::int64_t RomInStream::rawRemaining() { return std::int64_t(m_total - std::min(m_position, m_total)); }

std::size_t RomInStream::rawRead(void* dst, std::size_t n) {
  const std::size_t got = readLogical(m_position, dst, n);
  m_position += got;
  return got;
}

// A target before the start is clamped to 0, while one past the end is kept and makes later reads
// return 0.
std::int64_t RomInStream::rawSeek(std::int64_t offset, int whence) {
  std::int64_t base = whence == SEEK_CUR ? std::int64_t(m_position) : whence == SEEK_END ? std::int64_t(m_total) : 0;
  const std::int64_t to = std::max<std::int64_t>(0, base + offset);
  m_position = std::uint64_t(to);
  return to;
}

std::size_t RomInStream::rawReadAt(std::int64_t position, void* dst, std::size_t n) {
  return position < 0 ? 0 : readLogical(std::uint64_t(position), dst, n);
}

// ---------------------------------------------------------------------------
// RomImage

std::int32_t SampleRecord::cents() const noexcept {
  // The factor is 50/1024, so a tune word of 1024 is neutral and 0 takes off 50 cents. Root key 60
  // with tuneA 0 and tuneB 1024 gives 6000 - 50 - 0 = 5950.
  auto part = [](std::int16_t tune) { return std::int32_t(std::trunc((1024.0 - tune) * 0.048828125)); };
  return 100 * std::int32_t(rootKey) - part(tuneA) - part(tuneB);
}

std::shared_ptr<RomImage> RomImage::find(const KVLib::URL& url) {
  // Every item URL of one dump shares the dump file's entry.
  const std::string name = url.scheme() == "file" ? url.localPath() : KVLib::URL::unescape(url.path());
  auto entry = Cache::lookup(KVLib::URL::fromPath(name), [&](const KVLib::URL&) -> std::shared_ptr<Cache::Entry> {
    return std::make_shared<RomImage>(name);
  });
  // The cast gives null for an entry of another type, so callers have to test the result.
  return std::dynamic_pointer_cast<RomImage>(entry);
}

std::shared_ptr<RomImage> RomImage::findWavePair(const std::string& first, const std::string& second) {
  // A key of its own keeps the pair apart from the first ROM opened alone.
  const std::string key = "jv880-wave-pair:" + Cache::containerName(KVLib::URL::fromPath(first));
  auto entry = Cache::findKeyed(key, [&](const std::string&) -> std::shared_ptr<Cache::Entry> {
    return std::make_shared<RomImage>(first, second);
  });
  return std::dynamic_pointer_cast<RomImage>(entry);
}

// Turns a short read into an exception, so the integer readers built on it never return unset
// bytes.
void RomImage::readBytes(std::uint64_t offset, void* dst, std::size_t n) const {
  if (m_stream.readLogical(offset, dst, n) != n) eof();
}

std::uint8_t RomImage::u8(std::uint64_t offset) const {
  std::uint8_t b;
  readBytes(offset, &b, 1);
  return b;
}
std::uint16_t RomImage::u16(std::uint64_t offset) const {
  std::uint8_t b[2];
  readBytes(offset, b, 2);
  return std::uint16_t(b[0] << 8 | b[1]);
}
std::uint32_t RomImage::u32(std::uint64_t offset) const {
  std::uint8_t b[4];
  readBytes(offset, b, 4);
  // The top bytes are widened before shifting, since b[0] << 24 as an int could reach the sign
  // bit.
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

RomImage::RomImage(const std::string& fileName, const std::string& continuation)
    : KVPlug::SoundItem(KVLib::URL::fromPath(fileName)), m_stream(fileName, continuation) {
  // The URL splits itself on first use: done here, before loads on other threads read it.
  (void)url().path();
  char head[32] = {};
  const std::size_t got = m_stream.readLogical(0, head, 32);
  if (got >= 11 && std::memcmp(head, "Roland J", 8) == 0 &&
      (std::memcmp(head + 8, "V80", 3) == 0 || (got >= 13 && std::memcmp(head + 8, "V-80D", 5) == 0))) {
    m_kind = JV80;
    if (got < 32) eof();
    m_romName.assign(head + 16, 16);
  } else if (got >= 4 && std::uint8_t(head[0]) == 0x81 && head[1] == 0 && head[2] == 0x1E && head[3] == 0x40) {
    m_kind = JV880Program;
  } else {
    throw std::invalid_argument("Not a JV80 ROM");
  }
  // The 33rd byte stays zero and ends the string. Equality needs a zero straight after INT100, and
  // a match overrides the kind chosen above.
  char text[33] = {};
  m_stream.readLogical(32, text, 32);
  if (std::string(text) == "INT100") m_kind = JV880WaveRom;
  else if (m_romName == "RD-500 Preset A ") m_kind = RD500Preset;

  switch (m_kind) {
  case JV80:
    m_sampleCount = u16(0x60);
    m_waveCount = u16(0x62);
    m_patchCount = u16(0x66);
    m_kitCount = u16(0x68);
    m_sampleTable = u32(0x80);
    m_waveTable = u32(0x84);
    m_patchTable = u32(0x8C);
    m_kitTable = u32(0x90);
    break;
  case JV880Program:
    // This kind has a fixed layout instead of header fields. Kits lie 0x8000 apart, so kit 1 is at
    // 0xE760 + 0x8000 = 0x16760.
    m_sampleCount = 577, m_waveCount = 129, m_patchCount = 192, m_kitCount = 3;
    m_sampleTable = 0x1E40, m_waveTable = 0x4, m_patchTable = 0x8CE0, m_kitTable = 0xE760, m_kitRecordSize = 0x8000;
    break;
  case RD500Preset:
    m_patchCount = 192, m_kitCount = 3, m_patchTable = 0xCE0, m_kitTable = 0x6760;
    break;
  default: break;
  }
  // Sample names from the waves that use them, the first wave naming a shared sample.
  for (std::uint32_t w = 0; w < m_waveCount; ++w) {
    // A record holds 12 name bytes, 16 top keys, then 16 big-endian sample numbers from byte 28. A
    // top key of 127 ends the list. "Piano" with tops 60 and 127 names its samples "Piano 0001"
    // and "Piano 0002"; if the first top is 127, its sample is plain "Piano".
    std::uint8_t rec[60];
    readBytes(std::uint64_t(m_waveTable) + 60ull * w, rec, sizeof rec);
    const std::string name = trimRight(std::string(reinterpret_cast<const char*>(rec), 12));
    for (int t = 0; t < 16; ++t) {
      const std::uint8_t top = rec[12 + t];
      const std::uint16_t sample = std::uint16_t(rec[28 + 2 * t] << 8 | rec[29 + 2 * t]);
      const std::string zone = t == 0 && top == 127 ? name : name + " " + padded(std::uint32_t(t + 1), 4);
      m_sampleNames.try_emplace(sample, zone);
      if (top == 127) break;
    }
  }
}

std::string RomImage::sampleName(std::uint32_t index) const {
  if (index >= m_sampleCount) throw std::invalid_argument("Invalid sample: " + std::to_string(index));
  // The map's lookup key is cut to 16 bits, so the range test stops a larger index from taking the
  // name of its low half.
  if (auto it = m_sampleNames.find(std::uint16_t(index)); index <= 0xFFFF && it != m_sampleNames.end()) return it->second;
  return "Sample " + padded(index, 4);
}

std::string RomImage::presetName(std::uint32_t index) const {
  // Patches come first in preset numbering and kits follow: with 192 patches, index 192 is "Drum
  // Kit 01".
  if (index < m_patchCount) {
    char name[12];
    readBytes(patchOffset(index), name, 12);
    std::string s(name, 12);
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return {};
    return trimRight(s.substr(b));
  }
  if (index < m_patchCount + m_kitCount) return "Drum Kit " + padded(index - m_patchCount + 1, 2);
  throw std::invalid_argument("Invalid preset: " + std::to_string(index));
}

std::uint32_t RomImage::patchOffset(std::uint32_t index) const {
  if (index >= m_patchCount) throw std::invalid_argument("Invalid preset: " + std::to_string(index));
  switch (m_kind) {
  case RD500Preset: {
    constexpr std::uint32_t banks[3] = {0xCE0, 0x8370, 0x12B82};
    // Banks hold 64 patches and are not evenly spaced, hence the table. Index 130 is entry 2 of
    // the third bank, at 0x12B82 + 2 * patchRecordSize.
    return banks[std::min<std::uint32_t>(index / 64, 2)] + patchRecordSize * (index % 64);
  }
  case JV880Program: return m_patchTable + patchRecordSize * (index % 64) + 0x8000 * (index / 64);
  default: return m_patchTable + patchRecordSize * index;
  }
}

std::uint32_t RomImage::kitOffset(std::uint32_t kitIndex) const {
  if (kitIndex >= m_kitCount) throw std::invalid_argument("Invalid preset: " + std::to_string(kitIndex));
  return m_kitTable + m_kitRecordSize * kitIndex;
}

std::uint32_t RomImage::presetSize(std::uint32_t index) const {
  if (index < m_patchCount) return patchRecordSize;
  if (index < m_patchCount + m_kitCount) return m_kitRecordSize;
  throw std::invalid_argument("Invalid preset: " + std::to_string(index));
}

SampleRecord RomImage::sampleRecord(std::uint32_t index) const {
  if (index >= m_sampleCount) throw std::invalid_argument("Invalid sample: " + std::to_string(index));
  std::uint8_t r[18];
  readBytes(std::uint64_t(m_sampleTable) + std::uint64_t(sampleRecordSize) * index, r, sizeof r);
  auto u24 = [&](int at) { return std::uint32_t(r[at]) << 16 | std::uint32_t(r[at + 1]) << 8 | r[at + 2]; };
  SampleRecord s;
  s.start = u24(1);
  s.loopStart = u24(4);
  s.end = u24(7);
  s.loopMode = r[12];
  s.rootKey = r[13];
  s.tuneA = std::int16_t(r[14] << 8 | r[15]);
  s.tuneB = std::int16_t(r[16] << 8 | r[17]);
  return s;
}

std::uint32_t RomImage::sampleLength(std::uint32_t index) const { return sampleRecord(index).frames(); }

// Does nothing for kinds that need no companion. For the other two it either throws or leaves
// m_companion set, which waveImage and sampleDataImage count on when they dereference it.
void RomImage::openCompanion() {
  {
    std::lock_guard lock(m_companionMutex);
    if (m_companion) return;
  }
  // Opened outside the lock: an open may wait for another thread's open of the same file.
  std::shared_ptr<RomImage> found;
  const std::filesystem::path folder = std::filesystem::path(url().localPath()).parent_path();
  if (m_kind == JV880Program) {
    const auto one = folder / "jv880_waverom1.bin", two = folder / "jv880_waverom2.bin";
    if (!std::filesystem::is_regular_file(one) || !std::filesystem::is_regular_file(two))
      throw std::runtime_error("Could not find waverom");
    found = findWavePair(one.string(), two.string());
  } else if (m_kind == RD500Preset) {
    const auto expansion = folder / "rd500_expansion.bin";
    if (!std::filesystem::is_regular_file(expansion)) throw std::runtime_error("Could not find waverom");
    found = find(KVLib::URL::fromPath(expansion.string()));
  } else {
    return;
  }
  if (!found) throw std::runtime_error("Could not find waverom");
  std::lock_guard lock(m_companionMutex);
  // Two threads may both get this far; the first result stays, so references already handed out
  // remain valid.
  if (!m_companion) m_companion = std::move(found);
}

// The first successful call decides the image; later calls return it whatever location they pass.
RomImage& RomImage::internalWaves(const KVLib::URL& location) {
  {
    std::lock_guard lock(m_companionMutex);
    if (m_internal) return *m_internal;
  }
  std::shared_ptr<RomImage> found = find(location);
  if (!found) throw std::runtime_error("Not a Roland ROM: " + KVLib::URL::unescape(location.path()));
  std::lock_guard lock(m_companionMutex);
  if (!m_internal) m_internal = std::move(found);
  return *m_internal;
}

RomImage& RomImage::waveImage() {
  if (m_kind != RD500Preset) return *this;
  openCompanion();
  return *m_companion;
}

RomImage& RomImage::sampleDataImage() {
  if (m_kind != JV880Program) return *this;
  openCompanion();
  return *m_companion;
}

// Samples are stored as signed 8-bit deltas with a 4-bit exponent per 16 addresses. Each output is
// the running sum so far, so decoding has to begin at the sample's start. For start 0x123456 the
// first exponent byte is at 0x1011A2.
std::vector<float> RomImage::decode(std::uint32_t start, std::uint32_t frames) const {
  std::vector<float> out(frames);
  if (frames == 0) return out;
  // The exponent bytes of the whole sample: one per 32-byte block, from the bank's first 32 KiB.
  const std::uint32_t first = (start >> 5) & 0x7FFF;
  // An unaligned run can touch one block more than its length suggests: 34 frames starting at the
  // last byte of a block span 3 blocks, and 34 / 32 + 2 = 3.
  std::vector<std::uint8_t> exps(std::size_t(frames / 32 + 2), 0);
  m_stream.readLogical((start & 0xF00000u) | first, exps.data(), exps.size());
  std::int32_t acc = 0;
  std::uint8_t chunk[1024];
  for (std::uint32_t k = 0; k < frames; k += sizeof chunk) {
    const std::uint32_t n = std::min<std::uint32_t>(sizeof chunk, frames - k);
    // Addresses past the end of the image stay zero deltas, so the output holds its last level
    // there.
    std::memset(chunk, 0, n);
    m_stream.readLogical(std::uint64_t(start) + k, chunk, n);
    // One shift per 16 addresses: the groups start at multiples of 16.
    for (std::uint32_t i = 0; i < n;) {
      const std::uint32_t a = start + k + i;
      const std::uint32_t group = std::min<std::uint32_t>(n - i, 16 - (a & 15));
      // Past the exponent buffer (a sample crossing a 1 MiB bank) the exponent reads zero.
      const std::int64_t at = std::int64_t((a >> 5) & 0x7FFF) - std::int64_t(first);
      const std::uint8_t b = at >= 0 && at < std::int64_t(exps.size()) ? exps[std::size_t(at)] : 0;
      // The low nibble serves the first 16 addresses of a block and the high nibble the other 16.
      // The shift runs from 14 to 29.
      const int shift = ((a & 0x10) ? b >> 4 : b & 0x0F) + 14;
      for (std::uint32_t j = 0; j < group; ++j) {
        // Summed as unsigned so that overflow wraps instead of being undefined. With exponent 0, a
        // delta of 1 adds 2^14, which the scaling turns into 2^-16.
        acc = std::int32_t(std::uint32_t(acc) + (std::uint32_t(std::int32_t(std::int8_t(chunk[i + j]))) << shift));
        out[k + i + j] = float(acc) * 0x1p-30f;
      }
      i += group;
    }
  }
  return out;
}

} // namespace OM::Import::Roland
