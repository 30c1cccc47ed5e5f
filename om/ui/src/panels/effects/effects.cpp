/*
 * Builds the effects page, with one FXEditor for each effect position of the current performance,
 * set out by FXPanel in two columns. The header's models look the effect up through
 * currentEffect() at each read or write, while the parameter controls and the preset browser are
 * built for one unit and rebuilt by refresh() when the unit at that position changes. Gestures
 * pass through watchParameter(), which makes the unit current before an edit of the effect
 * parameters opens. Picking another type runs switchEffectType(), which replaces the whole effect
 * through an executed undo step.
 */
#include <om/ui/panels/effects/effects.h>

#include <om/automation/automation.h>
#include <om/automation/mappingkey.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/presets/presetstores.h>
#include <om/ui/commands/filegroups.h>
#include <om/ui/core/selection.h>
#include <om/ui/undo/actions.h>
#include <om/ui/undo/snapshots.h>
#include <om/ui/undo/presetswrapper.h>

#include <omengine/ui/effectcontrols.h>

#include <kvplug/core/exceptions.h>
#include <kvplug/param/busnames.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/presetbrowser.h>
#include <kvplug/uix/widgetcontrol.h>
#include <kvui/components/frame.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/label.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <variant>

namespace OM::Ui {

namespace {

// Bounds the type menu, the lookup by name and the check in switchEffectType(): ordinals 0 to 18
// count as types.
constexpr std::size_t typeCount = 19;

// A value model over a getter and a setter of any value.
class FnModel : public KVUi::ValueModel {
public:
  FnModel(std::function<KVUi::Value()> get, std::function<void(const KVUi::Value&)> set, KVUi::Value def)
      : m_get(std::move(get)), m_set(std::move(set)), m_default(std::move(def)) {}
  KVUi::Value value() const override { return m_get(); }
  KVUi::Value defaultValue() const override { return m_default; }
  void store(const KVUi::Value& v) override { m_set(v); }

private:
  std::function<KVUi::Value()> m_get;
  std::function<void(const KVUi::Value&)> m_set;
  KVUi::Value m_default;
};
using PolledModel = KVPlug::PollingValueModel<FnModel>;

// The same text is shown in the destination menu and compared when a pick comes back, so a pick
// resolves to the first send whose name matches.
std::string sendName(std::int32_t send) {
  std::ostringstream out;
  KVPlug::BusSelection::write(out, send);
  return out.str();
}

// Reverses fxTypeName() by trying each ordinal in turn; a name that matches none throws instead of
// falling back to a default type.
OMEngine::FxType typeNamed(const std::string& name) {
  for (std::size_t t = 0; t < typeCount; ++t)
    if (OMEngine::fxTypeName(OMEngine::FxType(t)) == name) return OMEngine::FxType(t);
  throw std::out_of_range("invalid fx type: " + name);
}

} // namespace

// Returns null without a current performance or with an index past its effects. The pointer refers
// into the performance's own list, so the header's models ask again at each use instead of keeping
// it.
OMEngine::Effect* currentEffect(const Editor& editor, std::size_t index) {
  Performance* p = editor.bank().currentPerformance.get();
  if (!p || index >= p->effects.size()) return nullptr;
  return &p->effects[index];
}

bool switchEffectType(Editor& editor, std::size_t index, OMEngine::FxType type) {
  // Going through int32 to size_t turns a negative ordinal into a huge number, so one comparison
  // rejects both ends: -1 fails as well as 19.
  if (std::size_t(std::int32_t(type)) >= typeCount) throw std::out_of_range("invalid fx type");
  OMEngine::Effect* live = currentEffect(editor, index);
  // Picking the type already in place changes nothing and so leaves no undo step.
  if (!live || live->type() == type) return false;
  // The new effect is prepared apart from the live one, which is only read here; the exchange
  // itself is left to the executed undo action.
  OMEngine::Effect replacement(type);
  // Wet and dry (parameters 1 then 0) and the switches carry over; destination and id do not.
  if (!live->isEmpty() && !replacement.isEmpty()) {
    for (std::size_t p : {std::size_t(1), std::size_t(0)})
      if (p < live->paramCount() && p < replacement.paramCount()) replacement.param(p).set(live->param(p).get());
  }
  replacement.bypass = live->bypass;
  replacement.mute = live->mute;
  replacement.output = 0;
  editor.execute(makeEffectSwitch(editor, *live, std::move(replacement), index));
  return true;
}

// ---- the unit editor ---------------------------------------------------------------------------

FXEditor::FXEditor(Editor& editor, int index)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 1), WidgetController(editor),
      m_index(index) {
  // Checked before any child is built, since the index later picks the effect, the greyed bus and
  // the selection entry.
  if (index < 0 || std::size_t(index) >= Performance::effectCount) throw std::out_of_range("invalid effect index");
  addStyleClass("fx-editor");
  setFocusable(true);
  const std::size_t at = std::size_t(index);
  // The header's models capture this pointer and the position, not an effect, so they follow
  // whichever effect is at that position after a switch of type or performance.
  Editor* ed = &this->editor();

  auto header = KVLib::makeRef<KVUi::Panel>(nullptr, 3);
  m_header = header.get();

  // The type: the unit's type name; a pick switches through the undo step "FX type".
  m_typeModel = std::make_shared<FnModel>(
      [ed, at] {
        const OMEngine::Effect* fx = currentEffect(*ed, at);
        return KVUi::Value(std::string(OMEngine::fxTypeName(fx ? fx->type() : OMEngine::FxType::None)));
      },
      [ed, at](const KVUi::Value& v) { switchEffectType(*ed, at, typeNamed(v.toString())); },
      KVUi::Value(std::string(OMEngine::fxTypeName(OMEngine::FxType::None))));
  KVUi::Menu::Items typeItems;
  for (std::size_t t = 0; t < typeCount; ++t)
    typeItems.push_back(KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(std::string(OMEngine::fxTypeName(OMEngine::FxType(t)))), int(t)));
  auto typeMenu = KVLib::Ref<KVUi::Menu>(new KVUi::Menu(m_typeModel, typeItems, 0, 0));
  m_typeMenu = typeMenu.get();

  // The switches: the audio thread reads them in every block, so they are stored under the lock.
  auto flag = [ed, at](bool OMEngine::EffectRouting::*field) {
    // The member pointer selects which switch the model serves, so bypass and mute share this
    // code. Without an effect the model reads false and drops writes.
    return std::make_shared<PolledModel>(
        &ed->pollSource(),
        [ed, at, field] {
          const OMEngine::Effect* fx = currentEffect(*ed, at);
          return KVUi::Value(fx ? bool(fx->*field) : false);
        },
        [ed, at, field](const KVUi::Value& v) {
          OMEngine::Effect* fx = currentEffect(*ed, at);
          if (!fx) return;
          // Converted before the lock is taken, so just the assignment runs under it.
          const bool on = v.as<bool>();
          ed->store([&] { fx->*field = on; });
        },
        KVUi::Value(false));
  };
  auto addButton = [this](std::shared_ptr<KVUi::ValueModel> model, std::int32_t id, const char* tip, const char* style) {
    auto b = KVLib::Ref<KVUi::Button>(new KVUi::Button(std::move(model), std::string(), 0, 0x400));
    b->setComponentId(id);
    b->setTooltip(std::string(tip));
    b->setStyleId(style);
    return static_cast<KVUi::Button*>(m_header->add(std::move(b)));
  };
  addButton(flag(&OMEngine::EffectRouting::bypass), FXIds::bypass, "Bypass effect", "fx-bypass-button");
  addButton(flag(&OMEngine::EffectRouting::mute), FXIds::mute, "Mute effect", "fx-mute-button");
  m_header->add(KVLib::Ref<KVUi::Label>(new KVUi::Label("Out", 0, 0)));

  // The destination: "--", the outputs, the effect buses; the unit's own bus is greyed.
  const auto& layout = KVPlug::BusSelection::layout();
  const std::int32_t outputs = std::int32_t(layout.outputs.size());
  // Sends are numbered -1 for none, then the outputs, then the internal buses. With 2 outputs and
  // 4 buses, sends is 6 and s runs from -1 to 5; the unit at index 1 owns send 3, so that entry,
  // with item number 4, is greyed.
  const std::int32_t sends = outputs + std::int32_t(layout.internal.size());
  KVUi::Menu::Items outItems;
  for (std::int32_t s = -1; s < sends; ++s) {
    auto item = KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(sendName(s)), int(s + 1));
    if (s == outputs + index) item->set(KVUi::Menu::Item::Grayed);
    outItems.push_back(item);
  }
  auto destination = std::make_shared<PolledModel>(
      &ed->pollSource(),
      [ed, at] {
        const OMEngine::Effect* fx = currentEffect(*ed, at);
        return KVUi::Value(sendName(fx ? fx->output : 0));
      },
      [ed, at, outputs, sends, index](const KVUi::Value& v) {
        OMEngine::Effect* fx = currentEffect(*ed, at);
        if (!fx) return;
        const std::string name = v.toString();
        for (std::int32_t s = -1; s < sends; ++s) {
          // A name that matches no send runs off the end of the loop and leaves the destination as
          // it was.
          if (sendName(s) != name) continue;
          // The greyed entry covers the menu; this test covers any other way a value reaches the
          // model.
          if (s == outputs + index) return;  // never into itself
          ed->store([&] { fx->output = s; });
          return;
        }
      },
      KVUi::Value(sendName(0)));
  m_header->add(KVLib::makeRef<KVUi::HSpacer>(10));
  auto tabs = KVLib::Ref<KVUi::TabbedPane>(new KVUi::TabbedPane(nullptr, KVUi::TabbedPane::Top));
  // Raw pointers such as this one are taken before the reference is moved away, and stay usable as
  // long as the header keeps the component.
  m_tabs = tabs.get();
  auto outMenu = KVLib::Ref<KVUi::Menu>(new KVUi::Menu(destination, outItems, 0, 0));
  m_outputMenu = outMenu.get();
  keep(watchParameter(*m_outputMenu));
  m_outputMenu->setComponentId(FXIds::output);
  m_outputMenu->setTooltip(std::string("Effect destination"));
  m_outputMenu->setStyleId("fx-output-selector");
  m_header->add(std::move(outMenu));

  m_typeMenu->setComponentId(FXIds::type);
  m_typeMenu->setTooltip(std::string("Effect type"));
  m_typeMenu->setStyleId("fx-type-selector");
  // The type menu must be the first tab: rebuildPresets() removes every tab after the first and
  // then adds the presets as tab 1.
  m_tabs->addTab(std::move(typeMenu), "Effect type", nullptr, 0);
  rebuildPresets();
  m_header->add(std::move(tabs));

  auto toggle = KVLib::Ref<KVUi::Button>(new KVUi::Button(std::make_shared<KVUi::SimpleModel<bool>>(false), std::string(), 0, 0x400));
  m_presetToggle = toggle.get();
  // The toggle's state is the tab index: off shows the type menu at 0, on shows the presets at 1.
  keep(m_presetToggle->addActionListener([this] { m_tabs->setSelectedIndex(m_presetToggle->isSelected() ? 1 : 0); }));
  m_presetToggle->setComponentId(FXIds::presetToggle);
  m_presetToggle->setStyleId("fx-preset-toggle");
  m_header->add(std::move(toggle));

  // These spacers only hold places in the header. Their ids are the ones rebuildParameters()
  // passes as mix slots, so they must be there before it runs.
  for (auto [text, id] : {std::pair{"Wet", FXIds::wet}, std::pair{"Dry", FXIds::dry}}) {
    m_header->add(KVLib::Ref<KVUi::Label>(new KVUi::Label(text, 0, 0)));
    auto place = KVLib::makeRef<KVUi::HSpacer>(1);
    place->setComponentId(id);
    m_header->add(std::move(place));
  }
  m_header->setComponentId(FXIds::head);
  m_header->addStyleClass("fx-common");
  add(std::move(header));

  rebuildParameters();
  // Remembers which unit the controls were just built for, so that refresh() can tell a real
  // change from a repeated event.
  if (OMEngine::Effect* fx = currentEffect(*ed, at)) m_unit = fx->unit();
  m_effectChanges = ed->events().addListener([this](const Editor::Event& e) {
    if (e.state == State::ActivePerformance) refresh();
  });
}

