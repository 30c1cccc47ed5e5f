// Up to four queued one-pass tails side by side in the eight lanes of an AVX vector (eight when
// all are mono, a lane each), each lane doing the single pass's operations in its order, a
// gliding filter's smoothers and new coefficients included.
#include <omengine/voice.h>

#include <omengine/plugin.h>

#include <kvplug/filters/biquadpass.h>

#include "voiceconstants.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace OMEngine {

using Modulation::Dest;
using KVPlug::Synth::Oscillator;
using namespace VoiceParts;

#ifdef OM_TAIL_LANES
namespace {

// What a voice's lanes need as they enter its blocks. Twice a row of lane masks in size: each
// entry finds its voice's from its masks' offset, scaled in the address.
struct alignas(64) LaneVoice {
  const float* amp;    // the amplitude's blocks
  const float* gain;   // the input's gain per block (unscaled: unityGains)
  // A gliding filter: what its smoothers add per block (none for a settled one), and the filter
  // whose kind its coefficients are made for and their drive (run.remade: whether any were),
  // set only for a gliding one: a settled voice's smoothers never move.
  const std::array<float, 2>* aims;
  const KVPlug::Filters::Biquad::Modulator* filter;
  float drive;
  // A gliding group fader's terms per block (none for a settled one); set only where some
  // voice's fader or pan glides, the only lanes that read it.
  const float* groupAims;
};

static_assert(sizeof(LaneEntry) == 8 && offsetof(LaneEntry, voice) == 4 && offsetof(LaneEntry, lanes) == 6 &&
              offsetof(LaneEntry, block) == 7 && std::endian::native == std::endian::little);
// Voice k's row of lane masks' byte offset, and an entry's upper word for it: k and that.
constexpr std::int32_t lanesOf(std::int32_t k) noexcept { return 32 * k; }
constexpr std::int32_t entryOf(std::int32_t k) noexcept { return k | lanesOf(k) << 16; }
// The blocks of a voice the lanes take; a voice with more runs on its own.
constexpr std::size_t laneBlocks = 33;
constexpr int maxLaneVoices = 8;
static_assert(lanesOf(maxLaneVoices - 1) <= 0xFF && laneBlocks <= 0xFF);

// Where the mono lanes take each voice's values from (lane k from place k; the lanes past the
// voices from a zeroed filter of their own, noFilter and unityGains).
struct MonoPlaces {
  float* filter[8];       // a filter's coefficients, its state following them
  const float* gains[8];  // a plan's mix gains, gl to sr
  const float* aims[8];   // a gliding filter's aims in block 0, else noFilter
  static constexpr bool inVoices = false;
  float* filterOf(int k) const noexcept { return filter[k]; }
  const float* gainsOf(int k) const noexcept { return gains[k]; }
};

// A batch that fills the lanes (eight mono voices, four stereo ones): place k's filter and gains
// lie at fixed offsets in job k's voice, found there, not copied into places at every voice. The
// voice's address held opaque: GCC would add the offsets to pairs of addresses in vectors and
// take each back out, where each load can add its own.
template <std::size_t FilterAt, std::size_t GainsAt, class Job>
struct VoicePlaces {
  static constexpr bool inVoices = true;
  const Job* jobs;
  char* voice(int k) const noexcept {
    char* v = reinterpret_cast<char*>(jobs[k].voice);
    asm("" : "+r"(v));
    return v;
  }
  float* filterOf(int k) const noexcept { return reinterpret_cast<float*>(voice(k) + FilterAt); }
  const float* gainsOf(int k) const noexcept { return reinterpret_cast<const float*>(voice(k) + GainsAt); }
};

// The lanes' start and end: the filters' coefficients and state, the ramps and the gains, voice
// j in lanes 2j and 2j + 1 (W 2) or, all voices mono, in lane j (W 1), and the rows the lanes
// take in and the buses they add into.
template <int S>
struct LaneRun {
  alignas(32) float coef[5][8];
  alignas(32) float state[4 * S][8];
  // W 1: the gains into the left channel; gainR those into the right.
  alignas(32) float gain[4][8];
  alignas(32) float gainR[4][8];
  alignas(32) float ramp[8];
  // Gliding filters: voice j's smoothed cutoff and resonance in lanes 2j and 2j + 1 (W 1: the
  // cutoff in lane j of smooth, the resonance in lane j of smoothQ), and the values its
  // coefficients were made at (0 for a settled voice, which stays so).
  alignas(32) float smooth[8];
  alignas(32) float last[8];
  alignas(32) float smoothQ[8];
  alignas(32) float lastQ[8];
  // A gliding group fader or pan (X): each lane's fader and pan and what each adds per sample.
  // W 2: the pan as each lane's gain sees it, 1 + pan, the pan negated in a left lane (its
  // steps are the pan's, negated: rounding is symmetric). A settled voice's stand where they are.
  alignas(32) float group[8];
  alignas(32) float groupAim[8];
  alignas(32) float pan[8];
  alignas(32) float panAim[8];
  // Each lane's entry of block 0, its ramp's step and input gain, and gliding (`aims` set in
  // run.voice, a lane of all ones in gliding) its smoothers' aims (0 past the voices; W 2: the
  // cutoff's and the resonance's in a voice's two lanes, aimQ0 unused).
  // Out: each lane's step in the block it entered last.
  alignas(32) float step0[8];
  alignas(32) float ig0[8];
  alignas(32) float aim0[8];
  alignas(32) float aimQ0[8];
  alignas(32) std::int32_t gliding[8];
  // What orders the entries (each voice's first block's length, its blocks and its held ones:
  // the last of the leading blocks whose entries change nothing; 0 past the voices, which enter
  // none): beside the other rows, so that the voices' loop writes them as it writes those. Past
  // the entries, held is the block each voice has entered last.
  alignas(32) std::int32_t first[maxLaneVoices];
  alignas(32) std::int32_t blocks[maxLaneVoices];
  alignas(32) std::int32_t held[maxLaneVoices];
  double sampleRate;
  // W 1: where each lane's values come from, written beside the rows in the voices' loop.
  MonoPlaces places;
  const float* rows[8];
  float* l[maxLaneVoices];
  float* r[maxLaneVoices];
  LaneVoice voice[maxLaneVoices];
  // Where the voices enter their blocks within the slice, in the order of the frames; the last
  // entry's frame is past every frame. In `found`, or where a batch's were kept.
  const LaneEntry* entries;
  LaneEntry found[maxLaneVoices * laneBlocks + 1];
  int n;
  std::int32_t frames;
  bool trailing;  // some voice enters blocks from the slice's last frame on
  unsigned used;  // the gains other than 1 in some lane
  bool shared;    // every voice into the same pair of bus channels
  unsigned remade;  // bit j: voice j's coefficients were made anew
};

// The frames the lanes run at a time: a stretch of the slice laid side by side. A host block of
// 512 frames in one: each chunk's end stores the lanes' state and calls out to scatter and
// gather, which cost more than the larger buffers' room in the cache.
constexpr int laneChunk = 512;
// What the rows past the voices read: as many frames as a slice the lanes take can hold (each
// block at most controlBlock frames), so that they move through it as the voices' rows do.
alignas(32) constexpr float silence[laneBlocks * controlBlock] = {};

[[gnu::target("avx")]] inline void transpose8(__m256 (&r)[8]) noexcept {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Frames i to i + 7 of buf, turned: t[k] lane k's eight frames.
[[gnu::target("avx"), gnu::always_inline]] inline void turned(const Lanes* buf, int i, __m256 (&t)[8]) noexcept {
  for (int k = 0; k < 8; ++k) t[k] = _mm256_load_ps(reinterpret_cast<const float*>(buf + i + k));
  transpose8(t);
}

// The whole eights of n frames of buf into a bus every lane adds into, add(t, l, r) adding an
// eight's turned rows to the bus's; answers the frames done. A loop of its own, the bus's
// addresses in locals: a vector store may alias anything, and would have each eight read them
// anew.
template <class Add>
[[gnu::target("avx"), gnu::always_inline]] inline int intoShared(const Lanes* buf, int n, float* const l0,
                                                                 float* const r0, Add add) noexcept {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 t[8];
    turned(buf, i, t);
    __m256 sl = _mm256_loadu_ps(l0 + i), sr = _mm256_loadu_ps(r0 + i);
    add(t, sl, sr);
    _mm256_storeu_ps(l0 + i, sl);
    _mm256_storeu_ps(r0 + i, sr);
  }
  return i;
}

// p as it is, from a register: GCC would copy eight of them as vectors through the stack and
// read each back.
inline const float* inRegister(const float* p) noexcept {
  asm("" : "+r"(p));
  return p;
}

// n frames of the eight rows into buf, frame i in buf[i], n at most laneChunk (buf's length).
// The rows' addresses in locals: a vector store may alias anything, and would have each eight
// read them anew.
[[gnu::target("avx"), gnu::noinline]] void gatherLanes(const float* const (&from)[8], int n, Lanes* buf) noexcept {
  static_assert(laneChunk % 8 == 0);
  const float* rows[8];
  for (int k = 0; k < 8; ++k) rows[k] = inRegister(from[k]);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(rows[k] + i);
    transpose8(r);
    for (int k = 0; k < 8; ++k) _mm256_store_ps(reinterpret_cast<float*>(buf + i + k), r[k]);
  }
  if (i == n) return;
  // The last frames short of eight as an eight, each row read through a mask (nothing past its
  // frames is read) and turned whole: buf's eights end at a multiple of eight, and the frames
  // past n, 0, are never read.
  const __m256i m = _mm256_castps_si256(
      _mm256_cmp_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(float(n - i)), _CMP_LT_OQ));
  __m256 r[8];
  for (int k = 0; k < 8; ++k) r[k] = _mm256_maskload_ps(rows[k] + i, m);
  transpose8(r);
  for (int k = 0; k < 8; ++k) _mm256_store_ps(reinterpret_cast<float*>(buf + i + k), r[k]);
}

// Lanes 2j and 2j + 1 of n frames of buf added into l[j] and r[j], for the first `voices`
// voices in their order. Voices into the same bus (`shared`) add into one sum kept in a
// register, bus + voice 0 + voice 1 ..., the same sums without a store and load between; the
// lanes past the voices join them, as their frames are -0, which leaves every sum as it is.
[[gnu::target("avx"), gnu::noinline]] void scatterLanes(const Lanes* buf, int n, int voices, bool shared,
                                                       float* const (&l)[maxLaneVoices],
                                                       float* const (&r)[maxLaneVoices]) noexcept {
  int i = 0;
  if (shared) {
    i = intoShared(buf, n, l[0], r[0], [](const __m256 (&t)[8], __m256& sl, __m256& sr) __attribute__((target("avx"))) {
      for (int j = 0; j < 4; ++j) {
        sl = _mm256_add_ps(sl, t[2 * j]);
        sr = _mm256_add_ps(sr, t[2 * j + 1]);
      }
    });
  } else {
    for (; i + 8 <= n; i += 8) {
      __m256 t[8];
      turned(buf, i, t);
      for (int j = 0; j < voices; ++j) {
        _mm256_storeu_ps(l[j] + i, _mm256_add_ps(_mm256_loadu_ps(l[j] + i), t[2 * j]));
        _mm256_storeu_ps(r[j] + i, _mm256_add_ps(_mm256_loadu_ps(r[j] + i), t[2 * j + 1]));
      }
    }
  }
  for (; i < n; ++i)
    for (int j = 0; j < voices; ++j) {
      l[j][i] += buf[i][2 * j];
      r[j][i] += buf[i][2 * j + 1];
    }
}

// Lane j of n frames of bufL and bufR added into l[j] and r[j], for the first `voices` voices
// in their order, as scatterLanes adds a voice's two lanes (the lanes past them too, if shared).
// A channel at a time: both channels' rows at once would not fit in the registers.
[[gnu::target("avx"), gnu::noinline]] void scatterMono(const Lanes* bufL, const Lanes* bufR, int n, int voices,
                                                      bool shared, float* const (&l)[maxLaneVoices],
                                                      float* const (&r)[maxLaneVoices]) noexcept {
  int i = 0;
  if (shared) {
    // A loop of its own, the bus's addresses in locals, as scatterLanes keeps them.
    float* const l0 = l[0];
    float* const r0 = r[0];
    for (; i + 8 <= n; i += 8)
      for (int c = 0; c < 2; ++c) {
        float* const to = c == 0 ? l0 : r0;
        __m256 t[8];
        turned(c == 0 ? bufL : bufR, i, t);
        __m256 sum = _mm256_loadu_ps(to + i);
        for (int j = 0; j < 8; ++j) sum = _mm256_add_ps(sum, t[j]);
        _mm256_storeu_ps(to + i, sum);
      }
  } else {
    for (; i + 8 <= n; i += 8)
      for (int c = 0; c < 2; ++c) {
        float* const(&to)[maxLaneVoices] = c == 0 ? l : r;
        __m256 t[8];
        turned(c == 0 ? bufL : bufR, i, t);
        for (int j = 0; j < voices; ++j) _mm256_storeu_ps(to[j] + i, _mm256_add_ps(_mm256_loadu_ps(to[j] + i), t[j]));
      }
  }
  for (; i < n; ++i)
    for (int j = 0; j < voices; ++j) {
      l[j][i] += bufL[i][j];
      r[j][i] += bufR[i][j];
    }
}

