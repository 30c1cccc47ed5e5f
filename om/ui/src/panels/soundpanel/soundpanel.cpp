#include <om/ui/panels/soundpanel/soundpanel.h>

#include <om/ui/commands/items.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/commands/sound.h>
#include <om/ui/core/selection.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/transfer/importing.h>
#include <om/ui/core/states.h>
#include <om/ui/widgets/slotcolors.h>

#include <om/model/program.h>

#include <kvplug/uix/polling.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/textfield.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

// The name of one sound; a committed change is one undo step of its name, made with that sound
// selected (the undo record covers the selected sound).
class SoundName : public KVUi::ValueModel {
public:
  SoundName(SlotEditor& editor, SoundParams& sound) : m_editor(editor), m_sound(&sound) {}
  KVUi::Value value() const override { return KVUi::Value(m_sound->name); }
  KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
  void store(const KVUi::Value& v) override {
    std::string text = v.empty() ? std::string() : v.toString();
    if (text == m_sound->name || !m_editor.canEdit()) return;
    const std::size_t at = m_editor.sounds().indexOf(m_sound.get());
    if (at == SlotEditor::Sounds::none) return;
    if (m_editor.sounds().lead() != at) m_editor.sounds().selectAndNotify(at, true);
    Editor::Edit edit(m_editor, State::SoundName);
    m_sound->name = std::move(text);
  }

private:
  SlotEditor& m_editor;
  KVLib::Ref<SoundParams> m_sound;
};

// The drop-position marker: a narrow gap before the tab a drop would land in front of, outlined
// with the skin's pen.
class Separator : public KVUi::HSpacer {
public:
  explicit Separator(std::size_t index) : m_index(index) {}
  std::size_t index() const noexcept { return m_index; }
  KVUi::Size computeMinimalSize() override { return KVUi::Size(16, 0); }
  void applyStyle(const KVUi::Style& style) override {
    KVUi::HSpacer::applyStyle(style);
    style.applyPen(m_pen, defaultPen());
  }
  void paintComponent(KVUi::Graphics& g) override {
    g.setPen(m_pen);
    g.paintRect(KVUi::Rect(KVUi::Point(), bounds().size()), KVUi::Graphics::Stroke);
  }

private:
  static KVUi::Pen defaultPen() {
    return KVUi::Pen(KVLib::makeRef<KVUi::SolidColor>(KVUi::Color::names().at("black")), KVUi::LineStyle::solid(), 1.0);
  }
  std::size_t m_index;
  KVUi::Pen m_pen = defaultPen();
};

} // namespace

