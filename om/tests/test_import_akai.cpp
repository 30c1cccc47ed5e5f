// The Akai disk-image format over images built here: sample headers and data into waves
// (rates, roots, loops, claims beyond the data, streamed and fragmented data, stereo pairs),
// programs into groups, regions and shapes, the browsing tree and its URLs, whole images as
// banks, gigtools' akaiextract as a witness of the sample data, damaged images, and two threads
// loading from one image.
#include <om/import/akai.h>
#include <om/import/delegate.h>
#include <om/model/performance.h>
#include <om/model/programslot.h>

#include "akaiimage.h"

#include <kvlib/io/stream.h>
#include <kvplug/wave/file.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <thread>

using namespace OM;
using namespace akaitest;
using KVLib::URL;
namespace Akai = OM::AkaiDisk;

namespace {

std::vector<std::int16_t> ramp(std::size_t n, int seed = 0) {
  std::vector<std::int16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::int16_t((int(i) * 37 + seed * 1000) % 60000 - 30000);
  return v;
}

class Delegate : public Import::LoadingDelegate {
public:
  explicit Delegate(bool stream = false, bool keepItems = true)
      : m_context(KVLib::makeRef<DummyWaveContext>([stream](const auto&) { return stream; })), m_keep(keepItems) {}
  LoadResult loadItem(Bank::Item, const Source&) const override { return {}; }
  WaveContext& waveContext() const override { return *m_context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  URL resolve(const URL& base, const std::string& name) const override { return base.resolvePath(name, true); }
  KVLib::Ref<KVPlug::SoundItem> cachedItem(const void* owner, std::uint64_t key) const override {
    auto it = items.find({owner, key});
    return it == items.end() ? KVLib::Ref<KVPlug::SoundItem>() : it->second;
  }
  void cacheItem(const void* owner, KVLib::Ref<KVPlug::SoundItem>&& item, std::uint64_t key) const override {
    if (m_keep) items[{owner, key}] = std::move(item);
  }

  mutable Bank target;
  Settings::Palette palette{"", {0xFF112233, 0xFF445566}};
  mutable std::map<std::pair<const void*, std::uint64_t>, KVLib::Ref<KVPlug::SoundItem>> items;

private:
  KVLib::Ref<DummyWaveContext> m_context;
  bool m_keep;
};

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

URL itemUrl(const std::string& image, int p, int v, const char* folder, int index) {
  return URL("akai://" + std::string(URL::fromPath(image).path()) + ";p=" + std::to_string(p) + ";v=" +
             std::to_string(v) + "?" + folder + "#" + std::to_string(index));
}

KVLib::Ref<Wave> waveOf(const std::string& image, int p, int v, int index, const Delegate& d) {
  Akai::VFS::Provider format;
  return std::get<KVLib::Ref<Wave>>(format.load(itemUrl(image, p, v, "samples", index), d));
}

std::vector<float> channel(const Wave& w, std::size_t c) {
  const auto data = w.source()->read(0, w.info().frames);
  return {data[c], data[c] + data.frames()};
}

std::vector<float> floats(const std::vector<std::int16_t>& v, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = float(v[i]) / 32768.0f;
  return out;
}

// A load's import cache that counts the containers it keeps.
struct CountingCache : Import::Cache {
  std::string resolve(const std::string& name) const override { return name; }
  void retain(std::shared_ptr<Entry> container) override {
    ++opened;
    Cache::retain(std::move(container));
  }
  int opened = 0;
};

// One volume of a sample and thirty programs (file indices 1 to 30) that play it.
std::string thirtyPrograms(Images& im) {
  std::uint32_t next = 4;
  std::vector<File> files;
  files.push_back(placed("S", 0x73, sampleBytes({.data = ramp(20000)}), next));
  for (int i = 0; i < 30; ++i)
    files.push_back(placed("P" + std::to_string(i), 0x70, programBytes("P", {KeyGroup{.zones = {{"S"}}}}), next));
  Partition p;
  p.volumes = {{"SET", 1, 3, 0, files}};
  return im.write(image({p}));
}

} // namespace

TEST(AkaiFormat, SampleHeaders) {
  Images im;
  struct Case {
    const char* what;
    SampleDesc s;
    std::uint32_t rate, frames, start, end;
    std::uint8_t root;
    std::vector<KVPlug::Wave::Segment> loops;
  } cases[] = {
      {"plain", {.data = ramp(1000)}, 44100, 1000, 0, 1000, 60, {}},
      {"rate 0, 20 kHz", {.data = ramp(10), .rate = 0}, 44100, 10, 0, 10, 60, {}},
      {"rate 0, 10 kHz", {.data = ramp(10), .rate = 0, .bandwidth = 0}, 22050, 10, 0, 10, 60, {}},
      {"32 kHz, 20 kHz", {.data = ramp(10), .rate = 32000}, 44100, 10, 0, 10, 60, {}},
      {"32 kHz, 10 kHz", {.data = ramp(10), .rate = 32000, .bandwidth = 0}, 32000, 10, 0, 10, 60, {}},
      {"no root", {.data = ramp(10), .root = 200}, 44100, 10, 0, 10, KVPlug::Wave::Info::NoRoot, {}},
      {"loops",
       {.data = ramp(1000), .loops = {{500, 0}, {2000, 100}, {300, 400}, {800, 200}}, .playEnd = 900},
       44100, 1000, 0, 900, 60,
       {{"2", 800, 900, KVPlug::Wave::SegmentBase::Mode::Forward},
        {"3", 0, 300, KVPlug::Wave::SegmentBase::Mode::Forward},
        {"4", 600, 800, KVPlug::Wave::SegmentBase::Mode::Forward}}},
      // A claim beyond the data: the chain bounds the frames, and the ranges follow.
      {"claim", {.data = ramp(100), .claimed = 1000000, .playStart = 50, .playEnd = 5000}, 44100, 100, 50, 100, 60, {}},
      {"start past end", {.data = ramp(100), .playStart = 90, .playEnd = 20}, 44100, 100, 20, 20, 60, {}},
      {"more than 8 loops", {.data = ramp(100), .loops = {{10, 5}}, .loopCount = 200}, 44100, 100, 0, 100, 60,
       {{"1", 5, 10, KVPlug::Wave::SegmentBase::Mode::Forward}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t next = 4;
    Partition p;
    p.volumes = {{"SET", 1, 3, 0, {placed("S", 0x73, sampleBytes(c.s), next)}}};
    const std::string file = im.write(image({p}));
    Delegate d;
    auto w = waveOf(file, 0, 0, 0, d);
    EXPECT_EQ(w->info().sampleRate, c.rate);
    EXPECT_EQ(w->info().frames, c.frames);
    EXPECT_EQ(w->info().start, c.start);
    EXPECT_EQ(w->info().end, c.end);
    EXPECT_EQ(w->info().rootKey, c.root);
    EXPECT_EQ(w->info().loops, c.loops);
    EXPECT_EQ(w->info().format, 0x414B4149u);
    EXPECT_EQ(channel(*w, 0), floats(c.s.data, c.frames));
  }
}

TEST(AkaiFormat, SampleDataStreamedFragmentedAndPaired) {
  Images im;
  // 3 blocks consecutive; the fragmented one at 20 then 35; a pair whose right channel is
  // shorter; an S3000 sample with its 192-byte header.
  const auto long1 = ramp(9000, 1), long2 = ramp(9000, 2), left = ramp(5000, 3), right = ramp(4000, 4);
  std::uint32_t next = 4;
  File a = placed("A", 0x73, sampleBytes({.data = long1}), next);
  File b{"B", 0x73, sampleBytes({.data = long2}), {20, 35, 36}};
  File l = placed("PAD-L", 0x73, sampleBytes({.data = left}), next);
  l.headerName = "PAD-L";
  File r = placed("PAD-R", 0x73, sampleBytes({.data = right}), next);
  r.headerName = "PAD-R";
  File t = placed("WIDE", 0xF3, sampleBytes({.type = 0xF3, .data = long1}), next);
  Partition p;
  p.size = p.realSize = 60;
  p.volumes = {{"SET", 1, 3, 0, {a, b, l, r}}, {"S3", 3, 40, 41, {t}, 41}};
  const std::string file = im.write(image({p}));
  // What a load's import cache does: the disk stays open, and so its items' keys stay valid.
  auto disk = Akai::Disk::find(URL::fromPath(file));

  const auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream);
    Delegate d(stream);
    const auto before = openFiles();
    auto wa = waveOf(file, 0, 0, 0, d);
    EXPECT_EQ(wa->source()->isStreamable(), stream);
    EXPECT_EQ(channel(*wa, 0), floats(long1, 9000));
    auto wb = waveOf(file, 0, 0, 1, d);
    EXPECT_FALSE(wb->source()->isStreamable());  // fragmented data is read into memory
    EXPECT_EQ(channel(*wb, 0), floats(long2, 9000));
    auto pair = waveOf(file, 0, 0, 2, d);
    EXPECT_EQ(pair->name(), "PAD-L");
    ASSERT_EQ(pair->info().channels, 2);
    EXPECT_EQ(pair->info().frames, 4000u);
    EXPECT_EQ(channel(*pair, 0), floats(left, 4000));
    EXPECT_EQ(channel(*pair, 1), floats(right, 4000));
    auto wide = waveOf(file, 0, 1, 0, d);
    EXPECT_EQ(channel(*wide, 0), floats(long1, 9000));
    // The streamed waves share one reader of the image.
    EXPECT_LE(openFiles() - before, 1);
    // ... which the disk keeps for later loads while any wave streams through it.
    EXPECT_EQ(disk->reader.expired(), !stream);
    // Within one load the same item gives the same wave.
    EXPECT_EQ(waveOf(file, 0, 0, 0, d).get(), wa.get());
  }
  Delegate forgetful(false, false);
  EXPECT_NE(waveOf(file, 0, 0, 0, forgetful).get(), waveOf(file, 0, 0, 0, forgetful).get());
}

// gigtools' akaiextract reads the same image and writes WAVs with our samples (their rates
// follow rules of their own).
TEST(AkaiFormat, AkaiextractAgrees) {
  Images im;
  const auto s1 = ramp(7000, 5), s2 = ramp(300, 6);
  // akaiextract reads a sample's blocks as consecutive, whatever the allocation table says, so
  // the witness sees unfragmented files only.
  std::uint32_t next = 4;
  File f1 = placed("ONE", 0x73, sampleBytes({.data = s1, .rate = 44100}), next);
  File f2 = placed("TWO", 0x73, sampleBytes({.data = s2, .rate = 22050, .bandwidth = 0}), next);
  f1.headerName = "ONE";
  f2.headerName = "TWO";
  Partition p;
  p.volumes = {{"SET", 1, 3, 0, {f1, f2}}};
  const std::string file = im.write(image({p}));
  const std::string out = file + ".out";
  fs::create_directories(out);
  const std::string cmd = "echo y | akaiextract '" + file + "' '" + out + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> wavs;
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.path().extension() == ".wav") wavs.push_back(e.path().string());
  std::sort(wavs.begin(), wavs.end());
  ASSERT_EQ(wavs.size(), 2u);
  Delegate d;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(wavs[i]);
    const std::string& w = wavs[i];  // ONE.wav, TWO.wav
    auto theirs = KVPlug::Wave::File::parse(w);
    auto ours = waveOf(file, 0, 0, i, d);
    ASSERT_EQ(theirs->info().frames, ours->info().frames);
    const auto a = theirs->read(0, theirs->info().frames);
    const std::vector<float> expected(a[0], a[0] + a.frames()), got = channel(*ours, 0);
    const auto diff = std::mismatch(expected.begin(), expected.end(), got.begin());
    EXPECT_EQ(diff.first - expected.begin(), std::ptrdiff_t(expected.size()));
  }
}

