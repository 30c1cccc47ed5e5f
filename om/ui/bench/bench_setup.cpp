// The setup page's costs: an editor event heard by every control of the settings tab while no
// setting changed; the programs tab restructured and painted over a bank of 2,000 programs; and
// packing and unpacking 10,000 places (a token each and a registry lookup back).
#include <om/ui/panels/setup/itemtransfer.h>
#include <om/ui/panels/setup/programlist.h>
#include <om/ui/panels/setup/setuppanel.h>

#include <om/model/bank.h>
#include <om/settings/settings.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/states.h>

#include <kvlib/url/url.h>
#include <kvlib/vfs/item.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// `page` holds a reference to the settings panel across the whole loop, so its controls are there
// to hear each event. The loop writes no setting between events, so what is timed is the cost of
// finding nothing new.
void BM_SettingsTabUnchangedEvent(benchmark::State& state) {
  OMBench::withActiveEditor([&](OM::Ombrix&, OM::Ui::Editor& editor, const std::string&) {
    auto page = KVLib::makeRef<OM::Ui::SetupPanel::SettingsPanel>(editor, OM::Ui::SetupPanel::Services{});
    for (auto _ : state) {
      editor.notify(OM::Ui::State::Settings, OM::Ui::EditorTags::editChange);
      editor.pollSource().poll();
    }
    state.counters["rows"] = double(page->rowCount());
  });
}
BENCHMARK(BM_SettingsTabUnchangedEvent)->Unit(benchmark::kMicrosecond);

// The bank is filled before the list is built, so the list starts out with the programs in place
// and the loop measures repeated rebuilds at a steady size.
void BM_ProgramsTabRebuild(benchmark::State& state) {
  OMBench::withActiveEditor([&](OM::Ombrix& plugin, OM::Ui::Editor& editor, const std::string&) {
    auto& programs = plugin.editedBank().programs;
    for (int i = 0; i < 2000; ++i) {
      auto p = KVLib::makeRef<OM::Program>();
      p->setName("Program " + std::to_string(i));
      programs.push_back(p);
    }
    auto root = KVLib::makeRef<KVUi::Component>();
    auto list = KVLib::makeRef<OM::Ui::SetupPanel::ProgramList<OM::Program>>(editor);
    // The reference is moved into the tree, which leaves `list` empty, so the page is reached
    // through the pointer that `add` returns. That pointer is good only while `root` lives and
    // keeps the child.
    auto* page = static_cast<OM::Ui::SetupPanel::ProgramList<OM::Program>*>(root->add(std::move(list)));
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    root->setBounds({0, 0, 600, 400});
    page->setBounds({0, 0, 600, 400});
    page->pack();
    // The surface is 600 by 400 like the page's bounds, so the whole page fits on it.
    KVUi::Graphics g(600, 400, 0, KVUi::Point(1, 1));
    for (auto _ : state) {
      // The list restructures on the event; the paint lays out and draws the rows in view.
      editor.notify(OM::Ui::State::ProgramList, OM::Ui::EditorTags::editChange);
      // The scope closes at the end of the loop body, so finishing the draw is part of each
      // iteration's time.
      KVUi::Graphics::DrawScope d(g);
      KVUi::Component::paintChild(g, page);
    }
    // The count comes from the model, not from the 2000 above, so programs already in the bank
    // would show up in it.
    state.counters["rows"] = double(page->model()->rowCount());
  });
}
BENCHMARK(BM_ProgramsTabRebuild)->Unit(benchmark::kMicrosecond);

// The 10,000 places share one folder item and differ only in their names, "0" to "9999". The
// benchmarks below repeat that count in their item totals, so the numbers must change together.
std::vector<KVLib::Ref<OM::Place>> places(const std::string& dir) {
  auto folder = KVLib::VFS::Item::forURL(KVLib::URL::fromPath(std::string_view(dir)));
  std::vector<KVLib::Ref<OM::Place>> out;
  for (int i = 0; i < 10000; ++i) out.push_back(KVLib::makeRef<OM::Place>(folder, std::to_string(i)));
  return out;
}

void BM_PackPlaces(benchmark::State& state) {
  OMBench::withActiveEditor([&](OM::Ombrix&, OM::Ui::Editor&, const std::string& dir) {
    // The vector is wrapped once, outside the loop, so copying 10,000 references into the
    // `std::any` is not timed.
    const std::any value = places(dir);
    for (auto _ : state) benchmark::DoNotOptimize(OM::Ui::SetupPanel::placesFlavour().pack(value));
    state.SetItemsProcessed(state.iterations() * 10000);
  });
}
BENCHMARK(BM_PackPlaces)->Unit(benchmark::kMillisecond);

void BM_UnpackPlaces(benchmark::State& state) {
  OMBench::withActiveEditor([&](OM::Ombrix&, OM::Ui::Editor&, const std::string& dir) {
    // `list` must outlive the loop: the bytes hold tokens, not places, and this vector keeps the
    // places alive for the lookups.
    const auto list = places(dir);
    const KVUi::DataFlavour::Bytes bytes = OM::Ui::SetupPanel::placesFlavour().pack(list);
    for (auto _ : state) benchmark::DoNotOptimize(OM::Ui::SetupPanel::placesFlavour().unpackBytes(bytes));
    state.SetItemsProcessed(state.iterations() * 10000);
  });
}
BENCHMARK(BM_UnpackPlaces)->Unit(benchmark::kMillisecond);

} // namespace
