// Block rendering through the test product: slices cut at events, the workers' voice ranges,
// renders that match for every worker count, a worker's exception, and the block's deadline.
#include "support/ramwave.h"
#include "support/testproduct.h"

#include "multiproc.h"

#include <kvplug/synth/ramosc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <stdexcept>
#include <utility>
#include <vector>

namespace OMEngine {
namespace {

using KVPlug::Async::VoiceRange;
using Testing::noteOff;
using Testing::noteOn;
using Testing::TestProduct;

TEST(EngineRender, WorkerVoiceRanges) {
  struct Case {
    std::size_t voices, workers, worker;
    std::vector<VoiceRange> ranges;
  } cases[] = {
      {128, 4, 0, {{0, 16}, {64, 80}}},
      {128, 4, 1, {{16, 32}, {80, 96}}},
      {128, 4, 3, {{48, 64}, {112, 128}}},
      {40, 8, 0, {{0, 8}}},
      {40, 8, 4, {{32, 40}}},
      {40, 8, 5, {}},
      {40, 8, 7, {}},
      {512, 8, 1, {{16, 32}, {144, 160}, {272, 288}, {400, 416}}},
      {20, 2, 1, {{10, 20}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(workerRanges(c.voices, c.workers, c.worker), c.ranges)
        << c.voices << " voices, worker " << c.worker << " of " << c.workers;
}

TEST(EngineRender, SlicesAreCutAtEvents) {
  TestProduct p(48000, 256);
  p.block(256, {noteOn(60, 100)});
  std::vector<std::pair<int, int>> slices;
  p.onRender = [&](const Voice&, int start, int frames) { slices.emplace_back(start, frames); };
  KVPlug::MidiEvent cc(0xB0, 0, 1, 10);
  std::vector<KVPlug::MidiEvent> events{cc, cc, cc};
  events[2].frame = 100;
  p.block(256, events);
  EXPECT_EQ(slices, (std::vector<std::pair<int, int>>{{0, 100}, {100, 156}}));
}

TEST(EngineRender, NotesStartOnTheirOwnSample) {
  TestProduct p(48000, 512);
  p.block(512, {noteOn(69, 127, 300)});
  const auto out = p.out(0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(out[std::size_t(i)], 0.0f) << i;
  float after = 0;
  for (int i = 300; i < 340; ++i) after = std::max(after, std::fabs(out[std::size_t(i)]));
  EXPECT_GT(after, 0.0f);
}

// Forty notes over a pool of 64 voices, rendered for some blocks with the given workers.
std::vector<float> renderWith(int workers) {
  TestProduct p(48000, 256, 64);
  p.setProcessingThreads(workers);
  std::vector<float> result;
  for (int b = 0; b < 12; ++b) {
    std::vector<KVPlug::MidiEvent> events;
    if (b < 4)
      for (int k = 0; k < 10; ++k) events.push_back(noteOn(40 + 10 * b + k, 60 + 5 * k, 20 * k));
    if (b == 8)
      for (int k = 40; k < 60; ++k) events.push_back(noteOff(k, k));
    p.block(256, events);
    for (std::size_t c = 0; c < 2; ++c) result.insert(result.end(), p.out(c).begin(), p.out(c).begin() + 256);
  }
  return result;
}

TEST(EngineRender, EveryWorkerCountRendersTheSame) {
  const std::vector<float> one = renderWith(1);
  float loudest = 0;
  for (float v : one) loudest = std::max(loudest, std::fabs(v));
  ASSERT_GT(loudest, 0.1f);
  for (int w : {2, 4, 8}) {
    SCOPED_TRACE(w);
    const std::vector<float> other = renderWith(w);
    ASSERT_EQ(other.size(), one.size());
    float worst = 0;
    for (std::size_t i = 0; i < one.size(); ++i) worst = std::max(worst, std::fabs(other[i] - one[i]));
    // -120 dB below the mix: what a different order of float additions can change.
    EXPECT_LT(worst, 1e-6f * loudest) << "loudest " << loudest;
  }
}

TEST(EngineRender, OnlyWorkersWithUsedVoicesAreWoken) {
  struct Case {
    int notes;
    std::size_t threads;
  } cases[] = {{20, 2}, {8, 1}, {40, 3}, {128, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    TestProduct p(48000, 256, 128);
    p.setProcessingThreads(4);
    if (p.numProcessingThreads() < 4) GTEST_SKIP() << "fewer than 4 hardware threads";
    std::vector<KVPlug::MidiEvent> notes;
    for (int k = 0; k < c.notes; ++k) notes.push_back(noteOn(k % 128, 100));
    p.block(256, notes);
    std::mutex m;
    std::set<std::thread::id> seen;
    p.onRender = [&](const Voice&, int, int) {
      std::lock_guard lock(m);
      seen.insert(std::this_thread::get_id());
    };
    p.block(256);
    EXPECT_EQ(seen.size(), c.threads);
  }
}

TEST(EngineRender, WorkerCountsChange) {
  TestProduct p(48000, 256, 32);
  const int hw = int(std::max(1u, std::thread::hardware_concurrency()));
  struct Case {
    int asked, expected;
  } cases[] = {{4, std::min(4, hw)}, {3, std::min(3, hw)}, {1, 1}, {0, 1}, {2, std::min(2, hw)}};
  for (const auto& c : cases) {
    p.setProcessingThreads(c.asked);
    EXPECT_EQ(p.numProcessingThreads(), c.expected) << c.asked;
    p.block(256, {noteOn(60, 100)});
  }
}

// A render that fails on the audio thread itself: the slice's other voices render, the failure
// comes out of the block once, and the next block plays every voice.
TEST(EngineRender, ARenderFailureOnTheAudioThreadComesOutOnceTheSliceIsWhole) {
  TestProduct p(48000, 256, 8);
  p.block(256, {noteOn(60, 100), noteOn(62, 100), noteOn(64, 100), noteOn(65, 100)});
  int rendered = 0;
  p.onRender = [&](const Voice&, int, int) { ++rendered; };
  p.failingVoice = 1;
  try {
    p.block(256);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "voice failed");
  }
  EXPECT_EQ(rendered, 3) << "the others rendered";
  p.failingVoice = -1;
  rendered = 0;
  p.block(256);
  EXPECT_EQ(rendered, 4);
}

// A worker's voices mix into its own buffers, which the audio thread adds up after the slice:
// the host's buffers are the audio thread's alone, whatever the workers or the notes.
TEST(EngineRender, WorkersMixIntoTheirOwnBuffers) {
  const struct {
    int workers;
    int notes;
  } cases[] = {{2, 20}, {4, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workers);
    TestProduct p(48000, 256, 64);
    p.setProcessingThreads(c.workers);
    if (p.numProcessingThreads() < c.workers) GTEST_SKIP() << "fewer hardware threads";
    std::vector<KVPlug::MidiEvent> notes;
    for (int k = 0; k < c.notes; ++k) notes.push_back(noteOn(30 + k, 100));
    p.block(256, notes);
    const std::thread::id audio = std::this_thread::get_id();
    const float* host = p.out(0).data();
    std::mutex m;
    int onWorkers = 0, intoHost = 0;
    p.onRender = [&](const Voice&, int, int) {
      if (std::this_thread::get_id() == audio) return;
      const bool shared = p.bus(0).buffers[0] == host;
      std::lock_guard lock(m);
      ++onWorkers;
      intoHost += shared ? 1 : 0;
    };
    p.block(256);
    EXPECT_GT(onWorkers, 0);
    EXPECT_EQ(intoHost, 0);
  }
}

TEST(EngineRender, AWorkersExceptionReachesTheAudioThreadAfterTheSlice) {
  TestProduct p(48000, 256, 32);
  p.setProcessingThreads(2);
  ASSERT_EQ(p.numProcessingThreads(), 2);
  std::vector<KVPlug::MidiEvent> notes;
  for (int k = 0; k < 20; ++k) notes.push_back(noteOn(40 + k, 100));
  p.block(256, notes);
  p.failingVoice = 17;  // worker 1's
  try {
    p.block(256);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "voice failed");
  }
  // The workers finished: the next block renders, every voice again.
  p.failingVoice = -1;
  int rendered = 0;
  std::mutex m;
  p.onRender = [&](const Voice&, int, int) {
    std::lock_guard lock(m);
    ++rendered;
  };
  p.block(256);
  EXPECT_EQ(rendered, 20);
}

TEST(EngineRender, AVoiceThatMissesTheDeadlineLeavesTheBlockSilentAndCounted) {
  TestProduct p(48000, 256);
  p.block(256, {noteOn(60, 100)});
  p.heldVoice = 0;  // waits for data that never comes
  p.block(256);
  EXPECT_EQ(p.underruns.load(), 1u);
  for (float v : p.out(0).subspan(0, 256)) ASSERT_EQ(v, 0.0f);
  p.heldVoice = -1;
  p.block(256);
  float loudest = 0;
  for (float v : p.out(0).subspan(0, 256)) loudest = std::max(loudest, std::fabs(v));
  EXPECT_GT(loudest, 0.0f);
}

TEST(EngineRender, TheEnginesVelocityCurveServesVoicesWithoutOne) {
  const auto peakOf = [](bool engineCurve, bool stripCurve) {
    TestProduct p(48000, 4096);
    p.strip.layer.sound.velocity = 1;
    if (engineCurve) p.defaultVelocityCurve = KVLib::makeRef<VelocityCurve>(KVPlug::Modulation::Curve::Shape::Logarithmic1);
    if (stripCurve) p.strip.velocityCurve = KVLib::makeRef<VelocityCurve>(KVPlug::Modulation::Curve::Shape::Linear);
    p.block(4096, {noteOn(69, 40)});
    float peak = 0;
    for (float v : p.out(0).subspan(2048, 2048)) peak = std::max(peak, std::fabs(v));
    return peak;
  };
  const float none = peakOf(false, false), engine = peakOf(true, false), strip = peakOf(true, true);
  EXPECT_GT(std::fabs(engine - none), 0.05f * none);
  EXPECT_NEAR(strip, none, 1e-3f * none) << "the strip's own curve wins";
}

// Each bus's meters sit in bus order, two per stereo bus: the note's bus lights its own, a bus
// nothing reaches stays at 0, and the note's meter falls once the note is gone.
TEST(EngineRender, TheBlockEpilogueCountsVoicesAndMeters) {
  const struct {
    int outputs;
    std::int32_t output;    // the strip's
    std::size_t lit, dark;  // meters
    const char* what;
  } cases[] = {
      {1, 0, 0, 2, "output 1, FX 1 silent"},
      {2, 1, 2, 0, "output 2, output 1 silent"},
      {2, -1, 0, 2, "none of the strip's: output 1, output 2 silent"},
  };
  for (const auto& c : cases) {
    TestProduct p(48000, 4800, 8, c.outputs);
    p.strip.output = c.output;
    p.block(4800, {noteOn(69, 127)});
    EXPECT_EQ(p.activeVoices, 1) << c.what;
    EXPECT_EQ(p.blockCounter, 1) << c.what;
    EXPECT_GT(p.meters()[c.lit].level, 0.3f) << c.what;
    EXPECT_EQ(p.meters()[c.dark].level, 0.0f) << c.what;
    p.allSoundOff(16);
    p.block(4800);
    EXPECT_EQ(p.activeVoices, 0) << c.what;
    EXPECT_EQ(p.voiceSerial, 0u) << c.what;
    EXPECT_LT(p.meters()[c.lit].level, 0.01f) << c.what;
    EXPECT_GT(p.meters()[c.lit].level, 0.0f) << c.what << ": falling, not cut";
    EXPECT_EQ(p.meters()[c.dark].level, 0.0f) << c.what;
  }
}

// The published count is the voices sounding once the block is done, however they started
// or ended: within a slice's render, between blocks, in a block whose render waits, or with no
// frames at all. Each block's count is checked against the voices themselves, for voices of the
// sine and for lone voices of a wave in memory (the slice's own line, which counts a voice the
// slice's end finds sounding without asking again).
TEST(EngineRender, TheBlocksVoiceCountIsTheVoicesStillSounding) {
  struct Step {
    int frames;
    std::vector<KVPlug::MidiEvent> events;
    enum Then { Nothing, Panic, Hold, Free } then = Nothing;
    std::int32_t expected;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"notes struck at a block's first and last frames",
       {{256, {noteOn(60, 100, 0), noteOn(64, 100, 255)}, Step::Nothing, 2}, {256, {}, Step::Nothing, 2}}},
      {"releases that end inside the blocks of their note-offs",
       {{256, {noteOn(60, 100), noteOn(64, 100)}, Step::Nothing, 2},
        {256, {noteOff(60, 10)}, Step::Nothing, 1},
        {256, {noteOff(64, 100)}, Step::Nothing, 0}}},
      {"a note that ends in a block and one struck late in it",
       {{256, {noteOn(60, 100)}, Step::Nothing, 1},
        {256, {noteOff(60, 0), noteOn(67, 100, 250)}, Step::Nothing, 1},
        {256, {}, Step::Nothing, 1}}},
      {"a panic between blocks, then blocks with and without frames",
       {{256, {noteOn(60, 100), noteOn(62, 100), noteOn(64, 100)}, Step::Panic, 3},
        {0, {}, Step::Nothing, 0},
        {256, {noteOn(65, 100)}, Step::Panic, 1},
        {256, {}, Step::Nothing, 0}}},
      {"a voice whose render waits past the deadline",
       {{256, {noteOn(60, 100), noteOn(64, 100)}, Step::Hold, 2},
        {256, {}, Step::Free, 2},
        {256, {noteOff(64, 0)}, Step::Nothing, 1},
        {256, {}, Step::Nothing, 1}}},
  };
  // Longer than every case's blocks: its voices end by their release alone.
  Testing::RamWave ram(Testing::RamWave::Mode::None, 1, 48000);
  const KVPlug::Synth::SingleWaveRamSampleOscillator wave(&ram.info, &ram.data, KVPlug::Wave::Range{0, 48000},
                                                          ~std::size_t(0));
  for (const bool lone : {false, true}) {
    for (const int workers : {1, 3}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << workers << " workers" << (lone ? ", a wave" : ""));
        TestProduct p(48000, 256, 8);
        if (lone) p.oscillator = &wave;
        p.setProcessingThreads(workers);
        // Releases of a few frames: a note-off early in a block ends its voice in that block.
        p.strip.layer.sound.aeg.time[SoundParameters::Aeg::Release] = 1;
        for (std::size_t b = 0; b < c.steps.size(); ++b) {
          const Step& s = c.steps[b];
          p.block(s.frames, s.events);
          std::int32_t sounding = 0;
          for (const Voice& v : p.voices()) sounding += v.isActive() ? 1 : 0;
          EXPECT_EQ(sounding, s.expected) << "block " << b;
          EXPECT_EQ(p.activeVoices, s.expected) << "block " << b;
          if (s.then == Step::Panic) p.allSoundOff(16);
          if (s.then == Step::Hold) p.heldVoice = 0;
          if (s.then == Step::Free) p.heldVoice = -1;
        }
      }
    }
  }
}

// A bus whose meters fell to rest is passed over until something reaches it again: the strip
// moved to another bus between two blocks lights that one, and moved back, the first bus,
// resting meanwhile, lights again; each comes to rest once its note is gone.
TEST(EngineRender, MetersAtRestLightAgainWhenTheirBusCarriesANote) {
  TestProduct p(48000, 4800, 8, 2);
  const auto rest = [&](std::size_t meter) {
    for (int b = 0; b < 400 && p.meters()[meter].level != 0.0f; ++b) p.block(4800);
    return p.meters()[meter].level == 0.0f;
  };
  for (const std::int32_t output : {0, 1, 0}) {
    const std::size_t lit = std::size_t(output) * 2, other = 2 - lit;
    ASSERT_EQ(p.meters()[other].level, 0.0f);
    SCOPED_TRACE(output);
    p.strip.output = output;
    p.block(4800, {noteOn(69, 127)});
    EXPECT_GT(p.meters()[lit].level, 0.3f);
    EXPECT_GT(p.meters()[lit + 1].level, 0.3f);
    EXPECT_EQ(p.meters()[other].level, 0.0f) << "the other bus carries nothing";
    p.allSoundOff(16);
    EXPECT_TRUE(rest(lit)) << "the note's meters come to rest";
    EXPECT_TRUE(rest(other));
  }
}

// A held note while its bus is disconnected, connected again and changed: each block's slices
// find the bus as it is then, in the block's epilogue (active outputs) and in where the
// voice's frames are heard (the host's channels go to the connected buses in order). Two
// slices a block, so that a bus kept from one slice to the next would show too; for voices of
// the sine and for lone voices of a wave in memory through a filter (the slice's own line and
// its fused pass, which keeps the bus it found).
TEST(EngineRender, AHeldNoteFollowsItsBusFromBlockToBlock) {
  constexpr int frames = 512;
  struct Step {
    std::optional<std::uint8_t> connected;  // of output 1 (index 0)
    std::int32_t output;                    // the strip's
    bool active0, active1;
    int heard;  // the host's stereo pair that has the note, -1 for none
  } steps[] = {
      {std::nullopt, 0, true, false, 0}, {0, 0, false, false, -1}, {std::nullopt, 0, true, false, 0},
      {std::nullopt, 1, false, true, 1}, {0, 1, false, true, 0},   {std::nullopt, 0, true, false, 0},
  };
  // Longer than the blocks: the notes sound throughout.
  Testing::RamWave ram(Testing::RamWave::Mode::None, 1, 48000);
  const KVPlug::Synth::SingleWaveRamSampleOscillator wave(&ram.info, &ram.data, KVPlug::Wave::Range{0, 48000},
                                                          ~std::size_t(0));
  for (const bool lone : {false, true}) {
    SCOPED_TRACE(lone ? "a wave" : "the sine");
    TestProduct p(48000, frames, 8, 2);
    if (lone) {
      p.oscillator = &wave;
      p.strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    }
    p.block(frames, {noteOn(69, 127)});
    int n = 0;
    for (const Step& s : steps) {
      p.buses(Plugin::Output)[0].setActiveChannels(s.connected);
      p.strip.output = s.output;
      for (auto& h : p.host) std::fill(h.begin(), h.end(), 0.0f);
      // A note on another key cuts the block in two slices.
      p.block(frames, {noteOn(72, 100, frames / 2)});
      EXPECT_EQ(p.activeOutput(0), s.active0) << "step " << n;
      EXPECT_EQ(p.activeOutput(1), s.active1) << "step " << n;
      for (int pair = 0; pair < 2; ++pair) {
        float peak = 0;
        for (float x : p.host[std::size_t(2 * pair)]) peak = std::max(peak, std::fabs(x));
        if (pair == s.heard) {
          EXPECT_GT(peak, 0.1f) << "step " << n;
        } else {
          EXPECT_EQ(peak, 0.0f) << "step " << n << ", pair " << pair;
        }
      }
      ++n;
    }
  }
}

// The number of the slice's bus table, which a voice keeps with the bus it found there (see
// Plugin::queuedTable): the same while the buses stand, a new one once a bus changed, and none
// outside a slice.
TEST(EngineRender, TheSliceBusTableIsNumberedAfreshOnlyWhenABusChanges) {
  TestProduct p(48000, 256, 8);
  KVPlug::AudioPlugin::Bus& out = p.buses(Plugin::Output)[0];
  p.block(256, {noteOn(60, 100)});
  std::uint32_t seen = 0;
  p.onRender = [&](const Voice&, int, int) { seen = p.queuedTable(); };
  const struct {
    const char* what;
    std::function<void()> change;
    bool fresh;
  } steps[] = {
      {"nothing", [] {}, false},
      {"the bus disconnected", [&] { out.setActiveChannels(0); }, true},
      {"nothing again", [] {}, false},
      {"the bus connected", [&] { out.setActiveChannels(std::nullopt); }, true},
  };
  p.block(256);
  std::uint32_t last = seen;
  ASSERT_NE(last, Plugin::noBusTable);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    seen = 0;
    p.block(256);
    ASSERT_NE(seen, 0u) << "the note renders";
    EXPECT_NE(seen, Plugin::noBusTable);
    EXPECT_EQ(seen != last, s.fresh);
    last = seen;
    EXPECT_EQ(p.queuedTable(), Plugin::noBusTable) << "outside the slice";
  }
}

// Two arpeggiated strips stepping at different rates: where their notes interleave within a
// block, each note still starts on its own frame, as it does with the other strip silent.
TEST(EngineRender, TwoArpeggiatorsWhoseNotesInterleaveKeepTheirOwnTimes) {
  // Each note's first frame, by strip (0 or 1), from the first slice every voice renders.
  const auto onsets = [](bool first, bool second) {
    TestProduct p(48000, 4096, 32, 2);
    p.processInfo.tempo = 120;
    p.strip.arpOn = true;  // 1/16: a step each 6000 frames
    Testing::TestStrip& other = p.addStrip(Midi::Channel(1), 1);
    other.arpOn = true;
    other.pattern.rate = KVPlug::BeatTraits::Length(37);  // 1/32: each 3000 frames
    std::map<std::uint64_t, std::pair<int, std::int64_t>> starts;
    std::int64_t blockStart = 0;
    p.onRender = [&](const Voice& v, int start, int) {
      starts.try_emplace(v.serial(), v.source().strip == &other ? 1 : 0, blockStart + start);
    };
    std::vector<KVPlug::MidiEvent> events;
    if (first) events.push_back(noteOn(60, 100, 0, 0));
    if (second) events.push_back(noteOn(67, 100, 1000, 1));
    for (int b = 0; b < 12; ++b, blockStart += 4096) p.block(4096, b == 0 ? events : std::vector<KVPlug::MidiEvent>{});
    std::array<std::vector<std::int64_t>, 2> out;
    for (const auto& [serial, at] : starts) out[std::size_t(at.first)].push_back(at.second);
    for (auto& v : out) std::sort(v.begin(), v.end());
    return out;
  };
  const auto alone0 = onsets(true, false), alone1 = onsets(false, true), both = onsets(true, true);
  ASSERT_GE(alone0[0].size(), 6u);
  ASSERT_GE(alone1[1].size(), 12u);
  EXPECT_EQ(both[0], alone0[0]);
  EXPECT_EQ(both[1], alone1[1]);
  // They do interleave: some block holds a note of the second strip before one of the first.
  bool interleaved = false;
  for (std::int64_t a : alone0[0])
    for (std::int64_t b : alone1[1]) interleaved |= a / 4096 == b / 4096 && b < a;
  EXPECT_TRUE(interleaved);
}

// Whether an arpeggiator runs is asked at every slice. One switched on between two blocks plays
// the held key in the blocks after; switched off while its note sounds, it runs once more, which
// lets that note go.
TEST(EngineRender, AnArpeggiatorSwitchedBetweenBlocksIsHeardAtOnce) {
  TestProduct p(48000, 256);
  p.processInfo.tempo = 120;
  p.block(256);
  p.strip.arpOn = true;
  p.block(256, {noteOn(64, 100)});
  for (int b = 0; b < 100 && p.activeVoices == 0; ++b) p.block(256);
  ASSERT_GT(p.activeVoices, 0) << "the arpeggiator plays the held key";
  p.strip.arpOn = false;
  for (int b = 0; b < 2000 && p.activeVoices > 0; ++b) p.block(256);
  EXPECT_EQ(p.activeVoices, 0) << "switched off, it lets its note go";
}

// A host rendering offline gets the engine's render quality for its notes, and the quality
// the strips choose again once it plays live.
TEST(EngineRender, OfflineBlocksUseTheRenderQuality) {
  TestProduct p(48000, 256);
  p.renderQuality = Quality::Offline2;
  p.strip.layer.quality = Quality::Normal;
  p.processInfo.offline = true;
  p.block(256, {noteOn(60, 100)});
  EXPECT_EQ(p.lastQuality.load(), int(Quality::Offline2));
  EXPECT_EQ(p.forcedQuality, Quality::Default) << "restored after the block";
  p.processInfo.offline = false;
  p.block(256, {noteOn(62, 100)});
  EXPECT_EQ(p.lastQuality.load(), int(Quality::Normal));
}

// An edit of a playing note's sound, region, source, layer or strip made under the plug-in
// mutex between blocks, as the editor makes every change, is heard as one told by modelEdited
// is: whether the render holds the mutex itself, as a wrapper does, or not (its own hold is no
// edit).
TEST(EngineRender, AnEditUnderTheMutexReachesAPlayingNote) {
  struct Case {
    const char* name;
    bool held;
    std::function<void(TestProduct&)> edit;
  };
  const auto level = [](TestProduct& p) { p.strip.layer.region.src.level[0] = 0.5f; };
  const auto detune = [](TestProduct& p) { p.strip.detune = 20; };
  const auto coarse = [](TestProduct& p) { p.strip.layer.coarse = 1; };
  const auto fader = [](TestProduct& p) {
    p.strip.layer.sound.volume = 0.5f;
    p.strip.layer.sound.touch();
  };
  const auto gain = [](TestProduct& p) { p.strip.layer.region.setFade(128, 0.5f); };
  // What the one pass's plan reads of the strip and layer only where the model moved.
  const auto stripFader = [](TestProduct& p) { p.strip.volume = 0.5f; };
  const auto layerPan = [](TestProduct& p) { p.strip.layer.pan = 0.5f; };
  const auto muted = [](TestProduct& p) { p.strip.mute = KVPlug::Soloable::Muted::True; };
  const Case cases[] = {
      {"the source's level, the render holding the mutex", true, level},
      {"the source's level, the render not holding it", false, level},
      {"the strip's detune, the render holding the mutex", true, detune},
      {"the strip's detune, the render not holding it", false, detune},
      {"the layer's coarse tuning, the render holding the mutex", true, coarse},
      {"the layer's coarse tuning, the render not holding it", false, coarse},
      {"the sound's fader, the render holding the mutex", true, fader},
      {"the sound's fader, the render not holding it", false, fader},
      {"the region's gain, the render holding the mutex", true, gain},
      {"the region's gain, the render not holding it", false, gain},
      {"the strip's fader, the render holding the mutex", true, stripFader},
      {"the strip's fader, the render not holding it", false, stripFader},
      {"the layer's pan, the render holding the mutex", true, layerPan},
      {"the layer's pan, the render not holding it", false, layerPan},
      {"the strip muted, the render holding the mutex", true, muted},
      {"the strip muted, the render not holding it", false, muted},
  };
  enum class How { None, UnderMutex, Told };
  // `filtered`: a filter on the sound, which takes the note's tail to the one pass and its plan.
  const auto render = [](const Case& c, How how, bool filtered) {
    TestProduct p;
    if (filtered) {
      p.strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
      p.strip.layer.sound.filter1.cutoff = 4000;
    }
    p.block(64, {noteOn(60, 100)});
    std::vector<float> out;
    for (int b = 0; b < 8; ++b) {
      if (b == 4 && how == How::UnderMutex) {
        std::lock_guard lock(p.mutex);
        c.edit(p);
      }
      if (b == 4 && how == How::Told) {
        c.edit(p);
        p.modelEdited();
      }
      if (c.held) p.block(64);
      else p.render(64, false);
      const std::span<float> o = p.out(0);
      out.insert(out.end(), o.begin(), o.begin() + 64);
    }
    return out;
  };
  for (const bool filtered : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(filtered ? "filtered" : "unfiltered");
      const std::vector<float> told = render(c, How::Told, filtered);
      EXPECT_NE(render(c, How::None, filtered), told);
      EXPECT_EQ(render(c, How::UnderMutex, filtered), told);
    }
}

} // namespace
} // namespace OMEngine
