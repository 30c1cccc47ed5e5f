// The SoundFont 2 index: files built here byte by byte (errors, pairing, sorting, names, damaged
// ranges), a seeded mutation loop, and Debian's TimGM6mb.sf2 against gigtools' sf2dump.
#include "tempfolder.h"

#include <om/import/soundfont.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

using OM::SoundFont;
using Bytes = std::string;
namespace fs = std::filesystem;

namespace {

// Low byte first, whatever the byte order of the host: 300 (0x012c) becomes 2c 01. Bits above the
// sixteenth are dropped.
Bytes le16(unsigned v) { return Bytes{char(v & 0xff), char(v >> 8 & 0xff)}; }
Bytes le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
// The size field holds the unpadded length, and an odd payload gets one zero byte so that the next
// chunk starts at an even offset. A payload of 3 bytes gives size 3 and 12 bytes in all.
Bytes chunk(const char* id, const Bytes& payload) {
  Bytes b = Bytes(id, 4) + le32(std::uint32_t(payload.size())) + payload;
  if (payload.size() % 2) b += '\0';
  return b;
}
Bytes listChunk(const char* type, const Bytes& body) { return chunk("LIST", Bytes(type, 4) + body); }
// A name of 20 or more characters fills the field with no closing zero, a case the preset test
// relies on.
Bytes name20(const std::string& n) {
  Bytes b = n.substr(0, 20);
  b.resize(20, '\0');
  return b;
}

// Start and end count 16-bit words in the sample data, with end exclusive. The link is the index
// of the partner's header. Type is 1 for mono, 2 for right, 4 for left and 8 for linked; 0x8000
// marks ROM.
struct Sample {
  std::string name;
  std::uint32_t start, end;
  std::uint16_t link, type;
};
// The number comes before the bank, so {"one-zero", 0, 1} is preset 0 of bank 1.
struct Preset {
  std::string name;
  unsigned preset, bank;
};

// A SoundFont of the given samples and presets, with minimal bags and generators.
struct Builder {
  std::vector<Sample> samples;
  std::vector<Preset> presets;
  // Length of the sample data in 16-bit words; a sample whose end is above this lies partly
  // outside the data.
  std::uint32_t words = 1000;
  std::set<std::string> drop;  // lists to leave out
  bool noTerminalPreset = false;

