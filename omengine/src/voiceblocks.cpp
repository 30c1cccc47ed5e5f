// The control blocks: the modulation matrix's sums per block written into the block arrays,
// only the slots that move at every block, and the unison voices' detuned pitch rows.
#include <omengine/voice.h>

#include <omengine/plugin.h>

#include "voiceconstants.h"
#include "voiceplan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace OMEngine {

using Modulation::Dest;
using KVPlug::Synth::Oscillator;
using namespace VoiceParts;

namespace {

// The slots a block may change: the pitch, the level, the amplitude and every slot a modulator
// or controller row adds into. The others hold one value through a slice (their seeds plus
// latched rows), so their block arrays are written only when that value changes.
std::uint32_t movingSlots(const VoiceMatrix& matrix, const float* accum) noexcept {
  static_assert(slotCount <= 32);
  std::uint32_t moving = 1u | 1u << levelSlot | 1u << ampSlot;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(accum);
  for (std::size_t i = 0; i < matrix.controllerEnd(); ++i) {
    const std::uintptr_t off = reinterpret_cast<std::uintptr_t>(matrix.entry(i).dest) - first;
    if (off < slotCount * sizeof(float)) moving |= 1u << (off / sizeof(float));
  }
  return moving;
}

static_assert(VoiceAmpEnvelope::blockFrames == controlBlock && VoiceEnvelope::blockFrames == controlBlock);

std::uint32_t bitsOf(float x) noexcept { return std::bit_cast<std::uint32_t>(x); }

// std::clamp(x, -1.0f, 1.0f) bit for bit (a NaN and -0 included) as a minimum and a maximum:
// each keeps its second operand unless the first is below (above) it. GCC keeps the
// conditional form as branches.
[[gnu::always_inline]] inline float clampedAmp(const float x) noexcept {
#if defined(__SSE2__)
  float t = 1.0f;
  asm("minss %1, %0" : "+x"(t) : "x"(x));
  float r = -1.0f;
  asm("maxss %1, %0" : "+x"(r) : "x"(t));
  return r;
#else
  return std::clamp(x, -1.0f, 1.0f);
#endif
}

// A block's step of a smoother: of the velocity's and the glide's (coefficient c), and of the
// level's and the pan's (a seventh of the way to the target each block).
inline float stepped(float c, float x, float aim) noexcept { return c * x + aim; }
inline float seventh(float x, float aim) noexcept { return x * (6.0f / 7.0f) + aim; }

// In the count of settled cells: the amplitude's row holds its value in those cells too.
constexpr std::uint32_t settledAmp = 0x8000;
// And the pitch's, level's and movers' rows hold theirs in cell 0 as well: a carried block
// taken from a settled cell leaves them there, so the next ones copy nothing.
constexpr std::uint32_t settledFirst = 0x4000;
// And the smoothers' steps leave each as it is, as the live blocks found: whatever sets one
// clears the word.
constexpr std::uint32_t settledSmoothers = 0x2000;
// The count itself.
constexpr std::uint32_t settledCount = settledSmoothers - 1;

// The output below which a running stage's block ends the note, by stage: only the release
// ends in its blocks, and no output is below -inf. Read by index, the stage's test costs no
// branch.
constexpr std::array<float, 5> endBelowAt{-std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(), 0.001f};
static_assert(VoiceAmpEnvelope::releaseStage == 4);

// In the modulators rows move: a dynamic or controller row adds into a rate.
constexpr std::uint8_t movingRates = 0x80;
// In the steady modulators' mask: a slice's sums moved the inputs of some, which left it (see
// runAllBlocks' end); the set grows again once the sums but the dynamic rows' stand (a dynamic
// row that moves a modulator's input ends the set's being known).
constexpr std::uint32_t narrowedSteady = 0x20;

// Slots 1 to slotCount - 1: the pitch's cell is written at every block.
constexpr std::uint32_t slotMask = (1u << slotCount) - 2u;

// A bit for each slot whose value differs from `bits`, four lanes at a time.
std::uint32_t differingBits(const std::array<float, blockSlots>& values,
                            const std::array<std::uint32_t, blockSlots>& bits) noexcept {
  using Four = std::uint32_t __attribute__((vector_size(16)));
  static_assert(slotCount == 6 * 4 + 1);
  constexpr Four lane{1, 2, 4, 8};
  Four differ{};
  for (std::size_t s = 0; s < 24; s += 4) {
    Four a, b;
    std::memcpy(&a, values.data() + s, sizeof a);
    std::memcpy(&b, bits.data() + s, sizeof b);
    differ |= Four(a != b) & (lane << std::uint32_t(s));
  }
  return differ[0] | differ[1] | differ[2] | differ[3] | std::uint32_t(bitsOf(values[24]) != bits[24]) << 24;
}

#if defined(__SSE2__)
// Two blocks' outputs inside a running stage, at positions p0 and p1 in lanes 0 and 1: each
// lane as (stageShape(a, linear, float(p)) * span + startLevel) * gain makes it, the same
// operations in the same order, and `clamped` as std::clamp to -1..1 bit for bit (a NaN and
// -0 included: min keeps its second operand unless the first is below it, max unless the
// first is above it).
struct OutputPair {
  __m128 out, clamped;
};
[[gnu::always_inline]] inline OutputPair outputPair(const double p0, const double p1, const float a, const float linear,
                                                    const __m128 spanV, const __m128 startV,
                                                    const float gain) noexcept {
  const __m128 x = _mm_cvtpd_ps(_mm_set_pd(p1, p0));
  const __m128 one = _mm_set1_ps(1.0f), av = _mm_set1_ps(a), lin = _mm_mul_ps(_mm_set1_ps(linear), x);
  __m128 shaped;
  if (a >= 0) {
    shaped = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(av, x), x), x), x), lin);
  } else {
    const __m128 r = _mm_sub_ps(one, x);
    const __m128 r4 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(r, r), r), r);
    shaped = _mm_sub_ps(lin, _mm_mul_ps(_mm_sub_ps(one, r4), av));
  }
  const __m128 out = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(shaped, spanV), startV), _mm_set1_ps(gain));
  return {out, _mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(one, out))};
}
[[gnu::always_inline]] inline OutputPair outputPair(const double p0, const double p1, const float a, const float linear,
                                                    const float span, const float startLevel,
                                                    const float gain) noexcept {
  return outputPair(p0, p1, a, linear, _mm_set1_ps(span), _mm_set1_ps(startLevel), gain);
}
float secondLane(const __m128 v) noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }
// The start level in lane 0 and the span in lane 1: one load where the span lies right after it,
// as the layout has them (a test the compiler answers).
[[gnu::always_inline]] inline __m128 levelsOf(const VoiceAmpEnvelope& aeg) noexcept {
  if (&aeg.span != &aeg.startLevel + 1) return _mm_setr_ps(aeg.startLevel, aeg.span, 0, 0);
  double both;
  std::memcpy(&both, &aeg.startLevel, sizeof both);
  return _mm_castpd_ps(_mm_load_sd(&both));
}
#endif
// The clamped outputs of at most k blocks from amps[0]: how many were made.
[[gnu::always_inline]] inline std::size_t stageOutputs(VoiceAmpEnvelope& aeg, float* const amps,
                                                       const std::size_t k) noexcept {
  std::size_t j = 0;
  // Blocks inside the running stage, as advance makes them, with its constants in locals:
  // through the stores to the row, advance would read them all again at every block. Over
  // two blocks (a slice of 64 frames) their set-up costs what it saves. Rising from 0 or past
  // it, every position is above 0, where value()'s lower clamp leaves it.
  if (k > 2 && aeg.running() && aeg.position >= 0 && aeg.step > 0) {
    const double d = double(controlBlock) * aeg.step;
    const std::size_t s = std::size_t(aeg.stage);
    const float a = aeg.shape[s], linear = aeg.linear[s], span = aeg.span, startLevel = aeg.startLevel;
    const float gain = aeg.base + aeg.ampMod;
    const bool release = s > 3;
    double p = aeg.position;
    float out = 0;
    bool ended = false;
    // Only the release ends in its blocks: the other stages' loop does not test it.
    const auto steps = [&](auto releasing) {
#if defined(__SSE2__)
      // Two blocks at a time while both stay inside the stage (with d above 0 the second
      // position is not below the first), the rest one by one below.
      while (j + 1 < k) {
        const double next = p + d, after = next + d;
        if (after >= 1) break;
        const auto [outs, clamped] = outputPair(next, after, a, linear, span, startLevel, gain);
        if constexpr (decltype(releasing)::value) {
          if (_mm_cvtss_f32(outs) < 0.001f) [[unlikely]] {
            _mm_store_ss(amps + j++, clamped);
            p = next;
            out = _mm_cvtss_f32(outs);
            ended = true;
            return;
          }
        }
        _mm_storel_pi(reinterpret_cast<__m64*>(amps + j), clamped);
        j += 2;
        p = after;
        out = secondLane(outs);
        if constexpr (decltype(releasing)::value) {
          if (out < 0.001f) [[unlikely]] {
            ended = true;
            return;
          }
        }
      }
#endif
      while (j < k) {
        const double next = p + d;
        if (next >= 1) break;
        p = next;
        out = (stageShape(a, linear, float(next)) * span + startLevel) * gain;
        amps[j++] = clampedAmp(out);
        if constexpr (decltype(releasing)::value) {
          if (out < 0.001f) [[unlikely]] {
            ended = true;
            break;
          }
        }
      }
    };
    if (release) steps(std::true_type{});
    else steps(std::false_type{});
    if (j > 0) {
      aeg.due = false;
      aeg.position = p;
      aeg.output = out;
      if (ended) {
        aeg.stage = -1;
        aeg.standing = false;
      }
    }
  }
  return j;
}
} // namespace