TEST(AkaiFormat, Programs) {
  Images im;
  KeyGroup kg;
  kg.low = 36;
  kg.high = 60;
  kg.cents = 60;
  kg.cutoff = 99;
  kg.env1 = {25, 50, 99, 75};
  kg.zones = {{"BASS-L", 0, 60, 0, -50, -50, 20, 0},
              {"BASS-R", 61, 127},
              {"MONO", 0, 127, 127, 50, 50, 0, 4},
              {"MISSING", 0, 127}};
  KeyGroup closed;
  closed.cutoff = 0;
  closed.zones = {{"MONO", 0, 127, 0, 0, 0, 0, 3}};
  closed.constantPitch = {1, 0, 0, 0};
  std::uint32_t next = 4;
  File bl = placed("BASS-L", 0x73, sampleBytes({.data = ramp(100), .loops = {{50, 20}}}), next);
  File br = placed("BASS-R", 0x73, sampleBytes({.data = ramp(100)}), next);
  br.headerName = "BASS-R";
  File mono = placed("MONO", 0x73, sampleBytes({.data = ramp(100), .loops = {{50, 20}}}), next);
  File prog = placed("PIANO", 0x70, programBytes("PIANO", {kg, closed}, 99, -3, 96), next);
  File empty = placed("EMPTY", 0x70, programBytes("EMPTY", {}, 50, 10, 20), next);
  Partition p;
  p.volumes = {{"SET", 1, 3, 0, {bl, br, mono, prog, empty}}};
  const std::string file = im.write(image({p}));
  Akai::VFS::Provider format;
  Delegate d;
  // The pair is one file-list entry: BASS(0), MONO(1), PIANO(2), EMPTY(3).
  auto program = std::get<KVLib::Ref<Program>>(format.load(itemUrl(file, 0, 0, "presets", 2), d));
  EXPECT_EQ(program->name(), "PIANO");
  EXPECT_EQ(program->url().scheme(), "akai");
  EXPECT_EQ(program->url().fragment(), "2");
  EXPECT_EQ(program->bounds, (Midi::Bounds{{0, 0}, {96, 127}}));

  std::vector<Region*> regions;
  std::vector<Group*> owners;
  for (auto& g : program->groups)
    for (auto& r : g->regions) regions.push_back(r.get()), owners.push_back(g.get());
  ASSERT_EQ(regions.size(), 3u);  // BASS-R is the pair's right channel, MISSING is not there
  const Region& bass = *regions[0];
  EXPECT_EQ(bass.wave()->info().channels, 2);
  EXPECT_EQ(bass.pan[0], 0.0f);
  EXPECT_FLOAT_EQ(bass.level[0], 0.0f);
  EXPECT_EQ(bass.bounds(), (Midi::Bounds{{36, 0}, {60, 60}}));
  EXPECT_EQ(bass.loop(), 0u);
  EXPECT_EQ(bass.release(), 0u);
  // Key-group cents 60: a semitone up and -40 cents.
  EXPECT_EQ(bass.shift[0], 1);
  EXPECT_EQ(bass.tune[0], -40);
  const Region& one = *regions[1];
  EXPECT_FLOAT_EQ(one.level[0], 2.0f);
  EXPECT_FLOAT_EQ(one.pan[0], 0.0f);
  EXPECT_EQ(one.loop(), Mapping::noSegment);
  EXPECT_EQ(owners[1]->playMode, OMEngine::Layer::PlayMode::Oneshot);
  EXPECT_EQ(owners[0]->playMode, OMEngine::Layer::PlayMode::Normal);
  // Zone cents 127 (50 cents) on top of the key group's 60.
  EXPECT_EQ(one.shift[0], 1);
  EXPECT_EQ(one.tune[0], 10);
  EXPECT_EQ(regions[2]->loop(), Mapping::noSegment);
  EXPECT_EQ(owners[2]->scale, 0);

  // The shapes: envelope times, cutoffs halved and doubled by the zone's filter offset.
  const auto cutoffOf = [&](const Region& r, const Group& g) {
    SoundParams s = *g.sound;
    if (r.offsets()) s.applyOffsets(*r.offsets());
    return s.filter1.cutoff;
  };
  EXPECT_EQ(cutoffOf(bass, *owners[0]), 10000);
  EXPECT_EQ(cutoffOf(one, *owners[1]), 20000);
  EXPECT_EQ(cutoffOf(*regions[2], *owners[2]), 20);
  const SoundParams& s = *owners[0]->sound;
  EXPECT_NEAR(s.aeg.time[SoundParams::Aeg::Attack], 4.34, 0.01);
  EXPECT_NEAR(s.aeg.time[SoundParams::Aeg::Decay1], 288.8, 0.5);
  EXPECT_NEAR(s.aeg.time[SoundParams::Aeg::Release], 3670, 5);
  EXPECT_FLOAT_EQ(s.aeg.level[SoundParams::Aeg::Sustain], 1.0f);
  EXPECT_FLOAT_EQ(s.volume, 1.0f);
  EXPECT_EQ(s.filter1.type, KVPlug::Filters::Biquad::Type::LowPass);
  EXPECT_EQ(s.modulation[0].amount, 200.0f);
  EXPECT_EQ(OMEngine::Modulation::sourceName(s.modulation[9].via), "Mod Wheel");
  EXPECT_EQ(OMEngine::Modulation::sourceName(s.modulation[10].via), "Channel Pressure");
  for (auto* g : owners)
    EXPECT_TRUE(g->color == (KVUi::Color{0x11, 0x22, 0x33, 0xFF}) || g->color == (KVUi::Color{0x44, 0x55, 0x66, 0xFF}));

  auto none = std::get<KVLib::Ref<Program>>(format.load(itemUrl(file, 0, 0, "presets", 3), d));
  EXPECT_EQ(none->name(), "EMPTY");
  EXPECT_EQ(none->bounds, (Midi::Bounds{{10, 0}, {20, 127}}));
  EXPECT_TRUE(none->groups.empty());

  EXPECT_EQ(messageOf([&] { format.load(itemUrl(file, 0, 0, "presets", 0), d); }),
            "Invalid file index. Not a program");
  EXPECT_EQ(messageOf([&] { format.load(itemUrl(file, 0, 0, "samples", 2), d); }), "Not a sample file");
  EXPECT_EQ(messageOf([&] { format.load(itemUrl(file, 0, 0, "presets", 9), d); }), "invalid vector subscript");
  EXPECT_EQ(messageOf([&] { format.load(itemUrl(file, 0, 3, "presets", 0), d); }), "invalid vector subscript");
}

