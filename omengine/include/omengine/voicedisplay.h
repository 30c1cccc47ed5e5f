// What the editor shows of the engine's voices, published by the audio thread at the end of a
// block and read by the editor's thread without the plug-in mutex: which slot, region and source
// each sounding voice plays, where it stands in its wave, its LFO outputs and sequencer steps.
// The voices themselves are the audio thread's; a display never reads them. Small host blocks
// publish every few blocks (see due), as the editor redraws far less often than they come, and
// a display nobody reads fills nothing (see watched).
//
// Three frames take turns (a triple buffer): the writer fills its own, then swaps it with the
// middle one; the reader swaps its own with the middle one when that is newer. Neither waits,
// neither allocates, and neither ever sees a frame the other is writing or reading.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace OMEngine {

class ChannelStrip;
class OscillatorSource;
class SoundParameters;
class SourceMapping;

// One sounding voice as the end of a block left it. The pointers name model objects for
// comparison only: the model may have dropped one since.
struct VoiceView {
  std::uint32_t index = 0;  // in the engine's voice table
  std::uint64_t serial = 0;
  const ChannelStrip* strip = nullptr;
  const SourceMapping* region = nullptr;
  // The region a note queued behind the voice's fade-out takes up; the voice's own without one.
  const SourceMapping* next = nullptr;
  const OscillatorSource* source = nullptr;
  // The sound of the voice's layer.
  const SoundParameters* sound = nullptr;
  // What the product records for the voice (the product names them).
  std::array<const void*, 2> product{};
  // Unison voice 0's place in its wave, in frames; -1 while it plays nothing.
  double position = -1;
  std::array<float, 2> lfo{};  // the outputs, -1..1 as the activity lights show them
  std::array<float, 3> seq{};  // the sequencers' places, 0..1 of their steps
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
};

class VoiceDisplay {
public:
  struct Frame {
    // The voices that sounded, in voice-table order.
    std::vector<VoiceView> voices;
    // The frames published before it and it; 0 for none yet.
    std::uint64_t block = 0;
  };

  VoiceDisplay() = default;
  VoiceDisplay(const VoiceDisplay&) = delete;
  VoiceDisplay& operator=(const VoiceDisplay&) = delete;

  // Room for `voices` voices in every frame, all of them emptied. Neither the writer nor the
  // reader may run meanwhile: the engine calls it under the plug-in mutex, on the editor's thread.
  void reserve(std::size_t voices);

  // --- the audio thread ---
  // Whether the end of a block of `frames` frames, with `active` voices sounding, publishes: once
  // `interval` frames have passed since the last frame published, or the count of voices has
  // changed since. The first block after reserve always does.
  bool due(std::int32_t frames, std::int32_t active, std::int32_t interval) noexcept;
  // Whether a reader still takes the frames, asked at the end of every block before due. Once
  // `idle` frames of audio have passed with the newest frame not taken (no editor open, or none
  // showing voices), it publishes one empty frame and answers false until the reader has taken
  // that: a frame read long after its block must not name model objects the model may have let
  // go of since. The reader's next read then finds no voices, the one after the newest ones
  // (the next due block publishes at once).
  bool watched(std::int32_t frames, std::int32_t idle) noexcept;
  // The frame to fill, emptied; it holds as many voices as reserve made room for.
  Frame& begin() noexcept;
  // Makes the filled frame the newest.
  void publish() noexcept;

  // --- the reader: one thread at a time, the editor's ---
  // The newest published frame; it stays valid and unchanged until the next call.
  const Frame& latest() const noexcept;

private:
  static constexpr std::uint8_t fresh = 4;  // the middle frame is newer than the reader's

  std::array<Frame, 3> m_frames;
  std::uint8_t m_back = 0;
  std::uint64_t m_published = 0;
  std::int32_t m_unshown = 0;       // frames since the last frame published
  std::int32_t m_shownActive = -1;  // the voices that frame counted, -1 for none
  std::int32_t m_untaken = 0;       // frames since the reader last found the newest frame taken
  bool m_away = false;              // the empty frame is out: nothing filled until it is taken
  mutable std::uint8_t m_front = 1;
  mutable std::atomic<std::uint8_t> m_middle{2};
};

} // namespace OMEngine