// Drags and the clipboard on the tab header: sounds move between positions (a drag onto another
// slot's header copies them, or moves them with Alt), go to and come from the clipboard, and a
// sound dropped or pasted on a tab's name gives that sound its parameters.
class SoundPanel::Transfer : public TableTransferHandler {
public:
  explicit Transfer(SoundPanel& panel) : m_panel(panel) {}

  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& c) override {
    if (c.id() != tabId && c.id() != nameId) return nullptr;
    SlotEditor& ed = m_panel.m_editor;
    if (ed.sounds().empty() || ed.sounds().lead() >= ed.program().soundShapes.size()) return nullptr;
    std::vector<KVLib::Ref<SoundParams>> items{ed.program().soundShapes[ed.sounds().lead()]};
    return std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::Ref<SoundParams>>>>(soundParamsFlavour(), std::move(items));
  }

  KVUi::Transfer canImport(KVUi::TransferSupport& support) override {
    const KVUi::Transfer how = action(support);
    if (!support.component) return how;
    // A refused place shows no marker (it would name a place the drop does not go to); nor does a
    // paste, which has no drag to end it.
    const int id = support.component->id();
    const bool position = how != KVUi::Transfer::None && support.kind == 0 && (id == tabId || id == headId || id == markerId);
    m_panel.showMarker(position, dropIndex(support));
    return how;
  }

  // The pointer moving over the same target asks again: the marker follows it.
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override { return canImport(support); }

  void dropDone(KVUi::TransferSupport& support, KVUi::Transfer how) override {
    TableTransferHandler::dropDone(support, how);
    if (!m_panel.m_dropMarker) return;
    // It stays only while the pointer is over the header with the button still down.
    KVUi::Panel& bar = *m_panel.header();
    bool keep = false;
    if (KVUi::Frame* f = m_panel.frame(); f && support.component && support.location) {
      const KVUi::Point p = bar.pointFromRoot(support.component->pointToRoot(support.location->point));
      keep = KVUi::Rect(KVUi::Point(), bar.bounds().size()).contains(p) && f->modifiers().test(KVUi::ButtonState::Left);
    }
    if (!keep) m_panel.dropMarkerGone();
  }

  KVUi::Transfer import(KVUi::TransferSupport& support) override {
    const KVUi::Transfer how = action(support);
    if (how == KVUi::Transfer::None || !support.component) return KVUi::Transfer::None;
    SlotEditor& ed = m_panel.m_editor;
    std::vector<KVLib::Ref<SoundParams>> dropped = takeList<SoundParams>(soundParamsFlavour(), *support.transferable);
    if (how == KVUi::Transfer::Copy && support.component->id() == nameId) {
      pasteParameters(dropped);
      return how;
    }
    const std::size_t at = dropIndex(support);
    if (at == noIndex || dropped.empty()) return KVUi::Transfer::None;
    Program& program = ed.program();
    const bool own = std::any_of(dropped.begin(), dropped.end(), [&](const auto& s) { return holds(program.soundShapes, s.get()); });
    std::vector<KVLib::Ref<SoundParams>> inserted;
    for (const auto& s : dropped) inserted.push_back(how == KVUi::Transfer::Move && own ? s : importSoundParams(s.get()));
    Program::Shapes list = program.soundShapes;
    const std::size_t index = std::min(at, list.size());
    list.insert(list.begin() + std::ptrdiff_t(index), inserted.begin(), inserted.end());
    {
      Editor::Edit edit(ed, State::SoundList);
      if (support.kind == 0 && how == KVUi::Transfer::Move) {
        // The moved sounds leave their old places here, or the program they came from.
        finishMove(ed, list, inserted, index);
      }
      ed.store([&] { program.soundShapes.swap(list); });
    }
    if (!program.soundShapes.empty())
      ed.sounds().setListAndSelectIndex(&program.soundShapes, std::min(index, program.soundShapes.size() - 1));
    return how;
  }

  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer how) override {
    // A cut: the sounds leave the list; the groups that play them keep them.
    if (support.kind != 1 || how != KVUi::Transfer::Move || !support.transferable) return;
    SlotEditor& ed = m_panel.m_editor;
    std::vector<KVLib::Ref<SoundParams>> gone = takeList<SoundParams>(soundParamsFlavour(), *support.transferable);
    Program& program = ed.program();
    Program::Shapes kept;
    for (const auto& s : program.soundShapes)
      if (std::none_of(gone.begin(), gone.end(), [&](const auto& g) { return g.get() == s.get(); })) kept.push_back(s);
    if (kept.size() == program.soundShapes.size()) return;
    Editor::Edit edit(ed, State::SoundList);
    ed.store([&] { program.soundShapes.swap(kept); });
  }

  // The position a drop or paste names, by its target.
  std::size_t dropIndex(const KVUi::TransferSupport& support) const {
    KVUi::Component* c = support.component;
    if (!c) return noIndex;
    const bool drop = support.kind == 0 && support.location;
    const double x = support.location ? support.location->point.x : 0.0;
    switch (c->id()) {
    case tabId: {
      const std::uint64_t i = m_panel.tabOf(*c);
      if (i == KVUi::NoRow) return noIndex;
      return std::size_t(i) + (drop && x > c->bounds().width() / 2 ? 1 : 0);
    }
    case nameId: {
      const std::uint64_t i = m_panel.tabOf(*c);
      return i == KVUi::NoRow ? noIndex : std::size_t(i);
    }
    case headId: {
      const std::uint64_t n = m_panel.tabCount();
      if (n == 0) return 0;
      if (!drop) return noIndex;
      for (std::uint64_t i = 0; i < n; ++i) {
        const KVUi::Rect b = m_panel.tabButton(i)->bounds();
        if (b.x2 > x) return std::size_t(i) + (x > b.x1 + b.width() / 2 ? 1 : 0);
      }
      return std::size_t(n);
    }
    case markerId: {
      auto* marker = dynamic_cast<const Separator*>(c);
      return marker ? marker->index() : noIndex;
    }
    default: return noIndex;
    }
  }

