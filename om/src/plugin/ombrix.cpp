/*
 * Joins the engine to the product's bank of performances, programs and waves. When a note starts,
 * createOscillator() builds the sound source in the voice's own record of the voice table; other
 * voice methods read that record until voiceStopped() empties it. Bank changes go from loadBank()
 * to bank(), which prepares processors first, swaps under the plug-in mutex and then ends voices
 * whose program or wave has gone. The host's program and unit numbers are indices into the current
 * bank and its current performance.
 */
#include <om/plugin/ombrix.h>

#include <kvplug/param/busnames.h>

#include "instances.h"

#include <om/model/buses.h>
#include <om/model/group.h>
#include <om/model/region.h>

#include <kvlib/core/uuid.h>
#include <kvlib/fs/paths.h>
#include <kvlib/settings/inifile.h>
#include <kvlib/version/fullversion.h>
#include <kvplug/wave/formats/rex.h>
#include <kvplug/wave/formats/rexlib.h>
#include <kvui/models/edittags.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace OM {

namespace {

// The REX handler the first live instance made; hosts create instances on more than one thread.
std::mutex rexLock;
// Weak, so that the handler lives only as long as some instance holds it in m_rexHandler; after
// the last one is gone, the next instance makes a new one.
std::weak_ptr<KVPlug::Wave::Rex2Handler> rexShared;

std::shared_ptr<KVPlug::Wave::Rex2Handler> sharedRexHandler(const KVLib::FS::Filename& installFolder,
                                                            Settings& settings) {
  std::lock_guard guard(rexLock);
  if (auto live = rexShared.lock()) return live;
  try {
    KVLib::FS::Paths folders;
    if (!installFolder.str().empty()) folders.add(installFolder.str());
    std::shared_ptr<KVPlug::Wave::Rex2Handler> made = KVPlug::Wave::Rex::makeHandler(folders);
    rexShared = made;
    return made;
  } catch (...) {
    const KVLib::Version& v = KVLib::moduleVersion().version;
    // Version 1.2.3 gives 10203. The failed version is kept in the settings, and because rexShared
    // stays empty the next instance tries to make a handler again.
    const std::uint32_t number = v.major * 10000 + v.minor * 100 + v.patch;
    if (settings.rexDLLFailed != number) settings.rexDLLFailed = number;
    return {};
  }
}

// Oneshot, trigger and release play the range once: only a slice keeps its loop.
std::size_t loopFor(const Mapping& m, const Group& group) {
  const KVPlug::Wave::DataInfo& info = m.info();
  std::size_t loop = m.loop();
  const auto mode = group.playMode;
  const bool once = mode == OMEngine::Layer::PlayMode::Oneshot || mode == OMEngine::Layer::PlayMode::Trigger ||
                    mode == OMEngine::Layer::PlayMode::Release;
  // A Normal group with loop 0 of two keeps 0. A Oneshot group with the same loop gets noSegment,
  // unless the mapping's range names an entry of info.loops that is a slice.
  if (once || loop >= info.loops.size()) {
    const bool slice = m.range() != Mapping::noSegment && m.range() < info.loops.size() && info.loops[m.range()].isSlice();
    if (!slice) loop = Mapping::noSegment;
  }
  return loop;
}

} // namespace

const KVPlug::BusLayout& Ombrix::busLayout() { return productBuses(); }

namespace {
// Parameter texts that name buses ("Out 3", "FX 1") read the product's layout, installed as the
// module loads, before any instance exists.
[[maybe_unused]] const bool busLayoutInstalled = (KVPlug::BusSelection::setLayout(&Ombrix::busLayout()), true);
} // namespace

