/*
 * Builds the table that shows one row per region and edits the selected regions through its cells.
 * Each column pairs a getter, which reads the region of its own row, with a widget whose model
 * reads the lead region and usually writes to all the selected ones under the product lock. Small
 * cell structs carry a value through the table and decide its text, equality and sort order. The
 * region model takes the finished columns and adds the rules for which cells can be edited, and
 * RegionList::build joins model, column widths, table and clipboard handling into the scroll pane.
 * The editor is held by reference throughout, so it must outlive the panel.
 */
#include <om/ui/panels/regions/regionlist.h>

#include <om/ui/core/preview.h>
#include <om/ui/core/product.h>
#include <om/ui/panels/regions/regiontransfer.h>
#include <om/ui/widgets/midieditor.h>

#include <kvlib/log/logger.h>
#include <kvlib/text/lexical.h>
#include <kvplug/midi/keytext.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/units.h>
#include <kvui/models/remapwrapper.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace OM::Ui {

namespace {

using Model = RegionList::RegionModel;
using Column = Model::Column;
using Row = KVLib::Ref<Region>;
using Segment = KVPlug::Wave::Segment;

// The function-local static is built on first use, so the model's base and RegionList::logger()
// get the same logger whichever asks first.
KVLib::Logger& regionLog() {
  static KVLib::Logger log("Region List");
  return log;
}

// A plain function, so that its address can be handed to the model's base as the way from an
// editor to its list of regions.
SlotEditor::Regions& regionsOf(SlotEditor& editor) { return editor.regions(); }

// ---- cell values: what a cell holds, its text and its order ----

struct KeyCell {
  std::int8_t key = 0;
  friend bool operator==(KeyCell, KeyCell) = default;
  friend std::ostream& operator<<(std::ostream& out, KeyCell c) { return KVPlug::MidiKeyTraits::write(out, c.key); }
};
struct NumberCell {
  int n = 0;
  friend bool operator==(NumberCell, NumberCell) = default;
  friend std::ostream& operator<<(std::ostream& out, NumberCell c) { return out << c.n; }
};
struct GainCell {
  // The linear factor, not decibels: only the text goes through db_type, while equality and
  // sorting use the raw number.
  float gain = 1;
  friend bool operator==(GainCell a, GainCell b) { return a.gain == b.gain; }
  friend std::ostream& operator<<(std::ostream& out, GainCell c) { return KVPlug::db_type::write(out, c.gain); }
};
struct PanCell {
  float pan = 0;
  friend bool operator==(PanCell a, PanCell b) { return a.pan == b.pan; }
  friend std::ostream& operator<<(std::ostream& out, PanCell c) { return KVPlug::level_type::write(out, c.pan); }
};
struct ModeCell {
  Mapping::Mode mode = Mapping::Mode::Auto;
  friend bool operator==(ModeCell, ModeCell) = default;
  friend std::ostream& operator<<(std::ostream& out, ModeCell c) {
    // The mask folds the mode into 0..3 before the lookup, so a stored 5 would show the name of
    // mode 1 instead of reaching at() as 5.
    return out << KVPlug::enum_names<Mapping::Mode>::names.at(std::size_t(c.mode) & 3);
  }
};
// The effective root; the override flag shows as "*" and takes no part in equality.
struct RootCell {
  std::uint8_t key = 255;
  bool overridden = false;
  friend bool operator==(RootCell a, RootCell b) { return a.key == b.key; }
  friend std::ostream& operator<<(std::ostream& out, RootCell c) {
    // Up to 127 the key fits the int8_t cast. Above that no key name is written, so 255 with the
    // override flag shows as a bare "*" and without it as an empty cell.
    if (c.key <= 127) KVPlug::MidiKeyTraits::write(out, std::int8_t(c.key));
    if (c.overridden) out << '*';
    return out;
  }
};
// A source item by identity, shown and sorted by its name.
struct ItemCell {
  // Identity decides equality: two items of the same name stay different cells, and an item that
  // was merely renamed still equals its earlier cell.
  const void* item = nullptr;
  std::string name;
  friend bool operator==(const ItemCell& a, const ItemCell& b) { return a.item == b.item; }
  friend std::ostream& operator<<(std::ostream& out, const ItemCell& c) { return out << c.name; }
};
struct SegmentCell {
  Segment segment;
  friend bool operator==(const SegmentCell& a, const SegmentCell& b) { return a.segment == b.segment; }
  friend std::ostream& operator<<(std::ostream& out, const SegmentCell& c) { return out << c.segment.name; }
};

// Orders cells by one plain member. T must be the type the column's getter puts into the Value, as
// both sides are read with as<T>().
template <class T, class M> Tables::Comparator byMember(M member) {
  return [member](const KVUi::Value& a, const KVUi::Value& b) { return a.as<T>().*member < b.as<T>().*member; };
}
// A plain < on floats gives no strict weak order once a NaN is among the values, so gain, like pan
// below, is compared through Tables::floatBefore.
Tables::Comparator byFloat(float GainCell::*) {
  return [](const KVUi::Value& a, const KVUi::Value& b) {
    return Tables::floatBefore(a.as<GainCell>().gain, b.as<GainCell>().gain);
  };
}
Tables::Comparator byPan() {
  return [](const KVUi::Value& a, const KVUi::Value& b) {
    return Tables::floatBefore(a.as<PanCell>().pan, b.as<PanCell>().pan);
  };
}
// The casts pick the comparison of the Range base, so the order depends only on what Range holds,
// whereas equality of two cells compares whole segments.
Tables::Comparator bySegment() {
  return [](const KVUi::Value& a, const KVUi::Value& b) {
    return static_cast<const KVPlug::Wave::Range&>(a.as<SegmentCell>().segment) <
           static_cast<const KVPlug::Wave::Range&>(b.as<SegmentCell>().segment);
  };
}
Tables::Comparator byName() {
  return [](const KVUi::Value& a, const KVUi::Value& b) { return a.as<ItemCell>().name < b.as<ItemCell>().name; };
}

// A region without a source item gives a null identity and an empty name, which byName() puts
// before all other names.
ItemCell itemOf(const Region& r) {
  KVPlug::SoundItem* item = r.sourceItem();
  return {item, item ? item->name() : std::string()};
}
const Segment& segmentOf(const Region& r, std::size_t index) { return r.info().loop(index); }

// ---- the lead region and the writes to the selected ones ----

Region& leadOf(SlotEditor& editor) {
  const auto* list = editor.regions().list();
  // With no list or nothing selected the none region stands in, so the models can read a value
  // without a null test. Code that writes through this reference has to test for it first, as
  // SoundItemList::choose() does.
  if (!list || editor.regions().empty()) return *Region::none();
  const std::size_t i = editor.regions().lead();
  if (i >= list->size()) throw std::out_of_range("invalid vector subscript");
  return *(*list)[i];
}

// In ascending index order, under the plug-in mutex: the voices read the regions.
template <class F> void writeSelected(SlotEditor& editor, F&& f) {
  const auto* list = editor.regions().list();
  // Without a list nothing is locked or written; with an empty selection the loop below has no
  // rounds.
  if (!list) return;
  // Held for the whole loop, so f runs with the mutex taken for each region. Work that can throw
  // on bad input, such as parsing a text, belongs before the call.
  ProductLock lock(editor.root());
  for (std::size_t i : editor.regions().indices()) {
    if (i >= list->size()) throw std::out_of_range("invalid vector subscript");
    f(*(*list)[i]);
  }
}

// The unit readers throw their own errors for words they do not know: every failure reads as a
// text that does not convert.
template <class T, class Read> T readText(const std::string& text, Read read) {
  std::istringstream in(text);
  T v{};
  try {
    // Catches a reader that reports failure through the stream state. The handlers below turn the
    // exceptions of the unit readers into the same error, so callers have one type to expect.
    if (!read(in, v)) throw KVLib::bad_lexical_cast(text);
  } catch (const std::invalid_argument&) {
    throw KVLib::bad_lexical_cast(text);
  } catch (const std::out_of_range&) {
    throw KVLib::bad_lexical_cast(text);
  }
  return v;
}
// The key is read as a signed byte and widened, so it may be negative. The callers bound it: the
// key columns to 0, the root column to -1.
std::int64_t readKey(const std::string& text) {
  return readText<std::int8_t>(text, [](std::istream& in, std::int8_t& k) -> std::istream& {
    return KVPlug::MidiKeyTraits::read(in, k);
  });
}
std::int64_t readInt(const std::string& text) { return KVLib::lexical_cast<std::int64_t>(text); }

// A column's number model: the integer view of the lead region's value, written to every
// selected region. Texts read through the column's reader (an empty text writes the default);
// a text that does not read throws KVLib::bad_lexical_cast and writes nothing.
class RegionNumber : public KVUi::NumberModel {
public:
  struct Spec {
    // low and high bound the integer view, not necessarily the stored unit: pan runs from -5000 to
    // 5000 here and from -1 to 1 in the region. fallback is also in integer units and is what a
    // blank text writes.
    std::int64_t low = 0, high = 127, fallback = 0;
    // number and write must be inverses up to rounding, or a value would drift when the widget
    // reads it and writes it back. show gives the cell value for display and for the change
    // notice.
    std::function<std::int64_t(const Region&)> number;
    std::function<void(Region&, std::int64_t)> write;
    std::function<KVUi::Value(const Region&)> show;
    std::function<std::int64_t(const std::string&)> read;
    // Writes a text exactly (a gain in dB, not through the integer view); empty: through read.
    std::function<std::function<void(Region&)>(const std::string&)> parse;
    KVUi::Stepping stepping{0, 1};
  };
  RegionNumber(SlotEditor& editor, Spec spec) : m_editor(editor), m_spec(std::move(spec)) {}

