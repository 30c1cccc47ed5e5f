// Value controls and the tools around them: a dial drag step to its repainted pixels, 64 level
// meters updated and painted as one idle tick would, listing and sorting a folder of 10,000
// files for the file dialog, and the inspector's tree over 2,000 components.
#include <kvui/debug/debugger.h>
#include <kvui/files/folders.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/vumeter.h>

#include "benchfonts.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace KVUi;

namespace {

using BenchUi::fonts;

// Both lambdas capture the shared_ptr by value, so the number lives on the heap as long as either
// function does. Capturing v itself by reference would dangle once this function returns.
std::shared_ptr<NumberModel> numberModel(std::int64_t lo, std::int64_t hi, std::int64_t v) {
  auto n = std::make_shared<std::int64_t>(v);
  return make_number_model([n] { return *n; }, [n](std::int64_t x) { *n = x; }, lo, hi);
}

void BM_DialDragStepToPixels(benchmark::State& state) {
  fonts();
  auto root = KVLib::makeRef<Component>();
  auto* d = static_cast<Dial*>(root->add(KVLib::makeRef<Dial>(numberModel(0, 127, 64))));
  LookAndFeel::skin()->apply(*root, nullptr, true);
  d->setBounds({0, 0, 32, 32});
  d->setMode(Dial::Mode::Linear);
  Graphics g(32, 32, 0, Point(1, 1));
  MouseEvent e;
  e.source = d;
  e.tag = MouseEvent::Pressed;
  e.button = 1;
  e.state = ButtonState::Left;
  e.point = {16, 16};
  // The press is sent once, ahead of the loop, so each timed step is a drag within one gesture
  // that is already under way.
  d->processMouseEvent(e);
  e.tag = MouseEvent::Dragged;
  int y = 0;
  for (auto _ : state) {
    // The pointer climbs from 15 to -83, then returns to 16 and starts again, so two drags in a
    // row never carry the same position.
    e.point = {16, double(16 - (++y % 100))};
    d->processMouseEvent(e);
    Graphics::DrawScope ds(g);
    d->paintComponent(g);
    benchmark::DoNotOptimize(g.pixels().data);
  }
}
BENCHMARK(BM_DialDragStepToPixels);

void BM_SixtyFourMetersInOneTick(benchmark::State& state) {
  fonts();
  auto root = KVLib::makeRef<Component>();
  std::vector<std::shared_ptr<NumberModel>> models;
  std::vector<VuMeter*> meters;
  for (int i = 0; i < 64; ++i) {
    models.push_back(numberModel(0, 100, 0));
    meters.push_back(static_cast<VuMeter*>(root->add(KVLib::makeRef<VuMeter>(models.back()))));
  }
  LookAndFeel::skin()->apply(*root, nullptr, true);
  // Column i starts at i * 10 and is 8 wide: the last meter spans 630 to 638, inside the 640-pixel
  // surface.
  for (int i = 0; i < 64; ++i) meters[std::size_t(i)]->setBounds({double(i * 10), 0, double(i * 10 + 8), 100});
  Graphics g(640, 100, 0, Point(1, 1));
  int t = 0;
  for (auto _ : state) {
    ++t;
    // The remainder stays within 0 to 100, the range of the models. Since 7 is no multiple of 101,
    // each meter gets a new value on each tick: meter 63 goes from 18 to 25 between the first two.
    for (int i = 0; i < 64; ++i) models[std::size_t(i)]->setNumber((t * 7 + i * 13) % 101);
    Graphics::DrawScope ds(g);
    for (auto* m : meters) m->paintComponent(g);
    benchmark::DoNotOptimize(g.pixels().data);
  }
}
BENCHMARK(BM_SixtyFourMetersInOneTick)->Unit(benchmark::kMicrosecond);

void BM_ListAndSortFolderOf10000(benchmark::State& state) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/kvui-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string root = tmpl;
  // 7919 and 10000 share no factor, so the 10,000 names are distinct but are created out of order:
  // 0, 7919, 5838, 3757. Each temporary stream closes its file at the end of the statement.
  for (int i = 0; i < 10000; ++i) std::ofstream(root + "/sample " + std::to_string((i * 7919) % 10000) + ".wav") << "x";
  std::vector<FolderEntry> entries;
  std::string error;
  for (auto _ : state) {
    listFolder(root, entries, error);
    benchmark::DoNotOptimize(entries.data());
  }
  std::system(("rm -rf '" + root + "'").c_str());
}
BENCHMARK(BM_ListAndSortFolderOf10000)->Unit(benchmark::kMillisecond);

// The frame, 40 groups and 40 * 49 children make 2,001 components. The ids 0 to 48 repeat in each
// group.
void BM_InspectorTreeOver2000Components(benchmark::State& state) {
  fonts();
  auto frame = KVLib::makeRef<Frame>();
  for (int g = 0; g < 40; ++g) {
    Component* group = frame->add(KVLib::makeRef<Component>());
    for (int i = 0; i < 49; ++i) group->add(KVLib::makeRef<Component>(i));
  }
  for (auto _ : state) {
    // Model, host, tree and expansion state are made anew in each iteration, so no rows or open
    // nodes carry over from the last one.
    auto model = std::make_shared<Debugger::Model>(frame.get());
    auto host = KVLib::makeRef<Frame>();  // the tree builds its rows once attached
    auto* tree = static_cast<Tree*>(
        host->add(KVLib::makeRef<Tree>(model, nullptr, nullptr, std::make_shared<Debugger::Expanded>(), 0x4000)));
    // Expansion goes from the top down: the frame first, then its 40 groups.
    tree->expandPath(Debugger::pathOf(frame.get()));
    for (auto& c : frame->children()) tree->expandPath(Debugger::pathOf(c.get()));
    benchmark::DoNotOptimize(tree->rows().size());
    state.counters["rows"] = double(tree->rows().size());
  }
}
BENCHMARK(BM_InspectorTreeOver2000Components)->Unit(benchmark::kMillisecond);

} // namespace
