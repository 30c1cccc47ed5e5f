// Block rendering: the block's prologue and epilogue, the slices between events with the
// arpeggiators' notes, the render of a slice's voices on the audio thread and the workers, and
// the buses as a voice finds them.
#include <omengine/plugin.h>

#include <kvlib/async/framepool.h>
#include <kvlib/async/io.h>

#include "hooks.h"
#include "multiproc.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace OMEngine {

namespace {

thread_local Plugin::RenderContext* t_render = nullptr;

// A slice no scheduler can complete; made when the library loads, not on the audio thread.
const std::exception_ptr g_sliceStuck = std::make_exception_ptr(std::logic_error("A render could not complete"));

KVLib::Async::Deadline now() noexcept;

// How long a waiting thread spins before it sleeps on the atomic: the slices of one block follow
// each other within that time, and waking a sleeping thread costs more than most slices.
constexpr std::int64_t spinNanoseconds = 50'000;

inline void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

template <class T, class Ready>
void spinThenWait(const std::atomic<T>& a, Ready&& ready) noexcept {
  const KVLib::Async::Deadline until = now() + spinNanoseconds;
  for (int i = 1;; ++i) {
    if (ready(a.load(std::memory_order_acquire))) return;
    pause();
    if (i % 64 == 0 && now() >= until) break;
  }
  for (;;) {
    const T v = a.load(std::memory_order_acquire);
    if (ready(v)) return;
    a.wait(v, std::memory_order_acquire);
  }
}

KVLib::Async::Deadline now() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The voices' render for a slice, as the pool runs it.
struct RenderOp {
  Plugin* plugin;
  int start, frames;
  // The voices still sounding after renders that completed at once; unsure (sliceCountUnsure)
  // once one did not, or a voice waits on an earlier slice's render.
  mutable std::uint32_t sounding = 0;
  // No voice's render changes the op: the pool reads its fields once.
  static constexpr bool fieldsStand = true;
  // Most voices answer at once: a run of them makes no future, and the loop over them is the
  // plug-in's, each voice's render inlined in it. Of a voice that made one, ready or not, the
  // count is taken here.
  Voice* startRun(Voice* from, Voice* stop, KVLib::Async::Future<>& later) const noexcept {
    Voice* const v = plugin->renderVoices(from, stop, start, frames, sounding, later);
    if (v != stop) [[unlikely]] {
      if (later.holdsValueAlone() && !v->waiting()) {
        if (v->isActive()) ++sounding;
      } else {
        sounding |= Plugin::sliceCountUnsure;
      }
    }
    return v;
  }
};

} // namespace

// What voices need of a thread is made before its first block rather than at some later note:
// frames in its pool for the renders of its voices (the pool's iteration, each voice's render
// and slice, waiting at once for the disk), for the stream objects made at note start and the
// streams' own renders that wait (a few hundred bytes each), and the I/O mailbox its first
// poll of the streamer makes.
void Plugin::prepareThread(std::size_t voices, std::size_t ranges) noexcept {
  thread_local std::size_t t_reserved = 0;
  if (voices <= t_reserved) return;
  const KVPlug::Async::Voices<Voice>::FrameSizes& pool = m_poolFrames;
  const auto& render = m_voiceFrames;
  KVLib::Async::FrameNeed needs[] = {
      {128, voices},          {256, voices},          {512, voices},
      {pool.list, ranges + 1}, {pool.range, ranges},   {pool.voice, voices},
      {render[0].size, render[0].count * voices},     {render[1].size, render[1].count * voices}};
  // Sizes not measured yet reserve nothing.
  for (KVLib::Async::FrameNeed& n : needs)
    if (n.size == 0) n.count = 0;
  // What the system cannot give now is asked for when it is needed instead, and never again
  // here: a thread short of memory would otherwise ask at every block.
  (void)KVLib::Async::reserveFrames(needs);
  (void)KVLib::Async::IO::IOPollQueue::prepareThread();
  if (pool.voice != 0) t_reserved = voices;
}

void Plugin::measureRenderFrames() {
  RenderOp op{this, 0, 0};
  m_poolFrames = m_voices.frameSizes(op);
  m_voiceFrames = Voice::renderFrames(*this, 1);
}

// --- buses ---

