/*
 * Routes values from host slots and MIDI controllers to the parameters mapped to them, and learns
 * new mappings. Incoming values reach setNormalized() or midiEvents(), which look up the source in
 * its mapping table, ask the filters and set the parameters. While someone listens, the first
 * source that passes is only noted there; idle() later hands it to the callback. Each change
 * raises a counter, which the idle turn compares with the last one seen to decide whether to poll
 * the models.
 */
#include <kvplug/uix/automated.h>

#include <kvplug/midi/event.h>

#include <mutex>
#include <utility>

namespace KVPlug {

void BasicPollSource::poll() {
  for (PolledModel* m : m_models) m->poll();
}

// Any number of changes between two turns costs one poll. The count is stored before polling, so a
// change made during poll() is noticed on the next turn.
void IdlePollSource::idle() {
  const std::uint32_t now = changes.load(std::memory_order_acquire);
  if (now != lastSeen) {
    lastSeen = now;
    poll();
  }
}

PolledAutomationHandler::PolledAutomationHandler(ParameterHost* plugin, std::int32_t count)
    : DefaultParameterHandler(plugin, count, Map) {
  startIdle();
}

void PolledAutomationHandler::hostSetNormalized(int index, double x) {
  setNormalized(index, x);
  countChange();
}

namespace Uix {

// A controller not yet received counts as 0. Controllers 0 to 31 take their low seven bits from
// the controller 32 above, once that has been received: 64 on controller 1 and 0 on 33 give 8192 /
// 16383, about 0.5. Otherwise the value is seven bits over 127.
float ControllerValues::value(std::uint8_t controller, bool fourteenBits) const noexcept {
  controller &= 0x7F;
  const auto seven = [&](std::uint8_t c) { return m_values[c] < 0 ? 0 : int(m_values[c]); };
  if (fourteenBits && controller < 32 && has(std::uint8_t(controller + 32)))
    return float(((seven(controller) * 128) % 16384 + seven(std::uint8_t(controller + 32)))) / 16383.0f;
  return float(seven(controller)) / 127.0f;
}

AutomatedImpl::AutomatedImpl(AudioPlugin& plugin, AutomationListener& listener, KeyToParameter keyToParameter,
                             std::unique_ptr<Mappings> mappings, Filter defaultFilter, int defaultMode)
    : Automated(plugin, listener, std::move(defaultFilter), defaultMode), keyToParameter(std::move(keyToParameter)),
      m_mappings(std::move(mappings)) {}

std::vector<Source> AutomatedImpl::mappingsOf(const std::any& key) const {
  std::vector<Source> sources;
  if (auto slot = m_mappings->automation().find(key)) sources.emplace_back(std::in_place_index<0>, *slot);
  if (auto cc = m_mappings->midi().find(key)) sources.emplace_back(std::in_place_index<1>, Midi::Ctrl(*cc));
  return sources;
}

void AutomatedImpl::assign(const std::any& key, Source source, ParameterPtr parameter, Filter filter) {
  std::lock_guard lock(plugin.mutex);
  if (source.valueless_by_exception()) throw std::bad_variant_access();
  if (source.index() == 1)
    m_mappings->midi().assign(key, std::int32_t(std::get<1>(source)), std::move(parameter), std::move(filter));
  else
    m_mappings->automation().assign(key, std::get<0>(source), std::move(parameter), std::move(filter));
}

std::optional<std::int32_t> AutomatedImpl::automationIndexOf(const std::any& key) const {
  return m_mappings->automation().find(key);
}

AutomatedParamHandler::AutomatedParamHandler(AudioPlugin& plugin, std::int32_t count, KeyToParameter keyToParameter,
                                             std::unique_ptr<Mappings> mappings, Filter defaultFilter,
                                             int defaultMode)
    : AutomatedImpl(plugin, *this, std::move(keyToParameter), std::move(mappings), std::move(defaultFilter),
                    defaultMode),
      PolledAutomationHandler(&plugin, count) {}

// The timer stops first, because an idle turn that finds the registration detached would bind the
// MIDI listener again.
AutomatedParamHandler::~AutomatedParamHandler() {
  stopIdle();
  midiRegistration.reset();
}

// Replaces any listening under way; clearing learnPending also drops a source that was noted but
// not yet delivered.
void AutomatedParamHandler::listen(std::any key, Filter filter, std::function<void(Source)> callback) {
  std::lock_guard lock(Automated::plugin.mutex);
  listenKey = std::move(key);
  listenFilter = std::move(filter);
  listenCallback = std::move(callback);
  learnPending = false;
}

void AutomatedParamHandler::stopListening() {
  std::lock_guard lock(Automated::plugin.mutex);
  listenCallback = nullptr;
  listenFilter = nullptr;
  listenKey.reset();
  learnPending = false;
}

// The mapping's own filter replaces the default one rather than adding to it; with neither set,
// everything passes. Host slots are asked without a channel.
bool AutomatedParamHandler::passes(const Filter& filter, const std::any& key, Source source,
                                   std::optional<Midi::Channel> channel) const {
  const Filter& f = filter ? filter : defaultFilter;
  return !f || f(key, source, channel);
}

// One host value may set several parameters: the installed one, whatever the filters say, then
// each mapping of the slot whose filter passes.
void AutomatedParamHandler::setNormalized(int index, double x) {
  if (listenCallback && !learnPending && passes(listenFilter, listenKey, Source(std::in_place_index<0>, index), {})) {
    learned = Source(std::in_place_index<0>, index);
    learnPending = true;
  }
  Parameter* installed = DefaultParameterHandler::parameter(index);
  if (installed) installed->setNormalized(x);
  const MappingTable& table = mappings().automation();
  auto [first, last] = table.entries(index);
  for (auto i = first; i != last; ++i)
    if (passes(i->second.filter, i->second.key, Source(std::in_place_index<0>, index), {}))
      i->second.parameter->setNormalized(x);
  // The bare value is stored only for a slot with neither parameter nor mapping; mappings that all
  // refuse the value still prevent it.
  if (first == last && !installed) setValue(index, x);
  countChange();
}

// A mapping takes precedence over the installed parameter here, while parameters() uses mappings
// only to fill slots that have none.
Parameter* AutomatedParamHandler::parameter(int index) const {
  auto [first, last] = mappings().automation().entries(index);
  if (first != last) return first->second.parameter.get();
  return DefaultParameterHandler::parameter(index);
}

std::vector<ParameterPtr> AutomatedParamHandler::parameters() const {
  std::vector<ParameterPtr> list = DefaultParameterHandler::parameters();
  for (const auto& [slot, entry] : mappings().automation().all())
    if (slot >= 0 && std::size_t(slot) < list.size() && !list[std::size_t(slot)])
      list[std::size_t(slot)] = entry.parameter;
  return list;
}

void AutomatedParamHandler::removeAll() {
  mappings().automation().clear();
  mappings().midi().clear();
}

void AutomatedParamHandler::idle() {
  IdlePollSource::idle();
  if (learnPending) {
    Source source;
    std::function<void(Source)> callback;
    {
      // The request is taken and cleared under the lock, but the callback runs after its release,
      // since it may call assign(), which locks the same mutex.
      std::lock_guard lock(Automated::plugin.mutex);
      source = learned;
      learnPending = false;
      callback = std::move(listenCallback);
      listenCallback = nullptr;
      listenFilter = nullptr;
      listenKey.reset();
    }
    if (callback) callback(source);
  }
  if (!midiRegistration.attached()) {
    std::lock_guard lock(Automated::plugin.mutex);
    midiRegistration = Automated::plugin.midiListeners.bind(
        [this](AudioPlugin&, const MidiEvent* events, int count) { midiEvents(events, count); });
  }
}

void AutomatedParamHandler::midiEvents(const MidiEvent* events, int count) {
  const MappingTable& table = mappings().midi();
  // With no listener and no mappings the events are not even recorded, so values sent before that
  // count as not received.
  if (count <= 0 || (!listenCallback && table.empty())) return;
  bool touched = false;
  for (int e = 0; e < count; ++e) {
    const MidiEvent& ev = events[e];
    if ((ev.status & 0xF0) != 0xB0) continue;
    std::uint8_t c = ev.data1 & 0x7F;
    controllers.record(c, ev.data2);
    // With useLsb, an unmapped controller 32 to 63 stands for its partner: 33 is handled as 1, so
    // the low half also updates the parameter mapped to 1. A controller with mappings of its own
    // stays itself. The value was recorded under its own number beforehand.
    if (!table.hasEntries(c) && useLsb && c >= 32 && c < 64) c = std::uint8_t(c - 32);
    const auto channel = std::optional<Midi::Channel>(Midi::Channel(ev.status & 0x0F));
    const Source source(std::in_place_index<1>, Midi::Ctrl(c));
    if (listenCallback && !learnPending && passes(listenFilter, listenKey, source, channel)) {
      learned = source;
      learnPending = true;
      touched = true;
    }
    auto [first, last] = table.entries(c);
    if (first == last) continue;
    const float x = controllers.value(c, useLsb);
    for (auto i = first; i != last; ++i)
      if (passes(i->second.filter, i->second.key, source, channel)) {
        i->second.parameter->setNormalized(x);
        touched = true;
      }
  }
  if (touched) {
    countChange();
    Automated::plugin.parametersChanged = true;
  }
}

} // namespace Uix
} // namespace KVPlug
