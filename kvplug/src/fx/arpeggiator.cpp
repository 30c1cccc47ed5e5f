// The arpeggiator's note engine.
#include <kvplug/fx/arpeggiator.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::Synth {
// The seeds of the noise oscillators (synth/noise.h, whose oscillator base the arpeggiator has no
// use for).
int randomSeed(int& seed) noexcept;
} // namespace KVPlug::Synth

namespace KVPlug::FX {

namespace {
// Turns held keys into a stepped pattern of notes, with time counted in beats. process walks the
// incoming events, and before a key changes it lets advance play everything due up to that frame
// with the keys held until then. advance is a small state machine: phase 0 is idle, 1 waits for a
// step to start, 2 has its notes sounding. Output gathers in m_events, which is swapped with the
// caller's list at the end.
bool sameFloat(float a, float b) noexcept { return !(a < b) && !(a > b); }
constexpr std::size_t reserved = 256;
} // namespace

bool operator==(const Arpeggiator::Params& a, const Arpeggiator::Params& b) noexcept {
  return a.size == b.size && a.restartStep == b.restartStep && a.rate == b.rate && sameFloat(a.shuffle, b.shuffle) &&
         a.mode == b.mode && sameFloat(a.length, b.length) && a.octave == b.octave && sameFloat(a.strum, b.strum) &&
         a.steps == b.steps;
}

Arpeggiator::Arpeggiator() {
  // Up to 256 entries fit without allocating during processing.
  sounding.reserve(reserved);
  m_events.reserve(reserved);
  int seed = 0;
  m_random.seed(std::uint32_t(Synth::randomSeed(seed)));
}

void Arpeggiator::reset() noexcept {
  idle();
  stepStart = now = sliceStart = 0;
  publish();
}

// Copies the working values out at the end of a slice or on a reset, so the steps advance passes
// through in between don't show.
void Arpeggiator::publish() noexcept {
  phase = m_phase;
  step = m_step;
  stepPosition = m_stepPosition;
}

// Leaves the clock alone, because the rest of the slice may still need it; reset clears that too.
void Arpeggiator::idle() noexcept {
  m_step = 0;
  m_stepPosition = -1;
  m_phase = 0;
  lastNote = none;
  sounding.clear();
  held.reset();
}

// Times before the slice give frame 0, as does a stopped clock, and late ones are capped at the
// largest 32-bit value.
std::int32_t Arpeggiator::frameOf(double t) const noexcept {
  if (!(beatsPerFrame > 0)) return 0;
  const double f = std::trunc((t - sliceStart) / beatsPerFrame);
  return f > 0 ? (f < 2147483647.0 ? std::int32_t(f) : 2147483647) : 0;
}

void Arpeggiator::releaseAt(std::int32_t frame) noexcept {
  for (std::uint8_t note : sounding) {
    MidiEvent e(0x80, 0, note, 0);
    e.frame = frame;
    m_events.push_back(e);
  }
  sounding.clear();
  // The next chord must start from the lowest key again. The single-note modes keep lastNote to
  // continue from it.
  if (m_pattern && m_pattern->mode == Mode::Poly) lastNote = none;
}

void Arpeggiator::emit(int key, const Step& s, std::int32_t frame) noexcept {
  const int transpose = std::int8_t(12 * s.octave + s.semi);
  const int note = std::clamp(key + 12 * octaveOffset + transpose, 0, 127);
  // Stores the key before transposition, since the search runs over held keys. Key 60 with octave
  // offset 1 and 7 semitones sounds as 79 but is remembered as 60.
  lastNote = std::int8_t(key);
  sounding.push_back(std::uint8_t(note));
  MidiEvent on(0x90, 0, note, s.velocity);
  on.frame = frame;
  // A note-on goes before a note-off of another note at the same frame.
  if (!m_events.empty()) {
    const MidiEvent& last = m_events.back();
    // For the same note the order stays off, then on; otherwise the note-off would end the new
    // note.
    if (last.type() == 0x80 && last.frame == frame && last.data1 != note) {
      m_events.insert(m_events.end() - 1, on);
      return;
    }
  }
  m_events.push_back(on);
}

int Arpeggiator::findUp(int from) const noexcept {
  for (int k = std::clamp(from, 0, 127); k < 128; ++k)
    if (held[std::size_t(k)]) return k;
  return none;
}

int Arpeggiator::findDown(int from) const noexcept {
  for (int k = std::clamp(from, 0, 127); k >= 0; --k)
    if (held[std::size_t(k)]) return k;
  return none;
}

int Arpeggiator::chooseSingle() noexcept {
  const Params& p = *m_pattern;
  const int span = p.octave + 1 > 0 ? p.octave + 1 : 1;
  Mode mode = p.mode;
  // Random draws only a direction for each note, then takes the neighbouring held key that way.
  if (mode == Mode::Random) direction = (m_random() & 0x80000000u) ? 1 : 0;
  int from = lastNote;
  // A held key exists, so a search from none always ends; the bound is only a guard.
  for (int round = 0; round < 8; ++round) {
    const bool down = mode == Mode::Down || ((mode == Mode::UpDown || mode == Mode::UpDown2 || mode == Mode::Random) &&
                                             direction == 1);
    const int dir = down ? -1 : 1;
    int k = down ? findDown(from == none ? 127 : from - 1) : findUp(from + 1);
    if (k != none) return k;
    if (mode == Mode::UpDown) {
      if (!down && octaveOffset == p.octave) {
        direction = 1;
        // Turns without repeating the top key: keys 60, 64, 67 over one octave play 60 64 67 64 60
        // 64. A lone key has no neighbour and is returned itself.
        const int h = findDown(127);
        k = findDown(h - 1);
        if (k != none) return k;
        octaveOffset = (octaveOffset + 1) % span;
        return h;
      }
      if (down && octaveOffset == 0) {
        direction = 0;
        const int l = findUp(0);
        k = findUp(l + 1);
        if (k != none) return k;
        from = l;
        continue;
      }
      octaveOffset = (octaveOffset + dir) % span;
      from = none;
    } else if (mode == Mode::UpDown2) {
      if (!down) {
        // Both ends sound twice here, 60 64 67 67 64 60, before the octave moves on.
        direction = 1;
      } else {
        direction = 0;
        octaveOffset = (octaveOffset + 1) % span;
      }
      from = none;
    } else {
      // The remainder keeps its sign, so Down over a span of 3 visits offsets 0, -1, -2 and then
      // 0.
      octaveOffset = (octaveOffset + dir) % span;
      from = none;
    }
  }
  return findUp(0);
}

// Returns false when the next strummed note lies beyond frame n. lastNote and the number of
// sounding notes mark the place, so the next call carries on there.
bool Arpeggiator::playPoly(double startTime, std::size_t n) noexcept {
  const Params& p = *m_pattern;
  const Step& s = p.steps[m_step];
  const double c = double(held.count());
  double last = startTime;
  // findUp clamps its start to 127, so asking beyond key 127 would find that key again without
  // end.
  for (int k = findUp(lastNote + 1); k != none; k = k < 127 ? findUp(k + 1) : none) {
    // Full strum spreads the chord over half a step: four keys start at 0, 1/8, 2/8 and 3/8 of it.
    const double t = startTime + double(sounding.size()) * (double(p.strum) * 0.5 * stepLength / c);
    const std::int32_t f = frameOf(t);
    if (f >= 0 && std::size_t(f) >= n) return false;
    emit(k, s, f);
    last = t;
  }
  if (!sounding.empty()) octaveOffset = (octaveOffset + 1) % (p.octave + 1 > 0 ? p.octave + 1 : 1);
  m_phase = 2;
  // The gate is measured from the last strummed note.
  noteOffset = last - stepStart;
  return true;
}

void Arpeggiator::advance(std::size_t n) noexcept {
  if (m_hold || processedFrames >= n) return;
  const Params& p = *m_pattern;
  const std::uint8_t size = std::clamp<std::uint8_t>(p.size, 1, 32);
  const std::uint8_t restart = p.restartStep < size ? p.restartStep : 0;
  const double prevNow = now;
  processedFrames = std::uint32_t(n);
  // Computed from the slice start rather than added up, so rounding doesn't build up over many
  // events.
  const double newNow = sliceStart + double(n) * beatsPerFrame;
  now = newNow;
  const bool anyHeld = held.any();
  for (;;) {
    if (m_step >= size) m_step = restart;
    if (m_phase == 2) {
      const Step& s = p.steps[m_step];
      // A stored step that is on with length 0 would never end: it lasts a quarter step.
      const int t = s.on ? std::max<int>(s.length, 1) : 1;
      const double start = stepStart;
      const double patternEnd = start + double(size - m_step) * stepLength;
      const int steps = s.on ? (t + 3) / 4 : 1;
      double gateEnd = prevNow;
      if (anyHeld && s.on) {
        // Length counts quarter steps: t = 6 has whole = 1 and part = 2, so at p.length 1 the gate
        // is 1.5 steps while the pattern moves on by 2.
        const int whole = (t - 1) / 4, part = (t - 1) % 4 + 1;
        gateEnd = start + noteOffset + (double(whole) + double(part) * double(p.length) / 4.0) * stepLength;
        gateEnd = std::min(gateEnd, start + double(steps) * stepLength);
      }
      gateEnd = std::min(gateEnd, patternEnd);
      if (newNow <= gateEnd) return;
      releaseAt(frameOf(gateEnd));
      m_phase = 1;
      m_step = std::uint8_t(m_step + steps);
      stepStart = std::min(stepStart + double(steps) * stepLength, patternEnd);
      if (m_step >= size) m_step = restart;
    }
    if (held.none()) break;
    if (m_phase == 0) {
      // The first step begins when the key arrives, not on a grid.
      stepStart = prevNow;
      octaveOffset = 0;
    }
    // Odd steps start late, by up to half a step at full shuffle.
    noteOffset = (m_step & 1) ? double(p.shuffle) * stepLength * 0.5 : 0.0;
    const double startTime = m_phase == 1 ? stepStart + noteOffset : prevNow;
    // Also ends the loop when the clock stands still, as newNow then equals prevNow.
    if (newNow <= startTime) return;
    m_phase = 1;
    const Step& s = p.steps[m_step];
    if (!s.on) {
      m_step = std::uint8_t(m_step + 1);
      if (m_step >= size) m_step = restart;
      stepStart += stepLength;
      continue;
    }
    if (p.mode == Mode::Poly) {
      if (!playPoly(startTime, n)) return;
    } else {
      const int k = chooseSingle();
      emit(k, s, frameOf(startTime));
      m_phase = 2;
    }
  }
  releaseAt(frameOf(prevNow));
  idle();
}

void Arpeggiator::process(double sampleRate, double tempo, const Params& pattern, std::vector<MidiEvent>& events,
                          std::size_t frames, bool on, bool hold) noexcept {
  m_pattern = &pattern;
  m_hold = hold;
  m_events.clear();
  if (!on) {
    // Switching off ends the sounding notes ahead of the incoming events, which pass unchanged.
    if (!sounding.empty()) {
      releaseAt(0);
      m_events.insert(m_events.end(), events.begin(), events.end());
      events.swap(m_events);
    }
    m_events.clear();
    reset();
    return;
  }
  sliceStart = now;
  // Example: 120 BPM at 48 kHz is 2 beats per 48000 frames. Without a valid rate or tempo, time
  // stops.
  beatsPerFrame = sampleRate > 0 && tempo > 0 ? (1.0 / 60.0) / sampleRate * tempo : 0.0;
  stepLength = double(1.0f / float(BeatTraits::cyclesPerBeat(pattern.rate < BeatTraits::Length(BeatTraits::lengthCount)
                                                                 ? pattern.rate
                                                                 : BeatTraits::Length(34))));
  processedFrames = 0;
  std::size_t i = 0;
  for (; i < events.size(); ++i) {
    const MidiEvent e = events[i];
    const std::int32_t f = e.frame > 0 ? e.frame : 0;
    // Relies on events sorted by frame; the remainder is appended untouched below.
    if (std::size_t(f) >= frames) break;
    const std::uint8_t type = e.type();
    // A note-on with velocity 0 is a release. Key events are consumed here, not forwarded.
    if (type == 0x90 && e.data2 > 0) {
      advance(std::size_t(f));
      held.set(e.data1 & 0x7F);
    } else if (type == 0x80 || type == 0x90) {
      advance(std::size_t(f));
      held.reset(e.data1 & 0x7F);
      if (held.none()) {
        releaseAt(f);
        idle();
      }
    } else if (type == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
      // Controllers 120 and 123 silence everything and are passed on after the note-offs.
      releaseAt(f);
      reset();
      m_events.push_back(e);
    } else {
      m_events.push_back(e);
    }
  }
  advance(frames);
  if (m_phase != 0 && stepLength > 0) m_stepPosition = (now - stepStart) / stepLength;
  // Only differences of these times matter, so moving the origin keeps the numbers small.
  // stepStart can lie ahead of now when a gate closed early; then it stays.
  if (stepStart <= now) {
    now -= stepStart;
    stepStart = 0;
  }
  m_events.insert(m_events.end(), events.begin() + std::ptrdiff_t(i), events.end());
  events.swap(m_events);
  m_events.clear();
  if (m_phase == 0) reset();
  else publish();
}

} // namespace KVPlug::FX
