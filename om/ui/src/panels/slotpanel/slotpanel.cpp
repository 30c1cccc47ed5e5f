/*
 * Shows one view per slot of the active performance and keeps the views in step with it. Editor
 * events lead to rebuild, which reuses the views of slots still present, or to switchPerformance,
 * which also saves and restores the view tree of each performance. A view is itself the editor of
 * its slot and holds the control strip, six foldable panels and a hidden record of its selections.
 * The toggler remembers which panels are open, for the fold buttons and the record alike. Dropped
 * files make a new slot on the panel, but change the existing slot or its selections on a view.
 */
#include <om/ui/panels/slotpanel/slotpanel.h>
#include <om/ui/panels/slotpanel/slotstrip.h>

#include <om/ui/commands/automap.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/core/adding.h>
#include <om/ui/core/layout.h>
#include <om/ui/core/loading.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/transfer/slottransfer.h>
#include <om/ui/widgets/visibility.h>

#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>
#include <om/settings/settings.h>

#include <kvlib/log/logger.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/background.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textfield.h>
#include <kvplug/uix/polling.h>
#include <om/ui/core/product.h>
#include <om/model/program.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace OM::Ui {

namespace {

// Programs, wave matrices and waves, from the product's files and the import formats.
Loader::KindFilter slotKinds() { return Loader::KindFilter{{Bank::Item::Program, Bank::Item::WaveMatrix, Bank::Item::Wave}, true}; }

KVUi::ButtonState modifiers(std::uint16_t bits) { return KVUi::ButtonState(bits); }

// The program panels the view shows, in toolbar order; until they exist each is an empty,
// state-saved pane under its id.
struct PanelKind {
  const char* label;
  const char* styleId;
};
// The position is used as a number elsewhere: 2 is the panel opened for new regions, 3 and 4 are
// those onViewImport scrolls to for waves and matrices, and panelIds is indexed alike. Reordering
// the rows means changing those places too.
constexpr PanelKind panelKinds[6] = {{"ARP", "arp-panel"},      {"Groups", "group-panel"},
                                     {"Regions", "region-panel"}, {"Waves", "wave-panel"},
                                     {"Matrices", "matrix-editor"}, {"Sounds", "sound-controls"}};

// The tag text of the slot's program; a write is one edit of the program (none on the shared
// placeholder).
class ProgramTag : public KVUi::ValueModel {
public:
  explicit ProgramTag(SlotEditor& editor) : m_editor(editor) {}
  KVUi::Value value() const override { return KVUi::Value(m_editor.program().tag); }
  KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
  void store(const KVUi::Value& v) override {
    Program& program = m_editor.program();
    if (&program == Program::none() || !m_editor.canEdit()) return;
    std::string text = v.empty() ? std::string() : v.toString();
    if (text == program.tag) return;
    Editor::Edit edit(m_editor, State::Program);
    // Declared after the edit, the lock is released before the edit closes.
    ProductLock lock(m_editor.root());
    program.tag = std::move(text);
  }

private:
  SlotEditor& m_editor;
};

} // namespace

// --- the slot panel ---

