// A layer (a program's group) as the engine plays it: its modes, choke settings, tuning and
// output, with the operations the model answers (regions, sound, matrix, switcher); and the
// round-robin counters a source mapping steps by.
#pragma once

#include <omengine/quality.h>

#include <kvplug/midi/note.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace OMEngine {

class KeySwitch;
class SoundParameters;
class SourceMapping;

// Turns one incoming note into the notes a layer plays (a chord). The engine hands in a list
// with room reserved, so appending allocates nothing while it renders.
struct NoteTransform {
  virtual ~NoteTransform() = default;
  virtual void transform(Midi::Note note, std::vector<Midi::Note>& out) const = 0;
};
namespace Modulation {
class Entry;
}

class Layer {
public:
  enum class PlayMode : std::int32_t { Normal = 0, Toggle, Oneshot, Trigger, Release };
  enum class PolyMode : std::int32_t { Poly = 0, Mono, Legato };
  enum class NotePrio : std::uint8_t { Last = 0, Lowest, Highest };

  // std::out_of_range for a value outside the list.
  static std::string_view playModeName(PlayMode mode);
  static std::string_view polyModeName(PolyMode mode);
  static std::string_view notePrioName(NotePrio prio);

  Layer() = default;
  // The trigger counter starts afresh and is never compared.
  Layer(const Layer& o) { assign(o); }
  Layer& operator=(const Layer& o) {
    if (this != &o) assign(o);
    return *this;
  }
  virtual ~Layer() = default;

  friend bool operator==(const Layer& a, const Layer& b) {
    return a.volume == b.volume && a.pan == b.pan && a.coarse == b.coarse && a.fine == b.fine && a.scale == b.scale &&
           a.playMode == b.playMode && a.polyMode == b.polyMode && a.notePrio == b.notePrio &&
           a.chokeGroup == b.chokeGroup && a.chokeFadeout == b.chokeFadeout && a.output == b.output &&
           a.quality == b.quality && a.chokeSelf == b.chokeSelf;
  }

  virtual KeySwitch* switcher() { return nullptr; }
  virtual SourceMapping* findRegionIf(const std::function<bool(SourceMapping&)>& f) = 0;
  // From the cursor on, the next region holding the note, with the cursor past it; null at the
  // end.
  virtual SourceMapping* findRegion(Midi::Note note, std::size_t& cursor) = 0;
  // Regions from the first that holds the note up to the given one; 0 when none holds it.
  virtual std::size_t regionPosition(const SourceMapping& region, Midi::Note note) const = 0;
  // The sound's 16 matrix entries.
  virtual const Modulation::Entry* modulation() const = 0;
  virtual const SoundParameters* soundParameters() const = 0;
  // A pointer-sized word of the layer whose bytes alone decide what soundParameters() returns,
  // for a reader at every slice: while they stand, so does the answer. Null: ask each time.
  virtual const void* soundWord() const { return nullptr; }
  // The union of its regions' bounds; the full range without regions.
  virtual void boundsInto(Midi::Bounds& out) const = 0;
  virtual bool isMuted() const = 0;
  virtual Midi::Bounds bounds() const {
    Midi::Bounds b;
    boundsInto(b);
    return b;
  }
  virtual const NoteTransform* noteTransform() const { return nullptr; }

  float volume = 1.0f;
  float pan = 0.0f;
  std::int8_t coarse = 0;  // semitones
  std::int8_t fine = 0;    // cents
  std::int32_t scale = 100;  // cents per key
  PlayMode playMode = PlayMode::Normal;
  PolyMode polyMode = PolyMode::Poly;
  NotePrio notePrio = NotePrio::Last;
  std::uint8_t chokeGroup = 0;  // 0 none
  std::int32_t chokeFadeout = 0;
  std::int32_t output = -1;  // -1: the strip's
  Quality quality = Quality::Default;
  bool chokeSelf = true;
  std::uint8_t triggerCounter = 0;

private:
  void assign(const Layer& o) {
    volume = o.volume;
    pan = o.pan;
    coarse = o.coarse;
    fine = o.fine;
    scale = o.scale;
    playMode = o.playMode;
    polyMode = o.polyMode;
    notePrio = o.notePrio;
    chokeGroup = o.chokeGroup;
    chokeFadeout = o.chokeFadeout;
    output = o.output;
    quality = o.quality;
    chokeSelf = o.chokeSelf;
  }
};

// Default: the mapping's own counter; the others are counters the engine keeps.
enum class RRSource : std::uint8_t { Default = 0, Region, Group, Program, MIDI };

std::string_view rrSourceName(RRSource source);

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::Layer::PlayMode> {
  static constexpr std::array<std::string_view, 5> names = {"Normal", "Toggle", "Oneshot", "Trigger", "Release"};
};

template <>
struct KVPlug::enum_names<OMEngine::Layer::PolyMode> {
  static constexpr std::array<std::string_view, 3> names = {"Poly", "Mono", "Legato"};
};

template <>
struct KVPlug::enum_names<OMEngine::Layer::NotePrio> {
  static constexpr std::array<std::string_view, 3> names = {"Last", "Lowest", "Highest"};
};

template <>
struct KVPlug::enum_names<OMEngine::RRSource> {
  static constexpr std::array<std::string_view, 5> names = {"Default", "Region", "Group", "Program", "MIDI"};
  static constexpr std::array<std::string_view, 5> shortNames = {"-", "R", "G", "P", "M"};

  // One line: a name or its one-letter form, exactly. std::invalid_argument whose message is
  // the line alone when nothing matches.
  static std::size_t readName(std::istream& in) {
    std::string line;
    std::getline(in, line);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == line || shortNames[i] == line) return i;
    throw std::invalid_argument(line);
  }
};

inline std::string_view OMEngine::Layer::playModeName(PlayMode mode) {
  return KVPlug::enumName(std::size_t(std::int32_t(mode)), KVPlug::enum_names<PlayMode>::names);
}
inline std::string_view OMEngine::Layer::polyModeName(PolyMode mode) {
  return KVPlug::enumName(std::size_t(std::int32_t(mode)), KVPlug::enum_names<PolyMode>::names);
}
inline std::string_view OMEngine::Layer::notePrioName(NotePrio prio) {
  return KVPlug::enumName(std::size_t(prio), KVPlug::enum_names<NotePrio>::names);
}
inline std::string_view OMEngine::rrSourceName(RRSource source) {
  return KVPlug::enumName(std::size_t(source), KVPlug::enum_names<RRSource>::names);
}
