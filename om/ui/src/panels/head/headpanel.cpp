#include <om/ui/panels/head/headpanel.h>

#include <om/ui/commands/export.h>
#include <om/ui/commands/head.h>
#include <om/ui/commands/items.h>
#include <om/ui/commands/load.h>
#include <om/ui/core/loading.h>
#include <om/ui/core/midiselect.h>
#include <om/ui/core/selection.h>
#include <om/ui/panels/head/models.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/perfselector.h>

#include <om/model/bank.h>
#include <om/model/buses.h>
#include <om/model/performance.h>

#include <kvlib/version/fullversion.h>
#include <kvplug/core/exceptions.h>
#include <kvplug/core/registry.h>
#include <kvplug/uix/dropdownspinner.h>
#include <kvui/components/decorator.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/vumeter.h>

#include <functional>

namespace OM::Ui {

namespace {

constexpr std::uint32_t pushFlags = 0x100000;

bool hasPerformance(Editor& e) { return &e.activePerformance() != Performance::none(); }
KVLib::Ref<Performance> activePerformance(Editor& e) { return KVLib::Ref<Performance>(&e.activePerformance()); }
using KVUi::GridBagContraints;

KVLib::Ref<KVUi::Layout> gridBag() { return KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5.0, 5.0)); }

GridBagContraints cell(int x, int y, int w = 1, int h = 1) { return GridBagContraints{}.at(x, y).span(w, h); }

template <class C> C* put(KVUi::Component& into, KVLib::Ref<C> c, std::optional<GridBagContraints> at = std::nullopt) {
  C* p = c.get();
  if (at) into.insert(KVLib::Ref<KVUi::Component>(std::move(c)), *at, nullptr, true);
  else into.add(KVLib::Ref<KVUi::Component>(std::move(c)));
  return p;
}

std::uint32_t fourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// A fixed gap in the toolbar's row.
class Gap : public KVUi::Component {
public:
  explicit Gap(double width) : m_width(width) {}
  KVUi::Size computeMinimalSize() override { return {m_width, 0}; }

private:
  double m_width;
};

// Paints the skin's "save-overlay" over the save button while a bank that came from a file has
// unsaved changes.
class SaveBankDecorator : public KVUi::Decorator {
public:
  explicit SaveBankDecorator(Editor editor) : m_editor(std::move(editor)), m_fill(defaultFill()) {}
  void applyStyle(const KVUi::Style& s) override {
    m_fill = defaultFill();
    s.element([this](const KVUi::Style& e) { m_fill = e.backgroundValue(m_fill); }, "save-overlay", "",
              std::vector<std::string>{});
  }
  void paintAfter(KVUi::Component& c, KVUi::Graphics& g) override {
    const Bank& bank = m_editor.bank();
    if (!m_fill || !c.isEnabled() || !bank.isFile() || !bank.isModified()) return;
    m_fill->paintRect(g, c.bounds());
  }
private:
  static KVUi::BackgroundRef defaultFill() { return KVUi::BackgroundRef(KVUi::SolidColor::red()); }

  Editor m_editor;
  KVUi::BackgroundRef m_fill;
};

// Runs a queue step; a failure is a warning, the menu stays usable.
template <class F> void guarded(F f) {
  try {
    f();
  } catch (...) {
    KVPlug::reportWarning();
  }
}

} // namespace

struct HeadPanel::Bindings {
  KVUi::ChangeBinding<bool> bankModified, performanceModified, canUndo, canRedo;
  explicit Bindings(const Editor& e)
      : bankModified([e] { return e.bank().isModified(); }),
        performanceModified([e] { return e.activePerformance().isModified(); }),
        canUndo([e] { return e.undoQueue().canUndo(); }), canRedo([e] { return e.undoQueue().canRedo(); }) {}
};

std::string HeadPanel::versionText(const std::string& version, const std::string& comment) {
  return comment.empty() ? version : version + " (" + comment + ")";
}

