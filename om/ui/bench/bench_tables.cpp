// The slot lists' costs: the loop list reading every cell of 10,000 segments after their list
// changed (what a repaint of all rows reads), the wave list sorting 2,000 waves by tempo (a NaN
// among them) both ways, and unpacking a loop store of 10,000 segments from another process.
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/looplist/looplist.h>
#include <om/ui/panels/wavelist/wavelist.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/plugin/ombrix.h>

#include <kvplug/uix/flavours.h>
#include <kvplug/wave/source.h>
#include <kvui/graphics/d2dsupport.h>

#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;
using KVPlug::Wave::Segment;

Ref<OM::Wave> memoryWave(const std::string& name, std::uint32_t frames = 1000) {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = frames;
  info.channels = 1;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(frames, 1));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + name), source, &OM::defaultWaveContext());
}

// A plug-in whose editor has the shared state, one program over the waves, a slot editor on it.
struct Rig {
  explicit Rig(const std::vector<Ref<OM::Wave>>& waves) {
    host.start(48000, 256);
    auto p = KVLib::makeRef<OM::Program>();
    auto shape = KVLib::makeRef<OM::SoundParams>("s");
    p->soundShapes.push_back(shape);
    auto group = KVLib::makeRef<OM::Group>("g");
    group->sound = shape;
    group->regions.push_back(KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, waves[0]),
                                                        OM::Mapping::Mode::RAM, std::nullopt,
                                                        Midi::Bounds{{0, 0}, {127, 127}}));
    p->groups.push_back(group);
    OM::Bank bank;
    for (const auto& w : waves) bank.addWave(w);
    bank.programs.push_back(p);
    auto performance = KVLib::makeRef<OM::Performance>();
    performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, p, 0));
    bank.insertPerformance(performance);
    bank.currentPerformance = performance;
    plugin->loadBank(bank, true, false);
    slot = std::make_unique<OM::Ui::SlotEditor>(OM::Ui::EditingRoot::of(*plugin), plugin->bank().currentPerformance->slots[0]);
    slot->waves().selectAndNotify(0, true);
  }
  ~Rig() { slot.reset(); }

  KVUi::UiResourceAchor anchor;
  KVTest::TempFolder folder{"omui-bench-tables"};
  KVTest::CallLog calls;
  Ref<OM::Ombrix> plugin =
      KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  KVTest::HeadlessHost host{Ref<KVPlug::AudioPlugin>(plugin), calls};
  std::unique_ptr<OM::Ui::SlotEditor> slot;
};

std::vector<Segment> segments(std::size_t n) {
  std::vector<Segment> out;
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back("loop " + std::to_string(i), std::uint32_t(i), std::uint32_t(i + 100),
                     Segment::Mode(i % 6));
  return out;
}

void BM_LoopListRefreshOf10000Segments(benchmark::State& state) {
  Ref<OM::Wave> wave = memoryWave("w", 20000);
  wave->info().loops = segments(10000);
  Rig rig({wave});
  auto list = KVLib::makeRef<OM::Ui::LoopList>(*rig.slot);
  auto& model = *list->model();
  for (auto _ : state) {
    rig.slot->notify(OM::Ui::State::SegmentList, OM::Ui::EditorTags::editEnd);
    const std::uint64_t rows = model.rows();
    for (std::uint64_t r = 0; r < rows; ++r)
      for (std::uint64_t c = 0; c < OM::Ui::LoopList::LoopModel::Count; ++c)
        benchmark::DoNotOptimize(model.valueAt({c, r}));
  }
  state.counters["rows"] = double(model.rows());
}
BENCHMARK(BM_LoopListRefreshOf10000Segments)->Unit(benchmark::kMillisecond);

void BM_WaveListSortOf2000WavesByTempo(benchmark::State& state) {
  std::vector<Ref<OM::Wave>> waves;
  for (int i = 0; i < 2000; ++i) {
    waves.push_back(memoryWave(std::to_string(i)));
    waves.back()->info().tempo = i == 700 ? std::numeric_limits<float>::quiet_NaN() : float((i * 7919) % 3001) / 10;
  }
  Rig rig(waves);
  auto list = KVLib::makeRef<OM::Ui::WaveList>(*rig.slot);
  auto& model = *list->model();
  int order = KVUi::RowSorter::ascending;
  for (auto _ : state) {
    model.setSortOrder(OM::Ui::WaveList::WaveModel::Tempo, order);
    order = order == KVUi::RowSorter::ascending ? KVUi::RowSorter::descending : KVUi::RowSorter::ascending;
  }
  state.counters["rows"] = double(model.rows());
}
BENCHMARK(BM_WaveListSortOf2000WavesByTempo)->Unit(benchmark::kMillisecond);

void BM_UnpackLoopStoreOf10000Segments(benchmark::State& state) {
  const auto& flavour = KVPlug::Uix::LoopFlavour::instance();
  const auto bytes = flavour.pack(std::any(segments(10000)));
  for (auto _ : state) benchmark::DoNotOptimize(flavour.unpack(bytes.data(), bytes.data() + bytes.size()));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_UnpackLoopStoreOf10000Segments)->Unit(benchmark::kMillisecond);

} // namespace
