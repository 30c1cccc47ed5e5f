/*
 * Builds the sampler page and keeps it running. The constructor creates the Sampler, its polls and
 * the harvest, then sets the controls on one grid, with models that come from SamplerModels. From
 * then on idle() drives the page: it runs the Sampler, polls the models if something changed and
 * lets the harvest do its part. The generator controls are enabled only while the mode is not
 * Record. Because the models point into the Sampler and the polls, the destructor removes the
 * controls before those members go.
 */
#include <om/ui/panels/sampler/samplereditor.h>

#include <om/ui/core/wavecontext.h>
#include <om/ui/undo/presetswrapper.h>

#include <om/presets/presetstores.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/midieditor.h>

#include <om/sampler/journal.h>
#include <om/sampler/midiaxis.h>
#include <om/settings/settings.h>

#include <kvplug/uix/presetbrowser.h>
#include <kvlib/log/logger.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/fader.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/radiobutton.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>
#include <kvui/widgets/vumeter.h>

#include <algorithm>
#include <any>
#include <exception>

namespace OM::Ui {

namespace M = SamplerModels;

namespace {

using KVUi::GridBagContraints;
constexpr std::uint32_t toggleFlags = 0x400;
constexpr std::uint32_t editFlags = 0x4000;

// The main cells: centred both ways. A child without a cell takes the next column of its row.
GridBagContraints cell(int x, int y, int w = 1, int h = 1) { return GridBagContraints{}.at(x, y).span(w, h).align(0x12); }
const GridBagContraints next = GridBagContraints{}.align(0x12);

KVLib::Ref<KVUi::Label> label(const char* text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }

// The journals' folder; a page that cannot make it still opens (a take then records without a
// journal, which the capture logs).
KVLib::FS::Filename recordings() {
  try {
    return Sampling::Journal::recordingsFolder();
  } catch (const std::exception& e) {
    Editor::logger().log(KVLib::Logger::ERROR, "No recordings folder: {}", e.what());
    // Only names the folder and does not create it, so the constructor gets a path to work with
    // even after a failure.
    return Settings::folder() / "recordings";
  }
}

TakeTaskOptions taskOptions(const Settings& s) {
  TakeTaskOptions o;
  o.format.sampleFormat = int(s.sampleFormat);
  o.keysAsNumbers = s.midiKeysAsNumbers;
  // Clamped before the cast: 300 becomes 6, where a bare cast to eight bits would wrap round to
  // 44.
  o.octaveOffset = std::int8_t(std::clamp<std::int32_t>(s.octaveOffset, -3, 6));
  o.fixedKeyRange = s.fixedKeyRange;
  return o;
}

// Key, Vel, and a "Midi CC" submenu of every controller, 32 to a column.
KVUi::Menu::Items axisItems() {
  using Type = SamplerPreset::MidiAxis::Type;
  KVUi::Menu::Items items;
  // The controllers below use 0 to 127, so the 128 given to Key and Vel can't be mistaken for one
  // of them.
  items.push_back(KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(MidiAxisValue{Type::Key, 128})));
  items.push_back(KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(MidiAxisValue{Type::Vel, 128})));
  auto cc = KVLib::makeRef<KVUi::Menu>(std::uint32_t(3));
  for (int k = 0; k < 128; ++k) cc->add(KVUi::Menu::Item(KVUi::Value(MidiAxisValue{Type::CC, std::uint8_t(k)})));
  cc->setColumnLength(32);
  auto sub = KVLib::makeRef<KVUi::Menu::Item>();
  // This entry has a plain text as its value and only opens the submenu. The real choices are the
  // MidiAxisValue items inside it, the kind of value AxisModel deals in.
  sub->value = KVUi::Value(std::string("Midi CC"));
  sub->submenu = cc;
  items.push_back(sub);
  return items;
}

} // namespace

