#include "insertpool.h"

#include "enginethreads.h"

namespace OMEngine::detail {

InsertPool::InsertPool(KVLib::Logger& log, std::size_t releaseCapacity)
    : m_log(log), m_released(releaseCapacity), m_requests(units * readyPerUnit) {
  m_entries.reserve(units);
  for (std::size_t i = 0; i < units; ++i) m_entries.push_back(std::make_unique<Entry>());
  m_thread = std::thread([this] { run(); });
}

InsertPool::~InsertPool() {
  m_stop.store(true, std::memory_order_release);
  wake();
  m_thread.join();
}

InsertPool::Pair InsertPool::take(const std::shared_ptr<KVPlug::FX::Unit>& unit, double sampleRate) {
  Pair p = takeReady(unit, sampleRate);
  if (p.processor) return p;
  m_onTheSpot.fetch_add(1, std::memory_order_relaxed);
  p.processor = unit->effect().createProcessor(sampleRate);
  p.unit = unit;
  p.sampleRate = sampleRate;
  return p;
}

InsertPool::Pair InsertPool::takeReady(const std::shared_ptr<KVPlug::FX::Unit>& unit, double sampleRate) noexcept {
  Pair p;
  for (const auto& e : m_entries) {
    if (e->unit.load(std::memory_order_acquire) != unit.get()) continue;
    // The entry may change hands meanwhile: what it gives is checked.
    while (e->ready.pop(p)) {
      if (p.unit == unit && p.sampleRate == sampleRate) break;
      release(std::move(p));
      p = Pair{};
    }
    break;
  }
  Request r{unit, sampleRate};
  ask(r);
  return p;
}

void InsertPool::release(Pair&& pair) noexcept {
  if (!pair.processor && !pair.unit) return;
  if (!m_released.push(pair)) {
    m_inPlace.fetch_add(1, std::memory_order_relaxed);
    pair = Pair{};
    return;
  }
  m_asked.fetch_add(1, std::memory_order_relaxed);
  wake();
}

void InsertPool::prepare(const std::shared_ptr<KVPlug::FX::Unit>& unit, double sampleRate) {
  if (!unit) return;
  Request r{unit, sampleRate};
  ask(r);
}

void InsertPool::settle() {
  const std::uint64_t asked = m_asked.load(std::memory_order_acquire);
  while (m_done.load(std::memory_order_acquire) < asked) std::this_thread::yield();
}

void InsertPool::ask(Request& r) noexcept {
  // A full queue only means refills are already on their way.
  if (!m_requests.push(r)) return;
  m_asked.fetch_add(1, std::memory_order_relaxed);
  wake();
}

void InsertPool::wake() noexcept {
  m_wake.fetch_add(1, std::memory_order_release);
  m_wake.notify_one();
}

void InsertPool::fill(const Request& r) noexcept {
  Entry* entry = nullptr;
  Entry* spare = nullptr;
  for (const auto& e : m_entries) {
    if (e->keep == r.unit) {
      entry = e.get();
      break;
    }
    if (!spare && !e->keep) spare = e.get();
  }
  if (!entry && !spare) {
    // Every entry taken: free one whose unit only the pool still holds (its own ready pairs
    // hold it too, so they go first).
    for (const auto& e : m_entries) {
      Pair batch[readyPerUnit];
      std::size_t n = 0;
      while (n < readyPerUnit && e->ready.pop(batch[n])) ++n;
      bool others = false;
      for (std::size_t i = 0; i < n; ++i) others = others || batch[i].unit != e->keep;
      if (!others && e->keep.use_count() == long(1 + n)) {
        spare = e.get();
        break;
      }
      for (std::size_t i = 0; i < n; ++i) e->ready.push(batch[i]);
    }
    if (!spare) return;  // all in use: this unit's notes make theirs at note start
  }
  if (!entry) {
    entry = spare;
    entry->unit.store(nullptr, std::memory_order_release);
    Pair old;
    while (entry->ready.pop(old)) old = Pair{};
    entry->keep = r.unit;
    entry->made = 0;
    entry->unit.store(r.unit.get(), std::memory_order_release);
  }
  if (entry->sampleRate != r.sampleRate) {
    entry->sampleRate = r.sampleRate;
    entry->made = 0;
  }
  // Top the entry up: count what is there by taking it out and putting it back.
  std::size_t there = 0;
  Pair batch[readyPerUnit];
  while (there < readyPerUnit && entry->ready.pop(batch[there])) {
    if (batch[there].sampleRate != r.sampleRate) {
      batch[there] = Pair{};
      continue;
    }
    ++there;
  }
  for (std::size_t i = 0; i < there; ++i) entry->ready.push(batch[i]);
  for (; there < readyPerUnit; ++there) {
    Pair p;
    // An effect's errors are exceptions (std::bad_alloc among them); on this thread one only
    // means that no processor is ready, and the note start deals with that. Anything else
    // thrown is a fault, and ends the program here rather than be taken for a missing processor.
    try {
      p.processor = r.unit->effect().createProcessor(r.sampleRate);
    } catch (const std::exception&) {
      return;
    }
    p.unit = r.unit;
    p.sampleRate = r.sampleRate;
    if (!entry->ready.push(p)) break;
    ++entry->made;
  }
}

void InsertPool::run() noexcept {
  nameThisThread("OMEngine inserts");
  std::uint64_t reported = 0;
  for (;;) {
    const std::uint32_t seen = m_wake.load(std::memory_order_acquire);
    std::uint64_t handled = 0;
    Pair p;
    while (m_released.pop(p)) {
      p = Pair{};
      ++handled;
    }
    Request r;
    while (m_requests.pop(r)) {
      fill(r);
      r = Request{};
      ++handled;
    }
    m_done.fetch_add(handled, std::memory_order_release);
    if (const std::uint64_t n = madeOnTheSpot(); n != reported) {
      reported = n;
      if (m_log.admits(KVLib::Logger::WARN))
        m_log.log(KVLib::Logger::WARN, "Insert processors made at note start: {}", n);
    }
    if (m_stop.load(std::memory_order_acquire)) break;
    m_wake.wait(seen, std::memory_order_acquire);
  }
  // What is still queued goes with the pool.
  Pair p;
  while (m_released.pop(p)) p = Pair{};
}

} // namespace OMEngine::detail