  KVUi::Value value() const override { return m_spec.show(leadOf(m_editor)); }
  // The default value is read off a default-constructed region, but the default number comes from
  // the spec's fallback. Changing a default means looking at both.
  KVUi::Value defaultValue() const override { return m_spec.show(defaultRegion()); }
  std::int64_t minimum() const override { return m_spec.low; }
  std::int64_t maximum() const override { return m_spec.high; }
  std::int64_t defaultNumber() const override { return m_spec.fallback; }
  std::int64_t number() const override { return m_spec.number(leadOf(m_editor)); }
  // A bare integer, which store() takes back through its first branch without going through text.
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(n); }
  KVUi::Stepping stepping() const override { return m_spec.stepping; }
  // Neither clamps nor notifies. setNumber() clamps before it comes here, but store() passes a
  // numeric value on as it is, so a spec's write function has to cope with numbers outside
  // low..high.
  void storeNumber(std::int64_t n) override {
    writeSelected(m_editor, [&](Region& r) { m_spec.write(r, n); });
  }
  // Writes even when the lead already holds the number: the other selected regions may not.
  void setNumber(std::int64_t n) override { change([&] { storeNumber(std::clamp(n, m_spec.low, m_spec.high)); }); }
  // Like setNumber(), this wraps the write in change() for the notice; store() alone writes
  // silently.
  void setValue(const KVUi::Value& v) override { change([&] { store(v); }); }
  void store(const KVUi::Value& v) override {
    // The order of the tests matters: numbers and switches are written directly, and only what is
    // neither is treated as typed text.
    if (const auto* n = v.get<std::int64_t>()) return storeNumber(*n);
    if (const auto* b = v.get<bool>()) return storeNumber(*b ? 1 : 0);
    const std::string text = v.toString();
    // Blank text means the default: clearing a "Hi K" cell writes 127, clearing "Lo K" writes 0.
    if (text.find_first_not_of(" \t") == std::string::npos) return storeNumber(m_spec.fallback);
    if (m_spec.parse) {
      // The text is parsed once, before the lock is taken and before the first write. If it does
      // not read, the exception leaves all selected regions as they were.
      auto write = m_spec.parse(text);
      writeSelected(m_editor, [&](Region& r) { write(r); });
      return;
    }
    // Has to be a named object: it must stay alive while m_spec.read runs on the next line, so
    // that key names are read with the editor's octave offset.
    KVPlug::KeyDisplayScope keys{std::int8_t(m_editor.settings().octaveOffset)};
    storeNumber(std::clamp(m_spec.read(text), m_spec.low, m_spec.high));
  }

private:
  // Built once on first use and shared by all columns, as it is only read.
  static const Region& defaultRegion() {
    static const Region r;
    return r;
  }
  template <class F> void change(F&& f) {
    // Both values are those of the lead region, taken around the write. If f throws, no change is
    // reported.
    const KVUi::Value before = value();
    f();
    valueChanged(before, value());
  }

