/*
 * Builds the arpeggiator panel of a program slot and connects its controls to the slot's settings
 * and its selected pattern. Field models turn numbers and typed text into checked values, and
 * their setters write through the editor's store. Pattern accessors look up the selected pattern
 * at the time of the call, so the same models serve whichever pattern is chosen. The step grid,
 * the presets and the clipboard handler work on whole patterns, and the grid is repainted when the
 * selection or the arpeggiator state changes.
 */
#include <om/ui/panels/arp/arp.h>

#include <om/automation/automation.h>
#include <om/automation/mappingkey.h>
#include <om/presets/presetstores.h>
#include <om/ui/undo/presetswrapper.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/typed/beat.h>
#include <kvplug/param/units.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/presetbrowser.h>
#include <kvplug/uix/views/arptransfer.h>
#include <kvplug/uix/widgetcontrol.h>
#include <kvui/components/transferhandler.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace OM::Ui {

namespace {

using Beat = KVPlug::BeatTraits;
using Arp = KVPlug::FX::Arpeggiator;
// Bounds the mode field and the loops over mode names, so valid positions run from 0 to 5 and
// modeName must have a name for them.
constexpr std::int64_t modeCount = 6;
// Levels travel through the models as whole steps, 10000 standing for 1.0, so the finest change is
// 0.0001.
constexpr std::int64_t levelSteps = 10000;

std::int64_t clampTo(std::int64_t n, std::int64_t lo, std::int64_t hi) { return std::clamp(n, lo, hi); }

// Turns steps back into a fraction before writing: 2500 is written as the level 0.25.
std::string levelText(std::int64_t n) {
  std::ostringstream out;
  KVPlug::level_type::write(out, float(double(n) / levelSteps));
  return out.str();
}

// Being noreturn lets the name parsers end with this call instead of a return value. The throw
// comes before storeNumber, so the field keeps its value.
[[noreturn]] void noMatch(const std::string& text) { throw std::invalid_argument("Could not match input: " + text); }

// Leaves show and parseName empty. An Enumeration must get both afterwards, since valueOf and
// store call them for that kind and an empty std::function throws.
ArpFieldModel::Field makeField(ArpFieldModel::Kind kind, std::int64_t lo, std::int64_t hi, std::int64_t def,
                               std::function<std::int64_t()> get, std::function<void(std::int64_t)> set) {
  ArpFieldModel::Field f;
  f.kind = kind;
  f.minimum = lo;
  f.maximum = hi;
  f.defaultNumber = def;
  f.get = std::move(get);
  f.set = std::move(set);
  return f;
}

// A polled field model: the controls show changes made elsewhere on the next poll.
using Polled = KVPlug::PollingValueModel<ArpFieldModel>;

} // namespace

// ---- the field model ---------------------------------------------------------------------------

KVUi::Value ArpFieldModel::valueOf(std::int64_t n) const {
  switch (m_field.kind) {
    case Kind::Level: return KVUi::Value(levelText(n));
    case Kind::Enumeration: return m_field.show(n);
    case Kind::Plain: break;
  }
  return KVUi::Value(n);
}

// Treats bad numbers by kind. A position outside an enumeration throws and leaves the field alone,
// while other kinds are clamped: a size of 40 is stored as 32 and a size of 0 as 1.
void ArpFieldModel::storeNumber(std::int64_t n) {
  if (m_field.kind == Kind::Enumeration) {
    if (n < m_field.minimum || n > m_field.maximum) throw std::out_of_range("invalid enumeration position");
    m_field.set(n);
    return;
  }
  m_field.set(clampTo(n, m_field.minimum, m_field.maximum));
}