private:
  template <class List> static bool holds(const List& list, const SoundParams* s) {
    return std::any_of(list.begin(), list.end(), [&](const auto& x) { return x.get() == s; });
  }

  KVUi::Transfer action(KVUi::TransferSupport& support) {
    if (!support.transferable || !hasReadableFlavour(soundParamsFlavour(), *support.transferable)) return KVUi::Transfer::None;
    SlotEditor& ed = m_panel.m_editor;
    KVUi::Transfer how = KVUi::Transfer::None;
    if (support.sourceActions & 2) {
      const auto dropped = takeList<SoundParams>(soundParamsFlavour(), *support.transferable);
      bool first = true;
      for (const auto& s : dropped) {
        const auto& list = ed.program().soundShapes;
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.get() == s.get(); });
        if (it == list.end()) continue;
        const std::size_t at = dropIndex(support);
        if (at == noIndex) continue;
        // A sound dropped on its own place stays there.
        if (first && std::size_t(it - list.begin()) == at) return KVUi::Transfer::None;
        first = false;
        how = KVUi::Transfer::Move;
        break;
      }
    }
    if (how == KVUi::Transfer::None) {
      const bool alt = support.kind == 0 && m_panel.frame() && m_panel.frame()->modifiers().isAlt();
      how = alt ? KVUi::Transfer::Move : KVUi::Transfer::Copy;
    }
    // A name takes parameters: that tab's sound is the one written.
    if (support.component && support.component->id() == nameId) {
      how = KVUi::Transfer::Copy;
      const std::uint64_t i = m_panel.tabOf(*support.component);
      if (i != KVUi::NoRow && (ed.sounds().empty() || ed.sounds().lead() != i)) ed.sounds().selectAndNotify(std::size_t(i), true);
    }
    return how;
  }

  // The first dropped sound's engine parameters and modulation rows into the selected sound,
  // which keeps its name and identity; one step. std::out_of_range without either.
  void pasteParameters(const std::vector<KVLib::Ref<SoundParams>>& dropped) {
    SlotEditor& ed = m_panel.m_editor;
    Program& program = ed.program();
    if (dropped.empty() || ed.sounds().empty() || ed.sounds().lead() >= program.soundShapes.size())
      throw std::out_of_range("No sound to paste parameters into");
    pasteSoundParameters(ed, *program.soundShapes[ed.sounds().lead()], *dropped.front());
  }

  SoundPanel& m_panel;
};

// The page of one tab: it holds the shared editor while its tab is shown, and keeps the view
// state the editor had when it left.
class SoundPanel::Page : public KVUi::Component {
public:
  explicit Page(SoundParams& sound) : m_sound(&sound) {}
  SoundParams& sound() const noexcept { return *m_sound; }
  KVUi::Component* editor() const { return children().empty() ? nullptr : children().front().get(); }
  void take(KVLib::Ref<KVUi::Component> editor) {
    KVUi::Component* e = add(std::move(editor));
    if (!m_state.empty()) {
      try {
        e->restoreTreeState(m_state);
      } catch (const std::exception&) {
        // A state the editor no longer reads leaves it as it is.
      }
    }
    invalidate(true);
  }
  void release() {
    if (KVUi::Component* e = editor()) remove(e, true);
  }
  KVUi::Size computeMinimalSize() override {
    KVUi::Component* e = editor();
    return e ? e->minimalSize() : KVUi::Size();
  }
  KVUi::Size computePreferredSize() override {
    KVUi::Component* e = editor();
    return e ? e->preferredSize() : KVUi::Size();
  }
  void doPack() override {
    if (KVUi::Component* e = editor()) e->setBounds(KVUi::Rect(KVUi::Point(), bounds().size()));
  }
  void childRemoving(KVUi::Component* child, std::size_t) override {
    try {
      m_state = child->saveTreeState();
    } catch (const std::exception&) {
      m_state.clear();
    }
  }

private:
  KVLib::Ref<SoundParams> m_sound;
  std::vector<std::uint8_t> m_state;
};

