#include "synthtest.h"

#include <kvplug/synth/interpolators.h>
#include <kvplug/synth/ramosc.h>

#include "synth/kernelreaders.h"
#include "synth/kernelsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <iomanip>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace KVPlug::Synth;
using KVPlug::Wave::Segment;
using KVPlug::Wave::SegmentBase;
using Mode = SegmentBase::Mode;
using State = Oscillator::PlayState;
using Trigger = Oscillator::Trigger;
using SynthTest::Outputs;

namespace {

StartOffsetValue S(std::uint32_t v) { return StartOffsetValue(std::in_place_index<3>, v); }

Trigger trig(std::uint8_t quality = 1, bool reverse = false, std::uint32_t offset = 0) {
  Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = quality;
  t.reverse = reverse;
  t.startOffset = S(offset);
  return t;
}

Segment loop(std::uint32_t start, std::uint32_t end, Mode mode, std::int32_t repeats = 0, std::uint32_t xfade = 0) {
  Segment s(start, end, mode);
  s.repeats = repeats;
  s.xfade = xfade;
  return s;
}

// The kernel as its formulas read, one frame and one channel at a time, through the plain
// interpolators: the oracle the compiled kernels are held against.
RenderResult referenceRender(PlayInfo& p, int q, const KVPlug::DSPContext& ctx, float* const* out, int offset,
                             int frames, int bl, std::uint8_t wanted, State& st, short keyScale) {
  static const float zero = 0;
  const Segment& L = p.info->loop(p.loop);
  const Segment& X = p.info->loop(p.previousLoop);
  const float ms = float(p.info->sampleRate) * 0.001f;
  if (L.repeats == 0) p.loopPasses = 0;
  const int ch = std::min<int>({wanted, p.info->channels, 2});
  const LoopCrossfade xf(X);
  const float baseRatio = float(p.info->sampleRate) * (1.0f / 44100.0f) * float(ctx.rateRatio);
  const float reference = float(std::int8_t(p.info->rootKey) * keyScale - (keyScale ? p.info->fineTune : 0));
  if (st.done || p.rangeStart == p.rangeEnd || frames == 0) return {std::uint8_t(ch), 0};
  const double rs = p.rangeStart, re = p.rangeEnd;
  double pos = st.position;
  float dir = st.direction < 0 ? -1.0f : 1.0f;
  const bool reversed = std::fabs(st.direction) > 1;
  if (pos < rs) pos = rs;
  else if (pos >= re && reversed) pos = (pos - std::trunc(pos)) + re - 1;
  const double ls = L.start, le = L.end;
  Mode mode = L.mode;
  if (L.repeats != 0 && p.loopPasses == L.repeats) mode = Mode::None;
  else if (reversed && mode == Mode::Forward) mode = Mode::Backward;
  else if (reversed && mode == Mode::Backward) mode = Mode::Forward;
  const int path = st.inputMask == 0 ? 0 : (st.inputMask & 0xe) ? 2 : 1;
  float smoothed = st.inputValues[0];
  const float coef = 1.0f - 1.0f / float(std::max(1, (bl >> 2) - 1));
  const float* pitch = st.inputBuffers[0] ? st.inputBuffers[0] : &zero;
  float lastD = 0x1p-126f, ratio = 1;
  const float invBl = 1.0f / float(bl);
  const float* src[4] = {};
  float step[4] = {};
  float entered = 0;
  if (path == 2)
    for (int i = 1; i < 4; ++i) {
      src[i] = st.inputBuffers[i] ? st.inputBuffers[i] : &zero;
      step[i] = (*src[i] - st.inputValues[i]) * invBl;
    }
  auto loopsMode = [](Mode m) { return m == Mode::Forward || m == Mode::Backward || m == Mode::Bidirectional; };
  auto done = [&](int n) {
    if (path) st.inputValues[0] = smoothed;
    return RenderResult{std::uint8_t(ch), n};
  };
  for (int n = 0; n < frames; ++n) {
    if (n > 0 && n % bl == 0) {
      if (path && pitch != &zero) ++pitch;
      if (path == 2)
        for (int i = 1; i < 4; ++i) {
          if (src[i] != &zero) ++src[i];
          step[i] = (*src[i] - st.inputValues[i]) * invBl;
        }
    }
    float d;
    if (path == 0) {
      d = -reference;
    } else {
      smoothed = smoothed * coef + (1 - coef) * *pitch;
      d = smoothed - reference;
    }
    if (d < lastD || d > lastD) {
      ratio = KVPlug::Synth::detail::pow2(d * (1.0f / 1200.0f)) * baseRatio;
      lastD = d;
    }
    double els = ls, ele = le;
    float v = 0;
    if (path == 2) {
      els = std::clamp(ls + double(st.inputValues[1] * ms), rs, re - 1);
      st.inputValues[1] += step[1];
      ele = std::clamp(le + double(st.inputValues[2] * ms), els + 1, re);
      st.inputValues[2] += step[2];
      v = st.inputValues[3];
      st.inputValues[3] += step[3];
    }
    const float s = (path == 2 ? 2 * entered * v + dir : dir) < 0 ? -1.0f : 1.0f;
    const bool wrapped = q > 0 && (L.mode == Mode::Forward || L.mode == Mode::Backward) && els <= pos && pos < ele;
    const LoopWrap w{std::int32_t(std::trunc(els)), std::max(1, std::int32_t(std::trunc(ele)) - std::int32_t(std::trunc(els)))};
    for (int c = 0; c < ch; ++c)
      out[c][offset + n] = interpolate(Interpolation(q), SampleChannel(*p.data, c), pos, ratio, xf, wrapped ? &w : nullptr);
    pos += double(s * ratio);
    const float e0 = entered;
    if (path == 2 && loopsMode(mode) && els <= pos && pos <= ele) entered = 1;
    if (loopsMode(mode)) {
      bool passed = false;
      const bool signWrap = path == 2 && v != 0 && std::signbit(e0 * v) != std::signbit(dir);
      if (s > 0 && pos >= ele) {
        if (mode == Mode::Forward || signWrap) pos = ele == els ? els : els + std::fmod(pos - ele, ele - els);
        else {
          dir = -dir;
          pos = std::min(std::max(pos, ele), re);
        }
        passed = true;
      } else if (s < 0 && pos <= els) {
        if (mode == Mode::Backward || signWrap) pos = ele == els ? ele : ele - std::fmod(els - pos, ele - els);
        else {
          dir = -dir;
          pos = std::max(pos, rs);
        }
        passed = true;
      }
      if (passed && ++p.loopPasses == L.repeats && L.repeats != 0) mode = Mode::None;
    } else if (mode == Mode::Slice || mode == Mode::PinnedSlice) {
      if (pos >= ele || pos < els) {
        st.done = 1;
        return done(n + 1);
      }
    }
    const float e = (path == 2 ? 2 * e0 * v + dir : dir) < 0 ? -1.0f : 1.0f;
    if ((e > 0 && pos >= re) || (e < 0 && pos < rs)) {
      st.position = pos;
      st.done = 1;
      return done(n + 1);
    }
  }
  st.position = pos;
  st.direction = std::copysign(st.direction, dir);
  return done(frames);
}

struct Voice {
  std::unique_ptr<SynthTest::TestWave> wave;
  std::unique_ptr<SingleWaveRamSampleOscillator> osc;
  State state;
  KVPlug::DSPContext ctx = SynthTest::contextAt(44100);

  Voice(std::unique_ptr<SynthTest::TestWave> w, KVPlug::Wave::Range range, std::size_t loopIndex = 0)
      : wave(std::move(w)) {
    osc = std::make_unique<SingleWaveRamSampleOscillator>(&wave->info, &wave->data, range, loopIndex);
  }
  bool start(const Trigger& t) { return osc->init(ctx, state, t); }
  RenderResult render(Outputs& out, int frames, int channels = 2, int blockLength = 32, short keyScale = 0,
                      int offset = 0) {
    return osc->render(ctx, out.data(), offset, frames, blockLength, std::uint8_t(channels), state, keyScale);
  }
  PlayInfo& play() { return state.as<PlayInfo>(); }
};

// A wave whose frame f holds f + 1 (channel c adds 1000 c): the output tells where it read.
std::unique_ptr<SynthTest::TestWave> counting(std::uint32_t frames, std::uint8_t channels = 1) {
  return SynthTest::makeWave(frames, channels, 44100, [](std::uint32_t f, int c) { return float(f + 1) + 1000.0f * c; });
}

// The frames a level-0 play read, as indices.
std::vector<int> readFrames(const std::vector<float>& out, int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(int(out[i]) - 1);
  return v;
}

} // namespace

// ---- Starting a play ------------------------------------------------------------------------

TEST(RamOscillator, StartPositionOffsetAndLevel) {
  Voice v(counting(6000), {1000, 5000});
  EXPECT_TRUE(v.start(trig(9, false, 100)));
  EXPECT_EQ(v.play().quality(), 6);  // quality above 6 plays at 6
  EXPECT_EQ(v.osc->position(v.state), 1100.0);
  EXPECT_FALSE(v.start(trig(1, true, 100)));  // a running play replaced
  EXPECT_EQ(v.osc->position(v.state), 1100.0);  // same wave: the position carries over
  v.state.reset();
  EXPECT_TRUE(v.start(trig(1, true, 100)));
  EXPECT_EQ(v.osc->position(v.state), 4900.0);
  v.state.reset();
  // A reversed offset beyond the range end wraps in 32 bits and is held at the end.
  v.start(trig(1, true, 6000));
  EXPECT_EQ(v.osc->position(v.state), 5000.0);
  EXPECT_EQ(v.osc->sourceRate(v.ctx, v.state), 44100.0);
  v.state.reset();
  EXPECT_EQ(v.osc->position(v.state), -1.0);
  Outputs out(2, 8);
  EXPECT_EQ(v.render(out, 8), (RenderResult{0, 0}));
  EXPECT_EQ(out[0][0], Outputs::Marker);
}

TEST(RamOscillator, LoopKeptOnlyWhenTheStartLiesBeforeIt) {
  auto w = counting(1000);
  w->info.loops = {loop(200, 400, Mode::Forward)};
  Voice v(std::move(w), {0, 1000});
  struct Case {
    std::uint32_t offset;
    bool reverse;
    std::size_t loop;
  } cases[] = {{0, false, 0}, {399, false, 0}, {400, false, PlayInfo::NoLoop}, {700, false, PlayInfo::NoLoop},
               {0, true, 0}, {800, true, 0}, {801, true, PlayInfo::NoLoop}};
  for (const Case& c : cases) {
    v.state.reset();
    v.start(trig(1, c.reverse, c.offset));
    EXPECT_EQ(v.play().loop, c.loop) << c.offset << " reverse " << c.reverse;
    EXPECT_EQ(v.play().previousLoop, c.loop);
  }
  v.osc->selectLoop(v.state, 1);
  v.osc->selectLoop(v.state, 2);
  EXPECT_EQ(v.play().loop, 2u);
  EXPECT_EQ(v.play().previousLoop, 1u);
  RamSampleOscillator::setPlayRange(v.state, {10, 20});
  EXPECT_EQ(v.play().rangeStart, 10u);
  EXPECT_EQ(v.play().rangeEnd, 20u);
}

TEST(RamOscillator, RetriggerOnAnotherWaveKeepsThePhase) {
  auto low = counting(10000);  // root 60
  auto high = counting(10000);
  high->info.rootKey = 72;  // an octave higher: half the period
  SingleWaveRamSampleOscillator a(&low->info, &low->data, {0, 10000}, 0);
  SingleWaveRamSampleOscillator b(&high->info, &high->data, {0, 10000}, 0);
  high->info.end = 1000;  // the new wave's play range ends early
  State s;
  const auto ctx = SynthTest::contextAt(44100);
  a.init(ctx, s, trig(1, false, 3000));
  EXPECT_FALSE(b.init(ctx, s, trig(1)));
  // Periods of 168.56 (root 60) and 84.28 (root 72) frames at 44100 Hz.
  const float pLow = std::pow(2.0f, 900.0f / 1200.0f) * 44100.0f / 440.0f;
  const float pHigh = std::pow(2.0f, -300.0f / 1200.0f) * 44100.0f / 440.0f;
  double f = double(3000.0f / pLow * pHigh);
  while (f > 1000) f -= pHigh;
  EXPECT_NEAR(s.position, f, 1e-3);
  EXPECT_LE(s.position, 1000.0);
}

TEST(RamOscillator, FailedStartsLeaveTheStateIdle) {
  auto w = counting(100, 2);
  KVPlug::Wave::Data mono(100, 1);
  KVPlug::Wave::Data few(50, 2);
  const auto ctx = SynthTest::contextAt(44100);
  struct Case {
    const KVPlug::Wave::DataInfo* info;
    const KVPlug::Wave::Data* data;
  } cases[] = {{nullptr, &w->data}, {&w->info, &mono}, {&w->info, &few}};
  for (const Case& c : cases) {
    SingleWaveRamSampleOscillator osc(c.info, c.data, {0, 100}, 0);
    State s;
    EXPECT_FALSE(osc.init(ctx, s, trig()));
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(s.deleter, nullptr);
    Outputs out(2, 4);
    EXPECT_EQ(osc.render(ctx, out.data(), 0, 4, 32, 2, s, 0), (RenderResult{0, 0}));
  }
  // A state holding another kind of play.
  SingleWaveRamSampleOscillator osc(&w->info, &w->data, {0, 100}, 0);
  State s;
  s.key = 60;
  s.done = 0;
  s.emplace<AbstractWrapperOscillator::WrapperState>(AbstractWrapperOscillator::wrapperDeleter());
  Outputs out(2, 4);
  // Never a throw on the audio thread: a silent block, which debug builds stop at.
#ifdef NDEBUG
  EXPECT_EQ(osc.render(ctx, out.data(), 0, 4, 32, 2, s, 0), (RenderResult{2, 4}));
  EXPECT_EQ(out[0], std::vector<float>(4, 0.0f));
#else
  EXPECT_DEATH(osc.render(ctx, out.data(), 0, 4, 32, 2, s, 0), "State not initialized");
#endif
}