TEST(AkaiFormat, KeyGroupErrors) {
  Images im;
  auto bytes = programBytes("P", {KeyGroup{}});
  bytes[150] = 5;  // the key group's type
  auto shortBytes = programBytes("Q", {});
  shortBytes[42] = 3;  // three key groups claimed, none stored
  std::uint32_t next = 4;
  Partition p;
  p.volumes = {{"SET", 1, 3, 0, {placed("P", 0x70, bytes, next), placed("Q", 0x70, shortBytes, next)}}};
  const std::string file = im.write(image({p}));
  Akai::VFS::Provider format;
  Delegate d;
  EXPECT_EQ(messageOf([&] { format.load(itemUrl(file, 0, 0, "presets", 0), d); }),
            "Invalid file index. Not a key group");
  // Q claims key groups beyond the volume's records.
  EXPECT_EQ(messageOf([&] { format.load(itemUrl(file, 0, 0, "presets", 1), d); }), "invalid vector subscript");
}

TEST(AkaiFormat, BrowsingTreeAndUrls) {
  Images im;
  std::uint32_t next = 5;
  File sl = placed("STRINGS-L", 0x73, sampleBytes({.data = ramp(10)}), next);
  File sr = placed("STRINGS-R", 0x73, sampleBytes({.data = ramp(20)}), next);
  sr.headerName = "STRINGS-R";
  File piano = placed("PIANO 1", 0x70, programBytes("PIANO 1", {}), next);
  Partition p;
  p.volumes = {{"", 1, 3, 0, {piano, sl, sr}}, {"SET 2", 1, 4, 0, {}}};
  const std::string file = im.write(image({p, Partition{}}));
  Akai::VFS::Provider format;

  auto root = format.vfsItem(URL::fromPath(file));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->type(), KVLib::VFS::Type::folder);
  auto parts = root->children();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1]->name(), "B");
  EXPECT_EQ(parts[0]->path(), file + "/A");
  auto volumes = parts[0]->children();
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0]->name(), "Volume 1");
  EXPECT_EQ(volumes[1]->url().parameters(), "p=0;v=1");
  EXPECT_TRUE(volumes[1]->parent()->equals(*parts[0]));
  auto items = volumes[0]->children();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->name(), "PIANO 1.p");
  EXPECT_EQ(items[1]->name(), "STRINGS.s");
  EXPECT_EQ(items[1]->size(), sl.bytes.size());
  EXPECT_EQ(items[0]->type(), KVLib::VFS::Type::file);
  const URL u = items[0]->url();
  EXPECT_EQ(u.scheme(), "akai");
  EXPECT_EQ(u.parameters(), "p=0;v=0;name=PIANO%201.p");
  EXPECT_EQ(u.query(), "presets");
  EXPECT_EQ(u.fragment(), "0");
  EXPECT_EQ(items[0]->path(), file + "/A/Volume 1/PIANO 1.p");
  // Items found again from their URLs; ordered by file index, whatever the names.
  auto again = format.vfsItem(items[1]->url());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->equals(*items[1]));
  EXPECT_TRUE(items[0]->less(*items[1]));
  EXPECT_FALSE(items[1]->less(*items[0]));
  auto stream = items[1]->openInStream();
  std::uint8_t stub[9] = {};
  EXPECT_EQ(stream->read(stub, 9), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stub), 5), "AKAI!");
  EXPECT_EQ(stub[5] | stub[6] | stub[7], 0);
  EXPECT_THROW(items[0]->openInStream(), std::exception);
  // Through the public doors: an item URL's text resolves in the virtual file system, and the
  // sample item opens as its wave wherever a sample file does (preview, drag).
  const std::string sampleUrl = items[1]->url().text();
  auto resolved = KVLib::VFS::Item::forURL(URL(sampleUrl));
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->equals(*items[1]));
  {
    auto context = KVLib::makeRef<DefaultContext>();
    auto opened = Wave::create(URL(sampleUrl), *context);
    Delegate d;
    auto direct = waveOf(file, 0, 0, 1, d);
    ASSERT_EQ(opened->info().channels, 2);
    EXPECT_EQ(opened->info().frames, direct->info().frames);
    EXPECT_EQ(channel(*opened, 0), channel(*direct, 0));
    EXPECT_EQ(channel(*opened, 1), channel(*direct, 1));
    // A program item is no sample.
    EXPECT_THROW(Wave::create(items[0]->url(), *context), std::exception);
  }
  // Every item URL of the image reaches the same disk.
  EXPECT_EQ(Akai::Disk::find(u).get(), Akai::Disk::find(URL::fromPath(file)).get());

  const std::string path = std::string(URL::fromPath(file).path());
  const struct {
    std::string url;
    std::optional<Bank::Item> kind;
    std::string vfsError, loadError;
  } cases[] = {
      {"akai://" + path + ";p=0;v=0?samples", Bank::Item::Wave, "invalid stoul argument", "invalid index"},
      {"akai://" + path + ";p=0?samples#1", Bank::Item::Wave, "invalid stoul argument", "invalid stoul argument"},
      {"akai://" + path + ";p=0;v=x?presets#0", Bank::Item::Program, "invalid stoul argument", "invalid stoul argument"},
      {"akai://" + path + ";p=0;v=0?presets#99999999999", Bank::Item::Program, "stoul argument out of range",
       "stoul argument out of range"},
      {"akai://" + path + ";p=0;v=0?programs#0", std::nullopt, "", "Not a valid AKAI item url"},
      {"akai://" + path + ";p=7;v=0?presets#0", Bank::Item::Program, "", "invalid vector subscript"},
      // A local file opens as an image, whatever its name.
      {"file://" + path + "x.p", std::nullopt, "Cannot open file: " + path + "x.p: No such file or directory",
       "Not a valid AKAI item url"},
  };
  Delegate d;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(format.classify(URL(c.url)), c.kind);
    EXPECT_EQ(messageOf([&] { format.vfsItem(URL(c.url)); }), c.vfsError);
    EXPECT_EQ(messageOf([&] { format.load(URL(c.url), d); }), c.loadError);
  }
  EXPECT_EQ(format.classify(URL::fromPath(file)), Bank::Item::Performance);
  // Another maker's image passes to the next format.
  const std::string other = im.write(std::vector<std::uint8_t>(3 * blockSize, 7));
  EXPECT_EQ(format.classify(URL::fromPath(other)), std::nullopt);
}

