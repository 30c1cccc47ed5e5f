// The value snapshot: one action that makes edits of values undoable, for every kind of value
// (a bank's parameters, the settings, whole items, a name, a group's parameters, a wave's
// description, a segment, a matrix cell, a colour, a key switch, an automation value, an external
// controller). One body for all: what differs per kind (where the live value sits, how values
// compare, how the object is marked modified, what follows a change, the label) is the kind's
// ItemRule<T, Acc>.
//
// At construction every designated value is copied. When the edit ends, isEmpty drops the
// values that did not change and marks the rest modified. Undo and redo are the same swap: the
// saved and live values trade places, so the action holds the version that is not live. A swap
// finds every live value first (a position past its list throws std::out_of_range and changes
// nothing), then takes the plug-in mutex and exchanges without anything that can fail.
#pragma once

#include <om/ui/undo/actions.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/soundshape.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>
#include <om/settings/settings.h>

#include <kvui/types/color.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace OM::Ui {

// A position in a container: the segment at an index of a wave's loop list, the cell of a wave
// matrix at a point. Resolving it tests the bounds.
template <class Container, class Key> struct Indirect {
  Container* container;
  Key key;
};
using SegmentAt = Indirect<std::vector<KVPlug::Wave::Segment>, std::size_t>;
struct CellPoint {
  std::uint8_t x = 0, y = 0;
};
using CellAt = Indirect<WaveMatrix, CellPoint>;

// std::out_of_range "invalid vector subscript" past the end.
KVPlug::Wave::Segment& resolve(const SegmentAt& at);
Mapping& resolve(const CellAt& at);

// A group's region list. The group is held, so an undo after the group left its program still
// writes into a live list.
struct RegionListAt {
  KVLib::Ref<Group> group;
};

// A wave whose description (or its information part) is the value.
struct InfoWrapper {
  KVLib::Ref<Wave> wave;
};

// The name of an item, saved apart from the rest of it.
template <class X> struct ItemName {
  std::string text;
};

// A group's parameters (layer settings, transposer, shape, chord) as a value of their own.
// Stored and exchanged only, never played: as a layer it answers as a group without regions.
struct GroupParamsImpl final : GroupParams {
  GroupParamsImpl() = default;
  explicit GroupParamsImpl(const GroupParams& p) : GroupParams(p) {}
  GroupParamsImpl(const GroupParamsImpl&) = default;
  GroupParamsImpl& operator=(const GroupParamsImpl&) = default;

  OMEngine::SourceMapping* findRegionIf(const std::function<bool(OMEngine::SourceMapping&)>&) override { return nullptr; }
  OMEngine::SourceMapping* findRegion(Midi::Note, std::size_t& cursor) override {
    cursor = 0;
    return nullptr;
  }
  std::size_t regionPosition(const OMEngine::SourceMapping&, Midi::Note) const override { return 0; }
  const OMEngine::Modulation::Entry* modulation() const override { throw std::runtime_error("should not reach"); }
  const OMEngine::SoundParameters* soundParameters() const override { return nullptr; }
  void boundsInto(Midi::Bounds& out) const override { out = Midi::Bounds{{0, 0}, {127, 127}}; }
  bool isMuted() const override { return false; }
};

// A group's key switch: owned, empty or set. Keyed by the group, which owns the live one.
struct KeySwitchValue {
  std::unique_ptr<OMEngine::KeySwitch> value;
};

// Labels: the texts users see in the undo menu, fixed per type.
#define OM_UNDO_NAME(T, text) \
  template <> struct UndoName<T> { static constexpr std::string_view value = text; };
OM_UNDO_NAME(BankParams, "BankParams")
OM_UNDO_NAME(SettingsBase, "SettingsBase")
OM_UNDO_NAME(XCtrl, "XControl")
OM_UNDO_NAME(KVUi::Color, "Color")
OM_UNDO_NAME(ProgramSlot, "ProgramSlot")
OM_UNDO_NAME(Performance, "Performance")
OM_UNDO_NAME(Program, "Program")
OM_UNDO_NAME(Region, "Region")
OM_UNDO_NAME(WaveMatrix, "WaveMatrix")
OM_UNDO_NAME(Wave, "Wave")
OM_UNDO_NAME(Group, "Group")
OM_UNDO_NAME(SoundParams, "SoundParams")
OM_UNDO_NAME(Place, "Place")
OM_UNDO_NAME(ItemName<Group>, "Group>")
OM_UNDO_NAME(ItemName<SoundParams>, "SoundParams>")
OM_UNDO_NAME(GroupParamsImpl, "GroupParamsImpl")
OM_UNDO_NAME(OMEngine::SoundParameters, "SoundParameters")
OM_UNDO_NAME(KVPlug::Wave::DataInfo, "DataInfo")
OM_UNDO_NAME(KVPlug::Wave::Info, "Info")
OM_UNDO_NAME(KVPlug::Wave::Segment, "Segment")
OM_UNDO_NAME(KeySwitchValue, "KeySwitch> >")
OM_UNDO_NAME(Mapping, "Mapping")
#undef OM_UNDO_NAME

