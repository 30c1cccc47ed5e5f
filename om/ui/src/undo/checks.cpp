// What follows a change of wave data, list contents or a matrix cell: mappings re-derive their
// play data from the changed wave (under the plug-in mutex, which the audio thread holds while
// it reads that data), and voices of items that left the model stop.
#include <om/ui/undo/copylist.h>
#include <om/ui/undo/mappings.h>

#include <om/ui/core/product.h>

#include <kvlib/core/rangeviews.h>

#include <stdexcept>

namespace OM::Ui {

namespace {

[[noreturn]] void outOfRange() { throw std::out_of_range("invalid vector subscript"); }

} // namespace

namespace {

// Regions first, then cells; each exchange of play data under the mutex, one mapping at a time.
template <class Pred> void rederive(Ombrix& plugin, Pred pred) {
  auto [regions, cells] = collect_mappings(plugin, pred);
  for (auto it = regions.begin(); !(it == regions.end()); ++it) {
    KVLib::Ref<Region> region = *it;
    UndoLock lock(plugin);
    region->sourceChanged();
  }
  for (auto it = cells.begin(); !(it == cells.end()); ++it) {
    Mapping& cell = resolve(*it);
    UndoLock lock(plugin);
    cell.sourceChanged();
  }
}

template <class Item, class Sel> std::vector<VoiceSelector> selectors(const std::vector<Item>& items, Sel sel) {
  std::vector<VoiceSelector> out;
  out.reserve(items.size());
  for (const Item& i : items) out.push_back(sel(*i));
  return out;
}

} // namespace

KVPlug::Wave::Segment& resolve(const SegmentAt& at) {
  if (!at.container || at.key >= at.container->size()) outOfRange();
  return (*at.container)[at.key];
}

Mapping& resolve(const CellAt& at) {
  if (!at.container) outOfRange();
  const std::size_t index = std::size_t(at.key.y) * at.container->columns() + at.key.x;
  if (at.key.x >= at.container->columns() || index >= at.container->cells().size()) outOfRange();
  return at.container->cells()[index];
}

// A play range that moved: every mapping that plays the wave.
void ItemCheck<KVPlug::Wave::DataInfo, InfoWrapper>::run(
    Ombrix& plugin, const std::vector<std::pair<InfoWrapper, KVPlug::Wave::DataInfo>>& items) {
  for (const auto& [at, copy] : items) {
    const Wave* wave = at.wave.get();
    const KVPlug::Wave::DataInfo& live = wave->info();
    if (live.start == copy.start && live.end == copy.end) continue;
    rederive(plugin, [wave](const Mapping& m) { return m.wave() == wave; });
  }
}

void ItemCheck<Wave, KVLib::Ref<Wave>>::run(Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<Wave>, Wave>>& items) {
  std::vector<VoiceSelector> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(static_cast<const Wave*>(item.first.get()));
  stopVoices(plugin, out);
}

// A segment whose start or end moved: the mappings whose range is that very segment.
void ItemCheck<KVPlug::Wave::Segment, SegmentAt>::run(
    Ombrix& plugin, const std::vector<std::pair<SegmentAt, KVPlug::Wave::Segment>>& items) {
  for (const auto& [at, copy] : items) {
    const KVPlug::Wave::Segment* live = &resolve(at);
    if (live->start == copy.start && live->end == copy.end) continue;
    rederive(plugin, [live](const Mapping& m) {
      const auto& loops = m.wave()->info().loops;
      return m.range() < loops.size() && &loops[m.range()] == live;
    });
  }
}

// A cell that plays other data now: the voices of its wave stop.
void ItemCheck<Mapping, CellAt>::run(Ombrix& plugin, const std::vector<std::pair<CellAt, Mapping>>& items) {
  for (const auto& [at, saved] : items) {
    const Mapping& live = resolve(at);
    Wave* wave = live.wave();
    if (Wave::isNotNone(wave) && live.buffer().get() != saved.buffer().get())
      stopVoices(plugin, VoiceSelector(static_cast<const Wave*>(wave)));
  }
}

Mapping& resolve(const AnyMapping& at) {
  if (const auto* region = std::get_if<KVLib::Ref<Region>>(&at)) return **region;
  return resolve(std::get<CellAt>(at));
}

void ItemCheck<Mapping, AnyMapping>::run(Ombrix& plugin, const std::vector<std::pair<AnyMapping, Mapping>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& [at, saved] : items) {
    const Mapping& live = resolve(at);
    Wave* wave = live.wave();
    if (Wave::isNotNone(wave) && live.buffer().get() != saved.buffer().get())
      out.push_back(static_cast<const Wave*>(wave));
  }
  if (!out.empty()) stopVoices(plugin, out);
}