void Voice::bindControlBlocks() noexcept {
  // The blocks owed are those of the envelopes unread until now.
  payEnvelopes();
  m_readsChannelOnly = true;
  for (std::size_t i = 0; i < m_matrix.controllerEnd(); ++i) {
    const VoiceModEntry& e = m_matrix.entry(i);
    for (const std::uint16_t type : {e.sourceType, e.viaType})
      m_readsChannelOnly = m_readsChannelOnly && !Modulation::isXControl(Modulation::Source(type));
  }
  m_readRecord = nullptr;
  m_movingSlots = movingSlots(m_matrix, m_accum.data());
  m_settledCells = 0;
  // A slot that moves now stands no longer (fillStandingRows marks only those that do not).
  m_standingRows &= ~m_movingSlots;
  m_moverCount = 0;
  for (std::uint32_t m = m_movingSlots & slotMask & ~(1u << levelSlot | 1u << ampSlot); m != 0; m &= m - 1)
    m_movers[m_moverCount++] = std::uint8_t(std::countr_zero(m));
  m_liveSeeds = m_movingSeeds = 0;
  for (const std::size_t s : {std::size_t(1), std::size_t(5), std::size_t(17)}) {
    if (m_matrix.isLive(&m_accum[s])) m_liveSeeds |= 1u << s;
    if (m_matrix.isMoving(&m_accum[s])) m_movingSeeds |= 1u << s;
  }
  m_liveModulators = 0;
  m_steadyKnown = false;
  m_lightKept = false;
  for (std::size_t k = 0; k < 2; ++k)
    if (m_matrix.isLive(&m_lfo[k].rateMod) || m_matrix.isLive(&m_lfo[k].ampMod)) m_liveModulators |= 1u << k;
  for (std::size_t k = 0; k < 3; ++k)
    if (m_matrix.isLive(&m_seq[k].rateMod) || m_matrix.isLive(&m_seq[k].ampMod)) m_liveModulators |= 1u << (2 + k);
  m_liveRowsOnly = m_matrix.liveRowsDynamic() && m_liveModulators == 0 && m_liveSeeds == 0;
  m_movedModulators = 0;
  for (std::size_t i = 0; i < m_matrix.staticEnd(); ++i) {
    const float* const d = m_matrix.entry(i).dest;
    // The dynamic and controller rows are what a block summing the moving rows alone sums: one
    // of them into a rate marks movingRates.
    const std::uint8_t rateMoves = i < m_matrix.controllerEnd() ? movingRates : 0;
    for (std::size_t k = 0; k < 2; ++k) {
      if (d == &m_lfo[k].rateMod || d == &m_lfo[k].ampMod) m_movedModulators |= std::uint8_t(1u << k);
      if (d == &m_lfo[k].rateMod) m_movedModulators |= rateMoves;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      if (d == &m_seq[k].rateMod || d == &m_seq[k].ampMod) m_movedModulators |= std::uint8_t(1u << (2 + k));
      if (d == &m_seq[k].rateMod) m_movedModulators |= rateMoves;
    }
  }
  // A modulation envelope steps inside the block loop when a row reads it or adds into its
  // inputs; else it takes the slice's blocks after the loop, at once.
  m_envRead = {false, false};
  m_dynamicReadsEnvs = true;
  for (std::size_t i = 0; i < m_matrix.dynamicCount(); ++i) {
    const VoiceModEntry& e = m_matrix.entry(i);
    for (const float* read : {e.source, e.via})
      m_dynamicReadsEnvs = m_dynamicReadsEnvs && (!read || read == &m_life.env[0].output || read == &m_life.env[1].output);
  }
  // An envelope read or moved by the rows before stepped in the loop, which leaves its held
  // flag as it was: the rows' last sums may have moved its gain since it was set. (A start
  // loads the sound first, which clears it too.)
  for (VoiceEnvelope& env : m_life.env) env.held = false;
  m_life.heldEnvs = 0;
  for (std::size_t i = 0; i < m_matrix.staticEnd(); ++i)
    for (std::size_t k = 0; k < 2; ++k) {
      const VoiceEnvelope& env = m_life.env[k];
      const VoiceModEntry& e = m_matrix.entry(i);
      m_envRead[k] = m_envRead[k] ||
                     (i < m_matrix.dynamicCount() && (e.source == &env.output || e.via == &env.output)) ||
                     e.dest == &env.ampMod || e.dest == &env.timeMod;
    }
  m_unreadEnvs = std::uint8_t((m_envRead[0] ? 0u : 1u) | (m_envRead[1] ? 0u : 2u));
}

bool Voice::holdsSum(const float* dest) noexcept {
  // The accumulators and the LFOs' and sequencers' inputs are written by the matrix alone;
  // the envelopes clear theirs as they end.
  if (dest >= m_accum.data() && dest < m_accum.data() + blockSlots) return true;
  for (const VoiceLfo& l : m_lfo)
    if (dest == &l.rateMod || dest == &l.ampMod) return true;
  for (const VoiceSequencer& q : m_seq)
    if (dest == &q.rateMod || dest == &q.ampMod) return true;
  return false;
}

void Voice::fillStandingRows(std::uint32_t moving, bool kept) noexcept {
  // Every standing row was filled from the sums as they are when none was made since.
  const std::uint32_t changed = kept ? 0u : differingBits(m_accum, m_standingBits);
  std::uint32_t todo = ~moving & (changed | ~m_standingRows) & slotMask;
  const std::size_t stride = m_blockStride;
  // Cell 0 holds the carried block when the slice begins with one.
  const bool keep0 = m_base == 0;
  for (; todo != 0; todo &= todo - 1) {
    const std::size_t s = std::size_t(std::countr_zero(todo));
    const float v = m_accum[s];
    float* row = m_blocks.data() + s * stride;
    std::fill(row + (keep0 ? 1 : 0), row + stride, v);
    m_standingBits[s] = bitsOf(v);
    if (!keep0 || bitsOf(row[0]) == bitsOf(v))
      m_standingRows |= 1u << s;
    else
      m_standingRows &= ~(1u << s);
  }
  keepLight();
}