// ---- Rendering at once ----------------------------------------------------------------------

// A caller of every slice renders by renderInline where rendersAtOnce allows it: the answer and
// the frames must be render's, under either kernel set, and a class that may wait keeps its
// renderAsync. So must a voice's slice by the set's lone callers' kernel, which takes the
// offset, channels and key scale it passes (0, 2 and 0) as given, from a mono wave too.
TEST(RamOscillator, RenderInlineAnswersAsRender) {
  struct Waits final : SingleWaveRamSampleOscillator {
    using SingleWaveRamSampleOscillator::SingleWaveRamSampleOscillator;
    AsyncRender renderAsync(const KVPlug::DSPContext& context, float* const* outputs, int offset, int frames,
                            int blockLength, std::uint8_t channels, State& state, short keyScale) const noexcept override {
      return SingleWaveRamSampleOscillator::renderAsync(context, outputs, offset, frames, blockLength, channels, state,
                                                        keyScale);
    }
  };
  auto w = counting(3000, 2);
  w->info.loops = {loop(500, 2500, Mode::Forward)};
  const SingleWaveRamSampleOscillator stereo(&w->info, &w->data, {0, 3000}, 0);
  const Waits waits(&w->info, &w->data, {0, 3000}, 0);
  EXPECT_EQ(RamSampleOscillator::rendersAtOnce(&stereo), &stereo);
  EXPECT_EQ(RamSampleOscillator::rendersAtOnce(&waits), nullptr);
  EXPECT_EQ(RamSampleOscillator::rendersAtOnce(nullptr), nullptr);
  auto m = counting(3000, 1);
  m->info.loops = w->info.loops;
  const SingleWaveRamSampleOscillator mono(&m->info, &m->data, {0, 3000}, 0);

  const auto ctx = SynthTest::contextAt(48000);
  std::vector<detail::KernelIsa> isas;
  for (const detail::KernelIsa isa : detail::everyKernelSet)
    if (detail::kernelSetAvailable(isa)) isas.push_back(isa);
  for (const detail::KernelIsa isa : isas) {
    ASSERT_TRUE(detail::useKernelSet(isa));
    EXPECT_EQ(detail::ramKernelsInUse.load(), detail::kernels().ram);
    // The long loop is never reached; the short one wraps at nearly every call, past its seam.
    for (const Segment& bounds : {loop(500, 2500, Mode::Forward), loop(100, 140, Mode::Forward)}) {
      w->info.loops = m->info.loops = {bounds};
      for (const std::uint8_t quality : {0, 1, 3, 6}) {
        for (const auto& [reverse, ch] : {std::pair{false, 2}, std::pair{true, 2}, std::pair{false, 1}}) {
          SCOPED_TRACE(testing::Message() << "set " << int(isa) << " level " << int(quality) << " reverse " << reverse
                                          << " channels " << ch << " loop end " << bounds.end);
          const SingleWaveRamSampleOscillator& osc = ch == 2 ? stereo : mono;
          State a, b, l;
          ASSERT_TRUE(osc.init(ctx, a, trig(quality, reverse)));
          ASSERT_TRUE(osc.init(ctx, b, trig(quality, reverse)));
          ASSERT_TRUE(osc.init(ctx, l, trig(quality, reverse)));
          const detail::RamKernel lone = detail::kernels().ram[detail::loneRamKernels + l.as<PlayInfo>().ramLevel];
          for (const int frames : {37, 64, 5, 128, 96}) {
            Outputs oa(2, frames), ob(2, frames), ol(2, frames);
            const RenderResult ra = osc.render(ctx, oa.data(), 0, frames, 32, 2, a, 0);
            const RenderResult rb = osc.renderInline(ctx, ob.data(), 0, frames, 32, 2, b, 0);
            const RenderResult rl = lone(l.as<PlayInfo>(), ctx, ol.data(), 0, frames, 32, 2, l, 0);
            EXPECT_EQ(ra, rb);
            EXPECT_EQ(ra, rl);
            for (int c = 0; c < 2; ++c)
              for (int i = 0; i < frames; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(oa[c][i]), std::bit_cast<std::uint32_t>(ob[c][i]))
                    << c << " " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(oa[c][i]), std::bit_cast<std::uint32_t>(ol[c][i]))
                    << c << " " << i;
              }
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.position), std::bit_cast<std::uint64_t>(b.position));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.position), std::bit_cast<std::uint64_t>(l.position));
          }
          // A play that is done and an idle state, as render answers them: nothing.
          a.done = b.done = 1;
          Outputs oa(2, 8), ob(2, 8);
          EXPECT_EQ(osc.renderInline(ctx, ob.data(), 0, 8, 32, 2, b, 0), osc.render(ctx, oa.data(), 0, 8, 32, 2, a, 0));
          a.reset();
          EXPECT_EQ(osc.renderInline(ctx, ob.data(), 0, 8, 32, 2, a, 0), (RenderResult{0, 0}));
          EXPECT_EQ(ob[0][0], Outputs::Marker);
        }
      }
    }
  }
  ASSERT_TRUE(detail::useKernelSet(isas.back()));
}

// ---- Kernels: travel, loops and ends --------------------------------------------------------

TEST(RamKernel, NothingToRender) {
  Voice v(counting(100), {0, 100});
  Outputs out(2, 16);
  v.start(trig(0));
  EXPECT_EQ(v.render(out, 0), (RenderResult{1, 0}));
  RamSampleOscillator::setPlayRange(v.state, {50, 50});
  EXPECT_EQ(v.render(out, 16), (RenderResult{1, 0}));
  EXPECT_EQ(v.state.done, 0); // an empty range does not end the voice
  EXPECT_EQ(out[0][0], Outputs::Marker);
}

TEST(RamKernel, ChannelsWrittenAndNothingElse) {
  struct Case {
    std::uint8_t waveChannels;
    int wanted;
    std::uint8_t written;
  } cases[] = {{1, 2, 1}, {2, 2, 2}, {4, 2, 2}, {4, 3, 2}, {2, 1, 1}};
  for (const Case& c : cases) {
    Voice v(counting(100, c.waveChannels), {0, 100});
    v.start(trig(0));
    Outputs out(3, 20);
    const RenderResult r = v.render(out, 10, c.wanted, 32, 0, 5);
    EXPECT_EQ(r, (RenderResult{c.written, 10}));
    for (int ch = 0; ch < 3; ++ch) {
      for (int i = 0; i < 20; ++i) {
        const bool written = ch < c.written && i >= 5 && i < 15;
        if (written) EXPECT_EQ(out[ch][i], float(i - 5 + 1) + 1000.0f * ch);
        else EXPECT_EQ(out[ch][i], Outputs::Marker) << "channel " << ch << " index " << i;
      }
    }
  }
}

TEST(RamKernel, ReversedStartTravelsBackAndEndsAtTheRangeStart) {
  Voice v(counting(100), {10, 20});
  v.start(trig(0, true));
  v.state.position = 25.5;  // beyond the end: the last frame, fraction kept
  Outputs out(1, 32);
  const RenderResult r = v.render(out, 32, 1);
  EXPECT_EQ(r.frames, 10);
  EXPECT_EQ(v.state.done, 1);
  EXPECT_EQ(readFrames(out[0], 10), (std::vector<int>{19, 18, 17, 16, 15, 14, 13, 12, 11, 10}));
}

TEST(RamKernel, BackwardTravelKeepsTheSampleSign) {
  // A positive wave played backwards stays positive; a ping-pong loop does not flip polarity.
  for (int q = 0; q <= 6; ++q) {
    auto w = SynthTest::makeWave(4000, 1, 44100, [](std::uint32_t f, int) { return 0.5f + 0.25f * std::sin(f * 0.01f); });
    w->info.loops = {loop(1000, 3000, Mode::Bidirectional)};
    Voice v(std::move(w), {0, 4000});
    v.start(trig(std::uint8_t(q), false, 500));
    Outputs out(1, 3500);
    ASSERT_EQ(v.render(out, 3500, 1).frames, 3500);
    for (int i = 0; i < 3500; ++i) ASSERT_GT(out[0][i], 0.2f) << "level " << q << " frame " << i;
    EXPECT_LT(v.state.direction, 0) << "the play turned at the loop end";
  }
}

TEST(RamKernel, ForwardLoopPassLimit) {
  auto w = counting(20);
  w->info.loops = {loop(5, 10, Mode::Forward, 2)};
  Voice v(std::move(w), {0, 20});
  v.start(trig(0));
  Outputs out(1, 64);
  const RenderResult r = v.render(out, 64, 1);
  EXPECT_EQ(r.frames, 30);
  EXPECT_EQ(v.state.done, 1);
  std::vector<int> want;
  for (int i = 0; i < 10; ++i) want.push_back(i);
  for (int p = 0; p < 2; ++p)
    for (int i = 5; i < 10; ++i) want.push_back(i);
  for (int i = 10; i < 20; ++i) want.push_back(i);
  EXPECT_EQ(readFrames(out[0], r.frames), want);

  // Pass limit 0 loops on for ever, over many calls.
  auto e = counting(20);
  e->info.loops = {loop(5, 10, Mode::Forward)};
  Voice endless(std::move(e), {0, 20});
  endless.start(trig(0));
  for (int call = 0; call < 50; ++call) ASSERT_EQ(endless.render(out, 64, 1).frames, 64);
  EXPECT_GE(endless.state.position, 5.0);
  EXPECT_LT(endless.state.position, 10.0);
}

TEST(RamKernel, LoopModesInBothDirections) {
  struct Case {
    const char* name;
    Mode mode;
    bool reverse;
    std::vector<int> frames;
  } cases[] = {
      // The frame after a forward turn is read from just past the loop end.
      {"bidirectional", Mode::Bidirectional, false, {2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 4, 5, 6, 7, 6}},
      // Into the loop forwards, a turn at its end, then wraps from its start to its end.
      {"backward", Mode::Backward, false, {2, 3, 4, 5, 6, 7, 6, 5, 4, 7, 6, 5, 4, 7, 6}},
      // Started reversed, Backward plays as Forward and Forward as Backward.
      {"backward reversed", Mode::Backward, true, {9, 8, 7, 6, 5, 4, 3, 4, 5, 6, 3, 4, 5, 6, 3}},
      {"forward reversed", Mode::Forward, true, {9, 8, 7, 6, 5, 4, 7, 6, 5, 4, 7, 6, 5, 4, 7}},
  };
  // The same with the loop inputs connected but at rest, as a voice always connects them: a
  // direction input of 0 leaves the loop's own mode in charge (a backward pass of a
  // bidirectional loop wrapped at the loop start instead of turning).
  const float rest = 0;
  const std::vector<float> zeros(64, 0.0f);
  const Oscillator::InputBinding atRest[] = {
      {"loop_start", &rest, zeros.data()}, {"loop_end", &rest, zeros.data()}, {"loop_dir", &rest, zeros.data()}};
  for (const Case& c : cases)
    for (bool connected : {false, true}) {
      auto w = counting(10);
      w->info.loops = {loop(3, 7, c.mode)};
      Voice v(std::move(w), {2, 10});
      v.start(trig(0, c.reverse));
      if (connected) v.osc->connectInputs(v.state, atRest, 3);
      Outputs out(1, 15);
      EXPECT_EQ(v.render(out, 15, 1).frames, 15) << c.name << (connected ? " connected" : "");
      EXPECT_EQ(readFrames(out[0], 15), c.frames) << c.name << (connected ? " connected" : "");
    }
}

TEST(RamKernel, ZeroLengthLoopPinsThePosition) {
  auto w = counting(20);
  w->info.loops = {loop(5, 5, Mode::Forward)};
  Voice v(std::move(w), {0, 20});
  v.start(trig(1));
  Outputs out(1, 16);
  EXPECT_EQ(v.render(out, 16, 1).frames, 16);
  for (int i = 6; i < 16; ++i) EXPECT_EQ(out[0][i], 6.0f);  // frame 5
  EXPECT_EQ(v.state.position, 5.0);
  EXPECT_EQ(v.play().loopPasses, 12);  // a pass per frame once pinned
}

TEST(RamKernel, SliceEndsAsSoonAsThePositionLeavesIt) {
  auto w = counting(100);
  w->info.loops = {loop(10, 14, Mode::Slice)};
  Voice v(std::move(w), {0, 100});
  v.start(trig(0, false, 10));
  v.state.position = 11;
  Outputs out(1, 16);
  EXPECT_EQ(v.render(out, 16, 1).frames, 3);  // frames 11, 12, 13
  EXPECT_EQ(v.state.done, 1);
  EXPECT_EQ(v.state.position, 11.0);  // not written back
}

TEST(RamKernel, PlaysAtWaveRateOverOutputRateWhateverTheRoot) {
  for (int root : {0, 60, 127}) {
    auto w = counting(1000);
    w->info.sampleRate = 22050;
    w->info.rootKey = std::uint8_t(root);
    Voice v(std::move(w), {0, 1000});
    v.ctx = SynthTest::contextAt(44100);
    v.start(trig(1));
    Outputs out(1, 100);
    v.render(out, 100, 1);
    EXPECT_NEAR(v.state.position, 50.0, 1e-6) << root;
    // keyScale 1 with the pitch input at the root plays at the same rate.
    v.state.reset();
    v.start(trig(1));
    const float pitch[8] = {float(root), float(root), float(root), float(root)};
    const float start = float(root);
    const Oscillator::InputBinding b{"pitch", &start, pitch};
    v.osc->connectInputs(v.state, &b, 1);
    v.render(out, 100, 1, 32, 1);
    EXPECT_NEAR(v.state.position, 50.0, 1e-6) << root;
  }
}