// Members are initialised in the order the class declares them, so m_sampler has to be declared
// before the polls, the harvest and the binding, which use it in their initialisers. The harvest
// gets a share in the Sampler, while the polls get a plain reference and the binding a bare
// pointer.
SamplerEditor::SamplerEditor(SlotEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5.0, 5.0)), 0),
      WidgetController<Sampler, SlotEditor>(editor),
      m_sampler(std::make_shared<Sampler>(editor.audioPlugin(), recordings())),
      m_polls(std::make_unique<M::SamplerPolls>(*m_sampler)),
      m_harvest(std::make_unique<SamplerHarvest>(editor, m_sampler)),
      m_generating(std::make_unique<KVUi::ChangeBinding<bool>>([s = m_sampler.get()] {
        // True in every mode but Record; this is the value that enables the generator controls.
        return s->readSettings([](const SamplerPreset& p) { return p.mode; }) != SamplerPreset::Mode::Record;
      })) {
  // The task options are worked out from the settings once here, while the page is being built.
  m_sampler->setTakeTask(editor.waveContext(), taskOptions(editor.settings()));
  addStyleClass("sampler-editor");
  startIdle();

  auto modes = KVLib::makeRef<KVUi::ButtonGroup>();
  // The order has to match the values of SamplerPreset::Mode, because the index is cast to that
  // enum below.
  static constexpr const char* modeTexts[3] = {"Record", "MIDI Gen.", "Resample"};
  for (int m = 0; m < 3; ++m) {
    auto model = M::mode(editor, *m_sampler, SamplerPreset::Mode(m));
    // The binding listens to every mode model, so it is worked out again whichever button changes
    // the mode.
    m_generating->on(*model);
    auto* radio = add(KVLib::makeRef<KVUi::Radiobutton>(model, modeTexts[m], 0, KVUi::StyleFlags{}), cell(0, m, 2, 1),
                      fourCC("MOD0") + std::uint32_t(m));
    // Each button stands for the value true of its own model, not for one of several values of a
    // shared model.
    radio->setGroup(modes, KVUi::Value(true));
  }
  auto vel = label("Vel");
  vel->addStyleClass("sampler-vel-label");
  add(std::move(vel), cell(0, 3));
  auto* velocity = add(KVLib::makeRef<KVUi::TextSlider>(M::velocity(editor, *m_sampler), 0, KVUi::StyleFlags{editFlags}),
                       cell(1, 3));
  velocity->setTooltip(tooltipOf("Generated MIDI velocity in percent of the division range."));
  // Collected for the enabling loop at the end of the constructor. A generator control left out of
  // this list would stay enabled in Record mode.
  m_generator.push_back(velocity);

  buildGenerator();
  buildAfterRecording();
  buildInput();
  buildTriggers();

  // Has to come after the builders, since buildGenerator fills the list. The update() that follows
  // applies the current mode at once, without waiting for a first change.
  for (KVUi::Component* c : m_generator) m_generating->bindSetter(*c, KVUi::ChangeBinding<bool>::enabling());
  m_generating->update();
}

// The binding leaves the mode models first; then the controls, whose models leave the polls.
SamplerEditor::~SamplerEditor() {
  // Idle calls stop first, as one arriving later would tick the polls while the controls are being
  // taken away.
  stopIdle();
  m_generating.reset();
  removeAll();
}

// Inserts a control and registers it. The panel takes over the reference, so the returned pointer
// is good only while the control stays in the panel; m_ids and m_generator keep the same kind of
// bare pointer.
template <class C> C* SamplerEditor::add(KVLib::Ref<C> c, std::optional<GridBagContraints> at, std::uint32_t id) {
  C* p = c.get();
  insert(KVLib::Ref<KVUi::Component>(std::move(c)), at.value_or(next), nullptr, true);
  // Id 0 means no id: such a control does not ask for its view state to be saved, and control()
  // can't find it.
  if (id != 0) {
    p->setComponentId(int(id));
    p->setSavesViewState(true);
    m_ids.emplace_back(id, p);
  }
  if constexpr (!std::is_same_v<C, KVUi::Label>) watch(*p, State::All);
  return p;
}

KVUi::Component* SamplerEditor::toggle(M::Number model, const char* styleId, const char* tooltip,
                                       std::optional<GridBagContraints> at, std::uint32_t id) {
  auto* b = add(KVLib::makeRef<KVUi::Button>(std::move(model), KVLib::Ref<KVUi::Component>(), toggleFlags), at, id);
  b->setStyleId(styleId);
  if (tooltip) b->setTooltip(tooltipOf(tooltip));
  return b;
}

