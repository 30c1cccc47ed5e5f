/*
 * Ties each insert type to a unit kind and to the one or two parameters that can be driven as its
 * inputs. Two tables indexed by the type's number hold this: insertKinds picks the unit, inputs
 * gives the parameter names and the makers of matching input amounts. An Insert keeps its type
 * beside the unit inherited from FXWrapper, and answers requests for inputs it lacks with a
 * placeholder instead of an error.
 */
#include <omengine/insert.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/param/typed/vparamimpl.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace OMEngine {

namespace {

// Indexed by type from 0, while inputs starts at type 1: type 3 gives kind 2 here and the cutoff
// and resonance row, inputs[2]. A new type needs its place in both tables.
constexpr std::array<std::int32_t, 15> insertKinds = {23, 0, 1, 2, 4, 5, 6, 8, 10, 11, 16, 17, 18, 20, 22};

// A typed amount holding its own value, with the step count of its input.
template <typename P, std::int32_t Steps>
class InputVParam final : public KVPlug::_VParamImpl<P, P> {
public:
  InputVParam() : KVPlug::_VParamImpl<P, P>(P{}, std::string()) {}
  KVPlug::Range range() const override {
    KVPlug::Range r = P::range();
    r.steps = Steps;
    return r;
  }
};

namespace T = KVPlug::ParamTypes;
using A = InputVParam<T::Freq_m5_5, 100>;
using B = InputVParam<T::PercentI_m100_100, 200>;
using C = InputVParam<T::Freq_m500_500, 10000>;
using D = InputVParam<T::Level_m1_1, 100>;
using E = InputVParam<T::Cents_m24000_24000, 48000>;
using F = InputVParam<T::PlainI_m31_32, 63>;
using G = InputVParam<T::Freq_m9_10, 190>;
using H = InputVParam<T::RelDb_m1_1, 100>;
using I = InputVParam<T::RelDb_m3_3, 100>;
using J = InputVParam<T::Plain_m12_12, 240>;
using K = InputVParam<T::Level_m2_2, 100>;

// The names must be those the unit knows, as Insert::param looks its parameters up by them. A row
// with one input has both an empty y and a null makeY; paramCount tests the first, makeInsertInput
// the second, so they must agree.
struct InputEntry {
  std::string_view x, y;
  std::unique_ptr<KVPlug::VParam> (*makeX)();
  std::unique_ptr<KVPlug::VParam> (*makeY)();
};

template <typename P>
std::unique_ptr<KVPlug::VParam> make() {
  return std::make_unique<P>();
}

// By insert type, from 1; Tremolo's rate and depth move as AutoPan's do.
const std::array<InputEntry, 14> inputs = {{
    {"rate", "feedback", make<A>, make<B>},
    {"rate", "width", make<C>, make<D>},
    {"cutoff", "resonance", make<E>, make<D>},
    {"bits", "rate", make<F>, make<D>},
    {"rate", "width", make<G>, make<D>},
    {"threshold", "slope", make<H>, make<D>},
    {"threshold", "feedback", make<H>, make<D>},
    {"rate", "feedback", make<G>, make<D>},
    {"gain", "", make<I>, nullptr},
    {"rate", "feedback", make<C>, make<D>},
    {"threshold", "gain", make<D>, make<I>},
    {"level", "", make<J>, nullptr},
    {"width", "delay", make<K>, make<D>},
    {"rate", "depth", make<C>, make<D>},
}};

const InputEntry& inputEntry(Insert::Type type) {
  const auto i = std::uint32_t(type);
  if (i == 0 || i > inputs.size()) throw std::out_of_range("No inputs for insert type");
  return inputs[i - 1];
}

using PlaceholderType = KVPlug::ParamTypes::PercentI_0_100;

// Shared by every insert without a parameter to give, so nobody may change it.
class Placeholder final : public KVPlug::_VParamImpl<PlaceholderType, PlaceholderType> {
public:
  Placeholder() : KVPlug::_VParamImpl<PlaceholderType, PlaceholderType>(PlaceholderType{}, "<none>") {}
  void set(const KVPlug::Value&) override {}
};

} // namespace

std::pair<std::string_view, std::string_view> insertInputNames(Insert::Type type) {
  const InputEntry& e = inputEntry(type);
  return {e.x, e.y};
}

// Returns null where insertInputNames would throw, for type 0 or one past the table, and also for
// the missing second input of a one-input row.
std::unique_ptr<KVPlug::VParam> makeInsertInput(Insert::Type type, std::size_t i) {
  const auto t = std::uint32_t(type);
  if (t == 0 || t > inputs.size() || i > 1) return nullptr;
  const InputEntry& e = inputs[t - 1];
  auto maker = i == 0 ? e.makeX : e.makeY;
  return maker ? maker() : nullptr;
}

KVPlug::VParam& Insert::placeholder() {
  static Placeholder p;
  return p;
}

std::int32_t Insert::kindOf(Type type) {
  const auto i = std::uint32_t(type);
  if (i >= insertKinds.size()) throw std::invalid_argument("Bad fx type");
  return insertKinds[i];
}

Insert::Insert(Type type) : FXWrapper(kindOf(type)), m_type(type) {
  // Applied in the constructor, so setType, which builds its unit through a new Insert, gets it as
  // well.
  if (type == Type::Tremolo) m_unit->param(std::size_t(1)).set(KVPlug::Value(0.0f));
}

// The source keeps its type but is left with an empty unit, so the type alone does not tell
// whether an insert has parameters.
Insert::Insert(Insert&& o) noexcept : FXWrapper(std::move(static_cast<FXWrapper&>(o))), m_type(o.m_type) {}

Insert::Insert(const Insert& o) : FXWrapper(o), m_type(o.m_type) {}

Insert& Insert::operator=(Insert&& o) noexcept {
  if (this != &o) {
    FXWrapper::operator=(std::move(static_cast<FXWrapper&>(o)));
    m_type = o.m_type;
  }
  return *this;
}

Insert& Insert::operator=(const Insert& o) {
  if (this != &o) {
    FXWrapper::operator=(o);
    m_type = o.m_type;
  }
  return *this;
}

void Insert::setType(Type type) {
  if (type == m_type) return;
  // A type that throws here leaves the insert unchanged. Nothing is carried over from the old
  // unit, unlike in Effect::setType.
  Insert next(type);
  m_unit = std::move(next.m_unit);
  m_type = type;
}

std::size_t Insert::paramCount() const {
  // Must come before the name lookup, which throws for a type without a row. The isEmpty test also
  // covers an insert that was moved from.
  if (isEmpty() || m_type == Type::None) return 0;
  return insertInputNames(m_type).second.empty() ? 1 : 2;
}

// The reference leads into the present unit, so fetch it again after setType or an assignment has
// replaced that unit.
KVPlug::VParam& Insert::param(std::size_t i) {
  if (i >= paramCount()) return placeholder();
  const auto names = insertInputNames(m_type);
  return m_unit->param(i == 0 ? names.first : names.second);
}

// Never null: an index below paramCount has a maker in its row, and any other gets a placeholder
// of its own. The caller owns the result, and setting it does not touch the unit.
std::unique_ptr<KVPlug::VParam> Insert::inputParam(std::size_t i) const {
  if (i >= paramCount()) return std::make_unique<Placeholder>();
  return makeInsertInput(m_type, i);
}

} // namespace OMEngine
