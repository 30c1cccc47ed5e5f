// The SOLA buffers' state machine parameters, the seek, and the tempo-following oscillator.
#include <kvplug/synth/sola.h>

#include "pendingrender.h"

#include <kvlib/log/logger.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace KVPlug::Synth {

namespace {

KVLib::Logger& solaLog() {
  static KVLib::Logger logger("SOLA");
  return logger;
}
// Made before any voice thread runs.
[[maybe_unused]] const KVLib::Logger& solaLogAtStart = solaLog();

// The crossfade starts at 12 ms and grows by 4 ms per quality step to 32 ms, reached at q = 6.
// Rounding down to a multiple of eight lets the scoring loops read samples in pairs without a
// remainder. At 44100 Hz and q = 3 this gives 20 ms, about 882 frames, rounded to 880.
int overlapFrames(double rate, std::uint8_t q) noexcept {
  double ms = q >= 2 ? 12.0 + 4.0 * (q - 1) : 12.0;
  ms = std::clamp(ms, 10.0, 32.0);
  int n = int(ms * rate * 0.001);
  n = std::max(n, 16);
  n &= ~7;
  return std::min(n, 4096);
}

} // namespace

// Sizes the FIFO for the longest sequence (90 ms) and seek window (20 ms) that parameters() can
// choose, so a change of ratio during a play never needs a larger block. At 44100 Hz and q = 0 the
// need is about 3969 + 882 = 4851 frames. The fallback rate must stay the same as in parameters(),
// or the two would disagree on an unusable rate.
std::int32_t solabuffers::capacityFor(double rate, std::uint8_t q) noexcept {
  if (!(rate > 0) || rate > 1e7) rate = 44100;
  const int o = overlapFrames(rate, q);
  const int s = std::max(int(90 * rate * 0.001), 2 * o);
  const int l = int(20 * rate * 0.001);
  // The tail of a sequence may lie a whole seek window and overlap past the window's start.
  const int need = std::max({s + l, o + l, 2 * o});
  std::int32_t cap = DefaultCapacity;
  while (cap < need) cap *= 2;
  return cap;
}

// The block is laid out as two input channels of cap frames each, followed by the old sequence
// end. It is borrowed here; SolaState gives it back.
solabuffers::solabuffers(float* block, std::int32_t cap, std::uint8_t q) noexcept
    : input(block), mid(block + 2 * std::size_t(cap)), inputChannels{block, block + cap}, capacity(cap), quality(q) {}

// A count of zero or less marks the end of the source: the rest of both channels is filled with
// silence and the FIFO counts as full, so the last real frames can still be processed.
void solabuffers::add(std::int32_t n, std::uint8_t c) noexcept {
  addedTotal += n;
  solaLog().log(KVLib::Logger::DEBUG, "Add {} frames", n);
  if (n <= 0) {
    for (int ch = 0; ch < 2; ++ch) std::fill(input + ch * capacity + inputFill, input + (ch + 1) * capacity, 0.0f);
    n = capacity - inputFill;
  }
  inputFill = std::min(inputFill + n, capacity);
  channels = std::min<std::uint8_t>(c, 2);
}

void solabuffers::parameters(double rate, float r, int& sequence, int& seek) noexcept {
  if (!(rate > 0) || rate > 1e7) rate = 44100;
  overlap = overlapFrames(rate, quality);
  const double seqMs = std::clamp(320.0 / 3 - (100.0 / 3) * double(r), 40.0, 90.0);
  sequence = std::max(int(int(seqMs + 0.5) * rate * 0.001), 2 * overlap);
  const double seekMs = std::clamp(65.0 / 3 - (10.0 / 3) * double(r), 15.0, 20.0);
  seek = int(int(seekMs + 0.5) * rate * 0.001);
}

namespace {

// The seek's scores of candidate offsets: per channel, sums over the overlap of the
// input against the old sequence end, products added in pairs in single precision, the pairs
// accumulated in double.
struct SeekScores {
  const float* input;
  const float* mid;
  std::int32_t capacity;
  int overlap;
  // Start of the seek window in the input, in frames; candidate i is read from p + i onwards.
  int p;
  int L;
  int channels;

  // Normalizes the correlation by the energy of the input alone, since the old sequence end is the
  // same for each candidate. The parabola favours the middle of the window: with L = 793, offset
  // 397 has weight 1 and offset 16 about 0.77.
  double finish(double corr, double norm, int i) const noexcept {
    // Silent input has no energy, and dividing by its root would give no usable score.
    if (norm < 1e-9) norm = 1;
    const double t = double(2 * i - L - 1) / double(L);
    return (corr / std::sqrt(norm) + double(0.1f)) * (1 - 0.25 * t * t);
  }

