/*
 * Builds the table that lists a program's groups, with one column per group property, and handles
 * its editing, transfers and deletion. Each cell shows its own row's group, while the widget that
 * edits a column reads the lead group and, in all columns but the sound one, writes to every
 * selected group inside a store. Mute and solo take a path of their own, which snapshots the
 * switches of the whole program and adds an undo action. Group transfers and region transfers have
 * separate handlers, chained on the table with the group handler first. Columns are addressed by
 * the model's Column enumerators, so they must be pushed in that order.
 */
#include <om/ui/panels/grouplist/grouplist.h>
#include <om/ui/commands/erase.h>

#include "../../commands/waveselection.h"

#include <om/ui/core/selection.h>
#include <om/ui/tables/groupcells.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/importing.h>
#include <om/ui/transfer/slicemidiselection.h>
#include <om/ui/undo/actions.h>
#include <om/ui/undo/lambdaaction.h>
#include <om/ui/widgets/colormask.h>
#include <om/ui/widgets/menus.h>

#include <kvlib/log/logger.h>
#include <kvui/components/frame.h>
#include <kvplug/uix/parammodel.h>
#include <kvui/models/simplemodel.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace OM::Ui {

namespace {

using Model = GroupList::GroupModel;
using Column = Model::Column;
using Row = KVLib::Ref<Group>;
using Muted = KVPlug::Soloable::Muted;
namespace GC = GroupCells;

// The logger is built on first use, so no caller depends on the order of static initialisation.
// The model's base and GroupList::logger() share this one instance.
KVLib::Logger& groupLog() {
  static KVLib::Logger log("Group List");
  return log;
}

SlotEditor::Groups& groupsOf(SlotEditor& editor) { return editor.groups(); }

// Drops the const of the editor's list for the functions that change it. The result can be null,
// so callers test it first, and changes made through it belong inside a store.
Program::Groups* groupList(SlotEditor& editor) { return const_cast<Program::Groups*>(editor.groups().list()); }

// The lead selected group, the default group without one.
Group& leadOf(SlotEditor& editor) {
  // The default group covers three cases: no list, no lead, and a lead index beyond the end of the
  // list. Callers use the result for reading only; writes go through writeSelected, which does
  // nothing in the first two cases and skips indices past the end.
  const auto* list = editor.groups().list();
  const std::size_t i = editor.groups().lead();
  if (list && i != SlotEditor::Groups::none && i < list->size()) return *(*list)[i];
  return *Group::none();
}

// Every selected group in ascending order, under the plug-in mutex (the voices read them).
template <class F> void writeSelected(SlotEditor& editor, F&& f) {
  Program::Groups* list = groupList(editor);
  if (!list) return;
  // One store spans the whole loop, so the selected groups change together instead of one lock at
  // a time. Indices past the end of the list are skipped.
  editor.store([&] {
    for (std::size_t i : editor.groups().indices())
      if (i < list->size()) f(*(*list)[i]);
  });
}

// The mute and solo switches are not part of a group's settings snapshot, and a solo changes
// groups that are not selected: a change of them records every group's pair itself.
using Switches = std::vector<std::tuple<Row, Muted, bool>>;
// Each entry holds a reference to the group itself, not its index. A recorded snapshot therefore
// still finds its groups after the list was reordered, and keeps a deleted group alive as long as
// the undo action needs it.
Switches switchesOf(const Program::Groups& list) {
  Switches out;
  for (const Row& g : list) out.emplace_back(g, g->mute, g->solo);
  return out;
}
// The engine checks a group's mute only when a note starts: the notes a group still plays when
// it becomes muted are stopped, so a mute is heard at once.
void silenceNewlyMuted(EditorRoot& root, const Switches& from, const Switches& to) {
  // Entries are paired by position, so both snapshots must name the same groups in the same order.
  // Becoming muted by a solo counts too: False to BySolo stops the group's voices, True to BySolo
  // does not, as it was silent before.
  std::vector<VoiceSelector> muted;
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
    if (std::get<1>(from[i]) == Muted::False && std::get<1>(to[i]) != Muted::False)
      muted.emplace_back(static_cast<const OMEngine::Layer*>(std::get<0>(to[i]).get()));
  if (!muted.empty()) Editor::stopVoices(root, muted);
}
template <class F> void recordSwitches(SlotEditor& editor, F&& change) {
  Program::Groups* list = groupList(editor);
  if (!list) return;
  // The two snapshots enclose the change, so change() must have finished its writes when it
  // returns. They cover every group because a solo alters the mute of groups outside the
  // selection.
  Switches before = switchesOf(*list);
  change();
  Switches after = switchesOf(*list);
  // A change without effect, such as muting a group whose mute is already True, leaves no undo
  // step and stops no voices.
  if (before == after) return;
  // The undo queue lives with the editor's root.
  EditorRoot* root = &editor.root();
  // change() has already written the switches at this point, so only the voices are left to stop.
  // The apply function below does both, for the undo queue.
  silenceNewlyMuted(*root, before, after);
  // Captures the root by pointer and takes the snapshot as an argument, so that one function
  // serves both directions.
  auto apply = [root](const Switches& s) {
    // The current state is read from the groups when the action is applied, in the order of s.
    // That gives silenceNewlyMuted the matching positions it relies on.
    Switches was;
    Editor::store(*root, [&] {
      for (const auto& [g, mute, solo] : s) was.emplace_back(g, g->mute, g->solo);
      // Both switches are put back exactly as recorded, without going through setSolo. The
      // snapshot already holds the BySolo mutes that the solo caused, so nothing has to be worked
      // out again.
      for (const auto& [g, mute, solo] : s) {
        g->mute = mute;
        g->solo = solo;
      }
      silenceNewlyMuted(*root, was, s);
    });
  };
  // Both snapshots are copied into the action: the first function brings back the state after the
  // change, the second the state before it.
  editor.addAction(std::make_unique<LambdaAction>(
      "Mute/Solo", State::GroupParams, [apply, after] { apply(after); }, [apply, before] { apply(before); }));
}

// A number cell's widget model over the column's value type C: the typed cell as value, the
// integer view of the value (gain ×50000, pan ×5000, enumerations by position).
template <class C> class CellModel final : public KVUi::NumberModel {
  using P = typename C::param_type;
  using S = typename C::storage_type;
  using Conv = KVPlug::Uix::ParamModelBase<P>;

public:
  using Get = S (*)(const Group&);
  using Set = void (*)(Group&, S);
  // Get and Set are plain function pointers, so the lambdas that the columns pass in must not
  // capture anything. The editor is kept by reference and has to outlive the model.
  CellModel(SlotEditor& editor, Get get, Set set) : m_editor(editor), m_get(get), m_set(set) {}

  KVUi::Value value() const override { return KVUi::Value(C(P(m_get(leadOf(m_editor))))); }
  KVUi::Value defaultValue() const override { return KVUi::Value(GC::defaultCell<C>()); }
  // Read first, then compared with the lead's value: equal writes nothing, even where other
  // selected groups differ. The integer view clamps before it compares.
  void setValue(const KVUi::Value& v) override {
    // A 64-bit integer is taken as the number view and anything else as the typed cell. A caller
    // that means a cell value must therefore not pass a bare integer.
    if (const auto* n = v.get<std::int64_t>()) return setNumber(*n);
    std::optional<C> c;
    GC::store<C>(v, [&c](const C& x) { c = x; });
    // The old value has to be read before write(), because value() looks at the lead group live
    // and would return the new one afterwards. valueChanged needs both.
    const KVUi::Value before = value();
    if (KVUi::Value(*c) == before) return;
    write(c->value);
    valueChanged(before, value());
  }
  // Unlike setValue this does not compare with the lead first. It brings all selected groups to
  // the value even when the lead already has it.
  void store(const KVUi::Value& v) override {
    // The number is clamped to the parameter's range before it is converted. For a gain with its
    // factor of 50000, the number 25000 stands for 0.5.
    if (const auto* n = v.get<std::int64_t>()) return write(Conv::fromInt(std::clamp(*n, minimum(), maximum())));
    GC::store<C>(v, [this](const C& c) { write(c.value); });
  }
  std::int64_t minimum() const override { return Conv::minimum(); }
  std::int64_t maximum() const override { return Conv::maximum(); }
  std::int64_t defaultNumber() const override { return Conv::toInt(GC::defaultCell<C>().value); }
  std::int64_t number() const override { return Conv::toInt(m_get(leadOf(m_editor))); }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(C(P(Conv::fromInt(n)))); }
  void storeNumber(std::int64_t n) override { write(Conv::fromInt(n)); }
  // Gain and pan step in hundredths of their range, the rest by one.
  KVUi::Stepping stepping() const override {
    if constexpr (std::is_floating_point_v<S>) return {1, 1};
    else return {0, 1};
  }

private:
  // Every write of the model ends here, so the store and the walk over the selection are found in
  // one place. The setter sees one group at a time.
  void write(S x) {
    writeSelected(m_editor, [&](Group& g) { m_set(g, x); });
  }
  SlotEditor& m_editor;
  Get m_get;
  Set m_set;
};

