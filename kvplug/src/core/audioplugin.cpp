/*
 * Keeps a plug-in's buses, channels and buffer pointers, renders blocks with them, and passes
 * parameters, programs and MIDI between plug-in and host. The constructor lays buses and channels
 * out in flat tables, inputs first, then outputs, then internal ones, and ranges per direction
 * index into them. Setting the block size allocates the buffers; the host's buffers are then bound
 * before each render. Setup calls that take both mutexes take setupMutex first and then mutex.
 * Calls to the host go through the dispatcher, a dummy until another one is set.
 */
#include <kvplug/core/audioplugin.h>

#include <kvplug/audio/constants.h>
#include <kvplug/param/parameter.h>

#include <kvplug/core/exceptions.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <sstream>
#include <stdexcept>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace KVPlug {

namespace {

// The widest mode of the set; never fewer channels than any supported mode needs.
int widestChannels(const BusModeSet& modes) noexcept {
  // Asked at every count of a bus's channels: the widths of all sets are made once.
  static const std::array<std::uint8_t, std::size_t(1) << 9> widest = [] {
    // Indexed by the bits of a set. Entry 0, the empty set, stays at zero channels.
    std::array<std::uint8_t, std::size_t(1) << 9> w{};
    for (std::size_t set = 1; set < w.size(); ++set) {
      // Removing the lowest mode leaves a smaller number, whose entry is already filled. For the
      // set 0b011 the lowest is Mono with 1 channel and the rest, 0b010, holds 2 for Stereo, so
      // the entry becomes 2.
      const int i = std::countr_zero(set);
      w[set] = std::uint8_t(std::max<int>(w[set & (set - 1)], busModeChannels(busModeAt(i))));
    }
    return w;
  }();
  return widest[modes.to_ulong()];
}

// Kept per thread, so plug-ins rendering on different threads do not see each other.
thread_local AudioPlugin* t_current = nullptr;

// Marks the plug-in as the thread's current one for the block, also when the block throws.
class CurrentScope {
public:
  // The previous value is kept rather than assumed null: when one plug-in renders another inside
  // its own block, the outer one is current again afterwards.
  explicit CurrentScope(AudioPlugin* p) noexcept : m_previous(t_current) { t_current = p; }
  ~CurrentScope() { t_current = m_previous; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

private:
  AudioPlugin* m_previous;
};

// The stream prints 0.5 as "0.5" where std::to_string gives "0.500000", and it can also print the
// NaN or infinity being rejected.
std::string numberText(double value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

} // namespace

// Denormal numbers can slow arithmetic down greatly, so they are treated as zero. The setting
// belongs to the calling thread, which is why every block sets it again, and it is not put back
// afterwards.
void setDenormalsOff() noexcept {
#if defined(__x86_64__) || defined(__SSE__)
  _mm_setcsr(_mm_getcsr() | 0x8040);  // FTZ | DAZ
#elif defined(__aarch64__)
  std::uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  // Only this bit is added to the value just read, so rounding mode and the other settings
  // survive.
  asm volatile("msr fpcr, %0" : : "r"(fpcr | (std::uint64_t(1) << 24)));  // FZ
#endif
}

// --- bus descriptions and buses ---

AudioPlugin::Bus::Bus(std::string name, BusType type, BusMode mode, BusModeSet supportedModes, AudioPlugin* plugin,
                      std::int32_t firstChannel, Direction direction) noexcept
    : name(std::move(name)), type(type), mode(mode), supportedModes(supportedModes), plugin(plugin),
      firstChannel(firstChannel), direction(direction) {}

// Depends on the supported modes, not on the current one, so a change of mode never moves the
// channels of the buses behind this one.
int AudioPlugin::Bus::reservedChannels() const noexcept { return widestChannels(supportedModes); }

// A mode missing from the position table throws instead of answering false.
bool AudioPlugin::Bus::supports(BusMode m) const { return supportedModes.test(std::size_t(busModePosition(m))); }

// firstChannel counts from the start of the direction, so the direction's own start is added: with
// outputs beginning at 2, a second output bus behind two reserved channels starts at entry 4.
float** AudioPlugin::Bus::buffers() const noexcept {
  return plugin->m_channelBuffers.data() + plugin->m_channelRanges[direction].first + firstChannel;
}

AudioPlugin::Channel* AudioPlugin::Bus::firstRecord() const noexcept {
  return plugin->m_channels.data() + plugin->m_channelRanges[direction].first + firstChannel;
}

// Checked against the reserved channels, not those of the current mode, so a channel the mode
// leaves unused can still be looked up.
AudioPlugin::Channel& AudioPlugin::Bus::channel(std::uint8_t pin) const {
  if (pin >= reservedChannels()) throw std::out_of_range("Invalid pin " + std::to_string(pin));
  return firstRecord()[pin];
}

int AudioPlugin::Bus::connectedChannels() const noexcept {
  const Channel* c = firstRecord();
  int n = 0;
  for (int i = 0, end = reservedChannels(); i < end; ++i) n += c[i].connected ? 1 : 0;
  return n;
}

// Without a number, all channels of the mode become connected. With six reserved channels, a
// stereo mode and one active channel, the first is in the mode and connected, the second only in
// the mode, and the other four neither.
void AudioPlugin::Bus::setActiveChannels(std::optional<std::uint8_t> active) {
  std::lock_guard lock(plugin->mutex);
  const int inMode = channelCount();
  Channel* c = firstRecord();
  for (int i = 0, n = reservedChannels(); i < n; ++i) {
    c[i].inMode = i < inMode;
    c[i].connected = i < inMode && (!active || i < *active);
  }
  // The relaxed increment only says that something changed; it does not order access to the
  // channel flags, which the mutex guards.
  plugin->m_busChanges.fetch_add(1, std::memory_order_relaxed);
}

// Asks the host only when mode or name differ, and keeps the present number of connected channels.
// The answer tells whether the mode is now the wanted one, as the host may not have applied it; it
// says nothing about the name.
bool AudioPlugin::Bus::setArrangement(BusMode m, std::optional<std::string> newName) {
  if (m != mode || (newName && *newName != name)) {
    if (!supports(m)) throw std::invalid_argument("Unsupported bus mode");
    plugin->dispatcher->requestBusArrangement(*this, m, std::uint8_t(connectedChannels()), std::move(newName));
  }
  return mode == m;
}

// Unlike setArrangement this always asks, even for the current mode, and does not report the
// outcome.
void AudioPlugin::Bus::requestArrangement(BusMode m, std::optional<std::uint8_t> active,
                                          std::optional<std::string> newName) {
  if (!supports(m)) throw std::invalid_argument("Unsupported bus mode");
  plugin->dispatcher->requestBusArrangement(*this, m, active, std::move(newName));
}

void AudioPlugin::Bus::applyArrangement(BusMode m, std::optional<std::uint8_t> active,
                                        std::optional<std::string> newName) {
  if (!supports(m)) throw std::invalid_argument("Unsupported bus mode");
  // The mode has to be set before the channels are activated, because their flags are worked out
  // from the channel count of the new mode.
  mode = m;
  if (newName) name = std::move(*newName);
  setActiveChannels(active);
}

// --- the plug-in object ---

AudioPlugin::AudioPlugin(std::int32_t kind, std::shared_ptr<ParameterHandler> parameterHandler,
                         const BusLayout& busLayout, std::int32_t programCount, const PluginInfo* info,
                         std::int32_t latency, Options options, int workChannels, int doubleWorkChannels)
    : kind(kind), options(options), latency(latency), dispatcher(&dummy_dispatch),
      parameterHandler(std::move(parameterHandler)), info(info), sampleListeners(*this), midiListeners(*this),
      parameterListeners(*this), m_programCount(programCount) {
  if (workChannels < 0) throw std::invalid_argument(std::to_string(workChannels));
  if (doubleWorkChannels < 0) throw std::invalid_argument(std::to_string(doubleWorkChannels));
  // With the dummy in both places, code that calls the host needs no null test before a real one
  // is connected.
  processInfo.host = &dummy_dispatch;

  // The order has to match the values of Direction, since the index is converted to it below.
  const std::vector<BusInfo>* lists[3] = {&busLayout.inputs, &busLayout.outputs, &busLayout.internal};
  int busTotal = 0, channelTotal = 0;
  // The first pass only measures. Inputs needing 2 channels and outputs needing 6 give the channel
  // ranges 0 to 2 and 2 to 8, and without internal buses an empty range at 8.
  for (int d = 0; d < 3; ++d) {
    int reserved = 0;
    for (const BusInfo& b : *lists[d]) reserved += widestChannels(b.supportedModes);
    m_busRanges[d] = {busTotal, busTotal + int(lists[d]->size())};
    m_channelRanges[d] = {channelTotal, channelTotal + reserved};
    busTotal += int(lists[d]->size());
    channelTotal += reserved;
  }
  // The channel records below point into this table, so it must not be reallocated once they
  // exist.
  m_buses.reserve(std::size_t(busTotal));
  for (int d = 0; d < 3; ++d) {
    int first = 0;
    for (const BusInfo& b : *lists[d]) {
      m_buses.emplace_back(b.name, b.type, b.mode, b.supportedModes, this, first, Direction(d));
      first += widestChannels(b.supportedModes);
    }
  }
  m_channels.reserve(std::size_t(channelTotal));
  // Every reserved channel gets a record, also those the current mode does not use. Both flags
  // start false, so nothing is connected until setActiveChannels runs.
  for (Bus& bus : m_buses)
    for (int c = 0, n = bus.reservedChannels(); c < n; ++c)
      m_channels.push_back(Channel{&bus, std::int32_t(m_channels.size()), false, false});
  // The silence and scratch buffers hold nothing until the block size is set.
  m_channelBuffers.assign(std::size_t(channelTotal), nullptr);
  // Sized here so that a divided render can save the pointers without allocating on the audio
  // thread.
  m_boundBuffers.assign(std::size_t(channelTotal), nullptr);

  // The internal channels are added to the requested work channels. With zero frames there is
  // nothing to render into until setMaxBlockSize.
  processInfo.workBuffer.reset(workChannels + numInternalChannels(), 0);
  processInfo.doubleWorkBuffer.reset(doubleWorkChannels, 0);
}

AudioPlugin::AudioPlugin(std::int32_t kind, int parameterCount, const BusLayout& busLayout, std::int32_t programCount,
                         const PluginInfo* info, std::int32_t latency, Options options, int workChannels,
                         int doubleWorkChannels)
    : AudioPlugin(kind, nullptr, busLayout, programCount, info, latency, options, workChannels, doubleWorkChannels) {
  if (parameterCount < 0) throw std::invalid_argument(std::to_string(parameterCount));
  // The handler needs the plug-in's address, so the other constructor runs with a null handler
  // first and it is filled in here.
  parameterHandler = std::make_shared<DefaultParameterHandler>(this, parameterCount, AbstractParameterHandler::Array);
}

AudioPlugin::~AudioPlugin() {
  // The editor is taken out of the member before it is detached. An exception must not leave the
  // destructor, as that would end the program, so it is reported instead.
  if (KVLib::Ref<PluginEditor> ed = std::move(m_editor)) {
    try {
      ed->detach();
    } catch (...) {
      reportWarning();
    }
  }
}

// The flag stays set until the end of the next block, so process() can see that some parameter
// changed, but not which.
void AudioPlugin::parameterChanged(int) { parametersChanged = true; }

void AudioPlugin::reportException() { reportWarning(); }

// The way from host to plug-in: the editor is told so that it can follow. parameterEdited is the
// way back and informs the host.
void AudioPlugin::parameterSetByHost(int index, double) {
  parameterChanged(index);
  if (m_editor) m_editor->parameterChanged(index);
}

// By default a plug-in keeps no state of its own: false is returned and the stream is not touched.
bool AudioPlugin::saveProgramState(std::ostream&, const std::string&) { return false; }
bool AudioPlugin::loadProgramState(std::istream&, const std::string&) { return false; }
bool AudioPlugin::saveState(std::ostream&, const std::string&) { return false; }
bool AudioPlugin::loadState(std::istream&, const std::string&) { return false; }

std::optional<std::uint8_t> AudioPlugin::pitchName(int, int, int, std::string*) { return std::nullopt; }

std::string AudioPlugin::programName(int) { return "(empty)"; }
std::string AudioPlugin::listProgramName(int, int) { return "(empty)"; }
// Units count from zero and MIDI channels from one: unit 0 is "Midi Ch 1".
std::string AudioPlugin::unitName(int unit) { return "Midi Ch " + std::to_string(unit + 1); }

void AudioPlugin::setSampleRate(double rate) {
  // NaN and infinity would poison every period and ratio derived from the rate.
  if (!(rate > 0) || !std::isfinite(rate)) throw std::invalid_argument(numberText(rate));
  std::lock_guard setup(setupMutex);
  std::lock_guard lock(mutex);
  processInfo.sampleRate = rate;
  processInfo.samplePeriod = 1.0 / rate;
  // The two ratios are reciprocal: at twice the reference rate they are 0.5 and 2.
  processInfo.rateRatio = kReferenceRate / rate;
  processInfo.inverseRateRatio = rate / kReferenceRate;
  // Runs with both mutexes held and after all values derived from the rate are in place.
  prepare();
}

void AudioPlugin::setMaxBlockSize(int frames) {
  if (frames <= 0) throw std::invalid_argument(std::to_string(frames));
  std::lock_guard setup(setupMutex);
  std::lock_guard lock(mutex);
  // An unchanged size keeps the buffers and also skips prepare().
  if (frames == processInfo.maxBlockSize) return;

  // Everything is allocated before anything changes.
  std::vector<float> silence(std::size_t(frames), 0.0f);
  std::vector<float> scratch(std::size_t(frames), 0.0f);
  ChannelBuffer<float> work;
  work.reset(processInfo.workBuffer.channels(), frames);
  ChannelBuffer<double> doubleWork;
  doubleWork.reset(processInfo.doubleWorkBuffer.channels(), frames);

  // The old addresses tell which channels point at the shared buffers. Those must move to the new
  // ones or they would point to freed memory; pointers supplied by the host are left alone.
  const float* oldSilence = m_silence.data();
  const float* oldScratch = m_scratch.data();
  m_silence = std::move(silence);
  m_scratch = std::move(scratch);
  for (int i = m_channelRanges[Input].first; i < m_channelRanges[Input].end; ++i)
    if (m_channelBuffers[std::size_t(i)] == oldSilence) m_channelBuffers[std::size_t(i)] = m_silence.data();
  for (int i = m_channelRanges[Output].first; i < m_channelRanges[Output].end; ++i)
    if (m_channelBuffers[std::size_t(i)] == oldScratch) m_channelBuffers[std::size_t(i)] = m_scratch.data();
  processInfo.workBuffer = std::move(work);
  processInfo.doubleWorkBuffer = std::move(doubleWork);
  processInfo.maxBlockSize = frames;
  // The work buffer was replaced, so the internal channels have to take their addresses again
  // before prepare() can use them.
  bindInternalChannels();
  prepare();
}

void AudioPlugin::setWorkChannels(int channels) {
  if (channels < 0) throw std::invalid_argument(std::to_string(channels));
  std::lock_guard setup(setupMutex);
  std::lock_guard lock(mutex);
  // The caller's number excludes the internal channels, which share the buffer: 4 requested and 2
  // internal make 6.
  const int total = channels + numInternalChannels();
  if (total == processInfo.workBuffer.channels()) return;
  processInfo.workBuffer.reset(total, processInfo.maxBlockSize);
  bindInternalChannels();
  prepare();
}

// Internal channels take the last places of the work buffer: of 6 channels with 2 internal ones,
// they are 4 and 5. Has to run after each change of that buffer, since the addresses change with
// it.
void AudioPlugin::bindInternalChannels() noexcept {
  const Range& r = m_channelRanges[Internal];
  const ChannelBuffer<float>& work = processInfo.workBuffer;
  const int base = work.channels() - r.size();
  for (int i = 0; i < r.size(); ++i) m_channelBuffers[std::size_t(r.first + i)] = work.channel(base + i);
}

void AudioPlugin::setBypass(bool bypass) {
  std::lock_guard lock(mutex);
  if (bypass == m_bypassed) return;
  m_bypassed = bypass;
  prepare();
}

void AudioPlugin::setEditor(KVLib::Ref<PluginEditor> editor) { m_editor = std::move(editor); }

void AudioPlugin::reportProgramsChanged() {
  // Set before the host is told, so a host that asks during the call already finds it.
  m_programsChanged = true;
  dispatcher->programListChanged();
}

// The mutex is released before the host is called, because the host may ask for the pending change
// at once, and that takes the same mutex.
void AudioPlugin::reportUnitProgramChanged(int unit) {
  {
    std::lock_guard lock(mutex);
    m_changedUnitPrograms.insert(unit);
  }
  dispatcher->unitProgramChanged(unit);
}

void AudioPlugin::reportUnitProgramListChanged(int list) {
  {
    std::lock_guard lock(mutex);
    m_changedUnitProgramLists.insert(list);
  }
  dispatcher->unitProgramListChanged(list);
}

bool AudioPlugin::programsChangedFlag(bool clear) {
  bool was = m_programsChanged;
  if (clear) m_programsChanged = false;
  return was;
}

// Taking removes the entry, so a second call returns false. Several reports for one unit before
// that count as one.
bool AudioPlugin::unitProgramChangePending(int unit, bool take) {
  std::lock_guard lock(mutex);
  return take ? m_changedUnitPrograms.erase(unit) != 0 : m_changedUnitPrograms.contains(unit);
}

bool AudioPlugin::unitProgramListChangePending(int list, bool take) {
  std::lock_guard lock(mutex);
  return take ? m_changedUnitProgramLists.erase(list) != 0 : m_changedUnitProgramLists.contains(list);
}

// When several units answer to the channel, the lowest wins; -1 means none does.
int AudioPlugin::unitForMidiChannel(std::uint8_t channel) {
  for (int u = 0, n = numUnits(); u < n; ++u)
    if (unitMidiChannel(u) == channel) return u;
  return -1;
}

AudioPlugin* AudioPlugin::current() noexcept { return t_current; }

// --- tables ---

const AudioPlugin::Range& AudioPlugin::checkedRange(const Range (&ranges)[3], int direction) {
  if (direction < 0 || direction > 2) throw std::out_of_range("invalid index");
  return ranges[direction];
}

namespace {
template <typename T>
std::span<T> subRange(std::vector<T>& table, int first, int end, int from, int count) {
  // A start equal to n is allowed and gives an empty span. A negative count means the rest, and a
  // larger one is cut: of 4 entries, start 3 and count 5 give 1.
  const int n = end - first;
  if (from < 0 || from > n) throw std::out_of_range("Invalid index: " + std::to_string(from));
  const int rest = n - from;
  const int take = count < 0 ? rest : std::min(count, rest);
  return std::span<T>(table.data() + first + from, std::size_t(take));
}
} // namespace

std::span<AudioPlugin::Bus> AudioPlugin::buses(int direction) {
  const Range& r = checkedRange(m_busRanges, direction);
  return std::span<Bus>(m_buses.data() + r.first, std::size_t(r.size()));
}

std::span<AudioPlugin::Bus> AudioPlugin::busRange(int direction, int first, int count) {
  const Range& r = checkedRange(m_busRanges, direction);
  return subRange(m_buses, r.first, r.end, first, count);
}

int AudioPlugin::busCount(int direction) const { return checkedRange(m_busRanges, direction).size(); }

int AudioPlugin::channelCount(int direction) const { return checkedRange(m_channelRanges, direction).size(); }

std::span<AudioPlugin::Channel> AudioPlugin::channelRange(int direction, int first, int count) {
  const Range& r = checkedRange(m_channelRanges, direction);
  return subRange(m_channels, r.first, r.end, first, count);
}

// Cannot throw, so a direction outside the range is moved to the nearest one: 5 gives the internal
// channels.
float* const* AudioPlugin::directionBuffers(int direction) const noexcept {
  return m_channelBuffers.data() + m_channelRanges[std::clamp(direction, 0, 2)].first;
}

// --- binding and rendering ---

void AudioPlugin::bindBusBuffers(int direction, float* const* hostBuffers, int hostCount, int first,
                                 int count) noexcept {
  // Internal channels always live in the work buffer; bad positions bind nothing.
  if (direction != Input && direction != Output) return;
  const Range& r = m_channelRanges[direction];
  if (first < 0 || first > r.size()) return;
  const int end = count < 0 ? r.end : r.first + first + std::min(count, r.size() - first);
  // Unconnected inputs read silence and unconnected outputs write to a buffer nobody hears, so
  // process() needs no special case for them.
  float* fallback = direction == Input ? m_silence.data() : m_scratch.data();
  // Host buffers are counted apart from channels, since the host supplies them only for connected
  // ones. If the first and third of three channels are connected, they get host buffers 0 and 1.
  int used = 0;
  for (int i = r.first + first; i < end; ++i) {
    float* p = fallback;
    if (hostBuffers && m_channels[std::size_t(i)].connected && used < hostCount) {
      // A null host buffer still uses up its place, so the ones after it stay with their channels;
      // its own channel gets the fallback.
      if (float* host = hostBuffers[used++]) p = host;
    }
    m_channelBuffers[std::size_t(i)] = p;
  }
}

// The shared buffers are skipped, as they may be shorter than the requested frames; before the
// first block size they are empty.
void AudioPlugin::clearHostOutputs(int frames) noexcept {
  const Range& r = m_channelRanges[Output];
  for (int i = r.first; i < r.end; ++i) {
    float* p = m_channelBuffers[std::size_t(i)];
    if (p && p != m_scratch.data() && p != m_silence.data()) std::fill_n(p, frames, 0.0f);
  }
}

void AudioPlugin::render(int frames, bool keepOutputs) { render(frames, keepOutputs, {}, nullptr, nullptr); }

// Renders the block in pieces and calls back between them, so that a change takes effect at its
// frame. The cuts must be in ascending order, since only the next one is looked at. With 64
// frames, blocks of up to 32 and cuts at 10, 10 and 40, the pieces are 10, 30 and 24 frames, with
// both callbacks for 10 made before the second piece.
void AudioPlugin::render(int frames, bool keepOutputs, std::span<const int> cuts, CutCallback at, void* context) {
  if (frames < 0) return;
  const int maxBlock = processInfo.maxBlockSize;
  if (maxBlock <= 0) {
    // Nothing to render into yet: the host hears silence rather than its own stale buffers.
    if (!keepOutputs && !options.has(Option::KeepOutputs)) clearHostOutputs(frames);
    // The callbacks are made even though nothing is rendered, so what they deliver is not lost.
    for (std::size_t k = 0; k < cuts.size() && at; ++k) at(context, k);
    return;
  }
  if (frames <= maxBlock && cuts.empty()) {
    renderBlock(frames, keepOutputs);
    return;
  }

  // A block longer than the buffers, or cut: render it in pieces, moving the host's buffers
  // along.
  const int hostEnd = m_channelRanges[Output].end;
  // Only inputs and outputs are saved. Internal channels stay at the start of their buffers in
  // every piece.
  std::copy_n(m_channelBuffers.begin(), hostEnd, m_boundBuffers.begin());
  struct Restore {
    AudioPlugin& p;
    int end;
    // Done in a destructor so that the host's pointers also come back when process() throws.
    ~Restore() { std::copy_n(p.m_boundBuffers.begin(), end, p.m_channelBuffers.begin()); }
  } restore{*this, hostEnd};
  // Each piece sees the host's position of its own start.
  ProcessInfo& pi = processInfo;
  struct RestoreHost {
    ProcessInfo& pi;
    double samples, beats;
    ~RestoreHost() {
      pi.hostSamplePosition = samples;
      pi.hostBeatPosition = beats;
    }
  } restoreHost{pi, pi.hostSamplePosition, pi.hostBeatPosition};
  const float* silence = m_silence.data();
  const float* scratch = m_scratch.data();
  // A cut at or beyond the end moves to the last frame: 64 in a block of 64 becomes 63. A negative
  // one becomes 0. Every callback is thus made within the block.
  const auto cutAt = [&](std::size_t k) { return std::clamp(cuts[k], 0, std::max(frames - 1, 0)); };
  std::size_t next = 0;
  for (int done = 0;;) {
    // Callbacks come before the piece that starts at their frame. With no frames but some cuts
    // they are still made, and the loop ends without rendering.
    for (; next < cuts.size() && cutAt(next) <= done; ++next)
      if (at) at(context, next);
    if (done >= frames) break;
    int n = std::min(maxBlock, frames - done);
    // Cuts up to the present frame were handled above, so the distance to the next one is at least
    // 1 and the loop moves on.
    if (next < cuts.size()) n = std::min(n, cutAt(next) - done);
    for (int i = 0; i < hostEnd; ++i) {
      float* p = m_boundBuffers[std::size_t(i)];
      // The shared buffers hold just one maximum block, so every piece uses them from the start;
      // moving them along would run past their end.
      if (p && p != silence && p != scratch) m_channelBuffers[std::size_t(i)] = p + done;
    }
    pi.hostSamplePosition = restoreHost.samples + done;
    pi.hostBeatPosition = restoreHost.beats + beatsOf(done);
    renderBlock(n, keepOutputs);
    done += n;
  }
}

// At 48000 frames per second and tempo 120, 24000 frames are half a second and thus one beat.
double AudioPlugin::beatsOf(int frames) const noexcept {
  // Hosts report "no tempo" as -1 or 0: the beat position then stands still.
  const ProcessInfo& pi = processInfo;
  return pi.tempo > 0 && std::isfinite(pi.tempo) ? frames * pi.samplePeriod * pi.tempo / 60.0 : 0.0;
}

void AudioPlugin::renderBlock(int frames, bool keepOutputs) {
  setDenormalsOff();
  ProcessInfo& pi = processInfo;
  // The start is kept both for process() and for moving on below when the host is not playing.
  blockStartSamplePosition = pi.samplePosition;
  blockStartBeatPosition = pi.beatPosition;
  // Makes sendMidi usable from process() and from the sample listeners, but not outside the block.
  CurrentScope scope(this);
  sampleListeners.notify(*this, frames, SampleListenerPhase::Before);
  if (frames > 0 && !keepOutputs && !options.has(Option::KeepOutputs)) {
    // Tens of channels a block: the loop tests each pointer and clears, nothing more. fill_n,
    // not memset: a profiled build expands a memset of the size it saw most (a block of 64) as
    // rep stos, which costs more than the library's stores for a few hundred bytes.
    const float* scratch = m_scratch.data();
    float* const* buffers = m_channelBuffers.data();
    const std::size_t count = m_channelBuffers.size();
    // Runs from the first output to the end of the table, so the internal channels, which follow
    // the outputs, are cleared too.
    for (std::size_t i = std::size_t(m_channelRanges[Output].first); i < count; ++i) {
      float* p = buffers[i];
      if (p && p != scratch) std::fill_n(p, frames, 0.0f);
    }
  }
  process(frames);
  sampleListeners.notify(*this, frames, SampleListenerPhase::After);
  const double beats = beatsOf(frames);
  // While playing, the position follows the host, so a jump there is taken over. When stopped, it
  // runs on from this block's own start.
  if (pi.playing) {
    pi.samplePosition = pi.hostSamplePosition + frames;
    pi.beatPosition = pi.hostBeatPosition + beats;
  } else {
    pi.samplePosition = blockStartSamplePosition + frames;
    pi.beatPosition = blockStartBeatPosition + beats;
  }
  // Cleared only after process() has had the chance to see it.
  parametersChanged = false;
}

// The plug-in handles the events before the listeners hear of them.
void AudioPlugin::handleMidi(const MidiEvent* events, int count) {
  midiEvents(events, count);
  midiListeners.notify(*this, events, count);
}

// Requires the MIDI output option and a block of this very plug-in running on the calling thread;
// a call from an editor thread throws.
void AudioPlugin::sendMidi(const MidiEvent* events, int count) {
  if (!options.has(Option::MidiOutput) || t_current != this) throw std::runtime_error("Cannot send MIDI");
  dispatcher->sendMidi(events, count);
}

// --- CPU meter ---

void AudioPlugin::CpuMeter::stop(Clock::time_point now) noexcept {
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  // Busy time counts from the start of this block, elapsed time from the end of the one before, so
  // the idle time between blocks is included.
  state.busy += duration_cast<nanoseconds>(now - state.blockStart).count();
  state.elapsed += duration_cast<nanoseconds>(now - state.lastStop).count();
  state.lastStop = now;
  // The ratio is renewed once 0.3 seconds have gathered, which keeps the reading steady; until
  // then the last one stands. With 60 of 300 milliseconds busy the load is 20.
  if (state.elapsed >= 300000000) {
    state.ratio = double(state.busy) / double(state.elapsed);
    state.busy = state.elapsed = 0;
  }
  float l = float(state.ratio * 100.0);
  // Written as a negation so that NaN, which fails every comparison, becomes 0 as well.
  if (!(l >= 0.0f)) l = 0.0f;
  if (l > 100.0f) l = 100.0f;
  load.store(l, std::memory_order_relaxed);
}

// ---- The plug-in's parameter services

ParameterPtr AudioPlugin::parameter(int index) { return parameterHandler->parameterRef(index); }

double AudioPlugin::parameterNormalized(int index) { return parameterHandler->normalizedLocked(index); }

void AudioPlugin::setParameterNormalized(int index, double normalized) {
  // A bad index is rejected here, before a value is set or a listener is called.
  parameterHandler->checkIndex(index);
  {
    std::lock_guard lock(mutex);
    parameterHandler->hostSetNormalized(index, normalized);
  }
  // Listeners and the hook run unlocked, so that they may reach the editor or the host.
  parameterListeners.notify(*this, index, normalized);
  parameterSetByHost(index, normalized);
}

// Changes the value without calling the listeners or parameterSetByHost, so the editor does not
// hear of it from here.
void AudioPlugin::setParameterNormalizedQuietly(int index, double normalized) {
  parameterHandler->checkIndex(index);
  std::lock_guard lock(mutex);
  parameterHandler->setNormalized(index, normalized);
}

ParameterPtr AudioPlugin::setParameter(int index, ParameterPtr p) {
  // Kept as a plain pointer because the next line moves p away, leaving nothing to compare or
  // inform.
  Parameter* incoming = p.get();
  ParameterPtr previous = parameterHandler->setParameterLocked(index, std::move(p));
  if (previous.get() != incoming) {
    dispatcher->parameterUpdated(index);
    // The replaced parameter is told -1, no longer in a slot, before the new one learns its index.
    // Setting the parameter already there skips all of this.
    if (previous) previous->assigned(-1);
    if (incoming) incoming->assigned(index);
  }
  return previous;
}

void AudioPlugin::parameterEdited(int index) {
  parameterChanged(index);
  // Reads the value back from the handler, so the host gets what was stored.
  double x = parameterNormalized(index);
  dispatcher->performEdit(index, x);
}

} // namespace KVPlug