void ArpFieldModel::store(const KVUi::Value& v) {
  // A number is taken as it is, so for a level it means steps and not a fraction: 5000 is one
  // half.
  if (const std::int64_t* n = v.get<std::int64_t>()) return storeNumber(*n);
  const std::string text = v.toString();
  // Clearing the text resets the field to its default, which for a level is 10000, or 1.0.
  if (text.empty()) return storeNumber(m_field.defaultNumber);
  switch (m_field.kind) {
    case Kind::Enumeration: return storeNumber(m_field.parseName(text));
    case Kind::Level: {
      std::istringstream in(text);
      float level = 0;
      bool read = false;
      // Reading can fail by a false stream or by an exception. Both leave read false and end in
      // the same bad_lexical_cast below.
      try {
        read = bool(KVPlug::level_type::read(in, level));
      } catch (const std::invalid_argument&) {
      }
      // Must precede the clamp, which passes NaN through, and llround has no defined result for
      // that.
      if (!read || !std::isfinite(level)) throw KVLib::bad_lexical_cast("not a level: " + text);
      // Text outside the range is limited rather than refused: 0.5 gives 5000 and 1.7 gives 10000.
      return storeNumber(std::llround(double(std::clamp(level, 0.0f, 1.0f)) * levelSteps));
    }
    case Kind::Plain: break;
  }
  // Text that is not a whole number throws here, before anything is stored.
  return storeNumber(KVLib::lexical_cast<std::int64_t>(text));
}

// ---- the panel ---------------------------------------------------------------------------------

