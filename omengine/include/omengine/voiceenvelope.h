// A voice's envelopes: the amplitude envelope (attack, decay 1, decay 2 into sustain, release)
// and the two modulation envelopes (two stages into sustain, release). Stage changes happen on
// block boundaries: the voice advances them once per control block. Nothing here allocates.
#pragma once

#include <omengine/soundparams.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace OMEngine {

// 2^x to about 0.3 %: the whole part exactly, the fraction by a quadratic.
float fastExp2(float x) noexcept;
// Stage shape a in -1..1 at x in 0..1: 0 linear, positive slow starts, negative fast starts;
// y(0) = 0 and y(1) = 1 for every a.
// `linear` is the shape's term in x, 1 - a or a + 1 by its sign: kept with the stage, a block
// that steps it takes it as it was made.
inline float stageShape(float a, float linear, float x) noexcept {
  if (a >= 0) return a * x * x * x * x + linear * x;
  const float r = 1 - x;
  return linear * x - (1 - r * r * r * r) * a;
}
inline float stageShape(float a, float x) noexcept { return stageShape(a, a >= 0 ? 1 - a : a + 1, x); }
// Position increment per sample of a stage lasting `ms`; 0 ms completes within one sample at
// 44100 Hz.
float stageIncrement(float ms, double sampleRate) noexcept;

namespace detail {

// x > 0 ? x : 0 (+0 for -0 and a NaN) as one maximum, which keeps its second operand unless
// the first is above it: GCC keeps the conditional form as a branch.
inline double aboveZero(const double x) noexcept {
#if defined(__SSE2__)
  double r = x;
  asm("maxsd %1, %0" : "+x"(r) : "x"(0.0));
  return r;
#else
  return x > 0 ? x : 0.0;
#endif
}

// N stages; stage N - 1 ends in sustain, stage N is the release.
template <std::size_t N>
class StagedEnvelope {
public:
  static constexpr std::int32_t idle = -1;
  static constexpr std::int32_t releaseStage = std::int32_t(N);
  // The voice's control block, whose step blockStep holds.
  static constexpr std::size_t blockFrames = 32;