TEST(RamKernel, ShortBlocksDoNotSmoothThePitch) {
  auto w = counting(100000);
  Voice v(std::move(w), {0, 100000});
  const float target[16] = {1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200};
  const float zero = 0;
  const Oscillator::InputBinding b{"pitch", &zero, target};
  for (int bl : {8, 32}) {
    v.state.reset();
    v.start(trig(1));
    v.osc->connectInputs(v.state, &b, 1);
    Outputs out(1, 64);
    v.render(out, 64, 1, bl);
    if (bl < 12) EXPECT_EQ(v.state.position, 128.0);  // an octave up from the first frame on
    else EXPECT_LT(v.state.position, 127.0);
  }
}

TEST(RamKernel, LoopStartModulationHeldInsideTheRange) {
  auto w = counting(1000);
  w->info.loops = {loop(100, 200, Mode::Forward)};
  Voice v(std::move(w), {0, 1000});
  v.start(trig(0, false, 150));
  const float big = 1e6f;
  const std::vector<float> buffer(64, 1e6f);
  const Oscillator::InputBinding b{"loop_start", &big, buffer.data()};
  v.osc->connectInputs(v.state, &b, 1);
  Outputs out(1, 900);
  EXPECT_EQ(v.render(out, 900, 1).frames, 900);
  // Loop start held at 999, loop end at 1000: the play stays on the last frame.
  EXPECT_EQ(v.state.done, 0);
  EXPECT_EQ(out[0][849], 1000.0f);
  EXPECT_EQ(out[0][899], 1000.0f);
}

TEST(RamKernel, CrossfadeOfTheLoopLeftStaysInForce) {
  auto w = counting(1000);
  w->info.loops = {loop(100, 200, Mode::Forward, 0, 20)};
  Voice v(std::move(w), {0, 1000});
  v.start(trig(0, false, 150));
  Outputs out(1, 100);
  v.render(out, 40, 1);  // frames 150..189: inside the fade-in half before the loop end
  EXPECT_NE(out[0][39], 190.0f);
  v.osc->selectLoop(v.state, 5);  // no loop any more; the old crossfade stays
  v.render(out, 40, 1);            // frames 190..229
  // At frame 200 (the old loop end) the value is the old loop start; at 220 the wave again.
  EXPECT_EQ(out[0][10], 101.0f);
  EXPECT_EQ(out[0][30], 221.0f);
  EXPECT_LT(out[0][15], 206.0f);
}

// ---- Kernels against their formulas ---------------------------------------------------------

struct Scenario {
  int level;
  std::uint8_t channels;
  Mode mode;
  bool reverse;
  int inputs;  // 0 none, 1 pitch, 2 pitch and loop, 3 pitch and loop inputs at rest but for a stretch
  int blockLength;
  std::uint32_t xfade;
  std::int32_t repeats;
  short keyScale;
  int maxFrames = 250;  // per call; longer calls span several of the kernels' batches
};

void runScenario(const Scenario& sc, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  auto wave = SynthTest::makeWave(3000, sc.channels, 32000, [&](std::uint32_t, int) { return u(rng); }, 64);
  wave->info.fineTune = 13;
  wave->info.loops = {loop(900, 1700, sc.mode, sc.repeats, sc.xfade), loop(1200, 1300, Mode::Forward, 0, 30)};
  SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {100, 2900}, 0);
  const auto ctx = SynthTest::contextAt(48000);
  State fast, slow;
  Trigger t = trig(std::uint8_t(sc.level), sc.reverse, 600);
  osc.init(ctx, fast, t);
  osc.init(ctx, slow, t);

  std::vector<float> buffers[4];
  for (auto& b : buffers) b.resize(400);
  std::uniform_real_distribution<float> cents(-1500, 2000), ms(-5, 5), dirv(-1, 1);
  for (std::size_t i = 0; i < 400; ++i) {
    buffers[0][i] = seed % 5 == 2 ? 700.0f : cents(rng);  // some pitches settle
    buffers[1][i] = ms(rng);
    buffers[2][i] = ms(rng);
    buffers[3][i] = dirv(rng);
    if (sc.inputs == 3 && (i < 120 || i >= 140))
      for (int k = 1; k < 4; ++k) buffers[k][i] = k == 2 ? -0.0f : 0.0f;
  }
  const float start[4] = {100, sc.inputs == 3 ? 0.0f : 1.0f, sc.inputs == 3 ? 0.0f : -1.0f, sc.inputs == 3 ? 0.0f : 0.5f};
  const char* names[4] = {"pitch", "loop_start", "loop_end", "loop_dir"};
  std::vector<Oscillator::InputBinding> b;
  // Loop inputs at rest go without the pitch input on odd seeds.
  for (int i = sc.inputs == 3 && (seed & 1) ? 1 : 0; i < (sc.inputs == 0 ? 0 : sc.inputs == 1 ? 1 : 4); ++i)
    b.push_back({names[i], &start[i], buffers[i].data()});
  osc.connectInputs(fast, b.data(), b.size());
  osc.connectInputs(slow, b.data(), b.size());

  Outputs outFast(2, sc.maxFrames + 50), outSlow(2, sc.maxFrames + 50);
  std::size_t block = 0;
  for (int call = 0; call < 60 && fast.isActive(); ++call) {
    if (call == 30) {
      osc.selectLoop(fast, 1);
      osc.selectLoop(slow, 1);
    }
    const int n = 1 + int(rng() % std::uint32_t(sc.maxFrames));
    const int offset = int(rng() % 40);
    for (int i = 0; i < 4 && sc.inputs; ++i) fast.inputBuffers[i] = slow.inputBuffers[i] = buffers[i].data() + block;
    const RenderResult rf = osc.render(ctx, outFast.data(), offset, n, sc.blockLength, 2, fast, sc.keyScale);
    const RenderResult rs =
        referenceRender(slow.as<PlayInfo>(), sc.level, ctx, outSlow.data(), offset, n, sc.blockLength, 2, slow, sc.keyScale);
    block = (block + 3) % 200;
    ASSERT_EQ(rf, rs) << "call " << call;
    ASSERT_EQ(fast.position, slow.position) << "call " << call;
    ASSERT_EQ(fast.direction, slow.direction);
    ASSERT_EQ(fast.done, slow.done);
    ASSERT_EQ(fast.as<PlayInfo>().loopPasses, slow.as<PlayInfo>().loopPasses);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(fast.inputValues[i], slow.inputValues[i]);
    for (int c = 0; c < rf.channels; ++c)
      for (int i = 0; i < rf.frames; ++i) {
        const float want = outSlow[c][offset + i];
        ASSERT_NEAR(outFast[c][offset + i], want, sc.level <= 2 ? 0.0f : 1e-6f)
            << "call " << call << " frame " << i << " channel " << c;
      }
  }
}

// A forward call keeps from call to call the stretch it may play without its edge tests, and
// a call inside a short loop the loop it may wrap without them: an edit of the range or the
// loop between two calls is heard at the second, also one the wave's editor makes in place.
TEST(RamKernel, RangeAndLoopEditsBetweenForwardCallsAreHeard) {
  using Loops = std::vector<KVPlug::Wave::Segment>;
  struct Case {
    const char* name;
    void (*edit)(const RamSampleOscillator& osc, State& s, Loops& loops);
    bool unlooped = false;  // the wave starts with no loop: the play is past its loops
    bool wrapping = false;  // its first loop is 100 .. 160, wrapped at most calls from the third on
    double rate = 44100;    // the output's: at 22050 about 1.9 frames a step
  } cases[] = {
      {"range end before the position's stretch ends",
       [](const RamSampleOscillator&, State& s, Loops&) { RamSampleOscillator::setPlayRange(s, {0, 300}); }},
      {"range start past the position",
       [](const RamSampleOscillator&, State& s, Loops&) { RamSampleOscillator::setPlayRange(s, {450, 2000}); }},
      {"a shorter loop", [](const RamSampleOscillator& osc, State& s, Loops&) { osc.selectLoop(s, 1); }},
      {"the loop's bounds moved in place", [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(200, 260, Mode::Forward); }},
      {"the loop moved in place, with a crossfade",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(200, 330, Mode::Forward, 0, 40); }},
      {"the loop made bidirectional in place",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(200, 330, Mode::Bidirectional); }},
      {"a loop given to a wave that had none",
       [](const RamSampleOscillator&, State&, Loops& l) { l = {loop(200, 260, Mode::Forward)}; }, true},
      {"range end inside the loop it wraps",
       [](const RamSampleOscillator&, State& s, Loops&) { RamSampleOscillator::setPlayRange(s, {0, 140}); }, false, true},
      {"range start inside the loop it wraps",
       [](const RamSampleOscillator&, State& s, Loops&) { RamSampleOscillator::setPlayRange(s, {130, 2000}); }, false,
       true},
      {"a longer loop selected while it wraps", [](const RamSampleOscillator& osc, State& s, Loops&) { osc.selectLoop(s, 1); },
       false, true},
      {"the wrapped loop's bounds moved in place",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(110, 150, Mode::Forward); }, false, true},
      {"the wrapped loop's end moved before the position in place",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 112, Mode::Forward); }, false, true},
      {"the wrapped loop's end moved before the position, at steps over a frame",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 112, Mode::Forward); }, false, true, 22050},
      {"the wrapped loop's bounds moved in place, at steps over four frames",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(110, 150, Mode::Forward); }, false, true, 8000},
      {"the wrapped loop cut to 20 frames in place, at steps over two frames",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 120, Mode::Forward); }, false, true, 16000},
      {"the wrapped loop cut to 5 frames in place",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 105, Mode::Forward); }, false, true},
      {"the wrapped loop cut to 2 frames, at steps over a frame",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 102, Mode::Forward); }, false, true, 22050},
      {"the wrapped loop given a crossfade in place",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 160, Mode::Forward, 0, 20); }, false, true},
      {"the wrapped loop given repeats in place",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 160, Mode::Forward, 2); }, false, true},
      {"the wrapped loop made backward in place",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 160, Mode::Backward); }, false, true},
      {"the wrapped loop's end moved to the wave's in place",
       [](const RamSampleOscillator&, State&, Loops& l) { l[0] = loop(100, 2000, Mode::Forward); }, false, true},
      {"the wave's loops removed in place while it wraps one",
       [](const RamSampleOscillator&, State&, Loops& l) { l.clear(); }, false, true},
  };
  // Each case and level on its own: a failed assertion leaves the pair, not the test. `lone`:
  // played as a voice's slice plays, by the lone callers' kernel at no key scale, the same step
  // from a standing pitch input (the window's and kept loop's calls take no other calls).
  auto run = [](const Case& c, int level, std::uint8_t channels, bool lone) {
    // Root 1 at a key scale of 100: a step of 2^(-1/12), about 38 frames a call of 40.
    auto wave = SynthTest::makeWave(2000, channels, 44100,
                                    [](std::uint32_t f, int ch) { return float((f + 31 * std::uint32_t(ch)) % 97) - 48.0f; }, 1);
    if (!c.unlooped)
      wave->info.loops = {c.wrapping ? loop(100, 160, Mode::Forward) : loop(500, 1500, Mode::Forward),
                          loop(300, 420, Mode::Forward)};
    SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 2000}, 0);
    const auto ctx = SynthTest::contextAt(c.rate);
    State fast, slow;
    osc.init(ctx, fast, trig(std::uint8_t(level)));
    osc.init(ctx, slow, trig(std::uint8_t(level)));
    const float pitch = -100.0f;
    const float pitchRow[2] = {pitch, pitch};
    if (lone) {
      const Oscillator::InputBinding b{"pitch", &pitch, pitchRow};
      osc.connectInputs(fast, &b, 1);
      osc.connectInputs(slow, &b, 1);
    }
    const std::uint8_t wanted = lone ? 2 : channels;
    const short keyScale = lone ? 0 : 100;
    const detail::RamKernel kernel = detail::kernels().ram[detail::loneRamKernels + fast.as<PlayInfo>().ramLevel];
    Outputs outFast(wanted, 40), outSlow(wanted, 40);
    for (int call = 0; call < 30 && fast.isActive(); ++call) {
      SCOPED_TRACE(testing::Message() << c.name << ", level " << level << ", channels " << int(channels) << ", call " << call
                                      << (lone ? ", lone" : ""));
      // Past a few wraps, for a kept loop.
      if (call == (c.wrapping ? 8 : 5)) {
        c.edit(osc, fast, wave->info.loops);
        c.edit(osc, slow, wave->info.loops);
      }
      const RenderResult rf = lone ? kernel(fast.as<PlayInfo>(), ctx, outFast.data(), 0, 40, 32, 2, fast, 0)
                                   : osc.render(ctx, outFast.data(), 0, 40, 32, channels, fast, keyScale);
      const RenderResult rs =
          referenceRender(slow.as<PlayInfo>(), level, ctx, outSlow.data(), 0, 40, 32, wanted, slow, keyScale);
      ASSERT_EQ(rf, rs);
      ASSERT_EQ(fast.position, slow.position);
      ASSERT_EQ(fast.done, slow.done);
      ASSERT_EQ(fast.as<PlayInfo>().loopPasses, slow.as<PlayInfo>().loopPasses);
      for (int ch = 0; ch < rf.channels; ++ch)
        for (int i = 0; i < rf.frames; ++i) ASSERT_EQ(outFast[ch][i], outSlow[ch][i]) << "frame " << i << " channel " << ch;
    }
  };
  for (const Case& c : cases)
    for (int level : {1, 2})
      for (std::uint8_t channels : {1, 2})
        for (const bool lone : {false, true}) run(c, level, channels, lone);
}

