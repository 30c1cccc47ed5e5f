// The block arrays of slots that no block of a slice moves are written only when their value
// changes. Each case renders a note twice: as it is, and with rows of amount 0 from an LFO to
// the slots it reads, which make those slots move at every block and so takes the path that
// writes every cell. Both must give the same bits on every bus, through mid-note controller
// moves, sound edits, host blocks off the control grid, a host's block size growing and a
// second note on the same voice with other rows.
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace OMEngine {
namespace {

using Modulation::Dest;
using Modulation::Entry;
using Modulation::Source;
using Testing::TestProduct;
using Testing::TestStrip;

constexpr int noteFrames = 16000;
constexpr int releaseAt = 9005;  // off the grid

struct Case {
  const char* name;
  std::function<void(TestProduct&)> setup;
  // Called before each host block with the frames rendered so far.
  std::function<void(TestProduct&, int)> script;
  std::vector<Dest> watched;  // the slots the case's stages read
  // A second note on the same voice from here, its rows set by `second`.
  int secondAt = 0;
  std::function<void(TestProduct&)> second;
  // Rows only the note that takes the full path has, in the first free rows.
  std::vector<Entry> fullRows = {};
  // More notes after the second, each from its frame on with its rows.
  std::vector<std::pair<int, std::function<void(TestProduct&)>>> later = {};
};

// The modulators' phases of a render against those of its reference, `each` phases a read.
void expectSamePhases(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want, std::size_t each,
                      const char* read) {
  ASSERT_EQ(got.size(), want.size());
  std::size_t differ = 0;
  while (differ < got.size() && got[differ] == want[differ]) ++differ;
  EXPECT_EQ(differ, got.size()) << "first at " << read << " " << differ / each << ", modulator " << differ % each;
}

void addRows(std::array<Entry, Modulation::matrixSize>& rows, const std::vector<Entry>& extra) {
  std::size_t free = 0;
  for (const Entry& e : extra) {
    while (free < rows.size() && rows[free].isActive()) ++free;
    ASSERT_LT(free, rows.size());
    rows[free] = e;
    rows[free].alwaysActive = true;
  }
}

// Rows of amount 0 from LFO 2, kept active: each adds 0 and makes its slot move, whatever
// the rows that add into it already.
void moveEverySlot(std::array<Entry, Modulation::matrixSize>& rows, const std::vector<Dest>& watched) {
  std::size_t free = 0;
  for (const Dest d : watched) {
    bool moves = false;
    for (const Entry& e : rows) moves = moves || (e.alwaysActive && e.source == Source::Lfo2 && e.destination == d);
    if (moves) continue;
    while (free < rows.size() && rows[free].isActive()) ++free;
    ASSERT_LT(free, rows.size());
    rows[free] = Entry(Source::Lfo2, d, 0.0f, false);
    rows[free].alwaysActive = true;
  }
}

// The pulse width from frame 3000 and the filter balance from frame 6000, each edited for 300
// frames as the product edits a sound: touched.
void editPulseWidthAndBalance(SoundParameters& sp, int done) {
  if (done >= 3000 && done < 3300) {
    sp.pwm = 0.3f;
    sp.touch();
  }
  if (done >= 6000 && done < 6300) {
    sp.filterBalance = -0.2f;
    sp.touch();
  }
}

// Every bus channel of the note's render, one after the other, as bits; then, at the end of
// each host block (or `standsAtEnd`, of the last alone), where the modulation envelopes stand
// (a stage, a position and the stage's start level each), which an unread one must reach as a
// read one does.
std::vector<std::uint32_t> render(const Case& c, int block, bool everySlotMoves, int growAt = 0,
                                  bool standsAtEnd = false) {
  TestProduct p(48000, block);
  if (growAt > 0) p.setMaxBlockSize(64);
  p.setSend(0, 0.5f, 0);
  p.setSend(1, 0.25f, 0);
  KVPlug::Synth::SynthOscillator square{KVPlug::Synth::OscillatorType::Square};
  p.oscillator = &square;
  TestStrip& strip = p.strip;
  SoundParameters& sp = strip.layer.sound;
  sp.aeg.time = {3.0f, 20.0f, 100.0f, 40.0f};
  sp.aeg.level = {0.0f, 1.0f, 0.6f, 0.4f, 0.0f};
  sp.lfo[0].rate = 6.0f;
  sp.lfo[1].rate = 3.0f;
  c.setup(p);
  if (everySlotMoves) moveEverySlot(strip.layer.rows, c.watched);
  if (everySlotMoves) addRows(strip.layer.rows, c.fullRows);
  Voice v(0);
  v.allocateScratch(p);
  v.start(p, strip, strip.layer, strip.layer.region, {69, 100}, 0, 69, 1);
  const std::size_t channels = 2 + 2 * 6;
  std::vector<std::uint32_t> out(channels * std::size_t(noteFrames));
  std::vector<std::uint32_t> stands;
  for (int done = 0; done < noteFrames;) {
    if (growAt > 0 && done >= growAt && p.context.maxBlockSize != block) {
      p.setMaxBlockSize(block);
      v.allocateScratch(p);
    }
    if (c.secondAt > 0 && done == c.secondAt) {
      c.second(p);
      if (everySlotMoves) moveEverySlot(strip.layer.rows, c.watched);
      if (everySlotMoves) addRows(strip.layer.rows, c.fullRows);
      v.start(p, strip, strip.layer, strip.layer.region, {64, 90}, 0, 64, 2);
    }
    for (std::size_t k = 0; k < c.later.size(); ++k) {
      if (done != c.later[k].first) continue;
      c.later[k].second(p);
      if (everySlotMoves) moveEverySlot(strip.layer.rows, c.watched);
      if (everySlotMoves) addRows(strip.layer.rows, c.fullRows);
      const auto key = std::int8_t(60 + k);
      v.start(p, strip, strip.layer, strip.layer.region, {key, 90}, 0, key, std::uint64_t(3 + k));
    }
    if (done == releaseAt) v.release(p);
    if (c.script) {
      c.script(p, done);
      // Its edits are made without the mutex: told as the model's editor would.
      p.modelEdited();
    }
    const int largest = growAt > 0 && done < growAt ? 64 : block;
    int n = std::min({largest, noteFrames - done, done < releaseAt ? releaseAt - done : noteFrames});
    if (c.secondAt > done) n = std::min(n, c.secondAt - done);
    for (const auto& l : c.later)
      if (l.first > done) n = std::min(n, l.first - done);
    p.renderBlock(v, n);
    for (std::size_t ch = 0; ch < channels; ++ch)
      std::memcpy(out.data() + ch * noteFrames + done, p.out(ch).data(), std::size_t(n) * sizeof(float));
    done += n;
    if (standsAtEnd && done < noteFrames) continue;
    for (const VoiceEnvelope& e : v.life().env) {
      const auto position = std::bit_cast<std::uint64_t>(e.position);
      stands.insert(stands.end(), {std::uint32_t(e.stage), std::uint32_t(position), std::uint32_t(position >> 32),
                                   std::bit_cast<std::uint32_t>(e.startLevel)});
    }
  }
  out.insert(out.end(), stands.begin(), stands.end());
  return out;
}

// The unread-envelope cases' sound: a low-pass, and both modulation envelopes through stages of
// these times, their levels and curves alike in every case.
void shapeBothEnvelopes(SoundParameters& sp, const std::array<float, 3>& times0, const std::array<float, 3>& times1) {
  sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
  sp.filter1.cutoff = 1200;
  sp.env[0].time = times0;
  sp.env[0].level = {0.0f, 1.0f, 0.3f, 0.0f};
  sp.env[0].curve = {-1.0f, 0.5f, 0.0f};
  sp.env[1].time = times1;
  sp.env[1].level = {0.0f, 1.0f, 0.2f, 0.0f};
  sp.env[1].curve = {1.0f, -0.5f, -1.0f};
}

// Rows that read both envelopes and move nothing heard: the full path's note alone has them.
std::vector<Entry> readingBothEnvelopes() {
  return {Entry(Source::Env1, Dest::Seq3Amp, 0.0f, false), Entry(Source::Env2, Dest::Seq2Amp, 0.0f, false)};
}

// The case's note, bit for bit as the full path renders it, at each of the host blocks.
void expectTheFullPathsBits(const Case& c, std::initializer_list<int> blocks, bool standsAtEnd = false) {
  for (const int block : blocks) {
    SCOPED_TRACE(block);
    const std::vector<std::uint32_t> full = render(c, block, true, 0, standsAtEnd);
    const std::vector<std::uint32_t> got = render(c, block, false, 0, standsAtEnd);
    ASSERT_TRUE(std::any_of(full.begin(), full.end(), [](std::uint32_t b) { return (b & 0x7FFFFFFFu) > 0x3C000000u; }))
        << "silent";
    ASSERT_EQ(got.size(), full.size());
    std::size_t differ = 0;
    while (differ < got.size() && got[differ] == full[differ]) ++differ;
    EXPECT_EQ(differ, got.size()) << "first at frame " << differ % noteFrames << " of channel "
                                  << differ / noteFrames << " (from 14 on: the envelopes' stands)";
  }
}

TEST(VoiceRows, StandingSlotsGiveTheBitsOfEveryBlockWritten) {
  const std::vector<Dest> filters = {Dest::Filter1Freq, Dest::Filter1Res, Dest::Filter1Drive, Dest::Filter2Freq,
                                     Dest::Filter2Res,  Dest::Filter2Drive, Dest::FilterBalance};
  const auto withFilters = [](SoundParameters& sp) {
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter1.cutoff = 2000;
    sp.filter2.type = KVPlug::Filters::SvfLTP::Type::HighPass;
    sp.filter2.cutoff = 300;
    sp.filterBalance = 0.3f;
  };
  const Case cases[] = {
      {"a wheel row settles, then the wheel moves again",
       [](TestProduct& p) {
         p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Volume, 0.5f, false);
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::PulseWidth, 0.4f, false);
       },
       [](TestProduct& p, int done) {
         if (done == 1000) p.setController(1, 100);
         if (done >= 7000 && done < 7100) p.setController(1, 20);
       },
       {Dest::PulseWidth, Dest::Send1Level, Dest::Volume},
       0,
       {}},
      {"the pulse width and the balance edited while the note sounds",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         p.strip.layer.rows[0] = Entry(Source::Env1, Dest::Filter1Freq, 1200, false);
       },
       [](TestProduct& p, int done) {
         SoundParameters& sp = p.strip.layer.sound;
         editPulseWidthAndBalance(sp, done);
         if (done >= 8000 && done < 8300) {
           sp.pwm = 0.0f;
           sp.touch();
         }
       },
       [&] {
         std::vector<Dest> w = filters;
         w.push_back(Dest::PulseWidth);
         return w;
       }(),
       0,
       {}},
      {"latched key and velocity rows to the filters and the sends",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         auto& sends = p.strip.layer.sound.sends;
         sends[0].dest = 1;
         sends[1].dest = 2;
         sends[1].preFader = true;
         p.strip.layer.rows[0] = Entry(Source::Velocity, Dest::Filter1Freq, 900, false);
         p.strip.layer.rows[1] = Entry(Source::Key, Dest::Send1Level, -0.3f, false);
         p.strip.layer.rows[2] = Entry(Source::Lfo1, Dest::Send2Level, 0.4f, false);
       },
       {},
       [&] {
         std::vector<Dest> w = filters;
         for (Dest d : {Dest::Send1Level, Dest::Send2Level, Dest::Send3Level, Dest::Volume}) w.push_back(d);
         return w;
       }(),
       0,
       {}},
      {"a chorus insert, one parameter moving and one latched",
       [](TestProduct& p) {
         p.strip.layer.sound.insert.setType(Insert::Type::Chorus);
         p.strip.layer.rows[0] = Entry(Source::Lfo1, Dest::InsertPar1, 0.5f, false);
         p.strip.layer.rows[1] = Entry(Source::Velocity, Dest::InsertPar2, 0.3f, false);
       },
       {},
       {Dest::InsertPar1, Dest::InsertPar2, Dest::Volume, Dest::PulseWidth},
       0,
       {}},
      {"unison whose spread an envelope moves",
       [](TestProduct& p) {
         SoundParameters& sp = p.strip.layer.sound;
         sp.unison = 3;
         sp.unisonSpread = 30;
         sp.env[0].time = {5.0f, 30.0f, 20.0f};
         sp.env[0].level = {0.0f, 1.0f, 0.3f, 0.0f};
         p.strip.layer.rows[0] = Entry(Source::Env1, Dest::UnisonSpread, 20, false);
       },
       {},
       {Dest::UnisonSpread, Dest::UnisonPan, Dest::UnisonDepth, Dest::Volume, Dest::PitchRaw},
       0,
       {}},
      {"a second note stands where the first moved, and moves where it stood",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         p.strip.layer.rows[0] = Entry(Source::Lfo1, Dest::Filter1Freq, 1500, false);
         p.strip.layer.rows[1] = Entry(Source::Velocity, Dest::Filter2Freq, 800, false);
       },
       {},
       [&] {
         std::vector<Dest> w = filters;
         w.push_back(Dest::Volume);
         return w;
       }(),
       5003,
       [](TestProduct& p) {
         p.strip.layer.rows[0] = Entry(Source::Velocity, Dest::Filter1Freq, 700, false);
         p.strip.layer.rows[1] = Entry(Source::Lfo1, Dest::Filter2Freq, 600, false);
       }},
      // A lone voice's weight is (1 - depth) + depth: 1 for a depth within 0..1, a step
      // below 1 at -0.06. Read from the standing row's value, the depth's modulation must be
      // its own, not the pan's or the spread's beside it.
      {"a lone voice whose unison pan and spread latched rows set",
       [](TestProduct& p) {
         p.strip.layer.sound.unisonDepth = -0.06f;
         p.strip.layer.rows[0] = Entry(Source::Velocity, Dest::UnisonPan, 0.5f, false);
         p.strip.layer.rows[1] = Entry(Source::Velocity, Dest::UnisonSpread, 40, false);
       },
       {},
       {Dest::UnisonDepth, Dest::UnisonPan, Dest::UnisonSpread, Dest::Volume},
       0,
       {}},
      // With a lone filter the ramp's standing gains go to the one pass; an edit of the depth
      // while they stand must reach the next slice's gains.
      {"a lone voice's depth edited while its gains stand for the one pass",
       [](TestProduct& p) {
         p.strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
         p.strip.layer.sound.filter1.cutoff = 2000;
       },
       [](TestProduct& p, int done) {
         SoundParameters& sp = p.strip.layer.sound;
         if (done >= 4000 && sp.unisonDepth != -0.06f) {
           sp.unisonDepth = -0.06f;
           sp.touch();
         }
       },
       {Dest::UnisonDepth, Dest::Volume},
       0,
       {}},
      // A held sustain whose smoothers settled leaves its rows as they are from slice to
      // slice; an edit of the note's level or pan must move them again.
      {"the level and the pan edited in a held sustain",
       [](TestProduct&) {},
       [](TestProduct& p, int done) {
         OscillatorSource& src = p.strip.layer.region.src;
         if (done >= 7000) src.level[0] = 0.5f;
         if (done >= 8000) src.pan[0] = 0.4f;
       },
       {Dest::Volume},
       0,
       {}},
      // While the envelope moves, settled smoothers leave every row but the amplitude's as it
      // is: an edit in the decay or the release must move them again.
      {"the level and the pan edited while the envelope moves",
       [](TestProduct&) {},
       [](TestProduct& p, int done) {
         OscillatorSource& src = p.strip.layer.region.src;
         if (done >= 3000) src.level[0] = 0.5f;
         if (done >= 9500) src.pan[0] = -0.3f;
       },
       {Dest::Volume},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTheFullPathsBits(c, {100, 32, 7, 256});
    // The host's largest block grows from 64 frames: new block arrays, whose standing slots
    // hold nothing yet.
    const std::vector<std::uint32_t> full = render(c, 1000, true, 3000);
    EXPECT_TRUE(render(c, 1000, false, 3000) == full) << "grown";
  }
}