Ombrix::Ombrix(const KVLib::FS::Filename& settingsFolder, std::uint32_t formatTag, const KVPlug::PluginInfo* info,
               EditorRoot::Factory editorFactory)
    : OMEngine::Plugin(1, nullptr, engineVoices, streamBufferFrames, busLayout(), 128, info,
                       Options{Option::MidiInput, Option::MidiChannels, Option::ProgramChunks, Option::MidiOutput}, 0,
                       0, 0),
      m_settingsFolder(settingsFolder), m_settings(std::make_unique<Settings>(settingsFolder)),
      m_presets(makePresetStores(settingsFolder)), m_voiceTable(engineVoices),
      m_instanceId(KVLib::UUID::create().toString()), m_previewer(std::make_unique<Previewer>(*this)),
      m_library(std::make_unique<Library::Access>(settingsFolder)),
      m_formatTag(formatTag) {
  // The handler reads the bank's rest values in place, so the bank exists first.
  auto automation = std::make_shared<Automation>(*this, *this, std::int32_t(automationSlots));
  // A plain pointer to the object that parameterHandler owns from the next line on, so it is valid
  // only while that handler stays in place.
  m_automation = automation.get();
  parameterHandler = std::move(automation);
  // No window is opened here. A root with a window editor hands it to the base, which serves it
  // to the hosts; without one they are told that there is no editor.
  // The editor's skin folders lie under the install folder: it is known before the root is made.
  m_installFolder = KVLib::installFolder("KELVRA", "Ombrix Software Sampler");
  m_ui = EditorRoot::make(*this, editorFactory);
  if (KVLib::Ref<KVPlug::PluginEditor> window = m_ui->pluginEditor()) setEditor(std::move(window));

  applyQualitySettings();
  applyVelocityCurve();
  m_rexHandler = sharedRexHandler(m_installFolder, *m_settings);
  // Saved output modes (channels per bus) apply as a whole when any differs from the declared.
  std::vector<KVPlug::BusMode> saved;
  // Only buses that both the settings and the layout have are looked at; 1 channel means Mono and
  // any other number Stereo. With saved {2, 1} and two stereo buses the second entry sets differs,
  // and both modes are passed on.
  bool differs = false;
  const auto outs = buses(Output);
  for (std::size_t i = 0; i < m_settings->outputs.size() && i < outs.size(); ++i) {
    const std::uint8_t channels = m_settings->outputs[i];
    const KVPlug::BusMode mode = channels == 1 ? KVPlug::BusMode::Mono : KVPlug::BusMode::Stereo;
    saved.push_back(mode);
    differs = differs || mode != outs[i].mode;
  }
  if (differs) applyOutputModes(saved);
  setProcessingThreads(int(std::clamp<std::uint32_t>(m_settings->numProcessingCores, 1, 128)));
  setNumVoices(std::uint32_t(m_settings->numVoices));
  // The engine may settle on another number of threads than was asked for, so the settings take
  // over the real one, kept within 1 to 128.
  m_settings->numProcessingCores = std::uint32_t(std::clamp(numProcessingThreads(), 1, 128));
  mtsEspEnabled = m_settings->enableMtsEsp;
  setUseMidiCcLsb(m_settings->useMIDICCLSB);
  liveInstanceIds().add(m_instanceId);
  // Last, because an idle tick uses what the constructor has set up.
  startIdle();
}

void Ombrix::idle() {
  // The flag is cleared before the work, so a performance selected during the rebuild sets it
  // again and the next tick catches up.
  if (m_effectsStale.exchange(false)) prepareSendProcessors();
  changes = std::uint32_t(changeCounter.load(std::memory_order_relaxed));
  KVPlug::IdlePollSource::idle();
}

Ombrix::~Ombrix() {
  // The window closes while the plug-in and its editor root are whole.
  if (KVPlug::PluginEditor* window = editor()) window->detach();
  // Ticks must end before the bank and the library are taken down, since a tick may still prepare
  // send processors.
  stopIdle();
  liveInstanceIds().remove(m_instanceId);
  m_bank.clear();
  m_library.reset();
  // The last instance's release ends the handler, under the lock that hands it out.
  std::lock_guard guard(rexLock);
  m_rexHandler.reset();
}

void Ombrix::setUseMidiCcLsb(bool on) { m_automation->useLsb = on; }

void Ombrix::applyOutputModes(const std::vector<KVPlug::BusMode>& modes) {
  const auto outs = buses(Output);
  for (std::size_t i = 0; i < modes.size() && i < outs.size(); ++i)
    if (outs[i].supports(modes[i])) outs[i].setArrangement(modes[i]);
}

void Ombrix::prepare() {
  OMEngine::Plugin::prepare();
  const std::size_t n = voices().size();
  // The base has just settled the number of voices, and each needs a record at its own index.
  // Replacing the table destroys the oscillators in it, so it is done only on a change of size and
  // under the mutex that readers such as playingBuffers() take.
  if (m_voiceTable.size() != n) {
    std::lock_guard lock(mutex);
    m_voiceTable = std::vector<VoiceRecord>(n);
  }
}

void Ombrix::parameterChanged(int index) {
  OMEngine::Plugin::parameterChanged(index);
  // Indices from automationSlots up go to the base alone. The test of parameterHandler also covers
  // m_automation, which the constructor sets just before it.
  if (index >= 0 && std::uint32_t(index) < automationSlots && parameterHandler)
    m_automation->parameterChanged(index, parameterHandler->normalized(index));
}

void Ombrix::open() {
  OMEngine::Plugin::open();
  prepareSendProcessors();
}

void Ombrix::close() {
  OMEngine::Plugin::close();
  if (m_ui) m_ui->dropCachedFrame();
}

