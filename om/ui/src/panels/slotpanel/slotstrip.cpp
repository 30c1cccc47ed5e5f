/*
 * Builds the strip of controls for one slot and ties them to its fields. Most controls get a model
 * whose writes go through the editor's store, while the slot name and a dropped program open an
 * edit; volume, pan and send levels are bound to automation too. Two conditions, a program being
 * present and it being modified, enable the program commands and follow the selection and the
 * edits. Muting and soloing go through setMute and setSolo, the latter adjusting all slots of the
 * performance together.
 */
#include <om/ui/panels/slotpanel/slotstrip.h>

#include <om/ui/panels/slotpanel/programspinner.h>

#include <om/ui/commands/head.h>
#include <om/ui/commands/load.h>
#include <om/ui/commands/items.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/core/loading.h>
#include <om/ui/widgets/iconview.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/widgets/curvebutton.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/colormask.h>

#include <om/automation/automation.h>
#include <om/automation/mappingkey.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/settings/settings.h>

#include <omengine/paramtypes.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/labeled.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/widgetcontrol.h>
#include <kvui/components/frame.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/colorswatch.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/fader.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <any>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace OM::Ui {

namespace {

namespace T = KVPlug::ParamTypes;
using Slider = KVPlug::Uix::Labeled<KVUi::TextSlider>;
using Poly = KVPlug::Param<std::uint32_t, OMEngine::ChannelStrip::poly_traits,
                           T::B<std::uint32_t, 0, std::numeric_limits<std::uint32_t>::max(), 0>>;

// One field of the slot: read plainly, written under the plug-in mutex (voices read it).
template <class S> struct SlotField {
  SlotEditor* editor;
  // Finds the field in the slot at each access, so no reference into the slot is stored.
  std::function<S&(ProgramSlot&)> field;
  S get() const { return field(editor->slot()); }
  void set(const S& v) const {
    editor->store([&] { field(editor->slot()) = v; });
  }
};

// Also checked by the editor's poll source, so the control follows a value that was changed past
// its model, by automation for instance.
template <class P> std::shared_ptr<KVUi::NumberModel> polled(SlotEditor& editor, std::function<typename P::storage_type&(ProgramSlot&)> field) {
  using W = SlotField<typename P::storage_type>;
  return std::make_shared<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<P, W>>>(&editor.pollSource(), W{&editor, std::move(field)});
}
// The same without polling. The pre-fader switches and send destinations use it, and their
// controls are watched for slot edits through place.
template <class P> std::shared_ptr<KVUi::NumberModel> plain(SlotEditor& editor, std::function<typename P::storage_type&(ProgramSlot&)> field) {
  using W = SlotField<typename P::storage_type>;
  return std::make_shared<KVPlug::Uix::ParamModel<P, W>>(W{&editor, std::move(field)});
}

// The polyphony up to the voices the settings allow, read each time it is asked.
class PolyModel : public KVUi::ProxyNumberModel {
public:
  PolyModel(std::shared_ptr<KVUi::NumberModel> target, const Editor& editor) : ProxyNumberModel(std::move(target)), m_editor(editor) {}
  std::int64_t maximum() const override { return std::int64_t(m_editor.settings().numVoices); }

private:
  const Editor& m_editor;
};

// The MIDI channel: "1" to "16", then "Omni".
class ChannelModel : public KVUi::NumberModel {
public:
  explicit ChannelModel(SlotEditor& editor) : m_editor(editor) {}
  // The stored number is one below the shown one: 0 reads "1", 15 reads "16" and 16 reads "Omni".
  static std::string text(std::int64_t n) { return n >= 16 ? std::string("Omni") : std::to_string(n + 1); }
  KVUi::Value value() const override { return valueOf(number()); }
  KVUi::Value defaultValue() const override { return valueOf(0); }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(text(n)); }
  std::int64_t minimum() const override { return 0; }
  std::int64_t maximum() const override { return 16; }
  std::int64_t defaultNumber() const override { return 0; }
  std::int64_t number() const override { return std::int64_t(m_editor.slot().channel); }
  KVUi::Stepping stepping() const override { return {0, 1}; }
  void storeNumber(std::int64_t n) override {
    // Numbers outside the range move to its ends, so 20 is stored as 16, which is Omni.
    n = std::clamp<std::int64_t>(n, 0, 16);
    m_editor.store([&] { m_editor.slot().channel = Midi::Channel(n); });
  }
  // A number is taken as it is. Text must equal one of the seventeen names exactly: "16" stores
  // 15, while "omni" or "17" throws.
  void store(const KVUi::Value& v) override {
    if (const std::int64_t* n = v.get<std::int64_t>()) return storeNumber(*n);
    const std::string t = v.toString();
    for (std::int64_t i = 0; i <= 16; ++i)
      if (text(i) == t) return storeNumber(i);
    throw std::invalid_argument("Could not match input: " + t);
  }

private:
  SlotEditor& m_editor;
};

