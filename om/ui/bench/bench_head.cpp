// The head panel's idle cost: a poll of the plug-in's and the editor's models while nothing
// changed, which must read the levels, load and voice count and tell nobody (no repaint).
#include <om/ui/panels/head/headpanel.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>

#include <kvui/graphics/d2dsupport.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void BM_HeadPanelIdlePoll(benchmark::State& state) {
  KVUi::UiResourceAchor anchor;
  char pattern[] = "/tmp/omui_bench_head_XXXXXX";
  if (!::mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = pattern;
  {
    auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir), 0, nullptr, &OM::Ui::EditingRoot::make);
    OM::Ui::Editor& editor = OM::Ui::EditingRoot::of(*plugin);
    editor.setActive(true);
    OM::Ui::ParamTypes::EditorSize size{OM::Ui::Dimensions::Minimal};
    auto panel = KVLib::makeRef<OM::Ui::HeadPanel>(editor, size);
    auto& pluginPoll = static_cast<KVPlug::BasicPollSource&>(*plugin);
    for (auto _ : state) {
      pluginPoll.poll();
      editor.pollSource().poll();
    }
    state.counters["meters"] = double(panel->meterColumns().size());
    editor.setActive(false);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HeadPanelIdlePoll);

} // namespace
