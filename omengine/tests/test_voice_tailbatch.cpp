// The one-pass tails of several voices run side by side in a thread's batch: every bus sample
// must come out as the voices' single passes, run one by one in the same order, leave it. Each
// case renders the same voices twice, once outside a batch (each tail at once) and once inside
// one, over host blocks off the 32-frame grid and notes begun at different blocks, so that the
// voices' control-block grids differ.
#include "support/ramwave.h"
#include "support/testproduct.h"

#include <kvplug/synth/ramosc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace OMEngine {
namespace {

using Testing::TestProduct;
using Testing::TestLayer;
using Testing::TestStrip;
using Poles = KVPlug::Filters::Biquad::Poles;

struct RamWave : Testing::RamWave {
  explicit RamWave(int channels, std::uint32_t frames = 100000) : Testing::RamWave(Mode::None, channels, frames) {}
};

// One voice: its own sound, a lone settled low-pass unless `staged`.
struct Tone {
  Poles poles = Poles::dB12;
  KVPlug::Filters::Biquad::Type type = KVPlug::Filters::Biquad::Type::LowPass;
  std::int32_t cutoff = 2500;
  float resonance = 0.3f;
  bool wave = false;       // the case's RAM wave (one or two channels), else the sine (two alike)
  // A stereo RAM wave whose channels differ, beside the case's wave: with a mono one, the voices
  // of a batch mix one and two channels, and a voice's lanes or channels taken for another's
  // show in the bus.
  bool stereoWave = false;
  bool faders = false;     // the sound's pan and its strip's pan and fader off unity
  float group = 1.0f;      // the sound's fader
  std::int32_t output = 0;  // its output bus
  float drive = 0.0f;
  int key = 60;
  int startBlock = 0;      // the host block it starts at
  int startFrame = 0;      // the frame of that block its first slice begins at
  bool staged = false;     // a second filter: the staged stages, not the one pass
  // Without `faders`: the sound's pan, its strip's pan and fader (0, 0, 1 leave them at unity).
  float pan = 0.0f, stripPan = 0.0f, stripVolume = 1.0f;
  float decayTo = -1.0f;   // the envelope's level after decay 1 and its sustain, or the default
  bool silent = false;     // an envelope at 0 throughout
  int levelBlock = -1;     // the host block its source's level turns to `level` at
  float level = 1.0f;
  float balance = 0.0f;    // the filter's balance: off 0, the dry input kept beside the filter
  int balanceBlock = -1;   // the host block its balance turns to `balanceTo` at
  int fadeBlock = -1;      // the host block it starts fading out at, over 3000 frames
  int rateBlock = -1;      // the host block the host's rate turns to 22050 at
  float balanceTo = 0.0f;
  bool silentSend = false;  // a send at level 0 to an FX bus: the staged stages, the same samples
  bool swept = false;      // its cutoff follows the amplitude envelope: settled only in its sustain
  // Cents of a modulation envelope row on the cutoff, the envelope falling from 1 to 0 over
  // `sweepMs` (a SoundFont zone's sweep), and a resonance row on the envelope too.
  float sweep = 0.0f;
  float sweepMs = 300.0f;
  float sweepResonance = 0.0f;
  float sweepSustain = 0.0f;  // the envelope's sustain level, where the sweep ends
  // Rows on the group fader: by key (a row that stands through the note) and on the
  // modulation envelope (one that moves from block to block); either sets the fader gliding.
  float groupByKey = 0.0f;
  float groupSweep = 0.0f;
  // An edit of its sound, layer or strip from the editor at the start of a host block.
  int editBlock = -1;
  std::function<void(TestStrip&, TestLayer&)> edit{};
  // What undoes it, at the host block after it (or at undoBlock).
  std::function<void(TestStrip&, TestLayer&)> undo{};
  int undoBlock = -1;
  // Cents of a square LFO's row on the cutoff, its value flipping every 40 host blocks of 64.
  float squareCutoff = 0.0f;
  // Rows from the mod wheel (at 0 from the start) on the group fader, the cutoff and the
  // resonance, and the host block the wheel moves to `wheel` at.
  float wheelGroup = 0.0f, wheelCutoff = 0.0f, wheelResonance = 0.0f;
  int wheelBlock = -1;
  std::uint8_t wheel = 0;
  // A row from the key on the cutoff, and the host block a mono layer's note goes on at
  // `legatoKey` (the voice's filters and faders go on with it).
  float keyCutoff = 0.0f;
  int legatoBlock = -1;
  int legatoKey = 0;
  // Cents of a row from the key on the pitch: a pitch the layer's key scaling scales.
  float keyPitch = 0.0f;
  // Its region's crossfade from the start: half the gain below this key (-1 none).
  int fadeBelow = -1;
  // Its strip and layer name no mute field and sound word: the voice asks them at every slice.
  bool asked = false;
  // The host block its voice plays a note of the next tone's layer and strip at.
  int nextLayerBlock = -1;
  // The host block its voice, released, plays its note again (its filters reset).
  int againBlock = -1;
  // Its edit told as a parameter's change (the plug-in's flag, over the edit's block) instead
  // of by the editor's count.
  bool byParameter = false;
};

// The voices' bus samples over `blocks` host blocks, every voice rendered in table order each
// block, inside a batch or not; the voice at `split` renders its blocks in two parts. With
// `firstLargest`, the voices are prepared for host blocks that long first, then again for
// `block` (their rows kept, laid out anew).
std::vector<std::uint32_t> render(const std::vector<Tone>& tones, int waveChannels, int block, int blocks,
                                  bool batched, std::size_t split = ~std::size_t(0), bool negativeZeros = false,
                                  int firstLargest = 0) {
  RamWave ram(waveChannels), stereo(2);
  // Its right channel an octave over the left and a third of a turn on.
  for (std::uint32_t f = 0; f < stereo.info.frames; ++f)
    stereo.data.channel(1)[f] = 0.4f * float(std::sin(0.115 * f + 2.1)) + 0.1f * float(std::sin(0.0031 * f));
  // A stretch of -0 samples: the lanes must turn them to +0 as the single pass does.
  if (negativeZeros) {
    for (int c = 0; c < waveChannels; ++c) std::fill_n(ram.data.channel(c) + 1000, 3000, -0.0f);
    for (int c = 0; c < 2; ++c) std::fill_n(stereo.data.channel(c) + 1000, 3000, -0.0f);
  }
  KVPlug::Synth::SingleWaveRamSampleOscillator osc(&ram.info, &ram.data, KVPlug::Wave::Range{0, ram.info.frames},
                                                   ~std::size_t(0));
  KVPlug::Synth::SingleWaveRamSampleOscillator stereoOsc(&stereo.info, &stereo.data,
                                                         KVPlug::Wave::Range{0, stereo.info.frames}, ~std::size_t(0));
  TestProduct p(48000, std::max(block, firstLargest), 8, 2);
  // Each wave's tones share a strip, each on a layer of its own; the others each have a strip.
  TestStrip& waveStrip = p.addStrip(Midi::Channel(0), 0);
  p.oscillator = &osc;
  p.oscillatorStrip = &waveStrip;
  TestStrip* stereoStrip = nullptr;
  std::vector<TestStrip*> strips;
  std::vector<TestLayer*> layers;
  std::vector<std::unique_ptr<Voice>> voices;
  bool firstWaveTone = true, firstStereoTone = true;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const Tone& t = tones[i];
    if (t.stereoWave && !stereoStrip) {
      stereoStrip = &p.addStrip(Midi::Channel(0), 0);
      p.otherOscillator = &stereoOsc;
      p.otherOscillatorStrip = stereoStrip;
    }
    TestStrip& s = t.stereoWave ? *stereoStrip : t.wave ? waveStrip : p.addStrip(Midi::Channel(0), t.output);
    bool& first = t.stereoWave ? firstStereoTone : firstWaveTone;
    TestLayer& layer = !t.wave && !t.stereoWave ? s.layer : first ? s.layer : s.addLayer();
    if (t.wave || t.stereoWave) first = false;
    strips.push_back(&s);
    layers.push_back(&layer);
    layer.output = t.output;
    s.quality = Quality::Normal;
    SoundParameters& sp = layer.sound;
    sp.filter1.type = t.type;
    sp.filter1.slope = t.poles;
    sp.filter1.cutoff = t.cutoff;
    sp.filter1.resonance = t.resonance;
    sp.filter1.drive = t.drive;
    if (t.staged) sp.filter2.type = KVPlug::Filters::SvfLTP::Type::LowPass;
    if (t.faders) {
      sp.pan = -0.2f + 0.1f * float(i);
      s.pan = 0.5f;
      s.volume = 0.8f;
    } else {
      sp.pan = t.pan;
      if (t.stripPan != 0.0f) s.pan = t.stripPan;
      if (t.stripVolume != 1.0f) s.volume = t.stripVolume;
    }
    if (t.decayTo >= 0.0f)
      sp.aeg.level[SoundParameters::Aeg::Level2] = sp.aeg.level[SoundParameters::Aeg::Sustain] = t.decayTo;
    if (t.silent) std::fill(sp.aeg.level.begin(), sp.aeg.level.end(), 0.0f);
    sp.filterBalance = t.balance;
    if (t.swept)
      layer.rows[0] = Modulation::Entry(Modulation::Source::AEG, Modulation::Dest::Filter1Freq, 2400.0f, false);
    if (t.sweep != 0.0f) {
      sp.env[0].level = {0.0f, 1.0f, t.sweepSustain, 0.0f};
      sp.env[0].time = {2.0f, t.sweepMs, 50.0f};
      layer.rows[1] = Modulation::Entry(Modulation::Source::Env1, Modulation::Dest::Filter1Freq, t.sweep, false);
    }
    if (t.sweepResonance != 0.0f)
      layer.rows[2] = Modulation::Entry(Modulation::Source::Env1, Modulation::Dest::Filter1Res, t.sweepResonance, false);
    if (t.groupSweep != 0.0f) {
      sp.env[0].level = {0.0f, 1.0f, 0.0f, 0.0f};
      sp.env[0].time = {2.0f, t.sweepMs, 50.0f};
      layer.rows[3] = Modulation::Entry(Modulation::Source::Env1, Modulation::Dest::Volume, t.groupSweep, false);
    }
    if (t.groupByKey != 0.0f)
      layer.rows[4] = Modulation::Entry(Modulation::Source::Key, Modulation::Dest::Volume, t.groupByKey, false);
    if (t.wheelGroup != 0.0f)
      layer.rows[5] = Modulation::Entry(Modulation::Source::ModWheel, Modulation::Dest::Volume, t.wheelGroup, false);
    if (t.wheelCutoff != 0.0f)
      layer.rows[6] = Modulation::Entry(Modulation::Source::ModWheel, Modulation::Dest::Filter1Freq, t.wheelCutoff, false);
    if (t.wheelResonance != 0.0f)
      layer.rows[7] =
          Modulation::Entry(Modulation::Source::ModWheel, Modulation::Dest::Filter1Res, t.wheelResonance, false);
    if (t.keyCutoff != 0.0f)
      layer.rows[8] = Modulation::Entry(Modulation::Source::Key, Modulation::Dest::Filter1Freq, t.keyCutoff, false);
    if (t.squareCutoff != 0.0f) {
      sp.lfo[0].type = KVPlug::Modulation::LFO::Type::Square;
      sp.lfo[0].rate = 48000.0f / (2 * 40 * 64);
      layer.rows[10] =
          Modulation::Entry(Modulation::Source::Lfo1, Modulation::Dest::Filter1Freq, t.squareCutoff, false);
    }
    if (t.keyPitch != 0.0f)
      layer.rows[9] = Modulation::Entry(Modulation::Source::Key, Modulation::Dest::Pitch, t.keyPitch, false);
    if (t.legatoBlock >= 0) {
      layer.polyMode = Layer::PolyMode::Mono;
      p.continues = true;
    }
    if (t.silentSend) sp.sends[0] = {.dest = 2, .level = 0.0f};
    if (t.fadeBelow >= 0) layer.region.setFade(t.fadeBelow, 0.5f);
    if (t.asked) {
      s.field = false;
      layer.word = false;
    }
    sp.volume = t.group;
    sp.aeg.time[SoundParameters::Aeg::Attack] = 20.0f + 7.0f * float(i);
    sp.aeg.time[SoundParameters::Aeg::Release] = 300;
    voices.push_back(std::make_unique<Voice>(std::int64_t(i)));
    voices.back()->allocateScratch(p);
  }
  if (firstLargest > 0) {
    p.setMaxBlockSize(block);
    for (auto& v : voices) v->allocateScratch(p);
  }

