/*
 * Keeps a grid of mappings, stored row by row, and picks one cell per choice from two axes. An
 * axis turns either a round-robin count or a modulation value into a column or row number, the
 * latter by comparing it with that axis's thresholds. Edits have to change cells and thresholds in
 * step, since a position indexes both. Code that replaces or adds cells calls adopt, so that each
 * cell names the matrix holding it. Assignment first searches nested matrices and refuses a source
 * that would make this one play itself.
 */
#include <om/model/wavematrix.h>

#include <omengine/voicematrix.h>

#include <kvlib/math/remap.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace OM {

namespace {

const char* tooMany(int dim) { return dim == 0 ? "Too many columns" : "Too many rows"; }

} // namespace

WaveMatrix::Axis::Axis() : curve(OMEngine::ModCurve::defaultCurve()) {}

WaveMatrix::Axis::Axis(const Axis& other)
    : curve(OMEngine::shareOrClone(other.curve)), source(other.source), roundRobinSource(other.roundRobinSource) {}

WaveMatrix::Axis& WaveMatrix::Axis::operator=(const Axis& other) {
  OMEngine::assignCurve(curve, other.curve);
  source = other.source;
  roundRobinSource = other.roundRobinSource;
  return *this;
}

WaveMatrix::WaveMatrix() : m_cells(1), m_thresholds{0, 0} { adopt(); }

WaveMatrix::WaveMatrix(KVPlug::SoundItem&& item) : KVPlug::SoundItem(std::move(item)), m_cells(1), m_thresholds{0, 0} {
  adopt();
}

WaveMatrix::WaveMatrix(const KVLib::URL& url) : KVPlug::SoundItem(url), m_cells(1), m_thresholds{0, 0} { adopt(); }

WaveMatrix::WaveMatrix(const KVLib::URL& url, std::string_view name)
    : KVPlug::SoundItem(url, name), m_cells(1), m_thresholds{0, 0} {
  adopt();
}

WaveMatrix::WaveMatrix(const WaveMatrix& other)
    : KVPlug::SoundItem(other), WaveMapper(other), xAxis(other.xAxis), yAxis(other.yAxis), m_cells(other.m_cells),
      m_columns(other.m_columns), m_rows(other.m_rows), m_thresholds(other.m_thresholds) {
  adopt();
}

// Moving the base takes only the SoundItem part, so the other members of the source can still be
// read after it. The cells arrive with the source as their owner, which is why adopt has to
// follow.
WaveMatrix::WaveMatrix(WaveMatrix&& other)
    : KVPlug::SoundItem(std::move(other)), WaveMapper(other), xAxis(other.xAxis), yAxis(other.yAxis),
      m_cells(std::move(other.m_cells)), m_columns(other.m_columns), m_rows(other.m_rows),
      m_thresholds(std::move(other.m_thresholds)) {
  adopt();
}

WaveMatrix& WaveMatrix::operator=(const WaveMatrix& other) {
  if (this == &other) return *this;
  // Comes before any change, so a refused source leaves this matrix as it was.
  checkCellsOf(other);
  KVPlug::SoundItem::operator=(other);
  WaveMapper::operator=(other);
  m_cells = other.m_cells;
  m_columns = other.m_columns;
  m_rows = other.m_rows;
  m_thresholds = other.m_thresholds;
  xAxis = other.xAxis;
  yAxis = other.yAxis;
  adopt();
  return *this;
}

WaveMatrix& WaveMatrix::operator=(WaveMatrix&& other) {
  if (this == &other) return *this;
  checkCellsOf(other);
  KVPlug::SoundItem::operator=(std::move(other));
  WaveMapper::operator=(other);
  m_cells = std::move(other.m_cells);
  m_columns = other.m_columns;
  m_rows = other.m_rows;
  m_thresholds = std::move(other.m_thresholds);
  xAxis = other.xAxis;
  yAxis = other.yAxis;
  adopt();
  return *this;
}

WaveMatrix::~WaveMatrix() = default;

WaveMatrix* WaveMatrix::none() {
  static const KVLib::Ref<WaveMatrix> placeholder = [] {
    KVLib::Ref<WaveMatrix> m = KVLib::makeRef<WaveMatrix>();
    m->setName("<none>");
    m->markSaved();
    return m;
  }();
  return placeholder.get();
}

