// The product's curve sequence on a 256-point curve: a shape change (a new curve handed to the
// owner, the shared preset curves taken as they are) and a step edit of a User curve.
#include <kvplug/uix/curvesequence.h>

#include <benchmark/benchmark.h>

namespace {

using ModCurve = KVPlug::Modulation::Curve::Mapping<char, 256, -1, 1>;
using Sequence = KVPlug::Uix::detail::ModCurveSequenceT<ModCurve>;

struct Owner {
  KVLib::Ref<ModCurve> curve = ModCurve::builtin(0);
  Sequence sequence{[this]() -> KVLib::Ref<ModCurve>& { return curve; },
                    [this](const Sequence::EditFunction& edit) { edit(curve); }};
};

void BM_ModCurveShapeChange256(benchmark::State& state) {
  Owner o;
  int s = 0;
  for (auto _ : state) {
    // A preset shape, then User: a copy of its table.
    o.sequence.shape(KVPlug::Uix::CurveShape(s));
    o.sequence.shape(KVPlug::Modulation::Curve::Shape::User);
    s = (s + 1) % 14;
    benchmark::DoNotOptimize(o.curve.get());
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_ModCurveShapeChange256)->Unit(benchmark::kMicrosecond);

void BM_ModCurveStepEdit256(benchmark::State& state) {
  Owner o;
  o.sequence.shape(KVPlug::Modulation::Curve::Shape::User);
  o.sequence.size(32);
  std::size_t i = 0;
  for (auto _ : state) {
    o.sequence.set_value(i, 0.5);
    i = (i + 1) % 32;
    benchmark::DoNotOptimize(o.curve.get());
  }
}
BENCHMARK(BM_ModCurveStepEdit256)->Unit(benchmark::kMicrosecond);

} // namespace
