/*
 * Holds groups of regions that share one set of playing settings, and finds the region that
 * answers a note. Regions are held by counted references, so copying a group shares them, and
 * clone is the way to get separate ones. Lookups walk the region list in order, with a cursor
 * carried from call to call. A group counts as modified when it, one of its regions or its key
 * switch is.
 */
#include <om/model/group.h>

#include <algorithm>
#include <set>

namespace OM {

// --- sound shapes ---

SoundParams::SoundParams(const std::string& name) : name(name), id(KVLib::UUID::create()) {}

// Only the name and the modulation entries are moved; the id is copied, so both objects carry the
// same one afterwards.
SoundParams& SoundParams::operator=(SoundParams&& other) {
  if (this == &other) return *this;
  OMEngine::SoundParameters::operator=(other);
  name = std::move(other.name);
  for (std::size_t i = 0; i < modulation.size(); ++i) modulation[i] = std::move(other.modulation[i]);
  id = other.id;
  return *this;
}

SoundParams* SoundParams::none() {
  static const KVLib::Ref<SoundParams> placeholder = KVLib::makeRef<SoundParams>("<none>");
  return placeholder.get();
}

bool operator==(const SoundParams& a, const SoundParams& b) {
  return static_cast<const OMEngine::SoundParameters&>(a) == static_cast<const OMEngine::SoundParameters&>(b) &&
         a.name == b.name && a.modulation == b.modulation && a.id == b.id;
}

// --- group settings ---

void GroupParams::transform(Midi::Note note, std::vector<Midi::Note>& out) const {
  const std::int8_t velocity = note.velocity < 0 ? 0 : note.velocity;
  if (chord == KVPlug::FX::Chordizer::Type::Note) {
    out.push_back({note.key, velocity});
    return;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t key = KVPlug::FX::Chordizer::chordNote(std::int32_t(chord), std::uint8_t(note.key), i);
    // The chord ends at the first empty place or the first key above 127, so a high root gives
    // fewer than four notes.
    if (key == KVPlug::FX::Chordizer::none || key > 127) break;
    out.push_back({std::int8_t(key), velocity});
  }
}

// --- groups ---

Group::Group(const std::string& name) : name(name), id(KVLib::UUID::create()) {}

Group::Group(KVLib::Ref<SoundParams>&& sound) : GroupParams(std::move(sound)), id(KVLib::UUID::create()) {}

// The copy keeps the id and points to the same Region objects, while the key switch is duplicated
// because a unique_ptr has a single owner.
Group::Group(const Group& other)
    : KVLib::WeakRefCountedT<int, int>(), KVLib::ModCounted(other), KVLib::MemUsage(), KVPlug::Soloable(other),
      GroupParams(other), name(other.name), id(other.id), color(other.color), regions(other.regions),
      m_keySwitch(other.m_keySwitch ? std::make_unique<OMEngine::KeySwitch>(*other.m_keySwitch) : nullptr) {}

Group::Group(Group&& other) noexcept
    : KVLib::WeakRefCountedT<int, int>(), KVLib::ModCounted(std::move(other)), KVLib::MemUsage(), KVPlug::Soloable(other),
      GroupParams(other), name(std::move(other.name)), id(other.id), color(other.color),
      regions(std::move(other.regions)), m_keySwitch(std::move(other.m_keySwitch)) {}

Group& Group::operator=(const Group& other) {
  if (this == &other) return *this;
  KVLib::ModCounted::operator=(other);
  KVPlug::Soloable::operator=(other);
  GroupParams::operator=(other);
  name = other.name;
  id = other.id;
  color = other.color;
  m_keySwitch = other.m_keySwitch ? std::make_unique<OMEngine::KeySwitch>(*other.m_keySwitch) : nullptr;
  regions = other.regions;
  return *this;
}

Group& Group::operator=(Group&& other) noexcept {
  if (this == &other) return *this;
  KVLib::ModCounted::operator=(std::move(other));
  KVPlug::Soloable::operator=(other);
  GroupParams::operator=(other);
  name = std::move(other.name);
  id = other.id;
  color = other.color;
  m_keySwitch = std::move(other.m_keySwitch);
  regions = std::move(other.regions);
  return *this;
}

Group::~Group() = default;

Group* Group::none() {
  static const KVLib::Ref<Group> placeholder = KVLib::makeRef<Group>(KVLib::Ref<SoundParams>(SoundParams::none()));
  return placeholder.get();
}

namespace {
// Made at load, so that the audio thread never builds them on first use.
[[maybe_unused]] const Group* const noneMadeAtLoad = Group::none();
} // namespace

bool operator==(const Group& a, const Group& b) {
  return static_cast<const GroupParams&>(a) == static_cast<const GroupParams&>(b) && a.name == b.name &&
         a.id == b.id && a.color == b.color && a.regions == b.regions;
}

Group Group::clone() const {
  Group copy(*this);
  // A new Region per entry cuts the tie to this group, so replacing or editing the clone's regions
  // leaves these alone. The group id stays the same.
  for (KVLib::Ref<Region>& r : copy.regions) r = KVLib::makeRef<Region>(*r);
  return copy;
}

void Group::refreshRegions() {
  for (const KVLib::Ref<Region>& r : regions) r->sourceChanged();
}

namespace {

bool startsInside(const Midi::Bounds& outer, Midi::Note n) noexcept {
  return n.key >= outer.low.key && n.key <= outer.high.key && n.velocity >= outer.low.velocity &&
         n.velocity <= outer.high.velocity;
}

} // namespace

bool Group::hasOverlaps() const {
  if (regions.empty()) return false;
  // Equal bounds are caught on insertion: a second region with the same bounds ends the search at
  // once. The rest are compared in set order, the low corner of a later entry against each earlier
  // one.
  std::set<Midi::Bounds> seen;
  for (const KVLib::Ref<Region>& r : regions)
    if (!seen.insert(r->bounds()).second) return true;
  for (auto a = seen.begin(); a != seen.end(); ++a)
    for (auto b = std::next(a); b != seen.end(); ++b)
      if (startsInside(*a, b->low)) return true;
  return false;
}

// Moves regions that clash with an earlier one into new groups and splits those again until no
// clash is left. With equal velocity ranges, keys 0 to 60, 50 to 70 and 65 to 80 leave the first
// and third here and return one group with the second.
std::vector<KVLib::Ref<Group>> Group::splitOverlaps() {
  Group holding{KVLib::Ref<SoundParams>()};
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Midi::Bounds a = regions[i]->bounds();
    for (std::size_t j = i + 1; j < regions.size();) {
      const Midi::Bounds b = regions[j]->bounds();
      // Either one starting inside the other, as hasOverlaps counts it.
      if (startsInside(a, b.low) || startsInside(a, b.high) || startsInside(b, a.low)) {
        const KVLib::Ref<Region> moved = regions[j];
        holding.regions.push_back(moved);
        // The reference is copied out first because erase shifts the list; j stays put, since the
        // next region slides into its place.
        std::erase(regions, moved);
      } else {
        ++j;
      }
    }
  }
  if (holding.regions.empty()) return {};
  // Settings and name must be in place before the recursive call, which hands them on to the
  // groups it makes. Each level receives fewer regions than the one before, so the recursion ends.
  static_cast<GroupParams&>(holding) = static_cast<const GroupParams&>(*this);
  holding.name = name;
  std::vector<KVLib::Ref<Group>> result = holding.splitOverlaps();
  result.push_back(KVLib::makeRef<Group>(std::move(holding)));
  return result;
}