SlotPanel::SlotPanel(Editor& editor, PanelFactory panels)
    : Panel(KVLib::makeRef<KVUi::StackLayout>(0x49, 5.0, KVUi::Size(5, 5)), 0), m_editor(editor), m_panels(std::move(panels)) {
  // Just the view that is the current editor is told to show its regions; with no current editor
  // none matches.
  m_midi = m_editor.midiSelect().addSelectionListener([this](const ProgramSlot&, const Group&, const Region&) {
    SlotEditor* current = m_editor.slotEditor();
    for (SlotView* v : views())
      if (v == current) v->notify(KVUi::Event::Object<KVUi::Component>{{}, KVUi::Event::tag("SHOWREGI")});
  });
  m_editor.midiSelect().update();
  // switchPerformance compares against this to tell a new performance from a new bank over the
  // same one.
  m_lastSeen = &m_editor.activePerformance();
  m_events = m_editor.events().addListener([this](const Editor::Event& e) {
    if (e.tag == EditorTags::editChange || e.tag == EditorTags::editEnd) onEditorEvent(e);
  });
  // Files dropped on the panel become slots; slots dropped between the views move or copy.
  auto files = KVLib::makeRef<GlobalTransferHandler>(m_editor, slotKinds());
  m_imports = files->bind([this](const KVUi::TransferSupport&, Editor&, Bank& dropped) { onImport(dropped); });
  setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::vector<KVLib::Ref<KVUi::TransferHandler>>{
      std::move(files), KVLib::makeRef<SlotTransferHandler>(m_editor, false)}));
  setStyleId("slots");
  setBackground(KVLib::Ref<KVUi::Background>(new KVUi::SolidColor(KVUi::Color(0, 255, 0, 255))));
  setComponentId(panelId);
  setFocusable(true);
  setSavesViewState(true);
  auto menu = KVLib::makeRef<KVUi::Menu>(0);
  KVUi::Menu::Item item(KVUi::Value(std::string("New slot")));
  Editor* e = &m_editor;
  item.setAction([e] { newSlot(*e, {}); });
  menu->add(item);
  // The mouse listener below keeps the menu as a plain pointer, so the panel holds a reference to
  // it.
  keepAlive(std::make_shared<KVLib::Ref<KVUi::Menu>>(menu));
  KVUi::Menu* m = menu.get();
  keepAlive(std::make_shared<KVUi::Event::Registration>(mouseEvents().addListener([this, m](const KVUi::MouseEvent& ev) {
    if (ev.tag != KVUi::MouseEvent::Pressed || ev.button != 3 || !frame()) return;
    m->popup(frame(), pointToRoot(ev.point));
  })));
  for (int i = 0; i < 10; ++i) {
    // The digits run 1 to 9 and then 0: i = 0 gives '1', i = 8 gives '9' and i = 9 gives '0' for
    // the tenth view. The child is looked up at the key press, since rebuild replaces the
    // children.
    const int digit = '0' + (i + 1) % 10;
    addKeyedListener(KVUi::KeyCode{digit, 0, modifiers(KVUi::ButtonState::Control)}, [this, i](KVUi::Component*) {
      if (std::size_t(i) < children().size()) children()[std::size_t(i)]->scrollIntoView();
    }, 1);
  }
  rebuild();
}

// The callbacks capture this, so they are unhooked while the members they use still exist.
SlotPanel::~SlotPanel() {
  m_imports.reset();
  m_events.reset();
  m_midi.reset();
}

