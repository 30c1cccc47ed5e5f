/*
 * Supplies number models for engine readings (level, processor load, voice count) and for settings
 * (quality, editor size, MIDI select), plus a read-only model whose mutators throw. The
 * engine-backed factories keep a copy of the Editor handle in their read functions, so a value is
 * fetched when the function runs. EditorSizeModel instead remembers the last number it saw and
 * compares it again on editor events.
 */
#include <om/ui/panels/head/models.h>

#include <om/ui/core/midiselect.h>

#include <om/model/bank.h>

#include <algorithm>
#include <stdexcept>

namespace OM::Ui {

namespace {
// [[noreturn]] lets step() end with this call although it is declared to return a number.
[[noreturn]] void readOnly() { throw std::runtime_error("read-only value"); }
} // namespace

ReadOnlyNumberModel::ReadOnlyNumberModel(Read read, std::int64_t minimum, std::int64_t maximum, std::int64_t def,
                                         KVUi::Stepping stepping, Text text)
    : m_read(std::move(read)), m_minimum(minimum), m_maximum(maximum), m_default(def), m_stepping(stepping),
      m_text(std::move(text)) {}

void ReadOnlyNumberModel::setValue(const KVUi::Value&) { readOnly(); }
void ReadOnlyNumberModel::store(const KVUi::Value&) { readOnly(); }
void ReadOnlyNumberModel::setNumber(std::int64_t) { readOnly(); }
std::int64_t ReadOnlyNumberModel::step(std::int32_t) { readOnly(); }
void ReadOnlyNumberModel::storeNumber(std::int64_t) { readOnly(); }

// std::clamp requires m_minimum <= m_maximum. With a range of 0 to 10, a reading of 12 gives 10.
std::int64_t ReadOnlyNumberModel::number() const { return std::clamp(m_read(), m_minimum, m_maximum); }

KVUi::Value ReadOnlyNumberModel::valueOf(std::int64_t n) const { return m_text ? m_text(n) : KVUi::Value(n); }

std::shared_ptr<QualityModel> makeQualityModel(const Editor& editor) {
  Editor handle = editor;
  return std::make_shared<QualityModel>(editor, std::function<OMEngine::Quality&()>([handle]() -> OMEngine::Quality& {
    // The bank is looked up on each call, not once at creation. The cast is needed because the
    // model takes a non-const Quality reference.
    return const_cast<Bank&>(handle.bank()).quality;
  }));
}

std::shared_ptr<LevelModel> makeLevelModel(const Editor& editor, std::size_t channel) {
  const Editor e = editor;
  // The gain as the meter's integer view: gain × 50000, limited to 0 to 2 (NaN reads 0). The
  // level is the audio thread's: a write changes nothing.
  auto level = KVUi::make_number_model(
      [e, channel] {
        const float g = e.meterLevel(channel);
        return std::int64_t((g > 0 ? std::min(g, 2.0f) : 0.0f) * 50000.0f);
      },
      [](std::int64_t) {}, 0, 100000);
  return std::make_shared<LevelModel>(&editor.enginePollSource(), std::move(level), KVPlug::Uix::VURemap(2.0));
}

std::shared_ptr<PolledNumber> makeLoadModel(const Editor& editor) {
  const Editor e = editor;
  return std::make_shared<PolledNumber>(
      &editor.enginePollSource(),
      [e] {
        // Counts in hundredths of a percent: 37.5 becomes 3750, which the text function turns back
        // into 37.5. The p > 0 test maps NaN to 0 before the clamp.
        const float p = e.processorLoad();
        return std::int64_t(std::clamp(p > 0 ? p : 0.0f, 0.0f, 100.0f) * 100.0f);
      },
      0, 10000, 0, KVUi::Stepping{1, 1},
      [](std::int64_t n) { return KVUi::Value(SettingValue<KVPlug::ParamTypes::Percent_0_100>{float(double(n) * 0.01)}); });
}

std::shared_ptr<PolledNumber> makeVoiceModel(const Editor& editor) {
  const Editor e = editor;
  return std::make_shared<PolledNumber>(
      &editor.enginePollSource(), [e] { return std::int64_t(e.voiceCount()); }, 0, 0x7FFFFFFF, 0x3FFFFFFF,
      KVUi::Stepping{0, 1});
}

EditorSizeModel::EditorSizeModel(const Editor& editor, ParamTypes::EditorSize& setting, Dimensions size)
    : m_setting(setting), m_size(size), m_seen(number()),
      m_listener(editor.events().addListener([this](const Editor::Event&) { poll(); })) {}

void EditorSizeModel::store(const KVUi::Value& v) {
  // A bool is mapped to 1 or 0 here; other values take the base class's conversion.
  if (const bool* b = v.get<bool>()) return storeNumber(*b ? 1 : 0);
  KVUi::NumberModel::store(v);
}

void EditorSizeModel::storeNumber(std::int64_t n) {
  // Zero leaves the setting untouched, as it names no other size to switch to.
  if (n != 0) m_setting.value = m_size;
  // Recording the new state keeps the next poll() from reporting this write as an outside change.
  m_seen = number();
}

void EditorSizeModel::poll() {
  const std::int64_t now = number();
  if (now == m_seen) return;
  // The old value has to be built before m_seen is overwritten. Updating m_seen ahead of
  // valueChanged() also means that a nested poll() finds no difference.
  const KVUi::Value before = valueOf(m_seen);
  m_seen = now;
  valueChanged(before, value());
}

std::shared_ptr<KVUi::NumberModel> makeMidiSelectModel(MidiSelect& select) {
  // The model keeps a bare pointer, so the MidiSelect must outlive it.
  MidiSelect* s = &select;
  return KVUi::make_number_model([s] { return std::int64_t(s->enabled()); }, [s](std::int64_t n) { s->setEnabled(n != 0); },
                                 0, 1);
}

} // namespace OM::Ui