namespace {
// Made at load, so that the audio thread never builds it on first use.
[[maybe_unused]] const WaveMatrix* const noneMadeAtLoad = WaveMatrix::none();
} // namespace

void WaveMatrix::adopt() noexcept {
  for (Mapping& c : m_cells) c.setOwner(this);
}

void WaveMatrix::checkCellsOf(const WaveMatrix& other) const {
  for (const Mapping& c : other.m_cells)
    if (c.isMatrix() && (c.matrix() == this || c.matrix()->plays(*this)))
      throw std::invalid_argument("A wave matrix cannot play itself");
}

// Walks the nested matrices with a list of its own instead of recursion. Each is queued once, so a
// matrix used by many cells is searched once and a loop among them still ends.
bool WaveMatrix::plays(const WaveMatrix& target) const {
  std::unordered_set<const WaveMatrix*> seen{this};
  std::vector<const WaveMatrix*> todo{this};
  while (!todo.empty()) {
    const WaveMatrix* m = todo.back();
    todo.pop_back();
    for (const Mapping& c : m->m_cells) {
      if (!c.isMatrix()) continue;
      const WaveMatrix* next = c.matrix();
      if (next == &target) return true;
      if (seen.insert(next).second) todo.push_back(next);
    }
  }
  return false;
}

Mapping& WaveMatrix::cell(std::size_t column, std::size_t row) {
  // Both bounds are tested because the index alone would hide a bad column: in a grid 3 wide,
  // column 3 of row 0 would be the first cell of row 1.
  if (column >= m_columns || row >= m_rows) throw std::out_of_range("invalid vector subscript");
  return m_cells[row * m_columns + column];
}

const Mapping& WaveMatrix::cell(std::size_t column, std::size_t row) const {
  return const_cast<WaveMatrix*>(this)->cell(column, row);
}

// Keeps the cells that fit both shapes and fills the rest with default mappings; thresholds are
// left to the caller. Cells change place with the row width: from 2 to 3 columns, the first cell
// of row 1 goes from index 2 to 3.
void WaveMatrix::resize(std::size_t columns, std::size_t rows) {
  if (columns == 0 || columns > maxSize) throw std::length_error(tooMany(Col));
  if (rows == 0 || rows > maxSize) throw std::length_error(tooMany(Row));
  std::vector<Mapping> cells(columns * rows);
  for (std::size_t r = 0; r < std::min<std::size_t>(rows, m_rows); ++r)
    for (std::size_t c = 0; c < std::min<std::size_t>(columns, m_columns); ++c)
      cells[r * columns + c] = std::move(m_cells[r * m_columns + c]);
  m_cells = std::move(cells);
  m_columns = std::uint8_t(columns);
  m_rows = std::uint8_t(rows);
  adopt();
}

// The position may equal the count, which appends. The threshold is stored as given, so the caller
// must choose a position that keeps the order.
void WaveMatrix::insert(Dim dim, std::size_t position, std::int8_t threshold) {
  const std::size_t n = count(dim);
  if (n >= maxSize) throw std::length_error(tooMany(dim));
  if (position > n) throw std::out_of_range("invalid vector subscript");
  if (dim == Row) {
    // Rows are contiguous: the new one, a copy of the row before it (of the first for position
    // 0), goes in place, so that reading a document row by row does not rebuild the grid each time.
    const std::size_t from = (position == 0 ? 0 : position - 1) * m_columns;
    // A copy outside the grid is needed, as the insertion may move the very cells it would read
    // from.
    std::vector<Mapping> row(m_cells.begin() + std::ptrdiff_t(from), m_cells.begin() + std::ptrdiff_t(from + m_columns));
    m_cells.insert(m_cells.begin() + std::ptrdiff_t(position * m_columns), std::make_move_iterator(row.begin()),
                   std::make_move_iterator(row.end()));
    ++m_rows;
    adopt();
    m_thresholds.insert(m_thresholds.begin() + std::ptrdiff_t(firstThreshold(dim) + position), threshold);
    return;
  }
  if (dim == Col) resize(n + 1, m_rows);
  else resize(m_columns, n + 1);
  const std::size_t others = dim == Col ? m_rows : m_columns;
  for (std::size_t o = 0; o < others; ++o) {
    // Runs from the far end, so that each cell is copied on before it is overwritten. For position
    // 0 the old first line also stays in place, which makes it the copy.
    for (std::size_t i = n; i > position; --i) at(dim, i, o) = at(dim, i - 1, o);
    if (position != 0) at(dim, position, o) = at(dim, position - 1, o);
  }
  m_thresholds.insert(m_thresholds.begin() + std::ptrdiff_t(firstThreshold(dim) + position), threshold);
}