void Voice::keepLight() noexcept {
  m_lightKept = m_osc != nullptr && m_standingStride == m_blockStride && m_steadyKnown && m_steadyMask == 0x1fu &&
                (~(m_movingSlots | m_standingRows) & slotMask) == 0 && bitsOf(m_tuning) == m_seedBits[0] &&
                bitsOf(m_soundPwm) == m_seedBits[1] && bitsOf(m_soundBalance) == m_seedBits[2];
}

// Inline in the slice's one test of it: most slices of a note whose rows read an envelope ask.
inline bool Voice::readEnvelopesStand() const noexcept {
  // A read envelope that stands makes the output its rows last read, as long as its
  // modulation holds: the sums repeating keep it.
  if (!m_dynamicReadsEnvs || !(m_matrix.repeats() || m_matrix.heldRepeats())) return false;
  for (std::size_t k = 0; k < 2; ++k)
    if (m_envRead[k] && !m_life.env[k].stands(controlBlock)) return false;
  return true;
}

[[gnu::always_inline]] inline void Voice::restoreCarried(float* const blocks, const std::size_t stride,
                                                          const bool light, const bool marked) noexcept {
  // The bit first: most carried blocks lie apart from cell 0, and nearly all of those have it.
  const std::uint32_t settled = m_settledCells;
  if ((settled & settledFirst) || m_blockIndex == 0) return;
  // A row standing since the last slice holds the carried value in cell 0 already: it was
  // filled with the value every block of that slice had. The pitch and the level move at
  // every block: theirs are written without the search. The amplitude's cell 0 is read by no
  // one: a carried block's ramp takes the step its last slice took there. The values are in
  // the rows' cell m_blockIndex while the layout stands: every cell of the block holds its
  // slot's sum, the pitch's its own (nothing writes the rows between slices).
  const float* const from = blocks + m_blockIndex;
  blocks[0] = from[0];
  blocks[levelSlot * stride] = from[levelSlot * stride];
  if (light) {
    // Every slot but the movers stands (the light paths' test): theirs are the rest.
    if (m_moverCount == 1) {
      blocks[m_movers[0] * stride] = from[m_movers[0] * stride];
    } else {
      for (std::size_t k = 0; k < m_moverCount; ++k) blocks[m_movers[k] * stride] = from[m_movers[k] * stride];
    }
  } else {
    std::uint32_t todo = ~m_standingRows & slotMask & ~(1u << levelSlot | 1u << ampSlot);
    for (; todo != 0; todo &= todo - 1) {
      const std::size_t s = std::size_t(std::countr_zero(todo));
      blocks[s * stride] = from[s * stride];
    }
  }
  if (marked && (settled & settledCount) >= m_blockIndex) m_settledCells = std::uint16_t(settled | settledFirst);
}

template <class Ends>
[[gnu::always_inline]] inline void Voice::carryRest(const float* const first, const std::size_t at,
                                                    const std::int32_t start, const std::int32_t len, const Ends ends,
                                                    const bool light) noexcept {
  m_blockLeft = std::int32_t(controlBlock) - len;
  m_blockIndex = std::uint32_t(at);
  // Only a voice without an oscillator may be laid out again before the next slice
  // (allocateScratch keeps a bound oscillator's rows). Every slot's cell holds its sum but
  // the pitch's, which adds the glide and tuning, and the level's and amplitude's, kept
  // out of the sums.
  if (!light && m_osc == nullptr) [[unlikely]] {
    m_carriedBlock = m_accum;
    m_carriedBlock[0] = *first;
    const auto [level, amp] = ends();
    m_carriedBlock[levelSlot] = level;
    m_carriedBlock[ampSlot] = amp;
  }
  m_blockStart = m_sampleCounter + std::int64_t(start);
}

[[gnu::always_inline]] inline void Voice::endControlBlock(const float* const blocks, const std::size_t at,
                                                          const std::int32_t start, const std::int32_t len,
                                                          const float level, const float amp,
                                                          const bool light) noexcept {
  // The end of the release: from here on the note is silent. One branch for the two tests:
  // the stage alone, release or not, differs from voice to voice and is often mispredicted.
  if ((std::uint32_t(m_life.aeg.stage) > 3) & (m_life.aeg.output < 0.001f)) [[unlikely]] {
    m_life.aeg.stage = -1;
    m_life.aeg.standing = false;
  }
  if (len < std::int32_t(controlBlock))
    carryRest(blocks + at, at, start, len, [&] { return std::pair{level, amp}; }, light);
}

// Whether the pitch's, level's, movers' and amplitude's rows hold in their first cell the
// values settled smoothers and a held sustain make.
[[gnu::always_inline]] inline bool Voice::settledRowsHold(const float* const blocks, const std::size_t stride,
                                                          const float level, const float amp) const noexcept {
  if (bitsOf(blocks[ampSlot * stride + 1]) != bitsOf(amp) || bitsOf(blocks[levelSlot * stride + 1]) != bitsOf(level) ||
      bitsOf(blocks[1]) != bitsOf(m_glideCurrent + m_accum[5] + m_accum[0] * m_scaleFactor))
    return false;
  for (std::size_t i = 0; i < m_moverCount; ++i)
    if (bitsOf(blocks[m_movers[i] * stride + 1]) != bitsOf(m_accum[m_movers[i]])) return false;
  return true;
}

// A light path's first block: the carried rest, shorter than the slice (see
// runControlBlocks), restored to cell 0, or else a fresh block at cell 1. The frames the rest
// covers.
[[gnu::always_inline]] inline std::int32_t Voice::openSlice(float* const blocks, const std::size_t stride,
                                                            const bool marked) noexcept {
  if (m_blockLeft > 0) {
    restoreCarried(blocks, stride, true, marked);
    m_firstBlockStart = m_blockStart;
    m_continuing = true;
    m_base = 0;
    const std::int32_t done = m_blockLeft;
    m_blockLeft = 0;
    m_firstLength = done;
    return done;
  }
  m_firstBlockStart = m_sampleCounter;
  m_continuing = false;
  m_base = 1;
  m_firstLength = std::int32_t(controlBlock);
  return 0;
}

// A light path's end after `stepped` blocks: every modulator steady, their blocks wait, and
// so do those of the envelopes no row reads.
[[gnu::always_inline]] inline void Voice::closeSlice(const std::size_t stepped, std::size_t& nBlocks) noexcept {
  m_steadyOwed += std::uint32_t(stepped);
  oweEnvelopes(stepped);
  nBlocks = stepped + 1 - m_base;
}

[[gnu::always_inline]] inline std::int32_t Voice::closeShortSlice(const std::size_t stepped, std::size_t& nBlocks,
                                                                  const std::int32_t done) noexcept {
  closeSlice(stepped, nBlocks);
  return done;
}

