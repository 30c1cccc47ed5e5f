/*
 * Loads the skeleton of a SoundFont 2 file and works out which waves and presets it offers,
 * skipping over the sample data itself. The constructor's steps depend on each other:
 * readStructure finds the byte ranges of the two RIFF lists, the preset range is mapped, readLists
 * points m_lists into that mapping, and pairWaves and sortPresets build m_waves, m_sampleWaves and
 * m_presets from those records. The pointers in m_lists hold only as long as m_pdta does. A file
 * that breaks a structural rule ends in an exception.
 */
#include <om/import/soundfont.h>

#include <kvlib/io/filestream.h>
#include <kvlib/io/reader.h>

#include <algorithm>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace OM {

namespace {

std::uint16_t u16(const std::uint8_t* p) noexcept { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
// Chunk tags are read in byte order so that they equal the same conversion of a four-letter
// literal; the file's numbers are little-endian.
std::uint32_t be32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

[[noreturn]] void eof() { throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream)); }

// The declared size must fit in what is left, rounded up to an even count.
void checkUnderflow(std::uint32_t id, std::uint64_t size, std::uint64_t left) {
  // With 7 bytes left a size of 8 still passes and 9 does not, so a size that passed can exceed
  // what is left by one.
  if (((left + 1) & ~std::uint64_t(1)) < size) throw std::invalid_argument("SF2 file underflow: " + std::to_string(id));
}