  SlotEditor& m_editor;
  Spec m_spec;
};

// A selection of one entry through functions (the lead is what get answers); a pick writes in
// an edit of the selected regions' settings, so that it is one undo step also outside a gesture.
class FunctionSelection : public KVUi::AbstractListSelectionModel {
public:
  FunctionSelection(SlotEditor& editor, std::function<std::uint64_t()> get, std::function<void(std::uint64_t)> set)
      : m_editor(editor), m_get(std::move(get)), m_set(std::move(set)) {}
  // Nothing is cached: each query asks the getter again, so the selection follows the lead region
  // even when the change came from elsewhere. first() and last() equal the lead because there is
  // always one entry.
  std::uint64_t lead() const override { return m_get(); }
  std::uint64_t first() const override { return lead(); }
  std::uint64_t last() const override { return lead(); }
  bool isSelected(std::uint64_t i) const override { return i == lead(); }
  // The mode is ignored, since a pick can only replace the single entry. NoRow is dropped before
  // an edit is opened, so it leaves no empty undo step.
  void select(std::uint64_t index, Mode) override {
    if (index == KVUi::NoRow) return;
    {
      // The inner block ends the edit before checkNotify() is called, so the notice comes after
      // the edit is closed and not within it.
      Editor::Edit edit(m_editor, State::RegionMapping);
      m_set(index);
    }
    checkNotify();
  }

private:
  SlotEditor& m_editor;
  std::function<std::uint64_t()> m_get;
  std::function<void(std::uint64_t)> m_set;
};

// The Sample/Matrix list: the built-in waves, the bank's matrices, the bank's waves. It is read
// live; edits of the bank's lists announce a new structure.
class SoundItemList : public KVUi::ListModel {
public:
  explicit SoundItemList(SlotEditor& editor) : m_editor(editor) {
    // The listener captures a raw this, so the registration must not outlive the list; the
    // destructor drops it explicitly.
    m_reg = m_editor.events().addListener([this](const Editor::Event& e) {
      if (e.tag != EditorTags::editChange && e.tag != EditorTags::editEnd) return;
      // The wave list too: its waves are entries here.
      if (e.state == State::ProgramList || e.state == State::MatrixList || e.state == State::WaveList)
        fireStructureChanged();
    });
  }
  ~SoundItemList() override { m_reg = {}; }
  // The entry order is built-in waves, then matrices, then waves. itemAt(), entryOf() and choose()
  // each work out their offsets from that order and must change together with this sum.
  std::uint64_t size() const override {
    return Wave::builtinCount() + m_editor.bank().waveMatrices.size() + m_editor.bank().waves.size();
  }
  KVUi::Value valueAt(std::uint64_t i) const override {
    KVPlug::SoundItem* item = itemAt(i);
    if (!item) throw std::out_of_range("invalid vector subscript");
    return KVUi::Value(ItemCell{item, item->name()});
  }
  KVUi::Value noneValue() const override { return KVUi::Value(); }
  // Entries can be picked but not edited in place, so store() has nothing to do.
  bool isEditable(std::uint64_t) const override { return false; }
  void store(const KVUi::Value&, std::uint64_t) override {}