  std::vector<std::uint32_t> out;
  for (int b = 0; b < blocks; ++b) {
    p.clearBuses(block);
    for (std::size_t i = 0; i < tones.size(); ++i) {
      const Tone& t = tones[i];
      if (b == t.startBlock)
        voices[i]->start(p, *strips[i], *layers[i], layers[i]->region, {std::int8_t(t.key), 100}, 0,
                         std::uint8_t(t.key), i + 1);
      if (b == t.levelBlock) layers[i]->region.src.level[0] = t.level;
      if (b == t.balanceBlock) layers[i]->sound.filterBalance = t.balanceTo;
      if (b == t.fadeBlock) voices[i]->startFade(p.context, 3000);
      // The plug-in's own voices make their scratch again for the new rate: these, as it does.
      if (b == t.rateBlock) {
        p.setSampleRate(22050);
        for (auto& v : voices) v->allocateScratch(p);
      }
      if (b == t.editBlock) t.edit(*strips[i], *layers[i]);
      const int undoAt = t.undoBlock >= 0 ? t.undoBlock : t.editBlock + 1;
      if (b == undoAt && t.undo) t.undo(*strips[i], *layers[i]);
      // Made without the mutex, as the edits above are: told as the model's editor would.
      if (t.byParameter && b == t.editBlock) p.parametersChanged = true;
      else if (b == t.levelBlock || b == t.editBlock || (b == undoAt && t.undo)) p.modelEdited();
      if (b == t.wheelBlock) p.setController(1, t.wheel);
      if (b == t.nextLayerBlock)
        voices[i]->start(p, *strips[i + 1], *layers[i + 1], layers[i + 1]->region, {std::int8_t(t.key), 100}, 0,
                         std::uint8_t(t.key), 2 * tones.size() + i + 1);
      // Its scratch stands: started as the plug-in starts a note on the audio thread.
      if (b == t.againBlock)
        voices[i]->startPrepared(p, *strips[i], *layers[i], layers[i]->region, {std::int8_t(t.key), 100}, 0,
                                 std::uint8_t(t.key), 3 * tones.size() + i + 1);
      if (b == t.legatoBlock)
        voices[i]->start(p, *strips[i], *layers[i], layers[i]->region, {std::int8_t(t.legatoKey), 100}, 0,
                         std::uint8_t(t.legatoKey), tones.size() + i + 1);
      if (b == blocks * 2 / 3) voices[i]->release(p);
    }
    {
      KVLib::Async::Scheduler::Scope scope(p.scheduler());
      std::optional<Voice::TailBatch> batch;
      if (batched) batch.emplace();
      for (std::size_t i = 0; i < voices.size(); ++i) {
        if (b < tones[i].startBlock) continue;
        if (i == split) {
          voices[i]->render(p, 0, block / 3).get();
          voices[i]->render(p, block / 3, block - block / 3).get();
        } else if (b == tones[i].startBlock && tones[i].startFrame > 0) {
          voices[i]->render(p, tones[i].startFrame, block - tones[i].startFrame).get();
        } else {
          voices[i]->render(p, 0, block).get();
        }
      }
    }
    // Cleared at the block's end, as the plug-in clears it.
    p.parametersChanged = false;
    for (std::size_t c = 0; c < 4; ++c) {
      const float* o = p.out(c).data();
      for (int i = 0; i < block; ++i) {
        std::uint32_t u;
        std::memcpy(&u, &o[i], 4);
        out.push_back(u);
      }
    }
  }
  return out;
}