  bool running() const noexcept { return stage >= 1; }
  // The value at the current position, before the amplitude.
  float value() const noexcept {
    if (!running()) return startLevel;
    const double x = position < 0 ? 0 : position > 1 ? 1 : position;
    return shaped(float(x)) * span + startLevel;
  }
  // One block of n samples; the output. Inside a stage it is worked out here, where the
  // voice's block loop can keep it in registers.
  float advance(std::size_t n) noexcept {
    if (running()) {
      const double next = position + stepOver(n);
      // Inside the stage: the common block, kept in line with the caller's loop.
      if (!(next >= 1)) [[likely]] {
        due = false;
        position = next;
        // value() at a running stage's position below 1: only its lower clamp can act. (As a
        // maximum: a position of -0 makes the shape's +0 all the same.)
        return output = (shaped(float(aboveZero(next))) * span + startLevel) * (base + ampMod);
      }
    }
    return advanceEdge(n);
  }
  // Whether advance(n) would leave every field as it is: idle, or inside a stage that does not
  // move (a held sustain), the output already the one it would make.
  bool stands(std::size_t n) const noexcept {
    if (due) return false;
    const auto made = [this](float x) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(output); };
    if (!running()) return made((base + ampMod) * startLevel);
    const double next = position + stepOver(n);
    if (next >= 1 || std::bit_cast<std::uint64_t>(next) != std::bit_cast<std::uint64_t>(position)) return false;
    return made((shaped(float(next > 0 ? next : 0.0)) * span + startLevel) * (base + ampMod));
  }
  // As advance, for a block whose output nobody reads: the position moves and a stage ends as
  // in advance, but within a stage the output is left for settle to make, from the amplitude
  // this block had. Every other call settles first.
  void advanceUnread(std::size_t n) noexcept {
    held = false;
    if (running()) return advanceUnreadRunning(n);
    // Idle: the output advance makes.
    due = false;
    output = (base + ampMod) * startLevel;
  }
  // How many of `blocks` blocks of n frames a running stage takes from position p before one
  // would reach its end, p moved past them.
  std::size_t blocksInside(std::size_t n, std::size_t blocks, double& p) const noexcept {
    const double d = stepOver(n);
    // A stage that does not move (a held sustain): after the first block, p + d is p.
    if (d == 0) {
      if (blocks == 0 || p + d >= 1) return 0;
      p = p + d;
      return blocks;
    }
    std::size_t k = 0;
    // Rising, no block's position is above the next one's: eight blocks stay inside where the
    // eighth does, its sum made as one by one.
    if (d > 0)
      while (blocks - k >= 8) {
        const double p8 = p + d + d + d + d + d + d + d + d;
        if (p8 >= 1) break;
        p = p8;
        k += 8;
      }
    while (k < blocks && !(p + d >= 1)) {
      p = p + d;
      ++k;
    }
    return k;
  }
  // That many advanceUnread calls, for a caller that moves neither modulation in between.
  void advanceUnreadBlocks(std::size_t n, std::size_t blocks) noexcept {
    held = false;
    while (blocks > 0) {
      // Idle stays idle: one call makes what every one would.
      if (!running()) return advanceUnread(n);
      // Inside a stage a block only moves the position (see advanceUnreadRunning).
      double p = position;
      const std::size_t k = blocksInside(n, blocks, p);
      if (k > 0) {
        position = p;
        dueGain = base + ampMod;
        due = true;
        blocks -= k;
        if (blocks == 0) return;
      }
      // A stage ends in this block.
      advanceUnread(n);
      --blocks;
    }
  }
  // advanceUnreadBlocks, then settle. Idle, or inside a stage that does not move (a held
  // sustain), a block changes nothing but the output, made from the gain alone: once a call
  // has made it, the next calls at the same gain leave everything as it is.
  void settleAfter(std::size_t n, std::size_t blocks) noexcept {
    const std::uint32_t gain = std::bit_cast<std::uint32_t>(base + ampMod);
    if (held && gain == heldGain) return;
    const bool holds = blocks > 0 && (!running() || (step == 0 && position < 1));
    advanceUnreadBlocks(n, blocks);
    settle();
    held = holds;
    heldGain = gain;
  }
  // settleAfter for an envelope whose output is read only after a settle (see
  // VoiceMatrix::Host::settleSources): the output stays due, to be made by whoever reads it.
  void stepAfter(std::size_t n, std::size_t blocks) noexcept {
    if (stepAfterCommon(n, blocks)) return;
    stepAfterRest(n, blocks);
  }
  // stepAfter without its common step: for the blocks of many slices at once, where that
  // would often walk up to a stage's end only to walk them again.
  void stepAfterRest(std::size_t n, std::size_t blocks) noexcept {
    const std::uint32_t gain = std::bit_cast<std::uint32_t>(base + ampMod);
    const bool holds = blocks > 0 && (!running() || (step == 0 && position < 1));
    advanceUnreadBlocks(n, blocks);
    held = holds;
    heldGain = gain;
  }
  // stepAfter's common calls, which call nothing: false, with nothing written, for the rest.
  bool stepAfterCommon(std::size_t n, std::size_t blocks) noexcept {
    const float gainValue = base + ampMod;
    const std::uint32_t gain = std::bit_cast<std::uint32_t>(gainValue);
    if (held && gain == heldGain) return true;
    // Most calls: blocks inside a stage that moves and outlasts them only move the position
    // (as advanceUnreadBlocks makes it, which the rest is left to).
    // step != 0 as a test of its bits but the sign's: no compare of doubles.
    if (blocks > 0 && running() && (std::bit_cast<std::uint64_t>(step) << 1) != 0) [[likely]] {
      double p = position;
      if (blocksInside(n, blocks, p) == blocks) [[likely]] {
        position = p;
        dueGain = gainValue;
        due = true;
        held = false;
        heldGain = gain;
        return true;
      }
    }
    return false;
  }
  // The output of the last block as advance would have made it.
  void settle() noexcept {
    if (!due) return;
    due = false;
    output = value() * dueGain;
  }
  void reset() noexcept;