  // Reads x[j + 1] and m[j + 1], so the overlap must be even. Changing how the sums are grouped
  // here means changing score4() alike, or the chosen offset would depend on the processor.
  double score(int i) const noexcept {
    double corr = 0, norm = 0;
    for (int c = 0; c < channels; ++c) {
      const float* x = input + c * capacity + p + i;
      const float* m = mid + c * solabuffers::MidFrames;
      for (int j = 0; j < overlap; j += 2) {
        corr += double(x[j] * m[j] + x[j + 1] * m[j + 1]);
        norm += double(x[j] * x[j] + x[j + 1] * x[j + 1]);
      }
    }
    return finish(corr, norm, i);
  }

#if defined(__x86_64__)
  // Four candidates side by side, each summed in its own order: the scalar score's bits.
  __attribute__((target("avx2"))) void score4(const int* i, double* out) const noexcept {
    __m256d corr = _mm256_setzero_pd(), norm = _mm256_setzero_pd();
    for (int c = 0; c < channels; ++c) {
      const float* x = input + c * capacity + p;
      const float* m = mid + c * solabuffers::MidFrames;
      const float *x0 = x + i[0], *x1 = x + i[1], *x2 = x + i[2], *x3 = x + i[3];
      for (int j = 0; j < overlap; j += 2) {
        // Lane k holds the samples of candidate i[k], so the four offsets need not be neighbours.
        // Products and sums stay separate operations, because fused ones would round differently
        // from the scalar path.
        const __m128 a = _mm_setr_ps(x0[j], x1[j], x2[j], x3[j]);
        const __m128 b = _mm_setr_ps(x0[j + 1], x1[j + 1], x2[j + 1], x3[j + 1]);
        const __m128 ma = _mm_set1_ps(m[j]), mb = _mm_set1_ps(m[j + 1]);
        corr = _mm256_add_pd(corr, _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(a, ma), _mm_mul_ps(b, mb))));
        norm = _mm256_add_pd(norm, _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b))));
      }
    }
    alignas(32) double cs[4], ns[4];
    _mm256_store_pd(cs, corr);
    _mm256_store_pd(ns, norm);
    for (int k = 0; k < 4; ++k) out[k] = finish(cs[k], ns[k], i[k]);
  }
#endif

  // Scores of `count` candidates.
  void scores(const int* i, int count, double* out) const noexcept {
    // Takes whole groups of four with AVX2 and leaves the rest to score(). Without AVX2, k is
    // still 0 and the scalar loop does the whole list.
    int k = 0;
#if defined(__x86_64__)
    if (hasAvx2())
      for (; k + 4 <= count; k += 4) score4(i + k, out + k);
#endif
    for (; k < count; ++k) out[k] = score(i[k]);
  }

  static bool hasAvx2() noexcept {
#if defined(__x86_64__)
    static const bool yes = [] {
      __builtin_cpu_init();
      return bool(__builtin_cpu_supports("avx2"));
    }();
    return yes;
#else
    return false;
#endif
  }
};

} // namespace

// Scores every sixteenth offset first, then the neighbours of the two best. With coarse scores of
// 0.3 at 16, 0.5 at 32 and 0.4 at 48, the best is 32 and the second 48, so offsets 24 to 40 and 40
// to 56 are searched next.
int solabuffers::bestOverlap(int p, int L, std::uint8_t ch) const noexcept {
  const SeekScores seek{input, mid, capacity, overlap, p, L, ch};
  int best = 8, second = 8;
  // The smallest positive double: a candidate needs a positive score to win, and offset 8 remains
  // when none has one. Ties keep the earlier candidate, as the comparisons are strict.
  double bestScore = DBL_MIN, secondScore = DBL_MIN;
  int cand[16];
  double sc[16];
  // Coarse pass, sixteen candidates at a time, taken in order.
  for (int i = 16; i < L - 9;) {
    int n = 0;
    for (; n < 16 && i < L - 9; i += 16) cand[n++] = i;
    seek.scores(cand, n, sc);
    for (int k = 0; k < n; ++k) {
      const double s = sc[k];
      if (s > bestScore) {
        second = best;
        secondScore = bestScore;
        best = cand[k];
        bestScore = s;
      } else if (s > secondScore) {
        second = cand[k];
        secondScore = s;
      }
    }
  }
  // Fine passes around the coarse best and second best.
  for (const int e : {best, second}) {
    // Both centres were copied into the list before the loop, so a better offset found in the
    // first pass does not move the second. A centre is at least 8, which keeps e - 8 from going
    // negative, and its sixteen neighbours just fit cand.
    int n = 0;
    for (int i = e - 8; i < std::min(e + 9, L); ++i)
      if (i != e) cand[n++] = i;
    seek.scores(cand, n, sc);
    for (int k = 0; k < n; ++k)
      if (sc[k] > bestScore) {
        best = cand[k];
        bestScore = sc[k];
      }
  }
  return best;
}

