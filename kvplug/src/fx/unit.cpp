// Effect units: the unit template over each effect class, its parameter table, the factory,
// the shared empty unit, lookup by name, cloning and presets.
#include <kvplug/fx/unit.h>

#include <kvplug/fx/delay.h>
#include <kvplug/fx/effects.h>
#include <kvplug/fx/filter.h>
#include <kvplug/fx/paramtypes.h>
#include <kvplug/param/typed/remapped.h>
#include <kvplug/param/typed/vparamimpl.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <locale>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace KVPlug::FX {

// Stands for the absence of an effect: its own processor, with nothing to process.
class Unit::Empty : public SimpleEffect<1> {};

// Hides the concrete tuple of parameter types, which differs per effect, behind index access, so
// that Unit::Impl can hold any table through one pointer. The references it returns point into the
// table and live as long as it does.
class Unit::_Params {
public:
  virtual ~_Params() = default;
  virtual VParam& param(std::size_t i) = 0;
  virtual const std::string& paramDescription(std::size_t i) const = 0;
};

namespace {

using namespace ParamTypes;

// Unit names keep the effect class's last name component; the three filters are templates, so
// theirs is the template argument's last component with its closing bracket.
constexpr std::array<std::string_view, Unit::kindCount> unitNames = {
    "AlienWah",  "AutoPan",    "ParamsBase>", "Params>",     "Bitcrusher", "Chorus",
    "Compressor", "Delay",     "Distortion",  "Equalizer",   "Flanger",    "Gloubi",
    "Reverb",    "Reverb2",    "Reverb3",     "ConvolutionReverb", "Phaser", "Saturation",
    "Shine",     "SoftSaturation", "StereoEnhancer", "Params>", "Tremolo", "Empty"};

// Indexed by kind number, so the order must agree with unitNames, paramCounts and the switch in
// createWritable. kindOf searches this table and not unitNames, where "Params>" stands at both 3
// and 21 and could not tell the two filters apart.
constexpr std::array<std::string_view, Unit::kindCount> kindNames = {
    "AlienWah", "AutoPan", "Bassline", "Biquad", "Bitcrusher", "Chorus", "Compressor", "Delay",
    "Distortion", "Equalizer", "Flanger", "Gloubi", "Reverb", "Reverb2", "Reverb3", "ConvolutionReverb",
    "Phaser", "Saturation", "Shine", "SoftSaturation", "StereoEnhancer", "SVF", "Tremolo", "<none>"};

// Each count includes the Wet and Dry that table() puts in front: Delay has 11 parameters of its
// own, hence 13. Change the number together with the makeTable overload. One too low hides the
// last parameter; one too high lets findParam, which is noexcept, run into the table's "Bad param
// index" exception, and that ends the program.
constexpr std::array<std::size_t, Unit::kindCount> paramCounts = {6, 4, 4, 7, 4, 5, 8, 13, 4, 7, 6, 3,
                                                                  8, 8, 10, 8, 5, 4, 3, 3, 4, 7, 4, 2};

// The storage type is a reference, so the parameter works on a field that lives elsewhere instead
// of holding a value of its own.
template <typename P>
using Direct = _VParamImpl<P, typename P::storage_type&, void>;

// A parameter bound to one field of the unit's effect, with its long description.
template <typename I>
class FXParamWrapper : public I {
public:
  // The field is handed on by reference and must outlive the wrapper; Impl sees to that by its
  // member order.
  template <typename F>
  FXParamWrapper(F& field, std::string name, std::string description)
      : I(field, std::move(name)), description(std::move(description)) {}
  // Wrappers are built as temporaries and then moved into the tuple of ParamsImpl, so they have to
  // be movable.
  FXParamWrapper(FXParamWrapper&&) = default;

