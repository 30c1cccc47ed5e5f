/*
 * Computes one modulation value per block from 256-entry tables, for an LFO and a step sequencer
 * that share interpolation, fade and phase arithmetic. The value belongs to the block's start; the
 * phase moves on afterwards. While the output is unread, only its inputs are kept, in pending or,
 * once the fade-in is over, in a run, and settle turns them into output later. VoiceLfo also
 * publishes its value under a version counter, so a reader can detect an overlapping change.
 */
#include <omengine/voicelfo.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

namespace OMEngine {

namespace {

using LFO = KVPlug::Modulation::LFO;

template <typename Table>
float valueAt(std::uint32_t phase, const Table& t, float scale) noexcept {
  // The top 8 bits pick the entry, the low 24 the fraction towards the next one, and 255 wraps to
  // 0. Phase 0x40800000 gives i = 64 and f = 0.5, the mean of entries 64 and 65.
  const std::uint32_t i = phase >> 24;
  const float f = float(phase & 0xFFFFFFu) * (1.0f / 16777216.0f);
  return ((1 - f) * float(t[i]) + f * float(t[(i + 1) & 0xFF])) * scale;
}

float outputOf(float value, float base, float ampMod, float fade) noexcept { return value * (base + ampMod) * fade * fade; }

std::uint32_t rateStep(float rateMod, double scale) noexcept {
  // No modulation adds nothing (0 × a finite scale is 0; × any other is not finite).
  if (rateMod == 0) return 0;
  const double extra = std::trunc(double(rateMod) * scale);
  // 9e18 lies below 2^63, which keeps the int64 cast defined; NaN, infinities and larger values
  // add nothing. A negative step wraps modulo 2^32: -1 becomes 0xFFFFFFFF, which moves the phase
  // back by one.
  return std::isfinite(extra) && std::fabs(extra) < 9e18 ? std::uint32_t(std::uint64_t(std::int64_t(extra))) : 0u;
}

void step(LFO::State& s, float rateMod, std::size_t n) noexcept {
  const std::uint32_t add = rateStep(rateMod, s.phase.scale);
  s.phase.phase += std::uint32_t(n) * (s.phase.increment + add);
  // A fadeStep of 0 means the fade-in is over, which advanceBlock requires before it starts a run.
  // With 0.001 and blocks of 256, the level goes 0.256, 0.512, 0.768, then is clamped to 1.
  if (s.fadeStep > 0) {
    s.fadeLevel += float(n) * s.fadeStep;
    if (s.fadeLevel >= 1) {
      s.fadeLevel = 1;
      s.fadeStep = 0;
    }
  }
}

const std::array<float, 256>& tableOf(LFO::Type type) noexcept {
  // Noise has no wave table; the parameters never offer it to an LFO.
  return LFO::waveTable(type < LFO::Type::Noise ? type : LFO::Type::Sinus);
}

} // namespace

LFO::Sync syncPair(Sync mode, const LFO::State* other) noexcept {
  switch (mode) {
  case Sync::None: return {nullptr, true};
  case Sync::Group:
  case Sync::Voice: return other ? LFO::Sync{other, true} : LFO::Sync{nullptr, false};
  default: return {nullptr, false};
  }
}

void VoiceLfo::load(const detail::LfoParams& p, const LFO::Timing& t) noexcept {
  // Has to come first: endRun computes the last shown value with the old base and table.
  endRun();
  base = p.depth;
  LFO::setRate(state, t, p, 1.0f);
  table = &tableOf(p.type);
  output = outputOf(valueAt(state.phase.phase, *table, 1.0f), base, ampMod, state.fadeLevel);
  show(output);
  pending.due = false;
}

void VoiceLfo::trigger(const detail::LfoParams& p, const LFO::Timing& t, const LFO::State* other) noexcept {
  endRun();
  // A table set by load is kept. advanceBlock dereferences table unchecked, so load or trigger
  // must have run before it.
  if (!table) table = &tableOf(p.type);
  LFO::start(state, t, p, syncPair(p.sync, other));
  output = outputOf(valueAt(state.phase.phase, *table, 1.0f), base, ampMod, state.fadeLevel);
  show(output);
  pending.due = false;
}

float VoiceLfo::advanceBlock(std::size_t n) noexcept {
  if (run.on) endRun();
  if (!unread) {
    output = outputOf(valueAt(state.phase.phase, *table, 1.0f), base, ampMod, state.fadeLevel);
    show(output);
    step(state, rateMod, n);
    return output;
  }
  if (state.fadeStep == 0) {
    startRun(n);
    return output;
  }
  pending = {state.phase.phase, ampMod, state.fadeLevel, true};
  // Shown even when nothing reads it: the editor's activity light follows every LFO.
  show(outputOf(valueAt(state.phase.phase, *table, 1.0f), base, ampMod, state.fadeLevel));
  step(state, rateMod, n);
  return output;
}

void VoiceLfo::startRun(std::size_t n) noexcept {
  // The step a block of n makes with the fade-in over (see step).
  run = {std::uint32_t(n) * (state.phase.increment + rateStep(rateMod, state.phase.scale)),
         std::bit_cast<std::uint32_t>(rateMod), std::uint32_t(n), true};
  ++m_runChanges;
  const std::uint32_t v = m_version;
  // The version is odd while the shown fields change and even afterwards, for example 4, 5, 6.
  m_version = v + 1;
  std::atomic_thread_fence(std::memory_order_release);
  // Packed before the phase moves: m_tick holds the block's start while state.phase ends up one
  // delta ahead.
  m_tick = std::uint64_t(state.phase.phase) << 32 | std::bit_cast<std::uint32_t>(ampMod);
  m_shownBase = base;
  m_shownFade = state.fadeLevel;
  m_shownTable = table;
  m_steady = true;
  std::atomic_thread_fence(std::memory_order_release);
  m_version = v + 2;
  state.phase.phase += run.delta;
}

void VoiceLfo::endRun() noexcept {
  if (!run.on) return;
  run.on = false;
  ++m_runChanges;
  const std::uint64_t tick = m_tick;
  pending = {std::uint32_t(tick >> 32), std::bit_cast<float>(std::uint32_t(tick)), state.fadeLevel, true};
  const std::uint32_t v = m_version;
  m_version = v + 1;
  std::atomic_thread_fence(std::memory_order_release);
  show(outputOf(valueAt(pending.phase, *table, 1.0f), base, pending.ampMod, pending.fade));
  m_steady = false;
  std::atomic_thread_fence(std::memory_order_release);
  m_version = v + 2;
}

void VoiceLfo::settle() noexcept {
  endRun();
  if (pending.due) output = outputOf(valueAt(pending.phase, *table, 1.0f), base, pending.ampMod, pending.fade);
  pending.due = false;
}

bool VoiceLfo::readShown(float& out) const noexcept {
  const std::uint32_t v = m_version;
  std::atomic_thread_fence(std::memory_order_acquire);
  const bool steady = m_steady;
  const float shown = m_shown;
  const std::uint64_t tick = m_tick;
  const float b = m_shownBase, fade = m_shownFade;
  const std::array<float, 256>* t = m_shownTable;
  std::atomic_thread_fence(std::memory_order_acquire);
  // Odd means the read began during a write, a changed version that a write overlapped it; out is
  // left untouched.
  if (v % 2 != 0 || m_version != v) return false;
  out = steady ? outputOf(valueAt(std::uint32_t(tick >> 32), *t, 1.0f), b, std::bit_cast<float>(std::uint32_t(tick)), fade)
               : shown;
  return true;
}

float VoiceLfo::shownOutput() const noexcept {
  float out;
  if (readShown(out)) [[likely]] return out;
  return shownOutputAgain();
}

float VoiceLfo::shownOutputAgain() const noexcept {
  // A change overlapping the read is read again; changes come at most once a block, so a
  // reader is rarely caught twice.
  for (int attempt = 1; attempt < 64; ++attempt) {
    float out;
    if (readShown(out)) return out;
  }
  // Read without the version check; startRun does not update m_shown, so this value can predate
  // the current run.
  return m_shown;
}

void VoiceSequencer::load(const detail::SeqParams& p, const LFO::Timing& t) noexcept { load(p, p.steps, t); }

void VoiceSequencer::load(const detail::SeqParams& p, const KVPlug::Modulation::Curve::Sequence& steps,
                          const LFO::Timing& t) noexcept {
  // A deferred block needs the old table and base, so it is finished before either is replaced.
  settle();  // the output stays the last advance's, of the old steps
  LFO::startSequence(seq, t, p, steps, p.stepInterpolation == KVPlug::Modulation::Seq::StepInterpolation::Smooth,
                     p.syncMode == KVPlug::Modulation::Seq::SyncMode::Step);
  base = p.depth;
}

void VoiceSequencer::trigger(const detail::SeqParams& p, const LFO::Timing& t, const LFO::State* other) noexcept {
  // The run is dropped without endRun, because the pending block that would save is discarded
  // below anyway.
  run.on = false;
  ++m_runChanges;
  LFO::start(seq.state, t, p, syncPair(p.sync, other));
  output = outputOf(valueAt(seq.state.phase.phase, seq.table, 0.007874016f), base, ampMod, seq.state.fadeLevel);
  pending.due = false;
  shownPhase = seq.state.phase.phase;
}

float VoiceSequencer::advanceBlock(std::size_t n) noexcept {
  if (run.on) endRun();
  if (unread) {
    if (seq.state.fadeStep == 0) {
      // Steady from here: the next blocks only add the step (see advance).
      run = {std::uint32_t(n) * (seq.state.phase.increment + rateStep(rateMod, seq.state.phase.scale)),
             std::bit_cast<std::uint32_t>(rateMod), std::uint32_t(n), true};
      ++m_runChanges;
      // The block's start phase can be recovered from delta later, but its ampMod cannot.
      m_runAmp = ampMod;
      seq.state.phase.phase += run.delta;
      shownPhase = seq.state.phase.phase;
      return output;
    }
    pending = {seq.state.phase.phase, ampMod, seq.state.fadeLevel, true};
    step(seq.state, rateMod, n);
    shownPhase = seq.state.phase.phase;
    return output;
  }
  output = outputOf(valueAt(seq.state.phase.phase, seq.table, 0.007874016f), base, ampMod, seq.state.fadeLevel);
  step(seq.state, rateMod, n);
  shownPhase = seq.state.phase.phase;
  return output;
}

void VoiceSequencer::endRun() noexcept {
  if (!run.on) return;
  run.on = false;
  ++m_runChanges;
  // The phase already includes the last block's delta, so one subtraction gives that block's
  // start. From 1000 with delta 100, three blocks leave 1300 and pending gets 1200; unsigned
  // wrapping keeps this right across zero.
  pending = {seq.state.phase.phase - run.delta, m_runAmp, seq.state.fadeLevel, true};
}

void VoiceSequencer::settle() noexcept {
  endRun();
  if (pending.due) output = outputOf(valueAt(pending.phase, seq.table, 0.007874016f), base, pending.ampMod, pending.fade);
  pending.due = false;
}

} // namespace OMEngine