// Turned row j of an eight times lane j's G gains, in their order.
template <int G>
[[gnu::target("avx"), gnu::always_inline]] inline __m256 scaledRow(const __m256 (&t)[8],
                                                                    const float (&b)[G > 0 ? G : 1][8][8], int j) noexcept {
  __m256 x = t[j];
  for (int k = 0; k < G; ++k) x = _mm256_mul_ps(x, _mm256_load_ps(b[k][j]));
  return x;
}

// scatterMono for lanes that leave their last G gains to it, which stand over the slice:
// left[k][j] and right[k][j] are lane j's k-th gain in each channel, multiplied here in their
// order, so that the lanes store one set of frames and each eight are turned once for both
// channels. G 0: the same frames in both channels (every lane's gains alike in both).
template <int G>
[[gnu::target("avx"), gnu::noinline]] void scatterScaled(const Lanes* buf, int n, int voices, bool shared,
                                                        const float* const (&left)[G > 0 ? G : 1],
                                                        const float* const (&right)[G > 0 ? G : 1],
                                                        float* const (&l)[maxLaneVoices],
                                                        float* const (&r)[maxLaneVoices]) noexcept {
  // Each lane's gains in every lane, for the products with the turned rows.
  alignas(32) float bl[G > 0 ? G : 1][8][8], br[G > 0 ? G : 1][8][8];
  for (int k = 0; k < G; ++k)
    for (int j = 0; j < 8; ++j) {
      _mm256_store_ps(bl[k][j], _mm256_broadcast_ss(left[k] + j));
      _mm256_store_ps(br[k][j], _mm256_broadcast_ss(right[k] + j));
    }
  int i = 0;
  if (shared) {
    i = intoShared(buf, n, l[0], r[0], [&](const __m256 (&t)[8], __m256& sl, __m256& sr) __attribute__((target("avx"))) {
      for (int j = 0; j < 8; ++j) {
        sl = _mm256_add_ps(sl, scaledRow<G>(t, bl, j));
        sr = _mm256_add_ps(sr, scaledRow<G>(t, br, j));
      }
    });
  } else {
    for (; i + 8 <= n; i += 8) {
      __m256 t[8];
      turned(buf, i, t);
      for (int j = 0; j < voices; ++j)
        _mm256_storeu_ps(l[j] + i, _mm256_add_ps(_mm256_loadu_ps(l[j] + i), scaledRow<G>(t, bl, j)));
      for (int j = 0; j < voices; ++j)
        _mm256_storeu_ps(r[j] + i, _mm256_add_ps(_mm256_loadu_ps(r[j] + i), scaledRow<G>(t, br, j)));
    }
  }
  if (i == n) return;
  // The last frames short of eight, turned as eight with 0 past them and added through a mask:
  // the frames stored take the loop's operations in its order, and nothing past them is read
  // or written.
  const int rest = n - i;
  const __m256i m = _mm256_castps_si256(
      _mm256_cmp_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(float(rest)), _CMP_LT_OQ));
  __m256 t[8];
  for (int k = 0; k < 8; ++k)
    t[k] = k < rest ? _mm256_load_ps(reinterpret_cast<const float*>(buf + i + k)) : _mm256_setzero_ps();
  transpose8(t);
  const auto scaled = [&](const float (&b)[G > 0 ? G : 1][8][8], int j) __attribute__((target("avx"))) {
    return scaledRow<G>(t, b, j);
  };
  if (shared) {
    __m256 sl = _mm256_maskload_ps(l[0] + i, m), sr = _mm256_maskload_ps(r[0] + i, m);
    for (int j = 0; j < 8; ++j) {
      sl = _mm256_add_ps(sl, scaled(bl, j));
      sr = _mm256_add_ps(sr, scaled(br, j));
    }
    _mm256_maskstore_ps(l[0] + i, m, sl);
    _mm256_maskstore_ps(r[0] + i, m, sr);
    return;
  }
  for (int j = 0; j < voices; ++j)
    _mm256_maskstore_ps(l[j] + i, m, _mm256_add_ps(_mm256_maskload_ps(l[j] + i, m), scaled(bl, j)));
  for (int j = 0; j < voices; ++j)
    _mm256_maskstore_ps(r[j] + i, m, _mm256_add_ps(_mm256_maskload_ps(r[j] + i, m), scaled(br, j)));
}

[[gnu::target("avx")]] inline Lanes load(const float* p) noexcept { return Lanes(_mm256_load_ps(p)); }

// Voice j's two lanes.
alignas(32) constexpr std::int32_t voiceLanes[4][8] = {
    {-1, -1, 0, 0, 0, 0, 0, 0}, {0, 0, -1, -1, 0, 0, 0, 0}, {0, 0, 0, 0, -1, -1, 0, 0}, {0, 0, 0, 0, 0, 0, -1, -1}};
// A mono voice j's lane.
alignas(32) constexpr std::int32_t monoLanes[8][8] = {
    {-1, 0, 0, 0, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0, 0, 0}, {0, 0, -1, 0, 0, 0, 0, 0}, {0, 0, 0, -1, 0, 0, 0, 0},
    {0, 0, 0, 0, -1, 0, 0, 0}, {0, 0, 0, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, 0, -1, 0}, {0, 0, 0, 0, 0, 0, 0, -1}};

// b in the lanes m sets (all ones or all zeros each), a in the rest. As bit operations: GCC
// folds a blendv into a select, and one whose lanes come from a variable voice's row it splits
// into a branch per lane.
[[gnu::target("avx")]] inline __m256 selectLanes(__m256 m, __m256 b, __m256 a) noexcept {
  return _mm256_or_ps(_mm256_and_ps(m, b), _mm256_andnot_ps(m, a));
}

// b in the lanes whose sign bit m sets, a in the rest, in one instruction on the recursion's
// chain: as an intrinsic, GCC would turn it into a select of its own making.
[[gnu::target("avx")]] inline __m256 blendLanes(__m256 m, __m256 b, __m256 a) noexcept {
  __m256 r;
  asm("vblendvps %3, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b), "x"(m));
  return r;
}

// blendLanes into a's register: where a is a running value replaced in a few lanes, as a
// voice's entry replaces its lanes', GCC would put the blend elsewhere and move it back.
[[gnu::target("avx")]] inline __m256 blendOver(__m256 m, __m256 b, __m256 a) noexcept {
  asm("vblendvps %2, %1, %0, %0" : "+x"(a) : "x"(b), "x"(m));
  return a;
}

// Block 0's step (× 1/32 is / 32, exactly).
// A voice's leading blocks whose entries would leave its lanes as they are. Block 0's step
// leaves its ramp where it is (+0, or a step under half the ramp's last place: a ramp that has
// stalled short of its aim), and each of them forms that step again from that ramp at the same
// gain. The lanes need not stop for them.
inline float firstStep(bool continuing, float step, const float* amp, float ramp) noexcept {
  return continuing ? step : (amp[0] - ramp) * (1.0f / 32.0f);
}

inline std::size_t heldBlocks(const LaneVoice& v, std::size_t blocks, float ramp, float s0) noexcept {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  // One compare for both cases: a step of ±0 leaves ramp + s0 equal to the ramp as a value
  // (the blocks then measured from ramp + s0, a -0 ramp turned +0), and a nonzero step that
  // moves the ramp leaves the two unequal as values as well as bits. A NaN ramp holds no
  // block: its entries are then all taken, which is never wrong.
  const float a = ramp + s0;
  if (!(a == ramp)) return 0;
  const std::uint32_t g0 = bits(v.gain[0]);
  std::size_t b = 1;
  for (; b < blocks; ++b)
    if (bits((v.amp[b] - a) / 32.0f) != bits(s0) || bits(v.gain[b]) != g0) break;
  return b - 1;
}

// How many of the first n flags are set, eight at a time where eight lie within them: a
// bool's byte is 0 or 1, and the product's top byte sums the eight.
template <std::size_t N>
inline std::size_t countSet(const std::array<bool, N>& flags, const std::size_t n) noexcept {
  std::size_t set = 0, at = 0;
  for (; at < n && at + 8 <= N; at += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, flags.data() + at, 8);
    const std::size_t k = n - at;
    if (k < 8) bytes &= (std::uint64_t(1) << 8 * k) - 1;
    set += std::size_t(bytes * 0x0101010101010101u >> 56);
  }
  for (; at < n; ++at) set += flags[at] ? 1 : 0;
  return set;
}

// Whether none (0), all (1) or some (2) of the first n flags are set, n at least 1. Up to eight,
// as one word against the word of n ones: a short slice's few blocks need no count.
template <std::size_t N>
inline int flagsSet(const std::array<bool, N>& flags, const std::size_t n) noexcept {
  static_assert(N >= 8);
  if (n <= 8) [[likely]] {
    // The word of n ones one load, not a shift by a count formed from n at every voice.
    static constexpr std::uint64_t firstOnes[9] = {
        0, 0x01, 0x0101, 0x010101, 0x01010101, 0x0101010101, 0x010101010101, 0x01010101010101, 0x0101010101010101};
    std::uint64_t bytes;
    std::memcpy(&bytes, flags.data(), 8);
    const std::uint64_t first = firstOnes[n];
    bytes &= first;
    return bytes == 0 ? 0 : bytes == first ? 1 : 2;
  }
  const std::size_t set = countSet(flags, n);
  return set == 0 ? 0 : set == n ? 1 : 2;
}

// What the mono lanes past the voices read in place of a voice's filter and gains: their
// coefficients, state and smoothers 0 (13 floats from the coefficients on), their gains 1.
alignas(32) constexpr float noFilter[16] = {};
// As long as a voice's blocks: an unscaled voice's input gains too, so no entry tests for them.
alignas(32) constexpr auto unityGains = [] {
  std::array<float, laneBlocks> ones{};
  ones.fill(1.0f);
  return ones;
}();

