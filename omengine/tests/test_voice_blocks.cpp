// A note sounds the same whatever the host's block size: control blocks keep their 32-sample
// grid from the note's start across the host's blocks, and the oscillator plays whole blocks,
// so the envelopes, modulators, matrix, smoothers, filter balance, pitch modulation, cyclic
// unison and the insert give one curve at blocks of 1, 7, 32, 100, 128 and 4096 frames, a
// note-off between two grid points included.
#include "support/ramwave.h"
#include "support/testproduct.h"

#include <kvplug/synth/ramosc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace OMEngine {
namespace {

using Modulation::Dest;
using Modulation::Entry;
using Modulation::Source;
using Testing::TestProduct;
using Testing::TestStrip;

constexpr int noteFrames = 24000;
constexpr int releaseAt = 12005;  // not on the grid

// Envelopes with short stages, so that the first milliseconds move fast.
void shortEnvelopes(SoundParameters& sp) {
  auto& a = sp.aeg;
  a.time = {3.0f, 20.0f, 100.0f, 40.0f};
  a.level = {0.0f, 1.0f, 0.6f, 0.4f, 0.0f};
  a.curve = {0.3f, -0.5f, 0.0f, -0.7f};
  sp.env[0].time = {5.0f, 30.0f, 20.0f};
  sp.env[0].level = {0.0f, 1.0f, 0.3f, 0.0f};
}

// With `firstLargest`, the host's largest block starts there and grows to 4096 frames while the
// note sounds (the engine prepares its voices again, as a host's new setup does). With
// `largestBefore`, the voice is prepared for that largest block, then again for 4096 frames
// before the note starts: its block arrays are made anew, their layout with them.
std::vector<float> render(const std::function<void(TestStrip&)>& setup, int block, int firstLargest = 0,
                          int largestBefore = 0) {
  constexpr int growAt = 3000;
  TestProduct p(48000, 4096);
  if (firstLargest > 0) p.setMaxBlockSize(firstLargest);
  TestStrip& strip = p.strip;
  shortEnvelopes(strip.layer.sound);
  setup(strip);
  Voice v(0);
  if (largestBefore > 0) {
    p.setMaxBlockSize(largestBefore);
    v.allocateScratch(p);
    p.setMaxBlockSize(4096);
  }
  v.allocateScratch(p);
  v.start(p, strip, strip.layer, strip.layer.region, {69, 100}, 0, 69, 1);
  // Both channels one after the other.
  std::vector<float> out(2 * std::size_t(noteFrames));
  for (int done = 0; done < noteFrames;) {
    if (firstLargest > 0 && done >= growAt && p.context.maxBlockSize != 4096) {
      p.setMaxBlockSize(4096);
      v.allocateScratch(p);
    }
    if (done == releaseAt) v.release(p);
    const int largest = firstLargest > 0 && done < growAt ? firstLargest : block;
    const int n = std::min({block, largest, noteFrames - done, done < releaseAt ? releaseAt - done : noteFrames});
    p.renderBlock(v, n);
    for (int c = 0; c < 2; ++c)
      std::copy_n(p.out(std::size_t(c)).begin(), n, out.begin() + c * noteFrames + done);
    done += n;
  }
  return out;
}

TEST(VoiceBlocks, OneCurveAtEveryBlockSize) {
  struct Case {
    const char* name;
    std::function<void(TestStrip&)> setup;
  } cases[] = {
      {"envelopes", [](TestStrip&) {}},
      // The release's output falls below the note's end well before its stage ends: the note
      // ends at that block, wherever it falls in a slice.
      {"a release ended by its level", [](TestStrip& s) { s.layer.sound.aeg.curve[3] = -1.0f; }},
      {"modulators",
       [](TestStrip& s) {
         auto& sp = s.layer.sound;
         sp.lfo[0].rate = 7.0f;
         s.layer.rows[0] = Entry(Source::Env1, Dest::Volume, -0.5f, false);
         s.layer.rows[1] = Entry(Source::Lfo1, Dest::Pan, 0.6f, false);
         s.layer.rows[2] = Entry(Source::Env1, Dest::AEGAmp, 0.2f, false);
       }},
      // A lone live row that moves the amplitude envelope's gain, and one that reads its output.
      {"a lone row into the amplitude",
       [](TestStrip& s) { s.layer.rows[0] = Entry(Source::Env1, Dest::AEGAmp, 0.4f, false); }},
      {"a lone row from the amplitude",
       [](TestStrip& s) { s.layer.rows[0] = Entry(Source::AEG, Dest::Volume, -0.5f, false); }},
      // A lone live row whose via moves at every block as well as its source.
      {"a lone row through a moving via",
       [](TestStrip& s) {
         auto& sp = s.layer.sound;
         sp.env[1].time = {8.0f, 25.0f, 30.0f};
         sp.env[1].level = {0.0f, 1.0f, 0.5f, 0.0f};
         Entry& row = s.layer.rows[0];
         row = Entry(Source::Env1, Dest::Volume, -0.6f, false);
         row.via = Source::Env2;
         row.amountVia = -0.1f;
       }},
      {"filters and balance",
       [](TestStrip& s) {
         auto& sp = s.layer.sound;
         sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
         sp.filter1.cutoff = 2000;
         sp.filter2.type = KVPlug::Filters::SvfLTP::Type::HighPass;
         sp.filter2.cutoff = 300;
         sp.filterBalance = 0.3f;
         sp.lfo[0].rate = 5.0f;
         s.layer.rows[0] = Entry(Source::Lfo1, Dest::FilterBalance, 0.8f, false);
         s.layer.rows[1] = Entry(Source::Env1, Dest::Filter1Freq, 2400, false);
       }},
      {"pitch LFO",
       [](TestStrip& s) {
         s.layer.sound.lfo[0].rate = 6.0f;
         s.layer.rows[0] = Entry(Source::Lfo1, Dest::Pitch, 80, false);
       }},
      {"chorus insert", [](TestStrip& s) { s.layer.sound.insert.setType(Insert::Type::Chorus); }},
      {"cyclic unison",
       [](TestStrip& s) {
         auto& sp = s.layer.sound;
         sp.unison = 3;
         sp.unisonSpread = 40;
         sp.unisonCyclicSpread = true;
         s.volume = 0.8f;
         s.pan = 0.25f;
       }},
      // Each block's turn from where it starts, through slices whose rows move at every block.
      {"cyclic unison, moving rows",
       [](TestStrip& s) {
         auto& sp = s.layer.sound;
         sp.unison = 3;
         sp.unisonSpread = 40;
         sp.unisonCyclicSpread = true;
         s.layer.rows[0] = Entry(Source::Env1, Dest::Volume, -0.5f, false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> reference = render(c.setup, 128);
    ASSERT_GT(*std::max_element(reference.begin(), reference.end()), 0.1f);
    for (const int block : {1, 7, 32, 100, 4096}) {
      SCOPED_TRACE(block);
      const std::vector<float> got = render(c.setup, block);
      ASSERT_EQ(got.size(), reference.size());
      float worst = 0;
      std::size_t at = 0;
      for (std::size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - reference[i]) > worst) {
          worst = std::fabs(got[i] - reference[i]);
          at = i;
        }
      // The same samples; the filters' settled and gliding runs differ in rounding.
      EXPECT_LE(worst, 1e-7f) << "at sample " << at % noteFrames << " of channel " << at / noteFrames;
    }
    // The host's largest block grows from 64 frames while the note plays on in blocks of 1000:
    // the voice's block arrays keep the layout its oscillators were bound to.
    const std::vector<float> grown = render(c.setup, 1000, 64);
    float worst = 0;
    for (std::size_t i = 0; i < grown.size(); ++i) worst = std::max(worst, std::fabs(grown[i] - reference[i]));
    EXPECT_LE(worst, 1e-7f) << "grown";
  }
}

// A voice prepared for blocks of 64, then again for larger ones before its note, plays as one
// prepared for the larger from the start: its block arrays are made anew, and whatever points
// into them with them. The low-pass alone, its cutoff moving at every block: the slice's plan
// reads its rows at every slice, short ones through the few steps' aims.
TEST(VoiceBlocks, AVoicePreparedAgainBeforeItsNotePlaysAsAFreshOne) {
  const auto setup = [](TestStrip& s) {
    s.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    s.layer.sound.filter1.cutoff = 1500;
    s.layer.rows[0] = Entry(Source::Env1, Dest::Filter1Freq, 3000, false);
  };
  for (const int block : {32, 64, 1000}) {
    SCOPED_TRACE(block);
    const std::vector<float> fresh = render(setup, block), remade = render(setup, block, 0, 64);
    ASSERT_GT(*std::max_element(fresh.begin(), fresh.end()), 0.1f);
    ASSERT_EQ(remade.size(), fresh.size());
    const auto differs = std::mismatch(remade.begin(), remade.end(), fresh.begin(), [](float a, float b) {
      return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    });
    EXPECT_TRUE(differs.first == remade.end()) << "from sample " << (differs.first - remade.begin()) % noteFrames;
  }
}

// A wave of `channels` channels, `unison` voices, without filters (so that every stage's
// sum is the same at every block size), in host blocks of `block` frames, its largest block
// growing from `firstLargest` as above. The note starts `lateBy` frames into the first block, off
// the grid at most block sizes, so that a control block straddles nearly every slice. The bits
// of both channels. With `lowPass`, a settled low-pass filter, which a lone voice's tail runs in
// one pass. The wave's channel `silent` (if any) holds silence. From `editAt` (if any), a
// frame of the note where a host block begins, the region's gain is halved.
std::vector<std::uint32_t> renderWave(int channels, int unison, int block, int firstLargest = 0, int lateBy = 0,
                                      bool lowPass = false, int silent = -1, int editAt = -1) {
  constexpr int frames = 12000, growAt = 3001, releaseWaveAt = 7005;
  Testing::RamWave ram(Testing::RamWave::Mode::None, channels, 40000);
  if (silent >= 0) std::fill_n(ram.data.channel(std::size_t(silent)), ram.info.frames, 0.0f);
  KVPlug::Synth::SingleWaveRamSampleOscillator osc(&ram.info, &ram.data, KVPlug::Wave::Range{0, ram.info.frames},
                                                   ~std::size_t(0));
  TestProduct p(48000, 4096);
  if (firstLargest > 0) p.setMaxBlockSize(firstLargest);
  p.oscillator = &osc;
  TestStrip& strip = p.strip;
  strip.quality = Quality::Normal;
  shortEnvelopes(strip.layer.sound);
  strip.layer.sound.unison = unison;
  strip.layer.sound.unisonSpread = 30;
  if (lowPass) {
    strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    strip.layer.sound.filter1.cutoff = 3000;
  }
  Voice v(0);
  v.allocateScratch(p);
  std::vector<std::uint32_t> out(2 * std::size_t(frames));
  for (int done = -lateBy; done < frames;) {
    if (firstLargest > 0 && done >= growAt && p.context.maxBlockSize != 4096) {
      p.setMaxBlockSize(4096);
      v.allocateScratch(p);
    }
    if (done == releaseWaveAt) v.release(p);
    if (done == editAt) {
      strip.layer.region.setFade(128, 0.5f);
      p.modelEdited();
    }
    const int largest = firstLargest > 0 && done < growAt ? firstLargest : block;
    const int n = std::min({block, largest, frames - done, done < releaseWaveAt ? releaseWaveAt - done : frames});
    // The note starts inside the first host block.
    p.clearBuses(n);
    {
      KVLib::Async::Scheduler::Scope scope(p.scheduler());
      const int at = std::max(0, -done);
      if (done <= 0 && done + n > 0)
        v.start(p, strip, strip.layer, strip.layer.region, {69, 100}, 0, 69, 1);
      if (done + n > 0) v.render(p, at, n - at).get();
    }
    for (int c = 0; c < 2; ++c)
      for (int i = std::max(0, -done); i < n; ++i)
        out[std::size_t(c * frames + done + i)] = std::bit_cast<std::uint32_t>(p.out(std::size_t(c))[std::size_t(i)]);
    done += n;
  }
  return out;
}

// What the oscillators render past a slice plays at the next: a lone unison voice leaves it
// where it was rendered, several copy it aside. Either way the note's samples are the bits it
// has when the host's blocks keep to the grid, whatever the blocks, over slices that end and
// begin inside a control block, slices wholly inside one, and a largest block that grows (the
// scratch made again) while a block's rest waits.
TEST(VoiceBlocks, RestOfABlockPlaysTheSameBits) {
  struct Case {
    int channels, unison;
  } cases[] = {{1, 1}, {2, 1}, {1, 2}, {2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels, unison " << c.unison);
    const std::vector<std::uint32_t> reference = renderWave(c.channels, c.unison, 128);
    std::size_t sounding = 0;
    for (const std::uint32_t x : reference) sounding += std::fabs(std::bit_cast<float>(x)) > 0.05f ? 1 : 0;
    ASSERT_GT(sounding, reference.size() / 4);
    // Blocks of 24: every fourth slice is a rest of 24 alone, left where the slice before began
    // its own, so that the whole block moved to the channels' front overlaps it.
    struct Run {
      const char* name;
      int block, firstLargest, lateBy;
    } runs[] = {{"blocks of 1", 1, 0, 0},     {"blocks of 7", 7, 0, 0},       {"blocks of 24", 24, 0, 0},
                {"blocks of 100", 100, 0, 0}, {"late by 5, 100", 100, 0, 5},  {"late by 13, 256", 256, 0, 13},
                {"grown from 64", 1000, 64, 0}, {"grown, late by 9", 1000, 100, 9}};
    for (const Run& r : runs) {
      SCOPED_TRACE(r.name);
      // A note started late plays the reference's frames from its own start.
      const std::vector<std::uint32_t> got = renderWave(c.channels, c.unison, r.block, r.firstLargest, r.lateBy);
      ASSERT_EQ(got.size(), reference.size());
      std::size_t first = got.size();
      for (std::size_t i = 0; i < got.size() && first == got.size(); ++i)
        if (got[i] != reference[i]) first = i;
      EXPECT_EQ(first, got.size()) << "first differs at sample " << first % 12000 << " of channel " << first / 12000;
    }
  }
}

// A lone voice's level, settled, moves again from the first control block after an edit of its
// region's gain between two slices (the block the slice begins inside keeps the level it was
// made with), wherever among a slice's blocks that one lies: the second of two (after a carried
// rest), of four or nine, or the first of many; and in a slice that a rest covers, none. Its
// tail runs in one pass (a settled low-pass), which leaves the settled blocks' gains to it.
TEST(VoiceBlocks, AGainEditMovesASettledLoneVoiceFromTheNextBlock) {
  struct Run {
    int block, lateBy, editAt; // the edit where a host block begins
  } runs[] = {{20, 0, 5000}, {20, 7, 5013}, {7, 0, 5005}, {100, 5, 5095}, {256, 13, 5107}, {600, 0, 4800}};
  for (const Run& r : runs) {
    SCOPED_TRACE(::testing::Message() << "blocks of " << r.block << ", late by " << r.lateBy << ", edit at "
                                      << r.editAt);
    const std::vector<std::uint32_t> unedited = renderWave(1, 1, r.block, 0, r.lateBy, true);
    const std::vector<std::uint32_t> edited = renderWave(1, 1, r.block, 0, r.lateBy, true, -1, r.editAt);
    ASSERT_EQ(edited.size(), unedited.size());
    std::size_t first = edited.size();
    for (std::size_t i = 0; i < edited.size() && first == edited.size(); ++i)
      if (edited[i] != unedited[i]) first = i;
    const std::size_t moves = (std::size_t(r.editAt) + 31) / 32 * 32;
    EXPECT_EQ(first, moves);
  }
}

// A lone voice keeps its wave's channels: a stereo wave's two reach the two sides apart, a mono
// one's both alike, whether its tail runs in one pass or stage by stage, on the grid or off it.
TEST(VoiceBlocks, ALoneVoiceKeepsItsWavesChannels) {
  for (const int channels : {1, 2})
    for (const bool lowPass : {false, true})
      for (const int block : {128, 100}) {
        SCOPED_TRACE(::testing::Message() << channels << " channels, " << (lowPass ? "low-pass" : "no filter")
                                          << ", blocks of " << block);
        const std::vector<std::uint32_t> out = renderWave(channels, 1, block, 0, 0, lowPass);
        const std::size_t frames = out.size() / 2;
        std::size_t sounding = 0, apart = 0;
        for (std::size_t i = 0; i < frames; ++i) {
          sounding += std::fabs(std::bit_cast<float>(out[i])) > 0.05f ? 1 : 0;
          apart += out[i] != out[frames + i] ? 1 : 0;
        }
        ASSERT_GT(sounding, frames / 4);
        if (channels == 1) EXPECT_EQ(apart, 0u);
        else EXPECT_GT(apart, sounding / 2);
      }
}

// Each side of a stereo wave reaches its own side, and only it: with one of the wave's channels
// silent, that side of the note is silent and the other sounds, on the grid and off it (where
// the rest of a block carried from slice to slice is each channel's own), in one pass or stage
// by stage.
TEST(VoiceBlocks, EachChannelOfAStereoWaveReachesItsOwnSide) {
  for (const int silent : {0, 1})
    for (const bool lowPass : {false, true})
      for (const int block : {128, 100, 7}) {
        SCOPED_TRACE(::testing::Message() << "channel " << silent << " silent, " << (lowPass ? "low-pass" : "no filter")
                                          << ", blocks of " << block);
        const std::vector<std::uint32_t> out = renderWave(2, 1, block, 0, 0, lowPass, silent);
        const std::size_t frames = out.size() / 2;
        const std::uint32_t* const quiet = out.data() + std::size_t(silent) * frames;
        const std::uint32_t* const loud = out.data() + std::size_t(1 - silent) * frames;
        std::size_t sounding = 0, heard = 0;
        for (std::size_t i = 0; i < frames; ++i) {
          sounding += std::fabs(std::bit_cast<float>(loud[i])) > 0.05f ? 1 : 0;
          heard += std::bit_cast<float>(quiet[i]) != 0.0f ? 1 : 0;
        }
        EXPECT_GT(sounding, frames / 4);
        EXPECT_EQ(heard, 0u);
      }
}

// A wave that ends inside a slice whose tail runs in one pass: the frames after its end are
// silence into the filter, which rings down, and nothing of the frames an earlier slice left in
// the scratch, whatever the blocks and wherever in a slice the end falls.
TEST(VoiceBlocks, AWaveEndedInsideASliceLeavesOnlyTheFiltersRing) {
  for (const std::uint32_t length : {3000u, 3017u})
    for (const int block : {128, 100, 64}) {
      SCOPED_TRACE(::testing::Message() << "a wave of " << length << " frames, blocks of " << block);
      Testing::RamWave ram(Testing::RamWave::Mode::None, 1, length);
      KVPlug::Synth::SingleWaveRamSampleOscillator osc(&ram.info, &ram.data, KVPlug::Wave::Range{0, length},
                                                       ~std::size_t(0));
      TestProduct p(48000, 4096);
      p.oscillator = &osc;
      p.strip.quality = Quality::Normal;
      p.strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
      p.strip.layer.sound.filter1.cutoff = 3000;
      Voice v(0);
      v.allocateScratch(p);
      v.start(p, p.strip, p.strip.layer, p.strip.layer.region, {69, 100}, 0, 69, 1);
      std::vector<float> out;
      while (out.size() < 6000) {
        p.renderBlock(v, block);
        out.insert(out.end(), p.out(0).begin(), p.out(0).begin() + block);
      }
      // The wave's frames at 44.1 kHz played at 48 kHz, and a control block for the ring.
      const std::size_t end = std::size_t(length * 48000.0 / 44100);
      float before = 0, after = 0;
      for (std::size_t i = 0; i < end; ++i) before = std::max(before, std::fabs(out[i]));
      for (std::size_t i = end + 32; i < out.size(); ++i) after = std::max(after, std::fabs(out[i]));
      EXPECT_GT(before, 0.3f);
      EXPECT_LT(after, 0.01f);
    }
}

// A lone voice's next play on the same voice renders at that play's quality, whatever the play
// before it rendered at: a note queued behind the running one's fade, a note after a stop, and a
// play the product's hook starts again on the release or at the wave's end. Frames after the
// change are those of the same steps whose first play had the second's quality.
TEST(VoiceBlocks, ALoneVoicesNextPlayRendersAtItsOwnQuality) {
  enum class How { Queued, AfterStop, HookOnRelease, HookAtWaveEnd };
  struct Row {
    const char* name;
    How how;
    int from, to;  // the frames compared
  } rows[] = {{"queued behind a fade", How::Queued, 5200, 9600},
              {"after a stop", How::AfterStop, 5200, 9600},
              {"started again on the release", How::HookOnRelease, 4832, 5800},
              {"started again at the wave's end", How::HookAtWaveEnd, 3272, 3360}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = [&](Quality first, Quality second) {
      const bool ends = row.how == How::HookAtWaveEnd, hooked = ends || row.how == How::HookOnRelease;
      Testing::RamWave ram(Testing::RamWave::Mode::None, 1, ends ? 3000 : 40000);
      KVPlug::Synth::SingleWaveRamSampleOscillator osc(&ram.info, &ram.data, KVPlug::Wave::Range{0, ram.info.frames},
                                                       ~std::size_t(0));
      TestProduct p(48000, 4096);
      p.oscillator = &osc;
      TestStrip& strip = p.strip;
      strip.quality = first;
      strip.layer.region.src.continuing = ends;
      p.onStarted = [&](Voice&, KVPlug::Synth::Oscillator::PlayState& slot, OscillatorSource&, bool restart) {
        // The release's call says false, the wave's end's true.
        if (!hooked || restart != ends) return;
        KVPlug::Synth::Oscillator::Trigger t;
        t.key = 69;
        t.velocity = 100;
        t.quality = std::uint8_t(second);
        slot.reset();  // from the wave's start
        osc.init(p.context, slot, t);
      };
      Voice v(0);
      v.allocateScratch(p);
      v.start(p, strip, strip.layer, strip.layer.region, {69, 100}, 0, 69, 1);
      std::vector<std::uint32_t> out;
      for (int done = 0; done < row.to; done += 64) {
        if (done == 4800) {
          strip.quality = second;
          if (row.how == How::AfterStop) v.stop(p);
          if (row.how == How::Queued || row.how == How::AfterStop)
            v.start(p, strip, strip.layer, strip.layer.region, {72, 100}, 0, 72, 2);
          if (row.how == How::HookOnRelease) v.release(p);
        }
        p.renderBlock(v, 64);
        for (int i = 0; i < 64; ++i)
          if (done + i >= row.from && done + i < row.to)
            out.push_back(std::bit_cast<std::uint32_t>(p.out(0)[std::size_t(i)]));
      }
      return out;
    };
    const std::vector<std::uint32_t> high = run(Quality::High, Quality::High);
    ASSERT_EQ(high.size(), std::size_t(row.to - row.from));
    std::size_t sounding = 0;
    for (const std::uint32_t x : high) sounding += std::fabs(std::bit_cast<float>(x)) > 0.01f ? 1 : 0;
    ASSERT_GT(sounding, high.size() / 4);
    ASSERT_NE(run(Quality::Draft, Quality::Draft), high) << "the quality is heard";
    EXPECT_EQ(run(Quality::Draft, Quality::High), high);
  }
}

// A legato note that goes on with a play from memory under another unison count renders that
// count's voices: two panned apart differ side from side; one of a mono wave is alike on both.
TEST(VoiceBlocks, ALegatoNoteRendersItsOwnUnisonCount) {
  struct Row {
    int before, after;
  } rows[] = {{1, 2}, {2, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "unison " << row.before << " then " << row.after);
    Testing::RamWave ram(Testing::RamWave::Mode::None, 1, 40000);
    KVPlug::Synth::SingleWaveRamSampleOscillator osc(&ram.info, &ram.data, KVPlug::Wave::Range{0, ram.info.frames},
                                                     ~std::size_t(0));
    TestProduct p(48000, 4096);
    p.oscillator = &osc;
    p.continues = true;
    TestStrip& strip = p.strip;
    strip.layer.polyMode = Layer::PolyMode::Mono;
    strip.layer.sound.unisonSpread = 100;
    strip.layer.sound.unisonPan = 1;
    strip.layer.sound.unison = std::uint8_t(row.before);
    Voice v(0);
    v.allocateScratch(p);
    ASSERT_TRUE(v.start(p, strip, strip.layer, strip.layer.region, {69, 100}, 0, 69, 1));
    for (int done = 0; done < 4800; done += 64) p.renderBlock(v, 64);
    strip.layer.sound.unison = std::uint8_t(row.after);
    ASSERT_TRUE(v.start(p, strip, strip.layer, strip.layer.region, {81, 100}, 0, 81, 2));  // continued
    ASSERT_EQ(v.unisonVoices(), std::size_t(row.after));
    std::size_t sounding = 0, apart = 0;
    for (int done = 0; done < 4800; done += 64) {
      p.renderBlock(v, 64);
      for (std::size_t i = 0; i < 64; ++i) {
        sounding += std::fabs(p.out(0)[i]) > 0.05f ? 1 : 0;
        apart += p.out(0)[i] != p.out(1)[i] ? 1 : 0;
      }
    }
    ASSERT_GT(sounding, 4800u / 4);
    if (row.after == 1) EXPECT_EQ(apart, 0u);
    else EXPECT_GT(apart, sounding / 2);
  }
}

// A note queued behind a lone voice's play from memory that takes up another kind of
// oscillator (the synth's sine) sounds that oscillator's play once the fade has ended, and one
// that takes up a play from memory again after the sine sounds that.
TEST(VoiceBlocks, ANoteOnAnotherKindOfOscillatorSoundsItsPlay) {
  for (const bool fromMemoryFirst : {true, false}) {
    SCOPED_TRACE(fromMemoryFirst ? "from memory, then the sine" : "the sine, then from memory");
    Testing::RamWave ram(Testing::RamWave::Mode::None, 1, 40000);
    KVPlug::Synth::SingleWaveRamSampleOscillator osc(&ram.info, &ram.data, KVPlug::Wave::Range{0, ram.info.frames},
                                                     ~std::size_t(0));
    TestProduct p(48000, 4096);
    TestStrip& strip = p.strip;
    Testing::TestRegion& next = strip.layer.addRegion({{0, 0}, {127, 127}});
    p.oscillator = fromMemoryFirst ? &osc : nullptr;
    Voice v(0);
    v.allocateScratch(p);
    ASSERT_TRUE(v.start(p, strip, strip.layer, strip.layer.region, {69, 100}, 0, 69, 1));
    for (int done = 0; done < 4800; done += 64) p.renderBlock(v, 64);
    p.oscillator = fromMemoryFirst ? nullptr : &osc;
    EXPECT_FALSE(v.start(p, strip, strip.layer, next, {69, 100}, 0, 69, 2));  // queued
    float peak = 0;
    for (int done = 0; done < 4800; done += 64) {
      p.renderBlock(v, 64);
      for (std::size_t i = 0; i < 64; ++i)
        if (done >= 2400) peak = std::max(peak, std::fabs(p.out(0)[i]));
    }
    EXPECT_EQ(v.source().region, &next);
    EXPECT_GT(peak, 0.3f);
  }
}

// A voice's block arrays take the length its largest block needs. Prepared for short blocks,
// its first note ended and the host's largest block grown, its next note plays long slices in
// arrays made again for them, and gives the bits of a voice prepared for them from the start;
// a note that still sounds when the host's block grows keeps its arrays and plays shorter slices.
TEST(VoiceBlocks, ArraysGrowWithTheLargestBlockBetweenNotes) {
  const auto run = [](int firstLargest, bool growWhileSounding) {
    TestProduct p(48000, 4096);
    p.setMaxBlockSize(firstLargest);
    TestStrip& strip = p.strip;
    shortEnvelopes(strip.layer.sound);
    strip.layer.sound.lfo[0].rate = 7.0f;
    strip.layer.rows[0] = Entry(Source::Lfo1, Dest::Pitch, 60, false);
    strip.layer.rows[1] = Entry(Source::Env1, Dest::Volume, -0.5f, false);
    Voice v(0);
    v.allocateScratch(p);
    std::vector<std::uint32_t> out[2];
    const auto play = [&](int frames, int block) {
      for (int done = 0; done < frames;) {
        const int n = std::min({block, frames - done, int(p.context.maxBlockSize)});
        p.renderBlock(v, n);
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < n; ++i)
            out[c].push_back(std::bit_cast<std::uint32_t>(p.out(std::size_t(c))[std::size_t(i)]));
        done += n;
      }
    };
    v.start(p, strip, strip.layer, strip.layer.region, {69, 100}, 0, 69, 1);
    play(3000, 64);
    if (growWhileSounding) {
      p.setMaxBlockSize(4096);
      v.allocateScratch(p);
    }
    v.release(p);
    play(6000, 4096);
    EXPECT_FALSE(v.isActive());
    p.setMaxBlockSize(4096);
    v.allocateScratch(p);
    v.start(p, strip, strip.layer, strip.layer.region, {64, 90}, 0, 64, 2);
    play(9000, 4096);
    v.release(p);
    play(3000, 4096);
    out[0].insert(out[0].end(), out[1].begin(), out[1].end());
    return out[0];
  };
  const std::vector<std::uint32_t> reference = run(4096, false);
  std::size_t sounding = 0;
  for (const std::uint32_t x : reference) sounding += std::fabs(std::bit_cast<float>(x)) > 0.05f ? 1 : 0;
  ASSERT_GT(sounding, reference.size() / 8);
  for (const bool growWhileSounding : {false, true}) {
    SCOPED_TRACE(growWhileSounding ? "grown while the first note sounds" : "grown between notes");
    const std::vector<std::uint32_t> got = run(64, growWhileSounding);
    ASSERT_EQ(got.size(), reference.size());
    std::size_t first = got.size();
    for (std::size_t i = 0; i < got.size() && first == got.size(); ++i)
      if (got[i] != reference[i]) first = i;
    EXPECT_EQ(first, got.size()) << "first differs at sample " << first;
  }
}

} // namespace
} // namespace OMEngine