TEST(AkaiFormat, WholeImagesAsBanks) {
  Images im;
  std::uint32_t next = 5;
  File s = placed("S", 0x73, sampleBytes({.data = ramp(10)}), next);
  File p1 = placed("PIANO", 0x70, programBytes("PIANO", {KeyGroup{.zones = {{"S"}}}}), next);
  File p2 = placed("PIANO", 0x70, programBytes("PIANO", {}), next);
  File p3 = placed("PIANO", 0x70, programBytes("PIANO", {}), next);
  Partition p;
  p.volumes = {{"SET 1", 1, 3, 0, {s, p1}}, {"SET 2", 1, 4, 0, {p2, p3}}};
  const std::string file = im.write(image({p}));
  Akai::VFS::Provider format;
  Delegate d;
  Bank bank = format.loadBank(URL::fromPath(file), d);
  std::vector<std::string> names;
  for (auto& q : bank.programs) names.push_back(q->name());
  EXPECT_EQ(names, (std::vector<std::string>{"PIANO", "PIANO(A,SET 2)", "PIANO(A,SET 2) (1)"}));
  ASSERT_EQ(bank.waves.size(), 1u);
  ASSERT_TRUE(bank.currentPerformance);
  ASSERT_EQ(bank.currentPerformance->slots.size(), 1u);

  // load merges the bank into the loader's and answers its performance.
  Delegate target;
  auto perf = std::get<KVLib::Ref<Performance>>(format.load(URL::fromPath(file), target));
  EXPECT_EQ(perf.get(), target.target.currentPerformance.get());
  EXPECT_EQ(target.target.programs.size(), 3u);

  Partition onlySamples;
  onlySamples.volumes = {{"SET", 1, 3, 0, {s}}};
  Bank waves = format.loadBank(URL::fromPath(im.write(image({onlySamples}))), d);
  EXPECT_EQ(waves.waves.size(), 1u);
  EXPECT_TRUE(waves.performances.empty());
}

