// The editor core's costs: one edit with its commit over a bank whose program has 500 regions
// (the snapshots of the undo actions come on top), re-binding a selection of 1,000 items after
// their list was reordered, the peaks of ten minutes of 48 kHz stereo on one core, and a preview
// installed into the selected region and taken back (with the background load of its small
// file, which the preview cannot do without).
#include <om/ui/core/editor.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/plugin/ombrix.h>

#include <kvlib/io/filestream.h>
#include <kvlib/io/writer.h>
#include <kvplug/wave/formats/peaks.h>
#include <kvplug/wave/formats/wav.h>
#include <kvplug/wave/source.h>

#include "slotrig.h"
#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;

Ref<OM::Wave> memoryWave(const std::string& name) {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = 1000;
  info.channels = 1;
  info.rootKey = 60;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(1000, 1));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + name), source, &OM::defaultWaveContext());
}

// A program of 5 groups of 100 regions each over one wave in memory.
Ref<OM::Program> program500(const Ref<OM::Wave>& wave) {
  auto p = KVLib::makeRef<OM::Program>();
  auto shape = KVLib::makeRef<OM::SoundParams>("s");
  p->soundShapes.push_back(shape);
  for (int g = 0; g < 5; ++g) {
    auto group = KVLib::makeRef<OM::Group>(std::to_string(g));
    group->sound = shape;
    for (int r = 0; r < 100; ++r)
      group->regions.push_back(KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, wave),
                                                          OM::Mapping::Mode::RAM, std::nullopt,
                                                          Midi::Bounds{{std::int8_t(r), 0}, {std::int8_t(r), 127}}));
    p->groups.push_back(group);
  }
  return p;
}

// Moves a region's loop index and back: a change that costs nothing itself.
class LoopAction : public OM::Ui::Editor::Action {
public:
  explicit LoopAction(OM::Region& region) : m_region(region) {}
  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return "Loop"; }

private:
  void swap() {
    const std::size_t now = m_region.loop();
    m_region.setLoop(m_other);
    m_other = now;
  }
  OM::Region& m_region;
  std::size_t m_other = 1;
};

// A plug-in whose editor has the shared state, with a bank of the program in one slot.
struct Rig : OMBench::PluginRig {
  explicit Rig(const Ref<OM::Program>& p, const Ref<OM::Wave>& wave) {
    OM::Bank bank;
    bank.addWave(wave);
    loadOnSlot0(bank, p);
  }
};

void BM_EditAndCommitOver500Regions(benchmark::State& state) {
  const Ref<OM::Wave> wave = memoryWave("w");
  const Ref<OM::Program> p = program500(wave);
  Rig rig(p, wave);
  OM::Ui::Editor& editor = rig.editor();
  OM::Region& region = *p->groups[2]->regions[50];
  for (auto _ : state) {
    OM::Ui::Editor::Edit edit(editor, OM::Ui::State::RegionMapping, "Loop");
    editor.execute(std::make_unique<LoopAction>(region));
  }
  state.counters["steps"] = double(editor.undoQueue().size());
}
BENCHMARK(BM_EditAndCommitOver500Regions)->Unit(benchmark::kMicrosecond);

void BM_RebindThousandSelectedAfterReorder(benchmark::State& state) {
  std::vector<Ref<OM::Group>> list;
  for (int i = 0; i < 1000; ++i) list.push_back(KVLib::makeRef<OM::Group>(std::to_string(i)));
  OM::Ui::Selection<std::vector<Ref<OM::Group>>> selection(&list);
  for (std::size_t i = 0; i < list.size(); ++i) selection.select(i, false);
  for (auto _ : state) {
    state.PauseTiming();
    std::reverse(list.begin(), list.end());
    state.ResumeTiming();
    benchmark::DoNotOptimize(selection.setListAndNotify(&list));
  }
  state.counters["selected"] = double(selection.size());
}
BENCHMARK(BM_RebindThousandSelectedAfterReorder)->Unit(benchmark::kMicrosecond);

void BM_PeaksOfTenMinutesStereo(benchmark::State& state) {
  constexpr std::uint32_t frames = 48000u * 600u;
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = frames;
  info.channels = 2;
  info.sampleRate = 48000;
  info.bits = 24;
  info.encoding = KVPlug::Wave::DataInfo::Encoding::Integer;
  KVPlug::Wave::Data data(frames, 2);
  for (std::uint32_t f = 0; f < frames; ++f) {
    data[0][f] = float((f * 7919u) % 2001u) / 1000.0f - 1.0f;
    data[1][f] = -data[0][f];
  }
  const KVPlug::Wave::RamSource source(info, std::move(data));
  for (auto _ : state) {
    KVPlug::Wave::ReaPeaks peaks(source, KVLib::FS::FileStat{1, 1});
    benchmark::DoNotOptimize(peaks.peaks().data());
  }
}
BENCHMARK(BM_PeaksOfTenMinutesStereo)->Unit(benchmark::kMillisecond)->Iterations(5);

// A mono 16-bit WAV of silence, written by the product's own writer.
void writeWav(const std::string& path, std::uint32_t frames) {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = frames;
  info.channels = 1;
  info.sampleRate = 44100;
  info.bits = 16;
  info.encoding = KVPlug::Wave::DataInfo::Encoding::Integer;
  KVLib::IO::SafeFileOutStream out(path);
  {
    KVLib::IO::Writer writer(out);
    KVPlug::Wave::WavSink sink(writer);
    sink.put(KVPlug::Wave::RamSource(info, KVPlug::Wave::Data(frames, 1)));
    sink.end();
  }
  out.commit();
}

void BM_PreviewInstallAndTakeBack(benchmark::State& state) {
  const Ref<OM::Wave> wave = memoryWave("w");
  const Ref<OM::Program> p = program500(wave);
  Rig rig(p, wave);
  OM::Ui::Editor& editor = rig.editor();
  OM::Ui::SlotEditor slotEditor(editor, rig.plugin->bank().currentPerformance->slots.at(0));
  slotEditor.regions().selectAndNotify(0, true);
  OM::Ui::Preview& preview = editor.preview();
  preview.setEnabled(true);
  preview.setMode(2);
  const std::string file = (rig.folder / "preview.wav").string();
  writeWav(file, 1000);
  const KVLib::URL url = KVLib::URL::fromPath(file);
  for (auto _ : state) {
    preview.select(url);
    while (!editor.asyncTasks().empty()) {
      editor.asyncTasks().idle();
      std::this_thread::yield();
    }
    if (!preview.previewing()) {
      state.SkipWithError("the preview was not installed");
      break;
    }
    preview.select(std::nullopt);
  }
}
BENCHMARK(BM_PreviewInstallAndTakeBack)->Unit(benchmark::kMicrosecond);

} // namespace