// The order of the calls is the layout. A label with a cell starts a row in column 2, and controls
// without one move on from there: row 1 has Hi in 2, the key in 3, the two axes in 4 and 5, Hold
// in 6 and its slider over 7 and 8. Adding or moving a call shifts the rest of its row.
void SamplerEditor::buildGenerator() {
  SlotEditor& e = editor();
  Sampler& s = *m_sampler;
  // Adds a key or velocity editor and also lists it in m_generator, so that it follows the mode.
  // The slider helper below does the same.
  auto midi = [&](M::Number model, const char* tooltip, MidiEditor::Field field, std::uint32_t id, const char* styleId = nullptr) {
    auto* m = add(KVLib::makeRef<MidiEditor>(e, std::move(model), 0, editFlags, field), std::nullopt, id);
    m->setTooltip(tooltipOf(tooltip));
    if (styleId) m->setStyleId(styleId);
    m_generator.push_back(m);
  };
  auto slider = [&](M::Number model, const char* tooltip, std::optional<GridBagContraints> at, std::uint32_t id) {
    auto* t = add(KVLib::makeRef<KVUi::TextSlider>(std::move(model), 0, KVUi::StyleFlags{editFlags}), at, id);
    if (tooltip) t->setTooltip(tooltipOf(tooltip));
    m_generator.push_back(t);
  };
  // The times: relative placement, two columns wide.
  const GridBagContraints time = GridBagContraints{}.span(2, 1).align(0);

  // Row 0.
  add(label("Generator"), cell(2, 0));
  auto* root = add(KVLib::makeRef<KVUi::Button>(M::rootFromKey(e, s), ">R", 0, 0x400400u), std::nullopt, fourCC("RFNO"));
  root->setStyleId("root-fromkey");
  root->setTooltip(tooltipOf("Set root key from note on"));
  m_generator.push_back(root);
  // The free axes count from 1, since axis 0 is the key, but their ids count from 0: axis 1 has
  // GAX0 and axis 2 has GAX1.
  for (std::size_t a = 1; a <= 2; ++a) {
    auto* menu = add(KVLib::makeRef<KVUi::Menu>(M::axisType(e, s, a), axisItems(), 0, 0), std::nullopt,
                     a == 1 ? fourCC("GAX0") : fourCC("GAX1"));
    menu->setTooltip(tooltipOf("MIDI axis type"));
    m_generator.push_back(menu);
  }
  // Given no id, so a running test is not part of the saved view state.
  auto* test = add(KVLib::makeRef<KVUi::Button>(M::test(*m_polls, s), "Test", 0, 0), cell(6, 0));
  test->setStyleId("test-sequence");
  test->setTooltip(tooltipOf("Test MIDI sequence"));
  m_generator.push_back(test);

  // Rows 1 to 3: the high values, the low values, the steps, and a time each.
  add(label("Hi"), cell(2, 1));
  midi(M::keyHigh(e, s), "High MIDI key", MidiEditor::Field::Key, fourCC("GHIK"));
  midi(M::axisHigh(e, s, 1), "High axis value", MidiEditor::Field::Velocity, fourCC("GHI0"));
  midi(M::axisHigh(e, s, 2), "High axis value", MidiEditor::Field::Velocity, fourCC("GHI1"));
  add(label("Hold"), std::nullopt);
  slider(M::hold(e, s), nullptr, time, fourCC("GHOL"));

  add(label("Lo"), cell(2, 2));
  midi(M::keyLow(e, s), "Low MIDI key", MidiEditor::Field::Key, fourCC("GLOK"));
  midi(M::axisLow(e, s, 1), "Low axis value", MidiEditor::Field::Velocity, fourCC("GLO0"), "low-axis-value");
  midi(M::axisLow(e, s, 2), "Low axis value", MidiEditor::Field::Velocity, fourCC("GLO1"), "low-axis-value");
  add(label("Rel."), std::nullopt);
  slider(M::release(e, s), nullptr, time, fourCC("GREL"));

  add(label("Step/Div"), cell(2, 3));
  slider(M::keyStep(e, s), "MIDI key step", std::nullopt, fourCC("GSTK"));
  slider(M::axisSteps(e, s, 1), "Number of steps", std::nullopt, fourCC("GST0"));
  slider(M::axisSteps(e, s, 2), "Number of steps", std::nullopt, fourCC("GST1"));
  add(label("Gap"), std::nullopt);
  slider(M::gap(e, s), nullptr, time, fourCC("GGAP"));

  // toggle() does not add to m_generator, so these two stay enabled in Record mode as well.
  toggle(M::layout(e, s), "layout-samples", "Layout samples in program after sampling", cell(7, 0), fourCC("ALAY"));
  toggle(M::destination(e, s), "layout-dest", "Create group or program for new layout", cell(8, 0), fourCC("LDST"));
}