  // Takes the length of each group off the index until it falls inside one. With 3 built-ins, 2
  // matrices and 4 waves, entry 4 is matrix 1 (4 - 3) and entry 6 is wave 1 (6 - 3 - 2). From
  // entry 9 on the result is null, which valueAt() turns into an exception.
  KVPlug::SoundItem* itemAt(std::uint64_t i) const {
    const Bank& bank = m_editor.bank();
    if (i < Wave::builtinCount()) return Wave::builtinAt(std::size_t(i));
    i -= Wave::builtinCount();
    if (i < bank.waveMatrices.size()) return bank.waveMatrices[std::size_t(i)].get();
    i -= bank.waveMatrices.size();
    if (i < bank.waves.size()) return bank.waves[std::size_t(i)].get();
    return nullptr;
  }
  // The entry of the lead region's source.
  std::uint64_t entryOf(const Region& r) const {
    const Bank& bank = m_editor.bank();
    // Built-in waves open the list, so their position is already the entry. A matrix region
    // without a source reads as entry 0.
    if (!r.hasSource() || (!r.isMatrix() && r.wave()->isBuiltin())) return r.isMatrix() ? 0 : r.wave()->builtinPosition();
    const std::uint64_t base = Wave::builtinCount();
    if (r.isMatrix()) {
      const auto& ms = bank.waveMatrices;
      // Found by pointer and not by name, since several items of a bank may share one name.
      const auto it = std::find_if(ms.begin(), ms.end(), [&](const auto& m) { return m.get() == r.matrix(); });
      return base + std::uint64_t(it - ms.begin());
    }
    const auto& ws = bank.waves;
    const auto it = std::find_if(ws.begin(), ws.end(), [&](const auto& w) { return w.get() == r.wave(); });
    return base + ms().size() + std::uint64_t(it - ws.begin());
  }
  // Only the lead region takes the pick; a matrix or wave of the bank is selected in the editor.
  void choose(std::uint64_t i) {
    Region& lead = leadOf(m_editor);
    // With nothing selected the lead is the none region, and the pick must not be written into it.
    if (!Region::isNotNone(&lead)) return;
    const Bank& bank = m_editor.bank();
    std::uint64_t k = i;
    if (k < Wave::builtinCount()) {
      ProductLock lock(m_editor.root());
      lead.setWave(KVLib::Ref<Wave>(Wave::builtinAt(std::size_t(k))));
      return;
    }
    k -= Wave::builtinCount();
    if (k < bank.waveMatrices.size()) {
      // An own reference keeps the matrix alive through both the assignment and the selection
      // after it.
      KVLib::Ref<WaveMatrix> m = bank.waveMatrices[std::size_t(k)];
      {
        // The lock covers just the assignment. The block ends before selectItem(), so the editor's
        // selection changes with the mutex released.
        ProductLock lock(m_editor.root());
        lead.setMatrix(m);
      }
      m_editor.matrices().selectItem(m.get(), true);
      return;
    }
    k -= bank.waveMatrices.size();
    // An entry past the last wave assigns the none wave, which is then not selected in the editor.
    KVLib::Ref<Wave> w = k < bank.waves.size() ? bank.waves[std::size_t(k)] : KVLib::Ref<Wave>(Wave::none());
    {
      ProductLock lock(m_editor.root());
      lead.setWave(w);
    }
    if (Wave::isNotNone(w.get())) m_editor.waves().selectItem(w.get(), true);
  }

private:
  const std::vector<KVLib::Ref<WaveMatrix>>& ms() const { return m_editor.bank().waveMatrices; }

  SlotEditor& m_editor;
  KVUi::Event::Registration m_reg;
};

// The lead region's segments after "<none>" (the segment an index out of range reads as).
class SegmentList : public KVUi::ListModel {
public:
  explicit SegmentList(SlotEditor& editor) : m_editor(editor) {}
  std::uint64_t size() const override { return leadOf(m_editor).info().loops.size() + 1; }
  KVUi::Value valueAt(std::uint64_t i) const override {
    if (i >= size()) throw std::out_of_range("invalid vector subscript");
    // Entry 0 asks for noSegment, and entry i for segment i - 1: with two segments, entries 1 and
    // 2 show segments 0 and 1.
    return KVUi::Value(SegmentCell{segmentOf(leadOf(m_editor), i == 0 ? Mapping::noSegment : std::size_t(i - 1))});
  }
  KVUi::Value noneValue() const override { return KVUi::Value(); }
  bool isEditable(std::uint64_t) const override { return false; }
  void store(const KVUi::Value&, std::uint64_t) override {}

private:
  SlotEditor& m_editor;
};

// The entry of a segment: the first of the wave's list equal to it, + 1; 0 for none.
std::uint64_t segmentEntry(const Region& r, std::size_t index) {
  const Segment& s = segmentOf(r, index);
  const auto& loops = r.info().loops;
  for (std::size_t i = 0; i < loops.size(); ++i)
    if (loops[i] == s) return i + 1;
  return 0;
}

using SegmentIndex = std::size_t (Mapping::*)() const noexcept;

// Puts the model's current text into the slider. The cast is unchecked, so this may be passed only
// for columns whose widget is a TextSlider; the button, checkbox and dropdown columns leave
// prepare empty.
void textPrepare(KVUi::Table&, KVUi::Component& c) {
  auto& s = static_cast<KVUi::TextSlider&>(c);
  s.setText(s.displayText());
}

// get sees the region of the row being shown, while the widget's model sees the lead of the
// selection. Both must produce the same kind of value, or the comparator reads the wrong type.
template <class W>
Column widgetColumn(const char* title, std::function<KVUi::Value(const Row&)> get, KVLib::Ref<W> widget,
                    Tables::Comparator compare, std::function<void(KVUi::Table&, KVUi::Component&)> prepare = {}) {
  return Model::column(KVUi::Value(std::string(title)), std::move(get), std::move(widget), State::RegionMapping,
                       std::move(compare), std::move(prepare));
}

} // namespace

// Carries the results of regionColumns() into the model's constructor: list goes to the base
// class, the others stay with the model.
struct RegionList::RegionModel::Parts {
  std::vector<Column> list;
  std::shared_ptr<KVUi::ListModel> items;
  std::shared_ptr<KVUi::ListModel> segments;
  KVLib::Ref<KVUi::Button> mute;
};

