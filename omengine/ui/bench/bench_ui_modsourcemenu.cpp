// A modulation-source menu made once the shared entries exist, as each modulation row of the
// editor makes one.
#include <omengine/ui/modsourcemenu.h>

#include "fonttest.h"
#include "widgettest.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ModSourceMenu(benchmark::State& state) {
  KVUiTest::pinFonts();
  KVUi::UiResourceAchor anchor;
  auto model = std::make_shared<KVUiTest::Holder>(KVUi::Value(OMEngine::Modulation::Source(40)));
  OMEngine::Ui::ModSourceMenu::sharedItems();
  for (auto _ : state) {
    auto menu = KVLib::makeRef<OMEngine::Ui::ModSourceMenu>(model, 12, 0);
    menu->setRootFrame(KVUiTest::fakeFrame());
    benchmark::DoNotOptimize(menu->selectedItem(true));
  }
}
BENCHMARK(BM_ModSourceMenu)->Unit(benchmark::kMicrosecond);

} // namespace
