// The generic views' hot paths: a parameter model read as a control repaints, and a folder of
// 10,000 files filtered and sorted by name in the file browser.
#include <kvplug/uix/filebrowser.h>
#include <kvplug/uix/vparammodel.h>

#include "fonttest.h"

#include <kvlib/url/url.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace KVPlug;
using KVLib::VFS::ItemRef;
using KVLib::VFS::Type;

namespace {

// A parameter over one plain float. Its range runs from 0 to 1, so normalised and plain values are
// the same number and both conversions are bare casts, which keeps the parameter's own cost small
// in the timings.
class FloatParam : public VParam {
public:
  std::string_view name() const override { return "Level"; }
  // Takes a number in whichever alternative the value holds and casts it, without clamping to the
  // range: a byte 1 is stored as 1.0f.
  void set(const Value& v) override { m_value = std::visit([](auto x) { return float(x); }, v); }
  Value get() const override { return m_value; }
  Value defaultValue() const override { return 0.5f; }
  Range range() const override { return {0.f, 1.f, 0.5f, 100000, Range::Continuous}; }
  Value fromNormalized(double x) const override { return float(x); }
  // Unlike set(), this accepts the float alternative only; std::get throws std::bad_variant_access
  // for another one.
  double toNormalized(const Value& v) const override { return std::get<float>(v); }

private:
  float m_value = 0.123456f;
};

void BM_VParamModelRead(benchmark::State& state) {
  FloatParam p;
  Uix::VParamModelImpl<VParam&> m(p);
  for (auto _ : state) benchmark::DoNotOptimize(m.number());
}
BENCHMARK(BM_VParamModelRead);

void BM_VParamModelValue(benchmark::State& state) {
  FloatParam p;
  Uix::VParamModelImpl<VParam&> m(p);
  // The value is built and destroyed inside the loop, so both are part of the measured time.
  for (auto _ : state) {
    KVUi::Value v = m.value();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_VParamModelValue);

class Entry : public KVLib::VFS::AbstractItem {
public:
  Entry(std::string name, Type type) : m_name(std::move(name)), m_type(type) {}
  std::string name() const override { return m_name; }
  std::string path() const override { return "/bench/" + m_name; }
  KVLib::URL url() const override { return KVLib::URL("bench:/" + m_name); }
  std::uint64_t modified() const override { return 0; }
  std::uint64_t size() const override { return m_name.size() * 1000; }
  Type type() const override { return m_type; }
  // Returns a copy of the list, so each call on the benchmark's folder copies 10,000 references.
  std::vector<ItemRef> children() const override { return kids; }
  // By name, as a provider that keeps its names would order (the base compares URL texts).
  bool less(const KVLib::VFS::Item& other) const override { return m_name < static_cast<const Entry&>(other).m_name; }
  std::vector<ItemRef> kids;

private:
  std::string m_name;
  Type m_type;
};

void BM_BrowserFilterAndSort10000(benchmark::State& state) {
  KVUiTest::pinFonts();
  KVUi::UiResourceAchor anchor;
  KVLib::Ref<Entry> folder(new Entry("folder", Type::folder));
  // 7919 shares no factor with 10000, so each number from 0 to 9999 comes up once, out of order:
  // 0, 7919, 5838 and so on. Extensions follow i, giving 3,334 .wav, 3,333 .aif and 3,333 .txt
  // files.
  for (int i = 0; i < 10000; ++i) {
    const char* ext = i % 3 == 0 ? ".wav" : i % 3 == 1 ? ".aif" : ".txt";
    folder->kids.emplace_back(new Entry("file" + std::to_string((i * 7919) % 10000) + ext, Type::file));
  }
  // The group refers to wav through std::cref, so wav has to be declared first and live as long;
  // being static, both outlast the browser.
  static const KVUi::FileTypes wav{"Wave", {"wav", "aif"}};
  static const KVUi::FilterGroup audio("Audio", {std::cref(wav)});
  auto places = std::make_shared<KVUi::ListModelAdaptor<ItemRef>>(std::vector<ItemRef>{ItemRef(folder.get())});
  KVLib::Ref<Uix::FileBrowser> browser(
      new Uix::FileBrowser(places, {std::cref(audio)}, [](const ItemRef&) { return false; }, [](const ItemRef&) { return false; }));
  auto* pane = dynamic_cast<KVUi::ScrollPane*>(browser->findDescendant(Uix::FileBrowser::tableId));
  auto& sorter = dynamic_cast<KVUi::AbstractRowSorter&>(*dynamic_cast<KVUi::Table&>(*pane->view()).sorter());
  // Sorting is switched on once, before the timed loop, since a second toggle could change the
  // order being measured.
  sorter.toggleSortOrder(1);
  for (auto _ : state) {
    browser->chooseFileType(0);  // lists again with the filter; the sorter follows the model
    benchmark::DoNotOptimize(sorter.toModel(0));
  }
  // With the .txt files filtered out, 6,667 rows remain of the 10,000.
  state.counters["rows"] = double(browser->entries().size());
}
BENCHMARK(BM_BrowserFilterAndSort10000)->Unit(benchmark::kMillisecond);

} // namespace