HeadPanel::HeadPanel(const Editor& editor, ParamTypes::EditorSize& editorSize)
    : KVUi::Panel(nullptr, 1), m_editor(editor), m_size(editorSize), m_bindings(std::make_unique<Bindings>(editor)) {
  setStyleId("head-panel");
  Bindings& b = *m_bindings;
  // Their sources: edits of the shared state, the performance selection, the undo queue.
  auto onEdits = [this](KVUi::ChangeBinding<bool>& binding) {
    m_registrations.push_back(m_editor.events().addListener(EditorTags::editChange, [&binding](const Editor::Event&) {
      binding.changed();
    }));
  };
  onEdits(b.bankModified);
  onEdits(b.performanceModified);
  b.performanceModified.on(m_editor.performanceSelection().listeners());
  b.canUndo.on(m_editor.undoQueue());
  b.canRedo.on(m_editor.undoQueue());

  auto toolbar = KVLib::makeRef<KVUi::Panel>(gridBag());
  KVUi::Panel& bar = *toolbar;
  m_actionMenu = put(bar, KVLib::makeRef<ActionMenu>(menuItems()), cell(1, 1));

  Editor& e = m_editor;
  pushButton(bar, "help", "", "Open the Ombrix manual", [&e] { (void)openManual(e); });
  pushButton(bar, "load", "bank", "Load bank", [&e] { loadBank(e); });
  KVUi::Button* saveBank = pushButton(bar, "save", "bank", "Save bank", [&e] { (void)OM::Ui::saveBank(e, false); });
  b.bankModified.bindSetter(*saveBank, KVUi::ChangeBinding<bool>::enabling());
  saveBank->decorator(KVLib::makeRef<SaveBankDecorator>(m_editor));
  pushButton(bar, "save-as", "bank", "Save bank As...", [&e] { (void)OM::Ui::saveBank(e, true); });
  pushButton(bar, "clear", "bank", "Clear bank", [&e] { clearBank(e); });
  put(bar, KVLib::makeRef<Gap>(10));
  pushButton(bar, "new", "performance", "New performance", [&e] { newPerformance(e); });
  pushButton(bar, "duplicate", "performance", "Duplicate performance", [&e] { duplicatePerformance(e, activePerformance(e)); });
  pushButton(bar, "load", "performance", "Load performance", [&e] { loadPerformance(e); });
  KVUi::Button* savePerf =
      pushButton(bar, "save", "performance", "Save performance", [&e] { (void)OM::Ui::savePerformance(e, false); });
  b.performanceModified.bindSetter(*savePerf, KVUi::ChangeBinding<bool>::enabling());
  pushButton(bar, "save-as", "performance", "Save performance As...", [&e] { (void)OM::Ui::savePerformance(e, true); });
  pushButton(bar, "delete", "performance", "Delete performance", [&e] { deletePerformance(e, activePerformance(e)); });

  m_quality = put(bar, KVLib::makeRef<QualityMenu>(makeQualityModel(m_editor), m_editor, 0));
  m_quality->setStyleId("quality");
  m_quality->addStyleClass("performance");
  watch(*m_quality, State::BankParams);

  m_midiSelect = put(bar, KVLib::makeRef<KVUi::Button>(makeMidiSelectModel(m_editor.midiSelect()), KVLib::Ref<KVUi::Component>(), 0x400u),
                     cell(15, 1));
  m_midiSelect->setStyleId("midi-select");
  m_midiSelect->setTooltip(tooltipOf("Enable MIDI select"));
  m_midiSelect->setComponentId(int(fourCC("MISE")));
  m_midiSelect->setSavesViewState(true);

  KVUi::Button* undo = pushButton(bar, "undo", "", "Undo last edit", [&e] { guarded([&e] { e.undo(); }); });
  KVUi::Button* redo = pushButton(bar, "redo", "", "Redo last edit", [&e] { guarded([&e] { e.redo(); }); });
  b.canUndo.bindSetter(*undo, KVUi::ChangeBinding<bool>::enabling());
  b.canRedo.bindSetter(*redo, KVUi::ChangeBinding<bool>::enabling());
  m_registrations.push_back(m_editor.undoQueue().addListener([this, undo, redo](const KVUi::Undo::QueueEvent&) {
    const KVUi::Undo::Queue& q = m_editor.undoQueue();
    undo->setTooltip(tooltipOf(q.canUndo() ? "Undo " + q.undoName() : std::string("Undo last edit")));
    redo->setTooltip(tooltipOf(q.canRedo() ? "Redo " + q.redoName() : std::string("Redo last edit")));
  }));
  pushButton(bar, "kill-all", "performance", "MIDI panic - kill all voices", [&e] { panic(e); });

  auto selector = makePerformanceSelector(m_editor);
  m_selector = put(bar, std::move(selector), cell(1, 0, 15, 1));
  m_selector->setStyleId("perf-selector");
  m_selector->setTooltip(tooltipOf("Active performance"));
  b.performanceModified.invalidates(*m_selector);
  watch(*m_selector, State::BankParams);

  static constexpr const char* sizeIds[3] = {"ui-minimal", "ui-medium", "ui-large"};
  static constexpr const char sizeTags[3][5] = {"MINI", "MEDI", "LARG"};
  auto group = KVLib::makeRef<KVUi::ButtonGroup>();
  for (int i = 0; i < 3; ++i) {
    auto model = std::make_shared<EditorSizeModel>(m_editor, editorSize, Dimensions(i));
    KVUi::Button* size = put(bar, KVLib::makeRef<KVUi::Button>(model, KVLib::Ref<KVUi::Component>(), pushFlags));
    watchSize(*size);
    size->setGroup(group, KVUi::Value(true));
    size->setStyleId(sizeIds[i]);
    size->setComponentId(int(fourCC(sizeTags[i])));
    size->setSavesViewState(true);
    m_sizes[std::size_t(i)] = size;
  }

  auto logo = KVLib::makeRef<KVUi::MovieBitmap>(nullptr, KVUi::StyleFlags{});
  logo->setStyleId("logo");
  put(*this, std::move(logo), cell(0, 0, 1, 2));
  toolbar->setStyleId("perf-controls");
  put(*this, std::move(toolbar));

  buildMeters();

  // Loadable files dropped anywhere on the bar fall through to the editor's file handler.
  std::function<void(KVUi::Component&)> filter = [&](KVUi::Component& c) {
    if (KVUi::TransferHandler* h = c.transferHandler())
      c.setTransferHandler(KVLib::makeRef<TransferFilter>(KVLib::Ref<KVUi::TransferHandler>(h)));
    for (const auto& child : c.children()) filter(*child);
  };
  filter(*this);

  b.bankModified.update();
  b.performanceModified.update();
  b.canUndo.update();
  b.canRedo.update();
}