// The kernels of every set this machine runs (baseline, and AVX2 with FMA and AVX-512 where the
// CPU and OS have them) against the formulas.
TEST(RamKernel, EqualsItsFormulasOnEveryPath) {
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) {
      std::printf("the kernels of set %d are not available here\n", int(isa));
      continue;
    }
    SCOPED_TRACE(testing::Message() << "kernels " << detail::kernels().name);
    const Mode modes[] = {Mode::None, Mode::Forward, Mode::Backward, Mode::Bidirectional, Mode::Slice};
    std::uint32_t seed = 1;
    for (int level = 0; level <= 6; ++level) {
      for (Mode m : modes) {
        for (int inputs = 0; inputs < 4; ++inputs) {
          const bool reverse = (seed & 1) != 0;
          const Scenario sc{level, std::uint8_t(1 + seed % 3), m, reverse, inputs, (seed % 4) ? 32 : 7,
                            (seed % 3) ? 50u : 0u, std::int32_t(seed % 4), short(seed % 5 == 0),
                            ((seed / 3) & 1) ? 1200 : 250};
          SCOPED_TRACE(testing::Message() << "level " << level << " mode " << int(m) << " inputs " << inputs << " seed " << seed);
          EXPECT_NO_FATAL_FAILURE(runScenario(sc, inputs == 3 ? 1000 + seed : seed++));
          if (HasFatalFailure()) break;
        }
      }
    }
  }
  detail::useKernelSet(chosen);
}

// Loop inputs connected and at rest but for one control block's target: the call plays the
// loop path, as the formulas do; -0 is rest. Some cases leave loop inputs unconnected, some
// the pitch input. The pitch input held but for one block's value, or its smoothing not yet
// settled, plays the pitch path: -0 there is a pitch of its own bits. An input whose value
// before the call is not at rest moves with all its targets at rest.
TEST(RamKernel, LoopInputMovedInOneBlockOfTheCall) {
  struct Case {
    int input;  // 0 pitch, 1 loop start, 2 loop end, 3 direction
    int block;  // of the call's four control blocks
    float value;
    unsigned connected = 0xe;  // bit i: loop input i connected
    float start = 0;           // the input's value before the call
    bool pitched = true;       // the pitch input connected (else its row is none)
  };
  const Case cases[] = {{1, 0, 0.2f},        {1, 3, 0.2f},        {2, 3, -0.2f},       {3, 3, -1.0f},
                        {3, 1, 0.5f},        {2, 3, -0.0f},       {1, 2, 1e-30f},      {3, 1, 0.5f, 0x8},
                        {3, 2, -1.0f, 0xa},  {2, 3, -0.2f, 0x4},  {1, 1, 0.2f, 0x6},   {0, 3, 30.0f},
                        {0, 1, -0.0f},       {0, 2, 1e-30f},      {0, 0, 0.0f, 0xe, 40.0f},
                        {2, 0, 0.0f, 0xe, 0.3f}, {1, 0, 0.0f, 0xe, -0.2f}, {3, 0, 0.0f, 0xe, -0.5f},
                        {1, 0, 0.0f, 0xe, 0.0f, false}, {2, 3, -0.2f, 0xe, 0.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << c.input << " block " << c.block << " value " << c.value
                                    << " connected " << c.connected << " pitched " << c.pitched);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    auto wave = SynthTest::makeWave(2000, 2, 44100, [&](std::uint32_t, int) { return u(rng); });
    wave->info.loops = {loop(400, 420, Mode::Forward)};
    SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 2000}, 0);
    const auto ctx = SynthTest::contextAt(44100);
    State fast, slow;
    osc.init(ctx, fast, trig(2, false, 400));
    osc.init(ctx, slow, trig(2, false, 400));
    // One value a block, each on the heap of its own: a read past the call's blocks is caught.
    const float zero = 0;
    std::vector<float> pitch(4, 0.0f);
    std::vector<float> buffers[3] = {std::vector<float>(4), std::vector<float>(4), std::vector<float>(4)};
    (c.input == 0 ? pitch : buffers[c.input - 1])[std::size_t(c.block)] = c.value;
    auto start = [&](int i) { return i == c.input ? &c.start : &zero; };
    const Oscillator::InputBinding all[4] = {{"pitch", start(0), pitch.data()},
                                             {"loop_start", start(1), buffers[0].data()},
                                             {"loop_end", start(2), buffers[1].data()},
                                             {"loop_dir", start(3), buffers[2].data()}};
    std::vector<Oscillator::InputBinding> b;
    if (c.pitched) b.push_back(all[0]);
    for (int i = 1; i < 4; ++i)
      if (c.connected & (1u << i)) b.push_back(all[i]);
    osc.connectInputs(fast, b.data(), b.size());
    osc.connectInputs(slow, b.data(), b.size());
    const int frames = 3 * 32 + 30;
    Outputs outFast(2, frames), outSlow(2, frames);
    const RenderResult rf = osc.render(ctx, outFast.data(), 0, frames, 32, 2, fast, 0);
    const RenderResult rs = referenceRender(slow.as<PlayInfo>(), 2, ctx, outSlow.data(), 0, frames, 32, 2, slow, 0);
    EXPECT_EQ(rf, rs);
    EXPECT_EQ(fast.position, slow.position);
    int differ = 0;
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < frames; ++i) differ += int(outFast[ch][i] != outSlow[ch][i]);
    EXPECT_EQ(differ, 0);
  }
}

// Calls of a kept window and of a kept loop (a play before its forward loop, then inside it),
// of two control blocks and of sixteen, and of two and nine with a short last block (48 and
// 260 frames), whose inputs stand but for one block of one row in one call of each: every call
// reads where the formulas read, that one, those before it and those after it, whose smoothing
// or loop inputs still move. -0 in a loop row is rest. At the sinc
// level, whose calls keep no window, every call takes the forward call's tests.
TEST(RamKernel, KeptCallsFollowAnInputMovedInOneBlock) {
  struct Case {
    int input;   // 0 pitch, 1 loop start, 2 loop end, 3 direction
    int block;   // of the call's control blocks
    float value; // the row's value there (the pitch's from its standing -150 cents)
    int frames;  // a call's: 48, 64, 260 or 512
  };
  const Case cases[] = {{0, 1, 30.0f, 64},   {0, 0, 1e-3f, 64}, {1, 0, 0.2f, 64},    {2, 1, -0.2f, 64},
                        {3, 1, -1.0f, 64},   {2, 0, -0.0f, 64}, {0, 15, 30.0f, 512}, {1, 9, 0.2f, 512},
                        {2, 15, -0.2f, 512}, {3, 3, -1.0f, 512}, {0, 1, 30.0f, 48},  {2, 1, -0.2f, 48},
                        {0, 8, 30.0f, 260},  {3, 8, -1.0f, 260}};
  const char* const names[4] = {"pitch", "loop_start", "loop_end", "loop_dir"};
  for (const Case& c : cases) {
    for (int level : {1, 2, 3}) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " block " << c.block << " value " << c.value
                                        << " frames " << c.frames << " level " << level << " channels " << channels);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1, 1);
        auto wave =
            SynthTest::makeWave(40000, std::uint8_t(channels), 44100, [&](std::uint32_t, int) { return u(rng); });
        wave->info.loops = {loop(1000, 1700, Mode::Forward)};
        SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 40000}, 0);
        const auto ctx = SynthTest::contextAt(44100);
        State fast, slow;
        osc.init(ctx, fast, trig(std::uint8_t(level)));
        osc.init(ctx, slow, trig(std::uint8_t(level)));
        // One value a block, each row on the heap of its own: a read past the call's blocks is caught.
        const float standing[4] = {-150.0f, 0.0f, 0.0f, 0.0f};
        std::vector<float> rows[4];
        Oscillator::InputBinding b[4];
        for (int i = 0; i < 4; ++i) {
          rows[i].assign(std::size_t((c.frames + 31) / 32), standing[i]);
          b[i] = {names[i], &standing[i], rows[i].data()};
        }
        osc.connectInputs(fast, b, 4);
        osc.connectInputs(slow, b, 4);
        // The moves: one call in the window before the loop, one inside the loop.
        const bool shortCalls = c.frames <= 64;
        const int calls = shortCalls ? 40 : 8;
        const int moved[2] = {shortCalls ? 3 : 1, shortCalls ? 30 : 5};
        Outputs outFast(2, c.frames), outSlow(2, c.frames);
        for (int call = 0; call < calls; ++call) {
          for (int i = 0; i < 4; ++i) std::fill(rows[i].begin(), rows[i].end(), standing[i]);
          if (call == moved[0] || call == moved[1])
            rows[c.input][std::size_t(c.block)] = c.input == 0 ? standing[0] + c.value : c.value;
          const RenderResult rf = osc.render(ctx, outFast.data(), 0, c.frames, 32, std::uint8_t(channels), fast, 0);
          const RenderResult rs = referenceRender(slow.as<PlayInfo>(), level, ctx, outSlow.data(), 0, c.frames, 32,
                                                  std::uint8_t(channels), slow, 0);
          ASSERT_EQ(rf, rs) << "call " << call;
          ASSERT_EQ(fast.position, slow.position) << "call " << call;
          // Bit for bit but at the sinc level, whose sums the formulas leave 1e-6 of full scale.
          int differ = 0;
          for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < rf.frames; ++i)
              differ += level <= 2 ? int(std::bit_cast<std::uint32_t>(outFast[ch][i]) !=
                                         std::bit_cast<std::uint32_t>(outSlow[ch][i]))
                                   : int(!(std::fabs(outFast[ch][i] - outSlow[ch][i]) <= 1e-6f));
          ASSERT_EQ(differ, 0) << "call " << call;
        }
      }
    }
  }
}

// A play at constant pitch keeps the ratio it worked out while the pitch and the wave-to-output
// rate stay: calls that change one, the other or both, and change them back, read where the
// formulas read, for each family of readers, with no inputs and with a held pitch input.
TEST(RamKernel, HeldRatioFollowsEveryChangeOfPitchOrRate) {
  struct Call {
    short keyScale;  // the root's weight in the pitch: 0, 50 or 100 cents a key
    double rate;     // the output rate
  };
  const Call calls[] = {{0, 44100}, {0, 44100}, {100, 44100}, {100, 44100}, {0, 44100}, {0, 22050},
                        {0, 22050}, {0, 44100}, {50, 58800}, {100, 58800}, {100, 44100}, {50, 44100}};
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) continue;
    for (int level : {0, 1, 2, 3}) {
      for (bool input : {false, true}) {
        SCOPED_TRACE(testing::Message() << detail::kernels().name << " level " << level << " input " << input);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1, 1);
        auto wave = SynthTest::makeWave(40000, 2, 44100, [&](std::uint32_t, int) { return u(rng); });
        wave->info.rootKey = 62;
        wave->info.loops = {loop(1000, 1700, Mode::Forward)};
        SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 40000}, 0);
        State fast, slow;
        osc.init(SynthTest::contextAt(44100), fast, trig(std::uint8_t(level)));
        osc.init(SynthTest::contextAt(44100), slow, trig(std::uint8_t(level)));
        // A pitch input held at 0 cents from its first value on: the smoothing has settled.
        const std::vector<float> held(16, 0.0f);
        const Oscillator::InputBinding b{"pitch", &held[0], held.data()};
        if (input) {
          osc.connectInputs(fast, &b, 1);
          osc.connectInputs(slow, &b, 1);
        }
        Outputs outFast(2, 256), outSlow(2, 256);
        for (std::size_t i = 0; i < std::size(calls); ++i) {
          const KVPlug::DSPContext ctx = SynthTest::contextAt(calls[i].rate);
          const RenderResult rf = osc.render(ctx, outFast.data(), 0, 256, 32, 2, fast, calls[i].keyScale);
          const RenderResult rs =
              referenceRender(slow.as<PlayInfo>(), level, ctx, outSlow.data(), 0, 256, 32, 2, slow, calls[i].keyScale);
          ASSERT_EQ(rf, rs) << "call " << i;
          ASSERT_EQ(fast.position, slow.position) << "call " << i;
          // Bit for bit but at the sinc level, whose sums the formulas leave 1e-6 of full scale.
          int differ = 0;
          for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < rf.frames; ++j)
              differ += level <= 2 ? int(std::bit_cast<std::uint32_t>(outFast[ch][j]) !=
                                         std::bit_cast<std::uint32_t>(outSlow[ch][j]))
                                   : int(!(std::fabs(outFast[ch][j] - outSlow[ch][j]) <= 1e-6f));
          EXPECT_EQ(differ, 0) << "call " << i;
        }
      }
    }
  }
  detail::useKernelSet(chosen);
}

