/*
 * Builds the parameter object behind a mapping_key, and defines how keys resolve, compare, hash
 * and accept MIDI channels. key_to_parameter checks the key and picks a Binder for a sound or
 * slot; soundKey or slotKey then joins a value type to a field getter. The Binder either holds the
 * owner by counted reference or follows an Indirect object, reading its selection again at each
 * access. Inserts and effects forward whole VParams instead. resolvedAddress is the shared
 * identity: equality and hash both rest on it, so a key that follows a selection matches a direct
 * key on the same object.
 */
#include <om/automation/automationparams.h>
#include <om/automation/mappingkey.h>
#include <om/model/programslot.h>
#include <om/model/soundshape.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/filters/paramenums.h>
#include <kvplug/modulation/paramenums.h>
#include <kvplug/param/typed/builders.h>
#include <kvplug/param/typed/catalogue.h>
#include <omengine/effectslot.h>
#include <omengine/paramtypes.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace OM {

namespace {

namespace T = KVPlug::ParamTypes;
namespace E = OMEngine::ParamTypes;
using KVPlug::ParameterPtr;

// Gathers several lambdas into one visitor for std::visit. Inheriting alone would leave the call
// operators ambiguous; the using line puts them in one overload set, where an exact pointer type
// wins over a generic auto*.
template <typename... F>
struct overloaded : F... {
  using F::operator()...;
};

// ---- accessors ------------------------------------------------------------------------------

// The field of a sound or slot that the parameter holds a counted reference to.
template <typename Owner, typename S>
struct Held {
  // The counted reference keeps the owner alive as long as the parameter exists, even after it has
  // left the performance. field is a plain function pointer and carries no state.
  S& resolve() const { return field(*owner); }
  KVLib::Ref<Owner> owner;
  S& (*field)(Owner&);
};

// What an indirect object stands for now; the placeholder when it stands for nothing, so a
// control without a selection writes nowhere that matters.
template <typename Owner>
Owner& current(Indirect<Owner>& target) {
  // The pointer is read once, so test and use see the same object. The returned reference is meant
  // for one access, since the next call may find another owner.
  Owner* p = target.get();
  return p ? *p : *Owner::none();
}

// The call_wrapper_p functor: the field of whatever the indirect object stands for now.
template <typename Owner, typename S>
struct ViaIndirect {
  S& operator()(Indirect<Owner>& target) const { return field(current(target)); }
  S& (*field)(Owner&);
};

// A whole VParam found at every access (an insert's or an effect's parameter), shown under the
// name of the VParam found now.
template <typename A>
class ForwardedParameter final : public KVPlug::Parameter {
public:
  explicit ForwardedParameter(A accessor) : accessor(std::move(accessor)) {}

  std::string_view identifier() const override { return target().name(); }
  std::string_view name() const override { return target().name(); }
  void set(const KVPlug::Value& v) override { target().set(v); }
  KVPlug::Value get() const override { return target().get(); }
  KVPlug::Value defaultValue() const override { return target().defaultValue(); }
  KVPlug::Range range() const override { return target().range(); }
  KVPlug::Value fromNormalized(double x) const override { return target().fromNormalized(x); }
  double toNormalized(const KVPlug::Value& v) const override { return target().toNormalized(v); }
  std::istream& read(std::istream& in, KVPlug::Value& v) const override { return target().read(in, v); }
  std::ostream& write(std::ostream& out, const KVPlug::Value& v) const override { return target().write(out, v); }

private:
  // Each call above looks its VParam up afresh and nothing is cached. A range read before the
  // selection changes therefore says nothing about the VParam that a later set reaches.
  KVPlug::VParam& target() const { return accessor.resolve(); }
  A accessor;
};

// An insert's parameter i, the placeholder past what the insert offers.
KVPlug::VParam& insertParam(SoundParams& s, std::size_t i) {
  // The count is asked at each access, so an index that suits one insert falls to the placeholder
  // under an insert with fewer parameters: index 1 with a count of 1 is already past the end.
  return i < s.insert.paramCount() ? s.insert.param(i) : OMEngine::Insert::placeholder();
}

// An effect's parameter n, the insert placeholder when the unit has no such parameter.
KVPlug::VParam& effectParam(OMEngine::Effect* e, std::int32_t n) {
  // The null test comes first because paramCount() is called on e, and the sign is tested before
  // the cast, which would turn -1 into a huge index.
  if (!e || n < 0 || std::size_t(n) >= e->paramCount()) return OMEngine::Insert::placeholder();
  return e->param(std::size_t(n));
}

struct HeldInsert {
  KVPlug::VParam& resolve() const { return insertParam(*sound, index); }
  KVLib::Ref<SoundParams> sound;
  std::size_t index;
};
struct FollowedInsert {
  KVPlug::VParam& resolve() const { return insertParam(current(*target), index); }
  Indirect<SoundParams>* target;
  std::size_t index;
};
// The effect is a plain pointer without a counted reference, so it has to outlive the parameter;
// the same goes for the Indirect objects in the Followed types. The number is not checked when the
// parameter is made, only by effectParam at each access.
struct DirectEffect {
  KVPlug::VParam& resolve() const { return effectParam(effect, number); }
  OMEngine::Effect* effect;
  std::int32_t number;
};
struct FollowedEffect {
  KVPlug::VParam& resolve() const { return effectParam(target->get(), number); }
  Indirect<OMEngine::Effect>* target;
  std::int32_t number;
};

// The effect's parameter found at each access, with an identifier made once from the name it
// has when the parameter is made.
class IndirectEffectParameter final : public KVPlug::ParameterImpl<FollowedEffect> {
public:
  explicit IndirectEffectParameter(FollowedEffect accessor) : ParameterImpl(std::move(accessor)) {}
};

// One amount of a modulation row, in its destination's unit; the label is its name and its
// identifier.
template <typename A>
class ModRange final : public OMEngine::Modulation::ModParam {
public:
  ModRange(A owner, std::string label, std::uint64_t row, std::int32_t member)
      : ModParam(row, member), owner(std::move(owner)), label(std::move(label)) {}

