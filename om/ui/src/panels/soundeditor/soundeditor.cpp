#include <om/ui/panels/soundeditor/envpanel.h>
#include <om/ui/panels/soundeditor/filterpanel.h>
#include <om/ui/panels/soundeditor/fxpanel.h>
#include <om/ui/panels/soundeditor/modpanel.h>
#include <om/ui/panels/soundeditor/lfopanel.h>
#include <om/ui/panels/soundeditor/seqpanel.h>
#include <om/ui/panels/soundeditor/unisonpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/widgetcontrol.h>
#include <kvui/components/frame.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/foldingpane.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/tabbedpane.h>

#include <string>
#include <utility>

namespace OM::Ui {

namespace {

namespace T = KVPlug::ParamTypes;
using Sound = OMEngine::SoundParameters;
using Route = KVPlug::EnumParam<KVLib::enum_sequence<Sound::FilterRoute, 2>>;

constexpr std::uint32_t sectionFlags = 8;  // folding panes
constexpr std::uint32_t tabFlags = 64;     // the tab bar below the pages

KVLib::Ref<KVUi::FoldingPane> section(KVLib::Ref<KVUi::Component> content, const std::string& title, int id) {
  auto pane = KVLib::makeRef<KVUi::FoldingPane>(std::move(content), title, sectionFlags);
  pane->setComponentId(id);
  pane->setSavesViewState(true);
  return pane;
}

KVUi::GridBagContraints at(int x, int y, int w = 1, int h = 1) {
  return KVUi::GridBagContraints{}.at(x, y).span(w, h).align(KVUi::Align::Left | KVUi::Align::Top);
}

KVLib::Ref<KVUi::TabbedPane> tabs(int id) {
  auto t = KVLib::makeRef<KVUi::TabbedPane>(nullptr, tabFlags);
  t->setComponentId(id);
  t->setSavesViewState(true);
  return t;
}

} // namespace

SoundEditor::SoundEditor(SlotEditor& editor)
    : WidgetController<SoundParams, SlotEditor>(editor),
      KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5.0, 5.0)), 0),
      SoundBindings(editor) {
  editor.pollSource().add(this);
  // A new sound or region selection shows at once.
  m_soundListener = KVLib::NotificationBinder::Handle(editor.sounds().listeners().bind([this](auto&) { poll(); }));
  m_regionListener = KVLib::NotificationBinder::Handle(editor.regions().listeners().bind([this](auto&) { poll(); }));
  addStyleClass("sound-panel");

  // Two rows: in one the sections need some 1270 pixels, more than a slot has beside the file
  // browser on a screen 1280 pixels wide. The lower row's second section spans two columns.
  insert(section(KVLib::makeRef<AegPanel>(*this), "Amp/Pitch", aegId), at(0, 0), nullptr, true);

  auto filters = tabs(fitaId);
  m_filterTabs = filters.get();
  filters->addTab(KVLib::makeRef<FilterPanel>(*this, Mapped::Filter_1_Cutoff, [](Sound& s) -> Sound::Filter1& { return s.filter1; }),
                  "BiQ", nullptr, filters->tabCount());
  filters->addTab(KVLib::makeRef<FilterPanel>(*this, Mapped::Filter_2_Cutoff, [](Sound& s) -> Sound::Filter2& { return s.filter2; }),
                  "SVF", nullptr, filters->tabCount());
  filters->addTab(KVLib::makeRef<FxPanel>(*this), "FX", nullptr, filters->tabCount());
  filters->addTab(KVLib::makeRef<UnisonPanel>(*this), "Uni", nullptr, filters->tabCount());
  auto filterSection = section(filters, "Filter/FX/Send", filtId);

  // The routing is a plain switch: no edit scope, no undo step.
  m_routing = wrap<Route>([](Sound& s) -> Sound::FilterRoute& { return s.filterRouting; });
  m_balance = owrap<T::Level_m1_1>([](Sound& s) -> float& { return s.filterBalance; },
                                   [](OMEngine::SoundParameterOffsets& o) -> float& { return o.filterBalance; });
  KVUi::Panel* header = filterSection->header();
  auto caption = KVLib::makeRef<KVUi::Label>("FR/B", 0, 0);
  caption->addStyleClass("small");
  header->add(std::move(caption));
  auto routing = KVLib::makeRef<KVUi::Button>(m_routing, std::string(), 0, 0x1400);
  routing->setStyleId("routing");
  routing->setTooltip(std::string(
      "Filter routing:\n - Serial: filter 1 is routed into filter 2\n - Parallel: filter 1 and filter 2 are processed in "
      "parallel and routed to out/send\n"));
  header->add(std::move(routing));
  auto balance = dial(m_balance, Mapped::Filter_Balance);
  balance->addStyleClass("small");
  header->add(std::move(balance));
  insert(std::move(filterSection), at(1, 0), nullptr, true);

  auto lfos = tabs(lftaId);
  m_lfoTabs = lfos.get();
  for (std::size_t i = 0; i < 2; ++i)
    lfos->addTab(KVLib::makeRef<LfoPanel>(*this, i), "LFO " + std::to_string(i + 1), nullptr, lfos->tabCount());
  insert(section(lfos, "LFO", lfoId), at(2, 0), nullptr, true);

  auto envs = tabs(entaId);
  m_envTabs = envs.get();
  for (std::size_t k = 0; k < 2; ++k)
    envs->addTab(KVLib::makeRef<EnvPanel>(*this, k), "ENV " + std::to_string(k + 1), nullptr, envs->tabCount());
  for (std::size_t k = 0; k < 3; ++k)
    envs->addTab(KVLib::makeRef<SeqPanel>(*this, k), "SEQ " + std::to_string(k + 1), nullptr, envs->tabCount());
  insert(section(envs, "ENV", envId), at(0, 1), nullptr, true);

  attachModMenus();

  auto mod = KVLib::makeRef<ModPanel>(*this);
  m_modPanel = mod.get();
  mod->setComponentId(modpId);
  mod->setSavesViewState(true);
  insert(section(mod, "Modulation", modId), at(1, 1, 2), nullptr, true);

  insert(KVLib::makeRef<KVUi::HSpacer>(127), at(3, 0, 1, 2).weights({1.0, 0.0}), nullptr, true);
}