// Damaged images: every byte of the structures mutated in turn with a fixed seed; each load
// ends in a result or an exception.
TEST(AkaiFormat, DamagedImagesFailCleanly) {
  Images im;
  std::uint32_t next = 4;
  File s = placed("S", 0x73, sampleBytes({.data = ramp(5000), .loops = {{100, 50}}}), next);
  File sr = placed("S-R", 0x73, sampleBytes({.data = ramp(50)}), next);
  File p1 = placed("P", 0x70, programBytes("P", {KeyGroup{.zones = {{"S"}, {"S-L", 3, 9}}}}), next);
  Partition p;
  p.volumes = {{"SET", 1, 3, 0, {s, sr, p1}}};
  const auto good = image({p});
  std::mt19937 rng(30);
  Akai::VFS::Provider format;
  int loaded = 0, failed = 0;
  // The header, the allocation table, the directory and the files' first bytes.
  const std::size_t hot[] = {0, 200, 1802, 3 * blockSize, 4 * blockSize, 5 * blockSize, 6 * blockSize};
  for (int round = 0; round < 300; ++round) {
    auto bytes = good;
    const int changes = 1 + int(rng() % 8);
    for (int k = 0; k < changes; ++k) {
      const std::size_t at = hot[rng() % std::size(hot)] + rng() % 400;
      const std::uint8_t values[] = {0, 0xFF, 0x80, std::uint8_t(rng())};
      bytes[at] = values[rng() % 4];
    }
    if (round % 10 == 0) bytes.resize(rng() % bytes.size());
    const std::string file = im.write(bytes);
    Delegate d;
    try {
      Bank b = format.loadBank(URL::fromPath(file), d);
      ++loaded;
      for (auto& w : b.waves) w->source()->read(0, w->info().frames);
    } catch (const std::exception&) {
      ++failed;
    }
    fs::remove(file);
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
  // Cut inside the header, at every block and inside the files' blocks.
  for (std::size_t cut = 0; cut < good.size(); cut += cut < 3 * blockSize ? 1021 : blockSize / 2) {
    SCOPED_TRACE(cut);
    const std::string file = im.write(std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(cut)));
    Delegate d;
    try {
      Bank b = format.loadBank(URL::fromPath(file), d);
      for (auto& w : b.waves) w->source()->read(0, w->info().frames);
    } catch (const std::exception&) {
    }
    fs::remove(file);
  }
}

