// The wave tab's costs: the loop list reading every cell of 10,000 segments after their list
// changed (what a repaint of all rows reads), the wave list sorting 2,000 waves by tempo (a NaN
// among them) both ways, unpacking a loop store of 10,000 segments from another process, and the
// wave view over a 10-minute stereo wave at 48 kHz: its peaks built, a 1200 x 300 view repainted
// from them whole and in one marker's strip.
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/looplist/looplist.h>
#include <om/ui/panels/waveeditor/waveeditor.h>
#include <om/ui/panels/wavelist/wavelist.h>
#include <om/ui/widgets/autoplayer.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/plugin/ombrix.h>

#include <kvplug/uix/flavours.h>
#include <kvplug/wave/formats/peaks.h>
#include <kvplug/wave/source.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/d2dsupport.h>

#include "slotrig.h"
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

// Makes a mono wave whose end is set to its full length. The name becomes part of the URL, so
// callers that want distinct URLs must pass distinct names.
Ref<OM::Wave> memoryWave(const std::string& name, std::uint32_t frames = 1000) {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = frames;
  info.channels = 1;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(frames, 1));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + name), source, &OM::defaultWaveContext());
}

// Ten minutes of a stereo 48 kHz sine.
Ref<OM::Wave> longStereoWave() {
  // 48000 x 600 is 28,800,000 frames, which still fits 32 bits; the two channels together hold
  // 57.6 million samples.
  constexpr std::uint32_t frames = 48000 * 600;
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = frames;
  info.channels = 2;
  info.sampleRate = 48000;
  KVPlug::Wave::Data data(frames, 2);
  // A step of 0.0576 radians a frame at 48 kHz is about 440 Hz. Adding the channel number shifts
  // the second channel by one radian, so the two channels differ.
  for (std::uint8_t c = 0; c < 2; ++c)
    for (std::uint32_t f = 0; f < frames; ++f) data[c][f] = float(std::sin(f * 0.0576 + c));
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, std::move(data));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/long"), source, &OM::defaultWaveContext());
}

// A plug-in whose editor has the shared state, one program over the waves, a slot editor on it.
struct Rig : OMBench::SlotRig {
  // `waves` must not be empty: the single region plays `waves[0]` over all keys and velocities,
  // and the body selects that same wave. Further waves are only handed to the base rig.
  explicit Rig(const std::vector<Ref<OM::Wave>>& waves)
      : SlotRig(waves, {KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, waves[0]),
                                                   OM::Mapping::Mode::RAM, std::nullopt,
                                                   Midi::Bounds{{0, 0}, {127, 127}})}) {
    slot->waves().selectAndNotify(0, true);
  }
};

// Each segment is 100 frames long and starts one frame after the last, so neighbours overlap.
// Modes cycle through the values 0 to 5. With n = 10000 the last segment runs from 9999 to 10099,
// so a wave that carries them needs at least that many frames.
std::vector<Segment> segments(std::size_t n) {
  std::vector<Segment> out;
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back("loop " + std::to_string(i), std::uint32_t(i), std::uint32_t(i + 100),
                     Segment::Mode(i % 6));
  return out;
}

void BM_LoopListRefreshOf10000Segments(benchmark::State& state) {
  Ref<OM::Wave> wave = memoryWave("w", 20000);
  // The loops are in place before the rig and the list are built; the wave's 20000 frames leave
  // room for the last segment's end at 10099.
  wave->info().loops = segments(10000);
  Rig rig({wave});
  auto list = KVLib::makeRef<OM::Ui::LoopList>(*rig.slot);
  auto& model = *list->model();
  for (auto _ : state) {
    rig.slot->notify(OM::Ui::State::SegmentList, OM::Ui::EditorTags::editEnd);
    // The row count is read again after each event, so the loop walks the list as it stands after
    // the refresh. Cells are addressed column first, then row.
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
    // 3001 is prime and larger than 2000, so the tempos are all different and unsorted, between 0
    // and 300: wave 0 gets 0, wave 1 gets 191.7. Wave 700 gets the NaN, which compares false with
    // every number, so a plain less-than could not place it.
    waves.back()->info().tempo = i == 700 ? std::numeric_limits<float>::quiet_NaN() : float((i * 7919) % 3001) / 10;
  }
  Rig rig(waves);
  auto list = KVLib::makeRef<OM::Ui::WaveList>(*rig.slot);
  auto& model = *list->model();
  int order = KVUi::RowSorter::ascending;
  for (auto _ : state) {
    model.setSortOrder(OM::Ui::WaveList::WaveModel::Tempo, order);
    // Flipping the order means no call repeats the order already set, so every iteration has rows
    // to rearrange.
    order = order == KVUi::RowSorter::ascending ? KVUi::RowSorter::descending : KVUi::RowSorter::ascending;
  }
  state.counters["rows"] = double(model.rows());
}
BENCHMARK(BM_WaveListSortOf2000WavesByTempo)->Unit(benchmark::kMillisecond);