// Four floats from each of eight places, p[k][0 .. 3], into four rows, lane k of row i p[k][i]:
// each voice's run of values a load, not a lane at a time (whose stores a row's load would wait
// behind).
[[gnu::target("avx")]] inline void rowsOf4(const float* const (&p)[8], __m256 (&r)[4]) noexcept {
  __m256 a[4];
  for (int k = 0; k < 4; ++k)
    a[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[k])), _mm_loadu_ps(p[k + 4]), 1);
  const __m256 t0 = _mm256_unpacklo_ps(a[0], a[1]), t1 = _mm256_unpackhi_ps(a[0], a[1]);
  const __m256 t2 = _mm256_unpacklo_ps(a[2], a[3]), t3 = _mm256_unpackhi_ps(a[2], a[3]);
  r[0] = _mm256_shuffle_ps(t0, t2, 0x44);
  r[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
  r[2] = _mm256_shuffle_ps(t1, t3, 0x44);
  r[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// And back: lane k of the four rows into q[k][0 .. 3].
[[gnu::target("avx")]] inline void placesOf4(const __m256 (&r)[4], float* const (&q)[8]) noexcept {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 a[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                       _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_ps(q[k], _mm256_castps256_ps128(a[k]));
    _mm_storeu_ps(q[k + 4], _mm256_extractf128_ps(a[k], 1));
  }
}

// Lane k p[k][at].
[[gnu::target("avx")]] inline __m256 rowAt(const float* const (&p)[8], int at) noexcept {
  return _mm256_setr_ps(p[0][at], p[1][at], p[2][at], p[3][at], p[4][at], p[5][at], p[6][at], p[7][at]);
}

// The runs of values each place starts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using Modulator = KVPlug::Filters::Biquad::Modulator;
// A filter's state, as many floats after its coefficients.
constexpr std::ptrdiff_t stateAfter = 5;
static_assert(offsetof(Modulator, state) == offsetof(Modulator, c) + stateAfter * sizeof(float) &&
              offsetof(Modulator, lastResonance) == offsetof(Modulator, lastCutoff) + sizeof(float) &&
              offsetof(Modulator, lastDrive) == offsetof(Modulator, lastCutoff) + 2 * sizeof(float) &&
              offsetof(Modulator, smoothedCutoff) == offsetof(Modulator, lastCutoff) + 3 * sizeof(float) &&
              offsetof(Modulator, smoothedResonance) == offsetof(Modulator, lastCutoff) + 4 * sizeof(float));
// A filter's lastCutoff, as many floats before its coefficients.
constexpr std::ptrdiff_t smoothersBack =
    std::ptrdiff_t(offsetof(Modulator, c) - offsetof(Modulator, lastCutoff)) / std::ptrdiff_t(sizeof(float));
#pragma GCC diagnostic pop

// Bit q for a row m[q] with some lane set: the four rows or-ed down to a lane each, in
// registers, and one mask of them, not a mask and a test a row.
[[gnu::target("avx")]] inline unsigned anySet4(const __m256 (&m)[4]) noexcept {
  const __m256 a = _mm256_or_ps(_mm256_unpacklo_ps(m[0], m[1]), _mm256_unpackhi_ps(m[0], m[1]));
  const __m256 b = _mm256_or_ps(_mm256_unpacklo_ps(m[2], m[3]), _mm256_unpackhi_ps(m[2], m[3]));
  // Lane q of each half: row q's four lanes in that half or-ed.
  const __m256 c = _mm256_or_ps(_mm256_shuffle_ps(a, b, 0x44), _mm256_shuffle_ps(a, b, 0xEE));
  return unsigned(_mm256_movemask_ps(_mm256_or_ps(c, _mm256_permute2f128_ps(c, c, 0x01)))) & 0xFu;
}

// Whether the first P places of l and r all hold l[0] and r[0], four at a time.
template <int P>
[[gnu::target("avx")]] inline bool sameBuses(float* const (&l)[maxLaneVoices],
                                             float* const (&r)[maxLaneVoices]) noexcept {
  static_assert(P % 4 == 0 && P <= maxLaneVoices && sizeof(float*) == sizeof(double));
  const double* const ls = reinterpret_cast<const double*>(l);
  const double* const rs = reinterpret_cast<const double*>(r);
  const __m256d l0 = _mm256_broadcast_sd(ls), r0 = _mm256_broadcast_sd(rs);
  __m256d d = _mm256_setzero_pd();
  for (int k = 0; k < P; k += 4)
    d = _mm256_or_pd(d, _mm256_or_pd(_mm256_xor_pd(_mm256_loadu_pd(ls + k), l0),
                                     _mm256_xor_pd(_mm256_loadu_pd(rs + k), r0)));
  const __m256i bits = _mm256_castpd_si256(d);
  return _mm256_testz_si256(bits, bits) != 0;
}

// The mono lanes' coefficients, state, gains and (`glides`) smoothers, each voice's values a
// load of a few and the rows formed in registers; bit q of the result for a row of gains q with
// a lane other than 1 in either channel (the lanes past the voices hold 1). And whether every
// voice goes into voice 0's buses.
template <int S, class Places>
[[gnu::target("avx"), gnu::noinline]] unsigned monoLanesIn(LaneRun<S>& run, const Places& at,
                                                          const float* const (&aims)[8], const bool glides) noexcept {
  // The filters' and gains' addresses in locals, as gatherLanes keeps its rows'.
  const float* filter[8];
  const float* gains[8];
  for (int k = 0; k < 8; ++k) {
    filter[k] = at.filterOf(k);
    gains[k] = at.gainsOf(k);
  }
  // In fours, in-lane shuffles alone: the eight-row transpose's last exchange of halves has GCC
  // store its rows a half at a time, through the integer registers.
  for (int s = 0; s <= S; ++s) {
    const float* from[8];
    for (int k = 0; k < 8; ++k) from[k] = filter[k] + (s == 0 ? 0 : 1 + 4 * s);
    __m256 q[4];
    rowsOf4(from, q);
    for (int i = 0; i < 4; ++i) _mm256_store_ps(s == 0 ? run.coef[i] : run.state[4 * (s - 1) + i], q[i]);
  }
  _mm256_store_ps(run.coef[4], rowAt(filter, 4));
  __m256 g[4];
  rowsOf4(gains, g);  // gl, gr, v, sl
  // The group faders' row, each voice's value stored there in the voices' loop.
  const __m256 sr = rowAt(gains, 4), group = _mm256_load_ps(run.gain[0]);
  _mm256_store_ps(run.gainR[0], group);
  _mm256_store_ps(run.gain[1], g[0]);
  _mm256_store_ps(run.gainR[1], g[1]);
  _mm256_store_ps(run.gain[2], g[2]);
  _mm256_store_ps(run.gainR[2], g[2]);
  _mm256_store_ps(run.gain[3], g[3]);
  _mm256_store_ps(run.gainR[3], sr);
  const __m256 one = _mm256_set1_ps(1.0f);
  const auto off = [&](__m256 x) __attribute__((target("avx"))) { return _mm256_cmp_ps(x, one, _CMP_NEQ_UQ); };
  const unsigned used =
      anySet4({off(group), _mm256_or_ps(off(g[0]), off(g[1])), off(g[2]), _mm256_or_ps(off(g[3]), off(sr))});
  if (glides) {
    // A gliding filter's lastCutoff to smoothedResonance, found from its coefficients; a
    // settled one's read 0. Every lane a voice's, each lane's are read where they lie and a
    // settled voice's cleared by its mark, not each place picked first.
    const float* smoothers[8];
    for (int k = 0; k < 8; ++k)
      smoothers[k] = Places::inVoices ? at.filterOf(k) - smoothersBack
                     : run.gliding[k] ? filter[k] - smoothersBack
                                      : noFilter;
    const __m256 marks = _mm256_load_ps(reinterpret_cast<const float*>(run.gliding));
    const auto kept = [&](__m256 x) __attribute__((target("avx"))) {
      return Places::inVoices ? _mm256_and_ps(marks, x) : x;
    };
    __m256 m[4];
    rowsOf4(smoothers, m);  // lastCutoff, lastResonance, lastDrive, smoothedCutoff
    _mm256_store_ps(run.last, kept(m[0]));
    _mm256_store_ps(run.lastQ, kept(m[1]));
    _mm256_store_ps(run.smooth, kept(m[3]));
    _mm256_store_ps(run.smoothQ, kept(rowAt(smoothers, 4)));
    // Each lane's two aims one load, lanes 0, 1, 4 and 5 in one register and 2, 3, 6 and 7 in
    // the other, then parted into the cutoffs' row and the resonances'.
    const auto two = [&](int k) __attribute__((target("avx"))) {
      return _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(aims[k])),
                                        reinterpret_cast<const double*>(aims[k + 1])));
    };
    const __m256 a0 = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0)), two(4), 1);
    const __m256 a1 = _mm256_insertf128_ps(_mm256_castps128_ps256(two(2)), two(6), 1);
    _mm256_store_ps(run.aim0, _mm256_shuffle_ps(a0, a1, 0x88));
    _mm256_store_ps(run.aimQ0, _mm256_shuffle_ps(a0, a1, 0xDD));
  }
  run.shared = sameBuses<maxLaneVoices>(run.l, run.r);
  return used;
}

// The mono lanes' state back into the voices' filters, lane k's after its coefficients.
template <int S, class Places>
[[gnu::target("avx"), gnu::noinline]] void monoLanesOut(const LaneRun<S>& run, const Places& at) noexcept {
  for (int s = 0; s < S; ++s) {
    const __m256 r[4] = {_mm256_load_ps(run.state[4 * s]), _mm256_load_ps(run.state[4 * s + 1]),
                         _mm256_load_ps(run.state[4 * s + 2]), _mm256_load_ps(run.state[4 * s + 3])};
    float* q[8];
    for (int k = 0; k < 8; ++k) q[k] = at.filterOf(k) + stateAfter + 4 * s;
    placesOf4(r, q);
  }
}

// Where the stereo lanes take each voice's values from (voice k in lanes 2k and 2k + 1; the
// voices past n from a zeroed filter of their own, noFilter and unityGains), and its ramp and
// group fader (0 and 1 past n).
struct PairPlaces {
  // A filter's coefficients, the state of the channel in lane 2k following them, read and
  // written back there.
  float* filter[4];
  const float* right[4];      // the state of the one in lane 2k + 1 (the same for a mono voice)
  const float* gains[4];      // a plan's mix gains, gl to sr
  const float* smoothers[4];  // a gliding filter's lastCutoff to smoothedResonance, else noFilter
  // Where lane 2k + 1's state goes back: a mono voice's and the lanes past the voices into a
  // place of their own.
  float* toRight[4];
  const float* aims[4];  // a gliding filter's aims in block 0, else noFilter
  alignas(16) float ramp[4];
  alignas(16) float group[4];
  // Block 0's step and input gain, and -1 for a gliding voice (0 past the voices).
  alignas(16) float step0[4];
  alignas(16) float ig0[4];
  alignas(16) std::int32_t gliding[4];
  float* filterOf(int k) const noexcept { return filter[k]; }
  const float* gainsOf(int k) const noexcept { return gains[k]; }
};

// Four floats from each of the four places from `at` on, places 0 and 2 in a, 1 and 3 in b.
struct PairLoad {
  __m256 a, b;
};
[[gnu::target("avx")]] inline PairLoad loadPairs(const float* const (&p)[4], int at) noexcept {
  return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[0] + at)), _mm_loadu_ps(p[2] + at), 1),
          _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[1] + at)), _mm_loadu_ps(p[3] + at), 1)};
}
// Value i (0 .. 3) of each place in both of its voice's lanes.
[[gnu::target("avx")]] inline __m256 doubled(const PairLoad& x, int i) noexcept {
  const __m256 a = i < 2 ? _mm256_unpacklo_ps(x.a, x.a) : _mm256_unpackhi_ps(x.a, x.a);
  const __m256 b = i < 2 ? _mm256_unpacklo_ps(x.b, x.b) : _mm256_unpackhi_ps(x.b, x.b);
  return i % 2 == 0 ? _mm256_shuffle_ps(a, b, 0x44) : _mm256_shuffle_ps(a, b, 0xEE);
}
// Values 2h and 2h + 1 of each place in its voice's two lanes.
[[gnu::target("avx")]] inline __m256 paired(const PairLoad& x, int h) noexcept {
  return h == 0 ? _mm256_shuffle_ps(x.a, x.b, 0x44) : _mm256_shuffle_ps(x.a, x.b, 0xEE);
}
[[gnu::target("avx")]] inline __m256 doubled4(const float* p) noexcept {
  const __m128 v = _mm_load_ps(p);
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(v, v)), _mm_unpackhi_ps(v, v), 1);
}

// The stereo lanes' coefficients, state, ramps, gains and (`glides`) smoothers, each voice's
// runs of values a load and the rows formed in registers, as the lanes past the voices need
// them too (0, and gains 1); bit q of the result for a row of gains q with a lane other than 1.
// And whether every voice goes into voice 0's buses.
template <int S, class Places>
[[gnu::target("avx"), gnu::noinline]] unsigned pairLanesIn(LaneRun<S>& run, const PairPlaces& at,
                                                          const Places& places, const bool glides) noexcept {
  const float* filter[4];
  const float* gains[4];
  for (int k = 0; k < 4; ++k) {
    filter[k] = places.filterOf(k);
    gains[k] = places.gainsOf(k);
  }
  const PairLoad c = loadPairs(filter, 0), c4 = loadPairs(filter, 4);
  for (int i = 0; i < 4; ++i) _mm256_store_ps(run.coef[i], doubled(c, i));
  _mm256_store_ps(run.coef[4], doubled(c4, 0));
  for (int s = 0; s < S; ++s) {
    const PairLoad x = {
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(filter[0] + stateAfter + 4 * s)),
                             _mm_loadu_ps(filter[2] + stateAfter + 4 * s), 1),
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at.right[0] + 4 * s)), _mm_loadu_ps(at.right[2] + 4 * s),
                             1)};
    const PairLoad y = {
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(filter[1] + stateAfter + 4 * s)),
                             _mm_loadu_ps(filter[3] + stateAfter + 4 * s), 1),
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at.right[1] + 4 * s)), _mm_loadu_ps(at.right[3] + 4 * s),
                             1)};
    // Voices 0 and 2's left and right values side by side, and voices 1 and 3's.
    const __m256 lo0 = _mm256_unpacklo_ps(x.a, x.b), hi0 = _mm256_unpackhi_ps(x.a, x.b);
    const __m256 lo1 = _mm256_unpacklo_ps(y.a, y.b), hi1 = _mm256_unpackhi_ps(y.a, y.b);
    _mm256_store_ps(run.state[4 * s], _mm256_shuffle_ps(lo0, lo1, 0x44));
    _mm256_store_ps(run.state[4 * s + 1], _mm256_shuffle_ps(lo0, lo1, 0xEE));
    _mm256_store_ps(run.state[4 * s + 2], _mm256_shuffle_ps(hi0, hi1, 0x44));
    _mm256_store_ps(run.state[4 * s + 3], _mm256_shuffle_ps(hi0, hi1, 0xEE));
  }
  _mm256_store_ps(run.ramp, doubled4(at.ramp));
  const PairLoad g = loadPairs(gains, 0), g1 = loadPairs(gains, 1);  // gl gr v sl, gr v sl sr
  const __m256 rows[4] = {doubled4(at.group), paired(g, 0), doubled(g, 2), paired(g1, 1)};
  const __m256 one = _mm256_set1_ps(1.0f);
  for (unsigned q = 0; q < 4; ++q) _mm256_store_ps(run.gain[q], rows[q]);
  const auto off = [&](__m256 x) __attribute__((target("avx"))) { return _mm256_cmp_ps(x, one, _CMP_NEQ_UQ); };
  const unsigned used = anySet4({off(rows[0]), off(rows[1]), off(rows[2]), off(rows[3])});
  _mm256_store_ps(run.step0, doubled4(at.step0));
  _mm256_store_ps(run.ig0, doubled4(at.ig0));
  if (glides) {
    _mm256_store_ps(run.last, paired(loadPairs(at.smoothers, 0), 0));
    _mm256_store_ps(run.smooth, paired(loadPairs(at.smoothers, 1), 1));
    _mm256_store_ps(reinterpret_cast<float*>(run.gliding),
                    doubled4(reinterpret_cast<const float*>(at.gliding)));
    // The two aims of each voice side by side.
    const auto two = [&](int k) __attribute__((target("avx"))) {
      return _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(at.aims[k])),
                                        reinterpret_cast<const double*>(at.aims[k + 1])));
    };
    _mm256_store_ps(run.aim0, _mm256_insertf128_ps(_mm256_castps128_ps256(two(0)), two(2), 1));
  }
  run.shared = sameBuses<maxLaneVoices / 2>(run.l, run.r);
  return used;
}