// One load of thirty programs of one image, as the loader runs it inside its import cache:
// the image is opened once, and let go when the load ends.
TEST(AkaiFormat, ThirtyProgramsOfOneLoadOpenTheImageOnce) {
  Images im;
  const std::string file = thirtyPrograms(im);
  Akai::VFS::Provider format;
  {
    CountingCache load;
    Delegate d(true);
    const Wave* shared = nullptr;
    for (int i = 1; i <= 30; ++i) {
      auto prog = std::get<KVLib::Ref<Program>>(format.load(itemUrl(file, 0, 0, "presets", i), d));
      ASSERT_FALSE(prog->groups.empty());
      const Wave* w = prog->groups[0]->regions.at(0)->wave();
      if (!shared) shared = w;
      EXPECT_EQ(w, shared) << "the sample loads once per load";
    }
    EXPECT_EQ(load.opened, 1);
  }
  EXPECT_FALSE(Import::Cache::find(Import::Cache::containerName(URL::fromPath(file)), {}));
}

TEST(AkaiFormat, TwoThreadsLoadFromOneImage) {
  Images im;
  const std::string file = thirtyPrograms(im);
  Akai::VFS::Provider format;
  // Held here, the disk is opened once for all loads.
  auto disk = Akai::Disk::find(URL::fromPath(file));
  std::vector<std::thread> threads;
  std::atomic<int> programs{0};
  // The delegates hold banks, whose placeholders are shared: they are made here.
  const Delegate delegates[3] = {Delegate(false), Delegate(true), Delegate(true)};
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      const Delegate& d = delegates[t];
      // The streaming loads run in caches of their own, which share the disk's reader.
      std::optional<CountingCache> load;
      if (t > 0) load.emplace();
      for (int i = 1; i <= 30; ++i) {
        auto prog = std::get<KVLib::Ref<Program>>(format.load(itemUrl(file, 0, 0, "presets", i), d));
        programs += !prog->groups.empty();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(programs, 90);
  EXPECT_EQ(Akai::Disk::find(URL::fromPath(file)).get(), disk.get());
}