// The switch cells: a bool as value, 0 or 1 as number.
class SwitchModel final : public KVUi::NumberModel {
public:
  using Get = bool (*)(const Group&);
  using Write = void (*)(SlotEditor&, bool);
  // The write function is passed in because the switches differ in what they touch: mute and solo
  // must record the whole program, while the "Sc" switch only writes the selected groups.
  SwitchModel(SlotEditor& editor, Get get, Write write) : m_editor(editor), m_get(get), m_write(write) {}

  KVUi::Value value() const override { return KVUi::Value(m_get(leadOf(m_editor))); }
  KVUi::Value defaultValue() const override { return KVUi::Value(false); }
  void store(const KVUi::Value& v) override {
    // Any number other than 0 switches on, so 2 has the same effect as 1.
    if (const auto* n = v.get<std::int64_t>()) return m_write(m_editor, *n != 0);
    m_write(m_editor, GC::readBool(v));
  }
  std::int64_t minimum() const override { return 0; }
  std::int64_t maximum() const override { return 1; }
  std::int64_t defaultNumber() const override { return 0; }
  std::int64_t number() const override { return m_get(leadOf(m_editor)) ? 1 : 0; }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(n != 0); }
  void storeNumber(std::int64_t n) override { m_write(m_editor, n != 0); }
  KVUi::Stepping stepping() const override { return {0, 1}; }

private:
  SlotEditor& m_editor;
  Get m_get;
  Write m_write;
};

// Name and colour: the lead's value, written to every selected group as it stands.
template <class T> class PlainModel final : public KVUi::ValueModel {
public:
  using Read = T (*)(const KVUi::Value&);
  // The pointer to member lets one template serve both the name and the colour. The read function
  // turns whatever value a widget hands over into the member's type.
  PlainModel(SlotEditor& editor, T Group::* member, Read read, T fallback)
      : m_editor(editor), m_member(member), m_read(read), m_default(std::move(fallback)) {}
  KVUi::Value value() const override { return KVUi::Value(leadOf(m_editor).*m_member); }
  KVUi::Value defaultValue() const override { return KVUi::Value(m_default); }
  void store(const KVUi::Value& v) override {
    // The value is converted once, before the store. The lock is not held meanwhile, and if the
    // conversion throws, no group has been changed.
    const T x = m_read(v);
    writeSelected(m_editor, [&](Group& g) { g.*m_member = x; });
  }

private:
  SlotEditor& m_editor;
  T Group::* m_member;
  Read m_read;
  T m_default;
};

