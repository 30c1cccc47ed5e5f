#include <omengine/soundparams.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>

namespace OMEngine {

namespace {

using LFO = KVPlug::Modulation::LFO;
using detail::Start;

// NaN against anything counts as equal.
bool feq(float a, float b) noexcept { return !(a < b) && !(b < a); }

template <std::size_t N>
bool feq(const std::array<float, N>& a, const std::array<float, N>& b) noexcept {
  for (std::size_t i = 0; i < N; ++i)
    if (!feq(a[i], b[i])) return false;
  return true;
}

bool sameStart(const Start& a, const Start& b) {
  if (a.index() != b.index()) return false;
  if (a.valueless_by_exception()) return true;
  if (a.index() == 3) return std::get<3>(a) == std::get<3>(b);
  return std::visit([](auto x, auto y) { return feq(float(x), float(y)); }, a, b);
}

bool sameEnv(const detail::EnvParams& a, const detail::EnvParams& b) {
  return feq(a.amp, b.amp) && feq(a.level, b.level) && feq(a.time, b.time) && feq(a.curve, b.curve);
}

bool sameLfo(const detail::LfoParams& a, const detail::LfoParams& b) {
  return a.mode == b.mode && feq(a.rate, b.rate) && a.beat == b.beat && feq(a.fadeIn, b.fadeIn) &&
         feq(a.pos, b.pos) && a.type == b.type && feq(a.depth, b.depth) && a.sync == b.sync;
}

bool sameSeq(const detail::SeqParams& a, const detail::SeqParams& b) {
  return a.mode == b.mode && feq(a.rate, b.rate) && a.beat == b.beat && feq(a.fadeIn, b.fadeIn) &&
         feq(a.pos, b.pos) && a.steps == b.steps && a.stepInterpolation == b.stepInterpolation &&
         a.syncMode == b.syncMode && feq(a.depth, b.depth) && a.sync == b.sync;
}

template <typename F>
bool sameFilter(const F& a, const F& b) {
  return a.cutoff == b.cutoff && feq(a.resonance, b.resonance) && feq(a.drive, b.drive) && a.type == b.type &&
         a.slope == b.slope;
}

float limit(float x, float lo, float hi) noexcept { return x > hi ? hi : x >= lo ? x : lo; }

// The beat change carries this record's length, so applying it to the base gives this back.
detail::LfoParams::Offsets lfoDifference(const LFO& v, const LFO& b) {
  detail::LfoParams::Offsets o;
  o.timing = LFO::difference(v, b);
  o.timing.beatChange = v.beat == b.beat ? 0 : std::uint16_t(0x100 | std::uint8_t(v.beat));
  o.amp = v.depth - b.depth;
  return o;
}

void addLfo(LFO& p, const detail::LfoParams::Offsets& o) {
  LFO::addOffsets(p, o.timing);
  p.depth = limit(p.depth + o.amp, -1.0f, 1.0f);
}

bool sameCurves(const SoundParameters& a, const SoundParameters& b) {
  for (std::size_t i = 0; i < 2; ++i)
    if (!feq(a.env[i].curve, b.env[i].curve)) return false;
  return feq(a.aeg.curve, b.aeg.curve);
}

std::int32_t limitInt(std::int64_t x, std::int64_t lo, std::int64_t hi) noexcept {
  return std::int32_t(std::clamp(x, lo, hi));
}

} // namespace

// this - base, kept signed: only the sum is limited, so an earlier region start survives.
Start startDifference(const Start& v, const Start& b) {
  if (v.valueless_by_exception() || b.valueless_by_exception()) throw std::bad_variant_access();
  if (v.index() != b.index()) return Start(std::in_place_index<0>, 0.0f);
  switch (v.index()) {
  case 0: {
    const float d = limit(std::get<0>(v) - std::get<0>(b), -100000.0f, 100000.0f);
    return d == 0 ? Start(std::in_place_index<0>, 0.0f) : Start(std::in_place_index<0>, d);
  }
  case 1: {
    const float d = limit(std::get<1>(v) - std::get<1>(b), -100.0f, 100.0f);
    return d == 0 ? Start(std::in_place_index<0>, 0.0f) : Start(std::in_place_index<1>, d);
  }
  case 2: {
    const float d = limit(std::get<2>(v) - std::get<2>(b), -100.0f, 100.0f);
    return d == 0 ? Start(std::in_place_index<0>, 0.0f) : Start(std::in_place_index<2>, d);
  }
  default: {
    const std::uint32_t d = std::get<3>(v) - std::get<3>(b);
    return d == 0 ? Start(std::in_place_index<0>, 0.0f) : Start(std::in_place_index<3>, d);
  }
  }
}

// The offset as a signed number; frames differences are stored modulo 2^32.
static double offsetValue(const Start& o) {
  if (o.index() == 3) return double(std::int32_t(std::get<3>(o)));
  return std::visit([](auto x) { return double(x); }, o);
}

Start startSum(const Start& v, const Start& o) {
  if (v.valueless_by_exception() || o.valueless_by_exception()) throw std::bad_variant_access();
  const double d = offsetValue(o);
  switch (v.index()) {
  case 0: return Start(std::in_place_index<0>, limit(float(std::get<0>(v) + d), 0.0f, 100000.0f));
  case 1: return Start(std::in_place_index<1>, limit(float(std::get<1>(v) + d), 0.0f, 100.0f));
  case 2: return Start(std::in_place_index<2>, limit(float(std::get<2>(v) + d), 0.0f, 100.0f));
  default: return Start(std::in_place_index<3>, std::uint32_t(std::get<3>(v) + std::uint32_t(std::int32_t(d))));
  }
}


SoundParameters::SoundParameters() {
  start = Start(std::in_place_index<0>, 0.0f);
  pwm = 0.0f;
  unison = 1;
  unisonSpread = 0;
  unisonPan = 1.0f;
  unisonStart = Start(std::in_place_index<0>, 0.0f);
  unisonDepth = 1.0f;
}

SoundParameters::SoundParameters(const SoundParameters& o)
    : KVLib::ModCounted(o), SoundBase(o), SoundSends(o), volume(o.volume), pan(o.pan), glide(o.glide),
      glideMode(o.glideMode), velocity(o.velocity), velocityOffset(o.velocityOffset),
      velocityCurve(shareOrClone(o.velocityCurve)), delay(o.delay), aeg(o.aeg),
      unisonCyclicSpread(o.unisonCyclicSpread), filter1(o.filter1), filter2(o.filter2),
      filterRouting(o.filterRouting), filterBalance(o.filterBalance), insert(o.insert) {}

SoundParameters& SoundParameters::operator=(const SoundParameters& o) {
  if (this == &o) return *this;
  Insert in = o.insert;  // the one step that may throw, before anything changes
  KVLib::ModCounted::operator=(o);
  SoundBase::operator=(o);
  SoundSends::operator=(o);
  volume = o.volume;
  pan = o.pan;
  glide = o.glide;
  glideMode = o.glideMode;
  velocity = o.velocity;
  velocityOffset = o.velocityOffset;
  assignCurve(velocityCurve, o.velocityCurve);
  delay = o.delay;
  aeg = o.aeg;
  unisonCyclicSpread = o.unisonCyclicSpread;
  filter1 = o.filter1;
  filter2 = o.filter2;
  filterRouting = o.filterRouting;
  filterBalance = o.filterBalance;
  insert = std::move(in);
  return *this;
}

void SoundParameters::swapValues(SoundParameters& o) noexcept {
  using std::swap;
  swap(static_cast<KVLib::ModCounted&>(*this), static_cast<KVLib::ModCounted&>(o));
  swap(static_cast<SoundBase&>(*this), static_cast<SoundBase&>(o));
  swap(static_cast<SoundSends&>(*this), static_cast<SoundSends&>(o));
  swap(volume, o.volume);
  swap(pan, o.pan);
  swap(glide, o.glide);
  swap(glideMode, o.glideMode);
  swap(velocity, o.velocity);
  swap(velocityOffset, o.velocityOffset);
  swap(velocityCurve, o.velocityCurve);
  swap(delay, o.delay);
  swap(aeg, o.aeg);
  swap(unisonCyclicSpread, o.unisonCyclicSpread);
  swap(filter1, o.filter1);
  swap(filter2, o.filter2);
  swap(filterRouting, o.filterRouting);
  swap(filterBalance, o.filterBalance);
  swap(insert, o.insert);
}

void SoundParameters::assignValues(const SoundParameters& o) noexcept {
  env = o.env;
  lfo = o.lfo;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    static_cast<detail::LfoParams&>(seq[i]) = o.seq[i];
    seq[i].stepInterpolation = o.seq[i].stepInterpolation;
    seq[i].syncMode = o.seq[i].syncMode;
  }
  start = o.start;
  pwm = o.pwm;
  unison = o.unison;
  unisonSpread = o.unisonSpread;
  unisonPan = o.unisonPan;
  unisonStart = o.unisonStart;
  unisonDepth = o.unisonDepth;
  sends = o.sends;
  volume = o.volume;
  pan = o.pan;
  glide = o.glide;
  glideMode = o.glideMode;
  velocity = o.velocity;
  velocityOffset = o.velocityOffset;
  delay = o.delay;
  aeg = o.aeg;
  unisonCyclicSpread = o.unisonCyclicSpread;
  filter1 = o.filter1;
  filter2 = o.filter2;
  filterRouting = o.filterRouting;
  filterBalance = o.filterBalance;
}