// Returns the region and the index after it, or 0 and null when there is none. If only regions 0
// and 2 hold the note, start 0 gives 1 and region 0, start 1 gives 3 and region 2, start 3 gives 0
// and null. A skip counts list places from the first match, and the region it lands on must hold
// the note too.
std::pair<std::size_t, Region*> Group::nextSource(Midi::Note note, std::size_t start, std::size_t skip) const noexcept {
  const std::size_t n = regions.size();
  std::size_t i = start;
  while (i < n && !regions[i]->contains(note)) ++i;
  if (i >= n) return {0, nullptr};
  if (skip != 0) {
    i += skip;
    if (i >= n || !regions[i]->contains(note)) return {0, nullptr};
  }
  return {i + 1, regions[i].get()};
}

OMEngine::SourceMapping* Group::findRegionIf(const std::function<bool(OMEngine::SourceMapping&)>& f) {
  for (const KVLib::Ref<Region>& r : regions)
    if (f(*r)) return r.get();
  return nullptr;
}

OMEngine::SourceMapping* Group::findRegion(Midi::Note note, std::size_t& cursor) {
  const auto [next, region] = nextSource(note, cursor, 0);
  // After the last match the cursor is back at 0, so a caller has to stop on null or it goes round
  // again.
  cursor = next;
  return region;
}

// Counts list places from the first region that holds the note, the same measure nextSource uses
// for skip: a first match at 2 and the region at 5 give 3.
std::size_t Group::regionPosition(const OMEngine::SourceMapping& region, Midi::Note note) const {
  const std::size_t n = regions.size();
  std::size_t first = 0;
  while (first < n && !regions[first]->contains(note)) ++first;
  if (first == n) return 0;
  std::size_t i = first;
  while (i < n && static_cast<const OMEngine::SourceMapping*>(regions[i].get()) != &region) ++i;
  return i - first;
}

const OMEngine::Modulation::Entry* Group::modulation() const {
  return (sound ? sound.get() : SoundParams::none())->modulation.data();
}

void Group::boundsInto(Midi::Bounds& out) const {
  if (regions.empty()) {
    out = Region::fullBounds;
    return;
  }
  // Starts inverted, low above high, so that it adds no range of its own; the early return keeps
  // this value from reaching the caller for an empty group.
  out = {{127, 127}, {0, 0}};
  for (const KVLib::Ref<Region>& r : regions) out = Midi::Bounds::unite(out, r->bounds());
}

bool Group::isModified() const {
  if (KVLib::ModCounted::isModified()) return true;
  for (const KVLib::Ref<Region>& r : regions)
    if (r->isModified()) return true;
  return m_keySwitch && m_keySwitch->isModified();
}

// Has to reach the same objects that isModified asks, or the group would still report changes
// after a save.
void Group::markSaved() {
  KVLib::ModCounted::markSaved();
  for (const KVLib::Ref<Region>& r : regions) r->markSaved();
  if (m_keySwitch) m_keySwitch->markSaved();
}

std::uint64_t Group::memUsage() const { return sizeof(Group) + regions.size() * sizeof(Region); }

} // namespace OM