  // Public because ParamsImpl stores its address beside that of the parameter.
  std::string description;
};

// The shared empty unit's parameters take no values.
template <typename I>
class ReadOnlyWrapper : public FXParamWrapper<I> {
public:
  using FXParamWrapper<I>::FXParamWrapper;
  // Inherited constructors do not include the move constructor, and the table needs it to take the
  // wrapper in.
  ReadOnlyWrapper(ReadOnlyWrapper&&) = default;
  // Ignores the value without an error, so code that sets parameters in a loop, such as clone() or
  // applyPreset(), runs through on the shared unit and leaves it as it was.
  void set(const Value&) override {}
};

// Owns the wrappers in a tuple, since each may have a different type, and keeps arrays of base
// pointers beside it, because a tuple cannot be indexed with a run-time number.
template <typename... W>
class ParamsImpl final : public Unit::_Params {
public:
  static constexpr std::size_t size = sizeof...(W);

  // The wrappers must be in their final place before their addresses are taken, so the pointer
  // arrays are filled in the body, after the tuple is built.
  explicit ParamsImpl(W&&... w) : m_wrappers(std::move(w)...) {
    std::apply(
        [this](auto&... x) {
          // A fold over the comma operator runs left to right, so i follows the order of the
          // template arguments and the parameter index equals the position in the table() call.
          std::size_t i = 0;
          ((m_params[i] = &x, m_descriptions[i] = &x.description, ++i), ...);
        },
        m_wrappers);
  }
  // The pointer arrays refer to this object's own tuple; a copied table would still point into the
  // one it was copied from. Deleting the copy also leaves the class without a move.
  ParamsImpl(const ParamsImpl&) = delete;
  ParamsImpl& operator=(const ParamsImpl&) = delete;