// What marking does to a changed object when the edit ends: nothing, touch its counter, or record
// the counter pair first and touch it (views of a part: the pair travels apart from the value).
enum class Marking { None, Touch, RecordTouch };

// The rule of the plain kinds: the live value is *accessor, copied and compared as a whole,
// exchanged by moves. Kinds specialise what differs.
template <class T, class Acc> struct ItemRule;

template <class T> struct PlainRule {
  using Live = T*;
  static constexpr Marking marking = Marking::None;
  static Live resolveLive(T* p) { return p; }
  static T take(Live p) { return *p; }
  static bool same(Live p, const T& saved) { return *p == saved; }
  static void exchange(Live p, T& saved) noexcept { std::swap(*p, saved); }
  static KVLib::ModCounted* counter(Live) noexcept { return nullptr; }
};

// Whole items behind a counted reference: their counters are part of the value.
template <class X> struct WholeRule {
  using Live = X*;
  static constexpr Marking marking = Marking::Touch;
  static constexpr bool lockedTake = true;
  static Live resolveLive(const KVLib::Ref<X>& r) { return r.get(); }
  static X take(Live p) { return X(*p); }
  static bool same(Live p, const X& saved) { return *p == saved; }
  static void exchange(Live p, X& saved) noexcept {
    X temp(std::move(*p));
    *p = std::move(saved);
    saved = std::move(temp);
  }
  static KVLib::ModCounted* counter(Live p) noexcept { return p; }
};

template <> struct ItemRule<BankParams, BankParams*> : PlainRule<BankParams> {};
template <> struct ItemRule<SettingsBase, SettingsBase*> : PlainRule<SettingsBase> {};
template <> struct ItemRule<XCtrl, XCtrl*> : PlainRule<XCtrl> {};
template <> struct ItemRule<KVUi::Color, KVUi::Color*> : PlainRule<KVUi::Color> {};
// An automation value is one float, compared as floats.
template <> struct ItemRule<float, float*> : PlainRule<float> {};

template <> struct ItemRule<ProgramSlot, KVLib::Ref<ProgramSlot>> : WholeRule<ProgramSlot> {};
template <> struct ItemRule<Performance, KVLib::Ref<Performance>> : WholeRule<Performance> {};
template <> struct ItemRule<Program, KVLib::Ref<Program>> : WholeRule<Program> {};
template <> struct ItemRule<Region, KVLib::Ref<Region>> : WholeRule<Region> {
  // A region's copy reads nothing the audio thread writes (its trigger counter is not copied):
  // the snapshot of many selected regions keeps no block waiting.
  static constexpr bool lockedTake = false;
  static bool same(Live p, const Region& saved) { return *p == saved; }
};
template <> struct ItemRule<WaveMatrix, KVLib::Ref<WaveMatrix>> : WholeRule<WaveMatrix> {};
template <> struct ItemRule<Group, KVLib::Ref<Group>> : WholeRule<Group> {};
// A plain value behind a pointer (a panel's own settings, a list of region references): copied,
// compared and exchanged as a whole; the owner names it with UndoName.
template <class T> struct ItemRule<T, T*> : PlainRule<T> {};
template <> struct ItemRule<Wave, KVLib::Ref<Wave>> : WholeRule<Wave> {};

template <class X> struct NameRule {
  using Live = X*;
  static constexpr Marking marking = Marking::RecordTouch;
  static Live resolveLive(const KVLib::Ref<X>& r) { return r.get(); }
  static ItemName<X> take(Live p) { return {p->name}; }
  // Bytes and length: a change of case is a change.
  static bool same(Live p, const ItemName<X>& saved) { return p->name == saved.text; }
  static void exchange(Live p, ItemName<X>& saved) noexcept { p->name.swap(saved.text); }
  static KVLib::ModCounted* counter(Live p) noexcept;
};
template <> inline KVLib::ModCounted* NameRule<Group>::counter(Live p) noexcept { return p; }
// A shape's counter is that of its engine parameters.
template <> inline KVLib::ModCounted* NameRule<SoundParams>::counter(Live p) noexcept { return p; }
template <> struct ItemRule<ItemName<Group>, KVLib::Ref<Group>> : NameRule<Group> {};
template <> struct ItemRule<ItemName<SoundParams>, KVLib::Ref<SoundParams>> : NameRule<SoundParams> {};