// A dropped program becomes a new slot's. Samples alone are laid over the keys of a new
// program in a new slot, whose view opens its regions.
void SlotPanel::onImport(Bank& dropped) {
  // Spans the whole import, so the slot, its program and its regions arrive within one edit.
  Editor::Edit all(m_editor, State::All);
  const bool samples = !dropped.waves.empty() || !dropped.waveMatrices.empty();
  // Of several programs the first is taken, and samples dropped along with it are not laid out. A
  // drop with neither programs nor samples still asks for a new slot.
  KVLib::Ref<Program> program = dropped.programs.empty() ? KVLib::Ref<Program>() : dropped.programs.front();
  if (program || !samples) {
    m_openRegionsNext = false;
    newSlot(m_editor, std::move(program));
    return;
  }
  // Set before newSlot, because rebuild hands the flag to the first view it makes and clears it.
  m_openRegionsNext = true;
  const std::size_t count = m_editor.activePerformance().slots.size();
  newSlot(m_editor, {});
  // The slot newSlot appended: the slot selection may lead elsewhere again by now (the views
  // rebuilt make the one shown before current), and that slot's program must stay.
  const Performance::Slots& slots = m_editor.activePerformance().slots;
  // With three slots before, there must be four now; otherwise back() would be an older slot, and
  // its program would be replaced below.
  if (slots.size() != count + 1) throw std::out_of_range("No slot was added for the dropped samples");
  const KVLib::Ref<ProgramSlot> slot = slots.back();
  // The view of the new slot edits it once the panel is rebuilt; until then an editor of its own.
  std::optional<SlotEditor> own;
  SlotEditor* se = m_editor.slotEditor();
  if (!se || &se->slot() != slot.get()) se = &own.emplace(m_editor, slot);
  setProgram(*se, KVLib::Ref<Program>(Program::none()));
  ensureSoundItems(*se, {});

  std::vector<LayoutItem> items;
  for (const KVLib::Ref<Wave>& w : dropped.waves) items.emplace_back(w, LayoutItem::noSegment);
  for (const KVLib::Ref<WaveMatrix>& m : dropped.waveMatrices) items.emplace_back(m, LayoutItem::noSegment);
  const int width = m_editor.settings().fixedKeyRange;
  std::vector<KVLib::Ref<Region>> regions;
  // By their roots from where the waves say, unrooted ones a key width each from the bottom.
  for (const LayoutItem& item : layoutMappings(items, std::nullopt, false, std::int8_t(width), false, true))
    regions.push_back(KVLib::makeRef<Region>(item, Mapping::Mode::Auto));
  // Fetched after setProgram and ensureSoundItems, since the program the slot had before is no
  // longer the one to fill.
  Program& made = se->program();
  if (m_editor.settings().autoRemapOnDrop) {
    AutoMapperOptions options;
    AutoMapResult mapped = runAutoMapper(m_editor, regions, options);
    // A mapper result without regions is passed over, and the layout by roots stays.
    if (!mapped.regions.empty()) {
      regions = std::move(mapped.regions);
      if (mapped.name && !made.groups.empty()) made.groups.front()->name = *mapped.name;
    }
  }
  if (made.groups.empty()) return;
  {
    // Held for the insertion alone; the notification below goes out after the lock is released.
    ProductLock lock(m_editor.root());
    Group::Regions& list = made.groups.front()->regions;
    list.insert(list.end(), regions.begin(), regions.end());
  }
  m_editor.notify(State::RegionList, EditorTags::editChange);
}

// Gives the views in child order, which rebuild compares with the slot order. Children that are no
// views are left out.
std::vector<SlotPanel::SlotView*> SlotPanel::views() const {
  std::vector<SlotView*> out;
  for (const auto& c : children())
    if (auto* v = dynamic_cast<SlotView*>(c.get())) out.push_back(v);
  return out;
}

KVUi::Size SlotPanel::computeMinimalSize() {
  KVUi::Size s = Panel::computeMinimalSize();
  s.w = std::max(s.w, 600.0);
  return s;
}

// Does nothing when the views already match the slots one to one and in order. Otherwise the
// children are put together anew, and views are matched by the identity of their slot, so a slot
// that merely moved keeps its view with folds and selections.
void SlotPanel::rebuild() {
  Performance& performance = m_editor.activePerformance();
  const Performance::Slots& slots = performance.slots;
  std::vector<SlotView*> old = views();
  if (old.size() == slots.size() &&
      std::equal(old.begin(), old.end(), slots.begin(), [](SlotView* v, const auto& s) { return &v->slot() == s.get(); }))
    return;
  const auto started = std::chrono::steady_clock::now();
  ++m_rebuilds;
  // The copy keeps the old views alive while the children are replaced.
  std::vector<KVLib::Ref<KVUi::Component>> kept(children().begin(), children().end());
  removeAll();
  KVLib::Ref<KVUi::TransferHandler> handler = KVLib::makeRef<SlotTransferHandler>(m_editor, true);
  // Read before new views are made, as they change it. While kept holds the old views, no new one
  // can get the address of an old one, so the comparison in the loop cannot mistake them.
  SlotEditor* current = m_editor.slotEditor();
  SlotView* currentView = nullptr;
  for (const auto& slot : slots) {
    SlotView* view = nullptr;
    for (const auto& c : kept)
      if (auto* v = dynamic_cast<SlotView*>(c.get()); v && &v->slot() == slot.get()) view = v;
    if (view) {
      add(KVLib::Ref<KVUi::Component>(view));
    } else {
      // The exchange gives the open-regions request to the first view made here; further ones get
      // false.
      auto made = KVLib::makeRef<SlotView>(m_editor, slot, std::exchange(m_openRegionsNext, false), handler, m_panels);
      view = made.get();
      add(std::move(made));
    }
    if (view == current) currentView = view;
  }
  // Lets go of the views whose slots are gone, before one of the remaining views is made current.
  kept.clear();
  // A new view made itself current; the one shown before stays so when it is still here.
  if (currentView) currentView->makeCurrent();
  else if (!views().empty()) views().front()->makeCurrent();
  KVLib::Logger& log = Editor::logger();
  if (log.admits(KVLib::Logger::DEBUG)) {
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log.log(KVLib::Logger::DEBUG, "{} took {} ms", std::string("Slots rebuild"), ms);
  }
}