// Where two renders first differ, -1 if nowhere.
long firstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return long(i);
  return -1;
}

// The voices' bus samples, their tails batched and alone, equal those of the same voices on the
// staged stages (a send at level 0 keeps a voice off the one pass, its samples the same).
void expectAsStaged(const std::vector<Tone>& tones, int waveChannels, int block, int blocks,
                    std::size_t split = ~std::size_t(0)) {
  std::vector<Tone> staged = tones;
  for (Tone& t : staged) t.silentSend = true;
  const auto want = render(staged, waveChannels, block, blocks, false, split);
  for (const bool batched : {false, true})
    EXPECT_EQ(firstDifference(render(tones, waveChannels, block, blocks, batched, split), want), -1)
        << (batched ? "batched" : "alone");
}

// What change() does to tones[1] at host block `at` (blocks of 64) is first heard in that
// block, whether that voice's tail runs in the lanes beside the others or alone.
void expectHeardFrom(const std::vector<Tone>& tones, int at, const std::function<void(Tone&)>& change) {
  constexpr int block = 64;
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batched" : "alone");
    std::vector<Tone> changed = tones;
    change(changed[1]);
    const long d = firstDifference(render(tones, 1, block, 40, batched), render(changed, 1, block, 40, batched));
    // Four bus channels of each host block.
    EXPECT_GE(d, long(at * 4 * block));
    EXPECT_LT(d, long((at + 1) * 4 * block));
  }
}

TEST(VoiceTailBatch, SumsAsTheVoicesOneByOne) {
  const Tone sine{}, steep{.poles = Poles::dB24, .cutoff = 900, .resonance = 0.6f, .key = 64};
  const Tone wave{.cutoff = 4000, .wave = true, .faders = true, .key = 57, .startBlock = 1};
  const Tone wave2{.poles = Poles::dB24, .cutoff = 1300, .wave = true, .group = 0.7f, .key = 50, .startBlock = 3};
  const Tone wave3{.cutoff = 600, .wave = true, .key = 45, .startBlock = 2};
  const Tone panned{.cutoff = 1800, .faders = true, .group = 0.6f, .key = 67, .startBlock = 2};
  const Tone low{.cutoff = 300, .resonance = 0.1f, .key = 48, .startBlock = 3};
  const Tone other{.cutoff = 1200, .output = 1, .key = 72, .startBlock = 1};
  const Tone driven{.cutoff = 1500, .drive = 0.5f, .key = 62, .startBlock = 2};
  const Tone steep2{.poles = Poles::dB24, .cutoff = 3000, .faders = true, .key = 55, .startBlock = 4};
  const Tone otherWave{.cutoff = 2500, .wave = true, .output = 1, .key = 60, .startBlock = 2};
  const Tone st{.cutoff = 3200, .stereoWave = true, .key = 62, .startBlock = 1};
  const Tone st2{.cutoff = 1700, .stereoWave = true, .faders = true, .key = 53, .startBlock = 2};
  const Tone steepSt{.poles = Poles::dB24, .cutoff = 2100, .stereoWave = true, .key = 58, .startBlock = 1};
  const Tone steepWave{.poles = Poles::dB24, .cutoff = 2600, .wave = true, .key = 65, .startBlock = 2};
  const Tone late{.cutoff = 2200, .wave = true, .key = 52, .startBlock = 2, .startFrame = 37};
  const Tone steepLate{.poles = Poles::dB24, .cutoff = 1900, .key = 69, .startBlock = 3, .startFrame = 21};
  // Slopes edited mid-note: from the next slice on, the voice shares no batch of its old slope.
  Tone steepened = wave3, flattened = steepWave;
  for (Tone* t : {&steepened, &flattened}) {
    t->editBlock = 20;
    t->edit = [poles = t->poles == Poles::dB24 ? Poles::dB12 : Poles::dB24](TestStrip&, TestLayer& l) {
      l.sound.filter1.slope = poles;
      l.sound.touch();
    };
  }
  struct Case {
    const char* name;
    std::vector<Tone> tones;
    int waveChannels;
    int block;
    int firstLargest = 0;
  } cases[] = {
      {"two sines", {sine, panned}, 2, 100},
      {"stereo wave with sines, faders and group", {sine, wave, panned}, 2, 100},
      {"mono wave with sines", {sine, wave, panned}, 1, 100},
      {"mono waves only", {wave, wave3}, 1, 77},
      {"four", {sine, wave, panned, low}, 2, 77},
      {"five: a full batch and one more", {wave, sine, wave3, low, other}, 1, 100},
      {"12 and 24 dB in turn", {sine, steep, panned, steep2, wave2}, 2, 100},
      {"24 dB mono and stereo", {steep, wave2, steep2}, 1, 64},
      // A note begun inside a block plays its first slice over other frames than the voices
      // around it: the batch it begins may take none of theirs.
      {"a voice begun inside the block between two", {wave, late, wave3, wave}, 1, 100},
      {"24 dB begun inside the block between 12 dB voices", {sine, panned, steepLate, low, sine}, 2, 64},
      {"another bus", {sine, other, wave}, 2, 128},
      {"a shaping filter between", {sine, driven, wave, low}, 1, 100},
      {"a slope edited to 24 dB between 12 dB voices", {wave, steepened, wave3, low}, 1, 100},
      {"a slope edited to 12 dB before 24 dB voices", {flattened, wave2, steepWave}, 1, 64},
      // More than four mono voices take a lane each; a stereo one behind four of them does not.
      {"nine mono waves", {wave, wave3, wave, wave3, wave, wave3, wave, wave3, wave}, 1, 100},
      {"mono waves, then a stereo voice", {wave, wave3, wave, wave3, wave, sine, wave3}, 1, 77},
      {"mono waves into another bus and a stereo voice between", {wave, wave3, otherWave, wave, wave3, sine}, 1, 64},
      // A stereo wave whose channels differ, queued with mono waves in each order.
      {"a stereo wave behind a mono one", {wave, st}, 1, 100},
      {"a stereo wave behind two mono ones", {wave, wave3, st}, 1, 77},
      {"a stereo wave behind three mono ones", {wave, wave3, wave, st}, 1, 100},
      {"a stereo wave behind four mono ones", {wave, wave3, wave, wave3, st}, 1, 100},
      {"two stereo waves behind four mono ones", {wave, wave3, wave, wave3, st, st2, wave}, 1, 64},
      {"mono waves behind a stereo one", {st, wave, wave3, wave, wave3, wave, wave3}, 1, 77},
      {"eleven, stereo waves between", {wave, wave3, wave, st, wave3, wave, wave3, wave, wave3, st2, wave}, 1, 100},
      {"24 dB, a stereo wave behind four mono ones", {steepWave, wave2, steepWave, wave2, steepSt, wave2}, 1, 77},
      // Settled 24 dB sections a lane each: both sections' state in and out of the lanes.
      {"six 24 dB mono waves", {steepWave, wave2, steepWave, wave2, steepWave, wave2}, 1, 100},
      // More control blocks than the lanes take (eight voices' entries would not fit): the
      // batch's voices run one by one.
      // Slices longer than the lanes' chunk: the state carried from chunk to chunk, the rows
      // and buses taken from each chunk's first frame.
      {"host blocks of two chunks", {sine, wave, panned, low, steep}, 2, 1000},
      {"mono waves, host blocks of two chunks", {wave, wave3, wave2, steepWave, wave, late}, 1, 700},
      {"host blocks past the lanes' blocks", {sine, wave, panned, low}, 2, 1100},
      {"eight mono waves, host blocks past the lanes' blocks", {wave, wave3, wave, wave3, wave, wave3, wave, wave3}, 1,
       1100},
      // Voices prepared for longer host blocks, then for shorter ones: the lanes find each
      // voice's rows where the shorter blocks' layout puts them.
      {"mono and stereo voices prepared again for shorter host blocks",
       {wave, wave3, wave, wave3, wave, sine, wave3},
       1,
       64,
       512},
  };
  for (const Case& c : cases) {
    const auto alone = render(c.tones, c.waveChannels, c.block, 40, false, ~std::size_t(0), false, c.firstLargest);
    const auto batched = render(c.tones, c.waveChannels, c.block, 40, true, ~std::size_t(0), false, c.firstLargest);
    EXPECT_EQ(firstDifference(alone, batched), -1) << c.name;
  }
}