template <> struct ItemRule<GroupParamsImpl, KVLib::Ref<Group>> {
  using Live = Group*;
  static constexpr Marking marking = Marking::RecordTouch;
  static Live resolveLive(const KVLib::Ref<Group>& r) { return r.get(); }
  static GroupParamsImpl take(Live p) { return GroupParamsImpl(static_cast<const GroupParams&>(*p)); }
  static bool same(Live p, const GroupParamsImpl& saved) {
    return static_cast<const GroupParams&>(*p) == static_cast<const GroupParams&>(saved);
  }
  // Copies of the settings and one shape reference: nothing here allocates.
  static void exchange(Live p, GroupParamsImpl& saved) noexcept {
    GroupParams& live = *p;
    GroupParamsImpl temp(live);
    live = saved;
    static_cast<GroupParams&>(saved) = temp;
  }
  static KVLib::ModCounted* counter(Live p) noexcept { return p; }
};

template <> struct ItemRule<OMEngine::SoundParameters, KVLib::Ref<SoundParams>> {
  using Live = OMEngine::SoundParameters*;
  static constexpr Marking marking = Marking::Touch;
  static Live resolveLive(const KVLib::Ref<SoundParams>& r) { return r.get(); }
  static OMEngine::SoundParameters take(Live p) { return *p; }
  static bool same(Live p, const OMEngine::SoundParameters& saved) { return *p == saved; }
  static void exchange(Live p, OMEngine::SoundParameters& saved) noexcept { std::swap(*p, saved); }
  static KVLib::ModCounted* counter(Live p) noexcept { return p; }
};

template <> struct ItemRule<KVPlug::Wave::DataInfo, InfoWrapper> {
  using Live = KVPlug::Wave::DataInfo*;
  static constexpr Marking marking = Marking::None;
  static Live resolveLive(const InfoWrapper& w) { return &w.wave->info(); }
  static KVPlug::Wave::DataInfo take(Live p) { return *p; }
  static bool same(Live p, const KVPlug::Wave::DataInfo& saved) { return *p == saved; }
  static void exchange(Live p, KVPlug::Wave::DataInfo& saved) noexcept { std::swap(*p, saved); }
  static KVLib::ModCounted* counter(Live) noexcept { return nullptr; }
};

template <> struct ItemRule<KVPlug::Wave::Info, InfoWrapper> {
  using Live = KVPlug::Wave::Info*;
  static constexpr Marking marking = Marking::None;
  static Live resolveLive(const InfoWrapper& w) { return &w.wave->info(); }
  static KVPlug::Wave::Info take(Live p) { return *p; }
  static bool same(Live p, const KVPlug::Wave::Info& saved) { return *p == saved; }
  static void exchange(Live p, KVPlug::Wave::Info& saved) noexcept { std::swap(*p, saved); }
  static KVLib::ModCounted* counter(Live) noexcept { return nullptr; }
};

template <> struct ItemRule<KeySwitchValue, KVLib::Ref<Group>> {
  using Live = Group*;
  static constexpr Marking marking = Marking::Touch;
  static Live resolveLive(const KVLib::Ref<Group>& r) { return r.get(); }
  static KeySwitchValue take(Live p) {
    const OMEngine::KeySwitch* k = p->keySwitch();
    return {k ? std::make_unique<OMEngine::KeySwitch>(*k) : nullptr};
  }
  // Both empty, the same object, or equal settings.
  static bool same(Live p, const KeySwitchValue& saved) {
    const OMEngine::KeySwitch* k = p->keySwitch();
    if (!k || !saved.value) return !k && !saved.value;
    return k == saved.value.get() || *k == *saved.value;
  }
  static void exchange(Live p, KeySwitchValue& saved) noexcept {
    std::unique_ptr<OMEngine::KeySwitch> live = p->takeKeySwitch();
    p->setKeySwitch(std::move(saved.value));
    saved.value = std::move(live);
  }
  // The live key switch when there is one.
  static KVLib::ModCounted* counter(Live p) noexcept { return p->switcher(); }
};

