/*
 * Shows the modulation matrix as tabbed pages of rows, with a preset browser in the header. The
 * controls of a row reach the selected sound through models and accessors that carry the row's
 * number. Before an edit the row is made the slot editor's current one, by focus, by the start of
 * a gesture or by a press on a curve button, so that the undo record covers the right row. Presets
 * take a copy of all the rows, and recall swaps such a copy back in as one edit.
 */
#include <om/ui/panels/soundeditor/modpanel.h>

#include <om/ui/undo/presetswrapper.h>
#include <om/ui/widgets/curvebutton.h>

#include <om/presets/presetstores.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/vparammodel.h>
#include <omengine/paramtypes.h>
#include <omengine/ui/modsourcemenu.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>

#include <any>
#include <optional>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

using ModEntry = OMEngine::Modulation::Entry;
using Matrix = OMEngine::Modulation::Matrix;
using CurveRef = KVLib::Ref<OMEngine::ModCurve>;
using CurveButton = ModCurveButton<ModEntry>;
namespace ET = OMEngine::ParamTypes;

constexpr std::uint32_t menuFlags = 8;
constexpr std::uint32_t toggleFlags = 0x1400;
constexpr std::uint32_t sliderFlags = 0x4000;
constexpr std::uint64_t amountWidth = 5;  // text width of the amount sliders, in capital letters

// One amount of one row of the selected sound; a store takes the plug-in mutex and counts a
// change of the sound.
class AmountModel : public KVPlug::Uix::VParamModel {
public:
  AmountModel(SlotEditor& editor, std::size_t row, std::int32_t member) : m_editor(editor), m_param(editor, row, member) {}

  const KVPlug::VParam& param() const override { return m_param; }
  KVPlug::VParam& param() override { return m_param; }
  void store(const KVUi::Value& v) override {
    locked([&] { VParamModel::store(v); });
  }
  void storeNumber(std::int64_t n) override {
    locked([&] { VParamModel::storeNumber(n); });
  }

private:
  template <class F>
  void locked(F&& f) {
    SoundParams& s = m_editor.sound();
    // touch runs within the same store as the write, so value and change count move together.
    m_editor.store([&] {
      f();
      s.touch();
    });
  }

  SlotEditor& m_editor;
  SoundEditor::ModParam m_param;
};

// The editor's events, as the preset row hears them: only the changes, after every edit.
class EditChanges final : public KVLib::NotificationBinder {
public:
  explicit EditChanges(Editor::Events& events) : m_events(events) {}
  // The listener holds the callback but not this adapter, so a registration does not depend on the
  // adapter, which is a local in the constructor of ModPanel.
  KVLib::notification_added bind(KVLib::invokable<void()> f) override {
    return m_events.bind([f = std::move(f)](const Editor::Event& e) mutable {
      if (e.tag == EditorTags::editChange) f();
    });
  }

private:
  Editor::Events& m_events;
};

// A page: giving the focus to a control of a row makes that row the slot editor's current one,
// so the next edit's undo record covers it.
class EntryPanel final : public KVUi::Panel {
public:
  explicit EntryPanel(SlotEditor& editor)
      : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(10, 5.0, KVUi::Size(5.0, 5.0)), 3), m_editor(editor) {}

  void notify(const KVUi::Event::Object<KVUi::Component>& e) override {
    KVUi::Panel::notify(e);
    if (e.tag != KVUi::Tags::focusGained || !e.source) return;
    // The control of this page that holds the focus, or holds what has it.
    const KVUi::Component* c = e.source;
    while (c && c->parent() != this) c = c->parent();
    // The climb ran out at the top: the source is not inside this page, and the current row stays
    // as it is.
    if (!c) return;
    // place has given the controls of both grid lines their row number as id. An id outside 0 to
    // matrixSize - 1 names no row, so the current row is cleared.
    const int id = c->id();
    if (id >= 0 && std::size_t(id) < OMEngine::Modulation::matrixSize) m_editor.modEntries().selectAndNotify(std::size_t(id), true);
    else m_editor.modEntries().clearAndNotify();
  }

private:
  SlotEditor& m_editor;
};

KVLib::Ref<KVUi::Label> label(const std::string& text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }

KVLib::Ref<KVUi::Button> toggle(const std::shared_ptr<KVUi::NumberModel>& model, const char* styleId, const char* tooltip) {
  auto b = KVLib::makeRef<KVUi::Button>(model, std::string(), 0, toggleFlags);
  b->setStyleId(styleId);
  b->setTooltip(std::string(tooltip));
  return b;
}

KVLib::Ref<KVUi::Menu> destinationMenu(const std::shared_ptr<KVUi::NumberModel>& model) {
  auto m = KVLib::makeRef<KVUi::Menu>(model, std::uint64_t(0), menuFlags);
  // Both ends of the range are included, and the item's id is the model's own number for the
  // destination.
  for (std::int64_t i = model->minimum(); i <= model->maximum(); ++i) m->add(KVUi::Menu::Item(model->valueOf(i), int(i)));
  return m;
}

} // namespace

