// The performance document: its program slots with their strips, sends and arpeggiator
// patterns. Effects and the automation and MIDI-control assignments are not read yet.
#include "wavelist.h"

#include <om/loader.h>
#include <om/performance.h>
#include <om/program.h>
#include <om/programslot.h>

#include <kvlib/core/uuid.h>
#include <kvplug/param/typed/beat.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/soloable.h>
#include <omengine/busunits.h>
#include <omengine/quality.h>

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

// Handlers fill the open slot directly, but collect colour, send, step and pattern in members that
// an element end stores and resets, so that an attribute one element leaves out is not taken from
// the last. The slot must be opened by its start handler before its attributes arrive, as slot()
// throws otherwise.
class PerformanceReader : public Base {
public:
  explicit PerformanceReader(KVPlug::SoundItem&& item) : Base(Bank::Item::Performance), m_perf(std::move(item)) {
    auto& h = handler();
    using namespace KVPlug::ParamTypes;
    h.onAttribute("/om:performance/@om:name", [this](const std::string& t) { m_perf.setName(std::string(t)); });
    h.onAttribute("*/om:slot/@om:program", [this](const std::string& t) {
      slot().program = reference<Program>(t, KVLib::Ref<Program>(Program::none()));
    });
    h.onAttribute("*/om:slot/@om:channel", [this](const std::string& t) { slot().channel = channel(t); });
    h.onAttribute("*/om:slot/@om:output", [this](const std::string& t) {
      std::istringstream in(t);
      std::int32_t out = -1;
      OMEngine::send_traits::read(in, out);
      slot().output = out;
    });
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
    // Either element name sets the volume. The text is read into a typed copy that starts from the
    // current value, then written back; pan and send levels work the same way.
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
    // Limited before the cast: 200 becomes 127, where the cast alone would give -56.
    h.onAttribute("*/om:slot/om:transpose/@om:value",
                  [this](const std::string& t) { slot().transpose = std::int8_t(std::clamp(decimal(t), -127, 127)); });
    h.onAttribute("*/om:slot/om:detune/@om:value",
                  [this](const std::string& t) { slot().detune = std::int8_t(std::clamp(decimal(t), -50, 50)); });
    h.onAttribute("*/om:slot/om:send/@om:dest", [this](const std::string& t) {
      std::istringstream in(t);
      OMEngine::send_traits::read(in, m_send.dest);
    });
    // The level may be an attribute of the send or the value of a child element.
    h.onAttribute("*/om:slot/om:send/@om:level|*/om:slot/om:send/om:level/@om:value", [this](const std::string& t) {
      Gain_0_2_d1 v(m_send.level);
      make_level_binder(v)(t);
      m_send.level = v;
    });
    h.onAttribute("*/om:slot/om:send/@om:pre-fader", [this](const std::string& t) { m_send.preFader = KVLib::lexical_cast<bool>(t); });
    // Held until the slot ends; a later colour inside the slot replaces an earlier one.
    h.onAttribute("*/@om:color", [this](const std::string& t) { m_color = KVUi::Color::parse(t); });
    h.onAttribute("*/om:arpeggiator/@om:enabled", [this](const std::string& t) { slot().arpOn = KVLib::lexical_cast<bool>(t); });
    // Index of one of eight patterns; a larger number selects the last, 7.
    h.onAttribute("*/om:arpeggiator/@om:pattern", [this](const std::string& t) {
      slot().arpPattern = std::uint8_t(std::min<std::uint32_t>(KVLib::lexical_cast<std::uint32_t>(t), 7));
    });
    h.onAttribute("*/om:pattern/@om:number", [this](const std::string& t) { m_patternNumber = KVLib::lexical_cast<std::uint64_t>(t); });
    // At least one step and at most the 32 a pattern holds, so 0 becomes 1 and 40 becomes 32.
    h.onAttribute("*/om:pattern/@om:size", [this](const std::string& t) {
      m_pattern.size = std::uint8_t(std::clamp<std::uint32_t>(KVLib::lexical_cast<std::uint32_t>(t), 1, 32));
    });
    h.onAttribute("*/om:pattern/@om:rate", [this](const std::string& t) { m_pattern.rate = readBeat(t); });
    h.onAttribute("*/om:pattern/@om:mode", [this](const std::string& t) { m_pattern.mode = readName<KVPlug::FX::Arpeggiator::Mode>(t); });
    h.onAttribute("*/om:pattern/@om:octave", [this](const std::string& t) { m_pattern.octave = std::clamp(KVLib::lexical_cast<int>(t), 0, 4); });
    h.onAttribute("*/om:pattern/@om:length", [this](const std::string& t) { m_pattern.length = std::clamp(KVLib::lexical_cast<float>(t), 0.f, 1.f); });
    h.onAttribute("*/om:pattern/@om:shuffle", [this](const std::string& t) { m_pattern.shuffle = std::clamp(KVLib::lexical_cast<float>(t), 0.f, 1.f); });
    h.onAttribute("*/om:pattern/@om:strum", [this](const std::string& t) { m_pattern.strum = std::clamp(KVLib::lexical_cast<float>(t), 0.f, 1.f); });
    // Through decimal, empty text gives 0; 200 is cut to 127.
    h.onAttribute("*/om:step/@om:velocity", [this](const std::string& t) { m_step.velocity = std::uint8_t(std::clamp(decimal(t), 0, 127)); });
    h.onAttribute("*/om:step/@om:on", [this](const std::string& t) { m_step.on = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/om:step/@om:length", [this](const std::string& t) { m_step.length = std::uint8_t(std::clamp(KVLib::lexical_cast<int>(t), 1, 128)); });
    h.onAttribute("*/om:step/@om:octave", [this](const std::string& t) { m_step.octave = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -2, 2)); });
    h.onAttribute("*/om:step/@om:semi", [this](const std::string& t) { m_step.semi = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -11, 11)); });

    // The list and m_slot share one object, so what later handlers set through slot() reaches the
    // performance without a copy at the end. Clearing the counters lets the new slot fill its
    // sends from the first, and sends a first pattern without a number to entry 0.
    h.onElementStart("*/om:slot", [this](const KVLib::XML::Attributes&) {
      m_slot = KVLib::makeRef<ProgramSlot>();
      m_perf.slots.push_back(m_slot);
      m_sends = 0;
      m_patternNumber = 0;
    });
    // Steps are stored in document order from entry 0 of each pattern.
    h.onElementStart("*/om:pattern", [this](const KVLib::XML::Attributes&) { m_steps = 0; });

    h.onElementEnd("*/om:step", [this] {
      // A pattern holds 32 steps; further ones are ignored.
      if (m_steps < m_pattern.steps.size()) m_pattern.steps[m_steps++] = m_step;
      // Clears the fields for the next step, whether or not this one was stored.
      m_step = {};
    });
    h.onElementEnd("*/om:pattern", [this] {
      // Takes the pattern and resets the member in one go, before the range check can throw. The
      // number is tested at its full 64 bits, so a huge one cannot wrap into 0..7.
      const auto pattern = std::exchange(m_pattern, KVPlug::FX::Arpeggiator::Params());
      if (m_patternNumber > 7) throw std::out_of_range("invalid array<T, N> subscript");
      slot().arpPatterns[m_patternNumber] = pattern;
    });
    // A slot without a colour keeps the one it was made with. Dropping m_slot makes a stray slot
    // attribute after this point throw instead of changing a finished slot; the object lives on in
    // the list.
    h.onElementEnd("*/om:slot", [this] {
      if (m_color) slot().color = *std::exchange(m_color, std::nullopt);
      m_slot = nullptr;
      m_sends = 0;
    });
    h.onElementEnd("*/om:slot/om:send", [this] {
      // A slot has three sends; further ones are ignored.
      if (m_sends < slot().sends.size()) slot().sends[m_sends++] = m_send;
      m_send = {};
    });
  }

  // The result is moved out through this reference, so it is for use after parsing.
  Performance& performance() noexcept { return m_perf; }

