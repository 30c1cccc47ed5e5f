/*
 * Builds the page of one step sequencer: the step grid, the step count, the timing controls and
 * the menu of shapes. The grid edits the steps through SelectedSequence; the count, the spline
 * switch and the shape menu go through the local store, which changes the storage under the
 * product lock, and then repaint the grid. With a step count of zero the controls are disabled,
 * except for the labels and the count's menu. Two listeners renew that state when another sound is
 * selected or a sound edit is undone or redone.
 */
#include <om/ui/panels/soundeditor/seqpanel.h>

#include "timing.h"

#include <om/ui/core/product.h>

#include <omengine/paramtypes.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>

#include <functional>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

using namespace Timing;
using LFO = KVPlug::Modulation::LFO;
using Seq = KVPlug::Modulation::Seq;
using Steps = KVPlug::Modulation::Curve::Sequence;

KVLib::Ref<KVUi::Label> label(const std::string& text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }
KVUi::GridBagContraints cell(int column, int row) { return KVUi::GridBagContraints().at(column, row); }

// Sequencer n of whichever sound is selected, found anew at every call. The audio thread reads
// the steps and knots while it renders a block under the plug-in mutex: every write takes it
// and counts a change of the sound.
class SelectedSequence : public KVPlug::Uix::SeqSequence {
public:
  SelectedSequence(SlotEditor& slot, std::size_t n) : m_slot(slot), m_index(n) {}

  Steps& parameters() const override { return m_slot.sound().seq[m_index].steps; }

  // Without steps there is nothing to read or write.
  double value(std::size_t i) const override { return size() ? SeqSequence::value(i) : 0.0; }
  void set_value(std::size_t i, double v) override {
    // Tested before the lock, so that a write without steps neither takes the mutex nor counts as
    // a change.
    if (!size()) return;
    locked([&] { SeqSequence::set_value(i, v); });
  }
  bool move_knot(std::size_t i, float x, float y, float c) override {
    bool moved = false;
    // The result leaves the locked call through the captured variable, since locked returns
    // nothing.
    locked([&] { moved = SeqSequence::move_knot(i, x, y, c); });
    return moved;
  }
  void insert_knot(std::size_t i, float x, float y, float c) override {
    locked([&] { SeqSequence::insert_knot(i, x, y, c); });
  }
  void remove_knot(std::size_t i) override {
    locked([&] { SeqSequence::remove_knot(i); });
  }

private:
  template <class F>
  void locked(F f) {
    SoundParams& s = m_slot.sound();
    // Held to the end of the function, so touch still falls under it.
    ProductLock lock(m_slot.root());
    f();
    s.touch();
  }

  SlotEditor& m_slot;
  std::size_t m_index;
};

// The step count's parameter: "<off>", "8" .. "256".
using StepCount = OMEngine::ParamTypes::Enum<Seq::NumSteps, 7>;

} // namespace

