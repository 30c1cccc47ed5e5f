// Typed parameters on the host's automation path: setNormalized through the host adaptor
// (normalised conversion, limiting, one store) must allocate nothing; writing a value as text
// is the cost of one host display request. "allocs" counts heap allocations per iteration.
#include <kvplug/filters/paramenums.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/param/typed/remapped.h>

#include "alloccount.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace KVPlug;
namespace T = KVPlug::ParamTypes;

struct Model {
  T::Level_m1_1 pan;
  T::FreqI_20_20000_d20000 cutoff;
  T::Time_0_100000 attack;
  T::BiquadType type;
  StartOffsetParam start;
};

// Hands out the model at each call, so a parameter built on a target holds no reference to one
// particular model.
struct Target {
  virtual ~Target() = default;
  virtual Model& current() = 0;
};
// Does not own the model; the pointer must be set before the first current() call and stay valid
// while parameters use this target.
struct Fixed final : Target {
  Model* model;
  Model& current() override { return *model; }
};

// Takes the total over the whole loop: a single allocation marks the run as failed, even where the
// average per iteration would round to almost nothing.
void report(benchmark::State& state, long allocs) {
  state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
  if (allocs != 0) state.SkipWithError("the automation path allocated");
}

// Leaves the first call out of the count, so one-time setup inside it isn't charged to the loop.
template <typename Param>
void setNormalized(benchmark::State& state, Param& p) {
  double x = 0;
  p.setNormalized(0.5);  // warm-up
  const long before = g_allocs.load();
  for (auto _ : state) {
    p.setNormalized(x);
    // Steps by 1/1024, which a double holds exactly, so x reaches exactly 1 after 1024 steps and
    // then returns to 0; both ends of the range are exercised.
    x = x < 1 ? x + 0.0009765625 : 0;
  }
  // The difference is worked out before report runs, so allocations made by adding the counter
  // stay out of it.
  report(state, g_allocs.load() - before);
}

void BM_SetNormalizedLevel(benchmark::State& state) {
  Model m;
  WrapParamAsParameter<T::Level_m1_1> p(m.pan, "Pan");
  setNormalized(state, p);
  benchmark::DoNotOptimize(m.pan.value);
}

void BM_SetNormalizedEnumeration(benchmark::State& state) {
  Model m;
  WrapParamAsParameter<T::BiquadType> p(m.type, "Filter 1 Type");
  setNormalized(state, p);
  benchmark::DoNotOptimize(m.type.value);
}

// Through a target asked at every call, with the cube curve of the cutoffs.
void BM_SetNormalizedRemappedCutoff(benchmark::State& state) {
  Model m;
  Fixed target;
  target.model = &m;
  // The explicit reference return type matters: a deduced one would return a copy, and writes
  // would miss the model. Only the lambda's type goes into Impl, whose constructor gets just the
  // target and the name.
  auto cutoffOf = [](Target& t) -> T::FreqI_20_20000_d20000& { return t.current().cutoff; };
  using Impl = _VParamImpl<T::FreqI_20_20000_d20000, call_wrapper_p<T::FreqI_20_20000_d20000, decltype(cutoffOf)>>;
  RemappedParameter<ParameterImpl<Impl>, KVLib::Math::RemapExpFixed<3>> p(Impl(&target, "Filter 1 Cutoff"));
  setNormalized(state, p);
  benchmark::DoNotOptimize(m.cutoff.value);
}

void BM_SetNormalizedStartOffset(benchmark::State& state) {
  Model m;
  WrapParamAsParameter<StartOffsetParam> p(m.start, "Start");
  setNormalized(state, p);
  benchmark::DoNotOptimize(m.start.value);
}

// The parameter is bound to a default value, while the text is made from v, built once by the
// caller. Callers pass the held type that suits the parameter: an int32 for the cutoff, a uint8
// for the enumeration, floats elsewhere.
template <typename P>
void toString(benchmark::State& state, const Value& v) {
  P value;
  WrapParamAsParameter<P> p(value, "x");
  for (auto _ : state) benchmark::DoNotOptimize(p.toString(v));
}

void BM_TextLevel(benchmark::State& state) { toString<T::Level_m1_1>(state, Value(0.25f)); }
void BM_TextGain(benchmark::State& state) { toString<T::Gain_0_2_d1>(state, Value(0.5f)); }
void BM_TextCutoff(benchmark::State& state) { toString<T::FreqI_20_20000_d20000>(state, Value(std::int32_t(12345))); }
void BM_TextTime(benchmark::State& state) { toString<T::Time_0_100000>(state, Value(1500.f)); }
void BM_TextEnumeration(benchmark::State& state) { toString<T::BiquadType>(state, Value(std::uint8_t(5))); }
void BM_TextStartOffset(benchmark::State& state) { toString<StartOffsetParam>(state, Value(50000.f)); }

} // namespace

BENCHMARK(BM_SetNormalizedLevel);
BENCHMARK(BM_SetNormalizedEnumeration);
BENCHMARK(BM_SetNormalizedRemappedCutoff);
BENCHMARK(BM_SetNormalizedStartOffset);
BENCHMARK(BM_TextLevel);
BENCHMARK(BM_TextGain);
BENCHMARK(BM_TextCutoff);
BENCHMARK(BM_TextTime);
BENCHMARK(BM_TextEnumeration);
BENCHMARK(BM_TextStartOffset);