std::int32_t Voice::runAmpBlocks(const std::int32_t frames, std::size_t& nBlocks, const std::int32_t left,
                                 const std::uint32_t k) noexcept {
  // A slice of at most two blocks (see runControlBlocks) inside the running stage, the voice
  // bound to an oscillator (m_lightKept): most slices at small blocks. Made here, where nothing
  // is called but by the last jump: the whole function's frame and its reloads around
  // advance's call are left out. Each block as advance makes it; any other slice out of this
  // line.
  VoiceAmpEnvelope& aeg = m_life.aeg;
  // A carried rest's slice comes here running (the caller's test).
  if ((left <= 0 && !aeg.running()) || !(aeg.step > 0)) [[unlikely]]
    return runAmpBlocksFull(frames, nBlocks);
  // A carried block whose other rows' cell 0 does not hold its values yet (rare) goes on there
  // too: here nothing is restored, with nothing live around it. The bit first: most carried
  // blocks lie apart, and nearly all of those have it.
  if (left > 0 && !(m_settledCells & settledFirst) && m_blockIndex != 0) [[unlikely]]
    return runAmpBlocksFull(frames, nBlocks);
  const bool two = k > 1;
  const double d = double(controlBlock) * aeg.step;
  const double first = aeg.position + d, second = first + d;
  // A step above 0 from a first position above 0: both are above 0, where value()'s lower
  // clamp leaves them. The second is not below the first: below 1, so is the first.
  if (!(first > 0) || (two ? second >= 1 : first >= 1)) [[unlikely]]
    return runAmpBlocksFull(frames, nBlocks);
  // The row as the lanes read it: its address not made again from the rows' and the stride.
  float* const amps = m_ampRow + 1;
  // openSlice, the rows' cell 0 holding the carried values or read by no one (see restoreCarried).
  // Stored before the branches: after them the length is one more value to carry.
  const bool carried = left > 0;
  m_firstLength = carried ? left : std::int32_t(controlBlock);
  std::int32_t done = 0;
  if (carried) {
    m_firstBlockStart = m_blockStart;
    m_continuing = true;
    m_base = 0;
    m_blockLeft = 0;
    done = left;
  } else {
    m_firstBlockStart = m_sampleCounter;
    m_continuing = false;
    m_base = 1;
  }
  const std::size_t s = std::size_t(aeg.stage);
  const float a = aeg.shape[s], linear = aeg.linear[s];
  const float gain = aeg.base + aeg.ampMod;
  // Only the release ends in its blocks: outside it no output is below -inf. (A float beside
  // the outputs: as a flag it took a register of its own.)
  const float endBelow = endBelowAt[s];
  // The end of the release stops the blocks (as endControlBlock tests it): it is the last
  // output's, tested again where it is stored rather than kept.
  double p = first;
  std::size_t j = 1;
#if defined(__SSE2__)
  // Both blocks' outputs side by side (the second's unread where it is not stored): the sign
  // tested and the shape made once.
  const __m128 levels = levelsOf(aeg);
  const auto [outs, clamped] = outputPair(first, second, a, linear, _mm_shuffle_ps(levels, levels, 0x55),
                                          _mm_shuffle_ps(levels, levels, 0), gain);
  float out = _mm_cvtss_f32(outs);
  if (two && !(out < endBelow)) {
    _mm_storel_pi(reinterpret_cast<__m64*>(amps), clamped);
    p = second;
    out = secondLane(outs);
    j = 2;
  } else {
    _mm_store_ss(amps, clamped);
  }
#else
  const float span = aeg.span, startLevel = aeg.startLevel;
  const auto output = [&](double q) { return (stageShape(a, linear, float(q)) * span + startLevel) * gain; };
  float out = output(p);
  amps[0] = clampedAmp(out);
  if (two && !(out < endBelow)) {
    p = second;
    out = output(p);
    amps[j++] = clampedAmp(out);
  }
#endif
  aeg.due = false;
  aeg.position = p;
  aeg.output = out;
  if (out < endBelow) [[unlikely]] {
    aeg.stage = -1;
    aeg.standing = false;
  }
  const std::int32_t start = done + std::int32_t((j - 1) * controlBlock);
  // The last block's frames: fewer than a block leave the rest carried.
  const std::int32_t len = frames - start;
  done = start + std::int32_t(controlBlock);
  if (len < std::int32_t(controlBlock)) {
    m_blockLeft = std::int32_t(controlBlock) - len;
    m_blockIndex = std::uint32_t(j);
    m_blockStart = m_sampleCounter + std::int64_t(start);
    done = frames;
  }
  m_settledCells = std::uint16_t(m_settledCells & ~settledAmp);
  return closeShortSlice(j, nBlocks, done);
}

std::int32_t Voice::runAmpBlocksFull(const std::int32_t frames, std::size_t& nBlocks) noexcept {
  float* const blocks = m_blocks.data();
  const std::size_t stride = m_blockStride;
  std::int32_t done = openSlice(blocks, stride);
  // Either way the slice's own blocks begin at cell 1; all but the last are whole.
  const std::size_t k = std::size_t(frames - done + std::int32_t(controlBlock) - 1) / controlBlock;
  float* const amps = blocks + ampSlot * stride + 1;
  VoiceAmpEnvelope& aeg = m_life.aeg;
  std::size_t j = stageOutputs(aeg, amps, k);
  if (j == 0 || (j < k && aeg.running())) do {
    m_life.aeg.advance(controlBlock);
    amps[j++] = clampedAmp(m_life.aeg.output);
    // The end of the release, as endControlBlock tests it.
    if ((std::uint32_t(m_life.aeg.stage) > 3) & (m_life.aeg.output < 0.001f)) [[unlikely]] {
      m_life.aeg.stage = -1;
      m_life.aeg.standing = false;
    }
  } while (j < k && m_life.aeg.running());
  const std::int32_t start = done + std::int32_t((j - 1) * controlBlock);
  done = std::min(frames, start + std::int32_t(controlBlock));
  if (done - start < std::int32_t(controlBlock))
    carryRest(blocks + j, j, start, done - start, [&] { return std::pair{m_level * m_velocityGain, amps[j - 1]}; },
              true);
  m_settledCells = std::uint16_t(m_settledCells & ~settledAmp);
  // Its stage may have come to one that does not move (its step is never -0).
  if (std::bit_cast<std::uint64_t>(m_life.aeg.step) == 0) [[unlikely]]
    m_life.aeg.standing = m_life.aeg.stands(controlBlock);
  closeSlice(j, nBlocks);
  return done;
}

std::int32_t Voice::runHeldBlocks(const std::int32_t frames, std::size_t& nBlocks, const std::size_t k) noexcept {
  float* const blocks = m_blocks.data();
  const std::size_t stride = m_blockStride;
  // Settled smoothers make the values of the last block at every block; while the rows hold
  // those in every cell the slice reaches, its blocks leave all as it is but the end of the
  // last (see runAllBlocks). Tested before anything is written.
  const float level = m_level * m_velocityGain, amp = clampedAmp(m_life.aeg.output);
  if (!settledRowsHold(blocks, stride, level, amp)) [[unlikely]]
    return runAllBlocks(frames, nBlocks);
  const std::int32_t done = openSlice(blocks, stride);
  const std::int32_t start = done + std::int32_t((k - 1) * controlBlock);
  endControlBlock(blocks, k, start, frames - start, level, amp, true);
  closeSlice(k, nBlocks);
  return frames;
}