// The editor listener goes first, so no event can start a refresh() during the teardown; then the
// widget registrations go, and last the children, while the members they point back to still
// exist.
FXEditor::~FXEditor() {
  m_effectChanges = {};
  m_controlRegistrations.clear();
  removeAll();
}

// Finds the control component by id among the direct children, so no second pointer has to be kept
// in step when it is replaced. Null until the first build with an effect.
KVUi::Component* FXEditor::controls() const {
  for (const auto& c : children())
    if (c->id() == FXIds::controls) return c.get();
  return nullptr;
}

// Returns whether this unit leads the effect selection afterwards, read back from the selection
// instead of assumed. An exclusive request is passed on even when the unit already leads; a plain
// one is then skipped. Without a list or an effect it returns false and selects nothing.
bool FXEditor::makeCurrent(bool exclusive) {
  auto& selection = editor().effectSelection();
  if (!selection.list() || !currentEffect(editor(), std::size_t(m_index))) return false;
  if (selection.lead() != std::size_t(m_index) || exclusive) selection.selectAndNotify(std::size_t(m_index), exclusive);
  return selection.lead() == std::size_t(m_index);
}

// The gesture opens its edit of the effect parameters only with this unit current, since that
// edit's undo record snapshots the current effect; without an effect the gesture opens none.
template <class W> KVUi::Event::Registration FXEditor::watchParameter(W& widget) {
  KVUi::Component* component = &widget;
  using WidgetEvents = KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>;
  // The cast names the component event source explicitly, so the same code serves menus, dials and
  // the other widget types.
  return static_cast<WidgetEvents&>(widget).addListener([this, component](const auto& e) {
    // When the begin is dropped, the later change and end notices still go on; handleEvent() does
    // nothing with them while no edit is pending.
    if (e.tag == KVUi::Tags::editBegin && !makeCurrent(false)) return;
    editing().handleEvent(editor(), component, e.tag, State::EffectParams);
  });
}

