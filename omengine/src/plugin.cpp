// The engine's notes: note-on through strips, layers and regions, voice allocation and
// stealing, note-off with release triggers, the all-notes-off family, voice selection, and the
// engine's construction.
#include <omengine/plugin.h>

#include "mtsclient.h"
#include "hooks.h"
#include "insertpool.h"
#include "multiproc.h"

#include <kvplug/core/registry.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <stdexcept>

namespace OMEngine {

namespace {

std::unique_ptr<KVPlug::Wave::Streamer> makeStreamer(std::uint32_t voices, std::uint32_t bufferFrames) {
  if (voices < 1) throw std::invalid_argument("Voice count must be at least 1");
  return std::make_unique<KVPlug::Wave::Streamer>(voices, bufferFrames, 6 * voices);
}

int midiChannelsFor(KVPlug::AudioPlugin::Options options) {
  return options.has(KVPlug::AudioPlugin::Option::MidiChannels) ? 16 : 0;
}

// A strip's channel c matches a requested channel a when either is omni or they are equal.
bool channelMatches(Midi::Channel stripChannel, std::uint8_t requested) noexcept {
  const auto c = std::uint8_t(stripChannel);
  return c == requested || c == 16 || requested == 16;
}

// A strip or voice on channel c hears an event of channel ch when c is ch or omni.
bool listens(Midi::Channel c, std::uint8_t ch) noexcept { return std::uint8_t(c) == ch || std::uint8_t(c) == 16; }



} // namespace

Plugin::Plugin(std::int32_t kind, std::shared_ptr<ParameterHandler> parameterHandler, std::uint32_t voiceCount,
               std::uint32_t streamBufferFrames, const BusLayout& busLayout, std::int32_t programCount,
               const KVPlug::PluginInfo* info, Options options, int extraChannelBuffers, int doubleChannelBuffers,
               int processingThreads)
    : detail::StreamerHolder{makeStreamer(voiceCount, streamBufferFrames)},
      KVPlug::Async::Instrument(*detail::StreamerHolder::streamer, kind, std::move(parameterHandler), busLayout,
                                programCount, info, 0, options, extraChannelBuffers + 2, doubleChannelBuffers,
                                midiChannelsFor(options)),
      context(processInfo),
      m_log("OMEngine"),
      m_voices(voiceCount),
      m_engineChannels(midiChannelsFor(options)) {
  (void)randomSourceSeed();
  std::size_t meterCount = 0;
  for (int d : {int(Output), int(Internal)})
    for (const AudioPlugin::Bus& b : buses(d)) {
      m_meterFirst.push_back(std::uint16_t(meterCount));
      meterCount += std::size_t(b.reservedChannels());
      m_meterChannels.push_back(std::uint8_t(b.reservedChannels()));
    }
  m_meters.assign(meterCount, KVPlug::PeakMeter{});
  m_metersAtRest.assign(m_meterChannels.size(), 1);
  m_display.reserve(voiceCount);
  m_firstPrivate = extraChannelBuffers + 2;
  m_mts = std::make_unique<MtsClient>();
  m_activeOutputs.assign(std::size_t(outputBusCount() + fxBusCount()), 0);
  m_sliceBuses.resize(m_activeOutputs.size());
  m_inserts = std::make_unique<detail::InsertPool>(m_log, 2 * std::size_t(voiceCount) + 64);
  m_switcher = std::make_unique<Voice>(-1);
  setProcessingThreads(processingThreads);
  m_queued.reserve(maxQueuedNotes);
  m_noteList.reserve(16);
  m_built = true;
}

Plugin::~Plugin() {
  // Workers stop before the voices they render go.
  m_multi.reset();
}

Plugin::SendProcessor Plugin::insertProcessor(const std::shared_ptr<KVPlug::FX::Unit>& unit) {
  detail::InsertPool::Pair p = m_inserts->take(unit, context.sampleRate);
  return {std::move(p.processor), std::move(p.unit)};
}

Plugin::SendProcessor Plugin::readyInsertProcessor(const std::shared_ptr<KVPlug::FX::Unit>& unit) noexcept {
  detail::InsertPool::Pair p = m_inserts->takeReady(unit, context.sampleRate);
  return {std::move(p.processor), std::move(p.unit)};
}

void Plugin::releaseInsert(SendProcessor&& pair) noexcept {
  m_inserts->release({std::move(pair.processor), std::move(pair.unit), 0});
}

void Plugin::prepareInsert(const std::shared_ptr<KVPlug::FX::Unit>& unit) { m_inserts->prepare(unit, context.sampleRate); }

void Plugin::prepareInserts() {
  forEachChannelStrip([this](ChannelStrip& strip) {
    strip.forEachLayer([this](Layer& layer) {
      if (const SoundParameters* sp = layer.soundParameters(); sp && !sp->insert.isEmpty())
        prepareInsert(sp->insert.unit());
      return false;
    });
    return false;
  });
}

void Plugin::settleInserts() { m_inserts->settle(); }

std::uint64_t Plugin::insertsMadeAtNoteStart() const noexcept { return m_inserts->madeOnTheSpot(); }

// --- MTS-ESP ---

void Plugin::bindTuningLibrary(const std::string& path) {
  auto client = std::make_unique<MtsClient>(path);
  std::lock_guard lock(mutex);
  std::swap(m_mts, client);
}

bool Plugin::tuningHasMaster() const noexcept { return m_mts->hasMaster(); }

double Plugin::tuningRetune(std::uint8_t key, Midi::Channel ch) const noexcept {
  if (!mtsEspEnabled) return 0.0;
  return m_mts->retuning(key, std::uint8_t(ch) >= 16 ? -1 : int(std::uint8_t(ch)));
}

// --- what voices read ---

float Plugin::xControlValue(const ChannelState& state, std::size_t index) const noexcept {
  const std::optional<XControl> known = xControl(index);
  if (!known) return 0.0f;
  const XControl x = *known;
  std::uint8_t v = state.controllers[x.controller & 0x7F];
  if (v & 0x80) v = 0;
  const float m = float(x.centre);
  if (float(v) < m) return -1.0f + float(v) / m;
  return x.centre >= 127 ? 0.0f : (float(v) - m) / (127.0f - m);
}

void Plugin::setParamSourceValue(std::size_t index, float value) {
  float& slot = m_paramSources.at(index);
  std::lock_guard lock(mutex);
  slot = value;
}

bool Plugin::isSourceBipolar(Modulation::Source source) const noexcept {
  using S = Modulation::Source;
  switch (source) {
  case S::None:
  case S::Velocity:
  case S::VelocityLayer:
  case S::ModWheel:
  case S::ChannelPressure:
  case S::Aftertouch:
  case S::BPMRatio: return false;
  default: break;
  }
  if (Modulation::isMidiCtrl(source)) return false;
  if (Modulation::isXControl(source)) {
    const std::optional<XControl> x = xControl(Modulation::xControlIndex(source));
    return x && x->centre > 0;
  }
  if (Modulation::isParamSource(source)) return isParamSourceBipolar(Modulation::paramSourceIndex(source));
  return true;
}

// --- note-on ---

void Plugin::noteOn(const MidiEvent& event) {
  KVPlug::Instrument::noteOn(event);
  noteon(event, false);
}

void Plugin::noteon(const MidiEvent& event, bool release) {
  if (!acceptsNotes()) return;
  const std::uint8_t ch = event.channel();
  const auto visit = [&](ChannelStrip& strip) {
    if (!listens(strip.channel, ch)) return false;
    if (!strip.arpeggiatorOn() || release) {
      noteon(event, &strip, release);
    } else if (!strip.arpEvents.push(event)) {
      droppedNotes.fetch_add(1, std::memory_order_relaxed);
    }
    return false;
  };
  forEachChannelStrip(detail::byRef(visit));
}

bool Plugin::noteon(const MidiEvent& event, ChannelStrip* strip, bool release) {
  if (!strip || !strip->isReal()) return false;
  const auto bit7 = [](std::uint8_t v) { return std::uint8_t(v & 0x80 ? 0 : v); };
  const std::uint8_t key = bit7(event.data1), velocity = bit7(event.data2);
  // Transposed past either end, a key stays at that end.
  const auto transposed = std::uint8_t(Midi::clamp7(int(key) + strip->transpose));
  if (!strip->accepts({std::int8_t(transposed), std::int8_t(velocity)})) return false;
  if (mtsEspEnabled && m_mts->shouldFilterNote(transposed, std::uint8_t(strip->channel) >= 16
                                                                 ? -1
                                                                 : int(std::uint8_t(strip->channel))))
    return false;
  noteRandom = std::clamp((nextRandom(randomSourceSeed()) + 1.0f) * 0.5f, 0.0f, 1.0f);
  if (!release) ++strip->noteCounter;
  bool started = false;
  const Midi::Note received{std::int8_t(key), std::int8_t(velocity)};
  const auto visit = [&](Layer& layer) {
    perLayer(layer, release, *strip, event, received, started);
    return false;
  };
  strip->forEachLayer(detail::byRef(visit));
  changeCounter.fetch_add(1, std::memory_order_relaxed);
  return started;
}

void Plugin::perLayer(Layer& layer, bool release, ChannelStrip& strip, const MidiEvent& event, Midi::Note received,
                      bool& started) {
  if ((layer.playMode == Layer::PlayMode::Release) != release) return;
  m_noteList.clear();
  if (const NoteTransform* t = layer.noteTransform()) t->transform(received, m_noteList);
  else m_noteList.push_back(received);
  bool first = true;
  for (const Midi::Note note : m_noteList) {
    const auto queryKey = std::int8_t(Midi::clamp7(int(std::uint8_t(note.key) & 0x7F) + strip.transpose));
    const auto queryVelocity = std::int8_t(note.velocity < 0 ? 0 : note.velocity);
    const Midi::Note query{queryKey, queryVelocity};
    std::size_t cursor = 0;
    while (SourceMapping* region = layer.findRegion(query, cursor)) {
      if (first) {
        ++layer.triggerCounter;
        first = false;
      }
      if (layer.isMuted()) break;
      ++region->triggerCounter;
      if (region->mute) continue;
      if (const KeySwitch* ks = layer.switcher();
          ks && ks->enabled && !Voice::testSwitcher(*this, strip, layer, *region, note))
        continue;
      if (layer.playMode == Layer::PlayMode::Toggle) {
        Voice* held = nullptr;
        for (std::size_t i = 0; i < m_voices.used(); ++i) {
          Voice& v = m_voices[i];
          if (v.isActive() && !v.isReleased() && v.source().key == std::uint8_t(note.key) &&
              v.source().region == region) {
            held = &v;
            break;
          }
        }
        if (held) {
          held->release(*this);
          continue;
        }
      }
      Voice& voice = allocateVoice(strip, layer);
      const std::uint64_t serial = voiceSerial++;
      voice.start(*this, strip, layer, *region, note, event.detune, received.key < 0 ? 0 : std::uint8_t(received.key),
                  serial);
      if (voice.isActive()) started = true;
    }
  }
}

// --- allocation ---

Voice& Plugin::allocateVoice(ChannelStrip& strip, const Layer& layer) {
  const bool poly = layer.polyMode == Layer::PolyMode::Poly;
  const std::uint8_t group = layer.chokeGroup;
  const std::uint32_t limit = strip.poly;
  Voice* free = nullptr;
  Voice* oldest = nullptr;
  Voice* stripOldest = nullptr;
  Voice* candidate = nullptr;
  std::uint32_t stripCount = 0;
  const std::size_t n = m_voices.size();
  for (std::size_t i = 0; i < n; ++i) {
    Voice& v = m_voices[i];
    if (!v.isActive()) {
      if (!free) free = &v;
      if (poly && group == 0 && limit == 0) break;
      continue;
    }
    if (!oldest || v.serial() < oldest->serial()) oldest = &v;
    const Playing& p = v.source();
    if (p.strip != &strip) continue;
    ++stripCount;
    if (limit && (!stripOldest || v.serial() < stripOldest->serial())) stripOldest = &v;
    if (group != 0 && p.layer && p.layer->chokeGroup == group && (layer.chokeSelf || p.layer != &layer))
      v.choke(*this);
    if (!poly && p.layer == &layer && (!candidate || v.serial() >= candidate->serial())) {
      candidate = &v;
      if (layer.polyMode == Layer::PolyMode::Mono && group == 0) break;
    }
  }
  Voice* chosen = nullptr;
  const char* what = nullptr;
  if (candidate) {
    chosen = candidate, what = "Last voice {}";
  } else if (free && (limit == 0 || stripCount < limit)) {
    chosen = free, what = "New voice {}";
  } else {
    chosen = limit && stripCount >= limit && stripOldest ? stripOldest : oldest ? oldest : free;
    what = "Stole voice {}";
  }
  if (!chosen) chosen = &m_voices[0];
  if (m_log.admits(KVLib::Logger::TRACE)) m_log.log(KVLib::Logger::TRACE, what, chosen->index());
  m_voices.handedOut(std::size_t(chosen->index()));
  return *chosen;
}

// --- note-off and the all-notes-off family ---

void Plugin::noteoff(const MidiEvent& event) {
  const std::uint8_t ch = event.channel();
  const std::uint8_t key = event.data1 & 0x7F;
  const std::uint8_t velocity = channel(ch).keys[key].velocity;
  KVPlug::Instrument::noteoff(event);
  for (std::size_t i = 0; i < m_voices.used(); ++i) {
    Voice& v = m_voices[i];
    if (!v.isActive() || v.isReleased()) continue;
    const Playing& p = v.source();
    if (!p.strip || p.strip->arpeggiatorOn()) continue;
    if (!listens(p.channel, ch)) continue;
    if (p.triggerKey == key && p.layer && p.layer->playMode != Layer::PlayMode::Toggle) v.release(*this);
  }
  if (acceptsNotes()) {
    const auto visit = [&](ChannelStrip& strip) {
      if (strip.arpeggiatorOn() && listens(strip.channel, ch) &&
          !strip.arpEvents.push(event))
        droppedNotes.fetch_add(1, std::memory_order_relaxed);
      return false;
    };
    forEachChannelStrip(detail::byRef(visit));
  }
  MidiEvent trigger(0x90, ch, key, velocity);
  trigger.frame = event.frame;
  trigger.detune = event.detune;
  noteon(trigger, true);
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

void Plugin::releaseMatching(std::uint8_t ch, bool stop) {
  for (std::size_t i = 0; i < m_voices.used(); ++i) {
    Voice& v = m_voices[i];
    if (!v.isActive()) continue;
    const Playing& now = v.source();
    const Playing& next = v.effectiveSource();
    const bool a = now.strip && channelMatches(now.strip->channel, ch);
    const bool b = &next != &now && next.strip && channelMatches(next.strip->channel, ch);
    if (!a && !b) continue;
    if (stop) v.stop(*this);
    else v.release(*this);
  }
}

void Plugin::allNotesOff(std::uint8_t ch) {
  std::lock_guard lock(mutex);
  if (acceptsNotes()) {
    const auto visit = [&](ChannelStrip& strip) {
      if (strip.arpeggiatorOn() && channelMatches(strip.channel, ch)) {
        strip.arpeggiator().reset();
        strip.arpEvents.list.clear();
      }
      return false;
    };
    forEachChannelStrip(detail::byRef(visit));
  }
  releaseMatching(ch, false);
  KVPlug::Instrument::allNotesOff(ch);
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

void Plugin::allSoundOff(std::uint8_t ch) {
  std::lock_guard lock(mutex);
  releaseMatching(ch, true);
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

void Plugin::killAllVoices() {
  for (std::size_t i = 0; i < m_voices.used(); ++i)
    if (m_voices[i].isActive()) m_voices[i].stop(*this);
  forEachChannelStrip([](ChannelStrip& strip) {
    strip.arpeggiator().reset();
    strip.arpEvents.list.clear();
    return false;
  });
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

void Plugin::controlChange(const MidiEvent& event) {
  KVPlug::Instrument::controlChange(event);
  // Resetting the controllers puts the sostenuto pedal up with them.
  if ((event.data1 & 0x7F) == 121) sostenuto(event.channel(), false);
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

void Plugin::polyPressure(const MidiEvent& event) {
  KVPlug::Instrument::polyPressure(event);
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

void Plugin::channelPressure(const MidiEvent& event) {
  KVPlug::Instrument::channelPressure(event);
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

void Plugin::pitchBend(const MidiEvent& event) {
  KVPlug::Instrument::pitchBend(event);
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

// Going down, the pedal holds the notes whose keys are down (an arpeggiated strip's notes are
// its arpeggiator's); sent again while down it catches nothing new. Coming up, it lets go what
// it holds: a note whose key went up meanwhile ends then, or stays on the sustain pedal.
void Plugin::sostenuto(std::uint8_t ch, bool on) {
  bool& down = m_sostenuto[ch & 0x0F];
  if (on != down) {
    down = on;
    for (std::size_t i = 0; i < m_voices.used(); ++i) {
      Voice& v = m_voices[i];
      if (!v.isActive()) continue;
      const Playing& p = v.source();
      if (!p.strip || p.strip->arpeggiatorOn() || !listens(p.channel, ch)) continue;
      if (!on) {
        if (v.life().has(VoiceLife::Sostenuto)) v.setSostenuto(*this, false);
      } else if (!v.isReleased() && !v.life().has(VoiceLife::NoteOff)) {
        v.setSostenuto(*this, true);
      }
    }
  }
  changeCounter.fetch_add(1, std::memory_order_relaxed);
}

// --- selection ---

void Plugin::killVoices(const std::function<bool(const Playing&)>& f) {
  const KVPlug::PluginMutex::Caller caller("OMEngine::Plugin::killVoices");
  std::unique_lock lock(mutex);
  for (std::size_t i = 0; i < m_voices.used(); ++i) {
    Voice& v = m_voices[i];
    if (!v.isActive()) continue;
    if (!f) {
      lock.unlock();
      throw std::bad_function_call();
    }
    const Playing& pending = v.effectiveSource();
    if (f(v.source()) || (&pending != &v.source() && f(pending))) v.stop(*this);
  }
}

void Plugin::killVoices(const std::function<bool(const Voice&, const Playing&)>& f) {
  const KVPlug::PluginMutex::Caller caller("OMEngine::Plugin::killVoices");
  std::unique_lock lock(mutex);
  for (std::size_t i = 0; i < m_voices.used(); ++i) {
    Voice& v = m_voices[i];
    if (!v.isActive()) continue;
    if (!f) {
      lock.unlock();
      throw std::bad_function_call();
    }
    const Playing& pending = v.effectiveSource();
    if (f(v, v.source()) || (&pending != &v.source() && f(v, pending))) v.stop(*this);
  }
}

bool Plugin::matchesSelector(const Selector& s, const Playing& p) {
  switch (s.index()) {
  case 0: {
    const auto c = std::uint8_t(std::get<0>(s));
    return c == std::uint8_t(p.channel) || (p.strip && c == std::uint8_t(p.strip->channel)) || c == 16;
  }
  case 1: return std::get<1>(s) == p.source;
  case 2: return std::get<2>(s) == p.region;
  case 3: return std::get<3>(s) == p.layer;
  case 4: return p.layer && std::get<4>(s) == p.layer->soundParameters();
  case 5: return std::get<5>(s) == p.strip;
  default: throw std::bad_variant_access();
  }
}

// --- pool and editor keyboard ---

void Plugin::setNumVoices(std::uint32_t n) {
  if (n == m_voices.size()) return;
  if (n < 1) throw std::invalid_argument("Voice count must be at least 1");
  std::unique_ptr<KVPlug::Wave::Streamer> old;
  {
    std::lock_guard setup(setupMutex);
    std::lock_guard lock(mutex);
    killAllVoices();
    const int workers = numProcessingThreads();
    m_multi.reset();
    KVPlug::Async::Voices<Voice> pool(n);
    auto fresh = std::make_unique<KVPlug::Wave::Streamer>(n, detail::StreamerHolder::streamer->bufferFrames(), 6 * n);
    m_voices = std::move(pool);
    m_display.reserve(n);
    old = std::exchange(detail::StreamerHolder::streamer, std::move(fresh));
    scheduler() = KVLib::Async::Scheduler(*detail::StreamerHolder::streamer);
    setProcessingThreads(workers);
    prepare();
  }
}

void Plugin::queueNoteOn(std::uint8_t ch, std::uint8_t key, std::uint8_t velocity) {
  const int c = ch >= 16 ? 0 : ch;
  const MidiEvent e(velocity ? 0x90 : 0x80, c, key, velocity);
  std::lock_guard lock(mutex);
  midiEvents(&e, 1);
}

void Plugin::queueNoteOff(std::uint8_t ch, std::uint8_t key) {
  const int c = ch >= 16 ? 0 : ch;
  const MidiEvent e(0x80, c, key, 0);
  std::lock_guard lock(mutex);
  midiEvents(&e, 1);
}

void Plugin::setOutputArrangements(const std::vector<std::int32_t>& codes) {
  static constexpr std::array<std::int32_t, 9> known{1, 2, 4, 5, 6, 7, 8, 119, 120};
  const auto outs = buses(Output);
  for (std::size_t i = 0; i < codes.size() && i < outs.size(); ++i) {
    const auto at = std::find(known.begin(), known.end(), codes[i]);
    if (at == known.end()) throw std::out_of_range("invalid array<T, N> subscript");
    const KVPlug::BusMode mode = KVPlug::busModeAt(int(at - known.begin()));
    if (outs[i].supports(mode)) outs[i].setArrangement(mode);
  }
}

// --- lifecycle ---

void Plugin::prepare() {
  if (!m_built) return;
  if (acceptsNotes()) prepareSendProcessors();
  measureRenderFrames();
  for (Voice& v : m_voices) v.allocateScratch(*this);
  m_switcher->allocateScratch(*this);
  prepareInserts();
  if (m_multi)
    for (std::size_t i = 0; i < m_multi->workers(); ++i) m_multi->worker(i).switcher.allocateScratch(*this);
}

void Plugin::open() {
  for (std::size_t i = 0; i < sends; ++i) setSendProcessor({}, i);
}

void Plugin::close() {
  for (std::size_t i = 0; i < sends; ++i) setSendProcessor({}, i);
}

} // namespace OMEngine