HeadPanel::~HeadPanel() {
  m_registrations.clear();
  m_gesture.reset();
}

KVUi::Button* HeadPanel::button(std::string_view styleId, std::string_view styleClass) const {
  for (const Named& n : m_buttons)
    if (n.id == styleId && n.cls == styleClass) return n.button;
  return nullptr;
}

KVUi::Button* HeadPanel::pushButton(KVUi::Component& into, const char* styleId, const char* styleClass,
                                    const char* tooltip, std::function<void()> action) {
  KVUi::Button* button = put(into, KVLib::makeRef<KVUi::Button>(nullptr, KVLib::Ref<KVUi::Component>(), pushFlags));
  button->setStyleId(styleId);
  if (*styleClass) button->addStyleClass(styleClass);
  button->setTooltip(tooltipOf(tooltip));
  if (action) m_registrations.push_back(button->addActionListener(std::move(action)));
  m_buttons.push_back({styleId, styleClass, button});
  return button;
}

void HeadPanel::watch(KVUi::Component& widget, State state) {
  auto* source = dynamic_cast<KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>*>(&widget);
  if (!source) return;
  m_registrations.push_back(source->addListener([this, state](const KVUi::Event::Object<KVUi::Component>& ev) {
    if (ev.tag == KVUi::Tags::editBegin) {
      m_gesture.reset();
      m_gesture.emplace(m_editor, state);
    } else if (ev.tag == KVUi::Tags::editEnd) {
      m_gesture.reset();
    }
  }));
}