void FXEditor::rebuildParameters() {
  OMEngine::Effect* fx = currentEffect(editor(), std::size_t(m_index));
  // The old registrations go first, also on the path without an effect, where the old controls
  // stay in place and the whole unit editor is disabled.
  m_controlRegistrations.clear();
  if (!fx) {
    setEnabled(false);
    return;
  }
  setEnabled(true);
  Editor* ed = &editor();
  OMEngine::Ui::fx_options options;
  options.head = m_header;
  options.pollSource = &ed->pollSource();
  options.mix = {OMEngine::Ui::MixSlot{FXIds::wet, "small"}, OMEngine::Ui::MixSlot{FXIds::dry, "small"}};
  options.fileTypes = &waveFileFilter();
  options.reportError = [] { KVPlug::reportWarning(); };
  options.setFile = [this](KVPlug::FX::Unit& unit, std::size_t slot, const std::string& path) {
    setFile(unit, slot, path);
  };
  // Writes made by the generated controls run inside store(), under the same lock as the header's
  // switches and destination.
  options.writeGuard = [ed](const std::function<void()>& write) {
    ed->store([&] { write(); });
  };
  // Every control is one gesture of the effect parameters and automatable under its position.
  auto hook = [this, ed, fx](auto& widget, std::int32_t position) {
    m_controlRegistrations.push_back(watchParameter(widget));
    // The automation key joins the effect's address and the position, so position 2 of two effects
    // gives two different keys.
    KVPlug::Uix::bindWidget(ed->automation(), KVPlug::Uix::WidgetControl(widget),
                            std::any(mapping_key{fx, position}), ed->automation().defaultFilter);
  };
  // Each control variant is hooked and then returned as it is, without a wrapper around it.
  options.decorate = [hook](const OMEngine::Ui::Control& control, std::int32_t position) {
    return std::visit(
        [&](const auto& widget) -> KVLib::Ref<KVUi::Component> {
          hook(*widget, position);
          return KVLib::Ref<KVUi::Component>(widget.get());
        },
        control);
  };
  auto made = OMEngine::Ui::make_effect_controls(*fx, options);
  // Set before the component is added, because controls() finds it by this id at the next rebuild.
  made->setComponentId(FXIds::controls);
  // The wet and dry dials land in the header without passing the hook.
  for (std::int32_t position : {0, 1}) {
    const std::int32_t id = position == 0 ? FXIds::wet : FXIds::dry;
    for (const auto& c : m_header->children())
      if (auto* dial = dynamic_cast<KVUi::Dial*>(c.get()); dial && c->id() == id) hook(*dial, position);
  }
  // Replacing keeps the controls at their place below the header; the first build has nothing to
  // replace and appends.
  if (KVUi::Component* old = controls()) replace(std::move(made), old);
  else add(std::move(made));
}