// Linear and Hermite voices over a range of ratios, held or gliding, through every set of
// kernels against the formulas bit for bit: below 1 a run's frames read their taps from a few
// consecutive frames, at 1 exactly, up to 2 and past it they do not; mono and stereo, both
// directions, a loop seam with and without its crossfade, the wave's end.
TEST(RamKernel, LowLevelRunsEqualTheirFormulasAtEveryRatio) {
  struct Case {
    int level;
    std::uint8_t channels;
    float cents;  // the pitch input; at 44.1 kHz, cents 0 is a ratio of exactly 1
    float swing;  // cents the input moves from one control block to the next (0: held)
    bool reverse;
    Mode mode;
    std::uint32_t xfade;
  };
  const Case cases[] = {
      {1, 2, -700, 0, false, Mode::Forward, 0},    {1, 1, -700, 0, false, Mode::Forward, 40},
      {1, 2, -1, 0, false, Mode::None, 0},         {1, 2, 0, 0, false, Mode::Forward, 0},
      {1, 1, 0, 0, true, Mode::Forward, 0},        {1, 2, 1, 0, false, Mode::Forward, 40},
      {1, 2, 1100, 0, false, Mode::Forward, 40},   {1, 1, 2600, 0, false, Mode::None, 0},
      {1, 2, -3000, 40, false, Mode::Forward, 40}, {1, 2, -150, 40, true, Mode::Bidirectional, 0},
      {1, 1, -20, 40, false, Mode::Bidirectional, 40},
      // Ratios on either side of 1 within a batch of frames.
      {1, 2, 0, 300, false, Mode::None, 0},        {1, 1, -100, 300, false, Mode::Forward, 0},
      // Ratios from 1 to 2, whose eight frames' taps lie within sixteen: backwards, and gliding.
      {1, 2, 700, 0, true, Mode::None, 0},         {1, 1, 1000, 20, false, Mode::Forward, 40},
      {1, 2, 1190, 0, false, Mode::Backward, 0},
      // The nearest frame, eight at a time: close together below 1, gathered above it.
      {0, 2, -700, 0, false, Mode::Forward, 40},   {0, 1, -150, 40, true, Mode::Bidirectional, 0},
      {0, 2, -20, 40, false, Mode::Forward, 40},   {0, 2, 0, 300, false, Mode::None, 0},
      {0, 1, 1100, 20, false, Mode::Forward, 0},
      {2, 2, -700, 0, false, Mode::Forward, 0},    {2, 1, -700, 0, false, Mode::Forward, 40},
      {2, 2, -1, 0, false, Mode::None, 0},         {2, 1, 0, 0, false, Mode::Forward, 0},
      {2, 2, 0, 0, true, Mode::Backward, 40},      {2, 1, 1, 0, false, Mode::Forward, 40},
      {2, 2, 1100, 0, false, Mode::Forward, 40},   {2, 2, 2600, 0, false, Mode::None, 0},
      {2, 1, -3000, 40, false, Mode::Forward, 40}, {2, 2, -150, 40, true, Mode::Bidirectional, 0},
      {2, 2, -20, 40, false, Mode::Bidirectional, 40},
      {2, 1, 0, 300, false, Mode::None, 0},        {2, 2, -100, 300, false, Mode::Forward, 0},
      // Steps on the finest grid the fixed-point reader takes (ratios in [2^-8, 2^-7)), and
      // finer (in [2^-9, 2^-8)), where it must not be used.
      {1, 2, -8500, 0, false, Mode::Forward, 0},   {1, 1, -9800, 0, false, Mode::None, 0},
      {2, 1, -8500, 0, true, Mode::Backward, 0},   {2, 2, -9800, 0, true, Mode::None, 0},
      // The shortest crossfade, whose one blended frame is the loop's end, read plainly by a
      // loop that does not loop.
      {1, 1, 0, 0, false, Mode::None, 1},          {2, 2, -700, 0, true, Mode::None, 1},
  };
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << detail::kernels().name << " level " << c.level << " channels "
                                      << int(c.channels) << " cents " << c.cents << " swing " << c.swing
                                      << " reverse " << c.reverse << " mode " << int(c.mode));
      std::mt19937 rng(11);
      std::uniform_real_distribution<float> u(-1, 1);
      auto wave = SynthTest::makeWave(6000, c.channels, 44100, [&](std::uint32_t, int) { return u(rng); });
      wave->info.loops = {loop(1500, 2300, c.mode, 0, c.xfade)};
      SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 6000}, 0);
      const auto ctx = SynthTest::contextAt(44100);
      State fast, slow;
      const Trigger t = trig(std::uint8_t(c.level), c.reverse, c.reverse ? 3900 : 1300);
      osc.init(ctx, fast, t);
      osc.init(ctx, slow, t);
      std::vector<float> pitch(2000);
      for (std::size_t i = 0; i < pitch.size(); ++i)
        pitch[i] = c.cents + c.swing * float(std::sin(1.3 * double(i)));
      const Oscillator::InputBinding b{"pitch", &pitch[0], pitch.data()};
      osc.connectInputs(fast, &b, 1);
      osc.connectInputs(slow, &b, 1);
      Outputs outFast(2, 300), outSlow(2, 300);
      int differ = 0, calls = 0;
      for (; calls < 40 && fast.isActive() && differ == 0; ++calls) {
        fast.inputBuffers[0] = slow.inputBuffers[0] = pitch.data() + 8 * calls;
        const int n = calls % 5 == 4 ? 61 : 256;
        const RenderResult rf = osc.render(ctx, outFast.data(), 0, n, 32, 2, fast, 0);
        const RenderResult rs = referenceRender(slow.as<PlayInfo>(), c.level, ctx, outSlow.data(), 0, n, 32, 2, slow, 0);
        ASSERT_EQ(rf, rs) << "call " << calls;
        ASSERT_EQ(fast.position, slow.position) << "call " << calls;
        for (int ch = 0; ch < rf.channels; ++ch)
          for (int i = 0; i < rf.frames; ++i)
            differ += int(std::bit_cast<std::uint32_t>(outFast[ch][i]) != std::bit_cast<std::uint32_t>(outSlow[ch][i]));
      }
      EXPECT_EQ(differ, 0) << "call " << calls - 1;
      EXPECT_GE(calls, 4);  // the fastest reach the wave's end in five
    }
  }
  detail::useKernelSet(chosen);
}

// A moving pitch's batch is played before its tests of a NaN and of a pitch that stood: batches
// that fail them, at their first frame, past the first few or in the frames the reads before
// smoothed, play as the formulas do. Blocks of 8 are not smoothed, so a pitch held at a new
// value stands at once.
TEST(RamKernel, MovingPitchBatchesFailingTheirTestsEqualTheFormulas) {
  struct Case {
    int level;
    int blockLength;
    int frames;    // per call
    int nanBlock;  // the control block whose input is a NaN (-1: none)
    int holdFrom;  // from this block on the input holds at 300 cents (-1: it moves)
  };
  const Case cases[] = {
      {0, 32, 300, 2, -1}, {1, 32, 300, 4, -1}, {2, 32, 300, 0, -1}, {1, 32, 61, 1, -1},
      {0, 8, 200, -1, 3},  {1, 8, 8, -1, 2},    {2, 8, 40, -1, 5},   {1, 8, 300, 20, -1},
  };
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << detail::kernels().name << " level " << c.level << " block "
                                      << c.blockLength << " frames " << c.frames << " nan " << c.nanBlock
                                      << " hold " << c.holdFrom);
      std::mt19937 rng(5);
      std::uniform_real_distribution<float> u(-1, 1);
      auto wave = SynthTest::makeWave(20000, 2, 44100, [&](std::uint32_t, int) { return u(rng); });
      SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 20000}, 0);
      const auto ctx = SynthTest::contextAt(44100);
      State fast, slow;
      const Trigger t = trig(std::uint8_t(c.level), false, 100);
      osc.init(ctx, fast, t);
      osc.init(ctx, slow, t);
      std::vector<float> pitch(4000);
      for (std::size_t i = 0; i < pitch.size(); ++i)
        pitch[i] = c.holdFrom >= 0 && int(i) >= c.holdFrom ? 300.0f : 40.0f * float(std::sin(1.3 * double(i)));
      if (c.nanBlock >= 0) pitch[std::size_t(c.nanBlock)] = std::numeric_limits<float>::quiet_NaN();
      const float start = 0;
      const Oscillator::InputBinding b{"pitch", &start, pitch.data()};
      osc.connectInputs(fast, &b, 1);
      osc.connectInputs(slow, &b, 1);
      Outputs outFast(2, c.frames), outSlow(2, c.frames);
      std::size_t block = 0;
      int differ = 0, calls = 0;
      for (; calls < 8 && fast.isActive() && differ == 0; ++calls) {
        fast.inputBuffers[0] = slow.inputBuffers[0] = pitch.data() + block;
        const RenderResult rf = osc.render(ctx, outFast.data(), 0, c.frames, c.blockLength, 2, fast, 0);
        const RenderResult rs =
            referenceRender(slow.as<PlayInfo>(), c.level, ctx, outSlow.data(), 0, c.frames, c.blockLength, 2, slow, 0);
        block += std::size_t((c.frames + c.blockLength - 1) / c.blockLength);
        ASSERT_EQ(rf, rs) << "call " << calls;
        ASSERT_EQ(fast.position, slow.position) << "call " << calls;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fast.inputValues[0]), std::bit_cast<std::uint32_t>(slow.inputValues[0]));
        for (int ch = 0; ch < rf.channels; ++ch)
          for (int i = 0; i < rf.frames; ++i)
            differ += int(std::bit_cast<std::uint32_t>(outFast[ch][i]) != std::bit_cast<std::uint32_t>(outSlow[ch][i]));
      }
      EXPECT_EQ(differ, 0) << "call " << calls - 1;
      EXPECT_EQ(calls, 8);
    }
  }
  detail::useKernelSet(chosen);
}

namespace {

struct HeldStepCase {
  float cents;  // at 44.1 kHz, 0 is a ratio of exactly 1 and 1200 of 2
  Mode mode;
  std::uint32_t xfade;
};

struct Configurations {
  int run = 0;
  int equal = 0;  // of those run, how many gave the reference's bits in at least `minCalls` calls
};

// A reader at `level` against the reference render, bit for bit, in both kernel sets: each case
// at every start offset within eight frames, mono and stereo, first at the case's own pitch and
// then after a first call `lead` cents off it; the calls are of 512 frames but the third, of 77,
// none writing past its frames.
Configurations heldStepsAgainstTheFormulas(int level, std::initializer_list<HeldStepCase> cases, float lead,
                                           std::uint32_t frames, int minCalls) {
  Configurations n;
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) continue;
    for (const HeldStepCase& c : cases)
      for (const float ahead : {0.0f, lead})
        for (std::uint8_t channels : {std::uint8_t(1), std::uint8_t(2)})
          for (std::uint32_t start = 1000; start < 1008; ++start) {
            SCOPED_TRACE(testing::Message() << detail::kernels().name << " cents " << c.cents << " mode "
                                            << int(c.mode) << " xfade " << c.xfade << " lead " << ahead
                                            << " channels " << int(channels) << " start " << start);
            std::mt19937 rng(start);
            std::uniform_real_distribution<float> u(-1, 1);
            auto wave = SynthTest::makeWave(frames, channels, 44100, [&](std::uint32_t, int) { return u(rng); });
            wave->info.loops = {loop(1531, 2203, c.mode, 0, c.xfade)};
            SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, frames}, 0);
            const auto ctx = SynthTest::contextAt(44100);
            State fast, slow;
            osc.init(ctx, fast, trig(std::uint8_t(level), false, start));
            osc.init(ctx, slow, trig(std::uint8_t(level), false, start));
            const std::vector<float> first(64, c.cents + ahead), pitch(64, c.cents);
            const Oscillator::InputBinding b{"pitch", &first[0], first.data()};
            osc.connectInputs(fast, &b, 1);
            osc.connectInputs(slow, &b, 1);
            Outputs outFast(2, 512), outSlow(2, 512);
            int differ = 0, call = 0;
            for (; call < 8 && fast.isActive() && differ == 0; ++call) {
              if (call == 1) fast.inputBuffers[0] = slow.inputBuffers[0] = pitch.data();
              const int frames = call == 2 ? 77 : 512;
              for (auto& b : outFast.buffers) std::fill(b.begin(), b.end(), Outputs::Marker);
              const RenderResult rf = osc.render(ctx, outFast.data(), 0, frames, 32, 2, fast, 0);
              const RenderResult rs =
                  referenceRender(slow.as<PlayInfo>(), level, ctx, outSlow.data(), 0, frames, 32, 2, slow, 0);
              EXPECT_EQ(rf, rs) << "call " << call;
              EXPECT_EQ(fast.position, slow.position) << "call " << call;
              if (rf != rs || fast.position != slow.position) {
                ++differ;
                break;
              }
              // Nothing written past the call's frames, as the frames short of a batch could be.
              for (int ch = 0; ch < rf.channels; ++ch) {
                for (int i = 0; i < rf.frames; ++i)
                  differ += int(std::bit_cast<std::uint32_t>(outFast[ch][i]) != std::bit_cast<std::uint32_t>(outSlow[ch][i]));
                for (int i = rf.frames; i < 512; ++i) differ += int(outFast[ch][i] != Outputs::Marker);
              }
            }
            EXPECT_EQ(differ, 0) << "call " << call - 1;
            EXPECT_GE(call, minCalls);
            ++n.run;
            n.equal += int(differ == 0 && call >= minCalls);
          }
  }
  detail::useKernelSet(chosen);
  return n;
}

} // namespace

// The 4th-order reader at a held pitch up to just above a ratio of 1, where each eight frames'
// taps are read from a few frames in a row or, at exactly 1, from the frames themselves: bit for
// bit the formulas, at ratios that put the last frame of eight at the window's edge or past it
// (1, just below and above, 8/7 on either side), short and long steps (past two frames a step
// in a loop too, gathered), starts at every offset within eight frames, runs that meet a loop's
// seam, with and without a crossfade, and, after a first call at another pitch, positions
// between frames.
TEST(RamKernel, HermiteCloseReadsEqualTheFormulas) {
  const Configurations n = heldStepsAgainstTheFormulas(
      2,
      {
          {0, Mode::None, 0}, {-0.001f, Mode::None, 0}, {-0.001f, Mode::Forward, 0},
          {-0.3f, Mode::Forward, 40}, {-17, Mode::None, 0}, {-150, Mode::Forward, 0},
          {-701, Mode::Forward, 40}, {-1200, Mode::None, 0}, {-2399, Mode::Forward, 0},
          {-5000, Mode::Forward, 40}, {0, Mode::Forward, 40}, {-0.001f, Mode::Backward, 0},
          {0.001f, Mode::None, 0}, {0.001f, Mode::Forward, 40}, {50, Mode::Forward, 0},
          {150, Mode::None, 0}, {231, Mode::Forward, 40}, {232, Mode::None, 0},
          {0, Mode::Bidirectional, 0}, {1500, Mode::Forward, 0},
      },
      37.0f, 6000, 1);
  EXPECT_GT(n.run, 0);
  EXPECT_EQ(n.equal, n.run);
  // Played to the wave's end below a ratio of 1, the last frames of each run short of an eight
  // too, up to the frames whose taps pass the data's end.
  const Configurations end = heldStepsAgainstTheFormulas(
      2, {{-0.3f, Mode::None, 0}, {-150, Mode::None, 0}, {-1200, Mode::None, 0}}, 37.0f, 2600, 1);
  EXPECT_GT(end.run, 0);
  EXPECT_EQ(end.equal, end.run);
}