  // This check is against the real number of wrappers, whereas Unit::param checks the count from
  // paramCounts first and reports its own error.
  VParam& param(std::size_t i) override {
    if (i >= size) throw std::runtime_error("Bad param index");
    return *m_params[i];
  }
  const std::string& paramDescription(std::size_t i) const override {
    if (i >= size) throw std::runtime_error("Bad param index");
    return *m_descriptions[i];
  }

private:
  std::tuple<W...> m_wrappers;
  std::array<VParam*, size> m_params{};
  std::array<const std::string*, size> m_descriptions{};
};

// P has to be named by the caller, as it sets the parameter's type and cannot be deduced from the
// field; F is deduced. Without a description the long text is empty.
template <typename P, typename F>
auto w(F& field, const char* name, const char* description = "") {
  return FXParamWrapper<Direct<P>>(field, name, description);
}
// Binds like w(), with a RemappedParam layer using the Cubic curve between the wrapper and the
// direct parameter. The filter cutoffs, some rates and the impulse gain go through it.
template <typename P, typename F>
auto cubic(F& field, const char* name, const char* description = "") {
  return FXParamWrapper<RemappedParam<Direct<P>, Cubic>>(field, name, description);
}
// Puts Wet and Dry before the effect's own parameters, so they have index 0 and 1 in every table
// and the own ones start at 2. For AutoPan that makes Rate 2 and Width 3, four in all, which is
// its entry in paramCounts.
template <typename... W>
std::unique_ptr<Unit::_Params> table(Effect& e, W&&... own) {
  return std::make_unique<ParamsImpl<FXParamWrapper<Direct<Level_0_1_d1>>, FXParamWrapper<Direct<Level_0_1_d1>>,
                                     std::decay_t<W>...>>(w<Level_0_1_d1>(e.wet, "Wet", "Wet mix"),
                                                          w<Level_0_1_d1>(e.dry, "Dry", "Dry mix"),
                                                          std::move(own)...);
}

// The makeTable overloads are chosen by effect class. The order of the arguments fixes the
// parameter indices, and the short names serve as preset keys, so renaming one stops older presets
// from reaching it. Names within a unit must differ in more than letter case, because findParam
// returns the first match. The bool is unused here: read-only parameters exist for the empty unit
// alone.
std::unique_ptr<Unit::_Params> makeTable(AlienWah& e, bool) {
  return table(e, w<Level_0_1>(e.phase, "Phase"), w<Time_0_50_d5>(e.delay, "Delay"),
               w<PercentI_0_100_d50>(e.feedback, "Feedback"), w<Freq_0_5_d5>(e.rate, "Rate"));
}
std::unique_ptr<Unit::_Params> makeTable(AutoPan& e, bool) {
  return table(e, cubic<Freq_0_500_d500>(e.rate, "Rate"), w<Level_0_1_d1>(e.width, "Width"));
}
std::unique_ptr<Unit::_Params> makeTable(BasslineFilter& e, bool) {
  return table(e, cubic<FreqI_20_20000_d20000>(e.cutoff, "Cutoff", "Cutoff Frequency"),
               w<Level_0_1>(e.resonance, "Resonance", "Resonance"));
}
// Shared by the biquad and the SVF filter, which offer the same five parameters with different
// type and slope classes. The slope field comes in separately because it is called poles in one
// effect and slope in the other.
template <typename F, typename TypeP, typename SlopeP, typename SlopeField>
std::unique_ptr<Unit::_Params> filterTable(F& e, SlopeField& slope) {
  return table(e, w<TypeP>(e.type, "Type", "Filter type"),
               cubic<FreqI_20_20000_d20000>(e.cutoff, "Cutoff", "Cutoff Frequency"),
               w<Level_0_1>(e.resonance, "Resonance", "Resonance"), w<Level_m1_1>(e.drive, "Drive"),
               w<SlopeP>(slope, "Slope", "Filter slope"));
}
std::unique_ptr<Unit::_Params> makeTable(BiquadFilter& e, bool) {
  return filterTable<BiquadFilter, BiquadType, BiquadPoles>(e, e.poles);
}
std::unique_ptr<Unit::_Params> makeTable(SvfFilter& e, bool) {
  return filterTable<SvfFilter, SvfType, SvfSlope>(e, e.slope);
}
std::unique_ptr<Unit::_Params> makeTable(Bitcrusher& e, bool) {
  return table(e, w<PlainI_1_32_d1>(e.bits, "Bits"), w<Level_0_1_d1>(e.rate, "Rate"));
}
std::unique_ptr<Unit::_Params> makeTable(Flanger& e, bool) {
  return table(e, w<Freq_0p1_10_d0p1>(e.rate, "Rate"), w<Level_0_1_d1>(e.feedback, "Feedback"),
               w<Level_0_1_d1>(e.width, "Width"), w<Level_0_1_d1>(e.delay, "Delay"));
}
std::unique_ptr<Unit::_Params> makeTable(Chorus& e, bool) {
  return table(e, w<Freq_0p1_10_d0p1>(e.rate, "Rate"), w<Level_0_1_d1>(e.width, "Width"),
               w<Level_0_1_d1>(e.delay, "Delay"));
}
std::unique_ptr<Unit::_Params> makeTable(Compressor& e, bool) {
  return table(e, w<Gain_0_1_d1>(e.threshold, "Threshold"), w<Level_0_1_d1>(e.slope, "Slope"),
               w<Time_0_500>(e.attack, "Attack"), w<Time_0_500>(e.release, "Release"),
               w<Time_0_500>(e.window, "Window", "Window size"), w<Gain_0_3_d1>(e.gain, "Gain", "Output gain"));
}
// The left and right fields of delay and beat are separate parameters, told apart by the suffix in
// their names; a preset has to spell "Delay (L)" with the space and brackets.
std::unique_ptr<Unit::_Params> makeTable(Delay& e, bool) {
  return table(e, w<DelaySync>(e.sync, "Sync"), w<DelayMode>(e.mode, "Mode"), w<Time_0_3000>(e.delayL, "Delay (L)"),
               w<Time_0_3000>(e.delayR, "Delay (R)"), w<BeatReversed>(e.beatL, "Beat (L)"),
               w<BeatReversed>(e.beatR, "Beat (R)"), w<Level_0_1_d1>(e.feedback, "Feedback"),
               w<Level_m1_1>(e.spread, "Spread"), w<Bool>(e.split, "Split"),
               cubic<FreqI_20_20000_d20000>(e.lowCut, "Low cut", "Low frequency cut"),
               cubic<FreqI_20_20000_d20000>(e.highCut, "High cut", "High frequency cut"));
}
std::unique_ptr<Unit::_Params> makeTable(Distortion& e, bool) {
  return table(e, w<Gain_0_1_d1>(e.threshold, "Threshold"), w<Level_0_1_d1>(e.feedback, "Feedback"));
}
std::unique_ptr<Unit::_Params> makeTable(Equalizer& e, bool) {
  return table(e, w<Gain_0_3_d1>(e.lowGain, "Low gain"),
               cubic<FreqI_20_20000_d20000>(e.lowCut, "Low cut", "Low frequency cutoff"),
               w<Gain_0_3_d1>(e.midGain, "Mid gain"),
               cubic<FreqI_20_20000_d20000>(e.highCut, "High cut", "High frequency cutoff"),
               w<Gain_0_3_d1>(e.highGain, "High gain"));
}
std::unique_ptr<Unit::_Params> makeTable(Gloubi& e, bool) { return table(e, w<Gain_0_3_d1>(e.gain, "Gain")); }
std::unique_ptr<Unit::_Params> makeTable(Reverb& e, bool) {
  return table(e, w<Level_m1_1>(e.width, "Width", "Stereo width of reflections"),
               w<Level_0_1_d1>(e.damp, "Damp", "Dampening"), w<Level_0_1_d1>(e.roomSize, "Roomsize"),
               w<Time_0_500>(e.predelay, "Predelay"),
               cubic<FreqI_20_20000_d20000>(e.lowCut, "Low cut", "Low frequency cutoff"),
               cubic<FreqI_20_20000_d20000>(e.highCut, "High cut", "High frequency cutoff"));
}
std::unique_ptr<Unit::_Params> makeTable(Reverb2& e, bool) {
  return table(e, w<Level_m1_1>(e.width, "Width", "Stereo width of reflections"),
               w<Level_0_1_d1>(e.damp, "Damp", "Dampening"),
               w<Level_0_1_d1>(e.roomSize, "Roomsize", "Reverb room size"),
               w<Time_0_500>(e.predelay, "Predelay", "Pre delay"),
               cubic<FreqI_20_20000_d20000>(e.lowCut, "Low cut", "Low frequency cut"),
               cubic<FreqI_20_20000_d20000>(e.highCut, "High cut", "High frequency cut"));
}
// The key here is "Pre delay" with a space and the room size is plain "Size", unlike "Predelay"
// and "Roomsize" in the two reverbs above. findParam forgives letter case but not spacing, so such
// values do not carry over between these units.
std::unique_ptr<Unit::_Params> makeTable(Reverb3& e, bool) {
  return table(e, w<Level_0_1_d1>(e.size, "Size", "Room size"), w<Time_0_500>(e.predelay, "Pre delay", "Pre delay"),
               w<Level_0_1_d1>(e.decay, "Decay"), w<Level_0_1_d1>(e.density, "Density"),
               w<Level_0_1_d1>(e.damping, "Damping"), cubic<FreqI_20_20000_d20000>(e.lowCut, "Low cut", "Low Cut"),
               w<Level_0_1_d1>(e.bandwidth, "Bandwidth"), w<Level_0_1_d1>(e.earlyMix, "Early mix", "Early Mix"));
}
// The impulse file name is not in this table, as it is text and not a VParam; ConvolutionUnit
// offers it as a text parameter.
std::unique_ptr<Unit::_Params> makeTable(ConvolutionReverb& e, bool) {
  return table(e, w<Level_m1_1_d1>(e.width, "Width", "Stereo width of reflections"),
               cubic<Gain_0_1_d1>(e.gain, "Gain", "Impulse gain"), w<Time_0_500>(e.predelay, "Predelay", "Pre delay"),
               cubic<FreqI_20_20000_d20000>(e.lowCut, "Low cut", "Low frequency cut"),
               cubic<FreqI_20_20000_d20000>(e.highCut, "High cut", "High frequency cut"),
               w<Pow2_m2_2>(e.length, "Length", "Impulse length"));
}
std::unique_ptr<Unit::_Params> makeTable(Phaser& e, bool) {
  return table(e, cubic<Freq_0_500_d500>(e.rate, "Rate"), w<Level_0_1_d1>(e.spread, "Spread"),
               w<Level_0_1_d1>(e.feedback, "Feedback"));
}
std::unique_ptr<Unit::_Params> makeTable(Saturation& e, bool) {
  return table(e, w<Level_0_1_d1>(e.threshold, "Threshold"), w<Gain_0_3_d1>(e.gain, "Gain"));
}
std::unique_ptr<Unit::_Params> makeTable(Shine& e, bool) { return table(e, w<Plain_m6_6>(e.level, "Level")); }
std::unique_ptr<Unit::_Params> makeTable(SoftSaturation& e, bool) {
  return table(e, w<Level_0_1_d1>(e.drive, "Drive"));
}
std::unique_ptr<Unit::_Params> makeTable(StereoEnhancer& e, bool) {
  return table(e, w<Level_0_2>(e.width, "Width"), w<Level_0_1_d1>(e.delay, "Delay"));
}
std::unique_ptr<Unit::_Params> makeTable(Tremolo& e, bool) {
  return table(e, cubic<Freq_0_500_d500>(e.rate, "Rate"), w<Gain_0_1_d1>(e.depth, "Depth"));
}

using ReadOnlyLevel = ReadOnlyWrapper<Direct<Level_0_1_d1>>;

// Being noreturn, it lets the text functions that return a value consist of this call alone.
[[noreturn]] void noSuchTextParam() { throw std::out_of_range("No such param"); }

constexpr char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

} // namespace