  std::string_view name() const override { return label; }
  // Both getters go through owner.sound() on each call, so with FollowedSound the row is sought in
  // the sound selected now. A pointer kept across a change of selection would still lead to the
  // former sound.
  OMEngine::SoundParameters* soundParameters() const override { return &owner.sound(); }
  OMEngine::Modulation::Entry* entries() const override { return owner.sound().modulation.data(); }

  A owner;
  std::string label;
};

struct HeldSound {
  SoundParams& sound() const { return *ref; }
  KVLib::Ref<SoundParams> ref;
};
struct FollowedSound {
  SoundParams& sound() const { return current(*target); }
  Indirect<SoundParams>* target;
};

template <typename A>
class ModRangeParameter final : public KVPlug::ParameterImpl<ModRange<A>> {
public:
  explicit ModRangeParameter(ModRange<A>&& impl)
      : KVPlug::ParameterImpl<ModRange<A>>(std::move(impl), {}, impl.label) {}
  std::string_view identifier() const override { return this->param.label; }
};

// Switches are automated from off: the typed flag reports on by default.
template <typename V>
class OffByDefault final : public V {
public:
  using V::V;
  KVPlug::Value defaultValue() const override { return KVPlug::Value(std::in_place_type<std::uint8_t>, 0); }
};

// Only a storage type of exactly bool gets the off default. The switches arpOn and preFader take
// it, while a std::uint8_t field such as arpPattern or unison keeps the default of its own P.
template <typename P, typename A>
using FieldParam = std::conditional_t<std::is_same_v<typename P::storage_type, bool>,
                                      OffByDefault<KVPlug::_VParamImpl<P, A>>, KVPlug::_VParamImpl<P, A>>;

// ---- the binder: one owner, held or followed ------------------------------------------------

template <typename Owner>
class Binder {
public:
  // followed decides the mode: when it is set, held is left empty and not read; when it is null,
  // held must refer to an owner.
  Binder(KVLib::Ref<Owner> held, Indirect<Owner>* followed, std::string name)
      : held(std::move(held)), followed(followed), name(std::move(name)) {}

  // P's field, reached through f from the owner; times and frequencies get their host curve.
  template <typename P>
  ParameterPtr field(typename P::storage_type& (*f)(Owner&)) const {
    using S = typename P::storage_type;
    // Both branches use the same getter f. Following wraps it in ViaIndirect, which finds the
    // owner at each access; holding copies the counted reference into the parameter. The accessors
    // are different types, so the choice is made here, once, when the parameter is built.
    if (followed) {
      using A = KVPlug::call_wrapper_p<P, ViaIndirect<Owner, S>>;
      using V = FieldParam<P, A>;
      return KVPlug::detail::makeHostParameter<KVPlug::ParameterImpl<V>, P>(V(A(followed, {f}), name));
    }
    using A = Held<Owner, S>;
    using V = FieldParam<P, A>;
    return KVPlug::detail::makeHostParameter<KVPlug::ParameterImpl<V>, P>(V(A{held, f}, name));
  }

