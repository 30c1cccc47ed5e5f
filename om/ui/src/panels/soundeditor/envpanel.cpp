/*
 * Builds the editor panels for a sound's envelopes: one for the amplitude envelope with the
 * general settings beneath it, and one that serves another envelope chosen by index. Each
 * constructor first gets number models from the SoundEditor, keeps them in members, then hands the
 * same shared models to the envelope view and to the dials and sliders, so drawing and controls
 * act on one state. A SoundModels pair carries a value and an overlay; OEnvView draws its own
 * points from the first and a half-opacity ghost from the second when the two differ. The ghost
 * stays outside the component tree, so style, bounds and painting are passed to it by hand.
 */
#include <om/ui/panels/soundeditor/envpanel.h>

#include <om/ui/values/paramtypes.h>
#include <om/ui/widgets/curvebutton.h>
#include <om/ui/widgets/menus.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvui/models/remapwrapper.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/label.h>

#include <omengine/paramtypes.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

namespace T = KVPlug::ParamTypes;
using Sound = OMEngine::SoundParameters;
using Offsets = OMEngine::SoundParameterOffsets;
using Aeg = Sound::Aeg;
using Point = KVPlug::Uix::EnvView::Point;
// Times of up to 100 s: most of the travel goes to the short ones.
using TimeCurve = KVLib::Math::RemapExpFixed<5>;

// Only the dial's position goes through the curve: a number handed to valueOf is the time's own
// (milliseconds x 100), as the inner model reads it.
class TimeModel final : public KVUi::RemappedValueModel<KVUi::RemapWrapper<TimeCurve>> {
public:
  using RemappedValueModel::RemappedValueModel;
  KVUi::Value valueOf(std::int64_t n) const override { return target()->valueOf(n); }
};

// The target must not be null, because the wrapper is built from *target. That has to happen
// before the move: afterwards the pointer is empty and there is nothing left to read.
std::shared_ptr<KVUi::NumberModel> timeModel(std::shared_ptr<KVUi::NumberModel> target) {
  KVUi::RemapWrapper<TimeCurve> remap(*target);
  return std::make_shared<TimeModel>(std::move(target), std::move(remap));
}

// Value and overlay get the same treatment, each with a wrapper built from its own model, so both
// halves of a time pair respond alike.
SoundModels remapped(SoundModels m) { return {timeModel(std::move(m.value)), timeModel(std::move(m.overlay))}; }

// The peak of the amplitude envelope is always full: 100 of 0..100, and a drag moves nothing.
class FixLevel : public KVUi::NumberModel {
public:
  std::int64_t minimum() const override { return 0; }
  std::int64_t maximum() const override { return 100; }
  std::int64_t defaultNumber() const override { return 100; }
  std::int64_t number() const override { return 100; }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(n); }
  void storeNumber(std::int64_t) override {}
  KVUi::Stepping stepping() const override { return {0, 1}; }
};

KVLib::Ref<KVUi::Label> label(const std::string& text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }

// A captioned slider over a pair, selection-wide.
KVLib::Ref<KVUi::Component> labeled(SoundEditor& editor, const std::string& caption, const SoundModels& models,
                                    std::optional<Mapped> key) {
  // The argument type picks the overload: a SoundModels pair comes here and is watched
  // selection-wide, a single model goes to the overload below and is watched plainly. The key may
  // be empty here, for a value that has no automation key.
  auto s = KVLib::makeRef<OvPainter<KVPlug::Uix::Labeled<KVUi::TextSlider>>>(caption, OvModels{models.value, models.overlay}, 5);
  editor.automate(*s, key);
  editor.watchSelectionWide(*s);
  return s;
}

// A captioned slider over the sound's value alone.
KVLib::Ref<KVUi::Component> labeled(SoundEditor& editor, const std::string& caption,
                                    const std::shared_ptr<KVUi::NumberModel>& model, Mapped key) {
  auto s = KVLib::makeRef<KVPlug::Uix::Labeled<KVUi::TextSlider>>(caption, model, 5);
  editor.automate(*s, key);
  editor.watchPlain(*s);
  return s;
}

// Counterpart of editor.dial for values that come as one model without an overlay, here volume and
// pan.
KVLib::Ref<KVUi::Component> plainDial(SoundEditor& editor, const std::shared_ptr<KVUi::NumberModel>& model, Mapped key) {
  auto d = KVLib::makeRef<KVUi::Dial>(model);
  editor.automate(*d, key);
  editor.watchPlain(*d);
  return d;
}