SoundEditor::SeqPanel::SeqPanel(SoundEditor& editor, std::size_t n)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(10, 5.0, KVUi::Size(5.0, 5.0)), 3), m_index(n),
      m_slot(editor.slotEditor()) {
  addStyleClass("sound-editor");
  addStyleClass("seq-editor");
  const int k = 9 * int(n);  // the keys of sequencer 2 and 3 follow those of sequencer 1
  SlotEditor& slot = m_slot;

  // The grid, with the step of the first voice playing the sound.
  auto positions = [&slot, n]() -> KVPlug::Uix::SeqView::Positions {
    const auto v = voiceOf(slot, slot.sound());
    // With no voice playing there is no step to show, and the empty alternative says so.
    if (!v) return std::monostate{};
    return v->seq[n];
  };
  auto view = KVLib::makeRef<KVPlug::Uix::SeqView>(std::make_shared<SelectedSequence>(slot, n), std::size_t(128),
                                                   std::move(positions), 0.0);
  // Kept as a plain pointer, as the view itself moves into the panel; the setters below repaint
  // the grid through it.
  m_grid = view.get();
  editor.watchPlain(*view);
  insert(std::move(view), KVUi::GridBagContraints().at(0, 0).span(5, 1).weights({0.0, 100.0}), nullptr, true);

  // Storage changes: under the mutex; then the page follows the count.
  auto store = [&slot](auto change) {
    SoundParams& s = slot.sound();
    {
      ProductLock lock(slot.root());
      change(s);
      s.touch();
    }
  };
  // The enumerators equal the step counts, so the casts go both ways without a table: 16 steps are
  // read as NumSteps(16). Enabling and repainting come after store has returned, so its lock is
  // not held for them.
  steps = editor.wrapGetSet<StepCount>([&slot, n] { return Seq::NumSteps(slot.sound().seq[n].steps.numSteps()); },
                                       [this, store, n](Seq::NumSteps count) {
                                         store([&](Sound& s) { s.seq[n].steps.setNumSteps(std::size_t(count)); });
                                         setControlsEnabled(count != Seq::NumSteps::Off);
                                         m_grid->repaint();
                                       });
  // The seven entries run from off to 256. The last one is taken out by position, so the order of
  // the menu matters here.
  auto stepsMenu = editor.enumMenu(steps, std::nullopt);
  // The grid has room for 128 steps.
  stepsMenu->remove(stepsMenu->items().back().get());
  // By this id setControlsEnabled spares the menu; disabled along with the rest, it could not be
  // used to leave off again.
  stepsMenu->setComponentId(stepsId);
  m_steps = stepsMenu.get();
  insert(std::move(stepsMenu), cell(0, 1), nullptr, true);

  Timing::Models m = Timing::models(editor, [n](Sound& s) -> OMEngine::detail::LfoParams& { return s.seq[n]; },
                                    [n](Offsets& o) -> OMEngine::detail::LfoParams::Offsets& { return o.seq[n]; });
  rate = m.rate, beat = m.beat, amp = m.amp, fadeIn = m.fadeIn, pos = m.pos;

  m_swap = std::make_shared<KVUi::ChangeBinding<bool>>([&slot, n] { return slot.sound().seq[n].mode == LFO::Mode::Tempo; });
  auto rs = editor.slider(rate, after(Mapped::Seq_1_Rate, k));
  auto bm = Timing::beatMenu(editor, beat, after(Mapped::Seq_1_Beat, k));
  rateSlider = rs.get(), beatMenu = bm.get();
  insert(std::move(rs), cell(1, 1), nullptr, true);
  insert(std::move(bm), cell(1, 1), nullptr, true);
  m_swap->addTarget([this](bool tempo) {
    rateSlider->setVisible(!tempo);
    beatMenu->setVisible(tempo);
  });
  add(editor.slider(amp, after(Mapped::Seq_1_Amp, k)));
  add(editor.slider(fadeIn, after(Mapped::Seq_1_Fade_In, k), 0));
  using SplineSwitch = KVUi::NumberModelImpl<KVUi::get_set_wrapper<std::function<bool()>, std::function<void(std::int64_t)>>>;
  // The spline mode is reached by calls and not as a field, so the model gets a getter and a
  // setter; 0 and 1 bound it, and a nonzero number means on.
  spline = std::make_shared<KVPlug::PollingValueModel<SplineSwitch>>(
      &editor.pollSource(),
      KVUi::get_set_wrapper<std::function<bool()>, std::function<void(std::int64_t)>>{
          [&slot, n] { return slot.sound().seq[n].steps.isSplineMode(); },
          [this, store, n](std::int64_t on) {
            store([&](Sound& s) { s.seq[n].steps.setSplineMode(on != 0); });
            m_grid->repaint();
          }},
      0, 1);
  auto splineButton = KVLib::makeRef<KVUi::Button>(spline, std::string("Spline"), 0, 1024);
  editor.watchPlain(*splineButton);
  add(std::move(splineButton));

  insert(label("Steps"), cell(0, 2), nullptr, true);
  add(label("Rate"));
  add(label("Amp"));
  add(label("FadeIn"));
  insert(editor.slider(pos, after(Mapped::Seq_1_Pos, k)), cell(0, 3), nullptr, true);

  mode = editor.wrap<OMEngine::ParamTypes::Enum<LFO::Mode, 2>>([n](Sound& s) -> LFO::Mode& { return s.seq[n].mode; });
  m_swap->on(*mode);
  // Needs the target and the mode model from above; shows either the rate slider or the beat menu
  // from the start.
  m_swap->update();
  add(editor.enumMenu(mode, after(Mapped::Seq_1_Mode, k)));
  sync = editor.wrap<OMEngine::ParamTypes::SyncMode>([n](Sound& s) -> OMEngine::Sync& { return s.seq[n].sync; });
  add(editor.enumMenu(sync, after(Mapped::Seq_1_Sync, k)));
  syncMode = editor.wrap<OMEngine::ParamTypes::Enum<Seq::SyncMode, 2>>([n](Sound& s) -> Seq::SyncMode& { return s.seq[n].syncMode; });
  auto syncModeMenu = editor.enumMenu(syncMode, after(Mapped::Seq_1_Sync_Mode, k));
  m_syncMode = syncModeMenu.get();
  syncModeMenu->setEnabled(slot.sound().seq[n].mode == LFO::Mode::Tempo);
  add(std::move(syncModeMenu));
  interpolation = editor.wrap<OMEngine::ParamTypes::Enum<Seq::StepInterpolation, 2>>(
      [n](Sound& s) -> Seq::StepInterpolation& { return s.seq[n].stepInterpolation; });
  add(editor.enumMenu(interpolation, after(Mapped::Seq_1_Step_Interpolation, k)));

  // A new sound selection: enabled by its steps (nothing selected: disabled).
  m_soundListener = KVLib::NotificationBinder::Handle(slot.sounds().listeners().bind([this](auto&) {
    // Tested first, so that sound() is called only with a selection.
    if (m_slot.sounds().empty()) setControlsEnabled(false);
    else setControlsEnabled(m_slot.sound().seq[m_index].steps.numSteps() != 0);
  }));
  // After a sound edit: an undone or redone one may have changed the steps; the sync mode
  // matters in Tempo mode only.
  m_stateListener = slot.events().addListener([this](const Editor::Event& e) {
    if (e.state != SoundEditor::soundState) return;
    // The step count, spline and shape controls repaint the grid themselves; undo and redo change
    // the sound without them.
    if (m_slot.undoQueue().isApplying()) {
      m_grid->repaint();
      setControlsEnabled(m_slot.sound().seq[m_index].steps.numSteps() != 0);
    }
    // Comes after setControlsEnabled, which may just have enabled the sync mode menu with the
    // others; outside Tempo mode this turns it off again.
    const bool tempo = m_slot.sound().seq[m_index].mode == LFO::Mode::Tempo;
    if (m_syncMode->isEnabled() != tempo) {
      m_syncMode->repaint();
      m_syncMode->setEnabled(tempo);
    }
  });

  insert(label("Pos"), cell(0, 4), nullptr, true);
  add(label("Mode"));
  add(label("Sync"));
  auto shapes = KVLib::makeRef<KVUi::Menu>(std::uint64_t(0), 0x400000);
  // The ids are the indices of the LFO types, which the listener below hands to reset as the
  // shape.
  for (std::size_t i = 0; i < KVPlug::enum_names<LFO::Type>::names.size(); ++i)
    shapes->add(KVUi::Menu::Item(KVUi::Value(std::string(LFO::typeName(i))), int(i)));
  m_shape = shapes.get();
  editor.watchPlain(*shapes);
  m_shapeListener = static_cast<SoundEditor::WidgetEvents&>(*shapes).addListener([this, store](const auto& e) {
    if (e.tag != KVUi::Tags::editChange) return;
    KVUi::Menu::Item* chosen = m_shape->selectedItem();
    // Nothing is selected after the deselect below, so an event raised by that would end here.
    if (!chosen) return;
    const std::size_t shape = std::size_t(chosen->id);
    // The menu names a shape to apply, not a state: it shows none.
    m_shape->deselect(chosen);
    store([&](Sound& s) { s.seq[m_index].steps.reset(shape); });
    m_grid->repaint();
  });
  insert(std::move(shapes), KVUi::GridBagContraints().at(3, 4).span(2, 1), nullptr, true);

  setControlsEnabled(slot.sound().seq[n].steps.numSteps() != 0);
}

SoundEditor::SeqPanel::~SeqPanel() {
  // The listeners reach the panel and its children through this, so they are released before the
  // members and, with the base class, the children go.
  m_stateListener = {};
  m_soundListener = {};
  m_shapeListener = {};
}

void SoundEditor::SeqPanel::setControlsEnabled(bool on) {
  for (const auto& child : children()) {
    if (child->id() == stepsId || dynamic_cast<KVUi::Label*>(child.get())) continue;
    // Children already in the wanted state are left alone, which spares them a repaint.
    if (child->isEnabled() == on) continue;
    child->repaint();
    child->setEnabled(on);
  }
}

} // namespace OM::Ui
