// The engine's voice workers: W - 1 threads beside the audio thread (worker 0), each owning
// voice ranges dealt out in chunks and rendering them into private copies of the buses, which
// the audio thread adds into the real buses after the slice. The handshake is atomics: a short
// spin, then a wait on the atomic; nothing locks or allocates per slice.
#pragma once

#include <omengine/plugin.h>

#include "enginethreads.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace OMEngine {

// Voice ranges of worker i of W over P voices: chunks of P / W voices, held to 8..16, dealt
// round-robin.
std::vector<KVPlug::Async::VoiceRange> workerRanges(std::size_t voices, std::size_t workers, std::size_t worker);

class Plugin::MultiProc {
public:
  struct Worker {
    std::vector<KVPlug::Async::VoiceRange> ranges;
    std::size_t voices = 0;  // in its ranges
    std::vector<std::uint8_t> written;  // by bus number
    RenderContext context;
    Voice switcher{-1};
    std::exception_ptr error;
    std::atomic<std::uint32_t> go{0};
  };

  // Kills every voice first (unless the engine is still being built) and asks the core for the
  // workers' private buffers.
  MultiProc(Plugin& plugin, std::size_t workers, bool killVoices);
  // Stops, wakes and joins the threads.
  ~MultiProc();
  MultiProc(const MultiProc&) = delete;
  MultiProc& operator=(const MultiProc&) = delete;

  std::size_t workers() const noexcept { return m_workers.size(); }
  Worker& worker(std::size_t i) noexcept { return *m_workers[i]; }

  // Wakes the workers that own used voices for a slice of `frames`.
  void begin(int frames, KVLib::Async::Deadline deadline) noexcept;
  // Renders worker i's voices for the slice, on the calling thread; a voice waiting for the disk
  // lets the others go on.
  KVLib::Async::Future<> process(std::size_t worker, int start, int frames) noexcept;
  // Waits for the woken workers, adds their buses into the real ones at `start`, and answers
  // the first failure a worker's render had (null: none).
  std::exception_ptr finish(int start, int frames) noexcept;

private:
  void stopWorkers() noexcept;
  void run(std::size_t i) noexcept;
  void render(std::size_t i) noexcept;

  Plugin& m_plugin;
  std::vector<std::unique_ptr<Worker>> m_workers;
  std::vector<std::thread> m_threads;
  std::atomic<int> m_finished{0};
  std::atomic<int> m_woken{0};
  std::atomic<int> m_started{0};
  std::atomic<int> m_frames{0};
  std::atomic<KVLib::Async::Deadline> m_deadline{0};
  std::atomic<bool> m_stop{false};
  // The audio thread's scheduling class, taken up by the workers when it changes.
  std::atomic<int> m_policy{-1}, m_priority{0};
  std::atomic<std::uint32_t> m_schedGeneration{0};
  bool m_classTaken = false;
};

} // namespace OMEngine