template <> struct ItemRule<KVPlug::Wave::Segment, SegmentAt> {
  using Live = KVPlug::Wave::Segment*;
  static constexpr Marking marking = Marking::None;
  static Live resolveLive(const SegmentAt& at) { return &resolve(at); }
  static KVPlug::Wave::Segment take(Live p) { return *p; }
  static bool same(Live p, const KVPlug::Wave::Segment& saved) { return *p == saved; }
  static void exchange(Live p, KVPlug::Wave::Segment& saved) noexcept { std::swap(*p, saved); }
  static KVLib::ModCounted* counter(Live) noexcept { return nullptr; }
};

// A mapping wherever it lives (a cell, or a region or a cell): found through its address.
template <class Acc> struct MappingRule {
  using Live = Mapping*;
  static constexpr Marking marking = Marking::Touch;
  static Live resolveLive(const Acc& at) { return &resolve(at); }
  static Mapping take(Live p) { return *p; }
  static bool same(Live p, const Mapping& saved) { return *p == saved; }
  // Cells keep their place in the matrix; the assignment checks only what the cell held before.
  static void exchange(Live p, Mapping& saved) {
    Mapping temp(std::move(*p));
    *p = std::move(saved);
    saved = std::move(temp);
  }
  static KVLib::ModCounted* counter(Live p) noexcept { return p; }
};
template <> struct ItemRule<Mapping, CellAt> : MappingRule<CellAt> {};

// The list is the value; equal when it holds the same regions in the same order. The exchange
// moves whole lists: no region is copied or counted.
template <> struct ItemRule<Group::Regions, RegionListAt> {
  using Live = Group*;
  static constexpr Marking marking = Marking::Touch;
  static Live resolveLive(const RegionListAt& at) { return at.group.get(); }
  static Group::Regions take(Live p) { return p->regions; }
  static bool same(Live p, const Group::Regions& saved) { return p->regions == saved; }
  static void exchange(Live p, Group::Regions& saved) noexcept { p->regions.swap(saved); }
  static KVLib::ModCounted* counter(Live p) noexcept { return p; }
};

// What follows a change (at commit and after every swap), per kind; nothing for most. The
// plug-in is passed on to the wave consistency checks and to stopping voices.
template <class T, class Acc> struct ItemCheck {
  static void run(Ombrix&, const std::vector<std::pair<Acc, T>>&) {}
};
template <> struct ItemCheck<KVPlug::Wave::DataInfo, InfoWrapper> {
  static void run(Ombrix& plugin, const std::vector<std::pair<InfoWrapper, KVPlug::Wave::DataInfo>>& items);
};
template <> struct ItemCheck<Wave, KVLib::Ref<Wave>> {
  static void run(Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<Wave>, Wave>>& items);
};
template <> struct ItemCheck<KVPlug::Wave::Segment, SegmentAt> {
  static void run(Ombrix& plugin, const std::vector<std::pair<SegmentAt, KVPlug::Wave::Segment>>& items);
};
template <> struct ItemCheck<Mapping, CellAt> {
  static void run(Ombrix& plugin, const std::vector<std::pair<CellAt, Mapping>>& items);
};
// A region that plays other data now: its voices stop, since their oscillators read the other
// version's wave and buffer, which only the undo step may still hold.
template <> struct ItemCheck<Region, KVLib::Ref<Region>> {
  static void run(Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<Region>, Region>>& items);
};
// Whole items whose lists the voices point into: the voices of what left stop (a program's
// groups and sounds, a performance's slots, a slot's program), and all voices through a wave
// matrix, whose cells move with every exchange.
template <> struct ItemCheck<Program, KVLib::Ref<Program>> {
  static void run(Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<Program>, Program>>& items);
};
template <> struct ItemCheck<Performance, KVLib::Ref<Performance>> {
  static void run(Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<Performance>, Performance>>& items);
};
template <> struct ItemCheck<ProgramSlot, KVLib::Ref<ProgramSlot>> {
  static void run(Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<ProgramSlot>, ProgramSlot>>& items);
};
// Regions that left a list stop sounding: their voices would outlive the only holder.
template <> struct ItemCheck<Group::Regions, RegionListAt> {
  static void run(Ombrix& plugin, const std::vector<std::pair<RegionListAt, Group::Regions>>& items);
};
template <> struct ItemCheck<WaveMatrix, KVLib::Ref<WaveMatrix>> {
  static void run(Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<WaveMatrix>, WaveMatrix>>& items);
};
// A whole group and a region list: the voices of the regions that left stop.
template <> struct ItemCheck<Group, KVLib::Ref<Group>> {
  static void run(Ombrix& plugin, const std::vector<std::pair<KVLib::Ref<Group>, Group>>& items);
};
template <> struct ItemCheck<std::vector<KVLib::Ref<Region>>, std::vector<KVLib::Ref<Region>>*> {
  static void run(Ombrix& plugin,
                  const std::vector<std::pair<std::vector<KVLib::Ref<Region>>*, std::vector<KVLib::Ref<Region>>>>& items);
};

