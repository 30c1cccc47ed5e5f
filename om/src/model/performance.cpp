/*
 * Models a performance as a list of channel slots, each with a program and arpeggiator settings,
 * beside a fixed set of effects. Slots and programs are held by reference, so plain copies share
 * them; duplicate makes new slots but still shares the programs. Searches by id go through the
 * slots in order and throw when nothing matches. Modified state is gathered from slots, programs
 * and effects, while the shared placeholders always count as unmodified.
 */
#include <om/model/performance.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace OM {

namespace {

std::string slotName(unsigned channel) {
  char text[16];
  // Channels count from 0 and names from 1, so 0 gives Ch01 and 9 gives Ch10; the mask makes 256
  // start again at Ch01. The longest text, Ch256, fits the buffer.
  std::snprintf(text, sizeof text, "Ch%02u", (channel & 0xFF) + 1);
  return text;
}

std::array<OMEngine::Effect, Performance::effectCount> emptyEffects() {
  using OMEngine::Effect;
  using OMEngine::FxType;
  return {Effect(FxType::None), Effect(FxType::None), Effect(FxType::None),
          Effect(FxType::None), Effect(FxType::None), Effect(FxType::None)};
}

} // namespace

// --- program slots ---

ProgramSlot::ProgramSlot(unsigned channel, KVLib::Ref<Program> program, int output)
    : OMEngine::ChannelStrip(Midi::Channel(channel & 0xFF), output), name(slotName(channel)),
      program(std::move(program)), id(KVLib::UUID::create()), arpRuntime(std::make_shared<OMEngine::ArpRuntime>()) {}

ProgramSlot::ProgramSlot() : ProgramSlot(0, KVLib::Ref<Program>(Program::none()), 0) {}

// The copy shares the program and the arpeggiator runtime with the other slot and keeps its id,
// but starts with a fresh MidiDest.
ProgramSlot::ProgramSlot(const ProgramSlot& other)
    : KVLib::WeakRefCountedT<int, int>(), KVLib::ModCounted(other), KVLib::MemUsage(), OMEngine::ChannelStrip(other),
      KVPlug::Soloable(other), MidiDest(), name(other.name), program(other.program), id(other.id),
      color(other.color), arpPattern(other.arpPattern), arpOn(other.arpOn), arpHold(other.arpHold),
      arpPatterns(other.arpPatterns), arpRuntime(other.arpRuntime) {}

ProgramSlot::ProgramSlot(ProgramSlot&& other) noexcept
    : KVLib::WeakRefCountedT<int, int>(), KVLib::ModCounted(std::move(other)), KVLib::MemUsage(),
      OMEngine::ChannelStrip(std::move(other)), KVPlug::Soloable(other), MidiDest(), name(std::move(other.name)),
      program(std::move(other.program)), id(other.id), color(other.color), arpPattern(other.arpPattern),
      arpOn(other.arpOn), arpHold(other.arpHold), arpPatterns(other.arpPatterns),
      arpRuntime(std::move(other.arpRuntime)) {}

ProgramSlot& ProgramSlot::operator=(ProgramSlot&& other) noexcept {
  if (this == &other) return *this;
  KVLib::ModCounted::operator=(std::move(other));
  OMEngine::ChannelStrip::operator=(std::move(other));
  KVPlug::Soloable::operator=(other);
  name = std::move(other.name);
  program = std::move(other.program);
  id = other.id;
  color = other.color;
  arpPattern = other.arpPattern;
  arpOn = other.arpOn;
  arpHold = other.arpHold;
  arpPatterns = other.arpPatterns;
  arpRuntime = std::move(other.arpRuntime);
  return *this;
}

ProgramSlot::~ProgramSlot() = default;

ProgramSlot* ProgramSlot::none() {
  static const KVLib::Ref<ProgramSlot> placeholder = KVLib::makeRef<ProgramSlot>();
  return placeholder.get();
}

namespace {
// Made at load, so that the audio thread never builds them on first use.
[[maybe_unused]] const ProgramSlot* const slotMadeAtLoad = ProgramSlot::none();
[[maybe_unused]] const Performance* const performanceMadeAtLoad = Performance::none();
} // namespace

// Programs are compared by identity, so equal programs in separate objects make the slots differ.
// The chosen pattern number and the arpeggiator's on and hold switches are left out.
bool ProgramSlot::operator==(const ProgramSlot& other) const {
  return static_cast<const OMEngine::ChannelStrip&>(*this) == static_cast<const OMEngine::ChannelStrip&>(other) &&
         program.get() == other.program.get() && name == other.name && id == other.id && color == other.color &&
         arpPatterns == other.arpPatterns;
}

// A slot without a program, or with the placeholder, takes no notes. Otherwise both ends of the
// bounds count as inside: keys 36 to 48 accept 48 and refuse 49.
bool ProgramSlot::accepts(Midi::Note note) const {
  if (!program || program.get() == Program::none()) return false;
  const Midi::Bounds& b = program->bounds;
  return note.key >= b.low.key && note.key <= b.high.key && note.velocity >= b.low.velocity &&
         note.velocity <= b.high.velocity;
}