  // P's field number `n` of the pattern the slot's arpeggiator plays at each access.
  template <typename P>
  ParameterPtr pattern(std::int32_t n) const
    requires std::is_same_v<Owner, ProgramSlot>
  {
    if (followed) {
      using X = KVPlug::call_wrapper<ProgramSlot, ViaIndirect<ProgramSlot, ProgramSlot>>;
      using A = KVPlug::arp_indirect<P, X>;
      // The getter returns the slot itself, since the field lies in a pattern and arp_indirect
      // takes the slot together with the number n. The unary plus turns the lambda into the plain
      // function pointer that ViaIndirect stores.
      auto self = +[](ProgramSlot& s) -> ProgramSlot& { return s; };
      return KVPlug::bindArpParameter(KVPlug::_VParamImpl<P, A>(A(X(followed, {self}), n), name));
    }
    using X = Held<ProgramSlot, ProgramSlot>;
    using A = KVPlug::arp_indirect<P, X>;
    auto self = +[](ProgramSlot& s) -> ProgramSlot& { return s; };
    return KVPlug::bindArpParameter(KVPlug::_VParamImpl<P, A>(A(X{held, self}, n), name));
  }

  // Does not use the Binder's name: the forwarded parameter shows the name of the VParam it finds.
  // i is not checked here but by insertParam on access.
  ParameterPtr insert(std::size_t i) const
    requires std::is_same_v<Owner, SoundParams>
  {
    if (followed) return ParameterPtr(new ForwardedParameter<FollowedInsert>({followed, i}));
    return ParameterPtr(new ForwardedParameter<HeldInsert>({held, i}));
  }

