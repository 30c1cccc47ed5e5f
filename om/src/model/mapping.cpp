/*
 * Ties an oscillator to its sound source, either one wave or a matrix of further mappings, and
 * keeps the buffer requested from the wave. Changes to source, mode or direction end in
 * sourceChanged, which resolves the load mode and asks the wave for a new buffer; a range change
 * does so only while streaming. A missing source is replaced by a placeholder, so the lookups here
 * need no null checks. Tuning is stored only as an override, and the source's own root and fine
 * tune apply without one.
 */
#include <om/model/mapping.h>
#include <om/model/wavematrix.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace OM {

namespace {

using Range = KVPlug::Wave::Range;
using SegMode = KVPlug::Wave::SegmentBase::Mode;

// Roots from 128 to 254 all become 255, so 200 gives 255 while 60 and 255 pass unchanged.
std::uint8_t readableRoot(std::uint8_t root) noexcept { return root >= 128 && root <= 254 ? 255 : root; }
std::int8_t limitFine(int fine) noexcept { return std::int8_t(std::clamp(fine, -50, 50)); }

bool isLoop(SegMode m) noexcept { return m == SegMode::Forward || m == SegMode::Backward || m == SegMode::Bidirectional; }

// Steps 4 to 7 of the preparation: the resolved mode and the request for wave w.
std::pair<Mapping::Mode, KVLib::Ref<RangedWaveBuffer>> prepare(Wave& w, Mapping::Mode mode,
                                                               std::optional<Range> segment, bool reverse) {
  using Mode = Mapping::Mode;
  const std::uint32_t n = w.info().frames;
  Mode m = mode;
  // The wavetable test comes before the streaming test, so Auto never streams a wavetable. The
  // placeholder wave leaves the mode at Auto.
  if (m == Mode::Auto && Wave::isNotNone(&w)) m = w.isWavetable() ? Mode::WT : w.isStreamable() ? Mode::DFD : Mode::RAM;
  std::uint32_t first = 0, count = n;
  if (m == Mode::DFD) {
    const Range r = segment.value_or(w.info().range());
    const std::uint32_t t = w.streamThreshold();
    // A wave shorter than two thresholds is loaded whole: with 100000 frames and a threshold of
    // 60000, 50000 is less than 60000, so the mode falls back to RAM.
    if (n / 2 < t) {
      m = Mode::RAM;
    } else if (reverse) {
      // Played backwards, the frames needed first lie at the end of the range. An end of 200000
      // and a threshold of 60000 give 60000 frames from 140000; an end of 1000 gives 1000 frames
      // from 0, as subtracting the full threshold would wrap below zero.
      const std::uint32_t e = std::min(r.end, n);
      const std::uint32_t c = std::min(t, e);
      first = e - c;
      count = c;
    } else {
      first = r.start;
      count = t;
    }
  }
  return {m, w.buffer(first, count)};
}

} // namespace

Mapping::Mapping(Source source, const DataInfo* info, Mode mode, std::optional<Tuning> tuning,
                 std::optional<std::size_t> range, std::optional<std::size_t> loop, std::optional<std::size_t> release)
    : m_source(std::move(source)), m_range(range.value_or(noSegment)), m_mode(mode) {
  const DataInfo& in = info ? *info : this->info();
  if (loop) {
    m_loop = *loop;
  } else {
    // The first looping segment becomes the loop and slices are passed over: a slice followed by a
    // forward loop gives 1, which the release takes too unless it was given.
    for (std::size_t i = 0; i < in.loops.size(); ++i)
      if (isLoop(in.loops[i].mode)) {
        m_loop = i;
        break;
      }
  }
  m_release = release.value_or(m_loop);
  sourceChanged();
  if (tuning) setTuning(*tuning);
}

Mapping::Mapping(Source source, Mode mode, std::optional<Tuning> tuning, std::optional<std::size_t> range,
                 std::optional<std::size_t> loop, std::optional<std::size_t> release)
    : Mapping(std::move(source), nullptr, mode, tuning, range, loop, release) {}

