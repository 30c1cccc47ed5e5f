/*
 * Builds the segment table of the current wave: its columns, the widgets that edit them, the model
 * behind them and the pane that shows it. A column pairs cell functions, which act on the segment
 * they are given, with a widget whose model reads the lead segment. Widget edits go to the
 * selected segments, or to the lead alone for the cross-fade, through editor.store or the start
 * and end setters. Lambdas hold the slot editor by reference, so it has to outlive the table. The
 * order in which the columns are pushed has to agree with the index constants of the model.
 */
#include <om/ui/panels/looplist/looplist.h>

#include <om/ui/commands/loopedit.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/transfer/looptransfer.h>

#include <kvlib/log/logger.h>
#include <kvlib/text/lexical.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace OM::Ui {

namespace {

using Segment = KVPlug::Wave::Segment;
using SegMode = Segment::Mode;
using Model = LoopList::LoopModel;
using Column = Model::Column;

KVLib::Logger& loopLog() {
  static KVLib::Logger log("Loop List");
  return log;
}

SlotEditor::Loops& loopsOf(SlotEditor& editor) { return editor.loops(); }

// Static storage lets leadOf hand out a reference even when there is no segment to refer to.
const Segment& emptySegment() {
  static const Segment s;
  return s;
}

std::string modeText(SegMode m) { return std::string(Segment::modeName(m)); }

// A whole number of a cell: itself when it is one, else read from its text (base by prefix).
std::uint32_t number(const KVUi::Value& v) {
  // The unsigned type is tried first. A signed 64-bit value is narrowed modulo 2^32, so -1 would
  // come out as 4294967295.
  if (const std::uint32_t* n = v.get<std::uint32_t>()) return *n;
  if (const std::int64_t* n = v.get<std::int64_t>()) return std::uint32_t(*n);
  return KVLib::lexical_cast<std::uint32_t>(v.toString());
}

// The segments of the current wave are read by the voices: writes take the plug-in mutex.
template <class F> void writeSelected(SlotEditor& editor, F&& f) {
  // The list is handed out as const, and this cast is what opens it for writing. Without a list
  // nothing is stored.
  auto* list = const_cast<std::vector<Segment>*>(editor.loops().list());
  if (!list) return;
  editor.store([&] {
    // Indices beyond the list are skipped, so a selection that is longer than the current list
    // does no harm here.
    for (std::size_t i : editor.loops().indices())
      if (i < list->size()) f((*list)[i]);
  });
}

using SegmentNumber = Tables::FunctionNumber;

// Shared by the Start, End, X-fade and Repeat columns, so their sliders are set up alike.
KVLib::Ref<KVUi::TextSlider> slider(std::shared_ptr<KVUi::NumberModel> model) {
  return KVLib::makeRef<KVUi::TextSlider>(std::move(model), 8, KVUi::StyleFlags{0x4000});
}

// Text widgets show the model's value when they open.
void showText(KVUi::Table&, KVUi::Component& c) {
  // Only sliders and text fields are filled. Other text widgets keep what they hold, and a field
  // without a model is emptied.
  if (auto* t = dynamic_cast<KVUi::AbstractTextEdit*>(&c)) {
    if (auto* s = dynamic_cast<KVUi::TextSlider*>(&c)) t->setText(s->displayText());
    else if (auto* f = dynamic_cast<KVUi::TextField*>(&c)) f->setText(f->model() ? f->model()->value().toString() : std::string());
  }
}

// Collects the parts of an editable column. The compare function is given values as get returns
// them, so its type must match: a getter that returns uint32 goes with less<uint32>.
Column textColumn(std::string title, std::function<KVUi::Value(const Segment&)> get,
                  std::function<void(Segment&, const KVUi::Value&)> set, KVLib::Ref<KVUi::Component> widget,
                  std::function<KVUi::Event::Registration(std::function<void(std::uint64_t)>)> gestures,
                  Tables::Comparator compare, std::function<void(KVUi::Table&, KVUi::Component&)> prepare) {
  Column c;
  c.title = KVUi::Value(std::move(title));
  c.get = std::move(get);
  c.set = std::move(set);
  c.widget = std::move(widget);
  c.gestures = std::move(gestures);
  c.prepare = std::move(prepare);
  // Edits in these columns are marked as segment changes, the same state the model is constructed
  // with.
  c.state = State::Segment;
  c.compare = std::move(compare);
  return c;
}

using Tables::gesturesOf;

// The modes in value order.
constexpr std::array<SegMode, 6> modes = {SegMode::None,  SegMode::Forward, SegMode::Backward,
                                          SegMode::Bidirectional, SegMode::Slice, SegMode::PinnedSlice};

// The lead selected segment of the current wave, else an empty "None" segment.
const Segment& leadOf(SlotEditor& editor) {
  // The result may point into the list itself, so use it at once and don't keep it across a change
  // of the list. The lambdas below call this again for each read for that reason.
  const auto* list = editor.loops().list();
  const std::size_t i = editor.loops().lead();
  return list && i < list->size() ? (*list)[i] : emptySegment();
}

// The lead wave, the none wave without one.
const Wave& leadWaveOf(SlotEditor& editor) {
  // The wave list holds pointers, hence the second dereference, while the segment list holds the
  // segments themselves.
  const auto* list = editor.waves().list();
  const std::size_t i = editor.waves().lead();
  return list && i < list->size() ? *(*list)[i] : *Wave::none();
}

using PointSetter = std::uint32_t (*)(SlotEditor&, std::uint32_t);

// The lead segment's start or end moved to the next zero crossing; every selected segment takes
// that position, clamped as the setter clamps.
void stepToZeroCrossing(SlotEditor& editor, PointSetter set, std::uint32_t KVPlug::Wave::Range::*point, bool backward) {
  const Wave& wave = leadWaveOf(editor);
  const std::uint32_t p = leadOf(editor).*point;
  set(editor, Tables::zeroCrossing(wave, p, backward));
}

// One function serves four columns: set and point choose start or end, backward chooses the
// direction and the icon.
Column stepColumn(SlotEditor& editor, PointSetter set, std::uint32_t KVPlug::Wave::Range::*point, bool backward) {
  auto button = Tables::stepButton([&editor, set, point, backward] { stepToZeroCrossing(editor, set, point, backward); },
                                   backward ? "wave-back" : "wave-forward");
  // The cell has no value of its own. The constant 0 fills the getter's place, and the column gets
  // Tables::none() where others pass a comparison.
  return Model::column(KVUi::Value(std::string()), [](const Segment&) { return KVUi::Value(std::int64_t(0)); }, button,
                       State::Segment, Tables::none());
}

// "Start" and "End": within the lead wave's play range and the other point of the lead segment;
// writes go through the slot editor's setters, which clamp every selected segment.
Column pointColumn(SlotEditor& editor, bool end) {
  // Lead and wave are looked up on each call instead of being captured, so the slider's value and
  // limits follow the selection.
  auto lead = [&editor]() -> const Segment& { return leadOf(editor); };
  auto wave = [&editor]() -> const Wave& { return leadWaveOf(editor); };
  SegmentNumber::Read value = [lead, end] { return std::int64_t(end ? lead().end : lead().start); };
  // With a wave range of 0 to 1000 and a lead segment of 200 to 600, Start may run from 0 to 600
  // and End from 200 to 1000.
  SegmentNumber::Read low = [lead, wave, end] {
    return std::int64_t(end ? std::max(wave().info().start, lead().start) : wave().info().start);
  };
  SegmentNumber::Read high = [lead, wave, end] {
    return std::int64_t(end ? wave().info().end : std::min(wave().info().end, lead().end));
  };
  const PointSetter set = end ? &setLoopEnd : &setLoopStart;
  // The clamp comes before the narrowing cast: -5 turns into 0, where the cast alone would wrap it
  // to 4294967291.
  auto write = [&editor, set](std::int64_t n) {
    set(editor, std::uint32_t(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::uint32_t>::max())));
  };
  auto slide = slider(std::make_shared<SegmentNumber>(value, low, high, write));
  // This member pointer serves the cell functions, which read and write the segment they are
  // handed. The slider instead reads the lead and writes through the setter.
  auto member = end ? &KVPlug::Wave::Range::end : &KVPlug::Wave::Range::start;
  return textColumn(
      end ? "End" : "Start", [member](const Segment& s) { return KVUi::Value(std::uint32_t(s.*member)); },
      [member](Segment& s, const KVUi::Value& v) { s.*member = number(v); }, slide, gesturesOf(slide.get()),
      Tables::less<std::uint32_t>(), showText);
}