// A modulation envelope no row reads makes its output only after a slice's last block. Against
// the same notes with a row of amount 0 reading each envelope at every block: a legato second
// note latches the envelopes where they stand, and its velocity glides to the new one.
TEST(VoiceRows, UnreadEnvelopesGiveTheBitsOfEnvelopesReadEveryBlock) {
  const auto legato = [](TestProduct& p) {
    p.strip.layer.polyMode = Layer::PolyMode::Mono;
    p.continues = true;
    // Both still moving when the second note comes.
    shapeBothEnvelopes(p.strip.layer.sound, {20.0f, 400.0f, 30.0f}, {5.0f, 300.0f, 10.0f});
    p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Volume, 0.3f, false);
  };
  const std::vector<Entry> readBoth = readingBothEnvelopes();
  const Case cases[] = {
      {"frozen envelope rows on a legato note",
       legato, {}, {}, 4003,
       [](TestProduct& p) {
         p.strip.layer.rows[1] = Entry(Source::Env1, Dest::Filter1Freq, 1500, true);
         p.strip.layer.rows[2] = Entry(Source::Env2, Dest::Volume, -0.5f, true);
       },
       readBoth},
      {"an envelope read live from a legato note on",
       legato, {}, {}, 2500,
       [](TestProduct& p) { p.strip.layer.rows[1] = Entry(Source::Env1, Dest::Filter1Freq, 900, false); },
       readBoth},
      // Unread, an envelope whose rate and amplitude a gliding row moves still steps block by
      // block between the sums: the second note reads where that left it.
      {"an unread envelope's inputs moved by the wheel, read from a legato note on",
       [&](TestProduct& p) {
         legato(p);
         p.strip.layer.rows[2] = Entry(Source::ModWheel, Dest::Env2Time, 0.6f, false);
         p.strip.layer.rows[3] = Entry(Source::ModWheel, Dest::Env2Amp, 0.8f, false);
       },
       [](TestProduct& p, int done) {
         if (done >= 200 && done < 1800) p.setController(1, std::uint8_t(10 + done % 101));
       },
       {}, 2500,
       [](TestProduct& p) { p.strip.layer.rows[1] = Entry(Source::Env2, Dest::Filter1Freq, 1200, false); },
       readBoth},
      // Held in its sustain while no row reads it, then moved by a gliding row of a legato
      // note, unread again from the next one on and latched by the one after: the note between
      // must step it at the gain the row's last sum left it.
      {"a held envelope's amplitude moved by one legato note, read two notes on",
       [&](TestProduct& p) {
         legato(p);
         p.strip.layer.sound.env[1].time = {2.0f, 10.0f, 10.0f};
       },
       [](TestProduct& p, int done) {
         if (done >= 3000 && done < 5000) p.setController(1, std::uint8_t(20 + done % 97));
       },
       {}, 2500,
       [](TestProduct& p) { p.strip.layer.rows[2] = Entry(Source::ModWheel, Dest::Env2Amp, 0.8f, false); },
       readBoth,
       {{5000, [](TestProduct& p) { p.strip.layer.rows[2] = Entry(); }},
        {6500, [](TestProduct& p) { p.strip.layer.rows[1] = Entry(Source::Env2, Dest::Filter1Freq, 1200, true); }}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTheFullPathsBits(c, {256, 100, 33, 5});
  }
}

// The same, read only at the note's end: an unread envelope's blocks wait from slice to slice
// until something reads or moves it, a release, an edit of its times, rows that bind.
TEST(VoiceRows, UnreadEnvelopesOwedTheirBlocksGiveTheBitsOfEnvelopesReadEveryBlock) {
  const auto moving = [](TestProduct& p) {
    // Both in their decays at the release, and in their releases at the end, the note's own
    // release still sounding.
    p.strip.layer.sound.aeg.time[3] = 400.0f;
    shapeBothEnvelopes(p.strip.layer.sound, {20.0f, 400.0f, 300.0f}, {5.0f, 600.0f, 250.0f});
  };
  const std::vector<Entry> readBoth = readingBothEnvelopes();
  const Case cases[] = {
      {"released while they move", moving, {}, {}, 0, {}, readBoth},
      {"their times edited while they move",
       moving,
       [](TestProduct& p, int done) {
         SoundParameters& sp = p.strip.layer.sound;
         if (done >= 3000 && done < 3300) {
           sp.env[0].time[1] = 250.0f;
           sp.env[1].time[1] = 900.0f;
           sp.touch();
         }
       },
       {}, 0, {}, readBoth},
      {"read from a legato note on",
       [&](TestProduct& p) {
         moving(p);
         p.strip.layer.polyMode = Layer::PolyMode::Mono;
         p.continues = true;
       },
       {}, {}, 2500,
       [](TestProduct& p) { p.strip.layer.rows[1] = Entry(Source::Env1, Dest::Filter1Freq, 900, false); },
       readBoth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTheFullPathsBits(c, {256, 100, 33, 5}, true);
  }
}

// A held sustain in slices whose sums repeat: edits of the sound between two slices of the held
// note, a controller row into its amplitude, the release and a second note must be heard from
// the next slice on.
// Against every block summing every row (a row of amount 0 from BPM/R), which steps the
// envelope at every block. The sustain runs from about frame 5900 to the release at 9005.
TEST(VoiceRows, AHeldSustainFollowsEditsBetweenSlices) {
  const std::vector<Entry> wholeSums = {Entry(Source::BPMRatio, Dest::Seq3Amp, 0.0f, false)};
  const auto at = [](int done, int frame) { return done >= frame && done < frame + 256; };
  const Case cases[] = {
      // The decay's last block ends on (0.33 - 0.9) + 0.9, a bit off the sustain's 0.33.
      {"a sustain the decay ends beside, its level and the amplitude edited",
       [](TestProduct& p) { p.strip.layer.sound.aeg.level = {0.0f, 1.0f, 0.9f, 0.33f, 0.0f}; },
       [&](TestProduct& p, int done) {
         SoundParameters& sp = p.strip.layer.sound;
         if (at(done, 6600)) {
           sp.aeg.level[SoundParameters::Aeg::Sustain] = 0.25f;
           sp.touch();
         }
         if (at(done, 7800)) {
           sp.aeg.amp = 0.7f;
           sp.touch();
         }
       },
       {}, 0, {}, wholeSums},
      {"a controller row into the amplitude moved in the sustain",
       [](TestProduct& p) { p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::AEGAmp, -0.3f, false); },
       [](TestProduct& p, int done) {
         if (done >= 6500 && done < 6600) p.setController(1, 100);
       },
       {}, 0, {}, wholeSums},
      {"a second note in the sustain",
       [](TestProduct&) {}, {}, {}, 7003,
       [](TestProduct& p) { p.strip.layer.sound.aeg.level[SoundParameters::Aeg::Sustain] = 0.5f; },
       wholeSums},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTheFullPathsBits(c, {256, 100, 32, 7});
  }
}

// Rows that read a modulation envelope holding its sustain (or idle) repeat their sums, and
// the envelope's blocks change nothing: such slices leave both as they are. Against every block
// summing every row and stepping the envelopes: sound edits in the sustain (its level, the
// amplitude), a controller row into the envelope's amplitude, a via from the other envelope,
// the release into idle while the note sounds on, and a second note with other rows.
TEST(VoiceRows, StandingEnvelopesGiveTheBitsOfSteppingEveryBlock) {
  const std::vector<Entry> wholeSums = {Entry(Source::BPMRatio, Dest::Seq3Amp, 0.0f, false)};
  const auto at = [](int done, int frame) { return done >= frame && done < frame + 256; };
  // Into the sustain by frame 2200, idle about 500 frames after the release.
  const auto envelopes = [](TestProduct& p) {
    SoundParameters& sp = p.strip.layer.sound;
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter1.cutoff = 1200;
    sp.env[0].time = {5.0f, 40.0f, 10.0f};
    sp.env[0].level = {0.0f, 1.0f, 0.4f, 0.0f};
    sp.env[0].curve = {0.0f, -0.5f, 0.0f};
    sp.env[1].time = {2.0f, 20.0f, 5.0f};
    sp.env[1].level = {0.0f, 1.0f, 0.7f, 0.0f};
    p.strip.layer.rows[0] = Entry(Source::Env1, Dest::Filter1Freq, 900, false);
    p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Env1Amp, -0.4f, false);
  };
  const Case cases[] = {
      {"an envelope into the cutoff, its sustain and amplitude edited",
       envelopes,
       [&](TestProduct& p, int done) {
         SoundParameters& sp = p.strip.layer.sound;
         if (at(done, 4000)) {
           sp.env[0].level[2] = 0.25f;
           sp.touch();
         }
         if (at(done, 6000)) {
           sp.env[0].amp = 0.6f;
           sp.touch();
         }
         if (at(done, 8000)) p.setController(1, 100);
       },
       {}, 0, {}, wholeSums},
      {"an envelope into the pitch through the other, then a second note",
       [&](TestProduct& p) {
         envelopes(p);
         Entry& e = p.strip.layer.rows[2];
         e = Entry(Source::Env2, Dest::Pitch, 30, false);
         e.via = Source::Env1;
         e.amountVia = 60;
       },
       {}, {}, 7003,
       [](TestProduct& p) { p.strip.layer.rows[2] = Entry(Source::Env2, Dest::Volume, -0.3f, false); },
       wholeSums},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTheFullPathsBits(c, {256, 100, 32, 7});
  }
}