void WaveMatrix::remove(Dim dim, std::size_t position) {
  const std::size_t n = count(dim);
  if (position >= n) throw std::out_of_range("invalid vector subscript");
  // The cell choice divides by the count.
  if (n == 1) throw std::length_error(dim == Col ? "A wave matrix keeps at least one column" : "A wave matrix keeps at least one row");
  m_thresholds.erase(m_thresholds.begin() + std::ptrdiff_t(firstThreshold(dim) + position));
  const std::size_t others = dim == Col ? m_rows : m_columns;
  // Closes the gap first, so that resize cuts off a spare last line: removing column 1 of 3 copies
  // column 2 over it, then drops column 2.
  for (std::size_t o = 0; o < others; ++o)
    for (std::size_t i = position; i + 1 < n; ++i) at(dim, i, o) = at(dim, i + 1, o);
  if (dim == Col) resize(n - 1, m_rows);
  else resize(m_columns, n - 1);
  // The first threshold is kept at 0, so removing position 0 from 0, 40, 80 leaves 0, 80.
  if (position == 0) m_thresholds[firstThreshold(dim)] = 0;
}

std::int8_t WaveMatrix::setThreshold(Dim dim, std::size_t position, std::int8_t value) {
  const std::size_t n = count(dim);
  if (position >= n) throw std::out_of_range("invalid vector subscript");
  if (position == 0) return 0;
  std::int8_t* t = m_thresholds.data() + firstThreshold(dim);
  // Computed as int, since 127 + 1 would not fit the stored type. With 0, 40, 80, asking for 0 at
  // position 1 stores 1; the caller gets back the stored value.
  int v = std::max<int>(value, t[position - 1] + 1);
  v = std::min<int>(v, position + 1 < n ? t[position + 1] : 127);
  t[position] = std::int8_t(v);
  return t[position];
}

// Only grows the axis; a smaller or equal count changes nothing. The work is done on a copy, so
// that a failed insertion leaves this matrix alone and the old cells stay readable for the
// remapping.
void WaveMatrix::setCount(Dim dim, std::size_t wanted, bool remap) {
  const std::size_t n = count(dim);
  if (wanted <= n) return;
  if (wanted > maxSize) throw std::length_error(tooMany(dim));
  WaveMatrix copy(*this);
  // Spreads all thresholds evenly, the existing ones too, cutting fractions off: going to 4 gives
  // a step of 31.75 and the thresholds 0, 31, 63, 95.
  const double step = 127.0 / double(wanted);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    copy.m_thresholds[copy.firstThreshold(dim) + i] = std::int8_t(sum);
    sum += step;
  }
  while (copy.count(dim) < wanted) {
    const std::int8_t t = std::int8_t(sum);
    const auto first = copy.m_thresholds.begin() + std::ptrdiff_t(copy.firstThreshold(dim));
    const auto pos = std::upper_bound(first, first + std::ptrdiff_t(copy.count(dim)), t);
    copy.insert(dim, std::size_t(pos - first), t);
    sum += step;
  }
  // Without remapping, added lines repeat the one before them: A, B grown to 4 becomes A, B, B, B.
  // With it, new lines are matched to the old thresholds: old 0, 64 against new 0, 31, 63, 95
  // gives A, A, A, B.
  if (remap) {
    const std::size_t others = dim == Col ? m_rows : m_columns;
    const std::int8_t* oldT = m_thresholds.data() + firstThreshold(dim);
    const std::int8_t* newT = copy.m_thresholds.data() + copy.firstThreshold(dim);
    for (std::size_t o = 0; o < others; ++o) {
      std::size_t k = 0;
      for (std::size_t j = 1; j < n; ++j)
        for (; k < wanted && newT[k] <= oldT[j]; ++k) copy.at(dim, k, o) = at(dim, j - 1, o);
      for (; k < wanted; ++k) copy.at(dim, k, o) = at(dim, n - 1, o);
    }
  }
  *this = copy;
}

