/*
 * Takes a voice from note-off through release, fade and stop. A note-off is recorded in the flags
 * and releases the envelopes unless a pedal holds the note; lifting a pedal runs the recorded
 * note-off again. A choke releases the envelopes and starts a fade counted in frames, while a stop
 * resets envelopes and counters at once.
 */
#include <omengine/voicelife.h>

#include <cmath>

namespace OMEngine {

std::int32_t defaultFadeLength(double sampleRate) noexcept { return std::int32_t(90.0 * (sampleRate / 44100.0)); }

std::int32_t chokeFadeLength(std::int32_t ms, double sampleRate) noexcept {
  const std::int32_t m = ms < 0 ? 0 : ms > 100000 ? 100000 : ms;
  // Truncated to whole frames: 1 ms at 44100 Hz is 44.1, so 44.
  return std::int32_t(std::trunc(double(m) * 0.001 * sampleRate));
}

bool VoiceLife::noteOff(std::uint8_t sustainController) noexcept {
  if (ended()) return false;
  flags |= NoteOff;
  if (has(Sostenuto)) return true;
  if (sustainController < 64) enterRelease();
  else flags |= Sustain;
  return true;
}

void VoiceLife::enterRelease() noexcept {
  if (ended()) return;
  flags |= NoteOff;
  aeg.release();
  for (auto& e : env) e.release();
  heldEnvs = 0;
}

void VoiceLife::setSustain(bool held, std::uint8_t sustainController) noexcept {
  if (held) flags |= Sustain;
  else flags &= std::uint8_t(~Sustain);
  // Running the note-off again rechecks sostenuto, which may still hold the note.
  if (!held && has(NoteOff) && fadeOut == 0) noteOff(sustainController);
}

void VoiceLife::setSostenuto(bool held, std::uint8_t sustainController) noexcept {
  if (held) flags |= Sostenuto;
  else flags &= std::uint8_t(~Sostenuto);
  if (!held && has(NoteOff) && fadeOut == 0) noteOff(sustainController);
}

void VoiceLife::choke(std::int32_t fadeMs, double sampleRate) noexcept {
  if (!running()) return stop();
  if (fadeMs == 0) return stop();
  if (fadeOut > 0) return;
  enterRelease();
  startFade(sampleRate, chokeFadeLength(fadeMs, sampleRate));
}

void VoiceLife::startFade(double sampleRate, std::optional<std::int32_t> length) noexcept {
  if (fadeOut == 0) {
    const std::int32_t n = length ? *length : defaultFadeLength(sampleRate);
    // At least one frame, since zero means no fade and would divide by zero below; a negative
    // choke time ends up here as 1.
    fadeOut = n > 0 ? n : 1;
    fadeRecip = 1.0f / float(fadeOut);
  }
  // Set even when a fade is already running, whose length stays as it was.
  flags |= FadePending;
}

void VoiceLife::stop() noexcept {
  aeg.reset();
  for (auto& e : env) e.reset();
  heldEnvs = 0;
  startDelay = 0;
  fadeOut = fadeIn = 0;
  flags &= std::uint8_t(~Continued);
}

} // namespace OMEngine