// The view spans the first row; a drag is one selection-wide gesture.
SoundEditor::OEnvView* placeView(SoundEditor& editor, KVUi::Panel& panel, std::vector<Point> points,
                                 std::vector<Point> overlay, std::int32_t sustain, int columns) {
  // The points arrive by value, so the caller keeps its own lists. The raw pointer and the watch
  // call both need the view before it is moved into the panel, since the reference is empty after
  // that. The panel then holds the view, and the returned pointer is good only as long as the view
  // lives.
  auto view = KVLib::makeRef<SoundEditor::OEnvView>(std::move(points), std::move(overlay), sustain, 0.0);
  SoundEditor::OEnvView* raw = view.get();
  editor.watchSelectionWide(*view);
  panel.insert(std::move(view), KVUi::GridBagContraints().at(0, 0).span(columns, 1).weights({0.0, 100.0}), nullptr, true);
  return raw;
}

// Plain arithmetic on the enum value, with no range check. It relies on the keys of the next
// envelope having the same order and spacing as those of the first.
Mapped offset(Mapped key, std::size_t by) { return Mapped(int(key) + int(by)); }

} // namespace

SoundEditor::AegPanel::AegPanel(SoundEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(10, 5.0, KVUi::Size(5.0, 5.0)), 3) {
  addStyleClass("sound-editor");
  addStyleClass("aeg-editor");
  // The outer lambda borrows editor and is used only within this constructor. The accessors take i
  // by value, because they are handed to models that live on in members after i is gone. They
  // return references, so one accessor serves for reading and for writing.
  auto time = [&editor](std::size_t i) {
    return remapped(editor.owrap<T::Time_0_100000>([i](Sound& s) -> float& { return s.aeg.time[i]; },
                                                   [i](Offsets& o) -> float& { return o.aeg.time[i]; }));
  };
  auto level = [&editor](std::size_t i) {
    return editor.owrap<T::Gain_0_1_d1>([i](Sound& s) -> float& { return s.aeg.level[i]; },
                                        [i](Offsets& o) -> float& { return o.aeg.level[i]; });
  };
  // Curves have no accessor into Offsets and so yield a single model, which the value points and
  // the overlay points share. The ghost can therefore differ from the envelope in times and
  // levels, but not in curvature.
  auto curve = [&editor](std::size_t i) {
    return editor.wrap<T::Level_m1_1>([i](Sound& s) -> float& { return s.aeg.curve[i]; });
  };
  attack = time(Aeg::Attack);
  decay1 = time(Aeg::Decay1);
  level2 = level(Aeg::Level2);
  decay2 = time(Aeg::Decay2);
  sustain = level(Aeg::Sustain);
  release = time(Aeg::Release);
  attackCurve = curve(Aeg::Attack);
  decay1Curve = curve(Aeg::Decay1);
  decay2Curve = curve(Aeg::Decay2);
  releaseCurve = curve(Aeg::Release);
  // One object serves as the peak in both point lists, so this level never sets the ghost apart
  // from the envelope.
  peak = std::make_shared<FixLevel>();

  // A point holds the level where a segment starts, then the time and curve of the segment that
  // leaves it. Five points thus make four segments: point 1 starts at the peak and takes the decay
  // 1 time to reach level 2 at point 2. The first point has no level model and the last has no
  // models at all, so code that walks the points must expect null.
  points = {{nullptr, attack.value, attackCurve},
            {peak, decay1.value, decay1Curve},
            {level2.value, decay2.value, decay2Curve},
            {sustain.value, release.value, releaseCurve},
            {}};
  overlayPoints = {{nullptr, attack.overlay, attackCurve},
                   {peak, decay1.overlay, decay1Curve},
                   {level2.overlay, decay2.overlay, decay2Curve},
                   {sustain.overlay, release.overlay, releaseCurve},
                   {}};
  // The 3 is the index of the point whose level is sustain, so it has to change if a point is
  // added before it. The 6 makes the view as wide as the six columns filled below.
  m_view = placeView(editor, *this, points, overlayPoints, 3, 6);

  // Rows 1 and 2: dial and captioned slider of each segment and level.
  // Key 23 ("AEG_Level_1") drives the peak level, which hosts have stored under it; the level
  // after decay 1 has no key of its own, so its dial automates nothing.
  const std::pair<const SoundModels*, std::optional<Mapped>> top[] = {
      {&attack, Mapped::AEG_Attack}, {&decay1, Mapped::AEG_Decay_1},   {&level2, std::nullopt},
      {&decay2, Mapped::AEG_Decay_2}, {&sustain, Mapped::AEG_Sustain}, {&release, Mapped::AEG_Release}};
  // Read with the same index as the table above, so both must keep the same order and length.
  const char* captions[] = {"Attack", "Decay 1", "Level 2", "Decay 2", "Sustain", "Release"};
  for (int c = 0; c < 6; ++c) {
    insert(editor.dial(*top[c].first, top[c].second), KVUi::GridBagContraints().at(c, 1), nullptr, true);
    insert(labeled(editor, captions[c], *top[c].first, top[c].second), KVUi::GridBagContraints().at(c, 2), nullptr, true);
  }
  // Row 3: the curves under their segments; the levels have none.
  insert(labeled(editor, "Crv", attackCurve, Mapped::AEG_Attack_Curve), KVUi::GridBagContraints().at(0, 3), nullptr, true);
  // Columns 0, 1, 3 and 5 are the places of Attack, Decay 1, Decay 2 and Release in the loop
  // above; columns 2 and 4 hold Level 2 and Sustain and stay empty in this row.
  insert(labeled(editor, "Crv", decay1Curve, Mapped::AEG_Decay_1_Curve), KVUi::GridBagContraints().at(1, 3), nullptr, true);
  insert(labeled(editor, "Crv", decay2Curve, Mapped::AEG_Decay_2_Curve), KVUi::GridBagContraints().at(3, 3), nullptr, true);
  insert(labeled(editor, "Crv", releaseCurve, Mapped::AEG_Release_Curve), KVUi::GridBagContraints().at(5, 3), nullptr, true);

  // Volume and pan are wrapped without an overlay, which is why they later go through plainDial
  // and the single-model slider, while their neighbours use editor.dial.
  volume = editor.wrap<T::Gain_0_2_d1>([](Sound& s) -> float& { return s.volume; });
  pan = editor.wrap<T::Level_m1_1>([](Sound& s) -> float& { return s.pan; });
  velocity = editor.owrap<T::Level_m1_1>([](Sound& s) -> float& { return s.velocity; },
                                         [](Offsets& o) -> float& { return o.velocity; });
  glide = remapped(editor.owrap<T::Time_0_100000>([](Sound& s) -> float& { return s.glide; },
                                                  [](Offsets& o) -> float& { return o.glide; }));
  // The start is a Start object and not a bare number, hence its own wrapper. The start kind menu
  // further down works on the same field of the sound.
  start = editor.owrapStart([](Sound& s) -> Start& { return s.start; }, [](Offsets& o) -> Start& { return o.start; });
  delay = remapped(editor.owrap<T::Time_0_100000>([](Sound& s) -> float& { return s.delay; },
                                                  [](Offsets& o) -> float& { return o.delay; }));
  pulseWidth = editor.owrap<T::Level_m1_1>([](Sound& s) -> float& { return s.pwm; }, [](Offsets& o) -> float& { return o.pwm; });
  glideMode = editor.wrap<OMEngine::ParamTypes::Glide>([](Sound& s) -> OMEngine::GlideMode& { return s.glideMode; });
  velocityOffset = editor.owrap<T::Velocity_0_127>([](Sound& s) -> std::int8_t& { return s.velocityOffset; },
                                                   [](Offsets& o) -> std::int8_t& { return o.velocityOffset; });

  // Rows 4 and 5.
  insert(plainDial(editor, volume, Mapped::Volume), KVUi::GridBagContraints().at(0, 4), nullptr, true);
  // These calls name no cell, so their order decides the column. It must match the order of the
  // sliders in the next row, or a dial would stand over another parameter's slider.
  add(plainDial(editor, pan, Mapped::Pan));
  add(editor.dial(velocity, Mapped::Velocity));
  add(editor.dial(glide, Mapped::Glide));
  add(editor.dial(delay, Mapped::Delay));
  add(editor.dial(start, Mapped::Start));
  insert(labeled(editor, "Volume", volume, Mapped::Volume), KVUi::GridBagContraints().at(0, 5), nullptr, true);
  add(labeled(editor, "Pan", pan, Mapped::Pan));
  add(labeled(editor, "Velocity", velocity, Mapped::Velocity));
  add(labeled(editor, "Glide", glide, Mapped::Glide));
  add(labeled(editor, "Delay", delay, Mapped::Delay));
  add(labeled(editor, "Start", start, Mapped::Start));

  // Row 6.
  auto pwm = KVLib::makeRef<KVUi::Panel>(nullptr, 3);
  pwm->add(label("PW"));
  auto pwDial = editor.dial(pulseWidth, Mapped::Pulse_Width);
  pwDial->addStyleClass("small");
  pwm->add(std::move(pwDial));
  pwm->addStyleClass("pwm");
  insert(std::move(pwm), KVUi::GridBagContraints().at(0, 6), nullptr, true);
  add(label("Vel.Off."));
  add(editor.slider(velocityOffset, Mapped::VelocityOffset));
  // Its face names the mode it is in.
  auto mode = KVLib::makeRef<KVUi::Button>(glideMode, KVLib::makeRef<KVUi::Label>(glideMode, 0, 0), 0x400);
  mode->setTooltip(std::string("Glide mode:\n - Held: glides between held notes\n - All: glides between last pressed and note on\n"));
  add(std::move(mode));
  add(label("Vel.Crv."));
  auto startPanel = KVLib::makeRef<KVUi::Panel>(nullptr, 3);
  // The accessor below keeps this reference and asks for slot.sound() at each call, so the button
  // works on the curve of whichever sound the slot returns at that moment. The slot editor must
  // outlive the button.
  SlotEditor& slot = editor.slotEditor();
  auto velocityCurve = KVLib::makeRef<ModCurveButton<SoundParams>>(
      slot, [&slot]() -> KVLib::Ref<OMEngine::VelocityCurve>& { return slot.sound().velocityCurve; }, true);
  // Taken before the move below, which leaves the local reference empty. The member does not own
  // the button; startPanel does.
  m_velocityCurve = velocityCurve.get();
  startPanel->add(std::move(velocityCurve));
  startKind = editor.startKind<ParamTypes::StartKind>([](Sound& s) -> Start& { return s.start; });
  auto menu = KVLib::makeRef<StartKindMenu>(startKind, editor.slotEditor(), 0);
  editor.watchPlain(*menu);
  startPanel->add(std::move(menu));
  startPanel->addStyleClass("start");
  add(std::move(startPanel));
}