// The slot's name; a change is one edit of the slot.
class NameModel : public KVUi::ValueModel {
public:
  explicit NameModel(SlotEditor& editor) : m_editor(editor) {}
  KVUi::Value value() const override { return KVUi::Value(m_editor.slot().name); }
  KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
  void store(const KVUi::Value& v) override {
    std::string text = v.empty() ? std::string() : v.toString();
    // An unchanged name, or a slot that cannot be edited, returns before an edit is opened.
    if (text == m_editor.slot().name || !m_editor.canEdit()) return;
    Editor::Edit edit(m_editor, State::ProgramSlot);
    m_editor.slot().name = std::move(text);
  }

private:
  SlotEditor& m_editor;
};

// Mute and solo: no undo step; the stores follow the solo rule.
using MuteSolo = KVUi::NumberModelImpl<KVUi::get_set_wrapper<std::function<std::int64_t()>, std::function<void(std::int64_t)>>>;

std::shared_ptr<KVUi::NumberModel> toggle(SlotEditor& editor, std::function<std::int64_t()> get, std::function<void(std::int64_t)> set) {
  using W = KVUi::get_set_wrapper<std::function<std::int64_t()>, std::function<void(std::int64_t)>>;
  // Polling matters here: setSolo changes the mute of other slots too, and their buttons learn of
  // it this way.
  return std::make_shared<KVPlug::PollingValueModel<MuteSolo>>(&editor.pollSource(), W{std::move(get), std::move(set)}, 0, 1);
}

// The MIDI light: lit while the slot's channel (the instrument's own record for Omni) holds a
// note. The audio thread moves no change counter for notes, so it is polled on every idle tick
// of its own; the held count it reads is a relaxed atomic. Writing it throws.
using Lit = KVPlug::Param<float, KVPlug::level_type, KVPlug::simple_bounds<float, 0, 1, 0>>;

class ActivityLight : public KVUi::MovieBitmap, public KVPlug::BasicPollSource {
public:
  explicit ActivityLight(SlotEditor& editor) : KVUi::MovieBitmap(nullptr) {
    auto held = [&editor]() -> float {
      // The channel is read at each poll, so the light follows when the slot is moved to another
      // channel.
      return editor.heldKeys(std::uint8_t(editor.slot().channel)).any() ? 1.0f : 0.0f;
    };
    using W = KVPlug::Uix::read_only_wrapper<decltype(held)>;
    setModel(std::make_shared<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<Lit, W>>>(
        static_cast<KVPlug::BasicPollSource*>(this), W{held}));
    setWantsIdle(true);
  }
  // The model uses this object as its poll source. That base is destroyed before MovieBitmap,
  // which holds the model, so the model has to go first.
  ~ActivityLight() override { setModel(nullptr); }
  void idle() override { KVPlug::BasicPollSource::poll(); }
};

} // namespace

// Writes a mute set by hand, replacing BySolo. A slot silenced by another's solo can thus be
// unmuted, until a later solo change marks it BySolo again.
void SlotEditor2::setMute(Editor& editor, ProgramSlot& slot, bool on) {
  editor.store([&] { slot.mute = on ? KVPlug::Soloable::Muted::True : KVPlug::Soloable::Muted::False; });
}

