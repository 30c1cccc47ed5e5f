// What the effect objects do beyond holding settings and making their processors.
#include <kvplug/fx/effects.h>

#include <stdexcept>
#include <string>

namespace KVPlug::FX {

void Effect::process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
                     std::uint8_t channels, const float* modA, const float* modB) noexcept {
  Processor* p = m_processor.get();
  if (p != nullptr && p != this) p->process(src, dst, offset, frames, step, channels, modA, modB);
}

std::uint8_t Effect::channels() const noexcept {
  const Processor* p = m_processor.get();
  return p != nullptr && p != this ? p->channels() : 1;
}

void Effect::prepare(double sampleRate) {
  ProcessorPtr fresh = createProcessor(sampleRate);
  // The old one goes after the new one is in place (and is never this effect itself).
  std::swap(m_processor, fresh);
}

void ConvolutionReverb::setFilename(KVLib::FS::Filename name) {
  ImpulseName& n = *m_name;
  std::lock_guard<std::mutex> hold(n.lock);
  if (name == n.name) return;
  n.name = std::move(name);
  n.empty.store(n.name.empty(), std::memory_order_relaxed);
  n.version.fetch_add(1, std::memory_order_release);
}

} // namespace KVPlug::FX
