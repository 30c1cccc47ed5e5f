// The EXS chunk layer: chunks built here in both byte orders, flag bits over the size, the
// alternative magic, long and short payloads, repeated parameters, truncation and bad marks.
// Then instruments built from the records' tables, over sox-made waves, as programs.
#include <om/import/delegate.h>
#include <om/import/exs.h>
#include <om/import/modentries.h>

#include <kvlib/io/bytestream.h>

#include "modeltest.h"
#include "rendertest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

using OM::EXSFormat;
using Bytes = std::string;

namespace {

// Byte i of the result takes bits 8*i and up when little-endian, and the mirrored place 3 - i
// otherwise: 0x0214 becomes 14 02 00 00 or 00 00 02 14.
Bytes u32(std::uint32_t v, bool le) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[std::size_t(le ? i : 3 - i)] = char(v >> (8 * i) & 0xff);
  return b;
}

// A chunk of a type, flags, declared size and payload bytes, in one byte order.
Bytes chunk(std::uint8_t type, std::uint32_t number, const Bytes& payload, bool le = true, std::uint8_t flags = 0,
            std::int64_t declared = -1, std::uint32_t magic = 0x534F4254) {
  // The header is 84 bytes: the order byte, a 1, a 0, type with flags, then size at 4, number at
  // 8, a zero word at 12, magic at 16 and the name at 20. The payload therefore starts at offset
  // 84, which the tests below subtract or add again and again.
  Bytes h;
  h += char(le ? 1 : 0);
  h += char(1);
  h += char(0);
  h += char(type | flags);
  // A negative declared size means the payload's true length. The parameter is 64 bits wide so
  // that a size such as 0xFFFFFF00 stays positive and can disagree with the payload on purpose.
  h += u32(declared < 0 ? std::uint32_t(payload.size()) : std::uint32_t(declared), le);
  h += u32(number, le);
  h += u32(0, le);
  h += u32(magic, le);
  Bytes name = "chunk" + std::to_string(number);
  // The name is padded to exactly 64 bytes; any other length would shift the payload away from
  // offset 84.
  name.resize(64, '\0');
  return h + name + payload;
}

// Exceptions of the reader pass through, so callers can expect a throw or a normal return from
// this one call.
EXSFormat::Contents read(const Bytes& b) {
  KVLib::IO::ByteInStream in(b.data(), std::int64_t(b.size()));
  return EXSFormat::read(in);
}

Bytes payload(std::size_t n, char fill) { return Bytes(n, fill); }

} // namespace

TEST(EXSChunks, RecordsByTypeInEitherByteOrder) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le);
    // A different fill letter in each payload shows which chunk a byte came from. Type 9 is no
    // known record and must be stepped over: the zone numbered 8 after it is still found.
    const Bytes file = chunk(0, 0, payload(20, 'h'), le) + chunk(1, 7, payload(132, 'z'), le) +
                       chunk(2, 3, payload(100, 'g'), le) + chunk(3, 9, payload(700, 's'), le) +
                       chunk(4, 0, payload(10, 'p'), le) + chunk(4, 0, payload(304, 'q'), le) +
                       chunk(9, 0, payload(4, 'x'), le) + chunk(1, 8, "", le);
    const auto c = read(file);
    ASSERT_EQ(c.zones.size(), 2u);
    ASSERT_EQ(c.groups.size(), 1u);
    ASSERT_EQ(c.samples.size(), 1u);
    // Offsets into a record count from the chunk's start, so 8 is the number in the header. Read
    // in the wrong byte order, 7 would come out as 0x07000000.
    EXPECT_EQ(c.zones[0].u32(8), 7u);
    EXPECT_EQ(c.zones[0].bytes[84], 'z');
    // The zone's payload is 132 bytes, so 84 + 131 = 215 is its last byte and 216 the first one
    // after it.
    EXPECT_EQ(c.zones[0].bytes[215], 'z');
    EXPECT_EQ(c.zones[0].bytes[216], 0) << "a zone keeps 216 bytes";
    EXPECT_EQ(c.zones[1].bytes[84], 0) << "an empty payload reads zeros";
    // 700 bytes: 592 kept, the rest skipped, the next chunk found after all 700.
    EXPECT_EQ(c.samples[0].bytes[675], 's');
    EXPECT_EQ(c.samples[0].u32(8), 9u);
    ASSERT_TRUE(c.hasParameters);
    EXPECT_EQ(c.parameters.bytes[84], 'q') << "the later parameters replace the earlier";
    // The second parameter payload is 304 bytes, so 84 + 304 = 388 lies just behind it.
    EXPECT_EQ(c.parameters.bytes[388], 0);
  }
  // One file may mix the orders, chunk by chunk.
  const auto mixed = read(chunk(0, 0, "", true) + chunk(1, 5, "", false) + chunk(1, 6, "", true));
  // The numbers show that the order byte is taken from each chunk's own header: the first zone is
  // big-endian between two little-endian chunks.
  EXPECT_EQ(mixed.zones[0].u32(8), 5u);
  EXPECT_EQ(mixed.zones[1].u32(8), 6u);
}