// The linear reader at held pitches from below 1 to above 2, where each eight frames' taps lie
// within nine frames, within seventeen (read from two windows) or further apart (gathered): bit
// for bit the formulas at ratios that put an eight's last frame at a window's edge or past it
// (1 and 8/7 on either side, 2 and just above it), starts at every offset within eight frames,
// runs that meet a loop's seam, forwards, backwards and both ways, with and without a crossfade,
// calls that end within an eight, and, after a first call at another pitch, positions between
// frames.
TEST(RamKernel, LinearStepReadsEqualTheFormulas) {
  const Configurations n = heldStepsAgainstTheFormulas(
      1,
      {
          {-700, Mode::Forward, 40}, {0, Mode::None, 0}, {0.001f, Mode::Forward, 0},
          {0.001f, Mode::None, 0}, {50, Mode::Forward, 40}, {231, Mode::None, 0},
          {232, Mode::Forward, 0}, {700, Mode::Forward, 40}, {700, Mode::Bidirectional, 0},
          {1000, Mode::Backward, 40}, {1199.999f, Mode::None, 0}, {1200, Mode::Forward, 0},
          {1200, Mode::Forward, 40}, {1200.001f, Mode::None, 0}, {1500, Mode::Forward, 0},
          // Below 2^-8 the ratio's steps leave the 32.31 grid.
          {-10000, Mode::Forward, 0}, {-10000, Mode::None, 0},
      },
      -37.0f, 9000, 3);
  EXPECT_GT(n.run, 0);
  EXPECT_EQ(n.equal, n.run);
}

// The nearest-frame reader at held pitches below 1 (each eight's taps within eight frames, one
// load), at 1, just above and well above it (gathered): bit for bit the formulas, with the
// cases and offsets of the linear reader's test.
TEST(RamKernel, NearestStepReadsEqualTheFormulas) {
  const Configurations n = heldStepsAgainstTheFormulas(
      0,
      {
          {-700, Mode::Forward, 40}, {-0.001f, Mode::None, 0}, {0, Mode::None, 0},
          {0, Mode::Forward, 40}, {0.001f, Mode::Forward, 0}, {231, Mode::Bidirectional, 0},
          {700, Mode::Backward, 40}, {1500, Mode::Forward, 0}, {-10000, Mode::None, 0},
      },
      -37.0f, 9000, 3);
  EXPECT_GT(n.run, 0);
  EXPECT_EQ(n.equal, n.run);
}

// Calls at a standing pitch whose runs meet an edge at the step of their first frame or of their
// last one: a forward loop's end, the range's end and, played reversed, the range's start and the
// loop's start (where the reversed forward loop wraps backwards); at ratios 1 and 1/2, mono and
// stereo, with and without a held pitch input, in every set of kernels: bit for bit the formulas,
// the same position, direction, end and loop passes after every call.
TEST(RamKernel, RunsMeetingAnEdgeAtACallsFirstOrLastFrame) {
  struct Case {
    const char* name;
    bool looped;  // the forward loop [1000, 1100), else none
    bool reverse;
    double rate;  // 88.2 kHz plays the 44.1 kHz wave at a ratio of 1/2
    std::uint32_t start;
    std::vector<int> calls;
  };
  const Case cases[] = {
      {"loop end at the last frame, then the first", true, false, 44100, 1050, {50, 99, 1, 1, 98, 2, 100, 64, 36}},
      {"loop end at half steps", true, false, 88200, 1075, {50, 198, 2, 1, 197, 1, 1, 64, 200}},
      {"range end at the last frame", false, false, 44100, 3650, {50, 100, 10}},
      {"range end at the first frame", false, false, 88200, 3749, {100, 1, 1}},
      {"reversed to the range start at the first frame", false, true, 44100, 300, {50, 49, 1, 5}},
      {"reversed to the range start at the last frame", false, true, 88200, 300, {50, 151}},
      {"reversed wraps at the loop start", true, true, 44100, 1050, {50, 99, 1, 1, 98, 2, 100, 64}},
  };
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) continue;
    for (const Case& c : cases)
      for (int level : {1, 2})
        for (std::uint8_t channels : {std::uint8_t(1), std::uint8_t(2)})
          for (bool input : {false, true}) {
            SCOPED_TRACE(testing::Message() << detail::kernels().name << " " << c.name << " level " << level
                                            << " channels " << int(channels) << " input " << input);
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> u(-1, 1);
            auto wave = SynthTest::makeWave(4000, channels, 44100, [&](std::uint32_t, int) { return u(rng); });
            wave->info.loops = {loop(1000, 1100, Mode::Forward)};
            // Taps on both sides of the range are in the wave: the edges are met with plain taps.
            SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {200, 3800}, c.looped ? 0 : 9);
            const auto ctx = SynthTest::contextAt(c.rate);
            State fast, slow;
            const Trigger t = trig(std::uint8_t(level), c.reverse, c.reverse ? 3800 - c.start : c.start - 200);
            osc.init(ctx, fast, t);
            osc.init(ctx, slow, t);
            const std::vector<float> held(64, 0.0f);
            const Oscillator::InputBinding b{"pitch", &held[0], held.data()};
            if (input) {
              osc.connectInputs(fast, &b, 1);
              osc.connectInputs(slow, &b, 1);
            }
            Outputs outFast(2, 256), outSlow(2, 256);
            for (std::size_t i = 0; i < c.calls.size() && fast.isActive(); ++i) {
              const int n = c.calls[i];
              const RenderResult rf = osc.render(ctx, outFast.data(), 0, n, 16, 2, fast, 0);
              const RenderResult rs =
                  referenceRender(slow.as<PlayInfo>(), level, ctx, outSlow.data(), 0, n, 16, 2, slow, 0);
              ASSERT_EQ(rf, rs) << "call " << i;
              ASSERT_EQ(fast.position, slow.position) << "call " << i;
              ASSERT_EQ(fast.direction, slow.direction) << "call " << i;
              ASSERT_EQ(fast.done, slow.done) << "call " << i;
              ASSERT_EQ(fast.as<PlayInfo>().loopPasses, slow.as<PlayInfo>().loopPasses) << "call " << i;
              int differ = 0;
              for (int ch = 0; ch < rf.channels; ++ch)
                for (int j = 0; j < rf.frames; ++j)
                  differ +=
                      int(std::bit_cast<std::uint32_t>(outFast[ch][j]) != std::bit_cast<std::uint32_t>(outSlow[ch][j]));
              ASSERT_EQ(differ, 0) << "call " << i;
            }
            EXPECT_EQ(fast.done, c.looped ? 0 : 1);
          }
  }
  detail::useKernelSet(chosen);
}

// Every sample of sinc voices played above their root, hashed per set of kernels: the
// stretched kernel is tuned for speed, and this holds it to the very samples it gave before
// (the formulas above allow the sinc levels 1e-6). Runs whose taps are all plain, frames near
// the wave's ends, a loop seam and its crossfade, constant and gliding pitch, both directions.
struct StretchCase {
  int level;
  std::uint8_t channels;
  float cents;      // pitch input; the glide adds up to 300 more
  bool glide;
  bool reverse;
  Mode loopMode;
  std::uint32_t loopLength;  // from frame 9000
  std::uint32_t xfade;
  std::uint64_t baseline, avx2;  // FNV-1a of every output bit (avx2: the AVX-512 set's too)
};

std::uint64_t stretchedHash(const StretchCase& c) {
  auto wave = SynthTest::makeWave(20000, c.channels, 44100, [](std::uint32_t f, int ch) {
    return float(0.6 * std::sin(0.031 * f + ch) + 0.3 * std::sin(0.0007 * double(f) * f + 2 * ch));
  });
  wave->info.loops = {loop(9000, 9000 + c.loopLength, c.loopMode, 0, c.xfade)};
  SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 20000}, c.loopMode == Mode::None ? 9 : 0);
  const auto ctx = SynthTest::contextAt(48000);
  State st;
  osc.init(ctx, st, trig(std::uint8_t(c.level), c.reverse, c.reverse ? 0 : 3));
  std::vector<float> pitch(200);
  for (std::size_t i = 0; i < pitch.size(); ++i)
    pitch[i] = c.cents + (c.glide ? float(150 + 150 * std::sin(0.3 * double(i))) : 0.0f);
  const Oscillator::InputBinding b{"pitch", &pitch[0], pitch.data()};
  osc.connectInputs(st, &b, 1);
  Outputs out(2, 700);
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (int call = 0; call < 24 && st.isActive(); ++call) {
    st.inputBuffers[0] = pitch.data() + 6 * call;
    const int n = 300 + 17 * call;
    const RenderResult r = osc.render(ctx, out.data(), 0, n, 32, 2, st, 0);
    mix(std::uint64_t(r.frames) << 8 | r.channels);
    for (int ch = 0; ch < r.channels; ++ch)
      for (int i = 0; i < r.frames; ++i) mix(std::bit_cast<std::uint32_t>(out[ch][i]));
    mix(std::bit_cast<std::uint64_t>(st.position));
  }
  return h;
}

namespace {
// Each case's hash under every set of kernels this machine runs: a line for each that differs.
template <std::size_t K>
std::string hashMismatches(const StretchCase (&cases)[K]) {
  std::ostringstream out;
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) continue;
    for (const StretchCase& c : cases) {
      const std::uint64_t want = isa == detail::KernelIsa::Baseline ? c.baseline : c.avx2;
      const std::uint64_t got = stretchedHash(c);
      if (got != want)
        out << detail::kernels().name << " level " << c.level << " channels " << int(c.channels) << " cents "
            << c.cents << ": " << got << ", not " << want << "\n";
    }
  }
  detail::useKernelSet(chosen);
  return out.str();
}
} // namespace

TEST(RamKernel, StretchedSincKeepsItsSamples) {
  const StretchCase cases[] = {
      {3, 2, 700, false, false, Mode::None, 3500, 0, 10809348916650187905ull, 6698880965515356086ull},
      {3, 1, 700, false, false, Mode::None, 3500, 0, 11672462835099088806ull, 14062771054055560912ull},
      {3, 2, 1900, true, false, Mode::Forward, 3500, 300, 6163782241751253565ull, 17326933955540506314ull},
      {3, 2, 250, true, true, Mode::None, 3500, 0, 11393497978249918084ull, 14159356882547738119ull},
      {3, 1, 1200, false, false, Mode::Bidirectional, 3500, 0, 4830255173763972649ull, 5814259088876968539ull},
      {4, 2, 700, true, false, Mode::Forward, 3500, 0, 8489168414509722343ull, 13819681507683276436ull},
      {4, 1, 2400, false, true, Mode::None, 3500, 0, 9276986551899402200ull, 11369345985994850600ull},
      {5, 2, 500, false, false, Mode::Forward, 3500, 200, 8006020214575847595ull, 6217627250900981946ull},
      {5, 1, 900, true, false, Mode::None, 3500, 0, 7783929858595484816ull, 16264484334939914250ull},
      {6, 2, 700, false, false, Mode::None, 3500, 0, 2358475649611324308ull, 15618950957224684239ull},
      {6, 2, 1300, true, true, Mode::Backward, 3500, 0, 14193158634335417293ull, 11140151751587254188ull},
      // Short loops: many or all frames read across the seam.
      {3, 2, 700, true, false, Mode::Forward, 60, 0, 12710842089445733177ull, 17800605455261621384ull},
      {4, 1, 500, false, false, Mode::Forward, 41, 10, 13971867572708569327ull, 5963033951203715384ull},
  };
  EXPECT_EQ(hashMismatches(cases), "");
}

// The same for sinc frames whose taps are not all plain at ratios up to 1 and across 1: loop
// seams (short loops, crossfades), both directions, the wave's ends.
TEST(RamKernel, SincFramesBySeamsKeepTheirSamples) {
  const StretchCase cases[] = {
      {3, 2, 0, false, false, Mode::Forward, 60, 0, 13996939785000656598ull, 9417594867535262359ull},
      {3, 1, -300, true, true, Mode::Backward, 41, 10, 6096065628387400356ull, 17546199919366153176ull},
      {3, 2, 100, true, false, Mode::Forward, 3500, 300, 9866528046832142457ull, 7147497131520312559ull},
      {3, 2, -500, false, true, Mode::None, 3500, 0, 12496713557942836669ull, 1004575543193673682ull},
      {4, 2, -700, false, false, Mode::Bidirectional, 50, 0, 2075478986955299079ull, 3101575162093511267ull},
      {5, 1, 0, true, false, Mode::Forward, 200, 40, 276582358993318019ull, 4711540357682499063ull},
      // Long crossfades: runs of hundreds of frames none of which is plain.
      {3, 2, 0, false, false, Mode::Forward, 800, 400, 8122618799060668190ull, 1306134191835869115ull},
      {3, 1, 0, true, false, Mode::Forward, 800, 400, 8468158025047406663ull, 6054045627742493303ull},
  };
  EXPECT_EQ(hashMismatches(cases), "");
}