bool operator==(const SoundParameters& a, const SoundParameters& b) {
  for (std::size_t i = 0; i < 2; ++i)
    if (!sameEnv(a.env[i], b.env[i]) || !sameLfo(a.lfo[i], b.lfo[i])) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (!sameSeq(a.seq[i], b.seq[i])) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto &x = a.sends[i], &y = b.sends[i];
    if (x.dest != y.dest || !feq(x.level, y.level) || x.preFader != y.preFader) return false;
  }
  return sameStart(a.start, b.start) && feq(a.pwm, b.pwm) && a.unison == b.unison &&
         a.unisonSpread == b.unisonSpread && feq(a.unisonPan, b.unisonPan) && sameStart(a.unisonStart, b.unisonStart) &&
         feq(a.unisonDepth, b.unisonDepth) && feq(a.volume, b.volume) && feq(a.pan, b.pan) && feq(a.glide, b.glide) &&
         a.glideMode == b.glideMode && feq(a.velocity, b.velocity) && a.velocityOffset == b.velocityOffset &&
         sameCurve(a.velocityCurve, b.velocityCurve) && feq(a.delay, b.delay) && feq(a.aeg.amp, b.aeg.amp) &&
         feq(a.aeg.level, b.aeg.level) && feq(a.aeg.time, b.aeg.time) && feq(a.aeg.curve, b.aeg.curve) &&
         a.unisonCyclicSpread == b.unisonCyclicSpread && sameFilter(a.filter1, b.filter1) &&
         sameFilter(a.filter2, b.filter2) && a.filterRouting == b.filterRouting &&
         feq(a.filterBalance, b.filterBalance) && a.insert == b.insert;
}