// The casts let one function serve the slider columns and the name column. A field without a model
// gets an empty text, and other widgets are left as they are.
void showText(KVUi::Table&, KVUi::Component& c) {
  if (auto* s = dynamic_cast<KVUi::TextSlider*>(&c)) s->setText(s->displayText());
  else if (auto* f = dynamic_cast<KVUi::TextField*>(&c)) f->setText(f->model() ? f->model()->value().toString() : std::string());
}

// Enumerations sort by their position in the parameter's list rather than by their underlying
// value, so the table follows the order in which enumColumn fills its menus. The values compared
// must hold the type C, which cellOf makes sure of.
template <class C> Tables::Comparator cellLess() {
  return [](const KVUi::Value& a, const KVUi::Value& b) {
    const auto x = a.as<C>().value, y = b.as<C>().value;
    if constexpr (GC::Enumerated<C>) {
      using L = typename C::param_type::list_type;
      return L::index(x) < L::index(y);
    } else if constexpr (std::is_floating_point_v<decltype(x)>) {
      return Tables::floatBefore(x, y);
    } else {
      return x < y;
    }
  };
}

// Wraps the stored value in the cell type C, the same type that CellModel::value returns and
// cellLess reads back. A bare number here would not suit either of them.
template <class C> KVUi::Value cellOf(typename C::storage_type x) { return KVUi::Value(C(typename C::param_type(x))); }

// One number column: its cell from the row, its model, the widget over it.
template <class C, class W>
Column numberColumn(SlotEditor& editor, const char* title, typename CellModel<C>::Get get,
                    typename CellModel<C>::Set set, std::function<KVLib::Ref<W>(std::shared_ptr<CellModel<C>>)> make) {
  // The getter has two uses: the cell lambda applies it to its own row's group, while the model
  // applies it to the lead. The widget made from the model edits the lead's value, not the one of
  // an arbitrary row.
  auto model = std::make_shared<CellModel<C>>(editor, get, set);
  return Model::column(KVUi::Value(std::string(title)), [get](const Row& g) { return cellOf<C>(get(*g)); },
                       make(model), State::GroupParams, cellLess<C>(), showText);
}

template <class C>
Column sliderColumn(SlotEditor& editor, const char* title, typename CellModel<C>::Get get,
                    typename CellModel<C>::Set set, std::uint32_t flags) {
  return numberColumn<C, KVUi::TextSlider>(editor, title, get, set, [flags](std::shared_ptr<CellModel<C>> m) {
    return KVLib::makeRef<KVUi::TextSlider>(std::move(m), 0, KVUi::StyleFlags{flags});
  });
}

template <class C>
Column enumColumn(SlotEditor& editor, const char* title, typename CellModel<C>::Get get,
                  typename CellModel<C>::Set set) {
  return numberColumn<C, KVUi::Menu>(editor, title, get, set, [](std::shared_ptr<CellModel<C>> m) {
    using P = typename C::param_type;
    KVUi::Menu::Items items;
    // An item's number is its position in the list, the same integer view CellModel uses for
    // enumerations. The third entry has number 2, so picking it stores P::list_type::values[2].
    for (std::size_t i = 0; i < P::count; ++i)
      items.push_back(KVLib::makeRef<KVUi::Menu::Item>(cellOf<C>(P::list_type::values[i]), int(i)));
    return KVLib::makeRef<KVUi::Menu>(std::move(m), items, std::uint64_t(0), std::uint32_t(0x200));
  });
}

Column switchColumn(SlotEditor& editor, const char* title, SwitchModel::Get get, SwitchModel::Write write,
                    bool checkbox) {
  auto model = std::make_shared<SwitchModel>(editor, get, write);
  auto cell = [get](const Row& g) { return KVUi::Value(get(*g)); };
  // The button keeps a value of its own: it takes the lead's before it toggles.
  auto sync = [model](KVUi::Table&, KVUi::Component&) { model->fireValueChanged(); };
  // Both kinds of widget share the model, the cell and the sync step. prepareEditor casts the
  // widgets of all three switch columns to KVUi::Button, so a replacement must derive from it.
  if (checkbox)
    return Model::column(KVUi::Value(std::string(title)), cell,
                         KVLib::makeRef<KVUi::Checkbox>(model, std::string(), 0, KVUi::StyleFlags{0x1000}),
                         State::GroupParams, Tables::less<bool>(), sync);
  return Model::column(KVUi::Value(std::string(title)), cell,
                       KVLib::makeRef<KVUi::Button>(model, KVLib::Ref<KVUi::Component>(), 0x400), State::GroupParams,
                       Tables::less<bool>(), sync);
}

// A sound shape as the "Sound" cells and the drop-down hold it; an empty one is the default.
struct SoundCell {
  KVLib::Ref<SoundParams> shape;
  // An empty cell takes the name of the default shape, so the table and the drop-down have a text
  // to show for a group without a shape of its own.
  const std::string& name() const { return (shape ? shape.get() : SoundParams::none())->name; }
  // Cells are equal only when they hold the same shape object. Two shapes that share a name stay
  // distinct here, although they rank equal when the column is sorted.
  friend bool operator==(const SoundCell& a, const SoundCell& b) { return a.shape.get() == b.shape.get(); }
  friend std::ostream& operator<<(std::ostream& out, const SoundCell& c) { return out << c.name(); }
};

// On writes True over BySolo, so the mute survives the end of a solo, which only clears BySolo.
// Off writes False whatever was there, so a group muted by another group's solo sounds again while
// that solo stays on.
void writeMute(SlotEditor& editor, bool on) {
  recordSwitches(editor, [&] { writeSelected(editor, [&](Group& g) { g.mute = on ? Muted::True : Muted::False; }); });
}
void writeSolo(SlotEditor& editor, bool on) {
  Program::Groups* list = groupList(editor);
  if (!list) return;
  // The selection is turned into group pointers first, since setSolo needs the chosen groups apart
  // from the full list whose mutes it adjusts.
  std::vector<Group*> chosen;
  for (std::size_t i : editor.groups().indices())
    if (i < list->size()) chosen.push_back((*list)[i].get());
  recordSwitches(editor, [&] {
    // setSolo takes no lock itself, so the store belongs around it. The snapshots that
    // recordSwitches takes lie outside this store.
    editor.store([&] { Model::setSolo(*list, chosen, on); });
  });
}

