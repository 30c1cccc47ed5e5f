// SoundFont 2 files built byte by byte for tests: presets over instruments over sample headers,
// each zone a list of generators, and the sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SF2Test {

using Bytes = std::string;

// Low byte first, with bits above the sixteenth dropped: 0x1234 gives 34 12. The braces make a
// list of two chars, so a zero byte is stored instead of ending the string.
inline Bytes le16(unsigned v) { return Bytes{char(v & 0xff), char(v >> 8 & 0xff)}; }
inline Bytes le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
// The size field leaves out the padding: a payload of three bytes gives a size of 3 and a chunk of
// 12 bytes, the last a zero that keeps the next chunk on an even offset.
inline Bytes chunk(const char* id, const Bytes& payload) {
  Bytes b = Bytes(id, 4) + le32(std::uint32_t(payload.size())) + payload;
  if (payload.size() % 2) b += '\0';
  return b;
}
// A name of 20 characters or more fills the field and leaves no closing zero.
inline Bytes name20(const std::string& n) {
  Bytes b = n.substr(0, 20);
  b.resize(20, '\0');
  return b;
}
// The low end goes in the low byte: range(36, 60) is 36 + 60 * 256 = 15396.
constexpr int range(int lo, int hi) { return lo | hi << 8; }

struct Gen {
  std::uint16_t type;
  int amount;
};
using Zone = std::vector<Gen>;
struct Instrument {
  std::string name;
  std::vector<Zone> zones;
};
struct Preset {
  std::string name;
  unsigned number, bank;
  std::vector<Zone> zones;
};
struct Sample {
  std::string name;
  std::uint32_t start, end, loopStart, loopEnd;
  std::uint32_t rate = 44100;
  std::uint8_t pitch = 60;
  std::int8_t correction = 0;
  std::uint16_t link = 0, type = 1;
};

struct Builder {
  std::vector<Preset> presets;
  std::vector<Instrument> instruments;
  std::vector<Sample> samples;
  std::uint32_t words = 4000;
  std::vector<std::int16_t> data;  // the sample words, when given

  // A bag stores the index of its first generator and ends where the next bag begins, so two zones
  // of 2 and 1 generators store 0 and 2. The counters run on across calls because all presets
  // share one pair of tables, as do all instruments.
  static void zones(const std::vector<Zone>& list, Bytes& bags, Bytes& gens, unsigned& bag, unsigned& gen) {
    for (const Zone& z : list) {
      bags += le16(gen) + le16(0);
      ++bag;
      for (const Gen& g : z) {
        gens += le16(g.type) + le16(unsigned(g.amount) & 0xFFFF);
        ++gen;
      }
    }
  }
  // The closing records (EOP, EOI and one extra bag for each table) are needed because a record's
  // end is its successor's index.
  Bytes pdta() const {
    Bytes phdr, pbag, pgen, inst, ibag, igen, shdr;
    unsigned bag = 0, gen = 0;
    for (const Preset& p : presets) {
      phdr += name20(p.name) + le16(p.number) + le16(p.bank) + le16(bag) + le32(0) + le32(0) + le32(0);
      zones(p.zones, pbag, pgen, bag, gen);
    }
    phdr += name20("EOP") + le16(0) + le16(0) + le16(bag) + le32(0) + le32(0) + le32(0);
    pbag += le16(gen) + le16(0);
    pgen += le32(0);
    // Instruments index their own bag and generator tables, so counting starts again.
    bag = gen = 0;
    for (const Instrument& i : instruments) {
      inst += name20(i.name) + le16(bag);
      zones(i.zones, ibag, igen, bag, gen);
    }
    inst += name20("EOI") + le16(bag);
    ibag += le16(gen) + le16(0);
    igen += le32(0);
    for (const Sample& s : samples)
      shdr += name20(s.name) + le32(s.start) + le32(s.end) + le32(s.loopStart) + le32(s.loopEnd) + le32(s.rate) +
              char(s.pitch) + char(s.correction) + le16(s.link) + le16(s.type);
    shdr += name20("EOS") + Bytes(26, '\0');
    Bytes body = chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", Bytes(10, '\0')) + chunk("pgen", pgen) +
                 chunk("inst", inst) + chunk("ibag", ibag) + chunk("imod", Bytes(10, '\0')) + chunk("igen", igen) +
                 chunk("shdr", shdr);
    return chunk("LIST", "pdta" + body);
  }
  Bytes file() const {
    // Without data, word i of the sample data is i * 4, so a frame shows where it came from.
    Bytes smpl;
    if (data.empty())
      for (std::uint32_t i = 0; i < words; ++i) smpl += le16(i * 4);
    for (std::int16_t v : data) smpl += le16(std::uint16_t(v));
    Bytes body = chunk("LIST", "INFO" + chunk("ifil", le16(2) + le16(1))) + chunk("LIST", "sdta" + chunk("smpl", smpl)) +
                 pdta();
    // The RIFF size counts the four bytes of "sfbk" as well as the body.
    return "RIFF" + le32(std::uint32_t(body.size() + 4)) + "sfbk" + body;
  }
};


// One preset over one instrument whose zones are given; samples 0 (mono, frames 100..1100, loop
// 300..800) and 1, 2 (a stereo pair of 500 frames).
inline Builder onePreset(std::vector<Zone> instrumentZones, Zone presetZone = {}) {
  Builder b;
  b.samples = {{"Mono", 100, 1100, 300, 800, 32000, 62, -70},
               {"PadL", 1200, 1700, 1300, 1600, 44100, 60, 0, 2, 4},
               {"PadR", 1800, 2300, 1900, 2200, 44100, 60, 0, 1, 2}};
  b.instruments = {{"Inst", std::move(instrumentZones)}};
  // Goes last, after any ranges the caller gave: a preset zone ends with the generator that names
  // its instrument, here number 0.
  presetZone.push_back({41, 0});
  b.presets = {{"Lead", 0, 0, {presetZone}}};
  return b;
}

} // namespace SF2Test