namespace {

// A tab's page is a scroll pane (a sound editor wider than the tab scrolls sideways instead of
// being cut) around the page that hosts the editor.
SoundPanel::Page* viewOf(const KVUi::Component* tabPage) {
  auto* scroller = dynamic_cast<const KVUi::ScrollPane*>(tabPage);
  return scroller ? dynamic_cast<SoundPanel::Page*>(scroller->view().get()) : nullptr;
}

} // namespace

SoundPanel::SoundPanel(SlotEditor& editor, const EditorFactory& soundEditor)
    : TabbedPane(nullptr, 0x200020), m_editor(editor) {
  m_editorListener = m_editor.events().addListener([this](const Editor::Event& e) {
    if (e.tag != EditorTags::editChange) return;
    if (e.state == State::SoundList) rebuild();
    else if (e.state == State::ProgramSlot && m_newButton) m_newButton->setEnabled(&m_editor.program() != Program::none());
  });
  m_programListener = KVLib::NotificationBinder::Handle(m_editor.programs().listeners().bind([this](auto&) { rebuild(); }));
  m_soundListener = KVLib::NotificationBinder::Handle(m_editor.sounds().listeners().bind([this](auto&) {
    if (!m_rebuilding) followSelection();
  }));
  m_soundEditor = soundEditor ? soundEditor(m_editor) : KVLib::Ref<KVUi::Component>();
  if (!m_soundEditor) m_soundEditor = KVLib::makeRef<KVUi::Panel>();
  addStyleClass("sound-panel");
  addStyleClass("editor-panel");
  KVUi::Panel& bar = *header();
  SlotEditor* ed = &m_editor;
  auto button = [&](int id, const char* style, const char* tip, void (*run)(SlotEditor&)) {
    auto b = KVLib::makeRef<KVUi::Button>(std::string(), 0, KVUi::StyleFlags::Standard);
    b->setStyleId(style);
    b->setTooltip(KVUi::Component::Tooltip(std::string(tip)));
    b->setComponentId(id);
    b->keepAlive(std::make_shared<KVUi::Event::Registration>(b->addActionListener([ed, run] { run(*ed); })));
    return bar.add(std::move(b));
  };
  m_newButton = button(newButtonId, "new-sound-params", "Create new sound parameters object", [](SlotEditor& e) { newSound(e); });
  button(dupButtonId, "duplicate-sound-params", "Duplicate sound parameters", [](SlotEditor& e) { duplicateSound(e); });
  bar.setComponentId(headId);
  m_transfer = KVLib::makeRef<Transfer>(*this);
  bar.setTransferHandler(m_transfer);
  rebuild();
  setFocusable(true);
  setMouseOverride(true);
}

SoundPanel::~SoundPanel() {
  dropMarkerGone();
  for (const auto& p : pages())
    if (auto* page = viewOf(p.get())) page->release();
  m_soundEditor = nullptr;
  m_transfer = nullptr;
  m_soundListener = {};
  m_programListener = {};
  m_editorListener.reset();
}

SoundParams* SoundPanel::soundAt(std::uint64_t index) const {
  if (index >= tabCount()) return nullptr;
  auto* p = viewOf(page(index).get());
  return p ? &p->sound() : nullptr;
}