TEST(EXSChunks, FlagBitsMaskTheSizeAndChooseTheMagic) {
  // Type byte 0x41 and size 0x4084: the payload is 0x84 bytes.
  const auto c = read(chunk(0, 0, "") + chunk(1, 1, payload(0x84, 'a'), true, 0x40, 0x4084) + chunk(2, 2, ""));
  // The flag 0x40 in the type byte goes with a size whose 0x4000 bit has to be masked off. Taken
  // whole, 0x4084 would be 16516 bytes and would swallow the group chunk that follows.
  EXPECT_EQ(c.zones[0].payloadLength(), 0x84u);
  EXPECT_EQ(c.groups.size(), 1u) << "the next chunk starts after 0x84 bytes";
  // With flag 0x80 the chunk must carry the other magic, 0x534F424A. The next line keeps the flag
  // but leaves the default magic, which is then refused.
  EXPECT_NO_THROW(read(chunk(0, 0, "") + chunk(1, 1, "", true, 0x80, -1, 0x534F424A)));
  EXPECT_THROW(read(chunk(0, 0, "") + chunk(1, 1, "", true, 0x80)), std::runtime_error);
}

TEST(EXSChunks, DamagedFilesFailOrReadZeros) {
  const Bytes good = chunk(0, 0, "") + chunk(1, 1, payload(100, 'z'));
  Bytes badOne = good;
  // The opening chunk has no payload and is 84 bytes long, so index 84 + 1 is byte 1 of the second
  // chunk's header.
  badOne[84 + 1] = 2;
  // A header has to be complete: even 83 of its 84 bytes give an end-of-file error. A payload may
  // fall short of its declared size, even by the four billion bytes of the "huge size" case, and
  // the file still reads.
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;  // null: reads
  } cases[] = {
      {"zone first", chunk(1, 1, ""), "Invalid file tag"},
      {"bad magic", chunk(0, 0, "", true, 0, -1, 0x12345678), "Invalid chunk"},
      {"byte 1 not 1", badOne, "Invalid chunk"},
      {"header cut", good.substr(0, 50), "eof"},
      {"second header cut", good + chunk(2, 2, "").substr(0, 83), "eof"},
      {"payload cut", good.substr(0, good.size() - 40), nullptr},
      {"huge size", chunk(0, 0, "") + chunk(3, 1, "xy", true, 0, 0xFFFFFF00), nullptr},
      {"ends after a chunk", good, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.error) {
      EXPECT_NO_THROW(read(c.bytes));
      continue;
    }
    try {
      read(c.bytes);
      // Reached only when the read did not throw. It records a failure without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      // Only the start of the message is compared, so the reader may add details after it.
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.error)), c.error) << e.what();
    }
  }
  // The truncated payload left zeros where it was cut.
  const auto cut = read(good.substr(0, good.size() - 40));
  // The payload had 100 bytes and the file lost its last 40, so 60 remain: index 59 is the last
  // one from the file and index 60 the first one left at zero.
  EXPECT_EQ(cut.zones[0].bytes[84 + 59], 'z');
  EXPECT_EQ(cut.zones[0].bytes[84 + 60], 0);
}

TEST(EXSChunks, MutatedFilesNeverCrash) {
  Bytes file = chunk(0, 0, "") + chunk(4, 0, payload(304, 'p')) + chunk(2, 0, payload(100, 'g')) +
               chunk(3, 0, payload(592, 's')) + chunk(1, 0, payload(132, 'z'), false);
  // The fixed seed gives the same 3000 mutations on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  int readCount = 0, refused = 0;
  for (int n = 0; n < 3000; ++n) {
    Bytes m = file;
    // Bytes are changed before the cut, while m has its full length; the modulo needs a size above
    // zero. The cut can shorten the copy to any length below the full one, down to nothing.
    for (int e = 0; e < 3; ++e) m[rng() % m.size()] = char(rng());
    if (rng() % 4 == 0) m.resize(rng() % m.size());
    try {
      read(m);
      ++readCount;
    } catch (const std::exception&) {
      ++refused;
    }
  }
  // Each copy is read or refused with an exception; some of each.
  EXPECT_EQ(readCount + refused, 3000);
  EXPECT_GT(readCount, 0);
  EXPECT_GT(refused, 0);
}