std::vector<Column> groupColumns(SlotEditor& editor) {
  std::vector<Column> cols;
  // The cell counts as on for True and for BySolo alike, so groups silenced by another group's
  // solo show as muted too.
  cols.push_back(switchColumn(editor, "", [](const Group& g) { return g.mute != Muted::False; }, &writeMute, false));
  cols.push_back(switchColumn(editor, "", [](const Group& g) { return g.solo; }, &writeSolo, false));
  // Indexing by enumerator works only because the two pushes above follow the order of Column. The
  // model compares cell.x with the same enumerators, so a new column needs its enumerator at the
  // matching place.
  cols[Model::Mute].widget->setStyleId("mute");
  cols[Model::Solo].widget->setStyleId("solo");
  {
    // Name and colour report under states of their own, GroupName and GroupColor, instead of
    // GroupParams. onEditorEvent looks for these two to refresh the selected rows.
    auto m = std::make_shared<PlainModel<std::string>>(editor, &Group::name, &GC::readName, std::string());
    cols.push_back(Model::column(KVUi::Value(std::string("Name")), [](const Row& g) { return KVUi::Value(g->name); },
                                 KVLib::makeRef<KVUi::TextField>(m, 0, 0), State::GroupName,
                                 Tables::less<std::string>(), showText));
  }
  cols.push_back(sliderColumn<GC::Vol>(
      editor, "Vol", [](const Group& g) { return g.volume; }, [](Group& g, float x) { g.volume = x; }, 0x4000));
  cols.push_back(sliderColumn<GC::Pan>(
      editor, "Pan", [](const Group& g) { return g.pan; }, [](Group& g, float x) { g.pan = x; }, 0x4000));
  cols.push_back(sliderColumn<GC::Shift>(
      editor, "Shift", [](const Group& g) { return g.coarse; }, [](Group& g, std::int8_t x) { g.coarse = x; },
      0x1000000));
  cols.push_back(sliderColumn<GC::Tune>(
      editor, "Tune", [](const Group& g) { return g.fine; }, [](Group& g, std::int8_t x) { g.fine = x; }, 0x1000000));
  {
    // The sound column has no CellModel. One model lists the program's shapes, the other maps the
    // editor's current group to a position in that list, and a pick changes that one group rather
    // than the whole selection.
    auto list = std::make_shared<Model::SoundParamModel>(editor);
    auto selection = std::make_shared<Model::SoundParamSelection>(editor);
    auto drop = KVLib::makeRef<KVUi::Dropdown>(list, selection, nullptr, 0, KVUi::StyleFlags{0x10000});
    cols.push_back(Model::column(
        KVUi::Value(std::string("Sound")), [](const Row& g) { return KVUi::Value(SoundCell{g->sound}); }, drop,
        State::GroupParams, [](const KVUi::Value& a, const KVUi::Value& b) {
          // The order goes by name, so the default shape sorts among the others by its own name
          // instead of standing first.
          return a.as<SoundCell>().name() < b.as<SoundCell>().name();
        }));
  }
  {
    auto m = std::make_shared<PlainModel<KVUi::Color>>(editor, &Group::color, &GC::readColor,
                                                       KVUi::Color(255, 255, 255, 255));
    auto swatch = KVLib::makeRef<KVUi::ColorSwatch>(m, make_palette_model(editor), KVUi::StyleFlags{});
    cols.push_back(Model::column(KVUi::Value(std::string()), [](const Row& g) { return KVUi::Value(g->color); },
                                 swatch, State::GroupColor, [](const KVUi::Value& a, const KVUi::Value& b) {
                                   // Colours sort as one 32-bit number with alpha on top, then
                                   // red, green and blue: opaque blue 0xFF0000FF comes before
                                   // opaque red 0xFFFF0000. The casts come before the shifts
                                   // because an alpha of 128 or more, shifted by 24, does not fit
                                   // a signed 32-bit int.
                                   auto packed = [](const KVUi::Color& c) {
                                     return (std::uint32_t(c.a) << 24) | (std::uint32_t(c.r) << 16) |
                                            (std::uint32_t(c.g) << 8) | std::uint32_t(c.b);
                                   };
                                   return packed(a.as<KVUi::Color>()) < packed(b.as<KVUi::Color>());
                                 }));
  }
  cols.push_back(sliderColumn<GC::KeyCents>(
      editor, "Ks.Ct", [](const Group& g) { return g.scale; }, [](Group& g, std::int32_t x) { g.scale = x; }, 0x4000));
  cols.push_back(enumColumn<GC::Mode>(
      editor, "Mode", [](const Group& g) { return g.playMode; }, [](Group& g, OMEngine::Layer::PlayMode x) { g.playMode = x; }));
  cols.push_back(enumColumn<GC::Poly>(
      editor, "Poly", [](const Group& g) { return g.polyMode; }, [](Group& g, OMEngine::Layer::PolyMode x) { g.polyMode = x; }));
  cols.push_back(numberColumn<GC::Engine, KVUi::Menu>(
      editor, "Engine", [](const Group& g) { return g.transposer; },
      [](Group& g, GroupParams::Transposer x) { g.transposer = x; },
      [&editor](std::shared_ptr<CellModel<GC::Engine>> m) {
        // The factory runs inside numberColumn, before this function returns, so capturing the
        // editor by reference is fine. The menu gets the editor as well as the model.
        return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<TransposerMenu>(std::move(m), editor, 0, 0x200));
      }));
  cols.push_back(enumColumn<GC::Prio>(
      editor, "Prio", [](const Group& g) { return g.notePrio; }, [](Group& g, OMEngine::Layer::NotePrio x) { g.notePrio = x; }));
  cols.push_back(enumColumn<GC::Chord>(
      editor, "Chrd", [](const Group& g) { return g.chord; }, [](Group& g, KVPlug::FX::Chordizer::Type x) { g.chord = x; }));
  cols.push_back(sliderColumn<GC::Choke>(
      editor, "Chk", [](const Group& g) { return g.chokeGroup; }, [](Group& g, std::uint8_t x) { g.chokeGroup = x; },
      0x4000));
  cols.push_back(sliderColumn<GC::ChokeFade>(
      editor, "Cfd", [](const Group& g) { return g.chokeFadeout; },
      [](Group& g, std::int32_t x) { g.chokeFadeout = x; }, 0x4000));
  // This switch belongs to the selected groups alone and changes no others, so it is written
  // directly, without the program-wide snapshots that mute and solo need.
  cols.push_back(switchColumn(
      editor, "Sc", [](const Group& g) { return g.chokeSelf; },
      [](SlotEditor& e, bool on) { writeSelected(e, [&](Group& g) { g.chokeSelf = on; }); }, true));
  cols.push_back(numberColumn<GC::Out, KVUi::Menu>(
      editor, "Out", [](const Group& g) { return g.output; }, [](Group& g, std::int32_t x) { g.output = x; },
      [&editor](std::shared_ptr<CellModel<GC::Out>> m) {
        return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<OutputMenu>(std::move(m), editor, true, 6, 0x200));
      }));
  cols.push_back(numberColumn<GC::Quality, KVUi::Menu>(
      editor, "Q", [](const Group& g) { return g.quality; }, [](Group& g, OMEngine::Quality x) { g.quality = x; },
      [&editor](std::shared_ptr<CellModel<GC::Quality>> m) {
        return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<QualityMenu>(std::move(m), editor, 0x200));
      }));
  return cols;
}

} // namespace