// Joins one effect object with the parameter table bound to its fields. Unit does the checked
// access and the lookup by name and reaches the table through the virtual tableParam.
template <typename E>
class Unit::Impl : public Unit {
public:
  // The kind indexes both tables unchecked, so it must already be a valid one; createWritable
  // calls this only from its matched cases.
  Impl(std::int32_t kind, bool readOnly)
      : Unit(kind, std::string(unitNames[std::size_t(kind)]), paramCounts[std::size_t(kind)]),
        m_table(build(readOnly)) {}

  Effect& effect() noexcept override { return m_effect; }
  const Effect& effect() const noexcept override { return m_effect; }
  const std::string& paramDescription(std::size_t i) const override { return m_table->paramDescription(i); }

protected:
  VParam& tableParam(std::size_t i) override { return m_table->param(i); }

  // Must stay declared before m_table: members are built in this order and destroyed in reverse,
  // and the table holds references to the fields of this effect.
  E m_effect;

private:
  std::unique_ptr<_Params> build(bool readOnly) {
    // Has to be a compile-time choice, since there is no makeTable overload for Empty and an
    // ordinary if would still need one to compile.
    if constexpr (std::is_same_v<E, Empty>) {
      if (readOnly)
        return std::make_unique<ParamsImpl<ReadOnlyLevel, ReadOnlyLevel>>(
            ReadOnlyLevel(m_effect.wet, "Wet", "Wet mix"), ReadOnlyLevel(m_effect.dry, "Dry", "Dry mix"));
      // The writable empty unit has just Wet and Dry, which do take values here; the presets
      // depend on that.
      return table(m_effect);
    } else {
      return makeTable(m_effect, readOnly);
    }
  }