template <bool Long>
std::int32_t Voice::runLiveBlocks(const std::int32_t frames, std::size_t& nBlocks) noexcept {
  float* const blocks = m_blocks.data();
  const std::size_t stride = m_blockStride;
  // The count is set afresh below.
  const std::int32_t done = openSlice(blocks, stride, false);
  // As runAllBlocks' loop where every block sums the live rows alone (which may move the
  // amplitude's gain): the other slots hold their seeds and sums, no modulator's input moves.
  m_life.aeg.standing = false;
  // The first block's cell is 1 either way (a carried rest's is 0). Over the loop only that
  // cell's address in the pitch's row and the last block's are kept, the other rows' cells at
  // their offsets from it: the block's index, its frames and the rows' own addresses follow
  // from those where they are read, and so are not spilled around the sums. All blocks but
  // the last are whole: only that one may leave a rest, set after the loop.
  const std::size_t k = std::size_t(frames - done + std::int32_t(controlBlock) - 1) / controlBlock;
  float* cell = blocks + 1;
  float* const last = cell + (k - 1);
  // The last block's frames.
  const std::int32_t tail = frames - done - std::int32_t((k - 1) * controlBlock);
  static_assert(ampSlot == levelSlot + 1);
  const std::size_t levelAt = levelSlot * stride;
  const std::uint8_t* const movers = m_movers.data();
  const std::size_t nMovers = m_moverCount;
  const float panAim = m_panTarget / 7.0f;
  // Smoothers whose step leaves each as it is make the same level and glide at every block:
  // their steps are left out. Found so by an earlier slice, they still are (see settledSmoothers).
  const float velocityGain = m_velocityGain, levelNow = m_level, glide = m_glideCurrent;
  const bool settled =
      (m_settledCells & settledSmoothers) ||
      (bitsOf(stepped(m_velocityCoef, velocityGain, m_velocityAim)) == bitsOf(velocityGain) &&
       bitsOf(seventh(levelNow, m_levelAim)) == bitsOf(levelNow) && bitsOf(seventh(m_pan, panAim)) == bitsOf(m_pan) &&
       bitsOf(stepped(m_glideCoef, glide, m_glideAim)) == bitsOf(glide));
  m_settledCells = settled ? std::uint16_t(settledSmoothers) : std::uint16_t(0);
  // Up to `end`; with `ahead`, blocks whose amplitudes are in their row already.
  const auto liveBlocks = [&](auto held, auto one, auto ahead, float* const end) {
    constexpr bool settledSmoothers = decltype(held)::value;
    constexpr bool amped = decltype(ahead)::value;
    const float heldLevel = levelNow * velocityGain;
    // The tuning's seed stands too (no live row adds into a seeded slot): the pitch's first
    // sum is made once.
    const float tunedGlide = glide + m_accum[5];
    [[maybe_unused]] VoiceMatrix::LoneRow lone;
    if constexpr (decltype(one)::value) lone = m_matrix.loneRow();
    for (;;) {
      if constexpr (!settledSmoothers) m_velocityGain = stepped(m_velocityCoef, m_velocityGain, m_velocityAim);
      // Its output as advance made it: no row adds into it, but through the rows' stores it
      // would be loaded again, twice.
      float out = 0;
      if constexpr (!amped) out = m_life.aeg.advance(controlBlock);
      for (std::size_t e = 0; e < 2; ++e)
        if (m_envRead[e]) m_life.env[e].advance(controlBlock);
      float level = heldLevel;
      if constexpr (!settledSmoothers) {
        m_level = seventh(m_level, m_levelAim);
        m_pan = seventh(m_pan, panAim);
        level = m_level * m_velocityGain;
      }
      // The caller's test saw no curve table written since the last sums (restRepeatsAlone):
      // the slice reads the count no more.
      if constexpr (decltype(one)::value) lone.add();
      else m_matrix.addLiveDynamic(true);
      cell[levelAt] = level;
      if constexpr (!amped) cell[levelAt + stride] = clampedAmp(out);
      // Most notes' live rows add into one slot: it needs no loop.
      if (nMovers == 1) {
        cell[movers[0] * stride] = m_accum[movers[0]];
      } else {
        for (std::size_t e = 0; e < nMovers; ++e) cell[movers[e] * stride] = m_accum[movers[e]];
      }
      if constexpr (settledSmoothers) {
        cell[0] = tunedGlide + m_accum[0] * m_scaleFactor;
      } else {
        m_glideCurrent = stepped(m_glideCoef, m_glideCurrent, m_glideAim);
        cell[0] = m_glideCurrent + m_accum[5] + m_accum[0] * m_scaleFactor;
      }
      if constexpr (amped) {
        if (cell == end) break;
      } else {
        // The end of the release, as endControlBlock tests it.
        if ((std::uint32_t(m_life.aeg.stage) > 3) & (out < 0.001f)) [[unlikely]] {
          m_life.aeg.stage = -1;
          m_life.aeg.standing = false;
        }
        if (cell == end || !m_life.aeg.running()) break;
      }
      ++cell;
    }
    if constexpr (decltype(one)::value) m_matrix.keepLone(lone);
  };
  // A long slice's amplitudes inside the stage are made first, two at a time, where the row
  // neither reads the envelope nor adds into it: the loop then leaves it alone. The blocks
  // from its stage's end on take the common loop.
  const auto rows = [&](auto held, auto one) {
    if constexpr (Long && decltype(one)::value) {
      if (k > 2) {
        const VoiceModEntry& row = m_matrix.liveRow(0);
        const VoiceAmpEnvelope& aeg = m_life.aeg;
        const std::uintptr_t into = reinterpret_cast<std::uintptr_t>(row.dest) - reinterpret_cast<std::uintptr_t>(&aeg);
        if (into >= sizeof aeg && row.source != &aeg.output && row.via != &aeg.output) {
          if (const std::size_t j = stageOutputs(m_life.aeg, cell + levelAt + stride, k); j > 0) {
            liveBlocks(held, one, std::true_type{}, cell + (j - 1));
            if (cell == last || !m_life.aeg.running()) return;
            ++cell;
          }
        }
      }
    }
    liveBlocks(held, one, std::false_type{}, last);
  };
  // Most notes have one live row, without a via.
  if (m_matrix.loneRowWithoutVia()) {
    if (settled) rows(std::true_type{}, std::true_type{});
    else rows(std::false_type{}, std::true_type{});
  } else {
    if (settled) rows(std::true_type{}, std::false_type{});
    else rows(std::false_type{}, std::false_type{});
  }
  const std::size_t at = std::size_t(cell - blocks);
  // A release that ended before the last block ends the slice at its whole block.
  if (cell != last) [[unlikely]] {
    closeSlice(at, nBlocks);
    return done + std::int32_t(at * controlBlock);
  }
  // The rest of the last block, as endControlBlock leaves it, from the values that block left.
  if (tail < std::int32_t(controlBlock))
    carryRest(blocks + at, at, frames - tail, tail,
              [this] { return std::pair{m_level * m_velocityGain, clampedAmp(m_life.aeg.output)}; }, true);
  // A short slice's blocks are one or two.
  if constexpr (!Long) return closeShortSlice(at, nBlocks, frames);
  closeSlice(at, nBlocks);
  return frames;
}

// Taken at once, the blocks step as one by one: their positions move block by block, and no
// gain nor stage of an unread envelope changes but where it is paid first.
void Voice::stepOwedEnvelopes() noexcept {
  const std::uint32_t owed = m_envOwed;
  m_envOwed = 0;
  const std::uint32_t toStep = m_unreadEnvs & ~std::uint32_t(m_life.heldEnvs);
  for (std::size_t k = 0; k < 2; ++k)
    if (toStep >> k & 1u) {
      m_life.env[k].stepAfterRest(controlBlock, owed);
      m_life.heldEnvs |= std::uint8_t(m_life.env[k].held << k);
    }
}

// The slice paths' test whether a row reads either modulation envelope: the two flags side by
// side read as one word.
[[gnu::always_inline]] inline std::uint16_t Voice::envsRead() const noexcept {
  return PlanKeys::adjacent(m_envRead[0], m_envRead[1]);
}

// Out of runControlBlocks' line, whose only call this was: there it made a frame for every slice.
std::int32_t Voice::payThenRunControlBlocks(const std::int32_t frames, std::size_t& nBlocks) noexcept {
  stepOwedEnvelopes();
  return runControlBlocks(frames, nBlocks);
}

