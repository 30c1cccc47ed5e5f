#include <om/ui/core/wavecontext.h>

#include <om/plugin/ombrix.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace OM::Ui {

std::atomic<std::uint64_t>& destroyedEditorActions() noexcept {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

Editor::WaveContextImpl::WaveContextImpl(Ombrix& plugin) : m_plugin(plugin) {}

Editor::WaveContextImpl::~WaveContextImpl() {
  std::unordered_map<RangedWaveBuffer*, std::uint32_t> held;
  {
    std::lock_guard lock(m_mutex);
    held.swap(m_held);
  }
  for (auto& [buffer, stamp] : held) buffer->destroy();
}

std::uint32_t Editor::WaveContextImpl::streamThreshold() const {
  const std::uint64_t frames = m_plugin.settings().dfdBufferSize;
  return std::uint32_t(std::clamp<std::uint64_t>(frames, 16, std::uint64_t(1) << 31));
}

void Editor::WaveContextImpl::releaseBuffer(RangedWaveBuffer* buffer) noexcept {
  try {
    std::uint32_t stamp;
    {
      // The audio thread counts its blocks under the plug-in mutex.
      std::lock_guard lock(m_plugin.mutex);
      stamp = std::uint32_t(m_plugin.blockCounter);
    }
    std::lock_guard lock(m_mutex);
    m_held.emplace(buffer, stamp);
  } catch (...) {
    // Kept for good rather than freed while a voice may still read it.
  }
}

void Editor::WaveContextImpl::collect() {
  std::uint32_t now;
  {
    std::lock_guard lock(m_plugin.mutex);
    now = std::uint32_t(m_plugin.blockCounter);
  }
  // Taken after the block count: a buffer released before that count can have no new reader.
  const std::set<const RangedWaveBuffer*> inUse = m_plugin.playingBuffers();
  std::vector<RangedWaveBuffer*> freed;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_held.begin(); it != m_held.end();) {
      if (std::int32_t(now - it->second) > 0 && !inUse.count(it->first)) {
        freed.push_back(it->first);
        it = m_held.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (RangedWaveBuffer* b : freed) b->destroy();

  const std::uint64_t actions = destroyedEditorActions().load(std::memory_order_relaxed);
  if (actions != m_lastActionCount) {
    m_lastActionCount = actions;
    const Bank& bank = m_plugin.bank();
    for (const auto& p : bank.programs) p->waveRecord().purge();
    for (const auto& m : bank.waveMatrices) m->waveRecord().purge();
  }
}

std::size_t Editor::WaveContextImpl::heldCount() const {
  std::lock_guard lock(m_mutex);
  return m_held.size();
}

KVLib::Ref<Editor::WaveContextImpl::LoadContext> Editor::WaveContextImpl::loadContext() {
  auto made = KVLib::makeRef<LoadContext>(*this, streamThreshold());
  m_loadContexts.emplace_back(made);
  return made;
}

void Editor::WaveContextImpl::LoadContext::releaseBuffer(RangedWaveBuffer* buffer) noexcept {
  if (m_adopted.load(std::memory_order_acquire)) m_owner.releaseBuffer(buffer);
  else buffer->destroy();
}

} // namespace OM::Ui