Plugin::Bus Plugin::bus(std::int32_t index) noexcept {
  Voice::flushTails();
  return queuedBus(index);
}

Plugin::Bus Plugin::threadBus(std::int32_t index) noexcept {
  if (!t_render && m_sliceBusesSet) {  // workers never read the flag
    if (index < 0 || std::size_t(index) >= m_sliceBuses.size()) return {};
    return entryBus(m_sliceBuses[std::size_t(index)]);
  }
  const std::int32_t outputs = outputBusCount(), fx = fxBusCount();
  if (index < 0 || index >= outputs + fx) return {};
  AudioPlugin::Bus& b = index < outputs ? buses(Output)[std::size_t(index)] : buses(Internal)[std::size_t(index - outputs)];
  const auto channels = std::uint8_t(b.channelCount());
  if (t_render && t_render->plugin == this) {
    t_render->written[std::size_t(index)] = 1;
    const int at = index < outputs ? b.firstChannel : channelCount(Output) + b.firstChannel;
    return {channels, processInfo.workBuffer.table() + t_render->firstPrivate + at};
  }
  m_activeOutputs[std::size_t(index)] = index >= outputs || b.connectedChannels() > 0;
  return {channels, b.buffers()};
}

void Plugin::setSliceBuses() noexcept {
  const std::int32_t outputs = outputBusCount(), fx = fxBusCount();
  m_sliceBusesSet = std::size_t(outputs + fx) == m_sliceBuses.size();
  m_queuedBuses = m_sliceBusesSet && !m_multi ? m_sliceBuses.size() : 0;
  m_queuedTable = noBusTable;
  if (!m_sliceBusesSet) return;
  const std::uint32_t changes = busChanges();
  if (m_sliceTable == 0 || changes != m_sliceBusChanges) {
    m_sliceBusChanges = changes;
    SliceBus* s = m_sliceBuses.data();
    std::uint8_t* active = m_activeOutputs.data();
    for (const AudioPlugin::Bus& b : buses(Output))
      *s++ = {b.buffers(), std::uint8_t(b.channelCount()), std::uint8_t(b.connectedChannels() > 0), active++};
    for (const AudioPlugin::Bus& b : buses(Internal)) *s++ = {b.buffers(), std::uint8_t(b.channelCount()), 1, active++};
    // Neither 0 (a voice's none) nor noBusTable.
    m_sliceTable = m_sliceTable + 1 >= noBusTable ? 1 : m_sliceTable + 1;
  }
  if (m_queuedBuses != 0) m_queuedTable = m_sliceTable;
}

std::exception_ptr Plugin::awaitSlice(KVLib::Async::Future<>& slice, KVLib::Async::Deadline deadline) noexcept {
  KVLib::Async::Scheduler* const current = KVLib::Async::Scheduler::currentOrNull();
  if (!slice.available() && current && deadline == KVLib::Async::noDeadline) {
    // Offline: as long as it takes.
    current->runUntil([](const void* f) { return static_cast<const KVLib::Async::Future<>*>(f)->available(); }, &slice);
  } else if (!slice.available() && current) {
    KVLib::Async::Scheduler& s = *current;
    while (!slice.available() && now() < deadline) s.run(deadline);
    if (!slice.available()) {
      // Out of time: the stream waits complete with what has come, the frames not read yet
      // play as silence and the voices go on in time.
      underruns.fetch_add(1, std::memory_order_relaxed);
      for (int round = 0; round < 8 && !slice.available() && streamer().expireWaits() != 0; ++round) s.run(now());
      if (!slice.available()) {
        // Still waiting, on something other than the disk: given up; such a voice sits out
        // the slices until its render resumes.
        slice = KVLib::Async::Future<>();
        return nullptr;
      }
    }
  }
  if (!slice.available()) {
    // Nothing more can arrive.
    slice = KVLib::Async::Future<>();
    return g_sliceStuck;
  }
  return slice.takeError();
}

Voice& Plugin::switcherVoice() noexcept {
  if (t_render && t_render->plugin == this && t_render->switcher) return *t_render->switcher;
  return *m_switcher;
}

// --- the block ---