// Other states are ignored here. The constructor lets through the change and end events of edits.
void SlotPanel::onEditorEvent(const Editor::Event& event) {
  if (event.state == State::SlotList) rebuild();
  else if (event.state == State::Bank) switchPerformance();
}

// The order matters: the outgoing tree is saved while its views exist, rebuild then replaces them,
// and the saved state of the incoming performance is applied once its views are there.
void SlotPanel::switchPerformance() {
  Performance* now = &m_editor.activePerformance();
  // A bank installed over the same performance may still bring other slots.
  if (now == m_lastSeen.get()) return rebuild();
  // A count of one means that the map's own reference is the last one, so the performance is gone
  // elsewhere. That reference also keeps the raw pointer used as the key from being reused by
  // another performance.
  std::erase_if(m_saved, [](const auto& e) {
    return e.second.first->refCount() == 1 || e.first == Performance::none();
  });
  if (m_lastSeen && m_lastSeen.get() != Performance::none()) {
    try {
      // The right side is evaluated first, so if saving throws no empty entry is made and an
      // earlier record stays in place.
      m_saved[m_lastSeen.get()] = {m_lastSeen, saveTreeState()};
    } catch (const std::exception&) {
    }
  }
  rebuild();
  m_lastSeen = now;
  if (auto it = m_saved.find(now); it != m_saved.end()) {
    try {
      restoreTreeState(it->second.second);
    } catch (const std::exception&) {
      // Best effort: a damaged record leaves the views as built.
    }
  }
}

// --- the toggler ---

void SlotPanel::Toggler::add(int id, std::shared_ptr<KVUi::ValueModel> visibility) {
  auto entry = std::make_unique<Entry>();
  entry->model = visibility;
  // The visibility at this moment becomes the first memory, so addPanel sets the panel visible or
  // hidden before it calls this.
  entry->remembered = visibility->value().cast<bool>();
  // The listener takes the plain pointer; a shared one would let the model keep itself alive
  // through its own listener.
  KVUi::ValueModel* model = visibility.get();
  entry->reg = visibility->addChangeListener([this, model](const KVUi::ValueModelEvent& e) {
    // An event may come without a value; the model is asked then.
    changed(model, e.value ? e.value->cast<bool>() : model->value().cast<bool>());
  });
  m_entries.emplace_back(id, std::move(entry));
}

bool SlotPanel::Toggler::anyRemembered() const {
  return std::any_of(m_entries.begin(), m_entries.end(), [](const auto& e) { return e.second->remembered; });
}

// Turning off hides all the panels but keeps the memory, turning on shows the remembered ones.
// With Regions and Waves open, set(false) hides both and set(true) brings back those two. If
// nothing is remembered, turning on opens all of them.
void SlotPanel::Toggler::set(bool on) {
  const KVUi::Value before = value();
  m_expanded = on;
  const bool resetAll = on && !anyRemembered();
  // Setting the models calls back into changed, which would record each hidden panel as closed and
  // lose the memory. The former value is put back on both ways out, so a nested call does not end
  // the outer one's protection.
  const bool wasBusy = std::exchange(m_busy, true);
  try {
    for (auto& [id, e] : m_entries) {
      if (resetAll) e->remembered = m_expanded;
      e->model->setValue(KVUi::Value(e->remembered && m_expanded));
    }
  } catch (...) {
    m_busy = wasBusy;
    throw;
  }
  m_busy = wasBusy;
  valueChanged(before, value());
}

