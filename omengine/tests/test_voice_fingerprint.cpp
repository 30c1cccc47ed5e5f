// Every sample a voice renders over a RAM wave, hashed, for a table of sounds: playback alone,
// both filters in series and in parallel with four matrix rows, unison, a chorus insert, loops
// with a pitch LFO, pans and a mono wave. The render path is tuned for speed; this holds it to
// the very samples it gave before. A deliberate change of the sound updates the table.
// Hermite interpolation only: the sinc levels differ between kernel sets within rounding.
#include "support/ramwave.h"
#include "support/testproduct.h"

#include <omengine/curveref.h>

#include <kvplug/synth/ramosc.h>

#include <gtest/gtest.h>

#include <array>
#include <coroutine>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace OMEngine {
namespace {

using Testing::TestProduct;
using Testing::TestStrip;
using Mode = KVPlug::Wave::SegmentBase::Mode;

constexpr std::uint32_t WaveFrames = 200000;

struct RamWave : Testing::RamWave {
  RamWave(Mode loop, int channels, std::uint32_t frames = WaveFrames) : Testing::RamWave(loop, channels, frames) {}
};

enum : unsigned {
  Filters = 1,      // both filters, four matrix rows
  Parallel = 2,     // the filters side by side
  NoFilter1 = 4,
  NoFilter2 = 8,
  Panned = 16,      // sound and strip pans, strip volume, filter balance
  PitchLfo = 32,
  Unison = 64,
  Chorus = 128,
  MonoWave = 256,
  ShortWave = 512,  // ends while the note sounds, its filters still ringing
  GroupVolume = 1024,  // the sound's fader below unity
  WheelMoves = 2048,   // a wheel row; the wheel moves twice, once long after it settled
  CurveEdits = 4096,   // the rows' curves written in place and replaced while the note sounds
  LoneFilter = 8192,   // filter 1 alone, 12 dB, no rows: it settles, as a SoundFont voice's does
  Steep = 16384,       // that filter at 24 dB
  Faders = 32768,      // the sound and strip pans and the strip fader, the balance left at 0
  Depth = 65536,       // a unison depth, moved by an LFO row: a lone voice's weight (1 - d) + d
  Sweep = 131072,      // filter 1's cutoff follows a modulation envelope, as a SoundFont zone's does
};

// A curve written the ways the editor and preset loads write one, at three points of the note.
void editCurves(std::array<Modulation::Entry, Modulation::matrixSize>& rows, int b, int blocks) {
  if (b == blocks / 5) {
    ModCurve& c = editableCurve(rows[0].sourceCurve);  // a copy of the shared curve, then steps
    for (std::size_t i = 0; i < 128; ++i) c.values[i] = std::int8_t(-int(i) / 2);
  } else if (b == blocks / 4) {
    editableCurve(rows[3].sourceCurve).values.fill(-50);
  } else if (b == blocks / 3 - 1) {
    rows[3].sourceCurve->values[128] = 70;  // in place, under a row whose input stands still
  } else if (b == blocks / 3) {
    rows[0].sourceCurve->values.fill(90);  // the same curve, written in place
    editableCurve(rows[3].sourceCurve).values.fill(60);  // a controller row, settled
  } else if (b == blocks / 2) {
    *rows[0].sourceCurve = ModCurve(KVPlug::Modulation::Curve::Shape::Exponential2);  // a whole table
    rows[3].sourceCurve = ModCurve::builtin(4);  // another shared curve
  }
}

// Suspends the awaiting coroutine for one turn of the thread's scheduler.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) noexcept {
    KVLib::Async::Scheduler::scheduleDelivery(&h.promise());
  }
  void await_resume() const noexcept {}
};

// The RAM wave's oscillator, of whose renders every `every`-th waits a turn of the scheduler
// before it writes its frames, as a stream waits for the disk: the voice's render then goes on
// from a suspended coroutine instead of the caller's stack.
class WaitingRamOscillator final : public KVPlug::Synth::SingleWaveRamSampleOscillator {
public:
  WaitingRamOscillator(const SingleWaveRamSampleOscillator& ram, int every)
      : SingleWaveRamSampleOscillator(ram), m_every(every) {}
  AsyncRender renderAsync(const KVPlug::DSPContext& context, float* const* outputs, int offset, int frames,
                          int blockLength, std::uint8_t channels, PlayState& state,
                          short keyScale) const noexcept override {
    if (m_every <= 0 || ++m_calls % m_every != 0)
      return SingleWaveRamSampleOscillator::renderAsync(context, outputs, offset, frames, blockLength, channels, state,
                                                        keyScale);
    return later(context, outputs, offset, frames, blockLength, channels, state, keyScale);
  }
  int waits() const noexcept { return m_every > 0 ? m_calls / m_every : 0; }

private:
  AsyncRender later(const KVPlug::DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                    std::uint8_t channels, PlayState& state, short keyScale) const {
    co_await NextTurn{};
    const KVPlug::Synth::RenderResult r =
        render(context, outputs, offset, frames, blockLength, channels, state, keyScale);
    co_return std::tuple<int, std::uint8_t>{r.frames, r.channels};
  }
  int m_every;
  mutable int m_calls = 0;
};