// Keeps the rule that slots without solo are silent while some slot has it, yet remembers which
// were muted by hand. With A and C sounding and B muted by hand, soloing A turns C to BySolo and
// leaves B at True; ending it returns C to False and B is still muted.
void SlotEditor2::setSolo(Editor& editor, ProgramSlot& slot, bool on) {
  if (slot.solo == on) return;
  using Muted = KVPlug::Soloable::Muted;
  Performance& performance = editor.activePerformance();
  // One store covers the flag and all the mutes, so the slots change together.
  editor.store([&] {
    slot.solo = on;
    // Soloing a slot also lifts a mute set by hand, and ending the solo does not bring that mute
    // back.
    if (on) slot.mute = Muted::False;
    bool anySolo = false;
    for (const auto& s : performance.slots) anySolo = anySolo || s->solo;
    for (const auto& s : performance.slots) {
      // Soloed slots keep their mute state. If A and C are both soloed and A's solo ends, C still
      // counts in anySolo, so A itself becomes BySolo.
      if (s->solo) continue;
      if (anySolo && s->mute == Muted::False) s->mute = Muted::BySolo;
      else if (!anySolo && s->mute == Muted::BySolo) s->mute = Muted::False;
    }
  });
}

// Adds a control to the grid and returns it as a plain pointer, which the panel keeps alive.
// Without a cell the layout gets no constraints and places the control itself; an empty style id
// or tip is not set. A watched control is registered for edits of the slot.
template <class W>
W* SlotEditor2::place(KVLib::Ref<W> control, const char* styleId, const char* tip, bool watched, std::optional<KVUi::GridBagContraints> cell) {
  W* w = control.get();
  if (*styleId) w->setStyleId(styleId);
  if (*tip) w->setTooltip(KVUi::Component::Tooltip(std::string(tip)));
  if (watched) watch(*w, State::ProgramSlot);
  insert(KVLib::Ref<KVUi::Component>(std::move(control)), cell ? std::any(*cell) : std::any(), nullptr, true);
  return w;
}

template <class W> void SlotEditor2::automate(W& widget, Mapped key) {
  // The key joins the slot's address with the parameter, so the same parameter of two slots stays
  // apart, while a dial and a slider bound to one key drive the same target.
  Automation& automation = editor().automation();
  KVPlug::Uix::bindWidget(automation, KVPlug::Uix::WidgetControl(widget), std::any(mapping_key{&editor().slot(), key}),
                          automation.defaultFilter);
}

