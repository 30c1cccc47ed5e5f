/*
 * Shows the waves of a slot editor as a table whose cells edit them in place. Each column pairs a
 * getter, which turns a row's wave into a typed cell value, with an editor component that shows
 * the lead wave's value. An edit goes the other way: the text is parsed and limited once, then
 * written to the selected waves, through one editor store or through the start and end setters.
 * The columns' lambdas hold the slot editor by reference and look up the selection at each call,
 * so the editor must outlive the table. The model wraps these columns, and the pane builds model,
 * table, transfer handlers and the delete key together.
 */
#include <om/ui/panels/wavelist/wavelist.h>

#include <om/ui/commands/loopedit.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/transfer/wavetransfer.h>

#include <kvlib/log/logger.h>
#include <kvlib/text/lexical.h>
#include <kvplug/midi/keytext.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/units.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

namespace OM::Ui {

namespace {

using Model = WaveList::WaveModel;
using Column = Model::Column;
using Row = KVLib::Ref<Wave>;
using KVPlug::Wave::Info;

// The logger is built on the first call, so it doesn't depend on the order in which static objects
// are set up.
KVLib::Logger& waveLog() {
  static KVLib::Logger log("Wave List");
  return log;
}

SlotEditor::Waves& wavesOf(SlotEditor& editor) { return editor.waves(); }

// Cell values with the columns' text forms; -1 (none) prints nothing and sorts first.
struct KeyCell {
  std::int8_t key = -1;
  friend bool operator==(KeyCell, KeyCell) = default;
  friend std::ostream& operator<<(std::ostream& out, KeyCell c) {
    if (c.key >= 0) KVPlug::MidiKeyTraits::write(out, c.key);
    return out;
  }
};
struct VelocityCell {
  std::int8_t velocity = -1;
  friend bool operator==(VelocityCell, VelocityCell) = default;
  friend std::ostream& operator<<(std::ostream& out, VelocityCell c) {
    // The cast makes it print as a number: streamed as an int8_t, velocity 65 would come out as
    // the letter A.
    if (c.velocity >= 0) out << int(c.velocity);
    return out;
  }
};
struct FineCell {
  std::int8_t cents = 0;
  friend bool operator==(FineCell, FineCell) = default;
  friend std::ostream& operator<<(std::ostream& out, FineCell c) { return out << int(c.cents); }
};
struct TempoCell {
  float bpm = 0;
  // NaN never equals itself, so without the second test a cell with a NaN tempo would always look
  // changed.
  friend bool operator==(TempoCell a, TempoCell b) { return a.bpm == b.bpm || (std::isnan(a.bpm) && std::isnan(b.bpm)); }
  friend std::ostream& operator<<(std::ostream& out, TempoCell c) { return KVPlug::tempo_traits::write(out, c.bpm); }
};

// Any stored root above 127 counts as no root; the test comes before the cast because such a byte
// doesn't fit a signed key.
std::int8_t rootOf(const Wave& w) { return w.info().rootKey > 127 ? std::int8_t(-1) : std::int8_t(w.info().rootKey); }

// A text read by a stream reader; nothing read, or text left over that is not blank, fails.
template <class T, class Read> T readText(const std::string& text, Read read) {
  std::istringstream in(text);
  T v{};
  if (!read(in, v)) throw KVLib::bad_lexical_cast(text);
  return v;
}

// Under the octave offset the editor's text was shown with, so that a key reads back as shown.
std::int8_t readKey(const std::string& text, int octaveOffset) {
  // Text of only spaces and tabs also means none, and has to be caught before the reader, which
  // wants a key.
  if (text.find_first_not_of(" \t") == std::string::npos) return -1;
  // Keep this a named object: an unnamed temporary would be gone before the read below, and the
  // offset with it.
  KVPlug::KeyDisplayScope keys{std::int8_t(octaveOffset)};
  return readText<std::int8_t>(text, [](std::istream& in, std::int8_t& k) -> std::istream& {
    return KVPlug::MidiKeyTraits::read(in, k);
  });
}
std::int8_t readVelocity(const std::string& text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return -1;
  const int v = KVLib::lexical_cast<int>(text);
  // A typed -1 becomes 0 and 200 becomes 127, so only blank text can yield the -1 that means none.
  return std::int8_t(std::clamp(v, 0, 127));
}

// Runs f on each selected wave inside a single store call. Callers parse their text first, so text
// that fails to parse throws before any wave is touched. Without a list nothing is stored, and
// indices past the list's end are skipped.
template <class F> void writeSelected(SlotEditor& editor, F&& f) {
  const auto* list = editor.waves().list();
  if (!list) return;
  editor.store([&] {
    for (std::size_t i : editor.waves().indices())
      if (i < list->size()) f(*(*list)[i]);
  });
}

// Never fails: with no list, or a lead index outside it, the result is the object behind
// Wave::none(). The callers here only read through the reference; writes go through writeSelected
// or the setters, so keep it that way.
Wave& leadOf(SlotEditor& editor) {
  const auto* list = editor.waves().list();
  const std::size_t i = editor.waves().lead();
  if (list && i < list->size()) return *(*list)[i];
  return *Wave::none();
}

void showText(KVUi::Table&, KVUi::Component& c) {
  if (auto* f = dynamic_cast<KVUi::TextField*>(&c)) f->setText(f->model() ? f->model()->value().toString() : std::string());
}

// The get function serves the table's rows, while read and write serve the one text field that
// edits the column, so read takes the lead wave and not a row. The comparator must expect the same
// type that get wraps.
Column fieldColumn(std::string title, State state, std::function<KVUi::Value(const Row&)> get,
                   std::function<KVUi::Value()> read, std::function<void(const KVUi::Value&)> write,
                   KVUi::Value fallback, Tables::Comparator compare) {
  auto field = KVLib::makeRef<KVUi::TextField>(std::make_shared<Tables::RowsModel>(std::move(read), std::move(write),
                                                                                  std::move(fallback)),
                                               0, 0);
  return Model::column(KVUi::Value(std::move(title)), std::move(get), field, state, std::move(compare), showText);
}

using PointSetter = std::uint32_t (*)(SlotEditor&, std::uint32_t);

// The lead wave's start or end moved to the next zero crossing; every selected wave takes that
// position, clamped as the setter clamps.
Column stepColumn(SlotEditor& editor, PointSetter set, bool end, bool backward) {
  auto button = Tables::stepButton(
      [&editor, set, end, backward] {
        // The search starts from the lead wave's current end or start, so repeated presses walk
        // from one crossing to the next.
        const Wave& w = leadOf(editor);
        set(editor, Tables::zeroCrossing(w, end ? w.info().end : w.info().start, backward));
      },
      backward ? "wave-back" : "wave-forward");
  // The column holds just a button, so all rows give the same constant value.
  return Model::column(KVUi::Value(std::string()), [](const Row&) { return KVUi::Value(std::int64_t(0)); }, button,
                       State::WaveDataInfo, Tables::none());
}

// "Start" within 0 and the lead wave's end, "End" within its start and length.
Column pointColumn(SlotEditor& editor, bool end) {
  // Looked up afresh by each of the three readers below, so value and limits follow the selection.
  // With start 100, end 900 and 1000 frames, the start may range over 0 to 900 and the end over
  // 100 to 1000.
  auto lead = [&editor]() -> const Wave& { return leadOf(editor); };
  Tables::FunctionNumber::Read value = [lead, end] { return std::int64_t(end ? lead().info().end : lead().info().start); };
  Tables::FunctionNumber::Read low = [lead, end] { return std::int64_t(end ? lead().info().start : 0); };
  Tables::FunctionNumber::Read high = [lead, end] { return std::int64_t(end ? lead().info().frames : lead().info().end); };
  const PointSetter set = end ? &setWaveEnd : &setWaveStart;
  // Limited before the cast to 32 bits, since -1 would otherwise wrap round to 4294967295 and land
  // at the far end.
  auto write = [&editor, set](std::int64_t n) {
    set(editor, std::uint32_t(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::uint32_t>::max())));
  };
  auto slider = KVLib::makeRef<KVUi::TextSlider>(std::make_shared<Tables::FunctionNumber>(value, low, high, write), 8,
                                                 KVUi::StyleFlags{0x4000});
  // The cast is unchecked and relies on this function being paired only with the slider made
  // above.
  auto show = [](KVUi::Table&, KVUi::Component& c) {
    auto& s = static_cast<KVUi::TextSlider&>(c);
    s.setText(s.displayText());
  };
  return Model::column(KVUi::Value(std::string(end ? "End" : "Start")),
                       [end](const Row& w) { return KVUi::Value(std::uint32_t(end ? w->info().end : w->info().start)); },
                       slider, State::WaveDataInfo, Tables::less<std::uint32_t>(), show);
}

// T must be exactly the cell type that the column's getter wraps, as both values are read back as
// T.
template <class T, class M> Tables::Comparator byMember(M member) {
  return [member](const KVUi::Value& a, const KVUi::Value& b) { return a.as<T>().*member < b.as<T>().*member; };
}

// The order of the pushes matters: the model's constructor and build() address columns by
// constants such as StartBack and Tempo's neighbours LoKey to HiVel, so a column moved or inserted
// here needs the constants changed to match.
std::vector<Column> waveColumns(SlotEditor& editor) {
  std::vector<Column> cols;
  // The name is the wave's, not its data information's: its gestures snapshot the waves.
  cols.push_back(fieldColumn(
      "Name", State::Wave, [](const Row& w) { return KVUi::Value(w->name()); },
      [&editor] { return KVUi::Value(leadOf(editor).name()); },
      [&editor](const KVUi::Value& v) {
        const std::string text = v.toString();
        writeSelected(editor, [&](Wave& w) { w.setName(std::string(text)); });
      },
      KVUi::Value(std::string()), Tables::less<std::string>()));
  cols.push_back(fieldColumn(
      "Root", State::WaveDataInfo, [](const Row& w) { return KVUi::Value(KeyCell{rootOf(*w)}); },
      [&editor] { return KVUi::Value(KeyCell{rootOf(leadOf(editor))}); },
      [&editor](const KVUi::Value& v) {
        const std::string text = v.toString();
        // Stays -1 for the word "no", and readKey gives -1 for blank text; both end up as
        // Info::NoRoot in the write.
        std::int8_t key = -1;
        if (text != "no") key = readKey(text, editor.settings().octaveOffset);
        writeSelected(editor, [&](Wave& w) { w.info().rootKey = key < 0 ? Info::NoRoot : std::uint8_t(key); });
      },
      KVUi::Value(std::string()), byMember<KeyCell>(&KeyCell::key)));
  cols.push_back(fieldColumn(
      "Fine", State::WaveDataInfo, [](const Row& w) { return KVUi::Value(FineCell{w->info().fineTune}); },
      [&editor] { return KVUi::Value(FineCell{leadOf(editor).info().fineTune}); },
      [&editor](const KVUi::Value& v) {
        const std::string text = v.toString();
        // Limited as an int before it is narrowed, so 200 becomes 50 and doesn't overflow the
        // int8_t. Empty text resets the tuning to 0.
        const int cents = text.empty() ? 0 : std::clamp(KVLib::lexical_cast<int>(text), -50, 50);
        writeSelected(editor, [&](Wave& w) { w.info().fineTune = std::int8_t(cents); });
      },
      KVUi::Value(std::string("0")), byMember<FineCell>(&FineCell::cents)));
  cols.push_back(stepColumn(editor, &setWaveStart, false, true));
  cols.push_back(pointColumn(editor, false));
  cols.push_back(stepColumn(editor, &setWaveStart, false, false));
  cols.push_back(stepColumn(editor, &setWaveEnd, true, true));
  cols.push_back(pointColumn(editor, true));
  cols.push_back(stepColumn(editor, &setWaveEnd, true, false));
  cols.push_back(fieldColumn(
      "Tempo", State::WaveDataInfo, [](const Row& w) { return KVUi::Value(TempoCell{w->info().tempo}); },
      [&editor] { return KVUi::Value(TempoCell{leadOf(editor).info().tempo}); },
      [&editor](const KVUi::Value& v) {
        const std::string text = v.toString();
        // Whole text is a number, an optional " BPM" after it; empty: the default tempo.
        float bpm = 120;
        if (!text.empty()) {
          bpm = KVLib::lexical_cast<float>(text);
          // Clamping alone wouldn't do: infinity would pass as 300, and NaN, for which each
          // comparison is false, would come through unchanged.
          if (!std::isfinite(bpm)) throw KVLib::bad_lexical_cast(text);
        }
        bpm = std::clamp(bpm, 0.f, 300.f);
        writeSelected(editor, [&](Wave& w) { w.info().tempo = bpm; });
      },
      KVUi::Value(std::string()),
      [](const KVUi::Value& a, const KVUi::Value& b) {
        // NaN tempos can occur, and a plain less-than on them gives no consistent sort order,
        // hence the special comparison.
        return Tables::floatBefore(a.as<TempoCell>().bpm, b.as<TempoCell>().bpm);
      }));
  struct BoundColumn {
    const char* title;
    Model::Bound which;
  };
  for (BoundColumn bc : {BoundColumn{"Lo K", Model::LowKey}, BoundColumn{"Hi K", Model::HighKey},
                         BoundColumn{"Lo V", Model::LowVelocity}, BoundColumn{"Hi V", Model::HighVelocity}}) {
    // The lambdas below outlive this loop, so they copy which, key and cell; only the editor is
    // captured by reference.
    const Model::Bound which = bc.which;
    const bool key = which == Model::LowKey || which == Model::HighKey;
    // Serves both the rows and the lead wave's field, so the two show the same form. The key flag
    // picks the cell type here and must pick the same one for the comparator.
    auto cell = [which, key](const Wave& w) {
      const std::int8_t b = Model::bound(w, which);
      return key ? KVUi::Value(KeyCell{b}) : KVUi::Value(VelocityCell{b});
    };
    Tables::Comparator compare =
        key ? byMember<KeyCell>(&KeyCell::key) : byMember<VelocityCell>(&VelocityCell::velocity);
    cols.push_back(fieldColumn(
        bc.title, State::WaveDataInfo, [cell](const Row& w) { return cell(*w); },
        [&editor, cell] { return cell(leadOf(editor)); },
        [&editor, which, key](const KVUi::Value& v) {
          const std::string text = v.toString();
          const std::int8_t b = key ? readKey(text, editor.settings().octaveOffset) : readVelocity(text);
          writeSelected(editor, [&](Wave& w) { Model::setBound(w, which, b); });
        },
        KVUi::Value(std::string()), compare));
  }
  return cols;
}

} // namespace