// Records a panel opened or closed on its own. Opening one while all are folded starts the memory
// afresh: with Regions and Waves remembered but folded, opening ARP leaves ARP alone remembered
// and the toggler expanded. Closing a panel does not clear m_expanded.
void SlotPanel::Toggler::changed(KVUi::ValueModel* model, bool open) {
  if (m_busy) return;
  const KVUi::Value before = value();
  if (open && !m_expanded)
    for (auto& [id, e] : m_entries) e->remembered = false;
  for (auto& [id, e] : m_entries)
    if (e->model.get() == model) e->remembered = open;
  m_expanded = m_expanded || open;
  valueChanged(before, value());
}

std::vector<std::pair<int, bool>> SlotPanel::Toggler::remembered() const {
  std::vector<std::pair<int, bool>> out;
  for (const auto& [id, e] : m_entries) out.emplace_back(id, e->remembered);
  return out;
}

// Changes the memory alone; the visibility models are not written and no listener is told. An id
// that is not known is ignored.
void SlotPanel::Toggler::restore(int id, bool open) {
  // Tested before the entry changes, so this can clear m_expanded but never set it.
  m_expanded = m_expanded && anyRemembered();
  for (auto& [known, e] : m_entries)
    if (known == id) e->remembered = open;
}

// --- the slot view ---

SlotPanel::SlotView::SlotView(Editor& editor, KVLib::Ref<ProgramSlot> slot, bool openRegions,
                              KVLib::Ref<KVUi::TransferHandler> slotTransfers, const PanelFactory& panels)
    : MultiSplitPane(2, 2), SlotEditor(editor, std::move(slot)), m_openRegions(openRegions),
      m_toggler(std::make_shared<Toggler>()) {
  m_selection = Editor::impl().slotSelection().listeners().bind([this](auto&) { onSlotSelected(); });
  addStyleClass("slot");
  setComponentId(viewId);
  setSavesViewState(true);
  // The control strip, with the toolbar of fold buttons in its third row.
  auto toolbar = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(5, 5)), 1);
  // The strip takes ownership of the toolbar. The pointer is kept because addPanel puts the fold
  // buttons there and numbers them by its children.
  m_toolbar = toolbar.get();
  auto strip = KVLib::makeRef<SlotEditor2>(static_cast<SlotEditor&>(*this), std::move(toolbar), std::move(slotTransfers));
  m_strip = strip.get();
  strip->setComponentId(stripId);
  strip->setSavesViewState(true);
  KVUi::Component* stripPtr = add(std::move(strip));
  addKeyedListener(KVUi::KeyCode{'1', 0, {}}, [stripPtr](KVUi::Component*) { stripPtr->scrollIntoView(); }, 1);
  auto panelFiles = KVLib::makeRef<GlobalTransferHandler>(static_cast<SlotEditor&>(*this), slotKinds());
  m_panelImports = panelFiles->bind([this](const KVUi::TransferSupport&, Editor&, Bank& dropped) { onPanelImport(dropped); });
  m_panelHandler = std::move(panelFiles);
  for (int n = 0; n < 6; ++n) {
    KVLib::Ref<KVUi::Component> panel;
    if (panels) panel = panels(*this, n);
    // Without a factory, or when it returns nothing for this number, an empty pane takes the
    // place, so the numbering has no gaps.
    if (!panel) panel = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 1);
    // All the panels start hidden, except Regions when the view was made for dropped samples.
    addPanel(std::move(panel), panelKinds[n].label, n == 2 && m_openRegions);
    m_panels.back()->setStyleId(panelKinds[n].styleId);
    m_panels.back()->setComponentId(panelIds[n]);
    m_panels.back()->setSavesViewState(true);
  }
  addKeyedListener(KVUi::KeyCode{'0', 0, {}}, [this](KVUi::Component*) {
    // Folds when something is shown by the toggler's account, and otherwise unfolds.
    m_toggler->set(!(m_toggler->expanded() && m_toggler->anyRemembered()));
  }, 1);
  auto foldAll = KVLib::makeRef<KVUi::Button>(m_toggler, KVLib::makeRef<KVUi::Component>(), 0x400);
  foldAll->addStyleClass("fold-button");
  foldAll->addStyleClass("expand-all");
  KVUi::Component* fa = m_toolbar->add(std::move(foldAll));
  // Counted after the button was added: with six panel buttons before it this gives number 7,
  // clear of their 0 to 5.
  fa->setComponentId(foldButtonId(int(m_toolbar->children().size())));
  auto tag = KVLib::makeRef<KVUi::TextField>(
      std::make_shared<KVPlug::PollingValueModel<ProgramTag>>(&Editor::pollSource(), static_cast<SlotEditor&>(*this)), 0, 0x4000);
  tag->addStyleClass("program-tags");
  tag->setWeight(20);
  m_toolbar->add(std::move(tag));
  // Neither visible nor enabled, it sits in the tree so that the selections travel with the saved
  // view state.
  auto record = KVLib::makeRef<SlotSelectionRecord>(*this, m_toggler);
  record->setComponentId(recordId);
  record->setSavesViewState(true);
  record->setVisible(false);
  record->setEnabled(false);
  add(std::move(record));
  auto viewFiles = KVLib::makeRef<GlobalTransferHandler>(editor, slotKinds());
  m_viewImports = viewFiles->bind([this](const KVUi::TransferSupport&, Editor&, Bank& dropped) { onViewImport(dropped); });
  setTransferHandler(std::move(viewFiles));
}