namespace {

// Every entry of the engine's table: between a user's points the point repeated, or (smooth)
// the way towards the next one.
KVLib::Ref<OMEngine::VelocityCurve> engineCurve(const VelocityCurve& c) {
  auto made = KVLib::makeRef<OMEngine::VelocityCurve>(c.shape);
  const std::size_t n = made->values.size();
  // At least 1, so that the modulo below never divides by zero, and at most the table size.
  const std::size_t step = std::size_t(std::clamp<std::int64_t>(c.step, 1, std::int64_t(n)));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = i - i % step;
    double v = double(c.points[k]);
    // With step 32, point 0 at 0 and point 32 at 64, entry 8 becomes 0 + 64 * 8 / 32 = 16 when
    // smooth and stays 0 otherwise. The last segment has no next point and stays flat.
    if (c.smooth && k + step < n) v += (double(c.points[k + step]) - v) * double(i - k) / double(step);
    made->values[i] = std::int8_t(std::lround(std::clamp(v, 0.0, 127.0)));
  }
  made->smooth = c.smooth ? 1 : 0;
  // The stride is set only when the steps fill the table evenly: in a table of 128 a step of 32
  // qualifies and one of 10 does not.
  if (n % step == 0) made->setStride(std::uint32_t(step));
  return made;
}

} // namespace

void Ombrix::applyVelocityCurve() {
  const VelocityCurve* curve = m_settings->velocityCurve.get();
  if (!curve) return;
  const int shape = int(curve->shape);
  KVLib::Ref<OMEngine::VelocityCurve> next;
  // The curve must be the built-in object itself, not just have its shape; another object with a
  // built-in shape is converted on its own. The table below is indexed by shape, so it must have
  // an entry for each one before User.
  if (shape >= 0 && shape < int(VelocityCurve::Shape::User) && curve == builtinVelocityCurve(shape).get()) {
    // Made once, like the preset curves they come from.
    static const std::array<KVLib::Ref<OMEngine::VelocityCurve>, 14> shared = [] {
      std::array<KVLib::Ref<OMEngine::VelocityCurve>, 14> curves;
      for (int s = 0; s < 14; ++s) curves[std::size_t(s)] = engineCurve(*builtinVelocityCurve(s));
      return curves;
    }();
    next = shared[std::size_t(shape)];
  } else {
    next = engineCurve(*curve);
  }
  const OMEngine::VelocityCurve* now = defaultVelocityCurve.get();
  if (now && now->shape == next->shape && now->values == next->values && now->smooth == next->smooth) return;
  defaultVelocityCurve = std::move(next);
}

bool Ombrix::hasPerformance() const noexcept {
  const Performance* p = m_bank.currentPerformance.get();
  // Performance::none() stands for no selection, so null and this shared object are treated alike.
  // After a true result the current performance can be dereferenced.
  return p && p != Performance::none();
}

void Ombrix::killAllVoices() {
  OMEngine::Plugin::killAllVoices();
  for (const auto& perf : m_bank.performances)
    for (const auto& slot : perf->slots)
      if (slot->arpRuntime) slot->arpRuntime->reset();
  // The current performance need not be in the bank's list, so its slots are reset as well; if it
  // is listed, they are just reset twice.
  if (hasPerformance())
    for (const auto& slot : m_bank.currentPerformance->slots)
      if (slot->arpRuntime) slot->arpRuntime->reset();
}

OMEngine::ChannelStrip* Ombrix::forEachChannelStrip(const std::function<bool(OMEngine::ChannelStrip&)>& f) {
  if (!hasPerformance()) return nullptr;
  for (const auto& slot : m_bank.currentPerformance->slots)
    if (f(*slot)) return slot.get();
  return nullptr;
}

bool Ombrix::arpeggiatorsIdle() noexcept {
  if (!hasPerformance()) return true;
  for (const auto& slot : m_bank.currentPerformance->slots)
    if (slot->ProgramSlot::arpeggiatorOn() || slot->runFlag) return false;
  return true;
}

const KVPlug::Synth::Oscillator* Ombrix::createOscillator(const OMEngine::Playing&,
                                                          const KVPlug::Synth::Oscillator::Trigger&) noexcept {
  return nullptr;  // every start goes through the voice's own record
}