  // In the order a slice reads them: settleAfter's test of a held envelope in the first 16
  // bytes, then what a block's advance reads, the stages' tables last. An envelope's slice then
  // touches one or two cache lines of it, not three.
  float ampMod = 0;   // added to the base amplitude
  float base = 1;
  // settleAfter's last call left the output every later one would make at the gain it had;
  // every call that moves the envelope ends it.
  std::uint32_t heldGain = 0;
  bool held = false;
  // An unread block left the output to settle, to be made with dueGain.
  bool due = false;
  // Sustain is passed through instead of held.
  bool passSustain = false;
  // The output is the one advance would make at every next block, which leaves every field
  // as it is (see stands): set by the voice's blocks that take no sums, ended by whatever
  // else moves the envelope or its gain.
  bool standing = false;
  std::int32_t stage = idle;
  float output = 0;
  float startLevel = 0;
  float span = 0;
  float timeMod = 0;  // scales the rates, 2^(4 m)
  float dueGain = 0;
  double position = 0;
  double step = 0;
  // double(blockFrames) * step, as every writer of step sets it: a block's step without its
  // product.
  double blockStep = 0;
  // Each stage's shape and its term in x (stageShape's `linear`), at the stage's number: slot 0
  // is idle's, unread.
  std::array<float, N + 1> shape{};
  std::array<float, N + 1> linear{};
  std::array<float, N + 1> level{};
  std::array<float, N> increment{};
  double rateFactor = 1;

  // The position's move over n frames, as double(n) * step.
  double stepOver(std::size_t n) const noexcept { return n == blockFrames ? blockStep : double(n) * step; }

protected:
  void setStep(const double s) noexcept {
    step = s;
    blockStep = double(blockFrames) * s;
  }
  // The running stage's shape at x.
  float shaped(float x) const noexcept {
    const std::size_t s = std::size_t(stage);
    return stageShape(shape[s], linear[s], x);
  }
  // advance when the envelope is idle or its stage ends in the block.
  float advanceEdge(std::size_t n) noexcept;
  void advanceUnreadRunning(std::size_t n) noexcept;
  void load(float amp, const float* levels, const float* times, const float* curves, double sampleRate) noexcept;
  void trigger(bool retrigger) noexcept;
  void release() noexcept;
  void setUp() noexcept;
  // The modulation that scales the rate of a stage.
  virtual float stageMod(std::int32_t s) const noexcept { (void)s; return timeMod; }
  // Whether the release runs at all (a held amplitude envelope stays at sustain).
  virtual bool frozenRelease() const noexcept { return false; }
  ~StagedEnvelope() = default;
};

extern template class StagedEnvelope<3>;
extern template class StagedEnvelope<4>;

} // namespace detail

// The amplitude envelope, source "AEG": its output is the voice's amplitude.
class VoiceAmpEnvelope final : public detail::StagedEnvelope<4> {
public:
  enum HoldMode : std::uint8_t { Normal = 0, Trigger = 1, Oneshot = 2 };

  // Levels, times (at the sample rate), shapes and base amplitude; a running stage is set up
  // again from where it stands.
  void load(const SoundParameters::Aeg& aeg, double sampleRate) noexcept;
  // From the start level (retrigger), else from the end level when idle or the current value.
  void trigger(bool retrigger) noexcept;
  // Only in hold mode Normal and while running.
  void release() noexcept;
  // Trigger runs through sustain into release; Oneshot holds the sustain level there.
  void setHoldMode(HoldMode m) noexcept {
    hold = m;
    passSustain = m != Normal;
  }
  HoldMode holdMode() const noexcept { return hold; }

  float attackMod = 0;  // scales the attack rate, 2^(4 m)

private:
  float stageMod(std::int32_t s) const noexcept override { return s == 1 ? attackMod : timeMod; }
  bool frozenRelease() const noexcept override { return hold == Oneshot; }
  HoldMode hold = Normal;
};

// ENV1 or ENV2, a modulation source only.
class VoiceEnvelope final : public detail::StagedEnvelope<3> {
public:
  void load(const detail::EnvParams& env, double sampleRate) noexcept;
  void trigger(bool retrigger) noexcept;
  // Unless sustain is passed through, and only while running.
  void release() noexcept;
};

} // namespace OMEngine
