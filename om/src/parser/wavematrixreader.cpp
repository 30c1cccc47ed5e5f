// The wave-matrix document: its waves and matrices by document id, two axes, column and row
// thresholds, and one mapping per cell.
#include "wavelist.h"

#include <om/loader.h>
#include <om/parser/base.h>
#include <om/wave.h>
#include <om/wavematrix.h>

#include <kvplug/midi/note.h>
#include <kvplug/names/enumnames.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/units.h>
#include <omengine/modulation.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

namespace OM::Parser {

namespace {

// A value in the unit's text form, limited to its bounds.
template <class Traits>
float unitValue(const std::string& text, float lo, float hi) {
  // A failed read has to throw, as v would otherwise pass on as a number nobody wrote. With the
  // attenuation bounds 0 and 64, a value of 70 becomes 64.
  std::istringstream in(text);
  float v = 0;
  Traits::read(in, v);
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return std::clamp(v, lo, hi);
}

// A cell or an axis is gathered in members and stored when its element ends, and the members are
// reset for the next. Columns have to come before rows, because a row start works out its place in
// the grid from the column count at that moment. Ids of waves and matrices must be known before
// the cells that use them.
class MatrixReader : public Base {
public:
  explicit MatrixReader(KVPlug::SoundItem&& item) : Base(Bank::Item::WaveMatrix), m_matrix(std::move(item)) {
    auto& h = handler();
    h.onAttribute("/om:wavematrix/@om:name", [this](const std::string& t) { m_matrix.setName(std::string(t)); });

    // Cells.
    h.onAttribute("*/@om:reverse", [this](const std::string& t) { m_reverse = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/@om:range", [this](const std::string& t) { m_cell.setRange(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute("*/@om:loop", [this](const std::string& t) { m_cell.setLoop(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute("*/om:cell/@om:release", [this](const std::string& t) { m_cell.setRelease(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute("*/@om:wave", [this](const std::string& t) { m_source = waveSource(t); });
    h.onAttribute("*/@om:matrix", [this](const std::string& t) { m_source = matrixSource(t); });
    // A negative key leaves the root as it is; cast to unsigned, -1 would become 255.
    h.onAttribute("*/om:cell/@om:root", [this](const std::string& t) {
      const std::int8_t root = rootKeyOf(t);
      if (root >= 0) m_cell.setRootKey(std::uint8_t(root));
    });
    h.onAttribute("*/om:cell/@om:fine", [this](const std::string& t) { m_cell.setFine(std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -50, 50))); });
    h.onAttribute("*/om:cell/@om:shift", [this](const std::string& t) {
      m_cell.shift[0] = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -127, 127));
    });
    h.onAttribute("*/om:cell/@om:tune", [this](const std::string& t) {
      m_cell.tune[0] = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -50, 50));
    });
    h.onAttribute("*/@om:attenuation", [this](const std::string& t) {
      m_cell.level[0] = unitValue<KVPlug::db_type>(t, 0.f, 64.f);
    });
    h.onAttribute("*/om:cell/@om:pan", [this](const std::string& t) {
      m_cell.pan[0] = unitValue<KVPlug::level_type>(t, -1.f, 1.f);
    });
    h.onAttribute("*/om:cell/@om:mode", [this](const std::string& t) {
      m_mode = t == "Slice" ? Mapping::Mode(1) : readName<Mapping::Mode>(t);
    });

    // Axes.
    h.onAttribute("*/@om:source", [this](const std::string& t) { m_axis.source = OMEngine::Modulation::readSource(t); });
    h.onAttribute("*/@om:round-robin-source", [this](const std::string& t) { m_axis.roundRobinSource = readName<OMEngine::RRSource>(t); });
    // A shorthand for two fixed shapes. A curve element inside the axis ends later, so its shape
    // replaces this one.
    h.onAttribute("*/@om:invert", [this](const std::string& t) {
      using Shape = KVPlug::Modulation::Curve::Shape;
      m_axis.curve = KVLib::makeRef<OMEngine::ModCurve>(KVLib::lexical_cast<bool>(t) ? Shape(7) : Shape(0));
    });
    h.onAttribute("*/om:curve/@om:shape", [this](const std::string& t) {
      m_curve = KVLib::makeRef<OMEngine::ModCurve>(readName<KVPlug::Modulation::Curve::Shape>(t));
    });

    h.onElementStart("/om:wavematrix", [this](const KVLib::XML::Attributes&) {
      m_cursor = 0;
      // No row limit until the first row starts; cells met before that are bounded by the grid
      // alone.
      m_rowEnd = std::size_t(-1);
      m_rows = 0;
    });
    h.onElementStart("om:column", [this](const KVLib::XML::Attributes& a) {
      const std::int8_t t = thresholdOf(a);
      const auto columns = m_matrix.columnThresholds();
      // Goes behind equal thresholds: a second 40 in 0, 40, 80 lands at position 2.
      const auto at = std::upper_bound(columns.begin(), columns.end(), t);
      m_matrix.insertColumn(std::size_t(at - columns.begin()), t);
    });
    h.onElementStart("om:row", [this](const KVLib::XML::Attributes& a) {
      // The matrix is made with one row, which the first row element describes, so nothing is
      // inserted for it and its threshold is not read.
      if (m_rows != 0) {
        const std::int8_t t = thresholdOf(a);
        const auto rows = m_matrix.rowThresholds();
        const auto at = std::upper_bound(rows.begin(), rows.end(), t);
        m_matrix.insertRow(std::size_t(at - rows.begin()), t);
      }
      // Each row starts at its own place, even if the row before had too few cells: with 3
      // columns, the third row runs from index 6 to 8 and m_rowEnd is 9.
      m_cursor = std::size_t(m_rows) * m_matrix.columns();
      m_rowEnd = m_cursor + m_matrix.columns();
      ++m_rows;
    });

    h.onElementEnd("om:curve", [this] {
      if (m_curve) m_axis.curve = std::move(m_curve);
    });
    h.onElementEnd("om:xaxis", [this] { m_matrix.xAxis = takeAxis(); });
    h.onElementEnd("om:yaxis", [this] { m_matrix.yAxis = takeAxis(); });
    h.onElementEnd("om:cell", [this] { commitCell(); });
    // Done once on the finished grid, after the last cell is in.
    h.onElementEnd("/om:wavematrix", [this] { m_matrix.refreshCells(); });
  }

  WaveMatrix& matrix() noexcept { return m_matrix; }