namespace {

// Payload bytes written at offsets counted from the chunk's start, in one byte order.
struct Record {
  // Holds the payload alone. The setters take offsets from the chunk's start and subtract 84; in
  // u8 and u16 an offset outside the payload throws from at().
  Bytes bytes;
  bool le;
  Record(std::size_t size, bool le) : bytes(size, '\0'), le(le) {}
  // A negative value is stored as its two's complement byte, so -50 becomes 0xCE. The setters
  // return the record so that calls can be chained, and a later write to the same offset wins.
  Record& u8(std::size_t at, int v) {
    bytes.at(at - 84) = char(v);
    return *this;
  }
  Record& u16(std::size_t at, int v) {
    const std::uint16_t w = std::uint16_t(v);
    // The low byte goes first when little-endian and second otherwise: -6 is 0xFFFA, stored as FA
    // FF or FF FA.
    bytes.at(at - 84 + (le ? 0 : 1)) = char(w & 0xFF);
    bytes.at(at - 84 + (le ? 1 : 0)) = char(w >> 8);
    return *this;
  }
  Record& u32(std::size_t at, std::uint32_t v) {
    // The leading :: reaches the free function, which this member's name hides. Four bytes must be
    // left at the offset, because replace() near the end would lengthen the payload instead of
    // throwing.
    bytes.replace(at - 84, 4, ::u32(v, le));
    return *this;
  }
  Record& text(std::size_t at, const std::string& t) {
    // Writes the characters without a terminator; the zeros the record was filled with end the
    // text.
    bytes.replace(at - 84, t.size(), t);
    return *this;
  }
};

// The parameter chunk of (identifier, value) pairs, the rest identifier 0.
Bytes parameters(const std::vector<std::pair<int, int>>& values, bool le = true, std::uint32_t count = 100) {
  // The 304 bytes are a count of 4, then 100 identifiers of one byte from offset 88, then 100
  // values of two bytes from 188 to 387. Pair i uses place i in both tables, so the order of the
  // pairs is kept. At most 100 pairs fit: a further identifier would land on the first value.
  Record r(304, le);
  r.u32(84, count);
  for (std::size_t i = 0; i < values.size(); ++i) {
    r.u8(88 + i, values[i].first);
    r.u16(188 + 2 * i, values[i].second);
  }
  return chunk(4, 0, r.bytes, le);
}

struct Delegate : OM::Import::LoadingDelegate {
  std::string folder;
  // Paths asked for, in order. It is mutable because loadItem is const; a test that loads more
  // than once has to clear it before counting.
  mutable std::vector<std::string> asked;
  mutable OM::Bank target;
  OM::Settings::Palette palette;
  KVLib::Ref<OM::WaveContext> context = KVLib::makeRef<OM::DefaultContext>();
  // Looks for the file by its last path component in one flat folder, so instruments may name any
  // directory while the waves lie beside the test. The path as asked is recorded before the
  // lookup, so the conversion of folder names can be checked as well.
  OM::LoadResult loadItem(OM::Bank::Item, const Source& source) const override {
    const std::string path = std::get<std::string>(source);
    asked.push_back(path);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
    // as the file name.
    const std::string file = folder + "/" + path.substr(path.find_last_of('/') + 1);
    // An empty result stands for a sample that could not be loaded, on which the instrument's load
    // throws.
    if (!std::filesystem::exists(file)) return {};
    return OM::Wave::create(KVLib::URL::fromPath(file), *context);
  }
  OM::WaveContext& waveContext() const override { return *context; }
  OM::Bank& bank() const override { return target; }
  const OM::Settings::Palette& groupColors() const override { return palette; }
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    return base.resolvePath(name, true);
  }
};

class EXSProgram : public ModelTest::Waves {
protected:
  void SetUp() override {
    ModelTest::Waves::SetUp();
    soxWave("a", 1000);
    delegate.folder = dir.string();
  }
  Bytes sample(std::uint32_t number, const std::string& folder, const std::string& file, bool le = true) {
    Record r(592, le);
    // The folder starts at 164 and the file name at 420, so a folder of 256 characters or more
    // would run into the file name.
    r.text(164, folder).text(420, file);
    return chunk(3, number, r.bytes, le);
  }
  Record group(bool le = true, std::size_t size = 100) { return Record(size, le); }
  Record zone(std::uint32_t groupNumber, std::uint32_t sampleNumber, bool le = true, std::size_t size = 132) {
    Record r(size, le);
    // Defaults: root key 60, keys 0 to 127, wave range 0 to 1000, then the group and the sample
    // the zone refers to. Tests override single fields by writing to the same offsets again.
    r.u8(85, 60).u8(90, 0).u8(91, 127).u32(96, 0).u32(100, 1000).u32(172, groupNumber).u32(176, sampleNumber);
    return r;
  }
  // Puts the opening chunk before the body, writes the file and loads it. Each call overwrites
  // x.exs. If the result held no program, std::get would throw bad_variant_access, which is no
  // runtime_error and so cannot satisfy the tests that expect one.
  KVLib::Ref<OM::Program> load(const Bytes& body, bool le = true) {
    writeFile("x.exs", chunk(0, 0, "", le) + body);
    const OM::LoadResult r = format().load(KVLib::URL::fromPath(path("x.exs")), delegate);
    return std::get<3>(r);
  }
  static const EXSFormat& format() {
    static const EXSFormat f;
    return f;
  }
  // The pointers are borrowed from the program, which must be kept alive while they are used.
  static std::vector<OM::Region*> regions(const OM::Program& p) {
    std::vector<OM::Region*> out;
    for (const auto& g : p.groups)
      for (const auto& r : g->regions) out.push_back(r.get());
    return out;
  }
  Delegate delegate;
};

} // namespace

