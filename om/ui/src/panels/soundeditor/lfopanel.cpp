/*
 * Builds the page of one LFO, with the index n choosing the LFO in each accessor and k shifting
 * the keys. Rate and beat controls are stacked in the same cells, and a binding on the mode model
 * shows one pair and hides the other. Timing::models supplies the models of rate, beat, amp,
 * fade-in and position, each shown by two controls. The activity light polls the panel itself as
 * its source, which sets the order of teardown in the destructor.
 */
#include <om/ui/panels/soundeditor/lfopanel.h>

#include "timing.h"

#include <om/ui/core/product.h>

#include <omengine/paramtypes.h>

#include <kvui/components/changebinding.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/label.h>

#include <algorithm>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

using namespace Timing;
using LFO = KVPlug::Modulation::LFO;
using Activity = KVPlug::Param<float, KVPlug::level_type, KVPlug::simple_bounds<float, -1, 1, 0>>;

KVLib::Ref<KVUi::Label> label(const std::string& text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }

KVUi::GridBagContraints cell(int column, int row) { return KVUi::GridBagContraints().at(column, row); }

} // namespace

SoundEditor::LfoPanel::LfoPanel(SoundEditor& editor, std::size_t n)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(10, 5.0, KVUi::Size(5.0, 5.0)), 3) {
  addStyleClass("sound-editor");
  addStyleClass("lfo-editor");
  setWantsIdle(true);
  const int k = 8 * int(n);  // the keys of LFO 2 follow those of LFO 1

  auto params = [n](Sound& s) -> OMEngine::detail::LfoParams& { return s.lfo[n]; };
  auto offsets = [n](Offsets& o) -> OMEngine::detail::LfoParams::Offsets& { return o.lfo[n]; };
  Timing::Models m = Timing::models(editor, params, offsets);
  rate = m.rate, beat = m.beat, amp = m.amp, fadeIn = m.fadeIn, pos = m.pos;
  type = editor.wrap<OMEngine::ParamTypes::Enum<LFO::Type, 5>>([n](Sound& s) -> LFO::Type& { return s.lfo[n].type; });
  mode = editor.wrap<OMEngine::ParamTypes::Enum<LFO::Mode, 2>>([n](Sound& s) -> LFO::Mode& { return s.lfo[n].mode; });
  SlotEditor& slot = editor.slotEditor();
  // Without a voice the light gets -1, the bottom of Activity's range; a voice's value is clamped
  // to that range, so 1.2 is shown as 1.
  auto lit = [&slot, n]() -> float {
    const auto v = voiceOf(slot, slot.sound());
    return v ? std::clamp(v->lfo[n], -1.0f, 1.0f) : -1.0f;
  };
  using Lit = KVPlug::Uix::read_only_wrapper<decltype(lit)>;
  activity = std::make_shared<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<Activity, Lit>>>(
      static_cast<KVPlug::BasicPollSource*>(this), Lit{lit});

  // Tempo mode shows the beat length where the rate was.
  auto swap = std::make_shared<KVUi::ChangeBinding<bool>>([&slot, n] { return slot.sound().lfo[n].mode == LFO::Mode::Tempo; });
  swap->on(*mode);

  insert(label("Type"), cell(0, 0), nullptr, true);
  add(label("Rate"));
  add(label("Mode"));

  insert(editor.enumMenu(type, after(Mapped::Lfo_1_Type, k)), cell(0, 1), nullptr, true);
  auto rd = editor.dial(rate, after(Mapped::Lfo_1_Rate, k));
  auto bd = editor.dial(beat, after(Mapped::Lfo_1_Beat, k));
  // The raw pointers are taken before the moves below hand the dials to the panel; the swap target
  // uses them to reach the dials later.
  rateDial = rd.get(), beatDial = bd.get();
  insert(std::move(rd), cell(1, 1), nullptr, true);
  insert(std::move(bd), cell(1, 1), nullptr, true);
  swap->addTarget([this](bool tempo) {
    rateDial->setVisible(!tempo);
    beatDial->setVisible(tempo);
  });
  insert(editor.enumMenu(mode, after(Mapped::Lfo_1_Mode, k)), cell(2, 1), nullptr, true);

  // Shares the model of the type menu, so the picture follows the type chosen there.
  insert(KVLib::makeRef<KVUi::MovieBitmap>(type), cell(0, 2), nullptr, true);
  lastChild()->setStyleId("lfo");
  auto rs = editor.slider(rate, after(Mapped::Lfo_1_Rate, k));
  auto bm = Timing::beatMenu(editor, beat, after(Mapped::Lfo_1_Beat, k));
  rateSlider = rs.get(), beatMenu = bm.get();
  insert(std::move(rs), cell(1, 2), nullptr, true);
  insert(std::move(bm), cell(1, 2), nullptr, true);
  swap->addTarget([this](bool tempo) {
    rateSlider->setVisible(!tempo);
    beatMenu->setVisible(tempo);
  });
  insert(KVLib::makeRef<KVUi::MovieBitmap>(activity), cell(2, 2), nullptr, true);
  lastChild()->setStyleId("activity");

  insert(label("Amp"), cell(0, 3), nullptr, true);
  add(label("Fade-In"));
  add(label("Pos"));
  // Runs once both targets are in place, so that the two dials, the slider and the beat menu start
  // out matching the sound's mode.
  swap->update();

  insert(editor.dial(amp, after(Mapped::Lfo_1_Amp, k)), cell(0, 4), nullptr, true);
  add(editor.dial(fadeIn, after(Mapped::Lfo_1_Fade_In, k)));
  auto posDial = editor.dial(pos, after(Mapped::Lfo_1_Pos, k));
  // The binding lives as long as the controls it swaps.
  posDial->keepAlive(std::shared_ptr<void>(swap));
  add(std::move(posDial));
  insert(editor.slider(amp, after(Mapped::Lfo_1_Amp, k)), cell(0, 5), nullptr, true);
  add(editor.slider(fadeIn, after(Mapped::Lfo_1_Fade_In, k)));
  add(editor.slider(pos, after(Mapped::Lfo_1_Pos, k)));

  insert(label("Sync"), cell(1, 6), nullptr, true);
  sync = editor.wrap<OMEngine::ParamTypes::SyncMode>([n](Sound& s) -> OMEngine::Sync& { return s.lfo[n].sync; });
  add(editor.enumMenu(sync, after(Mapped::Lfo_1_Sync, k)));
}

SoundEditor::LfoPanel::~LfoPanel() {
  // The light's model leaves this poll source before it goes.
  removeAll();
  // The bitmap was given this model too, so the children have to go first; dropping this reference
  // can then end the model while the panel it polls is still there.
  activity.reset();
}

} // namespace OM::Ui