// tableWrites, when given, counts the curve-table writes the renders themselves made. With
// waitEvery, every waitEvery-th oscillator render waits (the waits are counted in `waits`).
std::uint64_t render(unsigned setup, Mode loop, int block, std::uint32_t shortFrames = 30011,
                     std::uint64_t* tableWrites = nullptr, int waitEvery = 0, int* waits = nullptr) {
  RamWave wave(loop, setup & MonoWave ? 1 : 2, setup & ShortWave ? shortFrames : WaveFrames);
  const KVPlug::Synth::SingleWaveRamSampleOscillator ram(
      &wave.info, &wave.data, KVPlug::Wave::Range{0, wave.info.frames}, loop != Mode::None ? 0 : ~std::size_t(0));
  const WaitingRamOscillator osc(ram, waitEvery);
  TestProduct p(48000, block);
  p.oscillator = &osc;
  TestStrip& strip = p.strip;
  SoundParameters& sp = strip.layer.sound;
  strip.quality = Quality::Normal;
  auto& rows = strip.layer.rows;
  if (setup & Filters) {
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter2.type = KVPlug::Filters::SvfLTP::Type::LowPass;
    rows[0] = Modulation::Entry(Modulation::Source(4), Modulation::Dest::Filter1Freq, 1200, false);
    rows[1] = Modulation::Entry(Modulation::Source(2), Modulation::Dest::Volume, 0.5f, false);
    rows[2] = Modulation::Entry(Modulation::Source(12), Modulation::Dest::Pan, 0.2f, false);
    rows[3] = Modulation::Entry(Modulation::Source(16), Modulation::Dest::Filter2Res, 0.3f, false);
  }
  if (setup & LoneFilter) {
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter1.slope = setup & Steep ? KVPlug::Filters::Biquad::Poles::dB24 : KVPlug::Filters::Biquad::Poles::dB12;
    sp.filter1.cutoff = 2500;
    sp.filter1.resonance = 0.3f;
  }
  if (setup & Faders) {
    sp.pan = -0.2f;
    strip.pan = 0.5f;
    strip.volume = 0.8f;
  }
  if (setup & Parallel) sp.filterRouting = SoundParameters::FilterRoute::Parallel;
  if (setup & NoFilter1) sp.filter1.type = KVPlug::Filters::Biquad::Type::Off;
  if (setup & NoFilter2) sp.filter2.type = KVPlug::Filters::SvfLTP::Type::Off;
  if (setup & Panned) {
    sp.pan = 0.3f;
    strip.pan = -0.4f;
    strip.volume = 0.7f;
    sp.filterBalance = 0.4f;
  }
  if (setup & PitchLfo) rows[4] = Modulation::Entry(Modulation::Source(5), Modulation::Dest::Pitch, 300, false);
  if (setup & Unison) sp.unison = 4;
  if (setup & GroupVolume) sp.volume = 0.6f;
  if (setup & Depth) {
    sp.unisonDepth = 0.3f;
    sp.lfo[1].rate = 3.0f;
    rows[6] = Modulation::Entry(Modulation::Source(5), Modulation::Dest::UnisonDepth, 0.45f, false);
  }
  if (setup & Chorus) sp.insert.setType(Insert::Type::Chorus);
  if (setup & Sweep) {
    sp.env[0].level = {0.0f, 1.0f, 0.2f, 0.0f};
    sp.env[0].time = {3.0f, 400.0f, 200.0f};
    rows[7] = Modulation::Entry(Modulation::Source::Env1, Modulation::Dest::Filter1Freq, 3600, false);
  }
  if (setup & WheelMoves) rows[5] = Modulation::Entry(Modulation::Source(16), Modulation::Dest::Filter1Freq, 2400, false);
  sp.aeg.time[SoundParameters::Aeg::Release] = 3000;
  Voice v(0);
  v.allocateScratch(p);
  v.start(p, strip, strip.layer, strip.layer.region, {60, 100}, 0, 60, 1);
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the samples' bits
  const int blocks = 48000 * 2 / block;
  for (int b = 0; b < blocks; ++b) {
    if (b == blocks * 2 / 3) v.release(p);
    if (setup & WheelMoves) {
      if (b == blocks / 8) p.setController(1, 100);
      if (b == blocks / 2) p.setController(1, 20);
    }
    if (setup & CurveEdits) editCurves(rows, b, blocks);
    const std::uint64_t before = KVPlug::Modulation::Curve::tableWrites();
    p.renderBlock(v, block);
    if (tableWrites) *tableWrites += KVPlug::Modulation::Curve::tableWrites() - before;
    for (int c = 0; c < 2; ++c) {
      const float* o = p.out(c).data();
      for (int i = 0; i < block; ++i) {
        std::uint32_t u;
        std::memcpy(&u, &o[i], 4);
        h = (h ^ u) * 1099511628211ull;
      }
    }
  }
  if (waits) *waits = osc.waits();
  return h;
}

