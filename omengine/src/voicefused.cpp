// The one-pass tail: the plan that finds a voice whose filter stands or glides and whose mix
// and gains stand over the slice, the queue of such voices on each render thread, and the
// single pass that runs one.
#include <omengine/voice.h>

#include <omengine/plugin.h>

#include "voiceconstants.h"
#include "voiceplan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace OMEngine {

using Modulation::Dest;
using KVPlug::Synth::Oscillator;
using namespace VoiceParts;

namespace {

using namespace PlanKeys;

using FilterPlan = KVPlug::Filters::Biquad::Modulator::Plan;

// The one step's plan on rows that hold `cutoff` and `resonance` for a filter the memo did not
// know, out of the plan's line: the aims of every block from it and, settled, the memo's key
// made of the rows' values and the rate. The values come by value: their address taken, the
// plan's line would keep them in memory.
template <class Memo>
[[gnu::noinline]] FilterPlan oneStep(KVPlug::Filters::Biquad::Modulator& f, double sr, const float cutoff,
                                     const float resonance, std::size_t nBlocks, std::array<float, 2>* aims, Memo& memo,
                                     float& drive) noexcept {
  const FilterPlan plan = f.stepAims(sr, 1, 0, &cutoff, &resonance, aims, drive);
  if (plan == FilterPlan::Glide) std::fill_n(aims + 1, nBlocks - 1, aims[0]);
  if (plan == FilterPlan::Settled)
    memo.filterKey = {pair(bits(cutoff), bits(resonance)), 0};
  return plan;
}

} // namespace

Voice::MixTarget Voice::mixTarget() const noexcept { return mixTarget(m_current.strip->isMuted()); }

Voice::MixTarget Voice::mixTarget(const bool muted) const noexcept {
  const Layer& layer = *m_current.layer;
  MixTarget t;
  t.m = muted ? 0.0f : 1.0f;
  t.pan = std::clamp(m_soundPan + layer.pan + (m_pan * (6.0f / 7.0f) + m_panTarget / 7.0f), -1.0f, 1.0f);
  t.bus = mixBus();
  t.groupBase = t.m * m_soundVolume * layer.volume;
  return t;
}

bool Voice::settledMix(const ChannelStrip& strip, const std::uint8_t busChannels, const float m, const float panValue,
                       MixGains& g, bool* const panGlide) const noexcept {
  if (m_panModulated || m <= 0 || busChannels < 2) return false;
  const auto settled = [](float x, float target) {
    const float c = 0.01f * target;
    return 0.99f * x + c == x;
  };
  const bool panSettled = settled(m_constPan, panValue);
  if ((!panSettled && !panGlide) || !settled(m_stripVolume, m * strip.volume) || !settled(m_stripPan, strip.pan))
    return false;
  if (panGlide) *panGlide = !panSettled;
  const bool panned = !bothZero(panValue, m_constPan);
  g.gl = panned ? clamp01(1 - m_constPan) : 1.0f;
  g.gr = panned ? clamp01(1 + m_constPan) : 1.0f;
  g.v = m_stripVolume;
  g.sl = clamp01(1 - m_stripPan);
  g.sr = clamp01(1 + m_stripPan);
  return true;
}