// A matrix of settled controller and latched rows sums to the same bits at every block, so
// after a slice's first block the voice leaves its sums as they were. Against the same note
// with one more row of amount 0 from BPM/R, a live value no block may take as standing, which
// makes every block sum every row.
TEST(VoiceRows, RepeatedSumsGiveTheBitsOfSummingEveryBlock) {
  const auto withFilter = [](SoundParameters& sp) {
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter1.cutoff = 1500;
  };
  const std::vector<Entry> wholeSums = {Entry(Source::BPMRatio, Dest::Seq3Amp, 0.0f, false)};
  const Case cases[] = {
      {"wheel rows hold long, then the wheel moves after the release",
       [&](TestProduct& p) {
         withFilter(p.strip.layer.sound);
         p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Volume, 0.5f, false);
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Filter1Freq, 900, false);
         p.strip.layer.rows[2] = Entry(Source::ModWheel, Dest::Pan, -0.6f, false);
       },
       [](TestProduct& p, int done) {
         if (done == 600) p.setController(1, 90);
         if (done >= 9100 && done < 9400) p.setController(1, std::uint8_t(20 + done % 37));
       },
       {}, 0, {}, wholeSums},
      {"pitch bend and a controller into the envelopes, the LFO and the glide",
       [](TestProduct& p) {
         SoundParameters& sp = p.strip.layer.sound;
         sp.lfo[0].rate = 5.0f;
         p.strip.layer.rows[0] = Entry(Source::PitchBend, Dest::Pitch, 200, false);
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::AEGTime, 0.3f, false);
         p.strip.layer.rows[2] = Entry(Source::ModWheel, Dest::AEGAmp, -0.2f, false);
         p.strip.layer.rows[3] = Entry(Source::ModWheel, Dest::Lfo1Rate, 2.0f, false);
         p.strip.layer.rows[4] = Entry(Source::ModWheel, Dest::Glide, 30.0f, false);
         p.strip.layer.rows[5] = Entry(Source::Velocity, Dest::PitchRaw, 15, false);
       },
       [](TestProduct& p, int done) {
         if (done == 0) p.setController(1, 64);
         if (done >= 2000 && done < 2600) p.channel(0).pitchBend = std::int16_t(8 * (done - 2300));
         if (done >= 5000 && done < 5200) p.setController(1, 10);
       },
       {}, 0, {}, wholeSums},
      {"a key row and a velocity row through a via controller",
       [](TestProduct& p) {
         p.strip.layer.rows[0] = Entry(Source::Key, Dest::PulseWidth, 0.3f, false);
         Entry via(Source::Velocity, Dest::Volume, 0.2f, false);
         via.via = Source::ModWheel;
         via.amountVia = 0.7f;
         p.strip.layer.rows[1] = via;
       },
       [](TestProduct& p, int done) {
         if (done >= 4000 && done < 4100) p.setController(1, 127);
       },
       {}, 0, {}, wholeSums},
      {"the pulse width and the balance edited under standing rows",
       [&](TestProduct& p) {
         withFilter(p.strip.layer.sound);
         p.strip.layer.sound.filter2.type = KVPlug::Filters::SvfLTP::Type::HighPass;
         p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::PulseWidth, 0.2f, false);
         p.strip.layer.rows[1] = Entry(Source::Velocity, Dest::FilterBalance, 0.3f, false);
       },
       [](TestProduct& p, int done) {
         SoundParameters& sp = p.strip.layer.sound;
         editPulseWidthAndBalance(sp, done);
       },
       {}, 0, {}, wholeSums},
      {"the strip detuned under controller rows that settled at once",
       [&](TestProduct& p) {
         withFilter(p.strip.layer.sound);
         p.setController(1, 70);  // before the note: its rows start where they settle
         p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::PitchRaw, 40, false);
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Filter1Freq, 600, false);
       },
       [](TestProduct& p, int done) {
         if (done >= 2500 && done < 3100) p.strip.detune = std::int8_t(done % 3 == 0 ? 12 : -7);
         if (done >= 7000) p.strip.detune = 5;
       },
       {}, 0, {}, wholeSums},
      {"a second note adds rows and drops others",
       [&](TestProduct& p) {
         withFilter(p.strip.layer.sound);
         p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Filter1Freq, 700, false);
       },
       [](TestProduct& p, int done) {
         if (done == 300) p.setController(1, 50);
       },
       {}, 5003,
       [](TestProduct& p) {
         p.strip.layer.rows[0] = Entry{};
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Volume, -0.4f, false);
         p.strip.layer.rows[2] = Entry(Source::Key, Dest::Filter1Freq, 300, false);
       },
       wholeSums},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTheFullPathsBits(c, {256, 100, 32, 7, 1000});
  }
}

