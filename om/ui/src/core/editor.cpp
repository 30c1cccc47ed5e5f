#include <om/ui/core/editor.h>

#include <om/ui/core/backgroundloader.h>
#include <om/ui/core/midiselect.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/undotable.h>
#include <om/ui/core/wavecontext.h>
#include <om/ui/core/workers.h>

#include <om/plugin/ombrix.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <stdexcept>
#include <utility>

namespace OM::Ui {

namespace {

// The states during whose edits no other edit may begin.
const StateSet& exclusiveStates() {
  static const StateSet states{State::Performance, State::ProgramSlot, State::Program,   State::GroupParams,
                               State::SoundParams, State::RegionMapping, State::Wave, State::Segment, State(18)};
  return states;
}

// One committed batch of several actions, or of one with a name.
class Actions final : public Editor::Action {
public:
  Actions(Editor& editor, std::vector<std::unique_ptr<Editor::Action>> actions, std::string name)
      : m_editor(editor), m_actions(std::move(actions)), m_name(std::move(name)) {}
  ~Actions() override { m_actions.clear(); }

  // An action that fails changes nothing itself; the ones applied before it are taken back, so
  // a failing step leaves the model as it was and stays where it is in the queue.
  void redo() override {
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
      try {
        m_actions[i]->redo();
      } catch (...) {
        rollBack(i, false);
        abort();
      }
      m_actions[i]->notify(m_editor);
    }
  }
  void undo() override {
    for (std::size_t i = m_actions.size(); i-- > 0;) {
      try {
        m_actions[i]->undo();
      } catch (...) {
        rollBack(i, true);
        abort();
      }
      m_actions[i]->notify(m_editor);
    }
  }
  std::string name() const override {
    if (!m_name.empty() || m_actions.empty()) return m_name;
    return m_actions.front()->name();
  }

private:
  // Nothing changed: the queue keeps the step where it was (the error nested inside).
  [[noreturn]] static void abort() {
    try {
      throw;
    } catch (const KVUi::Undo::AbortUndo&) {
      throw;
    } catch (const std::exception& e) {
      std::throw_with_nested(KVUi::Undo::AbortUndo(e.what()));
    }
  }

  // The actions applied before the failing one at `failed`, in the other direction.
  void rollBack(std::size_t failed, bool undoing) noexcept {
    try {
      if (undoing) {
        for (std::size_t i = failed + 1; i < m_actions.size(); ++i) {
          m_actions[i]->redo();
          m_actions[i]->notify(m_editor);
        }
      } else {
        for (std::size_t i = failed; i-- > 0;) {
          m_actions[i]->undo();
          m_actions[i]->notify(m_editor);
        }
      }
    } catch (...) {
      // A second failure leaves what it left; the first error is the one reported.
    }
  }