TEST_F(EXSProgram, ParametersShapeTheTemplates) {
  using Dest = OMEngine::Modulation::Dest;
  const Bytes s = sample(0, "Macintosh HD:Samples", "a.wav");
  // The zone refers to group 0 although these files have no group chunk; the program still gets a
  // group to hold it.
  const Bytes z = chunk(1, 0, zone(0, 0).bytes);
  auto shapeOf = [&](const std::vector<std::pair<int, int>>& values) {
    auto p = load(parameters(values) + s + z);
    // Returned by value: the program is released when the lambda ends, and a reference into it
    // would dangle.
    return *p->groups.at(0)->sound;
  };
  EXPECT_FLOAT_EQ(shapeOf({{83, 127}}).aeg.time[0], 10000.0f);
  EXPECT_FLOAT_EQ(shapeOf({{83, 0}}).aeg.time[0], 0.0f);
  // The expected cutoffs fit a cube, 20000 * (v / 1000)^3: 1000 gives 20000 and 100 gives 20. For
  // 50 the cube would be 2.5, so the floor of 20 applies.
  EXPECT_EQ(shapeOf({{30, 1000}}).filter1.cutoff, 20000);
  EXPECT_EQ(shapeOf({{30, 100}}).filter1.cutoff, 20);
  EXPECT_EQ(shapeOf({{30, 50}}).filter1.cutoff, 20);
  {
    // The same two parameters in the opposite order give another filter, because they are applied
    // as they are stored: 44 coming last leaves a low pass, 243 coming last a high pass.
    const auto before = shapeOf({{243, 5}, {44, 1}}).filter1;
    EXPECT_EQ(before.type, KVPlug::Filters::Biquad::Type::LowPass);
    const auto after = shapeOf({{44, 1}, {243, 5}}).filter1;
    EXPECT_EQ(after.type, KVPlug::Filters::Biquad::Type::HighPass);
    // With 44 at zero the filter stays off, whatever type the later 243 names here.
    EXPECT_EQ(shapeOf({{44, 0}, {243, 4}}).filter1.type, KVPlug::Filters::Biquad::Type::Off);
  }
  {
    // Low values select a beat and higher ones a free rate. The free rates tested fit 35 * sqrt((v
    // - 34) / 93): 34 gives 0 and 127 gives 35.
    const auto lfo = shapeOf({{63, 7}, {167, 34}}).lfo;
    EXPECT_EQ(lfo[0].mode, KVPlug::Modulation::LFO::Mode::Tempo);
    EXPECT_EQ(KVPlug::BeatTraits::names[std::size_t(lfo[0].beat)], "1/8");
    EXPECT_EQ(lfo[1].mode, KVPlug::Modulation::LFO::Mode::Normal);
    EXPECT_FLOAT_EQ(lfo[1].rate, 0.0f);
    EXPECT_NEAR(shapeOf({{63, 127}}).lfo[0].rate, 35.0f, 1e-3);
    // No row for 31: the block stays.
    EXPECT_FLOAT_EQ(shapeOf({{63, 31}}).lfo[0].rate, OM::SoundParams("").lfo[0].rate);
  }
  {
    // Pitch bend of two semitones, then a slot LFO1 -> filter 1 frequency at full amount; a slot
    // with an unlisted destination and one without amount add nothing.
    const auto rows = shapeOf({{4, -2},
                               {173, 8}, {0, -11}, {0, -1}, {0, 1000}, {0, 0},
                               {179, 99}, {0, -11}, {0, -1}, {0, 1000}, {0, 0},
                               {185, 12}, {0, -3}, {0, -1}, {0, 0}, {0, 0}})
                          .modulation;
    // A bend of -2 gives a positive 200, a hundred per semitone.
    EXPECT_EQ(rows[0].source, OMEngine::Modulation::Source(15));
    EXPECT_EQ(rows[0].destination, Dest::PitchRaw);
    EXPECT_FLOAT_EQ(rows[0].amount, 200.0f);
    // A slot is five neighbouring entries: destination, source, via, amount and via amount. Only
    // the first carries the identifier, the others have 0, so their places in the table matter.
    EXPECT_EQ(rows[1].source, OMEngine::Modulation::Source(4));
    EXPECT_EQ(rows[1].destination, Dest::Filter1Freq);
    EXPECT_FLOAT_EQ(rows[1].amount, 24000.0f);
    // The two slots that add nothing leave no gap and no row: the row after the valid slot is
    // still free.
    EXPECT_EQ(rows[2].destination, Dest::None);
  }
  {
    // The SEQ1 waveform picks a preset shape of its 16 steps, two of them half a cycle on.
    using Steps = std::vector<std::int8_t>;
    const Steps triangle = {0, 31, 63, 95, 127, 95, 63, 31, 0, -31, -63, -95, -127, -95, -63, -31};
    const Steps saw = {-127, -111, -95, -79, -63, -47, -31, -15, 0, 15, 31, 47, 63, 79, 95, 111};
    Steps square(16, -127);
    std::fill(square.begin(), square.begin() + 8, std::int8_t(127));
    struct Case {
      std::vector<std::pair<int, int>> values;
      const Steps* steps;  // none: noise
      float pos;
    };
    // Without parameter 62 the shape is the same as for 0. Values 2 and 4 reuse the steps of 1 and
    // 3 and differ in the start position alone. Both 5 and -1 give noise.
    const Case cases[] = {{{}, &triangle, 0},       {{{62, 0}}, &triangle, 0}, {{{62, 1}}, &saw, 0},
                          {{{62, 2}}, &saw, 0.5f},  {{{62, 3}}, &square, 0},   {{{62, 4}}, &square, 0.5f},
                          {{{62, 5}}, nullptr, 0},  {{{62, -1}}, nullptr, 0}};
    for (const Case& c : cases) {
      // The case without values has no first pair to show, so -99 stands in the trace.
      SCOPED_TRACE(c.values.empty() ? -99 : c.values[0].second);
      const auto seq = shapeOf(c.values).seq[0];
      EXPECT_EQ(seq.stepInterpolation, KVPlug::Modulation::Seq::StepInterpolation::Smooth);
      EXPECT_FLOAT_EQ(seq.pos, c.pos);
      const Steps& v = seq.steps.steps.values;
      // Fatal, because the noise check below dereferences max_element and min_element, which needs
      // a non-empty list.
      ASSERT_EQ(v.size(), 16u);
      if (c.steps) {
        EXPECT_EQ(v, *c.steps);
        continue;
      }
      // Noise has no fixed steps to compare with, so it is only required to vary and to stay
      // within 114 on either side of zero.
      EXPECT_GT(*std::max_element(v.begin(), v.end()), *std::min_element(v.begin(), v.end()));
      for (auto x : v) EXPECT_LE(std::abs(int(x)), 114);
    }
  }
  // For the filter frequency 0.5 is the middle and gives 0, while inputs outside 0 to 1 stop at
  // the ends: 1.2 counts as 1 and -0.1 as 0. Unison below differs: its 0.5 gives 1.
  EXPECT_FLOAT_EQ(OM::Import::typedAmount(Dest::Filter1Freq, 0.5), 0.0f);
  EXPECT_FLOAT_EQ(OM::Import::typedAmount(Dest::Filter1Freq, 1.2), 24000.0f);
  EXPECT_FLOAT_EQ(OM::Import::typedAmount(Dest::Filter1Freq, -0.1), -24000.0f);
  EXPECT_FLOAT_EQ(OM::Import::typedAmount(Dest::InsertPar1, 0.5), 0.0f);
  EXPECT_FLOAT_EQ(OM::Import::typedAmount(Dest::Unison, 0.5), 1.0f);
  {
    OM::Group g("g");
    EXPECT_THROW(OM::Import::setPlayMode(g, 5), std::out_of_range);
    OM::Import::setPlayMode(g, 4);
    EXPECT_EQ(g.playMode, OMEngine::Layer::PlayMode::Release);
    OM::Import::setKeyScale(g, 2000);
    EXPECT_EQ(g.scale, 1200);
    OMEngine::detail::LfoParams lfo;
    EXPECT_THROW(OM::Import::setLfoTrigger(lfo, 4), std::out_of_range);
  }
  EXPECT_FLOAT_EQ(OM::Import::typedAmount(Dest::Volume, 0.0), -1.0f);
  // The parameter chunk is complete here but declares 99 entries, and the load refuses it.
  EXPECT_THROW(load(parameters({}, true, 99) + s + z), std::runtime_error);
}

