/*
 * Builds the value models that join the sampler page's controls to a Sampler. Settings are read
 * through readSettings and written through editSettings or a setter of the Sampler, while live
 * state such as test or recording goes through the Sampler's own accessors. Apart from the trigger
 * controller and the trigger key number, the models are wrapped in a polling model, either on the
 * editor's poll source or on SamplerPolls, which polls only after the Sampler's change count has
 * moved. The models hold a bare pointer or reference to the Sampler, so it has to outlive them.
 */
#include <om/ui/panels/sampler/models.h>

#include <om/params/paramtypes.h>
#include <om/sampler/midiaxis.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <omengine/paramtypes.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

namespace OM::Ui::SamplerModels {

namespace {

namespace T = KVPlug::ParamTypes;
using Key = T::Key_0_127;
using Vel = T::Velocity_0_127;
using Time = T::Time_0_100000;
using Flag = T::Bool;
// The key step: a plain number 1..24.
using Step = KVPlug::Param<std::uint32_t, KVPlug::plain_type, T::B<std::uint32_t, 1, 24, 1>>;

// One part of the settings, read and written under the plug-in mutex through the sampler.
template <class S> struct SettingField {
  Sampler* sampler;
  std::function<S(const SamplerPreset&)> read;
  std::function<void(SamplerPreset&, S)> write;
  S get() const { return sampler->readSettings(read); }
  // The write runs on the current settings inside editSettings, so changing one field can't carry
  // back stale values of the others.
  void set(const S& v) const { sampler->editSettings([&](SamplerPreset& s) { write(s, v); }); }
};

// The field's value type is the parameter's storage type, so the read and write functions have to
// convert when the preset stores something else.
template <class P> using FieldModel = KVPlug::Uix::ParamModel<P, SettingField<typename P::storage_type>>;

// Common base of the settings models: a ParamModel over a SettingField, refreshed by the editor's
// poll source. The read and write functions have to address the same field, otherwise a control
// would jump back to another value at the next poll.
template <class P>
Number polled(const Editor& editor, Sampler& sampler, std::function<typename P::storage_type(const SamplerPreset&)> read,
              std::function<void(SamplerPreset&, typename P::storage_type)> write) {
  using W = SettingField<typename P::storage_type>;
  return std::make_shared<KVPlug::PollingValueModel<FieldModel<P>>>(&editor.pollSource(),
                                                                    W{&sampler, std::move(read), std::move(write)});
}

// A plain field of the settings of the parameter's own storage type.
template <class P, class M>
Number member(const Editor& editor, Sampler& sampler, M SamplerPreset::*field) {
  using S = typename P::storage_type;
  // The casts let the field's type differ from the parameter's storage type, as with an enum
  // behind a numeric parameter. The member pointer is captured by value, so both functions stay
  // valid after this call returns.
  return polled<P>(
      editor, sampler, [field](const SamplerPreset& s) { return S(s.*field); },
      [field](SamplerPreset& s, S v) { s.*field = M(v); });
}

// An 8-bit byte shown as a signed value: a byte with bit 7 set reads 0, and a negative value
// stores 0.
template <class P>
Number byte(const Editor& editor, Sampler& sampler, std::function<std::uint8_t&(SamplerPreset&)> at) {
  using S = typename P::storage_type;
  // One accessor serves both directions, so it has to give a mutable reference; the const_cast is
  // there for that, and the read only copies the byte. A byte of 200 is -56 as int8_t and reads 0,
  // while 100 reads 100.
  return polled<P>(
      editor, sampler, [at](const SamplerPreset& s) { return S(std::max<int>(0, std::int8_t(at(const_cast<SamplerPreset&>(s))))); },
      [at](SamplerPreset& s, S v) { at(s) = v < 0 ? 0 : std::uint8_t(v); });
}

// A yes/no model over a getter and a setter: 0..1, default off, boolean values.
class BoolModel : public KVUi::NumberModel {
public:
  BoolModel(std::function<bool()> get, std::function<void(bool)> set) : m_get(std::move(get)), m_set(std::move(set)) {}
  KVUi::Value value() const override { return KVUi::Value(m_get()); }
  KVUi::Value defaultValue() const override { return KVUi::Value(false); }
  void store(const KVUi::Value& v) override { m_set(v.cast<bool>()); }
  std::int64_t minimum() const override { return 0; }
  std::int64_t maximum() const override { return 1; }
  std::int64_t defaultNumber() const override { return 0; }
  std::int64_t number() const override { return m_get() ? 1 : 0; }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(n != 0); }
  // Any number but 0 counts as on, the same rule as in valueOf, so a number and the value made
  // from it store the same state.
  void storeNumber(std::int64_t n) override { m_set(n != 0); }
  KVUi::Stepping stepping() const override { return {0, 1}; }

private:
  std::function<bool()> m_get;
  std::function<void(bool)> m_set;
};

// A template because two kinds of source are passed in: the editor's poll source and SamplerPolls.
// Naming BasicPollSource as the wrapper's source type lets it take both.
template <class Source>
Number boolModel(Source* source, std::function<bool()> get, std::function<void(bool)> set) {
  return std::make_shared<KVPlug::PollingValueModel<BoolModel, KVPlug::BasicPollSource>>(source, std::move(get), std::move(set));
}

// The key step reads typed text as a whole number: 0 is 1, 25 and more or a negative number 24.
class StepField : public FieldModel<Step> {
public:
  using FieldModel<Step>::FieldModel;
  void store(const KVUi::Value& v) override {
    const std::string* text = v.get<std::string>();
    // A value that is not text, or text of blanks alone, takes the base model's path; only real
    // typed text is parsed here.
    if (!text || text->find_first_not_of(" \t") == std::string::npos) {
      FieldModel<Step>::store(v);
      return;
    }
    std::istringstream in(*text);
    long long n = 0;
    // Text that does not begin with a whole number throws before anything is stored, so the step
    // stays as it was. Reading stops at the first character that doesn't fit, so "7.9" and "7
    // keys" both give 7.
    if (!(in >> n)) throw KVLib::bad_lexical_cast(*text);
    storeNumber(n == 0 ? 1 : (n < 0 || n > 24) ? 24 : n);
  }
};

// A gain 0..2 (50000 per unit in the target) on the decibel scale: -60 dB at 0, +6 dB at 100000.
// The reading is not clamped at the top (the gain 2 reads 100031); values and text are the
// target's, on its linear scale.
class DecibelScale : public KVUi::ProxyNumberModel {
public:
  using ProxyNumberModel::ProxyNumberModel;
  std::int64_t minimum() const override { return 0; }
  std::int64_t maximum() const override { return 100000; }
  std::int64_t defaultNumber() const override { return 6000000 / 66; }
  std::int64_t number() const override {
    // Target 50000 is a gain of 1, or 0 dB, and reads 60 / 66 * 100000 = 90909, which is also the
    // default. The test on g keeps log10 away from 0, and max makes a level below -60 dB read 0 as
    // well.
    const double g = double(target()->number()) / 50000.0;
    const double level = g >= 0.000001 ? std::max(-60.0, 20.0 * std::log10(g)) : -60.0;
    return std::int64_t((level + 60.0) / 66.0 * 100000.0);
  }
  void storeNumber(std::int64_t n) override {
    // The inverse of number(), with the gain cut to whole steps of 1/50000. For example 100000 is
    // +6 dB, a gain of 1.99526, and stores 99763; reading it back gives 99999, since both
    // directions truncate. The clamp holds the target within 0..100000 even when n lies outside
    // this scale.
    const double level = double(n) * 0.00001 * 66.0 - 60.0;
    const double gain = std::clamp(std::trunc(std::pow(10.0, level / 20.0) * 50000.0) / 50000.0, 0.0, 2.0);
    // Rounding undoes the division by 50000; a plain cast could land one below the step chosen
    // above.
    target()->storeNumber(std::int64_t(std::llround(gain * 50000.0)));
  }
  void store(const KVUi::Value& v) override { target()->store(v); }
  KVUi::Stepping stepping() const override { return {0, 1}; }
};

// The type and controller of a free axis, written as one change.
class AxisModel : public KVUi::ValueModel {
public:
  AxisModel(Sampler& sampler, std::size_t axis) : m_sampler(sampler), m_axis(axis) {}
  KVUi::Value value() const override {
    // A copy of the axis, so that MidiAxisModel works outside the settings access.
    auto a = m_sampler.readSettings([&](const SamplerPreset& s) { return s.axes[m_axis]; });
    return MidiAxisModel(a).value();
  }
  KVUi::Value defaultValue() const override { return KVUi::Value(MidiAxisValue{}); }
  void store(const KVUi::Value& v) override {
    auto a = m_sampler.readSettings([&](const SamplerPreset& s) { return s.axes[m_axis]; });
    MidiAxisModel(a).store(v);  // converts, or throws with the axis unchanged
    // Only the type and the controller go back. The axis's hi, lo and step keep what they hold
    // now, even if they changed after the copy was taken.
    m_sampler.editSettings([&](SamplerPreset& s) {
      s.axes[m_axis].type = a.type;
      s.axes[m_axis].ctrl = a.ctrl;
    });
  }

private:
  Sampler& m_sampler;
  std::size_t m_axis;
};

// The name pattern as text.
class PatternModel : public KVUi::ValueModel {
public:
  explicit PatternModel(Sampler& sampler) : m_sampler(sampler) {}
  KVUi::Value value() const override {
    return KVUi::Value(m_sampler.readSettings([](const SamplerPreset& s) { return s.nameTemplate; }));
  }
  // Taken from a fresh preset, so the default follows SamplerPreset's own initial pattern.
  KVUi::Value defaultValue() const override { return KVUi::Value(SamplerPreset{}.nameTemplate); }
  void store(const KVUi::Value& v) override {
    const std::string* s = v.get<std::string>();
    // A value that is not a string is stored as its text. The conversion is done before the edit,
    // which then only has to move the result in.
    std::string text = s ? *s : v.toString();
    m_sampler.editSettings([&](SamplerPreset& p) { p.nameTemplate = std::move(text); });
  }

private:
  Sampler& m_sampler;
};

// Axis 0 is the key axis, which has keyHigh, keyLow and keyStep for itself. The clamp keeps
// callers of the axis models off it: 0 gives 1, and 7 gives 2.
std::size_t freeAxis(std::size_t axis) { return std::clamp<std::size_t>(axis, 1, 2); }

} // namespace

