// The list of waves and wave matrices that bank, program and wave-matrix documents carry: each
// loaded by its path (the placeholder when that fails), its metadata overridden by what the
// document gives, and handed to the reader under its document id.
#pragma once

#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvplug/midi/note.h>
#include <kvplug/names/enumnames.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/typed/beat.h>
#include <kvplug/param/units.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace OM::Parser {

template <class E>
inline E readName(const std::string& text) {
  std::istringstream in(text);
  E value{};
  KVPlug::readEnum(in, value);
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return value;
}

// A value in the unit's text form, limited to its bounds.
template <class Traits, class T = float>
T unitValue(const std::string& text, T lo, T hi) {
  std::istringstream in(text);
  T v{};
  Traits::read(in, v);
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return std::clamp(v, lo, hi);
}

// A note length name ("1/16T").
inline KVPlug::BeatTraits::Length readBeat(const std::string& text) {
  std::istringstream in(text);
  const std::size_t i = KVPlug::readEnumName(in, KVPlug::BeatTraits::names);
  if (i >= KVPlug::BeatTraits::lengthCount) throw std::invalid_argument("Could not match input: " + text);
  return KVPlug::BeatTraits::Length(i);
}

// "om:value" of a column or row element, low eight bits as a signed threshold.
inline std::int8_t thresholdOf(const KVLib::XML::Attributes& attributes) {
  for (int i = 0; i < attributes.getLength(); ++i)
    if (attributes.getLocalName(i) == "value")
      return std::int8_t(std::uint8_t(KVLib::lexical_cast<std::uint32_t>(attributes.getValue(i)) & 0xFF));
  throw std::invalid_argument("Missing attribute: value");
}

inline KVPlug::Wave::SegmentBase::Mode loopMode(const std::string& text) {
  using Mode = KVPlug::Wave::SegmentBase::Mode;
  for (int i = 0; i <= 5; ++i)
    if (KVPlug::Wave::SegmentBase::modeName(Mode(i)) == text) return Mode(i);
  throw std::invalid_argument("Could not match input: " + text);
}

inline std::int8_t rootKeyOf(const std::string& text) {
  std::istringstream in(text);
  std::int8_t key = -1;
  KVPlug::RootKeyTraits::read(in, key);
  return key;
}

class WaveList {
public:
  // A wave entered under its id, with whether the document changed its metadata.
  using WaveEntry = std::function<void(const std::string& id, KVLib::Ref<Wave> wave, bool changed)>;
  using MatrixEntry = std::function<void(const std::string& id, KVLib::Ref<WaveMatrix> matrix)>;

  // root: the document's root element name ("om:bank"), for its wave-matrix references.
  WaveList(Base& reader, const std::string& root, WaveEntry onWave, MatrixEntry onMatrix)
      : m_reader(reader), m_onWave(std::move(onWave)), m_onMatrix(std::move(onMatrix)) {
    auto& h = reader.handler();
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

    h.onElementEnd("om:wave/om:bounds", [this] { m_wave.bounds = takeBounds(); });
    h.onElementEnd("om:wave/om:fade", [this] { m_wave.fade = takeBounds(); });
    h.onElementEnd("om:loop", [this] {
      if (!(m_reader.createdBy() == 30600 && m_loop.start == m_loop.end)) m_wave.loops.push_back(m_loop);
      m_loop = {};
    });
    h.onElementEnd("om:wave", [this] { endWave(); });
    h.onElementEnd("/" + root + "/om:wavematrix", [this] {
      m_onMatrix(m_wave.id, m_reader.reference<WaveMatrix>(m_wave.path, KVLib::Ref<WaveMatrix>(WaveMatrix::none())));
      m_wave = {};
    });
  }

  // The bounds scratch that every bounds and fade element fills, checked and reset by take.
  Midi::Bounds& bounds() noexcept { return m_bounds; }
  // std::invalid_argument "Illegal MIDI bounds: " when a low edge lies above its high edge.
  void checkBounds() const {
    Midi::Bounds normal = m_bounds;
    normal.normalize();
    if (!(normal == m_bounds)) {
      std::ostringstream text;
      text << m_bounds;
      throw std::invalid_argument("Illegal MIDI bounds: " + text.str());
    }
  }
  Midi::Bounds takeBounds() {
    checkBounds();
    return std::exchange(m_bounds, Midi::Bounds{{0, 0}, {127, 127}});
  }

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