SoundEditor::AegPanel::~AegPanel() = default;

SoundEditor::OEnvView::SubView::SubView(std::vector<Point> points, std::int32_t sustainIndex, double nominalHeight)
    : EnvView(std::move(points), sustainIndex, nominalHeight) {
  // This view only pictures the overlay, so it takes no input of its own; edits go through the
  // enclosing view.
  setEnabled(false);
}

SoundEditor::OEnvView::SubView::~SubView() = default;

// The base class receives only the view's own points, so changes in the overlay models are
// listened to here and lead to a repaint. Null models are skipped: the amplitude overlay gives 2 +
// 3 + 3 + 3 + 0 = 11 listeners. Curves and the peak are also in the view's own points.
SoundEditor::OEnvView::OEnvView(std::vector<Point> points, std::vector<Point> overlay, std::int32_t sustainIndex,
                                double nominalHeight)
    : EnvView(std::move(points), sustainIndex, nominalHeight) {
  // The ghost is not a child: it must never be hit by the pointer, and it is drawn from here.
  for (const Point& p : overlay)
    for (const auto& m : {p.level, p.time, p.curve})
      if (m) m_overlayListening.push_back(m->addChangeListener([this](const KVUi::ValueModelEvent&) { repaint(); }));
  // The overlay list is moved only now, since the loop above still had to read it.
  m_ghost = KVLib::makeRef<SubView>(std::move(overlay), sustainIndex, nominalHeight);
}

