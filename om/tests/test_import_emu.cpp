// The E-mu disk-image format over images built here: the parameter tables and rules, sample
// headers into waves (channels, loops, damaged offsets, data across clusters), presets into
// regions, groups and shapes (zone maps, layer modes, sample numbers, tuning, modulation rows),
// both bank layouts, the browsing tree and its URLs, whole images, the choice between Akai and
// E-mu images by content, damaged images, and two threads loading from one image.
#include <om/import/akai.h>
#include <om/import/delegate.h>
#include <om/import/emu.h>
#include <om/import/emuparams.h>
#include <om/model/performance.h>
#include <om/model/programslot.h>

#include "akaiimage.h"
#include "emuimage.h"
#include "rendertest.h"

#include <kvlib/io/stream.h>
#include <kvplug/wave/file.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <thread>

using namespace OM;
using namespace emutest;
using KVLib::URL;
namespace Emu = OM::EmuDisk;
namespace P = OM::EmuDisk::Params;
namespace M = OMEngine::Modulation;

namespace {

// A sawtooth climbing 31 per frame and wrapped to stay within -30000..29999, so it fits 16 bits.
// The seed shifts the start: seed 1 begins at 977 - 30000 = -29023, seed 2 at -28046, so swapped
// channels cannot compare equal.
std::vector<std::int16_t> ramp(std::size_t n, int seed = 0) {
  std::vector<std::int16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::int16_t((int(i) * 31 + seed * 977) % 60000 - 30000);
  return v;
}
// Dividing a 16-bit value by a power of two is exact in a float, which is why the wave tests can
// compare whole channels with EXPECT_EQ and no tolerance.
std::vector<float> floats(const std::vector<std::int16_t>& v) {
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = float(v[i]) / 32768.0f;
  return out;
}
// Reads the whole wave and copies one channel out as a pointer range; the copy is made before the
// local read buffer goes away.
std::vector<float> channel(const Wave& w, std::size_t c) {
  const auto data = w.source()->read(0, w.info().frames);
  return {data[c], data[c] + data.frames()};
}

// Collects what a load produces. The interface's methods are const, so the bank and the item cache
// are mutable. The stream flag becomes the wave context's answer to every question it puts to the
// callback.
class Delegate : public Import::LoadingDelegate {
public:
  explicit Delegate(bool stream = false)
      : m_context(KVLib::makeRef<DummyWaveContext>([stream](const auto&) { return stream; })) {}
  LoadResult loadItem(Bank::Item, const Source&) const override { return {}; }
  WaveContext& waveContext() const override { return *m_context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  URL resolve(const URL& base, const std::string& name) const override { return base.resolvePath(name, true); }
  // An empty Ref means a miss. The owner is compared by address, so equal keys of two owners stay
  // apart, but an entry means something only as long as its owner lives.
  KVLib::Ref<KVPlug::SoundItem> cachedItem(const void* owner, std::uint64_t key) const override {
    auto it = items.find({owner, key});
    return it == items.end() ? KVLib::Ref<KVPlug::SoundItem>() : it->second;
  }
  // Replaces an earlier item under the same owner and key. The map has no lock, so threads must
  // not share one delegate.
  void cacheItem(const void* owner, KVLib::Ref<KVPlug::SoundItem>&& item, std::uint64_t key) const override {
    items[{owner, key}] = std::move(item);
  }
  mutable Bank target;
  Settings::Palette palette;
  mutable std::map<std::pair<const void*, std::uint64_t>, KVLib::Ref<KVPlug::SoundItem>> items;

private:
  KVLib::Ref<DummyWaveContext> m_context;
};

// Returns the text of a std::exception, or an empty string when nothing was thrown; tables of
// expected errors use "" for success. Anything else thrown passes through.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string base(const std::string& file) { return "emu://" + std::string(URL::fromPath(file).path()); }
// Always addresses directory 0. The sample is a zero-based slot in the bank's table: bank 0 and
// slot 3 give ";d=0;f=0?samples#3" after the image path.
URL sampleUrl(const std::string& file, int b, int j) {
  return URL(base(file) + ";d=0;f=" + std::to_string(b) + "?samples#" + std::to_string(j));
}
URL presetUrl(const std::string& file, int b, int i) {
  return URL(base(file) + ";d=0;f=" + std::to_string(b) + "?presets#" + std::to_string(i));
}

// The pointers are borrowed from the program, so callers must hold its Ref in a variable while
// they use them; a temporary program would leave them dangling.
std::vector<Region*> regionsOf(const Program& p) {
  std::vector<Region*> out;
  for (auto& g : p.groups)
    for (auto& r : g->regions) out.push_back(r.get());
  return out;
}

} // namespace

TEST(EmuParams, TablesAndRules) {
  EXPECT_EQ(P::time(0), 0.0f);
  EXPECT_EQ(P::time(127), 100000.0f);
  EXPECT_FLOAT_EQ(P::time(200), 4040.0f);
  OMEngine::detail::EnvParams env;
  // The five bytes feed both stage times and levels. Time 1 is expected at 100000, which is also
  // what P::time(127) gives, and levels 1 and 2 at full scale.
  const std::uint8_t bytes[] = {1, 126, 127, 127, 0};
  P::envelope(env, bytes);
  EXPECT_FLOAT_EQ(env.time[0], 10.0f);
  EXPECT_FLOAT_EQ(env.time[1], 100000.0f);
  EXPECT_FLOAT_EQ(env.level[1], 1.0f);
  EXPECT_FLOAT_EQ(env.level[2], 1.0f);
  EXPECT_FLOAT_EQ(env.time[2], 0.0f);
  EXPECT_EQ(P::level(127), 1.0f);
  EXPECT_FLOAT_EQ(P::level(64), 64.0f / 127);
  EXPECT_EQ(P::bipolar(127), 1.0f);
  EXPECT_EQ(P::bipolar(0), 0.0f);
  // Both ends reach full scale exactly although the range is lopsided: dividing by 127 throughout
  // would give about -1.008 here.
  EXPECT_EQ(P::bipolar(-128), -1.0f);
  EXPECT_FLOAT_EQ(P::cord(M::Dest::Lfo1Rate, 127), 9600.0f);
  EXPECT_EQ(P::cord(M::Dest::Pitch, -5), -5.0f);
  EXPECT_EQ(P::cord(M::Dest::Volume, 100), 0.0f);
  EXPECT_NEAR(P::cord(M::Dest::Filter1Freq, 0), 454.2, 0.1);
  // Filter amounts do not run smoothly through zero: 0 gives about 454, while -1 gives log2(68.85)
  // * 1200, about 7326.
  EXPECT_FLOAT_EQ(P::cord(M::Dest::Filter1Freq, -1), float(std::log2(1377 * 0.05) * 1200));
  EXPECT_EQ(P::panTable[64], 0);
  EXPECT_EQ(P::cutoffTable[255], 74040);
  EXPECT_EQ(messageOf([] { P::realtimeSource(7); }), "Bad rt src");
  M::Entry e;
  P::realtimeAssignment(e, 4, 2);
  EXPECT_EQ(M::sourceName(e.source), "LFO1");
  EXPECT_EQ(M::sourceName(e.via), "Mod Wheel");
  EXPECT_EQ(e.destination, M::Dest::Filter1Freq);
  // The strength sits in the via amount, so the LFO reaches the filter by way of the wheel.
  EXPECT_EQ(e.amountVia, 1377.0f);
  // The assignment inside the argument resets the entry first, so nothing of the previous row can
  // satisfy the next check.
  P::realtimeAssignment(e = M::Entry(), 4 - 4, 4);
  EXPECT_EQ(M::sourceName(e.source), "Damper pedal on/off (sustain)");
}

// A voice's fine tune (-64..63 for -100..+100 cents) plays at its pitch: what key 72 plays over
// the voice's root, with and without key tracking; and one voice rendered and measured.
TEST(EmuFormat, VoiceTuningPlaysAtItsPitch) {
  // The expected cents are fine * 100 / 64, rounded: 33 gives 51.6, so 52, and 63 gives 98.4, so
  // 98. The top of the range therefore never reaches a full +100, while -64 is exactly -100.
  const struct {
    int fine, cents, root;
    bool tracking;
  } cases[] = {{0, 0, 60, true},    {-64, -100, 60, true}, {63, 98, 60, true},   {32, 50, 60, true},
               {33, 52, 72, true},  {-33, -52, 69, true},  {63, 98, 21, false},  {-64, -100, 108, true}};
  std::vector<SampleDesc> samples(1);
  // Loop points are byte offsets that count the 92 bytes ahead of the data, at two bytes a frame:
  // this loop runs from frame 1000 to frame 2000.
  samples[0] = {"SINE", 0x21, RenderTest::sine(4000), {}, 92 + 2000, 92 + 4000};
  std::vector<PresetDesc> presets;
  for (const auto& c : cases) {
    PresetDesc p{"TUNE" + std::to_string(presets.size()), {{0, 0, 0, 0xFF}}, {voice(1, std::uint8_t(c.root))}};
    // Stored as a two's complement byte: -64 becomes 0xC0.
    p.voices[0][41] = std::uint8_t(c.fine);
    p.voices[0][7] = 127;  // sustained
    // This bit switches key tracking off, so the distance between key and root drops out of the
    // expected pitch.
    if (!c.tracking) p.voices[0][47] = 0x04;
    presets.push_back(p);
  }
  Images im;
  Disk1 disk({{bankBytes(1, "BANK", presets, samples), {1, 2}}});
  const std::string file = im.write(disk.img.bytes());
  Emu::VFS::Provider format;
  Delegate d;
  const auto program = [&](std::size_t i) {
    return std::get<KVLib::Ref<Program>>(format.load(presetUrl(file, 0, int(i)), d));
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.fine << " " << c.root << " " << c.tracking);
    auto p = program(i);
    ASSERT_EQ(p->groups.size(), 1u);
    const Group& g = *p->groups[0];
    // With tracking, fine -64 at root 60 gives -100 + 100 * 12 = 1100 cents on key 72. Without it,
    // root 21 gives just the 98 cents of the fine tune, although the key lies 51 semitones higher.
    EXPECT_EQ(RenderTest::playedCents(g, *g.regions.at(0), 72), c.cents + (c.tracking ? 100 * (72 - c.root) : 0));
  }
  // +98 cents at the root: a semitone up and 2 cents down, never down by 102.
  RenderTest::Player player(im.folder().string());
  // Case 2 is played on its own root, key 60, so only the fine tune is heard. The measured stretch
  // leaves out the start and the end of the note.
  const double hz = RenderTest::frequencyOf(player.play(program(2), 60, 0.5), 0.1, 0.45);
  EXPECT_NEAR(RenderTest::centsAboveSine(hz), 98, 1.0) << hz << " Hz";
}

