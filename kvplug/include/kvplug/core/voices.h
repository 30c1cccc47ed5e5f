// A fixed pool of voices and the render of index ranges of it. The pool is made once with its
// voices (voice i constructed with index i) and never reallocated while it plays; the used end
// marks one past the highest voice handed out. The render runs one operation per voice in index
// order on the calling thread; an operation that must wait (a voice waiting for streamed data)
// answers a pending future, kept in a caller-owned array while the next voices go on, so a
// slice allocates nothing.
#pragma once

#include <kvlib/async/future.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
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

  // Starts op(voice) for every used voice of the ranges, in order; a pending answer waits in
  // `pending` (one slot per voice the ranges may hold) while the next voices run. Then waits
  // for each through wait(future) and answers how many voices ran. The first error is
  // rethrown after every voice has completed.
  template <class Op, class Wait>
  std::size_t parallel_process(std::span<const VoiceRange> ranges, std::span<KVLib::Async::Future<>> pending, Op&& op,
                               Wait&& wait) {
    std::size_t count = 0, waiting = 0;
    std::exception_ptr error;
    for (const VoiceRange& r : ranges) {
      if (r.first >= m_used) continue;
      const std::size_t end = r.end < m_used ? r.end : m_used;
      for (std::size_t i = r.first; i < end; ++i, ++count) {
        KVLib::Async::Future<> f = op(m_voices[i]);
        if (!f.available() && waiting < pending.size()) {
          pending[waiting++] = std::move(f);
          continue;
        }
        take(f, error, wait);
      }
    }
    for (std::size_t k = 0; k < waiting; ++k) take(pending[k], error, wait);
    if (error) std::rethrow_exception(error);
    return count;
  }

private:
  template <class Wait>
  static void take(KVLib::Async::Future<>& f, std::exception_ptr& error, Wait& wait) noexcept {
    try {
      wait(f);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    f = KVLib::Async::Future<>();
  }

  std::vector<V> m_voices;
  std::size_t m_used = 0;
};

} // namespace KVPlug::Async