// The lanes leave out a gain that is 1 in all of them, keep each voice's ramp and input gain in
// the lanes from block to block, and enter the voices' blocks in the order of the frames: each
// case sets the gains off unity one kind at a time, and the voices' grids apart, alike or
// inside a block shorter than one control block.
TEST(VoiceTailBatch, GainsGridsAndRampsAsTheSinglePass) {
  const Tone unity{}, group{.cutoff = 1400, .group = 0.5f, .key = 64, .startBlock = 1};
  const Tone left{.cutoff = 900, .wave = true, .key = 55, .startBlock = 2, .pan = -0.6f};
  const Tone strip{.cutoff = 3100, .key = 59, .startBlock = 3, .stripVolume = 0.7f};
  const Tone stripPan{.cutoff = 2100, .wave = true, .key = 52, .startBlock = 1, .stripPan = -0.4f};
  const Tone steep{.poles = Poles::dB24, .cutoff = 1700, .group = 0.8f, .key = 62, .startBlock = 2, .pan = 0.3f};
  const Tone steep2{.poles = Poles::dB24, .cutoff = 600, .wave = true, .key = 47, .startBlock = 1};
  const Tone held{.cutoff = 2600, .key = 66, .startBlock = 2};
  const Tone decaying{.cutoff = 1100, .group = 0.9f, .key = 58, .startBlock = 1, .decayTo = 0.3f};
  const Tone silent{.cutoff = 1900, .wave = true, .key = 50, .silent = true};
  const Tone monoGroup{.cutoff = 1400, .wave = true, .group = 0.5f, .key = 61, .startBlock = 3, .stripVolume = 0.7f};
  const Tone stPan{.cutoff = 2300, .stereoWave = true, .key = 57, .startBlock = 2, .pan = 0.4f};
  const Tone stGroup{.cutoff = 1600, .stereoWave = true, .group = 0.8f, .key = 63, .startBlock = 1, .stripPan = 0.3f};
  const Tone monoFader{.cutoff = 2700, .wave = true, .group = 0.7f, .key = 56, .startBlock = 1};
  const Tone monoOther{.cutoff = 2000, .wave = true, .group = 0.6f, .output = 1, .key = 59, .startBlock = 2,
                       .stripVolume = 0.8f};
  const Tone lateThird{.cutoff = 2400, .key = 54, .startBlock = 2, .startFrame = 66};
  struct Case {
    const char* name;
    std::vector<Tone> tones;
    int waveChannels;
    int block;
    std::size_t split = ~std::size_t(0);
    bool negativeZeros = false;
  } cases[] = {
      {"every gain at unity", {unity, unity, unity}, 2, 100},
      {"one voice's group fader", {unity, group, unity, unity}, 2, 100},
      {"a pan in one lane pair", {unity, left, unity}, 1, 77},
      {"the strip fader alone", {strip, unity, unity}, 2, 100},
      {"the strip pan alone", {unity, stripPan}, 2, 64},
      {"all four kinds", {group, left, strip, stripPan}, 1, 100},
      {"24 dB with group and pan", {steep, steep2, steep}, 2, 77},
      {"grids alike", {unity, group, held, strip}, 2, 96},
      {"blocks shorter than a control block", {left, group, strip, held}, 2, 20},
      {"a block of 33", {held, left, unity, group}, 1, 33},
      {"a voice's block in two parts", {group, left, decaying, strip}, 2, 100, 2},
      // The same frames at another offset: a batch takes only the frames its voices share.
      {"a voice begun two thirds into its block, then one's first third", {lateThird, group, unity}, 2, 99, 1},
      {"settled ramps beside ramps that step in every block", {held, decaying, held, decaying}, 2, 100},
      {"ramps that step in the first and third lane pairs", {decaying, held, decaying, held}, 2, 77},
      {"a silent envelope over -0 samples", {silent, silent, held}, 1, 100, ~std::size_t(0), true},
      {"-0 samples through stereo lanes", {left, stripPan, group}, 2, 77, ~std::size_t(0), true},
      {"mono lanes with each kind of gain", {left, stripPan, monoGroup, left, silent, stripPan, monoGroup}, 1, 100},
      {"mono lanes, blocks shorter than a control block", {left, monoGroup, stripPan, left, monoGroup}, 1, 20},
      {"mono lanes over -0 samples", {silent, left, silent, stripPan, silent}, 1, 77, ~std::size_t(0), true},
      // No pan in any mono lane: its frames leave it once for both channels.
      {"mono lanes, faders alone", {monoGroup, monoFader, monoGroup, monoFader, monoGroup, monoFader}, 1, 77},
      {"mono lanes, faders alone, into two buses", {monoGroup, monoOther, monoFader, monoOther, monoGroup}, 1, 100},
      {"a stereo voice behind four mono ones, its block in two parts",
       {left, stripPan, left, monoGroup, unity, stripPan}, 1, 100, 4},
      // A stereo wave whose channels differ, its pan and gains its own, queued with mono waves.
      {"a panned stereo wave behind a mono one", {left, stPan}, 1, 100},
      {"a panned stereo wave behind two mono ones", {left, stripPan, stPan}, 1, 77},
      {"a panned stereo wave behind three mono ones", {left, stripPan, monoGroup, stPan}, 1, 100},
      {"a panned stereo wave behind four mono ones", {left, stripPan, monoGroup, left, stPan}, 1, 100},
      {"mono lanes behind a stereo wave", {stGroup, left, stripPan, monoGroup, left, silent}, 1, 100},
      {"ten, stereo between", {left, stripPan, stGroup, monoGroup, left, stripPan, monoGroup, stPan, left, silent}, 1, 77},
      {"a stereo wave behind four mono, a block of 33", {left, monoGroup, stripPan, left, stPan, monoGroup}, 1, 33},
      {"a stereo wave behind four mono, its block in two parts", {left, stripPan, left, monoGroup, stGroup}, 1, 100, 4},
      {"-0 samples, a stereo wave behind four mono", {silent, left, silent, stripPan, stPan, silent}, 1, 77,
       ~std::size_t(0), true},
  };
  for (const Case& c : cases) {
    const auto alone = render(c.tones, c.waveChannels, c.block, 48, false, c.split, c.negativeZeros);
    const auto batched = render(c.tones, c.waveChannels, c.block, 48, true, c.split, c.negativeZeros);
    EXPECT_EQ(firstDifference(alone, batched), -1) << c.name;
  }
}

// Voices whose ramps have settled on their sustain leave their lanes as they are at each block
// they enter; the lanes go on over those entries, and stop again where a voice's ramp or input
// gain moves: as it releases, as its level glides to a new one under a settled envelope.
TEST(VoiceTailBatch, SettledRampsAsTheSinglePass) {
  const Tone full{.cutoff = 2200, .key = 60, .decayTo = 1.0f};
  const Tone half{.cutoff = 1500, .group = 0.8f, .key = 64, .startBlock = 1, .decayTo = 0.5f};
  const Tone wave{.cutoff = 2800, .wave = true, .key = 55, .startBlock = 2, .pan = 0.4f, .decayTo = 0.5f};
  const Tone wave2{.poles = Poles::dB24, .cutoff = 900, .wave = true, .key = 48, .startBlock = 3, .decayTo = 1.0f};
  const Tone decaying{.cutoff = 1100, .group = 0.9f, .key = 58, .startBlock = 1, .decayTo = 0.3f};
  Tone louder = wave, softer = wave2;
  louder.levelBlock = 150;
  louder.level = 1.5f;
  softer.levelBlock = 170;
  softer.level = 0.6f;
  struct Case {
    const char* name;
    std::vector<Tone> tones;
    int waveChannels;
    int block;
  } cases[] = {
      {"settled sines", {full, half, full, half}, 2, 100},
      {"settled waves at their input gains", {wave, wave, half}, 1, 77},
      {"input gains gliding under settled ramps", {louder, full, softer, wave}, 2, 100},
      {"settled beside stepping", {full, decaying, wave, decaying}, 2, 100},
      {"24 dB settled", {wave2, wave2, full}, 2, 128},
  };
  for (const Case& c : cases) {
    const auto alone = render(c.tones, c.waveChannels, c.block, 400, false);
    const auto batched = render(c.tones, c.waveChannels, c.block, 400, true);
    EXPECT_EQ(firstDifference(alone, batched), -1) << c.name;
  }
}

