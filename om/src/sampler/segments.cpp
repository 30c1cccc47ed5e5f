/*
 * Works out what a recorded segment is named and mapped by. Calls to SegmentFacts::next must
 * follow playing order, one per segment, because the two counters and the last key carry over
 * between them. Without an event just the counters advance; with one, the note, root key, bounds
 * and up to two axis values are filled in as well.
 */
#include <om/sampler/segments.h>

#include <algorithm>
#include <cmath>

namespace OM::Sampling {

WaveNameFacts SegmentFacts::next(const std::optional<SequenceProcessor::Event>& e) {
  using Type = SamplerPreset::MidiAxis::Type;
  WaveNameFacts f;
  if (!e) {
    f.noteNumber = ++m_n;
    f.sampleNumber = ++m_s;
    return f;
  }
  f.rootKey = m_settings.rootFromKey ? std::int8_t(e->key) : std::int8_t(-1);
  f.note = Midi::Note{std::int8_t(e->key), std::int8_t(e->velocity)};
  int lowKey = e->key, highKey = e->key, lowVel = 0, highVel = 127;
  if (e->key != m_lastKey) ++m_n;
  m_lastKey = e->key;

  // The event lists the values of the axes in use innermost first: axis i's entry comes after
  // those of the axes above it.
  const auto& axes = m_settings.axes;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& a = axes[i];
    switch (a.type) {
      case Type::Key: {
        const int s = a.step;
        // An even step s covers s keys around the played one: step 4 at key 60 gives 59 to 62.
        // Step 1 keeps the key alone, and the ends stop at 0 and 127.
        highKey = std::min(127, highKey + s / 2);
        lowKey = std::max(0, lowKey - std::max(0, s / 2 - 1));
        break;
      }
      case Type::Vel: {
        // This is the layer width SequenceProcessor::normalised derives too: lo 0, hi 127 and step
        // 4 give ceil(31.75) = 32.
        const int w = std::max(1, int(std::ceil(float(int(a.hi) - int(a.lo)) / float(std::max(1, int(a.step))))));
        const int top = std::min(int(a.hi), int(a.lo) + w);
        highVel = e->velocity;
        lowVel = std::max(0, int(e->velocity) - top);
        if (f.values.size() < 2) f.values.push_back(e->velocity);
        break;
      }
      case Type::CC: {
        std::size_t at = 0;
        for (std::size_t j = i + 1; j < 3; ++j) at += axes[j].type != Type::None;
        if (f.values.size() < 2 && at < 3) f.values.push_back(e->axisValues[at].value);
        break;
      }
      case Type::None: break;
    }
  }
  f.bounds = Midi::Bounds{{std::int8_t(lowKey), std::int8_t(lowVel)}, {std::int8_t(highKey), std::int8_t(highVel)}};
  f.noteNumber = m_n;
  f.sampleNumber = ++m_s;
  return f;
}

} // namespace OM::Sampling
