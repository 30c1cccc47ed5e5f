/*
 * Runs staged envelopes in steps of n samples: position goes from 0 to 1 through a stage, and the
 * value, scaled by base plus ampMod, moves from startLevel towards the stage's level. load() turns
 * times into per-sample increments, trigger() enters stage 1 and release() jumps to the release
 * stage. An output may be left due, so these three call settle() before changing what it rests on.
 */
#include <omengine/voiceenvelope.h>

#include <cmath>

namespace OMEngine {

float fastExp2(float x) noexcept {
  const float k = std::floor(x);
  const float f = x - k;
  // The two coefficients add up to 1, so the curve reaches 2 at f = 1 and adjoining octaves join.
  // For x = -1.5, k is -2 and f is 0.5: about 1.415 × 0.25 = 0.354.
  return ((f * 0.33977f + 0.66023f) * f + 1.0f) * std::ldexp(1.0f, int(k));
}

float stageIncrement(float ms, double sampleRate) noexcept {
  // 10 ms make about 441 samples at 44.1 kHz, so at 48 kHz the increment is 1/480. A time of 0
  // counts as one 44.1 kHz sample.
  const float samples = ms * 44.100002f;
  return float((samples != 0 ? 1.0 / double(samples) : 1.0) * (44100.0 / sampleRate));
}

namespace detail {

template <std::size_t N>
void StagedEnvelope<N>::setUp() noexcept {
  rateFactor = fastExp2(4 * stageMod(stage));
  span = level[std::size_t(stage)] - startLevel;
  // Stages count from 1, increments from 0. A frozen release gets step 0 and so never ends by
  // itself.
  setStep(stage == releaseStage && frozenRelease() ? 0.0 : double(increment[std::size_t(stage - 1)]) * rateFactor);
}

template <std::size_t N>
float StagedEnvelope<N>::advanceEdge(std::size_t n) noexcept {
  due = false;  // every way out makes the output
  if (!running()) return output = (base + ampMod) * startLevel;
  position += double(n) * step;
  output = value() * (base + ampMod);
  if (position >= 1) {
    // The overshoot is dropped: the next stage starts on the next block.
    startLevel = level[std::size_t(stage)];
    position = 0;
    if (stage == releaseStage - 1 && !passSustain) {
      // The sustain holds here: the stage stays running, but its position stands until release(),
      // load() or trigger().
      setStep(0);
      span = 0;
    } else if (stage == releaseStage) {
      stage = idle;
      base = 1;
      timeMod = ampMod = 0;
      output = 0;
      setStep(0);
      span = 0;
    } else {
      ++stage;
      setUp();
    }
  }
  return output;
}

template <std::size_t N>
void StagedEnvelope<N>::advanceUnreadRunning(std::size_t n) noexcept {
  const double next = position + double(n) * step;
  if (!(next >= 1)) {
    position = next;
    // Kept now, as base or ampMod may change before the output is made.
    dueGain = base + ampMod;
    due = true;
    return;
  }
  // A stage ends here: advance makes the output as it always does.
  due = false;
  advance(n);
}

template <std::size_t N>
void StagedEnvelope<N>::reset() noexcept {
  held = false;
  standing = false;
  due = false;
  stage = idle;
  base = 1;
  timeMod = ampMod = output = 0;
  startLevel = span = 0;
  position = 0;
  setStep(0);
  rateFactor = 1;
  passSustain = false;
}

template <std::size_t N>
void StagedEnvelope<N>::load(float amp, const float* levels, const float* times, const float* curves,
                             double sampleRate) noexcept {
  held = false;
  standing = false;
  settle();
  for (std::size_t i = 0; i <= N; ++i) level[i] = levels[i];
  for (std::size_t i = 0; i < N; ++i) {
    increment[i] = stageIncrement(times[i], sampleRate);
    shape[i + 1] = curves[i];
    linear[i + 1] = curves[i] >= 0 ? 1 - curves[i] : curves[i] + 1;
  }
  base = amp;
  if (running()) {
    // From where the stage stands: a held sustain moves to a new sustain level and holds again.
    setUp();
  } else {
    span = 0;
    setStep(0);
    position = 0;
  }
}

template <std::size_t N>
void StagedEnvelope<N>::trigger(bool retrigger) noexcept {
  held = false;
  standing = false;
  settle();
  // Without a retrigger, a running envelope goes on from its current value, an idle one from its
  // last level.
  startLevel = retrigger ? level[0] : running() ? value() : level[N];
  position = 0;
  stage = 1;
  setUp();
  // Stages shorter than a sample pass at once.
  while (running() && step >= 1) advance(1);
  output = value() * (base + ampMod);
}

template <std::size_t N>
void StagedEnvelope<N>::release() noexcept {
  held = false;
  standing = false;
  settle();
  // Taken before position and stage change, so the release starts where the envelope stands.
  startLevel = value();
  position = 0;
  stage = releaseStage;
  setUp();
}

// The member bodies are in this source file, so another stage count needs its own line here.
template class StagedEnvelope<3>;
template class StagedEnvelope<4>;

} // namespace detail

void VoiceAmpEnvelope::load(const SoundParameters::Aeg& aeg, double sampleRate) noexcept {
  StagedEnvelope::load(aeg.amp, aeg.level.data(), aeg.time.data(), aeg.curve.data(), sampleRate);
}

void VoiceAmpEnvelope::trigger(bool retrigger) noexcept {
  // A hold mode left from an earlier note would make release() do nothing.
  setHoldMode(Normal);
  StagedEnvelope::trigger(retrigger);
}

void VoiceAmpEnvelope::release() noexcept {
  if (hold == Normal && running()) StagedEnvelope::release();
}

void VoiceEnvelope::load(const detail::EnvParams& env, double sampleRate) noexcept {
  StagedEnvelope::load(env.amp, env.level.data(), env.time.data(), env.curve.data(), sampleRate);
}

void VoiceEnvelope::trigger(bool retrigger) noexcept {
  passSustain = false;
  StagedEnvelope::trigger(retrigger);
}

void VoiceEnvelope::release() noexcept {
  // With passSustain set, the envelope enters its release stage unaided, so this call is ignored.
  if (!passSustain && running()) StagedEnvelope::release();
}

} // namespace OMEngine
