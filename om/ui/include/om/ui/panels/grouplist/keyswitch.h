// The key switch of the selected groups: the trigger conditions the engine tests at each note-on
// while the switch is enabled (round-robin counter source, sequence, random, modulation-source,
// tempo and key ranges). The controls show the lead group's key switch (a new one's values
// when it has none) and write every selected group; a group without one gets one with the new
// switch's values at the first write. Writes hold the plug-in mutex: the audio thread reads a
// group's key switch when it starts voices. Each gesture is one undo step of the key-switch
// state; "Remove" takes the switches of all selected groups away in one. UI thread only.
#pragma once

#include <om/ui/core/selectionmodel.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/editing.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/parammodel.h>
#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <omengine/channelstrip.h>
#include <omengine/paramtypes.h>

#include <array>
#include <type_traits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OM::Ui {

// A new key switch's values, read for a group that has none.
const OMEngine::KeySwitch& defaultKeySwitch();

namespace KeySwitchTypes {
namespace T = KVPlug::ParamTypes;
using Enabled = T::Bool;
// Typed by a name ("Region") or a short name ("R"), exactly.
using RRSource = OMEngine::ParamTypes::RoundRobinSource;
using Sequence = T::PlainU8_0_100;
using Random = T::Plain_0_1;
using Source = OMEngine::ParamTypes::ModSource;
using Range = T::Velocity_0_127;
using Tempo = T::Plain_0_500;
using Key = T::RootKey_m1_127;
} // namespace KeySwitchTypes

namespace detail {
// A key-switch field's number view: the random range in ten-thousandths and tempos in
// hundredths of a beat per minute, both truncated, stepping by a percent of the range;
// enumerations step through their lists. Empty text clears a key (-1).
template <class P, class W> class KeySwitchFieldModel : public KVPlug::Uix::ParamModel<P, W> {
  using Base = KVPlug::Uix::ParamModel<P, W>;
  using S = typename P::storage_type;
  static constexpr bool scaled = std::is_floating_point_v<S>;
  static constexpr double scale = std::is_same_v<P, KeySwitchTypes::Random> ? 10000.0 : 100.0;

public:
  using Base::Base;

  void store(const KVUi::Value& v) override {
    if constexpr (std::is_same_v<P, KeySwitchTypes::Key>) {
      if (!v.template get<KVPlug::Uix::TypedValue<P>>() && !v.template get<S>() && !v.template get<std::int64_t>() &&
          v.toString().empty())
        return Base::store(KVUi::Value(S(-1)));
    }
    Base::store(v);
  }
  std::int64_t minimum() const override {
    if constexpr (scaled) return std::int64_t(double(P::minimum) * scale);
    else return Base::minimum();
  }
  std::int64_t maximum() const override {
    if constexpr (scaled) return std::int64_t(double(P::maximum) * scale);
    else return Base::maximum();
  }
  std::int64_t defaultNumber() const override {
    if constexpr (scaled) return std::int64_t(double(P::initial) * scale);
    else return Base::defaultNumber();
  }
  std::int64_t number() const override {
    // A thousandth of a unit over: 0.01f is 0.0099999998 and must show 100, not 99.
    if constexpr (scaled) return std::int64_t(std::trunc(double(this->read()) * scale + 1e-3));
    else return Base::number();
  }
  KVUi::Value valueOf(std::int64_t n) const override {
    if constexpr (scaled) return KVUi::Value(KVPlug::Uix::TypedValue<P>{fromNumber(n)});
    else return Base::valueOf(n);
  }
  void storeNumber(std::int64_t n) override {
    if constexpr (scaled) Base::store(KVUi::Value(fromNumber(n)));
    else Base::storeNumber(n);
  }
  KVUi::Stepping stepping() const override {
    if constexpr (KVPlug::Uix::EnumParameter<P>) return {2, 1};
    else if constexpr (scaled) return {1, 1};
    else return {0, 1};
  }

private:
  static S fromNumber(std::int64_t n) { return P::limited(S(double(n) / scale)); }
};
} // namespace detail

// One model per edited field, over the slot editor's group selection.
struct KeySwitchModels {
  explicit KeySwitchModels(SlotEditor& editor);

  std::shared_ptr<KVUi::NumberModel> enabled, roundRobinSource, seqPos, seqLength, randLo, randHi, source, rangeLo,
      rangeHi, bpmLo, bpmHi, keyLo, keyHi, keyDefault, keyDown, keyUp, keyLoLast, keyHiLast, keyPrev;
};

// Takes the key switches of every selected group away as one undo step of the key-switch state.
void removeKeySwitches(SlotEditor& editor);

class KeySwitchEditor : public KVUi::Panel, public WidgetController<OMEngine::KeySwitch, SlotEditor> {
public:
  static constexpr int componentId = 0x4B534544;  // 'KSED'
  // The controls' explanations, as the tooltips show them.
  static const std::array<std::string, 10> tooltips;

  explicit KeySwitchEditor(SlotEditor& editor);
  ~KeySwitchEditor() override;

  // Enabled exactly while the lead group's key switch is on.
  KVUi::ChangeBinding<bool>& active() noexcept { return *m_active; }

private:
  template <class W> W* place(KVLib::Ref<W> control, const char* styleId, const std::string& tip, std::optional<KVUi::GridBagContraints> cell, bool bound = true);

  KeySwitchModels m_models;
  std::unique_ptr<KVUi::ChangeBinding<bool>> m_active;
  std::vector<KVUi::Event::Registration> m_registrations;
};

} // namespace OM::Ui
