// What the editor's look costs to paint: the first paint of a frame (built, styled by the
// editor's skin, laid out and painted at 1356 x 1000) and a full repaint of it, at scales 1 and 2,
// for a fresh instance and for one whose slot plays a program of two groups and three regions.
#include <om/ui/root/ui.h>

#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

namespace {

using KVLib::Ref;

KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

// A plug-in with the product's editor root; with a program, slot 0 plays two groups over three
// waves in memory.
struct LookRig {
  explicit LookRig(bool program) {
    host.start(48000, 256);
    if (!program) return;
    OM::Bank bank;
    auto p = KVLib::makeRef<OM::Program>();
    p->setName(std::string("tones"));
    auto shape = KVLib::makeRef<OM::SoundParams>("Sound 1");
    p->soundShapes.push_back(shape);
    const std::int8_t keys[3][2] = {{0, 59}, {60, 71}, {72, 127}};
    for (int g = 0; g < 2; ++g) {
      auto group = KVLib::makeRef<OM::Group>("Group " + std::to_string(g + 1));
      group->sound = shape;
      p->groups.push_back(group);
    }
    for (int r = 0; r < 3; ++r) {
      auto wave = OMBench::memoryWave("tone" + std::to_string(r), KVPlug::Wave::Data(24000, 1), 48000);
      bank.addWave(wave);
      p->groups[r < 2 ? 0 : 1]->regions.push_back(
          KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, wave), OM::Mapping::Mode::RAM,
                                     std::nullopt, Midi::Bounds{{keys[r][0], 0}, {keys[r][1], 127}}));
    }
    bank.programs.push_back(p);
    auto performance = KVLib::makeRef<OM::Performance>();
    performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, p, 0));
    bank.insertPerformance(performance);
    bank.currentPerformance = performance;
    plugin->loadBank(bank, true, false);
  }
  OM::Ui::Ui& root() { return dynamic_cast<OM::Ui::Ui&>(*plugin->editorUi()); }

  KVUi::UiResourceAchor anchor;
  KVTest::TempFolder folder{"omui-bench-look"};
  KVTest::CallLog calls;
  Ref<OM::Ombrix> plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.string()), 0, nullptr, &makeUi);
  KVTest::HeadlessHost host{KVLib::Ref<KVPlug::AudioPlugin>(plugin), calls};
};

constexpr double width = 1356, height = 1000;

// A new frame styled at the scale, laid out at the size.
Ref<KVUi::Frame> styledFrame(OM::Ui::Ui& root, int scale) {
  Ref<KVUi::Frame> frame = root.createFrame();
  if (scale != 1) {
    if (Ref<KVUi::Skin> skin = frame->skin()) skin->setScale(KVUi::Point(scale, scale));
    frame->reapplySkin(frame.get(), nullptr, true);
  }
  frame->setBounds({0, 0, width, height});
  return frame;
}

void paint(KVUi::Frame& frame, int scale) {
  KVUi::Graphics g(KVUi::Size(width, height), 0, KVUi::Point(scale, scale));
  KVUi::Graphics::DrawScope d(g);
  frame.paintAll(g);
}

// args: scale, program (0 or 1).
void BM_EditorFirstPaint(benchmark::State& state) {
  const int scale = int(state.range(0));
  LookRig rig(state.range(1) != 0);
  for (auto _ : state) {
    Ref<KVUi::Frame> frame = styledFrame(rig.root(), scale);
    paint(*frame, scale);
    state.PauseTiming();
    frame = nullptr;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditorFirstPaint)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_EditorFullRepaint(benchmark::State& state) {
  const int scale = int(state.range(0));
  LookRig rig(state.range(1) != 0);
  Ref<KVUi::Frame> frame = styledFrame(rig.root(), scale);
  paint(*frame, scale);
  for (auto _ : state) paint(*frame, scale);
}
BENCHMARK(BM_EditorFullRepaint)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
