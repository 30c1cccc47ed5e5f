// The head panel's idle cost: a poll of the plug-in's and the editor's models while nothing
// changed, which must read the levels, load and voice count and tell nobody (no repaint).
#include <om/ui/panels/head/headpanel.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>

#include <kvui/graphics/d2dsupport.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_HeadPanelIdlePoll(benchmark::State& state) {
  OMBench::withActiveEditor([&](OM::Ombrix& plugin, OM::Ui::Editor& editor, const std::string&) {
    OM::Ui::ParamTypes::EditorSize size{OM::Ui::Dimensions::Minimal};
    auto panel = KVLib::makeRef<OM::Ui::HeadPanel>(editor, size);
    auto& pluginPoll = static_cast<KVPlug::BasicPollSource&>(plugin);
    for (auto _ : state) {
      pluginPoll.poll();
      editor.pollSource().poll();
    }
    state.counters["meters"] = double(panel->meterColumns().size());
  });
}
BENCHMARK(BM_HeadPanelIdlePoll);

} // namespace
