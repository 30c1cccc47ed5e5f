// The flavour closure that every drag-over and paste query computes.
#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>

#include <benchmark/benchmark.h>

using namespace KVUi;

namespace {

// Five flavours offered: text, HTML, URL, files and the URL list.
class FiveFlavours : public Transferable {
public:
  std::any data(const DataFlavour&) const override { return {}; }
  FlavourSet flavours() const override {
    return {&PlatformTransferable::TextFlavour::instance(), &PlatformTransferable::HTMLFlavour::instance(),
            &PlatformTransferable::URLFlavour::instance(), &PlatformTransferable::FileFlavour::instance(),
            &DataFlavour::URLListFlavour::instance()};
  }
};

void BM_FlavourClosureOfFive(benchmark::State& state) {
  FiveFlavours five;
  ConvertingTransferable<const Transferable&> converting(five);
  for (auto _ : state) {
    FlavourSet closure = converting.flavours();
    benchmark::DoNotOptimize(closure);
  }
}
BENCHMARK(BM_FlavourClosureOfFive);

} // namespace