// The sinc runs against the frame-by-frame reader, bit for bit: a direction input that agrees
// with the travel keeps every frame where it was but sends the voice down the path that reads
// one frame at a time, with its own tests for the seam, the crossfade and the wave's ends. Runs
// of whole groups of plain frames, groups that meet a seam, a crossfade or a wave end, ratios
// below 1, at 1 and gliding across it, mono and stereo, both directions; a wave at the output
// rate, at half of it or at a quarter, whose frames at ratios of exactly 1, 1/2 or 1/4 come back
// to one phase, two or four.
struct RunCase {
  int level;
  std::uint8_t channels;
  float cents;  // pitch input; the glide adds up to 600 more
  bool glide;
  bool reverse;
  Mode loopMode;
  std::uint32_t loopLength;  // from loopStart
  std::uint32_t xfade;
  std::uint32_t rate = 44100;  // the wave's; the output's is 48000
  std::int32_t infAt = -1;     // a wave frame that holds +inf (-1: none)
  std::uint32_t loopStart = 9000;
  double startAt = -1;  // a position set after the start, off the grid of 2^-31 (-1: none)
};

std::vector<float> sincRun(const RunCase& c, bool frameByFrame) {
  auto wave = SynthTest::makeWave(20000, c.channels, c.rate, [&](std::uint32_t f, int ch) {
    if (std::int64_t(f) == c.infAt) return std::numeric_limits<float>::infinity();
    return float(0.6 * std::sin(0.029 * f + ch) + 0.3 * std::sin(0.0009 * double(f) * f + 2 * ch));
  });
  wave->info.loops = {loop(c.loopStart, c.loopStart + c.loopLength, c.loopMode, 0, c.xfade)};
  SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 20000}, c.loopMode == Mode::None ? 9 : 0);
  const auto ctx = SynthTest::contextAt(48000);
  State st;
  osc.init(ctx, st, trig(std::uint8_t(c.level), c.reverse, c.reverse ? 0 : 5));
  if (c.startAt >= 0) st.position = c.startAt;
  std::vector<float> pitch(400);
  for (std::size_t i = 0; i < pitch.size(); ++i)
    pitch[i] = c.cents + (c.glide ? float(300 - 300 * std::cos(0.11 * double(i))) : 0.0f);
  const float zero = 0, travel = c.reverse ? -1.0f : 1.0f;
  const std::vector<float> zeros(pitch.size(), 0.0f), along(pitch.size(), travel);
  const Oscillator::InputBinding b[] = {{"pitch", &pitch[0], pitch.data()},
                                        {"loop_start", &zero, zeros.data()},
                                        {"loop_end", &zero, zeros.data()},
                                        {"loop_dir", &travel, along.data()}};
  osc.connectInputs(st, b, frameByFrame ? 4 : 1);
  Outputs out(2, 1200);
  std::vector<float> got;
  for (int call = 0; call < 30 && st.isActive(); ++call) {
    const std::size_t block = std::size_t(12 * call);
    st.inputBuffers[0] = pitch.data() + block;
    if (frameByFrame)
      for (int i = 1; i < 4; ++i) st.inputBuffers[i] = (i == 3 ? along : zeros).data() + block;
    const int n = 301 + 29 * call;
    const RenderResult r = osc.render(ctx, out.data(), 0, n, 32, 2, st, 0);
    got.push_back(float(r.frames));
    for (int ch = 0; ch < r.channels; ++ch) got.insert(got.end(), out[ch].begin(), out[ch].begin() + r.frames);
    // The position's every bit, 21 a value: one bit off seldom changes a sample.
    const auto bits = std::bit_cast<std::uint64_t>(st.position);
    for (int shift : {0, 21, 42}) got.push_back(float(bits >> shift & 0x1fffff));
  }
  return got;
}

TEST(RamKernel, SincRunsEqualTheFrameByFrameReader) {
  const RunCase cases[] = {
      {3, 2, -150, false, false, Mode::None, 3500, 0},
      {3, 1, -150, false, false, Mode::None, 3500, 0},
      {3, 2, 0, false, true, Mode::None, 3500, 0},
      {3, 1, -400, true, false, Mode::Forward, 3500, 300},
      {3, 2, -400, true, true, Mode::Forward, 3500, 300},
      {3, 1, 700, false, false, Mode::Forward, 3500, 0},
      {3, 2, 700, false, true, Mode::None, 3500, 0},
      {3, 2, -300, true, false, Mode::Forward, 61, 0},
      {3, 1, -300, true, false, Mode::Forward, 61, 20},
      {3, 1, 200, false, false, Mode::Forward, 700, 350},
      // Mono glides forwards, whose runs' positions never fall, through a short loop without a
      // crossfade (eights by the seam, below and above ratio 1); one in reverse, whose do.
      {3, 1, -300, true, false, Mode::Forward, 61, 0},
      {3, 1, 500, true, false, Mode::Forward, 61, 0},
      {3, 1, -400, true, true, Mode::Forward, 3500, 300},
      // The same for stereo (with the glides at -300 and -400 cents above): above ratio 1 and
      // in reverse through the short loop.
      {3, 2, 500, true, false, Mode::Forward, 61, 0},
      {3, 2, 500, true, true, Mode::Forward, 61, 0},
      {4, 2, -150, true, false, Mode::Forward, 900, 100},
      {4, 1, 500, false, true, Mode::None, 3500, 0},
      {3, 1, 0, false, false, Mode::None, 3500, 0, 48000},
      {3, 1, 0, false, false, Mode::Forward, 700, 350, 24000},
      {3, 1, -1200, false, true, Mode::None, 3500, 0, 48000},
      {3, 1, 0, true, false, Mode::Forward, 3500, 0, 48000},
      {3, 1, 0, false, false, Mode::None, 3500, 0, 12000},
      // Two channels at ratio 1, whose eights share one phase, in a crossfaded loop and in none.
      {3, 2, 0, false, false, Mode::Forward, 700, 350, 48000},
      {3, 2, 0, false, false, Mode::None, 3500, 0, 48000},
      // Short loops without a crossfade at a standing pitch: many wraps a call, at ratios below
      // 1, at 1 and above the loop's length.
      {3, 1, -300, false, false, Mode::Forward, 61, 0},
      {3, 2, 500, false, false, Mode::Forward, 61, 0},
      {3, 1, 0, false, false, Mode::Forward, 40, 0, 48000},
      {3, 1, 1900, false, false, Mode::Forward, 2, 0},
      // A mono loop shorter than the taps' reach: the band cut where its wrap's taps end lies
      // before its start, between two stretches of plain frames, and eights straddle it.
      {3, 1, -300, false, false, Mode::Forward, 10, 0},
      // Mono loops a little longer than the tap cache's reach past its first seam's taps: the
      // eights by the far seam meet the cache's end with the ones before them inside it.
      {3, 1, -150, false, false, Mode::Forward, 70, 0},
      {3, 1, 0, false, false, Mode::Forward, 74, 0},
      {3, 1, -700, false, false, Mode::Forward, 78, 0},
      // +inf just past the loop: the pad tap, weight +0, of the last frame before the seam that
      // reads the block, which gives NaN there; read from the cache, the pad is masked to 0.
      // At a standing and a moving pitch above ratio 1, mono and stereo.
      {3, 1, 700, false, false, Mode::Forward, 3500, 0, 44100, 12500},
      {3, 1, 300, true, false, Mode::Forward, 3500, 0, 44100, 12500},
      {3, 2, 700, false, false, Mode::Forward, 3500, 0, 44100, 12500},
      {3, 2, 300, true, false, Mode::Forward, 3500, 0, 44100, 12500},
      // The same at ratio 1, where an eight of plain frames after the band's first ends on the
      // last frame before those whose pad tap lies past the loop: one more read from the block
      // gives NaN.
      {3, 1, 0, false, false, Mode::Forward, 3502, 0, 48000, 12502},
      {3, 2, 0, false, false, Mode::Forward, 3507, 0, 48000, 12507},
      // +inf a frame into a short loop: the pad tap of the frames by the seam whose taps come
      // all from the cache, eight at a time, which the wrap brings round to it.
      {3, 1, -300, false, false, Mode::Forward, 61, 0, 44100, 9001},
      {3, 2, -300, false, false, Mode::Forward, 61, 0, 44100, 9001},
      // Short loops from frame 6, forwards and in reverse: the frames on one side of the seam
      // read taps before frame 0, which are 0, where those a loop's length away are not.
      {3, 1, -300, false, false, Mode::Forward, 61, 0, 44100, -1, 6},
      {3, 2, -300, false, false, Mode::Forward, 61, 0, 44100, -1, 6},
      {3, 2, 500, false, false, Mode::Forward, 45, 0, 44100, -1, 6},
      {3, 2, 300, false, true, Mode::Forward, 61, 0, 44100, -1, 6},
      {3, 2, -300, false, true, Mode::Backward, 61, 0, 44100, -1, 6},
      // A standing pitch from a position off the grid of 2^-31 (a retrigger on another wave's
      // rate leaves one): the steps' sums round as the positions pass powers of two, each order
      // of sums its own way, so that only the reader's own order may play them.
      {3, 1, 0, false, false, Mode::None, 3500, 0, 44100, -1, 9000, 2.0 + 1.0 / 3.0},
      {3, 2, 0, false, false, Mode::None, 3500, 0, 44100, -1, 9000, 2.0 + 1.0 / 3.0},
      {3, 2, 0, false, false, Mode::None, 3500, 0, 44100, -1, 9000, 20.0 + 1.0 / 3.0},
      {3, 1, 0, false, false, Mode::Forward, 61, 0, 44100, -1, 9000, 2.0 + 1.0 / 3.0},
      {3, 1, 0, false, false, Mode::Forward, 61, 0, 44100, -1, 9000, 20.0 + 1.0 / 3.0},
  };
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) continue;
    for (const RunCase& c : cases) {
      SCOPED_TRACE(testing::Message() << detail::kernels().name << " level " << c.level << " channels "
                                      << int(c.channels) << " cents " << c.cents << " loop " << c.loopLength
                                      << " rate " << c.rate);
      const std::vector<float> runs = sincRun(c, false), frames = sincRun(c, true);
      ASSERT_EQ(runs.size(), frames.size());
      std::size_t differ = 0, first = runs.size();
      for (std::size_t i = 0; i < runs.size(); ++i)
        if (std::bit_cast<std::uint32_t>(runs[i]) != std::bit_cast<std::uint32_t>(frames[i])) {
          ++differ;
          first = std::min(first, i);
        }
      EXPECT_EQ(differ, 0u) << "first at " << first;
    }
  }
  detail::useKernelSet(chosen);
}

// A mono play at level 3 keeps the taps by a loop's seam, and the bands of positions it found,
// from call to call; a stereo play the bands. Each thing those are worked out from, edited
// between two calls, is heard at once: the next calls equal those of a twin that drops what it
// kept before them. Short loops, so that every call of 64 frames meets the seam; ratios below
// and above 1.
TEST(RamKernel, KeptSincTapsFollowEveryEditBetweenCalls) {
  enum Edit { LoopMoved, OtherLoop, CrossfadeSet, CrossfadeMoved, CrossfadeCleared, OtherWave };
  struct Case {
    Edit edit;
    std::uint32_t xfade;  // the loop's before the edit
    const char* name;
  };
  const Case cases[] = {{LoopMoved, 0, "loop moved"},          {OtherLoop, 0, "other loop"},
                        {CrossfadeSet, 0, "crossfade set"},    {CrossfadeMoved, 12, "crossfade moved"},
                        {CrossfadeCleared, 12, "crossfade cleared"}, {OtherWave, 0, "other wave"}};
  auto noise = [](std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> v(2000);
    for (float& x : v) x = u(rng);
    return v;
  };
  const std::vector<float> first = noise(7), second = noise(8);
  const detail::KernelIsa chosen = detail::kernels().isa;
  for (detail::KernelIsa isa : detail::everyKernelSet) {
    if (!detail::useKernelSet(isa)) continue;
    for (const int channels : {1, 2})
      for (const std::uint32_t rate : {32000u, 96000u})
        for (const Case& c : cases) {
          SCOPED_TRACE(testing::Message() << detail::kernels().name << " " << c.name << " rate " << rate << " channels "
                                          << channels);
          // The second channel reads the noise backwards.
          auto noiseAt = [](const std::vector<float>& v, std::uint32_t f, int ch) { return v[ch ? 1999 - f : f]; };
          auto make = [&] {
            auto w = SynthTest::makeWave(2000, std::uint8_t(channels), rate,
                                         [&](std::uint32_t f, int ch) { return noiseAt(first, f, ch); });
            w->info.loops = {loop(500, 540, Mode::Forward, 0, c.xfade), loop(503, 530, Mode::Forward)};
            return w;
          };
          auto other = SynthTest::makeWave(2000, std::uint8_t(channels), rate,
                                           [&](std::uint32_t f, int ch) { return noiseAt(second, f, ch); });
          Voice kept(make(), {0, 2000}), fresh(make(), {0, 2000});
          kept.start(trig(3, false, 440));
          fresh.start(trig(3, false, 440));
          Outputs a(channels, 64), b(channels, 64);
          for (int call = 0; call < 6; ++call) {
            kept.render(a, 64, channels);
            fresh.render(b, 64, channels);
          }
          for (Voice* v : {&kept, &fresh}) {
            Segment& l = v->wave->info.loops[0];
            switch (c.edit) {
            case LoopMoved: l = loop(501, 541, Mode::Forward); break;
            case OtherLoop: v->osc->selectLoop(v->state, 1); break;
            case CrossfadeSet: l.xfade = 12; break;
            case CrossfadeMoved: l.xfade = 8; break;
            case CrossfadeCleared: l.xfade = 0; break;
            case OtherWave: v->play().data = &other->data; break;
            }
          }
          detail::KeptReads& dropped = static_cast<RamPlayInfo<3>&>(fresh.play()).kept;
          dropped.taps.valid = false;
          dropped.bands = detail::BandWindow{};
          for (int call = 0; call < 12; ++call) {
            const RenderResult ra = kept.render(a, 64, channels), rb = fresh.render(b, 64, channels);
            ASSERT_EQ(ra, rb);
            ASSERT_EQ(ra.channels, channels);
            ASSERT_EQ(kept.state.position, fresh.state.position);
            int differ = 0;
            for (int ch = 0; ch < channels; ++ch)
              for (int i = 0; i < ra.frames; ++i)
                differ += std::bit_cast<std::uint32_t>(a[ch][i]) != std::bit_cast<std::uint32_t>(b[ch][i]);
            EXPECT_EQ(differ, 0) << "call " << call << " after the edit";
          }
        }
  }
  detail::useKernelSet(chosen);
}