TEST_F(EXSProgram, GroupsZonesAndSamples) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "little-endian" : "big-endian");
    // Samples 0, 1, 1: the third under 2. Groups 10, 11, 12: zones find them by position first,
    // by number second.
    Bytes body = sample(0, "Macintosh HD:Samples:Piano", "a.wav", le) + sample(1, "/Users/me", "a.wav", le) +
                 sample(1, "", "a.wav", le);
    // Groups 10 and 11 have 100 payload bytes, offsets 84 to 183, enough to include the key range
    // at 172 and 173.
    Record g10 = group(le), g11 = group(le), g12 = group(le, 99);
    g11.u8(84, 6).u8(172, 0).u8(173, 48).u8(157, 1);
    g12.u8(172, 50).u8(173, 51);
    body += chunk(2, 10, g10.bytes, le) + chunk(2, 11, g11.bytes, le) + chunk(2, 12, g12.bytes, le);
    // Group 11 is beyond the three positions, so it is found by number. Sample 2 is a position,
    // that of the third sample, whose own number is 1.
    Record z1 = zone(11, 2, le);
    // The zone's volume is a 32-bit float, so its bit pattern is written as an integer in the
    // chunk's byte order.
    z1.u8(90, 60).u8(91, 72).u32(208, std::bit_cast<std::uint32_t>(-6.0f));
    Record z2 = zone(12, 0, le);
    // Byte 84 with 1 makes the zone one-shot, 117 with 1 turns on the loop from 100 to 900, and
    // the second write to 100 replaces the default end of 1000 with one far beyond the wave.
    z2.u8(164, 5).u8(84, 1).u32(104, 100).u32(108, 900).u8(117, 1).u32(100, 99999);
    Record z3 = zone(12, 0, le);
    z3.u8(164, -128);
    // Sample 7 is neither a position nor a number in this file. The zone is dropped without an
    // error, so four zones give three regions.
    Record lost = zone(12, 7, le);
    body += chunk(1, 0, z1.bytes, le) + chunk(1, 1, z2.bytes, le) + chunk(1, 2, z3.bytes, le) + chunk(1, 3, lost.bytes, le);
    // The delegate outlives the pass for the first byte order, so its list would otherwise hold
    // both passes.
    delegate.asked.clear();
    auto p = load(body, le);
    // Three samples are asked for although the zones use only two: sample 1 is loaded without a
    // zone that refers to it.
    ASSERT_EQ(delegate.asked.size(), 3u);
    // A folder with colons becomes a path under Volumes with slashes; a folder already written
    // with slashes only loses its leading one.
    EXPECT_EQ(delegate.asked[0], "Volumes/Macintosh HD/Samples/Piano/a.wav");
    EXPECT_EQ(delegate.asked[1], "Users/me/a.wav");
    auto r = regions(*p);
    ASSERT_EQ(r.size(), 3u);
    // Group 11: keys 0..48, so the zone's 60..72 becomes 48..72; 6 dB - 6 dB is unity gain.
    EXPECT_EQ(r[0]->bounds().low.key, 48);
    EXPECT_EQ(r[0]->bounds().high.key, 72);
    EXPECT_EQ(p->groups[0]->name, "chunk11");
    EXPECT_NEAR(p->groups[0]->volume, 1.0f, 1e-3);
    EXPECT_EQ(p->groups[0]->playMode, OMEngine::Layer::PlayMode::Release);
    // Group 12 has 99 payload bytes: no key range read. Different coarse tunes: two groups of one
    // name; one shot; the loop; the end clamped to the wave gives no range segment.
    ASSERT_EQ(p->groups.size(), 3u);
    // (the program's tidying numbers the second name)
    EXPECT_EQ(p->groups[1]->name, "chunk12");
    EXPECT_EQ(p->groups[2]->name.substr(0, 7), "chunk12");
    EXPECT_EQ(p->groups[1]->coarse, 5);
    // The zone asks for -128, which stops at the model's limit of -127.
    EXPECT_EQ(p->groups[2]->coarse, -127);
    EXPECT_EQ(p->groups[1]->playMode, OMEngine::Layer::PlayMode::Oneshot);
    EXPECT_EQ(r[1]->bounds().low.key, 0);
    EXPECT_EQ(r[1]->range(), OM::Mapping::noSegment);
    ASSERT_NE(r[1]->loop(), OM::Mapping::noSegment);
    const auto& loop = r[1]->wave()->info().loops.at(r[1]->loop());
    EXPECT_EQ(loop.start, 100u);
    EXPECT_EQ(loop.end, 900u);
    EXPECT_EQ(r[1]->release(), r[1]->loop());
    EXPECT_EQ(r[0]->rootKey(), 60);
  }
  // A sample that does not load ends the load.
  EXPECT_THROW(load(sample(0, "", "missing.wav")), std::runtime_error);
}

