/*
 * Runs sampling inside a plugin. Switches attach onSamples() to the plugin's audio blocks; there
 * the triggers decide, the sequence plays its MIDI and the input goes to the capture. idle(),
 * called outside the audio thread, turns takes into background tasks and restores what the audio
 * thread used up. The plugin's mutex guards the shared state, and m_starts carries each take's
 * settings across, matched by serial.
 */
#include <om/sampler/sampler.h>

#include <om/sampler/player.h>
#include <om/sampler/taketask.h>

#include <kvplug/core/instrument.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace OM {

namespace {

KVLib::Logger& logger() {
  static KVLib::Logger log("Sampler");
  return log;
}

// The capture raises smaller numbers to 8, so lowering this has no effect.
constexpr std::size_t blocksPerChannel = 8;

// The block's peak of every 16th sample, smoothed over 100 ms as it falls.
float nextLevel(float level, const float* samples, int frames, double rate) noexcept {
  float peak = 0;
  for (int i = 0; i < frames; i += 16) peak = std::max(peak, std::fabs(samples[i]));
  // An infinite sample shows as 2, the top of the meter.
  if (!std::isfinite(peak)) peak = 2;
  if (peak >= level) return std::min(peak, 2.0f);
  // Rises are shown at once, falls are smoothed. With 4800 frames at 48000 Hz, k is 1 - 1/e, about
  // 0.63, so a level of 1 followed by silence drops to about 0.37. The lower bound on the rate
  // avoids a division by zero.
  const double k = 1.0 - std::exp(-double(frames) / (0.1 * std::max(rate, 1.0)));
  return std::clamp(float(level + (peak - level) * k), 0.0f, 2.0f);
}

} // namespace

// m_channels is null when the plugin has no instrument channels; controller and key state is then
// not read. The spare is a settings copy made ahead, so a take start on the audio thread can move
// it without allocating.
Sampler::Sampler(KVPlug::AudioPlugin& plugin, KVLib::FS::Filename recordings)
    : m_plugin(plugin), m_channels(dynamic_cast<KVPlug::InstrumentChannels*>(&plugin)),
      m_recordings(std::move(recordings)), m_spare(std::make_unique<SamplerPreset>(m_settings)),
      m_pattern(std::make_shared<Sampling::NamePattern>(m_settings.nameTemplate)) {}

Sampler::~Sampler() {
  {
    // stop() closes the take and the listener goes under the same lock. The capture is destroyed
    // after the lock is released, because its destructor waits for the writer thread.
    std::lock_guard lock(m_plugin.mutex);
    m_switches = {};
    stop();
    m_registration.reset();
  }
  // The capture's writer finishes the closed take before it goes; a running take task is waited
  // for by its future.
  m_capture.reset();
}

// Keeps a pointer to the context, which must outlive the tasks started with it. Until this is
// called, idle() starts no tasks.
void Sampler::setTakeTask(WaveContext& context, const TakeTaskOptions& options) {
  std::lock_guard lock(m_plugin.mutex);
  m_context = &context;
  m_taskOptions = options;
}

// Moves the future out, so a second call without a new task returns an invalid one.
std::future<Sampling::Result> Sampler::takeResult() {
  std::lock_guard lock(m_plugin.mutex);
  return std::move(m_pending);
}

// Call with the plugin's mutex held. Values from the take's start win over the current ones, which
// may have been edited since.
void Sampler::fillRecord(Sampling::TakeRecord& record, const std::optional<TakeStart>& start) {
  record.settings = start && start->settings ? *start->settings : m_settings;
  record.latency = start ? start->latency : m_latency;
  record.maxBlockSize = std::max(start ? start->maxBlockSize : m_plugin.processInfo.maxBlockSize, 1);
  record.format = m_taskOptions.format;
  record.keysAsNumbers = m_taskOptions.keysAsNumbers;
  record.octaveOffset = m_taskOptions.octaveOffset;
  record.fixedKeyRange = m_taskOptions.fixedKeyRange;
  // A result nobody has fetched travels on in the new record. Otherwise replacing m_pending would
  // lose it, and destroying a future from std::async waits for its task.
  if (m_pending.valid()) record.previous = std::move(m_pending);
}

