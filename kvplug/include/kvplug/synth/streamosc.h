// Playing waves straight from their files: the first frames of the play range are held in
// memory (the head), the rest arrives through the disk streamer while the voice plays. A voice
// starts at once from the head, continues from its ring, and renders only asynchronously: its
// render waits while the streamer has not delivered the frames it needs.
#pragma once

#include <kvplug/synth/oscillator.h>
#include <kvplug/synth/streamer.h>
#include <kvplug/wave/source.h>

#include <cstddef>
#include <cstdint>

namespace KVPlug::Synth {

class StreamOscillator : public AbstractSampleOscillator {
public:
  class Buffer;
  template <int Q>
  class TBuffer;

  // Frames a kernel of interpolation level q reads on each side of its position; the streamer
  // keeps them behind the voice and pads them with silence past the end.
  static std::uint32_t margin(std::uint8_t quality) noexcept;

  explicit StreamOscillator(Wave::Streamer& streamer) noexcept : m_streamer(&streamer) {}

  // Opens the wave's stream and plays from the head; true when the state was idle before.
  // False, with the state reset, when the wave has no stream or every stream buffer is in use.
  bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept override;
  // The wave's rate while the state holds a stream, else the output rate.
  double sourceRate(const DSPContext& context, const PlayState& state) const override;
  // Streamed waves render only asynchronously: nothing here.
  RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                      std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;
  // Ready at once unless frames must be waited for; silence, at once, for a state holding
  // another kind of play (counted by uninitializedRenders).
  AsyncRender renderAsync(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                          std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;
  // The source frame being played; -1 for an idle state.
  double position(const PlayState& state) const override;
  void selectLoop(PlayState& state, std::size_t loop) const override;

  Wave::Streamer& streamer() const noexcept { return *m_streamer; }
  static bool holdsStream(const PlayState& state) noexcept;

private:
  Wave::Streamer* m_streamer;
};

// What a streaming play keeps in its state: the handle of its stream, the wave and its head,
// and how many frames of the head it plays before it switches to the ring.
class StreamOscillator::Buffer : public Wave::Streamer::Buffer {
public:
  Buffer(Wave::Streamer::HandlePtr handle, const Wave::DataInfo* info, const Wave::Data* head,
         std::uint32_t headFrames, Wave::Range range, bool reverse) noexcept
      : Wave::Streamer::Buffer(std::move(handle)),
        info(info),
        head(head),
        headFrames(headFrames),
        range(range),
        reverse(reverse) {}

  // One block; arguments as Oscillator::renderAsync.
  virtual AsyncRender render(const DSPContext& context, float* const* outputs, int offset, int frames,
                             int blockLength, std::uint8_t channels, PlayState& state, short keyScale) noexcept = 0;

  const Wave::DataInfo* info;
  const Wave::Data* head;
  std::uint32_t headFrames;  // positions below it play from the head
  Wave::Range range;
  bool reverse;
};

// A streaming play at interpolation level Q.
template <int Q>
class StreamOscillator::TBuffer final : public StreamOscillator::Buffer {
public:
  static_assert(Q >= 0 && Q <= 6);
  using Buffer::Buffer;
  AsyncRender render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                     std::uint8_t channels, PlayState& state, short keyScale) noexcept override;
};

// The stream oscillator of one wave: the factory's oscillator for waves played from disk.
class SingleWaveStreamOscillator : public StreamOscillator {
public:
  // Source, wave description and head must outlive the oscillator and its plays. The head
  // holds the first frames of the range in the play direction; `loop` past the wave's loops
  // means none.
  SingleWaveStreamOscillator(Wave::Streamer& streamer, const Wave::Source* source, const Wave::DataInfo* info,
                             Wave::Range range, const Wave::Data* head, std::size_t loop) noexcept
      : StreamOscillator(streamer), m_source(source), m_head(head), m_info(info), m_loop(loop), m_range(range) {}

  const Wave::DataInfo* wave(const Trigger&) const override { return m_info; }
  // A new stream of the source each time; std::logic_error for a source held in memory.
  PlayDescription describe(PlayState& state, const Trigger& trigger) const override;

private:
  const Wave::Source* m_source;
  const Wave::Data* m_head;
  const Wave::DataInfo* m_info;
  std::size_t m_loop;
  Wave::Range m_range;
};

} // namespace KVPlug::Synth