// And the stereo lanes' state back, lanes 2k and 2k + 1 into toLeft[k] and toRight[k].
template <int S, class Places>
[[gnu::target("avx"), gnu::noinline]] void pairLanesOut(const LaneRun<S>& run, const PairPlaces& at,
                                                       const Places& places) noexcept {
  float* filter[4];
  for (int k = 0; k < 4; ++k) filter[k] = places.filterOf(k);
  for (int s = 0; s < S; ++s) {
    const __m256 r0 = _mm256_load_ps(run.state[4 * s]), r1 = _mm256_load_ps(run.state[4 * s + 1]);
    const __m256 r2 = _mm256_load_ps(run.state[4 * s + 2]), r3 = _mm256_load_ps(run.state[4 * s + 3]);
    // Each voice's left and right values side by side, voices 0 and 2 in lo0 and hi0.
    const __m256 lo0 = _mm256_shuffle_ps(r0, r1, 0x44), lo1 = _mm256_shuffle_ps(r0, r1, 0xEE);
    const __m256 hi0 = _mm256_shuffle_ps(r2, r3, 0x44), hi1 = _mm256_shuffle_ps(r2, r3, 0xEE);
    const __m256 l0 = _mm256_shuffle_ps(lo0, hi0, 0x88), rr0 = _mm256_shuffle_ps(lo0, hi0, 0xDD);
    const __m256 l1 = _mm256_shuffle_ps(lo1, hi1, 0x88), rr1 = _mm256_shuffle_ps(lo1, hi1, 0xDD);
    _mm_storeu_ps(filter[0] + stateAfter + 4 * s, _mm256_castps256_ps128(l0));
    _mm_storeu_ps(at.toRight[0] + 4 * s, _mm256_castps256_ps128(rr0));
    _mm_storeu_ps(filter[1] + stateAfter + 4 * s, _mm256_castps256_ps128(l1));
    _mm_storeu_ps(at.toRight[1] + 4 * s, _mm256_castps256_ps128(rr1));
    _mm_storeu_ps(filter[2] + stateAfter + 4 * s, _mm256_extractf128_ps(l0, 1));
    _mm_storeu_ps(at.toRight[2] + 4 * s, _mm256_extractf128_ps(rr0, 1));
    _mm_storeu_ps(filter[3] + stateAfter + 4 * s, _mm256_extractf128_ps(l1, 1));
    _mm_storeu_ps(at.toRight[3] + 4 * s, _mm256_extractf128_ps(rr1, 1));
  }
}

// New coefficients for the voices whose smoothers moved more than 0.001 from where theirs were
// made (bit 2j or 2j + 1 of `moved` for voice j), from run.smooth, as the filter makes them.
// W 1: bit j of `moved` for voice j, its values in lane j of smooth and smoothQ.
template <int S, int W>
[[gnu::target("avx"), gnu::noinline]] void remakeLanes(LaneRun<S>& run, int moved) noexcept {
  using KVPlug::Filters::Biquad;
  // The voices moved, voice j's bit at W j: few move at a time, the others are not visited.
  const unsigned lanes = unsigned(moved) & ((1u << W * run.n) - 1);
  const float rate = float(44100.0 / run.sampleRate);
  for (unsigned voices = W == 2 ? (lanes | lanes >> 1) & 0x55u : lanes; voices != 0; voices &= voices - 1) {
    const int j = std::countr_zero(voices) / W;
    LaneVoice& v = run.voice[j];
    const float sc = W == 2 ? run.smooth[2 * j] : run.smooth[j];
    const float sq = W == 2 ? run.smooth[2 * j + 1] : run.smoothQ[j];
    float c[5];
    // The 12 and 24 dB low- and high-passes, most sets, in line: the filter's call made its
    // kind's tests again and its sets through memory.
    const Biquad::Type type = v.filter->type;
    if ((type == Biquad::Type::LowPass || type == Biquad::Type::HighPass) &&
        (S == 2 || v.filter->poles != Biquad::Poles::dB6)) [[likely]]
      KVPlug::Filters::detail::passCoefficients(type == Biquad::Type::HighPass, rate, S == 2 ? 0.70711356f : 1.0f, sc,
                                                sq, c);
    else
      Biquad::Modulator::sectionCoefficients(type, v.filter->poles, run.sampleRate, sc, sq, v.drive, c);
    if constexpr (W == 2) {
      for (int q = 0; q < 5; ++q) run.coef[q][2 * j] = run.coef[q][2 * j + 1] = c[q];
      run.last[2 * j] = sc;
      run.last[2 * j + 1] = sq;
    } else {
      for (int q = 0; q < 5; ++q) run.coef[q][j] = c[q];
      run.last[j] = sc;
      run.lastQ[j] = sq;
    }
    run.remade |= 1u << j;
  }
}

[[gnu::target("avx")]] inline __m256 floats(const std::int32_t (&x)[maxLaneVoices]) noexcept {
  return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)));
}

// The entries of each period of 32 frames, voice k in lane k of at (its first frame), end (its
// blocks) and past (its held ones), and word[k] its entry of period 0: a period moves it by
// adding to that word, its frame the low half, never negative and far below 2^31, so that no
// carry reaches the voice, and its block the top byte (period m's is m + 1). Answers the end
// of the entries. A period that all n voices enter (most, in a long slice) is stored as the
// eight words at once: those past the n are written over by the next period's or lie past the
// end, within `found` (a voice enters 32 blocks at most, and n of the eight are entries).
[[gnu::target("avx"), gnu::always_inline]] inline LaneEntry* periodEntries(__m256 at, const __m256 end, const __m256 past,
                                                                          const std::int32_t frames, const int n,
                                                                          const LaneEntry (&word)[maxLaneVoices],
                                                                          LaneEntry* e) noexcept {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 last = _mm256_set1_ps(float(frames)), period = _mm256_set1_ps(float(controlBlock));
  const unsigned all = (1u << n) - 1;
  __m256 next = one;  // at is first + 32 m, next m + 1
  constexpr std::uint64_t nextBlock = std::uint64_t{1} << 8 * offsetof(LaneEntry, block);
  for (std::uint64_t shift = nextBlock;; shift += controlBlock + nextBlock) {
    const __m256 live = _mm256_and_ps(_mm256_cmp_ps(at, last, _CMP_LT_OQ), _mm256_cmp_ps(next, end, _CMP_LT_OQ));
    if (_mm256_movemask_ps(live) == 0) break;
    unsigned kept = unsigned(_mm256_movemask_ps(_mm256_and_ps(live, _mm256_cmp_ps(next, past, _CMP_GT_OQ))));
    if (kept == all) {
      const __m128i s = _mm_set1_epi64x(std::int64_t(shift));
      const __m128i* const from = reinterpret_cast<const __m128i*>(word);
      __m128i* const to = reinterpret_cast<__m128i*>(e);
      for (int q = 0; q < 4; ++q) _mm_storeu_si128(to + q, _mm_add_epi64(_mm_load_si128(from + q), s));
      e += n;
    } else {
      for (; kept != 0; kept &= kept - 1) {
        std::uint64_t w;
        std::memcpy(&w, &word[std::countr_zero(kept)], sizeof w);
        w += shift;
        std::memcpy(e++, &w, sizeof w);
      }
    }
    at = _mm256_add_ps(at, period);
    next = _mm256_add_ps(next, one);
  }
  *e = {std::numeric_limits<std::int32_t>::max(), 0, 0, 0};
  return e;
}

// x against its partners y, lane by lane: the smaller to the lanes Up leaves clear, the larger
// to those it sets.
template <int Up>
[[gnu::target("avx"), gnu::always_inline]] inline __m256 exchanged(const __m256 x, const __m256 y) noexcept {
  return _mm256_blend_ps(_mm256_min_ps(x, y), _mm256_max_ps(x, y), Up);
}

// Lanes 2i and 2i + 1 in order.
[[gnu::target("avx"), gnu::always_inline]] inline __m256 pairsSorted(const __m256 x) noexcept {
  return exchanged<0xAA>(x, _mm256_permute_ps(x, 0xB1));
}
// The eight distinct values of x in ascending order: a bitonic network, each merge opening with
// the exchange that mirrors its halves (fours, then all eight).
[[gnu::target("avx"), gnu::always_inline]] inline __m256 sorted8(__m256 x) noexcept {
  x = pairsSorted(x);
  x = exchanged<0xCC>(x, _mm256_permute_ps(x, 0x1B));
  x = pairsSorted(x);
  x = exchanged<0xF0>(x, _mm256_permute_ps(_mm256_permute2f128_ps(x, x, 0x01), 0x1B));
  x = exchanged<0xCC>(x, _mm256_permute_ps(x, 0x4E));
  return pairsSorted(x);
}

// Lane k of x[at[k]], at[k] 0 .. 7 (`upper` set where it is 4 or more): each half's lanes
// picked from both halves, as AVX permutes within a half only (and as an intrinsic, GCC would
// split the last blend into a branch per lane).
[[gnu::target("avx"), gnu::always_inline]] inline __m256 permuted8(const __m256 x, const __m256i at,
                                                                   const __m256 upper) noexcept {
  const __m256 lo = _mm256_permutevar_ps(_mm256_permute2f128_ps(x, x, 0x00), at);
  const __m256 hi = _mm256_permutevar_ps(_mm256_permute2f128_ps(x, x, 0x11), at);
  return blendLanes(upper, hi, lo);
}

