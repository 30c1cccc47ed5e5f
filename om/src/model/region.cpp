/*
 * Maps a wave or a wave matrix to a rectangle of keys and velocities with optional fades along its
 * sides. m_bounds holds the outer edges and m_fade the corners between which the level is full;
 * gain turns the two into a factor for a note. The setters limit a new value against the opposite
 * edge or corner and then call gainChanged. sourceFor answers with the region itself or with what
 * its matrix chooses.
 */
#include <om/model/region.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace OM {

namespace {

// Keys and velocities are stored from 0 up, so -1 becomes 0. The argument must not exceed 127,
// which holds for values that came from signed bytes.
std::int8_t atLeast0(int v) noexcept { return std::int8_t(v < 0 ? 0 : v); }

// The alternative is picked by index, 0 for a wave and 1 for a matrix; select() relies on that 1.
Mapping::Source itemSource(const Ui::LayoutItem& item) {
  if (const auto* w = std::get_if<KVLib::Ref<Wave>>(&item.source)) return Mapping::Source(std::in_place_index<0>, *w);
  if (const auto* m = std::get_if<KVLib::Ref<WaveMatrix>>(&item.source))
    return Mapping::Source(std::in_place_index<1>, *m);
  throw std::runtime_error("should not reach");
}

// The edge rules, shared by keys and velocities: lo/hi the edges, fl/fh the fade corners.
void setLow(std::int8_t& lo, std::int8_t hi, std::int8_t& fl, std::int8_t fh, int v) noexcept {
  // A corner lying on its edge means no fade and travels with the edge, so this test must run
  // before lo changes. With edges 40 and 80 and no fades, v = 50 moves both to 50, and v = 90
  // stops at 80. A corner set apart from the edge stays where it is.
  if (fl == lo) fl = atLeast0(std::min<int>(v, fh));
  lo = atLeast0(std::min<int>(v, hi));
}
// Mirror of setLow. The result is the high edge after limiting: with edges 40 and 80, v = 30
// returns 40.
std::int8_t setHigh(std::int8_t lo, std::int8_t& hi, std::int8_t fl, std::int8_t& fh, int v) noexcept {
  if (fh == hi) fh = atLeast0(std::max<int>(v, fl));
  hi = atLeast0(std::max<int>(v, lo));
  return hi;
}

// 1 / n for every difference of two signed bytes, and 0 for 0. For quotients of integers up to
// 255 the double product rounds to the same float as the float division, without its latency.
constexpr auto inverses = [] {
  std::array<double, 256> t{};
  for (std::size_t n = 1; n < t.size(); ++n) t[n] = 1.0 / double(n);
  return t;
}();

// (a - b) over (c - d), each difference at least 0; 0 when the divisor is (a note outside).
float ramp(int a, int b, int c, int d) noexcept {
  // For low edge 40 and corner 44, key 42 gives 2 / 4 = 0.5. A note beyond the edge would give a
  // negative difference, which becomes 0.
  const int num = std::max(0, a - b);
  const int den = std::max(0, c - d);
  return float(double(num) * inverses[std::size_t(den) & 0xFF]);
}

} // namespace

// The fade corners start on the bounds, so a new region has no fades.
Region::Region(Source source, Mode mode, std::optional<Tuning> tuning, Midi::Bounds bounds,
               std::optional<std::size_t> range, std::optional<std::size_t> loop, std::optional<std::size_t> release)
    : Mapping(std::move(source), nullptr, mode, tuning, range, loop, release), m_bounds(bounds), m_fade(bounds) {}

// A range or loop given by the caller wins over the item's own segment and loop. An item without
// bounds covers the full rectangle.
Region::Region(const Ui::LayoutItem& item, Mode mode, std::optional<std::size_t> range,
               std::optional<std::size_t> loop, std::optional<std::size_t> release)
    : Region(itemSource(item), mode, Tuning{item.rootKey, item.fineTune}, item.bounds.value_or(fullBounds),
             range ? range : std::optional<std::size_t>(item.segment), loop ? loop : item.loop, release) {}