  Bytes pdta() const {
    // Records are written field by field without padding: a preset header takes 38 bytes and a
    // sample header 46. A changed field width would shift all the records after it.
    Bytes phdr, shdr;
    for (std::size_t i = 0; i < presets.size(); ++i)
      phdr += name20(presets[i].name) + le16(presets[i].preset) + le16(presets[i].bank) + le16(0) + le32(0) + le32(0) +
              le32(0);
    if (!noTerminalPreset) phdr += name20("EOP") + le16(0) + le16(0) + le16(1) + le32(0) + le32(0) + le32(0);
    for (const Sample& s : samples)
      shdr += name20(s.name) + le32(s.start) + le32(s.end) + le32(s.start) + le32(s.end) + le32(44100) + char(60) +
              char(0) + le16(s.link) + le16(s.type);
    // The closing record is a name and 26 zero bytes, again 46 in total. It counts as a header, so
    // the sample table is one longer than samples.
    shdr += name20("EOS") + Bytes(26, '\0');
    const std::pair<const char*, Bytes> lists[] = {
        {"phdr", phdr},
        {"pbag", le16(0) + le16(0) + le16(0) + le16(0)},
        {"pmod", Bytes(10, '\0')},
        {"pgen", Bytes(4, '\0')},
        {"inst", name20("EOI") + le16(0)},
        {"ibag", Bytes(4, '\0')},
        {"imod", Bytes(10, '\0')},
        {"igen", Bytes(4, '\0')},
        {"shdr", shdr},
    };
    Bytes body;
    for (const auto& [id, payload] : lists)
      if (!drop.count(id)) body += chunk(id, payload);
    return listChunk("pdta", body);
  }
  Bytes sdta() const { return listChunk("sdta", chunk("smpl", Bytes(std::size_t(words) * 2, '\x01'))); }
  Bytes file() const {
    Bytes body = listChunk("INFO", chunk("ifil", le16(2) + le16(1)));
    if (!drop.count("sdta")) body += sdta();
    if (!drop.count("pdta")) body += pdta();
    // The RIFF size covers the form type "sfbk" and the body, hence the 4, but not the 8 bytes of
    // "RIFF" and the size itself.
    return "RIFF" + le32(std::uint32_t(body.size() + 4)) + "sfbk" + body;
  }
};

class Files {
public:
  KVLib::URL write(const Bytes& bytes) {
    const fs::path p = m_dir / ("f" + std::to_string(m_count++) + ".sf2");
    std::ofstream(p, std::ios::binary) << bytes;
    return KVLib::URL::fromPath(p.string());
  }

private:
  KVTest::TempFolder m_dir{"kv_sf2"};
  int m_count = 0;
};

// An empty result means that the index was built without an exception.
std::string errorOf(const Bytes& bytes) {
  Files f;
  try {
    SoundFont sf(f.write(bytes));
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

} // namespace

TEST(SoundFontIndex, DamagedFilesGiveTheirErrors) {
  Builder good;
  good.samples = {{"a", 0, 10, 0, 1}};
  const Bytes valid = good.file();
  Builder noSdta = good, noPdta = good, noImod = good, noTerminal = good;
  noSdta.drop = {"sdta"};
  noPdta.drop = {"pdta"};
  noImod.drop = {"imod"};
  noTerminal.noTerminalPreset = true;
  Bytes otherForm = valid;
  // Offset 8 is the form type, after "RIFF" and the size; offset 12, used below, is where the
  // first chunk starts.
  std::memcpy(&otherForm[8], "sfbx", 4);
  Bytes junk = valid.substr(0, 12) + chunk("JUNK", "xx") + valid.substr(12);
  // The list claims 0x7fffffff bytes but only its 4-byte type follows.
  Bytes underflow = valid.substr(0, 12) + "LIST" + le32(0x7fffffff) + "pdta";
  Builder many = good;
  many.samples.assign(65535, Sample{"s", 0, 1, 0, 1});  // with the terminal: 65536 headers
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"valid", valid, ""},
      {"not RIFF", "RIFX" + valid.substr(4), "Not a Soundfont file"},
      {"other form", otherForm, "Not a Soundfont file"},
      {"stray chunk", junk, "Invalid format (missing 'LIST')"},
      {"no sdta", noSdta.file(), "Invalid soundfont (missing chunks)"},
      {"no pdta", noPdta.file(), "Invalid soundfont (missing chunks)"},
      {"no imod", noImod.file(), "Invalid Soundfont (missing chunks)"},
      {"underflow", underflow, "SF2 file underflow: 1279873876"},
      {"truncated", valid.substr(0, 10), "eof"},
      {"no terminal preset", noTerminal.file(), "Invalid Soundfont (no terminal preset or sample record)"},
      {"too many samples", many.file(), "Invalid Soundfont (too many samples)"},
  };
  // Only the beginning of the message is compared, so a row may leave out a variable tail. Since
  // an empty prefix matches any text, the valid row needs the separate check for no error.
  for (const Case& c : cases) {
    const std::string e = errorOf(c.bytes);
    EXPECT_EQ(e.substr(0, c.message.size()), c.message) << c.what << ": " << e;
    if (c.message.empty()) {
      EXPECT_EQ(e, "") << c.what;
    }
  }
}