// The oscillator is built in place inside the voice's record, so the pointer returned is good only
// until the voice stops, starts again or prepare() replaces the table. Null means that the note
// cannot sound here: no Mapping or Group behind it, no wave data, or a mode without an oscillator.
const KVPlug::Synth::Oscillator* Ombrix::createOscillator(OMEngine::Voice& voice, const OMEngine::Playing& p,
                                                          const KVPlug::Synth::Oscillator::Trigger& t) noexcept {
  if (voice.index() < 0 || std::size_t(voice.index()) >= m_voiceTable.size()) return nullptr;
  VoiceRecord& record = m_voiceTable[std::size_t(voice.index())];
  const auto* mapping = dynamic_cast<const Mapping*>(p.source);
  const auto* group = dynamic_cast<const Group*>(p.layer);
  if (!mapping || !group) return nullptr;

  Wave* wave = mapping->wave();
  const KVPlug::Wave::DataInfo& info = mapping->info();
  // Built-in waves are generated and need no sample data, so an empty range counts only against
  // the others.
  if (!wave->isBuiltin() && (wave == Wave::none() || info.start == info.end)) return nullptr;

  const std::size_t loop = loopFor(*mapping, *group);
  KVPlug::Wave::Range range = info.range();
  if (mapping->range() != Mapping::noSegment && mapping->range() < info.loops.size())
    range = info.loops[mapping->range()].range();
  const RangedWaveBuffer* buffer = mapping->buffer().get();
  const bool streamed = mapping->isStreamed();
  // The end from which play starts is moved to that of the buffer. For a range of 0 to 10000 and a
  // buffer of 500 to 4500, forward play gets 500 to 10000 and reverse play 0 to 4500.
  if (streamed && buffer) {
    if (t.reverse)
      range.end = buffer->range().end;
    else
      range.start = buffer->range().start;
  }

  // The transposer goes first because it is built around the oscillator in source and must not
  // outlive it.
  record.transposer.emplace<std::monostate>();
  record.source.emplace<std::monostate>();
  KVPlug::Synth::Oscillator* made = nullptr;
  const Wave::BuiltinType type = wave->builtinType();
  if (type.kind == 1) {
    made = &record.source.emplace<KVPlug::Synth::SynthOscillator>(KVPlug::Synth::OscillatorType(type.index));
  } else if (type.kind == 2) {
    made = &record.source.emplace<KVPlug::Synth::NoiseOscillator>(KVPlug::Synth::NoiseType(type.index));
  } else if (buffer) {
    switch (mapping->mode()) {
    case Mapping::Mode::RAM:
      made = &record.source.emplace<KVPlug::Synth::SingleWaveRamSampleOscillator>(&info, buffer, range, loop);
      break;
    case Mapping::Mode::DFD:
      made = &record.source.emplace<KVPlug::Synth::SingleWaveStreamOscillator>(streamer(), wave, &info, range,
                                                                                buffer, loop);
      break;
    case Mapping::Mode::WT:
      made = &record.source.emplace<KVPlug::Synth::WaveTableOscillator>(&info, buffer, range, loop);
      break;
    case Mapping::Mode::Auto:
      break;
    }
  }
  if (!made) return nullptr;
  // The numbers are positions in the variant of source. oscillatorStarted() relies on them too, so
  // reordering its types means changing both places. Only alternatives 1 and 2 can be wrapped by a
  // transposer.
  const std::size_t tag = record.source.index();
  if (tag == 1 || tag == 2) {
    using PV = KVPlug::Synth::PhaseVocoderOscillator;
    const KVPlug::RootInfo root{info.rootKey, info.fineTune};
    // Resample plays the source directly. The others wrap it, and made then points to the wrapper,
    // which is built on the source beside it in the same record.
    switch (group->transposer) {
    case GroupParams::Transposer::Resample:
      break;
    case GroupParams::Transposer::Pitchshift:
      made = &record.transposer.emplace<PV>(*made, root, PV::Mode::PitchShift, info.tempo);
      break;
    case GroupParams::Transposer::Timestretch:
      made = &record.transposer.emplace<KVPlug::Synth::SolaOscillator>(*made, info.tempo);
      break;
    case GroupParams::Transposer::Timeshift:
      made = &record.transposer.emplace<PV>(*made, root, PV::Mode::TempoSync, info.tempo);
      break;
    }
  }
  record.wave = wave;
  record.buffer = buffer;
  const auto* region = dynamic_cast<const Region*>(p.region);
  // The matrix is noted only when the region is not itself the mapping that plays, that is, when
  // the sound comes from a mapping behind the region.
  record.waveMatrix = region && static_cast<const Mapping*>(region) != mapping ? region->matrix() : nullptr;
  return made;
}

void Ombrix::voiceStopped(OMEngine::Voice& voice) noexcept {
  if (voice.index() < 0 || std::size_t(voice.index()) >= m_voiceTable.size()) return;
  VoiceRecord& record = m_voiceTable[std::size_t(voice.index())];
  // Wrapper before wrapped source, as on a start. The pointers are cleared too, so that matches()
  // and describeVoice() do not take a stopped voice for one that still plays the wave.
  record.transposer.emplace<std::monostate>();
  record.source.emplace<std::monostate>();
  record.wave = nullptr;
  record.waveMatrix = nullptr;
  record.buffer = nullptr;
}