Region::Region() : Region(Source(std::in_place_index<0>, Wave::none()), Mode::Auto, std::nullopt, fullBounds) {}

// The reference count base starts afresh, since nobody holds the copy yet. The offsets are
// duplicated because each region owns its own.
Region::Region(const Region& other)
    : Mapping(other), KVLib::WeakRefCountedT<int, int>(), OMEngine::SourceMapping(other),
      m_offsets(other.m_offsets ? std::make_unique<OMEngine::SoundParameterOffsets>(*other.m_offsets) : nullptr),
      m_bounds(other.m_bounds), m_fade(other.m_fade) {}

Region::Region(Region&& other) noexcept
    : Mapping(std::move(other)), KVLib::WeakRefCountedT<int, int>(), OMEngine::SourceMapping(other),
      m_offsets(std::move(other.m_offsets)), m_bounds(other.m_bounds), m_fade(other.m_fade) {
  // The moved-from region answers no offsets now.
  other.offsetsChanged();
}

Region& Region::operator=(const Region& other) {
  if (this == &other) return *this;
  Mapping::operator=(other);
  mute = other.mute;
  m_bounds = other.m_bounds;
  m_fade = other.m_fade;
  m_offsets = other.m_offsets ? std::make_unique<OMEngine::SoundParameterOffsets>(*other.m_offsets) : nullptr;
  // Both notices come after the writes, because gain depends on the bounds and corners and the old
  // offsets are gone.
  gainChanged();
  offsetsChanged();
  return *this;
}

Region& Region::operator=(Region&& other) {
  if (this == &other) return *this;
  Mapping::operator=(std::move(other));
  mute = other.mute;
  m_bounds = other.m_bounds;
  m_fade = other.m_fade;
  m_offsets = std::move(other.m_offsets);
  gainChanged();
  offsetsChanged();
  // The source has just lost its offsets, so it needs the notice too.
  other.offsetsChanged();
  return *this;
}

Region::~Region() = default;

Region* Region::none() {
  // A local static is built on the first call, so this works while other files' statics are
  // loading, whatever their order. The default constructor calls Wave::none(), which follows the
  // same pattern.
  static const KVLib::Ref<Region> placeholder = KVLib::makeRef<Region>();
  return placeholder.get();
}

namespace {
// Made at load, so that the audio thread never builds it on first use.
[[maybe_unused]] const Region* const noneMadeAtLoad = Region::none();
} // namespace

// A none wave or none matrix counts as no source, though the region still refers to an object.
bool Region::hasSource() const {
  if (isMatrix()) return matrix() != WaveMatrix::none();
  return Wave::isNotNone(wave());
}

void Region::setLowKey(std::int8_t key) {
  setLow(m_bounds.low.key, m_bounds.high.key, m_fade.low.key, m_fade.high.key, key);
  gainChanged();
}
// Returns the high edge as stored, which differs from key when key lies below the low edge.
std::int8_t Region::setHighKey(std::int8_t key) {
  const std::int8_t low = setHigh(m_bounds.low.key, m_bounds.high.key, m_fade.low.key, m_fade.high.key, key);
  gainChanged();
  return low;
}
void Region::setLowVelocity(std::int8_t velocity) {
  setLow(m_bounds.low.velocity, m_bounds.high.velocity, m_fade.low.velocity, m_fade.high.velocity, velocity);
  gainChanged();
}
std::int8_t Region::setHighVelocity(std::int8_t velocity) {
  const std::int8_t low =
      setHigh(m_bounds.low.velocity, m_bounds.high.velocity, m_fade.low.velocity, m_fade.high.velocity, velocity);
  gainChanged();
  return low;
}
void Region::setFadeLowKey(std::int8_t key) {
  // Raised to the low edge first, then held at the high corner, so the high corner wins. With low
  // edge 40 and high corner 60, 30 becomes 40 and 70 becomes 60.
  m_fade.low.key = atLeast0(std::min<int>(std::max<int>(key, m_bounds.low.key), m_fade.high.key));
  gainChanged();
}
void Region::setFadeHighKey(std::int8_t key) {
  m_fade.high.key = atLeast0(std::max<int>(std::min<int>(key, m_bounds.high.key), m_fade.low.key));
  gainChanged();
}
void Region::setFadeLowVelocity(std::int8_t velocity) {
  m_fade.low.velocity = atLeast0(std::min<int>(std::max<int>(velocity, m_bounds.low.velocity), m_fade.high.velocity));
  gainChanged();
}
void Region::setFadeHighVelocity(std::int8_t velocity) {
  m_fade.high.velocity = atLeast0(std::max<int>(std::min<int>(velocity, m_bounds.high.velocity), m_fade.low.velocity));
  gainChanged();
}

