// A streamable source whose disk answers only once a gate is open: its reads wait on the
// streamer's thread until then, so a test decides when streamed frames arrive. Reads that end
// below `openBelow` (a source frame) pass at once: a disk that has read that far ahead.
#pragma once

#include <kvplug/wave/source.h>
#include <kvplug/wave/stream.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace StreamTest {

// Waits until done answers true, or a generous while by the clock has passed: the streamer's
// thread may be slow to run on a busy machine, and a count of naps would give up after however
// long they happened to take. Answers done's last answer.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// Opens the gate as the test ends, however it ends: the streamer's thread must not be left
// waiting in a read.
struct OpenAtEnd {
  std::atomic<bool>& gate;
  ~OpenAtEnd() { gate = true; }
};

class GatedStream final : public KVPlug::Wave::Stream {
public:
  GatedStream(std::shared_ptr<KVPlug::Wave::Stream> inner, const std::atomic<bool>& gate, std::atomic<bool>& entered,
              std::uint32_t openBelow, std::atomic<std::uint32_t>& passed)
      : Stream(inner->channels(), inner->converter()), m_inner(std::move(inner)), m_gate(gate), m_entered(entered),
        m_openBelow(openBelow), m_passed(passed) {}
  using Stream::insert;
  Frames insert(KVPlug::Wave::Cursor& cursor, KVPlug::Wave::StreamBuffer& buffer, const KVPlug::Sample::Converter& converter,
                std::uint32_t position, std::uint32_t start, std::uint32_t frames, bool reverse) override {
    if (std::uint64_t(start) + frames <= m_openBelow) {
      Frames r = m_inner->insert(cursor, buffer, converter, position, start, frames, reverse);
      m_passed += frames;
      return r;
    }
    m_entered = true;
    while (!m_gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_inner->insert(cursor, buffer, converter, position, start, frames, reverse);
  }

private:
  std::shared_ptr<KVPlug::Wave::Stream> m_inner;
  const std::atomic<bool>& m_gate;
  std::atomic<bool>& m_entered;
  std::uint32_t m_openBelow;
  std::atomic<std::uint32_t>& m_passed;
};

class GatedSource final : public KVPlug::Wave::Source {
public:
  GatedSource(const KVPlug::Wave::Source& inner, const std::atomic<bool>& gate, std::uint32_t openBelow = 0)
      : Source(inner.info()), m_inner(inner), m_gate(gate), m_openBelow(openBelow) {}
  bool isStreamable() const override { return true; }
  std::shared_ptr<KVPlug::Wave::Stream> stream() const override {
    return std::make_shared<GatedStream>(m_inner.stream(), m_gate, entered, m_openBelow, passed);
  }
  // Set once the streamer's thread waits in a read.
  mutable std::atomic<bool> entered{false};
  // Frames of the reads that passed without waiting.
  mutable std::atomic<std::uint32_t> passed{0};
  void visit(const Visitor& v, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const override {
    m_inner.visit(v, start, frames, block);
  }
  KVPlug::Wave::Data load0(std::uint32_t start, std::uint32_t frames) const override {
    return m_inner.read(start, frames);
  }

private:
  const KVPlug::Wave::Source& m_inner;
  const std::atomic<bool>& m_gate;
  std::uint32_t m_openBelow;
};

} // namespace StreamTest