TEST(EmuFormat, SampleWaves) {
  Images im;
  const auto a = ramp(3000, 1), b = ramp(3000, 2), c = ramp(20000, 3);
  // The position in this list is the slot that wave(j) asks for, so entries must not be reordered.
  // Bit 0x20 marks a first channel and 0x40 a second; with neither set, the load is refused. A
  // pair at the end overrides the data's start and end offsets.
  const std::vector<SampleDesc> samples = {
      {"STEREO", 0x61, a, b, 1092, 5092},
      {"RELEASE", 0x69, a, b, 1092, 5092},
      {"RIGHT", 0x40, {}, b, 1092, 5092},
      {"EMPTY", 0x20, {}, {}},
      {},  // an unused slot between used ones
      {"LONG", 0x20, c, {}, 0, 0, 22050},
      {"NONE", 0x00, a, {}},
      {"BACKWARDS", 0x20, a, {}, 0, 0, 44100, std::pair{5000u, 4000u}},
      {"EARLY", 0x20, a, {}, 0, 0, 44100, std::pair{10u, 400u}},
      {"BEYOND", 0x21, a, {}, 50, 900000},
      {"SHORTRIGHT", 0x60, a, ramp(1000, 4)},
  };
  const Bytes bank = bankBytes(1, "B", {}, samples);
  // Clusters 1, 2, 5, 6: the data of LONG crosses from 2 to 5.
  Disk1 disk({{bank, {1, 2, 5, 6}}});
  const std::string file = im.write(disk.img.bytes());
  // What a load's import cache does: the disk stays open, and so its items' keys stay valid.
  auto held = Emu::Disk::find(URL::fromPath(file));
  Emu::VFS::Provider format;
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream);
    // A new delegate for each pass starts with an empty cache, so the waves of the streaming pass
    // are built anew and not taken from the first.
    Delegate d(stream);
    const auto wave = [&](int j) { return std::get<KVLib::Ref<Wave>>(format.load(sampleUrl(file, 0, j), d)); };
    auto st = wave(0);
    EXPECT_EQ(st->info().channels, 2);
    EXPECT_EQ(st->info().frames, 3000u);
    EXPECT_EQ(st->info().format, 0x454D5533u);
    // The header's byte offsets become frames: (1092 - 92) / 2 = 500 and (5092 - 92) / 2 = 2500.
    EXPECT_EQ(st->info().loops, (std::vector<KVPlug::Wave::Segment>{{"Loop 0", 500, 2500, KVPlug::Wave::SegmentBase::Mode::Forward}}));
    EXPECT_EQ(channel(*st, 0), floats(a));
    EXPECT_EQ(channel(*st, 1), floats(b));
    EXPECT_EQ(st->name(), "STEREO");
    // The wave's own URL carries the sample name, which the requested URL did not have.
    EXPECT_EQ(st->url().parameters(), "d=0;f=0;name=STEREO");
    EXPECT_EQ(wave(1)->info().loops.at(0).name, "Loop 1");
    auto right = wave(2);
    EXPECT_EQ(right->info().channels, 1);
    EXPECT_EQ(channel(*right, 0), floats(b));
    // A sample without data is a valid wave of length zero, not an error.
    EXPECT_EQ(wave(3)->info().frames, 0u);
    auto lng = wave(5);
    EXPECT_EQ(lng->info().sampleRate, 22050u);
    // Comparing every frame shows that the cluster chain is followed; reading straight on after
    // cluster 2 would return other bytes.
    EXPECT_EQ(channel(*lng, 0), floats(c));
    EXPECT_FALSE(lng->source()->isStreamable());  // crosses clusters that do not follow
    EXPECT_EQ(st->source()->isStreamable(), stream);
    EXPECT_EQ(messageOf([&] { wave(6); }), "Unhandled format options");
    // The start, 5000, lies after the end, 4000.
    EXPECT_EQ(messageOf([&] { wave(7); }), "Bad sample offsets");
    // A start of 10 would fall inside the 92 bytes of header.
    EXPECT_EQ(messageOf([&] { wave(8); }), "Bad sample offsets");
    // A bad loop costs only the loop and the wave still loads, whereas bad data offsets fail the
    // whole load.
    EXPECT_TRUE(wave(9)->info().loops.empty());  // the loop reaches past the data
    EXPECT_EQ(wave(10)->info().frames, 1000u);   // the shorter channel
    EXPECT_EQ(messageOf([&] { wave(4); }), "Bad offset");  // slot 4 is unused: its header lies before the area
    // An index past the end of the table gives a different message from an unused slot inside it.
    EXPECT_EQ(messageOf([&] { wave(40); }), "invalid vector subscript");
    // One wave per sample and load.
    EXPECT_EQ(wave(0).get(), st.get());
  }
}