Mapping::Mapping() : Mapping(Source(std::in_place_index<0>, Wave::none())) {}

Mapping::Mapping(const Mapping& other)
    : KVLib::ModCounted(other), OMEngine::OscillatorSource(other), m_source(other.m_source), m_buffer(other.m_buffer),
      m_range(other.m_range), m_loop(other.m_loop), m_release(other.m_release), m_tuning(other.m_tuning),
      m_mode(other.m_mode), m_reverse(other.m_reverse) {}

Mapping::Mapping(Mapping&& other) noexcept
    : KVLib::ModCounted(std::move(other)), OMEngine::OscillatorSource(other), m_source(std::move(other.m_source)),
      m_buffer(std::move(other.m_buffer)), m_range(other.m_range), m_loop(other.m_loop), m_release(other.m_release),
      m_tuning(other.m_tuning), m_mode(other.m_mode), m_reverse(other.m_reverse) {}

Mapping& Mapping::operator=(const Mapping& other) {
  if (this == &other) return *this;
  // Checked before anything is assigned, so a throw leaves this mapping as it was. The owner is
  // not assigned; it stays that of the target.
  checkSource(other.m_source);
  KVLib::ModCounted::operator=(other);
  OMEngine::OscillatorSource::operator=(other);
  m_source = other.m_source;
  m_buffer = other.m_buffer;
  m_range = other.m_range;
  m_loop = other.m_loop;
  m_release = other.m_release;
  m_tuning = other.m_tuning;
  m_mode = other.m_mode;
  m_reverse = other.m_reverse;
  return *this;
}

Mapping& Mapping::operator=(Mapping&& other) {
  if (this == &other) return *this;
  checkSource(other.m_source);
  KVLib::ModCounted::operator=(std::move(other));
  OMEngine::OscillatorSource::operator=(other);
  m_source = std::move(other.m_source);
  m_buffer = std::move(other.m_buffer);
  m_range = other.m_range;
  m_loop = other.m_loop;
  m_release = other.m_release;
  m_tuning = other.m_tuning;
  m_mode = other.m_mode;
  m_reverse = other.m_reverse;
  return *this;
}

Mapping::~Mapping() = default;

// Only a mapping with an owner that is given a matrix can close a circle, by naming the owner or a
// matrix that plays it.
void Mapping::checkSource(const Source& source) const {
  if (!m_owner || source.index() != 1) return;
  const WaveMatrix* m = std::get<1>(source).get();
  // A cell that played its own matrix would make every walk over the cells endless.
  if (m && (m == m_owner || m->plays(*m_owner))) throw std::invalid_argument("A wave matrix cannot play itself");
}

KVPlug::SoundItem* Mapping::sourceItem() const {
  if (isMatrix()) return matrix();
  return wave();
}

Wave* Mapping::wave() const {
  if (isMatrix()) return Wave::none();
  Wave* w = std::get<0>(m_source).get();
  return w ? w : Wave::none();
}

WaveMatrix* Mapping::matrix() const {
  if (!isMatrix()) return WaveMatrix::none();
  WaveMatrix* m = std::get<1>(m_source).get();
  return m ? m : WaveMatrix::none();
}

const Mapping::DataInfo& Mapping::info() const {
  if (isMatrix()) return matrix()->info();
  return wave()->info();
}

bool Mapping::builtinWave() const { return !isMatrix() && wave()->isBuiltin(); }

bool Mapping::isReversed() const { return !isMatrix() && m_reverse; }

bool Mapping::isStreamed() const { return !isMatrix() && !wave()->isBuiltin() && m_mode == Mode::DFD; }

bool Mapping::isSlice() const { return !builtinWave() && segment(m_range).isSlice(); }

std::uint8_t Mapping::rootKey() const {
  if (builtinWave()) return 69;
  return readableRoot(m_tuning ? m_tuning->root : info().rootKey);
}

std::int8_t Mapping::fine() const {
  if (builtinWave()) return 0;
  return limitFine(m_tuning ? m_tuning->fine : info().fineTune);
}