[[gnu::flatten]] bool Voice::planMix(const std::uint8_t busChannels, const std::int32_t frames,
                                     const std::size_t nBlocks) noexcept {
  // The mute and the fader's row read again as the plan's common path read them: passed, they
  // would be formed on that path at every slice for this rare call.
  const bool muted = m_fusedMemo.mute >> 1 != 0;
  const bool groupStands = (m_standingRows >> 18 & 1u) != 0;
  const float group = groupStands ? std::bit_cast<float>(m_standingBits[18]) : 0.0f;
  FusedPlan& plan = m_plan;
  const ChannelStrip& strip = *m_current.strip;
  // Made again, the mix stands for a key only once the key is made too.
  m_fusedMemo.mixKey[0] = 0;
  const MixTarget t = mixTarget(muted);
  plan.panAim = 0.01f * t.pan;
  bool groupHeld;
  std::size_t aimsMade = 0;
  const float* mod = m_blocks.data() + m_base + 18 * m_blockStride;
  if (groupStands) {
    plan.groupTarget = t.groupBase + group;
    const float c = 0.01f * plan.groupTarget;
    groupHeld = 0.99f * m_groupVolume.current + c == m_groupVolume.current;
  } else {
    plan.groupTarget = t.groupBase + mod[blockOf(frames - 1)];
    // groupSettled's test of each block up to the first that moves the fader, on the very
    // terms a glide steps by (below), which are kept.
    const std::size_t blocks = frames > 0 ? blockOf(frames - 1) + 1 : 0;
    const float current = m_groupVolume.current;
    std::size_t b = 0;
    for (; b < blocks; ++b) {
      const float c = 0.01f * (t.groupBase + mod[b]);
      if (b < fusedBlocks) m_groupAims[b] = c;
      if (0.99f * current + c != current) break;
    }
    groupHeld = frames > 0 && b == blocks;
    aimsMade = b < blocks ? b + 1 : b;
  }
  if (!settledMix(strip, busChannels, t.m, t.pan, plan.mg, &plan.panGlide)) return false;
  // A fader still gliding steps per sample in the pass, block b adding m_groupAims[b]: the
  // terms the stage would form from each block's target.
  plan.groupGlide = !groupHeld;
  if (!groupHeld) [[unlikely]] {
    if (nBlocks > fusedBlocks) return false;
    const auto aimOf = [&](std::size_t b) { return 0.01f * (t.groupBase + (groupStands ? group : mod[b])); };
    // A short slice's few blocks left one at a time: they cost less than the vector form's tests
    // of overlap and remainder, which the opaque term keeps that loop from taking.
    if (nBlocks - aimsMade < 4) {
      for (std::size_t b = aimsMade; b < nBlocks; ++b) {
        float aim = aimOf(b);
        asm("" : "+x"(aim));
        m_groupAims[b] = aim;
      }
    } else {
      for (std::size_t b = aimsMade; b < nBlocks; ++b) m_groupAims[b] = aimOf(b);
    }
  } else if (groupStands && !plan.panGlide) {
    mixKeyWords(groupStands, group, [](std::uint64_t& kept, std::uint64_t now) { kept = now; });
  }
  return true;
}

bool Voice::planFilter(const double sr, const std::int32_t frames, const std::size_t nBlocks) noexcept {
  // Two or three steps, no reset pending: their aims call nothing, so this line needs no frame;
  // a reset pending, or a filter those steps do not plan, goes on in planFilterWhole (whose steps
  // ask again: a plan of Other writes nothing). Rows not of one value do not stand either.
  FusedPlan& plan = m_plan;
  FusedMemo& memo = m_fusedMemo;
  const float* const cutoffRow = m_cutoffRow + m_base;
  // The filter's own part, made once a glide: the slices after it take it as it stands. A kept
  // part has no reset pending: only a note's start resets the filter, after its sound's apply
  // let the key go, and a pending reset keeps it from being kept again.
  if (memo.filterKey[1] != glideKept) {
    if (m_filter1.resetPending) return planFilterWhole(sr, frames, nBlocks, false, false, 0, 0);
    letFilterKeyGo();
    plan.drive[0] = plan.drive[1] = 0;
    plan.shapes = false;
    plan.sampleRate = sr;
    if (!m_filter1.aimInputs(sr, m_glideInputs, plan.glideDrive))
      return planFilterWhole(sr, frames, nBlocks, false, false, 0, 0);
    memo.filterKey[1] = glideKept;
  }
  const FilterPlan filter = m_filter1.fewAims(sr, nBlocks, m_glideInputs, cutoffRow, cutoffRow + m_blockStride,
                                              m_filterAims.data(), m_standingRows >> 12 & 1u);
  plan.glide = filter != FilterPlan::Settled;
  return true;
}

