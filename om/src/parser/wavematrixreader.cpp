// The wave-matrix document: its waves and matrices by document id, two axes, column and row
// thresholds, and one mapping per cell.
#include <om/loader.h>
#include <om/parser/base.h>
#include <om/wave.h>
#include <om/wavematrix.h>

#include <kvplug/midi/note.h>
#include <kvplug/names/enumnames.h>
#include <kvplug/param/miditext.h>
#include <omengine/modulation.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

namespace OM::Parser {

namespace {

template <class E>
E readName(const std::string& text) {
  std::istringstream in(text);
  E value{};
  KVPlug::readEnum(in, value);
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return value;
}

// "om:value" of a column or row element, low eight bits as a signed threshold.
std::int8_t thresholdOf(const KVLib::XML::Attributes& attributes) {
  for (int i = 0; i < attributes.getLength(); ++i)
    if (attributes.getLocalName(i) == "value")
      return std::int8_t(std::uint8_t(KVLib::lexical_cast<std::uint32_t>(attributes.getValue(i)) & 0xFF));
  throw std::invalid_argument("Missing attribute: value");
}

KVPlug::Wave::SegmentBase::Mode loopMode(const std::string& text) {
  using Mode = KVPlug::Wave::SegmentBase::Mode;
  for (int i = 0; i <= 5; ++i)
    if (KVPlug::Wave::SegmentBase::modeName(Mode(i)) == text) return Mode(i);
  throw std::invalid_argument("Could not match input: " + text);
}

std::int8_t rootKeyOf(const std::string& text) {
  std::istringstream in(text);
  std::int8_t key = -1;
  KVPlug::RootKeyTraits::read(in, key);
  return key;
}

class MatrixReader : public Base {
public:
  explicit MatrixReader(KVPlug::SoundItem&& item) : Base(Bank::Item::WaveMatrix), m_matrix(std::move(item)) {
    auto& h = handler();
    h.onAttribute("/om:wavematrix/@om:name", [this](const std::string& t) { m_matrix.setName(std::string(t)); });

    // Waves and wave matrices named in the document.
    h.onAttribute("*/om:wave/@om:id|*/om:wavematrix/@om:id", [this](const std::string& t) { m_wave.id = t; });
    h.onAttribute("*/om:wave/@om:path|*/om:wavematrix/@om:path", [this](const std::string& t) { m_wave.path = t; });
    h.onAttribute("*/om:wave/@om:start", [this](const std::string& t) { m_wave.start = KVLib::lexical_cast<std::uint32_t>(t); });
    h.onAttribute("*/om:wave/@om:end", [this](const std::string& t) { m_wave.end = KVLib::lexical_cast<std::uint32_t>(t); });
    h.onAttribute("*/om:wave/@om:tempo", [this](const std::string& t) { m_wave.tempo = std::clamp(KVLib::lexical_cast<float>(t), 0.f, 300.f); });
    h.onAttribute("*/om:wave/@om:root", [this](const std::string& t) { m_wave.root = rootKeyOf(t); });
    h.onAttribute("*/om:wave/@om:fine", [this](const std::string& t) { m_wave.fine = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -50, 50)); });
    h.onAttribute("*/om:loop/@om:start", [this](const std::string& t) { m_loop.start = KVLib::lexical_cast<std::uint32_t>(t); });
    h.onAttribute("*/om:loop/@om:end", [this](const std::string& t) { m_loop.end = KVLib::lexical_cast<std::uint32_t>(t); });
    h.onAttribute("*/om:loop/@om:xfade", [this](const std::string& t) { m_loop.xfade = KVLib::lexical_cast<std::uint32_t>(t); });
    h.onAttribute("*/om:loop/@om:name", [this](const std::string& t) { m_loop.name = t; });
    h.onAttribute("*/om:loop/@om:mode", [this](const std::string& t) { m_loop.mode = loopMode(t); });
    h.onAttribute("*/@om:low-key|*/@om:lowkey", [this](const std::string& t) { m_bounds.low.key = key(t); });
    h.onAttribute("*/@om:high-key|*/@om:highkey", [this](const std::string& t) { m_bounds.high.key = key(t); });
    h.onAttribute("*/@om:low-vel|*/@om:lowvel", [this](const std::string& t) { m_bounds.low.velocity = velocity(t); });
    h.onAttribute("*/@om:high-vel|*/@om:highvel", [this](const std::string& t) { m_bounds.high.velocity = velocity(t); });

