// A fixed pool of voices and the render of index ranges of it. The pool is made once with its
// voices (voice i constructed with index i) and never reallocated while it plays; the used end
// marks one past the highest voice handed out. The render is a coroutine over the ranges: each
// voice's operation starts in index order on the calling thread, and one that must wait (a voice
// waiting for streamed data) suspends while the next voices go on; its continuation resumes
// from the thread's scheduler. A range with a voice that waits takes one coroutine frame, from
// the thread's frame pool, and so does every voice that waits; one whose voices all complete at
// once takes none.
#pragma once

#include <kvlib/async/future.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVPlug::Async {

// Voices first up to, not including, end.
struct VoiceRange {
  std::size_t first = 0;
  std::size_t end = 0;
  friend bool operator==(const VoiceRange&, const VoiceRange&) = default;
};

template <class V>
class Voices {
public:
  explicit Voices(std::size_t count) {
    m_voices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) m_voices.emplace_back(std::int64_t(i));
  }
  Voices(Voices&&) noexcept = default;
  Voices& operator=(Voices&&) noexcept = default;

  std::size_t size() const noexcept { return m_voices.size(); }
  V& operator[](std::size_t i) noexcept { return m_voices[i]; }
  const V& operator[](std::size_t i) const noexcept { return m_voices[i]; }
  auto begin() noexcept { return m_voices.begin(); }
  auto end() noexcept { return m_voices.end(); }
  auto begin() const noexcept { return m_voices.begin(); }
  auto end() const noexcept { return m_voices.end(); }

  std::size_t used() const noexcept { return m_used; }
  void setUsed(std::size_t n) noexcept { m_used = n < m_voices.size() ? n : m_voices.size(); }
  // Voice i has been handed out: the used end moves past it when it stood right at it.
  void handedOut(std::size_t i) noexcept {
    if (i == m_used && m_used < m_voices.size()) ++m_used;
  }

  // Runs op(voice) -> Future<> for every used voice of the ranges but those op.skips(voice)
  // answers true for, where op has that member, and completes with the number of used voices
  // of the ranges. The first range is started as its own task, the rest the same way,
  // then both are awaited; the first error is passed on once everything started has completed.
  // Failures travel as values: nothing here throws. Every voice's operation starts before the
  // call returns: the ranges and op need only live that long. While every voice completes at
  // once the answer is ready and no frame is taken. (An op may start runs of voices itself:
  // see startEach.)
  template <class Op>
  KVLib::Async::Future<std::size_t> parallel_process(std::span<const VoiceRange> ranges, Op& op) {
    // One range, the common case, is that range's own future.
    if (ranges.size() == 1) return processRange(ranges.front(), op);
    return processList(ranges, op);
  }

  // What a render with an op of this type takes of the frame pool: one frame of `list` per
  // range and one more, one of `range` per range, at most one of `voice` per voice.
  struct FrameSizes {
    std::size_t list = 0, range = 0, voice = 0;
  };
  template <class Op>
  FrameSizes frameSizes(Op& op) {
    // Each completes at once without touching a voice: only the size of its frame is wanted.
    FrameSizes s;
    processList({}, op).get();
    s.list = KVLib::Async::detail::lastFrameSize();
    awaitRange(KVLib::Async::makeReadyFuture<>(), 0).get();
    s.range = KVLib::Async::detail::lastFrameSize();
    awaitVoices(KVLib::Async::Future<>(), 0, 0, op, nullptr).get();
    s.voice = KVLib::Async::detail::lastFrameSize();
    return s;
  }