  void endWave() {
    WaveScratch w = std::move(m_wave);
    m_wave = {};
    KVLib::Ref<Wave> wave = m_reader.reference<Wave>(w.path, KVLib::Ref<Wave>(Wave::none()));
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
        // Documents give no repeat count: each loop keeps the one the wave's loop in its place has.
        for (std::size_t i = 0; i < w.loops.size() && i < info.loops.size(); ++i) w.loops[i].repeats = info.loops[i].repeats;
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
    m_onWave(w.id, std::move(wave), changed);
  }

  Base& m_reader;
  WaveEntry m_onWave;
  MatrixEntry m_onMatrix;
  WaveScratch m_wave;
  KVPlug::Wave::Segment m_loop;
  Midi::Bounds m_bounds{{0, 0}, {127, 127}};
};

// The mapping attributes that program regions and wave-matrix cells share, on a scratch mapping
// of type M (a region or a mapping); the element name E ("om:region", "om:cell") selects those
// that only the mapping element itself carries. The waves and matrices the document listed are
// found here by their document ids.
template <class M>
class MappingReader {
public:
  MappingReader(Base& reader, const std::string& element) : m_reader(reader) {
    auto& h = reader.handler();
    const std::string e = "*/" + element + "/@om:";
    h.onAttribute("*/@om:reverse", [this](const std::string& t) { m_reverse = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/@om:range", [this](const std::string& t) { m_scratch.setRange(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute("*/@om:loop", [this](const std::string& t) { m_scratch.setLoop(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute(e + "release", [this](const std::string& t) { m_scratch.setRelease(KVLib::lexical_cast<std::size_t>(t)); });
    h.onAttribute("*/@om:wave", [this](const std::string& t) { m_source = waveSource(t); });
    h.onAttribute("*/@om:matrix", [this](const std::string& t) { m_source = matrixSource(t); });
    h.onAttribute(e + "root", [this](const std::string& t) { root(t); });
    h.onAttribute(e + "fine", [this](const std::string& t) { fine(t); });
    h.onAttribute(e + "shift", [this](const std::string& t) {
      m_scratch.shift[0] = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -127, 127));
    });
    h.onAttribute(e + "tune", [this](const std::string& t) {
      m_scratch.tune[0] = std::int8_t(std::clamp(KVLib::lexical_cast<int>(t), -50, 50));
    });
    h.onAttribute("*/@om:attenuation", [this](const std::string& t) { m_scratch.level[0] = unitValue<KVPlug::db_type>(t, 0.f, 64.f); });
    h.onAttribute(e + "pan", [this](const std::string& t) { m_scratch.pan[0] = unitValue<KVPlug::level_type>(t, -1.f, 1.f); });
    h.onAttribute(e + "mode", [this](const std::string& t) {
      m_mode = t == "Slice" ? Mapping::Mode(1) : readName<Mapping::Mode>(t);
    });
  }

  M& scratch() noexcept { return m_scratch; }
  void root(const std::string& text) {
    const std::int8_t key = rootKeyOf(text);
    if (key >= 0) m_scratch.setRootKey(std::uint8_t(key));
  }
  void fine(const std::string& text) { m_scratch.setFine(std::int8_t(std::clamp(KVLib::lexical_cast<int>(text), -50, 50))); }

  // The pending source, mode and reverse flag into the scratch, checked against the document's
  // version; then the scratch is handed over and a default one takes its place.
  M take() {
    m_scratch.setSource(m_source ? *m_source : Mapping::Source(KVLib::Ref<Wave>(Wave::none())));
    m_scratch.setMode(m_mode);
    m_scratch.setReverse(m_reverse);
    m_source.reset();
    m_mode = Mapping::Mode::Auto;
    m_reverse = false;
    m_scratch.validate(m_reader.createdBy());
    return std::exchange(m_scratch, M());
  }

  std::map<std::string, KVLib::Ref<Wave>> waves;
  std::map<std::string, KVLib::Ref<WaveMatrix>> matrices;

private:
  Mapping::Source waveSource(const std::string& text) {
    if (auto found = waves.find(text); found != waves.end()) return found->second;
    std::string url = text;
    constexpr std::string_view prefix = "builtin://#";
    if (url.starts_with(prefix) && url.find(' ', prefix.size()) != std::string::npos)
      url = std::string(prefix) + KVLib::URL::escape(url.substr(prefix.size()));
    return Wave::builtin(KVLib::URL(url));
  }

  Mapping::Source matrixSource(const std::string& text) {
    if (auto found = matrices.find(text); found != matrices.end()) return found->second;
    throw std::runtime_error("No such wave matrix: " + text);
  }

  Base& m_reader;
  M m_scratch;
  std::optional<Mapping::Source> m_source;
  Mapping::Mode m_mode = Mapping::Mode::Auto;
  bool m_reverse = false;
};

} // namespace OM::Parser