  std::unique_ptr<_Params> m_table;
};

namespace {

// Adds the single text parameter, the impulse file name at index 0. Any other index throws
// std::out_of_range, as it does in a unit without text parameters.
class ConvolutionUnit final : public Unit::Impl<ConvolutionReverb> {
public:
  using Impl::Impl;

  std::size_t numTextParams() const noexcept override { return 1; }
  void setTextParam(std::size_t i, std::string_view text) override {
    if (i != 0) noSuchTextParam();
    m_effect.setFilename(KVLib::FS::Filename(text));
  }
  std::string_view textParam(std::size_t i) const override {
    if (i != 0) noSuchTextParam();
    return m_effect.filename().str();
  }
  std::string_view textParamName(std::size_t i) const override {
    if (i != 0) noSuchTextParam();
    return "Filename";
  }
  std::int32_t textParamType(std::size_t i) const override {
    if (i != 0) noSuchTextParam();
    return 0;
  }
};

template <typename U>
std::shared_ptr<Unit> make(std::int32_t kind, bool readOnly = false) {
  auto u = std::make_shared<U>(kind, readOnly);
  // Catches a paramCounts entry that no longer matches the header's count; the check vanishes when
  // NDEBUG is defined.
  assert(u->paramCount() == paramCounts[std::size_t(kind)]);
  return u;
}

} // namespace

