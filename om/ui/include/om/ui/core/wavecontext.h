// The editor's wave context: sample buffers that lose their last user come back here and are
// freed only once the engine cannot be reading them: released before the last completed audio
// block and held by no voice. The shared state sweeps after every commit and undo step.
//
// A buffer may come back on any thread; the collection runs on the editor's thread. Background
// loads make their waves through a context of their own (loadContext) that frees what the load
// drops at once and hands what outlives it, after the load was taken over, to this one.
#pragma once

#include <om/ui/core/editor.h>

#include <om/model/wave.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace OM::Ui {

// Advanced by the destructor of every editor action in the process.
std::atomic<std::uint64_t>& destroyedEditorActions() noexcept;

class Editor::WaveContextImpl : public WaveContext {
public:
  class LoadContext;

  explicit WaveContextImpl(Ombrix& plugin);
  // Frees every buffer still held.
  ~WaveContextImpl() override;

  // The setting "dfdBufferSize", within 16 bits to 2^31 frames.
  std::uint32_t streamThreshold() const override;
  // Keeps the buffer with the number of audio blocks completed so far; one held already keeps
  // its first stamp.
  void releaseBuffer(RangedWaveBuffer* buffer) noexcept override;
  // Frees the held buffers released before the last completed block that no voice holds; then,
  // when editor actions went since the last sweep, drops the dead waves' records of the bank's
  // programs and wave matrices.
  void collect();
  std::size_t heldCount() const;

  // A context for one background load, made on the editor's thread before the load starts.
  // Its threshold is this one's at that moment; call adopt() once the load's result was taken
  // over on the editor's thread.
  KVLib::Ref<LoadContext> loadContext();

private:
  Ombrix& m_plugin;
  mutable std::mutex m_mutex;
  std::unordered_map<RangedWaveBuffer*, std::uint32_t> m_held;
  std::uint64_t m_lastActionCount = 0;
  // Kept while waves made through them may live: a wave refers to its context by address.
  std::vector<KVLib::Ref<WaveContext>> m_loadContexts;
};

class Editor::WaveContextImpl::LoadContext : public WaveContext {
public:
  LoadContext(WaveContextImpl& owner, std::uint32_t threshold) noexcept : m_owner(owner), m_threshold(threshold) {}
  std::uint32_t streamThreshold() const override { return m_threshold; }
  // Before adopt: the load's own scratch, which nothing else saw, is freed at once.
  void releaseBuffer(RangedWaveBuffer* buffer) noexcept override;
  void adopt() noexcept { m_adopted.store(true, std::memory_order_release); }

private:
  WaveContextImpl& m_owner;
  const std::uint32_t m_threshold;
  std::atomic<bool> m_adopted{false};
};

} // namespace OM::Ui
