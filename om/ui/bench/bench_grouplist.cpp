// The group list's costs over 1,000 groups: sorting by "Name" then "Vol", reading every cell of
// the twenty columns (what a full repaint reads), and a solo switched with 500 groups selected
// (each re-derives the solo muting of the whole program); and repainting a window of 40 visible
// rows under a private Xvfb.
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/grouplist/grouplist.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/plugin/ombrix.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/graphics/d2dsupport.h>

#include "tempfolder.h"
#include "testhost.h"
#include "xserver.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

using KVLib::Ref;
using Model = OM::Ui::GroupList::GroupModel;

// A plug-in whose program has 1,000 groups of random names and volumes, and a slot editor on it.
struct Rig {
  Rig() {
    host.start(48000, 256);
    auto p = KVLib::makeRef<OM::Program>();
    auto shape = KVLib::makeRef<OM::SoundParams>("s");
    p->soundShapes.push_back(shape);
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i) {
      std::string name = "g";
      name += std::to_string(random() % 100);
      auto g = KVLib::makeRef<OM::Group>(name);
      g->sound = shape;
      g->volume = float(random() % 200) / 100.f;
      p->groups.push_back(g);
    }
    OM::Bank bank;
    bank.programs.push_back(p);
    auto performance = KVLib::makeRef<OM::Performance>();
    performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, p, 0));
    bank.insertPerformance(performance);
    bank.currentPerformance = performance;
    plugin->loadBank(bank, true, false);
    slot = std::make_unique<OM::Ui::SlotEditor>(OM::Ui::EditingRoot::of(*plugin), plugin->bank().currentPerformance->slots[0]);
    model = std::make_shared<Model>(*slot);
  }
  ~Rig() {
    model.reset();
    slot.reset();
  }

  KVUi::UiResourceAchor anchor;
  KVTest::TempFolder folder{"omui-bench-groups"};
  KVTest::CallLog calls;
  Ref<OM::Ombrix> plugin =
      KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  KVTest::HeadlessHost host{Ref<KVPlug::AudioPlugin>(plugin), calls};
  std::unique_ptr<OM::Ui::SlotEditor> slot;
  std::shared_ptr<Model> model;
};

void BM_GroupListSortOf1000ByNameThenVol(benchmark::State& state) {
  Rig rig;
  // "Name" the first key, "Vol" the second; each iteration sorts once.
  rig.model->setSortOrder(Model::Vol, 1);
  rig.model->setSortOrder(Model::Name, 1);
  for (auto _ : state) {
    rig.model->sort();
    benchmark::DoNotOptimize(rig.model->viewToModel(0));
  }
}
BENCHMARK(BM_GroupListSortOf1000ByNameThenVol)->Unit(benchmark::kMillisecond);

void BM_GroupListEveryCellOf1000Rows(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    for (std::uint64_t r = 0; r < 1000; ++r)
      for (std::uint64_t c = 0; c < Model::Count; ++c) benchmark::DoNotOptimize(rig.model->valueAt({c, r}));
  }
  state.counters["cells"] = 20000;
}
BENCHMARK(BM_GroupListEveryCellOf1000Rows)->Unit(benchmark::kMillisecond);

void BM_GroupListSoloWith500Of1000Selected(benchmark::State& state) {
  Rig rig;
  for (std::size_t r = 0; r < 1000; r += 2) rig.slot->groups().selectAndNotify(r, false);
  auto& widget = *rig.model->columnList()[Model::Solo].widget;
  auto& solo = *dynamic_cast<KVUi::HasValueModel<KVUi::ButtonModel>&>(widget).model();
  bool on = false;
  for (auto _ : state) {
    on = !on;
    solo.setValue(KVUi::Value(on));
  }
}
BENCHMARK(BM_GroupListSoloWith500Of1000Selected)->Unit(benchmark::kMillisecond);

// The frame's children keep the bounds they are given.
struct Fixed : KVUi::Layout {
  Fixed() : KVUi::Layout(0, 0, {}) {}
  void layout(const KVUi::Rect&, const KVUi::Component::Children&) override {}
  KVUi::Size minimalSize(const KVUi::Component::Children&) override { return {}; }
  KVUi::Size preferredSize(const KVUi::Component::Children&) override { return {}; }
};

void BM_GroupListRepaintOf40VisibleRows(benchmark::State& state) {
  KVUiTest::XServerCore& x = KVUiTest::sharedServer();
  if (!x.host) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  Rig rig;
  x.setDpi(96);
  const xcb_window_t host = x.hostWindow(900, 1000);
  auto frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<Fixed>());
  auto list = KVLib::makeRef<OM::Ui::GroupList>(*rig.slot);
  frame->add(KVLib::Ref<KVUi::Component>(list));
  // The header and 40 rows: the row height is the table's own.
  list->setBounds({0, 0, 860, 900});
  frame->open(KVUi::Rect(KVUi::Point(0, 0), KVUi::Size{860, 900}), host, KVUi::PlatformFrame::Child);
  KVUiTest::pumpFor(100);
  KVUi::Table& table = list->table();
  const double rowHeight = table.cellBounds({0, 0}).height();
  const double header = 900 - table.visibleRect().height();
  const double height = header + 40 * rowHeight;
  list->setBounds({0, 0, 860, height});
  KVUiTest::pumpFor(100);
  std::int64_t rows = 0;
  const KVUi::Rect seen = table.visibleRect();
  for (std::uint64_t r = 0; r < 1000; ++r)
    if (table.cellBounds({0, r}).y1 < seen.y2 && table.cellBounds({0, r}).y2 > seen.y1) ++rows;
  for (auto _ : state) {
    table.repaint();
    frame->repaintNow(&table);
    x.sync();
  }
  state.counters["rows"] = double(rows);
  frame->close();
  frame = nullptr;
  list = nullptr;
  x.destroy(host);
  KVUiTest::pumpFor(20);
}
BENCHMARK(BM_GroupListRepaintOf40VisibleRows)->Unit(benchmark::kMillisecond);

} // namespace