std::int32_t Voice::runControlBlocks(const std::int32_t frames, std::size_t& nBlocks) noexcept {
  if (m_envOwed >= envOwedBound) [[unlikely]] return payThenRunControlBlocks(frames, nBlocks);
  // The common slice at small blocks, tested before anything is written and before the
  // whole function's frame is made: the sums stand (as its common loop asks), the amplitude
  // envelope moves and the other rows hold the settled smoothers' values in every cell the
  // slice's blocks after a carried rest reach (the count that loop keeps).
  const std::int32_t left = m_blockLeft;
  // A carried rest's frames, or 0: every writer leaves it at 0 or above. In 32 bits: the
  // light paths' test below leaves it above 0, with no sign to extend.
  const std::uint32_t k = std::uint32_t(frames - left + std::int32_t(controlBlock) - 1) / controlBlock;
  // The count, and for a held amplitude the sustain's bit too (a moving one needs none):
  // tested apart, both ways compare one value, with no copy of the count made.
  const bool standing = m_life.aeg.standing;
  const std::uint32_t settled = m_settledCells;
  const std::uint32_t cells = settled & settledCount;
  // What every light path asks, tested once: a slice that fails it takes the whole.
  if (!(left < frames && m_lightKept && (left <= 0 || m_life.running()))) return runAllBlocks(frames, nBlocks);
  // The stage's flag tested once, after the sums' test: a standing amplitude nearly always
  // has the sustain's bit.
  if (k <= cells && (envsRead() == 0 ? m_matrix.repeats() : readEnvelopesStand())) {
    if (!standing)
      return frames <= std::int32_t(2 * controlBlock) ? runAmpBlocks(frames, nBlocks, left, k)
                                                      : runAmpBlocksFull(frames, nBlocks);
    if (settled & settledAmp) return runHeldBlocks(frames, nBlocks, k);
  }
  return runLiveOrAllBlocks(frames, nBlocks);
}

std::int32_t Voice::runLiveOrAllBlocks(const std::int32_t frames, std::size_t& nBlocks) noexcept {
  // A slice whose blocks all sum the live rows alone (where no read envelope stands, which
  // would make the slice the common one). The sums not repeating, the envelopes' test asks
  // for held sums first: most such slices' rows read an envelope that moves, and answer there
  // without its call. What the light paths share the caller tested.
  if (m_matrix.restRepeatsAlone() && m_liveRowsOnly &&
      !(envsRead() != 0 && m_dynamicReadsEnvs && m_matrix.heldRepeatsGivenRest() && readEnvelopesStand()))
    return frames > std::int32_t(2 * controlBlock) ? runLiveBlocks<true>(frames, nBlocks)
                                                   : runLiveBlocks<false>(frames, nBlocks);
  return runAllBlocks(frames, nBlocks);
}