namespace {

// The size mode lives with the editor's window, outside what the settings' snapshot covers.
class SizeAction : public Editor::Action {
public:
  using Change = HeadPanel::SizeChange;
  SizeAction(ParamTypes::EditorSize& setting, std::shared_ptr<Change> change)
      : m_setting(setting), m_change(std::move(change)) {}
  void redo() override { m_setting.value = m_change->after; }
  void undo() override { m_setting.value = m_change->before; }
  std::string name() const override { return "Editor size"; }
  void notify(Editor& editor) override { editor.notify(State::Settings, EditorTags::editChange); }
  bool isEmpty() const override { return m_change->before == m_change->after; }

private:
  ParamTypes::EditorSize& m_setting;
  std::shared_ptr<Change> m_change;
};

} // namespace

void HeadPanel::watchSize(KVUi::Component& button) {
  auto* source = dynamic_cast<KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>*>(&button);
  if (!source) return;
  m_registrations.push_back(source->addListener([this](const KVUi::Event::Object<KVUi::Component>& ev) {
    if (ev.tag == KVUi::Tags::editBegin) {
      m_gesture.reset();
      m_gesture.emplace(m_editor, State::Settings);
      m_sizeChange = std::make_shared<SizeChange>(SizeChange{m_size.value, m_size.value});
      m_editor.addAction(std::make_unique<SizeAction>(m_size, m_sizeChange));
    } else if (ev.tag == KVUi::Tags::editEnd) {
      // Known before the edit ends, which drops an empty record.
      if (m_sizeChange) m_sizeChange->after = m_size.value;
      m_sizeChange.reset();
      m_gesture.reset();
    }
  }));
}

KVUi::Menu::Items HeadPanel::menuItems() {
  Editor& e = m_editor;
  using Item = KVUi::Menu::Item;
  KVUi::Menu::Items items;
  auto item = [&](const char* text, std::function<bool()> enabled, std::function<void()> action) {
    auto i = KVLib::makeRef<Item>(KVUi::Value(std::string(text)), 0);
    if (enabled) i->setEnabledTest(std::move(enabled));
    if (action) i->setAction(std::move(action));
    else i->setEnabledTest([] { return false; });  // waits for its command
    items.push_back(std::move(i));
  };
  auto separator = [&] { items.push_back(KVLib::makeRef<Item>(std::initializer_list<Item::Flag>{Item::Separator})); };
  item("Undo", [&e] { return e.undoQueue().canUndo(); }, [&e] { guarded([&e] { e.undo(); }); });
  item("Redo", [&e] { return e.undoQueue().canRedo(); }, [&e] { guarded([&e] { e.redo(); }); });
  separator();
  item("Load bank", {}, [&e] { loadBank(e); });
  item("Save bank", [&e] { return e.bank().isModified(); }, [&e] { (void)saveBank(e, false); });
  item("Save bank as...", {}, [&e] { (void)saveBank(e, true); });
  item("Open folder", [&e] { return !e.bank().url().empty(); }, [&e] { e.notifyUrl(e.bank().url()); });
  separator();
  item("New performance", {}, [&e] { newPerformance(e); });
  item("Load performance", {}, [&e] { loadPerformance(e); });
  item("Duplicate performance", [&e] { return hasPerformance(e); }, [&e] { duplicatePerformance(e, activePerformance(e)); });
  item("Save performance", [&e] { return e.activePerformance().isModified(); }, [&e] { (void)savePerformance(e, false); });
  item("Save performance as...", {}, [&e] { (void)savePerformance(e, true); });
  item("Delete performance", [&e] { return hasPerformance(e); }, [&e] { deletePerformance(e, activePerformance(e)); });
  item("Open folder", [&e] { return !e.activePerformance().url().empty(); },
       [&e] { e.notifyUrl(e.activePerformance().url()); });
  separator();
  item("Clear bank", {}, [&e] { clearBank(e); });
  item("Clear undo queue", {}, [&e] { clearUndoQueue(e); });
  item("Delete unused", {}, [&e] { deleteUnused(e); });
  separator();
  item("Export all groups as multisamples", [&e] { return !e.bank().programs.empty(); }, [&e] { exportAllGroups(e); });
  return items;
}