// Whether a voice may take the one pass is asked of rows that stand through the slice, read
// from the values they stand at: a voice the one pass must not take (its filter's balance off
// 0) renders as on the staged stages, and one it may take renders the staged stages' samples.
TEST(VoiceTailBatch, TheOnePassAsTheStagedStages) {
  const Tone lone{.cutoff = 2200, .key = 60};
  const Tone wave{.cutoff = 1300, .wave = true, .key = 55, .startBlock = 1, .decayTo = 0.5f};
  const Tone balanced{.cutoff = 1700, .key = 64, .startBlock = 2, .balance = 0.4f};
  const Tone dry{.cutoff = 900, .wave = true, .key = 50, .startBlock = 1, .balance = -0.3f};
  const Tone swept{.cutoff = 700, .key = 62, .startBlock = 1, .decayTo = 0.6f, .swept = true};
  const Tone sweptWave{.cutoff = 1100, .wave = true, .key = 57, .decayTo = 0.8f, .swept = true};
  // Balances turned to 0 and from it mid-note: the balance's smoother and its row stand apart
  // until it has settled, and the one pass must wait for both.
  const Tone unbalanced{.cutoff = 1500, .key = 61, .balance = 0.5f, .balanceBlock = 20, .balanceTo = 0.0f};
  const Tone rebalanced{.cutoff = 1200, .key = 58, .startBlock = 1, .balanceBlock = 25, .balanceTo = 0.5f};
  // A voice fading out, as a stolen one does: the one pass has no fade.
  const Tone fading{.cutoff = 1900, .key = 66, .startBlock = 1, .fadeBlock = 15};
  struct Case {
    const char* name;
    std::vector<Tone> tones;
    int waveChannels;
    int block;
  } cases[] = {
      {"one pass", {lone, wave}, 2, 100},
      {"balances off 0", {balanced, dry}, 1, 100},
      {"both", {lone, balanced, wave, dry}, 2, 77},
      {"cutoffs settled only in the sustain", {swept, lone, sweptWave}, 2, 100},
      {"balances turned to and from 0", {unbalanced, lone, rebalanced}, 1, 64},
      {"a voice fading out", {lone, fading}, 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectAsStaged(c.tones, c.waveChannels, c.block, 60);
  }
}

// A low-pass that glides, its cutoff (and resonance) following a modulation envelope, runs in
// the one pass, and in the lanes beside settled voices and other glides: each new set of
// coefficients where its smoothers have moved far enough, the gliding order of operations in
// its blocks that do not rest and the settled order in those that do. Every case must give the
// staged stages' samples, batched or not: 12 and 24 dB, mono and stereo waves, sweeps fast and
// slow, up and down, cutoffs that sweep into the clamp at 20 Hz, grids apart, host blocks off the
// grid and shorter than a control block, a voice's block in two parts, and a note played again
// while it glides.
TEST(VoiceTailBatch, GlidingFiltersAsTheStagedStages) {
  const Tone down{.cutoff = 800, .resonance = 0.4f, .key = 60, .sweep = 3600.0f};
  const Tone fast{.cutoff = 400, .wave = true, .key = 55, .startBlock = 1, .sweep = 4800.0f, .sweepMs = 60.0f};
  const Tone up{.cutoff = 5000, .resonance = 0.1f, .group = 0.7f, .key = 64, .startBlock = 2, .sweep = -2400.0f};
  const Tone slow{.cutoff = 1200, .wave = true, .faders = true, .key = 50, .sweep = 1200.0f, .sweepMs = 2000.0f};
  const Tone floor{.cutoff = 60, .key = 48, .startBlock = 3, .sweep = -4800.0f, .sweepMs = 200.0f};
  const Tone q{.cutoff = 900, .resonance = 0.2f, .wave = true, .key = 57, .startBlock = 1, .sweep = 2400.0f,
               .sweepResonance = 0.6f};
  const Tone settled{.cutoff = 2200, .key = 62, .startBlock = 1};
  const Tone settledWave{.cutoff = 1300, .wave = true, .key = 53, .pan = -0.3f};
  const Tone steadyQ{.cutoff = 1500, .resonance = 0.5f, .wave = true, .key = 59, .startBlock = 2, .sweepResonance = 0.4f};
  // Released while it glides and played again within the sweep's release: the new note's
  // filter starts from its reset, not from the glide it cut short.
  const Tone again{.cutoff = 1200, .key = 58, .sweep = 1800.0f, .sweepMs = 2000.0f, .againBlock = 256};
  Tone steepDown = down, steepFast = fast, steepSettled = settled, steepQ = q;
  for (Tone* t : {&steepDown, &steepFast, &steepSettled, &steepQ}) t->poles = Poles::dB24;
  // High-passes and 6 dB slopes make their coefficients by other forms than the low-pass.
  Tone highDown = down, highFast = fast, highQ = q, steepHighFast = steepFast, steepHighQ = steepQ;
  for (Tone* t : {&highDown, &highFast, &highQ, &steepHighFast, &steepHighQ})
    t->type = KVPlug::Filters::Biquad::Type::HighPass;
  Tone gentleDown = down, gentleFast = fast, gentleQ = q, gentleHighFast = highFast, gentleHighQ = highQ;
  for (Tone* t : {&gentleDown, &gentleFast, &gentleQ, &gentleHighFast, &gentleHighQ}) t->poles = Poles::dB6;
  struct Case {
    const char* name;
    std::vector<Tone> tones;
    int waveChannels;
    int block;
    std::size_t split = ~std::size_t(0);
  } cases[] = {
      {"a lone glide", {down}, 2, 100},
      {"glides side by side", {down, fast, up, slow}, 2, 100},
      {"glides beside settled voices", {settled, down, settledWave, fast, q}, 1, 77},
      {"a sweep into the clamp, and resonance on the move", {floor, q, settled, up}, 2, 128},
      {"24 dB", {steepDown, steepFast, steepSettled, steepQ}, 2, 100},
      {"24 dB mono", {steepFast, steepQ, steepDown}, 1, 64},
      {"blocks shorter than a control block", {fast, settled, down, q}, 2, 20},
      {"a block of 33 and a voice's block in two parts", {down, fast, settledWave, slow}, 1, 33, 1},
      // Its second part longer than the plan's blocks, through the filter key its first made.
      {"blocks of 3000, a settled voice's in two parts", {settled, down, settledWave}, 1, 3000, 0},
      {"blocks of 256", {slow, fast, down, settled, up}, 2, 256},
      {"mono glides a lane each", {fast, slow, q, settledWave, steadyQ, fast, q, slow}, 1, 100},
      {"mono glides a lane each, slices of one chunk", {fast, slow, q, settledWave, steadyQ, fast, q, slow}, 1, 64},
      {"24 dB mono glides a lane each, blocks off the grid", {steepFast, steepQ, steepFast, steepQ, steepFast}, 1, 77},
      {"high-passes beside low-passes", {highDown, down, highFast, highQ}, 2, 100},
      {"mono high-passes a lane each", {highFast, fast, highQ, highFast, q}, 1, 64},
      {"24 dB high-passes beside low-passes", {steepHighFast, steepQ, steepHighQ, steepFast}, 2, 77},
      {"6 dB glides", {gentleDown, gentleHighFast, gentleQ, gentleHighQ}, 2, 100},
      {"6 dB mono glides a lane each", {gentleFast, gentleHighQ, gentleQ, gentleHighFast, gentleFast}, 1, 64},
      {"a gliding note played again in its release", {settledWave, again, fast}, 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectAsStaged(c.tones, c.waveChannels, c.block, 24000 / c.block, c.split);
  }
}

// A group fader that glides towards its modulated aim, and a pan that glides from the centre
// (at a note's start, or after an edit), run in the one pass and in the lanes, a step per
// sample, beside voices whose fader and pan have settled: every case must give the staged
// stages' samples, batched or not. Rows on the fader that stand and that move per block, mono
// and stereo waves, 12 and 24 dB, gliding filters, grids apart, host blocks shorter than a
// control block and longer than the lanes take, and a voice's block in two parts.
TEST(VoiceTailBatch, GlidingFadersAndPansAsTheStagedStages) {
  const Tone panned{.cutoff = 1500, .key = 60, .pan = 0.6f};
  const Tone left{.cutoff = 2400, .wave = true, .key = 55, .startBlock = 1, .pan = -0.5f};
  const Tone keyed{.cutoff = 1800, .key = 64, .startBlock = 2, .groupByKey = 0.3f};
  const Tone keyedWave{.cutoff = 900, .wave = true, .group = 0.7f, .key = 50, .startBlock = 1, .groupByKey = -0.4f};
  const Tone enveloped{.cutoff = 2000, .wave = true, .key = 58, .sweepMs = 150.0f, .groupSweep = 0.5f};
  const Tone both{.cutoff = 1100, .wave = true, .key = 62, .startBlock = 3, .pan = 0.8f, .stripPan = -0.3f,
                  .stripVolume = 0.8f, .groupByKey = 0.2f};
  const Tone sweptBoth{.cutoff = 700, .key = 57, .startBlock = 1, .pan = -0.4f, .sweep = 3000.0f, .groupSweep = -0.3f};
  const Tone st{.cutoff = 2600, .stereoWave = true, .key = 53, .startBlock = 2, .pan = 0.5f, .groupByKey = 0.25f};
  const Tone settled{.cutoff = 2200, .key = 66, .startBlock = 1};
  const Tone settledWave{.cutoff = 1300, .wave = true, .key = 48};
  Tone steepBoth = both, steepKeyed = keyed;
  for (Tone* t : {&steepBoth, &steepKeyed}) t->poles = Poles::dB24;
  // Edits mid-note of a settled voice set its fader or its pan gliding there.
  Tone repanned = settledWave, refaded = settled;
  repanned.editBlock = 40;
  repanned.edit = [](TestStrip&, TestLayer& l) { l.pan = 0.7f; };
  refaded.editBlock = 45;
  refaded.edit = [](TestStrip&, TestLayer& l) { l.volume = 0.4f; };
  struct Case {
    const char* name;
    std::vector<Tone> tones;
    int waveChannels;
    int block;
    std::size_t split = ~std::size_t(0);
  } cases[] = {
      {"a lone pan", {panned}, 2, 64},
      {"a lone fader", {keyed}, 2, 100},
      {"pans from the centre", {panned, left, settled}, 1, 64},
      {"faders towards a standing row", {keyed, settledWave, keyedWave}, 2, 100},
      {"a fader on the envelope", {enveloped, settled, keyed}, 2, 77},
      {"fader and pan together, strip off unity", {both, panned, keyed, settled}, 1, 100},
      {"with gliding filters", {sweptBoth, both, settled, panned}, 2, 64},
      {"24 dB", {steepBoth, steepKeyed, steepBoth}, 1, 77},
      {"mono lanes, gliding and settled", {left, keyedWave, enveloped, settledWave, both, left, settledWave, keyedWave},
       1, 100},
      {"mono lanes, faders gliding, no pan", {keyedWave, settledWave, enveloped, keyedWave, settledWave}, 1, 77},
      {"a stereo wave behind mono ones", {left, keyedWave, st, both}, 1, 64},
      {"blocks shorter than a control block", {panned, keyed, both, settled}, 2, 20},
      {"a block of 33 and a voice's block in two parts", {keyed, panned, both, left}, 1, 33, 1},
      {"host blocks past the lanes' blocks", {panned, keyed, both, settled}, 2, 1100},
      {"edits set a held note's fader and pan gliding", {repanned, refaded, settledWave, settled}, 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectAsStaged(c.tones, c.waveChannels, c.block, std::max(24000 / c.block, 60), c.split);
  }
}

// A voice on the staged stages writes its bus at once: the tails queued before it must be in
// the bus first, and those after it behind it.
TEST(VoiceTailBatch, AStagedVoiceBetweenKeepsTheBusOrder) {
  const Tone a{}, b{.cutoff = 1800, .wave = true, .faders = true, .key = 67, .startBlock = 1};
  const Tone staged{.cutoff = 2000, .key = 64, .staged = true};
  const Tone c{.cutoff = 700, .key = 52, .startBlock = 2};
  const std::vector<Tone> tones{a, b, staged, c};
  EXPECT_EQ(firstDifference(render(tones, 2, 100, 40, false), render(tones, 2, 100, 40, true)), -1);
}

// A voice that renders again within the batch (its block in two parts) plays its second part
// from the state its queued pass leaves.
TEST(VoiceTailBatch, AVoiceRenderedAgainRunsItsQueuedPassFirst) {
  const Tone a{}, b{.cutoff = 1800, .wave = true, .faders = true, .key = 67, .startBlock = 1};
  const Tone c{.cutoff = 700, .key = 52, .startBlock = 2};
  const std::vector<Tone> tones{a, b, c};
  EXPECT_EQ(firstDifference(render(tones, 1, 100, 40, false, 1), render(tones, 1, 100, 40, true, 1)), -1);
}

// An edit of a held note's pan, volume or filter between two of its slices is heard in the
// next one, whether its tail runs in the lanes beside others or alone, or leaves them for the
// staged stages: each case edits one voice at a host block, and its bus samples leave those of
// the same voices unedited there.
TEST(VoiceTailBatch, AnEditReachesTheNextSlice) {
  using Edit = std::function<void(TestStrip&, TestLayer&)>;
  struct Case {
    const char* name;
    Edit edit;
  } cases[] = {
      {"the sound's pan", [](TestStrip&, TestLayer& l) { l.sound.pan = 0.5f; l.sound.touch(); }},
      {"the sound's fader", [](TestStrip&, TestLayer& l) { l.sound.volume = 0.5f; l.sound.touch(); }},
      {"the sound's cutoff", [](TestStrip&, TestLayer& l) { l.sound.filter1.cutoff = 700; l.sound.touch(); }},
      {"the sound's resonance", [](TestStrip&, TestLayer& l) { l.sound.filter1.resonance = 0.8f; l.sound.touch(); }},
      {"the sound's filter switched off",
       [](TestStrip&, TestLayer& l) {
         l.sound.filter1.type = KVPlug::Filters::Biquad::Type::Off;
         l.sound.touch();
       }},
      {"the sound's second filter switched on",
       [](TestStrip&, TestLayer& l) {
         l.sound.filter2.type = KVPlug::Filters::SvfLTP::Type::LowPass;
         l.sound.touch();
       }},
      {"the layer's pan", [](TestStrip&, TestLayer& l) { l.pan = -0.5f; }},
      {"the layer's fader", [](TestStrip&, TestLayer& l) { l.volume = 0.5f; }},
      {"the strip's pan", [](TestStrip& s, TestLayer&) { s.pan = 0.5f; }},
      {"the strip's fader", [](TestStrip& s, TestLayer&) { s.volume = 0.5f; }},
      {"the strip muted", [](TestStrip& s, TestLayer&) { s.mute = KVPlug::Soloable::Muted::True; }},
      {"the strip muted by a solo", [](TestStrip& s, TestLayer&) { s.mute = KVPlug::Soloable::Muted::BySolo; }},
      {"the layer's sound replaced",
       [](TestStrip&, TestLayer& l) {
         l.spare = l.sound;
         l.spare.pan = 0.5f;
         l.spare.touch();
         l.replacement = &l.spare;
       }},
      {"the layer's output", [](TestStrip&, TestLayer& l) { l.output = 1; }},
      {"the region's pan", [](TestStrip&, TestLayer& l) { l.region.src.pan[0] = 0.5f; }},
      {"the sound's drive", [](TestStrip&, TestLayer& l) { l.sound.filter1.drive = 0.5f; l.sound.touch(); }},
      {"the sound's slope", [](TestStrip&, TestLayer& l) { l.sound.filter1.slope = Poles::dB24; l.sound.touch(); }},
      {"the sound's filter the high-pass kind",
       [](TestStrip&, TestLayer& l) {
         l.sound.filter1.type = KVPlug::Filters::Biquad::Type::HighPass;
         l.sound.touch();
       }},
      {"the sound's filter the acid kind",
       [](TestStrip&, TestLayer& l) {
         l.sound.filter1.type = KVPlug::Filters::Biquad::Type::Acid;
         l.sound.touch();
       }},
  };
  constexpr int at = 30;
  const Tone a{.wave = true, .key = 55}, c{.cutoff = 900, .wave = true, .key = 48};
  // Each edit under a strip and layer read from their fields, and under ones asked instead,
  // told by the editor's count and as a parameter's change.
  for (const bool asked : {false, true})
    for (const bool byParameter : {false, true}) {
      SCOPED_TRACE(asked ? "asked" : "read");
      SCOPED_TRACE(byParameter ? "told as a parameter" : "told by the count");
      const Tone b{.cutoff = 1800, .wave = true, .key = 62, .asked = asked, .byParameter = byParameter};
      for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expectHeardFrom({a, b, c}, at, [&](Tone& t) {
          t.editBlock = at;
          t.edit = k.edit;
        });
      }
    }
  // A sound at no level of its own, heard through a row on its fader: its fader's base is 0
  // muted or not, and the mute of its strip (its own, the sine's) must reach the next slice
  // all the same.
  SCOPED_TRACE("the strip muted under a sound heard through a row");
  const Tone byRow{.cutoff = 1800, .group = 0.0f, .key = 62, .groupByKey = 0.5f};
  expectHeardFrom({a, byRow, c}, at, [](Tone& t) {
    t.editBlock = at;
    t.edit = [](TestStrip& s, TestLayer&) { s.mute = KVPlug::Soloable::Muted::True; };
  });
}

// What a held note reads of its region, source, layer and strip at every slice for its level
// and pitch: an edit of one between two slices is heard in the next, as above.
TEST(VoiceTailBatch, AnEditOfTheLevelOrPitchReachesTheNextSlice) {
  using Edit = std::function<void(TestStrip&, TestLayer&)>;
  struct Case {
    const char* name;
    Edit edit;
  } cases[] = {
      {"the region's crossfade",
       [](TestStrip&, TestLayer& l) {
         l.region.setFade(128, 0.5f);
       }},
      // The crossfade reads the key as transposed: key 62 falls under it only 12 keys down.
      {"the strip's transpose",
       [](TestStrip& s, TestLayer& l) {
         l.region.setFade(55, 0.5f);
         s.transpose = -12;
       }},
      {"the source's level", [](TestStrip&, TestLayer& l) { l.region.src.level[0] = 0.5f; }},
      {"the source's shift", [](TestStrip&, TestLayer& l) { l.region.src.shift[0] = 1; }},
      {"the source's tune", [](TestStrip&, TestLayer& l) { l.region.src.tune[0] = 30; }},
      {"the layer's coarse tuning", [](TestStrip&, TestLayer& l) { l.coarse = -2; }},
      {"the layer's fine tuning", [](TestStrip&, TestLayer& l) { l.fine = 20; }},
      {"the strip's detune", [](TestStrip& s, TestLayer&) { s.detune = -15; }},
  };
  constexpr int at = 30;
  const Tone a{.wave = true, .key = 55}, b{.cutoff = 1800, .wave = true, .key = 62};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    expectHeardFrom({a, b}, at, [&](Tone& t) {
      t.editBlock = at;
      t.edit = k.edit;
    });
  }
  // The key scaling scales what the rows add to the pitch: under a row from the key, its edit
  // moves the pitch of the next slice.
  SCOPED_TRACE("the layer's key scaling under a pitch row");
  const Tone pitched{.cutoff = 1800, .wave = true, .key = 62, .keyPitch = 300.0f};
  expectHeardFrom({a, pitched}, at, [](Tone& t) {
    t.editBlock = at;
    t.edit = [](TestStrip&, TestLayer& l) { l.scale = 50; };
  });
  // The transpose alone, the region and its count as they were: the crossfade it moves the
  // played key under was there from the start.
  SCOPED_TRACE("the strip's transpose under a crossfade from the start");
  const Tone faded{.cutoff = 1800, .wave = true, .key = 62, .fadeBelow = 55};
  expectHeardFrom({a, faded}, at, [](Tone& t) {
    t.editBlock = at;
    t.edit = [](TestStrip& s, TestLayer&) { s.transpose = -12; };
  });
}

// An edit of the layer's sound, told to the sound as the editor tells it.
std::function<void(TestStrip&, TestLayer&)> soundEdit(std::function<void(SoundParameters&)> f) {
  return [f](TestStrip&, TestLayer& l) {
    f(l.sound);
    l.sound.touch();
  };
}

// An edit undone a host block later leaves a held note's smoothers off where they had settled,
// all else as it was: they glide back, in the next slice, as on the staged stages. Each case
// against the same voices, edited alike, on the staged stages.
TEST(VoiceTailBatch, AnEditUndoneGlidesBackAsTheStagedStages) {
  using Edit = std::function<void(TestStrip&, TestLayer&)>;
  struct Case {
    const char* name;
    Edit edit, undo;
  } cases[] = {
      // A step of the cutoff's smoother too small to make new coefficients.
      {"the cutoff", soundEdit([](SoundParameters& sp) { sp.filter1.cutoff = 1801; }),
       soundEdit([](SoundParameters& sp) { sp.filter1.cutoff = 1800; })},
      {"the resonance", soundEdit([](SoundParameters& sp) { sp.filter1.resonance = 0.31f; }),
       soundEdit([](SoundParameters& sp) { sp.filter1.resonance = 0.3f; })},
      {"the layer's fader", [](TestStrip&, TestLayer& l) { l.volume = 0.9f; },
       [](TestStrip&, TestLayer& l) { l.volume = 1.0f; }},
      {"the sound's pan", soundEdit([](SoundParameters& sp) { sp.pan = 0.2f; }),
       soundEdit([](SoundParameters& sp) { sp.pan = 0.0f; })},
      {"the strip's fader", [](TestStrip& s, TestLayer&) { s.volume = 0.9f; },
       [](TestStrip& s, TestLayer&) { s.volume = 1.0f; }},
      {"the strip's pan", [](TestStrip& s, TestLayer&) { s.pan = 0.2f; },
       [](TestStrip& s, TestLayer&) { s.pan = 0.0f; }},
      // A send keeps the block off the one pass before its mix is planned: the fader glides
      // there, on the staged stages alone.
      {"the strip's fader beside a send",
       [](TestStrip& s, TestLayer&) {
         s.volume = 0.9f;
         s.sends[0] = {.dest = 2, .level = 0.0f};
       },
       [](TestStrip& s, TestLayer&) {
         s.volume = 1.0f;
         s.sends[0].dest = -1;
       }},
  };
  const Tone a{.wave = true, .key = 55}, c{.cutoff = 900, .wave = true, .key = 48};
  Tone b{.cutoff = 1800, .wave = true, .key = 62, .editBlock = 30};
  for (const Case& k : cases) {
    b.edit = k.edit;
    b.undo = k.undo;
    SCOPED_TRACE(k.name);
    expectAsStaged({a, b, c}, 1, 64, 60);
  }
}

// An edit of what a gliding filter aims from besides its rows (the sound's filter, the host's
// rate), made while its cutoff sweeps, is heard from the next slice on as the staged stages
// hear it: the glide's slices make nothing of it before the edit that they keep past it.
TEST(VoiceTailBatch, AnEditDuringAGlideAsTheStagedStages) {
  using Edit = std::function<void(TestStrip&, TestLayer&)>;
  struct Case {
    const char* name;
    Edit edit;
    int rateBlock = -1;
  } cases[] = {
      {"the cutoff", soundEdit([](SoundParameters& sp) { sp.filter1.cutoff = 3000; })},
      {"the resonance", soundEdit([](SoundParameters& sp) { sp.filter1.resonance = 0.7f; })},
      {"the drive", soundEdit([](SoundParameters& sp) { sp.filter1.drive = 0.5f; })},
      {"the acid kind", soundEdit([](SoundParameters& sp) { sp.filter1.type = KVPlug::Filters::Biquad::Type::Acid; })},
      {"the host's rate", {}, 12},
  };
  const Tone a{.wave = true, .key = 55}, c{.cutoff = 900, .wave = true, .key = 48};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const bool steadyQ : {true, false}) {
      SCOPED_TRACE(steadyQ ? "a standing resonance" : "a moving resonance");
      Tone b{.cutoff = 1200, .key = 62, .rateBlock = k.rateBlock, .sweep = 2400.0f, .sweepMs = 600.0f};
      if (!steadyQ) b.sweepResonance = 0.3f;
      if (k.edit) {
        b.editBlock = 12;
        b.edit = k.edit;
      }
      expectAsStaged({a, b, c}, 1, 64, 30);
    }
  }
}