void Sampler::startTakeTask(Sampling::Capture::Take take) {
  if (take.serial <= m_followed) return;  // its task has it already
  Sampling::TakeRecord record;
  {
    std::lock_guard lock(m_plugin.mutex);
    std::optional<TakeStart> start;
    // Starts of takes that never reached the writer (refused or cut off) are passed over.
    if (!m_nextStart) m_nextStart = m_starts.pop();
    while (m_nextStart && m_nextStart->serial < take.serial) m_nextStart = m_starts.pop();
    // A start with a higher serial stays in m_nextStart for its own take, and this take falls back
    // to the current settings.
    if (m_nextStart && m_nextStart->serial == take.serial) {
      start = std::move(m_nextStart);
      m_nextStart.reset();
    }
    fillRecord(record, start);
  }
  // The task is started without the lock, so the audio thread does not wait for a thread to be
  // created.
  std::future<Sampling::Result> task = std::async(
      std::launch::async, [record = std::move(record), take = std::move(take), pattern = m_pattern,
                           context = m_context]() mutable { return Sampling::runTakeTask(std::move(record), take, *pattern, *context); });
  std::lock_guard lock(m_plugin.mutex);
  m_pending = std::move(task);
}

// Starts tasks for takes that are still running or about to reach the writer, so they can work
// while samples arrive.
void Sampler::followStarts() {
  for (;;) {
    std::uint64_t serial = 0;
    {
      std::lock_guard lock(m_plugin.mutex);
      if (!m_nextStart) m_nextStart = m_starts.pop();
      if (!m_nextStart) return;
      serial = m_nextStart->serial;
    }
    // Null when the take is already over: its finished samples then go the other way.
    std::shared_ptr<Sampling::TakeReader> reader = m_capture->follow(serial);
    // m_nextStart is left in place here, so startTakeTask() can still match it when the finished
    // take turns up.
    if (!reader) return;
    Sampling::TakeRecord record;
    {
      std::lock_guard lock(m_plugin.mutex);
      std::optional<TakeStart> start = std::move(m_nextStart);
      m_nextStart.reset();
      fillRecord(record, start);
      if (start && start->sampleRate != 0) record.format.sampleRate = start->sampleRate;
    }
    // Makes startTakeTask() skip the finished copy of this take, which would otherwise be
    // processed twice.
    m_followed = serial;
    std::future<Sampling::Result> task = std::async(
        std::launch::async, [record = std::move(record), reader = std::move(reader), pattern = m_pattern,
                             context = m_context]() mutable { return Sampling::followTake(std::move(record), *reader, *pattern, *context); });
    std::lock_guard lock(m_plugin.mutex);
    m_pending = std::move(task);
  }
}

SamplerPreset Sampler::settings() const {
  std::lock_guard lock(m_plugin.mutex);
  return m_settings;
}

void Sampler::setListen(bool on) { setSwitch(&Sampling::Switches::listen, on); }
void Sampler::setTriggerThreshold(bool on) { setSwitch(&Sampling::Switches::triggerThreshold, on); }
void Sampler::setTriggerTransport(bool on) { setSwitch(&Sampling::Switches::triggerTransport, on); }
void Sampler::setRecording(bool on) { setSwitch(&Sampling::Switches::recording, on); }
void Sampler::setTriggerCC(bool on) { setSwitch(&Sampling::Switches::triggerCC, on); }
void Sampler::setTriggerKey(bool on) { setSwitch(&Sampling::Switches::triggerKey, on); }
void Sampler::setTest(bool on) { setSwitch(&Sampling::Switches::test, on); }

void Sampler::setTriggerChannel(std::uint8_t channel) {
  std::lock_guard lock(m_plugin.mutex);
  m_triggerChannel = std::min<std::uint8_t>(channel, KVPlug::InstrumentChannels::omniChannel);
}
void Sampler::setTriggerController(std::uint8_t controller) {
  std::lock_guard lock(m_plugin.mutex);
  // 128 stands for no controller: onSamples() reads one only below that.
  m_triggerController = std::min<std::uint8_t>(controller, 128);
}
void Sampler::setTriggerKeyNumber(std::int8_t key) {
  std::lock_guard lock(m_plugin.mutex);
  // Any negative key becomes -1, which turns the key trigger off.
  m_triggerKey = key < 0 ? std::int8_t(-1) : key;
}

std::uint8_t Sampler::triggerChannel() const {
  std::lock_guard lock(m_plugin.mutex);
  return m_triggerChannel;
}
std::uint8_t Sampler::triggerController() const {
  std::lock_guard lock(m_plugin.mutex);
  return m_triggerController;
}
std::int8_t Sampler::triggerKeyNumber() const {
  std::lock_guard lock(m_plugin.mutex);
  return m_triggerKey;
}

