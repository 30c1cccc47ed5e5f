#include <om/ui/undo/snapshots.h>

#include <om/ui/core/product.h>

#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>

#include <om/automation/automation.h>

#include <omengine/curveref.h>

#include <optional>
#include <stdexcept>

namespace OM::Ui {

// ---- arpeggiator ------------------------------------------------------------------------------

namespace {
KVPlug::FX::Arpeggiator::Params& selectedPattern(ProgramSlot& slot) {
  return slot.arpPatterns.at(std::min<std::size_t>(slot.arpPattern, ProgramSlot::patternCount - 1));
}
} // namespace

CopyArp::CopyArp(SlotEditor& editor)
    : ModCountParentAction(editor.slot()), m_plugin(&pluginOf(editor)), m_slot(&editor.slot()),
      m_snapshot(selectedPattern(editor.slot())), m_pattern(editor.slot().arpPattern),
      m_enabled(editor.slot().arpOn), m_liveParams(&selectedPattern(editor.slot())) {}

bool CopyArp::isEmpty() const {
  if (m_snapshot == *m_liveParams && m_pattern == m_slot->arpPattern && m_enabled == m_slot->arpOn) return true;
  touchLocked(*m_plugin, {m_slot});
  return false;
}

void CopyArp::swap() {
  logSwap("Arpeggiator");
  std::optional<UndoLock> lock;
  beforeExchange([&] { lock.emplace(*m_plugin); });
  exchangeCounters();
  std::swap(m_pattern, m_slot->arpPattern);
  std::swap(m_enabled, m_slot->arpOn);
  std::swap(m_snapshot, *m_liveParams);
}

// ---- effect parameters ------------------------------------------------------------------------

namespace {
OMEngine::Effect& selectedEffect(Editor& editor) {
  auto& selection = editor.effectSelection();
  const std::size_t lead = selection.lead();
  if (!selection.list() || lead >= Performance::effectCount) throw std::out_of_range("invalid array<T, N> subscript");
  return const_cast<OMEngine::Effect&>((*selection.list())[lead]);
}

std::vector<KVPlug::Value> valuesOf(const OMEngine::Effect& effect) {
  std::vector<KVPlug::Value> out;
  out.reserve(effect.paramCount());
  for (std::size_t i = 0; i < effect.paramCount(); ++i) out.push_back(effect.param(i).get());
  return out;
}

std::vector<std::string> textsOf(const OMEngine::Effect& effect) {
  std::vector<std::string> out;
  const std::size_t n = effect.unit()->numTextParams();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(effect.unit()->textParam(i));
  return out;
}
} // namespace

CopyEffectParams::CopyEffectParams(Editor& editor)
    : ModCountParentAction(selectedEffect(editor)), m_plugin(&pluginOf(editor)), m_effect(&selectedEffect(editor)),
      m_values(valuesOf(*m_effect)), m_texts(textsOf(*m_effect)) {}

bool CopyEffectParams::isEmpty() const {
  if (m_values.empty() && m_texts.empty()) return true;
  if (valuesOf(*m_effect) == m_values && textsOf(*m_effect) == m_texts) return true;
  touchLocked(*m_plugin, {m_effect});
  return false;
}

void CopyEffectParams::swap() {
  logSwap("Effect parameters");
  // Everything that can fail first: the counts, the live values and texts, the texts themselves
  // (the unit loads what a text names, an impulse file, so not under the lock; a text that fails
  // leaves everything as it was), the lock.
  std::vector<KVPlug::Value> values;
  std::vector<std::string> texts;
  std::optional<UndoLock> lock;
  beforeExchange([&] {
    if (m_values.size() > m_effect->paramCount())
      throw std::invalid_argument("No such param: #" + std::to_string(m_effect->paramCount()));
    if (m_effect->unit()->numTextParams() > m_texts.size()) throw std::out_of_range("invalid vector subscript");
    values.reserve(m_values.size());
    for (std::size_t i = 0; i < m_values.size(); ++i) {
      UndoLock::entryPrepared();
      values.push_back(m_effect->param(i).get());
    }
    texts = textsOf(*m_effect);
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (texts[i] != m_texts[i]) m_effect->unit()->setTextParam(i, m_texts[i]);
    lock.emplace(*m_plugin);
  });
  exchangeCounters();
  for (std::size_t i = 0; i < m_values.size(); ++i) m_effect->param(i).set(m_values[i]);
  lock.reset();
  m_values = std::move(values);
  m_texts = std::move(texts);
}

// ---- automation mapper ------------------------------------------------------------------------

CopyMappings::CopyMappings(Editor& editor)
    : ModCountParentAction(editor.activePerformance()), m_plugin(&pluginOf(editor)), m_editor(&editor),
      m_performance(&editor.activePerformance()), m_mapper(editor.activePerformance().mapper) {}

bool CopyMappings::isEmpty() const {
  automationOf(*m_plugin).stopListening();
  if (m_mapper == m_performance->mapper) return true;
  touchLocked(*m_plugin, {m_performance});
  return false;
}

void CopyMappings::swap() {
  logSwap("Automation Mapping");
  std::optional<UndoLock> lock;
  beforeExchange([&] { lock.emplace(*m_plugin); });
  exchangeCounters();
  std::swap(m_performance->mapper, m_mapper);
}

// ---- modulation rows --------------------------------------------------------------------------

CopyModEntry::CopyModEntry(Editor& editor, State state, SoundParams& shape)
    : ModCountParentAction(shape), m_plugin(&pluginOf(editor)), m_state(state) {
  m_entries.reserve(shape.modulation.size());
  for (OMEngine::Modulation::Entry& e : shape.modulation) m_entries.push_back({&e, e});
}

CopyModEntry::CopyModEntry(Editor& editor, State state, SoundParams& shape, std::size_t row)
    : ModCountParentAction(shape), m_plugin(&pluginOf(editor)), m_state(state) {
  OMEngine::Modulation::Entry& e = shape.modulation.at(row);
  m_entries.push_back({&e, e});
}

void CopyModEntry::notify(Editor& editor) { editor.notify(m_state, EditorTags::editChange); }

bool CopyModEntry::isEmpty() const {
  std::erase_if(m_entries, [](const Record& r) { return *r.entry == r.copy; });
  if (m_entries.empty()) return true;
  touchLocked(*m_plugin, {&parentCounter()});
  // A curve replaced by an equal one is shared with the live row instead of kept apart.
  for (Record& r : m_entries) {
    if (OMEngine::sameCurve(r.entry->sourceCurve, r.copy.sourceCurve)) OMEngine::assignCurve(r.copy.sourceCurve, r.entry->sourceCurve);
    if (OMEngine::sameCurve(r.entry->viaCurve, r.copy.viaCurve)) OMEngine::assignCurve(r.copy.viaCurve, r.entry->viaCurve);
  }
  return false;
}

void CopyModEntry::swap() {
  logSwap("Modulation parameters");
  std::optional<UndoLock> lock;
  beforeExchange([&] {
    for (std::size_t i = 0; i < m_entries.size(); ++i) UndoLock::entryPrepared();
    lock.emplace(*m_plugin);
  });
  exchangeCounters();
  // Rows trade by member: the curve references move, no curve is copied or changed.
  for (Record& r : m_entries) {
    using std::swap;
    swap(*r.entry, r.copy);
  }
}

namespace {

class SwitchFx final : public ModCountParentAction {
public:
  SwitchFx(Editor& editor, OMEngine::Effect& live, OMEngine::Effect replacement, std::size_t index)
      : ModCountParentAction(live), m_plugin(&pluginOf(editor)), m_live(&live), m_stored(std::move(replacement)),
        m_index(index) {}
  std::string name() const override { return "FX type"; }
  void notify(Editor& editor) override { editor.notify(State::ActivePerformance, EditorTags::editChange); }
  bool isEmpty() const override { return false; }

