/*
 * Supplies the list and selection models with which drop-downs show and change the lead cell's
 * wave and its range, loop and release segments. The list models read the bank or the wave on
 * every call and store nothing, so they follow the editor by themselves. The selection models
 * compute their row from the lead cell's mapping and write a choice back as one edit. They notify
 * when the cell selection or a cell mapping changes.
 */
#include <om/ui/panels/matrix/matrixpickers.h>

#include <om/ui/core/selection.h>
#include <om/ui/core/selectionmodel.h>
#include <om/ui/core/states.h>

#include <om/model/bank.h>

#include <kvplug/wave/types.h>

#include <algorithm>
#include <functional>
#include <string>

namespace OM::Ui {

namespace {

// The lead cell's mapping for writing; null while no cell is selected.
Mapping* leadCell(SlotEditor& editor) {
  // The selection hands out its mapping as const, so the cast opens it for writing. Callers must
  // do so inside an edit and through store(), as LeadCellSelection::select() does.
  auto& cells = editor.cells();
  if (cells.empty() || !cells.matrix()) return nullptr;
  return const_cast<Mapping*>(&cells.leadCellMapping());
}

const Mapping& shownCell(SlotEditor& editor) { return leadMapping(editor.cells()); }

class WaveNames : public KVUi::ListModel {
public:
  explicit WaveNames(SlotEditor& editor) : m_editor(editor) {}
  std::uint64_t size() const override { return m_editor.bank().waves.size(); }
  KVUi::Value valueAt(std::uint64_t i) const override {
    // A row beyond the end, as after the list has shrunk, shows an empty name instead of reading
    // out of bounds.
    const auto& list = m_editor.bank().waves;
    return KVUi::Value(i < list.size() ? list[std::size_t(i)]->name() : std::string());
  }
  KVUi::Value noneValue() const override { return KVUi::Value(std::string()); }
  bool isEditable(std::uint64_t) const override { return false; }

protected:
  void store(const KVUi::Value&, std::uint64_t) override {}

private:
  SlotEditor& m_editor;
};

// A segment shows as its name.
struct SegmentValue {
  // A copy, so the value stays valid when the wave's own segments change. Equality looks at the
  // name alone: two segments with the same name but different bounds count as the same value.
  KVPlug::Wave::Segment segment;
  friend bool operator==(const SegmentValue& a, const SegmentValue& b) { return a.segment.name == b.segment.name; }
  friend std::ostream& operator<<(std::ostream& out, const SegmentValue& v) { return out << v.segment.name; }
};

const KVPlug::Wave::Segment& noSegment() {
  static const KVPlug::Wave::Segment none("<none>", 0, 0, KVPlug::Wave::Segment::Mode::None);
  return none;
}

// The lead cell's wave's segments after "<none>", read whenever the drop-down shows them.
class SegmentNames : public KVUi::ListModel {
public:
  explicit SegmentNames(SlotEditor& editor) : m_editor(editor) {}
  std::uint64_t size() const override { return loops().size() + 1; }
  KVUi::Value valueAt(std::uint64_t i) const override {
    const auto& l = loops();
    return KVUi::Value(SegmentValue{i == 0 || i > l.size() ? noSegment() : l[std::size_t(i - 1)]});
  }
  KVUi::Value noneValue() const override { return KVUi::Value(SegmentValue{noSegment()}); }
  bool isEditable(std::uint64_t) const override { return false; }

protected:
  void store(const KVUi::Value&, std::uint64_t) override {}

private:
  const std::vector<KVPlug::Wave::Segment>& loops() const {
    // Static because the method returns a reference, which has to outlive the call when there is
    // no wave.
    static const std::vector<KVPlug::Wave::Segment> empty;
    const Wave* w = shownCell(m_editor).wave();
    return w && Wave::isNotNone(w) ? w->info().loops : empty;
  }
  SlotEditor& m_editor;
};

// One row chosen from a function of the lead cell; a choice writes the lead cell in one step.
class LeadCellSelection : public KVUi::AbstractListSelectionModel {
public:
  using Row = std::function<std::uint64_t(const Mapping&)>;
  using Choose = std::function<void(Mapping&, std::uint64_t)>;

