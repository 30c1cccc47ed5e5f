// The arpeggiator tab of a slot editor: the slot's on switch and current pattern, the current
// pattern's rate, size, mode, octave, length, shuffle and strum, its step grid, and a preset
// browser of whole patterns. The pattern-level models find the current pattern at every read
// and write, so switching patterns rebuilds nothing. Every gesture is one undo step
// "Arpeggiator settings"; every store the audio thread reads (a field, or a whole pattern from
// the grid or a preset) is made under the plug-in mutex. UI thread only.
#pragma once

#include <om/automation/automationkeys.h>
#include <om/model/programslot.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/editing.h>

#include <kvplug/fx/arpeggiator.h>
#include <kvplug/uix/presetbrowser.h>
#include <kvplug/uix/presetswrapper.h>
#include <kvplug/uix/views/arpgrid.h>
#include <kvui/components/layouts.h>
#include <kvui/models/valuemodel.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace OM::Ui {

// One arpeggiator setting as a number view: the range, the default, how a stored number is
// limited (clamped, or refused beyond an enumeration's list), how text reads and how the
// number shows.
class ArpFieldModel : public KVUi::NumberModel {
public:
  enum class Kind { Plain, Level, Enumeration };
  struct Field {
    Kind kind = Kind::Plain;
    std::int64_t minimum = 0, maximum = 0, defaultNumber = 0;
    std::function<std::int64_t()> get;
    std::function<void(std::int64_t)> set;
    // Enumerations: the view number of a name; std::invalid_argument "Could not match input: ".
    std::function<std::int64_t(const std::string&)> parseName;
    // Enumerations: the value the number shows as (its name, or what its menu's items hold).
    std::function<KVUi::Value(std::int64_t)> show;
  };
  explicit ArpFieldModel(Field field) : m_field(std::move(field)) {}

  KVUi::Value value() const override { return valueOf(number()); }
  KVUi::Value valueOf(std::int64_t n) const override;
  // Numbers as for storeNumber; a menu's item value through show; text by the field's kind:
  // a level as "50", "50%" or "0.5", a name, or a decimal number; empty text is the default.
  void store(const KVUi::Value& v) override;
  std::int64_t minimum() const override { return m_field.minimum; }
  std::int64_t maximum() const override { return m_field.maximum; }
  std::int64_t defaultNumber() const override { return m_field.defaultNumber; }
  std::int64_t number() const override { return m_field.get(); }
  // Clamped into the range; std::out_of_range past an enumeration's list.
  void storeNumber(std::int64_t n) override;
  KVUi::Stepping stepping() const override { return {0, m_field.kind == Kind::Level ? 100 : 1}; }
  Kind kind() const noexcept { return m_field.kind; }

private:
  Field m_field;
};

class ArpPanel : public KVUi::Panel,
                 public WidgetController<KVPlug::FX::Arpeggiator::Params, SlotEditor> {
public:
  using Params = KVPlug::FX::Arpeggiator::Params;

  explicit ArpPanel(SlotEditor& editor);
  ~ArpPanel() override;

  // The slot's current pattern, limited to the eight there are.
  Params& pattern() const;
  // The whole pattern stored under the plug-in mutex.
  void storePattern(const Params& p) const;
  // A preset's pattern into the current pattern, as one undo step; std::bad_any_cast for a
  // payload that is no pattern (nothing changes).
  void applyPreset(std::size_t index);
  // Whether a preset may differ from the current pattern (unsaved, unloaded, or unequal when
  // compared).
  bool presetDiffers(std::size_t index, bool compare) const;

  // What the preset browser does: apply, save as new, overwrite, delete, rename, differs.
  const KVPlug::Uix::PresetActions& presetActions() const noexcept { return m_actions; }
  KVPlug::Uix::ArpGrid& grid() const noexcept { return *m_grid; }
  // The control of an automation key's setting (the first, for a dial and its slider).
  KVUi::Component* control(const std::string& styleId) const;
  ArpFieldModel& model(const std::string& name) const;

private:
  template <class W> W* addControl(KVUi::Panel& row, KVLib::Ref<W> control, Mapped key, const char* styleId);

  KVPlug::Uix::ArpGrid* m_grid = nullptr;
  std::shared_ptr<KVPlug::Uix::PresetsWrapper> m_presets;
  KVPlug::Uix::PresetActions m_actions;
  std::vector<std::pair<std::string, std::shared_ptr<ArpFieldModel>>> m_models;
  std::vector<KVUi::Event::Registration> m_registrations;
};

} // namespace OM::Ui