void Ombrix::oscillatorStarted(OMEngine::Voice& voice, KVPlug::Synth::Oscillator::PlayState& play,
                               OMEngine::OscillatorSource& source, bool) noexcept {
  if (voice.index() < 0 || std::size_t(voice.index()) >= m_voiceTable.size()) return;
  VoiceRecord& record = m_voiceTable[std::size_t(voice.index())];
  const auto* group = dynamic_cast<const Group*>(voice.source().layer);
  const auto* mapping = dynamic_cast<const Mapping*>(&source);
  if (!group || !mapping) return;
  if (group->playMode != OMEngine::Layer::PlayMode::Normal && group->playMode != OMEngine::Layer::PlayMode::Toggle)
    return;
  const KVPlug::Synth::AbstractSampleOscillator* osc = nullptr;
  switch (record.source.index()) {
  case 1: osc = &std::get<1>(record.source); break;
  case 2: osc = &std::get<2>(record.source); break;
  case 3: osc = &std::get<3>(record.source); break;
  default: return;
  }
  KVPlug::Synth::Oscillator::PlayState* state = &play;
  // With a transposer, the state handed in belongs to the wrapper; selectLoop() needs the one of
  // the wrapped source, and without it nothing is selected.
  if (record.transposer.index() != 0) {
    state = KVPlug::Synth::AbstractWrapperOscillator::innerState(play);
    if (!state) return;
  }
  osc->selectLoop(*state, mapping->release());
}

bool Ombrix::canContinue(const OMEngine::Voice& voice, const OMEngine::Playing& p) const {
  const auto* mapping = dynamic_cast<const Mapping*>(p.source);
  if (!mapping || voice.index() < 0 || std::size_t(voice.index()) >= m_voiceTable.size()) return false;
  const OMEngine::Playing& now = voice.source();
  // The voice must still play the asked-for mapping, both as its own and as its effective source.
  // The wave is compared with the one recorded at the start, so a mapping that has got another
  // wave since then has to start anew.
  return now.source == p.source && voice.effectiveSource().source == p.source &&
         m_voiceTable[std::size_t(voice.index())].wave == mapping->wave();
}

void Ombrix::describeVoice(const OMEngine::Voice& voice, OMEngine::VoiceView& view) const noexcept {
  if (voice.index() < 0 || std::size_t(voice.index()) >= m_voiceTable.size()) return;
  const VoiceRecord& record = m_voiceTable[std::size_t(voice.index())];
  view.product = {record.wave, record.waveMatrix};
}

OMEngine::SendEffect Ombrix::sendEffect(std::uint32_t index) {
  // Comes before the index check, so without a performance even a bad index gives an empty result
  // instead of an exception.
  if (!hasPerformance()) return {};
  if (index >= sends) throw std::out_of_range("invalid array<T, N> subscript");
  const OMEngine::Effect& effect = m_bank.currentPerformance->effects[index];
  OMEngine::SendSettings& settings = m_sendSettings[index];
  settings.bypass = effect.bypass ? 1 : 0;
  settings.mute = effect.mute ? 1 : 0;
  settings.output = effect.output;
  return {&settings, &effect};
}

void Ombrix::applyQualitySettings() {
  std::lock_guard lock(mutex);
  defaultQualitySetting = m_settings->quality;
  renderQuality = m_settings->renderQuality;
}

OMEngine::Quality Ombrix::defaultQuality() const {
  // The bank's quality comes after the slot's and the group's, before the global setting.
  return m_bank.quality != OMEngine::Quality::Default ? m_bank.quality : defaultQualitySetting;
}

std::optional<OMEngine::XControl> Ombrix::xControl(std::size_t index) const noexcept {
  if (index >= m_bank.xctrls.size()) return std::nullopt;
  const XCtrl& x = m_bank.xctrls[index];
  return OMEngine::XControl{x.ctrl, std::uint8_t(x.offset)};
}

bool Ombrix::matches(const VoiceSelector& s, const OMEngine::Voice& voice, const OMEngine::Playing& p) const {
  const VoiceRecord* record = voice.index() >= 0 && std::size_t(voice.index()) < m_voiceTable.size()
                                  ? &m_voiceTable[std::size_t(voice.index())]
                                  : nullptr;
  // The case numbers are positions in the VoiceSelector variant: 0 to 5 are passed on to the
  // engine's own test, 6 takes every voice, and 7 to 11 compare objects of the bank by address.
  switch (s.index()) {
  case 6:
    return true;
  case 7: {
    const Performance* perf = std::get<const Performance*>(s);
    return std::any_of(perf->slots.begin(), perf->slots.end(),
                       [&](const KVLib::Ref<ProgramSlot>& slot) { return p.strip == slot.get(); });
  }
  case 8: {
    const auto* slot = dynamic_cast<const ProgramSlot*>(p.strip);
    return slot && slot->program.get() == std::get<const Program*>(s);
  }
  case 9: {
    const WaveMatrix* m = std::get<const WaveMatrix*>(s);
    const auto* region = dynamic_cast<const Region*>(p.region);
    return (region && region->matrix() == m) || (record && record->waveMatrix == m);
  }
  case 10: {
    const Wave* w = std::get<const Wave*>(s);
    const auto* mapping = dynamic_cast<const Mapping*>(p.source);
    return (mapping && mapping->wave() == w) || (record && record->wave == w);
  }
  case 11:
    return p.region == static_cast<const OMEngine::SourceMapping*>(std::get<const Region*>(s));
  default:
    break;
  }
  using Sel = OMEngine::Plugin::Selector;
  switch (s.index()) {
  case 0: return OMEngine::Plugin::matchesSelector(Sel(std::get<0>(s)), p);
  case 1: return OMEngine::Plugin::matchesSelector(Sel(std::get<1>(s)), p);
  case 2: return OMEngine::Plugin::matchesSelector(Sel(std::get<2>(s)), p);
  case 3: return OMEngine::Plugin::matchesSelector(Sel(std::get<3>(s)), p);
  case 4: return OMEngine::Plugin::matchesSelector(Sel(std::get<4>(s)), p);
  case 5: return OMEngine::Plugin::matchesSelector(Sel(std::get<5>(s)), p);
  default: return false;
  }
}