KVLib::Ref<KVUi::Component> SoundPanel::makeTab(SoundParams& sound, KVUi::Component& tabPage) {
  auto tab = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 2.0, KVUi::Size(2, 2)), 3);
  tab->add(KVLib::makeRef<ColorDot>(m_editor));
  auto name = KVLib::makeRef<KVUi::TextField>(
      std::make_shared<KVPlug::PollingValueModel<SoundName>>(&m_editor.pollSource(), m_editor, sound), 16, 0x4000);
  name->addStyleClass("sound-tab-name");
  name->setComponentId(nameId);
  name->setTransferHandler(m_transfer);
  auto close = KVLib::makeRef<KVUi::Button>(std::string(), 0, 0x101000);
  close->setStyleId("sound-tab-close");
  SlotEditor* ed = &m_editor;
  KVLib::Ref<SoundParams> held(&sound);
  close->keepAlive(std::make_shared<KVUi::Event::Registration>(close->addActionListener([ed, held] {
    // The tab pressed may not be the one shown: its own sound goes.
    const std::size_t at = ed->sounds().indexOf(held.get());
    if (at == SlotEditor::Sounds::none) return;
    ed->sounds().selectAndNotify(at, true);
    deleteSound(*ed);
  })));
  // A press on a tab's name or close button shows that tab first; the right button then opens
  // the tab's copy and paste menu.
  KVUi::Component* p = &tabPage;
  auto pressOn = [this, p](KVUi::Component* pressed) {
    return [this, p, pressed](const KVUi::MouseEvent& e) {
      if (e.tag != KVUi::MouseEvent::Pressed) return;
      selectTab(p);
      if (e.button == 3 && frame()) tabMenu(*pressed)->popup(frame(), pressed->pointToRoot(e.point));
    };
  };
  name->keepAlive(std::make_shared<KVUi::Event::Registration>(name->mouseEvents().addListener(pressOn(name.get()))));
  close->keepAlive(std::make_shared<KVUi::Event::Registration>(close->mouseEvents().addListener(pressOn(close.get()))));
  tab->add(std::move(name));
  tab->add(std::move(close));
  tab->addStyleClass("sound-tab-tab");
  tab->setComponentId(tabId);
  tab->setTransferHandler(m_transfer);
  KVUi::TransferHandler::installClipboardKeys(*tab);
  return tab;
}

KVLib::Ref<KVUi::Menu> SoundPanel::tabMenu(KVUi::Component& pressed) {
  auto menu = KVLib::makeRef<KVUi::Menu>(0);
  KVUi::Component* c = &pressed;
  KVUi::Menu::Item copy{KVUi::Value(std::string("Copy"))};
  copy.setAction([c] {
    if (c->transferHandler()) KVUi::TransferHandler::copy(*c);
  });
  menu->add(copy);
  KVUi::Menu::Item paste{KVUi::Value(std::string("Paste"))};
  paste.setAction([c] { KVUi::TransferHandler::paste(*c); });
  paste.setEnabledTest([c] {
    KVUi::TransferHandler* handler = c->transferHandler();
    if (!handler) return false;
    std::unique_ptr<KVUi::Transferable> data = KVUi::getClipboard();
    if (!data) return false;
    KVUi::TransferSupport support;
    support.component = c;
    support.kind = 1;
    support.sourceActions = 1;
    support.transferable = data.get();
    try {
      return handler->canImport(support) != KVUi::Transfer::None;
    } catch (const std::exception&) {
      return false;
    }
  });
  menu->add(paste);
  return menu;
}

std::uint64_t SoundPanel::tabOf(const KVUi::Component& c) const {
  for (std::uint64_t i = 0; i < tabCount(); ++i) {
    const KVUi::Component* b = tabButton(i).get();
    for (const KVUi::Component* k = &c; k; k = k->parent())
      if (k == b) return i;
  }
  return KVUi::NoRow;
}

KVUi::TransferHandler& SoundPanel::transferHandler() const { return *m_transfer; }

std::uint64_t SoundPanel::markerIndex() const noexcept {
  auto* marker = dynamic_cast<const Separator*>(m_dropMarker.get());
  return marker ? std::uint64_t(marker->index()) : KVUi::NoRow;
}