[[gnu::flatten]] bool Voice::planFilterWhole(const double sr, const std::int32_t frames, const std::size_t nBlocks,
                                             const bool standing, const bool one, const float cutoff,
                                             const float resonance) noexcept {
  FusedPlan& plan = m_plan;
  const float* blocks = m_blocks.data() + m_base;
  // The plan's filter fields, as the mix's: a filter key that holds leaves them as its slice
  // left them, settled; made again, they stand for a key only once the key is made too.
  const auto filterAfresh = [&] {
    letFilterKeyGo();
    plan.drive[0] = plan.drive[1] = 0;
    plan.shapes = false;
    plan.glide = false;
    plan.sampleRate = sr;
  };
  // The filter settled or gliding, shaping nothing, over each part it would be run over, in a
  // slice whose blocks its aims hold. Rows of one value over the slice make one step's plan on
  // that value stand for every block.
  FilterPlan filter = FilterPlan::Other;
  filterAfresh();
  if (nBlocks <= fusedBlocks) {
    if (one) {
      filter = oneStep(m_filter1, sr, cutoff, resonance, nBlocks, m_filterAims.data(), m_fusedMemo, plan.glideDrive);
    } else {
      // A step per block, the begun block's rest as one: aims as the grid's two parts would
      // make them. Two blocks that rest at aims a bit apart make a glide of resting steps,
      // which plays the settled run's samples. A standing resonance row holds one value.
      // (A short slice's two or three steps are planFilter's own, but with a reset pending.)
      if (nBlocks != 0)
        filter = m_filter1.stepAims(sr, nBlocks * controlBlock, controlBlock, blocks + 11 * m_blockStride,
                                    blocks + 12 * m_blockStride, m_filterAims.data(), plan.glideDrive,
                                    m_standingRows >> 12 & 1u);
    }
  }
  if (filter == FilterPlan::Glide) plan.glide = true;
  if (filter != FilterPlan::Other) return true;
  // A settled filter that shapes its input (its drive runs the single pass alone), or a slice
  // too long for the aims: out of the plan's line, whose every call would save the registers
  // this part takes.
  const auto settledRuns = [this](double sr, std::int32_t frames, bool standing, float cutoff,
                                  float resonance) __attribute__((noinline)) {
    FusedPlan& plan = m_plan;
    const float* blocks = m_blocks.data() + m_base;
    if (standing) {
      const float rows[2] = {cutoff, resonance};
      const bool settled = m_filter1.settledRun(sr, std::size_t(frames), 0, &rows[0], &rows[1], nullptr, plan.drive[0]);
      plan.drive[1] = plan.drive[0];
      plan.shapes = (std::bit_cast<std::uint32_t>(plan.drive[0]) << 1) != 0;
      return settled;
    }
    bool settled = true;
    byGrid(frames, [&](std::int32_t, std::int32_t count, std::size_t k) {
      settled = settled && m_filter1.settledRun(sr, std::size_t(count), controlBlock, blocks + 11 * m_blockStride + k,
                                                blocks + 12 * m_blockStride + k, nullptr, plan.drive[k]);
    });
    // Either drive other than ±0 is a bit other than the sign set in one of them.
    plan.shapes =
        ((std::bit_cast<std::uint32_t>(plan.drive[0]) | std::bit_cast<std::uint32_t>(plan.drive[1])) << 1) != 0;
    return settled;
  };
  return settledRuns(sr, frames, standing, cutoff, resonance);
}

// Up to four voices side by side, or eight while all are mono.
struct Voice::TailQueue {
  static constexpr std::size_t capacity = 8, stereoCapacity = 4;
  FusedJob jobs[capacity];
  std::size_t count;
  // The first job's batchKey (its filter's sections, shaping nothing), which a job must share
  // with it as it shares its offset and frames.
  std::uint16_t key;
  // The batch's size: the stereo lanes take four voices, and a stereo voice queued makes them
  // the batch's. Kept as the count that fills it, a queued voice tests it in one compare.
  std::size_t limit = capacity;
  int open;
  // Empties the queue for a new batch; answers the count of jobs it held.
  std::size_t take() noexcept {
    const std::size_t n = count;
    count = 0;
    limit = capacity;
    return n;
  }
};

