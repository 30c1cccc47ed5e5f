// The engine's views of the sound model: a program slot (channel strip), what a region or a
// wave-matrix cell plays (oscillator source), a region (source mapping) and a layer's switcher.
// The model derives from them; the engine reads their fields and asks the operations.
#pragma once

#include <omengine/curveref.h>
#include <omengine/layer.h>
#include <omengine/modsource.h>
#include <omengine/quality.h>

#include <kvlib/core/refcount.h>
#include <kvlib/text/lexical.h>
#include <kvplug/fx/arpeggiator.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/midi/event.h>
#include <kvplug/midi/note.h>
#include <kvplug/soloable.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace OMEngine {

class SoundParameterOffsets;

namespace detail {

// The events waiting for a strip's arpeggiator: room is made with the strip, and a copy starts
// empty, so the audio thread never grows it.
struct ArpEvents {
  static constexpr std::size_t capacity = 512;
  ArpEvents() { list.reserve(capacity); }
  ArpEvents(const ArpEvents&) : ArpEvents() {}
  ArpEvents& operator=(const ArpEvents&) noexcept { return *this; }
  // Waiting events belong to the strip they were sent to: a move takes the room, not them.
  ArpEvents(ArpEvents&& o) noexcept : list(std::move(o.list)) { list.clear(); }
  ArpEvents& operator=(ArpEvents&&) noexcept { return *this; }
  // False when the list is full and the event is dropped.
  bool push(const KVPlug::MidiEvent& e) noexcept {
    if (list.size() >= capacity) return false;
    list.push_back(e);
    return true;
  }
  std::vector<KVPlug::MidiEvent> list;
};

struct ChannelStripSends {
  struct Send {
    std::int32_t dest = -1;  // bus, -1 none
    float level = 1.0f;
    bool preFader = false;
  };
  std::array<Send, 3> sends{};
};

} // namespace detail

class Layer;

// By which the engine identifies a program; it has nothing of its own.
struct ProgramId {};

// A strip's running arpeggiator.
using ArpRuntime = KVPlug::FX::Arpeggiator;

class ChannelStrip : public detail::ChannelStripSends {
public:
  // 0 is no limit.
  struct poly_traits {
    // One word: "-" or "unlimited" for no limit, else an unsigned number with the base of its
    // prefix; KVLib::bad_lexical_cast with the word for anything else.
    static std::istream& read(std::istream& in, std::uint32_t& poly) {
      std::string word;
      if (!(in >> word)) return in;
      poly = word == "-" || word == "unlimited" ? 0 : KVLib::lexical_cast<std::uint32_t>(word);
      return in;
    }
    static std::ostream& write(std::ostream& out, std::uint32_t poly) {
      return poly == 0 ? out << '-' : out << poly;
    }
  };

  // std::out_of_range "invalid array<T, N> subscript" for a channel above 16 (all channels).
  ChannelStrip(Midi::Channel channel, std::int32_t output);
  // Every field but the note counter; a user-drawn velocity curve is copied, others shared.
  ChannelStrip(const ChannelStrip& o);
  ChannelStrip(ChannelStrip&& o) noexcept;
  ChannelStrip& operator=(const ChannelStrip& o);
  ChannelStrip& operator=(ChannelStrip&& o) noexcept;
  virtual ~ChannelStrip() = default;

  // The run-time fields take no part.
  friend bool operator==(const ChannelStrip& a, const ChannelStrip& b);

  virtual bool isMuted() const = 0;
  // The field isMuted() reads, for a reader at every slice: the strip is muted exactly while
  // it holds anything but False, for as long as the strip lives. Null: ask isMuted().
  virtual const KVPlug::Soloable::Muted* muteField() const { return nullptr; }
  // False only for the model's shared placeholder strip.
  virtual bool isReal() const = 0;
  // Inside the program's key and velocity ranges.
  virtual bool accepts(Midi::Note) const { return true; }
  virtual const Midi::Bounds* boundsRef() const = 0;
  virtual Midi::Bounds bounds() const { return *boundsRef(); }
  virtual Quality effectiveQuality() const { return quality; }
  // The first layer, in order, for which f is true.
  virtual Layer* forEachLayer(const std::function<bool(Layer&)>& f) = 0;
  virtual const Midi::Bounds* programBounds() const = 0;
  virtual KVPlug::FX::Arpeggiator& arpeggiator() = 0;
  // The pattern in use; none for a strip without patterns.
  virtual const KVPlug::FX::Arpeggiator::Params* arpParams() const { return nullptr; }
  virtual bool arpeggiatorOn() const = 0;
  virtual bool arpeggiatorHold() const = 0;

  Midi::Channel channel;
  std::int32_t output;
  float volume = 1.0f;
  float pan = 0.0f;
  std::int8_t transpose = 0;  // semitones
  std::int8_t detune = 0;     // cents
  Quality quality = Quality::Default;
  KVLib::Ref<VelocityCurve> velocityCurve;
  std::uint32_t poly = 0;
  // Run-time state: copied, never compared.
  std::array<std::array<std::int32_t, 2>, 2> runState{};
  // Advanced at every note-on the strip receives; a copy keeps its own.
  std::uint8_t noteCounter = 0;
  std::uint8_t runFlag = 0;
  // Note events addressed to the arpeggiator since its last run; never copied.
  detail::ArpEvents arpEvents;
};