// Where every row but the dynamic ones would repeat, a block sums only the destinations those
// add into (and the envelopes' inputs, which their envelopes clear). Against the same note with
// a row of amount 0 from BPM/R, a live value no block may take as standing, which makes every
// block sum every row.
TEST(VoiceRows, LiveSumsGiveTheBitsOfSummingEveryRow) {
  const auto withFilters = [](SoundParameters& sp) {
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter1.cutoff = 1500;
    sp.lfo[1].rate = 5.5f;
    sp.env[0].time = {40.0f, 60.0f, 80.0f};
    sp.env[0].level = {0.0f, 1.0f, 0.3f, 0.0f};
  };
  const std::vector<Entry> wholeSums = {Entry(Source::BPMRatio, Dest::Seq3Amp, 0.0f, false)};
  const Case cases[] = {
      {"the SoundFont voice's rows: the envelope into the cutoff, bend, the wheel into the vibrato",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         p.strip.layer.rows[0] = Entry(Source::PitchBend, Dest::Pitch, 200, false);
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Lfo2Amp, 1, false);
         p.strip.layer.rows[2] = Entry(Source::Env1, Dest::Filter1Freq, 2400, false);
         p.strip.layer.rows[3] = Entry(Source::Lfo2, Dest::Pitch, 20, false);
         p.strip.layer.rows[4] = Entry(Source::Velocity, Dest::Filter1Freq, 600, false);
         p.strip.layer.rows[5] = Entry(Source::ModWheel, Dest::Volume, 0.3f, false);
       },
       [](TestProduct& p, int done) {
         if (done == 600) p.setController(1, 90);
         if (done >= 2000 && done < 2600) p.channel(0).pitchBend = std::int16_t(8 * (done - 2300));
         if (done >= 9100 && done < 9400) p.setController(1, std::uint8_t(20 + done % 37));
       },
       {}, 0, {}, wholeSums},
      {"dynamic rows into the seeded slots, the wheel into an envelope's input",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         SoundParameters& sp = p.strip.layer.sound;
         sp.filter2.type = KVPlug::Filters::SvfLTP::Type::HighPass;
         // Seeds that are not 0: a live seeded slot starts from its seed.
         sp.pwm = 0.25f;
         sp.filterBalance = 0.3f;
         p.strip.detune = 7;
         p.setController(1, 64);  // before the note: its rows start where they settle
         p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::AEGAmp, -0.2f, false);
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Env1Amp, 0.5f, false);
         p.strip.layer.rows[2] = Entry(Source::Env1, Dest::PitchRaw, 30, false);
         p.strip.layer.rows[3] = Entry(Source::Lfo2, Dest::PulseWidth, 0.2f, false);
         p.strip.layer.rows[4] = Entry(Source::Env1, Dest::FilterBalance, 0.4f, false);
         p.strip.layer.rows[5] = Entry(Source::PitchBend, Dest::Filter1Freq, 900, false);
       },
       [](TestProduct& p, int done) {
         SoundParameters& sp = p.strip.layer.sound;
         editPulseWidthAndBalance(sp, done);
         if (done >= 7000 && done < 7200) p.setController(1, 10);
       },
       {}, 0, {}, wholeSums},
      {"a second note drops the envelope row for a latched one",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         p.strip.layer.rows[0] = Entry(Source::Env1, Dest::Filter1Freq, 1800, false);
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Volume, -0.4f, false);
       },
       [](TestProduct& p, int done) {
         if (done == 300) p.setController(1, 50);
       },
       {}, 5003,
       [](TestProduct& p) {
         p.strip.layer.rows[0] = Entry(Source::Key, Dest::Filter1Freq, 300, false);
         p.strip.layer.rows[2] = Entry(Source::Lfo2, Dest::Pan, 0.5f, false);
       },
       wholeSums},
      {"a second note adds an envelope row into a seeded slot",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         p.strip.layer.sound.pwm = 0.25f;
         p.strip.layer.rows[0] = Entry(Source::Env1, Dest::Filter1Freq, 1800, false);
       },
       {}, {}, 5003,
       [](TestProduct& p) { p.strip.layer.rows[1] = Entry(Source::Env1, Dest::PulseWidth, 0.2f, false); },
       wholeSums},
      // Settled smoothers make the same level and pan at every block of such a slice: an edit
      // while the envelope moves must step them again.
      {"the level and the pan edited while the envelope row moves",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         p.strip.layer.rows[0] = Entry(Source::Env1, Dest::Filter1Freq, 1800, false);
       },
       [](TestProduct& p, int done) {
         OscillatorSource& src = p.strip.layer.region.src;
         if (done >= 2500) src.level[0] = 0.5f;
         if (done >= 3500) src.pan[0] = -0.3f;
         if (done >= 9500) src.pan[0] = 0.4f;
       },
       {}, 0, {}, wholeSums},
      // The tuning and the sound's pulse width and balance seed the sums: an edit of one while
      // the envelope row moves must not leave the blocks on the sums of the old seeds.
      {"the strip detuned while the envelope row moves",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         p.strip.layer.rows[0] = Entry(Source::Env1, Dest::Filter1Freq, 1800, false);
       },
       [](TestProduct& p, int done) {
         if (done >= 2500) p.strip.detune = 9;
         if (done >= 6000) p.strip.detune = -4;
       },
       {}, 0, {}, wholeSums},
      {"the pulse width and the balance edited while the envelope row moves",
       [&](TestProduct& p) {
         withFilters(p.strip.layer.sound);
         p.strip.layer.sound.filter2.type = KVPlug::Filters::SvfLTP::Type::HighPass;
         p.strip.layer.rows[0] = Entry(Source::Env1, Dest::Filter1Freq, 1800, false);
       },
       [](TestProduct& p, int done) { editPulseWidthAndBalance(p.strip.layer.sound, done); },
       {}, 0, {}, wholeSums},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTheFullPathsBits(c, {256, 100, 32, 7, 1000});
  }
}