SlotEditor2::SlotEditor2(SlotEditor& editor, KVLib::Ref<KVUi::Panel> supplied, KVLib::Ref<KVUi::TransferHandler> slotTransfers)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5.0, 5.0)), 1), WidgetController(editor) {
  addStyleClass("slot-controls");
  setFocusable(true);
  setMouseOverride(true);
  // A press on the strip's own area (off its controls) and a move drag the slot through the
  // view's slot handler, which hides the view meanwhile.
  setDragEnabled(true);
  SlotEditor* ed = &editor;
  ProgramSlot* slot = &editor.slot();

  // The slot menu. The program items need a program; "Save program" one with changes to keep.
  using Item = KVUi::Menu::Item;
  KVUi::Menu::Items items;
  // Captures the item list by reference, which works because it is called just within this
  // constructor; the actions themselves capture the editor pointer by value.
  auto item = [&items](const char* text, std::function<void()> run, std::function<bool()> enabled = {}) {
    auto i = KVLib::makeRef<Item>(KVUi::Value(std::string(text)), 0);
    i->setAction(std::move(run));
    if (enabled) i->setEnabledTest(std::move(enabled));
    items.push_back(std::move(i));
  };
  auto separator = [&items] { items.push_back(KVLib::makeRef<Item>(std::initializer_list<Item::Flag>{Item::Separator})); };
  // Both the selection and the program are tested: an empty selection, or the shared placeholder
  // program, counts as having none.
  auto hasProgram = [ed] { return !ed->programs().empty() && &ed->program() != Program::none(); };
  auto modified = [ed] { return &ed->program() != Program::none() && ed->program().isModified(); };
  item("New program", [ed] { newProgram(*ed, {}); });
  item("Load program", [ed] { loadProgram(*ed); });
  item("Save program", [ed] { saveProgram(*ed, false); }, modified);
  item("Save program as", [ed] { saveProgram(*ed, true); });
  separator();
  // The file panel shows the folder of the program's file.
  item("Open folder", [ed] { ed->notifyUrl(ed->program().url()); },
       [ed, hasProgram] { return hasProgram() && !ed->program().url().empty(); });
  separator();
  item("Duplicate program", [ed] { duplicateSlotProgram(*ed); }, hasProgram);
  item("Delete program", [ed] { deleteProgram(*ed, KVLib::Ref<Program>(&ed->program())); }, hasProgram);
  separator();
  item("Duplicate program slot", [ed] { duplicateSlot(*ed); });
  item("Delete program slot", [ed] { deleteSlot(*ed); });
  separator();
  item("New program slot", [ed] { newSlot(*ed, {}); });
  m_menu = KVLib::makeRef<ActionMenu>(editor, items);
  // The buttons' enabled states follow the program selection and every edit.
  m_bindings = std::make_unique<Bindings>(hasProgram, modified);
  // The listeners hold plain pointers into m_bindings, so the destructor clears the registrations
  // before it resets the bindings.
  for (KVUi::ChangeBinding<bool>* b : {&m_bindings->hasProgram, &m_bindings->modified}) {
    b->on(editor.programs().listeners());
    m_registrations.push_back(editor.events().addListener(EditorTags::editChange, [b](const Editor::Event&) { b->changed(); }));
  }

  // The grid: the program's drop-down across the first row, the program commands and the slot's
  // playing settings in the second, name and the view's toolbar in the third; the dials to the
  // right of them, the sends in the last four columns.
  using Cell = KVUi::GridBagContraints;
  // Column, row, then the width and height in cells, one by one unless given.
  auto at = [](int x, int y, int w = 1, int h = 1) { return Cell{}.at(x, y).span(w, h); };
  place(KVLib::makeRef<IconView>(editor, 0, &assignIcon), "", "", false, at(0, 0, 1, 2).align(0x12).weights({10, 0}));
  auto* spinner = place(KVLib::makeRef<ProgramSpinner>(editor), "", "", true, at(1, 0, 21).align(0x10));
  // The modified mark is drawn by the drop-down itself, so it has to be repainted when that state
  // changes.
  m_bindings->modified.invalidates(*spinner);
  insert(KVLib::makeRef<KVUi::HSpacer>(100), at(22, 0).weights({100, 0}), nullptr, true);
  // One model serves both the dial here and the slider in the third row, so the two show the same
  // value. Pan is done the same way.
  auto volume = polled<T::Gain_0_2_d1>(editor, [](ProgramSlot& s) -> float& { return s.volume; });
  auto pan = polled<T::Level_m1_1>(editor, [](ProgramSlot& s) -> float& { return s.pan; });
  automate(*place(KVLib::makeRef<KVUi::Dial>(volume), "slot-volume", "Slot Volume", true, at(23, 0, 1, 2).align(0x12).weights({1, 1})),
           Mapped::Slot_Volume);
  automate(*place(KVLib::makeRef<KVUi::Dial>(pan), "slot-pan", "Slot Pan", true, at(24, 0, 1, 2).align(0x12).weights({1, 1})),
           Mapped::Slot_Pan);

  place(KVLib::Ref<KVUi::Menu>(m_menu), "", "Slot menu", false, at(1, 1).align(0x90));
  // Makes a button in the second row at the given column. Its action stays registered until the
  // destructor clears the list.
  auto button = [&](int column, const char* style, const char* tip, std::function<void()> run) {
    auto* b = place(KVLib::makeRef<KVUi::Button>(std::string(), 0, KVUi::StyleFlags::Standard), style, tip, false, at(column, 1).align(0x90));
    m_registrations.push_back(b->addActionListener(std::move(run)));
    return b;
  };
  button(2, "new", "New program", [ed] { newProgram(*ed, {}); });
  auto* duplicate = button(3, "duplicate", "Duplicate program", [ed] { duplicateSlotProgram(*ed); });
  button(4, "load", "Load program", [ed] { loadProgram(*ed); });
  auto* save = button(5, "save", "Save program", [ed] { saveProgram(*ed, false); });
  auto* saveAs = button(6, "save-as", "Save program as...", [ed] { saveProgram(*ed, true); });
  auto* remove = button(7, "delete", "Delete program", [ed] { deleteProgram(*ed, KVLib::Ref<Program>(&ed->program())); });
  // New and load stay enabled without a program, as they need none.
  for (KVUi::Button* b : {duplicate, saveAs, remove}) m_bindings->hasProgram.bindSetter(*b, KVUi::ChangeBinding<bool>::enabling());
  m_bindings->modified.bindSetter(*save, KVUi::ChangeBinding<bool>::enabling());
  insert(KVLib::makeRef<KVUi::HSpacer>(10), at(8, 1).weights({10, 0}), nullptr, true);

  // Columns 9 to 13 follow the spacer.
  place(KVLib::makeRef<QualityMenu>(polled<OMEngine::ParamTypes::QualityLevel>(editor, [](ProgramSlot& s) -> OMEngine::Quality& { return s.quality; }), editor, 0),
        "quality", "", true);
  // Its edits are edits of the slot of their own (one step each); the gesture state plays no part.
  auto curve = KVLib::makeRef<ModCurveButton<ProgramSlot>>(editor, [slot]() -> KVLib::Ref<OMEngine::VelocityCurve>& { return slot->velocityCurve; }, true);
  place(std::move(curve), "", "Velocity curve", false);
  // The parameter type allows the full 32-bit range; the wrapper lowers the upper end to the voice
  // count in the settings.
  auto poly = std::make_shared<PolyModel>(polled<Poly>(editor, [](ProgramSlot& s) -> std::uint32_t& { return s.poly; }), editor);
  place(KVLib::makeRef<Slider>("Poly", poly, 3), "poly", "Max polyphony", true)->addStyleClass("editor-text-field");
  auto transpose = polled<T::Velocity_m127_127>(editor, [](ProgramSlot& s) -> std::int8_t& { return s.transpose; });
  place(KVLib::makeRef<Slider>("Tr.", transpose, 3), "transpose", "Key transpose", true)->addStyleClass("editor-text-field");
  auto detune = polled<T::Velocity_m50_50>(editor, [](ProgramSlot& s) -> std::int8_t& { return s.detune; });
  place(KVLib::makeRef<Slider>("Fine", detune, 3), "detune", "Fine tune", true)->addStyleClass("editor-text-field");
  insert(KVLib::makeRef<KVUi::HSpacer>(100), at(14, 1).weights({100, 0}), nullptr, true);

  place(KVLib::makeRef<KVUi::ColorSwatch>(makeSlotValueModel(editor, slot->color), make_palette_model(editor)), "color", "Slot color", true,
        at(15, 1).align(0x14));
  insert(KVLib::makeRef<KVUi::Label>(std::string("Midi"), 0, 0), at(16, 1).align(0x14), nullptr, true);
  auto channel = std::make_shared<KVPlug::PollingValueModel<ChannelModel>>(&editor.pollSource(), editor);
  KVUi::Menu::Items channels;
  // The items carry the same texts that ChannelModel::value returns, so the menu can match the
  // current channel to its item.
  for (int i = 0; i <= 16; ++i) channels.push_back(KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(ChannelModel::text(i)), i));
  place(KVLib::Ref<KVUi::Menu>(new KVUi::Menu(channel, channels, 3, 0x400)), "channel", "Slot Midi Channel", true, at(17, 1).align(0x90));
  place(KVLib::makeRef<ActivityLight>(editor), "active", "Midi Activity", true, at(18, 1).align(0x90));
  auto output = polled<OMEngine::ParamTypes::Send>(editor, [](ProgramSlot& s) -> std::int32_t& { return s.output; });
  place(KVLib::makeRef<OutputMenu>(output, editor, false, 5, 0), "output", "Slot output", true, at(19, 1).align(0x90));
  Editor* root = &editor;
  auto mute = toggle(editor, [slot] { return std::int64_t(slot->isMuted()); },
                     [root, slot](std::int64_t n) { setMute(*root, *slot, n != 0); });
  place(KVLib::makeRef<KVUi::Button>(mute, KVLib::Ref<KVUi::Component>(), 0x400), "mute", "Mute program slot", false, at(20, 1).align(0x90));
  auto solo = toggle(editor, [slot] { return std::int64_t(slot->solo); },
                     [root, slot](std::int64_t n) { setSolo(*root, *slot, n != 0); });
  place(KVLib::makeRef<KVUi::Button>(solo, KVLib::Ref<KVUi::Component>(), 0x400), "solo", "Solo program slot", false, at(21, 1).align(0x90));

  place(KVLib::makeRef<KVUi::TextField>(std::make_shared<KVPlug::PollingValueModel<NameModel>>(&editor.pollSource(), editor), 12, 0),
        "slot-name", "Slot Name", false, at(0, 2).align(0x12));
  // The view's toolbar, which spans columns 1 to 21 like the drop-down above it. Without one those
  // columns stay empty in this row.
  if (supplied) insert(std::move(supplied), at(1, 2, 21), nullptr, true);
  automate(*place(KVLib::makeRef<Slider>("Vol", volume, 5), "slot-volume", "Slot Volume", true, at(23, 2).align(0x12)), Mapped::Slot_Volume);
  automate(*place(KVLib::makeRef<Slider>("Pan", pan, 5), "slot-pan", "Slot Pan", true, at(24, 2).align(0x12)), Mapped::Slot_Pan);

  // The sends, a row each.
  for (std::size_t k = 0; k < 3; ++k) {
    const int y = int(k);
    // The lambdas copy k, since they are called long after the loop has ended.
    auto pre = plain<T::Bool>(editor, [k](ProgramSlot& s) -> bool& { return s.sends[k].preFader; });
    place(KVLib::makeRef<KVUi::Button>(pre, KVLib::Ref<KVUi::Component>(), 0x400), "", "Toogle pre-fader send", true, at(25, y).align(0x12))
        ->addStyleClass("send-pre-fader");
    auto level = polled<T::Gain_0_2_d1>(editor, [k](ProgramSlot& s) -> float& { return s.sends[k].level; });
    // Relies on the send level keys following one another: the third send, k = 2, gets the key two
    // after Slot_Send_Level_1.
    const Mapped key = Mapped(std::int32_t(Mapped::Slot_Send_Level_1) + std::int32_t(k));
    auto* text = place(KVLib::makeRef<Slider>("Level", level, 5), "", "Send level", true, at(26, y).align(0x12));
    text->addStyleClass("send-level");
    automate(*text, key);
    // Shares the model and the automation key with the slider beside it.
    auto* fader = place(KVLib::makeRef<KVUi::Fader>(level, KVUi::StyleFlags{1}), "", "Send level", true, at(27, y).align(0x12));
    fader->addStyleClass("send-level");
    automate(*fader, key);
    auto dest = plain<OMEngine::ParamTypes::Send>(editor, [k](ProgramSlot& s) -> std::int32_t& { return s.sends[k].dest; });
    place(KVLib::makeRef<OutputMenu>(dest, editor, true, 5, 0), "", "Send destination", true, at(28, y).align(0x12))->addStyleClass("send-dest");
  }

  // Program files dropped here become the slot's; the view's slot handler is asked first.
  auto files = KVLib::makeRef<GlobalTransferHandler>(editor, Loader::KindFilter{{Bank::Item::Program}, true});
  m_imports = files->bind([this](const KVUi::TransferSupport&, Editor&, Bank& dropped) { onImport(dropped); });
  // Taken before the reference is moved into the chain; wrap needs the same handler again below.
  KVUi::TransferHandler* chainHead = files.get();
  std::vector<KVLib::Ref<KVUi::TransferHandler>> chain;
  if (slotTransfers) chain.push_back(std::move(slotTransfers));
  chain.push_back(std::move(files));
  setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::move(chain)));
  // A control with a handler of its own sees program files only after the strip's import passed
  // them by, and never the files that import takes.
  KVLib::Ref<KVUi::TransferHandler> global(chainHead);
  // Walks the whole tree below the strip. A control without a handler, or with the strip's import
  // itself, is left as it is; another handler is put behind that import in a chain of its own. The
  // walk goes on into the children in either case.
  std::function<void(KVUi::Component&)> wrap = [&](KVUi::Component& c) {
    for (const auto& k : c.children()) {
      if (KVUi::TransferHandler* own = k->transferHandler(); own && own != global.get())
        k->setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::vector<KVLib::Ref<KVUi::TransferHandler>>{
            global, KVLib::makeRef<TransferFilter>(KVLib::Ref<KVUi::TransferHandler>(own))}));
      wrap(*k);
    }
  };
  // Comes after all the controls and the supplied toolbar are in place, as a control added later
  // would not be reached.
  wrap(*this);

  KVUi::Menu* menu = m_menu.get();
  m_registrations.push_back(mouseEvents().addListener([this, menu](const KVUi::MouseEvent& e) {
    // The menu's own presses are the menu's.
    if (e.tag != KVUi::MouseEvent::Pressed || e.button != 3 || !frame() || e.source == menu) return;
    e.handled = true;
    menu->popup(frame(), pointToRoot(e.point));
  }));
  // The same key is bound twice, plain and with Control, so both delete the slot.
  for (std::uint16_t mods : {std::uint16_t(0), std::uint16_t(KVUi::ButtonState::Control)})
    addKeyedListener(KVUi::KeyCode{0, 22, KVUi::ButtonState(mods)}, [ed](KVUi::Component*) { deleteSlot(*ed); }, 1);
  // The bindings react to changes, so the first enabled states are set here by hand.
  m_bindings->hasProgram.update();
  m_bindings->modified.update();
}