ArpPanel::ArpPanel(SlotEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 3), WidgetController(editor) {
  addStyleClass("arp-panel");
  addStyleClass("editor-panel");
  setFocusable(true);
  // Presses on the background reach the panel, which takes the focus for the clipboard keys.
  setMouseOverride(true);
  // Copied as raw pointers into the model callbacks, so the editor and its slot must outlive the
  // panel's models.
  SlotEditor* ed = &this->editor();
  ProgramSlot* slot = &ed->slot();

  // A field of the current pattern, written under the lock the audio thread reads it under.
  auto field = [this, ed](const char* name, ArpFieldModel::Field f) {
    // Registers the model under its name as well as returning it, which is how model() finds it
    // later.
    auto m = std::make_shared<Polled>(&ed->pollSource(), std::move(f));
    m_models.emplace_back(name, m);
    return m;
  };
  // Wraps a plain setter so that pattern() is evaluated inside the store, at the time of the
  // write. The edit therefore goes to the pattern selected then, not the one selected when the
  // panel was built.
  auto patternField = [this, ed](auto member) {
    return [this, ed, member](std::int64_t n) {
      ed->store([&] { member(pattern(), n); });
    };
  };
  using Field = ArpFieldModel::Field;
  using Kind = ArpFieldModel::Kind;

  auto on = field("on", makeField(Kind::Plain, 0, 1, 0, [slot] { return std::int64_t(slot->arpOn); },
                              [ed, slot](std::int64_t n) {
                                ed->store([&] { slot->arpOn = n != 0; });
                              }));
  // An index above 7 reads as 7, which keeps the value within the eight selector buttons.
  auto patternIndex = field("pattern", makeField(Kind::Plain, 0, 7, 0, [slot] { return std::int64_t(std::min<int>(slot->arpPattern, 7)); },
                                             [ed, slot](std::int64_t n) {
                                               ed->store([&] { slot->arpPattern = std::uint8_t(n); });
                                             }));
  Field rateField = makeField(Kind::Enumeration, 0, std::int64_t(Beat::lengthCount) - 1, 0, [this] { return std::int64_t(pattern().rate); },
                  patternField([](Params& p, std::int64_t n) { p.rate = Beat::Length(n); }));
  // The name must match exactly, and its position in the table becomes the stored number.
  rateField.parseName = [](const std::string& t) {
    for (std::size_t i = 0; i < Beat::lengthCount; ++i)
      if (Beat::names[i] == t) return std::int64_t(i);
    noMatch(t);
  };
  // Uses at(), so a position outside the table throws instead of reading past it.
  rateField.show = [](std::int64_t n) { return KVUi::Value(std::string(Beat::names.at(std::size_t(n)))); };
  auto rate = field("rate", std::move(rateField));
  auto size = field("size", makeField(Kind::Plain, 1, 32, 1, [this] { return std::int64_t(pattern().size); },
                                  patternField([](Params& p, std::int64_t n) { p.size = std::uint8_t(n); })));
  Field modeField = makeField(Kind::Enumeration, 0, modeCount - 1, 0, [this] { return std::int64_t(pattern().mode); },
                  patternField([](Params& p, std::int64_t n) { p.mode = Arp::Mode(n); }));
  modeField.parseName = [](const std::string& t) {
    for (std::int64_t i = 0; i < modeCount; ++i)
      if (Arp::modeName(std::size_t(i)) == t) return i;
    noMatch(t);
  };
  modeField.show = [](std::int64_t n) { return KVUi::Value(std::string(Arp::modeName(std::size_t(n)))); };
  auto mode = field("mode", std::move(modeField));
  auto octave = field("octave", makeField(Kind::Plain, 0, 4, 0, [this] { return std::int64_t(pattern().octave); },
                                      patternField([](Params& p, std::int64_t n) { p.octave = std::int32_t(n); })));
  // Makes a model for one float member of the pattern. Reading rounds to the nearest step, so
  // 0.33333 shows as 3333, but the float itself changes only when a value is stored.
  auto level = [&](const char* name, float Params::*member) {
    return field(name, makeField(Kind::Level, 0, levelSteps, levelSteps,
                             [this, member] { return std::int64_t(std::llround(double(pattern().*member) * levelSteps)); },
                             patternField([member](Params& p, std::int64_t n) { p.*member = float(double(n) / levelSteps); })));
  };
  auto length = level("length", &Params::length);
  auto shuffle = level("shuffle", &Params::shuffle);
  auto strum = level("strum", &Params::strum);

  // The header row.
  auto header = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
  auto label = [](KVUi::Panel& row, const char* text) { row.add(KVLib::Ref<KVUi::Label>(new KVUi::Label(text, 0, 0))); };
  addControl(*header, KVLib::Ref<KVUi::Button>(new KVUi::Button(on, std::string(), 0, 0x400)), Mapped::ArpOn, "arp-on");
  label(*header, "Rate");
  KVUi::Menu::Items rateItems;
  // Three columns of 15: the dotted lengths, the plain ones, the triplets, one length a row.
  for (std::size_t column = 0; column < 3; ++column)
    for (std::size_t i = column; i < Beat::lengthCount; i += 3)
      rateItems.push_back(KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(std::string(Beat::names[i])), int(i)));
  auto* rateMenu = addControl(*header, KVLib::Ref<KVUi::Menu>(new KVUi::Menu(rate, rateItems, 5, 0x400)), Mapped::ArpRate, "arp-rate");
  // Has to agree with the loops above, which give 15 entries a column while lengthCount is 45. The
  // items then run 0, 3, 6 and on to 42, followed by 1, 4, 7 and so on.
  rateMenu->setColumnLength(15);
  label(*header, "Size");
  addControl(*header, KVLib::Ref<KVUi::TextSlider>(new KVUi::TextSlider(size, 3, KVUi::StyleFlags{0x4000})), Mapped::ArpSize, "arp-size");
  label(*header, "Mode");
  KVUi::Menu::Items modeItems;
  for (std::int64_t i = 0; i < modeCount; ++i)
    modeItems.push_back(KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(std::string(Arp::modeName(std::size_t(i)))), int(i)));
  addControl(*header, KVLib::Ref<KVUi::Menu>(new KVUi::Menu(mode, modeItems, 8, 0x400)), Mapped::ArpMode, "arp-mode");
  label(*header, "Octave");
  addControl(*header, KVLib::Ref<KVUi::TextSlider>(new KVUi::TextSlider(octave, 3, KVUi::StyleFlags{0x4000})), Mapped::ArpOctave, "arp-octave");
  header->add(KVLib::makeRef<KVUi::HSpacer>(100));
  label(*header, "Pattern");
  // The group ties the eight buttons to the one pattern model, which is why they are created
  // without a model of their own.
  auto group = KVLib::makeRef<KVUi::ButtonGroup>(patternIndex);
  for (std::int64_t i = 0; i < 8; ++i) {
    auto* b = addControl(*header, KVLib::Ref<KVUi::Button>(new KVUi::Button(nullptr, std::to_string(i + 1), 1, 0x400)),
                         Mapped::ArpPattern, "");
    // The value counts from 0 while the caption counts from 1, so the button marked 3 selects
    // pattern 2.
    b->setGroup(group, KVUi::Value(i));
    b->addStyleClass("arp-selector");
  }
  add(std::move(header));

  // The step grid edits a copy and hands the whole pattern back, stored under the lock.
  auto grid = KVLib::Ref<KVPlug::Uix::ArpGrid>(new KVPlug::Uix::ArpGrid(
      [this] { return pattern(); }, [this](const Params& p) { storePattern(p); },
      [slot]() -> const Arp* { return slot->arpRuntime.get(); }));
  // Taken before the reference is moved into the panel. The listeners and the transfer handler use
  // this pointer afterwards.
  m_grid = grid.get();
  m_grid->addStyleClass("arp-grid");
  watch(*m_grid, State::Arpeggiator);
  // The grid fetches its pattern through a callback, so a new index changes what it should draw
  // without the grid being told.
  m_registrations.push_back(patternIndex->addChangeListener([this](const KVUi::ValueModelEvent&) { m_grid->repaint(); }));
  // Undo and redo of arpeggiator steps show at once.
  m_registrations.push_back(ed->events().addListener([this](const Editor::Event& e) {
    if (e.tag == EditorTags::editChange && e.state == State::Arpeggiator) m_grid->repaint();
  }));
  add(std::move(grid));

  // The bottom row: a dial and a slider over each level, then the pattern presets.
  auto bottom = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
  // The dial and the slider of a level share model, mapping key and style id. They show the same
  // value, and control() returns whichever comes first in the tree.
  for (auto [text, model, key, style] : {std::tuple{"Length", length, Mapped::ArpLength, "arp-length"},
                                         std::tuple{"Shuffle", shuffle, Mapped::ArpShuffle, "arp-shuffle"},
                                         std::tuple{"Strum", strum, Mapped::ArpStrum, "arp-strum"}}) {
    label(*bottom, text);
    addControl(*bottom, KVLib::makeRef<KVUi::Dial>(model), key, style);
    addControl(*bottom, KVLib::Ref<KVUi::TextSlider>(new KVUi::TextSlider(model, 4, KVUi::StyleFlags{0x4000})), key, style);
  }
  bottom->add(KVLib::makeRef<KVUi::HSpacer>(100));
  auto wrapper = EditorPresetsWrapper::create(*ed, ed->presets().get<Params>());
  // Set before the browser is built, as the actions below reach the presets through this member.
  m_presets = wrapper;
  m_actions.load = [this](std::size_t i) { applyPreset(i); };
  m_actions.create = [this] { m_presets->newPreset(std::any(pattern()), std::nullopt); };
  m_actions.save = [this](std::size_t i) { m_presets->savePreset(std::any(pattern()), i); };
  m_actions.remove = [this](std::size_t i) { m_presets->removePreset(i, std::any(pattern())); };
  m_actions.rename = [this](std::size_t i, const std::string& name) { m_presets->renamePreset(i, name); };
  // The browser's flag is handed on as compare, which decides whether the current pattern is
  // looked at.
  m_actions.modified = [this](std::size_t i, bool compare) { return presetDiffers(i, compare); };
  bottom->add(KVLib::Ref<KVPlug::Uix::PresetBrowser>(
      new KVPlug::Uix::PresetBrowser(wrapper, wrapper->listModel(), m_actions, &ed->events(), 16)));
  add(std::move(bottom));

  // Copy and paste act on the grid, though the keys are installed on the panel, which is the part
  // that takes the focus.
  setTransferHandler(KVLib::Ref<KVUi::TransferHandler>(new KVPlug::Uix::ArpTransferHandler(*m_grid)));
  KVUi::TransferHandler::installClipboardKeys(*this);
}