// Gives the stored values without the limits that rootKey and fine apply: a fine tune of 80 is 80
// here and 50 there.
Mapping::Tuning Mapping::tuning() const {
  if (builtinWave()) return {69, 0};
  if (m_tuning) return *m_tuning;
  return {info().rootKey, info().fineTune};
}

bool Mapping::overridesRoot() const {
  if (!m_tuning) return false;
  if (isMatrix()) return true;
  const DataInfo& own = wave()->info();
  return m_tuning->root != own.rootKey || m_tuning->fine != own.fineTune;
}

bool Mapping::hasValidRoot() const {
  if (builtinWave()) return true;
  return (m_tuning ? m_tuning->root : info().rootKey) <= 127;
}

std::string Mapping::name() const {
  std::string n = sourceItem()->name();
  if (m_range != noSegment) n += " # " + segment(m_range).name;
  return n;
}

bool Mapping::operator==(const Mapping& other) const {
  // NaN equals NaN here; otherwise a mapping with such a level would differ from its own copy.
  const auto sameFloat = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  const auto sameTuning = [](const std::optional<Tuning>& a, const std::optional<Tuning>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  };
  const auto sameSource = [](const Source& a, const Source& b) {
    if (a.index() != b.index()) return false;
    return a.index() == 0 ? std::get<0>(a).get() == std::get<0>(b).get() : std::get<1>(a).get() == std::get<1>(b).get();
  };
  return sameFloat(level[0], other.level[0]) && sameFloat(pan[0], other.pan[0]) && shift[0] == other.shift[0] &&
         tune[0] == other.tune[0] && m_mode == other.m_mode && m_loop == other.m_loop && m_release == other.m_release &&
         sameSource(m_source, other.m_source) && sameTuning(m_tuning, other.m_tuning) && m_reverse == other.m_reverse &&
         m_buffer.get() == other.m_buffer.get() && m_range == other.m_range;
}

void Mapping::setSource(Source source) {
  checkSource(source);
  m_source = std::move(source);
  // Has to come before sourceChanged, which prepares the buffer for the mode it finds.
  if (m_mode == Mode::DFD && !wave()->isStreamable()) m_mode = Mode::RAM;
  sourceChanged();
}

void Mapping::setWave(KVLib::Ref<Wave> wave) { setSource(Source(std::in_place_index<0>, std::move(wave))); }

void Mapping::setMatrix(KVLib::Ref<WaveMatrix> matrix) { setSource(Source(std::in_place_index<1>, std::move(matrix))); }

void Mapping::setMode(Mode mode) {
  // The fallback comes before the comparison, so asking for streaming on a wave that cannot stream
  // changes nothing when the mode is already RAM.
  if (mode == Mode::DFD && !wave()->isStreamable()) mode = Mode::RAM;
  if (mode == m_mode) return;
  m_mode = mode;
  sourceChanged();
}

void Mapping::setRange(std::size_t range) {
  if (range == m_range) return;
  m_range = range;
  // Only a streamed buffer depends on the range; in the other modes the whole wave is requested.
  if (isStreamed()) sourceChanged();
}

void Mapping::setReverse(bool reverse) {
  if (reverse == m_reverse) return;
  m_reverse = reverse;
  sourceChanged();
}

// An override equal to the wave's own tuning is dropped, so the mapping keeps following the wave;
// over a matrix it is stored every time. The parameter is a copy, so callers may pass the value of
// m_tuning although it is reset first.
void Mapping::setTuning(Tuning tuning) {
  m_tuning.reset();
  if (isMatrix()) {
    m_tuning = tuning;
    return;
  }
  const Wave* w = wave();
  if (Wave::isNotNone(w) && tuning.root == w->info().rootKey && tuning.fine == w->info().fineTune) return;
  m_tuning = tuning;
}

void Mapping::setRootKey(std::uint8_t root) { setTuning({readableRoot(root), fine()}); }