TEST(VoiceFingerprint, SamplesStayAsTheyWere) {
  struct Case {
    unsigned setup;
    Mode loop;
    int block;
    std::uint64_t hash;
    std::uint32_t shortFrames = 30011;
  } cases[] = {
      {0, Mode::None, 128, 0x8ff34255a106906full},
      {Filters, Mode::None, 128, 0x5ca86d213b4fb29dull},
      {Filters | Unison, Mode::None, 128, 0x9d06d29611fe0845ull},
      {Filters | Chorus, Mode::None, 128, 0x5715db69499215ccull},
      {0, Mode::Forward, 128, 0xba72d9fa242dcb21ull},
      {PitchLfo, Mode::Bidirectional, 128, 0x8de9eaa94fd08e4full},  // turns at the loop start
      // Blocks of 100 frames play control blocks on the note's own grid, as blocks of 128 do.
      {Filters | PitchLfo, Mode::Forward, 100, 0x63ce64d2e043820aull},
      {0, Mode::Backward, 64, 0x6736e5b19307ff60ull},
      {Filters | Parallel, Mode::None, 128, 0xd1408b5c7b72cf46ull},
      {Filters | Parallel | Panned, Mode::None, 128, 0x76860cce4f80eec2ull},
      {Filters | Parallel | NoFilter1, Mode::None, 128, 0xb6c1955aaf5b8d99ull},
      {Filters | Parallel | NoFilter2, Mode::None, 128, 0xe4a51efc283c051full},
      {Filters | MonoWave, Mode::None, 128, 0x8dab441a621f76e7ull},
      {Filters | Parallel | Panned | MonoWave, Mode::None, 128, 0x063f94d8fe2524c1ull},
      {Panned | MonoWave, Mode::None, 128, 0x07dd2e47a8ff3a38ull},
      {Filters | Panned | NoFilter2, Mode::None, 128, 0xcffd0ea25df3aea8ull},
      {Filters | Unison | Panned | PitchLfo, Mode::Forward, 128, 0x86792ca91aa711d0ull},
      // Host blocks off the 32-frame grid: each begins inside a control block, whose rest and
      // the blocks after it play in one slice while the wave goes on.
      {Filters, Mode::None, 100, 0xca7da4fd2e91e855ull},
      {Filters | MonoWave | Panned, Mode::None, 100, 0xfd84b52c7b63edabull},
      {Filters | Unison | Panned, Mode::Forward, 100, 0x2724963872928cf8ull},
      {Filters | Chorus, Mode::None, 100, 0x225a32f4b5d8aba8ull},
      {Filters | Parallel | Panned | PitchLfo, Mode::None, 77, 0xa750cd8af4c4ef12ull},
      {Filters | ShortWave, Mode::None, 100, 0xc45c98b4e151fa28ull},
      {Filters | ShortWave | MonoWave, Mode::None, 100, 0xee9887336880f8e9ull},
      {Filters | ShortWave | Unison, Mode::None, 77, 0xdf700529a1997e89ull},
      // The wave ends right at the end of a block rendered ahead: the next slice plays that
      // block's rest on its own, then the stages run once more over what the ended play gives.
      {Filters | ShortWave, Mode::None, 100, 0xef3cea1da9f0a951ull, 30050},
      {GroupVolume | Panned, Mode::None, 128, 0x0ac69af628caa313ull},
      {GroupVolume | Filters | MonoWave, Mode::Forward, 100, 0x8909ceba113b7bf0ull},
      {GroupVolume | Filters | Unison | PitchLfo, Mode::None, 77, 0x593e776446fc8742ull},
      // Rows whose sources and curves move while the note sounds.
      {Filters | WheelMoves, Mode::None, 128, 0xc4d53df87eff095eull},
      {Filters | WheelMoves | PitchLfo, Mode::Forward, 100, 0x526e4717ebabf649ull},
      {Filters | CurveEdits, Mode::None, 128, 0xaf199932889149cdull},
      {Filters | CurveEdits | WheelMoves | Unison, Mode::Forward, 77, 0x0ff70a78c7ab911full},
      // A lone settled filter: its output, the envelope and the faders into the bus in one pass.
      {LoneFilter, Mode::None, 128, 0x6fb037c7fae37861ull},
      {LoneFilter | Steep, Mode::Forward, 100, 0x8c50a9b81a658405ull},
      {LoneFilter | MonoWave, Mode::Forward, 128, 0x46bd075721d29fefull},
      {LoneFilter | MonoWave | Faders, Mode::None, 100, 0x9ef49b3daa3faa65ull},
      {LoneFilter | Faders | GroupVolume, Mode::Forward, 77, 0xac07162def7faa53ull},
      {LoneFilter | Steep | Faders, Mode::None, 64, 0x7f3cd6441932ee66ull},
      {LoneFilter | ShortWave, Mode::None, 100, 0x33500de6c5c7edf1ull},
      {LoneFilter | PitchLfo | Faders, Mode::Bidirectional, 128, 0xd986ea66f0e276abull},
      {LoneFilter | Unison, Mode::None, 100, 0x6e0404f31d88df3full},
      {LoneFilter | Chorus, Mode::Forward, 128, 0x22e1105a7a08473eull},
      // One unison voice at a depth: its weight only nearly 1, in the ramp and the held blocks.
      {Depth, Mode::None, 128, 0x4b42f92466903f22ull},
      {Depth | MonoWave | Faders, Mode::Forward, 100, 0xccb47bb9bd9a5787ull},
      {Depth | LoneFilter, Mode::None, 100, 0x97e2d71bf14fbc0eull},
      {Depth | LoneFilter | MonoWave | WheelMoves, Mode::Forward, 77, 0x56decf8e64922e6full},
      // The lone filter gliding after a modulation envelope, then held at its sustain.
      {LoneFilter | Sweep, Mode::None, 128, 0x355ea86cb2fc8fcfull},
      {LoneFilter | Sweep | Steep, Mode::Forward, 100, 0x9587c7ce13bd983dull},
      {LoneFilter | Sweep | MonoWave | Faders, Mode::None, 77, 0xb5e9ce0e6631a65aull},
      {LoneFilter | Sweep | Unison, Mode::None, 100, 0xdf8c6fd0453ef00aull},
      {LoneFilter | Sweep | Steep | WheelMoves | MonoWave, Mode::Forward, 64, 0xf1f24dab684968abull},
  };
  for (const Case& c : cases) {
    const std::uint64_t h = render(c.setup, c.loop, c.block, c.shortFrames);
    EXPECT_EQ(h, c.hash) << "setup " << c.setup << " loop " << int(c.loop) << " block " << c.block << std::hex
                         << " hash 0x" << h;
  }
}

