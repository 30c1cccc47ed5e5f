// How a voice's note ends: note-off with the sustain and sostenuto pedals, the release of its
// envelopes, choking, the short fades before a restart or a choke, and the immediate stop. The
// voice holds one of these; returning a monophonic layer to a held key and telling the
// product are the voice's own steps around these.
#pragma once

#include <omengine/voiceenvelope.h>

#include <array>
#include <cstdint>
#include <optional>

namespace OMEngine {

// About 2 ms: 90 samples at 44100 Hz.
std::int32_t defaultFadeLength(double sampleRate) noexcept;
// A layer's choke fade-out in samples, its milliseconds limited to 0..100000.
std::int32_t chokeFadeLength(std::int32_t ms, double sampleRate) noexcept;

class VoiceLife {
public:
  // Delayed: set with every start delay above 0 and cleared by the slice that finds none left,
  // so that a slice tests the delay and a pending fade as one bit test of these.
  enum Flag : std::uint8_t { Sustain = 1, Sostenuto = 2, NoteOff = 4, Continued = 8, FadePending = 16, Delayed = 32 };

  bool running() const noexcept { return aeg.stage >= 1; }
  // Idle or already in release.
  bool ended() const noexcept { return std::uint32_t(aeg.stage) > 3; }

  // A note-off with no held key to return to: kept by sostenuto, held by the sustain pedal
  // (controller 64 at 64 or above), else released. False when it did not apply.
  bool noteOff(std::uint8_t sustainController) noexcept;
  // The envelopes into release now; a held amplitude envelope (Trigger, Oneshot) stays.
  void enterRelease() noexcept;
  // A pedal coming up after a note-off releases the voice, unless it is fading out.
  void setSustain(bool held, std::uint8_t sustainController) noexcept;
  void setSostenuto(bool held, std::uint8_t sustainController) noexcept;
  // Another voice of the choke group started: a fade of the layer's length, or a stop at once
  // without one. An inactive voice is stopped.
  void choke(std::int32_t fadeMs, double sampleRate) noexcept;
  void startFade(double sampleRate, std::optional<std::int32_t> length = std::nullopt) noexcept;
  // Envelopes idle, counters cleared.
  void stop() noexcept;

  bool has(Flag f) const noexcept { return (flags & f) != 0; }

  VoiceAmpEnvelope aeg;
  std::array<VoiceEnvelope, 2> env;
  std::uint8_t flags = 0;
  // The modulation envelopes (a bit each) a slice left held (see stepAfter): later slices
  // test these here, on a line they read anyway, not in the envelopes' own. Whatever moves an
  // envelope clears its bit: the voice's load or bind (a trigger follows a bind), a release
  // or a stop.
  std::uint8_t heldEnvs = 0;
  std::int32_t fadeOut = 0;
  std::int32_t fadeIn = 0;
  float fadeRecip = 0;
  std::int32_t startDelay = 0;
};

} // namespace OMEngine