// Controls for what happens to a take once it is recorded; postProcess reads the loop, crossfade,
// trim, pitch and mapping settings made here. Each one is given its cell outright, so unlike in
// buildGenerator the calls can change order without moving a control.
void SamplerEditor::buildAfterRecording() {
  SlotEditor& e = editor();
  Sampler& s = *m_sampler;
  toggle(M::extend(e, s), "extend-samples", "Extend mapped regions to fit MIDI range", cell(9, 0), fourCC("AEXT"));
  toggle(M::loopDetect(e, s), "loop-samples", "Auto-loop samples after recording", cell(10, 0), fourCC("ALOP"));
  add(label("Xfade"), cell(11, 0));
  add(KVLib::makeRef<KVUi::TextSlider>(M::crossfade(e, s), 0, KVUi::StyleFlags{}), cell(12, 0), fourCC("CLOP"));
  toggle(M::trim(e, s), "trim-samples", "Auto-trim samples after recording", cell(9, 1), fourCC("ATRM"));
  auto hi = label("Hi");
  hi->setStyleId("sampler-automap-hi");
  add(std::move(hi), cell(10, 1));
  auto map = [&](M::Number model, const char* tooltip, MidiEditor::Field field, GridBagContraints at, std::uint32_t id) {
    add(KVLib::makeRef<MidiEditor>(e, std::move(model), 0, 0, field), at, id)->setTooltip(tooltipOf(tooltip));
  };
  map(M::mapKey(e, s, true), "Auto mapping high key", MidiEditor::Field::Key, cell(11, 1), fourCC("AHIK"));
  map(M::mapVelocity(e, s, true), "Auto mapping high vel", MidiEditor::Field::Velocity, cell(12, 1), fourCC("AHIV"));
  toggle(M::pitchDetect(e, s), "detect-pitch", "Auto-detect sample root key(s) after sampling", cell(9, 2), fourCC("APIT"));
  auto lo = label("Lo");
  lo->setStyleId("sampler-automap-lo");
  add(std::move(lo), cell(10, 2));
  map(M::mapKey(e, s, false), "Auto mapping low key", MidiEditor::Field::Key, cell(11, 2), fourCC("ALOK"));
  map(M::mapVelocity(e, s, false), "Auto mapping low vel", MidiEditor::Field::Velocity, cell(12, 2), fourCC("ALOV"));
  add(KVLib::makeRef<KVUi::TextField>(M::namePattern(e, s), 0, 0), cell(9, 3, 4, 1))
      ->setTooltip(tooltipOf("New sample name pattern"));
}

void SamplerEditor::buildInput() {
  SlotEditor& e = editor();
  Sampler& s = *m_sampler;
  auto* bus = add(KVLib::makeRef<BusMenu>(M::bus(e, s), e, 0, 0), cell(13, 0, 2, 1), fourCC("INBU"));
  bus->setStyleId("bus");
  bus->setTooltip(tooltipOf("Input bus"));
  // The text and the fader share one model.
  auto threshold = M::threshold(e, s);
  // Text typed here is a gain on the linear scale, while the fader moves in decibels, because
  // DecibelScale converts only the numbers and passes values through.
  add(KVLib::makeRef<KVUi::TextField>(threshold, 0, 0x4u | 0x10000u), cell(15, 0));
  auto meters = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::GridBagLayout2>(9, 0.0, KVUi::Size(0.0, 0.0)));
  meters->setStyleId("sampler-vu-area");
  // One meter for each of two channels. They go into the inner panel and not through add(), so
  // watch() has to be called by hand and they have no ids.
  for (int c = 0; c < 2; ++c) {
    auto meter = KVLib::makeRef<KVUi::VuMeter>(M::meter(*m_polls, s, c), KVUi::StyleFlags{34});
    meter->addStyleClass("input-vu");
    watch(*meter, State::All);
    meters->add(KVLib::Ref<KVUi::Component>(std::move(meter)));
  }
  insert(KVLib::Ref<KVUi::Component>(std::move(meters)), cell(13, 1, 2, 4), nullptr, true);
  auto* fader = add(KVLib::makeRef<KVUi::Fader>(threshold, KVUi::StyleFlags{2}), cell(15, 1, 1, 4), fourCC("THRS"));
  fader->addStyleClass("input-threshold");
  fader->addStyleClass("input-volume");
  fader->setTooltip(tooltipOf("Input volume threshold"));
  toggle(M::mono(e, s), "mono", "Mono/Stereo", cell(16, 0), fourCC("MONO"));
}