// Who hears of a swap: the record's state for most kinds.
template <class T, class Acc> struct ItemNotify {
  static void run(Editor& editor, State state) { editor.notify(state, EditorTags::editChange); }
};

// The tail of the value type's name, as labels show it.
template <class T, class Acc> struct ItemLabel {
  static std::string text() { return std::string(UndoName<T>::value); }
};
template <> struct ItemLabel<std::vector<KVLib::Ref<Region>>, std::vector<KVLib::Ref<Region>>*> {
  static std::string text() { return "Regions"; }
};
template <> struct ItemLabel<Group::Regions, RegionListAt> {
  static std::string text() { return "Regions"; }
};
template <> struct ItemLabel<float, float*> {
  static std::string text() { return "simple_bounds<float,0,1,0> >"; }
};

template <class T, class Acc> class CopyItems final : public Editor::Action {
public:
  using Rule = ItemRule<T, Acc>;
  using Entry = std::pair<Acc, T>;

  // The label "Edit " and the tail of the value type's name.
  template <class It>
  CopyItems(Editor& editor, State state, It first, It last)
      : CopyItems(editor, state, "Edit " + ItemLabel<T, Acc>::text(), first, last) {}

  // Copies every designated value now, in range order; nothing is skipped or merged.
  template <class It>
  CopyItems(Editor& editor, State state, std::string label, It first, It last)
      : m_plugin(&pluginOf(editor)), m_label(std::move(label)), m_state(state) {
    std::size_t n = 0;
    for (It i = first; i != last; ++i) ++n;
    if (n == 0) return;
    m_items.reserve(n);
    std::optional<SnapshotLock> lock;
    if constexpr (requires { requires Rule::lockedTake; }) lock.emplace(*m_plugin, std::source_location::current());
    for (It i = first; i != last; ++i) {
      Acc acc = *i;
      T value = Rule::take(Rule::resolveLive(acc));
      m_items.emplace_back(std::move(acc), std::move(value));
    }
  }

  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return m_label; }
  void notify(Editor& editor) override { ItemNotify<T, Acc>::run(editor, m_state); }

  // Drops the unchanged values; marks the changed objects; runs the check when any is left.
  bool isEmpty() const override {
    std::erase_if(m_items, [](const Entry& e) { return Rule::same(Rule::resolveLive(e.first), e.second); });
    if (m_items.empty()) return true;
    if constexpr (Rule::marking == Marking::RecordTouch) {
      m_counters.clear();
      m_counters.reserve(m_items.size());
      for (const Entry& e : m_items) m_counters.push_back(*Rule::counter(Rule::resolveLive(e.first)));
    }
    if constexpr (Rule::marking != Marking::None) {
      std::vector<KVLib::ModCounted*> marked;
      marked.reserve(m_items.size());
      for (const Entry& e : m_items) marked.push_back(Rule::counter(Rule::resolveLive(e.first)));
      touchLocked(*m_plugin, marked);
    }
    ItemCheck<T, Acc>::run(*m_plugin, m_items);
    return false;
  }

  const std::vector<Entry>& items() const noexcept { return m_items; }
  State state() const noexcept { return m_state; }

private:
  void swap() {
    logSwap(m_label);
    std::vector<typename Rule::Live> live;
    std::optional<UndoLock> lock;
    beforeExchange([&] {
      live.reserve(m_items.size());
      for (const Entry& e : m_items) {
        UndoLock::entryPrepared();
        live.push_back(Rule::resolveLive(e.first));
      }
      lock.emplace(*m_plugin, std::source_location::current());
    });
    {
      for (std::size_t i = 0; i < m_items.size(); ++i) {
        Rule::exchange(live[i], m_items[i].second);
        if constexpr (Rule::marking == Marking::RecordTouch) {
          if (i < m_counters.size()) Rule::counter(live[i])->exchangeCounts(m_counters[i]);
        }
      }
      lock.reset();
    }
    ItemCheck<T, Acc>::run(*m_plugin, m_items);
  }

  Ombrix* m_plugin;
  std::string m_label;
  // Mutable: the end of the edit prunes the record it answers about.
  mutable std::vector<Entry> m_items;
  mutable std::vector<KVLib::ModCounted> m_counters;
  State m_state;
};

// The region lists of groups, as the slicer replaces them ("Edit Regions").
using RegionListRecord = CopyItems<Group::Regions, RegionListAt>;

} // namespace OM::Ui