SoundEditor::OEnvView::~OEnvView() {
  // The listener handles go first, because their callbacks capture this and would call repaint on
  // a view that is being torn down.
  m_overlayListening.clear();
  m_ghost = nullptr;
}

// Worked out afresh at each paint, so there is no flag to keep up to date. The sizes are compared
// first because this form of std::equal reads as many elements from the second list as the first
// one has, and would run past the end of a shorter one.
bool SoundEditor::OEnvView::ghostShown() const {
  const auto& own = points();
  const auto& other = m_ghost->points();
  return !(own.size() == other.size() && std::equal(own.begin(), own.end(), other.begin()));
}

// Being no child, the ghost gets no style from the component tree. It exists from the end of the
// constructor on, and calls made by the base constructor do not reach this override, so no null
// check is needed.
void SoundEditor::OEnvView::applyStyle(const KVUi::Style& style) {
  EnvView::applyStyle(style);
  m_ghost->applyStyle(style);
}

void SoundEditor::OEnvView::resized() {
  EnvView::resized();
  // The same geometry as this view, in the same space.
  m_ghost->setBounds(bounds());
}

// The ghost is painted first so that the real envelope lies over it. Its opacity is half of the
// current one, not a fixed value: 0.8 becomes 0.4. The old opacity must be restored before the
// base class paints, or the envelope itself would fade too.
void SoundEditor::OEnvView::paintEnvelope(KVUi::Graphics& g, std::uint8_t state) {
  if (ghostShown()) {
    const float opacity = g.opacity();
    g.setOpacity(opacity * 0.5f);
    m_ghost->paintEnvelope(g, 0);
    g.setOpacity(opacity);
  }
  EnvView::paintEnvelope(g, state);
}