void Plugin::process(int frames) {
  // A hold that ended since the last block's start, other than that render's own, may have
  // changed what playing notes read.
  const std::uint32_t releases = mutex.releases();
  if (releases - m_blockReleases > (m_blockHeld ? 1u : 0u)) modelEdited();
  m_blockReleases = releases;
  m_blockHeld = mutex.heldByThisThread();
  prepareThread(m_voices.size(), m_multi ? m_multi->worker(0).ranges.size() : 1);
  std::fill(m_activeOutputs.begin(), m_activeOutputs.end(), std::uint8_t(0));
  const Quality kept = forcedQuality;
  forcedQuality = processInfo.offline ? renderQuality : Quality::Default;
  // The block's real-time budget; a host rendering offline waits for every stream.
  m_deadline = processInfo.offline || frames <= 0
                   ? KVLib::Async::noDeadline
                   : now() + std::int64_t(double(frames) / processInfo.sampleRate * 1e9);
  struct Restore {
    Plugin& p;
    Quality q;
    ~Restore() { p.forcedQuality = q; }
  } restore{*this, kept};
  m_sliceSounding = sliceCountUnsure;
  runInstrument(frames);
  processSends(frames);
  bool changed = false;
  updateMeters(frames, changed);
  const std::int32_t active = publishVoices(frames);
  if (changed || active != activeVoices.load(std::memory_order_relaxed)) changeCounter.fetch_add(1, std::memory_order_relaxed);
  activeVoices.store(active, std::memory_order_relaxed);
  if (active == 0) voiceSerial = 0;
  ++blockCounter;
}

// Four milliseconds of audio: the editor redraws many times slower.
constexpr double displayInterval = 0.004;
// A second of audio with no frame taken: an editor that shows voices reads many times as often,
// even beside an offline render some times faster than real time.
constexpr double displayIdle = 1.0;

std::int32_t Plugin::publishVoices(int frames) noexcept {
  // The block's last slice comes after all its notes, and a voice's render changes no other
  // voice: what that slice counted as its renders completed is the count, unless it is unsure.
  std::int32_t active = std::int32_t(m_sliceSounding);
  if (m_sliceSounding & sliceCountUnsure) [[unlikely]] {
    // Four voices a step: the count's test is most of each step.
    active = 0;
    const std::size_t used = m_voices.used();
    std::size_t i = 0;
    for (; i + 3 < used; i += 4)
      active += int(m_voices[i].isActive()) + int(m_voices[i + 1].isActive()) + int(m_voices[i + 2].isActive()) +
                int(m_voices[i + 3].isActive());
    for (; i < used; ++i) active += int(m_voices[i].isActive());
  }
  const auto idle = std::int32_t(std::max(context.sampleRate * displayIdle, 1.0));
  if (!m_display.watched(frames, idle)) return active;
  const auto interval = std::int32_t(std::max(context.sampleRate * displayInterval, 1.0));
  if (!m_display.due(frames, active, interval)) return active;
  VoiceDisplay::Frame& frame = m_display.begin();
  for (std::size_t i = 0; i < m_voices.used(); ++i) {
    Voice& v = m_voices[i];
    if (!v.isActive()) continue;
    // The frames hold room for every voice (reserve): this never allocates.
    if (frame.voices.size() == frame.voices.capacity()) break;
    VoiceView& view = frame.voices.emplace_back();
    const Playing& p = v.source();
    view.index = std::uint32_t(i);
    view.serial = v.serial();
    view.strip = p.strip;
    view.region = p.region;
    view.next = v.effectiveSource().region;
    view.source = p.source;
    view.sound = p.layer ? p.layer->soundParameters() : nullptr;
    view.position = v.playPosition(0);
    for (std::size_t n = 0; n < view.lfo.size(); ++n) view.lfo[n] = v.lfo(n).shownOutput();
    for (std::size_t n = 0; n < view.seq.size(); ++n) view.seq[n] = v.sequencer(n).shownPosition();
    view.key = p.key;
    view.velocity = p.velocity;
    describeVoice(v, view);
  }
  m_display.publish();
  return active;
}