// While a controller row glides, a block sums only the destinations dynamic and controller
// rows add into (and the envelopes' inputs): those of latched rows alone keep their last sums,
// seeded or not, until a seed or the rows change. Against the same note with a wheel row of
// amount 0 into each of those, which makes every row's destination one that is summed.
TEST(VoiceRows, LatchedRowsKeepTheirSumsThroughGlides) {
  const Case cases[] = {
      {"latched rows into the pulse width, the cutoff and the gliding volume",
       [](TestProduct& p) {
         SoundParameters& sp = p.strip.layer.sound;
         sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
         sp.filter1.cutoff = 1500;
         sp.pwm = 0.25f;
         p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Volume, 0.3f, false);
         p.strip.layer.rows[1] = Entry(Source::Velocity, Dest::PulseWidth, 0.3f, false);
         p.strip.layer.rows[2] = Entry(Source::Key, Dest::Filter1Freq, 700, false);
         p.strip.layer.rows[3] = Entry(Source::Velocity, Dest::Volume, -0.2f, false);
         p.strip.layer.rows[4] = Entry(Source::Key, Dest::Env1Amp, 0.5f, false);
       },
       [](TestProduct& p, int done) {
         SoundParameters& sp = p.strip.layer.sound;
         if (done >= 1000 && done < 1400) p.setController(1, std::uint8_t(30 + done % 61));
         if (done >= 5000 && done < 5300) {
           sp.pwm = 0.4f;
           sp.touch();
         }
         if (done >= 9000 && done < 9100) p.setController(1, 3);
       },
       {}, 7001,
       [](TestProduct& p) { p.strip.layer.rows[2] = Entry(Source::Velocity, Dest::Filter1Freq, 400, false); },
       {Entry(Source::ModWheel, Dest::PulseWidth, 0.0f, false), Entry(Source::ModWheel, Dest::Filter1Freq, 0.0f, false),
        Entry(Source::ModWheel, Dest::Env1Amp, 0.0f, false)}},
      // Every row's destination moves, two rows add into the volume: against a wheel row of
      // amount 0 into the seeded tuning, which the blocks then seed before their sums.
      {"every row moving, two into the gliding volume",
       [](TestProduct& p) {
         SoundParameters& sp = p.strip.layer.sound;
         sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
         sp.filter1.cutoff = 1500;
         p.strip.detune = 7;
         p.strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Volume, 0.3f, false);
         p.strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Filter1Freq, 900, false);
         p.strip.layer.rows[2] = Entry(Source::Velocity, Dest::Volume, -0.2f, false);
       },
       [](TestProduct& p, int done) {
         if (done >= 1000 && done < 1400) p.setController(1, std::uint8_t(30 + done % 61));
         if (done >= 9000 && done < 9100) p.setController(1, 3);
       },
       {}, 0, {}, {Entry(Source::ModWheel, Dest::PitchRaw, 0.0f, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTheFullPathsBits(c, {256, 100, 32, 7, 1000});
  }
}