    // Cells.
    h.onAttribute("*/@om:reverse", [this](const std::string& t) { m_reverse = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/@om:range", [this](const std::string& t) { m_cell.setRange(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute("*/@om:loop", [this](const std::string& t) { m_cell.setLoop(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute("*/om:cell/@om:release", [this](const std::string& t) { m_cell.setRelease(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute("*/@om:wave", [this](const std::string& t) { m_source = waveSource(t); });
    h.onAttribute("*/@om:matrix", [this](const std::string& t) { m_source = matrixSource(t); });
    h.onAttribute("*/om:cell/@om:root", [this](const std::string& t) {
      const std::int8_t root = rootKeyOf(t);
      if (root >= 0) m_cell.setRootKey(std::uint8_t(root));
    });
    h.onAttribute("*/om:cell/@om:fine", [this](const std::string& t) { m_cell.setFine(std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -50, 50))); });
    h.onAttribute("*/om:cell/@om:mode", [this](const std::string& t) {
      m_mode = t == "Slice" ? Mapping::Mode(1) : readName<Mapping::Mode>(t);
    });

    // Axes.
    h.onAttribute("*/@om:source", [this](const std::string& t) { m_axis.source = OMEngine::Modulation::readSource(t); });
    h.onAttribute("*/@om:round-robin-source", [this](const std::string& t) { m_axis.roundRobinSource = readName<OMEngine::RRSource>(t); });
    h.onAttribute("*/@om:invert", [this](const std::string& t) {
      using Shape = KVPlug::Modulation::Curve::Shape;
      m_curve = KVLib::makeRef<OMEngine::ModCurve>(KVLib::lexical_cast<bool>(t) ? Shape(7) : Shape(0));
    });
    h.onAttribute("*/om:curve/@om:shape", [this](const std::string& t) {
      m_curve = KVLib::makeRef<OMEngine::ModCurve>(readName<KVPlug::Modulation::Curve::Shape>(t));
    });

    h.onElementStart("/om:wavematrix", [this](const KVLib::XML::Attributes&) {
      m_cursor = 0;
      m_rows = 0;
    });
    h.onElementStart("om:column", [this](const KVLib::XML::Attributes& a) {
      const std::int8_t t = thresholdOf(a);
      const auto columns = m_matrix.columnThresholds();
      const auto at = std::upper_bound(columns.begin(), columns.end(), t);
      m_matrix.insertColumn(std::size_t(at - columns.begin()), t);
    });
    h.onElementStart("om:row", [this](const KVLib::XML::Attributes& a) {
      if (m_rows != 0) {
        const std::int8_t t = thresholdOf(a);
        const auto rows = m_matrix.rowThresholds();
        const auto at = std::upper_bound(rows.begin(), rows.end(), t);
        m_matrix.insertRow(std::size_t(at - rows.begin()), t);
      }
      m_cursor = std::size_t(m_rows) * m_matrix.columns();
      ++m_rows;
    });

    h.onElementEnd("om:wave/om:bounds", [this] { m_wave.bounds = takeBounds(); });
    h.onElementEnd("om:wave/om:fade", [this] { m_wave.fade = takeBounds(); });
    h.onElementEnd("om:loop", [this] {
      if (!(createdBy() == 30600 && m_loop.start == m_loop.end)) m_wave.loops.push_back(m_loop);
      m_loop = {};
    });
    h.onElementEnd("om:wave", [this] { endWave(); });
    h.onElementEnd("/om:wavematrix/om:wavematrix", [this] {
      m_matrices[m_wave.id] = reference<WaveMatrix>(m_wave.path, KVLib::Ref<WaveMatrix>(WaveMatrix::none()));
      m_wave = {};
    });
    h.onElementEnd("om:curve", [this] {
      if (m_curve) m_axis.curve = std::move(m_curve);
    });
    h.onElementEnd("om:xaxis", [this] { m_matrix.xAxis = takeAxis(); });
    h.onElementEnd("om:yaxis", [this] { m_matrix.yAxis = takeAxis(); });
    h.onElementEnd("om:cell", [this] { commitCell(); });
    h.onElementEnd("/om:wavematrix", [this] { m_matrix.refreshCells(); });
  }

  WaveMatrix& matrix() noexcept { return m_matrix; }

private:
  struct WaveScratch {
    std::string id, path;
    std::optional<std::uint32_t> start, end;
    std::optional<std::int8_t> root, fine;
    std::optional<float> tempo;
    std::optional<Midi::Bounds> bounds, fade;
    std::vector<KVPlug::Wave::Segment> loops;
  };

  static std::int8_t key(const std::string& text) {
    std::istringstream in(text);
    std::int8_t k = 0;
    KVPlug::MidiKeyTraits::read(in, k);
    return std::int8_t(std::clamp<int>(k, 0, 127));
  }
  static std::int8_t velocity(const std::string& text) {
    return std::int8_t(std::clamp(KVLib::lexical_cast<int>(text), 0, 127));
  }