namespace {

// The order of the push_back calls is the column numbering. The constants of RegionModel, used for
// edit rules and widths, refer to these positions, so inserting or moving a column means changing
// both.
Model::Parts regionColumns(SlotEditor& editor) {
  Model::Parts out;
  auto& cols = out.list;
  // Each column gets its own model, with the spec moved into it; a spec must therefore be complete
  // before this call.
  auto number = [&editor](RegionNumber::Spec spec) { return std::make_shared<RegionNumber>(editor, std::move(spec)); };

  // 0: mute.
  {
    RegionNumber::Spec s;
    s.low = 0, s.high = 1, s.fallback = 0;
    s.number = [](const Region& r) { return std::int64_t(r.mute); };
    s.write = [](Region& r, std::int64_t n) { r.mute = n != 0; };
    s.show = [](const Region& r) { return KVUi::Value(bool(r.mute)); };
    s.read = [](const std::string& t) { return std::int64_t(KVLib::lexical_cast<bool>(t)); };
    out.mute = KVLib::makeRef<KVUi::Button>(number(std::move(s)), std::string(), 0, 0x400);
    out.mute->setStyleId("mute");
    Column c = widgetColumn("", [](const Row& r) { return KVUi::Value(bool(r->mute)); }, out.mute,
                            Tables::less<bool>());
    // Writes the region of the given row only, unlike the widget's model, which writes all the
    // selected ones.
    c.set = [](Row& r, const KVUi::Value& v) {
      const bool* b = v.get<bool>();
      r->mute = b ? *b : KVLib::lexical_cast<bool>(v.toString());
    };
    cols.push_back(std::move(c));
  }
  // 1..8: bounds and fade corners.
  using Get = std::int8_t (*)(const Region&);
  using Set = void (*)(Region&, std::int8_t);
  struct BoundColumn {
    const char* title;
    // key chooses between key names and plain numbers for text, reader and editor field; high
    // chooses the fallback of 127 instead of 0.
    bool key, high;
    Get get;
    Set set;
  };
  const BoundColumn bounds[] = {
      {"Lo K", true, false, [](const Region& r) { return r.bounds().low.key; }, [](Region& r, std::int8_t v) { r.setLowKey(v); }},
      {"Hi K", true, true, [](const Region& r) { return r.bounds().high.key; }, [](Region& r, std::int8_t v) { r.setHighKey(v); }},
      {"Lo V", false, false, [](const Region& r) { return r.bounds().low.velocity; },
       [](Region& r, std::int8_t v) { r.setLowVelocity(v); }},
      {"Hi V", false, true, [](const Region& r) { return r.bounds().high.velocity; },
       [](Region& r, std::int8_t v) { r.setHighVelocity(v); }},
      {"Lo FK", true, false, [](const Region& r) { return r.fade().low.key; }, [](Region& r, std::int8_t v) { r.setFadeLowKey(v); }},
      {"Hi FK", true, true, [](const Region& r) { return r.fade().high.key; },
       [](Region& r, std::int8_t v) { r.setFadeHighKey(v); }},
      {"Lo FV", false, false, [](const Region& r) { return r.fade().low.velocity; },
       [](Region& r, std::int8_t v) { r.setFadeLowVelocity(v); }},
      {"Hi FV", false, true, [](const Region& r) { return r.fade().high.velocity; },
       [](Region& r, std::int8_t v) { r.setFadeHighVelocity(v); }},
  };
  for (const BoundColumn& b : bounds) {
    // Copied out of the table because the lambdas outlive both the loop and the local array; a
    // captured reference to b would dangle.
    const Get get = b.get;
    const Set set = b.set;
    const bool key = b.key;
    // A negative byte shows as 0.
    auto shown = [get](const Region& r) { return std::int8_t(std::max<std::int8_t>(get(r), 0)); };
    auto cell = [shown, key](const Region& r) {
      return key ? KVUi::Value(KeyCell{shown(r)}) : KVUi::Value(NumberCell{shown(r)});
    };
    RegionNumber::Spec s;
    s.low = 0, s.high = 127, s.fallback = b.high ? 127 : 0;
    s.number = [shown](const Region& r) { return std::int64_t(shown(r)); };
    // store() can hand over an unclamped number. 200 has bit 0x80 set and becomes 0, where the
    // bare cast would give -56; 127 passes unchanged.
    s.write = [set](Region& r, std::int64_t n) { set(r, (n & 0x80) || n < 0 ? std::int8_t(0) : std::int8_t(n)); };
    s.show = cell;
    s.read = key ? &readKey : &readInt;
    auto editorWidget = KVLib::makeRef<MidiEditor>(editor, number(std::move(s)), 4, 0x4000,
                                                   key ? MidiEditor::Field::Key : MidiEditor::Field::Velocity);
    cols.push_back(widgetColumn(b.title, [cell](const Row& r) { return cell(*r); }, editorWidget,
                                key ? byMember<KeyCell>(&KeyCell::key) : byMember<NumberCell>(&NumberCell::n),
                                textPrepare));
  }
  // 9: root.
  {
    auto cell = [](const Region& r) { return KVUi::Value(RootCell{r.rootKey(), r.overridesRoot()}); };
    RegionNumber::Spec s;
    // -1 is the integer view of "no root key". The region keeps it as 255, so 255 reads as -1 and
    // -1 is written back as 255, while 0..127 are the same on both sides.
    s.low = -1, s.high = 127, s.fallback = 0;
    s.number = [](const Region& r) { return r.rootKey() > 127 ? std::int64_t(-1) : std::int64_t(r.rootKey()); };
    s.write = [](Region& r, std::int64_t n) { r.setRootKey(n < 0 ? std::uint8_t(255) : std::uint8_t(n)); };
    s.show = cell;
    s.read = [](const std::string& t) { return std::max<std::int64_t>(readKey(t), -1); };
    auto w = KVLib::makeRef<MidiEditor>(editor, number(std::move(s)), 4, 0x4000);
    cols.push_back(widgetColumn("Root", [cell](const Row& r) { return cell(*r); }, w, byMember<RootCell>(&RootCell::key),
                                textPrepare));
  }
  // 10: fine.
  {
    auto cell = [](const Region& r) { return KVUi::Value(NumberCell{r.fine()}); };
    RegionNumber::Spec s;
    s.low = -50, s.high = 50, s.fallback = 0;
    s.number = [](const Region& r) { return std::int64_t(r.fine()); };
    // The clamp comes before the narrowing: 200 becomes 50, where a bare cast to int8_t would wrap
    // to -56.
    s.write = [](Region& r, std::int64_t n) { r.setFine(std::int8_t(std::clamp<std::int64_t>(n, -50, 50))); };
    s.show = cell;
    s.read = &readInt;
    auto w = KVLib::makeRef<KVUi::TextSlider>(number(std::move(s)), 4, KVUi::StyleFlags{0x1000000});
    cols.push_back(widgetColumn("Fine", [cell](const Row& r) { return cell(*r); }, w, byMember<NumberCell>(&NumberCell::n),
                                textPrepare));
  }
  // 11: source.
  {
    auto items = std::make_shared<SoundItemList>(editor);
    out.items = items;
    // Both functions hold the list through a shared pointer, so the selection can use it for as
    // long as it lives itself.
    auto sel = std::make_shared<FunctionSelection>(
        editor, [&editor, items] { return items->entryOf(leadOf(editor)); },
        [items](std::uint64_t i) { items->choose(i); });
    auto w = KVLib::makeRef<KVUi::Dropdown>(items, sel, nullptr, 16, KVUi::StyleFlags{0x10000});
    cols.push_back(widgetColumn("Sample/Matrix", [](const Row& r) { return KVUi::Value(itemOf(*r)); }, w, byName()));
  }
  // 12: mode.
  {
    std::vector<KVUi::Value> names;
    // The entries stand in the order of the enum's values, so the entry index and the mode convert
    // into each other by a cast.
    for (int m = 0; m < 4; ++m) names.emplace_back(ModeCell{Mapping::Mode(m)});
    auto list = std::make_shared<KVUi::ListModelAdaptor<KVUi::Value>>(names);
    auto sel = std::make_shared<FunctionSelection>(
        editor, [&editor] { return std::uint64_t(leadOf(editor).mode()); },
        [&editor](std::uint64_t i) {
          // Checked before the cast: an index above 3 has no entry in the list and writes nothing.
          if (i > 3) return;
          writeSelected(editor, [&](Region& r) { r.setMode(Mapping::Mode(i)); });
        });
    auto w = KVLib::makeRef<KVUi::Dropdown>(list, sel, nullptr, 4, KVUi::StyleFlags{0x10000});
    cols.push_back(widgetColumn("Mode", [](const Row& r) { return KVUi::Value(ModeCell{r->mode()}); }, w,
                                byMember<ModeCell>(&ModeCell::mode)));
  }
  // 13: reverse.
  {
    RegionNumber::Spec s;
    s.low = 0, s.high = 1, s.fallback = 0;
    s.number = [](const Region& r) { return std::int64_t(r.isReversed()); };
    s.write = [](Region& r, std::int64_t n) { r.setReverse(n != 0); };
    s.show = [](const Region& r) { return KVUi::Value(r.isReversed()); };
    s.read = [](const std::string& t) { return std::int64_t(KVLib::lexical_cast<bool>(t)); };
    auto w = KVLib::makeRef<KVUi::Checkbox>(number(std::move(s)), std::string(), 0, KVUi::StyleFlags{0x1000});
    cols.push_back(widgetColumn("Rev", [](const Row& r) { return KVUi::Value(r->isReversed()); }, w, Tables::less<bool>()));
  }
  // 14..16: segments.
  auto segmentList = std::make_shared<SegmentList>(editor);
  // One list serves the three dropdowns, as each offers the same segments of the lead region. They
  // differ only in the index they read and set.
  out.segments = segmentList;
  struct SegmentColumn {
    const char* title;
    SegmentIndex index;
    void (Mapping::*set)(std::size_t);
  };
  const SegmentColumn segs[] = {{"Rng.", &Mapping::range, &Mapping::setRange},
                                {"Sus.", &Mapping::loop, &Mapping::setLoop},
                                {"Rel.", &Mapping::release, &Mapping::setRelease}};
  for (const SegmentColumn& sc : segs) {
    const SegmentIndex index = sc.index;
    const auto set = sc.set;
    auto sel = std::make_shared<FunctionSelection>(
        editor, [&editor, index] { return segmentEntry(leadOf(editor), (leadOf(editor).*index)()); },
        [&editor, set](std::uint64_t a) {
          // Taken once before the loop, so that each region is compared with the same item.
          const KVPlug::SoundItem* leadItem = leadOf(editor).sourceItem();
          // A segment of the lead's wave means nothing to regions of another wave.
          writeSelected(editor, [&](Region& r) {
            if (a == 0 || r.sourceItem() == leadItem) (r.*set)(a == 0 ? Mapping::noSegment : std::size_t(a - 1));
          });
        });
    auto w = KVLib::makeRef<KVUi::Dropdown>(segmentList, sel, nullptr, 8, KVUi::StyleFlags{0x10000});
    cols.push_back(widgetColumn(sc.title,
                                [index](const Row& r) { return KVUi::Value(SegmentCell{segmentOf(*r, ((*r).*index)())}); },
                                w, bySegment()));
  }
  // 17: attenuation, a factor 0..64 in steps of 0.00064 under a cubic travel.
  {
    auto cell = [](const Region& r) { return KVUi::Value(GainCell{r.level[0]}); };
    RegionNumber::Spec s;
    // 100000 steps of 0.00064 make 64. The fallback 1562 stands for 0.99968, the step just below a
    // gain of 1.
    s.low = 0, s.high = 100000, s.fallback = 1562;
    // 1562.5 is 1 / 0.00064. A gain of exactly 1 falls between two steps: it rounds to 1563, which
    // would be written back as 1.00032. That is why typed text goes through parse and not through
    // the integer view.
    s.number = [](const Region& r) { return std::int64_t(std::llround(double(r.level[0]) * 1562.5)); };
    s.write = [](Region& r, std::int64_t n) { r.level[0] = std::clamp(float(double(n) * 0.00064), 0.f, 64.f); };
    s.show = cell;
    s.parse = [](const std::string& t) -> std::function<void(Region&)> {
      const float g = readText<float>(t, [](std::istream& in, float& v) -> std::istream& {
        return KVPlug::db_type::read(in, v);
      });
      // NaN has to be refused here, because std::clamp returns it unchanged: its comparisons are
      // all false.
      if (std::isnan(g)) throw KVLib::bad_lexical_cast(t);
      // The parsed gain is captured by value, so the same number goes to each selected region
      // without reading the text again.
      return [g](Region& r) { r.level[0] = std::clamp(g, 0.f, 64.f); };
    };
    s.stepping = {1, 1};
    auto model = KVUi::remapped<KVLib::Math::RemapExpFixed<3>>(number(std::move(s)));
    auto w = KVLib::makeRef<KVUi::TextSlider>(model, 6, KVUi::StyleFlags{0x4000});
    Column c = widgetColumn("Att ", [cell](const Row& r) { return cell(*r); }, w, byFloat(&GainCell::gain), textPrepare);
    // The same reading and limits as in parse above, applied to the one row given; a change to
    // either belongs in both.
    c.set = [](Row& r, const KVUi::Value& v) {
      const std::string t = v.toString();
      const float g = readText<float>(t, [](std::istream& in, float& x) -> std::istream& {
        return KVPlug::db_type::read(in, x);
      });
      if (std::isnan(g)) throw KVLib::bad_lexical_cast(t);
      r->level[0] = std::clamp(g, 0.f, 64.f);
    };
    cols.push_back(std::move(c));
  }
  // 18: pan.
  {
    auto cell = [](const Region& r) { return KVUi::Value(PanCell{r.pan[0]}); };
    // Shared by the widget's model and the column's set function, so a typed pan has the same
    // limits in both. NaN is refused before the clamp, which would let it through.
    auto readPan = [](const std::string& t) {
      const float p = readText<float>(t, [](std::istream& in, float& v) -> std::istream& {
        return KVPlug::level_type::read(in, v);
      });
      if (std::isnan(p)) throw KVLib::bad_lexical_cast(t);
      return std::clamp(p, -1.f, 1.f);
    };
    RegionNumber::Spec s;
    s.low = -5000, s.high = 5000, s.fallback = 0;
    // 5000 steps to each side, with 0.0002 as the inverse: a pan of 0.5 reads as 2500 and is
    // written back as 0.5.
    s.number = [](const Region& r) { return std::int64_t(std::llround(double(r.pan[0]) * 5000)); };
    s.write = [](Region& r, std::int64_t n) { r.pan[0] = std::clamp(float(double(n) * 0.0002), -1.f, 1.f); };
    s.show = cell;
    s.parse = [readPan](const std::string& t) -> std::function<void(Region&)> {
      const float p = readPan(t);
      return [p](Region& r) { r.pan[0] = p; };
    };
    s.stepping = {1, 1};
    auto w = KVLib::makeRef<KVUi::TextSlider>(number(std::move(s)), 5, KVUi::StyleFlags{0x4000});
    Column c = widgetColumn("Pan ", [cell](const Row& r) { return cell(*r); }, w, byPan(), textPrepare);
    c.set = [readPan](Row& r, const KVUi::Value& v) { r->pan[0] = readPan(v.toString()); };
    cols.push_back(std::move(c));
  }
  // 19, 20: shift and tune.
  struct ByteColumn {
    const char* title;
    // Points to a one-element array, hence the [0] after each access through it.
    std::array<std::int8_t, 1> OMEngine::OscillatorSource::*member;
    std::int64_t low, high;
  };
  for (const ByteColumn bc : {ByteColumn{"Shift", &OMEngine::OscillatorSource::shift, -127, 127},
                              ByteColumn{"Tune", &OMEngine::OscillatorSource::tune, -50, 50}}) {
    // Copied from the loop variable, since the lambdas below are called long after the loop has
    // ended.
    const auto member = bc.member;
    const std::int64_t low = bc.low, high = bc.high;
    auto cell = [member](const Region& r) { return KVUi::Value(NumberCell{(r.*member)[0]}); };
    // Used by both the widget's model and the column's set function, so the limits hold on either
    // path. Clamping first keeps the cast in range: 200 in "Shift" becomes 127.
    auto put = [member, low, high](Region& r, std::int64_t n) { (r.*member)[0] = std::int8_t(std::clamp(n, low, high)); };
    RegionNumber::Spec s;
    s.low = low, s.high = high, s.fallback = 0;
    s.number = [member](const Region& r) { return std::int64_t((r.*member)[0]); };
    s.write = put;
    s.show = cell;
    s.read = &readInt;
    auto w = KVLib::makeRef<KVUi::TextSlider>(number(std::move(s)), 4, KVUi::StyleFlags{0x4000});
    Column c = widgetColumn(bc.title, [cell](const Row& r) { return cell(*r); }, w, byMember<NumberCell>(&NumberCell::n),
                            textPrepare);
    c.set = [put](Row& r, const KVUi::Value& v) {
      // A numeric value is taken as it is; anything else is read as text and throws if it is no
      // integer.
      const std::int64_t* n = v.get<std::int64_t>();
      put(*r, n ? *n : readInt(v.toString()));
    };
    cols.push_back(std::move(c));
  }
  return out;
}

} // namespace

