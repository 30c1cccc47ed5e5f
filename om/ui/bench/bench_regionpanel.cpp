// The region tab rebuilt over a group of 4,000 regions: the end of a region-list edit, as every
// region command closes one (the table restructures, the key map and the toolbar's bindings
// re-read), then a paint of the tab, which lays out and draws what is in view; argument 0 leaves
// the paint out.
#include <om/ui/core/states.h>
#include <om/ui/panels/regions/regionlist.h>
#include <om/ui/panels/regions/regionpanel.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/table.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void BM_RegionPanelRebuild4000Regions(benchmark::State& state) {
  // One group of 4,000 regions, spread over the keys and velocities, on 40 waves in memory.
  std::vector<KVLib::Ref<OM::Wave>> waves;
  for (int i = 0; i < 40; ++i) waves.push_back(OMBench::memoryWave(std::to_string(i), KVPlug::Wave::Data(1000, 1)));
  std::vector<KVLib::Ref<OM::Region>> regions;
  for (int i = 0; i < 4000; ++i) {
    const auto key = std::int8_t(i % 128), velocity = std::int8_t((i / 128) * 4 % 128);
    const Midi::Bounds b{{key, velocity}, {key, std::int8_t(std::min(127, velocity + 3))}};
    regions.push_back(KVLib::makeRef<OM::Region>(
        OM::Mapping::Source(std::in_place_index<0>, waves[std::size_t(i) % waves.size()]), OM::Mapping::Mode::RAM,
        std::nullopt, b));
  }
  OMBench::SlotRig rig(waves, std::move(regions));
  OM::Ui::Editor& editor = OM::Ui::EditingRoot::of(*rig.plugin);
  editor.setActive(true);
  {
    auto root = KVLib::makeRef<KVUi::Component>();
    auto* panel = static_cast<OM::Ui::RegionPanel*>(root->add(KVLib::makeRef<OM::Ui::RegionPanel>(*rig.slot)));
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    root->setBounds({0, 0, 1200, 800});
    panel->setBounds({0, 0, 1200, 800});
    panel->pack();
    KVUi::Graphics g(1200, 800, 0, KVUi::Point(1, 1));
    const bool paint = state.range(0) != 0;
    for (auto _ : state) {
      editor.notify(OM::Ui::State::RegionList, OM::Ui::EditorTags::editEnd);
      if (!paint) continue;
      KVUi::Graphics::DrawScope d(g);
      KVUi::Component::paintChild(g, panel);
    }
    state.counters["rows"] = double(panel->regionList().model()->rowCount());
  }
  editor.setActive(false);
}
BENCHMARK(BM_RegionPanelRebuild4000Regions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