  // The row function must cope with whatever mapping is shown when no cell is selected, since it
  // already runs here.
  LeadCellSelection(SlotEditor& editor, Row row, Choose choose)
      : m_editor(editor), m_row(std::move(row)), m_choose(std::move(choose)) {
    // The present state is noted before the listeners are attached, so the first signal is
    // compared with real values and not taken for a change.
    m_seenLead = lead();
    m_seenRange = range();
    m_cells = editor.cells().listeners().bind([this] { checkNotify(); });
    m_events = editor.events().addListener(EditorTags::editChange, [this](const Editor::Event& e) {
      if (e.state == State::CellMapping) checkNotify();
    });
  }
  ~LeadCellSelection() override {
    // The callbacks capture this, so both sources are cut off before the members go.
    m_cells.reset();
    m_events = {};
  }

  std::uint64_t lead() const override { return m_row(shownCell(m_editor)); }
  std::uint64_t first() const override { return lead(); }
  std::uint64_t last() const override { return lead(); }
  // Half open: row 2 gives {2, 3}. No row gives {NoRow, 0}, whose end lies below its start.
  std::pair<std::uint64_t, std::uint64_t> range() const override {
    const std::uint64_t l = lead();
    return l == KVUi::NoRow ? std::pair<std::uint64_t, std::uint64_t>{KVUi::NoRow, 0} : std::pair{l, l + 1};
  }
  bool isSelected(std::uint64_t i) const override { return i != KVUi::NoRow && i == lead(); }
  // The mode is ignored, as there is never more than one row. NoRow or a missing lead cell writes
  // nothing, but the check for changes runs in every case.
  void select(std::uint64_t i, Mode) override {
    if (i != KVUi::NoRow) {
      if (Mapping* m = leadCell(m_editor)) {
        Editor::Edit edit(m_editor, State::CellMapping);
        m_editor.store([&] { m_choose(*m, i); });
      }
    }
    checkNotify();
  }

private:
  SlotEditor& m_editor;
  Row m_row;
  Choose m_choose;
  KVLib::NotificationBinder::Handle m_cells;
  KVUi::Event::Registration m_events;
};

} // namespace

// The models keep a pointer or reference to the editor, which must therefore outlive the returned
// pickers.
CellPickers makeCellPickers(SlotEditor& editor) {
  CellPickers p;
  SlotEditor* ed = &editor;
  p.waves = std::make_shared<WaveNames>(editor);
  p.wave = std::make_shared<LeadCellSelection>(
      editor,
      [ed](const Mapping& m) -> std::uint64_t {
        const Wave* w = m.wave();
        if (!w || !Wave::isNotNone(w)) return KVUi::NoRow;
        // A wave the bank does not list gives the list's length: no row.
        const auto& list = ed->bank().waves;
        const auto it = std::find_if(list.begin(), list.end(), [w](const KVLib::Ref<Wave>& x) { return x.get() == w; });
        return std::uint64_t(it - list.begin());
      },
      [ed](Mapping& m, std::uint64_t i) {
        const auto& list = ed->bank().waves;
        // A row past the end of the list assigns the none wave instead of failing.
        m.setWave(i < list.size() ? list[std::size_t(i)] : KVLib::Ref<Wave>(Wave::none()));
      });
  using Get = std::size_t (Mapping::*)() const noexcept;
  using Set = void (*)(Mapping&, std::size_t);
  // Pairs each getter with its setter, so that one loop can build the three segment pickers. The
  // order here fixes their index in the result.
  const std::array<std::pair<Get, Set>, 3> fields{{
      {&Mapping::range, [](Mapping& m, std::size_t i) { m.setRange(i); }},
      {&Mapping::loop, [](Mapping& m, std::size_t i) { m.setLoop(i); }},
      {&Mapping::release, [](Mapping& m, std::size_t i) { m.setRelease(i); }},
  }};
  // The shift by one relies on wrap-around. The none index is the largest size_t, so in 64 bits
  // adding 1 gives row 0, and choosing row 0 gives 0 - 1, the none index again. Segment 2 is row 3
  // in both directions.
  for (std::size_t k = 0; k < 3; ++k) {
    const auto [get, set] = fields[k];
    p.segments[k] = std::make_shared<SegmentNames>(editor);
    // Row 0 is "<none>", the none index; row i the segment i - 1.
    p.segment[k] = std::make_shared<LeadCellSelection>(
        editor, [get](const Mapping& m) { return std::uint64_t((m.*get)()) + 1; },
        [set](Mapping& m, std::uint64_t i) { set(m, std::size_t(i) - 1); });
  }
  return p;
}

} // namespace OM::Ui