// --- the group model ---

Model::GroupListModel(SlotEditor& editor)
    : Base(editor, &groupsOf, groupLog(), groupColumns(editor), State::GroupParams, State::GroupList),
      m_mute(KVLib::makeRef<KVUi::Button>(std::shared_ptr<KVUi::ValueModel>(), KVLib::Ref<KVUi::Component>(), 0x400)),
      m_solo(KVLib::makeRef<KVUi::Button>(std::shared_ptr<KVUi::ValueModel>(), KVLib::Ref<KVUi::Component>(), 0x400)),
      m_swatch(KVLib::makeRef<KVUi::ColorSwatch>(std::make_shared<KVUi::SimpleModel<KVUi::Color>>(KVUi::Color()),
                                                 nullptr, KVUi::StyleFlags{})) {
  // The renderers get the same style ids as the editing buttons set up in groupColumns, so a
  // switch is styled alike whether or not it is being edited.
  m_mute->setStyleId("mute");
  m_solo->setStyleId("solo");
}

Model::~GroupListModel() = default;

void Model::setSolo(Program::Groups& groups, Group& g, bool on) { setSolo(groups, std::vector<Group*>{&g}, on); }

// One pass over the program: what setting the groups one after the other ends in.
void Model::setSolo(Program::Groups& groups, const std::vector<Group*>& chosen, bool on) {
  // Takes no lock and records no undo step; the caller provides both. With A, B and C unmuted,
  // soloing A sets B and C to BySolo. Soloing B as well sets B back to False. Ending A's solo
  // mutes A by solo, because B still has one, and ending B's solo returns all three to False.
  bool changed = false;
  for (Group* g : chosen) {
    if (g->solo == on) continue;
    g->solo = on;
    // A solo also lifts a mute set by hand, so that the group is heard. Ending the solo does not
    // bring that mute back.
    if (on) g->mute = Muted::False;
    changed = true;
  }
  // Without this exit, a call that changes nothing would still run the pass below, and a group
  // unmuted by hand during a solo would be set to BySolo again.
  if (!changed) return;
  // The flag is worked out over the whole program, since groups outside the chosen ones may still
  // be soloed. Mutes set to True by hand are left alone in the pass that follows.
  bool anySolo = false;
  for (const Row& x : groups) anySolo = anySolo || x->solo;
  for (const Row& x : groups) {
    if (x->solo) continue;
    if (anySolo && x->mute == Muted::False) x->mute = Muted::BySolo;
    else if (!anySolo && x->mute == Muted::BySolo) x->mute = Muted::False;
  }
}

bool Model::isCellEditable(KVUi::TableCell cell) {
  // Every column can be edited. An index of Count or more is treated as an error of the caller,
  // not as a cell that is merely read-only.
  if (cell.x >= Count) throw std::out_of_range("invalid vector subscript");
  return true;
}

bool Model::shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) {
  // The switch takes the press that opened it.
  if (cell.x == Mute || cell.x == Solo) return buttons.test(KVUi::ButtonState::Left);
  // The "Sc" column falls under the base rule here, so its editor may open without a mouse press.
  // prepareEditor allows for that.
  return Base::shouldEdit(table, cell, buttons);
}

void Model::prepareEditor(KVUi::Table& table, KVUi::TableCell cell, KVUi::Component& widget) {
  if (cell.x != Mute && cell.x != Solo && cell.x != Sc) return;
  // Opened by the press itself (the table holds the mouse): the same press toggles it.
  KVUi::Frame* f = table.frame();
  // Mute and Solo need no such test, because shouldEdit admits them on the left button only. An
  // "Sc" editor opened while the table does not hold the mouse must keep its value instead of
  // flipping at once.
  if (cell.x == Sc && !(f && f->hasMouseGrab(&table))) return;
  Tables::pressButton(table, static_cast<KVUi::Button&>(widget));
}

