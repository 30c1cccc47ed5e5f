// The wave-matrix document: its waves and matrices by document id, two axes, column and row
// thresholds, and one mapping per cell.
#include "curves.h"
#include "wavelist.h"

#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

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

// The members share one handler: m_list loads waves and matrices and files them in m_cells by
// document id, m_cells gathers a cell's attributes, and the handlers here move finished parts into
// m_matrix. Listed items must precede the cells that name them, because ids are looked up as the
// attribute is read.
class MatrixReader : public Base {
public:
  explicit MatrixReader(KVPlug::SoundItem&& item) : Base(Bank::Item::WaveMatrix), m_matrix(std::move(item)) {
    auto& h = handler();
    h.onAttribute("/om:wavematrix/@om:name", [this](const std::string& t) { m_matrix.setName(std::string(t)); });

    // Axes.
    h.onAttribute("*/@om:source", [this](const std::string& t) { m_axis.source = OMEngine::Modulation::readSource(t); });
    h.onAttribute("*/@om:round-robin-source", [this](const std::string& t) { m_axis.roundRobinSource = readName<OMEngine::RRSource>(t); });
    h.onAttribute("*/@om:invert", [this](const std::string& t) {
      using Shape = KVPlug::Modulation::Curve::Shape;
      // A shorthand for a full curve element: either one ends up in m_axis.curve, and whichever is
      // handled last wins.
      m_axis.curve = OMEngine::ModCurve::builtin(int(KVLib::lexical_cast<bool>(t) ? Shape::Inverse : Shape::Linear));
    });
    m_curveEntry.init(h, {"*/om:curve"});

    h.onElementStart("/om:wavematrix", [this](const KVLib::XML::Attributes&) {
      m_cursor = 0;
      // Until a row starts there is no row limit, so cells are bounded by the grid's size alone.
      m_rowEnd = std::size_t(-1);
      m_rows = 0;
    });
    h.onElementStart("om:column", [this](const KVLib::XML::Attributes& a) {
      const std::int8_t t = thresholdOf(a);
      const auto columns = m_matrix.columnThresholds();
      // Keeps thresholds ascending, with an equal one placed after those present: 32 goes to index
      // 1 of 0, 64.
      const auto at = std::upper_bound(columns.begin(), columns.end(), t);
      m_matrix.insertColumn(std::size_t(at - columns.begin()), t);
    });
    h.onElementStart("om:row", [this](const KVLib::XML::Attributes& a) {
      // The first row element inserts nothing and its threshold is not read; only later ones add a
      // row.
      if (m_rows != 0) {
        const std::int8_t t = thresholdOf(a);
        const auto rows = m_matrix.rowThresholds();
        const auto at = std::upper_bound(rows.begin(), rows.end(), t);
        m_matrix.insertRow(std::size_t(at - rows.begin()), t);
      }
      // With three columns, the second row covers cells 3 up to, but not including, 6. A short row
      // therefore doesn't shift the cells of the next one.
      m_cursor = std::size_t(m_rows) * m_matrix.columns();
      m_rowEnd = m_cursor + m_matrix.columns();
      ++m_rows;
    });

    h.onElementEnd("om:curve", [this] { m_axis.curve = m_curveEntry.take(false); });
    h.onElementEnd("om:xaxis", [this] { m_matrix.xAxis = takeAxis(); });
    h.onElementEnd("om:yaxis", [this] { m_matrix.yAxis = takeAxis(); });
    h.onElementEnd("om:cell", [this] { commitCell(); });
    h.onElementEnd("/om:wavematrix", [this] { m_matrix.refreshCells(); });
  }

  WaveMatrix& matrix() noexcept { return m_matrix; }

private:
  WaveMatrix::Axis takeAxis() {
    WaveMatrix::Axis axis = m_axis;
    // Reset so that the y axis inherits nothing from the x axis.
    m_axis = WaveMatrix::Axis();
    return axis;
  }

  void commitCell() {
    // Taken even when the cell is then ignored, since take also clears the scratch for the next
    // cell.
    const Mapping cell = m_cells.take();
    // Cells beyond their row, or beyond the grid, are ignored: the cursor never leaves either.
    auto cells = m_matrix.cells();
    if (m_cursor < std::min(cells.size(), m_rowEnd)) cells[m_cursor++] = cell;
  }

  WaveMatrix m_matrix;
  // These callbacks use m_cells, which is constructed after m_list, so they may run only during
  // parsing. A wave is recorded before it is moved into the map.
  WaveList m_list{*this, "om:wavematrix",
                  [this](const std::string& id, KVLib::Ref<Wave> wave, bool changed) {
                    if (changed) m_matrix.waveRecord().record(*wave, wave->info());
                    m_cells.waves[id] = std::move(wave);
                  },
                  [this](const std::string& id, KVLib::Ref<WaveMatrix> m) { m_cells.matrices[id] = std::move(m); }};
  MappingReader<Mapping> m_cells{*this, "om:cell"};
  WaveMatrix::Axis m_axis;
  CurveEntry<OMEngine::ModCurve> m_curveEntry;
  std::size_t m_cursor = 0;
  std::size_t m_rowEnd = std::size_t(-1);
  std::uint8_t m_rows = 0;
};

} // namespace

KVLib::Ref<WaveMatrix> readWaveMatrix(Loader& loader, KVPlug::SoundItem&& item) {
  // Copied first, because the item is moved into the reader on the next line.
  const KVLib::URL url = item.url();
  MatrixReader reader(std::move(item));
  reader.parse(loader, KVLib::XML::Input(url));
  return KVLib::makeRef<WaveMatrix>(std::move(reader.matrix()));
}

} // namespace OM::Parser