private:
  Mapping::Source waveSource(const std::string& text) {
    // An id from this document wins; other text is taken as the URL of a built-in wave. Only a
    // name with a space is escaped, so that one already escaped is not escaped twice, and the
    // prefix is left out of it to keep its # intact.
    if (auto found = m_waves.find(text); found != m_waves.end()) return found->second;
    std::string url = text;
    constexpr std::string_view prefix = "builtin://#";
    if (url.starts_with(prefix) && url.find(' ', prefix.size()) != std::string::npos)
      url = std::string(prefix) + KVLib::URL::escape(url.substr(prefix.size()));
    return Wave::builtin(KVLib::URL(url));
  }

  Mapping::Source matrixSource(const std::string& text) {
    // Unlike waves, matrices have no fallback: an unlisted id ends in an exception.
    if (auto found = m_matrices.find(text); found != m_matrices.end()) return found->second;
    throw std::runtime_error("No such wave matrix: " + text);
  }

  WaveMatrix::Axis takeAxis() {
    // The reset keeps the second axis from inheriting what it does not state.
    WaveMatrix::Axis axis = m_axis;
    m_axis = WaveMatrix::Axis();
    return axis;
  }

  void commitCell() {
    // A cell without a wave or matrix still gets a source, Wave::none(). Validation comes after
    // source, mode and direction are set, so that it sees the whole cell.
    m_cell.setSource(m_source ? *m_source : Mapping::Source(KVLib::Ref<Wave>(Wave::none())));
    m_cell.setMode(m_mode);
    m_cell.setReverse(m_reverse);
    m_source.reset();
    m_mode = Mapping::Mode::Auto;
    m_reverse = false;
    m_cell.validate(createdBy());
    // Cells beyond their row, or beyond the grid, are ignored: the cursor never leaves either.
    auto cells = m_matrix.cells();
    if (m_cursor < std::min(cells.size(), m_rowEnd)) cells[m_cursor++] = m_cell;
    m_cell = Mapping();
  }

  WaveMatrix m_matrix;
  WaveList m_list{*this, "om:wavematrix",
                  [this](const std::string& id, KVLib::Ref<Wave> wave, bool changed) {
                    // Has to run before the line below, which moves the wave away.
                    if (changed) m_matrix.waveRecord().record(*wave, wave->info());
                    m_waves[id] = std::move(wave);
                  },
                  [this](const std::string& id, KVLib::Ref<WaveMatrix> m) { m_matrices[id] = std::move(m); }};
  std::map<std::string, KVLib::Ref<Wave>> m_waves;
  std::map<std::string, KVLib::Ref<WaveMatrix>> m_matrices;
  Mapping m_cell;
  std::optional<Mapping::Source> m_source;
  Mapping::Mode m_mode = Mapping::Mode::Auto;
  bool m_reverse = false;
  WaveMatrix::Axis m_axis;
  KVLib::Ref<OMEngine::ModCurve> m_curve;
  std::size_t m_cursor = 0;
  std::size_t m_rowEnd = std::size_t(-1);
  std::uint8_t m_rows = 0;
};

} // namespace

KVLib::Ref<WaveMatrix> readWaveMatrix(Loader& loader, KVPlug::SoundItem&& item) {
  const KVLib::URL url = item.url();
  MatrixReader reader(std::move(item));
  reader.parse(loader, KVLib::XML::Input(url));
  // The move constructor makes the new matrix the owner of the cells, in place of the one inside
  // the reader.
  return KVLib::makeRef<WaveMatrix>(std::move(reader.matrix()));
}

} // namespace OM::Parser