void HeadPanel::buildMeters() {
  auto grid = KVLib::makeRef<KVUi::Panel>(gridBag());
  auto meterPanel = KVLib::makeRef<KVUi::Panel>(nullptr, 3);
  const KVPlug::BusLayout& buses = productBuses();
  std::size_t channel = 0;
  int c = 0;
  for (const auto* kind : {&buses.outputs, &buses.internal}) {
    for (const KVPlug::BusInfo& bus : *kind) {
      auto column = KVLib::makeRef<KVUi::Panel>(nullptr, 3);
      MeterColumn record{bus.name, {}};
      for (int k = 0; k < KVPlug::busModeChannels(bus.mode); ++k, ++channel) {
        auto meter = KVLib::makeRef<KVUi::VuMeter>(makeLevelModel(m_editor, channel), KVUi::StyleFlags{34});
        meter->addStyleClass("perf-vu");
        record.meters.push_back(put(*column, std::move(meter)));
      }
      put(*grid, std::move(column), cell(c, 0));
      // Five characters wide: the column stays narrow, a longer name shrinks into it.
      auto name = KVLib::makeRef<KVUi::Label>(bus.name, 5, 0u);
      name->addStyleClass("perf-vu-label");
      put(*grid, std::move(name), cell(c, 1));
      m_columns.push_back(std::move(record));
      ++c;
    }
  }
  grid->setStyleId("perf-vu-area");
  put(*meterPanel, std::move(grid), cell(0, 0, 1, 2));
  buildInfo(*meterPanel);
  meterPanel->setStyleId("perf-vu-panel");
  put(*this, std::move(meterPanel));
}

void HeadPanel::buildInfo(KVUi::Component& meterPanel) {
  auto info = KVLib::makeRef<KVUi::Panel>(gridBag());
  const KVPlug::PluginInfo* pi = m_editor.pluginInfo();
  const KVLib::FullVersion* v = pi ? pi->description : nullptr;
  auto version = KVLib::makeRef<KVUi::Label>(v ? versionText(v->versionText, v->versionComment) : std::string(), 0, 0u);
  version->setStyleId("version-label");
  m_version = put(*info, std::move(version), cell(0, 0, 4, 1));
  auto cpu = KVLib::makeRef<KVUi::Label>(std::string("CPU"), 0, 0u);
  cpu->setStyleId("cpu-label");
  put(*info, std::move(cpu), cell(0, 1));
  // The figures keep their room as they change ("100%", three digits of voices).
  auto load = KVLib::makeRef<KVUi::Label>(makeLoadModel(m_editor), 4, 0u);
  load->setStyleId("cpu-meter");
  put(*info, std::move(load));
  auto v1 = KVLib::makeRef<KVUi::Label>(std::string("V"), 0, 0u);
  v1->setStyleId("voice-label");
  put(*info, std::move(v1));
  auto voices = KVLib::makeRef<KVUi::Label>(makeVoiceModel(m_editor), 3, 0u);
  voices->setStyleId("voice-meter");
  put(*info, std::move(voices));
  info->setStyleId("info-panel");
  put(meterPanel, std::move(info));
}

} // namespace OM::Ui