// A voice that goes on to a note of another layer and strip mixes it as that layer and strip
// have it (their bus, faders and pans), with no edit of the model between.
TEST(VoiceTailBatch, ANoteOfAnotherStripAsTheStagedStages) {
  const Tone a{.wave = true, .key = 55};
  const Tone b{.cutoff = 1800, .key = 62, .nextLayerBlock = 10};
  struct Case {
    const char* name;
    Tone next;
  } cases[] = {
      {"another bus", {.cutoff = 900, .output = 1, .key = 48}},
      {"other faders and pans", {.cutoff = 900, .faders = true, .key = 48}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    expectAsStaged({a, b, k.next}, 1, 64, 40);
  }
}

// A filter the staged stages move off where it had settled, whose rows are back at the values
// they stood at as the voice comes back to the one pass, glides back from where they left it:
// a square LFO on the cutoff flips away and back while a send keeps the voice off the one pass,
// and the send goes a block after the row is back.
TEST(VoiceTailBatch, AFilterTheStagedStagesMovedGlidesBack) {
  const Tone a{.wave = true, .key = 55}, c{.cutoff = 900, .wave = true, .key = 48};
  const Tone b{.cutoff = 1800,
               .wave = true,
               .key = 62,
               .editBlock = 38,
               .edit = [](TestStrip& s, TestLayer&) { s.sends[0] = {.dest = 2, .level = 0.0f}; },
               .undo = [](TestStrip& s, TestLayer&) { s.sends[0].dest = -1; },
               .undoBlock = 81,
               .squareCutoff = 900.0f};
  expectAsStaged({a, b, c}, 1, 64, 130);
}

// A filter settled on rows that stand through a change of the host's rate is made again for the
// new rate, as the staged stages make theirs.
TEST(VoiceTailBatch, ASettledFilterFollowsTheRate) {
  const Tone a{.cutoff = 700, .wave = true, .key = 55};
  const Tone b{.cutoff = 15000, .resonance = 0.5f, .key = 62, .rateBlock = 20};
  expectAsStaged({a, b}, 1, 64, 60);
}

// A controller that moves rows standing through a held note's slices, on its group fader, its
// cutoff or its resonance, is heard in the next slice, as an edit is.
TEST(VoiceTailBatch, AControllerReachesTheNextSlice) {
  constexpr int at = 30;
  const Tone a{.wave = true, .key = 55}, c{.cutoff = 900, .wave = true, .key = 48};
  const Tone group{.cutoff = 1800, .wave = true, .key = 62, .wheelGroup = -0.5f};
  const Tone cutoff{.cutoff = 1800, .wave = true, .key = 62, .wheelCutoff = -1200.0f};
  const Tone resonance{.cutoff = 1800, .wave = true, .key = 62, .wheelResonance = 0.6f};
  struct Case {
    const char* name;
    Tone tone;
  } cases[] = {{"the group fader", group}, {"the cutoff", cutoff}, {"the resonance", resonance}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    expectHeardFrom({a, k.tone, c}, at, [&](Tone& t) {
      t.wheelBlock = at;
      t.wheel = 100;
    });
  }
}

// A mono layer's note that goes on at another key moves the rows that stand through its
// slices from the key, while its filter and faders go on settled: the next slice must take the
// new values, as the staged stages do. Each case against the same voices on the staged stages.
TEST(VoiceTailBatch, ALegatoNoteAsTheStagedStages) {
  const Tone settled{.cutoff = 1300, .wave = true, .key = 53};
  const Tone group{.cutoff = 1800, .wave = true, .key = 62, .groupByKey = 0.4f, .legatoBlock = 30, .legatoKey = 50};
  const Tone cutoff{.cutoff = 1800, .wave = true, .key = 62, .keyCutoff = 30.0f, .legatoBlock = 30, .legatoKey = 74};
  // Summed with a row from an envelope held at its sustain, the cutoff's row is made block by
  // block, each block alike: it stands no more, and jumps to its new value all the same.
  Tone sustained = cutoff;
  sustained.sweep = 600.0f;
  sustained.sweepMs = 5.0f;
  sustained.sweepSustain = 0.5f;
  struct Case {
    const char* name;
    Tone tone;
  } cases[] = {{"a row on the group fader", group},
               {"a row on the cutoff", cutoff},
               {"a row on the cutoff beside an envelope at its sustain", sustained}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    expectAsStaged({settled, k.tone}, 1, 64, 60);
  }
}

// Queued tails wait for their thread's batch: nothing of them is in the bus before it closes,
// all of it once it has, on this thread or on another while this one holds a batch open (each
// thread's voices queue on that thread's own batch), through the general slice and a lone
// voice's own.
TEST(VoiceTailBatch, QueuedTailsReachTheBusAsTheBatchCloses) {
  struct Case {
    bool lone, elsewhere;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto [lone, elsewhere] : cases) {
    SCOPED_TRACE(::testing::Message() << (elsewhere ? "on another thread" : "on this thread")
                                      << (lone ? ", lone voices from memory" : ""));
    TestProduct p(48000, 128);
    Testing::RamWave ram(Testing::RamWave::Mode::None, 1, 40000);
    KVPlug::Synth::SingleWaveRamSampleOscillator osc(&ram.info, &ram.data, KVPlug::Wave::Range{0, ram.info.frames},
                                                     ~std::size_t(0));
    if (lone) p.oscillator = &osc;
    SoundParameters& sp = p.strip.layer.sound;
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter1.slope = Poles::dB12;
    sp.filter1.cutoff = 2500;
    Voice v0(0), v1(1);
    for (Voice* v : {&v0, &v1}) v->allocateScratch(p);
    v0.start(p, p.strip, p.strip.layer, p.strip.layer.region, {60, 100}, 0, 60, 1);
    v1.start(p, p.strip, p.strip.layer, p.strip.layer.region, {67, 100}, 0, 67, 2);
    p.clearBuses(128);
    const auto energy = [&] {
      double e = 0;
      for (float x : p.out(0)) e += double(x) * x;
      return e;
    };
    double before = -1, after = -1;
    const auto renderBatched = [&] {
      KVLib::Async::Scheduler::Scope scope(p.scheduler());
      {
        Voice::TailBatch batch;
        v0.render(p, 0, 128).get();
        v1.render(p, 0, 128).get();
        before = energy();
      }
      after = energy();
    };
    if (elsewhere) {
      Voice::TailBatch open;
      std::thread(renderBatched).join();
    } else {
      renderBatched();
    }
    EXPECT_EQ(before, 0.0);
    EXPECT_GT(after, 0.0);
  }
}

} // namespace
} // namespace OMEngine