void FXEditor::rebuildPresets() {
  while (m_tabs->tabCount() > 1) m_tabs->removeTabAt(m_tabs->tabCount() - 1);
  OMEngine::Effect* fx = currentEffect(editor(), std::size_t(m_index));
  const OMEngine::FxType type = fx ? fx->type() : OMEngine::FxType::None;
  // The preset store is chosen by effect type, so the wrapper and the browser are made anew
  // whenever the unit changes; without an effect the store of type None is used.
  auto wrapper = EditorPresetsWrapper::create(editor(), editor().presets().effect(std::int32_t(type)));
  Editor* ed = &editor();
  const std::size_t at = std::size_t(m_index);
  // The handlers differ when the effect is gone: taking a preset throws, applying one does
  // nothing, and reading the settings gives an empty preset.
  auto current = [ed, at] {
    OMEngine::Effect* e = currentEffect(*ed, at);
    if (!e) throw std::runtime_error("No effect to take a preset from");
    return std::any(KVPlug::FX::Unit::Preset(*e->unit()));
  };
  auto apply = [ed, at](const KVPlug::FX::Unit::Preset& preset) {
    OMEngine::Effect* e = currentEffect(*ed, at);
    if (!e) return;
    Editor::Edit edit(*ed, State::EffectParams);
    ed->store([&] { e->unit()->applyPreset(preset); });
  };
  auto settings = [ed, at] {
    OMEngine::Effect* e = currentEffect(*ed, at);
    return e ? KVPlug::FX::Unit::Preset(*e->unit()) : KVPlug::FX::Unit::Preset();
  };
  auto enabled = [ed, at] {
    OMEngine::Effect* e = currentEffect(*ed, at);
    return e && !e->isEmpty();
  };
  auto browser = KVLib::Ref<KVPlug::Uix::PresetBrowser>(
      new KVPlug::Uix::PresetBrowser(wrapper, current, apply, settings, enabled, &ed->events(), 12));
  browser->setEnabled(fx && !fx->isEmpty());
  m_tabs->addTab(std::move(browser), "Presets", nullptr, 1);
}