// A square wave's voice whose two LFOs and three sequencers each run at a rate of its own.
TestStrip& modulatorRates(TestProduct& p, KVPlug::Synth::SynthOscillator& square) {
  p.oscillator = &square;
  SoundParameters& sp = p.strip.layer.sound;
  sp.lfo[0].rate = 6.0f;
  sp.lfo[1].rate = 3.0f;
  for (std::size_t k = 0; k < 3; ++k) sp.seq[k].rate = 1.5f + float(k);
  return p.strip;
}

// Plays one note on a new voice of `strip` in host blocks of `block`, released at releaseAt.
// `before` runs before each host block with the frames done; after every `readEvery`th block
// and the last, `read` appends the phases compared.
using PhaseRead = std::function<void(Voice&, std::vector<std::uint32_t>&)>;
std::vector<std::uint32_t> notePhases(TestProduct& p, TestStrip& strip, int block,
                                      const std::function<void(Voice&, int)>& before, const PhaseRead& read,
                                      int readEvery = 1) {
  Voice v(0);
  v.allocateScratch(p);
  v.start(p, strip, strip.layer, strip.layer.region, {69, 100}, 0, 69, 1);
  std::vector<std::uint32_t> got;
  for (int done = 0, blocks = 0; done < noteFrames;) {
    before(v, done);
    if (done == releaseAt) v.release(p);
    const int n = std::min({block, noteFrames - done, done < releaseAt ? releaseAt - done : noteFrames});
    p.renderBlock(v, n);
    done += n;
    if (++blocks % readEvery == 0 || done == noteFrames) read(v, got);
  }
  return got;
}

// Both LFOs' phases and the three sequencers'.
void everyPhase(Voice& v, std::vector<std::uint32_t>& got) {
  for (std::size_t k = 0; k < 2; ++k) got.push_back(v.lfo(k).state.phase.phase);
  for (std::size_t k = 0; k < 3; ++k) got.push_back(v.sequencer(k).seq.state.phase.phase);
}