Unit::Unit(std::int32_t kind, std::string name, std::size_t paramCount)
    : m_name(std::move(name)), m_kind(kind), m_paramCount(paramCount) {}

Unit::~Unit() = default;

// Makes a new unit on each call, the empty kind included. A negative kind cast to unsigned becomes
// a huge number, -1 turning into 4294967295, and so ends in the default case.
std::shared_ptr<Unit> Unit::createWritable(std::uint32_t kind) {
  const auto k = std::int32_t(kind);
  switch (kind) {
  case 0: return make<Impl<AlienWah>>(k);
  case 1: return make<Impl<AutoPan>>(k);
  case 2: return make<Impl<BasslineFilter>>(k);
  case 3: return make<Impl<BiquadFilter>>(k);
  case 4: return make<Impl<Bitcrusher>>(k);
  case 5: return make<Impl<Chorus>>(k);
  case 6: return make<Impl<Compressor>>(k);
  case 7: return make<Impl<Delay>>(k);
  case 8: return make<Impl<Distortion>>(k);
  case 9: return make<Impl<Equalizer>>(k);
  case 10: return make<Impl<Flanger>>(k);
  case 11: return make<Impl<Gloubi>>(k);
  case 12: return make<Impl<Reverb>>(k);
  case 13: return make<Impl<Reverb2>>(k);
  case 14: return make<Impl<Reverb3>>(k);
  // The one kind with a class of its own, needed for its text parameter.
  case 15: return make<ConvolutionUnit>(k);
  case 16: return make<Impl<Phaser>>(k);
  case 17: return make<Impl<Saturation>>(k);
  case 18: return make<Impl<Shine>>(k);
  case 19: return make<Impl<SoftSaturation>>(k);
  case 20: return make<Impl<StereoEnhancer>>(k);
  case 21: return make<Impl<SvfFilter>>(k);
  case 22: return make<Impl<Tremolo>>(k);
  case 23: return make<Impl<Empty>>(k);
  default: throw std::runtime_error("No such effect type");
  }
}

// Callers asking for the empty kind all receive the same object, whose parameters ignore set();
// other kinds get a fresh unit.
std::shared_ptr<Unit> Unit::create(std::uint32_t kind) {
  if (kind != std::uint32_t(emptyKind)) return createWritable(kind);
  // A static's initialisation is thread-safe, and retried on the next call if it throws.
  static const std::shared_ptr<Unit> empty = make<Impl<Empty>>(emptyKind, true);
  return empty;
}

std::string_view Unit::kindName(std::int32_t kind) {
  if (kind < 0 || kind >= kindCount) throw std::out_of_range("invalid array<T, N> subscript");
  return kindNames[std::size_t(kind)];
}

std::int32_t Unit::kindOf(std::string_view name) {
  for (std::size_t i = 0; i < kindNames.size(); ++i)
    if (kindNames[i] == name) return std::int32_t(i);
  throw std::invalid_argument("Could not match input: " + std::string(name));
}

VParam& Unit::param(std::size_t i) {
  if (i >= m_paramCount) throw std::invalid_argument("No such param: #" + std::to_string(i));
  return tableParam(i);
}