std::optional<SoundParameterOffsets> SoundParameters::offsetsFrom(const SoundParameters& b) const {
  if (filter1.type != b.filter1.type || filter1.slope != b.filter1.slope || filter2.type != b.filter2.type ||
      filter2.slope != b.filter2.slope)
    return std::nullopt;
  for (std::size_t i = 0; i < 2; ++i)
    if (lfo[i].mode != b.lfo[i].mode || lfo[i].type != b.lfo[i].type || lfo[i].sync != b.lfo[i].sync)
      return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (seq[i].mode != b.seq[i].mode || seq[i].sync != b.seq[i].sync) return std::nullopt;
  if (!sameCurves(*this, b) || !feq(volume, b.volume) || !feq(pan, b.pan) || glideMode != b.glideMode ||
      !sameCurve(velocityCurve, b.velocityCurve) || !(insert == b.insert))
    return std::nullopt;

  SoundParameterOffsets o;
  for (std::size_t i = 0; i < 2; ++i) {
    o.env[i].amp = env[i].amp - b.env[i].amp;
    for (std::size_t k = 0; k < 4; ++k) o.env[i].level[k] = env[i].level[k] - b.env[i].level[k];
    for (std::size_t k = 0; k < 3; ++k) o.env[i].time[k] = env[i].time[k] - b.env[i].time[k];
    o.lfo[i] = lfoDifference(lfo[i], b.lfo[i]);
  }
  for (std::size_t i = 0; i < 3; ++i) o.seq[i] = lfoDifference(seq[i], b.seq[i]);
  o.start = startDifference(start, b.start);
  o.unisonStart = startDifference(unisonStart, b.unisonStart);
  o.pwm = pwm - b.pwm;
  o.unison = std::uint8_t(unison - b.unison);
  o.unisonSpread = unisonSpread - b.unisonSpread;
  o.unisonPan = unisonPan - b.unisonPan;
  o.unisonDepth = unisonDepth - b.unisonDepth;
  for (std::size_t i = 0; i < 3; ++i) o.sendLevel[i] = sends[i].level - b.sends[i].level;
  o.glide = glide - b.glide;
  o.velocity = velocity - b.velocity;
  o.velocityOffset = std::int8_t(velocityOffset - b.velocityOffset);
  o.delay = delay - b.delay;
  o.aeg.amp = aeg.amp - b.aeg.amp;
  for (std::size_t k = 0; k < 5; ++k) o.aeg.level[k] = aeg.level[k] - b.aeg.level[k];
  for (std::size_t k = 0; k < 4; ++k) o.aeg.time[k] = aeg.time[k] - b.aeg.time[k];
  o.filter1 = {filter1.cutoff - b.filter1.cutoff, filter1.resonance - b.filter1.resonance,
               filter1.drive - b.filter1.drive};
  o.filter2 = {filter2.cutoff - b.filter2.cutoff, filter2.resonance - b.filter2.resonance,
               filter2.drive - b.filter2.drive};
  o.filterBalance = filterBalance - b.filterBalance;
  return o;
}