// The children refer to this object as their SlotEditor. That base is destroyed before
// MultiSplitPane, which holds them, so they are removed here while the editor is still whole.
SlotPanel::SlotView::~SlotView() {
  m_viewImports.reset();
  m_panelImports.reset();
  removeAll();
  m_selection.reset();
}

void SlotPanel::SlotView::scrollTo(int id) {
  if (KVUi::Component* c = findChild(id)) c->scrollIntoView();
}

// Takes up each kind found in the drop, whereas onViewImport stops at the first kind present.
void SlotPanel::SlotView::onPanelImport(Bank& dropped) {
  const std::uint64_t generation = Editor::impl().bankGeneration();
  const Bank& bank = Editor::bank();
  if (!dropped.programs.empty()) programs().setListAndSelect(&bank.programs, dropped.programs.front().get(), generation);
  if (!dropped.waveMatrices.empty()) matrices().selectItem(dropped.waveMatrices.front().get(), true);
  if (!dropped.waves.empty()) waves().selectItem(dropped.waves.front().get(), true);
}

// Programs come before matrices and matrices before waves. A drop of one program and two waves
// sets the program and scrolls to the strip; the waves are not selected. The program alone opens
// an edit, because it changes the slot while the others change what the view selects.
void SlotPanel::SlotView::onViewImport(Bank& dropped) {
  const std::uint64_t generation = Editor::impl().bankGeneration();
  const Bank& bank = Editor::bank();
  if (!dropped.programs.empty()) {
    {
      Editor::Edit edit(*this, State::ProgramSlot);
      programs().setListAndSelect(&bank.programs, dropped.programs.front().get(), generation);
    }
    scrollTo(stripId);
  } else if (!dropped.waveMatrices.empty()) {
    matrices().setListAndSelect(&bank.waveMatrices, dropped.waveMatrices.front().get(), generation);
    scrollTo(panelIds[4]);
  } else if (!dropped.waves.empty()) {
    waves().setListAndSelect(&bank.waves, dropped.waves.front().get(), generation);
    scrollTo(panelIds[3]);
  }
}

KVUi::Component* SlotPanel::SlotView::programPanel(int n) const {
  return n >= 0 && std::size_t(n) < m_panels.size() ? m_panels[std::size_t(n)] : nullptr;
}