void ItemCheck<Region, KVLib::Ref<Region>>::run(Ombrix& plugin,
                                                const std::vector<std::pair<KVLib::Ref<Region>, Region>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& [live, other] : items)
    if (live->sourceItem() != other.sourceItem() || live->buffer().get() != other.buffer().get())
      out.push_back(static_cast<const Region*>(live.get()));
  if (!out.empty()) stopVoices(plugin, out);
}

namespace {

// The selectors of the items of `other` that `live` no longer holds.
template <class X, class Sel>
void addLeft(std::vector<VoiceSelector>& out, const std::vector<KVLib::Ref<X>>& other,
             const std::vector<KVLib::Ref<X>>& live, Sel sel) {
  for (const auto& item : other)
    if (std::find(live.begin(), live.end(), item) == live.end()) out.push_back(sel(*item));
}

void killSome(Ombrix& plugin, const std::vector<VoiceSelector>& selectors) {
  if (!selectors.empty()) stopVoices(plugin, selectors);
}

} // namespace

void ItemCheck<Program, KVLib::Ref<Program>>::run(Ombrix& plugin,
                                                  const std::vector<std::pair<KVLib::Ref<Program>, Program>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& [live, other] : items) {
    addLeft(out, other.groups, live->groups,
            [](const Group& g) { return VoiceSelector(static_cast<const OMEngine::Layer*>(&g)); });
    addLeft(out, other.soundShapes, live->soundShapes, [](const SoundParams& s) {
      return VoiceSelector(static_cast<const OMEngine::SoundParameters*>(&s));
    });
  }
  killSome(plugin, out);
}

void ItemCheck<Group::Regions, RegionListAt>::run(Ombrix& plugin,
                                                   const std::vector<std::pair<RegionListAt, Group::Regions>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& [at, other] : items)
    addLeft(out, other, at.group->regions,
            [](const Region& r) { return VoiceSelector(static_cast<const Region*>(&r)); });
  killSome(plugin, out);
}

void ItemCheck<Performance, KVLib::Ref<Performance>>::run(
    Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<Performance>, Performance>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& [live, other] : items)
    addLeft(out, other.slots, live->slots, [](const ProgramSlot& s) {
      return VoiceSelector(static_cast<const OMEngine::ChannelStrip*>(&s));
    });
  killSome(plugin, out);
}

void ItemCheck<Group, KVLib::Ref<Group>>::run(Ombrix& plugin,
                                              const std::vector<std::pair<KVLib::Ref<Group>, Group>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& [live, other] : items)
    addLeft(out, other.regions, live->regions, [](const Region& r) { return VoiceSelector(&r); });
  killSome(plugin, out);
}

void ItemCheck<std::vector<KVLib::Ref<Region>>, std::vector<KVLib::Ref<Region>>*>::run(
    Ombrix& plugin,
    const std::vector<std::pair<std::vector<KVLib::Ref<Region>>*, std::vector<KVLib::Ref<Region>>>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& [live, other] : items)
    addLeft(out, other, *live, [](const Region& r) { return VoiceSelector(&r); });
  killSome(plugin, out);
}

void ItemCheck<ProgramSlot, KVLib::Ref<ProgramSlot>>::run(
    Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<ProgramSlot>, ProgramSlot>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& [live, other] : items)
    if (live->program != other.program) out.push_back(static_cast<const OMEngine::ChannelStrip*>(live.get()));
  killSome(plugin, out);
}

void ItemCheck<WaveMatrix, KVLib::Ref<WaveMatrix>>::run(
    Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<WaveMatrix>, WaveMatrix>>& items) {
  std::vector<VoiceSelector> out;
  for (const auto& item : items) out.push_back(static_cast<const WaveMatrix*>(item.first.get()));
  killSome(plugin, out);
}