void SoundPanel::showMarker(bool positionTarget, std::size_t at) {
  if (m_dropMarker && (!positionTarget || markerIndex() != at)) dropMarkerGone();
  // None after the last tab: a drop there appends.
  if (!positionTarget || m_dropMarker || at == Transfer::noIndex || at >= tabCount()) return;
  auto marker = KVLib::makeRef<Separator>(at);
  marker->setTransferHandler(m_transfer);
  marker->setComponentId(markerId);
  m_dropMarker = marker;
  header()->addBefore(std::move(marker), tabButton(at).get(), true);
  header()->repaint();
}

void SoundPanel::dropMarkerGone() {
  KVLib::Ref<KVUi::Component> marker = std::move(m_dropMarker);
  if (!marker) return;
  if (KVUi::Component* parent = marker->parent()) {
    parent->remove(marker.get(), true);
    parent->repaint();
  }
}

void SoundPanel::rebuild() {
  const Program::Shapes& sounds = m_editor.program().soundShapes;
  std::vector<KVLib::Ref<KVUi::Component>> old = pages();
  const bool same = old.size() == sounds.size() &&
                    std::equal(old.begin(), old.end(), sounds.begin(), [](const auto& page, const auto& s) {
                      auto* p = viewOf(page.get());
                      return p && &p->sound() == s.get();
                    });
  if (same) return;
  const bool wasRebuilding = std::exchange(m_rebuilding, true);
  struct Restore {
    bool& flag;
    bool was;
    ~Restore() { flag = was; }
  } restore{m_rebuilding, wasRebuilding};
  // Pages found in order keep their tab; the ones skipped go, sounds without one get a new tab.
  std::size_t cursor = 0;
  for (std::size_t n = 0; n < sounds.size(); ++n) {
    std::size_t found = cursor;
    while (found < old.size() && !(viewOf(old[found].get()) && &viewOf(old[found].get())->sound() == sounds[n].get()))
      ++found;
    if (found < old.size()) {
      for (std::size_t i = cursor; i < found; ++i) {
        if (auto* p = viewOf(old[i].get())) p->release();
        removeTab(old[i].get());
      }
      cursor = found + 1;
    } else {
      auto view = KVLib::makeRef<Page>(*sounds[n]);
      auto page = KVLib::makeRef<KVUi::ScrollPane>(KVLib::Ref<KVUi::Component>(std::move(view)), KVUi::ScrollPane::HorizontalBar);
      KVUi::Component* scroller = page.get();
      addTab(std::move(page), makeTab(*sounds[n], *scroller), n);
      ++m_made;
    }
  }
  for (std::size_t i = cursor; i < old.size(); ++i) {
    if (auto* p = viewOf(old[i].get())) p->release();
    removeTab(old[i].get());
  }
  m_rebuilding = wasRebuilding;
  followSelection();
}

void SoundPanel::followSelection() {
  const std::uint64_t want = m_editor.sounds().empty() ? KVUi::NoRow : std::uint64_t(m_editor.sounds().lead());
  if (selectedIndex() != want) setSelectedIndex(want);
  else selectionChanged();
}

void SoundPanel::selectionChanged() {
  TabbedPane::selectionChanged();
  if (m_rebuilding) return;
  const std::uint64_t at = selectedIndex();
  // A tab picked selects its sound; the tabs' own shifts while rebuilding do not.
  if (at < tabCount() && (m_editor.sounds().empty() || m_editor.sounds().lead() != at)) {
    const bool was = std::exchange(m_rebuilding, true);
    m_editor.sounds().selectAndNotify(std::size_t(at), true);
    m_rebuilding = was;
  }
  showEditorIn(at < tabCount() ? viewOf(page(at).get()) : nullptr);
}

void SoundPanel::showEditorIn(Page* page) {
  KVUi::Component* parent = m_soundEditor->parent();
  if (parent == page) return;
  if (auto* old = dynamic_cast<Page*>(parent)) old->release();
  else if (parent) parent->remove(m_soundEditor.get(), true);
  if (page) page->take(m_soundEditor);
}

} // namespace OM::Ui
