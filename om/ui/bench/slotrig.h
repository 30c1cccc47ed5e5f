// The plug-ins the editor's benchmarks edit: a started one whose editor has the shared state
// (PluginRig), and one with waves held in memory, a bank of them and of wave matrices, one
// program of one group over the given regions on slot 0, and a slot editor on that slot
// (SlotRig); and one not started whose editor is active (withActiveEditor). Benchmarks only.
#pragma once

#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>
#include <om/plugin/ombrix.h>

#include <kvplug/wave/source.h>
#include <kvui/graphics/d2dsupport.h>

#include "tempfolder.h"
#include "testhost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OMBench {

// A mono wave of the samples; the name goes into its URL, so it takes no blanks.
inline KVLib::Ref<OM::Wave> memoryWave(const std::string& name, KVPlug::Wave::Data data, std::uint32_t rate = 44100) {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = data.frames();
  info.channels = 1;
  info.sampleRate = rate;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, std::move(data));
  std::string url = "mem://w/";
  url += name;
  return KVLib::makeRef<OM::Wave>(KVLib::URL(url), source, &OM::defaultWaveContext());
}

// The plug-in started at 48 kHz, 256 frames; its files go to a folder of its own.
struct PluginRig {
  PluginRig() { host.start(48000, 256); }
  PluginRig(const PluginRig&) = delete;
  PluginRig& operator=(const PluginRig&) = delete;

  OM::Ui::Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }
  // The bank gets the program and a current performance playing it on slot 0 (tune sets that
  // performance up before it goes in), then is loaded.
  void loadOnSlot0(OM::Bank& bank, KVLib::Ref<OM::Program> program,
                   const std::function<void(OM::Performance&)>& tune = {}) {
    bank.programs.push_back(program);
    auto performance = KVLib::makeRef<OM::Performance>();
    performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, program, 0));
    if (tune) tune(*performance);
    bank.insertPerformance(performance);
    bank.currentPerformance = performance;
    plugin->loadBank(bank, true, false);
  }

  KVUi::UiResourceAchor anchor;
  KVTest::TempFolder folder{"omui-bench"};
  KVTest::CallLog calls;
  KVLib::Ref<OM::Ombrix> plugin =
      KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  KVTest::HeadlessHost host{KVLib::Ref<KVPlug::AudioPlugin>(plugin), calls};
};

// A plug-in that is not started, its editor active while f(plugin, editor, folder) runs; the
// plug-in's files go to a folder of its own, removed afterwards.
template <class F> void withActiveEditor(F&& f) {
  KVUi::UiResourceAchor anchor;
  KVTest::TempFolder folder{"omui-bench"};
  const std::string dir = folder.string();
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir), 0, nullptr, &OM::Ui::EditingRoot::make);
  OM::Ui::Editor& editor = OM::Ui::EditingRoot::of(*plugin);
  editor.setActive(true);
  f(*plugin, editor, dir);
  editor.setActive(false);
}

struct SlotRig : PluginRig {
  SlotRig(const std::vector<KVLib::Ref<OM::Wave>>& waves, std::vector<KVLib::Ref<OM::Region>> regions,
          const std::vector<KVLib::Ref<OM::WaveMatrix>>& matrices = {}) {
    auto p = KVLib::makeRef<OM::Program>();
    auto shape = KVLib::makeRef<OM::SoundParams>("s");
    p->soundShapes.push_back(shape);
    auto group = KVLib::makeRef<OM::Group>("g");
    group->sound = shape;
    group->regions = std::move(regions);
    p->groups.push_back(group);
    OM::Bank bank;
    for (const auto& w : waves) bank.addWave(w);
    for (const auto& m : matrices) bank.addWaveMatrix(m);
    loadOnSlot0(bank, p);
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots[0]);
  }
  ~SlotRig() { slot.reset(); }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
};

} // namespace OMBench