// Modulators no row reads take a slice's blocks at once while the sums repeat; their phases
// must stay those of stepping at every block (which a row from another LFO makes the voice do)
// through controller moves into their rates, whose slices sum again part way, or into their
// amplitudes alone, through which the modulators known steady stay known (and, with a row
// reading an envelope, through the live rows' slices once the wheel stands). Read after every
// host block, or after every ninth only: the blocks they take between reads count too.
TEST(VoiceRows, UnreadModulatorsKeepThePhasesOfEveryBlock) {
  struct RowsCase {
    const char* name;
    Dest lfo, seq;  // the wheel's rows into LFO1 and sequencer 2
    bool envelopeRead = false;  // ENV1 into the volume
  };
  const RowsCase cases[] = {
      {"into the rates", Dest::Lfo1Rate, Dest::Seq2Rate},
      {"into the amplitudes", Dest::Lfo1Amp, Dest::Seq2Amp},
      {"into the amplitudes, an envelope read", Dest::Lfo1Amp, Dest::Seq2Amp, true},
  };
  const auto phases = [](const RowsCase& c, int block, bool everyBlock, int readEvery) {
    TestProduct p(48000, block);
    KVPlug::Synth::SynthOscillator square{KVPlug::Synth::OscillatorType::Square};
    TestStrip& strip = modulatorRates(p, square);
    strip.layer.rows[0] = Entry(Source::ModWheel, c.lfo, 4.0f, false);
    strip.layer.rows[1] = Entry(Source::ModWheel, c.seq, -1.0f, false);
    strip.layer.rows[2] = Entry(Source::ModWheel, Dest::Volume, 0.3f, false);
    if (c.envelopeRead) {
      strip.layer.sound.env[0].time = {40.0f, 60.0f, 80.0f};
      strip.layer.sound.env[0].level = {0.0f, 1.0f, 0.3f, 0.0f};
      strip.layer.rows[4] = Entry(Source::Env1, Dest::Volume, 0.3f, false);
    }
    // Adds 0 at every block and keeps the sums from repeating.
    if (everyBlock) {
      strip.layer.rows[3] = Entry(Source::Lfo2, Dest::Seq3Amp, 0.0f, false);
      strip.layer.rows[3].alwaysActive = true;
    }
    return notePhases(
        p, strip, block,
        [&](Voice&, int done) {
          if (done >= 3000 && done < 3400) p.setController(1, std::uint8_t(40 + done % 50));
          if (done >= 9000 && done < 9100) p.setController(1, 3);
        },
        [](Voice& v, std::vector<std::uint32_t>& got) {
          got.push_back(v.lfo(0).state.phase.phase);
          for (std::size_t k = 0; k < 3; ++k) got.push_back(v.sequencer(k).seq.state.phase.phase);
        },
        readEvery);
  };
  for (const RowsCase& c : cases)
    for (const int readEvery : {1, 9})
      for (const int block : {256, 100, 32, 7}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", block " << block << ", read every " << readEvery);
        const std::vector<std::uint32_t> full = phases(c, block, true, readEvery);
        const std::vector<std::uint32_t> got = phases(c, block, false, readEvery);
        expectSamePhases(got, full, 4, "read");
      }
}

// The same through blocks that sum only the live rows: an envelope into one LFO's rate holds it
// through the sustain and moves it from the release on, the wheel into another's and a
// sequencer's holds. Against every block summing every row (a row of amount 0 from BPM/R).
TEST(VoiceRows, UnreadModulatorsKeepTheirPhasesThroughLiveSums) {
  const auto phases = [](int block, bool wholeSums) {
    TestProduct p(48000, block);
    KVPlug::Synth::SynthOscillator square{KVPlug::Synth::OscillatorType::Square};
    TestStrip& strip = modulatorRates(p, square);
    SoundParameters& sp = strip.layer.sound;
    sp.env[0].time = {40.0f, 60.0f, 80.0f};
    sp.env[0].level = {0.0f, 1.0f, 0.3f, 0.0f};
    p.setController(1, 70);
    strip.layer.rows[0] = Entry(Source::Env1, Dest::Lfo1Rate, 4.0f, false);
    strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Lfo2Rate, 2.0f, false);
    strip.layer.rows[2] = Entry(Source::ModWheel, Dest::Seq2Rate, -1.0f, false);
    strip.layer.rows[3] = Entry(Source::Env1, Dest::Volume, 0.3f, false);
    if (wholeSums) {
      strip.layer.rows[4] = Entry(Source::BPMRatio, Dest::Seq3Amp, 0.0f, false);
      strip.layer.rows[4].alwaysActive = true;
    }
    return notePhases(p, strip, block, [](Voice&, int) {}, [](Voice& v, std::vector<std::uint32_t>& got) {
      for (std::size_t k = 0; k < 2; ++k) got.push_back(v.lfo(k).state.phase.phase);
      for (std::size_t k = 0; k < 2; ++k) got.push_back(v.sequencer(k + 1).seq.state.phase.phase);
    });
  };
  for (const int block : {256, 100, 32, 7}) {
    SCOPED_TRACE(block);
    const std::vector<std::uint32_t> full = phases(block, true);
    const std::vector<std::uint32_t> got = phases(block, false);
    expectSamePhases(got, full, 4, "host block");
  }
}

// Blocks that sum every row (a controller row gliding after the wheel moves) move only the
// modulators a row adds into; the others stay steady and take those blocks at once. Their
// phases must stay those of modulators read at every block (rows of amount 0 from each),
// which step at every block.
TEST(VoiceRows, ModulatorsNoRowMovesKeepTheirPhasesThroughWholeSums) {
  const auto phases = [](int block, bool readAll) {
    TestProduct p(48000, block);
    KVPlug::Synth::SynthOscillator square{KVPlug::Synth::OscillatorType::Square};
    TestStrip& strip = modulatorRates(p, square);
    strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Volume, 0.3f, false);
    strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Lfo2Rate, 2.0f, false);
    if (readAll) {
      const Source read[] = {Source::Lfo1, Source::Lfo2, Source::Seq1, Source::Seq2, Source::Seq3};
      for (std::size_t k = 0; k < 5; ++k) {
        strip.layer.rows[2 + k] = Entry(read[k], Dest::Pitch, 0.0f, false);
        strip.layer.rows[2 + k].alwaysActive = true;
      }
    }
    return notePhases(
        p, strip, block,
        [&](Voice&, int done) {
          if (done >= 3000 && done < 3400) p.setController(1, std::uint8_t(40 + done % 50));
          if (done >= 9000 && done < 9100) p.setController(1, 3);
        },
        everyPhase);
  };
  for (const int block : {256, 100, 32, 7}) {
    SCOPED_TRACE(block);
    const std::vector<std::uint32_t> read = phases(block, true);
    const std::vector<std::uint32_t> got = phases(block, false);
    expectSamePhases(got, read, 5, "host block");
  }
}