private:
  ProgramSlot& slot() {
    if (!m_slot) throw std::runtime_error("A slot attribute outside a slot");
    return *m_slot;
  }

  // Base 10 whatever the prefix, as velocities and offsets are written.
  static int decimal(const std::string& text) { return text.empty() ? 0 : std::stoi(text, nullptr, 10); }

  // 3.0 writes channel names ("1" to "16", "Omni"); older documents a number, limited to 0..16.
  Midi::Channel channel(const std::string& text) const {
    // Names count from 1 and the enum from 0, so "10" gives Midi::Channel(9); the whole text must
    // match, so "01" is refused. Old documents hold the enum value itself: 9 gives
    // Midi::Channel(9), and 20 is cut to 16.
    if (createdBy() > 29999) {
      if (text == "Omni") return Midi::Channel::Omni;
      for (int n = 1; n <= 16; ++n)
        if (text == std::to_string(n)) return Midi::Channel(n - 1);
      throw std::invalid_argument("Could not match input: " + text);
    }
    return Midi::Channel(std::clamp(std::stoi(text), 0, 16));
  }

  Performance m_perf;
  KVLib::Ref<ProgramSlot> m_slot;
  OMEngine::ChannelStrip::Send m_send;
  std::size_t m_sends = 0;
  // Empty means that no colour has been read since the last one was taken.
  std::optional<KVUi::Color> m_color;
  KVPlug::FX::Arpeggiator::Params m_pattern;
  KVPlug::FX::Arpeggiator::Step m_step;
  std::uint64_t m_patternNumber = 0;
  std::size_t m_steps = 0;
};

} // namespace

KVLib::Ref<Performance> readPerformance(Loader& loader, KVPlug::SoundItem&& item) {
  // Copied before the item is moved into the reader, since the moved item may no longer hold it.
  const KVLib::URL url = item.url();
  PerformanceReader reader(std::move(item));
  reader.parse(loader, KVLib::XML::Input(url));
  return KVLib::makeRef<Performance>(std::move(reader.performance()));
}

} // namespace OM::Parser