void solabuffers::logSkip(int n) const noexcept {
  solaLog().log(KVLib::Logger::DEBUG, "Consume {} frames -> {} (skip) ({}:{})", n, consumedTotal, addedTotal,
                outputTotal);
}
void solabuffers::logOverlap(int offset) const noexcept {
  solaLog().log(KVLib::Logger::DEBUG, "Overlap at {} -> {} ({}:{})", offset, consumedTotal, addedTotal, outputTotal);
}

// ---- SolaOscillator -------------------------------------------------------------------------

class SolaOscillator::SolaState final : public AbstractWrapperOscillator::WrapperState, public solabuffers {
public:
  SolaState(float* block, std::int32_t cap, std::uint8_t q, bool pooled)
      : WrapperState(AbstractWrapperOscillator::innerStatePool()), solabuffers(block, cap, q), pooled(pooled) {}
  ~SolaState() override {
    // A render still waiting holds a loop that points at this state, so it is told before the
    // buffers go.
    if (pending) pending->orphan();
    // The input pointer is also the start of the block. It must go back the way init() obtained
    // it, to the pool or to the aligned delete with the same alignment.
    if (pooled) SolaOscillator::bufferPool().release(input);
    else ::operator delete(input, std::align_val_t(64));
  }

  detail::PendingBase* pending = nullptr;
  bool pooled;
};

namespace {

using AsyncRender = Oscillator::AsyncRender;

struct CopyOut {
  float* const* buffers;
  int offset;
  void operator()(const float* const* src, int n, int produced, int ch) const noexcept {
    for (int c = 0; c < ch; ++c) std::memcpy(buffers[c] + offset + produced, src[c], std::size_t(n) * sizeof(float));
  }
};

// One render call as a resumable loop: process what the FIFO holds, and when that is not enough,
// ask the wrapped oscillator for as much as fits and try again. It is movable, so that an
// unfinished call can be parked until its input arrives.
struct SolaLoop {
  SolaOscillator::SolaState* st;
  const DSPContext* ctx;
  const Oscillator* wrapped;
  int frames;
  std::uint8_t channels;
  Oscillator::PlayState* ps;
  float ratio;
  CopyOut writer;
  int produced = 0;
  int requested = 0;

  // False with the wrapped oscillator's pending or failed render in *wait.
  bool run(AsyncRender* wait) noexcept {
    for (;;) {
      // Taken before processing, so the round after the source ended still runs once over the
      // silence-padded FIFO before the loop stops.
      const bool ended = ps->done != 0;
      if (st->inputFill > 0 && st->process(ctx->sampleRate, frames, produced, channels, ended, ratio, writer))
        return true;
      // An ended source is never asked again; a full FIFO that still needs more cannot go on.
      requested = st->capacity - st->inputFill;
      if (ended || requested <= 0) return true;
      Oscillator::PlayState& inner = st->inner();
      if (wait) {
        AsyncRender f = wrapped->renderAsync(*ctx, st->inputChannels, st->inputFill, requested, requested, channels,
                                             inner, 0);
        // A result that is already there is used at once; only an outstanding or failed one leaves
        // the loop.
        if (!f.available() || f.failed()) {
          *wait = std::move(f);
          return false;
        }
        const auto [n, c] = f.get();
        apply(n, c);
      } else {
        const RenderResult r = wrapped->render(*ctx, st->inputChannels, st->inputFill, requested, requested, channels,
                                               inner, 0);
        apply(r.frames, r.channels);
      }
    }
  }
  // The reported count is held between 0 and what was requested: 1200 frames for a request of 1000
  // count as 1000. No frames at all means the source has ended, which the next round sees in done.
  void apply(int n, std::uint8_t c) noexcept {
    st->add(std::min(std::max(n, 0), requested), c);
    if (n <= 0) ps->done = 1;
  }
  RenderResult finish() noexcept {
    st->pending = nullptr;
    return {channels, produced};
  }
  void fail() noexcept { st->pending = nullptr; }
  // Nothing is left to copy, as the writer puts frames straight into the output buffers.
  void writeBack() noexcept {}
  detail::PendingBase*& pendingSlot() noexcept { return st->pending; }
};

// The SOLA state of a play, or null for a play of another kind.
SolaOscillator::SolaState* solaStateOf(Oscillator::PlayState& state) noexcept {
  // The deleter is compared first because it tells whether the state holds a WrapperState at all;
  // the cast then sorts out wrappers of another kind.
  if (state.deleter != &AbstractWrapperOscillator::wrapperDeleter()) return nullptr;
  return dynamic_cast<SolaOscillator::SolaState*>(&state.as<AbstractWrapperOscillator::WrapperState>());
}

// Host tempo over wave tempo: 120 against 100 plays at 1.2. A wave tempo of 0 or NaN, which is
// unequal to itself, means no stretching.
float ratioOf(const DSPContext& context, float waveTempo) noexcept {
  if (waveTempo == 0 || waveTempo != waveTempo) return 1;
  const auto r = float(context.tempo / double(waveTempo));
  // A host without a tempo (0 or -1) plays the wave as it is.
  return std::isfinite(r) && r > 0 ? r : 1.0f;
}

} // namespace