  ParameterPtr modulation(std::uint64_t row, std::int32_t member) const
    requires std::is_same_v<Owner, SoundParams>
  {
    if (followed)
      return ParameterPtr(new ModRangeParameter<FollowedSound>(ModRange<FollowedSound>({followed}, name, row, member)));
    return ParameterPtr(new ModRangeParameter<HeldSound>(ModRange<HeldSound>({held}, name, row, member)));
  }

private:
  KVLib::Ref<Owner> held;
  Indirect<Owner>* followed;
  std::string name;
};

// ---- the fields ---------------------------------------------------------------------------

template <std::size_t N, std::size_t I> float& envLevel(SoundParams& s) { return s.env[N].level[I]; }
// Times and curves are numbered one below their keys while levels are not: Env_1_Level_1 is
// env[0].level[1], but Env_1_Time_1 is env[0].time[0]. The keys have a level 0 but no time or
// curve 0, hence four levels against three of the others.
template <std::size_t N, std::size_t I> float& envTime(SoundParams& s) { return s.env[N].time[I]; }
template <std::size_t N, std::size_t I> float& envCurve(SoundParams& s) { return s.env[N].curve[I]; }
template <std::size_t N> float& envAmp(SoundParams& s) { return s.env[N].amp; }

// LFOs 0, 1 and sequencers 2, 3, 4 share their timing fields.
template <std::size_t N>
OMEngine::detail::LfoParams& modulator(SoundParams& s) {
  // N runs over both kinds: 2 to 4 are seq[0] to seq[2], so modRate<3> reaches seq[1].rate. if
  // constexpr drops the branch not taken, which keeps N - 2 from wrapping around for N below 2.
  if constexpr (N < 2) return s.lfo[N];
  else return s.seq[N - 2];
}
template <std::size_t N> KVPlug::Modulation::LFO::Mode& modMode(SoundParams& s) { return modulator<N>(s).mode; }
template <std::size_t N> float& modRate(SoundParams& s) { return modulator<N>(s).rate; }
template <std::size_t N> KVPlug::BeatTraits::Length& modBeat(SoundParams& s) { return modulator<N>(s).beat; }
template <std::size_t N> float& modFade(SoundParams& s) { return modulator<N>(s).fadeIn; }
template <std::size_t N> float& modPos(SoundParams& s) { return modulator<N>(s).pos; }
template <std::size_t N> OMEngine::Sync& modSync(SoundParams& s) { return modulator<N>(s).sync; }
template <std::size_t N> KVPlug::Modulation::LFO::Type& modType(SoundParams& s) { return modulator<N>(s).type; }
template <std::size_t N> float& modAmp(SoundParams& s) { return modulator<N>(s).depth; }
// Here and in seqInterp N counts the sequencers alone, unlike in modulator: seqSyncMode<0> belongs
// to the same sequencer as modRate<2>.
template <std::size_t N> KVPlug::Modulation::Seq::SyncMode& seqSyncMode(SoundParams& s) { return s.seq[N].syncMode; }
template <std::size_t N>
KVPlug::Modulation::Seq::StepInterpolation& seqInterp(SoundParams& s) {
  return s.seq[N].stepInterpolation;
}
template <std::size_t N> bool& sendPre(SoundParams& s) { return s.sends[N].preFader; }
template <std::size_t N> float& sendLevel(SoundParams& s) { return s.sends[N].level; }
template <std::size_t N> float& slotSend(ProgramSlot& s) { return s.sends[N].level; }

// The five fields of one modulator, keyed from its mode.
template <std::size_t N>
ParameterPtr modulatorKey(const Binder<SoundParams>& b, int field) {
  // soundKey passes 0 to 5, so default stands for field 5, the sync. N has to be a template
  // argument because a getter is a plain function pointer with no room for an index.
  switch (field) {
    case 0: return b.field<T::LfoMode>(&modMode<N>);
    case 1: return b.field<T::Freq_0_500_d500>(&modRate<N>);
    case 2: return b.field<T::Beat>(&modBeat<N>);
    case 3: return b.field<T::Time_0_100000>(&modFade<N>);
    case 4: return b.field<T::Level_0_1_d1>(&modPos<N>);
    default: return b.field<E::SyncMode>(&modSync<N>);
  }
}

ParameterPtr soundKey(Mapped k, const Binder<SoundParams>& b) {
  using M = Mapped;
  const auto i = std::int32_t(k);
  // Lfo n: Mode, Rate, Beat, Fade In, Pos, Sync, Type, Amp; Seq n: the same six, then Sync
  // Mode, Step Interpolation, Amp.
  if (i >= std::int32_t(M::Lfo_1_Mode) && i <= std::int32_t(M::Lfo_2_Amp)) {
    // The eight keys of one LFO lie in a row, so quotient and remainder give the LFO and the
    // field. Lfo_2_Beat lies 10 past Lfo_1_Mode: 10 / 8 = 1 and 10 % 8 = 2, hence
    // modulatorKey<1>(b, 2), the beat of lfo[1]. A key added or moved inside the run would shift
    // all that follow.
    const int n = (i - std::int32_t(M::Lfo_1_Mode)) / 8, f = (i - std::int32_t(M::Lfo_1_Mode)) % 8;
    if (f < 6) return n == 0 ? modulatorKey<0>(b, f) : modulatorKey<1>(b, f);
    if (f == 6) return n == 0 ? b.field<T::LfoType>(&modType<0>) : b.field<T::LfoType>(&modType<1>);
    return n == 0 ? b.field<T::Level_m1_1>(&modAmp<0>) : b.field<T::Level_m1_1>(&modAmp<1>);
  }
  if (i >= std::int32_t(M::Seq_1_Mode) && i <= std::int32_t(M::Seq_3_Amp)) {
    // Nine keys per sequencer here. Seq_3_Sync_Mode lies 24 past Seq_1_Mode: 24 / 9 = 2 and 24 % 9
    // = 6, which picks seqSyncMode<2>. The shared fields add 2 to the sequencer's number, so the
    // third one goes to modulatorKey<4>.
    const int n = (i - std::int32_t(M::Seq_1_Mode)) / 9, f = (i - std::int32_t(M::Seq_1_Mode)) % 9;
    if (f < 6) return n == 0 ? modulatorKey<2>(b, f) : n == 1 ? modulatorKey<3>(b, f) : modulatorKey<4>(b, f);
    if (f == 6)
      return n == 0   ? b.field<T::SeqSyncMode>(&seqSyncMode<0>)
             : n == 1 ? b.field<T::SeqSyncMode>(&seqSyncMode<1>)
                      : b.field<T::SeqSyncMode>(&seqSyncMode<2>);
    if (f == 7)
      return n == 0   ? b.field<T::SeqStepInterpolation>(&seqInterp<0>)
             : n == 1 ? b.field<T::SeqStepInterpolation>(&seqInterp<1>)
                      : b.field<T::SeqStepInterpolation>(&seqInterp<2>);
    return n == 0   ? b.field<T::Level_m1_1>(&modAmp<2>)
           : n == 1 ? b.field<T::Level_m1_1>(&modAmp<3>)
                    : b.field<T::Level_m1_1>(&modAmp<4>);
  }
  if (i >= std::int32_t(M::Modulation_1_Lo) && i <= std::int32_t(M::Modulation_16_Hi)) {
    // Lo and Hi alternate, so half the distance is the row and the remainder picks the member.
    // Modulation_3_Hi lies 5 past the first key: row 5 / 2 = 2, and remainder 1 gives AmountVia.
    const auto r = std::uint64_t(i - std::int32_t(M::Modulation_1_Lo));
    return b.modulation(r / 2, r % 2 == 0 ? OMEngine::Modulation::ModParam::Amount
                                          : OMEngine::Modulation::ModParam::AmountVia);
  }

  using SP = OMEngine::SoundParameters;
  // The remaining keys are bound one by one. A getter must return exactly P::storage_type&, so a
  // wrong type does not compile. A wrong field of the right type does compile, so key and field
  // have to be compared by eye when a case is added.
  switch (k) {
    case M::Volume: return b.field<T::Gain_0_2_d1>(+[](SoundParams& s) -> float& { return s.volume; });
    case M::Pan: return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.pan; });
    case M::Glide: return b.field<T::Time_0_100000>(+[](SoundParams& s) -> float& { return s.glide; });
    case M::Velocity: return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.velocity; });
    case M::VelocityOffset:
      return b.field<T::Velocity_0_127>(+[](SoundParams& s) -> std::int8_t& { return s.velocityOffset; });
    case M::Start:
      return b.field<KVPlug::StartOffsetParam>(+[](SoundParams& s) -> OMEngine::detail::Start& { return s.start; });
    case M::Delay: return b.field<T::Time_0_100000>(+[](SoundParams& s) -> float& { return s.delay; });
    case M::Pulse_Width: return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.pwm; });
    // The two filters do not share their enums: type and slope come from Biquad for the first and
    // from SvfLTP for the second, so a case cannot simply be copied from one to the other.
    case M::Filter_1_Cutoff:
      return b.field<T::FreqI_20_20000_d20000>(+[](SoundParams& s) -> std::int32_t& { return s.filter1.cutoff; });
    case M::Filter_1_Resonance:
      return b.field<T::Level_0_1>(+[](SoundParams& s) -> float& { return s.filter1.resonance; });
    case M::Filter_1_Drive: return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.filter1.drive; });
    case M::Filter_1_Type:
      return b.field<T::BiquadType>(+[](SoundParams& s) -> KVPlug::Filters::Biquad::Type& { return s.filter1.type; });
    case M::Filter_1_Slope:
      return b.field<T::BiquadPoles>(
          +[](SoundParams& s) -> KVPlug::Filters::Biquad::Poles& { return s.filter1.slope; });
    case M::Filter_2_Cutoff:
      return b.field<T::FreqI_20_20000_d20000>(+[](SoundParams& s) -> std::int32_t& { return s.filter2.cutoff; });
    case M::Filter_2_Resonance:
      return b.field<T::Level_0_1>(+[](SoundParams& s) -> float& { return s.filter2.resonance; });
    case M::Filter_2_Drive: return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.filter2.drive; });
    case M::Filter_2_Type:
      return b.field<T::SvfType>(+[](SoundParams& s) -> KVPlug::Filters::SvfLTP::Type& { return s.filter2.type; });
    case M::Filter_2_Slope:
      return b.field<T::SvfSlope>(+[](SoundParams& s) -> KVPlug::Filters::SvfLTP::Slope& { return s.filter2.slope; });
    case M::AEG_Amp: return b.field<T::Gain_0_1_d1>(+[](SoundParams& s) -> float& { return s.aeg.amp; });
    case M::AEG_Attack:
      return b.field<T::Time_0_100000>(+[](SoundParams& s) -> float& { return s.aeg.time[SP::Aeg::Attack]; });
    case M::AEG_Attack_Curve:
      return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.aeg.curve[SP::Aeg::Attack]; });
    case M::AEG_Decay_1:
      return b.field<T::Time_0_100000>(+[](SoundParams& s) -> float& { return s.aeg.time[SP::Aeg::Decay1]; });
    case M::AEG_Decay_1_Curve:
      return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.aeg.curve[SP::Aeg::Decay1]; });
    case M::AEG_Level_1:
      return b.field<T::Gain_0_1_d1>(+[](SoundParams& s) -> float& { return s.aeg.level[SP::Aeg::Level1]; });
    case M::AEG_Decay_2:
      return b.field<T::Time_0_100000>(+[](SoundParams& s) -> float& { return s.aeg.time[SP::Aeg::Decay2]; });
    case M::AEG_Decay_2_Curve:
      return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.aeg.curve[SP::Aeg::Decay2]; });
    case M::AEG_Sustain:
      return b.field<T::Gain_0_1_d1>(+[](SoundParams& s) -> float& { return s.aeg.level[SP::Aeg::Sustain]; });
    case M::AEG_Release:
      return b.field<T::Time_0_100000>(+[](SoundParams& s) -> float& { return s.aeg.time[SP::Aeg::Release]; });
    case M::AEG_Release_Curve:
      return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.aeg.curve[SP::Aeg::Release]; });
    case M::Env_1_Amp: return b.field<T::Gain_0_1_d1>(&envAmp<0>);
    case M::Env_1_Level_0: return b.field<T::Level_m1_1>(&envLevel<0, 0>);
    case M::Env_1_Level_1: return b.field<T::Level_m1_1>(&envLevel<0, 1>);
    case M::Env_1_Time_1: return b.field<T::Time_0_100000>(&envTime<0, 0>);
    case M::Env_1_Curve_1: return b.field<T::Level_m1_1>(&envCurve<0, 0>);
    case M::Env_1_Level_2: return b.field<T::Level_m1_1>(&envLevel<0, 2>);
    case M::Env_1_Time_2: return b.field<T::Time_0_100000>(&envTime<0, 1>);
    case M::Env_1_Curve_2: return b.field<T::Level_m1_1>(&envCurve<0, 1>);
    case M::Env_1_Level_3: return b.field<T::Level_m1_1>(&envLevel<0, 3>);
    case M::Env_1_Time_3: return b.field<T::Time_0_100000>(&envTime<0, 2>);
    case M::Env_1_Curve_3: return b.field<T::Level_m1_1>(&envCurve<0, 2>);
    case M::Env_2_Amp: return b.field<T::Gain_0_1_d1>(&envAmp<1>);
    case M::Env_2_Level_0: return b.field<T::Level_m1_1>(&envLevel<1, 0>);
    case M::Env_2_Level_1: return b.field<T::Level_m1_1>(&envLevel<1, 1>);
    case M::Env_2_Time_1: return b.field<T::Time_0_100000>(&envTime<1, 0>);
    case M::Env_2_Curve_1: return b.field<T::Level_m1_1>(&envCurve<1, 0>);
    case M::Env_2_Level_2: return b.field<T::Level_m1_1>(&envLevel<1, 2>);
    case M::Env_2_Time_2: return b.field<T::Time_0_100000>(&envTime<1, 1>);
    case M::Env_2_Curve_2: return b.field<T::Level_m1_1>(&envCurve<1, 1>);
    case M::Env_2_Level_3: return b.field<T::Level_m1_1>(&envLevel<1, 3>);
    case M::Env_2_Time_3: return b.field<T::Time_0_100000>(&envTime<1, 2>);
    case M::Env_2_Curve_3: return b.field<T::Level_m1_1>(&envCurve<1, 2>);
    case M::Send_Pre_Fader_1: return b.field<T::Bool>(&sendPre<0>);
    case M::Send_Level_1: return b.field<T::Gain_0_2_d1>(&sendLevel<0>);
    case M::Send_Pre_Fader_2: return b.field<T::Bool>(&sendPre<1>);
    case M::Send_Level_2: return b.field<T::Gain_0_2_d1>(&sendLevel<1>);
    case M::Send_Pre_Fader_3: return b.field<T::Bool>(&sendPre<2>);
    case M::Send_Level_3: return b.field<T::Gain_0_2_d1>(&sendLevel<2>);
    // Key numbers count from 1, insert positions from 0.
    case M::Insert_Param_1: return b.insert(0);
    case M::Insert_Param_2: return b.insert(1);
    case M::Unison: return b.field<T::PlainU8_1_6_d1>(+[](SoundParams& s) -> std::uint8_t& { return s.unison; });
    case M::Unison_spread:
      return b.field<T::Cents_0_150>(+[](SoundParams& s) -> std::int32_t& { return s.unisonSpread; });
    case M::Unison_pan: return b.field<T::Level_0_1_d1>(+[](SoundParams& s) -> float& { return s.unisonPan; });
    case M::Unison_start:
      return b.field<KVPlug::StartOffsetParam>(
          +[](SoundParams& s) -> OMEngine::detail::Start& { return s.unisonStart; });
    case M::Unison_depth: return b.field<T::Level_0_1_d1>(+[](SoundParams& s) -> float& { return s.unisonDepth; });
    case M::Filter_Balance: return b.field<T::Level_m1_1>(+[](SoundParams& s) -> float& { return s.filterBalance; });
    default: throw std::out_of_range("invalid array<T, N> subscript");
  }
}