  void swap() override {
    for (;;) {
      double rate;
      {
        UndoLock lock(*m_plugin);
        rate = engineRate(*m_plugin);
      }
      // Made outside the lock: a processor may allocate delay lines of seconds.
      KVPlug::FX::ProcessorPtr processor;
      std::shared_ptr<KVPlug::FX::Unit> unit;
      if (!m_stored.isEmpty()) {
        unit = m_stored.unit();
        processor = m_stored.createProcessor(rate);
      }
      {
        UndoLock lock(*m_plugin);
        if (engineRate(*m_plugin) != rate) continue;
        const std::int32_t changes = m_live->modCount(), saved = m_live->savedCount();
        std::swap(*m_live, m_stored);
        m_live->setCounts(changes, saved);
        exchangeCounters();
        exchangeSendProcessor(*m_plugin, m_index, processor, unit);
      }
      return;  // the replaced pair dies here, after the unlock
    }
  }

private:
  Ombrix* m_plugin;
  OMEngine::Effect* m_live;
  OMEngine::Effect m_stored;
  std::size_t m_index;
};

} // namespace

std::unique_ptr<Editor::Action> makeEffectSwitch(Editor& editor, OMEngine::Effect& live, OMEngine::Effect replacement,
                                                 std::size_t index) {
  return std::make_unique<SwitchFx>(editor, live, std::move(replacement), index);
}

} // namespace OM::Ui
