/*
 * Holds the rules of one modulation matrix row and shows its amounts as plug-in parameters. Entry
 * covers copying, comparing and deciding whether a row has any effect; baseValue fetches the sound
 * parameter a destination moves. Each ModParam value call takes a reference to the row's amount,
 * tries insertInput first, and otherwise goes through an Amount built by amountOf. The type of an
 * amount therefore follows the row's current destination and is worked out again on each call.
 */
#include <omengine/modentry.h>

#include <omengine/modamount.h>
#include <omengine/soundparams.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <variant>

namespace OMEngine::Modulation {

namespace {

// Throws for a number past the last source, so the constructor below never finishes with one.
Source checkedSource(Source s) {
  if (std::size_t(s) >= sourceCount) throw std::out_of_range("invalid array<T, N> subscript");
  return s;
}

Dest checkedDest(Dest d) {
  if (std::size_t(d) >= KVPlug::enum_names<Dest>::names.size()) throw std::out_of_range("invalid array<T, N> subscript");
  return d;
}

// NaN fails both comparisons and so counts as zero, which `x != 0` would not give.
bool nonZero(float x) noexcept { return x < 0 || x > 0; }

} // namespace

Entry::Entry() : sourceCurve(ModCurve::defaultCurve()), viaCurve(ModCurve::defaultCurve()) {}

// Leaves via and amountVia at their member defaults.
Entry::Entry(Source s, Dest d, float a, bool f)
    : source(checkedSource(s)), sourceCurve(ModCurve::defaultCurve()), viaCurve(ModCurve::defaultCurve()),
      destination(checkedDest(d)), amount(a), frozen(f) {}

// Curves go through shareOrClone instead of a plain handle copy; every other field is copied as it
// is. A new field has to be added here, in operator= and, if it counts for equality, in
// operator==.
Entry::Entry(const Entry& o)
    : source(o.source), via(o.via), sourceCurve(shareOrClone(o.sourceCurve)), viaCurve(shareOrClone(o.viaCurve)),
      destination(o.destination), amount(o.amount), amountVia(o.amountVia), frozen(o.frozen), enabled(o.enabled),
      additive(o.additive), alwaysActive(o.alwaysActive) {}

Entry& Entry::operator=(const Entry& o) {
  if (this == &o) return *this;
  source = o.source;
  via = o.via;
  assignCurve(sourceCurve, o.sourceCurve);
  assignCurve(viaCurve, o.viaCurve);
  destination = o.destination;
  amount = o.amount;
  amountVia = o.amountVia;
  frozen = o.frozen;
  enabled = o.enabled;
  additive = o.additive;
  alwaysActive = o.alwaysActive;
  return *this;
}

// alwaysActive is not compared, so rows that differ in it alone are equal, and isDefault ignores
// it too. Amounts compare as floats: a row with a NaN amount doesn't equal even itself.
bool operator==(const Entry& a, const Entry& b) {
  return a.source == b.source && a.via == b.via && a.destination == b.destination && a.amount == b.amount &&
         a.amountVia == b.amountVia && a.enabled == b.enabled && a.frozen == b.frozen && a.additive == b.additive &&
         sameCurve(a.sourceCurve, b.sourceCurve) && sameCurve(a.viaCurve, b.viaCurve);
}

// The order decides: a disabled row is inactive even with alwaysActive, and alwaysActive wins over
// a missing source or destination. After that one non-zero amount is enough, but amountVia counts
// only with a via source: amount 0 and amountVia 0.5 is active with one and inactive without.
bool Entry::isActive() const noexcept {
  if (!enabled) return false;
  if (alwaysActive) return true;
  if (source == Source{} || destination == Dest::None) return false;
  return nonZero(amount) || (via != Source{} && nonZero(amountVia));
}

bool Entry::isDefault() const { return *this == Entry(); }

// The value keeps the type of the parameter it came from. Destinations without a case give
// nullopt.
std::optional<KVPlug::Value> baseValue(Dest d, const SoundParameters& s) {
  using V = KVPlug::Value;
  switch (d) {
  case Dest::AEGAmp: return V(s.aeg.amp);
  case Dest::Env1Amp: return V(s.env[0].amp);
  case Dest::Env2Amp: return V(s.env[1].amp);
  case Dest::Lfo1Rate: return V(s.lfo[0].rate);
  case Dest::Lfo2Rate: return V(s.lfo[1].rate);
  case Dest::Seq1Rate: return V(s.seq[0].rate);
  case Dest::Seq2Rate: return V(s.seq[1].rate);
  case Dest::Seq3Rate: return V(s.seq[2].rate);
  case Dest::Lfo1Amp: return V(s.lfo[0].depth);
  case Dest::Lfo2Amp: return V(s.lfo[1].depth);
  case Dest::Seq1Amp: return V(s.seq[0].depth);
  case Dest::Seq2Amp: return V(s.seq[1].depth);
  case Dest::Seq3Amp: return V(s.seq[2].depth);
  case Dest::PulseWidth: return V(s.pwm);
  case Dest::Start:
  case Dest::UnisonStart: {
    const auto& v = d == Dest::Start ? s.start : s.unisonStart;
    // The start offset is itself a variant; visiting it passes on the number of whichever
    // alternative it holds.
    return std::visit([](auto x) { return V(x); }, v);
  }
  case Dest::Filter1Freq: return V(s.filter1.cutoff);
  case Dest::Filter2Freq: return V(s.filter2.cutoff);
  case Dest::Filter1Res: return V(s.filter1.resonance);
  case Dest::Filter2Res: return V(s.filter2.resonance);
  case Dest::Filter1Drive: return V(s.filter1.drive);
  case Dest::Filter2Drive: return V(s.filter2.drive);
  case Dest::Volume: return V(s.volume);
  case Dest::Pan: return V(s.pan);
  case Dest::Delay: return V(s.delay);
  case Dest::Glide: return V(s.glide);
  case Dest::Unison: return V(s.unison);
  default: return std::nullopt;
  }
}

// The const_cast reaches the non-const entry(), so even const methods get a writable reference
// into the row. The getters need that only because Amount takes one; among the value methods just
// set changes it.
float& ModParam::amount() const {
  Entry& e = const_cast<ModParam*>(this)->entry();
  return member == AmountVia ? e.amountVia : e.amount;
}

KVLib::Ref<ModCurve> ModParam::curve() const {
  const Entry& e = entry();
  return shareOrClone(member == AmountVia ? e.viaCurve : e.sourceCurve);
}

void ModParam::setCurve(KVLib::Ref<ModCurve> c) {
  Entry& e = entry();
  (member == AmountVia ? e.viaCurve : e.sourceCurve) = std::move(c);
}

namespace {

// The insert input an amount on "Insert Par 1" or "Insert Par 2" moves, as a copy of its own
// holding the amount: plug-in instances never share one.
std::unique_ptr<KVPlug::VParam> insertInput(const ModParam& p, float amount) {
  // Null tells the caller that this is not an insert amount and that amountOf applies.
  const Dest d = p.entry().destination;
  if (d != Dest::InsertPar1 && d != Dest::InsertPar2) return nullptr;
  const SoundParameters* sound = p.soundParameters();
  auto in = sound ? sound->insert.inputParam(d == Dest::InsertPar1 ? 0 : 1) : nullptr;
  // With no sound, or no such input on its insert, the first input of a default Insert stands in
  // for either destination.
  if (!in) in = Insert().inputParam(0);
  in->set(KVPlug::Value(amount));
  return in;
}

// Points at the sound's own start offset, so the amount takes the unit that offset has now. The
// result refers to both the sound and `value` and is used at once, never kept.
Amount amountOf(const ModParam& p, float& value) {
  const Entry& e = p.entry();
  const SoundParameters* sound = p.soundParameters();
  const KVPlug::StartOffset::Value* start = nullptr;
  if (sound && e.destination == Dest::Start) start = &sound->start;
  if (sound && e.destination == Dest::UnisonStart) start = &sound->unisonStart;
  return Amount{e.destination, value, start};
}

float toFloat(const KVPlug::Value& v) {
  return std::visit([](auto x) { return float(x); }, v);
}

} // namespace

void ModParam::set(const KVPlug::Value& v) {
  float& a = amount();
  // The input is a temporary copy, so the new value is read back from it into the row; what is
  // stored is what the parameter made of v.
  if (auto in = insertInput(*this, a)) {
    in->set(v);
    a = toFloat(in->get());
    return;
  }
  amountOf(*this, a).set(v);
}

KVPlug::Value ModParam::get() const {
  float& a = amount();
  if (auto in = insertInput(*this, a)) return in->get();
  // Stays NaN when the destination has no type, since Amount::get then leaves it alone. The other
  // getters work the same way with zeros.
  KVPlug::Value out(std::numeric_limits<double>::quiet_NaN());
  amountOf(*this, a).get(out);
  return out;
}

KVPlug::Value ModParam::defaultValue() const {
  float& a = amount();
  if (auto in = insertInput(*this, a)) return in->defaultValue();
  KVPlug::Value out(0.0f);
  amountOf(*this, a).defaultValue(out);
  return out;
}

KVPlug::Range ModParam::range() const {
  float& a = amount();
  if (auto in = insertInput(*this, a)) return in->range();
  // What a destination without a type reports: a continuous range of no width at 0.
  KVPlug::Range out{KVPlug::Value(0.0f), KVPlug::Value(0.0f), KVPlug::Value(0.0f), 0, KVPlug::Range::Continuous};
  amountOf(*this, a).range(out);
  return out;
}

KVPlug::Value ModParam::fromNormalized(double x) const {
  float& a = amount();
  if (auto in = insertInput(*this, a)) return in->fromNormalized(x);
  KVPlug::Value out(0.0f);
  amountOf(*this, a).fromNormalized(x, out);
  return out;
}

double ModParam::toNormalized(const KVPlug::Value& v) const {
  float& a = amount();
  if (auto in = insertInput(*this, a)) return in->toNormalized(v);
  double out = 0;
  amountOf(*this, a).toNormalized(v, out);
  return out;
}

// For a destination without a type, neither the stream nor v is touched.
std::istream& ModParam::read(std::istream& in, KVPlug::Value& v) const {
  float& a = amount();
  if (auto p = insertInput(*this, a)) return p->read(in, v);
  amountOf(*this, a).read(in, v);
  return in;
}

std::ostream& ModParam::write(std::ostream& out, const KVPlug::Value& v) const {
  float& a = amount();
  if (auto p = insertInput(*this, a)) return p->write(out, v);
  amountOf(*this, a).write(out, v);
  return out;
}

} // namespace OMEngine::Modulation