TEST(EmuFormat, Presets) {
  Images im;
  const auto a = ramp(100, 1);
  // Voices number samples from 1, so voice(4) means slot 3, and number 261 means slot 260. The
  // many empty slots make such high numbers possible.
  std::vector<SampleDesc> samples(262);
  samples[0] = {"ONE", 0x21, a, {}, 92, 192};
  samples[3] = {"FOUR", 0x29, a, {}, 92, 192};
  samples[260] = {"HIGH", 0x20, a, {}};

  PresetDesc whole{"WHOLE"};
  whole.bend = 2;
  whole.selector = 1;
  whole.voices[0][26] = 0;  // no ENV2 row
  PresetDesc vswitch{"SWITCH", {{2, 0, 0, 1}}, {voice(1), voice(4)}};
  PresetDesc vswitch63 = vswitch;
  vswitch63.name = "SWITCH63";
  // Compare the preset it is copied from: that one divides the velocities at 64 and 65, while 63
  // leaves both voices sounding over the full range.
  vswitch63.split = 63;
  PresetDesc keyfade{"KEYFADE", {{3, 0, 0, 1}, {0, 0, 0xFF, 0xFF}}, {voice(1), voice(1)}};
  keyfade.map.fill(1);
  // The key map starts at MIDI key 21, hence the subtraction. Only keys 40 to 45 use the zone with
  // two voices; the rest point to a zone that names none.
  for (int k = 40; k <= 45; ++k) keyfade.map[std::size_t(k - 21)] = 0;
  PresetDesc numbers{"NUMBERS", {{0, 0, 0, 1}, {0, 0, 2, 0xFF}}, {voice(5), voice(4), voice(9)}};
  numbers.voices[0][3] = 0;  // 5 + 256 = 261: present
  numbers.voices[1][3] = 0;  // 4 + 256 = 260: absent, back to 4
  numbers.map.fill(0);
  // Indices here are not shifted: map entries 60 to 87 are MIDI keys 81 to 108, the upper end of
  // the 88 keys.
  for (int k = 60; k < 88; ++k) numbers.map[std::size_t(k)] = 1;
  PresetDesc tuning{"TUNING", {{0, 0, 0, 1}}, {voice(1), voice(4)}};
  tuning.voices[0][41] = std::uint8_t(-64);
  tuning.voices[1][41] = 63;
  // Together these bits leave the voice without a loop and put it in a Trigger group with a scale
  // of 0; 0x04 is the one that stops key tracking.
  tuning.voices[1][47] = 0x20 | 0x04 | 0x02;
  PresetDesc missing{"MISSING", {{0, 0, 0, 0xFF}}, {voice(7)}};
  missing.map.fill(3);  // at or above the zone count
  missing.map[0] = 0;

  const Bytes bank = bankBytes(1, "BANK", {whole, vswitch, vswitch63, keyfade, numbers, tuning, missing}, samples);
  Disk1 disk({{bank, {1, 2, 3}}});
  const std::string file = im.write(disk.img.bytes());
  Emu::VFS::Provider format;
  Delegate d;
  const auto program = [&](int i) { return std::get<KVLib::Ref<Program>>(format.load(presetUrl(file, 0, i), d)); };

  auto p = program(0);
  EXPECT_EQ(p->name(), "WHOLE");
  // The program's upper key is 21 + 88 = 109, one past the last mapped key, while the region's own
  // upper bound, 108, is included.
  EXPECT_EQ(p->bounds, (Midi::Bounds{{21, 0}, {109, 127}}));
  auto rs = regionsOf(*p);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0]->bounds(), (Midi::Bounds{{21, 0}, {108, 127}}));
  EXPECT_EQ(rs[0]->wave()->name(), "ONE");
  EXPECT_EQ(rs[0]->release(), Mapping::noSegment);  // "Loop 0" plays no release
  const auto& rows = p->groups[0]->sound->modulation;
  EXPECT_EQ(M::sourceName(rows[0].source), "Pitchbend");
  EXPECT_EQ(rows[0].destination, M::Dest::Pitch);
  // A bend range of 2 semitones, in cents.
  EXPECT_EQ(rows[0].amount, 200.0f);
  // Rows whose amount is 0 are written over; a filter cord of byte 0 is not 0 (about 454).
  std::vector<std::string> sources;
  for (std::size_t i = 1; i < 6; ++i) sources.emplace_back(M::sourceName(rows[i].source));
  EXPECT_EQ(sources, (std::vector<std::string>{"ENV1", "Vel", "LFO1", "Key/P", "--"}));
  EXPECT_EQ(rows[2].destination, M::Dest::Filter1Freq);
  EXPECT_FALSE(rows[5].isActive());
  EXPECT_EQ(p->groups[0]->sound->filter1.cutoff, 20000);

  const auto velocities = [&](int i) {
    std::vector<std::pair<int, int>> out;
    // Holds the program while its regions are read. The pairs are sorted afterwards, so the check
    // does not depend on the order of groups.
    auto held = program(i);
    for (auto* r : regionsOf(*held)) out.emplace_back(r->bounds().low.velocity, r->bounds().high.velocity);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(velocities(1), (std::vector<std::pair<int, int>>{{0, 64}, {65, 127}}));
  EXPECT_EQ(velocities(2), (std::vector<std::pair<int, int>>{{0, 127}, {0, 127}}));

  auto kfProgram = program(3);
  auto kf = regionsOf(*kfProgram);
  ASSERT_EQ(kf.size(), 2u);
  std::vector<int> fades = {kf[0]->fade().low.key, kf[0]->fade().high.key, kf[1]->fade().low.key, kf[1]->fade().high.key};
  // The two voices cross in the middle of keys 40 to 45: (40 + 45) / 2 rounds down to 42. One fade
  // ends there and the other begins, in either order.
  EXPECT_TRUE(std::count(fades.begin(), fades.end(), 42) == 2) << fades[0] << " " << fades[1] << " " << fades[2] << " " << fades[3];

  std::vector<std::string> names;
  auto numbered = program(4);
  for (auto* r : regionsOf(*numbered)) names.push_back(r->wave()->name());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FOUR", "HIGH"}));  // voice 9 names no sample

  auto tp = program(5);
  auto tu = regionsOf(*tp);
  ASSERT_EQ(tu.size(), 2u);
  // Descending by name, so index 0 is ONE, the voice tuned by -64, and index 1 is FOUR, the voice
  // tuned by 63.
  std::sort(tu.begin(), tu.end(), [](Region* x, Region* y) { return x->wave()->name() > y->wave()->name(); });
  EXPECT_EQ(tu[0]->tuningOverride()->root, 60);  // -100 cents: a semitone down
  EXPECT_EQ(tu[0]->shift[0], -1);
  EXPECT_EQ(tu[0]->tuningOverride()->fine, 0);
  EXPECT_EQ(tu[1]->tuningOverride()->root, 60);  // 98 cents: a semitone up, 2 cents down
  EXPECT_EQ(tu[1]->shift[0], 1);
  EXPECT_EQ(tu[1]->tuningOverride()->fine, -2);
  EXPECT_EQ(tu[1]->loop(), Mapping::noSegment);
  EXPECT_EQ(tu[1]->release(), Mapping::noSegment);
  // Segment 0 is a real loop; the absence of one is noSegment, so the two must not be confused.
  EXPECT_EQ(tu[0]->loop(), 0u);
  EXPECT_EQ(tu[0]->release(), Mapping::noSegment);
  bool trigger = false;
  for (auto& g : tp->groups) trigger |= g->playMode == OMEngine::Layer::PlayMode::Trigger && g->scale == 0;
  EXPECT_TRUE(trigger);

  auto none = program(6);
  EXPECT_TRUE(regionsOf(*none).empty());  // voice 7 names no sample and the other keys no zone
  EXPECT_EQ(messageOf([&] { program(300); }), "invalid vector subscript");

  // Format 0 layout with its own constants.
  std::vector<SampleDesc> few(1);
  few[0] = {"ZERO", 0x20, a, {}};
  const Bytes old = bankBytes(0, "OLD", {PresetDesc{"OLDP"}}, few);
  Disk1 disk0({{old, {1}}});
  const std::string file0 = im.write(disk0.img.bytes());
  auto op = std::get<KVLib::Ref<Program>>(format.load(presetUrl(file0, 0, 0), d));
  EXPECT_EQ(op->name(), "OLDP");
  ASSERT_EQ(regionsOf(*op).size(), 1u);
  EXPECT_EQ(regionsOf(*op)[0]->wave()->name(), "ZERO");
}