namespace {

// Without AVX the lanes would be split in halves that spill: the voices run one by one.
#ifdef OM_TAIL_LANES
// Asked during static initialisation: the CPU model is set up first.
bool detectAvx() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
const bool lanesAvx = detectAvx();
#else
constexpr bool lanesAvx = false;
#endif

// A plan's shaping mark and filter 1's sections as one word: a batch's first job's, its mark
// clear, is the word each job queued after it must have.
template <class Plan>
[[gnu::always_inline]] inline std::uint16_t batchKey(const Plan& plan) noexcept {
  static_assert(offsetof(Plan, poles) == offsetof(Plan, shapes) + 1 && sizeof(plan.poles) == 1);
  std::uint16_t key;
  std::memcpy(&key, &plan.shapes, sizeof key);
  return key;
}

} // namespace

// Whether the queue may take the pass at all: a batch is open, and no shaping filter runs
// alone (its lanes would need the shaper kept out of the others), nor one whose blocks stop
// short of its frames (the lanes run every frame). A plan has frames: without blocks, the
// last one's end (at most the first block's length, 32, before block 0's) falls short of them.
[[gnu::always_inline]] inline bool Voice::tailQueues(const TailQueue& q, const FusedPlan& plan,
                                                     const std::int32_t frames,
                                                     const std::size_t nBlocks) const noexcept {
  return q.open != 0 && !plan.shapes && blockEnd(nBlocks - 1, frames) == frames;
}

void Voice::fusedTail(const std::int32_t offset, const std::int32_t frames, const std::size_t nBlocks,
                      const std::uint8_t channels, TailQueue& queue) noexcept {
  const FusedPlan& plan = m_plan;
  // The group fader's target is not stored: a stage that glides it sets it before each block
  // it steps, and nothing else reads it.
  TailQueue& q = queue;
  // The job is made in the queue's next slot (always free: a full batch runs at once) before
  // it is known to be queued: what does not queue it goes out of this line with nothing to
  // carry, so that this path calls nothing but by its last jump and keeps no frame.
  FusedJob& job = q.jobs[q.count];
  job.voice = this;
  job.offset = offset;
  job.frames = frames;
  job.nBlocks = nBlocks;
  job.channels = channels;
  // Side by side only over the same frames, offset and sections: each bus sample then takes
  // one frame of each voice, in their order. A queued job keeps its batch open (a batch runs
  // its jobs before it closes): only the first job asks whether one is.
  const bool whole = blockEnd(nBlocks - 1, frames) == frames;
  if (const std::size_t n = q.count; n > 0) {
    if (batchKey(plan) != q.key || !whole || q.jobs[0].offset != offset || q.jobs[0].frames != frames) [[unlikely]]
      return flushedTail();
    if (channels > 1) {
      if (n >= TailQueue::stereoCapacity) [[unlikely]]
        return flushedTail();
      q.limit = TailQueue::stereoCapacity;
      // Read again below as a mono job reads it: the two ways then meet with no jump.
      asm("" : "+m"(q.limit));
    }
    q.count = n + 1;
  } else {
    if (plan.shapes || !whole || q.open == 0) [[unlikely]]
      return flushedTail();
    // An empty queue's limit is a mono batch's (a run batch leaves it so): one job fills none.
    q.count = 1;
    q.key = batchKey(plan);
    if (channels > 1) q.limit = TailQueue::stereoCapacity;
    m_tailQueued = true;
    return;
  }
  m_tailQueued = true;
  // A full batch runs at once, from the queue at hand (a copy of its address: the call's
  // argument register would otherwise hold it through the whole line).
  if (q.count >= q.limit) {
    TailQueue* full = &q;
    asm("" : "+r"(full));
    runTails(full->jobs, full->take());
  }
}