// Pulls a corner lying outside its edge back onto it: low edge 50 with corner 44 gives 50.
void Region::clampFade() noexcept {
  m_fade.low.key = atLeast0(std::max(m_fade.low.key, m_bounds.low.key));
  m_fade.low.velocity = atLeast0(std::max(m_fade.low.velocity, m_bounds.low.velocity));
  m_fade.high.key = atLeast0(std::min(m_fade.high.key, m_bounds.high.key));
  m_fade.high.velocity = atLeast0(std::min(m_fade.high.velocity, m_bounds.high.velocity));
  gainChanged();
}

void Region::validate(std::optional<int> version) {
  Mapping::validate(version);
  clampFade();
}

// The factors for key and velocity multiply, so half level in both gives 0.25. High edge 80 with
// corner 76 gives key 79 a quarter and key 80 nothing. Without fades, notes inside the bounds skip
// the four branches and get 1.
float Region::gain(Midi::Note note) const noexcept {
  const int k = note.key, v = note.velocity;
  float g = 1.0f;
  if (k < m_fade.low.key) g = ramp(k, m_bounds.low.key, m_fade.low.key, m_bounds.low.key);
  if (k > m_fade.high.key) g *= ramp(m_bounds.high.key, k, m_bounds.high.key, m_fade.high.key);
  if (v < m_fade.low.velocity) g *= ramp(v, m_bounds.low.velocity, m_fade.low.velocity, m_bounds.low.velocity);
  if (v > m_fade.high.velocity) g *= ramp(m_bounds.high.velocity, v, m_bounds.high.velocity, m_fade.high.velocity);
  return g;
}

// Falls back to the region itself for a plain wave, an empty reference or the none matrix, so a
// caller receives a valid reference in those cases too.
OMEngine::OscillatorSource& Region::select(const OMEngine::SourceChoice& choice) noexcept {
  const auto* held = std::get_if<1>(&Mapping::source());
  if (!held) return *this;
  WaveMatrix* m = held->get();   // an empty reference stands for the none matrix
  if (!m || m == WaveMatrix::none()) return *this;
  return m->choose(choice);
}

OMEngine::OscillatorSource& Region::sourceFor(const OMEngine::SourceChoice& choice, Midi::Note) {
  return select(choice);
}

bool Region::isModified() const { return Mapping::isModified() || (m_offsets && m_offsets->isModified()); }

void Region::markSaved() {
  Mapping::markSaved();
  if (m_offsets) m_offsets->markSaved();
}

// Offsets are equal when both are absent or when their values match; one present and one absent
// differ.
bool Region::operator==(const Region& other) const {
  const bool sameOffsets = m_offsets.get() == other.m_offsets.get() ||
                           (m_offsets && other.m_offsets && *m_offsets == *other.m_offsets);
  return Mapping::operator==(other) && m_bounds == other.m_bounds && m_fade == other.m_fade && sameOffsets;
}

} // namespace OM