TEST(SoundFontIndex, StereoPairsByLinkAndByName) {
  Builder b;
  b.samples = {
      {"Piano L", 0, 100, 1, 4},       // 0: linked to 1
      {"Piano R", 100, 200, 0, 2},     // 1
      {"Str(l)", 200, 250, 99, 4},     // 2: broken link, found by name
      {"Str(r)", 250, 300, 99, 2},     // 3
      {"Str(L)", 300, 320, 99, 4},     // 4
      {"Str(R)", 320, 340, 99, 2},     // 5
      {"Odd L", 340, 350, 7, 4},       // 6: lengths differ
      {"Odd R", 350, 370, 6, 2},       // 7
      {"Linked", 370, 380, 0, 8},      // 8: linked type, no wave
      {"Rom", 380, 390, 0, 0x8001},    // 9: ROM, no wave
      {"Beyond", 990, 1001, 0, 1},     // 10: ends past the sample data
      {"Backwards", 50, 40, 0, 1},     // 11: start after end
      {"Mono", 400, 410, 0, 1},        // 12
      {"Lonely L", 410, 420, 99, 4},   // 13: no partner, mono
  };
  Files f;
  SoundFont sf(f.write(b.file()));
  std::vector<std::string> waves;
  // The size is words times 2 bytes times channels: the Piano pair has 100 words a side and gives
  // 400, while Odd L stays mono and gives 10 * 2 = 20.
  for (const auto& w : sf.waves())
    waves.push_back(w.name + "/" + std::to_string(w.channels) + "/" + std::to_string(w.byteSize) + "/" +
                    std::to_string(w.left) + (w.channels == 2 ? "," + std::to_string(w.right) : ""));
  EXPECT_EQ(waves, (std::vector<std::string>{"Piano S/2/400/0,1", "Str(S)/2/200/2,3", "Str(S)/2/80/4,5",
                                             "Odd L/1/20/6", "Odd R/1/40/7", "Mono/1/20/12", "Lonely L/1/20/13"}));
  EXPECT_EQ(sf.sampleWaves()[0], sf.sampleWaves()[1]);
  EXPECT_EQ(sf.sampleWaves()[2], sf.sampleWaves()[3]);
  // The samples occupy 0 to 13, so 14 is the terminal record, which has no wave either. Asking for
  // the wave of such an index throws, as does an index past the table.
  for (std::size_t i : {8u, 9u, 10u, 11u, 14u}) {
    EXPECT_EQ(sf.sampleWaves()[i], SoundFont::noWave) << i;
    EXPECT_THROW(sf.waveForSample(i), std::out_of_range) << i;
  }
  EXPECT_THROW(sf.waveForSample(99), std::out_of_range);
  EXPECT_EQ(sf.waveForSample(1).name, "Piano S");
}

TEST(SoundFontIndex, PresetsSortAndNamesConvert) {
  Builder b;
  b.samples = {{"a", 0, 1, 0, 1}};
  // Expected order is by bank, then number: (0,2), (0,5), (1,0), (2,1), (9,9). The byte e9 must
  // come out as UTF-8 c3 a9 with the trailing spaces gone.
  b.presets = {{"one-zero", 0, 1}, {"zero-five", 5, 0}, {"zero-two", 2, 0}, {"ABCDEFGHIJKLMNOPQRST", 9, 9},
               {"caf\xe9  ", 1, 2}};
  Files f;
  SoundFont sf(f.write(b.file()));
  std::vector<std::string> names;
  for (const auto& p : sf.presets()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"zero-two", "zero-five", "one-zero", "caf\xc3\xa9", "ABCDEFGHIJKLMNOPQRST"}));
  // The entry keeps its place in the file: "zero-two" sorts first but was the third header
  // written.
  EXPECT_EQ(sf.presets()[0].header, 2);
  EXPECT_EQ(sf.sampleDataSize(), 2000u);
}