// Meant to be called again and again from the page's idle(): while the change count stands still,
// a call costs one comparison and no model is read.
void SamplerPolls::tick() {
  const std::uint64_t now = m_sampler.changes();
  if (now == m_seen) return;
  // The count is fetched and kept before the models are polled. A change that arrives during
  // poll() therefore differs from m_seen and is picked up by the next tick; storing the count
  // afterwards could lose it.
  m_seen = now;
  poll();
}

// One model for each mode, on while the setting equals its own m, so several radio buttons are
// views of one setting.
Number mode(const Editor& editor, Sampler& sampler, SamplerPreset::Mode m) {
  Sampler* s = &sampler;
  return boolModel(&editor.pollSource(), [s, m] { return s->readSettings([](const SamplerPreset& p) { return p.mode; }) == m; },
                   [s, m](bool on) {
                     // An off is dropped. The mode changes by another one being switched on, and
                     // acting on the off would select the very mode that is being left.
                     if (on) s->setMode(m);
                   });
}

Number velocity(const Editor& editor, Sampler& sampler) {
  return member<T::PercentI_0_100_d75>(editor, sampler, &SamplerPreset::velocity);
}
Number rootFromKey(const Editor& editor, Sampler& sampler) { return member<Flag>(editor, sampler, &SamplerPreset::rootFromKey); }