// A voice whose oscillator waits renders the very samples it renders when every answer is
// there at once: whichever of its renders wait (the first unison voice, a later one, several
// in one slice), on the note's grid or off it, through a carried block, a wave's end or the
// release.
TEST(VoiceFingerprint, RendersThatWaitGiveTheSameSamples) {
  struct Case {
    unsigned setup;
    Mode loop;
    int block;
    std::uint32_t shortFrames = 30011;
  } cases[] = {
      {0, Mode::None, 128},
      {Filters | Unison, Mode::None, 128},
      {Filters | Unison | Panned | PitchLfo, Mode::Forward, 100},
      {Filters | MonoWave | Panned, Mode::None, 100},
      {Filters | ShortWave, Mode::None, 100},
      {Filters | ShortWave, Mode::None, 100, 30050},
      {Filters | ShortWave | Unison, Mode::None, 77},
      {LoneFilter | Faders | GroupVolume, Mode::Forward, 77},
      {LoneFilter | Unison, Mode::None, 100},
      {LoneFilter | ShortWave, Mode::None, 100},
      {Filters | Chorus, Mode::None, 100},
  };
  for (const Case& c : cases) {
    const std::uint64_t atOnce = render(c.setup, c.loop, c.block, c.shortFrames);
    for (const int every : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "setup " << c.setup << " block " << c.block << " every " << every);
      int waits = 0;
      EXPECT_EQ(render(c.setup, c.loop, c.block, c.shortFrames, nullptr, every, &waits), atOnce);
      EXPECT_GT(waits, 100);
    }
  }
}

// A curve table written while rendering (a non-const read counts as a write) would make every
// voice's rows work their values out again at every block.
TEST(VoiceFingerprint, RenderingWritesNoCurveTable) {
  for (unsigned setup : {unsigned(Filters | WheelMoves | PitchLfo), unsigned(Filters | Unison | Chorus | Panned)}) {
    std::uint64_t writes = 0;
    render(setup, Mode::Forward, 100, 30011, &writes);
    EXPECT_EQ(writes, 0u) << setup;
  }
}

} // namespace
} // namespace OMEngine