TEST(SoundFontIndex, MutatedFilesFailCleanly) {
  Builder b;
  b.samples = {{"Piano L", 0, 100, 1, 4}, {"Piano R", 100, 200, 0, 2}, {"Mono", 200, 300, 0, 1}};
  b.presets = {{"p", 0, 0}};
  const Bytes valid = b.file();
  Files f;
  std::mt19937 rng(1234);
  int built = 0;
  for (int n = 0; n < 2000; ++n) {
    Bytes m = valid;
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % m.size();
      switch (rng() % 4) {
      case 0: m[at] = char(rng()); break;
      case 1: m[at] = char(0xff); break;
      case 2: m.resize(at); break;
      // These bytes are 0x7fffffff in little-endian order, a huge value if they land on a size or
      // offset. The minimum keeps the copy inside the string near its end.
      default: std::memcpy(&m[at], "\xff\xff\xff\x7f", std::min<std::size_t>(4, m.size() - at)); break;
      }
      // A cut at offset 0 leaves nothing to edit, and the next rng() % m.size() would divide by
      // zero.
      if (m.empty()) break;
    }
    try {
      SoundFont sf(f.write(m));
      for (std::size_t i = 0; i < sf.sampleWaves().size(); ++i)
        if (sf.sampleWaves()[i] != SoundFont::noWave) {
          // The builder writes 1000 words, so even a stereo wave using all of them on both sides
          // has 1000 * 2 * 2 = 4000 bytes.
          EXPECT_LE(sf.waveForSample(i).byteSize, 4000u);
        }
      ++built;
    } catch (const std::exception&) {
    }
  }
  // An exception is an accepted outcome, but at least one mutated file must load, or the wave
  // checks above would never have run.
  EXPECT_GT(built, 0);
}

TEST(SoundFontIndex, TimGM6mbAgreesWithSf2dump) {
  const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!fs::exists(path)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  if (std::system("command -v sf2dump >/dev/null") != 0) GTEST_SKIP() << "gigtools is not installed";
  FILE* p = ::popen((std::string("sf2dump ") + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string dump;
  char buf[65536];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) dump.append(buf, n);
  ::pclose(p);
  // Presets as "(name) (Preset: n, Bank: b, ...", samples by their "Start: s, End: e" lines.
  std::multiset<std::string> expected;
  // The groups are name, number and bank; the key is rebuilt as bank:number:name to match the one
  // made from the index. A multiset ignores order but still counts duplicates.
  const std::regex preset(R"(\n\t([^\t\n]*) \(Preset: (\d+), Bank: (\d+),)");
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), preset); it != std::sregex_iterator(); ++it)
    expected.insert((*it)[3].str() + ":" + (*it)[2].str() + ":" + (*it)[1].str());
  std::size_t samples = 0;
  const std::regex counted(R"(Samples \((\d+)\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dump, m, counted));
  samples = std::stoul(m[1]);

  SoundFont sf(KVLib::URL::fromPath(path));
  EXPECT_EQ(sf.list(SoundFont::Shdr).count - 1, samples);
  std::multiset<std::string> ours;
  const auto& phdr = sf.list(SoundFont::Phdr);
  for (const auto& e : sf.presets()) {
    // The header index leads back to the raw record, where the 20-byte name is followed by the
    // number at 20 and the bank at 22, both low byte first.
    const std::uint8_t* r = phdr.record(e.header);
    ours.insert(std::to_string(r[22] | r[23] << 8) + ":" + std::to_string(r[20] | r[21] << 8) + ":" + e.name);
  }
  EXPECT_EQ(ours, expected);
  // Sorted by bank, then number.
  for (std::size_t i = 1; i < sf.presets().size(); ++i) {
    const std::uint8_t* a = phdr.record(sf.presets()[i - 1].header);
    const std::uint8_t* b = phdr.record(sf.presets()[i].header);
    // Pairs compare the bank first and the number only when banks are equal; equal neighbours are
    // allowed.
    EXPECT_LE(std::pair(a[22] | a[23] << 8, a[20] | a[21] << 8), std::pair(b[22] | b[23] << 8, b[20] | b[21] << 8));
  }
  // Every mono sample of the bank makes a wave of its own length.
  const auto h = sf.sampleHeader(0);
  EXPECT_EQ(h.name, "FluteG6");
  EXPECT_EQ(sf.waveForSample(0).byteSize, (h.end - h.start) * 2);
  // One shared index per file.
  EXPECT_EQ(SoundFont::find(KVLib::URL::fromPath(path)), SoundFont::find(KVLib::URL::fromPath(path)));
}