// Gives -1 when the wave has no bounds at all, and folds any stored value below -1 into -1, so
// callers have a single value for none to test.
std::int8_t Model::bound(const Wave& wave, Bound which) {
  const auto& b = wave.info().bounds;
  if (!b) return -1;
  std::int8_t v = 0;
  switch (which) {
  case LowKey: v = b->low.key; break;
  case HighKey: v = b->high.key; break;
  case LowVelocity: v = b->low.velocity; break;
  case HighVelocity: v = b->high.velocity; break;
  }
  return v < -1 ? std::int8_t(-1) : v;
}

// The four limits exist together or not at all: -1 for any one of them removes all four. Otherwise
// the new value stops at its opposite limit, which never moves. With keys 40 to 60, a low key of
// 72 becomes 60 and a high key of 30 becomes 40.
void Model::setBound(Wave& wave, Bound which, std::int8_t v) {
  auto& b = wave.info().bounds;
  if (v == -1) {
    b.reset();
    return;
  }
  // The first limit set on a wave without bounds starts from the full range, so a low key of 60
  // gives keys 60 to 127 and velocities 0 to 127.
  if (!b) b = Midi::Bounds{{0, 0}, {127, 127}};
  // The outer max keeps the result at 0 or above even if the value or the stored opposite limit is
  // negative.
  auto lowFirst = [](std::int8_t x, std::int8_t high) { return std::max<std::int8_t>(std::min(x, high), 0); };
  auto highFirst = [](std::int8_t x, std::int8_t low) { return std::max<std::int8_t>(std::max(x, low), 0); };
  switch (which) {
  case LowKey: b->low.key = lowFirst(v, b->high.key); break;
  case HighKey: b->high.key = highFirst(v, b->low.key); break;
  case LowVelocity: b->low.velocity = lowFirst(v, b->high.velocity); break;
  case HighVelocity: b->high.velocity = highFirst(v, b->low.velocity); break;
  }
}