ParameterPtr slotKey(Mapped k, const Binder<ProgramSlot>& b) {
  using M = Mapped;
  switch (k) {
    case M::Transpose:
      return b.field<T::Velocity_m127_127>(+[](ProgramSlot& s) -> std::int8_t& { return s.transpose; });
    case M::Detune: return b.field<T::Velocity_m50_50>(+[](ProgramSlot& s) -> std::int8_t& { return s.detune; });
    // The slot has a volume, pan and sends of its own beside those of a sound: Slot_Send_Level_1
    // reaches ProgramSlot::sends[0], Send_Level_1 reaches SoundParams::sends[0].
    case M::Slot_Volume: return b.field<T::Gain_0_2_d1>(+[](ProgramSlot& s) -> float& { return s.volume; });
    case M::Slot_Pan: return b.field<T::Level_m1_1>(+[](ProgramSlot& s) -> float& { return s.pan; });
    case M::Slot_Send_Level_1: return b.field<T::Gain_0_2_d1>(&slotSend<0>);
    case M::Slot_Send_Level_2: return b.field<T::Gain_0_2_d1>(&slotSend<1>);
    case M::Slot_Send_Level_3: return b.field<T::Gain_0_2_d1>(&slotSend<2>);
    case M::ArpOn: return b.field<T::Bool>(+[](ProgramSlot& s) -> bool& { return s.arpOn; });
    case M::ArpHold: return b.field<T::Bool>(+[](ProgramSlot& s) -> bool& { return s.arpHold; });
    case M::ArpPattern: return b.field<T::PlainU8_0_7>(+[](ProgramSlot& s) -> std::uint8_t& { return s.arpPattern; });
    // The three keys above are fields of the slot itself; those from here on belong to a pattern,
    // which is looked up at each access. A parameter made now therefore follows a later change of
    // pattern.
    case M::ArpRate: return b.pattern<T::Beat>(ArpField::Rate);
    case M::ArpSize: return b.pattern<T::PlainU8_1_32_d1>(ArpField::Size);
    case M::ArpMode: return b.pattern<E::ArpMode>(ArpField::Mode);
    case M::ArpOctave: return b.pattern<T::PlainI_0_4>(ArpField::Octave);
    case M::ArpLength: return b.pattern<T::Level_0_1_d1>(ArpField::Length);
    case M::ArpShuffle: return b.pattern<T::Level_0_1_d1>(ArpField::Shuffle);
    case M::ArpStrum: return b.pattern<T::Level_0_1_d1>(ArpField::Strum);
    default: throw std::out_of_range("invalid array<T, N> subscript");
  }
}