TEST_F(EXSProgram, MutatedInstrumentsFailCleanly) {
  Record g = group();
  g.u8(125, -50).u8(127, 20).u32(140, 100).u32(148, std::uint32_t(-50));
  Record z = zone(0, 0);
  z.u8(117, 1).u32(104, 10).u32(108, 20);
  const Bytes file = chunk(0, 0, "") + parameters({{83, 50}, {30, 500}, {173, 8}, {0, -11}, {0, 5}, {0, 700}}) +
                     sample(0, "", "a.wav") + chunk(2, 0, g.bytes) + chunk(1, 0, z.bytes);
  std::mt19937 rng(142);
  int loaded = 0;
  for (int n = 0; n < 500; ++n) {
    Bytes m = file;
    // The first 84 bytes, the opening chunk, are spared. Damage there could end the load at once,
    // and the mutations are meant to reach the records behind it.
    for (int e = 0; e < 4; ++e) m[84 + rng() % (m.size() - 84)] = char(rng());
    writeFile("m.exs", m);
    try {
      format().load(KVLib::URL::fromPath(path("m.exs")), delegate);
      ++loaded;
    } catch (const std::exception&) {
    }
  }
  // Guards against a test in which each copy is refused early and the conversion is never
  // exercised.
  EXPECT_GT(loaded, 0);
}

