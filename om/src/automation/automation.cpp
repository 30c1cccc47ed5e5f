/*
 * Ties automation and MIDI sources to parameters of the current performance and keeps the
 * resulting control values. The mapper hashes and compares keys by the object they stand for now,
 * so Automation::assign turns an indirect key into a direct one before passing it on. SlotFilter
 * and defaultAutomationFilter judge a message by its channel and by the program a slot now holds.
 * Changes arrive in parameterChanged, which writes values and relative under the plugin mutex. The
 * three registrations end a listen when the editor moves on, and are dropped with it.
 */
#include <om/automation/automation.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/soundshape.h>

#include <omengine/effectslot.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace OM {

namespace {

// The hash follows an indirect key's current selection and changes with it, so a stored key has to
// be direct to stay findable. Another type inside the std::any throws std::bad_any_cast.
std::uint64_t keyHash(const std::any& key) { return hashOf(std::any_cast<const mapping_key&>(key)); }

bool keyEqual(const std::any& a, const std::any& b) {
  return std::any_cast<const mapping_key&>(a) == std::any_cast<const mapping_key&>(b);
}

bool hasSlot(const Performance& p, const ProgramSlot* slot) {
  return std::any_of(p.slots.begin(), p.slots.end(), [&](const auto& s) { return s.get() == slot; });
}

bool hasShape(const Performance& p, const SoundParams* shape) {
  for (const auto& s : p.slots)
    if (s->program)
      for (const auto& sh : s->program->soundShapes)
        if (sh.get() == shape) return true;
  return false;
}

bool hasEffect(const Performance& p, const OMEngine::Effect* effect) {
  return std::any_of(p.effects.begin(), p.effects.end(), [&](const auto& e) { return &e == effect; });
}

// Whether the target lies in the performance; indirect targets count as inside.
bool inside(const Performance& p, const mapping_key::Target& target) {
  switch (target.index()) {
    case 0: return hasShape(p, std::get<0>(target));
    case 1: return hasSlot(p, std::get<1>(target));
    case 2: return hasEffect(p, std::get<2>(target));
    case std::variant_npos: throw std::bad_variant_access();
    default: return true;
  }
}

} // namespace

// ---- the mapper ---------------------------------------------------------------------------

AutomationMapper::AutomationMapper() : MappingsImpl(&keyHash, &keyEqual) {}

bool AutomationMapper::removeMappingsInto(const Performance& performance) {
  const auto pick = [&](const KVPlug::Uix::MappingTable::Entry& e) {
    return inside(performance, std::any_cast<const mapping_key&>(e.key).target);
  };
  // Both tables are swept before the results are joined; putting the calls themselves around ||
  // would skip the MIDI table whenever the first returned true.
  const bool a = automation().removeIf(pick);
  const bool b = midi().removeIf(pick);
  return a || b;
}

bool AutomationMapper::removeMappingsOutside(const Performance& performance) {
  const auto pick = [&](const KVPlug::Uix::MappingTable::Entry& e) {
    if (!inside(performance, std::any_cast<const mapping_key&>(e.key).target)) return true;
    // An entry whose target belongs here still goes if its filter is tied to a slot that does not.
    // target gives null for other kinds of filter, and those entries stay.
    const auto* filter = e.filter.target<SlotFilter>();
    return filter && filter->slot && !hasSlot(performance, filter->slot.get());
  };
  const bool a = automation().removeIf(pick);
  const bool b = midi().removeIf(pick);
  return a || b;
}

// ---- the slot filter ------------------------------------------------------------------------

SlotFilter::SlotFilter() noexcept = default;
// Inside the initialisers slot is the argument, not the member. The program held at this moment is
// remembered, so the filter rejects everything once the slot holds another one.
SlotFilter::SlotFilter(ProgramSlot* slot) : slot(slot), program(slot ? slot->program.get() : nullptr) {}
SlotFilter::SlotFilter(ProgramSlot* slot, Program* program) : slot(slot), program(program) {}
SlotFilter::SlotFilter(const SlotFilter&) = default;
SlotFilter::SlotFilter(SlotFilter&&) noexcept = default;
SlotFilter& SlotFilter::operator=(const SlotFilter&) = default;
SlotFilter& SlotFilter::operator=(SlotFilter&&) noexcept = default;
SlotFilter::~SlotFilter() = default;

bool SlotFilter::operator()(const std::any&, KVPlug::Uix::Source, std::optional<Midi::Channel> channel) const {
  if (!slot) return true;
  if (program && slot->program.get() != program.get()) return false;
  if (channel && slot->channel != Midi::Channel::Omni) return *channel == slot->channel;
  return true;
}

bool defaultAutomationFilter(const std::any& key, KVPlug::Uix::Source, std::optional<Midi::Channel> channel) {
  return acceptsChannel(key, channel);
}

// ---- the handler ----------------------------------------------------------------------------