void SlotPanel::SlotView::addPanel(KVLib::Ref<KVUi::Component> panel, const char* label, bool visible) {
  panel->setVisible(visible);
  // A panel that brings its own transfer handler keeps it.
  if (!panel->transferHandler()) panel->setTransferHandler(m_panelHandler);
  // Read before the button is added, this number is the panel's index, its button's id and its
  // key. Regions, the third panel, gets 2 and the key '4'. It holds as long as nothing but panel
  // buttons is on the toolbar by then.
  const int n = int(m_toolbar->children().size());
  KVUi::Component* p = panel.get();
  auto model = visibilityModel(*p);
  m_toggler->add(foldButtonId(n), model);
  addKeyedListener(KVUi::KeyCode{'2' + n, 0, {}}, [this, p](KVUi::Component*) { togglePanel(p); }, 1);
  auto button = KVLib::makeRef<KVUi::Button>(model, label, 0, 0x400);
  button->addStyleClass("fold-button");
  button->setComponentId(foldButtonId(n));
  button->setSavesViewState(true);
  m_toolbar->add(std::move(button));
  m_panels.push_back(p);
  add(std::move(panel));
}

// Folds a panel that is wholly in view; one that is hidden or partly scrolled away is brought into
// view and opened. For a half-visible panel the first key press scrolls and the next one folds.
// Both go through the button, which shares the visibility model with the toggler.
void SlotPanel::SlotView::togglePanel(KVUi::Component* panel) {
  const auto it = std::find(m_panels.begin(), m_panels.end(), panel);
  if (it == m_panels.end()) return;
  auto* button = m_toolbar->findChild(foldButtonId(int(it - m_panels.begin())));
  auto* b = dynamic_cast<KVUi::Button*>(button);
  if (!b || !b->model()) return;
  if (panel->isVisible() && panel->visibleRect() == panel->bounds()) {
    b->setSelected(false);
  } else {
    panel->scrollIntoView();
    b->setSelected(true);
  }
}

// Runs in each view on a change of the slot selection, and goes on in the one whose slot leads it.
void SlotPanel::SlotView::onSlotSelected() {
  auto& selection = Editor::impl().slotSelection();
  if (selection.empty() || !selection.list()) return;
  const std::size_t lead = selection.lead();
  if (lead >= selection.list()->size() || (*selection.list())[lead].get() != &slot()) return;
  // A view that is already current leaves focus and scroll position as they are, which also ends
  // the round when the selection follows from makeCurrent.
  if (Editor::slotEditor() == this) return;
  makeCurrent();
  KVUi::Frame* f = frame();
  KVUi::Component* focus = f ? f->focusOwner() : nullptr;
  // Focus on a direct child of this view is left there.
  if (!focus || focus->parent() != this) {
    requestFocus();
    scrollIntoView();
  }
}

void SlotPanel::SlotView::notify(const KVUi::Event::Object<KVUi::Component>& event) {
  MultiSplitPane::notify(event);
  if (event.tag == KVUi::Tags::focusGained) {
    makeCurrent();
    int mode = 0;
    // Climbs from the focused control to this view; the nearest component with an id of 1 to 3
    // sets the preview mode, and 0 stands when there is none. Focus in the program drop-down, id
    // 1, gives mode 1.
    for (KVUi::Component* c = frame() ? frame()->focusOwner() : nullptr; c && c != this; c = c->parent()) {
      if (c->id() >= 1 && c->id() <= 3) {
        mode = c->id();
        break;
      }
    }
    Editor::preview().setMode(mode);
  } else if (event.tag == KVUi::Event::tag("SHOWREGI")) {
    if (m_openRegions) return;
    // Remembered until the next doPack, since the panel has no proper bounds to scroll to before
    // it is laid out. A second request before then returns above.
    m_openRegions = true;
    if (KVUi::Component* strip = findChild(stripId))
      if (auto* b = dynamic_cast<KVUi::Button*>(strip->find(foldButtonId(2))); b && b->model())
        b->setSelected(true);
    invalidate(true);
  }
}

// The exchange makes the scroll happen once, so later layouts do not pull the view back to the
// regions.
void SlotPanel::SlotView::doPack() {
  MultiSplitPane::doPack();
  if (std::exchange(m_openRegions, false))
    if (KVUi::Component* regions = programPanel(2)) regions->scrollIntoView();
}

} // namespace OM::Ui