// The listeners go first, so that none can reach m_grid once the children are removed. The
// children go here, while the members that their callbacks use still exist.
ArpPanel::~ArpPanel() {
  m_registrations.clear();
  removeAll();
}

// Returns a live reference into the slot, not a copy, so writers have to go through the editor's
// store. An index past the end gives the last pattern: with 8 patterns, 9 gives position 7.
ArpPanel::Params& ArpPanel::pattern() const {
  ProgramSlot& slot = editor().slot();
  return slot.arpPatterns[std::min<std::size_t>(slot.arpPattern, slot.arpPatterns.size() - 1)];
}

// Replaces the whole pattern in one store. Both the grid and applyPreset end up here.
void ArpPanel::storePattern(const Params& p) const {
  editor().store([&] { pattern() = p; });
}

void ArpPanel::applyPreset(std::size_t index) {
  KVPlug::Preset& preset = *m_presets->preset(index);
  // The value is read below, so the preset has to be loaded first.
  preset.ensureLoaded();
  // Opened before the store so that the change falls within an edit of the arpeggiator state.
  Editor::Edit edit(editor(), State::Arpeggiator);
  // Checked before anything changes: a payload of another type leaves the pattern as it was.
  const Params& p = std::any_cast<const Params&>(preset.value());
  storePattern(p);
  m_grid->repaint();
}

