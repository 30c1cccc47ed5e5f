// The value models of the settings controls: each refers to one setting (a member of the
// settings object, or a live value of the current bank), writes it in place and re-reads it on
// every editor event (the text model on every poll of the editor's poll source), telling its
// listeners 'VALUCHNG' only when the value really moved. P is the setting's typed value
// (KVPlug::EnumParam or KVPlug::Param): it gives the list or the bounds, the text form and the
// reader. Typed text is read with the base of its prefix ("0x", "0", decimal); empty text
// stores the reset value. UI thread only; the models take no lock.
#pragma once

#include <om/ui/core/editor.h>

#include <om/settings/settingtypes.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/automated.h>
#include <kvplug/uix/parammodel.h>
#include <kvui/models/valuemodel.h>
#include <omengine/paramtypes.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <ios>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace OM::Ui {

// What a setting model hands out: the setting's value, written as P writes it (the typed value
// the parameter models and menus also carry).
template <class P> using SettingValue = KVPlug::Uix::TypedValue<P>;

// The change-telling part the settings models share: a store through the model is told once
// when it moved the value, and a poll tells what moved behind the model's back. Derived
// classes fill the cache when they are built (fillCache).
template <class Base> class Polling : public Base, public KVPlug::PolledModel {
public:
  void setValue(const KVUi::Value& v) override {
    KVUi::Value previous = this->value();
    this->store(v);
    KVUi::Value now = this->value();
    if (now != previous) valueChanged(previous, now);
  }
  void valueChanged(const KVUi::Value& previous, const KVUi::Value& current) override {
    m_cache = current.empty() ? this->value() : current;
    KVUi::ValueModel::valueChanged(previous, m_cache);
  }
  void poll() override {
    KVUi::Value previous = std::exchange(m_cache, this->value());
    if (previous != m_cache) KVUi::ValueModel::valueChanged(previous, m_cache);
  }

protected:
  void fillCache() { m_cache = this->value(); }

private:
  KVUi::Value m_cache;
};

// S is the member's own type (an 8-bit key is held unsigned in the settings, signed in P).
template <class P, class S = typename P::storage_type>
class SettingModel : public Polling<KVUi::NumberModel> {
public:
  using Param = P;
  using Work = typename P::storage_type;
  static constexpr bool isEnum = requires { typename P::list_type; };
  static constexpr bool isSwitch = std::is_same_v<Work, bool>;

  SettingModel(const Editor& editor, S& setting)
      : m_setting(&setting), m_listener(editor.events().addListener([this](const Editor::Event&) { poll(); })) {
    fillCache();
  }
  // A setting found anew at each access, for one inside a container that may be rebuilt.
  SettingModel(const Editor& editor, std::function<S&()> locate)
      : m_setting(nullptr),
        m_locate(std::move(locate)),
        m_listener(editor.events().addListener([this](const Editor::Event&) { poll(); })) {
    fillCache();
  }
  SettingModel(const SettingModel&) = delete;
  SettingModel& operator=(const SettingModel&) = delete;

  Work read() const { return Work(setting()); }

  KVUi::Value value() const override { return KVUi::Value(SettingValue<P>{read()}); }
  KVUi::Value defaultValue() const override { return KVUi::Value(SettingValue<P>{reset()}); }

  std::int64_t minimum() const override {
    if constexpr (isEnum || isSwitch) return 0;
    else return P::minimum;
  }
  std::int64_t maximum() const override {
    if constexpr (isEnum) return std::int64_t(P::count) - 1;
    else if constexpr (isSwitch) return 1;
    else return P::maximum;
  }
  std::int64_t defaultNumber() const override { return 0; }