  Editor& m_editor;
  std::vector<std::unique_ptr<Editor::Action>> m_actions;
  std::string m_name;
};

template <class T> bool sameList(const std::vector<KVLib::Ref<T>>& a, const std::vector<KVLib::Ref<T>>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

// ---- the handle ------------------------------------------------------------------------------

Editor::Editor(EditorRoot& root, const UndoTable& undo) : m_impl(std::make_shared<Impl>(root, *this, undo)) {}

Editor::~Editor() = default;

void Editor::createUndo(State state) {
  if (const UndoRow* row = undoTable().row(state); row && row->editor) row->editor(*this, state);
}

const UndoTable& Editor::undoTable() const { return m_impl->undoTable(); }

Ombrix& Editor::plugin() const { return m_impl->plugin(); }
EditorRoot& Editor::root() const { return m_impl->root(); }
Settings& Editor::settings() const { return plugin().settings(); }
const Bank& Editor::bank() const { return plugin().bank(); }
Performance& Editor::activePerformance() const {
  Performance* p = plugin().bank().currentPerformance.get();
  return p ? *p : *Performance::none();
}
Automation& Editor::automation() const { return plugin().automation(); }
std::shared_ptr<Library> Editor::library() const { return plugin().library(); }
PresetStores& Editor::presets() const { return plugin().presets(); }
KVUi::Undo::Queue& Editor::undoQueue() const { return m_impl->undoQueue(); }
KVPlug::BasicPollSource& Editor::pollSource() const { return *m_impl; }
Editor::WaveContextImpl& Editor::waveContext() const { return m_impl->waveContext(); }
KVPlug::Uix::AsyncTasks& Editor::asyncTasks() const { return m_impl->asyncTasks(); }
Preview& Editor::preview() const { return m_impl->preview(); }
BackgroundLoader& Editor::backgroundLoader() const { return m_impl->backgroundLoader(); }
MidiSelect& Editor::midiSelect() const { return m_impl->midiSelect(); }
SlotEditor* Editor::slotEditor() const { return m_impl->slotEditor(); }
Editor& Editor::rootEditor() const { return m_impl->rootEditor(); }
KVLib::Notifications<const KVLib::URL&>& Editor::urlNotifications() const { return m_impl->urlNotifications(); }
Editor::Events& Editor::events() const { return *m_impl; }

KVLib::Logger& Editor::logger() {
  static KVLib::Logger log("OM::Editor");
  return log;
}

void Editor::notify(State state, std::uint64_t tag) const {
  Event e;
  e.source = const_cast<Editor*>(this);
  e.tag = tag;
  e.state = state;
  m_impl->fireEvent(e);
}

void Editor::notify(const States& states, std::uint64_t tag) const {
  for (State s : states) notify(s, tag);
}

void Editor::notifyChanged() const { notify(State::All, EditorTags::editChange); }

void Editor::notifyUrl(const KVLib::URL& url) const { m_impl->urlNotifications().notify(url); }

void Editor::setExternalChange() const { m_impl->root().requestRefresh(); }

void Editor::setActive(bool active) const { m_impl->setActive(active); }
bool Editor::isActive() const { return m_impl->active(); }

void Editor::replaceBank(Bank bank, bool replace, std::optional<bool> autoCreate) const {
  m_impl->replaceBank(std::move(bank), replace, autoCreate);
}

void Editor::clearLog() const { m_impl->clearLog(); }
std::optional<std::string> Editor::logText() const { return m_impl->logText(); }

std::vector<OMEngine::VoiceView> Editor::soundingVoices() const { return plugin().voiceDisplay().voices; }

int Editor::stopPreview() const {
  plugin().stopPreview();
  return 0;
}

std::int64_t Editor::previewPosition() const { return plugin().previewPosition(); }

void Editor::beginEdit(const States& states, std::string_view name) { m_impl->beginEdit(*this, states, name); }
void Editor::endEdit(const States& states) { m_impl->endEdit(*this, states); }

void Editor::execute(std::unique_ptr<Action> action) {
  action->execute();
  action->notify(*this);
  m_impl->addAction(std::move(action));
  if (m_impl->openStates().empty()) m_impl->commit();
}

void Editor::executeAll(std::vector<std::unique_ptr<Action>>& actions) {
  std::vector<std::unique_ptr<Action>> list = std::exchange(actions, {});
  std::exception_ptr failure;
  for (auto& a : list) {
    try {
      a->redo();
      a->notify(*this);
    } catch (...) {
      failure = std::current_exception();
      break;
    }
    m_impl->addAction(std::move(a));
  }
  // What ran stays undoable even when a later action failed.
  if (m_impl->openStates().empty() && m_impl->batchSize() > 0) m_impl->commit();
  if (failure) std::rethrow_exception(failure);
}

void Editor::addAction(std::unique_ptr<Action> action) const { m_impl->addAction(std::move(action)); }

bool Editor::canEdit() const { return m_impl->canEdit(); }
bool Editor::isEditing(State state) const { return m_impl->openStates().contains(state); }
bool Editor::isEditing() const { return !m_impl->openStates().empty(); }

void Editor::undo() {
  notify(State::All, EditorTags::beforeAction);
  m_impl->undoQueue().undo();
}

void Editor::redo() {
  notify(State::All, EditorTags::beforeAction);
  m_impl->undoQueue().redo();
}

// ---- scopes and actions ----------------------------------------------------------------------

Editor::Edit::Edit(Editor& editor, const States& states, std::string_view name) : m_editor(&editor), m_states(states) {
  editor.beginEdit(states, name);
}

Editor::Edit::Edit(Edit&& other) noexcept
    : m_editor(std::exchange(other.m_editor, nullptr)), m_states(other.m_states) {}

Editor::Edit& Editor::Edit::operator=(Edit&& other) noexcept {
  if (this != &other) {
    end();
    m_editor = std::exchange(other.m_editor, nullptr);
    m_states = other.m_states;
  }
  return *this;
}

Editor::Edit::~Edit() { end(); }

void Editor::Edit::end() noexcept {
  Editor* editor = std::exchange(m_editor, nullptr);
  if (!editor) return;
  try {
    editor->endEdit(m_states);
  } catch (...) {
    try {
      editor->plugin().reportException();
    } catch (...) {
    }
  }
}

void Editor::Edit::edited() const {
  if (m_editor) m_editor->notify(m_states, EditorTags::editEdit);
}

Editor::Action::~Action() { destroyedEditorActions().fetch_add(1, std::memory_order_relaxed); }

Editor::WaitCursor::WaitCursor(const Editor& editor) : m_impl(editor.m_impl) { m_impl->windowServices().setCursor(1); }

Editor::WaitCursor::~WaitCursor() {
  try {
    m_impl->windowServices().setCursor(0);
  } catch (...) {
  }
}

// ---- the shared state ------------------------------------------------------------------------

Editor::Impl::Impl(EditorRoot& root, Editor& rootEditor, const UndoTable& undo)
    : m_root(root), m_plugin(root.plugin()), m_rootEditor(rootEditor), m_undoTable(undo),
      m_windowServices(std::make_unique<WindowServices>()),
      m_waveContext(KVLib::makeRef<WaveContextImpl>(root.plugin())),
      m_undoQueue([this] {
        // A step never swaps its snapshot over a temporary preview.
        if (m_preview && m_preview->previewing()) m_preview->stop();
      }, undoLimit),
      m_performanceSelection(&m_plugin.bank().performances, true),
      m_slotSelection(&Performance::none()->slots, true),
      m_effectSelection(&Performance::none()->effects),
      m_asyncTasks(std::make_unique<KVPlug::Uix::AsyncTasks>()) {
  m_plugin.add(this);
  m_registrations.emplace_back(m_performanceSelection.listeners().bind([this](auto&) { onPerformanceSelected(); }));
  m_backgroundLoader = std::make_unique<BackgroundLoader>(m_rootEditor);
  m_preview = std::make_unique<Preview>(m_rootEditor, *this, m_plugin.settings().autoplayWavesInBrowser);
  m_midiSelect = std::make_unique<MidiSelect>(m_rootEditor);
  m_registrations.emplace_back(
      m_plugin.bankChanged.bind([this](const Bank& now, const Bank& before) { onBankChanged(now, before); }));
  m_registrations.emplace_back(m_undoQueue.addListener([this](const KVUi::Undo::QueueEvent& e) { onUndoQueue(e); }));
  m_registrations.emplace_back(addListener(EditorTags::editChange, [this](const Event& e) { onEditChange(e); }));
  m_performanceSelection.setListAndSelect(&m_plugin.bank().performances, m_plugin.bank().currentPerformance.get());
  m_logRegistration = KVLib::NotificationBinder::Handle(m_plugin.logger().records().bind(
      [this](const KVLib::Logger::Record& r) { onLogRecord(r.level, *r.text); }));
}

Editor::Impl::~Impl() { shutdown(); }

void Editor::Impl::shutdown() noexcept {
  if (m_shutDown) return;
  m_shutDown = true;
  m_logRegistration.reset();
  m_registrations.clear();
  stopIdle();
  // Background work ends before the services it reports to.
  m_asyncTasks.reset();
  try {
    m_performanceSelection.clearAndNotify();
    m_slotSelection.clear();
    m_slotSelection.notify(true);
  } catch (...) {
  }
  m_preview.reset();
  try {
    if (!m_plugin.bank().empty()) m_plugin.bank(Bank());
  } catch (...) {
  }
  m_midiSelect.reset();
  m_backgroundLoader.reset();
  m_undoQueue.clear();
  m_batch.clear();
  m_plugin.remove(this);
}

void Editor::Impl::fireEvent(const Editor::Event& event) {
  assert(!m_plugin.mutex.heldByThisThread() && "editor listeners are told with the plug-in mutex released");
  fire(event);
  m_root.events.notify(EditorRoot::Event{&m_root, event.tag, event.state});
}

bool Editor::Impl::canEdit() const noexcept {
  if (m_undoQueue.isApplying()) return false;
  if (m_openStates.empty()) return true;
  return !m_openStates.intersects(exclusiveStates());
}

void Editor::Impl::beginEdit(Editor& editor, const States& states, std::string_view name) {
  std::vector<State> begun;  // in begin order; 40 only when its depth was raised
  std::vector<bool> wasOpen, announced;
  try {
    for (State s : states) {
      editor.notify(s, EditorTags::beforeAction);
      if (s == State::All && m_catchAllDepth++ > 0) {
        begun.push_back(s);
        wasOpen.push_back(true);
        announced.push_back(false);
        continue;
      }
      begun.push_back(s);
      wasOpen.push_back(m_openStates.contains(s));
      announced.push_back(false);
      m_openStates.add(s);
      if (m_batchName.empty()) m_batchName = name;
      Editor::logger().log(KVLib::Logger::DEBUG, "Begin edit {} ({})", int(s), name);
      announced.back() = true;
      editor.notify(s, EditorTags::editBegin);
      editor.createUndo(s);
    }
  } catch (...) {
    // Nothing can end these states later: no scope exists. End them here, so edits go on.
    for (std::size_t i = begun.size(); i-- > 0;) {
      const State s = begun[i];
      if (s == State::All && --m_catchAllDepth > 0) continue;
      if (!wasOpen[i]) m_openStates.remove(s);
      if (announced[i]) {
        try {
          editor.notify(s, EditorTags::editEnd);
        } catch (...) {
        }
      }
    }
    if (m_openStates.empty()) {
      m_batch.clear();
      m_batchName.clear();
    }
    throw;
  }
}

void Editor::Impl::endEdit(Editor& editor, const States& states) {
  std::exception_ptr failure;
  for (State s : states.reversed()) {
    try {
      if (s == State::All) {
        if (m_catchAllDepth > 0) --m_catchAllDepth;
        if (m_catchAllDepth != 0) continue;
      }
      m_openStates.remove(s);
      editor.notify(s, EditorTags::editEnd);
      Editor::logger().log(KVLib::Logger::DEBUG, "End edit {}", int(s));
      // The committed actions announce the change themselves.
      if (m_openStates.empty() && commit()) continue;
      editor.notify(s, EditorTags::editChange);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) {
    // A listener failed before the commit: what was gathered still becomes a step.
    if (m_openStates.empty() && !m_batch.empty()) {
      try {
        commit();
      } catch (...) {
      }
    }
    std::rethrow_exception(failure);
  }
}

bool Editor::Impl::commit() {
  std::erase_if(m_batch, [](const std::unique_ptr<Action>& a) { return a->isEmpty(); });
  if (m_batch.empty()) {
    Editor::logger().log(KVLib::Logger::DEBUG, "No changes");
    // The name belonged to the edits that just ended.
    m_batchName.clear();
    return false;
  }
  Editor::logger().log(KVLib::Logger::DEBUG, "Adding {} undo actions", m_batch.size());
  std::vector<std::unique_ptr<Action>> batch = std::exchange(m_batch, {});
  std::string name = std::exchange(m_batchName, {});
  std::exception_ptr failure;
  for (auto& a : batch) {
    try {
      a->notify(m_rootEditor);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  std::unique_ptr<KVUi::Undo::Action> step;
  if (batch.size() == 1 && name.empty()) step = std::move(batch.front());
  else step = std::make_unique<Actions>(m_rootEditor, std::move(batch), std::move(name));
  m_undoQueue.add(std::move(step));
  m_waveContext->collect();
  touch();
  if (failure) std::rethrow_exception(failure);
  return true;
}

void Editor::Impl::onUndoQueue(const KVUi::Undo::QueueEvent& event) {
  Editor::logger().log(KVLib::Logger::TRACE, "Undo queue processing {}", event.tag);
  if (auto* action = dynamic_cast<Action*>(event.action)) action->notify(m_rootEditor);
  touch();
  m_rootEditor.notify(State::All, EditorTags::editChange);
  m_waveContext->collect();
  if (m_midiSelect) m_midiSelect->reset();
}

void Editor::Impl::onEditChange(const Editor::Event& event) {
  if (!m_undoQueue.isApplying()) return;
  switch (event.state) {
  case State::Performance:
    m_plugin.reportProgramsChanged();
    break;
  case State::PerformanceList:
    m_plugin.reportProgramsChanged();
    m_plugin.reportUnitProgramChanged(-1);
    m_performanceSelection.setListAndSelect(&m_plugin.bank().performances, m_plugin.bank().currentPerformance.get(),
                                            m_bankGeneration);
    break;
  case State::SlotList:
    m_plugin.reportUnitProgramChanged(-1);
    m_performanceSelection.setListAndSelect(&m_plugin.bank().performances, m_plugin.bank().currentPerformance.get(),
                                            m_bankGeneration);
    break;
  default:
    break;
  }
}

void Editor::Impl::onPerformanceSelected() {
  const Performance* selected = m_performanceSelection.empty() ? nullptr : m_performanceSelection.leadItem();
  if (!selected || selected == m_plugin.bank().currentPerformance.get()) return;
  Bank only;
  KVLib::Ref<Performance> performance(const_cast<Performance*>(selected));
  only.performances.push_back(performance);
  only.currentPerformance = performance;
  m_plugin.loadBank(std::move(only), false, false);
}

void Editor::Impl::resyncSelections() {
  const Bank& bank = m_plugin.bank();
  Performance& active = bank.currentPerformance ? *bank.currentPerformance : *Performance::none();
  m_performanceSelection.setListAndSelect(&bank.performances, &active == Performance::none() ? nullptr : &active,
                                          m_bankGeneration);
  m_slotSelection.setListAndNotify(&active.slots);
  m_effectSelection.setListAndNotify(&active.effects);
}

void Editor::Impl::onBankChanged(const Bank& now, const Bank& before) {
  ++m_bankGeneration;
  const bool activeChanged = now.currentPerformance != before.currentPerformance;
  if (activeChanged) m_performanceSelection.clearAndNotify();
  resyncSelections();
  m_rootEditor.notify(State::Bank, EditorTags::editChange);
  if (!sameList(now.waves, before.waves)) m_rootEditor.notify(State::WaveList, EditorTags::editChange);
  if (!sameList(now.waveMatrices, before.waveMatrices)) m_rootEditor.notify(State::MatrixList, EditorTags::editChange);
  if (!sameList(now.programs, before.programs)) m_rootEditor.notify(State::ProgramList, EditorTags::editChange);
  if (!sameList(now.performances, before.performances))
    m_rootEditor.notify(State::PerformanceList, EditorTags::editChange);
  if (activeChanged) {
    m_rootEditor.notify(State::ActivePerformance, EditorTags::editChange);
    setSlotEditor(nullptr);
  }
}

void Editor::Impl::setSlotEditor(SlotEditor* editor) {
  if (editor == m_currentSlotEditor) return;
  m_currentSlotEditor = editor;
  if (editor) {
    m_slotSelection.selectAndNotify(m_slotSelection.indexOf(&editor->slot()), true);
  } else {
    m_slotSelection.clear();
    m_slotSelection.notify(true);
  }
  m_slotEditorNotifications.notify(editor);
  m_root.slotSelected.notify();
}

void Editor::Impl::setActive(bool active) {
  m_active = active;
  if (active) {
    startIdle();
    KVPlug::BasicPollSource::poll();
  } else {
    stopIdle();
  }
}

void Editor::Impl::setWindowServices(std::unique_ptr<WindowServices> services) {
  m_windowServices = services ? std::move(services) : std::make_unique<WindowServices>();
}

void Editor::Impl::poll() {
  if (m_active) KVPlug::BasicPollSource::poll();
}

void Editor::Impl::idle() {
  if (m_changeCounter != m_polledCounter) {
    m_polledCounter = m_changeCounter;
    if (m_active) KVPlug::BasicPollSource::poll();
  }
  if (m_root.takeRefresh()) {
    // Whether the switch changed the active performance is seen before the selection follows it.
    const bool activeMoved = m_performanceSelection.empty() ||
                             m_performanceSelection.leadItem() != m_plugin.bank().currentPerformance.get();
    resyncSelections();
    m_rootEditor.notify(State::Bank, EditorTags::editChange);
    if (activeMoved) {
      m_rootEditor.notify(State::ActivePerformance, EditorTags::editChange);
      setSlotEditor(nullptr);
    }
  }
  if (m_newLogRecords) {
    std::deque<LogEntry> taken;
    {
      std::lock_guard lock(m_logMutex);
      taken.swap(m_pendingLog);
      m_newLogRecords = false;
    }
    while (!m_log.empty() && m_log.size() + taken.size() > logLimit) m_log.pop_front();
    for (LogEntry& e : taken) m_log.push_back(std::move(e));
    m_logChanged = true;
  }
}

void Editor::Impl::onLogRecord(int level, const std::string& text) {
  if (level <= KVLib::Logger::WARN) return;
  std::lock_guard lock(m_logMutex);
  m_pendingLog.push_back(LogEntry{text, level});
  while (m_pendingLog.size() > logLimit) m_pendingLog.pop_front();
  m_newLogRecords = true;
}

void Editor::Impl::clearLog() {
  m_log.clear();
  m_logChanged = true;
}

std::optional<std::string> Editor::Impl::logText() {
  if (!m_logChanged) return std::nullopt;
  m_logChanged = false;
  std::string text;
  for (const LogEntry& e : m_log) {
    text += '[';
    text += KVLib::Logger::levelName(e.level);
    text += "] ";
    text += e.text;
    text += '\n';
  }
  return text;
}

void Editor::Impl::replaceBank(Bank bank, bool replace, std::optional<bool> autoCreate) {
  const Settings& s = m_plugin.settings();
  if (s.loadOutputs < SettingsBase::LoadOutputs::ProjectsAndFiles) bank.outputs.clear();
  if (replace && bank.empty()) {
    bank.programChangeMode = s.programChangeMode;
    bank.useBankSelect = s.useBankSelect;
    for (std::size_t i = 0; i < bank.xctrls.size() && i < s.externalControllers.size(); ++i)
      bank.xctrls[i] = XCtrl{s.externalControllers[i].controller, s.externalControllers[i].offset};
    std::copy_n(s.automationOffsets.begin(), std::min(bank.automationOffsets.size(), s.automationOffsets.size()),
                bank.automationOffsets.begin());
  }
  m_plugin.loadBank(std::move(bank), replace, autoCreate.value_or(s.autoCreateSoundItems));
  if (replace) m_undoQueue.clear();
}

Workers& Editor::Impl::workers() {
  // One thread: loads make model objects, and two loads at once would count the shared
  // placeholders' plain references from two threads.
  if (!m_workers) m_workers = std::make_unique<Workers>(1);
  return *m_workers;
}

} // namespace OM::Ui