using KeyList = KVLib::enum_sequence<Mapped, automationKeyCount>;

} // namespace

const void* resolvedAddress(const mapping_key::Target& target) {
  // An empty selection, a null Indirect pointer and a null direct pointer all come out as null,
  // and so as the same address. The last lambda serves the three indirect alternatives, because
  // direct pointers match the exact overloads better.
  return std::visit(overloaded{[](SoundParams* p) -> const void* { return p; },
                               [](ProgramSlot* p) -> const void* { return p; },
                               [](OMEngine::Effect* p) -> const void* { return p; },
                               [](auto* indirect) -> const void* { return indirect ? indirect->get() : nullptr; }},
                    target);
}

mapping_key mapping_key::resolved() const {
  mapping_key r = *this;
  // Index 3 becomes 0, 4 becomes 1 and 5 becomes 2, while direct targets pass through the empty
  // lambdas unchanged. The typed null keeps the kind of target even when nothing is selected;
  // key_to_parameter then refuses such a key.
  std::visit(overloaded{[](SoundParams*) {}, [](ProgramSlot*) {}, [](OMEngine::Effect*) {},
                        [&](Indirect<SoundParams>* p) { r.target = p ? p->get() : static_cast<SoundParams*>(nullptr); },
                        [&](Indirect<ProgramSlot>* p) { r.target = p ? p->get() : static_cast<ProgramSlot*>(nullptr); },
                        [&](Indirect<OMEngine::Effect>* p) {
                          r.target = p ? p->get() : static_cast<OMEngine::Effect*>(nullptr);
                        }},
             target);
  return r;
}

