/*
 * Picks up finished sampling results during idle time, has them post-processed and adds the waves
 * to the bank, with regions if the settings ask for a layout. onIdle calls harvest, which returns
 * at once until a result is ready, shows progress while the processor works, and passes the waves
 * to place. m_pending holds the awaited result between idle calls.
 */
#include <om/ui/panels/sampler/harvest.h>

#include <om/io/process.h>
#include <om/model/layoutitem.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/core/process.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace OM::Ui {

SamplerHarvest::SamplerHarvest(SlotEditor& editor, std::shared_ptr<Sampler> sampler, Processor processor)
    : SamplerHarvest(editor, Source([sampler = std::move(sampler)] { return sampler->takeResult(); }), std::move(processor)) {}

SamplerHarvest::SamplerHarvest(SlotEditor& editor, Source source, Processor processor)
    : m_editor(editor), m_source(std::move(source)), m_processor(std::move(processor)) {}

SamplerHarvest::~SamplerHarvest() = default;

void SamplerHarvest::onIdle() noexcept {
  try {
    harvest();
  } catch (...) {
    // Reporting can throw as well, and an exception leaving a noexcept function would end the
    // program.
    try {
      m_editor.reportException();
    } catch (...) {
    }
  }
}

// Stretches the outer regions to the given limits. With keys 48-50, 51-53 and 54-60 and limits 0
// and 127, the first becomes 0-50 and the last 54-127. Regions sharing the lowest low key or the
// highest high key are stretched together, and a single region gets both limits.
void extendToKeyRange(std::span<const KVLib::Ref<Region>> regions, std::int8_t low, std::int8_t high) {
  if (regions.empty()) return;
  const std::int8_t firstLow = regions.front()->bounds().low.key;
  const std::int8_t lastHigh = regions.back()->bounds().high.key;
  // Sorted by keys, so both runs are found by bisection.
  const auto lead = std::partition_point(regions.begin(), regions.end(),
                                         [&](const KVLib::Ref<Region>& r) { return r->bounds().low.key <= firstLow; });
  // Both ends are found before any key is written, since the writes could upset the order that
  // bisection relies on.
  const auto tail = std::partition_point(regions.begin(), regions.end(),
                                         [&](const KVLib::Ref<Region>& r) { return r->bounds().high.key < lastHigh; });
  for (auto it = regions.begin(); it != lead; ++it) {
    (*it)->setLowKey(low);
    (*it)->setFadeLowKey(low);
  }
  for (auto it = tail; it != regions.end(); ++it) {
    (*it)->setHighKey(high);
    (*it)->setFadeHighKey(high);
  }
}

void SamplerHarvest::harvest() {
  using namespace std::chrono_literals;
  if (!m_pending.valid()) m_pending = m_source();
  if (!m_pending.valid() || m_pending.wait_for(0s) != std::future_status::ready) return;
  // Moved out before get(), so m_pending is empty even if get() throws, and the next idle call
  // asks the source again.
  std::future<Sampling::Result> ready = std::move(m_pending);
  Sampling::Result result = ready.get();
  // These values are taken now because result is moved into the processor below.
  const SamplerPreset settings = result.settings;
  const std::string name = result.baseName();
  const auto aborted = result.aborted;
  const std::size_t total = result.waves.size();

  auto counter = std::make_shared<Sampling::ProgressCounter>(0);
  std::future<SampledWaves> processing = m_processor(std::move(result), counter);
  if (processing.wait_for(0s) != std::future_status::ready) {
    Process process(m_editor, "Processing", true, 30);
    try {
      while (processing.wait_for(10ms) != std::future_status::ready) {
        process.progress(std::pair<std::string, std::string>(
            "Post-processing wave",
            std::to_string(counter->load(std::memory_order_relaxed)) + "/" + std::to_string(total) + "..."));
      }
    } catch (const AbortProcess&) {
      // Tells the holders of this shared flag about the abort; the processor's work is not stopped
      // by force.
      aborted->store(true, std::memory_order_relaxed);
      // The future is kept because destroying one that came from std::async would block until its
      // work is done.
      m_abandoned = std::move(processing);
      return;
    }
  }
  place(settings, name, processing.get());
}

void SamplerHarvest::place(const SamplerPreset& settings, const std::string& name, const SampledWaves& waves) {
  Editor::Edit waveEdit(m_editor, State::WaveList);
  // The count before adding is the index of the first new wave, used for the selection.
  const std::size_t firstWave = m_editor.bank().waves.size();
  m_editor.store([&] { for (const KVLib::Ref<Wave>& w : waves) m_editor.editedBank().addWave(w); });
  if (!settings.layout) {
    if (!waves.empty()) m_editor.waves().selectAndNotify(firstWave, true);
    return;
  }

  if (settings.destination == SamplerPreset::Dest::Program) {
    const Program& program = m_editor.program();
    // The current program is used only while it has no groups, name or sounds; otherwise a new one
    // keeps its content apart.
    if (&program == Program::none() || !program.groups.empty() || !program.name().empty() || !program.soundShapes.empty())
      newProgram(m_editor, name);
  }
  // An empty current group is filled rather than replaced. The group is read again afterwards, as
  // newGroup may have changed it.
  if (Group* g = &m_editor.group(); g == Group::none() || !g->regions.empty()) newGroup(m_editor, name);
  Group& group = m_editor.group();

  std::vector<KVLib::Ref<Region>> made;
  made.reserve(waves.size());
  for (const KVLib::Ref<Wave>& w : waves)
    made.push_back(KVLib::makeRef<Region>(LayoutItem(w, LayoutItem::noSegment), Mapping::Mode::Auto));
  if (settings.extend) {
    const Midi::Bounds& range = m_editor.program().bounds;
    // Relies on the new regions being in key order, which here is the order of the waves.
    extendToKeyRange(made, range.low.key, range.high.key);
  }
  const std::size_t firstRegion = group.regions.size();
  {
    Editor::Edit regionEdit(m_editor, State::RegionList);
    m_editor.store([&] { group.regions.insert(group.regions.end(), made.begin(), made.end()); });
  }
  // Selected after the region edit has closed, when the new rows are in the list.
  if (!made.empty()) m_editor.regions().selectAndNotify(firstRegion, true);
}

} // namespace OM::Ui