KVLib::Ref<KVUi::Component> Model::cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                                 bool editing) {
  if (!editing) {
    // Renderers with their own models: painting a row's value changes no group.
    if (cell.x == Mute || cell.x == Solo) {
      // One button serves all rows of its column, so it holds a cell's state only until the next
      // cell is asked for. A value that is not a bool shows as off.
      KVUi::Button& b = cell.x == Mute ? *m_mute : *m_solo;
      const bool* on = value.get<bool>();
      b.model()->setValue(KVUi::Value(on && *on));
      return cell.x == Mute ? KVLib::Ref<KVUi::Component>(m_mute) : KVLib::Ref<KVUi::Component>(m_solo);
    }
    if (cell.x == Colour) {
      if (value.get<KVUi::Color>()) m_swatch->model()->setValue(value);
      return m_swatch;
    }
  }
  return Base::cellComponent(table, value, cell, editing);
}

void Model::onEditorEvent(std::uint64_t tag, State state) {
  Base::onEditorEvent(tag, state);
  // A name or colour edit reaches every selected group, so each selected row is fired, not just
  // the lead's. Changes made while the undo queue is applying get the base class's handling alone.
  if ((state == State::GroupName || state == State::GroupColor) && !editor().undoQueue().isApplying())
    for (std::size_t i : selection().indices()) fireCell({KVUi::RowSorter::none, std::uint64_t(i)});
}

// --- the sound column ---

KVUi::Value Model::SoundParamModel::valueAt(std::uint64_t index) const {
  if (index == KVUi::NoRow) return KVUi::Value();
  // Position 0 is the default shape and position i is soundShapes[i - 1]. With three shapes size()
  // is 4, and index 3 yields soundShapes[2]; anything beyond that throws from at().
  if (index == 0) return KVUi::Value(SoundCell{KVLib::Ref<SoundParams>(SoundParams::none())});
  return KVUi::Value(SoundCell{m_editor.program().soundShapes.at(std::size_t(index - 1))});
}

std::uint64_t Model::SoundParamModel::size() const { return m_editor.program().soundShapes.size() + 1; }

// The reverse of valueAt: shape i of the program is reported as i + 1. A group whose shape is not
// in the program's list, the default included, reports 0, and without a lead group there is no row
// at all.
std::uint64_t Model::SoundParamSelection::lead() const {
  if (m_editor.groups().lead() == SlotEditor::Groups::none) return KVUi::NoRow;
  const SoundParams* shape = m_editor.group().sound.get();
  const auto& shapes = m_editor.program().soundShapes;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i].get() == shape) return i + 1;
  return 0;
}

void Model::SoundParamSelection::select(std::uint64_t index, Mode) {
  if (m_editor.groups().lead() == SlotEditor::Groups::none) return;
  // The shape is looked up before the store, so an invalid index throws while the group is still
  // unchanged.
  KVLib::Ref<SoundParams> shape(SoundParams::none());
  if (index != 0) {
    if (index == KVUi::NoRow) throw std::out_of_range("invalid vector subscript");
    shape = m_editor.program().soundShapes.at(std::size_t(index - 1));
  }
  // lead() reads the group live, so the old position has to be kept before the store. Listeners
  // are notified only if the position really moved; picking the current shape again stays silent.
  const std::uint64_t before = lead();
  m_editor.store([&] { m_editor.group().sound = std::move(shape); });
  if (lead() != before) checkNotify();
}

// --- regions dropped on a group, slices leaving as MIDI files ---

GroupList::GroupListTransferHandler::Offer GroupList::GroupListTransferHandler::offer(
    const KVUi::TransferSupport& support) {
  // An offer without regions means that nothing readable was carried. canImport turns that into a
  // refusal.
  Offer o;
  if (!support.transferable || !hasReadableFlavour(regionFlavour(), *support.transferable)) return o;
  o.regions = takeRegionList(regionFlavour(), *support.transferable);
  std::vector<const Region*> selected;
  if (const auto* list = m_editor.regions().list())
    for (std::size_t i : m_editor.regions().indices())
      if (i < list->size()) selected.push_back((*list)[i].get());
  // True only if the offered regions are exactly the selected ones, the same objects in the same
  // order. The sizes are compared first because this form of std::equal does not check the end of
  // the second range.
  o.selected = !o.regions.empty() && o.regions.size() == selected.size() &&
               std::equal(o.regions.begin(), o.regions.end(), selected.begin(),
                          [](const KVLib::Ref<Region>& a, const Region* b) { return a.get() == b; });
  o.row = insertIndex(support, true);
  return o;
}

KVUi::Transfer GroupList::GroupListTransferHandler::canImport(KVUi::TransferSupport& support) {
  const Offer o = offer(support);
  const auto* groups = m_editor.groups().list();
  // Regions need an existing group to land in, so a row at or past the end of the list is refused,
  // unlike with groups, which may be appended there.
  if (o.regions.empty() || !groups || o.row >= groups->size()) return KVUi::Transfer::None;
  const bool drop = support.kind == 0;
  // Dropping the selected regions on the lead group, where they already are, does nothing, even
  // with Control held.
  if (drop && o.selected && o.row == m_editor.groups().lead()) return KVUi::Transfer::None;
  // Only the editor's own selection can be moved. Regions from elsewhere are copied, whatever the
  // modifier keys say.
  if (!o.selected) return KVUi::Transfer::Copy;
  const KVUi::Frame* frame = support.component ? support.component->frame() : nullptr;
  if (drop && frame && frame->modifiers().isControl()) return KVUi::Transfer::Copy;
  // A paste leaves the originals where they are.
  return drop ? KVUi::Transfer::Move : KVUi::Transfer::Copy;
}

