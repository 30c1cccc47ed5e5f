#include <om/ui/widgets/autoplayer.h>

#include <om/ui/core/sloteditor.h>

#include <om/model/region.h>
#include <om/model/wavematrix.h>
#include <om/settings/settings.h>

#include <kvplug/uix/polling.h>
#include <kvui/components/component.h>
#include <kvui/components/events.h>
#include <kvui/models/styleflags.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/button.h>

#include <stdexcept>
#include <utility>

namespace OM::Ui {

namespace {

constexpr int keyP = 80;

using Wrapper = KVUi::get_set_wrapper<std::function<std::int64_t()>, std::function<void(std::int64_t)>>;
using Number = KVUi::NumberModelImpl<Wrapper>;

std::pair<bool*, bool*> fieldsOf(Settings& s, AutoPlayer::Kind kind) {
  switch (kind) {
  case AutoPlayer::Regions: return {&s.autoplayMappingSamples, &s.loopMappingSamples};
  case AutoPlayer::Cells: return {&s.autoplayMatrixSamples, &s.loopMatrixSamples};
  case AutoPlayer::WaveKind: return {&s.autoplayWaveEditorSamples, &s.loopWaveEditorSamples};
  }
  return {nullptr, nullptr};
}

} // namespace

AutoPlayer::AutoPlayer(SlotEditor& editor, Kind kind)
    : m_editor(editor), m_kind(kind), m_alive(std::make_shared<AutoPlayer*>(this)) {
  const auto [autoPlay, loop] = fieldsOf(editor.settings(), kind);
  if (autoPlay) m_autoPlay = *autoPlay;
  if (loop) m_loop = *loop;
}

AutoPlayer::~AutoPlayer() { *m_alive = nullptr; }

void AutoPlayer::storeSettings() {
  const auto [autoPlay, loop] = fieldsOf(m_editor.settings(), m_kind);
  if (autoPlay) *autoPlay = m_autoPlay;
  if (loop) *loop = m_loop;
}

void AutoPlayer::setAutoPlay(bool on) {
  m_autoPlay = on;
  storeSettings();
}

void AutoPlayer::setLoop(bool on) {
  m_loop = on;
  storeSettings();
}

KVLib::Ref<KVUi::Component> AutoPlayer::playButton(RangeProvider range) {
  std::weak_ptr<AutoPlayer*> alive = m_alive;
  auto get = [alive]() -> std::int64_t {
    const auto self = alive.lock();
    return self && *self && (*self)->isPlaying();
  };
  auto set = [alive, range = std::move(range)](std::int64_t v) {
    const auto self = alive.lock();
    if (!self || !*self) return;
    (*self)->setPlaying(v != 0, v != 0 && range ? range() : std::nullopt);
  };
  auto model = std::make_shared<KVPlug::PollingValueModel<Number>>(&m_editor.pollSource(), Wrapper{get, set}, 0, 1);
  // A toggle: a press-only button would show the press, never the preview's state.
  return KVLib::makeRef<KVUi::Button>(model, KVLib::makeRef<KVUi::Component>(), KVUi::StyleFlags::Toggle);
}

KVLib::Ref<KVUi::Component> AutoPlayer::settingButton(bool AutoPlayer::*field) {
  std::weak_ptr<AutoPlayer*> alive = m_alive;
  auto get = [alive, field]() -> std::int64_t {
    const auto self = alive.lock();
    return self && *self && (*self)->*field;
  };
  auto set = [alive, field](std::int64_t v) {
    const auto self = alive.lock();
    if (!self || !*self) return;
    (*self)->*field = v != 0;
    (*self)->storeSettings();
  };
  return KVLib::makeRef<KVUi::Button>(std::make_shared<Number>(Wrapper{get, set}, 0, 1), KVLib::makeRef<KVUi::Component>(),
                                      KVUi::StyleFlags::Toggle);
}

KVLib::Ref<KVUi::Component> AutoPlayer::autoButton() { return settingButton(&AutoPlayer::m_autoPlay); }

KVLib::Ref<KVUi::Component> AutoPlayer::loopButton() { return settingButton(&AutoPlayer::m_loop); }

void AutoPlayer::bindKeyListener(KVUi::Component& view, RangeProvider range) {
  std::weak_ptr<AutoPlayer*> alive = m_alive;
  view.addKeyedListener(
      KVUi::KeyCode{keyP, 0, KVUi::ButtonState()},
      [alive, view = &view, range = std::move(range)](KVUi::Component*) {
        if (const auto self = alive.lock(); self && *self) (*self)->keyPressed(*view, range);
      },
      1);
}

void AutoPlayer::keyPressed(KVUi::Component& view, const RangeProvider& range) {
  // Key repeat while the preview sounds.
  if (isPlaying()) return;
  m_keyRelease = view.keyEvents().addListener(KVUi::KeyEvent::Up, [this](const KVUi::KeyEvent& e) {
    if (e.key.character != keyP) return;
    if (isPlaying()) stop();
    m_keyRelease = {};
  });
  setPlaying(true, range ? range() : std::nullopt);
}

void AutoPlayer::stop() { m_editor.stopPreview(); }

bool AutoPlayer::setPlaying(bool on, std::optional<KVPlug::Wave::Range> range) {
  if (on == isPlaying()) return on;
  if (!on) {
    stop();
    return isPlaying();
  }
  switch (m_kind) {
  case Regions:
    if (!m_editor.regions().empty()) previewMapping(&m_editor.region(), {}, std::nullopt, std::nullopt);
    break;
  case Cells:
    if (!m_editor.cells().empty()) {
      const auto lead = m_editor.cells().lead();
      const WaveMatrix& matrix = m_editor.matrix();
      const auto all = matrix.cells();
      const std::size_t i = matrix.columns() * lead.y + lead.x;
      if (i >= all.size()) throw std::out_of_range("invalid vector subscript");
      previewMapping(&all[i], {}, std::nullopt, std::nullopt);
    }
    break;
  case WaveKind:
    if (!m_editor.waves().empty()) preview(KVLib::Ref<Wave>(&m_editor.wave()), {}, range, std::nullopt, std::nullopt, std::nullopt);
    break;
  }
  return isPlaying();
}

void AutoPlayer::previewMapping(const Mapping* mapping, Target target, std::optional<float> gain, std::optional<float> pan) {
  if (std::holds_alternative<std::monostate>(target)) target = mapping;
  const Mapping::Source& source = mapping->source();
  if (const auto* matrix = std::get_if<KVLib::Ref<WaveMatrix>>(&source)) {
    if ((*matrix)->rows() == 0 && (*matrix)->columns() == 0) return;
    const auto cells = (*matrix)->cells();
    if (cells.empty()) throw std::out_of_range("invalid vector subscript");
    previewMapping(&cells[0], target, mapping->level[0], mapping->pan[0]);
    return;
  }
  const KVLib::Ref<Wave>& wave = std::get<KVLib::Ref<Wave>>(source);
  std::optional<KVPlug::Wave::Range> range;
  if (wave && mapping->range() != std::size_t(-1) && mapping->range() < wave->info().loops.size())
    range = wave->info().loops[mapping->range()].range();
  const float p = pan.value_or(0.0f) + mapping->pan[0];
  const float g = gain.value_or(1.0f) * mapping->level[0];
  preview(wave, target, range, m_loop ? mapping->loop() : std::size_t(-1), g, p);
}

void AutoPlayer::preview(KVLib::Ref<Wave> wave, Target target, std::optional<KVPlug::Wave::Range> range,
                         std::optional<std::size_t> loop, std::optional<float> gain, std::optional<float> pan) {
  if (!wave || wave->isBuiltinOrNone()) {
    stop();
    return;
  }
  if (!range) range = wave->info().range();
  std::size_t useLoop = std::size_t(-1);
  if (m_loop) useLoop = !m_editor.waves().empty() && &m_editor.wave() == wave.get() ? m_editor.loops().lead() : 0;
  if (loop) useLoop = *loop;
  if (std::holds_alternative<std::monostate>(target)) target = wave.get();
  // The previewer ends a running preview with its callback: end it first, so that callback
  // cannot clear the target stored next.
  if (isPlaying()) stop();
  m_playing = target;
  const std::uint64_t generation = ++m_generation;
  std::weak_ptr<AutoPlayer*> alive = m_alive;
  m_editor.begin_preview(
      std::move(wave),
      [alive, generation] {
        const auto self = alive.lock();
        if (!self || !*self || (*self)->m_generation != generation) return;
        (*self)->m_playing = {};
        (*self)->m_autoStarted = false;
      },
      range, useLoop == std::size_t(-1) ? std::nullopt : std::optional<std::size_t>(useLoop), gain, pan);
}

void AutoPlayer::selectMapping(const Mapping* mapping) {
  if (!mapping || m_autoStarted) {
    if (isPlaying()) stop();
    return;
  }
  if (!m_autoPlay) return;
  previewMapping(mapping, mapping, std::nullopt, std::nullopt);
  m_autoStarted = isPlaying();
}

void AutoPlayer::selectWave(const Wave* wave, std::optional<KVPlug::Wave::Range> range) {
  if (!wave || m_autoStarted) {
    if (isPlaying()) stop();
    return;
  }
  if (!m_autoPlay) return;
  preview(KVLib::Ref<Wave>(const_cast<Wave*>(wave)), {}, range, std::nullopt, std::nullopt, std::nullopt);
  m_autoStarted = isPlaying();
}

} // namespace OM::Ui