SoundEditor::~SoundEditor() {
  // The pages' models leave the poll source before it goes.
  removeAll();
  m_regionListener = {};
  m_soundListener = {};
  slotEditor().pollSource().remove(this);
}

void SoundEditor::handleWidgetEvent(KVUi::Component* widget, std::uint64_t tag, State state) {
  if (tag == KVUi::Tags::editBegin) {
    // A frame without a window (the tests') has no keyboard to ask.
    const KVUi::Frame* frame = widget ? widget->frame() : nullptr;
    const KVUi::ButtonState mods = frame && frame->platformFrame() ? frame->modifiers() : KVUi::ButtonState{};
    offsetEdit = mods.isAlt();
    offsetReset = (mods.bits & KVUi::ButtonState::Control) != 0;
  } else if (tag == KVUi::Tags::editChange) {
    SoundParams& s = slotEditor().sound();
    slotEditor().store([&] { s.touch(); });
  } else if (tag == KVUi::Tags::editEnd) {
    offsetEdit = offsetReset = false;
  }
  editing().handleEvent(slotEditor(), widget, tag, state);
}

void SoundEditor::automate(KVUi::Component& widget, std::optional<Mapped> key) {
  auto* events = dynamic_cast<KVPlug::Uix::WidgetControl::WidgetEvents*>(&widget);
  if (!events || !key) return;
  KVPlug::Uix::bindWidget(slotEditor().automation(), KVPlug::Uix::WidgetControl(widget, *events), std::any(keyOf(*key)), {});
}

KVLib::Ref<OvDial> SoundEditor::dial(const SoundModels& models, std::optional<Mapped> key, bool selectionWide) {
  auto d = KVLib::makeRef<OvDial>(OvModels{models.value, models.overlay}, KVUi::StyleFlags{});
  automate(*d, key);
  if (selectionWide) watchSelectionWide(*d);
  else watchPlain(*d);
  return d;
}

KVLib::Ref<OvPainter<KVUi::TextSlider>> SoundEditor::slider(const SoundModels& models, Mapped key, int textWidth,
                                                            bool selectionWide) {
  auto s = KVLib::makeRef<OvPainter<KVUi::TextSlider>>(OvModels{models.value, models.overlay}, textWidth);
  automate(*s, key);
  if (selectionWide) watchSelectionWide(*s);
  else watchPlain(*s);
  return s;
}

KVLib::Ref<KVUi::Menu> SoundEditor::enumMenu(const std::shared_ptr<KVUi::NumberModel>& model, std::optional<Mapped> key,
                                             int textWidth) {
  auto m = KVLib::makeRef<KVUi::Menu>(model, std::uint64_t(textWidth), 0);
  for (std::int64_t i = model->minimum(); i <= model->maximum(); ++i) m->add(KVUi::Menu::Item(model->valueOf(i), int(i)));
  if (key) automate(*m, *key);
  watchPlain(*m);
  return m;
}

} // namespace OM::Ui