// The columns are made before the base class exists, so waveColumns may use the editor but nothing
// of the model.
Model::WaveListModel(SlotEditor& editor)
    : Base(editor, &wavesOf, waveLog(), waveColumns(editor), State::WaveDataInfo, State::WaveList,
           {StartBack, StartForward, EndBack, EndForward}) {
}

Model::~WaveListModel() = default;

// Accepts editing in every existing column, step buttons included, and throws for a column index
// past the last.
bool Model::isCellEditable(KVUi::TableCell cell) {
  if (cell.x >= Count) throw std::out_of_range("invalid vector subscript");
  return true;
}

// The base is given only WaveDataInfo and WaveList at construction. These two further states are
// answered here with a cell event that names no particular row or column; the Name column depends
// on State::Wave.
void Model::onEditorEvent(std::uint64_t tag, State state) {
  Base::onEditorEvent(tag, state);
  if (state == State::WaveInfo || state == State::Wave) fireCell({KVUi::RowSorter::none, KVUi::RowSorter::none});
}

WaveList::Parts WaveList::build(SlotEditor& editor) {
  auto model = std::make_shared<WaveModel>(editor);
  auto columns = std::make_shared<KVUi::TableColumnModelAdaptor>(*model);
  Tables::narrowColumns(*columns, {WaveModel::StartBack, WaveModel::StartForward, WaveModel::EndBack, WaveModel::EndForward});
  for (std::uint64_t c : {WaveModel::LoKey, WaveModel::HiKey, WaveModel::LoVel, WaveModel::HiVel}) {
    columns->column(c).width = 48;
    columns->column(c).maxWidth = 64;
  }
  for (std::uint64_t c : {WaveModel::Name, WaveModel::Start, WaveModel::End}) columns->column(c).weight = 10;
  // With an id the table's view state (widths, sort, selection) is saved with the editor's.
  auto table = Tables::makeSlotTable(model, columns, editor.waves(), componentId);
  // Taken before setTransferHandler replaces it, and held by a reference of its own so that it
  // lives on in the chain. The wave list's handler goes first, ahead of the table's earlier one,
  // which may be absent.
  KVLib::Ref<KVUi::TransferHandler> previous(table->transferHandler());
  std::vector<KVLib::Ref<KVUi::TransferHandler>> chain{KVLib::makeRef<WaveListTransferHandler>(editor, model)};
  if (previous) chain.push_back(previous);
  table->setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::move(chain)));
  KVUi::TransferHandler::installClipboardKeys(*table);
  // Delete without modifiers, while the table itself has the focus (an open editor keeps its own).
  table->addKeyedListener(KVUi::KeyCode{0, 22, KVUi::ButtonState()}, [&editor](KVUi::Component*) { deleteWave(editor); }, 0);
  return {std::move(model), std::move(table)};
}

// build runs before the ListPane base is constructed, so it must work from the editor alone and
// not touch this object.
WaveList::WaveList(SlotEditor& editor) : ListPane(build(editor)) {}

WaveList::~WaveList() = default;

KVLib::Logger& WaveList::logger() { return waveLog(); }

} // namespace OM::Ui
