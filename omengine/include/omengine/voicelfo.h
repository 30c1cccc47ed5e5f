// A voice's LFOs and step sequencers: loaded from the sound, started with their sync mode at
// note start, advanced once per control block. The caller picks the voice a Group or Voice sync
// follows and hands in its state.
#pragma once

#include <omengine/soundparams.h>

#include <kvlib/core/relaxed.h>
#include <kvplug/modulation/lfo.h>

#include <array>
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
} // namespace detail

struct VoiceLfo {
  using LFO = KVPlug::Modulation::LFO;

  // Base amplitude, rate and wave table; the output at the current phase.
  void load(const detail::LfoParams& p, const LFO::Timing& t) noexcept;
  void trigger(const detail::LfoParams& p, const LFO::Timing& t, const LFO::State* other) noexcept;
  float advance(std::size_t n) noexcept;
  // Unread, advance steps the phase alone and keeps what the output would be made of; settle
  // makes it, as an advance would have.
  void settle() noexcept;

  LFO::State state;
  float rateMod = 0;  // Hz added to the rate
  float ampMod = 0;
  float output = 0;
  float base = 1;
  const std::array<float, 256>* table = nullptr;
  bool unread = false;
  detail::PendingOutput pending;
  // The output of the last start or block, read or not, as the renderer publishes it for the
  // editor's activity light (read at idle without a lock).
  KVLib::Relaxed<float> shownOutput;
};

struct VoiceSequencer {
  using LFO = KVPlug::Modulation::LFO;

  // Rate, run table and base amplitude.
  void load(const detail::SeqParams& p, const LFO::Timing& t) noexcept;
  // Timing from one sound, steps from another: a voice's copy of a sound has no steps.
  void load(const detail::SeqParams& p, const KVPlug::Modulation::Curve::Sequence& steps, const LFO::Timing& t) noexcept;
  void trigger(const detail::SeqParams& p, const LFO::Timing& t, const LFO::State* other) noexcept;
  float advance(std::size_t n) noexcept;
  void settle() noexcept;

  // Where the sequencer stands, as a fraction 0..1 of its steps: the editor's step view reads it
  // at idle without a lock while the voice renders.
  float shownPosition() const noexcept { return LFO::position(shownPhase); }

  LFO::SeqState seq;
  float rateMod = 0;
  float ampMod = 0;
  float output = 0;
  float base = 1;
  bool unread = false;
  detail::PendingOutput pending;
  // The phase after the last start or block, as the renderer publishes it.
  KVLib::Relaxed<std::uint32_t> shownPhase;
};

} // namespace OMEngine