TEST(EmuFormat, TreeUrlsAndBanks) {
  Images im;
  const auto a = ramp(50);
  std::vector<SampleDesc> samples = {{"S1", 0x20, a, {}}, {}, {"S3", 0x60, a, a}};
  const Bytes bank = bankBytes(1, "MYBANK", {PresetDesc{"P1"}, PresetDesc{"P2"}}, samples);
  Image img;
  // A block holds 16 file entries, so three blocks give room for 48.
  img.fileBlocks = 3;
  // Each directory lists the blocks of its files: block 3 covers entries 0 to 15 and block 4
  // entries 16 to 31. The 0xFFFF places are skipped, not taken as the end of the list.
  img.directories = {{"FIRST", {3}}, {"", {}}, {"THIRD", {0xFFFF, 0xFFFF, 0xFFFF, 4}}};
  placeChain(img, bank, {1, 2});
  placeChain(img, bank, {3, 4});
  img.files = {{"BANK A", 1, 2}, {"NOBANK", 3, 2, 0, 0, 0x80}};
  // Padding makes the next file entry 16, the first of block 4, and so a child of THIRD.
  img.files.resize(16);
  img.files.push_back({"BANK C", 3, 2, 0, 0, 0x83});
  // A directory entry not in use between two in use.
  Bytes bytes = img.bytes();
  // Block 2 holds the directories in entries of 32 bytes; a zero at byte 17 of the second one
  // marks it unused.
  bytes[2 * 512 + 32 + 17] = 0;
  const std::string file = im.write(bytes);
  Emu::VFS::Provider format;

  auto root = format.vfsItem(URL::fromPath(file));
  ASSERT_TRUE(root);
  auto dirs = root->children();
  ASSERT_EQ(dirs.size(), 2u);
  // The fragment is the entry's place in the directory area, not among the visible children: the
  // unused entry 1 leaves THIRD at 2.
  EXPECT_EQ(dirs[1]->url().fragment(), "2");
  EXPECT_EQ(dirs[1]->name(), "THIRD");
  EXPECT_EQ(dirs[0]->size(), 32u);
  auto banks = dirs[0]->children();
  ASSERT_EQ(banks.size(), 1u);  // type 0x80 is no bank
  EXPECT_EQ(banks[0]->name(), "BANK A.exb");
  EXPECT_EQ(banks[0]->path(), file + "/FIRST/BANK A.exb");
  auto third = dirs[1]->children();
  ASSERT_EQ(third.size(), 1u);
  // File indices count over the whole image, so the first file of this directory is 16 and not 0.
  EXPECT_EQ(third[0]->url().fragment(), "16");
  auto items = banks[0]->children();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]->name(), "P1.exp");
  // 142 bytes of preset header, one zone of 4 bytes and one voice of 48.
  EXPECT_EQ(items[0]->size(), 142u + 4 + 48);
  EXPECT_EQ(items[2]->name(), "S1.exs");
  // 50 frames of two bytes; the header is not counted.
  EXPECT_EQ(items[2]->size(), 100u);
  EXPECT_EQ(items[3]->url().fragment(), "2");
  EXPECT_EQ(items[3]->url().parameters(), "d=0;f=0;name=S3.exs");
  // As a folder in a path the bank goes without the .exb that its own item path ends in.
  EXPECT_EQ(items[1]->path(), file + "/FIRST/BANK A/P2.exp");
  EXPECT_TRUE(items[3]->parent()->equals(*banks[0]));
  std::uint8_t stub[8] = {};
  EXPECT_EQ(items[3]->openInStream()->read(stub, 8), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stub), 5), "EMU3!");
  EXPECT_THROW(items[0]->openInStream(), std::exception);
  EXPECT_FALSE(format.vfsItem(items[0]->url()));  // presets are reached as children
  EXPECT_TRUE(format.vfsItem(items[2]->url())->equals(*items[2]));
  EXPECT_FALSE(format.vfsItem(URL(base(file) + ";d=0;f=0?samples#1")));  // an empty slot
  // Through the public doors: the item URL's text resolves in the virtual file system, and the
  // sample item opens as its wave wherever a sample file does.
  const std::string sampleUrl = items[3]->url().text();
  auto resolved = KVLib::VFS::Item::forURL(URL(sampleUrl));
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->equals(*items[3]));
  {
    auto context = KVLib::makeRef<DefaultContext>();
    auto opened = Wave::create(URL(sampleUrl), *context);
    ASSERT_EQ(opened->info().channels, 2);
    EXPECT_EQ(channel(*opened, 0), floats(a));
    EXPECT_EQ(channel(*opened, 1), floats(a));
    EXPECT_EQ(Wave::create(items[2]->url(), *context)->info().channels, 1);
    // The image itself begins with the tag but is no sample: a clear failure.
    EXPECT_THROW(KVPlug::Wave::File::parse(file), std::exception);
  }
  EXPECT_TRUE(format.vfsItem(banks[0]->url())->equals(*banks[0]));

  Delegate d;
  const std::string b = base(file);
  // Classifying looks at the form of the URL, not at what it points to: samples#1 counts as a wave
  // although loading it fails on the empty slot. An empty error means the load succeeds.
  const struct {
    std::string url;
    std::optional<Bank::Item> kind;
    std::string error;
  } cases[] = {
      {b + ";d=0?banks#0", Bank::Item::Bank, ""},  // no "f" needed
      {b + ";d=0;f=0?presets", Bank::Item::Program, "invalid index"},
      {b + ";f=0?presets#0", Bank::Item::Program, "invalid stoul argument"},
      {b + ";d=0?dirs#0", std::nullopt, "Not a valid EMU item url"},
      {b + ";d=0;f=0?samples#1", Bank::Item::Wave, "Bad offset"},
      {"file://" + std::string(URL::fromPath(file).path()) + ".exp", std::nullopt, "Not a valid EMU item url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(format.classify(URL(c.url)), c.kind);
    EXPECT_EQ(messageOf([&] { format.load(URL(c.url), d); }), c.error);
  }
  auto one = std::get<KVLib::Ref<Bank>>(format.load(URL(b + ";d=0?banks#0"), d));
  EXPECT_EQ(one->name(), "MYBANK");
  EXPECT_EQ(one->programs.size(), 2u);
  // Three slots, but only two waves: the empty one is left out.
  EXPECT_EQ(one->waves.size(), 2u);
  ASSERT_EQ(one->performances.size(), 1u);
  EXPECT_EQ(one->performances[0]->slots.size(), 1u);

  // The whole image: both banks, one performance current; through load, merged into the target.
  EXPECT_EQ(format.classify(URL::fromPath(file)), Bank::Item::Performance);
  Bank all = format.loadBank(URL::fromPath(file), d);
  EXPECT_EQ(all.programs.size(), 4u);
  ASSERT_FALSE(all.performances.empty());
  EXPECT_EQ(all.currentPerformance.get(), all.performances.front().get());
  // A separate delegate, because the load merges into the delegate's bank, and the one used above
  // has already taken earlier loads.
  Delegate target;
  auto perf = std::get<KVLib::Ref<Performance>>(format.load(URL::fromPath(file), target));
  EXPECT_EQ(perf.get(), target.target.currentPerformance.get());

  // Each format claims its own images only.
  OM::AkaiDisk::VFS::Provider akai;
  akaitest::Partition part;
  const std::string akaiFile = im.write(akaitest::image({part}));
  EXPECT_EQ(akai.classify(URL::fromPath(file)), std::nullopt);
  EXPECT_EQ(format.classify(URL::fromPath(akaiFile)), std::nullopt);
  EXPECT_EQ(akai.classify(URL::fromPath(akaiFile)), Bank::Item::Performance);
}