std::int32_t Voice::runAllBlocks(const std::int32_t frames, std::size_t& nBlocks) noexcept {
  float* blocks = m_blocks.data();
  const std::size_t stride = m_blockStride;
  // A standing row holds m_standingBits[s] in every cell of its block array.
  const bool relaid = m_standingStride != stride;
  if (relaid) [[unlikely]] {
    m_standingRows = 0;
    m_settledCells = 0;
    m_standingStride = std::uint32_t(stride);
    keepLight();
    // A block carried over the new layout was kept apart (its cell may lie past the rows'
    // ends now): every slot's value goes to cell 0 here, so the restore below reads the rows.
    if (m_blockLeft > 0 && m_blockIndex != 0) {
      for (std::size_t s = 0; s < slotCount; ++s) blocks[s * stride] = m_carriedBlock[s];
      m_blockIndex = 0;
    }
  }
  const std::uint32_t moving = m_movingSlots;
  // The level's and the amplitude's rows move at every block and take no rows' sums; the
  // movers are the slots rows add into. The amplitude's row is the level's plus the stride.
  static_assert(ampSlot == levelSlot + 1);
  float* const levelRow = blocks + levelSlot * stride;
  // Read where they are: a copy is spilled, and read from there as often.
  const std::uint8_t* const movers = m_movers.data();
  const std::size_t nMovers = m_moverCount;
  std::int32_t done = 0;
  // Counted here and handed out at the end: through the reference, every block would load and
  // store it and load m_base again (the caller's count may alias the voice).
  std::size_t n = 0;
  if (m_blockLeft > 0) {
    // The rest of a block begun in the last slice, on the values it was given there; the
    // slice's own blocks follow it at the grid.
    restoreCarried(blocks, stride, false);
    m_firstBlockStart = m_blockStart;
    m_continuing = true;
    m_base = 0;
    n = 1;
    done = std::min(frames, m_blockLeft);
    m_blockLeft -= done;
    m_firstLength = done;
    if (done == frames || !isActive()) {
      // The rest stays carried, now in cell 0. (A slice that goes on ends its blocks at the
      // grid: one that ends inside a block sets the index there.)
      m_blockIndex = 0;
      nBlocks = 1;
      return done;
    }
  } else {
    m_firstBlockStart = m_sampleCounter;
    m_continuing = false;
    m_base = 1;
    m_firstLength = std::int32_t(controlBlock);
  }
  const std::size_t base = m_base;
  // Envelopes, modulators and the matrix once per 32 samples; a note whose amplitude envelope
  // ends stops at the end of that block.
  const float pwm = m_soundPwm, balance = m_soundBalance;
  const std::array<std::uint32_t, 3> seeds{bitsOf(m_tuning), bitsOf(pwm), bitsOf(balance)};
  // Unread modulators in a steady run: while the slice's blocks keep the sums, nothing moves
  // their inputs and each block only adds their phase step, so they take those blocks at once.
  // Which are stands while no run started or ended and no sums moved their inputs. While all
  // five are known steady only these slices step them (whatever else reads or moves them takes
  // their owed blocks first), so their runs are not read again.
  std::uint32_t steady = m_steadyMask;  // bits 0 and 1 the LFOs, 2 to 4 the sequencers
  std::uint32_t owed = m_steadyOwed;    // their blocks not yet taken (written back at the end)
  // Most notes read none of their modulators: all five stay owed, slice after slice, and only
  // sums that may move their inputs make them take their blocks. A note that reads some keeps
  // the others' owed as long as the same ones stay steady.
  const auto payOwed = [&] {
    if (owed == 0) return;
    // Written out: the loop GCC makes of the sequencers' costs more than their steps.
#pragma GCC unroll 2
    for (std::size_t k = 0; k < 2; ++k)
      if (steady >> k & 1) m_lfo[k].advanceSteady(owed);
#pragma GCC unroll 3
    for (std::size_t k = 0; k < 3; ++k)
      if (steady >> (2 + k) & 1) m_seq[k].advanceSteady(owed);
    owed = 0;
  };
  if (!m_steadyKnown || steady != 0x1fu) [[unlikely]] {
    const std::uint32_t runs = m_lfo[0].runChanges() + m_lfo[1].runChanges() + m_seq[0].runChanges() +
                               m_seq[1].runChanges() + m_seq[2].runChanges();
    if (!m_steadyKnown || runs != m_steadyRuns || ((steady & narrowedSteady) && m_matrix.restRepeats())) {
      // The blocks owed are those of the ones steady until now: taken before the set changes.
      payOwed();
      steady = 0;
      for (std::size_t k = 0; k < 2; ++k) steady |= std::uint32_t(m_lfo[k].steady(controlBlock)) << k;
      for (std::size_t k = 0; k < 3; ++k) steady |= std::uint32_t(m_seq[k].steady(controlBlock)) << (2 + k);
      m_steadyMask = steady;
      m_steadyRuns = runs;
      m_steadyKnown = true;
      keepLight();
    }
  }
  // The level's and the pan's aims stand through the slice: the pan's divided once, the
  // level's where its target is set. Made where a path steps the smoothers: most slices step
  // the amplitude envelope alone. (The other smoothers' coefficients are read where they are:
  // copies would only be spilled.)
  const auto aims = [this] { return std::array<float, 2>{m_levelAim, m_panTarget / 7.0f}; };
  // Whether a standing slot is not yet filled: kept sums then leave every row as it is.
  const bool unfilled = (~(moving | m_standingRows) & slotMask) != 0;
  // A block's end, the same in both loops below.
  const auto endBlock = [&](std::size_t at, std::int32_t start, std::int32_t len, float level, float amp) {
    endControlBlock(blocks, at, start, len, level, amp, false);
  };
  // The common slice: its sums stand from the first block (the matrix repeats on the seeds
  // they were made on, every standing row filled), every modulator is steady and no row reads
  // a modulation envelope, or those read stand. A block then only steps the smoothers and the
  // amplitude envelope: their values stay in registers through the slice, which the general
  // loop's stores to the rows (floats, as they are) would make it load and store at every block.
  if (steady == 0x1fu && !unfilled &&
      (!(m_envRead[0] || m_envRead[1]) ? m_matrix.repeats() : readEnvelopesStand()) &&
      seeds == m_seedBits) [[likely]] {
    const std::size_t n0 = n;
    // An amplitude envelope that stands (a held sustain) would make its output again at every
    // block: it is kept, in a loop of its own. One that moves while the other rows hold the
    // settled smoothers' values in every cell the slice reaches writes its own row alone.
    enum Rows { allRows, heldAmp, ampOnly };
    const auto steadyBlocks = [&](auto rows) {
      constexpr Rows kind = decltype(rows)::value;
      float velocityGain = m_velocityGain, levelNow = m_level, panNow = m_pan, glide = m_glideCurrent;
      float velocityCoef = 0, velocityAim = 0, glideCoef = 0, glideAim = 0, tuned = 0, scaledSum = 0;
      float levelAim = 0, panAim = 0;
      if constexpr (kind != ampOnly) {
        const auto [l, p] = aims();
        levelAim = l, panAim = p;
        velocityCoef = m_velocityCoef, velocityAim = m_velocityAim;
        glideCoef = m_glideCoef, glideAim = m_glideAim;
        // The pitch's sum and scale stand: their product is made once.
        tuned = m_accum[5], scaledSum = m_accum[0] * m_scaleFactor;
      }
      float amp = clampedAmp(m_life.aeg.output);
      while (done < frames) {
        const std::size_t at = base + n;
        const std::int32_t start = done;
        ++n;
        // As in the general loop below: the block's frames tested on what the slice has left.
        const std::int32_t len = frames - start;
        if constexpr (kind == ampOnly) {
          m_life.aeg.advance(controlBlock);
          amp = clampedAmp(m_life.aeg.output);
          levelRow[stride + at] = amp;
          done = start + std::int32_t(controlBlock);
          endBlock(at, start, len, levelNow * velocityGain, amp);
          if (!m_life.aeg.running()) break;
          continue;
        }
        velocityGain = stepped(velocityCoef, velocityGain, velocityAim);
        if constexpr (kind == allRows) {
          m_life.aeg.advance(controlBlock);
          amp = clampedAmp(m_life.aeg.output);
        }
        levelNow = seventh(levelNow, levelAim);
        panNow = seventh(panNow, panAim);
        const float level = levelNow * velocityGain;
        levelRow[at] = level;
        levelRow[stride + at] = amp;
        for (std::size_t k = 0; k < nMovers; ++k) blocks[movers[k] * stride + at] = m_accum[movers[k]];
        glide = stepped(glideCoef, glide, glideAim);
        blocks[at] = glide + tuned + scaledSum;
        done = start + std::int32_t(controlBlock);
        endBlock(at, start, len, level, amp);
        if (!m_life.aeg.running()) break;
      }
      done = std::min(done, frames);
      if constexpr (kind != ampOnly) {
        m_velocityGain = velocityGain;
        m_level = levelNow;
        m_pan = panNow;
        m_glideCurrent = glide;
      }
    };
    // Whether each smoother's step leaves it as it is.
    const auto smoothersSettled = [&] {
      const auto [levelAim, panAim] = aims();
      const float velocityGain = m_velocityGain, levelNow = m_level, panNow = m_pan, glide = m_glideCurrent;
      return bitsOf(stepped(m_velocityCoef, velocityGain, m_velocityAim)) == bitsOf(velocityGain) &&
             bitsOf(seventh(levelNow, levelAim)) == bitsOf(levelNow) &&
             bitsOf(seventh(panNow, panAim)) == bitsOf(panNow) &&
             bitsOf(stepped(m_glideCoef, glide, m_glideAim)) == bitsOf(glide);
    };
    // The blocks the slice has left.
    const std::size_t k = std::size_t(frames - done + std::int32_t(controlBlock) - 1) / controlBlock;
    if (m_life.aeg.standing) {
      // Settled smoothers make the values of the last block at every block. While the rows
      // hold those in every cell the slice reaches, its blocks leave all as it is but the end
      // of the last. (Whatever sets a smoother clears the count.)
      const float level = m_level * m_velocityGain, amp = clampedAmp(m_life.aeg.output);
      if (k + settledAmp <= (m_settledCells & (settledAmp | settledCount)) && k > 0 &&
          settledRowsHold(blocks, stride, level, amp)) {
        const std::int32_t start = done + std::int32_t((k - 1) * controlBlock);
        n += k;
        done = frames;
        endBlock(base + n - 1, start, frames - start, level, amp);
      } else {
        // Settled smoothers, in a stage the blocks do not end.
        const bool settled = std::uint32_t(m_life.aeg.stage - 1) < 3u && smoothersSettled();
        steadyBlocks(std::integral_constant<Rows, heldAmp>{});
        m_settledCells = settled ? std::uint16_t(base + n - 1 + settledAmp) : std::uint16_t(0);
      }
    } else {
      // The amplitude's row moves: of the count, only the cells of the other rows are kept.
      // Those rows are not read back: whatever sets a smoother or sums the rows clears it.
      const std::uint32_t cells = m_settledCells & settledCount;
      if (k <= cells && k > 0) {
        steadyBlocks(std::integral_constant<Rows, ampOnly>{});
        m_settledCells = std::uint16_t(m_settledCells & ~settledAmp);
      } else {
        const bool settled = smoothersSettled();
        steadyBlocks(std::integral_constant<Rows, allRows>{});
        m_settledCells = settled ? std::uint16_t(base + n - 1) : std::uint16_t(0);
      }
      // Its stage may have come to one that does not move (its step is never -0): these
      // blocks took no sums, so its gain stands as well.
      if (std::bit_cast<std::uint64_t>(m_life.aeg.step) == 0) [[unlikely]]
        m_life.aeg.standing = m_life.aeg.stands(controlBlock);
    }
    owed += std::uint32_t(n - n0);
  } else {
    // These blocks' sums may move its gain.
    m_life.aeg.standing = false;
    m_settledCells = 0;
    const auto [levelAim, panAim] = aims();
    bool first = true;
    while (done < frames) {
      const std::size_t at = base + n;  // in the block arrays
      const std::int32_t start = done;
      ++n;
      // A matrix that would sum to the same bits leaves the sums where they are: its seeds but
      // the level's are the slice's own, so after the slice's first block they hold; and
      // a slice's first block repeats too when its seeds are those the sums were made on.
      const bool seeded = !first || seeds == m_seedBits;
      const bool repeat = m_matrix.repeats() && seeded;
      // Or only the sums a dynamic row adds into move.
      const bool partial = !repeat && seeded && m_matrix.restRepeats();
      // Or only those a dynamic or controller row adds into.
      const bool moves = !repeat && !partial && seeded && m_matrix.latchedRepeat();
      // This block's sums may move the inputs of those modulators for the next; the others
      // stay steady.
      const std::uint32_t moved = steady & (partial ? m_liveModulators : m_movedModulators);
      if (!repeat && moved != 0) {
        payOwed();
        steady &= ~moved;
      }
      m_velocityGain = stepped(m_velocityCoef, m_velocityGain, m_velocityAim);
      m_life.aeg.advance(controlBlock);
      // A modulation envelope no row reads or moves steps after the loop and makes its output once.
      for (std::size_t k = 0; k < 2; ++k)
        if (m_envRead[k]) m_life.env[k].advance(controlBlock);
      owed += steady != 0;
      // Most notes read none of their modulators: every one is then steady.
      if (steady != 0x1fu) {
        for (std::size_t k = 0; k < 2; ++k)
          if (!(steady >> k & 1)) m_lfo[k].advance(controlBlock);
        // Most such notes read an LFO alone: the sequencers' bits are tested once.
        if ((steady & 0x1cu) != 0x1cu)
          for (std::size_t k = 0; k < 3; ++k)
            if (!(steady >> (2 + k) & 1)) m_seq[k].advance(controlBlock);
      }
      if (partial) {
        // Cleared for their seeds; without any the sums set them afresh (addLiveAfresh).
        if (m_liveSeeds != 0) m_matrix.clearLive();
      } else if (moves) {
        // The same (addMovingAfresh).
        if (m_movingSeeds != 0) m_matrix.clearMoving();
      } else if (!repeat) {
        m_matrix.clear();
        clearSlots(m_accum);
      }
      m_level = seventh(m_level, m_levelAim);
      m_pan = seventh(m_pan, panAim);
      // The level's and the amplitude's sums go to their rows alone: nothing reads those slots
      // of m_accum, whose second cache line a block that repeats its sums then leaves alone.
      const float level = m_level * m_velocityGain;
      if (partial) {
        // The other seeded slots hold their seeds and rows' sums.
        // Most live rows add into none of them: one test for the three.
        if (m_liveModulators != 0) m_steadyKnown = m_lightKept = false;
        if (const std::uint32_t liveSeeds = m_liveSeeds; liveSeeds != 0) {
          if (liveSeeds & 1u << 5) m_accum[5] = m_tuning;
          if (liveSeeds & 1u << 1) m_accum[1] = pwm;
          if (liveSeeds & 1u << 17) m_accum[17] = balance;
          m_matrix.addLive();
        } else {
          m_matrix.addLiveAfresh();
        }
      } else if (moves) {
        // Steady as VoiceLfo::steady tells it: an amplitude moved leaves that as it was.
        if (m_movedModulators & movingRates) m_steadyKnown = m_lightKept = false;
        if (const std::uint32_t movingSeeds = m_movingSeeds; movingSeeds != 0) {
          if (movingSeeds & 1u << 5) m_accum[5] = m_tuning;
          if (movingSeeds & 1u << 1) m_accum[1] = pwm;
          if (movingSeeds & 1u << 17) m_accum[17] = balance;
          m_matrix.addMoving();
        } else {
          m_matrix.addMovingAfresh();
        }
      } else if (!repeat) {
        m_accum[5] = m_tuning;
        m_accum[1] = pwm;
        m_accum[17] = balance;
        m_seedBits = seeds;
        m_steadyKnown = m_lightKept = false;
        m_matrix.add();
      }
      const float amp = clampedAmp(m_life.aeg.output);
      // A block that summed only the live or the moving rows left the standing slots as they were.
      if (first && (!(repeat || partial || moves) || unfilled)) fillStandingRows(moving, repeat || partial || moves);
      first = false;
      levelRow[at] = level;
      levelRow[stride + at] = amp;
      for (std::size_t k = 0; k < nMovers; ++k) blocks[movers[k] * stride + at] = m_accum[movers[k]];
      m_glideCurrent = stepped(m_glideCoef, m_glideCurrent, m_glideAim);
      blocks[at] = m_glideCurrent + m_accum[5] + m_accum[0] * m_scaleFactor;
      // The block's frames, tested on what the slice has left: fewer than a block leave the
      // rest carried and end the loop, which then takes `done` back to the slice's end.
      const std::int32_t len = frames - start;
      done = start + std::int32_t(controlBlock);
      endBlock(at, start, len, level, amp);
      if (!m_life.aeg.running()) break;
    }
    done = std::min(done, frames);
  }
  // Still steady: their blocks wait for the next slice or whatever reads them. Those whose
  // inputs the sums moved stepped at every block since: they leave the set, which stays so
  // (without taking the others' blocks at every slice) until the sums but the dynamic rows'
  // stand. The light paths owe all five.
  if (steady != m_steadyMask) {
    m_steadyMask = steady | narrowedSteady;
    m_lightKept = false;
  }
  m_steadyOwed = owed;
  nBlocks = n;
  // The blocks the loop stepped: every one but a carried block.
  const std::size_t stepped = n + base - 1;
  // A read envelope's blocks made its output: it has none to settle. An unread one's output is
  // read only when rows bind, which settles it first (settleSources): its blocks wait until
  // then, or until something else reads or moves it. A held one stays as it is: no row moves
  // its gain, and a bind clears the flag.
  oweEnvelopes(stepped);
  return done;
}