bool operator==(const mapping_key& a, const mapping_key& b) {
  if (resolvedAddress(a.target) != resolvedAddress(b.target)) return false;
  // The address alone does not settle it: effect parameter 5 and Mapped value 5 are different
  // keys. Two keys without a value on the same address count as equal, and that is tested before
  // std::get, which would throw.
  if (a.key.index() != b.key.index()) return false;
  if (a.key.valueless_by_exception()) return true;
  return a.key.index() == 0 ? std::get<0>(a.key) == std::get<0>(b.key) : std::get<1>(a.key) == std::get<1>(b.key);
}

std::uint64_t fnv1a64(const void* data, std::size_t size) noexcept {
  // This is FNV-1a: each byte is xored in before the multiplication, and the product wraps modulo
  // 2 to the 64th. With size 0 nothing is read and the starting value comes back.
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace {
template <typename U>
std::uint64_t hashLittleEndian(U value) noexcept {
  unsigned char bytes[sizeof(U)];
  // Bytes are taken by shifting, lowest first, so the result does not depend on the machine's byte
  // order: a 32-bit 0x01020304 is hashed as 04 03 02 01.
  for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
  return fnv1a64(bytes, sizeof(U));
}
} // namespace

std::uint64_t hashOf(const mapping_key& key) {
  const auto address = reinterpret_cast<std::uintptr_t>(resolvedAddress(key.target));
  // Both kinds of key become the same 32 bits, so effect parameter 5 and Mapped value 5 on one
  // address collide; operator== tells them apart. Equal keys hash alike because both functions
  // start from resolvedAddress. A key without a value makes std::visit throw here. As the address
  // goes in, the hash means nothing outside this process.
  const std::uint32_t value = std::visit([](auto k) { return std::uint32_t(std::int32_t(k)); }, key.key);
  const std::uint64_t h = hashLittleEndian(std::uint64_t(address));
  const std::uint64_t c = hashLittleEndian(value);
  return h + (c << 6) + (c >> 2) + 0x9e3779b9ull;
}

bool acceptsChannel(const std::any& any, std::optional<Midi::Channel> channel) {
  if (!channel) return true;
  const auto& key = std::any_cast<const mapping_key&>(any);
  auto asDest = [&](auto* object) {
    // dynamic_cast needs a polymorphic source type, so for other types this branch must not be
    // compiled at all. An object that is no MidiDest sets no condition on the channel and is
    // accepted.
    if constexpr (std::is_polymorphic_v<std::remove_pointer_t<decltype(object)>>) {
      if (const auto* dest = dynamic_cast<const MidiDest*>(object)) return dest->acceptsChannel(*channel);
    }
    return true;
  };
  // An indirect slot is asked through its selection, and an empty selection accepts. The generic
  // lambda takes its object as it is: for an indirect sound or effect the Indirect object itself
  // is tested, not what it selects.
  return std::visit(overloaded{[&](ProgramSlot* slot) { return !slot || slot->acceptsChannel(*channel); },
                               [&](Indirect<ProgramSlot>* target) {
                                 ProgramSlot* slot = target ? target->get() : nullptr;
                                 return !slot || slot->acceptsChannel(*channel);
                               },
                               [&](auto* object) { return !object || asDest(object); }},
                    key.target);
}

ParameterPtr key_to_parameter(const mapping_key& key) {
  if (key.key.valueless_by_exception()) throw std::bad_variant_access();
  // Index 1 is an effect's parameter number and needs an effect as target: std::get<2> throws
  // std::bad_variant_access for a sound or slot. A followed effect may be absent now, since it is
  // looked up on access, while a direct one must exist.
  if (key.key.index() == 1) {
    const std::int32_t n = std::get<1>(key.key);
    if (key.target.index() == 5) {
      auto* target = std::get<5>(key.target);
      return ParameterPtr(new IndirectEffectParameter(FollowedEffect{target, n}));
    }
    auto* effect = std::get<2>(key.target);
    if (!effect) throw std::invalid_argument("mapping key: no target");
    return ParameterPtr(new ForwardedParameter<DirectEffect>({effect, n}));
  }
  const Mapped k = KeyList::value(KeyList::index(std::get<0>(key.key)));
  // A direct target must be there: the parameter holds it.
  if (key.target.index() < 3 && resolvedAddress(key.target) == nullptr)
    throw std::invalid_argument("mapping key: no target");
  std::string name(automationParameterNames(k));
  // Keys below firstSlotKey belong to a sound, the rest to a slot. In both halves the indirect
  // form is tried first and std::get fetches the direct one last, so a sound key on a slot target
  // throws std::bad_variant_access instead of binding the wrong object. Each Binder gets either a
  // held or a followed owner, not both.
  if (k < firstSlotKey) {
    if (key.target.index() == 3) return soundKey(k, Binder<SoundParams>({}, std::get<3>(key.target), std::move(name)));
    return soundKey(k, Binder<SoundParams>(KVLib::Ref<SoundParams>(std::get<0>(key.target)), nullptr, std::move(name)));
  }
  if (key.target.index() == 4) return slotKey(k, Binder<ProgramSlot>({}, std::get<4>(key.target), std::move(name)));
  return slotKey(k, Binder<ProgramSlot>(KVLib::Ref<ProgramSlot>(std::get<1>(key.target)), nullptr, std::move(name)));
}

} // namespace OM
