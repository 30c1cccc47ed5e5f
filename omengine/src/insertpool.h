// Voice inserts without allocating on the audio thread: processors are made ahead per insert
// unit by a thread of the pool's own, and what a voice lets go of (processor and unit) is
// queued to that thread and destroyed there.
#pragma once

#include <kvlib/log/logger.h>
#include <kvplug/fx/effect.h>
#include <kvplug/fx/unit.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace OMEngine::detail {

// A bounded queue for many producers and many consumers: a ring of cells, each with a sequence
// number that says whose turn it is. Nothing allocates after construction.
template <class T>
class BoundedQueue {
public:
  explicit BoundedQueue(std::size_t capacity) {
    std::size_t n = 2;
    while (n < capacity) n <<= 1;
    m_cells = std::make_unique<Cell[]>(n);
    m_mask = n - 1;
    for (std::size_t i = 0; i < n; ++i) m_cells[i].seq.store(i, std::memory_order_relaxed);
  }

  // False when full; the value is then left as it was.
  bool push(T& value) noexcept {
    std::size_t pos = m_tail.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = m_cells[pos & m_mask];
      const std::size_t seq = c.seq.load(std::memory_order_acquire);
      const auto diff = std::ptrdiff_t(seq) - std::ptrdiff_t(pos);
      if (diff == 0) {
        if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          c.value = std::move(value);
          c.seq.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = m_tail.load(std::memory_order_relaxed);
      }
    }
  }

  bool pop(T& out) noexcept {
    std::size_t pos = m_head.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = m_cells[pos & m_mask];
      const std::size_t seq = c.seq.load(std::memory_order_acquire);
      const auto diff = std::ptrdiff_t(seq) - std::ptrdiff_t(pos + 1);
      if (diff == 0) {
        if (m_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          out = std::move(c.value);
          c.seq.store(pos + m_mask + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = m_head.load(std::memory_order_relaxed);
      }
    }
  }

private:
  struct Cell {
    std::atomic<std::size_t> seq{0};
    T value{};
  };
  std::unique_ptr<Cell[]> m_cells;
  std::size_t m_mask = 0;
  alignas(64) std::atomic<std::size_t> m_head{0};
  alignas(64) std::atomic<std::size_t> m_tail{0};
};

class InsertPool {
public:
  struct Pair {
    KVPlug::FX::ProcessorPtr processor;
    std::shared_ptr<KVPlug::FX::Unit> unit;
    double sampleRate = 0;
  };

  static constexpr std::size_t units = 64;       // units kept ready at once
  static constexpr std::size_t readyPerUnit = 4;  // note starts of one unit between refills

  // `releaseCapacity`: pairs in flight to the pool's thread; beyond it a pair is destroyed where
  // it is let go of (counted).
  InsertPool(KVLib::Logger& log, std::size_t releaseCapacity);
  ~InsertPool();
  InsertPool(const InsertPool&) = delete;
  InsertPool& operator=(const InsertPool&) = delete;

  // On any thread: a processor of the unit for the rate, with the unit kept beside it. One made
  // ahead when ready, else made here (counted; what it throws passes on).
  Pair take(const std::shared_ptr<KVPlug::FX::Unit>& unit, double sampleRate);
  // The same on the audio thread: one made ahead, or an empty pair when none is ready. Either
  // way the pool's thread is asked to top the unit up.
  Pair takeReady(const std::shared_ptr<KVPlug::FX::Unit>& unit, double sampleRate) noexcept;
  // On any thread: the pair goes to the pool's thread to be destroyed.
  void release(Pair&& pair) noexcept;
  // Off the audio thread: keep processors of the unit ready at the rate.
  void prepare(const std::shared_ptr<KVPlug::FX::Unit>& unit, double sampleRate);
  // Waits until the pool's thread has done what was asked so far.
  void settle();

  std::uint64_t madeOnTheSpot() const noexcept { return m_onTheSpot.load(std::memory_order_relaxed); }
  std::uint64_t destroyedInPlace() const noexcept { return m_inPlace.load(std::memory_order_relaxed); }

private:
  struct Request {
    std::shared_ptr<KVPlug::FX::Unit> unit;
    double sampleRate = 0;
  };
  struct Entry {
    Entry() : ready(readyPerUnit) {}
    std::atomic<const KVPlug::FX::Unit*> unit{nullptr};
    BoundedQueue<Pair> ready;
    // The pool's thread's alone.
    std::shared_ptr<KVPlug::FX::Unit> keep;
    double sampleRate = 0;
    std::size_t made = 0;
  };

  void ask(Request& r) noexcept;
  void wake() noexcept;
  void run() noexcept;
  void fill(const Request& r) noexcept;

  KVLib::Logger& m_log;
  std::vector<std::unique_ptr<Entry>> m_entries;
  BoundedQueue<Pair> m_released;
  BoundedQueue<Request> m_requests;
  std::atomic<std::uint32_t> m_wake{0};
  std::atomic<std::uint64_t> m_asked{0}, m_done{0};
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t> m_onTheSpot{0}, m_inPlace{0};
  std::thread m_thread;
};

} // namespace OMEngine::detail