// Gives true for a changed or unloaded preset without reading its value. Otherwise the pattern is
// compared only on request, and without that the answer is false.
bool ArpPanel::presetDiffers(std::size_t index, bool compare) const {
  const KVPlug::Preset& preset = *m_presets->preset(index);
  if (preset.isModified() || !preset.isLoaded()) return true;
  if (!compare) return false;
  return !(std::any_cast<const Params&>(preset.value()) == pattern());
}

// Searches the children depth first and returns the first match, or null if there is none. The
// panel itself is not tested.
KVUi::Component* ArpPanel::control(const std::string& styleId) const {
  // A std::function held by name, because a lambda cannot call itself directly.
  std::function<KVUi::Component*(const KVUi::Component&)> find = [&](const KVUi::Component& c) -> KVUi::Component* {
    for (const auto& k : c.children()) {
      if (static_cast<const KVUi::StyleSelector&>(*k).id() == styleId) return k.get();
      if (KVUi::Component* f = find(*k)) return f;
    }
    return nullptr;
  };
  return find(*this);
}

// Takes the names given in the constructor, such as "rate" or "shuffle". An unknown name throws,
// so callers need no null check.
ArpFieldModel& ArpPanel::model(const std::string& name) const {
  for (const auto& [n, m] : m_models)
    if (n == name) return *m;
  throw std::out_of_range("no arpeggiator model " + name);
}

// Hands ownership to the row and returns a plain pointer, taken before the move, for further
// setup. The pointer is good for as long as the control lives.
template <class W> W* ArpPanel::addControl(KVUi::Panel& row, KVLib::Ref<W> control, Mapped key, const char* styleId) {
  W* w = control.get();
  // An empty id leaves the style id unset, as with the pattern buttons, which cannot be found
  // through control() by a name of their own.
  if (*styleId) w->setStyleId(styleId);
  watch(*w, State::Arpeggiator);
  Automation& automation = editor().automation();
  // The key joins the slot's address with the parameter, so the same control in another slot has a
  // different key. The eight pattern buttons share one key and are bound as one parameter.
  KVPlug::Uix::bindWidget(automation, KVPlug::Uix::WidgetControl(*w), std::any(mapping_key{&editor().slot(), key}),
                          automation.defaultFilter);
  row.add(std::move(control));
  return w;
}

} // namespace OM::Ui