  Midi::Bounds takeBounds() {
    Midi::Bounds normal = m_bounds;
    normal.normalize();
    if (!(normal == m_bounds)) {
      std::ostringstream text;
      text << m_bounds;
      throw std::invalid_argument("Illegal MIDI bounds: " + text.str());
    }
    const Midi::Bounds b = m_bounds;
    m_bounds = Midi::Bounds{{0, 0}, {127, 127}};
    return b;
  }

  void endWave() {
    WaveScratch w = std::move(m_wave);
    m_wave = {};
    KVLib::Ref<Wave> wave = reference<Wave>(w.path, KVLib::Ref<Wave>(Wave::none()));
    bool changed = false;
    if (wave.get() != Wave::none() && !wave->isBuiltin()) {
      KVPlug::Wave::DataInfo info = wave->info();
      const std::uint32_t frames = info.frames;
      info.start = std::min(frames, w.start.value_or(info.start));
      info.end = std::clamp(w.end.value_or(info.end), info.start, frames);
      if (w.root) info.rootKey = *w.root < 0 ? KVPlug::Wave::Info::NoRoot : std::uint8_t(*w.root);
      if (w.fine) info.fineTune = *w.fine;
      if (w.tempo) info.tempo = *w.tempo;
      if (!w.loops.empty()) {
        info.loops = std::move(w.loops);
        for (auto& loop : info.loops) {
          loop.start = std::clamp(loop.start, info.start, info.end);
          loop.end = std::clamp(loop.end, loop.start, info.end);
        }
      }
      if (w.bounds) info.bounds = w.bounds;
      if (w.fade) info.fade = w.fade;
      if (!(info == wave->info())) {
        wave->info() = std::move(info);
        changed = true;
      }
    }
    if (changed) m_matrix.waveRecord().record(*wave, wave->info());
    m_waves[w.id] = std::move(wave);
  }

  Mapping::Source waveSource(const std::string& text) {
    if (auto found = m_waves.find(text); found != m_waves.end()) return found->second;
    std::string url = text;
    constexpr std::string_view prefix = "builtin://#";
    if (url.starts_with(prefix) && url.find(' ', prefix.size()) != std::string::npos)
      url = std::string(prefix) + KVLib::URL::escape(url.substr(prefix.size()));
    return Wave::builtin(KVLib::URL(url));
  }

  Mapping::Source matrixSource(const std::string& text) {
    if (auto found = m_matrices.find(text); found != m_matrices.end()) return found->second;
    throw std::runtime_error("No such wave matrix: " + text);
  }

  WaveMatrix::Axis takeAxis() {
    WaveMatrix::Axis axis = m_axis;
    m_axis = WaveMatrix::Axis();
    return axis;
  }

  void commitCell() {
    m_cell.setSource(m_source ? *m_source : Mapping::Source(KVLib::Ref<Wave>(Wave::none())));
    m_cell.setMode(m_mode);
    m_cell.setReverse(m_reverse);
    m_source.reset();
    m_mode = Mapping::Mode::Auto;
    m_reverse = false;
    m_cell.validate(createdBy());
    // Cells beyond the grid are ignored: the cursor never leaves the matrix.
    auto cells = m_matrix.cells();
    if (m_cursor < cells.size()) cells[m_cursor++] = m_cell;
    m_cell = Mapping();
  }

  WaveMatrix m_matrix;
  WaveScratch m_wave;
  KVPlug::Wave::Segment m_loop;
  Midi::Bounds m_bounds{{0, 0}, {127, 127}};
  std::map<std::string, KVLib::Ref<Wave>> m_waves;
  std::map<std::string, KVLib::Ref<WaveMatrix>> m_matrices;
  Mapping m_cell;
  std::optional<Mapping::Source> m_source;
  Mapping::Mode m_mode = Mapping::Mode::Auto;
  bool m_reverse = false;
  WaveMatrix::Axis m_axis;
  KVLib::Ref<OMEngine::ModCurve> m_curve;
  std::size_t m_cursor = 0;
  std::uint8_t m_rows = 0;
};

} // namespace

KVLib::Ref<WaveMatrix> readWaveMatrix(Loader& loader, KVPlug::SoundItem&& item) {
  const KVLib::URL url = item.url();
  MatrixReader reader(std::move(item));
  reader.parse(loader, KVLib::XML::Input(url));
  return KVLib::makeRef<WaveMatrix>(std::move(reader.matrix()));
}

} // namespace OM::Parser
