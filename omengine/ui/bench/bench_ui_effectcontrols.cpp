// Building the effect controls of the unit with the most parameters, as the effect editor does
// each time the user picks an effect.
#include <omengine/ui/effectcontrols.h>

#include "fonttest.h"

#include <kvui/components/layouts.h>

#include <benchmark/benchmark.h>

using namespace OMEngine;

namespace {

void BM_LargestUnitPanel(benchmark::State& state) {
  KVUiTest::pinFonts();
  KVUi::UiResourceAchor anchor;
  std::int32_t largest = 0;
  std::size_t most = 0;
  for (std::int32_t k = 0; k < KVPlug::FX::Unit::kindCount; ++k) {
    FXWrapper fx(k);
    // The strict comparison keeps the lowest kind when several tie for the most parameters.
    if (fx.paramCount() > most) most = fx.paramCount(), largest = k;
  }
  FXWrapper fx(largest);
  KVPlug::BasicPollSource poll;
  for (auto _ : state) {
    // A fresh head is needed on each pass, since building replaces its placeholders with the mix
    // dials and a second build would not find them. Its setup is therefore part of the measured
    // time.
    KVLib::Ref<KVUi::Panel> head(new KVUi::Panel());
    for (std::int32_t id : {0x57455400, 0x44525900}) {
      KVLib::Ref<KVUi::Component> placeholder(new KVUi::Spacer(0));
      placeholder->setComponentId(id);
      head->add(std::move(placeholder));
    }
    Ui::fx_options o;
    // Only a raw pointer is handed over, so head must stay alive through the build.
    o.head = head.get();
    o.pollSource = &poll;
    // These ids must match the placeholders added above, or the replacement fails.
    o.mix = {Ui::MixSlot{0x57455400, "small"}, Ui::MixSlot{0x44525900, "small"}};
    auto panel = Ui::make_effect_controls(fx, o);
    // Asking for the minimal size counts the panel's measuring as well as its construction.
    benchmark::DoNotOptimize(panel->minimalSize());
  }
  state.SetLabel(std::string(KVPlug::FX::Unit::kindName(largest)) + ", " + std::to_string(most) + " parameters");
}
BENCHMARK(BM_LargestUnitPanel)->Unit(benchmark::kMillisecond);

} // namespace