std::vector<Column> loopColumns(SlotEditor& editor) {
  std::vector<Column> cols;
  auto lead = [&editor]() -> const Segment& { return leadOf(editor); };

  // The field shows the lead's name, but a write gives the same name to the whole selection.
  auto nameModel = std::make_shared<Tables::RowsModel>(
      [lead] { return KVUi::Value(lead().name); },
      [&editor](const KVUi::Value& v) {
        // The text is converted once, before the store, so that the work done inside the store is
        // only the assignment.
        const std::string text = v.toString();
        writeSelected(editor, [&](Segment& s) { s.name = text; });
      },
      KVUi::Value(std::string()));
  auto name = KVLib::makeRef<KVUi::TextField>(nameModel, 0, 0);
  cols.push_back(textColumn(
      "Name", [](const Segment& s) { return KVUi::Value(s.name); },
      [](Segment& s, const KVUi::Value& v) { s.name = v.toString(); }, name, gesturesOf(name.get()),
      Tables::less<std::string>(), showText));

  auto modeModel = std::make_shared<Tables::RowsModel>(
      [lead] { return KVUi::Value(modeText(lead().mode)); },
      [&editor](const KVUi::Value& v) {
        const SegMode m = Model::modeFromText(v.toString());  // fails before anything is written
        writeSelected(editor, [&](Segment& s) { s.mode = m; });
      },
      KVUi::Value(modeText(SegMode::None)));
  // Each item carries its mode's number beside its text. The model works on the text, which
  // modeFromText turns back into a mode.
  KVUi::Menu::Items items;
  for (SegMode m : modes) items.push_back(KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(modeText(m)), int(m)));
  auto menu = KVLib::makeRef<KVUi::Menu>(modeModel, items, 0, 0x200);
  cols.push_back(textColumn(
      "Mode", [](const Segment& s) { return KVUi::Value(modeText(s.mode)); },
      [](Segment& s, const KVUi::Value& v) { s.mode = Model::modeFromText(v.toString()); }, menu,
      gesturesOf(menu.get()),
      [](const KVUi::Value& a, const KVUi::Value& b) {
        // Sorts by the mode's value and not by its spelling, so Forward comes before Backward.
        return Model::modeFromText(a.as<std::string>()) < Model::modeFromText(b.as<std::string>());
      },
      {}));

  using R = KVPlug::Wave::Range;
  // From here the two step buttons enclose the number they move: back, Start, forward, then back,
  // End, forward.
  cols.push_back(stepColumn(editor, &setLoopStart, &R::start, true));
  cols.push_back(pointColumn(editor, false));
  cols.push_back(stepColumn(editor, &setLoopStart, &R::start, false));
  cols.push_back(stepColumn(editor, &setLoopEnd, &R::end, true));
  cols.push_back(pointColumn(editor, true));
  cols.push_back(stepColumn(editor, &setLoopEnd, &R::end, false));

  // Only the lead loop's cross-fade, at most its length.
  auto xfade = slider(std::make_shared<SegmentNumber>(
      [lead] { return std::int64_t(lead().xfade); }, [] { return std::int64_t(0); },
      [lead] { return std::int64_t(lead().end >= lead().start ? lead().end - lead().start : 0); },
      [&editor](std::int64_t n) {
        // Doesn't use writeSelected, because the limit comes from the length of this one segment.
        auto* list = const_cast<std::vector<Segment>*>(editor.loops().list());
        const std::size_t i = editor.loops().lead();
        if (!list || i >= list->size()) return;
        Segment& s = (*list)[i];
        // The lengths are unsigned, so an end before the start has to be caught: 300 - 500 would
        // wrap to a huge number. With start 100 and end 400 the length is 300, and an entered 500
        // is stored as 300.
        const std::uint32_t length = s.end >= s.start ? s.end - s.start : 0;
        editor.store([&] { s.xfade = std::uint32_t(std::clamp<std::int64_t>(n, 0, length)); });
      }));
  cols.push_back(textColumn(
      "X-fade", [](const Segment& s) { return KVUi::Value(std::uint32_t(s.xfade)); },
      [](Segment& s, const KVUi::Value& v) { s.xfade = number(v); }, xfade, gesturesOf(xfade.get()),
      Tables::less<std::uint32_t>(), showText));

  auto repeat = slider(std::make_shared<SegmentNumber>(
      [lead] { return std::int64_t(lead().repeats); }, [] { return std::int64_t(0); },
      [] { return std::int64_t(std::numeric_limits<std::int32_t>::max()); },
      [&editor](std::int64_t n) {
        // The count is stored as a signed 32-bit number, so 3000000000 is cut to 2147483647 and
        // negative input to 0.
        const auto r = std::int32_t(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
        writeSelected(editor, [&](Segment& s) { s.repeats = r; });
      }));
  cols.push_back(textColumn(
      "Repeat", [](const Segment& s) { return KVUi::Value(std::uint32_t(s.repeats)); },
      [](Segment& s, const KVUi::Value& v) { s.repeats = std::int32_t(number(v)); }, repeat,
      gesturesOf(repeat.get()), Tables::less<std::uint32_t>(), showText));
  return cols;
}

} // namespace