void Voice::flushedTail() noexcept {
  TailQueue& q = tailQueue();
  // Taken out of its slot: it moves to slot 0 or runs alone.
  const FusedJob job = q.jobs[q.count];
  flushTails();
  Voice& v = *job.voice;
  if (!v.tailQueues(q, v.m_plan, job.frames, job.nBlocks)) {
    v.fusedPass(job);
    return;
  }
  // The first of a new batch, which a stereo voice fills no more than a mono one.
  q.jobs[0] = job;
  q.count = 1;
  q.key = batchKey(v.m_plan);
  q.limit = job.channels > 1 ? TailQueue::stereoCapacity : TailQueue::capacity;
  v.m_tailQueued = true;
}

Voice::TailQueue& Voice::tailQueue() noexcept {
  thread_local TailQueue q{};
  return q;
}

Voice::TailBatch::TailBatch() noexcept { ++tailQueue().open; }

Voice::TailBatch::~TailBatch() {
  flushTails();
  --tailQueue().open;
}

// Out of line: inlined into fusedTail, its calls would have the queueing path save registers.
[[gnu::noinline]] void Voice::flushTails() noexcept {
  TailQueue& q = tailQueue();
  if (q.count == 0) return;
  // Each voice's mark is cleared where its job is first read, its line then at hand.
  runTails(q.jobs, q.take());
}

// Each voice's m_tailQueued is cleared as its job is taken.
void Voice::runTails(const FusedJob* jobs, const std::size_t count) noexcept {
  const bool two = jobs[0].voice->m_filter1.poles == KVPlug::Filters::Biquad::Poles::dB24;
  // The passes one by one out of this line: the registers their loop keeps across its calls
  // would otherwise be saved on the way to the lanes too, the common batch's way.
  const auto oneByOne = [](const FusedJob* jobs, const std::size_t count) __attribute__((noinline)) {
    for (std::size_t j = 0; j < count; ++j) {
      jobs[j].voice->m_tailQueued = false;
      jobs[j].voice->fusedPass(jobs[j]);
    }
  };
  // A lone glide runs in the lanes too: its chain is the longer one there and alone alike.
  if (!lanesAvx || (count == 1 && !jobs[0].voice->m_plan.glide)) return oneByOne(jobs, count);
#ifdef OM_TAIL_LANES
  // More than four voices are all mono: a lane each.
  if (count > TailQueue::stereoCapacity)
    two ? fusedLanes<2, 1>(jobs, count) : fusedLanes<1, 1>(jobs, count);
  else
    two ? fusedLanes<2, 2>(jobs, count) : fusedLanes<1, 2>(jobs, count);
#else
  (void)two;
#endif
}

namespace {
// One block of the single pass: the filter settled or gliding over the block's frames of one
// or two channels (the input scaled by ig), each output through amp into add. aims[b] is read
// only by a gliding filter: a settled one's blocks may pass the aims' end.
template <class Plan, class Aims, class Amp, class Add>
[[gnu::always_inline]] inline void filterBlock(KVPlug::Filters::Biquad::Modulator& f, const Plan& plan,
                                               const Aims* aims, std::size_t b, std::int32_t i0, std::int32_t i1, float d,
                                               const float* w0, const float* w1, float ig, std::uint8_t channels,
                                               Amp& amp, Add& add) noexcept {
  using KVPlug::Filters::detail::Pair;
  const Pair zero = {0.0f, 0.0f}, igp = {ig, ig};
  const auto filter = [&]<typename T>(auto&& in, auto&& out) {
    if (plan.glide)
      f.template glideStep<T>(plan.sampleRate, std::size_t(i0), std::size_t(i1), aims[b][0], aims[b][1],
                              plan.glideDrive, in, out);
    else
      f.template steadyRun<T>(std::size_t(i0), std::size_t(i1), d, in, out);
  };
  if (channels > 1)
    filter.template operator()<Pair>([&](std::size_t i) { return zero + igp * Pair{w0[i], w1[i]}; },
                                     [&](std::size_t i, Pair y) { add(i, amp(y)); });
  else
    filter.template operator()<float>([&](std::size_t i) { return 0.0f + ig * w0[i]; },
                                      [&](std::size_t i, float y) {
                                        const float t = amp(y);
                                        add(i, Pair{t, t});
                                      });
}
} // namespace