// Checks for a change under the lock, lets go of it to build the capture, then takes it again to
// apply the switch.
void Sampler::setSwitch(bool Sampling::Switches::*which, bool on) {
  {
    std::lock_guard lock(m_plugin.mutex);
    if (m_switches.*which == on) return;
  }
  // The pool and the writer are made on this thread, outside the lock the audio thread waits on.
  std::unique_ptr<Sampling::Capture> made;
  if (on && !m_capture) made = std::make_unique<Sampling::Capture>(m_recordings, blocksPerChannel);

  std::lock_guard lock(m_plugin.mutex);
  const double rate = m_plugin.processInfo.sampleRate;
  // Thrown before any member changes, so the switch keeps its old value.
  if (std::int64_t(rate) == 0 || !std::isfinite(rate)) throw std::runtime_error("Invalid host sample rate: " + std::to_string(rate));
  if (made) m_capture = std::move(made);
  const bool wasOn = m_switches.any();
  // Ending the recording during a run turns the transport trigger off as well.
  if (which == &Sampling::Switches::recording && !on && m_triggers.active()) m_switches.triggerTransport = false;
  m_switches.*which = on;
  // Bound when the first switch goes on. A listener still attached from a run that is ending is
  // reused, so blocks are not delivered twice.
  if (m_switches.any() && !wasOn && !m_registration.attached())
    m_registration = m_plugin.sampleListeners.bind(
        [this](KVPlug::AudioPlugin& p, int frames, Phase phase) { onSamples(p, frames, phase); });
  // A running take or test is ended by the next block, where its all-notes-off can reach the host;
  // idle() then removes the listener.
  if (!m_switches.any() && !m_triggers.active() && !m_triggers.testRunning()) m_registration.reset();
  m_changes.fetch_add(1, std::memory_order_relaxed);
}

bool Sampler::get(bool Sampling::Switches::*which) const {
  std::lock_guard lock(m_plugin.mutex);
  return m_switches.*which;
}

std::int32_t Sampler::latency() const {
  std::lock_guard lock(m_plugin.mutex);
  return m_latency;
}

std::int64_t Sampler::position() const {
  std::lock_guard lock(m_plugin.mutex);
  return m_position;
}

// Needs regular calls from outside the audio thread: it refills the block pool and the spare
// settings, starts the tasks and removes a listener that has nothing left to do.
void Sampler::idle() {
  if (m_capture) m_capture->topUp();
  bool needSpare;
  {
    std::lock_guard lock(m_plugin.mutex);
    needSpare = !m_spare;
  }
  // A take start moves the spare away; this edit changes no setting and is there to bring the
  // spare back.
  if (needSpare) editSettings([](SamplerPreset&) {});
  // Finished takes go first, because they use up their start records. followStarts() stops at a
  // record whose take is over and would not get to later ones.
  if (m_capture && m_context) {
    while (auto take = m_capture->takeFinished()) startTakeTask(std::move(*take));
    followStarts();
  }
  std::lock_guard lock(m_plugin.mutex);
  // Without a context nobody reads the start records. They are thrown away, as a full queue would
  // keep onSamples() from starting takes.
  if (!m_context)
    while (m_starts.pop()) {
    }
  // A one-shot trigger may leave every switch off from the audio thread, which never removes the
  // registration itself: that would free the listener inside its own delivery.
  if (!m_switches.any() && !m_triggers.active() && !m_triggers.testRunning()) m_registration.reset();
}

bool Sampler::onRenderThread() const noexcept { return KVPlug::AudioPlugin::current() == &m_plugin; }

// When resampling, the plugin itself plays the notes; in other modes they go out to the host.
// Exceptions end here, since the callers are noexcept, and on the render thread they are not
// logged.
void Sampler::send(const KVPlug::MidiEvent* events, std::size_t count) noexcept {
  if (count == 0) return;
  try {
    if (m_settings.mode == SamplerPreset::Mode::Resample)
      m_plugin.handleMidi(events, int(count));
    else
      m_plugin.sendMidi(events, int(count));
  } catch (const std::exception& e) {
    // Only the editor thread gets here in practice (the host route refuses it outside a block).
    if (!onRenderThread()) logger().log(KVLib::Logger::WARN, "MIDI to the host dropped: {}", e.what());
  } catch (...) {
  }
}