void Plugin::updateMeters(int frames, bool& changed) noexcept {
  const std::size_t count = m_meterChannels.size();
  const std::size_t outputs = std::size_t(busCount(Output));
  // Read through pointers of their own: the stores below would make the vectors be read again.
  const std::uint8_t* const reached = m_activeOutputs.data();
  const std::size_t reachable = m_activeOutputs.size();
  std::uint8_t* const atRest = m_metersAtRest.data();
  for (std::size_t bus = 0; bus < count; ++bus) {
    const bool active = bus < reachable && reached[bus];
    // Most buses carry nothing: their meters fall, and one at rest stays at rest, as its decay
    // would leave it; a bus whose meters all rest is passed over whole.
    if (!active && atRest[bus]) continue;
    std::size_t m = m_meterFirst[bus];
    const int n = m_meterChannels[bus];
    if (!active) {
      bool rest = true;
      for (int c = 0; c < n; ++c, ++m) {
        KVPlug::PeakMeter& meter = m_meters[m];
        const float before = meter.level;
        if (std::bit_cast<std::uint32_t>(before) == 0 && std::bit_cast<std::uint32_t>(meter.peak) == 0) continue;
        meter.decay(context, frames);
        changed |= meter.level != before;
        rest &= std::bit_cast<std::uint32_t>(float(meter.level)) == 0 && std::bit_cast<std::uint32_t>(meter.peak) == 0;
      }
      atRest[bus] = rest ? 1 : 0;
      continue;
    }
    atRest[bus] = 0;
    const AudioPlugin::Bus& b = bus < outputs ? buses(Output)[bus] : buses(Internal)[bus - outputs];
    const int have = b.channelCount();
    float* const* buffers = b.buffers();
    for (int c = 0; c < n; ++c, ++m) {
      KVPlug::PeakMeter& meter = m_meters[m];
      const float before = meter.level;
      if (c < have) {
        meter.update(context, buffers[c], frames);
      } else if (m > 0) {
        meter.level = m_meters[m - 1].level;
      } else {
        meter.decay(context, frames);
      }
      changed |= meter.level != before;
    }
  }
}

// --- the slices ---

bool Plugin::arpeggiatorsIdle() noexcept {
  return forEachChannelStrip([](ChannelStrip& strip) { return strip.arpeggiatorOn() || strip.runFlag; }) == nullptr;
}