Number keyHigh(const Editor& editor, Sampler& sampler) {
  // The return type is spelled out because a lambda would otherwise return a copy of the byte, and
  // byte() needs a reference to write through.
  return byte<Key>(editor, sampler, [](SamplerPreset& s) -> std::uint8_t& { return s.axes[0].hi; });
}
Number keyLow(const Editor& editor, Sampler& sampler) {
  return byte<Key>(editor, sampler, [](SamplerPreset& s) -> std::uint8_t& { return s.axes[0].lo; });
}
// Put together by hand and not through byte(), since StepField has its own store and the range
// begins at 1. A stored 0 reads as 1 and a stored 40 as 24, but the setting itself changes only
// when a value is stored.
Number keyStep(const Editor& editor, Sampler& sampler) {
  using W = SettingField<std::uint32_t>;
  return std::make_shared<KVPlug::PollingValueModel<StepField>>(
      &editor.pollSource(),
      W{&sampler, [](const SamplerPreset& s) { return std::clamp<std::uint32_t>(s.axes[0].step, 1, 24); },
        [](SamplerPreset& s, std::uint32_t v) { s.axes[0].step = (v & 0x80) ? 0 : std::uint8_t(v); }});
}
Number axisHigh(const Editor& editor, Sampler& sampler, std::size_t axis) {
  // Clamped before the capture, so the lambda keeps the corrected index for the whole life of the
  // model. The other axis models do the same.
  axis = freeAxis(axis);
  return byte<Vel>(editor, sampler, [axis](SamplerPreset& s) -> std::uint8_t& { return s.axes[axis].hi; });
}
Number axisLow(const Editor& editor, Sampler& sampler, std::size_t axis) {
  axis = freeAxis(axis);
  return byte<Vel>(editor, sampler, [axis](SamplerPreset& s) -> std::uint8_t& { return s.axes[axis].lo; });
}
Number axisSteps(const Editor& editor, Sampler& sampler, std::size_t axis) {
  axis = freeAxis(axis);
  return byte<Vel>(editor, sampler, [axis](SamplerPreset& s) -> std::uint8_t& { return s.axes[axis].step; });
}
// A Value and not a Number, because the type and the controller travel together as one
// MidiAxisValue.
Value axisType(const Editor& editor, Sampler& sampler, std::size_t axis) {
  return std::make_shared<KVPlug::PollingValueModel<AxisModel>>(&editor.pollSource(), sampler, freeAxis(axis));
}
Number hold(const Editor& editor, Sampler& sampler) { return member<Time>(editor, sampler, &SamplerPreset::hold); }
Number release(const Editor& editor, Sampler& sampler) { return member<Time>(editor, sampler, &SamplerPreset::release); }
Number gap(const Editor& editor, Sampler& sampler) { return member<Time>(editor, sampler, &SamplerPreset::gap); }