// The index e counts from 0 and goes unchecked into the env arrays of the sound and its offsets.
// The key distance of 11 is one amp, three times, four levels and three curves; e = 0 leaves the
// keys as they are, e = 1 moves each by 11.
SoundEditor::EnvPanel::EnvPanel(SoundEditor& editor, std::size_t e)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(10, 5.0, KVUi::Size(5.0, 5.0)), 3) {
  addStyleClass("sound-editor");
  addStyleClass("env-editor");
  // The keys of envelope 2 follow those of envelope 1.
  const std::size_t k = 11 * e;
  amp = editor.owrap<T::Gain_0_1_d1>([e](Sound& s) -> float& { return s.env[e].amp; }, [e](Offsets& o) -> float& { return o.env[e].amp; });
  for (std::size_t i = 0; i < 4; ++i)
    level[i] = editor.owrap<T::Level_m1_1>([e, i](Sound& s) -> float& { return s.env[e].level[i]; },
                                           [e, i](Offsets& o) -> float& { return o.env[e].level[i]; });
  // Four levels enclose three segments: point i pairs level i with the time and curve that lead to
  // level i + 1. The last level is appended after the loop with null time and curve, as no segment
  // leaves it.
  for (std::size_t i = 0; i < 3; ++i) {
    time[i] = remapped(editor.owrap<T::Time_0_100000>([e, i](Sound& s) -> float& { return s.env[e].time[i]; },
                                                      [e, i](Offsets& o) -> float& { return o.env[e].time[i]; }));
    curve[i] = editor.wrap<T::Level_m1_1>([e, i](Sound& s) -> float& { return s.env[e].curve[i]; });
    points.push_back({level[i].value, time[i].value, curve[i]});
    overlayPoints.push_back({level[i].overlay, time[i].overlay, curve[i]});
  }
  points.push_back({level[3].value, nullptr, nullptr});
  overlayPoints.push_back({level[3].overlay, nullptr, nullptr});
  // The sustain point is index 2, which is level[2]. The amp is not among the points, so it does
  // not shape the drawing.
  m_view = placeView(editor, *this, points, overlayPoints, 2, 4);

  // These tables name the keys of the first envelope only; offset shifts them for the others.
  // Times and curves are numbered from 1 and levels from 0, so time[0] goes with Env_1_Time_1 but
  // level[0] with Env_1_Level_0.
  const Mapped times[] = {Mapped::Env_1_Time_1, Mapped::Env_1_Time_2, Mapped::Env_1_Time_3};
  const Mapped levels[] = {Mapped::Env_1_Level_0, Mapped::Env_1_Level_1, Mapped::Env_1_Level_2, Mapped::Env_1_Level_3};
  const Mapped curves[] = {Mapped::Env_1_Curve_1, Mapped::Env_1_Curve_2, Mapped::Env_1_Curve_3};
  insert(labeled(editor, "Amp", amp, offset(Mapped::Env_1_Amp, k)), KVUi::GridBagContraints().at(0, 1), nullptr, true);
  for (std::size_t i = 0; i < 3; ++i) add(labeled(editor, "Time " + std::to_string(i + 1), time[i], offset(times[i], k)));
  insert(labeled(editor, "Level 0", level[0], offset(levels[0], k)), KVUi::GridBagContraints().at(0, 2), nullptr, true);
  for (std::size_t i = 1; i < 4; ++i) add(labeled(editor, "Level " + std::to_string(i), level[i], offset(levels[i], k)));
  // Starts in column 1, not 0, so that each curve stands below the time of its own segment; column
  // 0 holds the amp and level 0.
  insert(labeled(editor, "Crv 1", curve[0], offset(curves[0], k)), KVUi::GridBagContraints().at(1, 3), nullptr, true);
  for (std::size_t i = 1; i < 3; ++i) add(labeled(editor, "Crv " + std::to_string(i + 1), curve[i], offset(curves[i], k)));
}

SoundEditor::EnvPanel::~EnvPanel() = default;

} // namespace OM::Ui