// One matching selector is enough to end a voice; an empty list ends none.
void Ombrix::killVoices(const std::vector<VoiceSelector>& selectors) {
  OMEngine::Plugin::killVoices([&](const OMEngine::Voice& voice, const OMEngine::Playing& p) {
    return std::any_of(selectors.begin(), selectors.end(),
                       [&](const VoiceSelector& s) { return matches(s, voice, p); });
  });
}

// The voice table is written while a block renders and replaced by prepare, both under the
// plug-in mutex: the editor reads it under the mutex too, one comparison or one copy of the
// pointers, and builds everything else after releasing it.
bool Ombrix::isVoicePlaying(std::size_t voice, const Wave* wave) const {
  std::lock_guard lock(mutex);
  return m_voiceTable.at(voice).wave == wave;
}

bool Ombrix::isVoicePlayingThrough(std::size_t voice, const WaveMatrix* matrix) const {
  std::lock_guard lock(mutex);
  return m_voiceTable.at(voice).waveMatrix == matrix;
}

std::set<const RangedWaveBuffer*> Ombrix::playingBuffers() const {
  std::vector<const RangedWaveBuffer*> buffers;
  for (std::size_t room = engineVoices;;) {
    // Room is made outside the lock; a table that grew meanwhile is copied on the next turn.
    buffers.reserve(room);
    std::lock_guard lock(mutex);
    room = m_voiceTable.size();
    // If the table has 300 voices and there is room for 256, nothing is copied: the lock is
    // released, room for 300 is reserved, and the copy is tried again. The vector thus never has
    // to grow under the mutex.
    if (buffers.capacity() < room) continue;
    for (const VoiceRecord& r : m_voiceTable)
      if (r.buffer) buffers.push_back(r.buffer);
    break;
  }
  return std::set<const RangedWaveBuffer*>(buffers.begin(), buffers.end());
}

// ---- host programs and units ---------------------------------------------------------------

namespace {

template <class T>
int indexIn(const std::vector<KVLib::Ref<T>>& list, const T* item) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == item) return int(i);
  return -1;
}

template <class T>
T* at(const std::vector<KVLib::Ref<T>>& list, int index) {
  return index >= 0 && std::size_t(index) < list.size() ? list[std::size_t(index)].get() : nullptr;
}

} // namespace

std::optional<std::uint8_t> Ombrix::pitchName(int, int program, int key, std::string* name) {
  const Program* p = m_settings->useMIDINoteNames ? at(m_bank.programs, program) : nullptr;
  if (!p) return std::nullopt;
  for (const auto& group : p->groups)
    for (const auto& region : group->regions) {
      const Midi::Bounds& b = region->bounds();
      if (key < b.low.key || key > b.high.key) continue;
      if (name) {
        const KVPlug::SoundItem* item = region->sourceItem();
        *name = item ? item->name() : std::string();
      }
      // The first region that covers the key gives the name, and the return value is the last key
      // it holds for: with a region from 36 to 40, asking for key 38 gives 40.
      return b.high.key;
    }
  return std::nullopt;
}

void Ombrix::selectPerformance(const KVLib::Ref<Performance>& performance) {
  {
    std::lock_guard lock(mutex);
    if (m_bank.currentPerformance != performance) m_bank.currentPerformance = performance;
  }
  // Processors are never made on the audio thread: the idle tick builds them there.
  if (KVPlug::AudioPlugin::current() == this)
    m_effectsStale.store(true);
  else
    prepareSendProcessors();
}

void Ombrix::setProgram(int index) {
  if (index < 0 || std::size_t(index) >= m_bank.performances.size()) return;
  if (m_bank.currentPerformance != m_bank.performances[std::size_t(index)])
    selectPerformance(m_bank.performances[std::size_t(index)]);
  m_ui->requestRefresh();
}

int Ombrix::program() { return indexIn(m_bank.performances, m_bank.currentPerformance.get()); }

