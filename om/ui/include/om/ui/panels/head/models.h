// The head panel's models: the bank's playback quality, a level meter per output channel (the
// decibel scale of KVPlug::Uix::VURemap), the processor load and the voice count (read only:
// a write throws std::runtime_error "read-only value"), the editor size buttons and the MIDI
// select switch. The plug-in's values are re-read on its idle poll, the quality on editor events,
// the size on editor events only. UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/settingmodels.h>
#include <om/ui/values/paramtypes.h>

#include <kvplug/uix/polling.h>
#include <kvplug/uix/vuremap.h>
#include <kvui/models/valuemodel.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace OM::Ui {

class MidiSelect;

// A number model that only shows: its setters throw "read-only value" and change nothing.
class ReadOnlyNumberModel : public KVUi::NumberModel {
public:
  using Read = std::function<std::int64_t()>;
  using Text = std::function<KVUi::Value(std::int64_t)>;
  ReadOnlyNumberModel(Read read, std::int64_t minimum, std::int64_t maximum, std::int64_t def, KVUi::Stepping stepping,
                      Text text = {});

  void setValue(const KVUi::Value& v) override;
  void store(const KVUi::Value& v) override;
  void setNumber(std::int64_t n) override;
  std::int64_t step(std::int32_t count) override;
  void storeNumber(std::int64_t n) override;

  std::int64_t minimum() const override { return m_minimum; }
  std::int64_t maximum() const override { return m_maximum; }
  std::int64_t defaultNumber() const override { return m_default; }
  std::int64_t number() const override;
  KVUi::Value value() const override { return valueOf(number()); }
  KVUi::Value valueOf(std::int64_t n) const override;
  KVUi::Stepping stepping() const override { return m_stepping; }

private:
  Read m_read;
  std::int64_t m_minimum, m_maximum, m_default;
  KVUi::Stepping m_stepping;
  Text m_text;
};

using QualityModel = SettingModel<OMEngine::ParamTypes::QualityLevel, OMEngine::Quality>;
using LevelModel = KVPlug::PollingValueModel<KVPlug::Uix::VURemappedModel, KVPlug::BasicPollSource>;
using PolledNumber = KVPlug::PollingValueModel<ReadOnlyNumberModel, KVPlug::BasicPollSource>;

// The current bank's quality, found anew at each access (a load replaces the bank).
std::shared_ptr<QualityModel> makeQualityModel(const Editor& editor);
// The level of output channel i (all channels of the outputs, then of the effect buses), as a
// gain × 50000 (0 to 2) shown from -60 dB to +6 dB.
std::shared_ptr<LevelModel> makeLevelModel(const Editor& editor, std::size_t channel);
// Percent × 100, 0 to 10000; the text is the percentage.
std::shared_ptr<PolledNumber> makeLoadModel(const Editor& editor);
// The playing voices.
std::shared_ptr<PolledNumber> makeVoiceModel(const Editor& editor);

// True while the size setting is i; storing true sets it to i, false does nothing. Re-read on
// the editor's events.
class EditorSizeModel : public KVUi::NumberModel {
public:
  EditorSizeModel(const Editor& editor, ParamTypes::EditorSize& setting, Dimensions size);
  KVUi::Value value() const override { return KVUi::Value(number() != 0); }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(n != 0); }
  void store(const KVUi::Value& v) override;
  std::int64_t minimum() const override { return 0; }
  std::int64_t maximum() const override { return 1; }
  std::int64_t defaultNumber() const override { return 0; }
  std::int64_t number() const override { return m_setting.value == m_size ? 1 : 0; }
  void storeNumber(std::int64_t n) override;
  KVUi::Stepping stepping() const override { return {0, 1}; }

private:
  void poll();

  ParamTypes::EditorSize& m_setting;
  Dimensions m_size;
  std::int64_t m_seen;
  KVUi::Event::Registration m_listener;
};

// The MIDI select switch (not polled: the switch is the editor's own).
std::shared_ptr<KVUi::NumberModel> makeMidiSelectModel(MidiSelect& select);

} // namespace OM::Ui
