/*
 * Writes a sound's parameters as elements and attributes, either in full or as offsets against a
 * reference sound. Both forms run through one function, sound, which takes the reference and a
 * flag for the full form. In the attribute lists a true third value leaves the attribute out, so
 * each condition there states when to omit, not when to write. The comparison helpers decide which
 * nested elements are needed, and a Scope keeps its element open for children until it is
 * destroyed. Curves and splines have writers of their own, which sound calls while the parent
 * element is open.
 */
#include "elements.h"

#include <omengine/modentry.h>

#include <cstddef>
#include <span>

namespace OM::BuilderDetail {

namespace {

using OMEngine::SoundParameters;
using Sound = OMEngine::SoundParameters;

// Built from two orderings, so a NaN on either side counts as not differing: differs(NaN, 1) is
// false, and such a value is treated as equal to the reference.
bool differs(float a, float b) { return a < b || a > b; }

// Stops at the first pair that differs. Both arrays have the same length by type, so no size check
// is needed.
template <std::size_t N>
bool differs(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (std::size_t i = 0; i < N; ++i)
    if (differs(a[i], b[i])) return true;
  return false;
}

// Values held in different alternatives are never the same, even when their numbers agree: a 0 in
// alternative 0 does not match a 0 in alternative 1.
bool sameStart(const KVPlug::StartOffset::Value& a, const KVPlug::StartOffset::Value& b) {
  if (a.index() != b.index()) return false;
  // Two valueless variants count as equal. This must precede the visit, which would throw on them.
  if (a.valueless_by_exception()) return true;
  // Alternative 3 is compared with its own ==; the others go through float below. The index test
  // above ensures that both sides hold the same alternative by then.
  if (a.index() == 3) return std::get<3>(a) == std::get<3>(b);
  return std::visit([&](auto x) { return !differs(float(x), std::visit([](auto y) { return float(y); }, b)); }, a);
}

// Covers the seven fields modulatorItems writes plus the type. A field added to the output must be
// compared here too, or a change in that field alone would leave the whole element unwritten.
bool sameLfo(const OMEngine::detail::LfoParams& a, const OMEngine::detail::LfoParams& b) {
  return a.mode == b.mode && !differs(a.rate, b.rate) && a.beat == b.beat && !differs(a.fadeIn, b.fadeIn) &&
         !differs(a.pos, b.pos) && a.type == b.type && !differs(a.depth, b.depth) && a.sync == b.sync;
}

// A sequencer's parameters convert to the LFO's, so the shared part is compared once in sameLfo
// and the step data is added here.
bool sameSeq(const OMEngine::detail::SeqParams& a, const OMEngine::detail::SeqParams& b) {
  return sameLfo(a, b) && a.steps == b.steps && a.stepInterpolation == b.stepInterpolation && a.syncMode == b.syncMode;
}

// One difference in any of the four fields is enough to write the element, and it then carries
// every time and level, not just the changed one.
bool sameAeg(const Sound::Aeg& a, const Sound::Aeg& b) {
  return !differs(a.amp, b.amp) && !differs(a.level, b.level) && !differs(a.time, b.time) && !differs(a.curve, b.curve);
}

bool sameEnv(const OMEngine::detail::EnvParams& a, const OMEngine::detail::EnvParams& b) {
  return !differs(a.amp, b.amp) && !differs(a.level, b.level) && !differs(a.time, b.time) && !differs(a.curve, b.curve);
}

// The seven timing entries an LFO and a sequencer share.
void modulatorItems(Items& items, const OMEngine::detail::LfoParams& m, bool full) {
  items.push_back({"rate", Builder::freqToString(m.rate)});
  items.push_back({"beat", Builder::enumToString(m.beat)});
  // The offsets form leaves out sync and mode, as it does other choices that are not amounts; the
  // remaining five entries are written in both forms.
  items.push_back({"sync", Builder::enumToString(m.sync), !full});
  items.push_back({"mode", Builder::enumToString(m.mode), !full});
  items.push_back({"fade-in", Builder::timeToString(m.fadeIn)});
  items.push_back({"pos", Builder::levelToString(m.pos)});
  items.push_back({"amp", Builder::levelToString(m.depth)});
}

// One body for modulation and velocity curves, which share the fields used here. A null curve
// writes nothing, so callers need not test first.
template <typename Curve>
void curveElement(Builder::Writer& w, const char* name, const Curve* curve) {
  if (!curve) return;
  using Shape = KVPlug::Modulation::Curve::Shape;
  Items items{{"smooth", Builder::boolToString(curve->smooth != 0)}};
  // A predefined shape is written by name. A user shape is written as steps when it has no knots,
  // and as a nested spline otherwise.
  if (curve->shape != Shape::User) items.push_back({"shape", Builder::enumToString(curve->shape)});
  else if (curve->spline.knots.empty()) {
    std::vector<std::int8_t> steps;
    // Takes the first value of each stride: with 8 values and a stride of 4, values[0] and
    // values[4] are written. The stride must be above zero or the loop would not advance.
    for (std::size_t i = 0; i < curve->values.size(); i += curve->stride()) steps.push_back(curve->values[i]);
    items.push_back({"steps", Builder::stepsToString(steps)});
  }
  Scope s(w, name, items);
  if (!curve->spline.knots.empty()) writeSpline(w, curve->spline);
}

// Both forms; `reference` decides what differs, `full` what the offsets form never writes.
void sound(Builder::Writer& w, const char* name, const SoundParams* shape, const Sound& p, const Sound& ref,
           bool full) {
  // The strings are built even for attributes that are then left out, so id and name need the null
  // test on shape. In the full form the reference is the default sound, so glide, start, delay and
  // the like are left out there too when they equal the default. The pwm and unison entries are
  // written in both forms without any comparison.
  Items items{
      {"id", shape ? Builder::idToString(shape->id) : std::string(), !full},
      {"name", shape ? shape->name : std::string(), !full},
      {"pan", Builder::levelToString(p.pan), !full},
      {"volume", Builder::dbToString(p.volume), !full},
      {"glide", Builder::timeToString(p.glide), !differs(p.glide, ref.glide)},
      {"glide-mode", Builder::enumToString(p.glideMode), !full},
      {"start", Builder::startToString(p.start), sameStart(p.start, ref.start)},
      {"delay", Builder::timeToString(p.delay), !differs(p.delay, ref.delay)},
      {"velocity", Builder::levelToString(p.velocity), !differs(p.velocity, ref.velocity)},
      {"velocity-offset", Builder::signedToString(p.velocityOffset), p.velocityOffset == ref.velocityOffset},
      {"pwm", Builder::levelToString(p.pwm)},
      {"unison", Builder::unsignedToString(p.unison)},
      {"unison-spread", Builder::centsToString(p.unisonSpread)},
      {"unison-pan", Builder::levelToString(p.unisonPan)},
      {"unison-depth", Builder::levelToString(p.unisonDepth)},
      {"unison-start", Builder::startToString(p.unisonStart)},
      {"unison-cyclic-spread", Builder::boolToString(p.unisonCyclicSpread)},
      {"filter-balance", Builder::levelToString(p.filterBalance), !differs(p.filterBalance, ref.filterBalance)},
      {"filter-routing", Builder::enumToString(p.filterRouting), p.filterRouting == ref.filterRouting},
  };
  Scope element(w, name, items);

  using Aeg = Sound::Aeg;
  // The full form writes the element even when it equals the reference; the offsets form needs a
  // difference.
  if (full || !sameAeg(p.aeg, ref.aeg))
    empty(w, "aeg",
          {{"attack", Builder::timeToString(p.aeg.time[Aeg::Attack])},
           {"attack-shape", Builder::levelToString(p.aeg.curve[Aeg::Attack]), !full},
           {"decay1", Builder::timeToString(p.aeg.time[Aeg::Decay1])},
           {"decay1-shape", Builder::levelToString(p.aeg.curve[Aeg::Decay1]), !full},
           {"decay2", Builder::timeToString(p.aeg.time[Aeg::Decay2])},
           {"decay2-shape", Builder::levelToString(p.aeg.curve[Aeg::Decay2]), !full},
           {"release", Builder::timeToString(p.aeg.time[Aeg::Release])},
           {"release-shape", Builder::levelToString(p.aeg.curve[Aeg::Release]), !full},
           {"level1", Builder::dbToString(p.aeg.level[Aeg::Level1])},
           {"level2", Builder::dbToString(p.aeg.level[Aeg::Level2])},
           {"sustain", Builder::dbToString(p.aeg.level[Aeg::Sustain])}});

  // Equal envelopes are skipped in both forms, yet the number in the name follows the array index:
  // if just env[2] differs, the one element written is "env3".
  for (std::size_t i = 0; i < p.env.size(); ++i) {
    const auto& e = p.env[i];
    if (sameEnv(e, ref.env[i])) continue;
    Items env{{"amp", Builder::dbToString(e.amp)}};
    // Levels are numbered from 0 but times and shapes from 1: level[0] becomes "level0" while
    // time[0] becomes "time1".
    for (std::size_t l = 0; l < e.level.size(); ++l)
      env.push_back({"level" + std::to_string(l), Builder::levelToString(e.level[l])});
    for (std::size_t t = 0; t < e.time.size(); ++t)
      env.push_back({"time" + std::to_string(t + 1), Builder::timeToString(e.time[t])});
    for (std::size_t c = 0; c < e.curve.size(); ++c)
      env.push_back({"shape" + std::to_string(c + 1), Builder::levelToString(e.curve[c]), !full});
    empty(w, "env" + std::to_string(i + 1), env);
  }

  for (std::size_t i = 0; i < p.lfo.size(); ++i) {
    if (sameLfo(p.lfo[i], ref.lfo[i])) continue;
    Items lfo;
    modulatorItems(lfo, p.lfo[i], full);
    lfo.push_back({"type", Builder::enumToString(p.lfo[i].type), !full});
    empty(w, "lfo" + std::to_string(i + 1), lfo);
  }

  for (std::size_t i = 0; i < p.seq.size(); ++i) {
    const auto& q = p.seq[i];
    if (sameSeq(q, ref.seq[i])) continue;
    Items seq;
    modulatorItems(seq, q, full);
    // With knots present the step values are left out and the spline child takes their place; the
    // length attribute is still written in the full form.
    const bool spline = !q.steps.spline.knots.empty();
    seq.push_back({"length", Builder::unsignedToString(std::uint32_t(q.steps.steps.values.size())), !full});
    seq.push_back({"values", Builder::stepsToString(q.steps.steps.values), !full || spline});
    seq.push_back({"step-interpolation", Builder::enumToString(q.stepInterpolation), !full});
    // Without it every save dropped the mode back to the reader's default.
    seq.push_back({"sync-mode", Builder::enumToString(q.syncMode), !full});
    // A Scope rather than empty, because the spline must be written inside the element while it is
    // still open.
    Scope s(w, "seq" + std::to_string(i + 1), seq);
    if (spline) writeSpline(w, q.steps.spline);
  }

  // The parameters are generic, so filter1 and filter2 need not share a type. A filter equal to
  // its reference in all five fields is skipped, in the full form as well.
  const auto filter = [&](const char* n, const auto& f, const auto& r) {
    if (f.cutoff == r.cutoff && !differs(f.resonance, r.resonance) && !differs(f.drive, r.drive) && f.type == r.type &&
        f.slope == r.slope)
      return;
    empty(w, n,
          {{"type", Builder::enumToString(f.type), !full},
           {"cutoff", Builder::freqToString(float(f.cutoff))},
           {"resonance", Builder::levelToString(f.resonance)},
           {"drive", Builder::levelToString(f.drive)},
           {"slope", Builder::enumToString(f.slope), !full}});
  };
  filter("filter1", p.filter1, ref.filter1);
  filter("filter2", p.filter2, ref.filter2);

  if (full && p.insert.type() != OMEngine::Insert::Type::None) {
    // The parameter accessor needs a non-const insert. The loop below just reads through it, so
    // the caller's sound is not changed.
    auto& insert = const_cast<OMEngine::Insert&>(p.insert);
    Scope s(w, "insert", {{"type", Builder::enumToString(insert.type())}});
    for (std::size_t i = 0; i < 2; ++i) {
      KVPlug::VParam& param = insert.param(i);
      empty(w, "param", {{"name", std::string(param.name())}, {"value", param.toString(param.get())}});
    }
  }

  // Sends are not compared with the reference: each one is written in both forms, but the offsets
  // form carries its level alone.
  for (const auto& send : p.sends)
    empty(w, "send",
          {{"level", Builder::dbToString(send.level)},
           {"dest", Builder::outputToString(send.dest), !full || send.dest == -1},
           {"pre-fader", "1", !full || !send.preFader}});

  if (full && shape) {
    Scope m(w, "modulation");
    // Finds one past the last entry that is not default. With entries 0 and 3 set, used becomes 4,
    // and the default entries 1 and 2 are written as well so that entry 3 keeps its position.
    std::size_t used = 0;
    for (std::size_t i = 0; i < shape->modulation.size(); ++i)
      if (!shape->modulation[i].isDefault()) used = i + 1;
    auto* matrix = const_cast<OMEngine::Modulation::Entry*>(shape->modulation.data());
    // SimpleModParam takes non-const pointers, but just its get and toString are used here, so the
    // shape stays as it was.
    auto* owner = const_cast<SoundParams*>(shape);
    for (std::size_t i = 0; i < used; ++i) {
      const auto& e = shape->modulation[i];
      const auto amountText = [&](std::int32_t member) {
        const OMEngine::Modulation::SimpleModParam param("Dest", owner, matrix, i, member);
        return param.toString(param.get());
      };
      // An entry without a destination gets an empty text, and the empty text in turn leaves the
      // attribute out. The via amount works the same way.
      const std::string amount =
          e.destination != OMEngine::Modulation::Dest::None ? amountText(OMEngine::Modulation::ModParam::Amount) : "";
      const bool via = e.via != OMEngine::Modulation::Source{};
      const std::string amountVia = via ? amountText(OMEngine::Modulation::ModParam::AmountVia) : "";
      // The three flags are written just when they leave their usual state: enabled when false,
      // frozen and additive when true. The scope stays open so that both curves land inside this
      // entry.
      Scope entry(w, "entry",
                  {{"source", Builder::sourceToString(e.source)},
                   {"destination", Builder::destToString(e.destination)},
                   {"amount", amount, amount.empty()},
                   {"via", Builder::sourceToString(e.via), !via},
                   {"amount_via", amountVia, amountVia.empty()},
                   {"enabled", "false", e.enabled},
                   {"frozen", "true", !e.frozen},
                   {"additive", "true", !e.additive}});
      writeCurve(w, "src-curve", e.sourceCurve.get());
      writeCurve(w, "via-curve", e.viaCurve.get());
    }
  }
  if (full) writeCurve(w, "velocity-curve", p.velocityCurve.get());
}

} // namespace

void writeBounds(Builder::Writer& w, const char* name, const Midi::Bounds& b) {
  empty(w, name,
        {{"low-key", Builder::keyNameToString(std::int8_t(b.low.key))},
         {"low-vel", Builder::signedToString(b.low.velocity)},
         {"high-key", Builder::keyNameToString(std::int8_t(b.high.key))},
         {"high-vel", Builder::signedToString(b.high.velocity)}});
}

// An empty knot list would still write a spline element, so the callers in this code test for
// knots first.
void writeSpline(Builder::Writer& w, const KVPlug::Modulation::Curve::Spline& spline) {
  Scope s(w, "spline");
  for (const auto& k : spline.knots)
    empty(w, "knot",
          {{"x", Builder::floatToString(k.x)}, {"y", Builder::floatToString(k.y)},
           {"c", Builder::floatToString(k.continuity)}});
}

// The two overloads keep the curve template private to this unit while other code can still write
// either kind of curve.
void writeCurve(Builder::Writer& w, const char* name, const OMEngine::ModCurve* curve) { curveElement(w, name, curve); }
void writeCurve(Builder::Writer& w, const char* name, const OMEngine::VelocityCurve* curve) {
  curveElement(w, name, curve);
}

void writeSound(Builder::Writer& w, const SoundParams& shape) {
  // The shape is passed twice: as SoundParams for its id, name and modulation, and as the plain
  // sound whose values are written.
  sound(w, "soundshape", &shape, shape, *SoundParams::none(), true);
}

void writeOffsets(Builder::Writer& w, const Sound& p, const Sound& reference) {
  // The null shape is what keeps id, name and modulation out of the offsets form.
  sound(w, "sound-offsets", nullptr, p, reference, false);
}

} // namespace OM::BuilderDetail