void Ombrix::setProgramName(int index, const std::string& name) {
  if (Performance* p = at(m_bank.performances, index)) p->setName(std::string(name));
  m_ui->notify(EditorState::Performance, KVUi::Tags::editChange);
}

std::string Ombrix::programName(int index) {
  const Performance* p = at(m_bank.performances, index);
  return p ? p->name() : std::string();
}

void Ombrix::setListProgramName(int, int index, const std::string& name) {
  if (Program* p = at(m_bank.programs, index)) p->setName(std::string(name));
  m_ui->notify(EditorState::Program, KVUi::Tags::editChange);
}

std::string Ombrix::listProgramName(int, int index) {
  const Program* p = at(m_bank.programs, index);
  return p ? p->name() : std::string();
}

ProgramSlot* Ombrix::unitSlot(int unit) const noexcept {
  const Performance* perf = m_bank.currentPerformance.get();
  return perf ? at(perf->slots, unit) : nullptr;
}

std::string Ombrix::unitName(int unit) {
  // Units count from 0 but are shown from 1: unit 0 is "Program Slot 1".
  return unitSlot(unit) ? "Program Slot " + std::to_string(unit + 1) : std::string("<none>");
}

void Ombrix::setUnitProgram(int unit, int program) {
  ProgramSlot* slot = unitSlot(unit);
  if (!slot || program < 0 || std::size_t(program) >= m_bank.programs.size()) return;
  {
    std::lock_guard lock(mutex);
    if (slot->program != m_bank.programs[std::size_t(program)]) slot->program = m_bank.programs[std::size_t(program)];
  }
  m_ui->requestRefresh();
}

int Ombrix::unitProgram(int unit) {
  const ProgramSlot* slot = unitSlot(unit);
  // A missing slot gives 0, while a slot whose program is not in the bank gives -1.
  return slot ? indexIn(m_bank.programs, slot->program.get()) : 0;
}

int Ombrix::numListPrograms(int) {
  const int count = int(m_bank.programs.size());
  // Hosts without program lists are told of at least 128, the number of MIDI program values: 5
  // programs give 128, and 200 stay 200.
  return dispatcher->supportsProgramLists() ? count : std::max(count, 128);
}

std::uint8_t Ombrix::unitMidiChannel(int unit) {
  const ProgramSlot* slot = unitSlot(unit);
  return slot ? std::uint8_t(slot->channel) : 0;
}

void Ombrix::programChange(const KVPlug::MidiEvent& event) {
  const std::uint8_t channel = event.channel();
  switch (m_bank.programChangeMode) {
  case ProgChangeMode::Performance:
    setProgram(event.data1);
    return;
  case ProgChangeMode::Program: {
    std::size_t index = event.data1;
    // Controller 0 is MIDI's coarse bank select, and each bank holds 128 programs: bank 2 with
    // program 5 gives 261. A result past the last program is ignored.
    if (m_bank.useBankSelect) index += std::size_t(controller(Midi::Channel(channel), 0) & 127) * 128;
    if (index >= m_bank.programs.size()) return;
    const KVLib::Ref<Program>& program = m_bank.programs[index];
    if (Performance* perf = m_bank.currentPerformance.get())
      for (const auto& slot : perf->slots)
        if (slot->acceptsChannel(Midi::Channel(channel)) && slot->program != program) slot->program = program;
    m_ui->requestRefresh();
    return;
  }
  case ProgChangeMode::Off:
    return;
  }
}

// ---- bank installation ----------------------------------------------------------------------

const Program& Ombrix::defaultProgram() {
  // One shared object to compare with and copy from. isUntouchedDefault() compares by value, so it
  // must keep its first content; loadBank() puts copies into the bank.
  static const KVLib::Ref<Program> p = [] {
    auto made = KVLib::makeRef<Program>();
    made->setName("New Program");
    return made;
  }();
  return *p;
}

const Performance& Ombrix::defaultPerformance() {
  static const KVLib::Ref<Performance> p = [] {
    auto made = KVLib::makeRef<Performance>();
    made->setName("New Performance");
    return made;
  }();
  return *p;
}