OMEngine::Quality ProgramSlot::effectiveQuality() const {
  // The program's own quality wins; the slot's applies only while the program is at Default.
  return program->quality != OMEngine::Quality::Default ? program->quality : quality;
}

OMEngine::Layer* ProgramSlot::forEachLayer(const std::function<bool(OMEngine::Layer&)>& f) {
  // Tested up front, so an empty function throws even when the program has no groups and the loop
  // would never call it.
  if (!f) throw std::bad_function_call();
  for (const KVLib::Ref<Group>& g : program->groups)
    if (f(*g)) return g.get();
  return nullptr;
}

// A number past the end picks the last pattern, so 200 gives index 7 and the pointer always lies
// inside the array.
const KVPlug::FX::Arpeggiator::Params* ProgramSlot::arpParams() const {
  // A pattern number from a file or a host may be anything; there are eight.
  return &arpPatterns[std::min<std::size_t>(arpPattern, patternCount - 1)];
}

bool ProgramSlot::isModified() const {
  if (this == none()) return false;
  return KVLib::ModCounted::isModified() || program->isModified();
}

// --- performances ---

Performance::Performance() : effects(emptyEffects()) {}

Performance::Performance(KVPlug::SoundItem&& item) : KVPlug::SoundItem(std::move(item)), effects(emptyEffects()) {}

Performance::Performance(const Performance& other)
    : KVPlug::SoundItem(other), slots(other.slots), effects(other.effects), mapper(other.mapper) {}

Performance::Performance(Performance&& other) noexcept
    : KVPlug::SoundItem(std::move(other)), slots(std::move(other.slots)), effects(std::move(other.effects)),
      mapper(std::move(other.mapper)) {}

Performance& Performance::operator=(Performance&& other) noexcept {
  if (this == &other) return *this;
  KVPlug::SoundItem::operator=(std::move(other));
  slots = std::move(other.slots);
  for (std::size_t i = 0; i < effectCount; ++i) effects[i] = std::move(other.effects[i]);
  mapper = std::move(other.mapper);
  return *this;
}

Performance::~Performance() = default;

Performance* Performance::none() {
  static const KVLib::Ref<Performance> placeholder = [] {
    KVLib::Ref<Performance> p = KVLib::makeRef<Performance>();
    p->setName("<none>");
    // Comes after the naming, so that a change recorded by setName does not remain on the
    // placeholder.
    p->markSaved();
    return p;
  }();
  return placeholder.get();
}

Performance Performance::duplicate() const {
  Performance copy(*this);
  for (KVLib::Ref<ProgramSlot>& s : copy.slots) {
    // A new slot object per entry keeps settings changed in the copy out of this performance; the
    // slot id and the program are carried over.
    s = KVLib::makeRef<ProgramSlot>(*s);
    s->markSaved();
  }
  // Called on the base class, so it covers the copy's own state alone; the slots were marked in
  // the loop above and the effects follow.
  copy.KVLib::ModCounted::markSaved();
  for (OMEngine::Effect& e : copy.effects) e.markSaved();
  return copy;
}

bool Performance::operator==(const Performance& other) const {
  return KVPlug::SoundItem::operator==(other) && slots == other.slots && effects == other.effects &&
         mapper == other.mapper;
}

// The first match in slot order is returned, and an unknown id throws with its text, so the result
// is never null.
KVLib::Ref<SoundParams> Performance::soundShape(const KVLib::UUID& id) const {
  for (const KVLib::Ref<ProgramSlot>& s : slots)
    for (const KVLib::Ref<SoundParams>& shape : s->program->soundShapes)
      if (shape->id == id) return shape;
  throw std::invalid_argument(id.toString());
}

KVLib::Ref<ProgramSlot> Performance::slot(const KVLib::UUID& id) const {
  for (const KVLib::Ref<ProgramSlot>& s : slots)
    if (s->id == id) return s;
  throw std::invalid_argument(id.toString());
}

bool Performance::isModified() const {
  // The placeholder answers before its parts are looked at. For other performances one changed
  // slot, program or effect is enough.
  if (this == none()) return false;
  if (KVLib::ModCounted::isModified()) return true;
  for (const KVLib::Ref<ProgramSlot>& s : slots)
    if (s->isModified()) return true;
  for (const OMEngine::Effect& e : effects)
    if (e.isModified()) return true;
  return false;
}

// Goes through the same parts that isModified asks; one left out would keep the performance marked
// as changed after a save.
void Performance::markSaved() {
  KVLib::ModCounted::markSaved();
  for (const KVLib::Ref<ProgramSlot>& s : slots) s->markSaved();
  for (OMEngine::Effect& e : effects) e.markSaved();
}

// Adds up list entries, so a slot listed twice is counted twice.
std::uint64_t Performance::memUsage() const {
  std::uint64_t bytes = KVPlug::SoundItem::memUsage() + sizeof(Performance);
  for (const KVLib::Ref<ProgramSlot>& s : slots) bytes += s->memUsage();
  return bytes;
}

} // namespace OM
