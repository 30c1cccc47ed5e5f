// The transfer layer's costs: packing and unpacking 10,000 slots (a token each, and a lookup in
// the weak registry each way back), and the waveform drawer painting 10 minutes of stereo at
// 1200 pixels, from the samples of a zoomed-in stretch (at most 20 frames a pixel) and from the
// peaks of the whole wave; and building those peaks for one minute at 44.1 kHz.
#include <om/ui/transfer/flavours.h>
#include <om/ui/widgets/wavedrawer.h>

#include <kvplug/wave/data.h>
#include <kvplug/wave/formats/peaks.h>
#include <kvplug/wave/source.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/graphics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Slots = std::vector<KVLib::Ref<OM::ProgramSlot>>;

void BM_PackSlots(benchmark::State& state) {
  Slots slots;
  for (int i = 0; i < 10000; ++i) slots.push_back(KVLib::makeRef<OM::ProgramSlot>());
  const std::any value = slots;
  for (auto _ : state) benchmark::DoNotOptimize(OM::Ui::slotFlavour().pack(value));
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PackSlots)->Unit(benchmark::kMillisecond);

void BM_UnpackSlots(benchmark::State& state) {
  Slots slots;
  for (int i = 0; i < 10000; ++i) slots.push_back(KVLib::makeRef<OM::ProgramSlot>());
  const KVUi::DataFlavour::Bytes bytes = OM::Ui::slotFlavour().pack(slots);
  for (auto _ : state) benchmark::DoNotOptimize(OM::Ui::slotFlavour().unpackBytes(bytes));
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_UnpackSlots)->Unit(benchmark::kMillisecond);

KVLib::Ref<OM::Wave> stereo(std::uint32_t frames) {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = frames;
  info.channels = 2;
  info.sampleRate = 44100;
  KVPlug::Wave::Data data(frames, 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    data.channel(0)[i] = float(std::sin(i * 0.01));
    data.channel(1)[i] = float(std::cos(i * 0.013));
  }
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, std::move(data));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://bench/stereo"), source, &OM::defaultWaveContext());
}

// Ten minutes at 1200 pixels; zoom: the horizontal exponent (11 gives about 10.8 frames a pixel).
void paintTenMinutes(benchmark::State& state, int zoom) {
  KVUi::UiResourceAchor anchor;
  auto wave = stereo(10 * 60 * 44100);
  auto drawer = KVLib::makeRef<OM::Ui::WaveDrawer>();
  drawer->setBounds({0, 0, 1200, 200});
  drawer->setWave(wave);
  drawer->zoom(zoom, 0, false);
  KVUi::Graphics g(1200, 200, 0, KVUi::Point(1, 1));
  drawer->paintComponent(g);  // peaks, when used, are built once, before timing
  for (auto _ : state) {
    g.clear(KVUi::Color(0, 0, 0, 0));
    drawer->paintComponent(g);
    benchmark::DoNotOptimize(g.pixels().data);
  }
  state.counters["frames/pixel"] = drawer->framesPerPixel();
}
void BM_DrawerSamples(benchmark::State& state) { paintTenMinutes(state, 11); }
void BM_DrawerPeaks(benchmark::State& state) { paintTenMinutes(state, 0); }
BENCHMARK(BM_DrawerSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawerPeaks)->Unit(benchmark::kMillisecond);

void BM_PeaksOneMinuteStereo(benchmark::State& state) {
  auto wave = stereo(60 * 44100);
  for (auto _ : state) benchmark::DoNotOptimize(KVPlug::Wave::ReaPeaks(*wave, KVLib::FS::FileStat{}));
}
BENCHMARK(BM_PeaksOneMinuteStereo)->Unit(benchmark::kMillisecond);

} // namespace