Bank Ombrix::bank(Bank newBank) {
  for (;;) {
    // Noted before the slow part: if the rate or block size changes while the processors are made,
    // the check under the lock fails, these processors are dropped and the loop starts over.
    const double rate = context.sampleRate;
    const std::int32_t block = context.maxBlockSize;
    std::array<SendProcessor, sends> prepared;
    if (const Performance* perf = newBank.currentPerformance.get())
      for (std::size_t i = 0; i < sends; ++i) {
        const OMEngine::Effect& e = perf->effects[i];
        // An empty send keeps an empty entry, which is handed to setSendProcessor() in place of a
        // processor.
        if (e.isEmpty()) continue;
        prepared[i].unit = e.unit();
        prepared[i].processor = prepared[i].unit->effect().createProcessor(rate);
      }
    m_bankPreparations.fetch_add(1, std::memory_order_relaxed);
    {
      const KVPlug::PluginMutex::Caller caller("OM::Ombrix::bank");
      std::unique_lock lock(mutex);
      if (context.sampleRate != rate || context.maxBlockSize != block) continue;
      for (std::size_t i = 0; i < sends; ++i) prepared[i] = setSendProcessor(std::move(prepared[i]), i);
      // From here on newBank holds the old bank, as the test of empty() and the return below rely
      // on. The caller thus decides when the old objects go.
      std::swap(m_bank, newBank);
    }
    applyOutputModes(m_bank.outputs);
    prepared = {};  // the previous processors go outside the lock
    // Notes that start again on the audio thread take only inserts made ahead.
    prepareInserts();
    if (!newBank.empty()) {
      const Bank& now = m_bank;
      // Voices whose program and wave (or matrix) are also in the new bank play on, as when a bank
      // is merged in. Objects are matched by address, so an equal copy does not count.
      OMEngine::Plugin::killVoices([&now](const OMEngine::Playing& p) {
        const auto* slot = dynamic_cast<const ProgramSlot*>(p.strip);
        if (!slot) return false;
        const Program* program = slot->program.get();
        if (std::none_of(now.programs.begin(), now.programs.end(),
                         [&](const KVLib::Ref<Program>& q) { return q.get() == program; }))
          return true;
        const auto* region = dynamic_cast<const Region*>(p.region);
        if (!region) return false;
        if (region->isMatrix())
          return std::none_of(now.waveMatrices.begin(), now.waveMatrices.end(),
                              [&](const KVLib::Ref<WaveMatrix>& m) { return m.get() == region->matrix(); });
        return std::none_of(now.waves.begin(), now.waves.end(),
                            [&](const KVLib::Ref<Wave>& w) { return w.get() == region->wave(); });
      });
    }
    reportProgramsChanged();
    reportUnitProgramChanged(-1);
    reportUnitProgramListChanged(-1);
    return newBank;
  }
}

// True for a single performance without a location and with at most one slot, plus a single
// program. Programs are compared by value, since the bank holds copies of the shared default.
bool Ombrix::isUntouchedDefault(const Bank& b) const {
  if (b.performances.size() != 1 || b.programs.size() != 1) return false;
  const Performance& perf = *b.performances.front();
  if (!perf.locationText().empty() || perf.slots.size() > 1) return false;
  for (const auto& slot : perf.slots)
    if (!slot->program || !(*slot->program == defaultProgram())) return false;
  return *b.programs.front() == defaultProgram();
}

// Builds the complete next bank aside, so the running one is untouched until bank() swaps it in.
// The caller must not hold the plug-in mutex.
void Ombrix::loadBank(Bank loaded, bool replace, bool addDefaults) {
  Bank next;
  if (!replace) {
    Bank copy = m_bank;
    // A fresh default is dropped when real performances arrive, so loading into a new instance
    // does not leave an unused "New Program" beside them.
    if (!loaded.performances.empty() && isUntouchedDefault(copy)) {
      copy.performances.clear();
      copy.programs.clear();
      copy.currentPerformance = KVLib::Ref<Performance>(Performance::none());
    }
    if (loaded.currentPerformance && loaded.currentPerformance.get() != Performance::none() &&
        loaded.currentPerformance != copy.currentPerformance)
      copy.currentPerformance = loaded.currentPerformance;
    next = copy.merged(loaded);
  } else {
    next = std::move(loaded);
  }
  if (addDefaults) {
    if (next.programs.empty()) next.insertProgram(KVLib::makeRef<Program>(defaultProgram()));
    if (next.performances.empty()) {
      next.insertPerformance(KVLib::makeRef<Performance>(defaultPerformance()));
      next.performances.front()->slots.push_back(KVLib::makeRef<ProgramSlot>(0, next.programs.back(), 0));
    }
    if ((!next.currentPerformance || next.currentPerformance.get() == Performance::none()) &&
        !next.performances.empty())
      next.currentPerformance = next.performances.back();
  }
  // The loaded output modes count only for a replacing load with a nonzero loadOutputs setting. An
  // empty list makes applyOutputModes() change nothing.
  if (!(replace && m_settings->loadOutputs != SettingsBase::LoadOutputs(0))) next.outputs.clear();
  if (next.currentPerformance) m_automation->stopListening();
  Bank previous = bank(std::move(next));
  // After a full replacement nothing plays on, not even voices that bank() would spare, and the
  // arpeggiators are reset.
  if (replace) killAllVoices();
  assert(!mutex.heldByThisThread() && "bank listeners are told with the plug-in mutex released");
  // The local previous keeps the old bank's objects alive while the listeners are told.
  bankChanged.notify(m_bank, previous);
}

} // namespace OM