void Voice::fusedPass(const FusedJob& job) noexcept {
  using KVPlug::Filters::detail::Pair;
  const FusedPlan& plan = m_plan;
  const std::int32_t offset = job.offset, frames = job.frames;
  const std::size_t nBlocks = job.nBlocks;
  const std::uint8_t channels = job.channels;
  const Work work{{m_scratch.data(), m_scratch.data() + m_scratchStride}};
  const MixGains& mg = plan.mg;

  // Per sample, the products the stages would form, in their order: the filter's output, times
  // the amplitude ramp, times the group fader, pan, strip fader and strip pan, into the bus.
  // A gain of exactly 1 is left out (its product changes no bit), so the pass does only the
  // products that count while the filter's recursion waits. A mono output is the pair's two
  // lanes, its pans apart.
  Pair f[5];
  int n = 0;
  const auto factor = [&](float a, float b) {
    if (a != 1.0f || b != 1.0f) f[n++] = Pair{a, b};
  };
  if (plan.groupGlide || plan.panGlide) [[unlikely]] {
    glidingPass(job);
    return;
  }
  const float g = m_groupVolume.current;
  factor(g, g);
  factor(mg.gl, mg.gr);
  factor(mg.v, mg.v);
  factor(mg.sl, mg.sr);
  float* l = plan.bus[0] + offset;
  float* r = plan.bus[1] + offset;
  const float* in0 = m_scratch.data() + 2 * m_scratchStride;
  const float* in1 = channels > 1 ? m_scratch.data() + 3 * m_scratchStride : in0;
  const bool split = m_firstLength < std::int32_t(controlBlock) && frames > m_firstLength;
  const float* ampBlocks = m_blocks.data() + ampSlot * m_blockStride + m_base;
  float outRamp = m_outRamp;
  for (std::size_t b = 0; b < nBlocks; ++b) {
    const std::int32_t i0 = b == 0 ? 0 : blockEnd(b - 1, frames), i1 = blockEnd(b, frames);
    const float d = plan.drive[split && b > 0 ? 1 : 0];
    // The unison stage's work, or the oscillator's frames at the block's standing gain: 0 plus
    // the product, as that stage forms it (its own output, never -0, passes 0 + 1 × x unchanged).
    const bool raw = blockFromInput(plan, b);
    const float* w0 = raw ? in0 : work[0];
    const float* w1 = raw ? in1 : work[1];
    const float ig = raw ? m_inputGain[b] : 1.0f;
    // Each block's step is taken where the block starts; the rest of a block keeps it.
    const float step = b == 0 && m_continuing ? m_outStep : (ampBlocks[b] - outRamp) / 32.0f;
    m_outStep = step;
    // The block's pass, with the gains from `first` on; answers where the ramp ends. The gains
    // and the ramp are copied into the pass's own locals, which the bus's stores cannot alias:
    // read through a pointer, they would be loaded again at every sample.
    const auto pass = [&](const Pair* first, int count, float ramp, float rampStep) {
      float end = ramp;
      withCount(count, [&](auto k) {
        constexpr int K = decltype(k)::value;
        Pair gains[K > 0 ? K : 1];
        std::copy_n(first, K, gains);
        float a = ramp;
        const float da = rampStep;
        const auto add = [&](std::size_t i, Pair t) {
          for (int j = 0; j < K; ++j) t = t * gains[j];
          l[i] += t[0];
          r[i] += t[1];
        };
        const auto amp = [&](auto y) {
          if (da == 0.0f) return y;
          return y * (a += da);
        };
        filterBlock(m_filter1, plan, m_filterAims.data(), b, i0, i1, d, w0, w1, ig, channels, amp, add);
        end = a;
      });
      return end;
    };
    if (step == 0.0f) {
      // A settled envelope: one step gives every sample's gain, first among the gains.
      outRamp += step;
      if (outRamp == 1.0f) {
        pass(f, n, outRamp, 0.0f);
      } else {
        Pair all[6] = {Pair{outRamp, outRamp}};
        std::copy_n(f, n, all + 1);
        pass(all, n + 1, outRamp, 0.0f);
      }
    } else {
      // The ramp's serial sum, a step per sample.
      outRamp = pass(f, n, outRamp, step);
    }
  }
  m_outRamp = outRamp;
}