// What a region or a wave-matrix cell plays.
class OscillatorSource {
public:
  struct Tuning {
    std::int8_t root = -1;  // -1 unset
    std::int8_t fine = 0;   // cents
  };

  OscillatorSource() = default;
  OscillatorSource(const OscillatorSource&) = default;
  OscillatorSource& operator=(const OscillatorSource&) = default;
  virtual ~OscillatorSource() = default;

  friend bool operator==(const OscillatorSource& a, const OscillatorSource& b) {
    return a.level == b.level && a.pan == b.pan && a.shift == b.shift && a.tune == b.tune;
  }

  virtual bool reverse() const = 0;
  // A value of the wave handed on to its oscillator.
  virtual std::uint8_t oscillatorFlags() const = 0;
  virtual Tuning tuning(Midi::Note note, std::size_t index) const = 0;
  virtual float tempo() const { return 0.0f; }
  // Whether a voice may go on with the wave when it ends.
  virtual bool continues() const { return false; }
  virtual bool sameSource(const OscillatorSource& other) const { return this == &other; }

  std::array<float, 1> level{1.0f};
  std::array<float, 1> pan{0.0f};
  std::array<std::int8_t, 1> shift{0};  // semitones
  std::array<std::int8_t, 1> tune{0};   // cents
};

// What a wave-matrix region asks of the voice to pick its cell.
struct SourceChoice {
  std::function<float(Modulation::Source)> modulation;
  std::function<std::uint32_t()> roundRobin;
  // The round-robin count of a source for this note start: for Default the given counter (the
  // matrix's own), for the others the count the engine keeps. Empty: the given counter.
  std::function<std::uint8_t(RRSource, std::uint8_t)> count;
};

// A region.
class SourceMapping {
public:
  SourceMapping() = default;
  // The counter starts afresh.
  SourceMapping(const SourceMapping& o) : mute(o.mute) {}
  SourceMapping& operator=(const SourceMapping& o) {
    mute = o.mute;
    return *this;
  }
  virtual ~SourceMapping() = default;

  virtual const SoundParameterOffsets* soundOffsets() const { return nullptr; }
  // The key and velocity crossfade gain, 0..1.
  virtual float gain(Midi::Note) const { return 1.0f; }
  virtual OscillatorSource& source() = 0;
  virtual OscillatorSource& sourceFor(const SourceChoice&, Midi::Note) { return source(); }
  virtual void continued() {}
  // Rises after every change of what gain answers for a note: a playing note keeps its gain
  // while the count stands.
  std::uint32_t gainChanges() const noexcept { return m_gainChanges.load(std::memory_order_acquire); }
  // Rises after every change of which offsets soundOffsets answers (their values count their
  // own edits): a playing note reads the offsets again only when one of the two counts moves.
  std::uint32_t offsetsChanges() const noexcept { return m_offsetsChanges.load(std::memory_order_acquire); }

  bool mute = false;
  std::uint8_t triggerCounter = 0;

protected:
  // Once the change is made, so that a reader of the new count reads the new gain.
  void gainChanged() noexcept { m_gainChanges.fetch_add(1, std::memory_order_release); }
  // Once the new offsets are in place.
  void offsetsChanged() noexcept { m_offsetsChanges.fetch_add(1, std::memory_order_release); }

private:
  std::atomic<std::uint32_t> m_gainChanges{0};
  std::atomic<std::uint32_t> m_offsetsChanges{0};
};

// A layer's key-switch and round-robin rules.
class KeySwitch : public KVLib::RefCountedT<int, int>, public KVLib::ModCounted {
public:
  friend bool operator==(const KeySwitch& a, const KeySwitch& b) {
    return a.source == b.source && a.rangeLo == b.rangeLo && a.rangeHi == b.rangeHi && a.randLo == b.randLo &&
           a.randHi == b.randHi && a.bpmLo == b.bpmLo && a.bpmHi == b.bpmHi && a.seqLength == b.seqLength &&
           a.seqPos == b.seqPos && a.keyLo == b.keyLo && a.keyHi == b.keyHi && a.keyDefault == b.keyDefault &&
           a.keyDown == b.keyDown && a.keyUp == b.keyUp && a.keyLoLast == b.keyLoLast && a.keyHiLast == b.keyHiLast &&
           a.keyPrev == b.keyPrev && a.enabled == b.enabled && a.roundRobinSource == b.roundRobinSource;
  }

  Modulation::Source source{};
  std::uint8_t rangeLo = 0, rangeHi = 0;  // the source's value scaled to 0..127
  float randLo = 0, randHi = 0;
  float bpmLo = 0, bpmHi = 0;
  std::uint8_t seqLength = 0, seqPos = 0;
  std::int8_t keyLo = -1, keyHi = -1, keyDefault = -1, keyDown = -1, keyUp = -1, keyLoLast = -1, keyHiLast = -1,
              keyPrev = -1;
  bool enabled = false;
  RRSource roundRobinSource = RRSource::Default;
};

} // namespace OMEngine
