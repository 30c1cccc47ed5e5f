// The effect processors at stereo 48 kHz in blocks of 128 frames, as a share of one core
// ("core%": time per block over the block's 2.667 ms); the convolution reverb over impulse
// lengths and block sizes with its worst block ("max%" of the block's period, and the 99.9th
// percentile rounded up to a whole percent) and the time to
// load a 2 s stereo impulse; the FFT layer beside FFTW's single-precision real transform.
// "allocs" counts heap allocations per block while processing. Times are the thread's own CPU
// time, so that other work on a shared machine counts less.
#include "alloccount.h"

#include <kvplug/fx/effects.h>
#include <kvplug/fx/unit.h>
#include <kvplug/synth/fft.h>

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <ctime>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace KVPlug;

namespace {

constexpr double Rate = 48000;

// As the plug-in's audio threads run.
void denormalsOff() {
#if defined(__SSE2__)
  _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
}

struct Audio {
  std::vector<float> l, r;
  float* ch[2];
  explicit Audio(std::size_t n) : l(n), r(n) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    for (std::size_t i = 0; i < n; ++i) {
      l[i] = d(gen);
      r[i] = d(gen);
    }
    ch[0] = l.data();
    ch[1] = r.data();
  }
};

double threadSeconds() noexcept {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The thread's time per iteration since `start` over the period of `frames` at 48 kHz, in percent.
double shareOfCore(const benchmark::State& state, double start, std::size_t frames) {
  return (threadSeconds() - start) / double(state.iterations()) / (double(frames) / Rate) * 100;
}

void Effect(benchmark::State& state) {
  denormalsOff();
  const auto kind = std::uint32_t(state.range(0));
  const auto unit = FX::Unit::create(kind);
  state.SetLabel(std::string(FX::Unit::kindName(std::int32_t(kind))));
  FX::ProcessorPtr p = unit->effect().createProcessor(Rate);
  const std::size_t block = 128;
  Audio in(block), out(block);
  std::vector<float> modA(block / 32, 0.1f), modB(block / 32, 0.1f);
  for (int i = 0; i < 100; ++i) p->process(in.ch, out.ch, 0, block, 32, 2, modA.data(), modB.data());
  const long before = g_allocs.load();
  const double start = threadSeconds();
  for (auto _ : state) {
    p->process(in.ch, out.ch, 0, block, 32, 2, modA.data(), modB.data());
    benchmark::DoNotOptimize(out.l.data());
    benchmark::ClobberMemory();
  }
  const long allocs = g_allocs.load() - before;  // before the counters' own
  state.counters["core%"] = shareOfCore(state, start, block);
  state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}
// AlienWah .. Tremolo, without the filters (3, 21), the convolution reverb and the empty unit.
BENCHMARK(Effect)->DenseRange(0, 2)->DenseRange(4, 14)->DenseRange(16, 20)->Arg(22);

// A stereo noise impulse of `seconds`, made by sox once per length.
std::string impulseFile(double seconds) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kvbench-impulse-" + std::to_string(int(seconds * 10)) + ".wav")).string();
  if (!std::filesystem::exists(path)) {
    const std::string cmd = "sox -n -r 48000 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) +
                            " whitenoise vol 0.2 fade q 0 " + std::to_string(seconds) + " " + std::to_string(seconds);
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return path;
}

void Convolution(benchmark::State& state) {
  denormalsOff();
  const double seconds = double(state.range(0)) / 10;
  const auto block = std::size_t(state.range(1));
  const std::string file = impulseFile(seconds);
  if (file.empty()) return state.SkipWithError("sox failed");
  FX::ConvolutionReverb reverb;
  reverb.setFilename(KVLib::FS::Filename(file));
  FX::ProcessorPtr p = reverb.createProcessor(Rate);
  Audio in(block), out(block);
  // Sized for this block: loaded in place once, then in real time.
  p->setBlockInfo(block, true);
  p->process(in.ch, out.ch, 0, block, 32, 2, nullptr, nullptr);
  p->setBlockInfo(block, false);
  for (int i = 0; i < 2000; ++i) p->process(in.ch, out.ch, 0, block, 32, 2, nullptr, nullptr);
  // Blocks by their share of the period in steps of 1 %, timed by the thread's own CPU clock so
  // that preemption on a shared machine does not count; the 99.9th percentile stands beside
  // the worst, which a cache or page miss can still make.
  std::vector<std::int64_t> histogram(1001, 0);
  const double period = double(block) / Rate;
  const long before = g_allocs.load();
  const double start = threadSeconds();
  double worst = 0;
  for (auto _ : state) {
    const double t0 = threadSeconds();
    p->process(in.ch, out.ch, 0, block, 32, 2, nullptr, nullptr);
    const double share = (threadSeconds() - t0) / period * 100;
    worst = std::max(worst, share);
    ++histogram[std::min<std::size_t>(1000, std::size_t(share))];
    benchmark::DoNotOptimize(out.l.data());
    benchmark::ClobberMemory();
  }
  const long allocs = g_allocs.load() - before;  // before the counters' own
  state.counters["core%"] = shareOfCore(state, start, block);
  state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
  state.counters["max%"] = worst;
  std::int64_t seen = 0, total = 0;
  for (std::int64_t h : histogram) total += h;
  for (std::size_t k = 0; k < histogram.size(); ++k) {
    seen += histogram[k];
    if (double(seen) >= 0.999 * double(total)) {
      state.counters["p99.9%"] = double(k + 1);
      break;
    }
  }
}
BENCHMARK(Convolution)->ArgsProduct({{5, 20, 50}, {32, 128, 512}})->MinTime(2.0);

// A processor's first load, as a new impulse name costs the loader thread.
void ConvolutionLoad(benchmark::State& state) {
  const std::string file = impulseFile(2.0);
  if (file.empty()) return state.SkipWithError("sox failed");
  FX::ConvolutionReverb reverb;
  reverb.setFilename(KVLib::FS::Filename(file));
  for (auto _ : state) {
    FX::ProcessorPtr p = reverb.createProcessor(Rate);
    benchmark::DoNotOptimize(p.get());
  }
}
BENCHMARK(ConvolutionLoad)->Unit(benchmark::kMillisecond);

void FftLayer(benchmark::State& state) {
  const int n = int(state.range(0));
  Synth::RealFft fft(n);
  std::vector<float> x(std::size_t(n), 0.25f), re(std::size_t(fft.bins())), im(re.size());
  for (int i = 0; i < n; ++i) x[std::size_t(i)] = float(std::sin(0.1 * i));
  for (auto _ : state) {
    fft.forward(x.data(), re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
}
BENCHMARK(FftLayer)->Arg(256)->Arg(2048)->Arg(16384);

void Fftw(benchmark::State& state) {
  const int n = int(state.range(0));
  float* x = fftwf_alloc_real(std::size_t(n));
  fftwf_complex* y = fftwf_alloc_complex(std::size_t(n / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, x, y, FFTW_MEASURE);
  for (int i = 0; i < n; ++i) x[i] = float(std::sin(0.1 * i));
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(y);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(x);
  fftwf_free(y);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
}
BENCHMARK(Fftw)->Arg(256)->Arg(2048)->Arg(16384);

} // namespace