AutomationMapper& Automation::Mapping::mapper() const {
  // The placeholder is shared by the whole process: nothing is assigned into it.
  Performance* p = m_owner.currentPerformance();
  return p && p != Performance::none() ? p->mapper : m_empty;
}

Automation::Automation(KVPlug::AudioPlugin& plugin, AutomationOwner& owner, std::int32_t count)
    : AutomatedParamHandler(
          plugin, count,
          [](const std::any& key) { return key_to_parameter(std::any_cast<const mapping_key&>(key)); },
          std::make_unique<Mapping>(owner), &defaultAutomationFilter, 0),
      owner(owner), offsets(owner.automationOffsets()), values(std::size_t(count)), relative(owner.automationSources()) {
  // relative views either the owner's array or m_ownRelative, so that vector must not be resized
  // later. A supplied array shorter than count is refused because parameterChanged checks its
  // index against count alone.
  if (relative.empty()) {
    m_ownRelative.assign(std::size_t(count), 0.0f);
    relative = m_ownRelative;
  } else if (relative.size() < std::size_t(count)) {
    throw std::invalid_argument("automation sources");
  }
}

Automation::~Automation() {
  // The bound callbacks capture this, so they go before the members do.
  m_stateRegistration.reset();
  m_slotRegistration.reset();
  m_soundRegistration.reset();
}

void Automation::listen(std::any key, KVPlug::Uix::Filter filter, std::function<void(KVPlug::Uix::Source)> callback) {
  AutomatedParamHandler::listen(std::move(key), std::move(filter), std::move(callback));
  m_stateRegistration.reset();
  m_slotRegistration.reset();
  m_soundRegistration.reset();
  if (AutomationEditor* editor = owner.automationEditor()) {
    m_stateRegistration = editor->stateEvents().bind([this] { stopListening(); });
    m_slotRegistration = editor->slotSelection().bind([this] { stopListening(); });
    if (AutomationSlotEditor* slotEditor = editor->slotEditor())
      m_soundRegistration = slotEditor->soundSelection().bind([this] { stopListening(); });
  }
}

void Automation::stopListening() {
  AutomatedParamHandler::stopListening();
  // Called from inside these lists' deliveries too, which lets a listener remove itself.
  m_stateRegistration.reset();
  m_slotRegistration.reset();
  m_soundRegistration.reset();
}

void Automation::assign(const std::any& key, KVPlug::Uix::Source source, KVPlug::ParameterPtr parameter,
                        KVPlug::Uix::Filter filter) {
  const auto& given = std::any_cast<const mapping_key&>(key);
  AutomationEditor* editor = owner.automationEditor();
  // A key on the selected sound (index 3) without a filter is tied to the edited slot and its
  // present program. The test must precede resolved(), which turns index 3 into 0.
  if (!filter && given.target.index() == 3 && editor)
    if (AutomationSlotEditor* slotEditor = editor->slotEditor())
      if (ProgramSlot* slot = slotEditor->editedSlot()) filter = SlotFilter(slot);
  const mapping_key direct = given.resolved();
  // The given parameter would keep following the selection, so a new one is made for the object
  // selected now. With nothing selected this throws, before the edit has begun.
  if (parameter && given.isIndirect()) parameter = key_to_parameter(direct);

  // The destructor ends the edit even when the base assign throws, so begin and end stay paired.
  struct Scope {
    explicit Scope(AutomationEditor* e) : editor(e) {
      if (editor) editor->beginAutomationEdit();
    }
    ~Scope() {
      if (editor) editor->endAutomationEdit();
    }
    AutomationEditor* editor;
  } scope(editor);
  AutomatedParamHandler::assign(std::any(direct), source, std::move(parameter), std::move(filter));
}

void Automation::idle() {
  AutomatedParamHandler::idle();
  if (!isListening()) {
    m_stateRegistration.reset();
    m_slotRegistration.reset();
    m_soundRegistration.reset();
  }
}

double Automation::value(int index) const {
  return index >= 0 && index < count ? double(values[std::size_t(index)]) : 0.0;
}

void Automation::setNormalized(int index, double x) {
  AutomatedParamHandler::setNormalized(index, x);
  if (index >= 0 && index < count) values[std::size_t(index)] = float(x);
}

void Automation::parameterChanged(int index, double normalized) {
  if (index < 0 || index >= count) return;
  const float v = float(normalized);
  const float o = offsets ? offsets[index] : 0.0f;
  // The voices read the relative value while a block renders, which holds the mutex.
  std::lock_guard lock(Automated::plugin.mutex);
  values[std::size_t(index)] = v;
  // The distance from the offset is scaled by the longer side, so the result stays within -1 to 1
  // for inputs in 0 to 1. With o = 0.25, v = 1 gives 0.75 / 0.75 = 1 and v = 0 gives -0.25 / 0.75,
  // about -0.33. The divisor is then at least 0.5, so it cannot be zero.
  relative[std::size_t(index)] = (v - o) / (o > 0.5f ? o : 1.0f - o);
}

} // namespace OM