private:
  template <class Op>
  KVLib::Async::Future<std::size_t> processList(std::span<const VoiceRange> ranges, Op& op) {
    if (ranges.empty()) co_return 0;
    KVLib::Async::Future<std::size_t> first = processRange(ranges.front(), op);
    // The last range takes no task for the empty rest.
    KVLib::Async::Future<std::size_t> rest = ranges.size() > 1 ? processList(ranges.subspan(1), op)
                                                               : KVLib::Async::makeReadyFuture<std::size_t>(0);
    std::size_t count = 0;
    std::exception_ptr error;
    for (KVLib::Async::Future<std::size_t>* f : {&first, &rest}) {
      co_await f->settled();
      if (f->failed()) {
        std::exception_ptr e = f->takeError();
        if (!error) error = std::move(e);
      } else if (f->available()) {
        count += f->get();
      }
    }
    if (error) co_await KVLib::Async::failWith(std::move(error));
    co_return count;
  }

  // A range whose voices all completed at once answers at once; one that waits takes a frame.
  template <class Op>
  KVLib::Async::Future<std::size_t> processRange(VoiceRange range, Op& op) {
    if (range.first >= m_used) return KVLib::Async::makeReadyFuture<std::size_t>(0);
    const std::size_t end = range.end < m_used ? range.end : m_used;
    if (range.first >= end) return KVLib::Async::makeReadyFuture<std::size_t>(0);
    KVLib::Async::Future<> voices = processVoices(range.first, end, op);
    if (voices.holdsValueAlone()) [[likely]]
      return KVLib::Async::makeReadyFuture<std::size_t>(end - range.first);
    return awaitRange(std::move(voices), end - range.first);
  }

  static KVLib::Async::Future<std::size_t> awaitRange(KVLib::Async::Future<> voices, std::size_t count) {
    co_await voices.settled();
    if (voices.failed()) co_await KVLib::Async::failWith(voices.takeError());
    co_return count;
  }

  // The voices start in index order, one after the other while each completes at once, which
  // takes no frame. At the first that must wait, the voices after it are started as two
  // halves, so that the calls nest only as deep as the logarithm of the range (a host's audio
  // thread may have a small stack); they still start in index order. The first error in index
  // order is passed on.
  template <class Op>
  KVLib::Async::Future<> processVoices(std::size_t first, std::size_t end, Op& op) {
    std::exception_ptr error;
    KVLib::Async::Future<> self;
    first = startReady(first, end, op, self, error);
    if (first < end) return awaitVoices(std::move(self), first + 1, end, op, std::move(error));
    if (error) return KVLib::Async::makeFailedFuture<>(std::move(error));
    return KVLib::Async::makeReadyFuture<>();
  }

  // The voice that waits in `self`, the ones after it from `next` up to `end` still to start.
  template <class Op>
  KVLib::Async::Future<> awaitVoices(KVLib::Async::Future<> self, std::size_t next, std::size_t end, Op& op,
                                     std::exception_ptr error) {
    const std::size_t mid = next + (end - next) / 2;
    KVLib::Async::Future<> low, high;
    if (next < mid) low = processVoices(next, mid, op);
    if (mid < end) high = processVoices(mid, end, op);
    for (KVLib::Async::Future<>* f : {&self, &low, &high}) {
      if (f->empty()) continue;
      co_await f->settled();
      if (f->failed()) {
        std::exception_ptr e = f->takeError();
        if (!error) error = std::move(e);
      }
    }
    if (error) co_await KVLib::Async::failWith(std::move(error));
  }

  // Starts the voices from `first` on while each completes at once, the first error kept in
  // `error`; answers the first that must wait, its future in `self`, or `end`. Outside the
  // coroutine, the loop's index and each voice's future stay in registers instead of its frame.
  template <class Op>
  std::size_t startReady(std::size_t first, std::size_t end, Op& op, KVLib::Async::Future<>& self,
                         std::exception_ptr& error) noexcept {
    // An op whose fields no voice's operation changes (it says so with fieldsStand) is copied
    // once: through the reference, every voice's call would have them read again. What its
    // own calls keep in it (a tally) goes back to it.
    if constexpr (requires { requires Op::fieldsStand; } && std::is_trivially_copyable_v<Op>) {
      Op held = op;
      const std::size_t next = startEach(first, end, held, self, error);
      op = held;
      return next;
    } else {
      return startEach(first, end, op, self, error);
    }
  }

  template <class Op>
  [[gnu::always_inline]] std::size_t startEach(std::size_t first, std::size_t end, Op& op,
                                               KVLib::Async::Future<>& self, std::exception_ptr& error) noexcept {
    // Read once: an operation never reallocates the pool. The loop steps a pointer alone; the
    // index is made from it only where a voice waits.
    V* const voices = m_voices.data();
    V* const stop = voices + end;
    // An op may run the voices itself: op.startRun(from, stop, later) (noexcept) starts the
    // voices from `from` in index order, passing over those it need not start, while each
    // completes at once with nothing to await, and answers the first that did not, its future
    // in `later`, or `stop`. No future is made for a voice done at once, and the loop over
    // them is the op's own, with each voice's call in it. Left untouched, `later` stays empty.
    constexpr bool runs = requires(V* x, KVLib::Async::Future<>& f) {
      { op.startRun(x, x, f) } noexcept -> std::same_as<V*>;
    };
    KVLib::Async::Future<> later;
    for (V* v = voices + first; v < stop; ++v) {
      if constexpr (runs) {
        v = op.startRun(v, stop, later);
        if (v == stop) break;
      } else {
        // Most used voices of a busy pool have ended: an op that can tell passes them over
        // without a call or a future.
        if constexpr (requires(const V& v) { bool(op.skips(v)); })
          if (op.skips(std::as_const(*v))) continue;
      }
      KVLib::Async::Future<> f = [&] {
        if constexpr (runs) return std::move(later);
        else return startOne(*v, op);
      }();
      // Most complete at once with nothing: tested first, that state alone.
      if (f.holdsValueAlone()) [[likely]]
        continue;
      if (!f.available()) {
        self = std::move(f);
        return std::size_t(v - voices);
      }
      if (f.failed()) {
        std::exception_ptr e = f.takeError();
        if (!error) error = std::move(e);
      }
    }
    return end;
  }

  // An operation that throws instead of answering a failed future fails the same way. One
  // declared noexcept (the engine's renders) is called as it is.
  template <class Op>
  static KVLib::Async::Future<> startOne(V& voice, Op& op) noexcept {
    if constexpr (noexcept(op(voice))) {
      return op(voice);
    } else {
      try {
        return op(voice);
      } catch (...) {
        return KVLib::Async::makeFailedFuture<>(std::current_exception());
      }
    }
  }

  std::vector<V> m_voices;
  std::size_t m_used = 0;
};

} // namespace KVPlug::Async