void BM_UnpackLoopStoreOf10000Segments(benchmark::State& state) {
  const auto& flavour = KVPlug::Uix::LoopFlavour::instance();
  // Packing happens once before the loop; only reading the bytes back is timed, and throughput is
  // given in packed bytes.
  const auto bytes = flavour.pack(std::any(segments(10000)));
  for (auto _ : state) benchmark::DoNotOptimize(flavour.unpack(bytes.data(), bytes.data() + bytes.size()));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_UnpackLoopStoreOf10000Segments)->Unit(benchmark::kMillisecond);

void BM_PeaksOf10MinuteStereoWave(benchmark::State& state) {
  const Ref<OM::Wave> wave = longStereoWave();
  // The peaks are released at the end of the statement, so the time covers freeing them as well as
  // building them.
  for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<KVPlug::Wave::ReaPeaks>(*wave, KVLib::FS::FileStat{}));
  // Counts frames, not samples. The product is widened to 64 bits because 75 iterations of 28.8
  // million frames already exceed a signed 32-bit integer.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * wave->info().frames);
}
BENCHMARK(BM_PeaksOf10MinuteStereoWave)->Unit(benchmark::kMillisecond);

// range(0): 0 repaints the whole view, 1 the strip a moved loop start damages.
void BM_WaveViewRepaintFromPeaks(benchmark::State& state) {
  const Ref<OM::Wave> wave = longStereoWave();
  // The peaks are attached before the editor exists, which keeps building them out of the timed
  // repaint.
  wave->setPeaks(std::make_shared<KVPlug::Wave::ReaPeaks>(*wave, KVLib::FS::FileStat{}));
  wave->info().loops.emplace_back("loop", 48000 * 100, 48000 * 200, KVPlug::Wave::Segment::Mode::Forward);
  Rig rig({wave});
  rig.slot->loops().selectAndNotify(0, true);
  // The pane is given the player by reference. Declared after it, the pane's reference is dropped
  // first when the function ends.
  auto player = std::make_shared<OM::Ui::AutoPlayer>(*rig.slot, OM::Ui::AutoPlayer::WaveKind);
  auto pane = KVLib::makeRef<OM::Ui::WaveEditor>(*rig.slot, *player);
  pane->setBounds({0, 0, 1400, 400});
  pane->pack();
  auto& view = pane->waveView();
  // The view's size is set after the pane is packed, so that layout cannot replace it, and before
  // the zoom and the markers are worked out.
  view.setBounds({0, 0, 1200, 300});
  view.zoom(0, 0, true);
  view.updateMarkers(true);
  // The target is the start of loop 0, the one loop added above; the result is dereferenced
  // unchecked, so that marker must exist. Both cases go through the same clip, and only its
  // rectangle differs.
  const KVUi::Rect strip = state.range(0) ? *view.repaintTarget({OM::Ui::WaveMarks::TargetKind::LoopStart, 0}, false)
                                          : view.bounds();
  KVUi::Graphics g(1200, 300, 0, KVUi::Point(1, 1));
  for (auto _ : state) {
    KVUi::Graphics::DrawScope d(g);
    // Declared after the draw scope, so the clip is removed before the drawing ends.
    KVUi::Graphics::ClipScope clip(g, strip);
    view.paintComponent(g);
  }
  state.counters["width"] = strip.width();
}
BENCHMARK(BM_WaveViewRepaintFromPeaks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