TEST(EmuFormat, DamagedImagesFailCleanly) {
  Images im;
  const auto a = ramp(3000);
  PresetDesc p{"P", {{2, 0, 0, 1}}, {voice(1), voice(2)}};
  p.voices[1][46] = 0xFF;
  const Bytes bank = bankBytes(1, "B", {p}, {{"S", 0x61, a, a, 100, 400}, {"T", 0x20, a, {}}});
  Disk1 disk({{bank, {1, 3}}});
  const Bytes good = disk.img.bytes();
  // A fixed seed makes the generator deliver the same numbers in each run.
  std::mt19937 rng(30);
  Emu::VFS::Provider format;
  int loaded = 0, failed = 0;
  // Cluster 1 starts right after the first eight blocks, and the bank begins there.
  const std::size_t bankAt = 8 * 512;
  // Damage is aimed at structures, as random positions would mostly hit sample data: the leading
  // blocks, the bank header, the preset table at 6090, the sample table at 7122, and the first
  // preset after that table's 999 entries, 7122 + 4 * 999 = 11118.
  const std::size_t hot[] = {0, 512, 2 * 512, 3 * 512, bankAt, bankAt + 6090, bankAt + 7122, bankAt + 11118,
                             bankAt + 11118 + 142, bankAt + 11118 + 300};
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = good;
    const int changes = 1 + int(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      const std::size_t at = hot[rng() % std::size(hot)] + rng() % 64;
      // Mostly values at the edges of signed and unsigned ranges, which upset counts and offsets
      // more often than random ones.
      const std::uint8_t values[] = {0, 0xFF, 0x7F, 0x80, std::uint8_t(rng())};
      if (at < bytes.size()) bytes[at] = values[rng() % 5];
    }
    if (round % 10 == 0) bytes.resize(rng() % bytes.size());
    const std::string file = im.write(bytes);
    Delegate d;
    try {
      Bank b = format.loadBank(URL::fromPath(file), d);
      // Reading each wave to its end brings the sample data and its cluster chain into the test,
      // not just the headers.
      for (auto& w : b.waves) w->source()->read(0, w->info().frames);
      ++loaded;
    } catch (const std::exception&) {
      ++failed;
    }
    fs::remove(file);
  }
  // Without both outcomes the rounds would show little: damage that never matters, or images
  // refused before the deeper code runs.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
  // Cut inside the header and the areas, then through the bank's tables and samples.
  for (std::size_t cut = 0; cut < good.size(); cut += cut < bankAt + 12000 ? 97 : 4099) {
    SCOPED_TRACE(cut);
    // Starts with an empty file. A load or a refusal is equally acceptable here, so nothing is
    // counted.
    const std::string file = im.write(Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)));
    Delegate d;
    try {
      Bank b = format.loadBank(URL::fromPath(file), d);
      for (auto& w : b.waves) w->source()->read(0, w->info().frames);
    } catch (const std::exception&) {
    }
    fs::remove(file);
  }
}