void Voice::payModulators() noexcept {
  const std::uint32_t owed = m_steadyOwed;
  if (owed == 0) return;
  m_steadyOwed = 0;
  // Only the steady ones are owed: the others stepped at every block.
  const std::uint32_t steady = m_steadyMask;
  for (std::size_t k = 0; k < 2; ++k)
    if (steady >> k & 1) m_lfo[k].advanceSteady(owed);
  for (std::size_t k = 0; k < 3; ++k)
    if (steady >> (2 + k) & 1) m_seq[k].advanceSteady(owed);
}

void Voice::settleSources() noexcept {
  payEnvelopes();
  for (VoiceEnvelope& e : m_life.env) e.settle();
}

void Voice::rereadMatrix(const Plugin& plugin, const void* record, std::uint64_t key) noexcept {
  m_matrix.refresh(*this);
  // Rows read through the voice's own engine: only then are they what this channel holds.
  const bool keep = m_readsChannelOnly && m_plugin == &plugin;
  m_readRecord = keep ? record : nullptr;
  m_readKey = key;
}

void Voice::detuneSpread(const SoundParameters& sp, const UnisonSpread& spread, std::size_t u,
                         std::size_t nBlocks) noexcept {
  const std::size_t n = m_unisonCount;
  const float* blocks = m_blocks.data() + m_base;
  const float* spreadMod = blocks + 20 * m_blockStride;
  float* pitchU = m_blocks.data() + unisonPitch * m_blockStride + m_base;
  if (spread.cyclic) {
    // Cyclic spread rotates the detune, one turn in 2^(spread / 1200) seconds, each block at
    // the turn it starts at.
    const double at = -0.75 + double(u) / double(n - 1);
    for (std::size_t b = 0; b < nBlocks; ++b) {
      const float cents = float(sp.unisonSpread) + spreadMod[b];
      const double period = std::floor(std::exp2(double(cents) / 1200.0) * spread.sampleRate);
      const double phase = period >= 1 ? double(m_firstBlockStart + std::int64_t(b * controlBlock)) / period : 0.0;
      pitchU[b] = blocks[b] + cents * unisonCycle(phase + at);
    }
  } else {
    for (std::size_t b = 0; b < nBlocks; ++b)
      pitchU[b] = blocks[b] + unisonDetune(u, n, float(sp.unisonSpread) + spreadMod[b]);
  }
}

} // namespace OMEngine