void checkSegmentList(Ombrix& plugin, const Wave& wave) {
  rederive(plugin, [w = &wave](const Mapping& m) { return m.wave() == w && m.range() != Mapping::noSegment; });
}

void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Group>>& items) {
  stopVoices(plugin, selectors(items, [](const Group& g) { return VoiceSelector(static_cast<const OMEngine::Layer*>(&g)); }));
}
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Performance>>& items) {
  stopVoices(plugin, selectors(items, [](const Performance& p) { return VoiceSelector(&p); }));
}
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Program>>& items) {
  stopVoices(plugin, selectors(items, [](const Program& p) { return VoiceSelector(&p); }));
}
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<ProgramSlot>>& items) {
  stopVoices(plugin, selectors(items, [](const ProgramSlot& s) {
    return VoiceSelector(static_cast<const OMEngine::ChannelStrip*>(&s));
  }));
}
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Region>>& items) {
  stopVoices(plugin, selectors(items, [](const Region& r) { return VoiceSelector(&r); }));
}
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<SoundParams>>& items) {
  stopVoices(plugin, selectors(items, [](const SoundParams& s) {
    return VoiceSelector(static_cast<const OMEngine::SoundParameters*>(&s));
  }));
}
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Wave>>& items) {
  stopVoices(plugin, selectors(items, [](const Wave& w) { return VoiceSelector(&w); }));
}
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<WaveMatrix>>& items) {
  stopVoices(plugin, selectors(items, [](const WaveMatrix& m) { return VoiceSelector(&m); }));
}

// ---- the slot editor's selection follower ----------------------------------------------------

namespace {

template <class Item> bool sameItem(const Item& a, const Item& b) { return a == b; }

template <class Item> auto& selectionOf(SlotEditor& e) {
  if constexpr (std::is_same_v<Item, KVPlug::Wave::Segment>) return e.loops();
  else if constexpr (std::is_same_v<Item, KVLib::Ref<Group>>) return e.groups();
  else if constexpr (std::is_same_v<Item, KVLib::Ref<Region>>) return e.regions();
  else return e.sounds();
}

template <class Item> class SlotSelectionModify final : public SelectionModify<Item> {
public:
  explicit SlotSelectionModify(KVLib::Ref<ProgramSlot> slot) : m_slot(std::move(slot)) {}

  void apply(Editor& editor, const std::vector<Item>& other, const std::vector<Item>& live) override {
    SlotEditor* slotEditor = editor.slotEditor();
    if (!slotEditor || &slotEditor->slot() != m_slot.get()) return;
    auto& selection = selectionOf<Item>(*slotEditor);
    const auto* list = selection.list();
    const std::size_t none = std::remove_reference_t<decltype(selection)>::none;
    const std::size_t n = std::min(live.size(), other.size());
    std::size_t i = 0;
    while (i < n && sameItem(live[i], other[i])) ++i;
    if (i < n || live.size() > other.size()) {
      std::size_t index = none;
      if (list)
        for (std::size_t k = 0; k < list->size(); ++k)
          if (sameItem((*list)[k], live[i])) {
            index = k;
            break;
          }
      selection.selectAndNotify(index, true);
      return;
    }
    if (live.empty()) return;
    std::size_t k = live.size() - 1;
    if (!list || k >= list->size()) k = none;
    selection.selectAndNotify(k, true);
  }

private:
  KVLib::Ref<ProgramSlot> m_slot;
};

} // namespace

template <class Item> std::unique_ptr<SelectionModify<Item>> create_selection_modify(SlotEditor& editor) {
  return std::make_unique<SlotSelectionModify<Item>>(KVLib::Ref<ProgramSlot>(&editor.slot()));
}

template std::unique_ptr<SelectionModify<KVPlug::Wave::Segment>> create_selection_modify(SlotEditor&);
template std::unique_ptr<SelectionModify<KVLib::Ref<Group>>> create_selection_modify(SlotEditor&);
template std::unique_ptr<SelectionModify<KVLib::Ref<Region>>> create_selection_modify(SlotEditor&);
template std::unique_ptr<SelectionModify<KVLib::Ref<SoundParams>>> create_selection_modify(SlotEditor&);

} // namespace OM::Ui