// A stretched weight is one multiply-add by a slope scaled by 2^-24, which gives the samples
// of the blend of two neighbours only while that scaling is exact. The first table entry whose
// slope is not exactly its neighbours' difference so scaled, or -1.
template <int N>
int firstInexactSlope() {
  const auto& t = detail::sincKernelTables<N>();
  for (int k = 0; k <= N * detail::SincKernelTables<N>::R; ++k)
    if (t.slopes[k][0] != t.pairs[k][0] || t.slopes[k][1] * 0x1p24f != t.pairs[k][1] - t.pairs[k][0]) return k;
  return -1;
}

TEST(RamKernel, StretchSlopesScaleExactly) {
  EXPECT_EQ(firstInexactSlope<16>(), -1) << "sinc 16";
  EXPECT_EQ(firstInexactSlope<32>(), -1) << "sinc 32";
  EXPECT_EQ(firstInexactSlope<64>(), -1) << "sinc 64";
  EXPECT_EQ(firstInexactSlope<128>(), -1) << "sinc 128";
}

// The sinc reader of the kernels built with this file's flags (the baseline set) against its
// parts: the taps gathered one by one as the wrap and crossfade give them, the weights of
// scaledCoefficients or unitCoefficients, then dot or dot2. Frame by frame (read) and in runs at
// one ratio or a ratio per frame (run), bit for bit, at ratios above 1 and a few at or below it,
// by the block's ends, across a short loop's seam and through its crossfade.
namespace {
struct ReaderBlock {
  static constexpr std::uint32_t Frames = 700;
  std::vector<float> data[2];
  LoopWrap wrap{300, 150};
  ReaderBlock(std::uint32_t seed, std::int32_t loopLength) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    for (auto& d : data) {
      d.resize(Frames);
      for (float& x : d) x = u(rng);
    }
    wrap.length = loopLength;
  }
  template <int CH>
  detail::KernelSource<CH> source(bool crossfade) const {
    detail::KernelSource<CH> src;
    for (int c = 0; c < CH; ++c) src.s[c] = data[c].data();
    src.frames = Frames;
    // As the kernels are given it: no crossfade region unless one is in force.
    if (crossfade) {
      Segment seg(std::uint32_t(wrap.first), std::uint32_t(wrap.first + wrap.length), Mode::Forward);
      seg.xfade = std::uint32_t(wrap.length / 3);
      src.xf = LoopCrossfade(seg);
      src.xfActive = true;
    }
    return src;
  }
};

template <int N, int CH>
void sincByParts(const detail::KernelSource<CH>& src, double pos, float ar, const LoopWrap* w, float* v) {
  using Core = detail::SincCore<N>;
  const std::int64_t i = std::int64_t(pos), lo = i - (N - 1), hi = i + N;
  alignas(64) float taps[2][Core::Taps] = {};
  const float* s[2] = {src.s[0] + lo, src.s[CH - 1] + lo};
  if (!src.plain(lo, hi) || (w && !(lo >= w->first && hi - 1 < std::int64_t(w->first) + w->length))) {
    for (int c = 0; c < CH; ++c) {
      for (int j = 0; j < Core::Taps - 1; ++j) {
        const std::int64_t t = lo + j;
        taps[c][j] = t < 0 ? 0.0f : src.fetch(c, w ? (*w)(t) : t);
      }
      s[c] = taps[c];
    }
    s[1] = taps[CH - 1];
  }
  alignas(64) float c[Core::Taps];
  if (ar <= 1.0f) Core::unitCoefficients(Core::tables(), pos - double(i), c);
  else Core::scaledCoefficients(Core::tables(), pos - double(i), 1.0 / double(ar), c);
  if constexpr (CH == 2) Core::dot2(c, s[0], s[1], v[0], v[1]);
  else v[0] = Core::dot(c, s[0]);
}

// Positions over the whole block: its ends, the seam and the crossfade, whole and just short of
// whole, then a sweep at an irrational step.
std::vector<double> readerPositions(const ReaderBlock& b) {
  const double first = b.wrap.first, end = b.wrap.first + b.wrap.length, n = ReaderBlock::Frames;
  std::vector<double> p = {0, 0.25, 1e-9, 5.5, 15, 16 - 1e-12, 31.75, first - 1e-9, first, end - 1,
                           end - 1e-9, end, end + 0.5, n - 40.5, n - 16, n - 1, n - 0.3, n + 2.5};
  for (double x = 0.0; x < n + 4; x += 0.7071067811865476) p.push_back(x);
  return p;
}

// The frames whose bits differ from the parts', as lines, and how many.
template <int N, int CH>
std::string sincReaderMismatches(const ReaderBlock& b, bool crossfade) {
  const auto src = b.source<CH>(crossfade);
  const detail::SincReader<N, CH> reader(src);
  const std::vector<double> pos = readerPositions(b);
  const double ls = b.wrap.first, le = b.wrap.first + b.wrap.length;
  const float ratios[] = {1.0000001f, 1.0594631f, 1.4983071f, 2.0f, 2.9f, 4.0f, 7.3f, 12.0f, 1.0f, 0.75f};
  std::vector<float> glide(pos.size());
  for (std::size_t j = 0; j < glide.size(); ++j) glide[j] = (j % 7 == 3 ? -0.9f : 1.02f) + float(j % 11) * 0.37f;
  std::ostringstream out;
  int differ = 0;
  auto check = [&](const char* how, std::size_t j, float ar, const float* got, const float* want) {
    for (int c = 0; c < CH; ++c)
      if (std::bit_cast<std::uint32_t>(got[c]) != std::bit_cast<std::uint32_t>(want[c]) && ++differ <= 5)
        out << std::setprecision(9) << "sinc " << N << " channels " << CH << " " << how << " at " << pos[j] << " ratio " << ar << " channel "
            << c << ": " << got[c] << ", not " << want[c] << "\n";
  };
  for (int r = 0; r <= int(std::size(ratios)); ++r) {
    // r past the table: a ratio per frame, gliding across 1 and both signs.
    const bool perFrame = r == int(std::size(ratios));
    std::vector<float> o[2] = {std::vector<float>(pos.size()), std::vector<float>(pos.size())};
    // Runs of 37 frames: whole groups, a partial one, and frames with and without the wrap.
    for (std::size_t j0 = 0; j0 < pos.size(); j0 += 37) {
      const int count = int(std::min<std::size_t>(37, pos.size() - j0));
      reader.run(pos.data() + j0, perFrame ? glide.data() + j0 : &ratios[r], perFrame ? 1 : 0, count, &b.wrap, ls, le,
                 o[0].data() + j0, o[1].data() + j0);
    }
    for (std::size_t j = 0; j < pos.size(); ++j) {
      const float ratio = perFrame ? glide[j] : ratios[r];
      const LoopWrap* w = ls <= pos[j] && pos[j] < le ? &b.wrap : nullptr;
      float want[2], read[2];
      sincByParts<N, CH>(src, pos[j], std::fabs(ratio), w, want);
      reader.read(pos[j], ratio, w, read);
      check("read", j, ratio, read, want);
      const float ran[2] = {o[0][j], o[1][j]};
      check("run", j, ratio, ran, want);
    }
  }
  if (differ) out << differ << " values differ\n";
  return out.str();
}
} // namespace

TEST(SincReader, StretchedReadsEqualTheirParts) {
  const struct {
    std::int32_t loopLength;
    bool crossfade;
  } blocks[] = {{150, true}, {150, false}, {21, true}, {5, false}};
  std::uint32_t seed = 11;
  for (const auto& k : blocks) {
    const ReaderBlock b(seed++, k.loopLength);
    SCOPED_TRACE(testing::Message() << "loop length " << k.loopLength << " crossfade " << k.crossfade);
    EXPECT_EQ((sincReaderMismatches<16, 2>(b, k.crossfade)), "");
    EXPECT_EQ((sincReaderMismatches<16, 1>(b, k.crossfade)), "");
    EXPECT_EQ((sincReaderMismatches<32, 2>(b, k.crossfade)), "");
    EXPECT_EQ((sincReaderMismatches<64, 1>(b, k.crossfade)), "");
    EXPECT_EQ((sincReaderMismatches<128, 2>(b, k.crossfade)), "");
  }
}

// The set in use from the start is the best this machine runs.
TEST(RamKernel, BestKernelSetChosenAtStartUp) {
  const bool avx512 = detail::kernelSetAvailable(detail::KernelIsa::Avx512);
  const bool avx2 = detail::kernelSetAvailable(detail::KernelIsa::Avx2);
  // AVX-512 here implies AVX2.
  EXPECT_TRUE(avx2 || !avx512);
  EXPECT_EQ(detail::kernels().isa, avx512 ? detail::KernelIsa::Avx512
                                   : avx2 ? detail::KernelIsa::Avx2
                                          : detail::KernelIsa::Baseline);
  EXPECT_STREQ(detail::kernels().name, avx512 ? "avx512" : avx2 ? "avx2" : "baseline");
  EXPECT_TRUE(detail::kernelSetAvailable(detail::KernelIsa::Baseline));
}

// ---- Sound ----------------------------------------------------------------------------------

// A sine played at a pitch keeps its frequency and its purity; above the wave's Nyquist
// frequency the sinc levels remove it instead of folding it back.
TEST(RamKernel, TransposedSineAtEveryLevel) {
  const double f0 = 0.01;  // cycles per wave frame
  struct Case {
    float cents;
    double minPurity[7];  // dB of the tone over the rest, per level
  } cases[] = {
      // Above a ratio of 1 the sinc taps cover only part of the stretched window.
      {700, {32, 72, 105, 54, 62, 66, 76}},
      {-1200, {33, 68, 125, 86, 104, 120, 140}},
  };
  for (const Case& c : cases) {
    for (int q = 0; q <= 6; ++q) {
      Voice v(SynthTest::sineWave(40000, 2, 44100, f0), {0, 40000});
      v.start(trig(std::uint8_t(q), false, 2000));
      std::vector<float> buf(512, c.cents);
      const Oscillator::InputBinding b{"pitch", &c.cents, buf.data()};
      v.osc->connectInputs(v.state, &b, 1);
      Outputs out(2, 8192);
      ASSERT_EQ(v.render(out, 8192).frames, 8192);
      const double ratio = std::pow(2.0f, c.cents * (1.0f / 1200.0f));
      for (int ch = 0; ch < 2; ++ch) {
        const auto fit = SynthTest::fitTone(out[ch].data() + 256, 7936, f0 * ratio);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.02) << "level " << q << " cents " << c.cents;
        EXPECT_GT(SynthTest::dB(fit.amplitude / fit.residual), c.minPurity[q]) << "level " << q << " cents " << c.cents;
      }
    }
  }
}

TEST(RamKernel, SincLevelsRemoveWhatWouldAlias) {
  // 0.4 cycles per frame played an octave up would fold to 0.2 cycles per frame.
  const double f0 = 0.4;
  for (int q = 1; q <= 6; ++q) {
    Voice v(SynthTest::sineWave(40000, 1, 44100, f0), {0, 40000});
    v.start(trig(std::uint8_t(q), false, 1000));
    const float up = 1200;
    std::vector<float> buf(512, up);
    const Oscillator::InputBinding b{"pitch", &up, buf.data()};
    v.osc->connectInputs(v.state, &b, 1);
    Outputs out(1, 8192);
    v.render(out, 8192, 1);
    const double level = SynthTest::rms(out[0].data() + 512, 7000) / (0.5 / std::sqrt(2.0));
    if (q >= 3) EXPECT_LT(SynthTest::dB(level), -40) << "level " << q;
    else EXPECT_GT(SynthTest::dB(level), -20) << "level " << q;  // linear and Hermite let it through
  }
}

TEST(RamKernel, LoopSeamIsContinuous) {
  // 100 whole cycles of 0.01 cycles per frame make a seamless loop of 10000 frames.
  for (int q = 0; q <= 6; ++q) {
    auto w = SynthTest::sineWave(20000, 2, 44100, 0.01);
    w->info.loops = {loop(5000, 15000, Mode::Forward)};
    Voice v(std::move(w), {0, 20000});
    v.start(trig(std::uint8_t(q), false, 14000));
    const float cents = 300;
    std::vector<float> buf(1024, cents);
    const Oscillator::InputBinding b{"pitch", &cents, buf.data()};
    v.osc->connectInputs(v.state, &b, 1);
    Outputs out(2, 4096);
    ASSERT_EQ(v.render(out, 4096).frames, 4096);
    const double ratio = 0.01 * std::pow(2.0f, cents * (1.0f / 1200.0f));
    const auto fit = SynthTest::fitTone(out[0].data() + 64, 4000, ratio);
    EXPECT_GT(SynthTest::dB(fit.amplitude / fit.residual), q == 0 ? 15 : 40) << "level " << q;
  }
}