// One instrument written in each byte order: every value of the parameter chunk has two different
// bytes where its range allows, so a 16-bit field read in the wrong order changes the result.
TEST_F(EXSProgram, BigEndianParametersConvertAsLittleEndianOnes) {
  using Dest = OMEngine::Modulation::Dest;
  using Source = OMEngine::Modulation::Source;
  using Aeg = OMEngine::SoundParameters::Aeg;
  auto beatIndex = [](const char* name) {
    // A name that is not in the table gives the table's size, an index no beat has.
    const auto& names = KVPlug::BeatTraits::names;
    return double(std::find(names.begin(), names.end(), name) - names.begin());
  };
  struct Row {
    const char* what;
    std::function<double(const OM::Program&)> field;
    double expected;
  };
  // The return type is spelled out so that a reference comes back instead of a copy; it is valid
  // while the program lives.
  auto shape = [](const OM::Program& p) -> const OM::SoundParams& { return *p.groups.at(0)->sound; };
  auto firstGroup = [](const OM::Program& p) -> const OM::Group& { return *p.groups.at(0); };
  // Expected values from the conversion table of the parameter chunk.
  const std::vector<Row> rows = {
      {"7 volume -6 dB (0xFFFA) into the group", [&](const auto& p) { return firstGroup(p).volume; }, std::pow(10.0, -0.3)},
      {"10 polymode 1", [&](const auto& p) { return double(firstGroup(p).polyMode); }, 1},
      {"15 fine: low byte of 0x0214", [&](const auto& p) { return firstGroup(p).fine; }, 20},
      {"20 glide 300", [&](const auto& p) { return shape(p).glide; }, 300.0 * 300 * 300 * 0.0024409497},
      {"29 resonance 300", [&](const auto& p) { return shape(p).filter1.resonance; }, 0.3},
      {"30 cutoff 500", [&](const auto& p) { return shape(p).filter1.cutoff; }, 2500},
      {"44 then 243 = 5: high pass", [&](const auto& p) { return double(shape(p).filter1.type); },
       double(KVPlug::Filters::Biquad::Type::HighPass)},
      {"75 drive -500 (0xFE0C)", [&](const auto& p) { return shape(p).filter1.drive; }, -0.5},
      {"61 SEQ1 rate 127", [&](const auto& p) { return shape(p).seq[0].rate; }, 35},
      {"62 SEQ1 square", [&](const auto& p) { return shape(p).seq[0].steps.steps.values.at(0); }, 127},
      {"63 LFO1 beat 7", [&](const auto& p) { return double(shape(p).lfo[0].beat); }, beatIndex("1/8")},
      {"167 LFO2 rate 81", [&](const auto& p) { return shape(p).lfo[1].rate; }, 35 * std::sqrt(47 * 0.010752688)},
      {"77 ENV1 time1 100", [&](const auto& p) { return shape(p).env[0].time[0]; }, 1e8 * 3.8440154e-5},
      {"78 ENV1 time2 50", [&](const auto& p) { return shape(p).env[0].time[1]; }, 6.25e6 * 3.8440154e-5},
      {"79 ENV1 level2 -64 (0xFFC0)", [&](const auto& p) { return shape(p).env[0].level[2]; }, -64.0 / 127},
      {"80 ENV1 time3 127", [&](const auto& p) { return shape(p).env[0].time[2]; }, 10000},
      {"81 AEG sustain 100", [&](const auto& p) { return shape(p).aeg.level[Aeg::Sustain]; }, 100.0 / 127},
      {"83 AEG attack 20", [&](const auto& p) { return shape(p).aeg.time[Aeg::Attack]; }, 160000 * 3.8440154e-5},
      {"84 AEG decay2 260 (0x0104)", [&](const auto& p) { return shape(p).aeg.time[Aeg::Decay2]; }, 100000},
      {"85 AEG release 90", [&](const auto& p) { return shape(p).aeg.time[Aeg::Release]; }, 65610000 * 3.8440154e-5},
      {"4 pitch bend 12 semitones", [&](const auto& p) { return shape(p).modulation[0].amount; }, 1200},
      {"slot 173: LFO1 to filter 1 at 500", [&](const auto& p) { return shape(p).modulation[1].amount; },
       OM::Import::typedAmount(Dest::Filter1Freq, 0.75)},
      {"slot 179: amount -500", [&](const auto& p) { return shape(p).modulation[2].amount; }, -150},
      {"slot 179: via amount 250", [&](const auto& p) { return shape(p).modulation[2].amountVia; }, 18.75},
      {"slot 179: CC 1 (0x0001) as source", [&](const auto& p) { return double(shape(p).modulation[2].source); },
       double(Source(38))},
      {"slot 179: pitch bend (0xFFFB) as via", [&](const auto& p) { return double(shape(p).modulation[2].via); },
       double(Source(15))},
  };
  // Entries are chosen to show limits and orders. For 15 only the low byte of 0x0214 counts, 20.
  // Times fit v^4 * 3.8440154e-5: 20 gives about 6.15, while 260 would give some 175662 and stops
  // at 100000. In slot 179 the amounts fit 1200 * (v / 1000)^3: -500 gives -150 and 250 gives
  // 18.75.
  const std::vector<std::pair<int, int>> values = {
      {7, -6},  {10, 1},  {15, 0x0214}, {20, 300}, {29, 300}, {30, 500}, {44, 0x0100}, {243, 5},
      {75, -500}, {61, 127}, {62, 3},  {63, 7},   {167, 81}, {77, 100}, {78, 50},     {79, -64},
      {80, 127}, {81, 100}, {83, 20},  {84, 260}, {85, 90},  {4, 12},
      {173, 8}, {0, -11}, {0, -1}, {0, 500}, {0, 0},
      {179, 6}, {0, 1},   {0, -5}, {0, -500}, {0, 250}};
  auto build = [&](bool le) {
    Record g = group(le);
    g.u8(125, -50).u32(140, 0x0123).u8(172, 10).u8(173, 90);
    Record z = zone(0, 0, le);
    z.u8(86, -7).u32(104, 0x0102).u32(108, 0x0304).u8(117, 1).u8(164, 2);
    return load(parameters(values, le) + sample(0, "Macintosh HD:Samples", "a.wav", le) + chunk(2, 0, g.bytes, le) +
                    chunk(1, 0, z.bytes, le),
                le);
  };
  const auto little = build(true), big = build(false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The tolerance is a thousandth of the expected value, but never below 0.001, so that small
    // expected values do not demand more than the float fields can hold.
    EXPECT_NEAR(row.field(*little), row.expected, 1e-3 * std::max(1.0, std::abs(row.expected)));
    EXPECT_NEAR(row.field(*big), row.expected, 1e-3 * std::max(1.0, std::abs(row.expected)));
  }
  // Every converted field: the groups, their shapes and their regions.
  ASSERT_EQ(big->groups.size(), little->groups.size());
  for (std::size_t i = 0; i < little->groups.size(); ++i) {
    const OM::Group& a = *little->groups[i];
    const OM::Group& b = *big->groups[i];
    // The casts choose the comparison of the base class, so only the engine's part of each group
    // is compared here, not what the model adds to it.
    EXPECT_TRUE(static_cast<const OMEngine::Layer&>(a) == static_cast<const OMEngine::Layer&>(b)) << i;
    EXPECT_TRUE(static_cast<const OMEngine::SoundParameters&>(*a.sound) ==
                static_cast<const OMEngine::SoundParameters&>(*b.sound)) << i;
    EXPECT_EQ(a.sound->modulation, b.sound->modulation) << i;
    ASSERT_EQ(a.regions.size(), b.regions.size());
    for (std::size_t r = 0; r < a.regions.size(); ++r) {
      const OM::Region& x = *a.regions[r];
      const OM::Region& y = *b.regions[r];
      EXPECT_EQ(x.bounds(), y.bounds());
      EXPECT_EQ(x.rootKey(), y.rootKey());
      EXPECT_EQ(x.fine(), y.fine());
      // Checked before the dereference on the next line, and it also proves that the group's
      // offsets reached both regions.
      ASSERT_TRUE(x.offsets() && y.offsets()) << "the group's cutoff and attack offsets";
      EXPECT_TRUE(*x.offsets() == *y.offsets());
      ASSERT_NE(y.loop(), OM::Mapping::noSegment);
      const auto& lx = x.wave()->info().loops.at(x.loop());
      const auto& ly = y.wave()->info().loops.at(y.loop());
      EXPECT_EQ(lx.start, ly.start);
      EXPECT_EQ(lx.end, ly.end);
    }
  }
}