// Where the n voices enter their blocks within the slice, into `entries` in the order of the
// frames. Voice j enters block b + 1 where block b ends, frames first + 32 b, past its held
// blocks: within a period of 32 frames the voices enter in the order of their first blocks'
// lengths, the earlier voice first among equal ones. The voices are ordered side by side, and a
// period's entries are found in one test of all voices: most voices enter no block of a short
// slice, and a voice at a time would test each of them in every period. The values are small
// integers, exact in floats; the voices past n hold 0 blocks. Answers whether some voice enters
// blocks the entries leave, from the slice's last frame on: each enters those past its held ones.
[[gnu::target("avx"), gnu::noinline]] bool laneEntries(const std::int32_t (&first)[maxLaneVoices],
                                                       const std::int32_t (&blocks)[maxLaneVoices],
                                                       const std::int32_t (&held)[maxLaneVoices], const int n,
                                                       const std::int32_t frames, LaneEntry* e) noexcept {
  const __m256 iota = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 voice = _mm256_cmp_ps(iota, _mm256_set1_ps(float(n)), _CMP_LT_OQ);
  LaneEntry* const e0 = e;
  std::int32_t spans = 0;
  for (int k = 0; k < maxLaneVoices; ++k) spans += blocks[k] - held[k];
  const std::size_t entered = std::size_t(spans - n);
  const __m256 firsts = floats(first);
  // Voices whose first blocks are all as long (each begun afresh, most often) are in their
  // order already: voice k is rank k.
  const __m256 unlike = _mm256_cmp_ps(firsts, _mm256_set1_ps(float(first[0])), _CMP_NEQ_UQ);
  alignas(32) LaneEntry entry[maxLaneVoices];
  if (_mm256_movemask_ps(_mm256_and_ps(voice, unlike)) == 0) {
    // {first[0], entryOf(k)} each: the voices' entries with the frame in the low halves.
    const __m256 f = _mm256_castsi256_ps(_mm256_set1_epi32(first[0]));
    _mm256_store_ps(reinterpret_cast<float*>(entry),
                    _mm256_blend_ps(_mm256_castsi256_ps(_mm256_setr_epi32(0, entryOf(0), 0, entryOf(1), 0, entryOf(2),
                                                                          0, entryOf(3))),
                                    f, 0x55));
    _mm256_store_ps(reinterpret_cast<float*>(entry + 4),
                    _mm256_blend_ps(_mm256_castsi256_ps(_mm256_setr_epi32(0, entryOf(4), 0, entryOf(5), 0, entryOf(6),
                                                                          0, entryOf(7))),
                                    f, 0x55));
    e = periodEntries(firsts, floats(blocks), floats(held), frames, n, entry, e);
    return std::size_t(e - e0) != entered;
  }
  // Voice j's key is first * 8 + j, distinct, the lanes past n (2^22 + j) last: sorted, the
  // keys name the voices in their order, key / 8 their first blocks' lengths (those past n
  // hold no blocks, whatever theirs reads) and the rest the voice.
  const __m256 eight = _mm256_set1_ps(float(maxLaneVoices));
  const __m256 byFirst = _mm256_add_ps(_mm256_mul_ps(firsts, eight), iota);
  const __m256 keys = sorted8(selectLanes(voice, byFirst, _mm256_add_ps(_mm256_set1_ps(float(1 << 22)), iota)));
  const __m256 firstBy = _mm256_floor_ps(_mm256_mul_ps(keys, _mm256_set1_ps(1.0f / float(maxLaneVoices))));
  const __m256 by = _mm256_sub_ps(keys, _mm256_mul_ps(firstBy, eight));
  const __m256i byIndex = _mm256_cvttps_epi32(by);
  const __m256 upper = _mm256_cmp_ps(by, _mm256_set1_ps(3.5f), _CMP_GT_OQ);
  // Each one's entry of period 0, its first block's end and its entry's upper word side by side
  // (exact: below 2^24).
  const __m256 f = _mm256_castsi256_ps(_mm256_cvttps_epi32(firstBy)),
               j = _mm256_castsi256_ps(_mm256_cvttps_epi32(_mm256_mul_ps(by, _mm256_set1_ps(float(entryOf(1))))));
  const __m256 lo = _mm256_unpacklo_ps(f, j), hi = _mm256_unpackhi_ps(f, j);
  _mm256_store_ps(reinterpret_cast<float*>(entry), _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_store_ps(reinterpret_cast<float*>(entry + 4), _mm256_permute2f128_ps(lo, hi, 0x31));
  e = periodEntries(firstBy, permuted8(floats(blocks), byIndex, upper), permuted8(floats(held), byIndex, upper), frames,
                    n, entry, e);
  return std::size_t(e - e0) != entered;
}

// Slices of up to this many frames keep their batch's entries with its first voice: a voice
// enters at most one block in each period of 32 frames, two in all.
constexpr std::int32_t keptFrames = 2 * controlBlock;

// run's entries found again, in run.found.
template <int S>
[[gnu::always_inline]] inline void findEntries(LaneRun<S>& run) noexcept {
  run.entries = run.found;
  run.trailing = laneEntries(run.first, run.blocks, run.held, run.n, run.frames, run.found);
}

// run's entries found again, and kept in `kept` with what they were found from.
template <int S, class Kept>
[[gnu::target("avx"), gnu::noinline]] void keepEntries(LaneRun<S>& run, Kept& kept) noexcept {
  findEntries(run);
  std::memcpy(kept.key.data(), run.first, sizeof run.first);
  std::memcpy(kept.key.data() + maxLaneVoices, run.blocks, sizeof run.blocks);
  std::memcpy(kept.key.data() + 2 * maxLaneVoices, run.held, sizeof run.held);
  kept.n = run.n;
  kept.frames = run.frames;
  kept.trailing = run.trailing;
  std::memcpy(kept.entries.data(), run.found, sizeof kept.entries);
}

// run's entries and whether some voice enters blocks past them: short slices' as `kept` holds
// them while what they were found from (the rows, the count of voices and the frames) is as it
// was, else found again (and kept, for a short slice).
template <int S, class Kept>
[[gnu::target("avx"), gnu::noinline]] void enterBlocks(LaneRun<S>& run, Kept& kept) noexcept {
  static_assert(sizeof kept.key == 3 * sizeof run.first && std::tuple_size_v<decltype(kept.entries)> ==
                                                               maxLaneVoices * (keptFrames / controlBlock) + 1);
  if (run.frames > keptFrames) return findEntries(run);
  if (kept.frames == run.frames && kept.n == run.n) {
    const auto moved = [&](const std::int32_t* now, int at) __attribute__((target("avx"))) {
      return _mm256_xor_ps(_mm256_load_ps(reinterpret_cast<const float*>(now)),
                           _mm256_load_ps(reinterpret_cast<const float*>(kept.key.data() + at)));
    };
    const __m256i d = _mm256_castps_si256(_mm256_or_ps(
        _mm256_or_ps(moved(run.first, 0), moved(run.blocks, maxLaneVoices)), moved(run.held, 2 * maxLaneVoices)));
    if (_mm256_testz_si256(d, d)) {
      run.entries = kept.entries.data();
      run.trailing = kept.trailing;
      return;
    }
  }
  keepEntries(run, kept);
}

// A row read from the run where it is used (InRun), else as held in `held`.
template <bool InRun>
[[gnu::target("avx"), gnu::always_inline]] inline Lanes fromRun(const float* row, const Lanes& held) noexcept {
  if constexpr (InRun) return load(row);
  else return held;
}

// The recursion, the ramps and the K gains over the slice, the lanes' state in registers
// throughout: where a voice enters a block, only its ramp and input gain change. With G, some
// voices' filters glide: every lane's smoothers step at every frame (a settled voice's stand
// at 0), new coefficients are made where a voice's have moved, and a block that does not rest
// runs the gliding order of operations in its voice's lanes. With W 1, each lane is a mono
// voice whose frames leave it twice, through its left and its right gains.
// With X, some voice's group fader (X 1), or its pan (X 2, the faders too), glides: every lane's
// fader, and with X 2 its pan, step at every frame (a settled voice's stay as they are) and
// make gain 0, and gain 1.
// With W 1, the first C gains are alike in both channels (the fader's, and the strip's volume
// where no pan comes before it), and their products are formed once; with C K no lane's right
// gains differ from its left ones, and its frames leave it once, for both channels.
// With One, the slice is a single chunk.
template <int S, int K, bool G, int W, int X, int C, bool One>
[[gnu::target("avx"), gnu::noinline]] void runChunks(LaneRun<S>& run) noexcept {
  constexpr bool split = W == 1 && C < K;
  // Gains that stand over the slice (all but a gliding fader, which comes first): those from
  // the C-th on are the scatter's.
  constexpr bool late = split && (X == 0 || (X == 1 && C > 0));
  static_assert(split || W == 2 || X != 2, "a gliding pan makes the channels' gains differ");
  const int n = run.n;
  const std::int32_t frames = run.frames;
  // The first chunk's rows are gathered before any lane's state is loaded, and the last
  // chunk's frames scattered after it is stored: a call with the state in the registers has
  // them all saved and restored around it, and most slices are one chunk.
  alignas(32) Lanes buf[laneChunk];
  // W 1: the right channel's frames; the left's take the input's place in buf.
  alignas(32) Lanes bufR[split && !late ? laneChunk : 1];
  gatherLanes(run.rows, std::min<std::int32_t>(frames, laneChunk), buf);
  Lanes ramp = load(run.ramp), step{}, ig{};
  // G: the smoothers, what they add, where the coefficients were made, and the gliding lanes;
  // W 1: the resonance's apart from the cutoff's.
  Lanes smooth{}, aim{}, last{}, order{};
  Lanes smoothQ{}, aimQ{};
  // Gliding mono lanes: where the coefficients were made, and the coefficients, read from the
  // run where they are used, where the remake leaves them. Held as values, with the registers
  // crowded, they were spilled and copied from the run to the stack after every remake.
  constexpr bool inRun = G && W == 1;
  if constexpr (G) {
    smooth = load(run.smooth);
    if constexpr (W == 1) smoothQ = load(run.smoothQ);
    else last = load(run.last);
  }
  Lanes group{}, groupAim{}, pan{}, panAim{};
  if constexpr (X != 0) {
    group = load(run.group);
    groupAim = load(run.groupAim);
  }
  if constexpr (X == 2) {
    pan = load(run.pan);
    panAim = load(run.panAim);
  }
  const __m256 k99 = _mm256_set1_ps(0.99f), threshold = _mm256_set1_ps(0.001f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  // The lanes whose smoother s lies over 0.001 from l, where its coefficients were made.
  const auto awayFrom = [magnitude, threshold](__m256 s, __m256 l) __attribute__((target("avx"), always_inline)) {
    return _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(s, l), magnitude), threshold, _CMP_GT_OQ);
  };
  // Where voice j enters a block: its ramp's step and its input's gain change, in the registers
  // the lanes run in. The step is formed in every lane from that lane's ramp, the same in a
  // voice's two lanes, and kept in voice j's: no lane is taken out of the registers and put
  // back, which would lengthen the ramp's chain at every entry. (× 1/32 is / 32, exactly.)
  // Lambdas keep the target of the code they sit in only when told.
  // W 1 gliding: every lane's resonance smoother found resting, which only a gliding voice's
  // entry (its aims) can undo while the smoothers rest: a step leaves them and new coefficients
  // are made where they stand. Found with block 0's rests, and with the entries' (batch).
  bool resonanceRests = false;
  // Gliding mono lanes with no fader gliding: the lanes whose aims the entries at one frame set,
  // tested once they all have entered (no frame passes between them, and a lane's rest is its
  // own). Elsewhere that costs more than it saves.
  constexpr bool batch = G && W == 1 && X == 0;
  __m256 aimed = _mm256_setzero_ps();
  // The 0 each frame's input is added to, and an entry's step is tested against, in a register
  // of its own where the registers are crowded (mono lanes' two channels, gliding filters): as
  // a constant, GCC forms it anew in every frame and at every entry.
  Lanes zero{};
  if constexpr (W == 1 || G) asm("" : "+x"(zero));
  // `lanes` is lanesOf(j), the offset of voice j's row of masks and half that of its LaneVoice.
  static_assert(lanesOf(1) == sizeof monoLanes[0] && sizeof voiceLanes[0] == sizeof monoLanes[0] &&
                sizeof(LaneVoice) == 2 * sizeof monoLanes[0]);
  const auto enter = [&](const char* masks, std::size_t lanes, std::size_t b) __attribute__((target("avx"))) {
    LaneVoice& v = *reinterpret_cast<LaneVoice*>(reinterpret_cast<char*>(run.voice) + 2 * lanes);
    const __m256 m = _mm256_load_ps(reinterpret_cast<const float*>(masks + lanes));
    const __m256 r = __m256(ramp);
    const __m256 s = _mm256_mul_ps(_mm256_sub_ps(_mm256_broadcast_ss(v.amp + b), r), _mm256_set1_ps(1.0f / 32.0f));
    // A settled block takes its one step at its start. Its lanes go on adding that 0, which
    // changes no bit: a + 0 is never -0 there, and x + -0 is x.
    const __m256 settled = _mm256_and_ps(m, _mm256_cmp_ps(s, __m256(zero), _CMP_EQ_OQ));
    ramp = Lanes(blendOver(settled, _mm256_add_ps(r, s), r));
    // The gain's block from a copy of b: GCC would form 4 b once for both rows, a shift and an
    // add where each load scales it in its address (with a gliding fader or pan, the registers
    // are too few for the copy).
    std::size_t bg = b;
    if constexpr (X == 0) asm("" : "+r"(bg));
    const __m256 gain = _mm256_broadcast_ss(v.gain + bg);
    step = Lanes(blendOver(m, s, __m256(step)));
    ig = Lanes(blendOver(m, gain, __m256(ig)));
    if constexpr (G) {
      if (v.aims) {
        // The block's aims in the voice's lanes; it rests where, in both, a step leaves the
        // smoother as it is and the coefficients were made within 0.001 of it.
        const auto rest = [&](__m256 sm, __m256 a, __m256 at) __attribute__((target("avx"))) {
          const __m256 still = _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(sm, k99), a), sm, _CMP_EQ_OQ);
          const __m256 near = _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(sm, at), magnitude), threshold, _CMP_LE_OQ);
          return _mm256_and_ps(still, near);
        };
        __m256 rests;
        if constexpr (W == 2) {
          double pair;
          std::memcpy(&pair, v.aims[b].data(), sizeof pair);
          aim = Lanes(blendOver(m, _mm256_castpd_ps(_mm256_set1_pd(pair)), __m256(aim)));
          rests = rest(__m256(smooth), __m256(aim), __m256(last));
          rests = _mm256_and_ps(rests, _mm256_permute_ps(rests, 0xB1));
        } else {
          aim = Lanes(blendOver(m, _mm256_set1_ps(v.aims[b][0]), __m256(aim)));
          aimQ = Lanes(blendOver(m, _mm256_set1_ps(v.aims[b][1]), __m256(aimQ)));
          if constexpr (batch) {
            aimed = _mm256_or_ps(aimed, m);
          } else {
            resonanceRests = false;
            rests = _mm256_and_ps(rest(__m256(smooth), __m256(aim), _mm256_load_ps(run.last)),
                                  rest(__m256(smoothQ), __m256(aimQ), _mm256_load_ps(run.lastQ)));
          }
        }
        if constexpr (!batch) order = Lanes(blendOver(m, _mm256_andnot_ps(rests, m), __m256(order)));
      }
    }
    if constexpr (X != 0) {
      if (v.groupAims) groupAim = Lanes(blendOver(m, _mm256_broadcast_ss(v.groupAims + b), __m256(groupAim)));
    }
  };
  {
    // Block 0 entered in every lane at once, as enter would enter it voice by voice.
    const __m256 s = _mm256_load_ps(run.step0), r = __m256(ramp);
    ramp = Lanes(selectLanes(_mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ), _mm256_add_ps(r, s), r));
    step = Lanes(s);
    ig = load(run.ig0);
    if constexpr (G) {
      const auto rest = [&](__m256 sm, __m256 a, __m256 at) __attribute__((target("avx"))) {
        const __m256 still = _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(sm, k99), a), sm, _CMP_EQ_OQ);
        const __m256 near = _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(sm, at), magnitude), threshold, _CMP_LE_OQ);
        return _mm256_and_ps(still, near);
      };
      aim = load(run.aim0);
      __m256 rests = rest(__m256(smooth), __m256(aim), __m256(fromRun<inRun>(run.last, last)));
      if constexpr (W == 1) {
        aimQ = load(run.aimQ0);
        const __m256 restsQ = rest(__m256(smoothQ), __m256(aimQ), _mm256_load_ps(run.lastQ));
        resonanceRests = _mm256_movemask_ps(restsQ) == 0xFF;
        rests = _mm256_and_ps(rests, restsQ);
      } else {
        rests = _mm256_and_ps(rests, _mm256_permute_ps(rests, 0xB1));
      }
      order = Lanes(_mm256_andnot_ps(rests, _mm256_load_ps(reinterpret_cast<const float*>(run.gliding))));
    }
    if constexpr (X != 0) {
      for (int j = 0; j < n; ++j) {
        const LaneVoice& v = run.voice[j];
        if (v.groupAims)
          groupAim = Lanes(selectLanes(
              _mm256_load_ps(reinterpret_cast<const float*>(W == 2 ? voiceLanes[j] : monoLanes[j])),
              _mm256_broadcast_ss(v.groupAims), __m256(groupAim)));
      }
    }
  }
  const LaneEntry* entry = run.entries;
  std::int32_t next = entry->at;
  if constexpr (G && X == 0) {
    // The pairs' test needs every smoother within 0.001 of where its coefficients were made,
    // as each frame leaves it. Where what the voices bring is not, the first frame runs alone,
    // its smoothers tested (at frame 1 the entries' loop finds the first entry's frame again).
    __m256 away = awayFrom(__m256(smooth), __m256(fromRun<inRun>(run.last, last)));
    if constexpr (W == 1) away = _mm256_or_ps(away, awayFrom(__m256(smoothQ), _mm256_load_ps(run.lastQ)));
    if (_mm256_movemask_ps(away) != 0) [[unlikely]] next = std::min(next, 1);
  }

  Lanes kept0 = load(run.coef[0]), kept1 = load(run.coef[1]), kept2 = load(run.coef[2]), kept3 = load(run.coef[3]),
        kept4 = load(run.coef[4]);
  Lanes g[K > 0 ? K : 1]{}, gr[K > 0 && split && !late ? K : 1]{};
  const float* lateL[late ? K - C : 1] = {};
  const float* lateR[late ? K - C : 1] = {};
  for (int q = 0, k = 0; q < 4 && k < K; ++q)
    if (run.used & (1u << q)) {
      g[k] = load(run.gain[q]);
      if constexpr (late) {
        if (k >= C) {
          lateL[k - C] = run.gain[q];
          lateR[k - C] = run.gainR[q];
        }
      } else if constexpr (split) {
        gr[k] = load(run.gainR[q]);
      }
      ++k;
    }
  Lanes x1[S], x2[S], y1[S], y2[S];
  for (int s = 0; s < S; ++s) {
    x1[s] = load(run.state[4 * s]);
    x2[s] = load(run.state[4 * s + 1]);
    y1[s] = load(run.state[4 * s + 2]);
    y2[s] = load(run.state[4 * s + 3]);
  }
  const auto scatter = [&](const std::int32_t c0, const std::int32_t c1) {
    const auto to = [&](float* const (&l)[maxLaneVoices], float* const (&r)[maxLaneVoices]) {
      if constexpr (late) scatterScaled<K - C>(buf, c1 - c0, n, run.shared, lateL, lateR, l, r);
      else if constexpr (split) scatterMono(buf, bufR, c1 - c0, n, run.shared, l, r);
      else if constexpr (W == 1) {
        const float* const none[1] = {};
        scatterScaled<0>(buf, c1 - c0, n, run.shared, none, none, l, r);
      }
      else scatterLanes(buf, c1 - c0, n, run.shared, l, r);
    };
    // The first chunk's frames go to the buses' starts.
    if (c0 == 0) {
      to(run.l, run.r);
    } else {
      // Every place, a count the compiler knows: those past the voices hold voice 0's buses.
      float* lc[maxLaneVoices];
      float* rc[maxLaneVoices];
      for (int j = 0; j < (W == 2 ? maxLaneVoices / 2 : maxLaneVoices); ++j) {
        lc[j] = run.l[j] + c0;
        rc[j] = run.r[j] + c0;
      }
      to(lc, rc);
    }
  };
  std::int32_t c0 = 0, c1 = 0;
  for (;; c0 += laneChunk) {
    c1 = One ? frames : std::min<std::int32_t>(frames, c0 + laneChunk);
    if (!One && c0 > 0) {
      const float* at[8];
      for (int k = 0; k < 8; ++k) at[k] = run.rows[k] + c0;
      gatherLanes(at, c1 - c0, buf);
    }
    Lanes* p = buf - c0;
    Lanes* pr = bufR - c0;
    // The stretch's first frame, where the last one's ended: carried over, not formed from the
    // index at every stretch.
    Lanes* head = buf;
    for (std::int32_t from = c0; from < c1;) {
      const std::int32_t to = std::min(c1, next);
      // M 0: no lane glides (a gliding voice's resting smoothers would step to where they
      // are); 1: every voice's lanes glide; 2: some. W 1 without Q: every lane's resonance
      // smoother rests, within 0.001 of where its coefficients were made, and so it stays.
      const auto frames = [&](auto mode, auto resonance) __attribute__((target("avx"))) {
        constexpr int M = decltype(mode)::value;
        constexpr bool Q = decltype(resonance)::value;
        // The frame at `at` (p + i) with xa and ya as the stages' last values and xb and yb as
        // those before: its values go where the ones before were, which are no longer needed, so
        // that two frames in turn, the roles exchanged, hand the state on without a register move.
        const auto frame = [&](auto stepped, Lanes* const at, Lanes (&xa)[S], Lanes (&xb)[S], Lanes (&ya)[S],
                               Lanes (&yb)[S]) __attribute__((target("avx"), always_inline)) {
          if constexpr (M != 0 && decltype(stepped)::value) {
            smooth = Lanes(_mm256_add_ps(_mm256_mul_ps(__m256(smooth), k99), __m256(aim)));
            __m256 away = awayFrom(__m256(smooth), __m256(fromRun<inRun>(run.last, last)));
            if constexpr (W == 1 && Q) {
              smoothQ = Lanes(_mm256_add_ps(_mm256_mul_ps(__m256(smoothQ), k99), __m256(aimQ)));
              away = _mm256_or_ps(away, awayFrom(__m256(smoothQ), _mm256_load_ps(run.lastQ)));
            }
            // The sign bits tested in place: their mask is formed only where some lane moved.
            if (!_mm256_testz_ps(away, away)) [[unlikely]] {
              _mm256_store_ps(run.smooth, __m256(smooth));
              if constexpr (W == 1) _mm256_store_ps(run.smoothQ, __m256(smoothQ));
              remakeLanes<S, W>(run, _mm256_movemask_ps(away));
              if constexpr (inRun) {
                // Read back as stored, not kept in a register across the call.
                smooth = load(run.smooth);
              } else {
                kept0 = load(run.coef[0]);
                kept1 = load(run.coef[1]);
                kept2 = load(run.coef[2]);
                kept3 = load(run.coef[3]);
                kept4 = load(run.coef[4]);
                last = load(run.last);
              }
            }
          }
          const Lanes b0 = fromRun<inRun>(run.coef[0], kept0), b1 = fromRun<inRun>(run.coef[1], kept1),
                      b2 = fromRun<inRun>(run.coef[2], kept2), a1 = fromRun<inRun>(run.coef[3], kept3),
                      a2 = fromRun<inRun>(run.coef[4], kept4);
          // b2 xb formed before the input, which then takes xb's register as the stage's new
          // value; formed after, GCC copies xb out first (in the gliding mono lanes at every
          // frame, unless held there).
          Lanes bxb = b2 * xb[0];
          if constexpr (G && W == 1) asm("" : "+x"(bxb));
          Lanes v = zero + ig * *at;
          for (int s = 0; s < S; ++s) {
            const Lanes sum = b0 * v + b1 * xa[s] + (s == 0 ? bxb : b2 * xb[s]);
            Lanes y;
            if constexpr (M == 1) {
              y = (sum - a1 * ya[s]) - a2 * yb[s];
            } else if constexpr (M == 2) {
              // The gliding order, a1 y1 taken first, in the lanes that glide: the products
              // picked into their places, one pair of subtractions for every lane.
              const Lanes m1 = a1 * ya[s], m2 = a2 * yb[s];
              const Lanes first(blendLanes(__m256(order), __m256(m1), __m256(m2)));
              const Lanes second(blendLanes(__m256(order), __m256(m2), __m256(m1)));
              y = (sum - first) - second;
            } else {
              y = (sum - a2 * yb[s]) - a1 * ya[s];
            }
            xb[s] = v;
            yb[s] = y;
            v = y;
          }
          if constexpr (X != 0) {
            // The stages' steps: one that leaves a smoother where it is ends its glide. A pan's
            // gain is 1 ± pan limited to 0 .. 1, as max then min take it (NaN passing).
            const auto towards = [&](Lanes x, Lanes c) __attribute__((target("avx"))) {
              const __m256 next = _mm256_add_ps(_mm256_mul_ps(__m256(x), k99), __m256(c));
              return Lanes(blendLanes(_mm256_cmp_ps(next, __m256(x), _CMP_EQ_OQ), __m256(x), next));
            };
            const __m256 one = _mm256_set1_ps(1.0f), none = _mm256_setzero_ps();
            const auto unit = [&](__m256 x) __attribute__((target("avx"))) {
              return Lanes(_mm256_min_ps(one, _mm256_max_ps(none, x)));
            };
            group = towards(group, groupAim);
            g[0] = group;
            if constexpr (split) gr[0] = group;
            if constexpr (X == 2) {
              pan = towards(pan, panAim);
              if constexpr (W == 1) {
                // Lane j's pan itself: 1 - pan to the left, 1 + pan to the right.
                g[1] = unit(_mm256_sub_ps(one, __m256(pan)));
                gr[1] = unit(_mm256_add_ps(one, __m256(pan)));
              } else {
                g[1] = unit(_mm256_add_ps(one, __m256(pan)));
              }
            }
          }
          ramp = ramp + step;
          Lanes t = v * ramp;
          if constexpr (late) {
            for (int k = 0; k < C; ++k) t = t * g[k];
          } else if constexpr (split) {
            for (int k = 0; k < C; ++k) t = t * g[k];
            Lanes tr = t;
            for (int k = C; k < K; ++k) {
              t = t * g[k];
              tr = tr * gr[k];
            }
            pr[at - p] = tr;
          } else {
            for (int k = 0; k < K; ++k) t = t * g[k];
          }
          *at = t;
        };
        // The state back in x1 and y1 after the frame at `at`.
        const auto one = [&](Lanes* const at) __attribute__((target("avx"), always_inline)) {
          frame(std::true_type{}, at, x1, x2, y1, y2);
          for (int s = 0; s < S; ++s) {
            std::swap(x1[s], x2[s]);
            std::swap(y1[s], y2[s]);
          }
        };
        const auto two = [&](Lanes* const at) __attribute__((target("avx"), always_inline)) {
          // With a gliding fader the registers are too few: GCC spills the recursion's state.
          if constexpr (M != 0 && X == 0) {
            // Every frame leaves each smoother within 0.001 of where its coefficients were made,
            // and a step moves it the same way as the last (x 0.99 + aim rounds monotonically):
            // the pair's first step lies between where it stands and the second, so the second
            // alone tells whether either leaves.
            const __m256 s1 = _mm256_add_ps(_mm256_mul_ps(__m256(smooth), k99), __m256(aim));
            const __m256 s2 = _mm256_add_ps(_mm256_mul_ps(s1, k99), __m256(aim));
            __m256 away = awayFrom(s2, __m256(fromRun<inRun>(run.last, last)));
            __m256 s2Q{};
            if constexpr (W == 1 && Q) {
              const __m256 s1Q = _mm256_add_ps(_mm256_mul_ps(__m256(smoothQ), k99), __m256(aimQ));
              s2Q = _mm256_add_ps(_mm256_mul_ps(s1Q, k99), __m256(aimQ));
              away = _mm256_or_ps(away, awayFrom(s2Q, _mm256_load_ps(run.lastQ)));
            }
            if (_mm256_testz_ps(away, away)) [[likely]] {
              smooth = Lanes(s2);
              if constexpr (W == 1 && Q) smoothQ = Lanes(s2Q);
              frame(std::false_type{}, at, x1, x2, y1, y2);
              frame(std::false_type{}, at + 1, x2, x1, y2, y1);
              return;
            }
          }
          frame(std::true_type{}, at, x1, x2, y1, y2);
          frame(std::true_type{}, at + 1, x2, x1, y2, y1);
        };
        if constexpr (X == 2) {
          // A gliding pan's rows crowd the registers: a frame at a time, four a turn.
#pragma GCC unroll 4
          for (std::int32_t i = from; i < to; ++i) one(p + i);
          head = p + to;
        } else if constexpr (W == 2 || (X == 0 && !G)) {
          // The stereo lanes have the registers to spare for four frames a turn, and so do the
          // mono lanes with no fader or filter gliding. Unrolled by hand: most stretches between
          // entries are a few frames, and GCC's unrolling would first count the turns to enter
          // its loop at the right half. The end held opaque, as the frames' address below that
          // of frame to - 3 (i + 4 <= to): GCC would form the loop's last address first, at
          // every stretch, and with i + 4 against the end it keeps i + 4 and i + 7 apart; here
          // the test is one compare of the address, with no index kept beside it.
          Lanes* at = head;
          Lanes* last = p + (to - 3);
          for (; at < last; at += 4) {
            two(at);
            two(at + 2);
            asm("" : "+r"(last));
          }
          if (at <= last + 1) {
            two(at);
            at += 2;
          }
          if (at < last + 3) one(at++);
          head = at;
        } else {
          // Mono lanes with a gliding filter or fader four frames a turn too. Here the unrolling
          // is GCC's, or the frames would no longer be inlined; the end held opaque, it tests
          // the end after each pair rather than count the turns first. The frames' address is
          // the count, tested against the last frame's (a pair runs while it is below): no index
          // kept beside it, and a frame left over is at that address.
          Lanes* at = head;
          Lanes* last = p + (to - 1);
#pragma GCC unroll 2
          for (; at < last; at += 2) {
            two(at);
            asm("" : "+r"(last));
          }
          // A frame left over addressed from `last`: from `at`, GCC forms the next stretch's
          // head beside it and moves it back.
          if (at == last) {
            one(last);
            at = last + 1;
          }
          head = at;
        }
      };
      const auto glides = [&](auto resonance) __attribute__((target("avx"))) {
        const int gliding = _mm256_movemask_ps(__m256(order));
        if (gliding == 0) frames(std::integral_constant<int, 0>{}, resonance);
        else if (gliding == (1 << W * n) - 1) frames(std::integral_constant<int, 1>{}, resonance);
        else frames(std::integral_constant<int, 2>{}, resonance);
      };
      if constexpr (G && W == 1) {
        // A step leaves a resting smoother as it is, and new coefficients for a voice leave
        // its resonance where they were made.
        if (!resonanceRests) {
          const __m256 sq = __m256(smoothQ);
          const __m256 still = _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(sq, k99), __m256(aimQ)), sq, _CMP_EQ_OQ);
          const __m256 near = _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(sq, _mm256_load_ps(run.lastQ)), magnitude),
                                            threshold, _CMP_LE_OQ);
          resonanceRests = _mm256_movemask_ps(_mm256_and_ps(still, near)) == 0xFF;
        }
        if (resonanceRests) glides(std::false_type{});
        else glides(std::true_type{});
      } else if constexpr (G) {
        glides(std::true_type{});
      } else {
        frames(std::integral_constant<int, 0>{}, std::true_type{});
      }
      from = to;
      if (from == next) {
        if constexpr (batch) aimed = _mm256_setzero_ps();
        // The masks' address formed once for the entries at this frame: as a constant, GCC
        // forms it anew at every entry (with a gliding fader or pan, the registers are too few).
        const char* masks = reinterpret_cast<const char*>(W == 2 ? voiceLanes : monoLanes);
        if constexpr (X == 0) asm("" : "+r"(masks));
        for (; entry->at == from; ++entry) enter(masks, entry->lanes, entry->block);
        next = entry->at;
        if constexpr (batch) {
          if (!_mm256_testz_ps(aimed, aimed)) {
            const auto rest = [&](__m256 sm, __m256 a, __m256 at) __attribute__((target("avx"))) {
              const __m256 still = _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(sm, k99), a), sm, _CMP_EQ_OQ);
              const __m256 near =
                  _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(sm, at), magnitude), threshold, _CMP_LE_OQ);
              return _mm256_and_ps(still, near);
            };
            // Every lane's, the test the next stretch would make of the resonance.
            const __m256 restsQ = rest(__m256(smoothQ), __m256(aimQ), _mm256_load_ps(run.lastQ));
            resonanceRests = _mm256_movemask_ps(restsQ) == 0xFF;
            const __m256 rests = _mm256_and_ps(rest(__m256(smooth), __m256(aim), _mm256_load_ps(run.last)), restsQ);
            order = Lanes(blendOver(aimed, _mm256_andnot_ps(rests, aimed), __m256(order)));
          }
        }
      }
    }
    if (One || c1 >= frames) break;
    scatter(c0, c1);
  }
  // The blocks from the slice's last frame on are entered all the same, as the single pass
  // enters every block: past the last each voice's entries entered, or its held ones.
  if (run.trailing) [[unlikely]] {
    for (const LaneEntry* e = run.entries; e != entry; ++e) run.held[e->voice] = e->block;
    const char* masks = reinterpret_cast<const char*>(W == 2 ? voiceLanes : monoLanes);
    for (int j = 0; j < n; ++j)
      for (std::int32_t b = run.held[j] + 1; b < run.blocks[j]; ++b)
        enter(masks, std::size_t(lanesOf(j)), std::size_t(b));
  }
  _mm256_store_ps(run.ramp, __m256(ramp));
  _mm256_store_ps(run.step0, __m256(step));
  if constexpr (X != 0) _mm256_store_ps(run.group, __m256(group));
  if constexpr (X == 2) _mm256_store_ps(run.pan, __m256(pan));
  if constexpr (G) {
    _mm256_store_ps(run.smooth, __m256(smooth));
    if constexpr (W == 1) _mm256_store_ps(run.smoothQ, __m256(smoothQ));
    else _mm256_store_ps(run.last, __m256(last));
  }
  for (int s = 0; s < S; ++s) {
    _mm256_store_ps(run.state[4 * s], __m256(x1[s]));
    _mm256_store_ps(run.state[4 * s + 1], __m256(x2[s]));
    _mm256_store_ps(run.state[4 * s + 2], __m256(y1[s]));
    _mm256_store_ps(run.state[4 * s + 3], __m256(y2[s]));
  }
  scatter(c0, c1);
}