SolaOscillator::SolaOscillator(Oscillator& wrapped, float waveTempo)
    : AbstractWrapperOscillator(wrapped), m_waveTempo(waveTempo) {
  reserveVoices(8);
}

// One pool shared by the SolaOscillator instances. Its blocks fit PooledCapacity; init() allocates
// larger ones separately.
BlockPool& SolaOscillator::bufferPool() noexcept {
  static BlockPool pool(solabuffers::blockFloats(solabuffers::PooledCapacity) * sizeof(float));
  return pool;
}

void SolaOscillator::reserveVoices(std::size_t voices) noexcept {
  bufferPool().reserve(voices);
  innerStatePool().reserve(2 * voices);
  detail::renderFramePool().reserve(2 * voices);
}

const Oscillator::Inputs& SolaOscillator::inputs() const { return noInputs(); }

// The old state is reset first, so its block is back before a new one is taken. Returns false when
// no block can be had.
bool SolaOscillator::init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept {
  state.reset();
  const std::int32_t cap = solabuffers::capacityFor(context.sampleRate, trigger.quality);
  const bool pooled = cap <= solabuffers::PooledCapacity;
  const std::size_t bytes = solabuffers::blockFloats(cap) * sizeof(float);
  void* block = pooled ? bufferPool().acquire() : ::operator new(bytes, std::align_val_t(64), std::nothrow);
  if (!block) return false;
  // A pooled block may still hold the audio of an earlier play.
  std::memset(block, 0, bytes);
  state.emplace<SolaState>(wrapperDeleter(), static_cast<float*>(block), cap, trigger.quality, pooled);
  return AbstractWrapperOscillator::init(context, state, trigger);
}

RenderResult SolaOscillator::render(const DSPContext& context, float* const* outputs, int offset, int frames, int,
                                    std::uint8_t channels, PlayState& state, short) const noexcept {
  if (state.key == 0 && state.velocity == 0) return {};
  SolaState* st = solaStateOf(state);
  // A state of another kind, or one whose earlier render is still waiting, cannot be advanced
  // here: two loops would work on the same FIFO.
  if (!st || st->pending) return renderUninitialized(outputs, offset, frames, channels);
  SolaLoop loop{st, &context, &wrapped(), std::max(frames, 0), std::min<std::uint8_t>(std::min(channels, st->channels), 2),
                &state, ratioOf(context, m_waveTempo), CopyOut{outputs, offset}};
  // Without a place for a pending render the loop takes the synchronous branch and always
  // finishes, so its result is not needed.
  loop.run(nullptr);
  return loop.finish();
}

Oscillator::AsyncRender SolaOscillator::renderAsync(const DSPContext& context, float* const* outputs, int offset,
                                                    int frames, int, std::uint8_t channels, PlayState& state,
                                                    short) const noexcept {
  if (state.key == 0 && state.velocity == 0) return AsyncRender(0, std::uint8_t(0));
  SolaState* st = solaStateOf(state);
  if (!st || st->pending) {
    const RenderResult r = renderUninitialized(outputs, offset, frames, channels);
    return AsyncRender(int(r.frames), r.channels);
  }
  SolaLoop loop{st, &context, &wrapped(), std::max(frames, 0), std::min<std::uint8_t>(std::min(channels, st->channels), 2),
                &state, ratioOf(context, m_waveTempo), CopyOut{outputs, offset}};
  AsyncRender wait;
  // Finished without waiting: the result goes out as a future that is already complete.
  if (loop.run(&wait)) {
    const RenderResult r = loop.finish();
    return AsyncRender(int(r.frames), r.channels);
  }
  // The pending mark is cleared on failure, or later renders of this play would be turned away.
  if (wait.failed()) {
    loop.fail();
    return KVLib::Async::makeFailedFuture<int, std::uint8_t>(wait.takeError());
  }
  return detail::Pending<SolaLoop>::start(std::move(loop), std::move(wait));
}

} // namespace KVPlug::Synth
