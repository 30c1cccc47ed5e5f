// The region tab rebuilt over a group of 4,000 regions: the end of a region-list edit, as every
// region command closes one (the table restructures, the key map and the toolbar's bindings
// re-read), then a paint of the tab, which lays out and draws what is in view; argument 0 leaves
// the paint out.
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/states.h>
#include <om/ui/panels/regions/regionlist.h>
#include <om/ui/panels/regions/regionpanel.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/plugin/ombrix.h>

#include <kvplug/wave/source.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/table.h>

#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

void BM_RegionPanelRebuild4000Regions(benchmark::State& state) {
  KVUi::UiResourceAchor anchor;
  KVTest::TempFolder folder{"omui-bench-regionpanel"};
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  KVTest::CallLog calls;
  KVTest::HeadlessHost host{KVLib::Ref<KVPlug::AudioPlugin>(plugin), calls};
  host.start(48000, 256);
  OM::Ui::Editor& editor = OM::Ui::EditingRoot::of(*plugin);
  editor.setActive(true);
  {
    // One group of 4,000 regions, spread over the keys and velocities, on 40 waves in memory.
    auto p = KVLib::makeRef<OM::Program>();
    auto shape = KVLib::makeRef<OM::SoundParams>("s");
    p->soundShapes.push_back(shape);
    auto group = KVLib::makeRef<OM::Group>("g");
    group->sound = shape;
    OM::Bank bank;
    std::vector<KVLib::Ref<OM::Wave>> waves;
    for (int i = 0; i < 40; ++i) {
      KVPlug::Wave::DataInfo info;
      info.frames = info.end = 1000;
      info.channels = 1;
      info.rootKey = 60;
      auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(1000, 1));
      waves.push_back(KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + std::to_string(i)), source, &OM::defaultWaveContext()));
      bank.addWave(waves.back());
    }
    for (int i = 0; i < 4000; ++i) {
      const auto key = std::int8_t(i % 128), velocity = std::int8_t((i / 128) * 4 % 128);
      const Midi::Bounds b{{key, velocity}, {key, std::int8_t(std::min(127, velocity + 3))}};
      group->regions.push_back(KVLib::makeRef<OM::Region>(
          OM::Mapping::Source(std::in_place_index<0>, waves[std::size_t(i) % waves.size()]), OM::Mapping::Mode::RAM,
          std::nullopt, b));
    }
    p->groups.push_back(group);
    bank.programs.push_back(p);
    auto performance = KVLib::makeRef<OM::Performance>();
    performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, p, 0));
    bank.insertPerformance(performance);
    bank.currentPerformance = performance;
    plugin->loadBank(bank, true, false);
  }
  {
    OM::Ui::SlotEditor slot(editor, plugin->bank().currentPerformance->slots[0]);
    auto root = KVLib::makeRef<KVUi::Component>();
    auto* panel = static_cast<OM::Ui::RegionPanel*>(root->add(KVLib::makeRef<OM::Ui::RegionPanel>(slot)));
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