KVUi::Transfer GroupList::GroupListTransferHandler::import(KVUi::TransferSupport& support) {
  // The decision is asked for again so that a drop follows the same rules as the feedback during
  // the drag. It also guarantees a valid row and a non-empty offer for the lines below.
  const KVUi::Transfer action = canImport(support);
  if (action == KVUi::Transfer::None) return action;
  const Offer o = offer(support);
  Group& target = *(*m_editor.groups().list())[o.row];
  // The new list is built on a copy and handed to an action, so the target group is changed by the
  // undoable step and not before it.
  Group::Regions regions = target.regions;
  // The target gets the results of importRegion even for a move. The originals are taken out of
  // their old group afterwards.
  for (const KVLib::Ref<Region>& r : o.regions) regions.push_back(importRegion(m_editor, r.get()));
  // One edit spans both steps of a move, the copy and the removal.
  Editor::Edit edit(m_editor, State::All);
  m_editor.execute(std::make_unique<SetParamAction<Group::Regions>>("Copy regions", m_editor, &target.regions,
                                                                    std::move(regions), State::RegionList));
  if (action == KVUi::Transfer::Move) {
    // The dragged regions leave the group they were selected in.
    Group& source = m_editor.group();
    Group::Regions kept;
    // Regions are matched by object, not by content, so an identical twin of a dragged region
    // stays. The order of the kept ones does not change.
    for (const KVLib::Ref<Region>& r : source.regions)
      if (std::none_of(o.regions.begin(), o.regions.end(), [&](const KVLib::Ref<Region>& m) { return m.get() == r.get(); }))
        kept.push_back(r);
    m_editor.execute(std::make_unique<SetParamAction<Group::Regions>>("Delete regions", m_editor,
                                                                      &source.regions, std::move(kept), State::RegionList));
  }
  return action;
}

std::unique_ptr<KVUi::Transferable> GroupList::GroupListTransferHandler::create(KVUi::Component&) {
  if (m_editor.groups().lead() == SlotEditor::Groups::none) return nullptr;
  KVLib::Ref<Group> group(&m_editor.group());
  std::vector<const Wave*> taken;
  std::vector<SliceMidiFile> files;
  for (const KVLib::Ref<Region>& r : group->regions) {
    Wave* w = r->wave();
    // A wave gives one file however many regions play it: four regions over two sliced waves make
    // two files. Regions without a wave and waves without slices are passed over.
    if (!w || !w->info().hasSlices() || std::find(taken.begin(), taken.end(), w) != taken.end()) continue;
    taken.push_back(w);
    files.push_back(writeSliceMidiFile(m_editor, KVLib::Ref<Wave>(w), group, m_editor.slot().channel));
  }
  // Without any slices there is nothing to drag, and null is returned instead of an empty
  // selection.
  if (files.empty()) return nullptr;
  return std::make_unique<SliceMidiSelection>(std::move(files));
}

// --- groups moved, copied, cut and pasted ---

std::vector<KVLib::Ref<Group>> GroupList::GroupTransferHandler::offered(const KVUi::TransferSupport& support) const {
  if (!support.transferable || !hasReadableFlavour(groupFlavour(), *support.transferable)) return {};
  return takeList<Group>(groupFlavour(), *support.transferable);
}

bool GroupList::GroupTransferHandler::ours(const std::vector<KVLib::Ref<Group>>& groups) const {
  // Groups are recognised by object, so a copy of one of the program's groups does not count, and
  // one foreign group makes the answer false. An empty offer would count as ours, which is why
  // canImport rejects it first.
  const auto* list = m_editor.groups().list();
  if (!list) return false;
  return std::all_of(groups.begin(), groups.end(), [list](const KVLib::Ref<Group>& g) {
    return std::any_of(list->begin(), list->end(), [&](const Row& r) { return r.get() == g.get(); });
  });
}

std::unique_ptr<KVUi::Transferable> GroupList::GroupTransferHandler::create(KVUi::Component&) {
  const auto* list = m_editor.groups().list();
  if (!list) return nullptr;
  std::vector<std::size_t> rows;
  for (std::size_t i : m_editor.groups().indices())
    if (i < list->size()) rows.push_back(i);
  if (rows.empty()) return nullptr;
  // With a sorter, the groups leave in the order shown, not in list order. If rows 1 and 4 stand
  // at view positions 6 and 2, the result is 4, then 1. Without one they stay in ascending order.
  if (m_sorter)
    std::stable_sort(rows.begin(), rows.end(), [this](std::size_t a, std::size_t b) {
      return m_sorter->toView(a) < m_sorter->toView(b);
    });
  std::vector<KVLib::Ref<Group>> out;
  // The selection carries references to the groups themselves, not copies. That is what lets
  // ours() recognise them and a move reorder them.
  for (std::size_t i : rows) out.push_back((*list)[i]);
  return std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::Ref<Group>>>>(groupFlavour(), std::move(out));
}

void GroupList::GroupTransferHandler::exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  TableTransferHandler::exportDone(support, action);
  // A drag's move is finished by the drop; a cut removes here.
  if (support.kind != 1 || action != KVUi::Transfer::Move || !m_editor.canEdit()) return;
  const std::vector<KVLib::Ref<Group>> gone = offered(support);
  Program::Groups* list = groupList(m_editor);
  if (gone.empty() || !list) return;
  {
    // The inner scope ends the edit before the selection is set below, because recording the step
    // moves the selection itself.
    Editor::Edit edit(m_editor, State::GroupList);
    // The cut groups are found by object rather than by row, so it does not matter where in the
    // list they now stand.
    Erase::keepOnly(m_editor, *list, [&](const Row& r) {
      return std::none_of(gone.begin(), gone.end(), [&](const KVLib::Ref<Group>& g) { return g.get() == r.get(); });
    });
  }
  WaveSelection::keepOneIndex(m_editor.groups(), m_editor.groups().lead(), list->size());
  m_editor.groups().notify(true);
}