void WaveMatrix::insertColumn(std::size_t position, std::int8_t threshold) { insert(Col, position, threshold); }
void WaveMatrix::insertRow(std::size_t position, std::int8_t threshold) { insert(Row, position, threshold); }
void WaveMatrix::removeColumn(std::size_t position) { remove(Col, position); }
void WaveMatrix::removeRow(std::size_t position) { remove(Row, position); }
std::int8_t WaveMatrix::setColumnThreshold(std::size_t position, std::int8_t value) {
  return setThreshold(Col, position, value);
}
std::int8_t WaveMatrix::setRowThreshold(std::size_t position, std::int8_t value) {
  return setThreshold(Row, position, value);
}
void WaveMatrix::setColumnCount(std::size_t count, bool remap) { setCount(Col, count, remap); }
void WaveMatrix::setRowCount(std::size_t count, bool remap) { setCount(Row, count, remap); }

bool WaveMatrix::operator==(const WaveMatrix& other) const {
  return KVPlug::SoundItem::operator==(other) && m_columns == other.m_columns && m_rows == other.m_rows &&
         m_cells == other.m_cells && xAxis == other.xAxis && yAxis == other.yAxis &&
         m_thresholds == other.m_thresholds;
}

void WaveMatrix::refreshCells() {
  for (Mapping& c : m_cells) c.sourceChanged();
}

std::size_t WaveMatrix::pick(const Axis& axis, std::span<const std::int8_t> thresholds,
                             const OMEngine::SourceChoice& choice) const noexcept {
  const std::size_t n = thresholds.size();
  const auto source = std::uint16_t(axis.source);
  // Round robin takes the count as starting from 1: with 3 lines, 1 picks index 0 and 5 picks 4 %
  // 3 = 1. The cast makes a count of 0 wrap to 255 instead of going negative.
  if (source == 0 || source == 20) {
    const std::uint8_t k = choice.count ? choice.count(axis.roundRobinSource, roundRobin) : roundRobin;
    return std::uint8_t(k - 1) % n;
  }
  // The curve output is stretched from -1..1 to 0..127. An output of 0 gives 63.5, rounded to 64,
  // which with thresholds 0, 31, 63, 95 picks index 2. Without a modulation callback the curve is
  // fed 0.
  const float v = choice.modulation ? choice.modulation(axis.source) : 0.0f;
  const float y = OMEngine::curveValue(axis.curve, v);
  const double u = KVLib::Math::mapRange<float>(y, -1.0f, 1.0f, 0.0, 1.0);
  // The index of the last threshold not above x rounded half away from zero. In 0..127, adding a
  // half and truncating rounds so too, except just below 0.5, where the sum itself rounds up.
  const double x = u * 127.0;
  const long o = x >= 0.5 && x <= 127.0 ? long(x + 0.5) : x >= 0.0 && x < 0.5 ? 0 : std::lround(x);
  std::size_t index = 0;
  for (std::size_t j = 0; j < n; ++j) index = thresholds[j] <= o ? j : index;
  return index;
}

Mapping& WaveMatrix::choose(const OMEngine::SourceChoice& choice) noexcept {
  // Advanced once for both axes, before either is asked. If both use this counter on a 2 by 2
  // grid, they step together and the choice moves along the diagonal.
  ++roundRobin;
  const std::size_t c = pick(xAxis, columnThresholds(), choice);
  const std::size_t r = pick(yAxis, rowThresholds(), choice);
  return m_cells[r * m_columns + c];
}

bool WaveMatrix::isModified() const {
  if (KVLib::ModCounted::isModified()) return true;
  const WaveMapper::Scope scope(*this);
  for (const Mapping& c : m_cells)
    if (c.isModified()) return true;
  return false;
}

void WaveMatrix::markSaved() {
  KVLib::ModCounted::markSaved();
  for (Mapping& c : m_cells) c.markSaved();
}

std::uint64_t WaveMatrix::memUsage() const {
  // The subtraction leaves only what this class adds to its base; thresholds count as one byte
  // each.
  return KVPlug::SoundItem::memUsage() + (sizeof(WaveMatrix) - sizeof(KVPlug::SoundItem)) +
         m_cells.size() * sizeof(Mapping) + m_thresholds.size();
}

} // namespace OM
