// The performance document: its program slots with their strips, sends, velocity curves and
// arpeggiator patterns, its effect buses, and the automation and MIDI-control assignments of
// its parameters, entered in the performance's own mapper.
#include "curves.h"
#include "wavelist.h"

#include <om/automation/automation.h>
#include <om/automation/mappingkey.h>
#include <om/loader/loader.h>
#include <om/model/buses.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>

#include <kvlib/core/uuid.h>
#include <kvplug/param/typed/beat.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/soloable.h>
#include <omengine/effectslot.h>
#include <omengine/quality.h>

#include <cctype>

namespace OM::Parser {

namespace {

template <class P>
typename P::storage_type typed(const std::string& text) {
  std::istringstream in(text);
  typename P::storage_type v{};
  P::read(in, v);
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return v;
}

// Parsing runs on scratch members: attribute handlers store converted text, and the handler for
// the end of an element moves the collected value into the performance and restores the scratch
// defaults. A slot is the exception, as it enters the list when its element starts and is filled
// in place through slot().
class PerformanceReader : public Base {
public:
  explicit PerformanceReader(KVPlug::SoundItem&& item)
      : Base(Bank::Item::Performance), m_perf(KVLib::makeRef<Performance>(std::move(item))) {
    auto& h = handler();
    using namespace KVPlug::ParamTypes;
    h.onAttribute("/om:performance/@om:name", [this](const std::string& t) { m_perf->setName(std::string(t)); });
    h.onAttribute("*/om:slot/@om:program", [this](const std::string& t) {
      slot().program = reference<Program>(t, KVLib::Ref<Program>(Program::none()));
    });
    h.onAttribute("*/om:slot/@om:channel", [this](const std::string& t) { slot().channel = channel(t); });
    h.onAttribute("*/om:slot/@om:output", [this](const std::string& t) { slot().output = readSend(t); });
    h.onAttribute("*/om:slot/@om:interpolation|*/om:slot/@om:quality",
                  [this](const std::string& t) { slot().quality = readName<OMEngine::Quality>(t); });
    h.onAttribute("*/om:slot/@om:name", [this](const std::string& t) { slot().name = t; });
    h.onAttribute("*/om:slot/@om:poly", [this](const std::string& t) {
      std::istringstream in(t);
      std::uint32_t poly = 0;
      OMEngine::ChannelStrip::poly_traits::read(in, poly);
      slot().poly = poly;
    });
    h.onAttribute("*/om:slot/@om:solo", [this](const std::string& t) { slot().solo = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/om:slot/@om:mute", [this](const std::string& t) {
      std::istringstream in(t);
      in >> slot().mute;
    });
    h.onAttribute("*/om:slot/@om:id", [this](const std::string& t) { slot().id = KVLib::UUID::parse(t); });
    h.onAttribute("*/om:slot/om:amp/@om:value|*/om:slot/om:volume/@om:value", [this](const std::string& t) {
      Gain_0_2_d1 v(slot().volume);
      make_level_binder(v)(t);
      slot().volume = v;
    });
    h.onAttribute("*/om:slot/om:pan/@om:value", [this](const std::string& t) {
      Level_m1_1 v(slot().pan);
      make_pan_binder(v)(t);
      slot().pan = v;
    });
    // decimal() gives 0 for an empty text, and the limit is applied before the narrowing cast, so
    // "200" becomes 127 instead of wrapping in eight bits.
    h.onAttribute("*/om:slot/om:transpose/@om:value",
                  [this](const std::string& t) { slot().transpose = std::int8_t(std::clamp(decimal(t), -127, 127)); });
    h.onAttribute("*/om:slot/om:detune/@om:value",
                  [this](const std::string& t) { slot().detune = std::int8_t(std::clamp(decimal(t), -50, 50)); });
    h.onAttribute("*/om:slot/om:send/@om:dest", [this](const std::string& t) { m_send.dest = readSend(t); });
    h.onAttribute("*/om:slot/om:send/@om:level|*/om:slot/om:send/om:level/@om:value", [this](const std::string& t) {
      Gain_0_2_d1 v(m_send.level);
      make_level_binder(v)(t);
      m_send.level = v;
    });
    h.onAttribute("*/om:slot/om:send/@om:pre-fader", [this](const std::string& t) { m_send.preFader = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/@om:color", [this](const std::string& t) { m_color = KVUi::Color::parse(t); });
    h.onAttribute("*/om:arpeggiator/@om:enabled", [this](const std::string& t) { slot().arpOn = KVLib::lexical_cast<bool>(t); });
    // A selected pattern above 7 is limited to 7, so "12" selects the last one, whereas a pattern
    // element with such a number is refused when it ends.
    h.onAttribute("*/om:arpeggiator/@om:pattern", [this](const std::string& t) {
      slot().arpPattern = std::uint8_t(std::min<std::uint32_t>(KVLib::lexical_cast<std::uint32_t>(t), 7));
    });
    h.onAttribute("*/om:pattern/@om:number", [this](const std::string& t) { m_patternNumber = KVLib::lexical_cast<std::uint64_t>(t); });
    h.onAttribute("*/om:pattern/@om:size", [this](const std::string& t) {
      m_pattern.size = std::uint8_t(std::clamp<std::uint32_t>(KVLib::lexical_cast<std::uint32_t>(t), 1, 32));
    });
    h.onAttribute("*/om:pattern/@om:rate", [this](const std::string& t) { m_pattern.rate = readBeat(t); });
    h.onAttribute("*/om:pattern/@om:mode", [this](const std::string& t) { m_pattern.mode = readName<KVPlug::FX::Arpeggiator::Mode>(t); });
    h.onAttribute("*/om:pattern/@om:octave", [this](const std::string& t) { m_pattern.octave = std::clamp(KVLib::lexical_cast<int>(t), 0, 4); });
    h.onAttribute("*/om:pattern/@om:length", [this](const std::string& t) { m_pattern.length = std::clamp(KVLib::lexical_cast<float>(t), 0.f, 1.f); });
    h.onAttribute("*/om:pattern/@om:shuffle", [this](const std::string& t) { m_pattern.shuffle = std::clamp(KVLib::lexical_cast<float>(t), 0.f, 1.f); });
    h.onAttribute("*/om:pattern/@om:strum", [this](const std::string& t) { m_pattern.strum = std::clamp(KVLib::lexical_cast<float>(t), 0.f, 1.f); });
    h.onAttribute("*/om:step/@om:velocity", [this](const std::string& t) { m_step.velocity = std::uint8_t(std::clamp(decimal(t), 0, 127)); });
    h.onAttribute("*/om:step/@om:on", [this](const std::string& t) { m_step.on = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/om:step/@om:length", [this](const std::string& t) { m_step.length = std::uint8_t(std::clamp(KVLib::lexical_cast<int>(t), 1, 128)); });
    h.onAttribute("*/om:step/@om:octave", [this](const std::string& t) { m_step.octave = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -2, 2)); });
    h.onAttribute("*/om:step/@om:semi", [this](const std::string& t) { m_step.semi = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -11, 11)); });

    h.onAttribute("*/om:slot/@om:velocitycurve", [this](const std::string& t) { m_velocityCurve.setShape(t); });
    m_velocityCurve.init(h, {"*/om:slot/om:velocity-curve"});

    // Pending bindings of a parameter element, and the binding elements of a slot.
    h.onAttribute("*/@om:midi-control", [this](const std::string& t) { m_pendingMidi = KVPlug::MidiCCNum::fromText(t); });
    // Two kinds of binding are kept apart: m_pendingMidi and m_pendingAuto come from attributes of
    // a parameter element, whose end handler supplies the key, while m_bindingMidi and
    // m_bindingAuto come from separate binding elements that name their parameter with a pin.
    h.onAttribute("*/@om:automation", [this](const std::string& t) { m_pendingAuto = autoParam(t); });
    h.onAttribute("*/om:midi-control/@om:source", [this](const std::string& t) { m_bindingMidi = KVPlug::MidiCCNum::fromText(t); });
    h.onAttribute("*/om:automation/@om:source", [this](const std::string& t) { m_bindingAuto = autoParam(t); });
    h.onAttribute("*/@om:pin", [this](const std::string& t) { m_pin = mappedKey(t); });
    h.onAttribute("*/@om:target", [this](const std::string& t) { m_target = KVLib::UUID::parse(t); });
    h.onAttribute("*/om:slot/om:midi-control/@om:program", [this](const std::string& t) { m_bindingProgram = existingProgram(t); });

    // Effect buses.
    h.onAttribute("*/om:fx/@om:type", [this](const std::string& t) { m_fx.setType(readName<OMEngine::FxType>(t)); });
    // Limiting to 6 rather than 5 keeps a too large number recognisable: 9 becomes 6, which
    // commitEffect() refuses, while a negative number becomes bus 0.
    h.onAttribute("*/om:fx/@om:bus", [this](const std::string& t) { m_bus = std::clamp(readFxBus(t), 0, 6); });
    h.onAttribute("*/om:fx/@om:mute", [this](const std::string& t) { m_fx.mute = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/om:fx/@om:bypass", [this](const std::string& t) { m_fx.bypass = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/om:fx/@om:output", [this](const std::string& t) { m_fx.output = readSend(t); });
    h.onAttribute("*/om:fx/@om:level|*/om:fx/@om:dry", [this](const std::string& t) { m_dry = gain(t); });
    h.onAttribute("*/om:fx/@om:wet", [this](const std::string& t) { m_wet = gain(t); });
    h.onAttribute("*/om:fx/om:param/@om:name", [this](const std::string& t) { m_paramName = t; });
    h.onAttribute("*/om:fx/om:param/@om:value", [this](const std::string& t) { m_paramValue = t; });

    // The slot has to exist before its attributes are handled, as slot() throws while m_slot is
    // empty. The list and m_slot refer to the same object, so later writes through slot() reach
    // the performance directly.
    h.onElementStart("*/om:slot", [this](const KVLib::XML::Attributes&) {
      m_slot = KVLib::makeRef<ProgramSlot>();
      m_perf->slots.push_back(m_slot);
      m_sends = 0;
      // A pattern without a number uses the last one read in this slot, so a new slot starts again
      // at 0.
      m_patternNumber = 0;
    });
    h.onElementStart("*/om:pattern", [this](const KVLib::XML::Attributes&) { m_steps = 0; });

    h.onElementEnd("*/om:step", [this] {
      // A pattern holds 32 steps; further ones are ignored.
      if (m_steps < m_pattern.steps.size()) m_pattern.steps[m_steps++] = m_step;
      m_step = {};
    });
    h.onElementEnd("*/om:pattern", [this] {
      const auto pattern = std::exchange(m_pattern, KVPlug::FX::Arpeggiator::Params());
      if (m_patternNumber > 7) throw std::out_of_range("invalid array<T, N> subscript");
      slot().arpPatterns[m_patternNumber] = pattern;
    });
    h.onElementEnd("*/om:slot", [this] {
      // The slot is already in the list: the previous slot is the one before it.
      const auto& slots = m_perf->slots;
      // A colour given in the document wins and is used up by the exchange. Without one,
      // nextColour() gets the previous slot's colour: the first slot passes nothing, and the
      // second, with two slots in the list, passes that of slots[0].
      if (m_color) slot().color = *std::exchange(m_color, std::nullopt);
      else slot().color = nextColour(slots.size() < 2 ? std::nullopt : std::optional<KVUi::Color>(slots[slots.size() - 2]->color));
      slot().velocityCurve = m_velocityCurve.take(true);
      m_slot = nullptr;
      m_sends = 0;
    });
    // Bindings of the slot's parameter elements.
    h.onElementEnd("*/om:slot/om:amp|*/om:slot/om:volume", [this] { bindSlot(Mapped::Slot_Volume); });
    h.onElementEnd("*/om:slot/om:pan", [this] { bindSlot(Mapped::Slot_Pan); });
    h.onElementEnd("*/om:slot/om:transpose", [this] { bindSlot(Mapped::Transpose); });
    h.onElementEnd("*/om:slot/om:detune", [this] { bindSlot(Mapped::Detune); });
    // The level element ends before its send does, so m_sends is still the index of the open send:
    // in the second send it is 1 and the key is one past Slot_Send_Level_1. From the fourth send
    // on there is no such key, and the pending bindings are dropped lest the next parameter take
    // them.
    h.onElementEnd("*/om:slot/om:send/om:level", [this] {
      if (m_sends < 3) bindSlot(Mapped(int(Mapped::Slot_Send_Level_1) + int(m_sends)));
      else m_pendingMidi.reset(), m_pendingAuto.reset();
    });
    h.onElementEnd("*/om:fx/om:param", [this] { effectParam(); });
    // An effect without parameters is stored here, since no earlier call did it; otherwise
    // commitEffect() returns at once. The scratch must be reset afterwards, or the next effect
    // would inherit the type, bus and mix of this one.
    h.onElementEnd("*/om:fx", [this] {
      commitEffect();
      m_fx = OMEngine::Effect(OMEngine::FxType::None);
      m_bus = 0;
      m_committed = false;
      m_wet.reset();
      m_dry.reset();
    });
    h.onElementEnd("*/om:slot/om:send", [this] {
      // A slot has three sends; further ones are ignored.
      if (m_sends < slot().sends.size()) slot().sends[m_sends] = m_send;
      ++m_sends;
      m_send = {};
    });
    h.onElementEnd("*/om:midi-control", [this] {
      // value() throws std::bad_optional_access when the element had no source, so a binding
      // without one is an error and is not skipped.
      const int source = m_bindingMidi.value();
      m_bindingMidi.reset();
      bindElement(m_perf->mapper.midi(), source);
    });
    h.onElementEnd("*/om:automation", [this] {
      const int source = m_bindingAuto.value();
      m_bindingAuto.reset();
      bindElement(m_perf->mapper.automation(), source);
    });
  }

  const KVLib::Ref<Performance>& performance() noexcept { return m_perf; }

private:
  // Decibels from 3.0 on, older documents plain numbers; 0..2.
  float gain(const std::string& t) const {
    if (createdBy() > 29999) return unitValue<KVPlug::db_type>(t, 0.f, 2.f);
    return std::clamp(KVLib::lexical_cast<float>(t), 0.f, 2.f);
  }

  // An automation slot number, after an optional "Param"; its low eight bits.
  static int autoParam(const std::string& text) {
    // Both "Param12" and "12" give 12. Numbers that need more than eight bits lose the upper ones,
    // so 300 becomes 44.
    std::string_view t = text;
    if (t.starts_with("Param")) t.remove_prefix(5);
    try {
      return std::stoi(std::string(t), nullptr, 10) & 0xFF;
    } catch (const std::exception&) {
      throw std::invalid_argument("invalid stoi argument");
    }
  }

  static Mapped mappedKey(const std::string& text) {
    for (std::size_t i = 0; i < automationKeyCount; ++i)
      if (automationParameterNames(Mapped(i)) == text) return Mapped(i);
    throw std::invalid_argument("Could not match input: " + text);
  }

  // A parameter element's pending controller and automation slot, for a key of the slot.
  void bindSlot(Mapped key) { assignPending(mapping_key{&slot(), key}); }

  // Takes the controller and automation slot noted from the attributes of the element that has
  // just ended and enters both under the same key and parameter, without a filter. With nothing
  // pending it returns before the parameter is made.
  void assignPending(const mapping_key& key) {
    if (!m_pendingMidi && !m_pendingAuto) return;
    const KVPlug::ParameterPtr parameter = key_to_parameter(key);
    if (m_pendingMidi) m_perf->mapper.midi().assign(std::any(key), *m_pendingMidi, parameter, {});
    if (m_pendingAuto) m_perf->mapper.automation().assign(std::any(key), *m_pendingAuto, parameter, {});
    m_pendingMidi.reset();
    m_pendingAuto.reset();
  }

  // A "midi-control" or "automation" element: the pin of the target shape (or of the slot),
  // while the slot plays the given program. A parameter that cannot be made is dropped; the
  // sound's volume and pan fall back to the slot's.
  void bindElement(KVPlug::Uix::MappingTable& table, int source) {
    // Pin, target and program are taken out first, so they are reset even when no attempt
    // succeeds, and the next binding element starts from Volume with no target.
    const Mapped pin = std::exchange(m_pin, Mapped::Volume);
    // The argument of value_or is evaluated even when a target was given, so a binding element
    // needs an open slot in either case.
    const KVLib::UUID id = std::exchange(m_target, std::nullopt).value_or(slot().id);
    const KVLib::Ref<Program> program = std::exchange(m_bindingProgram, {});
    const auto attempt = [&](Mapped key) {
      // An exception from the lookup, the parameter or the table becomes a false result, so one
      // binding that cannot be made does not end the reading.
      try {
        mapping_key k{};
        k.key = key;
        // Keys are split into two ranges: below firstSlotKey the id names a sound shape of the
        // performance, from there on a slot.
        if (key < firstSlotKey) k.target = m_perf->soundShape(id).get();
        else k.target = m_perf->slot(id).get();
        table.assign(std::any(k), source, key_to_parameter(k), SlotFilter(m_slot.get(), program.get()));
        return true;
      } catch (const std::exception&) {
        return false;
      }
    };
    if (attempt(pin)) return;
    // The default pin is Volume, so an element without pin and target first tries a sound shape
    // with the slot's id and, when that fails, binds the slot's own volume. A failed pin other
    // than Volume or Pan is dropped.
    if (pin == Mapped::Volume) attempt(Mapped::Slot_Volume);
    else if (pin == Mapped::Pan) attempt(Mapped::Slot_Pan);
  }

  // Older documents gave the mix as attributes of the effect; it becomes its first two
  // parameters. Once per effect element, before its parameters.
  void commitEffect() {
    // effectParam() calls this for each parameter and the end of the effect calls it again;
    // without the flag, a later call would overwrite the stored effect and the parameters already
    // set in it.
    if (m_committed) return;
    m_committed = true;
    // The wet value goes to parameter 0 and the dry value to parameter 1; an absent one leaves its
    // parameter as the effect's type set it up.
    if (!m_fx.isEmpty() && createdBy() < 30000) {
      if (m_wet) m_fx.param(0).set(KVPlug::Value(*std::exchange(m_wet, std::nullopt)));
      if (m_dry) m_fx.param(1).set(KVPlug::Value(*std::exchange(m_dry, std::nullopt)));
    }
    if (m_bus > 5) throw std::out_of_range("invalid array<T, N> subscript");
    m_perf->effects[std::size_t(m_bus)] = m_fx;
  }

  void effectParam() {
    commitEffect();
    std::string name = std::exchange(m_paramName, std::string());
    const std::string value = std::exchange(m_paramValue, std::string());
    if (m_bus > 5) throw std::out_of_range("invalid array<T, N> subscript");
    OMEngine::Effect& fx = m_perf->effects[std::size_t(m_bus)];
    if (fx.isEmpty()) {
      m_pendingMidi.reset();
      m_pendingAuto.reset();
      return;
    }
    if (name == "level") name = "dry";
    // Names are compared without regard to case, so "Wet" and "wet" are one parameter.
    const auto same = [](std::string_view a, std::string_view b) {
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    };
    auto& unit = *fx.unit();
    for (std::size_t i = 0; i < unit.numTextParams(); ++i) {
      if (!same(unit.textParamName(i), name)) continue;
      std::string text = value;
      // A file is found as the document's other references are.
      if (unit.textParamType(i) == 0) {
        try {
          text = context().resolve(value).localPath();
        } catch (const std::exception&) {
        }
      }
      unit.setTextParam(i, text);
      return;
    }
    // Looks the parameter up by name, lets it parse the value itself and returns its index, or
    // nothing when no name matches. An exception from fromString() is not caught here; the delay
    // case below relies on that to switch from times to note lengths.
    const auto set = [&](std::string_view which) {
      for (std::size_t i = 0; i < fx.paramCount(); ++i)
        if (same(fx.param(i).name(), which)) {
          KVPlug::VParam& p = fx.param(i);
          p.set(p.fromString(value));
          return std::optional<std::size_t>(i);
        }
      return std::optional<std::size_t>();
    };
    if (fx.type() == OMEngine::FxType::Delay && same(name, "delay")) {
      // Both sides, as a time, or as a note length when the text is none.
      try {
        set("Delay (L)");
        set("Delay (R)");
      } catch (const std::invalid_argument&) {
        set("Beat (L)");
        set("Beat (R)");
      }
      // One document name has set two parameters here, so there is no single index to bind, and
      // the pending bindings are dropped before the next parameter can take them.
      m_pendingMidi.reset();
      m_pendingAuto.reset();
      return;
    }
    const std::optional<std::size_t> at = set(name);
    if (!at) {
      m_pendingMidi.reset();
      m_pendingAuto.reset();
      // An unknown name is an error from 3.0 on, while older documents lose just this parameter.
      if (createdBy() > 29999) throw std::invalid_argument("No such FX parameter: " + name);
      return;
    }
    mapping_key key{};
    // For an effect the key number is the parameter's index and the target is the effect itself,
    // while slot bindings use Mapped numbers with the slot as target. The pointer leads into the
    // performance and not to m_fx, so the stored effect must keep its address for as long as the
    // key is used.
    key.target = &fx;
    key.key = std::int32_t(*at);
    assignPending(key);
  }

  // Handlers reach the open slot through this check, so a slot path met outside a slot becomes an
  // exception and not a null dereference.
  ProgramSlot& slot() {
    if (!m_slot) throw std::runtime_error("A slot attribute outside a slot");
    return *m_slot;
  }

  // Base 10 whatever the prefix, as velocities and offsets are written.
  static int decimal(const std::string& text) { return text.empty() ? 0 : std::stoi(text, nullptr, 10); }

  // 3.0 writes channel names ("1" to "16", "Omni"); older documents a number, limited to 0..16.
  Midi::Channel channel(const std::string& text) const {
    if (createdBy() > 29999) {
      // Names must match exactly: "01" or "omni" is refused. Channels count from 0, so "1" gives
      // Channel(0) and "16" gives Channel(15).
      if (text == "Omni") return Midi::Channel::Omni;
      for (int n = 1; n <= 16; ++n)
        if (text == std::to_string(n)) return Midi::Channel(n - 1);
      throw std::invalid_argument("Could not match input: " + text);
    }
    // The older number is stored as it is, without subtracting one: "0" gives Channel(0), and "20"
    // is limited to 16.
    return Midi::Channel(std::clamp(std::stoi(text), 0, 16));
  }

  KVLib::Ref<Performance> m_perf;
  KVLib::Ref<ProgramSlot> m_slot;
  OMEngine::ChannelStrip::Send m_send;
  std::size_t m_sends = 0;
  std::optional<KVUi::Color> m_color;
  KVPlug::FX::Arpeggiator::Params m_pattern;
  KVPlug::FX::Arpeggiator::Step m_step;
  std::uint64_t m_patternNumber = 0;
  // Position of the next step in the open pattern; it stops at the size of the step array.
  std::size_t m_steps = 0;
  CurveEntry<OMEngine::VelocityCurve> m_velocityCurve;
  OMEngine::Effect m_fx{OMEngine::FxType::None};
  std::int32_t m_bus = 0;
  bool m_committed = false;
  // Held back until commitEffect(), since the effect's type has to be set before its parameters
  // can be.
  std::optional<float> m_wet, m_dry;
  std::string m_paramName, m_paramValue;
  std::optional<int> m_pendingMidi, m_pendingAuto;
  std::optional<int> m_bindingMidi, m_bindingAuto;
  Mapped m_pin = Mapped::Volume;
  std::optional<KVLib::UUID> m_target;
  KVLib::Ref<Program> m_bindingProgram;
};

} // namespace

KVLib::Ref<Performance> readPerformance(Loader& loader, KVPlug::SoundItem&& item) {
  // The address is copied before the item is moved into the reader, as a moved item can no longer
  // be relied on for it.
  const KVLib::URL url = item.url();
  PerformanceReader reader(std::move(item));
  reader.parse(loader, KVLib::XML::Input(url));
  // The performance stays where it was read: its mapper's keys point into it.
  return reader.performance();
}

} // namespace OM::Parser