void SoundParameters::applyOffsets(const SoundParameterOffsets& o) {
  if (!addOffsets(o)) throw std::bad_variant_access();
}

bool SoundParameters::addOffsets(const SoundParameterOffsets& o) noexcept {
  // The starts are the only sums that could fail, and only for a start without a value.
  for (const Start* v : std::initializer_list<const Start*>{&start, &o.start, &unisonStart, &o.unisonStart})
    if (v->valueless_by_exception()) return false;
  Start s = startSum(start, o.start);
  Start us = startSum(unisonStart, o.unisonStart);
  start = s;
  unisonStart = us;
  glide = limit(glide + o.glide, 0, 100000);
  velocity = limit(velocity + o.velocity, -1, 1);
  velocityOffset = std::int8_t(limitInt(std::int64_t(velocityOffset) + o.velocityOffset, 0, 127));
  delay = limit(delay + o.delay, 0, 100000);
  pwm = limit(pwm + o.pwm, -1, 1);
  aeg.amp = limit(aeg.amp + o.aeg.amp, 0, 1);
  for (std::size_t k = 0; k < 5; ++k) aeg.level[k] = limit(aeg.level[k] + o.aeg.level[k], 0, 1);
  for (std::size_t k = 0; k < 4; ++k) aeg.time[k] = limit(aeg.time[k] + o.aeg.time[k], 0, 100000);
  for (std::size_t i = 0; i < 2; ++i) {
    env[i].amp = limit(env[i].amp + o.env[i].amp, 0, 1);
    for (std::size_t k = 0; k < 4; ++k) env[i].level[k] = limit(env[i].level[k] + o.env[i].level[k], -1, 1);
    for (std::size_t k = 0; k < 3; ++k) env[i].time[k] = limit(env[i].time[k] + o.env[i].time[k], 0, 100000);
    addLfo(lfo[i], o.lfo[i]);
  }
  for (std::size_t i = 0; i < 3; ++i) addLfo(seq[i], o.seq[i]);
  filter1.cutoff = limitInt(std::int64_t(filter1.cutoff) + o.filter1.cutoff, 20, 20000);
  filter1.resonance = limit(filter1.resonance + o.filter1.resonance, 0, 1);
  filter1.drive = limit(filter1.drive + o.filter1.drive, -1, 1);
  filter2.cutoff = limitInt(std::int64_t(filter2.cutoff) + o.filter2.cutoff, 20, 20000);
  filter2.resonance = limit(filter2.resonance + o.filter2.resonance, 0, 1);
  filter2.drive = limit(filter2.drive + o.filter2.drive, -1, 1);
  filterBalance = limit(filterBalance + o.filterBalance, -1, 1);
  for (std::size_t i = 0; i < 3; ++i) sends[i].level = limit(sends[i].level + o.sendLevel[i], 0, 2);
  unison = std::uint8_t(limitInt(std::int64_t(unison) + std::int8_t(o.unison), 1, 6));
  unisonSpread = limitInt(std::int64_t(unisonSpread) + o.unisonSpread, 0, 150);
  unisonPan = limit(unisonPan + o.unisonPan, 0, 1);
  unisonDepth = limit(unisonDepth + o.unisonDepth, 0, 1);
  return true;
}

bool operator==(const SoundParameterOffsets& a, const SoundParameterOffsets& b) {
  for (std::size_t i = 0; i < 2; ++i)
    if (!(a.env[i] == b.env[i]) || !(a.lfo[i] == b.lfo[i])) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (!(a.seq[i] == b.seq[i])) return false;
  return a.start == b.start && a.pwm == b.pwm && a.unison == b.unison && a.unisonSpread == b.unisonSpread &&
         a.unisonPan == b.unisonPan && a.unisonStart == b.unisonStart && a.unisonDepth == b.unisonDepth &&
         a.sendLevel == b.sendLevel && a.glide == b.glide && a.velocity == b.velocity &&
         a.velocityOffset == b.velocityOffset && a.delay == b.delay && a.aeg == b.aeg && a.filter1 == b.filter1 &&
         a.filter2 == b.filter2 && a.filterBalance == b.filterBalance;
}

bool SoundParameterOffsets::isZero() const {
  static const SoundParameterOffsets zero;
  return *this == zero;
}

} // namespace OMEngine