TEST(EmuFormat, TwoThreadsLoadFromOneImage) {
  Images im;
  std::vector<PresetDesc> presets(20, PresetDesc{"P"});
  const Bytes bank = bankBytes(1, "B", presets, {{"S", 0x20, ramp(30000), {}}});
  Disk1 disk({{bank, {1, 2, 4}}});
  const std::string file = im.write(disk.img.bytes());
  Emu::VFS::Provider format;
  // Held for the whole test so that both threads work on one open disk; the last check confirms
  // that a bank's URL still finds this same object.
  auto held = Emu::Disk::find(URL::fromPath(file));
  std::atomic<int> regions{0};
  std::vector<std::thread> threads;
  // The delegates hold banks, whose placeholders are shared: they are made here.
  const Delegate delegates[2] = {Delegate(true), Delegate(false)};
  // The index is captured by value because the loop changes it while the threads run. One thread
  // loads with streaming allowed and the other without.
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      const Delegate& d = delegates[t];
      for (int i = 0; i < 20; ++i) {
        auto program = std::get<KVLib::Ref<Program>>(format.load(presetUrl(file, 0, i), d));
        regions += int(regionsOf(*program).size());
      }
    });
  for (auto& t : threads) t.join();
  // Two threads, 20 presets each, one region per preset. Joining first makes the total final.
  EXPECT_EQ(regions, 40);
  EXPECT_EQ(Emu::Disk::find(URL(base(file) + ";d=0?banks#0")).get(), held.get());
}