// The single pass with the group fader or the pan gliding: each sample's gains as the stages
// step them, a product each (a gain of 1 changes no bit), in the stages' order. Few slices
// glide, so this one is plain.
void Voice::glidingPass(const FusedJob& job) noexcept {
  using KVPlug::Filters::detail::Pair;
  const FusedPlan& plan = m_plan;
  const std::int32_t offset = job.offset, frames = job.frames;
  const std::size_t nBlocks = job.nBlocks;
  const std::uint8_t channels = job.channels;
  const Work work{{m_scratch.data(), m_scratch.data() + m_scratchStride}};
  const MixGains& mg = plan.mg;
  float* l = plan.bus[0] + offset;
  float* r = plan.bus[1] + offset;
  const float* in0 = m_scratch.data() + 2 * m_scratchStride;
  const float* in1 = channels > 1 ? m_scratch.data() + 3 * m_scratchStride : in0;
  const bool split = m_firstLength < std::int32_t(controlBlock) && frames > m_firstLength;
  const float* ampBlocks = m_blocks.data() + ampSlot * m_blockStride + m_base;
  float outRamp = m_outRamp;
  // A step that leaves a smoother where it is ends its glide: it stays so (settleThen).
  const auto towards = [](float x, float c) {
    const float next = 0.99f * x + c;
    return next == x ? x : next;
  };
  float g = m_groupVolume.current, p = m_constPan;
  const Pair strip{mg.sl, mg.sr}, vol{mg.v, mg.v};
  for (std::size_t b = 0; b < nBlocks; ++b) {
    const std::int32_t i0 = b == 0 ? 0 : blockEnd(b - 1, frames), i1 = blockEnd(b, frames);
    const float d = plan.drive[split && b > 0 ? 1 : 0];
    const bool raw = blockFromInput(plan, b);
    const float* w0 = raw ? in0 : work[0];
    const float* w1 = raw ? in1 : work[1];
    const float ig = raw ? m_inputGain[b] : 1.0f;
    const float step = b == 0 && m_continuing ? m_outStep : (ampBlocks[b] - outRamp) / 32.0f;
    m_outStep = step;
    if (step == 0.0f) outRamp += step;
    const float cg = plan.groupGlide ? m_groupAims[b] : 0.0f;
    float a = outRamp;
    const auto add = [&](std::size_t i, Pair t) {
      if (plan.groupGlide) g = towards(g, cg);
      t = t * Pair{g, g};
      if (plan.panGlide) {
        p = towards(p, plan.panAim);
        t = t * Pair{clamp01(1 - p), clamp01(1 + p)};
      } else {
        t = t * Pair{mg.gl, mg.gr};
      }
      t = t * vol * strip;
      l[i] += t[0];
      r[i] += t[1];
    };
    const auto amp = [&](auto y) {
      if (step == 0.0f) return y * outRamp;
      return y * (a += step);
    };
    filterBlock(m_filter1, plan, m_filterAims.data(), b, i0, i1, d, w0, w1, ig, channels, amp, add);
    if (step != 0.0f) outRamp = a;
  }
  m_outRamp = outRamp;
  m_groupVolume.current = g;
  if (plan.panGlide) m_constPan = p;
}

} // namespace OMEngine