KVUi::Transfer GroupList::GroupTransferHandler::canImport(KVUi::TransferSupport& support) {
  const std::vector<KVLib::Ref<Group>> groups = offered(support);
  const auto* list = m_editor.groups().list();
  if (groups.empty() || !list) return KVUi::Transfer::None;
  const std::size_t at = insertIndex(support, true);
  if (at == noIndex) return KVUi::Transfer::None;
  const bool drop = support.kind == 0;
  // The program's own groups dropped back on the list are reordered, as long as the source permits
  // a move. Dropping them on the row of the first dragged group is refused as a move to the same
  // place.
  if (drop && ours(groups) && KVUi::allows(support.sourceActions, KVUi::Transfer::Move)) {
    if (at < list->size() && (*list)[at].get() == groups.front().get()) return KVUi::Transfer::None;
    return KVUi::Transfer::Move;
  }
  const KVUi::Frame* frame = support.component ? support.component->frame() : nullptr;
  // For other drops Alt asks for a move instead of a copy. A paste does not get here as a drop, so
  // it copies.
  if (drop && frame && frame->modifiers().isAlt()) return KVUi::Transfer::Move;
  return KVUi::Transfer::Copy;
}

KVUi::Transfer GroupList::GroupTransferHandler::import(KVUi::TransferSupport& support) {
  const KVUi::Transfer action = canImport(support);
  if (action == KVUi::Transfer::None) return action;
  const std::vector<KVLib::Ref<Group>> groups = offered(support);
  Program::Groups* list = groupList(m_editor);
  // Separates a reorder from an Alt move of foreign groups. Both are moves, but only the reorder
  // may insert the very same group objects; the others have to go through importGroup.
  const bool reorder = support.kind == 0 && ours(groups) && action == KVUi::Transfer::Move;
  std::size_t at = std::min(insertIndex(support, true), list->size());
  {
    Editor::Edit edit(m_editor, State::GroupList);
    std::vector<KVLib::Ref<Group>> inserted;
    for (const KVLib::Ref<Group>& g : groups) inserted.push_back(reorder ? g : importGroup(m_editor, g.get()));
    // The block goes in before the old rows come out, so during a reorder the list holds each
    // moved group twice until finishMove is done. Moving A to index 3 in A B C D first gives A B C
    // A D, then B C A D, and the search below finds the block at 2.
    m_editor.store([&] { list->insert(list->begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end()); });
    if (action == KVUi::Transfer::Move) finishMove(m_editor, *list, groups, at);
    // Where the block begins now (a move may have taken rows out above it).
    for (std::size_t i = 0; i < list->size(); ++i)
      if ((*list)[i].get() == inserted.front().get()) {
        at = i;
        break;
      }
  }
  WaveSelection::keepOneIndex(m_editor.groups(), at, list->size());
  m_editor.groups().notify(true);
  return action;
}

// --- the delete command ---

void deleteSelectedGroups(SlotEditor& editor) {
  SlotEditor::Groups& selection = editor.groups();
  Program::Groups* list = groupList(editor);
  if (!editor.canEdit() || selection.empty() || !list) return;
  // The lead and the indices are copied up front, since recording the edit changes the selection
  // they come from.
  const std::size_t previousLead = selection.lead();
  const std::vector<std::size_t> indices(selection.indices().begin(), selection.indices().end());
  {
    Editor::Edit edit(editor, State::GroupList);
    editor.store([&] {
      // Erasing from the back keeps the remaining indices valid. For 1 and 3 of five groups, 3
      // goes first, then 1; the other way round, the second erase would hit the group that was at
      // 4.
      for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        if (*it < list->size()) list->erase(list->begin() + std::ptrdiff_t(*it));
    });
  }
  // After the step is recorded: its record moves the selection to the first changed row, while
  // the group now at the lead's place (else the last) is the one to keep.
  WaveSelection::keepOneIndex(selection, previousLead, list->size());
  selection.notify(true);
}

// --- the panel ---

GroupList::Built GroupList::build(SlotEditor& editor) {
  // Everything is made before the panel exists, because the ListPane base needs the finished model
  // and table in its constructor.
  auto model = std::make_shared<GroupModel>(editor);
  auto columns = std::make_shared<KVUi::TableColumnModelAdaptor>(*model);
  Tables::narrowColumns(*columns, {GroupModel::Mute, GroupModel::Solo});
  columns->column(GroupModel::Name).weight = 2;
  columns->column(GroupModel::Sound).weight = 1;
  auto table = Tables::makeSlotTable(model, columns, editor.groups(), componentId);
  // Widths, sort keys and selection go with the editor's state under 'GLST'.
  table->setSavesViewState(true);
  // The table's present handler has to be fetched before it is replaced. It goes to the end of the
  // chain, behind the group and region handlers.
  KVLib::Ref<KVUi::TransferHandler> previous(table->transferHandler());
  std::vector<KVLib::Ref<KVUi::TransferHandler>> chain{KVLib::makeRef<GroupTransferHandler>(editor, model),
                                                       KVLib::makeRef<GroupListTransferHandler>(editor)};
  if (previous) chain.push_back(previous);
  table->setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::move(chain)));
  table->addKeyedListener(KVUi::KeyCode{0, 22, KVUi::ButtonState()},
                          [&editor](KVUi::Component*) { deleteSelectedGroups(editor); }, 0);
  // A solo change moves other groups into or out of the solo muting: their mute cells show it.
  KVUi::Table* t = table.get();
  auto& solo = *model->columnList()[GroupModel::Solo].widget;
  KVUi::Event::Registration soloEnd = Tables::gesturesOf(static_cast<KVUi::Button*>(&solo))([t](std::uint64_t tag) {
    // The repaint waits for the end of the gesture, when the solo and the mutes that follow from
    // it have been written.
    if (tag == EditorTags::editEnd) t->repaint();
  });
  return {{std::move(model), std::move(table)}, std::move(soloEnd)};
}

// build() returns parts for the base class along with a registration for a member. Delegating to a
// second constructor lets a single call feed both.
GroupList::GroupList(SlotEditor& editor) : GroupList(build(editor)) {}

GroupList::GroupList(Built built) : ListPane(std::move(built.parts)), m_soloEnd(std::move(built.soloEnd)) {}

// Ends the solo listener while the base class still holds the table that the listener points to.
GroupList::~GroupList() { m_soloEnd = {}; }

KVLib::Logger& GroupList::logger() { return groupLog(); }

} // namespace OM::Ui