// The instrument's coarse and fine tune add to each zone's, and fine tunes beyond the model's
// +-50 cents keep their pitch: what a key plays over the zone's root (60), with and without
// key tracking.
TEST_F(EXSProgram, InstrumentAndZoneTunesAddUp) {
  // Traced: zone tune 2 and -80 is 200 - 80 = 120 cents, which fits the limit as 1 semitone and 20
  // cents. The pair 100 and 100 makes 200 semitones and stops at 127. For -120, -10 and fine -40
  // the coarse sum stops at -127 and the 40 cents are still subtracted.
  const struct {
    int instrumentCoarse, instrumentFine, zoneCoarse, zoneFine;
    bool tracking;
  } cases[] = {{0, 30, 0, 30, true},  {0, 0, 0, 80, true},    {0, 0, 2, -80, true},   {0, 70, 0, 0, true},
               {0, -128, -3, 127, true}, {5, 0, 0, 0, true},   {-4, 0, 7, 0, true},    {12, 60, -2, -20, true},
               {3, 0, 2, 0, false},    {100, 0, 100, 0, true}, {-120, -40, -10, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.instrumentCoarse << " " << c.instrumentFine << " " << c.zoneCoarse << " "
                                    << c.zoneFine << " " << c.tracking);
    Record z = zone(0, 0);
    // Value 2 in byte 84 turns key tracking off. Key 64 then plays like the root, without the 400
    // cents of its four semitones above 60.
    z.u8(86, c.zoneFine).u8(164, c.zoneCoarse).u8(84, c.tracking ? 0 : 2);
    auto p = load(parameters({{14, c.instrumentCoarse}, {15, c.instrumentFine}}) + sample(0, "", "a.wav") +
                  chunk(1, 0, z.bytes));
    const OM::Group& g = *p->groups.at(0);
    EXPECT_LE(std::abs(g.fine), 50);
    // Beyond the model's 127 semitones the coarse tune stops there.
    const int semitones = std::clamp(c.instrumentCoarse + c.zoneCoarse, -127, 127);
    EXPECT_EQ(RenderTest::playedCents(g, *g.regions.at(0), 64),
              100 * semitones + c.instrumentFine + c.zoneFine + (c.tracking ? 400 : 0));
  }
}

// The render, measured: the instrument's and the zone's tunes together, at key 64 over the
// zone's root 60.
TEST_F(EXSProgram, TunedZoneRendersAtItsPitch) {
  writeFile("Sine.wav", RenderTest::sineWav(69));
  Record z = zone(0, 0);
  // The loop from 1000 to 2000 keeps the tone sounding for the measurement, independent of the
  // wave's short range.
  z.u8(85, 60).u8(86, -30).u8(164, -5).u32(100, 4000).u32(104, 1000).u32(108, 2000).u8(117, 1);
  auto p = load(parameters({{14, 3}, {15, 45}}) + sample(0, "", "Sine.wav") + chunk(1, 0, z.bytes));
  RenderTest::Player player(dir.string());
  // The measured window lies inside the note, clear of its start and its end.
  const double hz = RenderTest::frequencyOf(player.play(p, 64, 0.5), 0.1, 0.45);
  // Key 64 over 60 gives 400, the coarse tunes 3 - 5 give -200 and the fine tunes 45 - 30 give 15:
  // 215 cents above the wave's own pitch.
  EXPECT_NEAR(RenderTest::centsAboveSine(hz), 400 - 200 + 15, 1.0) << hz << " Hz";
}