void Sampler::onSamples(KVPlug::AudioPlugin& plugin, int frames, Phase phase) noexcept {
  if (frames <= 0) return;
  const SamplerPreset& s = m_settings;

  // 1, 2: the bus in its phase; a bus that does not exist records nothing.
  const int inputs = plugin.busCount(KVPlug::AudioPlugin::Input);
  const int outputs = plugin.busCount(KVPlug::AudioPlugin::Output);
  // Inputs are numbered first: with one input and two outputs, bus 0 is the input and bus 2 the
  // second output.
  if (s.bus < 0 || s.bus >= inputs + outputs) return;
  const bool isOutput = s.bus >= inputs;
  // An output bus is handled in the After phase and an input bus in the other, so the position
  // does not advance twice for one block.
  if (isOutput != (phase == Phase::After)) return;
  KVPlug::AudioPlugin::Bus& bus =
      plugin.buses(isOutput ? KVPlug::AudioPlugin::Output : KVPlug::AudioPlugin::Input)[std::size_t(isOutput ? s.bus - inputs : s.bus)];
  const int channels = std::clamp(std::min(int(s.numChannels), bus.channelCount()), 0, Sampling::Capture::maxChannels);
  if (channels == 0) return;
  float* const* data = bus.buffers();

  Sampling::BlockState block;
  block.channels = channels;
  block.playing = plugin.processInfo.playing;
  if (m_channels) {
    const auto& ch = m_channels->channel(m_triggerChannel);
    if (m_triggerController < 128) block.controller = ch.controllers[m_triggerController] & 0x7F;
    block.hasTriggerKey = m_triggerKey >= 0;
    if (block.hasTriggerKey) block.keyHeld = ch.keys[std::size_t(m_triggerKey)].velocity != 0;
  }
  const double rate = plugin.processInfo.sampleRate;
  // Levels are worked out before the decision, which needs them, but reach the meters only if it
  // asks for that.
  for (int c = 0; c < channels; ++c)
    block.levels[std::size_t(c)] =
        nextLevel(m_meters[std::size_t(c)].load(std::memory_order_relaxed), data[c], frames, rate);

  const Sampling::Decision d = m_triggers.decide(m_switches, s, block, m_position, m_endFrame);
  if (d.meters) {
    for (int c = 0; c < channels; ++c) m_meters[std::size_t(c)].store(block.levels[std::size_t(c)], std::memory_order_relaxed);
    m_changes.fetch_add(1, std::memory_order_relaxed);
  }
  if (!d.record) {
    if (d.stop) stop();
    return;
  }

  // 12, 13: the sequence and the latency it is heard after.
  if (s.mode != SamplerPreset::Mode::Record && !m_sequence) {
    m_sequence.emplace(rate, s);
    if (m_latency == 0)
      m_latency = std::max(plugin.processInfo.maxBlockSize, 1) * (s.mode == SamplerPreset::Mode::MidiGen ? 2 : 1);
  }
  // When the level trigger fires, the sound has already arrived, so there is no delay left to
  // allow for.
  if (d.levelArmed && d.levelFired) m_latency = 0;

  // 14: a take starts.
  // A take needs a place for its start record, so its settings copy never misses its take.
  if (m_capture && !m_capture->recording() && !m_triggers.testRunning() && (!d.levelArmed || d.levelFired) &&
      m_starts.size() < m_starts.capacity()) {
    m_endFrame = 0;
    // begin() comes first because it assigns the serial that the record carries. The spare is null
    // afterwards until idle() restores it; a take started before that sends no settings, and
    // fillRecord() uses the current ones.
    if (m_capture->begin(channels, std::uint32_t(std::clamp(rate, 1.0, 4.0e9))))
      m_starts.push(TakeStart{std::move(m_spare), m_capture->lastSerial(), m_latency, plugin.processInfo.maxBlockSize,
                               std::uint32_t(std::clamp(rate, 1.0, 4.0e9))});
  }

  // 15: the sequence's MIDI for this block; the take ends `latency` frames after the last note.
  if (m_sequence) {
    const std::size_t n = Sampling::playBlock(*m_sequence, m_position, frames, s.velocity, 0, m_midi);
    send(m_midi.data(), n);
    // Zero means the end is not known yet, so it is set once. At position 96000 with a latency of
    // 1024 and 512 frames, the take ends at 97536.
    if (m_sequence->finished() && !m_sequence->hasPending() && m_endFrame == 0)
      m_endFrame = m_position + m_latency + frames;
  }

  // 16, 17.
  if (m_capture && m_capture->recording()) m_capture->append(data, frames);
  // Advances only in blocks that record, so it counts frames from the start of the run; stop()
  // sets it back to zero.
  m_position += frames;
  m_changes.fetch_add(1, std::memory_order_relaxed);
}

// Called on the audio thread and from the destructor. It does not wait for the writer: close()
// just queues a message.
void Sampler::stop() noexcept {
  m_switches.recording = false;
  m_triggers.reset();
  m_endFrame = 0;
  if (m_sequence) {
    // Controller 123 is all notes off, for notes the sequence may have left sounding. Without a
    // sequence nothing was played, and nothing is sent.
    KVPlug::MidiEvent off(0xB0, 0, 123, 0);
    off.frame = 0;
    send(&off, 1);
    m_sequence.reset();
  }
  m_position = 0;
  if (m_capture && m_capture->recording()) m_capture->close();
  for (auto& m : m_meters) m.store(0, std::memory_order_relaxed);
  m_changes.fetch_add(1, std::memory_order_relaxed);
}

} // namespace OM