// The unit passed in must be the one at m_index, because makeCurrent() selects by index. The edit
// opens before the lock is taken and closes after it is released, and the text is parsed under the
// lock with the parameter's own rules.
void FXEditor::setParameterText(KVPlug::FX::Unit& unit, std::size_t i, const std::string& text) {
  if (!makeCurrent(false)) return;
  Editor::Edit edit(editor(), State::EffectParams);
  editor().store([&] {
    KVPlug::VParam& p = unit.param(i);
    p.set(p.fromString(text));
  });
}

void FXEditor::setFile(KVPlug::FX::Unit& unit, std::size_t slot, const std::string& path) {
  if (!makeCurrent(false)) return;
  Editor::Edit edit(editor(), State::EffectParams);
  // The unit takes a new name under its own lock and loads the file on its own thread.
  unit.setTextParam(slot, path);
}

void FXEditor::refresh() {
  OMEngine::Effect* fx = currentEffect(editor(), std::size_t(m_index));
  std::shared_ptr<void> unit = fx ? std::shared_ptr<void>(fx->unit()) : nullptr;
  // Compares the identity of the units, not their settings. m_unit shares ownership of the old
  // unit, so its address cannot be reused by a new one and mistaken for it.
  if (unit == m_unit) return;
  rebuildParameters();
  rebuildPresets();
  // The type model is not polled, so the menu must be told to read the new type.
  m_typeModel->fireValueChanged();
  if (m_presetToggle->isSelected()) m_presetToggle->setSelected(false);
  // Set explicitly as well, since a toggle that was already off triggers no action, and the
  // presets tab has just been replaced.
  m_tabs->setSelectedIndex(0);
  m_unit = std::move(unit);
}

void FXEditor::notify(const KVUi::Event::Object<KVUi::Component>& event) {
  KVUi::Panel::notify(event);
  // Focus selects this unit exclusively, unlike a gesture, which asks for the lead without
  // exclusivity.
  if (event.tag == KVUi::Tags::focusGained) makeCurrent(true);
}

// ---- the page ----------------------------------------------------------------------------------

FXPanel::FXPanel(Editor& editor) : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5, 5)), 3) {
  setStyleId("fx-panel");
  // Positions fill row by row in two columns: index 3 goes to column 1, row 1.
  for (int i = 0; i < int(Performance::effectCount); ++i)
    insert(KVLib::makeRef<FXEditor>(editor, i), KVUi::GridBagContraints{}.at(i % 2, i / 2).weights({0.0, -1.0}), nullptr, true);
}

FXPanel::~FXPanel() { removeAll(); }

// The cast relies on the children being FXEditors alone, in index order, as the constructor
// inserts them; another kind of child would break it.
FXEditor& FXPanel::editor(std::size_t index) const { return static_cast<FXEditor&>(*children().at(index)); }

// Asks for the full width but half the height: a minimal size of 400 by 600 gives 400 by 300.
KVUi::Size FXPanel::minimumViewportSize() {
  const KVUi::Size s = minimalSize();
  return {s.w, s.h * 0.5};
}

} // namespace OM::Ui