// ---- RegionModel ----

Model::RegionModel(SlotEditor& editor) : RegionModel(editor, regionColumns(editor)) {}

// The columns are built before this constructor runs, because the base class needs the list at
// once. Each part is moved separately, so the members can still take theirs after the base has
// taken the list.
Model::RegionModel(SlotEditor& editor, Parts parts)
    : Base(editor, &regionsOf, regionLog(), std::move(parts.list), State::RegionMapping, State::RegionList),
      m_items(std::move(parts.items)), m_segments(std::move(parts.segments)), m_muteCell(std::move(parts.mute)) {
  // The header has a button of its own without a number model, so it is not tied to the lead
  // region's mute state as the cell button is.
  m_muteHeader = KVLib::makeRef<KVUi::Button>(std::string(), 0, 0x400);
  m_muteHeader->setStyleId("mute");
}

Model::~RegionModel() { m_muteHeader = nullptr; }

// Judged by the region of the cell's row, not by the lead. A region in WT mode on a wave of the
// bank can have its Sustain edited, but not Range or Release. Source falls under the default, so a
// region without a source can still be given one.
bool Model::isCellEditable(KVUi::TableCell cell) {
  if (cell.x >= Count) throw std::out_of_range("invalid vector subscript");
  const Region& r = *row(cell.y);
  // False for built-in waves and for the none wave, which locks Root and Fine as well as the five
  // cases below.
  const bool wavePlayable = !r.wave()->isBuiltinOrNone();
  switch (cell.x) {
  case Root:
  case Fine: return wavePlayable;
  case Mode:
  case Reverse:
  case Sustain: return !r.isMatrix() && wavePlayable;
  case Range:
  case Release: return !r.isMatrix() && wavePlayable && r.mode() != Mapping::Mode::WT;
  default: return true;
  }
}

