#include <om/ui/panels/soundpanel/soundpanel.h>

#include <om/ui/commands/sounds.h>
#include <om/ui/core/states.h>
#include <om/ui/widgets/slotcolors.h>

#include <om/model/program.h>

#include <kvplug/uix/polling.h>
#include <kvui/components/frame.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/textfield.h>

#include <algorithm>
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

} // namespace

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
    auto b = KVLib::makeRef<KVUi::Button>(std::string(), 0, 0);
    b->setStyleId(style);
    b->setTooltip(KVUi::Component::Tooltip(std::string(tip)));
    b->setComponentId(id);
    b->keepAlive(std::make_shared<KVUi::Event::Registration>(b->addActionListener([ed, run] { run(*ed); })));
    return bar.add(std::move(b));
  };
  m_newButton = button(newButtonId, "new-sound-params", "Create new sound parameters object", &newSound);
  button(dupButtonId, "duplicate-sound-params", "Duplicate sound parameters", &duplicateSound);
  bar.setComponentId(headId);
  rebuild();
  setFocusable(true);
  setMouseOverride(true);
}

SoundPanel::~SoundPanel() {
  for (const auto& p : pages())
    if (auto* page = dynamic_cast<Page*>(p.get())) page->release();
  m_soundEditor = nullptr;
  m_soundListener = {};
  m_programListener = {};
  m_editorListener.reset();
}

SoundParams* SoundPanel::soundAt(std::uint64_t index) const {
  if (index >= tabCount()) return nullptr;
  auto* p = dynamic_cast<Page*>(page(index).get());
  return p ? &p->sound() : nullptr;
}

KVLib::Ref<KVUi::Component> SoundPanel::makeTab(SoundParams& sound, Page& page) {
  auto tab = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 2.0, KVUi::Size(2, 2)), 3);
  tab->add(KVLib::makeRef<ColorDot>(m_editor));
  auto name = KVLib::makeRef<KVUi::TextField>(
      std::make_shared<KVPlug::PollingValueModel<SoundName>>(&m_editor.pollSource(), m_editor, sound), 16, 0x4000);
  name->addStyleClass("sound-tab-name");
  name->setComponentId(nameId);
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
  // A press on a tab's name or close button shows that tab first.
  Page* p = &page;
  auto press = [this, p](const KVUi::MouseEvent& e) {
    if (e.tag == KVUi::MouseEvent::Pressed) selectTab(p);
  };
  name->keepAlive(std::make_shared<KVUi::Event::Registration>(name->mouseEvents().addListener(press)));
  close->keepAlive(std::make_shared<KVUi::Event::Registration>(close->mouseEvents().addListener(press)));
  tab->add(std::move(name));
  tab->add(std::move(close));
  tab->addStyleClass("sound-tab-tab");
  tab->setComponentId(tabId);
  return tab;
}

void SoundPanel::rebuild() {
  const Program::Shapes& sounds = m_editor.program().soundShapes;
  std::vector<KVLib::Ref<KVUi::Component>> old = pages();
  const bool same = old.size() == sounds.size() &&
                    std::equal(old.begin(), old.end(), sounds.begin(), [](const auto& page, const auto& s) {
                      auto* p = dynamic_cast<Page*>(page.get());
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
    while (found < old.size() && !(dynamic_cast<Page*>(old[found].get()) &&
                                   &static_cast<Page&>(*old[found]).sound() == sounds[n].get()))
      ++found;
    if (found < old.size()) {
      for (std::size_t i = cursor; i < found; ++i) {
        static_cast<Page&>(*old[i]).release();
        removeTab(old[i].get());
      }
      cursor = found + 1;
    } else {
      auto page = KVLib::makeRef<Page>(*sounds[n]);
      Page& p = *page;
      addTab(std::move(page), makeTab(*sounds[n], p), n);
      ++m_made;
    }
  }
  for (std::size_t i = cursor; i < old.size(); ++i) {
    if (auto* p = dynamic_cast<Page*>(old[i].get())) p->release();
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
  showEditorIn(at < tabCount() ? dynamic_cast<Page*>(page(at).get()) : nullptr);
}

void SoundPanel::showEditorIn(Page* page) {
  KVUi::Component* parent = m_soundEditor->parent();
  if (parent == page) return;
  if (auto* old = dynamic_cast<Page*>(parent)) old->release();
  else if (parent) parent->remove(m_soundEditor.get(), true);
  if (page) page->take(m_soundEditor);
}

} // namespace OM::Ui
