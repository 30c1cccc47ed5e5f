// What the outputs page shows, without its window: per output bus its name, a read-only model of
// the layout it has now and a model of the layout the settings store for it (Mono or Stereo);
// a click on the current layout stores the next layout the bus supports and asks the host for
// it. The stored layout is written before the host is asked, so a host that refuses (or
// fails) leaves the settings with the new layout for the next start. UI thread only.
#pragma once

#include <om/ui/core/settingmodels.h>

#include <kvplug/audio/buses.h>
#include <kvplug/core/audioplugin.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OM::Ui {

using BusModeParam = KVPlug::EnumParam<KVLib::enum_index<KVPlug::BusMode, KVPlug::BusMode::Mono, KVPlug::BusMode::Stereo>>;

// A bus's layout as it stands; every store throws std::runtime_error "read-only value".
class BusModeModel : public KVUi::NumberModel {
public:
  explicit BusModeModel(const KVPlug::AudioPlugin::Bus& bus) : m_bus(&bus) {}
  KVUi::Value value() const override { return KVUi::Value(SettingValue<BusModeParam>{m_bus->mode}); }
  KVUi::Value defaultValue() const override { return KVUi::Value(SettingValue<BusModeParam>{KVPlug::BusMode::Mono}); }
  std::int64_t minimum() const override { return 0; }
  std::int64_t maximum() const override { return 1; }
  std::int64_t defaultNumber() const override { return 0; }
  std::int64_t number() const override { return std::int64_t(BusModeParam::list_type::index(m_bus->mode)); }
  KVUi::Value valueOf(std::int64_t n) const override;
  KVUi::Stepping stepping() const override { return {2, 1}; }
  void store(const KVUi::Value&) override { readOnly(); }
  void storeNumber(std::int64_t) override { readOnly(); }

private:
  [[noreturn]] static void readOnly();
  const KVPlug::AudioPlugin::Bus* m_bus;
};

class OutputModes {
public:
  // Asks the host for the bus's layout; true when the bus has it on return.
  using Arrange = std::function<bool(KVPlug::AudioPlugin::Bus&, KVPlug::BusMode)>;
  struct Row {
    std::string name;
    std::shared_ptr<BusModeModel> current;
    std::shared_ptr<SettingModel<BusModeParam, std::uint8_t>> stored;
    bool switchable;  // more than one supported layout: clicks switch it
  };

  // One row per output bus the plug-in has now. A bus without a stored layout reads Stereo (and
  // gets it stored), as a new settings file has. arrange defaults to the bus's own.
  explicit OutputModes(const Editor& editor, Arrange arrange = {});

  const std::vector<Row>& rows() const noexcept { return m_rows; }
  // A click on the output's current layout: the next supported layout after the stored one
  // (the first when the stored one is not supported) is stored, then asked for. Answers
  // whether the bus took it (its picture repaints); what the host throws reaches the caller.
  bool click(std::size_t output);

private:
  Editor m_editor;
  Arrange m_arrange;
  std::vector<Row> m_rows;
};

} // namespace OM::Ui
