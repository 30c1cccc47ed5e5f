// A voice's LFOs and step sequencers: loaded from the sound, started with their sync mode at
// note start, advanced once per control block. The caller picks the voice a Group or Voice sync
// follows and hands in its state.
#pragma once

#include <omengine/soundparams.h>

#include <kvlib/core/relaxed.h>
#include <kvplug/modulation/lfo.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace OMEngine {

// The phase pair a start uses: "None" aligns to the song or the common clock, "Key" starts at
// the start position, "Group" and "Voice" take `other`'s phase, or start as "Key" without one.
KVPlug::Modulation::LFO::Sync syncPair(Sync mode, const KVPlug::Modulation::LFO::State* other) noexcept;

namespace detail {
// What the output of an unread modulator's last advance would have been made of.
struct PendingOutput {
  std::uint32_t phase = 0;
  float ampMod = 0;
  float fade = 0;
  bool due = false;
};

// An unread modulator whose phase moves by the same step every block (fade-in over, the same
// rate modulation and block length): each block only adds the step.
struct SteadyRun {
  std::uint32_t delta = 0;     // the phase step of a block
  std::uint32_t rateBits = 0;  // the rate modulation it was worked out at, bit for bit
  std::uint32_t length = 0;    // the block length
  bool on = false;

  bool holds(std::size_t n, float rateMod) const noexcept {
    // The rate's bits and the length side by side: one test of both.
    const std::uint64_t have = std::uint64_t(length) << 32 | rateBits;
    return on && have == (std::uint64_t(n) << 32 | std::bit_cast<std::uint32_t>(rateMod));
  }
};
} // namespace detail

// Aligned to a cache line, so that its first one holds what a block touches.
struct alignas(64) VoiceLfo {
  using LFO = KVPlug::Modulation::LFO;

  // Base amplitude, rate and wave table; the output at the current phase.
  void load(const detail::LfoParams& p, const LFO::Timing& t) noexcept;
  void trigger(const detail::LfoParams& p, const LFO::Timing& t, const LFO::State* other) noexcept;
  float advance(std::size_t n) noexcept {
    if (!unread || !run.holds(n, rateMod)) return advanceBlock(n);
    // Unread and steady: the phase and the amplitude modulation go out as they are; the editor
    // makes the output from them (shownOutput).
    const std::uint32_t before = state.phase.phase;
    state.phase.phase = before + run.delta;
    m_tick.store(std::uint64_t(before) << 32 | std::bit_cast<std::uint32_t>(ampMod));
    return output;
  }
  // Whether advance(n) takes that path.
  bool steady(std::size_t n) const noexcept { return unread && run.holds(n, rateMod); }
  // Counts the starts and ends of steady runs: while it and the inputs stand, so does steady(n).
  std::uint32_t runChanges() const noexcept { return m_runChanges; }
  // That many such advances at once, for a caller that moves neither modulation in between.
  void advanceSteady(std::uint32_t blocks) noexcept {
    if (blocks == 0) return;
    const std::uint32_t before = state.phase.phase + (blocks - 1) * run.delta;
    state.phase.phase = before + run.delta;
    m_tick.store(std::uint64_t(before) << 32 | std::bit_cast<std::uint32_t>(ampMod));
  }
  // Unread, advance steps the phase alone and keeps what the output would be made of; settle
  // makes it, as an advance would have.
  void settle() noexcept;

  // The output of the last start or block, read or not, for the editor's activity light: any
  // thread, without a lock, while the voice renders.
  float shownOutput() const noexcept;

  // What a steady block and the voice's test of its runs touch comes first, the phase up to
  // the end of the first cache line: a slice of an unread LFO then misses one line, not three.
  detail::SteadyRun run;
  float rateMod = 0;  // Hz added to the rate
  float ampMod = 0;

private:
  KVLib::Relaxed<std::uint64_t> m_tick;  // the phase before the block's step, the amplitude modulation
  std::uint32_t m_runChanges = 0;

public:
  bool unread = false;
  LFO::State state;

private:
  // What the editor reads besides m_tick, in the second line: the output itself, or in a
  // steady run the values it is made of. Runs start and end inside a sequence count (odd while
  // a change is under way).
  KVLib::Relaxed<std::uint32_t> m_version;
  KVLib::Relaxed<bool> m_steady;
  KVLib::Relaxed<float> m_shown;
  KVLib::Relaxed<float> m_shownBase, m_shownFade;
  KVLib::Relaxed<const std::array<float, 256>*> m_shownTable;

public:
  float output = 0;
  float base = 1;
  const std::array<float, 256>* table = nullptr;
  detail::PendingOutput pending;

private:
  float advanceBlock(std::size_t n) noexcept;
  void startRun(std::size_t n) noexcept;
  void endRun() noexcept;
  void show(float v) noexcept { m_shown.store(v); }
  // One read of what the editor is shown; false when a change overlapped it. The reads after a
  // first that failed are kept out of line: the first nearly always succeeds.
  [[gnu::always_inline]] inline bool readShown(float& out) const noexcept;
  [[gnu::noinline, gnu::cold]] float shownOutputAgain() const noexcept;
};

struct alignas(64) VoiceSequencer {
  using LFO = KVPlug::Modulation::LFO;

  // Rate, run table and base amplitude.
  void load(const detail::SeqParams& p, const LFO::Timing& t) noexcept;
  // Timing from one sound, steps from another: a voice's copy of a sound has no steps.
  void load(const detail::SeqParams& p, const KVPlug::Modulation::Curve::Sequence& steps, const LFO::Timing& t) noexcept;
  void trigger(const detail::SeqParams& p, const LFO::Timing& t, const LFO::State* other) noexcept;
  float advance(std::size_t n) noexcept {
    if (!unread || !run.holds(n, rateMod)) return advanceBlock(n);
    m_runAmp = ampMod;
    seq.state.phase.phase += run.delta;
    shownPhase = seq.state.phase.phase;
    return output;
  }
  bool steady(std::size_t n) const noexcept { return unread && run.holds(n, rateMod); }
  std::uint32_t runChanges() const noexcept { return m_runChanges; }
  void advanceSteady(std::uint32_t blocks) noexcept {
    if (blocks == 0) return;
    m_runAmp = ampMod;
    seq.state.phase.phase += blocks * run.delta;
    shownPhase = seq.state.phase.phase;
  }
  void settle() noexcept;

  // Where the sequencer stands, as a fraction 0..1 of its steps: the editor's step view reads it
  // at idle without a lock while the voice renders.
  float shownPosition() const noexcept { return LFO::position(shownPhase); }

  // As in VoiceLfo: a steady block's fields first, the phase within the first cache line, the
  // steps after it.
  detail::SteadyRun run;
  float rateMod = 0;
  float ampMod = 0;

private:
  float m_runAmp = 0;  // the amplitude modulation at the run's last block
  std::uint32_t m_runChanges = 0;

public:
  // The phase after the last start or block, as the renderer publishes it.
  KVLib::Relaxed<std::uint32_t> shownPhase;
  bool unread = false;
  LFO::SeqState seq;
  float output = 0;
  float base = 1;
  detail::PendingOutput pending;

private:
  float advanceBlock(std::size_t n) noexcept;
  void endRun() noexcept;
};

} // namespace OMEngine