bool Model::shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) {
  // The mute switch toggles at the press.
  if (cell.x == Mute) return buttons.test(KVUi::ButtonState::Left);
  return Base::shouldEdit(table, cell, buttons);
}

// One button draws the mute cells of all rows, so it must not be taken to hold the state of a
// certain row. It is the same object as the column's widget.
KVLib::Ref<KVUi::Component> Model::cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                                 bool editing) {
  if (!editing && cell.x == Mute) return m_muteCell;
  return Base::cellComponent(table, value, cell, editing);
}

void Model::onEditorEvent(std::uint64_t tag, State state) {
  Base::onEditorEvent(tag, state);
  // The segment cells read the wave's info, which changes under a state other than the two given
  // to the base class. The event names neither a row nor a column, as one wave may serve several
  // regions.
  if (state == State::WaveInfo) fireCell({KVUi::RowSorter::none, KVUi::RowSorter::none});
}

// ---- RegionTable ----

void RegionList::RegionTable::setPreview(SlotEditor& editor) {
  // Until this has been called the table has no painter, and painting and styling do no more than
  // the base class.
  m_editor = &editor;
  m_painter = std::make_unique<PreviewPainter>([&editor] { return editor.preview().previewing(); });
}

void RegionList::RegionTable::paintComponent(KVUi::Graphics& g) {
  // The rows come first, so that the preview is drawn on top of them.
  KVUi::Table::paintComponent(g);
  // Mode 2 previews the selected regions: the lead row is the target.
  if (!m_editor || !m_painter || m_editor->preview().mode() != 2) return;
  const std::uint64_t lead = selectionModel()->lead();
  // The lead may be unset, or lie past the last row when the list has become shorter; cellBounds()
  // is asked only for a row that exists.
  if (lead == KVUi::NoRow || lead >= count()) return;
  const KVUi::Rect cell = cellBounds(KVUi::TableCell{0, lead});
  // The first cell gives just the top and bottom; the width is that of the whole table, counted
  // from 0 in its own coordinates.
  m_painter->paint(g, KVUi::Rect(0, cell.y1, bounds().x2 - bounds().x1, cell.y2));
}