void SamplerEditor::buildTriggers() {
  SlotEditor& e = editor();
  Sampler& s = *m_sampler;
  toggle(M::listen(e, s), "listen", "Input listen", cell(16, 1), fourCC("LIST"));
  toggle(M::triggerThreshold(*m_polls, s), "trigg-threshold", "Trigger sampling when input volume exceeds threshold",
         cell(16, 2), fourCC("TTRG"));
  toggle(M::triggerTransport(*m_polls, s), "trigg-transport", "Trigger sampling on DAW transport", cell(17, 1),
         fourCC("TTRA"));
  // Id 0 keeps the record state out of the saved view state, unlike the trigger toggles above.
  toggle(M::recording(*m_polls, s), "trigg-record", "Begin/end recording", cell(17, 2), 0);
  add(label("Ch."), cell(19, 0));
  // "1" to "16" and "Omni".
  auto channelModel = M::triggerChannel(e, s);
  KVUi::Menu::Items channels;
  // Both ends are included. Range and values come from the model, so the menu follows the
  // parameter without a list of its own.
  for (std::int64_t c = channelModel->minimum(); c <= channelModel->maximum(); ++c)
    channels.push_back(KVLib::makeRef<KVUi::Menu::Item>(channelModel->valueOf(c)));
  // The model is moved away here, so the items have to be built from it beforehand.
  auto* channel = add(KVLib::makeRef<KVUi::Menu>(std::move(channelModel), channels, 0, 3u), cell(20, 0), fourCC("MCHN"));
  channel->setStyleId("channel");
  channel->setTooltip(tooltipOf("Trigger/Output Midi Channel"));
  toggle(M::triggerCC(e, s), "use-midicc", "Sample when Midi CC goes above 63", cell(18, 1), fourCC("TMCC"));
  add(label("CC"), cell(19, 1));
  // The id is three letters followed by a zero low byte, as is the one of the key editor below.
  add(KVLib::makeRef<MidiCCMenu>(M::triggerController(s), e.midiSelect(), 0, 3u | 0x2000000u), cell(20, 1),
      std::uint32_t('M') << 24 | std::uint32_t('C') << 16 | std::uint32_t('C') << 8);
  toggle(M::triggerKey(e, s), "use-midikey", "Sample when Midi note is held", cell(18, 2), fourCC("TKEY"));
  add(label("Key"), cell(19, 2));
  add(KVLib::makeRef<MidiEditor>(e, M::triggerKeyNumber(s), 0, 3u | 0x4000u), cell(20, 2),
      std::uint32_t('K') << 24 | std::uint32_t('E') << 16 | std::uint32_t('Y') << 8);

  // The "sampler" presets; a row shows modified while the settings differ from it.
  auto wrapper = EditorPresetsWrapper::create(e, e.presets().get<SamplerPreset>());
  Sampler* sp = &s;
  // Both getters return the current settings, one of them wrapped in std::any. The callbacks hold
  // bare pointers to the Sampler and to this page, so the browser must not outlive either;
  // removeAll() in the destructor takes it out while both still exist.
  auto browser = KVLib::Ref<KVPlug::Uix::PresetBrowser>(new KVPlug::Uix::PresetBrowser(
      wrapper, [sp] { return std::any(sp->settings()); }, [this](const SamplerPreset& p) { applyPreset(p); },
      [sp] { return sp->settings(); }, std::function<bool()>(), &e.events(), 16));
  insert(KVLib::Ref<KVUi::Component>(std::move(browser)), cell(16, 3, 5, 1), nullptr, true);
}

// The edit scope stays open over the write and the notification and closes on return. The whole
// preset is replaced in a single editSettings call, so a reader of the settings gets the old ones
// or the new ones and never a mix.
void SamplerEditor::applyPreset(const SamplerPreset& preset) {
  Editor::Edit edit(editor(), State::All);
  m_sampler->editSettings([&](SamplerPreset& s) { s = preset; });
  editor().notifyChanged();
}

// Gives null for an id that was never added. If two controls had the same id, the one added first
// would be found.
KVUi::Component* SamplerEditor::control(std::uint32_t id) const {
  const auto it = std::find_if(m_ids.begin(), m_ids.end(), [id](const auto& p) { return p.first == id; });
  return it == m_ids.end() ? nullptr : it->second;
}

void SamplerEditor::idle() {
  // A failure in the Sampler's idle work is reported and goes no further, so the polls and the
  // harvest still get their turn in this round.
  try {
    m_sampler->idle();
  } catch (...) {
    editor().reportException();
  }
  // Comes after the Sampler's idle work, so that changes made there reach the controls in the same
  // round.
  m_polls->tick();
  m_harvest->onIdle();
}

} // namespace OM::Ui