// Most slices are a single chunk, run apart: the calls between chunks in the chunks' loop
// would have the lanes' registers saved and restored around it.
template <int S, int K, bool G, int W, int X, int C = 0>
[[gnu::target("avx")]] inline void runLanes(LaneRun<S>& run) noexcept {
  if (run.frames <= laneChunk) runChunks<S, K, G, W, X, C, true>(run);
  else runChunks<S, K, G, W, X, C, false>(run);
}

} // namespace

template <int S, int W>
void Voice::fusedLanes(const FusedJob* jobs, const std::size_t count) noexcept {
  // Voice j in lanes 2j and 2j + 1; a mono voice fills both, as its single pass widens it; the
  // lanes past n stay 0. With W 1 every voice is mono, in lane j, and its frames leave the lane
  // twice, times its left gains and times its right ones. Each lane does the single pass's
  // operations in its order: a gain the pass leaves out is 1 here, a product that changes no bit.
  const int n = int(count);
  const std::int32_t frames = jobs[0].frames, offset = jobs[0].offset;
  // Not value-initialised: the entries are many and are all written below, and so are the
  // lanes of the n voices; only those past them are cleared here.
  LaneRun<S> run;
  // The lanes' rows past the voices come from noFilter and unityGains, all but the mono
  // lanes' ramps. Their ramps and steps are -0: their frames, a filter's 0 times a ramp of -0
  // and gains of 0 or more, are -0, which a shared bus's sum adds without changing a bit.
  for (int lane = W * n; lane < 8 && W == 1; ++lane) run.ramp[lane] = -0.0f;
  run.n = n;
  run.remade = 0;
  run.frames = frames;
  run.sampleRate = jobs[0].voice->m_plan.sampleRate;
  for (int k = W * n; k < 8; ++k) run.rows[k] = silence;
  // The plans' flags, headFused to panGlide a byte each, or-ed over the voices in one word.
  static_assert(offsetof(FusedPlan, glide) == offsetof(FusedPlan, headFused) + 1 &&
                offsetof(FusedPlan, groupGlide) == offsetof(FusedPlan, headFused) + 2 &&
                offsetof(FusedPlan, panGlide) == offsetof(FusedPlan, headFused) + 3);
  std::uint32_t anyFlags = 0;
  // The voices' loop writes the first n of each row: eight mono voices leave none to clear, and
  // a full stereo batch only the half past its four.
  constexpr int half = maxLaneVoices / 2;
  for (std::int32_t* row : {run.first, run.blocks, run.held}) {
    if (W == 2) std::fill_n(row + half, half, 0);
    if (n < (W == 2 ? half : maxLaneVoices)) std::fill_n(row, W == 2 ? half : maxLaneVoices, 0);
  }
  MonoPlaces& at = run.places;
  // The mono lanes' glide rows as a settled voice's, the voices' loop writing a gliding one's.
  if constexpr (W == 1) {
    std::fill_n(run.gliding, 8, 0);
    std::fill_n(at.aims, 8, noFilter);
  }
  float pastState[4 * S];
  // The lanes past the voices: a filter of 0s, its state taken back into it.
  alignas(32) float pastFilter[16];
  if (n < 8 / W) std::memset(pastFilter, 0, sizeof pastFilter);
  PairPlaces pairs;
  // The stereo lanes' glide places as a settled voice's, the voices' loop writing a gliding one's.
  if constexpr (W == 2) {
    std::fill_n(pairs.smoothers, 4, noFilter);
    std::fill_n(pairs.aims, 4, noFilter);
    std::fill_n(pairs.gliding, 4, 0);
  }
  for (int j = n; j < 4 && W == 2; ++j) {
    pairs.filter[j] = pastFilter;
    pairs.right[j] = noFilter;
    pairs.toRight[j] = pastState;
    pairs.step0[j] = -0.0f;
    pairs.ig0[j] = 0.0f;
    pairs.gains[j] = unityGains.data();
    pairs.ramp[j] = -0.0f;
    pairs.group[j] = 1.0f;
  }
  for (int j = n; j < 8 && W == 1; ++j) {
    run.step0[j] = -0.0f;
    run.ig0[j] = 0.0f;
    at.filter[j] = pastFilter;
    at.gains[j] = unityGains.data();
    run.gain[0][j] = 1.0f;
  }
  // W 1: the loop ends at the last job's address, as a count of voices, spilled, is a load a
  // voice (the stereo lanes' loop takes the count better).
  const FusedJob* const lastJob = jobs + (count - 1);
  const __m128i offsetBytes = _mm_set1_epi64x(std::int64_t(offset) * std::int64_t(sizeof(float)));
  for (int j = 0; W == 1 || j < n; ++j) {
    const FusedJob& job = jobs[j];
    // A voice with more blocks than the lanes take: every voice runs on its own (so far only
    // the lanes' own locals and scratch channels 4 and 5, which the one pass leaves unused,
    // are written).
    if (job.nBlocks > laneBlocks) {
      for (std::size_t k = 0; k < count; ++k) {
        jobs[k].voice->m_tailQueued = false;
        jobs[k].voice->fusedPass(jobs[k]);
      }
      return;
    }
    Voice& v = *job.voice;
    v.m_tailQueued = false;
    const FusedPlan& plan = v.m_plan;
    const auto& f = v.m_filter1;
    // W 1 takes mono voices alone: a constant, not a load a voice.
    const std::uint8_t channels = W == 1 ? 1 : job.channels;
    const bool glide = plan.glide;
    const float ramp = v.m_outRamp, group = v.m_groupVolume.current;
    static_assert(offsetof(MixGains, sr) == offsetof(MixGains, gl) + 4 * sizeof(float));
    if constexpr (W == 2) {
      pairs.right[j] = f.state[channels > 1 ? 1 : 0];
      pairs.toRight[j] = channels > 1 ? v.m_filter1.state[1] : pastState;
      if (glide) pairs.smoothers[j] = &f.lastCutoff;
      pairs.ramp[j] = ramp;
      pairs.group[j] = group;
    } else {
      run.gain[0][j] = group;
      run.ramp[j] = ramp;
    }
    std::uint32_t flags;
    std::memcpy(&flags, &plan.headFused, sizeof flags);
    anyFlags |= flags;
    // The head's byte from that word, not loaded again.
    const std::uint8_t headFused = std::uint8_t(flags);
    // The pair of buses one load, moved to the offset in one add and stored a half each.
    static_assert(sizeof plan.bus == sizeof(__m128i));
    const __m128i buses = _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.bus)), offsetBytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&run.l[j]), buses);
    _mm_storeh_pd(reinterpret_cast<double*>(&run.r[j]), _mm_castsi128_pd(buses));
    // The filter input: the lanes form 0 plus its frames at the block's standing gain, as the
    // single pass does, from the rows its blocks all read (the unison stage's work at a gain of
    // 1, or the oscillator's frames). A voice whose blocks read both has that sum formed here
    // into scratch channels 4 and 5, which the one pass leaves unused, and taken at a gain of 1:
    // 0 + 1 × a sum that is never -0 is that sum.
    const std::size_t nBlocks = job.nBlocks;
    // A head that marked every block says so: most need no count, and take the straight path.
    int raws = 1;
    if (headFused != FusedPlan::everyBlockMarked) [[unlikely]]
      raws = headFused ? flagsSet(v.m_fromInput, nBlocks) : 0;
    // Block 0's input gain read on the flags' own branches: read after the glide's and the held
    // blocks' branches, it was a test of its own. The scaled input's rows and gains on a branch
    // of their own, not selected after a join.
    const float* gains = unityGains.data();
    float ig0 = 1.0f;
    const float* x[2];
    if (raws == 1) [[likely]] {
      gains = v.m_inputGain.data();
      ig0 = v.m_inputGain[0];
      x[0] = v.m_inputRow;
      x[1] = x[0] + v.m_scratchStride;
    } else if (raws == 0) {
      x[0] = v.m_scratch.data();
      x[1] = x[0] + v.m_scratchStride;
    } else {
      // Out of the loop's line: few voices mix the two, and inlined its locals crowd the
      // registers of every voice's set-up. The two rows come back as values: x's address,
      // taken, would keep x out of the registers.
      struct Sums {
        const float* l;
        const float* r;
      };
      const Sums sums = [&v, nBlocks, frames, channels]() __attribute__((noinline)) -> Sums {
        float* sum[2] = {v.m_scratch.data() + 4 * v.m_scratchStride, v.m_scratch.data() + 5 * v.m_scratchStride};
        for (std::size_t b = 0; b < nBlocks; ++b) {
          const std::int32_t i0 = b == 0 ? 0 : v.blockEnd(b - 1, frames), i1 = v.blockEnd(b, frames);
          const bool raw = v.m_fromInput[b];
          const float g = raw ? v.m_inputGain[b] : 1.0f;
          for (std::uint8_t c = 0; c < channels; ++c) {
            const float* in = v.m_scratch.data() + ((raw ? 2 : 0) + c) * v.m_scratchStride;
            float* out = sum[c];
            for (std::int32_t i = i0; i < i1; ++i) out[i] = 0.0f + g * in[i];
          }
        }
        return {sum[0], sum[1]};
      }();
      x[0] = sums.l;
      x[1] = sums.r;
    }
    if constexpr (W == 2) {
      run.rows[2 * j] = x[0];
      run.rows[2 * j + 1] = channels > 1 ? x[1] : x[0];
    } else {
      run.rows[j] = x[0];
    }
    LaneVoice& lv = run.voice[j];
    lv.amp = v.m_ampRow + v.m_base;
    lv.gain = gains;
    lv.aims = glide ? v.m_filterAims.data() : nullptr;
    if (glide) {
      lv.filter = &f;
      lv.drive = plan.glideDrive;
    }
    // A gliding voice's entries set its aims and its order of operations.
    const float s0 = firstStep(v.m_continuing, v.m_outStep, lv.amp, ramp);
    const std::size_t held = !glide && !plan.groupGlide ? heldBlocks(lv, nBlocks, ramp, s0) : 0;
    if constexpr (W == 1) {
      run.step0[j] = s0;
      run.ig0[j] = ig0;
      if (glide) {
        run.gliding[j] = -1;
        at.aims[j] = v.m_filterAims[0].data();
      }
    } else {
      pairs.step0[j] = s0;
      pairs.ig0[j] = ig0;
      if (glide) {
        pairs.gliding[j] = -1;
        pairs.aims[j] = v.m_filterAims[0].data();
      }
    }
    run.first[j] = v.m_firstLength;
    run.blocks[j] = std::int32_t(nBlocks);
    run.held[j] = std::int32_t(held);
    if (W == 1 && &job == lastJob) break;
  }
  // The places past the voices take voice 0's buses (no scatter reads them), for the lanes'
  // set-up to find whether any voice's differ, in vectors; the stereo lanes have four places,
  // not eight.
  constexpr int places = W == 2 ? maxLaneVoices / 2 : maxLaneVoices;
  {
    float* const l0 = run.l[0];
    float* const r0 = run.r[0];
    for (int k = n; k < places; ++k) {
      run.l[k] = l0;
      run.r[k] = r0;
    }
  }
  const bool glides = (anyFlags & 0xFF00u) != 0, groupGlides = (anyFlags & 0xFF0000u) != 0,
             panGlides = (anyFlags & 0xFF000000u) != 0;
  // A batch that fills the lanes (most) has its filters and gains found in the voices; a
  // shorter one, in places beside those past them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  const VoicePlaces<offsetof(Voice, m_filter1.c), offsetof(Voice, m_plan.mg.gl), FusedJob> inVoices{jobs};