void RegionList::RegionTable::applyStyle(const KVUi::Style& style) {
  KVUi::Table::applyStyle(style);
  // Reaches a painter only once setPreview() has made one, which build() does right after creating
  // the table.
  if (m_painter) m_painter->applyStyle(style);
}

// ---- RegionList ----

RegionList::Parts RegionList::build(SlotEditor& editor) {
  auto model = std::make_shared<RegionModel>(editor);
  auto columns = std::make_shared<KVUi::TableColumnModelAdaptor>(*model);
  auto& mute = columns->column(RegionModel::Mute);
  // Equal minimum and maximum fix the width of the mute column.
  mute.minWidth = mute.maxWidth = 16;
  mute.inset = 0;
  // Both ends are included, so each call relies on its columns being neighbours: LoKey to
  // HiFadeVel covers the eight bound and fade columns.
  auto weigh = [&](std::uint64_t from, std::uint64_t to, double weight) {
    for (std::uint64_t c = from; c <= to; ++c) columns->column(c).weight = weight;
  };
  weigh(RegionModel::LoKey, RegionModel::HiFadeVel, -1);
  weigh(RegionModel::Root, RegionModel::Fine, -0.6);
  weigh(RegionModel::Source, RegionModel::Source, 1.5);
  weigh(RegionModel::Mode, RegionModel::Range, -1);
  weigh(RegionModel::Attenuation, RegionModel::Tune, 0.5);

  // With an id the table's view state (widths, sort, selection) is saved with the editor's.
  auto table = Tables::makeSlotTable<RegionModel, SlotEditor::Regions, RegionTable>(model, columns, editor.regions(),
                                                                                     componentId);
  table->setPreview(editor);
  // Room for a few regions beside the map: at two rows a third one was already out of sight.
  table->setMinimumRows(4);

  // Fetched and held before setTransferHandler() replaces it, so that the table's own handler can
  // go on as the second link of the chain, after the region handler.
  KVLib::Ref<KVUi::TransferHandler> previous(table->transferHandler());
  std::vector<KVLib::Ref<KVUi::TransferHandler>> chain{KVLib::makeRef<RegionTransferHandler>(editor, model)};
  // A table without a handler of its own gives a chain of one; no null link is added.
  if (previous) chain.push_back(previous);
  table->setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::move(chain)));
  KVUi::TransferHandler::installClipboardKeys(*table);
  return {std::move(model), std::move(table)};
}

RegionList::RegionList(SlotEditor& editor) : RegionList(build(editor)) {}

// The base is initialised before the members, so it gets a copy of the table reference and the
// move into m_table comes after. Moving it in the base call would leave m_table empty.
RegionList::RegionList(Parts parts)
    : KVUi::ScrollPane(parts.table, 2), m_model(std::move(parts.model)), m_table(std::move(parts.table)) {}

RegionList::~RegionList() = default;

KVUi::Table& RegionList::table() const noexcept { return *m_table; }

KVLib::Logger& RegionList::logger() { return regionLog(); }

} // namespace OM::Ui