  // An enumeration's position (the list's length for a value not in it).
  std::int64_t number() const override {
    if constexpr (isEnum) return std::int64_t(P::list_type::index(read()));
    else return std::int64_t(read());
  }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(SettingValue<P>{fromNumber(n)}); }
  void storeNumber(std::int64_t n) override { write(fromNumber(n)); }
  KVUi::Stepping stepping() const override { return isEnum ? KVUi::Stepping{2, 1} : KVUi::Stepping{0, 1}; }

  // The setting's own value as it stands; a number's or switch's element type (a negative 8-bit
  // number stores 0, a 32-bit one is clamped); anything else through its text.
  void store(const KVUi::Value& v) override {
    if (const auto* own = v.get<SettingValue<P>>()) return write(own->value);
    // (A bare enumerator has no text form, so no Value carries one: enumerations come as their
    // own value, a position or a name.)
    if constexpr (!isEnum) {
      if (const Work* w = v.get<Work>()) {
        if constexpr (isSwitch) return write(*w);
        else if constexpr (sizeof(Work) == 1) return write(*w < 0 ? Work(0) : *w);
        else return write(P::limited(*w));
      }
    }
    const std::string text = v.toString();
    try {
      write(parse(text));
    } catch (...) {
      if (!text.empty()) throw;
      write(reset());
    }
  }

  // The text read as typed-in input; throws as the reader does.
  static Work parse(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in.unsetf(std::ios_base::basefield);
    Work w = reset();
    P::read(in, w);  // an enumeration throws "Could not match input: " itself
    if constexpr (!isEnum) {
      if (in.fail()) throw KVLib::bad_lexical_cast(text);
    }
    return w;
  }

private:
  static Work reset() noexcept {
    if constexpr (isEnum) return P::list_type::values[0];
    else return P::initial;
  }
  static Work fromNumber(std::int64_t n) {
    if constexpr (isEnum) {
      if (n < 0 || n >= std::int64_t(P::count)) throw std::out_of_range("invalid array<T, N> subscript");
      return P::list_type::values[std::size_t(n)];
    } else if constexpr (isSwitch) {
      return n != 0;
    } else {
      return Work(n < P::minimum ? P::minimum : n > P::maximum ? P::maximum : n);
    }
  }
  // Relaxed-atomic, as the bank's live values are read by the audio thread meanwhile.
  void write(Work w) { std::atomic_ref<S>(setting()).store(S(w), std::memory_order_relaxed); }
  S& setting() const { return m_setting ? *m_setting : m_locate(); }

  S* m_setting;
  std::function<S&()> m_locate;
  KVUi::Event::Registration m_listener;
};

// A text setting: the string as typed, no parse; polled by the editor's poll source.
class SettingTextModel : public Polling<KVUi::ValueModel> {
public:
  SettingTextModel(const Editor& editor, std::string& setting) : m_setting(&setting), m_source(&editor.pollSource()) {
    fillCache();
    m_source->add(this);
  }
  ~SettingTextModel() override { m_source->remove(this); }
  SettingTextModel(const SettingTextModel&) = delete;
  SettingTextModel& operator=(const SettingTextModel&) = delete;

  KVUi::Value value() const override { return KVUi::Value(std::string(*m_setting)); }
  KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
  void store(const KVUi::Value& v) override {
    if (const auto* s = v.get<std::string>()) *m_setting = *s;
    else *m_setting = v.toString();
  }

private:
  std::string* m_setting;
  KVPlug::BasicPollSource* m_source;
};

// The typed values of the page's settings.
namespace SettingParams {
using KVPlug::Param;
using KVPlug::simple_bounds;
using LoadExisting = OM::ParamTypes::LoadExistingMode;
using LoadOutputs = OM::ParamTypes::LoadOutputsMode;
using MidiEdit = OM::ParamTypes::MidiEdit;
using PeaksInFolder = OM::ParamTypes::PeaksPlacement;
using ProgramChange = OM::ParamTypes::ProgramChange;
using SampleFolder = OM::ParamTypes::SampleFolderNaming;
using SampleFormat = OM::ParamTypes::NewSampleFormat;
using UiSize = OM::ParamTypes::EditorSize;
using VoiceCount = OM::ParamTypes::MaxVoices;
using Knob = KVPlug::ParamTypes::Knob;
using Quality = OMEngine::ParamTypes::QualityLevel;
using Key = Param<std::int8_t, KVPlug::MidiKeyTraits, simple_bounds<std::int8_t, 0, 127, 0>>;
using Byte = Param<std::int8_t, KVPlug::midi_vel_traits, simple_bounds<std::int8_t, 0, 127, 0>>;
using OctaveOffset = Param<std::int32_t, KVPlug::plain_type, simple_bounds<std::int32_t, -3, 6, 0>>;
using UndoQueueSize = Param<std::int32_t, KVPlug::plain_type, simple_bounds<std::int32_t, 0, 100, 0>>;
using Switch = Param<bool, KVPlug::bool_traits, KVPlug::_NoBounds<bool>>;
} // namespace SettingParams

} // namespace OM::Ui