// The cast only saves a second copy of the lookup; nothing is modified, and the caller gets a
// const reference.
const VParam& Unit::param(std::size_t i) const { return const_cast<Unit*>(this)->param(i); }

void Unit::setTextParam(std::size_t, std::string_view) { noSuchTextParam(); }
std::string_view Unit::textParam(std::size_t) const { noSuchTextParam(); }
std::string_view Unit::textParamName(std::size_t) const { noSuchTextParam(); }
std::int32_t Unit::textParamType(std::size_t) const { noSuchTextParam(); }

// Returns null for an unknown name, for callers to whom that is no error; param(name) turns it
// into an exception. "low cut" finds "Low cut", but "Lowcut" fails at once because 6 characters
// are not 7. The equal length also keeps name[j] in range.
VParam* Unit::findParam(std::string_view name) noexcept {
  for (std::size_t i = 0; i < m_paramCount; ++i) {
    VParam& p = tableParam(i);
    const std::string_view n = p.name();
    if (n.size() != name.size()) continue;
    // Preset keys are ASCII: the classic locale's lowering (A to Z only), never the user's (a
    // Turkish locale lowers "I" to a dotless i).
    std::size_t j = 0;
    while (j < n.size() && asciiLower(n[j]) == asciiLower(name[j])) ++j;
    if (j == n.size()) return &p;
  }
  return nullptr;
}

const VParam* Unit::findParam(std::string_view name) const noexcept {
  return const_cast<Unit*>(this)->findParam(name);
}

VParam& Unit::param(std::string_view name) {
  if (VParam* p = findParam(name)) return *p;
  throw std::invalid_argument("No such param: " + std::string(name));
}

// Values are carried over by index, which works because units of one kind have the same table. For
// the empty kind create() returns the shared unit, whose parameters ignore the set() calls.
std::shared_ptr<Unit> Unit::clone() const {
  std::shared_ptr<Unit> u = create(std::uint32_t(m_kind));
  for (std::size_t i = 0; i < m_paramCount; ++i) u->param(i).set(param(i).get());
  return u;
}

bool operator==(const Unit& a, const Unit& b) {
  if (a.m_kind != b.m_kind || a.m_paramCount != b.m_paramCount || a.m_name != b.m_name) return false;
  for (std::size_t i = 0; i < a.m_paramCount; ++i) {
    const VParam& pa = a.param(i);
    const VParam& pb = b.param(i);
    // The address test lets a unit equal itself even if a value does not compare equal to itself,
    // as a floating-point NaN does not.
    if (&pa != &pb && pa.get() != pb.get()) return false;
  }
  return true;
}

// The preset's kind is not compared with the unit's: names the unit lacks are skipped and the rest
// apply. An AutoPan preset put on a Tremolo sets Wet, Dry and Rate and drops Width.
void Unit::applyPreset(const Preset& preset) {
  for (std::size_t i = 0, n = numTextParams(); i < n; ++i) {
    const auto found = preset.texts.find(std::string(textParamName(i)));
    if (found != preset.texts.end()) setTextParam(i, found->second);
  }
  for (const auto& [name, value] : preset.values) {
    VParam* p = findParam(name);
    if (p == nullptr) continue;
    // The try sits inside the loop so that one refused value, be it out of range or of the wrong
    // type, costs only its own parameter. Other exceptions leave the function with the earlier
    // values already applied.
    try {
      p->set(value);
    } catch (const std::out_of_range&) {
      // A list position the parameter does not have: the others still apply.
    } catch (const std::bad_variant_access&) {
    }
  }
}

// Takes a snapshot: texts are copied into strings of their own because textParam returns only a
// view.
Unit::Preset::Preset(const Unit& unit) : m_kind(unit.kind()) {
  for (std::size_t i = 0; i < unit.paramCount(); ++i) {
    const VParam& p = unit.param(i);
    values.emplace(std::string(p.name()), p.get());
  }
  for (std::size_t i = 0, n = unit.numTextParams(); i < n; ++i)
    texts.emplace(std::string(unit.textParamName(i)), std::string(unit.textParam(i)));
}