void Plugin::process(int start, int frames) {
  if (frames == 0) return;
  const auto visit = [&](ChannelStrip& strip) {
    const bool on = strip.arpeggiatorOn();
    if (!on && !strip.runFlag) return false;
    strip.runFlag = on ? 1 : 0;
    std::vector<MidiEvent>& list = strip.arpEvents.list;
    for (MidiEvent& e : list) e.frame = 0;
    static const KVPlug::FX::Arpeggiator::Params defaultPattern{};
    const KVPlug::FX::Arpeggiator::Params* pattern = strip.arpParams();
    strip.arpeggiator().process(context.sampleRate, context.tempo, pattern ? *pattern : defaultPattern, list,
                                std::size_t(frames), on, strip.arpeggiatorHold());
    for (MidiEvent e : list) {
      if (m_queued.size() >= maxQueuedNotes) {
        droppedNotes.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      e.frame += start;
      m_queued.push_back({e, &strip, std::uint32_t(m_queued.size())});
    }
    list.clear();
    return false;
  };
  // Most slices of most blocks have no arpeggiator to run: the walk is skipped whole.
  if (!arpeggiatorsIdle()) forEachChannelStrip(detail::byRef(visit));
  // The strips' notes in time, so that one arpeggiator's note never waits for another's later
  // one; notes on one frame keep the strips' order.
  std::sort(m_queued.begin(), m_queued.end(), [](const QueuedNote& a, const QueuedNote& b) {
    return a.event.frame != b.event.frame ? a.event.frame < b.event.frame : a.order < b.order;
  });

  int position = start;
  struct Clear {
    std::vector<QueuedNote>& q;
    ~Clear() { q.clear(); }
  } clear{m_queued};
  for (const QueuedNote& q : m_queued) {
    const int f = std::clamp(int(q.event.frame), start, start + frames);
    renderSlice(position, std::max(f - position, 0));
    ChannelState& state = m_engineChannels.channel(q.event.channel());
    ChannelState* previous = std::exchange(m_override, &state);
    struct Back {
      ChannelState*& slot;
      ChannelState* previous;
      ~Back() { slot = previous; }
    } back{m_override, previous};
    const MidiEvent& e = q.event;
    const std::uint8_t key = e.data1 & 0x7F;
    if (e.type() == 0x90 && e.data2 > 0) {
      state.noteOn(key, e.data2, 0);
      noteon(e, q.strip, false);
    } else if (e.type() == 0x80 || e.type() == 0x90) {
      state.noteOff(key);
      for (Voice& v : m_voices) {
        if (!v.isActive() || v.isReleased()) continue;
        const Playing& p = v.source();
        if (p.strip == q.strip && p.triggerKey == key && p.layer && p.layer->playMode != Layer::PlayMode::Toggle)
          v.release(*this);
      }
    }
    position = std::max(position, f);
  }
  renderSlice(position, start + frames - position);
}

void Plugin::renderSlice(int start, int frames) {
  // Counted again only by the audio thread's own walk over the voices, once it completes.
  m_sliceSounding = sliceCountUnsure;
  if (frames <= 0) return;
  // Only while the slice renders: another caller may find the buses changed.
  setSliceBuses();
  struct Unset {
    bool& set;
    std::size_t& queued;
    std::uint32_t& table;
    ~Unset() {
      set = false;
      queued = 0;
      table = noBusTable;
    }
  } unset{m_sliceBusesSet, m_queuedBuses, m_queuedTable};
  if (m_multi) m_multi->begin(frames, m_deadline);
  std::exception_ptr error;
  {
    KVLib::Async::Scheduler::Scope scope(scheduler());
    Voice::TailBatch tails;
    KVLib::Async::Future<> slice = parallel_process(start, frames);
    error = awaitSlice(slice, m_deadline);
  }
  // The workers finish before anything else happens, even after a failure here.
  if (m_multi) {
    std::exception_ptr workers = m_multi->finish(start, frames);
    if (!error) error = std::move(workers);
  }
  shrinkUsed();
  // A render's failure reaches the wrapper once the slice is whole.
  if (error) std::rethrow_exception(error);
}

void Plugin::shrinkUsed() noexcept {
  std::size_t end = m_voices.used();
  while (end > 0 && !m_voices[end - 1].isActive()) --end;
  m_voices.setUsed(end);
}

Voice* Plugin::renderVoices(Voice* from, Voice* stop, int start, int frames, std::uint32_t& sounding,
                            KVLib::Async::Future<>& later) noexcept {
  return Voice::renderRun(*this, from, stop, start, frames, sounding, later);
}

KVLib::Async::Future<> Plugin::parallel_process(int start, int frames) {
  if (m_multi) return m_multi->process(0, start, frames);
  const KVPlug::Async::VoiceRange all{0, m_voices.size()};
  RenderOp op{this, start, frames};
  // Every voice has started when the pool answers: the op is done with, only a wait is left.
  KVLib::Async::Future<std::size_t> voices = m_voices.parallel_process({&all, 1}, op);
  if (voices.holdsValueAlone()) [[likely]] {
    m_sliceSounding = op.sounding;
    shrinkUsed();
    return KVLib::Async::makeReadyFuture<>();
  }
  return awaitVoices(std::move(voices), op.sounding);
}

KVLib::Async::Future<> Plugin::awaitVoices(KVLib::Async::Future<std::size_t> voices, std::uint32_t sounding) noexcept {
  co_await voices.settled();
  if (voices.failed()) co_await KVLib::Async::failWith(voices.takeError());
  m_sliceSounding = sounding;
  shrinkUsed();
}

// --- workers ---

int Plugin::numProcessingThreads() const noexcept { return m_multi ? int(m_multi->workers()) : 1; }

void Plugin::setProcessingThreads(int n) {
  // An unknown hardware concurrency (0) limits nothing.
  if (const unsigned hw = std::thread::hardware_concurrency(); hw > 0) n = std::min(n, int(hw));
  if (n < 1) n = 1;
  if (n == numProcessingThreads()) return;
  // The workers' buffers are reallocated: the core's setup lock comes before the plug-in mutex.
  std::lock_guard setup(setupMutex);
  std::lock_guard lock(mutex);
  std::unique_ptr<MultiProc> old = std::move(m_multi);
  old.reset();
  if (n >= 2) m_multi = std::make_unique<MultiProc>(*this, std::size_t(n), m_built);
}

std::vector<KVPlug::Async::VoiceRange> workerRanges(std::size_t voices, std::size_t workers, std::size_t worker) {
  std::vector<KVPlug::Async::VoiceRange> out;
  if (workers == 0) return out;
  const std::size_t chunk = std::clamp<std::size_t>(voices / workers, 8, 16);
  const std::size_t stride = workers * chunk;
  for (std::size_t first = worker * chunk; first < voices; first += stride)
    out.push_back({first, std::min(first + chunk, voices)});
  return out;
}

Plugin::MultiProc::MultiProc(Plugin& plugin, std::size_t workers, bool killVoices) : m_plugin(plugin) {
  m_workers.reserve(workers);
  m_threads.reserve(workers);
  const int d = plugin.channelCount(Output) + plugin.channelCount(Internal);
  const std::size_t busNumbers = std::size_t(plugin.outputBusCount() + plugin.fxBusCount());
  if (killVoices) plugin.killAllVoices();
  plugin.setWorkChannels(int(plugin.m_firstPrivate) + int(workers) * d);
  for (std::size_t i = 0; i < workers; ++i) {
    auto w = std::make_unique<Worker>();
    w->ranges = workerRanges(plugin.m_voices.size(), workers, i);
    for (const auto& r : w->ranges) w->voices += r.end - r.first;
    w->written.assign(busNumbers, 0);
    w->context = {&plugin, plugin.m_firstPrivate + std::int64_t(i) * d, w->written.data(), &w->switcher};
    w->switcher.allocateScratch(plugin);
    m_workers.push_back(std::move(w));
  }
  // Each worker's waiting list is made here: the worker takes it without making anything.
  if (workers > 1) plugin.streamer().reserveWaitLists(workers - 1);
  // A thread that cannot start stops the ones that did before the failure leaves.
  struct StopOnFailure {
    MultiProc* multi;
    ~StopOnFailure() {
      if (multi) multi->stopWorkers();
    }
  } stopOnFailure{this};
  for (std::size_t i = 1; i < workers; ++i) m_threads.emplace_back([this, i] { run(i); });
  stopOnFailure.multi = nullptr;
  const int expected = int(workers) - 1;
  spinThenWait(m_started, [&](int v) { return v >= expected; });
}

Plugin::MultiProc::~MultiProc() { stopWorkers(); }

void Plugin::MultiProc::stopWorkers() noexcept {
  m_stop.store(true, std::memory_order_release);
  for (auto& w : m_workers) {
    w->go.store(1, std::memory_order_release);
    w->go.notify_one();
  }
  for (auto& t : m_threads)
    if (t.joinable()) t.join();
}

void Plugin::MultiProc::begin(int frames, KVLib::Async::Deadline deadline) noexcept {
  if (!m_classTaken) {
    // The workers follow the audio thread's class, once it is known to be the audio thread.
    const detail::SchedClass c = detail::currentSchedClass();
    m_policy.store(c.policy, std::memory_order_relaxed);
    m_priority.store(c.priority, std::memory_order_relaxed);
    m_schedGeneration.fetch_add(1, std::memory_order_release);
    m_classTaken = true;
  }
  m_frames.store(frames, std::memory_order_relaxed);
  m_deadline.store(deadline, std::memory_order_relaxed);
  m_finished.store(0, std::memory_order_relaxed);
  const std::size_t used = m_plugin.m_voices.used();
  int woken = 0;
  for (std::size_t i = 1; i < m_workers.size(); ++i) {
    const Worker& w = *m_workers[i];
    if (w.ranges.empty() || w.ranges.front().first >= used) break;
    ++woken;
  }
  m_woken.store(woken, std::memory_order_release);
  for (int i = 1; i <= woken; ++i) {
    Worker& w = *m_workers[std::size_t(i)];
    w.go.store(1, std::memory_order_release);
    w.go.notify_one();
  }
}

std::exception_ptr Plugin::MultiProc::finish(int start, int frames) noexcept {
  const int woken = m_woken.load(std::memory_order_relaxed);
  if (woken > 0) spinThenWait(m_finished, [&](int v) { return v >= woken; });
  std::exception_ptr error;
  const std::int32_t outputs = m_plugin.outputBusCount();
  for (int i = 1; i <= woken; ++i) {
    Worker& w = *m_workers[std::size_t(i)];
    if (w.error && !error) error = w.error;
    w.error = nullptr;
    for (std::size_t b = 0; b < w.written.size(); ++b) {
      if (!w.written[b]) continue;
      const Bus target = m_plugin.bus(std::int32_t(b));
      AudioPlugin::Bus& info = std::int32_t(b) < outputs ? m_plugin.buses(Output)[b]
                                                         : m_plugin.buses(Internal)[b - std::size_t(outputs)];
      const int at = std::int32_t(b) < outputs ? info.firstChannel : m_plugin.channelCount(Output) + info.firstChannel;
      float* const* src = m_plugin.processInfo.workBuffer.table() + w.context.firstPrivate + at;
      for (int c = 0; c < std::min<int>(target.channels, 2); ++c) {
        float* out = target.buffers[c] + start;
        const float* in = src[c];
        for (int k = 0; k < frames; ++k) out[k] += in[k];
      }
    }
  }
  return error;
}

void Plugin::MultiProc::run(std::size_t i) noexcept {
  Worker& w = *m_workers[i];
  const std::string name = "OMEngine " + std::to_string(i);
  detail::nameThisThread(name.c_str());
  KVPlug::Wave::Streamer& streamer = m_plugin.streamer();
  // Without a list of its own the worker shares the common one.
  (void)streamer.installReservedWaitList();
  KVLib::Async::Scheduler scheduler(streamer);
  KVLib::Async::Scheduler::Scope scope(scheduler);
  m_plugin.prepareThread(w.voices, w.ranges.size());
  RenderContext* previous = std::exchange(t_render, &w.context);
  m_started.fetch_add(1, std::memory_order_release);
  m_started.notify_all();
  std::uint32_t generation = 0;
  for (;;) {
    spinThenWait(w.go, [](std::uint32_t v) { return v != 0; });
    if (m_stop.load(std::memory_order_acquire)) break;
    w.go.store(0, std::memory_order_relaxed);
    if (const std::uint32_t g = m_schedGeneration.load(std::memory_order_acquire); g != generation) {
      generation = g;
      detail::applySchedClass({m_policy.load(std::memory_order_relaxed), m_priority.load(std::memory_order_relaxed)});
    }
    render(i);
    const int woken = m_woken.load(std::memory_order_relaxed);
    if (m_finished.fetch_add(1, std::memory_order_acq_rel) + 1 >= woken) m_finished.notify_one();
  }
  t_render = previous;
  streamer.removeWaitList();
}

KVLib::Async::Future<> Plugin::MultiProc::process(std::size_t worker, int start, int frames) noexcept {
  Worker& w = *m_workers[worker];
  RenderOp op{&m_plugin, start, frames};
  co_await m_plugin.m_voices.parallel_process(w.ranges, op);
}

void Plugin::MultiProc::render(std::size_t i) noexcept {
  Worker& w = *m_workers[i];
  const int frames = m_frames.load(std::memory_order_relaxed);
  {
    const std::int32_t outputs = m_plugin.outputBusCount();
    for (std::size_t b = 0; b < w.written.size(); ++b) {
      if (!w.written[b]) continue;
      w.written[b] = 0;
      AudioPlugin::Bus& info = std::int32_t(b) < outputs ? m_plugin.buses(Output)[b]
                                                         : m_plugin.buses(Internal)[b - std::size_t(outputs)];
      const int at = std::int32_t(b) < outputs ? info.firstChannel : m_plugin.channelCount(Output) + info.firstChannel;
      float* const* p = m_plugin.processInfo.workBuffer.table() + w.context.firstPrivate + at;
      for (int c = 0; c < info.channelCount(); ++c) std::fill_n(p[c], frames, 0.0f);
    }
    w.context.deadline = m_deadline.load(std::memory_order_relaxed);
    Voice::TailBatch tails;
    KVLib::Async::Future<> slice = process(i, 0, frames);
    // Nobody above a worker could take a failure: the audio thread has it after the slice.
    if (std::exception_ptr error = m_plugin.awaitSlice(slice, w.context.deadline); error && !w.error)
      w.error = std::move(error);
  }
}

} // namespace OMEngine