// Rows stand in the order of the list indices, since readLists stores row l in m_lists[l]; size is
// the bytes of one record.
constexpr struct {
  const char* id;
  std::uint32_t size;
} kLists[SoundFont::ListCount] = {{"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
                                  {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};

// Types are compared for equality, not as bits, so a sample with any other type value gets no
// wave.
constexpr std::uint16_t kMono = 1, kRight = 2, kLeft = 4;

// The letter of "^.*\(?([lrLR])\)?$": the last character, or the one before a final ")".
std::optional<std::size_t> sideLetter(std::string_view name) {
  auto side = [](char c) { return c == 'l' || c == 'r' || c == 'L' || c == 'R'; };
  const std::size_t n = name.size();
  // "Piano(L)" gives 6, the place of the L before the bracket, and "Piano L" gives 6 through the
  // next line.
  if (n >= 2 && name[n - 1] == ')' && side(name[n - 2])) return n - 2;
  if (n >= 1 && side(name[n - 1])) return n - 1;
  return std::nullopt;
}

} // namespace

const std::uint8_t* SoundFont::List::record(std::uint32_t i) const {
  if (i >= count) throw std::out_of_range("SoundFont record out of range");
  return data + std::size_t(i) * recordSize;
}

std::shared_ptr<SoundFont> SoundFont::find(const KVLib::URL& url) {
  auto entry = Import::Cache::lookup(url, [](const std::string& name) -> std::shared_ptr<Import::Cache::Entry> {
    return std::make_shared<SoundFont>(KVLib::URL::fromPath(name));
  });
  auto sf = std::dynamic_pointer_cast<SoundFont>(entry);
  if (!sf) throw std::runtime_error("Not a Soundfont file: " + Import::Cache::containerName(url));
  return sf;
}

SoundFont::SoundFont(const KVLib::URL& url) : Import::FileCacheSoundItem(url.localPath()) {
  const std::string file = url.localPath();
  readStructure(file);
  // An empty list would map the rest of the file.
  if (m_pdtaSize == 0) throw std::runtime_error("Invalid Soundfont (missing chunks)");
  m_pdta.emplace(file, m_pdtaOffset, m_pdtaSize);
  readLists();
  pairWaves();
  sortPresets();
}

void SoundFont::readStructure(const std::string& file) {
  KVLib::IO::FileInStream in(file);
  KVLib::IO::Reader r(in);
  auto readId = [&] {
    std::uint8_t b[4];
    if (in.read(b, 4) != 4) eof();
    return be32(b);
  };
  const std::uint32_t riff = be32(reinterpret_cast<const std::uint8_t*>("RIFF"));
  if (readId() != riff) throw std::runtime_error("Not a Soundfont file");
  r.read<std::uint32_t>();
  if (readId() != be32(reinterpret_cast<const std::uint8_t*>("sfbk"))) throw std::runtime_error("Not a Soundfont file");
  const std::uint32_t LIST = be32(reinterpret_cast<const std::uint8_t*>("LIST"));
  bool pdta = false, sdta = false;
  // The walk ends once both lists are found, so chunks after the second are not checked. The size
  // is held in 64 bits so that start + size cannot wrap.
  while (in.remaining() > 0 && !(pdta && sdta)) {
    const std::uint32_t id = readId();
    const std::uint64_t size = r.read<std::uint32_t>();
    const std::int64_t start = in.position();
    checkUnderflow(id, size, std::uint64_t(in.remaining()));
    if (id != LIST) throw std::runtime_error("Invalid format (missing 'LIST')");
    const std::uint64_t end = std::uint64_t(start) + size;
    const std::uint32_t type = readId();
    if (type == be32(reinterpret_cast<const std::uint8_t*>("pdta"))) {
      m_pdtaOffset = std::uint64_t(in.position());
      // The list type takes 4 of the declared bytes: a size of 100 leaves 96. The inner min keeps
      // the subtraction from wrapping when the size is below 4, and the outer one cuts a size that
      // reaches past the file.
      m_pdtaSize = std::min<std::uint64_t>(std::uint64_t(in.remaining()), end - std::min(end, m_pdtaOffset));
      pdta = true;
    } else if (type == be32(reinterpret_cast<const std::uint8_t*>("sdta"))) {
      if (readId() != be32(reinterpret_cast<const std::uint8_t*>("smpl"))) throw std::runtime_error("Bad sample list");
      const std::uint64_t smpl = r.read<std::uint32_t>();
      checkUnderflow(be32(reinterpret_cast<const std::uint8_t*>("smpl")), smpl, std::uint64_t(in.remaining()));
      m_sampleDataOffset = std::uint64_t(in.position());
      m_sampleDataSize = smpl;
      sdta = true;
    }
    if (std::uint64_t(in.position()) > end) throw std::runtime_error("Stream read past end of chunk");
    // An odd end is followed by a pad byte: end 101 seeks to 102. Seeking from the stored end
    // works wherever the branches above stopped reading.
    in.seek(std::int64_t(end + (end & 1)), SEEK_SET);
  }
  if ((m_sampleDataOffset == 0 && m_sampleDataSize == 0) || (m_pdtaOffset == 0 && m_pdtaSize == 0))
    throw std::runtime_error("Invalid soundfont (missing chunks)");
}

void SoundFont::readLists() {
  const std::uint8_t* base = m_pdta->data();
  const std::uint64_t size = m_pdta->size();
  std::uint64_t pos = 0;
  while (pos < size) {
    if (size - pos < 8) eof();
    const std::uint32_t id = be32(base + pos);
    const std::uint64_t length = u32(base + pos + 4);
    pos += 8;
    checkUnderflow(id, length, size - pos);
    const std::uint64_t payload = std::min(length, size - pos);  // an odd last chunk may lack its pad
    for (int l = 0; l < ListCount; ++l)
      if (id == be32(reinterpret_cast<const std::uint8_t*>(kLists[l].id))) {
        // A tag that occurs twice leaves the later chunk in place. The division drops a partial
        // record at the end: 100 bytes of phdr make 2 records of 38.
        m_lists[l].data = base + pos;
        m_lists[l].recordSize = kLists[l].size;
        m_lists[l].count = std::uint32_t(payload / kLists[l].size);
      }
    pos += length + (length & 1);
  }
  for (const List& l : m_lists)
    if (!l.data) throw std::runtime_error("Invalid Soundfont (missing chunks)");
  // The walks over presets and samples stop before a terminal record, which must be there.
  if (m_lists[Phdr].count == 0 || m_lists[Shdr].count == 0)
    throw std::runtime_error("Invalid Soundfont (no terminal preset or sample record)");
  // A wave number is 16 bits wide with noWave as its mark for none; this limit keeps real numbers
  // below it, as at most one wave is made per sample.
  if (m_lists[Shdr].count > noWave) throw std::runtime_error("Invalid Soundfont (too many samples)");
  if (m_lists[Phdr].count > 0x10000) throw std::runtime_error("Invalid Soundfont (too many presets)");
}

// The field is 20 bytes and need not end in a zero. Bytes from 0x80 up are taken as Latin-1 and
// written as two bytes of UTF-8, so 0xE9 becomes 0xC3 0xA9 and a name can grow to 40 bytes.
std::string SoundFont::nameText(const std::uint8_t* field) {
  std::size_t n = 0;
  while (n < 20 && field[n] != 0) ++n;
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\t' || field[n - 1] == '\r' || field[n - 1] == '\n' ||
                   field[n - 1] == '\v' || field[n - 1] == '\f'))
    --n;
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = field[i];
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

SoundFont::SampleHeader SoundFont::sampleHeader(std::uint32_t index) const {
  const std::uint8_t* p = m_lists[Shdr].record(index);
  SampleHeader h;
  h.name = nameText(p);
  h.start = u32(p + 20);
  h.end = u32(p + 24);
  h.loopStart = u32(p + 28);
  h.loopEnd = u32(p + 32);
  h.sampleRate = u32(p + 36);
  h.originalPitch = p[40];
  h.pitchCorrection = std::int8_t(p[41]);
  h.link = u16(p + 42);
  h.type = u16(p + 44);
  return h;
}

