// Coroutines, ready awaits, cooperative-thread switches and asynchronous reads. "allocs" counts
// heap allocations per iteration; the "Peer" benchmarks are the plain equivalents to compare with.
#include <kvlib/async/future.h>
#include <kvlib/async/io.h>

#include "platform/posix/asyncio_posix.h"

#include <benchmark/benchmark.h>
#include <boost/context/fiber.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "alloccount.h"

using namespace KVLib::Async;

namespace {

void countAllocs(benchmark::State& state, long before) {
  state.counters["allocs"] =
      benchmark::Counter(double(g_allocs.load() - before), benchmark::Counter::kAvgIterations);
}

[[gnu::noinline]] Future<int> twoReadyAwaits(int x) {
  int a = co_await makeReadyFuture(x);
  int b = co_await makeReadyFuture(a + 1);
  co_return a + b;
}

void CoroutineCreateToComplete(benchmark::State& state) {
  long before = g_allocs.load();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(twoReadyAwaits(++i).get());
  countAllocs(state, before);
}
BENCHMARK(CoroutineCreateToComplete);

[[gnu::noinline]] int plainCall(int x) {
  benchmark::DoNotOptimize(x);
  return x + x + 1;
}

void CoroutineCreateToCompletePeerCall(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(plainCall(++i));
}
BENCHMARK(CoroutineCreateToCompletePeerCall);

constexpr int awaitsPerCoroutine = 1000;

[[gnu::noinline]] Future<int> manyReadyAwaits(int x) {
  int sum = 0;
  for (int i = 0; i < awaitsPerCoroutine; ++i) sum += co_await makeReadyFuture(x + i);
  co_return sum;
}

// Per item: one co_await of a ready future.
void ReadyAwait(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(manyReadyAwaits(++i).get());
  state.SetItemsProcessed(state.iterations() * awaitsPerCoroutine);
}
BENCHMARK(ReadyAwait);

// A pending await: suspend, deliver, one scheduler turn, resume.
void PendingAwaitThroughScheduler(benchmark::State& state) {
  Scheduler s;
  Scheduler::Scope scope(s);
  long before = g_allocs.load();
  for (auto _ : state) {
    Promise<int> p;
    Future<int> f = [](Future<int> in) -> Future<int> { co_return co_await std::move(in) + 1; }(p.getFuture());
    p.setValue(1);
    s.run();
    benchmark::DoNotOptimize(f.get());
  }
  countAllocs(state, before);
}
BENCHMARK(PendingAwaitThroughScheduler);

class PingThread : public Thread {
public:
  PingThread() : Thread(Stack::allocate()) {}
  ~PingThread() override { unwind(); }
  void run() override {
    for (;;) suspend();
  }
};

// Per item: one switch (a resume and a suspend are two).
void FiberSwitch(benchmark::State& state) {
  PingThread t;
  t.resume();
  for (auto _ : state) t.resume();
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(FiberSwitch);

void FiberSwitchPeerBoost(benchmark::State& state) {
  namespace ctx = boost::context;
  ctx::fiber f([](ctx::fiber&& back) {
    for (;;) back = std::move(back).resume();
    return std::move(back);
  });
  f = std::move(f).resume();
  for (auto _ : state) f = std::move(f).resume();
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(FiberSwitchPeerBoost);

void AsyncThreadStartToEnd(benchmark::State& state) {
  long before = g_allocs.load();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(async([&] { return ++i; }).get());
  countAllocs(state, before);
}
BENCHMARK(AsyncThreadStartToEnd);

struct ReadFile {
  static constexpr std::size_t size = 8 << 20;
  std::string name;
  ReadFile() {
    char tmpl[] = "/tmp/kvbench-XXXXXX";
    int fd = ::mkstemp(tmpl);
    name = tmpl;
    std::vector<char> data(size, 'x');
    if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size())) std::abort();
    ::close(fd);
  }
  ~ReadFile() { ::unlink(name.c_str()); }
};

const ReadFile& readFile() {
  static ReadFile f;
  return f;
}

void readAsyncBench(benchmark::State& state, bool fastPath) {
  IO::readFastPath = fastPath;
  constexpr std::size_t chunk = 64 << 10;
  IO::IOPollQueue queue;
  Scheduler s(queue);
  Scheduler::Scope scope(s);
  IO::File f(readFile().name);
  IO::Buffer buffer(chunk);
  uint64_t offset = 0;
  for (auto _ : state) {
    Future<uint8_t*, std::size_t> r = f.readAsync(buffer, offset, chunk);
    s.run();
    benchmark::DoNotOptimize(std::get<1>(r.get()));
    offset = (offset + chunk) % ReadFile::size;
  }
  state.SetBytesProcessed(state.iterations() * chunk);
  IO::readFastPath = true;
}

void ReadAsync64KiBPageCache(benchmark::State& state) { readAsyncBench(state, true); }
BENCHMARK(ReadAsync64KiBPageCache);

void ReadAsync64KiBWorkers(benchmark::State& state) { readAsyncBench(state, false); }
BENCHMARK(ReadAsync64KiBWorkers);

void ReadAsync64KiBPeerPread(benchmark::State& state) {
  constexpr std::size_t chunk = 64 << 10;
  int fd = ::open(readFile().name.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buffer(chunk);
  uint64_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::pread(fd, buffer.data(), chunk, off_t(offset)));
    offset = (offset + chunk) % ReadFile::size;
  }
  state.SetBytesProcessed(state.iterations() * chunk);
  ::close(fd);
}
BENCHMARK(ReadAsync64KiBPeerPread);

} // namespace