// The column list is built before the base class exists, which works because loopColumns needs
// only the editor. The four indices at the end name the step button columns.
Model::LoopListModel(SlotEditor& editor)
    : Base(editor, &loopsOf, loopLog(), loopColumns(editor), State::Segment, State::SegmentList,
           {StartBack, StartForward, EndBack, EndForward}) {
}

Model::~LoopListModel() = default;

const Segment& Model::leadSegment() const { return leadOf(editor()); }

SegMode Model::modeFromText(const std::string& text) {
  // The match is exact, including case. It reads the same modes array as the menu, so a mode added
  // there becomes both selectable and readable.
  for (SegMode m : modes)
    if (Segment::modeName(m) == text) return m;
  // The exception leaves through the caller. Callers that write therefore convert first and assign
  // afterwards, which keeps the old mode on bad text.
  throw std::invalid_argument("Could not match input: " + text);
}

bool Model::isCellEditable(KVUi::TableCell cell) {
  // Cross-fade and repeat count can be edited only in rows whose segment isLoop accepts. The other
  // columns are decided by index alone.
  switch (cell.x) {
  case XFade:
  case Repeat: return isLoop(row(cell.y));
  default: return cell.x < Count;
  }
}

// Runs while the base class is still being initialised, so it works from the editor alone and
// returns the model and table as Parts.
LoopList::Parts LoopList::build(SlotEditor& editor) {
  auto model = std::make_shared<LoopModel>(editor);
  auto columns = std::make_shared<KVUi::TableColumnModelAdaptor>(*model);
  Tables::narrowColumns(*columns, {LoopModel::StartBack, LoopModel::StartForward, LoopModel::EndBack, LoopModel::EndForward});
  columns->column(LoopModel::Name).weight = 1;
  // With an id the table's view state (widths, sort, selection) is saved with the editor's.
  auto table = Tables::makeSlotTable(model, columns, editor.loops(), componentId);
  // The handler gets the same model as the table, so clipboard and drag transfers work on the rows
  // that are shown.
  table->setTransferHandler(KVLib::makeRef<LoopTransferHandler>(editor, model));
  KVUi::TransferHandler::installClipboardKeys(*table);
  // Delete without modifiers, while the table itself has the focus (an open editor keeps its own).
  table->addKeyedListener(KVUi::KeyCode{0, 22, KVUi::ButtonState()}, [&editor](KVUi::Component*) { deleteLoops(editor); }, 0);
  return {std::move(model), std::move(table)};
}

LoopList::LoopList(SlotEditor& editor) : ListPane(build(editor)) {}

LoopList::~LoopList() = default;

// The pane and its model write to one logger, so their messages share a name.
KVLib::Logger& LoopList::logger() { return loopLog(); }

} // namespace OM::Ui