SoundEditor::ModPanel::ModPanel(SoundEditor& editor) : KVUi::TabbedPane(nullptr, 64) {
  addStyleClass("sound-editor");
  addStyleClass("mod-editor");
  SlotEditor& slot = editor.slotEditor();

  // Watched plainly (Alt plays no part) with the row's state; a gesture's start makes its row
  // current, as the focus does, so that a control never focused still undoes its own row.
  auto watch = [this, &editor, &slot](KVUi::Component& widget, std::size_t n) {
    // A widget without these events cannot be watched and is passed over.
    auto* events = dynamic_cast<SoundEditor::WidgetEvents*>(&widget);
    if (!events) return;
    KVUi::Component* component = &widget;
    m_registrations.push_back(events->addListener([&editor, &slot, component, n](const auto& e) {
      // The row has to be current before handleEvent sees the start of the gesture, or the undo
      // record would cover whichever row was current before.
      if (e.tag == KVUi::Tags::editBegin) slot.modEntries().selectAndNotify(n, true);
      editor.editing().handleEvent(slot, component, e.tag, rowState);
    }));
  };
  // The curve buttons make their own edits of the current row: a press makes it theirs.
  auto owns = [this, &slot](KVUi::Component& button, std::size_t n) {
    m_registrations.push_back(button.mouseEvents().addListener([&slot, n](const KVUi::MouseEvent& e) {
      if (e.tag == KVUi::MouseEvent::Pressed) slot.modEntries().selectAndNotify(n, true);
    }));
  };
  auto place = [](KVUi::Panel& page, KVLib::Ref<KVUi::Component> c, std::size_t n,
                  std::optional<KVUi::GridBagContraints> at = std::nullopt) -> KVUi::Component* {
    // Set before the move gives the control away; EntryPanel reads the row back from this id.
    c->setComponentId(int(n));
    return at ? page.insert(std::move(c), *at, nullptr, true) : page.add(std::move(c));
  };

  // rowsPerPage has to divide matrixSize: the division drops a remainder, and those rows would get
  // no controls.
  for (std::size_t p = 0; p < OMEngine::Modulation::matrixSize / rowsPerPage; ++p) {
    auto page = KVLib::makeRef<EntryPanel>(slot);
    page->addStyleClass("sound-editor");
    page->addStyleClass("mod-editor");
    // Each heading over its controls: the source menu (two columns), the curve (its shape), the
    // destination, the amount, the enable and freeze switches.
    int column = 0;
    for (const char* text : {"Source", "Sh.", "Dest", "Amount", "E/F"}) {
      // Source takes two columns, so the headings start at columns 0, 2, 3, 4 and 5.
      page->insert(label(text), KVUi::GridBagContraints().at(column, 0).span(column == 0 ? 2 : 1, 1), nullptr, true);
      column += column == 0 ? 2 : 1;
    }
    KVUi::GridBagContraints at = KVUi::GridBagContraints().at(0, 0);
    for (std::size_t k = 0; k < rowsPerPage; ++k) {
      const std::size_t n = p * rowsPerPage + k;
      Row& r = m_rows[n];
      auto field = [n](auto member) {
        // Returns a reference into row n of whatever sound is passed in, so a model holds a
        // position in the matrix and not an address.
        return [n, member](SoundParams& s) -> auto& { return s.modulation[n].*member; };
      };
      r.source = editor.wrap<ET::ModSource>(field(&ModEntry::source));
      r.via = editor.wrap<ET::ModSource>(field(&ModEntry::via));
      r.destination = editor.wrap<ET::ModDest>(field(&ModEntry::destination));
      r.enabled = editor.wrap<KVPlug::ParamTypes::Bool>(field(&ModEntry::enabled));
      r.additive = editor.wrap<KVPlug::ParamTypes::Bool>(field(&ModEntry::additive));
      r.frozen = editor.wrap<KVPlug::ParamTypes::Bool>(field(&ModEntry::frozen));
      r.amount = std::make_shared<KVPlug::PollingValueModel<AmountModel>>(&editor.pollSource(), slot, n,
                                                                          OMEngine::Modulation::ModParam::Amount);
      r.amountVia = std::make_shared<KVPlug::PollingValueModel<AmountModel>>(&editor.pollSource(), slot, n,
                                                                             OMEngine::Modulation::ModParam::AmountVia);
      auto curve = [&slot, n](CurveRef ModEntry::*member) -> CurveGetter<OMEngine::ModCurve> {
        // Gives the reference held by the row itself, not a copy, so that the button can replace
        // the curve and not just read it.
        return [&slot, n, member]() -> CurveRef& { return slot.sound().modulation[n].*member; };
      };

      at = at.moved(0, 1);
      auto* source = place(*page, KVLib::makeRef<OMEngine::Ui::ModSourceMenu>(r.source, 0, menuFlags), n, at.span(2, 1));
      watch(*source, n);
      auto* curveButton = place(*page, KVLib::makeRef<CurveButton>(slot, curve(&ModEntry::sourceCurve), false), n);
      curveButton->setTooltip(std::string("Modulation curve"));
      owns(*curveButton, n);
      watch(*place(*page, destinationMenu(r.destination), n), n);
      watch(*place(*page, KVLib::makeRef<KVUi::TextSlider>(r.amount, amountWidth, KVUi::StyleFlags{sliderFlags}), n), n);
      watch(*place(*page, toggle(r.enabled, "mod-enabled", "Enable modulation entry"), n), n);

      at = at.moved(0, 1);
      // The label and the switch fill the two columns of the source menu above, which puts the via
      // curve under the curve, the via source under the destination and its amount under the
      // amount.
      place(*page, label("\u2514 Via \u2192"), n, at);
      watch(*place(*page, toggle(r.additive, "mod-additive", "Toggle value crossfade or additive behaviour"), n), n);
      auto* viaCurve = place(*page, KVLib::makeRef<CurveButton>(slot, curve(&ModEntry::viaCurve), false), n);
      viaCurve->setTooltip(std::string("Via curve"));
      owns(*viaCurve, n);
      watch(*place(*page, KVLib::makeRef<OMEngine::Ui::ModSourceMenu>(r.via, 0, menuFlags), n), n);
      watch(*place(*page, KVLib::makeRef<KVUi::TextSlider>(r.amountVia, amountWidth, KVUi::StyleFlags{sliderFlags}), n), n);
      watch(*place(*page, toggle(r.frozen, "mod-frozen", "Freeze modulation on sample trigger"), n), n);
    }
    addTab(std::move(page), std::to_string(p + 1), nullptr, tabCount());
  }

  // The preset row: all sixteen rows of the sound selected at the moment of each call.
  KVPlug::Presets& store = slot.presets().get<Matrix>();
  auto wrapper = EditorPresetsWrapper::create(slot, store);
  SlotEditor* ed = &slot;
  KVPlug::Uix::PresetActions actions;
  // Held weakly, so that the actions do not own the wrapper the browser is handed along with them.
  // They use it without a test for null, so they may run only while it lives.
  std::weak_ptr<EditorPresetsWrapper> weak = wrapper;
  // std::any takes a copy, so a preset gets the rows as they are at the call. recall and differs
  // cast back to exactly Matrix, and another type would throw.
  auto rows = [ed] { return std::any(ed->sound().modulation); };
  actions.load = [weak, ed](std::size_t i) {
    KVPlug::Preset& preset = *weak.lock()->preset(i);
    // The value is read in the next step, so it must be loaded by then.
    preset.ensureLoaded();
    recall(*ed, std::any_cast<const Matrix&>(preset.value()));
  };
  actions.create = [weak, rows] { weak.lock()->newPreset(rows(), std::nullopt); };
  actions.save = [weak, rows](std::size_t i) { weak.lock()->savePreset(rows(), i); };
  actions.remove = [weak, rows](std::size_t i) { weak.lock()->removePreset(i, rows()); };
  actions.rename = [weak](std::size_t i, const std::string& name) { weak.lock()->renamePreset(i, name); };
  actions.modified = [weak, ed](std::size_t i, bool compare) {
    return differs(*weak.lock()->preset(i), compare, ed->sound().modulation);
  };
  EditChanges changes(slot.events());
  auto browser = KVLib::makeRef<KVPlug::Uix::PresetBrowser>(wrapper, wrapper->listModel(), std::move(actions), &changes, 12);
  m_presets = browser.get();
  header()->add(std::move(browser));
}

SoundEditor::ModPanel::~ModPanel() = default;

void SoundEditor::ModPanel::recall(SlotEditor& editor, const Matrix& rows) {
  // Opened before the rows change and with matrixState, since recall replaces all rows and not
  // just the current one.
  Editor::Edit edit(editor, matrixState);
  // Built before the lock; the rows replaced leave after it, with their curves.
  Matrix incoming = rows;
  SoundParams& s = editor.sound();
  {
    editor.store([&] {
      // Assigning instead would drop the old curve references here, with the mutex held.
      for (std::size_t i = 0; i < incoming.size(); ++i) std::swap(s.modulation[i], incoming[i]);
      s.touch();
    });
  }
}

// Answers the cheap questions first: a preset marked modified or not yet loaded differs outright,
// and its value is not read. Without compare, a loaded, unmodified preset counts as equal even if
// the rows have moved on.
bool SoundEditor::ModPanel::differs(const KVPlug::Preset& preset, bool compare, const Matrix& rows) {
  if (preset.isModified() || !preset.isLoaded()) return true;
  if (!compare) return false;
  return !(std::any_cast<const Matrix&>(preset.value()) == rows);
}

} // namespace OM::Ui