void Mapping::setFine(std::int8_t fine) {
  const std::uint8_t root = builtinWave() ? 69 : readableRoot(m_tuning ? m_tuning->root : info().rootKey);
  setTuning({root, limitFine(fine)});
}

// Writes the override into the wave itself, which also reaches other mappings that play this wave
// without an override. For a matrix each cell takes the tuning and bakes it in turn; a cell whose
// wave already has that tuning stores nothing and returns at once.
void Mapping::bakeRoot() {
  if (!m_tuning) return;
  if (isMatrix()) {
    for (Mapping& cell : matrix()->cells()) {
      cell.setTuning(*m_tuning);
      cell.bakeRoot();
    }
  } else {
    Wave* w = wave();
    if (!Wave::isNotNone(w)) return;
    if (w->info().rootKey == m_tuning->root && w->info().fineTune == m_tuning->fine) return;
    w->info().rootKey = m_tuning->root;
    w->info().fineTune = m_tuning->fine;
  }
  m_tuning.reset();
}

void Mapping::validate(std::optional<int> version) {
  const int v = version.value_or(30600);
  const std::size_t k = info().loops.size();
  // With three segments index 7 becomes 2; with none the index is left as it is.
  const auto limit = [k](std::size_t i) { return k == 0 ? i : std::min(i, k - 1); };
  if (m_loop != noSegment) {
    m_loop = limit(m_loop);
    if (v < 30000 && segment(m_loop).isSlice()) m_release = noSegment;
  }
  // For versions below 30600 a slice named as the loop becomes the range: loop 2 on a slice, with
  // no range set, turns into range 2 and no loop. The loop was limited first because its segment
  // is looked up here.
  if (v < 30600 && m_range == noSegment && m_loop != noSegment && segment(m_loop).isSlice()) {
    setRange(m_loop);
    m_loop = noSegment;
  }
  if (m_range != noSegment) {
    const std::size_t r = limit(m_range);
    if (r != m_range) {
      m_range = r;
      if (isStreamed()) sourceChanged();
    }
  }
  if (m_release != noSegment) m_release = limit(m_release);
  if (m_tuning) setTuning(*m_tuning);
}

void Mapping::sourceChanged() {
  if (isMatrix()) {
    matrix()->refreshCells();
    return;
  }
  Wave& w = *wave();
  if (w.isBuiltin()) {
    m_buffer.reset();
    return;
  }
  std::optional<Range> seg;
  if (m_range != noSegment) seg = segment(m_range).range();
  // The resolved mode is written back below, so a stream that fell back to RAM stays in RAM, and
  // later calls start from that result instead of the mode first asked for.
  auto [mode, buffer] = prepare(w, m_mode, seg, m_reverse);
  m_buffer = std::move(buffer);
  m_mode = mode;
}

std::pair<Mapping::Mode, KVLib::Ref<RangedWaveBuffer>> Mapping::prepareBuffer(Wave& wave, Mode mode,
                                                                               std::optional<Range> range,
                                                                               bool reverse) {
  return prepare(wave, mode, range, reverse);
}

bool Mapping::isModified() const {
  if (KVLib::ModCounted::isModified()) return true;
  return sourceItem()->isModified();
}

void Mapping::markSaved() {
  KVLib::ModCounted::markSaved();
  sourceItem()->markSaved();
}

// Over a matrix, wave gives the placeholder, so the channel count and the tempo come from there.
std::uint8_t Mapping::channels() const { return wave()->info().channels; }

float Mapping::waveTempo() const { return wave()->info().tempo; }

bool Mapping::playsSlice() const {
  const Wave* w = wave();
  if (!Wave::isNotNone(w)) return false;
  if (!w->isBuiltin() && m_mode == Mode::DFD) return false;
  return segment(m_range).isSlice();
}

OMEngine::OscillatorSource::Tuning Mapping::tuning(Midi::Note, std::size_t) const {
  const Tuning t = tuning();
  // A root above 127 is reported as -1; a plain cast would turn 200 into -56.
  return {t.root > 127 ? std::int8_t(-1) : std::int8_t(t.root), t.fine};
}

} // namespace OM
