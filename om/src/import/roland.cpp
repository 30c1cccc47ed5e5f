/*
 * Converts Roland ROM images into programs, groups and waves, and shows them as a folder tree.
 * loadProgram() copies a patch or kit record; for an active tone or drum note buildGroup() lays
 * out the key regions and loads their waves, then convertTone() or convertDrumNote() turns the
 * bytes into sound parameters. Modulation rows pass through one Rows object per shape, where the
 * order of calls matters. Waves are shared through the delegate's cache, and the index in a URL's
 * fragment selects the item.
 */
#include <om/import/delegate.h>
#include <om/import/roland.h>
#include <om/model/performance.h>
#include <om/model/programslot.h>

#include "itemurl.h"

#include <kvplug/modulation/lfo.h>
#include <kvplug/wave/source.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace OM::Import::Roland {

namespace {

using KVLib::URL;
namespace M = OMEngine::Modulation;

constexpr std::uint32_t dpcmTag = 0x4450434D;  // "DPCM"

// An item URL of the dump.
URL itemUrl(const RomImage& image, const char* query, const std::string* name, std::optional<std::uint32_t> index) {
  const std::string params = name ? "name=" + URL::escape(*name) : std::string();
  const std::string fragment = index ? std::to_string(*index) : std::string();
  URL::Parts parts{{URL::Component::scheme, "rrom"}, {URL::Component::path, image.url().path()},
                   {URL::Component::query, query}};
  if (name) parts[URL::Component::parameters] = params;
  if (index) parts[URL::Component::fragment] = fragment;
  return URL(parts);
}

// Ends the progress step in the destructor, so an exception or early return closes it too. A copy
// would end it twice.
class Step {
public:
  Step(const LoadingDelegate& delegate, const URL& url) : m_callbacks(delegate.processCallbacks()) {
    m_callbacks.progress(std::cref(url));
  }
  ~Step() { m_callbacks.endStep(); }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

private:
  ProcessCallbacks& m_callbacks;
};

// The split of a pitch in cents into a root key and a fine tune of -50 .. 50.
std::pair<int, int> rootFromCents(std::int32_t cents) {
  // Rounds down for negative values too, so fine starts within 0 .. 99: -130 gives root -2 and
  // fine 70. More than 50 then moves up a key, here to -1 and -30; 6075 becomes 61 and -25.
  std::int32_t root = cents >= 0 ? cents / 100 : -((-cents + 99) / 100);
  std::int32_t fine = cents - root * 100;
  if (fine > 50) ++root, fine -= 100;
  return {root, fine};
}

std::string trimRight(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// --- tone and drum-note conversion ---

float map(double v, double a, double b, float lo, float hi) {
  if (a == lo && b == hi) return float(v);
  const double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
  return float(lo + (hi - lo) * t);
}
// Linear below 16, exponential from there: 8 gives 0.5 and 16 about 2.2, which ms() turns into
// 33.5 and about 147.
float T(std::uint8_t x) { return x < 16 ? map(x, 0, 16, 0, 1) : std::exp2(float(x) * 0.07112376f); }
float ms(std::uint8_t x) { return std::clamp(T(x) * 67.0f, 0.0f, 100000.0f); }
float L(std::uint8_t x) { return std::clamp(map(x & 127, 0, 127, 0, 1), 0.0f, 1.0f); }
// The byte is signed: 0x81 is -127 and gives -1. 0x80, one step further, is clamped to the same.
float Ls(std::uint8_t x) { return std::clamp(map(std::int8_t(x), -127, 127, -1, 1), -1.0f, 1.0f); }
float roundAway(float x) { return std::round(x); }

constexpr int keyFollow[16] = {-100, -70, -50, -30, -10, 0, 10, 20, 30, 40, 50, 70, 100, 120, 150, 200};
constexpr float randomPitch[17] = {0, 5, 10, 20, 30, 40, 50, 70, 100, 200, 300, 400, 500, 600, 600, 800, 1200};
constexpr float seqPitch[9] = {0, 52.6f, 112.3f, 215.2f, 350.9f, 518.6f, 722.9f, 961.6f, 1195.1f};
constexpr float seqAmp[9] = {0, 4.89f, 9.09f, 13.57f, 18.54f, 23.46f, 29.03f, 36.05f, 46.62f};

// Between two table entries; indices past either end take the nearest entry.
float interpolate(const float* table, int size, float x) {
  // In seqPitch, x = 0.5 takes half of 0 and half of 52.6, rounded to 26. The clamp also covers i
  // + 1 at the last entry.
  const int i = int(std::trunc(x));
  const float f = x - float(i);
  const auto at = [&](int k) { return table[std::clamp(k, 0, size - 1)]; };
  return roundAway((1 - f) * at(i) + f * at(i + 1));
}

// Rows::add casts these numbers straight to Modulation::Source, so they must match it. Seq1 to
// Seq3 have to stay consecutive, because randomRows computes its source from Seq1.
enum Src : std::uint16_t {
  None = 0, Env1 = 2, Env2 = 3, Lfo1 = 4, Lfo2 = 5, Seq1 = 6, Seq2 = 7, Seq3 = 8, Key = 9, Vel = 12, Bend = 15,
  Wheel = 16, Pressure = 17
};
enum Dst : std::uint8_t {
  AegAttack = 1, AegTime = 2, AegAmp = 3, Env1Time = 4, Env1Amp = 5, Env2Time = 6, Env2Amp = 7, Lfo1Rate = 8,
  Pitch = 18, FilterFreq = 30, FilterRes = 31, Pan = 38
};

// The rows of a shape, appended in turn; a row that is not active leaves no trace.
class Rows {
public:
  explicit Rows(SoundParams::Matrix& rows) : m_rows(rows) {}
  M::Entry* add(std::uint16_t source, std::uint8_t dest, float amount, std::uint16_t via = 0, float amountVia = 0,
                bool additive = false, bool frozen = false) {
    // A full matrix drops the row without a message, so rows added earlier take precedence.
    if (m_kept == m_rows.size()) return nullptr;
    M::Entry e;
    e.source = M::Source(source);
    e.via = M::Source(via);
    e.destination = M::Dest(dest);
    e.amount = amount;
    e.amountVia = amountVia;
    e.additive = additive;
    e.frozen = frozen;
    if (!e.isActive()) return nullptr;
    m_rows[m_kept] = e;
    return &m_rows[m_kept++];
  }
  // Plain means without a via source. Rows the matrix held beforehand are not searched.
  M::Entry* findPlain(std::uint8_t dest) {
    for (std::size_t i = 0; i < m_kept; ++i)
      if (m_rows[i].destination == M::Dest(dest) && m_rows[i].via == M::Source{}) return &m_rows[i];
    return nullptr;
  }
  // Belongs after the last add: places past m_kept may still hold earlier entries, which would
  // stay in effect.
  void clearRest() {
    for (std::size_t i = m_kept; i < m_rows.size(); ++i) m_rows[i] = M::Entry();
  }

private:
  SoundParams::Matrix& m_rows;
  std::size_t m_kept = 0;
};

void ampEnvelope(SoundParams& s, const std::uint8_t* e) {
  using A = SoundParams::Aeg;
  s.aeg.time[A::Attack] = ms(e[0]);
  s.aeg.level[A::Level1] = L(e[1]);
  s.aeg.time[A::Decay1] = ms(e[2]);
  s.aeg.level[A::Level2] = L(e[3]);
  s.aeg.time[A::Decay2] = ms(e[4]);
  s.aeg.level[A::Sustain] = L(e[5]);
  s.aeg.time[A::Release] = ms(e[6]);
}

// d points at the envelope's depth byte, which depthRow uses, so reading starts at d[1].
void modEnvelope(OMEngine::detail::EnvParams& env, const std::uint8_t* d) {
  env.time[0] = ms(d[1]);
  env.level[1] = Ls(d[2]);
  // Two stages become one: their times are added before scaling, so 8 and 8 give 67. d[4] is not
  // read.
  env.time[1] = std::clamp((T(d[3]) + T(d[5])) * 67.0f, 0.0f, 100000.0f);
  env.level[2] = Ls(d[6]);
  env.time[2] = ms(d[7]);
  env.level[3] = Ls(d[8]);
}

void filter(SoundParams& s, std::uint8_t c, std::uint8_t r, std::uint8_t y) {
  s.filter1.type = KVPlug::Filters::Biquad::Type(y & 3);
  s.filter1.slope = KVPlug::Filters::Biquad::Poles::dB12;
  // c = 0 gives 431 and c = 127 meets the limit of 20000. The clamp can follow the cast, as even
  // 255 yields only about 8.2 million.
  s.filter1.cutoff = std::clamp(std::int32_t(std::trunc(std::exp2(double(c) * 0.055772446) * 431)), 20, 20000);
  s.filter1.resonance = L(r);
}

// Rebuilds a four-byte LFO block as a sequence of four steps. p[0] holds the waveform in bits 0 ..
// 2, the start position in bits 3 .. 5 and the sync flag in bit 6; p[1] is the rate. The larger of
// p[2] and p[3] sets the fade-in: 20 gives 16, and 60 gives 2^5 * 32 = 1024.
void sequencerFromLfo(OMEngine::detail::SeqParams& seq, const std::uint8_t* p) {
  const std::uint8_t c = std::max(p[2], p[3]);
  const float F = c < 40 ? map(c & 127, 0, 40, 0, 1) : std::exp2(float(c) / 12.0f);
  seq.fadeIn = std::clamp(F * 32.0f, 0.0f, 100000.0f);
  seq.steps.setNumSteps(4);
  seq.stepInterpolation = KVPlug::Modulation::Seq::StepInterpolation::Smooth;
  switch (p[0] & 7) {
    case 0: KVPlug::Modulation::LFO::resetSteps(seq.steps, 1); break;
    case 1: KVPlug::Modulation::LFO::resetSteps(seq.steps, 0); break;
    case 2: KVPlug::Modulation::LFO::resetSteps(seq.steps, 2); break;
    case 4: KVPlug::Modulation::LFO::resetSteps(seq.steps, 3); break;
    case 5: KVPlug::Modulation::LFO::resetSteps(seq.steps, 5); break;
    case 6:
      seq.stepInterpolation = KVPlug::Modulation::Seq::StepInterpolation::Stepped;
      KVPlug::Modulation::LFO::resetSteps(seq.steps, 5);
      break;
    default: break;  // the 64 steps stay 0
  }
  // fmod keeps the sign, so code 1 yields -0.5 and is clamped to 0. Code 3 gives 0.5, while code 4
  // reaches 1 and wraps to 0.
  seq.pos = std::clamp(std::fmod(float((p[0] >> 3) & 7) * 0.5f - 1.0f, 1.0f), 0.0f, 1.0f);
  seq.sync = OMEngine::Sync((p[0] >> 6) & 1);
  // The same curve as Lfo1Rate in convertAmount: 0 gives 0.122 and 91 gives 2^5 * 0.122, about
  // 3.9.
  seq.rate = std::clamp(std::exp2(float(p[1]) * 0.05494505f) * 0.122f, 0.0f, 500.0f);
}

// Divides the depth between a fixed part and one scaled by velocity. With e = 63, g is 1 and
// velocity carries the whole base; with e = 0, g is 0 and the fixed part is the whole base.
void depthRow(Rows& rows, std::int8_t d, std::uint16_t s, std::uint8_t t, std::uint8_t e) {
  const float g = map(e, -63, 63, -1, 1);
  const float base = convertAmount(t, d, s);
  rows.add(s, t, base * (1 - std::max(g, 0.0f)), Vel, base * g, true);
}

void toneTimeRow(Rows& rows, std::uint8_t q, std::uint8_t k, std::uint8_t u, std::uint16_t s) {
  // Zero is not neutral for convertAmount here: it spreads 0 .. 15 over -2 .. 2, so 0 would become
  // -2. A tone without either setting must leave first.
  if (q == 0 && k == 0) return;
  const float a = convertAmount(u, std::int8_t(q & 15), None), b = convertAmount(u, std::int8_t(q >> 4), None);
  rows.add(Key, u, convertAmount(u, std::int8_t(k), s), Vel, std::fabs(a) > std::fabs(b) ? a : b, true);
}

// The zero test has the same reason as the one in toneTimeRow.
void drumTimeRow(Rows& rows, std::uint8_t k, std::uint8_t u) {
  if (k != 0) rows.add(Vel, u, convertAmount(u, std::int8_t(k & 15), None));
}

void sequencerDepthRows(Rows& rows, const std::uint8_t* q, std::uint16_t seq) {
  const std::pair<int, std::uint8_t> order[] = {{0, Pitch}, {2, AegAmp}, {1, FilterFreq}};
  for (const auto& [i, dest] : order)
    if (q[i] != 0) rows.add(seq, dest, convertAmount(dest, std::int8_t(q[i]), seq));
}

// c is a routing code and d its depth. Codes 1 .. 4 act on a destination directly, the higher ones
// on the strength of an LFO; code 0 and depth 0 add nothing.
void controllerRouting(Rows& rows, std::uint8_t c, std::int8_t d, std::uint16_t m) {
  if (c == 0 || d == 0 || c > 10 || d < -63 || d > 62) return;
  if (c <= 4) {
    static constexpr std::uint8_t dests[] = {Pitch, FilterFreq, FilterRes, AegAmp};
    const std::uint8_t dest = dests[c - 1];
    // The controller becomes the via source of the first plain row for this destination. That row
    // is then no longer plain, so a second controller looks further or gets a row of its own. The
    // rows it may attach to must therefore be added before this call.
    if (M::Entry* row = rows.findPlain(dest)) {
      row->via = M::Source(m);
      row->amountVia = convertAmount(dest, d, None);
      row->additive = true;
    } else {
      rows.add(m, dest, float(d));
    }
    return;
  }
  const std::uint8_t dest = c <= 7 ? Pitch : FilterFreq;
  // The fixed amount is 0, so the LFO contributes only through controller m. Code 5 puts Lfo1 on
  // Pitch, code 6 Lfo2.
  rows.add((c - 5) % 2 == 0 ? Lfo1 : Lfo2, dest, 0, m, convertAmount(dest, d, None));
}

// n counts from 1: n = 3 takes s.seq[2] and the source Seq3. The sequence's steps are overwritten,
// so a caller must choose one the shape does not otherwise use.
void randomRows(SoundParams& s, Rows& rows, int n, std::uint8_t dest, float amount) {
  auto& seq = s.seq[std::size_t(n - 1)];
  seq.sync = OMEngine::Sync::None;
  seq.steps.setNumSteps(4);
  KVPlug::Modulation::LFO::resetSteps(seq.steps, 5);
  rows.add(std::uint16_t(Seq1 + n - 1), dest, amount, None, 0, false, true);
}

void levels(SoundParams& s, Rows& rows, std::uint8_t level, std::uint8_t pan, std::uint8_t velocity) {
  s.volume = std::clamp(map(level & 127, 0, 127, 0, 1), 0.0f, 2.0f);
  s.pan = std::clamp(map(pan & 127, 0, 127, -1, 1), -1.0f, 1.0f);
  s.velocity = std::clamp(map(velocity & 127, 0, 127, -1, 1), -1.0f, 1.0f);
  // Such bytes are no fixed position: pan returns to the centre and the third sequence drives it,
  // since a tone's LFOs occupy the first two.
  if (pan > 64) {
    s.pan = 0;
    randomRows(s, rows, 3, Pan, 1);
  }
}

std::int8_t coarseOf(std::uint8_t b) { return std::int8_t(b) == -128 ? std::int8_t(-127) : std::int8_t(b); }

// A fine tune beyond +-50 cents moves its whole semitones into the coarse tune.
void setTune(Group& group, std::int8_t coarse, std::uint8_t fine) {
  // The fine byte is signed: coarse 2 with 0xBA, which is -70, makes 130 cents.
  const auto tune = KVPlug::Wave::splitTune(std::clamp(coarse * 100 + std::int8_t(fine), -12750, 12750));
  group.coarse = tune.coarse;
  group.fine = tune.fine;
}

} // namespace

// Scales a raw depth to suit its destination; the source matters only for AegAmp and Pitch.
// Destinations without a case, such as FilterRes and AegTime, give 0.
float convertAmount(std::uint8_t destination, std::int8_t v, std::uint16_t source) {
  switch (destination) {
    case AegAttack:
    case Env1Time:
    case Env2Time: return map(v, 0, 15, -2, 2);
    case AegAmp:
      // Sequence depth on amplitude follows its own curve; other sources fall through to the
      // linear scale of the cases below.
      if (source == Seq1 || source == Seq2) return interpolate(seqAmp, 9, float(v) * (1.0f / 63));
      [[fallthrough]];
    case Env1Amp:
    case Env2Amp:
    case Pan: return map(v & 127, 0, 127, -1, 1);
    case Lfo1Rate: return std::copysign(std::exp2(float(std::uint8_t(v)) * 0.05494505f) * 0.122f, float(v));
    case Pitch:
      // Envelope depth counts octaves, up to 12 either way, so 3 gives 3600. Sequences follow a
      // curve, and other sources count ten per step, so 3 gives 30.
      if (source == Env1 || source == Env2) return float(std::clamp<int>(v, -12, 12) * 1200);
      if (source == Seq1 || source == Seq2) return interpolate(seqPitch, 9, float(v) / 60.0f);
      return float(v) * 10;
    case FilterFreq: return map(v, -63, 63, -4800, 4800);
    default: return 0;
  }
}

// C is the start of the whole patch record, whose common bytes hold bend, glide and voice mode; t
// is the start of one tone. The order of the calls counts, since rows compete for places and the
// controller routings look for rows added before them.
void convertTone(const std::uint8_t* C, const std::uint8_t* t, OM::Group& group, OM::SoundParams& s) {
  Rows rows(s.modulation);
  levels(s, rows, t[0x43], t[0x44], t[0x48]);
  s.delay = std::clamp(std::trunc(map(t[0x45] & 127, 0, 127, 0, 2030)), 0.0f, 100000.0f);
  filter(s, t[0x34], t[0x35], std::uint8_t(t[0x37] >> 3));
  ampEnvelope(s, t + 0x4A);
  modEnvelope(s.env[0], t + 0x2B);
  modEnvelope(s.env[1], t + 0x3A);
  sequencerFromLfo(s.seq[0], t + 0x17);
  sequencerFromLfo(s.seq[1], t + 0x1B);
  setTune(group, coarseOf(t[0x25]), t[0x26]);
  // Widened to int before abs, so -128 becomes 128. A bend of 2 gives 200 cents.
  if (const int bend = std::abs(int(std::int8_t(C[0x17]))); bend != 0) rows.add(Bend, Pitch, float(bend * 100));
  if (C[0x18] & 0x40) {
    s.glide = std::clamp(std::trunc(map(C[0x19] & 127, 0, 127, 0, 2030)), 0.0f, 100000.0f);
    s.glideMode = OMEngine::GlideMode((C[0x18] >> 4) & 1);
  }
  if (C[0x18] & 0x80) group.polyMode = (C[0x18] & 0x20) ? OMEngine::Layer::PolyMode::Mono : OMEngine::Layer::PolyMode::Legato;
  if (t[0x02] & 0x80) {
    s.lfo[0].rate = 120;
    s.lfo[0].type = KVPlug::Modulation::LFO::Type::Sawtooth;
    rows.add(Lfo1, Pitch, float(t[0x02] & 15) * 10);
    rows.add(Key, Lfo1Rate, 120);
  }
  sequencerDepthRows(rows, t + 0x1F, Seq1);
  sequencerDepthRows(rows, t + 0x22, Seq2);
  // The low nibble picks the table entry, 12 for example giving 100; the high nibble goes to
  // toneTimeRow below.
  group.scale = std::clamp(keyFollow[t[0x28] & 15], -1200, 1200);
  // The depth is t[0x2B], the byte modEnvelope skipped at the head of its block.
  depthRow(rows, std::int8_t(t[0x2B]), Env1, Pitch, t[0x29]);
  toneTimeRow(rows, t[0x2A], std::uint8_t(t[0x28] >> 4), Env1Time, Env1);
  depthRow(rows, std::int8_t(t[0x3A]), Env2, FilterFreq, t[0x38]);
  toneTimeRow(rows, t[0x39], std::uint8_t(t[0x36] >> 4), Env2Time, Env2);
  if (const int k = keyFollow[t[0x36] & 15]; k != 0) rows.add(Key, FilterFreq, float(k * 12));
  // Velocity to attack, as the instrument's conversion has it: its amounts come out 0.
  rows.add(Vel, AegAttack, convertAmount(AegTime, std::int8_t(t[0x49] & 15), None));
  rows.add(Vel, AegAttack, convertAmount(AegTime, std::int8_t(t[0x49] >> 4), None));
  // Two blocks lie six bytes apart. In a block, two bytes hold four routing codes, one per nibble,
  // and four depths follow.
  for (int r = 0; r < 2; ++r) {
    const std::uint8_t* codes = t + 0x05 + 6 * r;  // 05, 06 for the wheel; 0B, 0C for pressure
    const std::uint8_t* depths = t + 0x07 + 6 * r;
    const std::uint16_t m = r == 0 ? Wheel : Pressure;
    controllerRouting(rows, codes[0] & 15, std::int8_t(depths[0]), m);
    controllerRouting(rows, std::uint8_t(codes[0] >> 4), std::int8_t(depths[1]), m);
    controllerRouting(rows, codes[1] & 15, std::int8_t(depths[2]), m);
    controllerRouting(rows, std::uint8_t(codes[1] >> 4), std::int8_t(depths[3]), m);
  }
  rows.clearRest();
}

// The counterpart of convertTone for a 44-byte drum note. It fills no sequence from LFO bytes,
// which leaves the second one free for randomRows.
void convertDrumNote(const std::uint8_t* n, OM::Group& group, OM::SoundParams& s) {
  Rows rows(s.modulation);
  levels(s, rows, n[0x1E], n[0x1F], n[0x20]);
  filter(s, n[0x11], n[0x12], std::uint8_t(n[0x14] >> 4));
  ampEnvelope(s, n + 0x22);
  modEnvelope(s.env[0], n + 0x08);
  modEnvelope(s.env[1], n + 0x15);
  // The byte counts down from 63: 60 gives 3, and 70 wraps in eight bits and reads back as -7.
  setTune(group, coarseOf(std::uint8_t(63 - n[0x03])), n[0x04]);
  group.chokeGroup = n[0x02] & 31;
  if (!(n[0x02] & 0x20)) group.playMode = OMEngine::Layer::PlayMode::Oneshot;
  if (const int bend = n[0x05] >> 4; bend != 0) rows.add(Bend, Pitch, float(bend * 100));
  depthRow(rows, std::int8_t(n[0x08]), Env1, Pitch, n[0x07]);
  drumTimeRow(rows, n[0x21], Env1Time);
  depthRow(rows, std::int8_t(n[0x15]), Env2, FilterFreq, n[0x13]);
  drumTimeRow(rows, n[0x14] & 15, Env2Time);
  // A byte of 3 gives 20; those above 16 use the table's last entry.
  if (n[0x06] != 0) randomRows(s, rows, 2, Pitch, randomPitch[std::min<int>(n[0x06], 16)]);
  rows.clearRest();
}

KVLib::Ref<OM::Wave> loadWave(RomImage& image, const KVLib::URL& url, std::uint32_t index,
                              const LoadingDelegate& delegate) {
  // The cache is keyed by image and index, so regions and programs that need the same sample can
  // share one decoded wave.
  if (auto cached = KVLib::dynamic_ref_cast<OM::Wave>(delegate.cachedItem(&image, index))) return cached;
  // A preset image leaves its samples to its wave image, and the wave is cached under that one.
  if (image.kind() == RomImage::RD500Preset) return loadWave(image.waveImage(), url, index, delegate);
  const std::string name = image.sampleName(index);
  Step step(delegate, url);
  const URL waveUrl = itemUrl(image, "samples", &name, index);
  // Alternative 5 is a finished wave from the load filter. Caching it lets later calls stop at the
  // lookup above.
  if (auto found = delegate.loadFilter().lookup(Bank::Item::Wave, waveUrl); found.index() == 5) {
    KVLib::Ref<OM::Wave> wave = std::get<5>(found);
    delegate.cacheItem(&image, KVLib::Ref<KVPlug::SoundItem>(wave), index);
    return wave;
  }
  const SampleRecord r = image.sampleRecord(index);
  // A record is a claim: frames past the end of the data are none.
  RomImage& data = image.sampleDataImage();
  const std::uint64_t total = data.stream().total();
  // With start 1000, 500 frames and a total of 1200, 200 remain. The test comes before the
  // unsigned subtraction, which would otherwise wrap.
  const std::uint32_t frames = r.start >= total ? 0 : std::uint32_t(std::min<std::uint64_t>(r.frames(), total - r.start));
  KVPlug::Wave::DataInfo info;
  const auto [root, fine] = rootFromCents(r.cents());
  info.rootKey = root < 0 || root > 127 ? KVPlug::Wave::Info::NoRoot : std::uint8_t(root);
  info.fineTune = std::int8_t(fine);
  info.sampleRate = 32000;
  info.frames = frames;
  info.start = 0;
  info.end = frames;
  info.bits = 16;
  info.encoding = KVPlug::Wave::DataInfo::Encoding::Signed;
  info.channels = 1;
  info.format = dpcmTag;
  // The record counts from the start of the data, the loop from the start of the sample: 1400 with
  // a start of 1000 gives 400. loopStart >= start must be tested before the subtraction, and a
  // loop beyond the shortened sample is dropped.
  if (r.loopStart != r.end && r.loopStart >= r.start && r.loopStart - r.start < frames) {
    using Mode = KVPlug::Wave::SegmentBase::Mode;
    const std::optional<Mode> mode = r.loopMode == 0 ? std::optional(Mode::Forward)
                                     : r.loopMode == 1 ? std::optional(Mode::Bidirectional)
                                     : r.loopMode == 4 || r.loopMode == 6 ? std::optional(Mode::Backward)
                                                                           : std::nullopt;
    if (mode) info.loops.emplace_back("loop", r.loopStart - r.start, frames, *mode);
  }
  KVPlug::Wave::Data samples(frames, 1);
  const std::vector<float> decoded = data.decode(r.start, frames);
  // The channel has room for `frames` values, so decode must return no more than that.
  std::copy(decoded.begin(), decoded.end(), samples[0]);
  auto source = std::make_shared<KVPlug::Wave::RamSource>(std::move(info), std::move(samples));
  auto wave = KVLib::makeRef<OM::Wave>(waveUrl, std::move(source), &delegate.waveContext());
  wave->setName(std::string(name));
  delegate.cacheItem(&image, KVLib::Ref<KVPlug::SoundItem>(wave), index);
  return wave;
}

// Finds the image with the internal waves: a program ROM is its own, a wave ROM throws, and the
// others load the named file, resolved against their URL.
RomImage& internalImage(RomImage& image, const LoadingDelegate& delegate) {
  if (image.kind() == RomImage::JV880Program) return image;
  if (image.kind() == RomImage::JV880WaveRom) throw std::runtime_error("Should not reach");
  return image.internalWaves(delegate.resolve(image.url(), "jv880_rom2.bin"));
}

// A wave record has 60 bytes: a name of 12, 16 top keys and 16 sample numbers, high byte first.
// Regions go up the keyboard, each new one starting above the last top: 47 and 127 give 0 .. 47
// and 48 .. 127, and 127 ends the loop. With fixedKey the tops still steer the loop, but the
// regions lie on that one key.
KVLib::Ref<OM::Group> buildGroup(RomImage& waves, std::uint32_t waveIndex, std::uint8_t velocityLow,
                                 std::uint8_t velocityHigh, const LoadingDelegate& delegate,
                                 std::optional<std::uint8_t> fixedKey) {
  if (waves.kind() == RomImage::RD500Preset)
    return buildGroup(waves.waveImage(), waveIndex, velocityLow, velocityHigh, delegate, fixedKey);
  if (waveIndex >= waves.waveCount()) throw std::out_of_range(std::to_string(waveIndex));
  std::uint8_t rec[60];
  const std::uint64_t at = std::uint64_t(waves.waveTable()) + 60ull * waveIndex;
  for (int i = 0; i < 60; ++i) rec[i] = waves.u8(at + std::uint64_t(i));
  auto group = KVLib::makeRef<OM::Group>(trimRight(std::string(reinterpret_cast<const char*>(rec), 12)));
  const auto clampByte = [](int v) { return std::int8_t(std::clamp(v, 0, 127)); };
  int prev = -1;
  for (int j = 0; j < 16 && prev != 127; ++j) {
    const int top = std::int8_t(rec[12 + j]);
    const std::uint32_t sample = std::uint32_t(rec[28 + 2 * j] << 8 | rec[29 + 2 * j]);
    int lowVelocity = velocityLow;
    // A top key that does not rise starts a second velocity layer over the previous region. With
    // velocityHigh 127 the split is 63: the earlier region ends at 62, the new one begins at 63,
    // and prev steps back so that both start on the same key. A negative first top is passed over.
    if (top <= prev) {
      if (j == 0 || group->regions.empty()) continue;
      const int split = velocityHigh / 2;
      Region& last = *group->regions.back();
      last.setHighVelocity(clampByte(split - 1));
      prev = last.bounds().low.key - 1;
      lowVelocity = split;
    }
    KVLib::Ref<OM::Wave> wave = loadWave(waves, waves.url(), sample, delegate);
    const int lowKey = fixedKey ? *fixedKey : prev + 1, highKey = fixedKey ? *fixedKey : top;
    std::optional<Mapping::Tuning> tuning;
    if (fixedKey) tuning = Mapping::Tuning{255, 0};
    group->regions.push_back(KVLib::makeRef<Region>(
        Mapping::Source(wave), Mapping::Mode::RAM, tuning,
        Midi::Bounds{{clampByte(lowKey), clampByte(lowVelocity)}, {clampByte(highKey), clampByte(velocityHigh)}}));
    prev = top;
  }
  return group;
}

KVLib::Ref<OM::Program> loadProgram(RomImage& image, const KVLib::URL& url, std::uint32_t index,
                                    const LoadingDelegate& delegate) {
  Step step(delegate, url);
  // Patches are numbered first and kits follow: with 128 patches, index 130 is kit 2.
  if (index >= image.patchCount() + image.kitCount())
    throw std::invalid_argument("Invalid preset: " + std::to_string(index));
  const std::string name = image.presetName(index);
  auto program = KVLib::makeRef<OM::Program>(itemUrl(image, "presets", &name, index));
  program->setName(std::string(name));
  const auto groupNames = [](const auto& g) -> const std::string& { return g->name; };
  const auto shapeNames = [](const auto& s) -> const std::string& { return s->name; };
  // Names are made unique against what the program already holds, so one group must be in before
  // the next is named. The shape goes in first, because the group stores what findOrAddSoundShape
  // returns.
  const auto add = [&](KVLib::Ref<OM::Group> group, const std::string& groupName, const auto& convert) {
    group->name = uniqueName(groupName, program->groups, groupNames);
    SoundParams shape(uniqueName("Sound", program->soundShapes, shapeNames));
    convert(*group, shape);
    group->sound = program->findOrAddSoundShape(shape);
    program->findOrAddGroup(*group, true);
  };
  if (index < image.patchCount()) {
    std::vector<std::uint8_t> patch(RomImage::patchRecordSize);
    const std::uint64_t at = image.patchOffset(index);
    for (std::size_t i = 0; i < patch.size(); ++i) patch[i] = image.u8(at + i);
    const bool velocitySwitch = patch[0x0C] & 0x80;
    for (int t = 0; t < 4; ++t) {
      // The common part takes 26 bytes and a tone 84, so tone 3 starts at 278.
      const std::uint8_t* tone = patch.data() + 26 + 84 * t;
      if (!(tone[0] & 0x80)) continue;
      // Bit 0 selects this image's own waves. The internal image is asked for only when a tone
      // needs it, so other patches load without that file.
      RomImage& waves = (tone[0] & 1) ? image : internalImage(image, delegate);
      const std::uint8_t low = velocitySwitch ? tone[3] : 0, high = velocitySwitch ? tone[4] : 127;
      add(buildGroup(waves, tone[1], low, high, delegate, std::nullopt), "Tone " + std::to_string(t + 1),
          [&](OM::Group& g, SoundParams& s) { convertTone(patch.data(), tone, g, s); });
    }
  } else {
    const std::uint32_t kit = index - image.patchCount();
    // The loops below read 61 notes of 44 bytes, 2684 in all, even if the image states a smaller
    // record.
    std::vector<std::uint8_t> record(std::max<std::uint32_t>(image.kitRecordSize(), 61 * 44));
    const std::uint64_t at = image.kitOffset(kit);
    for (std::size_t i = 0; i < 61 * 44; ++i) record[i] = image.u8(at + i);
    for (int n = 0; n < 61; ++n) {
      const std::uint8_t* note = record.data() + 44 * n;
      if (!(note[0] & 0x80)) continue;
      RomImage& waves = (note[0] & 1) ? image : internalImage(image, delegate);
      // Drum notes start at key 36, so note 60 lies on key 96.
      add(buildGroup(waves, note[1], 0, 127, delegate, std::uint8_t(36 + n)), "Drum " + std::to_string(n + 1),
          [&](OM::Group& g, SoundParams& s) { convertDrumNote(note, g, s); });
    }
  }
  program->mergeDuplicates(false);
  program->mergeWithOffsets();
  return program;
}

namespace VFS {

namespace {

std::shared_ptr<RomImage> imageOf(const URL& url) {
  auto image = RomImage::find(url);
  if (!image) throw std::runtime_error("Not a Roland ROM: " + URL::unescape(url.path()));
  return image;
}

// Built on each call: the format registers at start-up, before globals of this unit exist.
Format::KindTable romKinds() {
  Format::KindTable t;
  t[std::size_t(Bank::Item::Bank)] = {Bank::Item::Bank, {{"Roland Sound Card Image", {"bin"}}}};
  t[std::size_t(Bank::Item::Program)] = {Bank::Item::Program, {{"Roland SC Program", {"rprg"}}}};
  t[std::size_t(Bank::Item::Wave)] = {Bank::Item::Wave, {{"Roland SC Sample", {"rpcm"}}}};
  return t;
}

} // namespace

std::string Rom::name() const { return m_image->name(); }
std::string Rom::imagePath() const { return m_image->path(); }
std::string Rom::path() const { return imagePath(); }
KVLib::URL Rom::url() const { return m_image->url(); }
std::uint64_t Rom::modified() const { return std::uint64_t(m_image->fileInfo().time); }
std::uint64_t Rom::size() const { return std::uint64_t(m_image->fileSize()); }
KVLib::URL Rom::itemUrl(const char* query, const std::string* name, std::optional<std::uint32_t> index) const {
  return Roland::itemUrl(*m_image, query, name, index);
}
KVLib::VFS::ItemRef Rom::parent() const {
  try {
    return KVLib::VFS::Item::forURL(m_image->url().parent());
  } catch (const std::exception&) {
    return {};
  }
}
std::vector<KVLib::VFS::ItemRef> Rom::children() const {
  std::vector<KVLib::VFS::ItemRef> out{KVLib::makeRef<Samples>(m_image)};
  for (std::uint32_t i = 0; i < m_image->patchCount() + m_image->kitCount(); ++i)
    out.push_back(KVLib::makeRef<Preset>(m_image, m_image->presetName(i), i));
  return out;
}

std::string Samples::path() const { return imagePath() + "/Samples"; }
KVLib::URL Samples::url() const { return itemUrl("samples", nullptr, std::nullopt); }
KVLib::VFS::ItemRef Samples::parent() const { return KVLib::makeRef<Rom>(m_image); }
std::vector<KVLib::VFS::ItemRef> Samples::children() const {
  std::vector<KVLib::VFS::ItemRef> out;
  for (std::uint32_t i = 0; i < m_image->sampleCount(); ++i)
    out.push_back(KVLib::makeRef<Sample>(m_image, m_image->sampleName(i), i));
  // A preset image also lists the samples of its wave image, numbered from 0 there; loadWave
  // forwards such an index to that image.
  if (m_image->kind() == RomImage::RD500Preset) {
    RomImage& waves = m_image->waveImage();
    for (std::uint32_t i = 0; i < waves.sampleCount(); ++i)
      out.push_back(KVLib::makeRef<Sample>(m_image, waves.sampleName(i), i));
  }
  return out;
}

std::string Sample::path() const { return imagePath() + "/Samples/" + m_name; }
KVLib::URL Sample::url() const { return itemUrl("samples", &m_name, m_index); }
std::uint64_t Sample::size() const { return m_image->waveImage().sampleLength(m_index); }
KVLib::VFS::ItemRef Sample::parent() const { return KVLib::makeRef<Samples>(m_image); }

std::string Preset::path() const { return imagePath() + "/" + m_name; }
KVLib::URL Preset::url() const { return itemUrl("presets", &m_name, m_index); }
std::uint64_t Preset::size() const { return m_image->presetSize(m_index); }
KVLib::VFS::ItemRef Preset::parent() const { return KVLib::makeRef<Rom>(m_image); }

Provider::Provider()
    : Format({"rrom"}, {{"Roland Sound Card Image", {"bin"}}}, romKinds()),
      m_parser(static_cast<const Format*>(this), 0x52534356u, std::vector<std::string>{}) {}

KVLib::Ref<KVLib::VFS::Item> Provider::vfsItem(const KVLib::URL& url) const {
  auto image = RomImage::find(url);
  if (!image) return {};
  const std::string_view query = url.query();
  if (query.empty()) return KVLib::makeRef<Rom>(image);
  const std::string name = URL::unescape(url.parameter("name"));
  if (query == "samples") {
    if (url.fragment().empty()) return KVLib::makeRef<Samples>(image);
    return KVLib::makeRef<Sample>(image, name, detail::intIndexOf(url.fragment()));
  }
  // A preset needs its index: without a fragment intIndexOf throws, where samples fall back to the
  // folder.
  if (query == "presets") return KVLib::makeRef<Preset>(image, name, detail::intIndexOf(url.fragment()));
  return {};
}

std::optional<Bank::Item> Provider::classify(const KVLib::URL& url) const {
  if (url.scheme() == "rrom") {
    // The URL of the Samples folder counts as a wave here too, so load() also tests the fragment
    // and rejects a URL without one.
    if (url.query() == "samples") return Bank::Item::Wave;
    if (url.query() == "presets") return Bank::Item::Program;
  }
  return Format::classify(url);
}

LoadResult Provider::load(const KVLib::URL& url, const LoadingDelegate& delegate) const {
  const auto kind = classify(url);
  if (kind == Bank::Item::Bank) return KVLib::makeRef<Bank>(loadBank(url, delegate));
  if ((kind == Bank::Item::Program || kind == Bank::Item::Wave) && !url.fragment().empty()) {
    const std::uint32_t index = detail::intIndexOf(url.fragment());
    auto image = imageOf(url);
    if (kind == Bank::Item::Wave) return loadWave(*image, url, index, delegate);
    return loadProgram(*image, url, index, delegate);
  }
  throw std::invalid_argument("Not a valid Roland item url");
}

Bank Provider::loadBank(const KVLib::URL& url, const LoadingDelegate& delegate) const {
  Step step(delegate, url);
  Bank bank;
  auto image = imageOf(url);
  // Programs come first and load the waves they use; the sample loop after them can then take
  // those from the delegate's cache.
  for (std::uint32_t i = 0; i < image->patchCount() + image->kitCount(); ++i)
    bank.addProgram(loadProgram(*image, url, i, delegate));
  for (std::uint32_t i = 0; i < image->sampleCount(); ++i) bank.addWave(loadWave(*image, url, i, delegate));
  // The performance's slot takes the first program, so a bank without programs gets no
  // performance.
  if (!bank.programs.empty()) {
    bank.addItem(KVLib::makeRef<Performance>(KVPlug::SoundItem(KVLib::URL::fromPath(image->name()))));
    bank.performances.front()->slots.push_back(KVLib::makeRef<ProgramSlot>(0, bank.programs.front(), 0));
  }
  return bank;
}

} // namespace VFS

} // namespace OM::Import::Roland