namespace {

// The value as the parameter's text form gives it back. Texts round (a level to a whole
// percent, a gain to a tenth of a dB), so a value no text shows exactly would change on the
// preset's first save; the texts of the values taken here read back as themselves.
Value asWritten(VParam& p) {
  Value v = p.get();
  // Repeats writing and reading until the value stays put. A level of 0.333 shown as 33 percent
  // comes back as 0.33, and the second round confirms 0.33 and stops. The limit of four keeps two
  // values that turn into each other from looping for ever. The parameter serves as scratch space
  // and ends up holding the returned value.
  for (int round = 0; round < 4; ++round) {
    p.set(p.fromString(p.toString(v)));
    const Value back = p.get();
    if (back == v) break;
    v = back;
  }
  return v;
}

} // namespace

Unit::Preset::Preset(std::int32_t kind, const Texts& source) : m_kind(kind) {
  if (kind < 0) throw std::runtime_error("No such effect type");
  // A private writable unit does the parsing. The one from create() would ignore set() for the
  // empty kind, and the texts given would be lost.
  const std::shared_ptr<Unit> unit = createWritable(std::uint32_t(kind));
  // A parameter reads its own key; failing that, the first key (in sorted order) that names it
  // in another letter case. Other spellings of a parameter already named are dropped, so that
  // each is written back under its own key only.
  std::vector<const Texts::value_type*> sorted;
  sorted.reserve(source.size());
  for (const auto& entry : source) sorted.push_back(&entry);
  // Sorting makes the choice between spellings independent of the hash order of the source. The
  // pointers refer to the caller's map, which stays unchanged meanwhile.
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::unordered_map<const VParam*, const Texts::value_type*> chosen;
  for (const auto* entry : sorted) {
    const VParam* p = unit->findParam(entry->first);
    if (p == nullptr) {
      // Keys that name no parameter are kept as they are, so toTexts writes them out again.
      texts.emplace(entry->first, entry->second);
      continue;
    }
    const auto [at, fresh] = chosen.emplace(p, entry);
    // With "RATE", "Rate" and "rate" given, "RATE" sorts first and is chosen, "Rate" replaces it
    // as the exact name, and "rate" is dropped.
    if (!fresh && entry->first == p->name()) at->second = entry;
  }
  for (std::size_t i = 0; i < unit->paramCount(); ++i) {
    VParam& p = unit->param(i);
    // A parameter the source does not mention keeps the new unit's default. Either way it gets an
    // entry in values, which toTexts insists on.
    if (const auto found = chosen.find(&p); found != chosen.end()) p.set(p.fromString(found->second->second));
    values.emplace(std::string(p.name()), asWritten(p));
  }
  for (std::size_t i = 0, n = unit->numTextParams(); i < n; ++i) {
    const auto found = source.find(std::string(unit->textParamName(i)));
    // Only the exact key counts here, and emplace leaves an entry alone that the first loop has
    // already stored.
    if (found != source.end()) texts.emplace(found->first, found->second);
  }
}

// Adds to what the caller passes in: insert and emplace leave keys already present in out
// untouched. If it throws, the entries added so far remain.
Unit::Preset::Texts& Unit::Preset::toTexts(Texts& out) const {
  for (const auto& t : texts) out.insert(t);
  if (m_kind < 0) throw std::runtime_error("No such effect type");
  const std::shared_ptr<Unit> unit = createWritable(std::uint32_t(m_kind));
  for (std::size_t i = 0; i < unit->paramCount(); ++i) {
    VParam& p = unit->param(i);
    const auto found = values.find(std::string(p.name()));
    if (found == values.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    // Passing the value through the parameter before formatting means that the text shows what the
    // parameter accepted, not the raw stored value.
    p.set(found->second);
    out.emplace(std::string(p.name()), p.toString(p.get()));
  }
  return out;
}

} // namespace KVPlug::FX