// Imports and listeners go first as they call into this object and the bindings, then the bindings
// that reach the buttons, and the controls last.
SlotEditor2::~SlotEditor2() {
  m_imports.reset();
  m_registrations.clear();
  m_bindings.reset();
  removeAll();
}

// Gives the slot the first dropped program and ignores any further ones. The edit closes before
// the strip scrolls into view.
void SlotEditor2::onImport(Bank& dropped) {
  if (dropped.programs.empty()) return;
  const Bank& bank = editor().bank();
  {
    Editor::Edit edit(editor(), State::ProgramSlot);
    editor().programs().setListAndSelect(&bank.programs, dropped.programs.front().get(), editor().bankGeneration());
  }
  scrollIntoView();
}

// Searches depth first and counts down nth at matches alone. The volume dial and slider both carry
// "slot-volume", so nth 0 gives the first of them in child order and nth 1 the second. With too
// few matches the result is null.
KVUi::Component* SlotEditor2::control(const std::string& styleId, std::size_t nth) const {
  std::function<KVUi::Component*(const KVUi::Component&)> find = [&](const KVUi::Component& c) -> KVUi::Component* {
    for (const auto& k : c.children()) {
      if (static_cast<const KVUi::StyleSelector&>(*k).id() == styleId && nth-- == 0) return k.get();
      if (KVUi::Component* f = find(*k)) return f;
    }
    return nullptr;
  };
  return find(*this);
}

// Counts the components with the class from 0, a parent before its children. "send-level" is on
// both the slider and the fader of a row, so there the number is not the row: 2 is the second
// row's slider and 3 its fader.
KVUi::Component* SlotEditor2::sendControl(const std::string& styleClass, int send) const {
  int seen = 0;
  KVUi::Component* out = nullptr;
  std::function<void(const KVUi::Component&)> walk = [&](const KVUi::Component& c) {
    for (const auto& k : c.children()) {
      // Once found, the remaining calls of the recursion return without looking further.
      if (out) return;
      const auto names = static_cast<const KVUi::StyleSelector&>(*k).classNames();
      if (std::find(names.begin(), names.end(), styleClass) != names.end() && seen++ == send) out = k.get();
      walk(*k);
    }
  };
  walk(*this);
  return out;
}

} // namespace OM::Ui