const SoundFont::WaveEntry& SoundFont::waveForSample(std::size_t header) const {
  if (header >= m_sampleWaves.size() || m_sampleWaves[header] >= m_waves.size())
    throw std::out_of_range("SoundFont sample has no wave");
  return m_waves[m_sampleWaves[header]];
}

void SoundFont::pairWaves() {
  const std::uint32_t count = m_lists[Shdr].count;
  m_sampleWaves.assign(count, noWave);
  std::vector<SampleHeader> headers;
  headers.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) headers.push_back(sampleHeader(i));
  const std::uint64_t words = m_sampleDataSize / 2;
  // A header is usable only when its range lies inside the sample data.
  auto usable = [&](const SampleHeader& h) { return h.start <= h.end && h.end <= words; };
  auto addMono = [&](std::uint32_t i) {
    const SampleHeader& h = headers[i];
    m_waves.push_back({h.name, 1, (h.end - h.start) * 2u, std::uint16_t(i), 0});
    m_sampleWaves[i] = std::uint16_t(m_waves.size() - 1);
  };
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    const SampleHeader& h = headers[i];
    if (!usable(h)) continue;
    if (h.type == kMono) {
      addMono(i);
      continue;
    }
    if (h.type != kLeft && h.type != kRight) continue;
    // This sample was already taken as the partner of an earlier one.
    if (m_sampleWaves[i] != noWave) continue;
    const std::uint16_t partnerType = h.type == kRight ? kLeft : kRight;
    const char partnerLetter = h.type == kRight ? 'L' : 'R';
    std::optional<std::uint32_t> j;
    if (h.link < count - 1 && headers[h.link].type == partnerType) j = h.link;
    if (!j) {
      if (auto at = sideLetter(h.name)) {
        std::string candidate = h.name;
        const char c = candidate[*at];
        // The case of the letter is kept, so "Pad l" looks for "Pad r". Only later samples are
        // searched, and the comparison is by prefix.
        candidate[*at] = (c == 'l' || c == 'r') ? char(partnerLetter + ('a' - 'A')) : partnerLetter;
        if (candidate != h.name) {
          const std::string_view want = std::string_view(candidate).substr(0, 20);
          for (std::uint32_t k = i + 1; k + 1 < count; ++k)
            if (headers[k].type == partnerType && std::string_view(headers[k].name).substr(0, want.size()) == want) {
              j = k;
              break;
            }
        }
      }
    }
    if (!j || !usable(headers[*j])) {
      addMono(i);
      continue;
    }
    const std::uint16_t left = std::uint16_t(h.type == kLeft ? i : *j), right = std::uint16_t(h.type == kLeft ? *j : i);
    const std::uint16_t existing = m_sampleWaves[*j];
    if (existing != noWave && m_waves[existing].channels == 2 && m_waves[existing].left == left &&
        m_waves[existing].right == right) {
      m_sampleWaves[i] = existing;
      continue;
    }
    const SampleHeader& p = headers[*j];
    // Equal lengths only, and a byte size that 32 bits hold.
    if (h.end - h.start != p.end - p.start || h.end - h.start > 0x3FFFFFFFu) {
      addMono(i);
      continue;
    }
    std::string name = h.name;
    const std::size_t n = std::min(name.size(), p.name.size());
    for (std::size_t k = 0; k < n; ++k)
      if (name[k] != p.name[k]) {
        // "Piano L" and "Piano R" become "Piano S"; a first difference that is not a side letter
        // leaves the name as it is.
        if (name[k] == 'L' || name[k] == 'l' || name[k] == 'R' || name[k] == 'r') name[k] = 'S';
        break;
      }
    m_waves.push_back({std::move(name), 2, (h.end - h.start) * 4u, left, right});
    m_sampleWaves[i] = m_sampleWaves[*j] = std::uint16_t(m_waves.size() - 1);
  }
}

void SoundFont::sortPresets() {
  const List& phdr = m_lists[Phdr];
  // The header field keeps the place in the file, because sorting breaks the link between a
  // position in m_presets and a phdr record.
  for (std::uint32_t i = 0; i + 1 < phdr.count; ++i) m_presets.push_back({nameText(phdr.record(i)), std::uint16_t(i)});
  auto key = [&](const PresetEntry& e) {
    // The bank at byte 22 ranks before the preset number at byte 20, so bank 0 preset 5 comes
    // before bank 1 preset 0; equal keys stay in file order.
    const std::uint8_t* p = phdr.record(e.header);
    return std::pair(u16(p + 22), u16(p + 20));
  };
  std::stable_sort(m_presets.begin(), m_presets.end(), [&](const PresetEntry& a, const PresetEntry& b) {
    return key(a) < key(b);
  });
}

} // namespace OM