#pragma GCC diagnostic pop
  const bool full = W * n == 8;
  if (!full)
    for (int j = 0; j < n; ++j) {
      Voice& v = *jobs[j].voice;
      float*& filter = W == 1 ? at.filter[j] : pairs.filter[j];
      const float*& gains = W == 1 ? at.gains[j] : pairs.gains[j];
      filter = v.m_filter1.c;
      gains = &v.m_plan.mg.gl;
    }
  // A gain exactly 1 in every lane is left out, as the single pass leaves it out.
  if constexpr (W == 1)
    run.used = full ? monoLanesIn(run, inVoices, at.aims, glides) : monoLanesIn(run, at, at.aims, glides);
  else
    run.used = full ? pairLanesIn(run, pairs, inVoices, glides) : pairLanesIn(run, pairs, pairs, glides);
  // Gliding, the fader's gain is made at every frame, the first, and the pan's, the second,
  // from each lane's fader and pan; a settled voice's hold at their aims (planFused found so).
  const bool mixGlides = groupGlides | panGlides;
  if (mixGlides) [[unlikely]] {
    run.used |= panGlides ? 3u : 1u;
    for (int lane = W * n; lane < 8; ++lane)
      run.group[lane] = run.groupAim[lane] = run.pan[lane] = run.panAim[lane] = 0.0f;
    for (int j = 0; j < n; ++j) {
      const Voice& v = *jobs[j].voice;
      const FusedPlan& plan = v.m_plan;
      const float group = v.m_groupVolume.current, aim = 0.01f * plan.groupTarget;
      run.voice[j].groupAims = plan.groupGlide ? v.m_groupAims.data() : nullptr;
      if constexpr (W == 2) {
        run.group[2 * j] = run.group[2 * j + 1] = group;
        run.groupAim[2 * j] = run.groupAim[2 * j + 1] = aim;
        run.pan[2 * j] = -v.m_constPan;
        run.pan[2 * j + 1] = v.m_constPan;
        run.panAim[2 * j] = -plan.panAim;
        run.panAim[2 * j + 1] = plan.panAim;
      } else {
        run.group[j] = group;
        run.groupAim[j] = aim;
        run.pan[j] = v.m_constPan;
        run.panAim[j] = plan.panAim;
      }
    }
  }
  // Each voice enters its blocks past the held ones; those the entries leave start at or after
  // the slice's last frame. Short slices' entries are kept with the batch's first voice: while
  // what they were found from is as it was, so are they.
  enterBlocks(run, jobs[0].voice->m_laneLayout);
  const auto lanes = [&](auto g) {
    constexpr bool G = decltype(g)::value;
    // The count of the four bits from a table of nibbles: without the popcnt instruction
    // std::popcount is a call.
    const unsigned k = std::uint64_t{0x4332322132212110} >> 4 * run.used & 0xFu;
    if (panGlides) [[unlikely]] {
      // Bits 0 and 1 set: two to four gains, the fader's first, alike in both channels of a
      // mono lane.
      constexpr int C = W == 1 ? 1 : 0;
      switch (k) {
      case 2: runLanes<S, 2, G, W, 2, C>(run); break;
      case 3: runLanes<S, 3, G, W, 2, C>(run); break;
      default: runLanes<S, 4, G, W, 2, C>(run); break;
      }
      return;
    }
    // Mono lanes with no pan in any row (gains 1 and 3 all 1): the right channel's frames are
    // the left's. Then only the fader and the strip's volume count, two gains at most.
    if constexpr (W == 1) {
      if ((run.used & 0xAu) == 0) {
        if (groupGlides) [[unlikely]] {
          if (k == 1) runLanes<S, 1, G, W, 1, 1>(run);
          else runLanes<S, 2, G, W, 1, 2>(run);
          return;
        }
        switch (k) {
        case 0: runLanes<S, 0, G, W, 0, 0>(run); break;
        case 1: runLanes<S, 1, G, W, 0, 1>(run); break;
        default: runLanes<S, 2, G, W, 0, 2>(run); break;
        }
        return;
      }
    }
    if (groupGlides) [[unlikely]] {
      // Bit 0 set: one to four gains.
      // Mono lanes' channels differ (gains 1 and 3 not all 1) past the fader, which comes first.
      constexpr int C = W == 1 ? 1 : 0;
      switch (k) {
      case 1: runLanes<S, 1, G, W, 1>(run); break;
      case 2: runLanes<S, 2, G, W, 1, C>(run); break;
      case 3: runLanes<S, 3, G, W, 1, C>(run); break;
      default: runLanes<S, 4, G, W, 1, C>(run); break;
      }
      return;
    }
    // Mono lanes with a pan: the fader's gain, where it counts, comes first.
    if (W == 1 && (run.used & 1u) != 0) {
      constexpr int C = W == 1 ? 1 : 0;
      switch (k) {
      case 2: runLanes<S, 2, G, W, 0, C>(run); break;
      case 3: runLanes<S, 3, G, W, 0, C>(run); break;
      default: runLanes<S, 4, G, W, 0, C>(run); break;
      }
      return;
    }
    switch (k) {
    case 0: runLanes<S, 0, G, W, 0>(run); break;
    case 1: runLanes<S, 1, G, W, 0>(run); break;
    case 2: runLanes<S, 2, G, W, 0>(run); break;
    case 3: runLanes<S, 3, G, W, 0>(run); break;
    default: runLanes<S, 4, G, W, 0>(run); break;
    }
  };
  if (glides) lanes(std::true_type{});
  else lanes(std::false_type{});
  if constexpr (W == 1) {
    if (full) monoLanesOut(run, inVoices);
    else monoLanesOut(run, at);
  } else {
    if (full) pairLanesOut(run, pairs, inVoices);
    else pairLanesOut(run, pairs, pairs);
  }
  // A gliding voice's filter: its smoothers, and new coefficients where they were made.
  const auto filterBack = [&](int j) {
    auto& f = jobs[j].voice->m_filter1;
    f.smoothedCutoff = run.smooth[W * j];
    f.smoothedResonance = W == 2 ? run.smooth[2 * j + 1] : run.smoothQ[j];
    if (run.remade >> j & 1u) {
      f.lastCutoff = run.last[W * j];
      f.lastResonance = W == 2 ? run.last[2 * j + 1] : run.lastQ[j];
      f.lastDrive = run.voice[j].drive;
      for (int c = 0; c < 5; ++c) f.c[c] = run.coef[c][W * j];
    }
  };
  const auto mixBack = [&](int j) {
    Voice& v = *jobs[j].voice;
    if (v.m_plan.groupGlide) v.m_groupVolume.current = run.group[W * j];
    if (v.m_plan.panGlide) v.m_constPan = run.pan[W * j + W - 1];
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(Voice, m_outStep) == offsetof(Voice, m_outRamp) + sizeof(float));
#pragma GCC diagnostic pop
  if constexpr (W == 1) {
    // A voice's ramp and step lie side by side, as lane j of the two rows does paired: the
    // eight pairs formed before the loop, in registers a gliding voice's write-back leaves
    // alone, then a store a voice.
    const __m128 r0 = _mm_load_ps(run.ramp), r1 = _mm_load_ps(run.ramp + 4);
    const __m128 s0 = _mm_load_ps(run.step0), s1 = _mm_load_ps(run.step0 + 4);
    const __m128 pairs4[4] = {_mm_unpacklo_ps(r0, s0), _mm_unpackhi_ps(r0, s0), _mm_unpacklo_ps(r1, s1),
                              _mm_unpackhi_ps(r1, s1)};
    const auto rampBack = [&](int j) __attribute__((always_inline)) {
      auto* const to = reinterpret_cast<__m64*>(&jobs[j].voice->m_outRamp);
      if (j % 2 == 0) _mm_storel_pi(to, pairs4[j / 2]);
      else _mm_storeh_pi(to, pairs4[j / 2]);
    };
    if (full) {
      // Eight voices: their ramps with no test of the count, then the gliding ones found from
      // their marks.
#pragma GCC unroll 8
      for (int j = 0; j < maxLaneVoices; ++j) rampBack(j);
      if (mixGlides) [[unlikely]]
        for (int j = 0; j < maxLaneVoices; ++j) mixBack(j);
      if (!glides) return;
      const float* const marks = reinterpret_cast<const float*>(run.gliding);
      const unsigned marked =
          unsigned(_mm_movemask_ps(_mm_load_ps(marks)) | _mm_movemask_ps(_mm_load_ps(marks + 4)) << 4);
      for (unsigned gliding = marked; gliding != 0; gliding &= gliding - 1)
        filterBack(std::countr_zero(gliding));
      return;
    }
    // Fewer, a good part of them gliding: each tested in the loop that takes its ramp back
    // costs less than two loops, the second over the gliding voices alone.
#pragma GCC unroll 8
    for (int j = 0; j < maxLaneVoices; ++j) {
      if (j >= n) break;
      rampBack(j);
      if (mixGlides) [[unlikely]] mixBack(j);
      if (run.voice[j].aims) filterBack(j);
    }
  } else {
    // A voice's ramp and step lie side by side, as lane 2j of the two rows does paired: a store
    // a voice. Few stereo voices glide: those are found from their marks (-1, the others' 0),
    // not tested one by one.
    const auto rampBack = [&](int j) __attribute__((always_inline)) {
      const __m128 r = _mm_load_ps(run.ramp + 4 * (j / 2)), s = _mm_load_ps(run.step0 + 4 * (j / 2));
      _mm_storel_pi(reinterpret_cast<__m64*>(&jobs[j].voice->m_outRamp),
                    j % 2 == 0 ? _mm_unpacklo_ps(r, s) : _mm_unpackhi_ps(r, s));
    };
    if (full) {
#pragma GCC unroll 4
      for (int j = 0; j < maxLaneVoices / 2; ++j) rampBack(j);
    } else {
#pragma GCC unroll 4
      for (int j = 0; j < maxLaneVoices / 2; ++j) {
        if (j >= n) break;
        rampBack(j);
      }
    }
    if (mixGlides) [[unlikely]]
      for (int j = 0; j < n; ++j) mixBack(j);
    if (!glides) return;
    for (unsigned gliding = unsigned(_mm_movemask_ps(_mm_load_ps(reinterpret_cast<const float*>(pairs.gliding))));
         gliding != 0; gliding &= gliding - 1)
      filterBack(std::countr_zero(gliding));
  }
}

template void Voice::fusedLanes<1, 2>(const FusedJob* jobs, std::size_t count) noexcept;
template void Voice::fusedLanes<2, 2>(const FusedJob* jobs, std::size_t count) noexcept;
template void Voice::fusedLanes<1, 1>(const FusedJob* jobs, std::size_t count) noexcept;
template void Voice::fusedLanes<2, 1>(const FusedJob* jobs, std::size_t count) noexcept;

#endif

} // namespace OMEngine
