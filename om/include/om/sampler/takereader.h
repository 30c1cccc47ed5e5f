// The running take as the capture's writer receives it, for a reader on another thread: a live
// display, or cutting a take into waves while it is still being recorded. The writer copies each
// chunk in here after the audio thread has handed it over, so the audio thread never meets this
// reader's lock; a reader waits only for the writer, and frees what it has consumed at once.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace KVPlug::Wave {
class Sink;
}

namespace OM::Sampling {

class Capture;

class TakeReader {
public:
  // A piece of the take: `frames` frames of each of the take's channels.
  using Sink = std::function<void(const float* const* channels, int frames)>;

  TakeReader() = default;
  TakeReader(const TakeReader&) = delete;
  TakeReader& operator=(const TakeReader&) = delete;

  // Each consumes up to n frames from the front, waiting for them while the take runs, and says
  // whether more may follow: false once the take has ended (or the reader was cancelled) and all
  // it held was consumed. n <= 0 consumes nothing.
  bool discard(std::int64_t n);
  // Raises `level` to the largest absolute sample of the consumed frames, every channel.
  bool peak(std::int64_t n, float& level);
  // Consumes frames while every channel's absolute sample is at most `level`, stopping in front
  // of the first louder frame.
  bool skipQuiet(std::int64_t n, float level);
  // Hands the frames to `sink` piece by piece (outside the lock: a slow sink only delays the
  // writer) and adds their number to `count`.
  bool read(std::int64_t n, const Sink& sink, std::int64_t& count);
  // The same into a wave sink that has begun.
  bool writeTo(std::int64_t n, KVPlug::Wave::Sink& sink, std::int64_t& count);

  // Without waiting.
  std::int64_t available() const;
  std::int64_t consumed() const;
  int channels() const;          // 0 until the take has begun
  std::uint64_t serial() const;  // the capture's serial of the take; 0 until it has begun
  bool ended() const;            // the take has ended (or the capture went); what is held stays
  std::int64_t dropped() const;  // frames the take lost, known once it has ended

  // Wakes a waiting call; every call after returns false at once, and nothing more arrives.
  void cancel();

private:
  friend class Capture;
  struct Chunk {
    std::array<std::vector<float>, 2> samples;
    std::int64_t frames = 0;
    std::int64_t read = 0;
  };
  // The writer's side.
  void begin(int channels, std::uint64_t serial);
  void push(const std::array<std::vector<float>, 2>& take, std::int64_t from, std::int64_t frames);
  void push(const float* const* channels, int frames);
  void end(std::int64_t dropped);

  // Runs `each(channels, frames)` over up to n frames; `each` returns how many it consumed, and a
  // short count stops the walk.
  template <typename Each>
  bool consume(std::int64_t n, Each&& each);
  bool more() const;  // with the lock held

  mutable std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::deque<Chunk> m_chunks;
  std::int64_t m_available = 0;
  std::int64_t m_consumed = 0;
  std::int64_t m_dropped = 0;
  int m_channels = 0;
  std::uint64_t m_serial = 0;
  bool m_ended = false;
  bool m_cancelled = false;
};

} // namespace OM::Sampling