Number layout(const Editor& editor, Sampler& sampler) { return member<Flag>(editor, sampler, &SamplerPreset::layout); }
Number destination(const Editor& editor, Sampler& sampler) {
  return member<OM::ParamTypes::SamplerDest>(editor, sampler, &SamplerPreset::destination);
}
Number extend(const Editor& editor, Sampler& sampler) { return member<Flag>(editor, sampler, &SamplerPreset::extend); }
Number loopDetect(const Editor& editor, Sampler& sampler) { return member<Flag>(editor, sampler, &SamplerPreset::loopDetect); }
Number trim(const Editor& editor, Sampler& sampler) { return member<Flag>(editor, sampler, &SamplerPreset::trim); }
Number pitchDetect(const Editor& editor, Sampler& sampler) { return member<Flag>(editor, sampler, &SamplerPreset::pitchDetect); }
// Used by postProcess when it looks for a loop, so it has no effect there while loopDetect is off.
Number crossfade(const Editor& editor, Sampler& sampler) {
  return member<T::Level_0_1_d1>(editor, sampler, &SamplerPreset::loopCrossfade);
}
// The flag picks which corner of the mapping area is edited. A stored -1 reads as 0, and a
// negative value is stored as 0.
Number mapKey(const Editor& editor, Sampler& sampler, bool high) {
  return polled<Key>(
      editor, sampler, [high](const SamplerPreset& s) { return std::max<std::int8_t>(0, (high ? s.mapArea.high : s.mapArea.low).key); },
      [high](SamplerPreset& s, std::int8_t v) { (high ? s.mapArea.high : s.mapArea.low).key = std::max<std::int8_t>(0, v); });
}
// Edits the same corners as mapKey, so the four models together describe the area that postProcess
// lays the waves out in.
Number mapVelocity(const Editor& editor, Sampler& sampler, bool high) {
  return polled<Vel>(
      editor, sampler,
      [high](const SamplerPreset& s) { return std::max<std::int8_t>(0, (high ? s.mapArea.high : s.mapArea.low).velocity); },
      [high](SamplerPreset& s, std::int8_t v) { (high ? s.mapArea.high : s.mapArea.low).velocity = std::max<std::int8_t>(0, v); });
}
Value namePattern(const Editor& editor, Sampler& sampler) {
  return std::make_shared<KVPlug::PollingValueModel<PatternModel>>(&editor.pollSource(), sampler);
}

Number bus(const Editor& editor, Sampler& sampler) {
  return member<OMEngine::ParamTypes::Bus>(editor, sampler, &SamplerPreset::bus);
}

using Gain = T::Gain_0_2_d1;

// Two layers: a gain model on the setting, and the decibel scale on top of it. Only the outer one
// is polled, since the controls attach to it and it reads the gain through the inner one each
// time.
Number threshold(const Editor& editor, Sampler& sampler) {
  auto gain = std::make_shared<FieldModel<Gain>>(
      SettingField<float>{&sampler, [](const SamplerPreset& s) { return s.threshold; },
                          [](SamplerPreset& s, float v) { s.threshold = v; }});
  return std::make_shared<KVPlug::PollingValueModel<DecibelScale>>(&editor.pollSource(), std::move(gain));
}

// On the same decibel scale as the threshold, so a level and a threshold of equal gain give the
// same number and can be compared by eye. The wrapper takes only a read function, as a level is
// measured and not set.
Number meter(SamplerPolls& polls, Sampler& sampler, int channel) {
  Sampler* s = &sampler;
  using Read = std::function<float()>;
  using W = KVPlug::Uix::read_only_wrapper<Read>;
  auto gain = std::make_shared<KVPlug::Uix::ParamModel<Gain, W>>(W{[s, channel] { return s->meter(channel); }});
  return std::make_shared<KVPlug::PollingValueModel<DecibelScale>>(&polls, std::move(gain));
}