// A note whose rows read some modulators steps those at every block; the others, steady, take
// the blocks they pass at once, kept owed from slice to slice while the same ones stay steady.
// One that joins them (its fade-in over) or leaves them (the wheel moves its rate) changes the
// set: the blocks owed must go to those owed them, no other. Against every one read at every
// block; read every third host block, so that the blocks owed between reads count too.
TEST(VoiceRows, ModulatorsOneReadLeavesTheOthersTheirOwnBlocks) {
  struct ReadCase {
    const char* name;
    Source read;  // read by a row in both renders
  };
  const ReadCase cases[] = {
      {"LFO 2 read", Source::Lfo2},
      {"sequencer 1 read", Source::Seq1},
  };
  const auto phases = [](const ReadCase& c, int block, bool readAll) {
    TestProduct p(48000, block);
    KVPlug::Synth::SynthOscillator square{KVPlug::Synth::OscillatorType::Square};
    TestStrip& strip = modulatorRates(p, square);
    strip.layer.sound.lfo[0].fadeIn = 30.0f;  // steady from 1,440 frames on
    strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Lfo1Rate, 3.0f, false);
    strip.layer.rows[1] = Entry(c.read, Dest::Pitch, 0.0f, false);
    strip.layer.rows[1].alwaysActive = true;
    if (readAll) {
      const Source read[] = {Source::Lfo1, Source::Lfo2, Source::Seq1, Source::Seq2, Source::Seq3};
      for (std::size_t k = 0; k < 5; ++k) {
        strip.layer.rows[2 + k] = Entry(read[k], Dest::Pitch, 0.0f, false);
        strip.layer.rows[2 + k].alwaysActive = true;
      }
    }
    return notePhases(
        p, strip, block,
        [&](Voice&, int done) {
          if (done >= 4000 && done < 4400) p.setController(1, std::uint8_t(40 + done % 50));
        },
        everyPhase, 3);
  };
  for (const ReadCase& c : cases)
    for (const int block : {64, 100, 7}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", block " << block);
      const std::vector<std::uint32_t> read = phases(c, block, true);
      const std::vector<std::uint32_t> got = phases(c, block, false);
      expectSamePhases(got, read, 5, "read");
    }
}

// Slices whose sums stand and whose rows but the amplitude's hold settled values step the
// amplitude envelope alone, or in a held sustain only end their last block; slices whose rows
// read a moving envelope sum those rows alone. The modulators no row reads still take every
// block they pass, as those read at every block do.
TEST(VoiceRows, ModulatorsKeepTheirPhasesThroughSlicesOfTheAmplitudeAlone) {
  struct AegCase {
    const char* name;
    std::array<float, 4> time;
    std::array<float, 5> level;
    bool envelopeRead = false;  // ENV1 into the cutoff
  };
  const AegCase cases[] = {
      {"a held sustain", {3.0f, 20.0f, 100.0f, 40.0f}, {0.0f, 1.0f, 0.6f, 0.4f, 0.0f}},
      {"a decay that lasts to the release", {3.0f, 20.0f, 900.0f, 40.0f}, {0.0f, 1.0f, 0.6f, 0.0f, 0.0f}},
      {"a held sustain, ENV1 read", {3.0f, 20.0f, 100.0f, 40.0f}, {0.0f, 1.0f, 0.6f, 0.4f, 0.0f}, true},
  };
  const auto phases = [](const AegCase& c, int block, bool readAll) {
    TestProduct p(48000, block);
    KVPlug::Synth::SynthOscillator square{KVPlug::Synth::OscillatorType::Square};
    TestStrip& strip = modulatorRates(p, square);
    strip.layer.sound.aeg.time = c.time;
    strip.layer.sound.aeg.level = c.level;
    if (c.envelopeRead) {
      strip.layer.sound.env[0].time = {40.0f, 60.0f, 80.0f};
      strip.layer.sound.env[0].level = {0.0f, 1.0f, 0.3f, 0.0f};
      strip.layer.rows[5] = Entry(Source::Env1, Dest::Filter1Freq, 0.5f, false);
    }
    if (readAll) {
      const Source read[] = {Source::Lfo1, Source::Lfo2, Source::Seq1, Source::Seq2, Source::Seq3};
      for (std::size_t k = 0; k < 5; ++k) {
        strip.layer.rows[k] = Entry(read[k], Dest::Pitch, 0.0f, false);
        strip.layer.rows[k].alwaysActive = true;
      }
    }
    return notePhases(p, strip, block, [](Voice&, int) {}, everyPhase, 3);
  };
  for (const AegCase& c : cases)
    for (const int block : {64, 100, 7}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", block " << block);
      const std::vector<std::uint32_t> read = phases(c, block, true);
      const std::vector<std::uint32_t> got = phases(c, block, false);
      expectSamePhases(got, read, 5, "read");
    }
}

// The modulators a slice takes as steady are kept from the slice before while none of their
// runs starts or ends: sound edits between slices change their rates (and end their runs), a
// controller moves one's rate, and a second note retriggers them. Against every block summing
// every row.
TEST(VoiceRows, UnreadModulatorsFollowEditsBetweenSlices) {
  // Read modulators run no steady runs: with the LFOs or the sequencers read, the runs of the
  // others alone tell their ends.
  enum Read { None, Lfos, Sequencers };
  const auto phases = [](int block, Read read, bool wholeSums) {
    TestProduct p(48000, block);
    KVPlug::Synth::SynthOscillator square{KVPlug::Synth::OscillatorType::Square};
    TestStrip& strip = modulatorRates(p, square);
    SoundParameters& sp = strip.layer.sound;
    strip.layer.rows[0] = Entry(Source::ModWheel, Dest::Lfo2Rate, 2.0f, false);
    strip.layer.rows[1] = Entry(Source::ModWheel, Dest::Volume, 0.3f, false);
    std::vector<Entry> reads;
    if (read == Lfos) reads = {Entry(Source::Lfo1, Dest::Pan, 0.0f, false), Entry(Source::Lfo2, Dest::Pan, 0.0f, false)};
    if (read == Sequencers)
      for (const Source q : {Source::Seq1, Source::Seq2, Source::Seq3}) reads.push_back(Entry(q, Dest::Pan, 0.0f, false));
    if (wholeSums) {
      reads.push_back(Entry(Source::BPMRatio, Dest::Seq3Amp, 0.0f, false));
    }
    addRows(strip.layer.rows, reads);
    int edits = 0;
    const std::vector<std::uint32_t> got = notePhases(
        p, strip, block,
        [&](Voice& v, int done) {
          // Each edit once, at the first host block from its frame on.
          const auto at = [&](int frame) { return done >= frame && done < frame + block; };
          // One modulator's rate at a time: another's run ending would hide that of the edited one.
          const auto edit = [&](float& rate, float to) {
            rate = to;
            sp.touch();
            ++edits;
          };
          if (at(2500)) edit(sp.lfo[0].rate, 9.5f);
          if (at(3300)) edit(sp.seq[1].rate, 0.75f);
          if (at(4200)) p.setController(1, 90);
          if (at(6100)) edit(sp.lfo[1].rate, 1.25f);
          if (at(7100)) edit(sp.seq[0].rate, 4.0f);
          if (at(8000)) v.start(p, strip, strip.layer, strip.layer.region, {64, 90}, 0, 64, 2);
        },
        everyPhase);
    EXPECT_EQ(edits, 4);
    return got;
  };
  for (const Read read : {None, Lfos, Sequencers})
    for (const int block : {32, 64, 100, 7}) {
      SCOPED_TRACE(::testing::Message() << "reads " << int(read) << ", block " << block);
      const std::vector<std::uint32_t> full = phases(block, read, true);
      const std::vector<std::uint32_t> got = phases(block, read, false);
      expectSamePhases(got, full, 5, "host block");
    }
}

} // namespace
} // namespace OMEngine