// Any channel count but 1 reads as off, and switching off stores 2.
Number mono(const Editor& editor, Sampler& sampler) {
  Sampler* s = &sampler;
  return boolModel(&editor.pollSource(),
                   [s] { return s->readSettings([](const SamplerPreset& p) { return p.numChannels; }) == 1; },
                   [s](bool on) { s->setNumChannels(on ? 1 : 2); });
}

Number listen(const Editor& editor, Sampler& sampler) {
  Sampler* s = &sampler;
  // The toggle writes back what a poll showed it (on while armed): only a value that differs from
  // what it shows is the user's, else arming would leave listening on once disarmed.
  return boolModel(&editor.pollSource(), [s] { return s->listen() || s->triggerThreshold(); },
                   [s](bool on) {
                     // With the threshold trigger armed and listening off, the model shows on. An
                     // on written back equals that and is dropped, so setListen is not called.
                     if (on != (s->listen() || s->triggerThreshold())) s->setListen(on);
                   });
}
// Polled through SamplerPolls, so it follows the Sampler at the next tick() that sees a change.
// The threshold, transport and recording models below do the same, and all of them have to be gone
// before the polls are.
Number test(SamplerPolls& polls, Sampler& sampler) {
  Sampler* s = &sampler;
  return boolModel(&polls, [s] { return s->test(); }, [s](bool on) { s->setTest(on); });
}
Number triggerThreshold(SamplerPolls& polls, Sampler& sampler) {
  Sampler* s = &sampler;
  return boolModel(&polls, [s] { return s->triggerThreshold(); }, [s](bool on) { s->setTriggerThreshold(on); });
}
Number triggerTransport(SamplerPolls& polls, Sampler& sampler) {
  Sampler* s = &sampler;
  return boolModel(&polls, [s] { return s->triggerTransport(); }, [s](bool on) { s->setTriggerTransport(on); });
}
Number recording(SamplerPolls& polls, Sampler& sampler) {
  Sampler* s = &sampler;
  return boolModel(&polls, [s] { return s->recording(); }, [s](bool on) { s->setRecording(on); });
}
// This model and triggerKey are on the editor's poll source, so their refresh does not depend on
// tick().
Number triggerCC(const Editor& editor, Sampler& sampler) {
  Sampler* s = &sampler;
  return boolModel(&editor.pollSource(), [s] { return s->triggerCC(); }, [s](bool on) { s->setTriggerCC(on); });
}
Number triggerKey(const Editor& editor, Sampler& sampler) {
  Sampler* s = &sampler;
  return boolModel(&editor.pollSource(), [s] { return s->triggerKey(); }, [s](bool on) { s->setTriggerKey(on); });
}

namespace {
// The same get and set as SettingField, but over the Sampler's own accessors: it opens no settings
// access itself.
template <class S> struct TriggerField {
  std::function<S()> read;
  std::function<void(S)> write;
  S get() const { return read(); }
  void set(const S& v) const { write(v); }
};
} // namespace

Number triggerChannel(const Editor& editor, Sampler& sampler) {
  using P = T::MidiChannel;
  using W = TriggerField<P::storage_type>;
  Sampler* s = &sampler;
  return std::make_shared<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<P, W>>>(
      &editor.pollSource(), W{[s] { return P::storage_type(s->triggerChannel()); },
                              [s](P::storage_type c) { s->setTriggerChannel(std::uint8_t(c)); }});
}
// Has no poll source, hence no editor parameter. A number of 128 or more reads as 127, the last
// MIDI controller.
Number triggerController(Sampler& sampler) {
  using P = T::MidiCtrl;
  using W = TriggerField<P::storage_type>;
  Sampler* s = &sampler;
  return std::make_shared<KVPlug::Uix::ParamModel<P, W>>(
      W{[s] { return P::storage_type(std::min<std::uint8_t>(s->triggerController(), 127)); },
        [s](P::storage_type c) { s->setTriggerController(std::uint8_t(c)); }});
}
// Also without a poll source. A negative key number reads as 0, while a stored key is passed on as
// given.
Number triggerKeyNumber(Sampler& sampler) {
  using W = TriggerField<std::int8_t>;
  Sampler* s = &sampler;
  return std::make_shared<KVPlug::Uix::ParamModel<Key, W>>(
      W{[s] { return std::max<std::int8_t>(0, s->triggerKeyNumber()); }, [s](std::int8_t k) { s->setTriggerKeyNumber(k); }});
}

} // namespace OM::Ui::SamplerModels
