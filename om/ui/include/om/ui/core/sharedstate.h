// The editing state that every editor of one plug-in object shares (Editor::Impl): the source of
// editor events, the poll source of the editor's value models and the idle tick that re-polls
// them, the undo queue with the pending batch and the open states, the shared selections of the
// bank level (performance, program slot, effect units), the current slot editor, the editor's
// services (wave context, background tasks, preview, background loader, MIDI selection), the
// window's services and the recent log records of the setup page.
//
// It follows the plug-in: bank installations resynchronise the selections and announce what
// changed; a program switch by the host or by MIDI (the root's refresh flag) does so at the next
// idle tick. The log intake runs on any thread; everything else on the editor's thread.
#pragma once

#include <om/ui/core/editingroot.h>
#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/windowservices.h>

#include <om/model/performance.h>

#include <kvlib/core/notifications.h>
#include <kvplug/uix/asynctasks.h>
#include <kvplug/uix/automated.h>
#include <kvui/loop/idletask.h>
#include <kvui/undo/queue.h>

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace OM::Ui {

class Workers;

// The editor's undo queue: before an undo or redo runs, the hook takes back what a preview
// installed, so that no step swaps its snapshot over a temporary change.
class EditorUndoQueue : public KVUi::Undo::Queue {
public:
  EditorUndoQueue(std::function<void()> before, std::size_t limit) : Queue(limit), m_before(std::move(before)) {}
  void undo() override {
    if (canUndoNow() && m_before) m_before();
    Queue::undo();
  }
  void redo() override {
    if (canRedoNow() && m_before) m_before();
    Queue::redo();
  }

private:
  std::function<void()> m_before;
};

class Editor::Impl : public Editor::Events,
                     public KVPlug::BasicPollSource,
                     public KVUi::IdleTask,
                     public KVPlug::PolledModel {
public:
  using PerformanceSelection = OM::Ui::PerformanceSelection;
  using SlotSelection = OM::Ui::SlotSelection;
  using EffectSelection = OM::Ui::EffectSelection;
  static_assert(std::is_same_v<SlotSelection, Selection<Performance::Slots>>);
  static_assert(std::is_same_v<EffectSelection, Selection<std::array<OMEngine::Effect, Performance::effectCount>>>);
  struct LogEntry {
    std::string text;
    int level = 0;
  };
  static constexpr std::size_t logLimit = 120;
  static constexpr std::size_t undoLimit = 20;

  Impl(EditorRoot& root, Editor& rootEditor, const UndoTable& undo);
  ~Impl() override;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Ends every registration with the plug-in and drops the services while the root still lives;
  // the root calls it first thing in its destructor. Idempotent.
  void shutdown() noexcept;

  // The state behind a handle: the core's way to it (the handle keeps it private).
  static Impl& of(const Editor& editor) noexcept { return *editor.m_impl; }

  EditorRoot& root() const noexcept { return m_root; }
  Ombrix& plugin() const noexcept { return m_plugin; }
  Editor& rootEditor() const noexcept { return m_rootEditor; }
  const UndoTable& undoTable() const noexcept { return m_undoTable; }

  // --- events ---
  // To the listeners here in id order, and to the root's own event list.
  void fireEvent(const Editor::Event& event);

  // --- edits (Editor::beginEdit and the rest forward here) ---
  void beginEdit(Editor& editor, const States& states, std::string_view name);
  void endEdit(Editor& editor, const States& states);
  // The pending batch as one undo step; false when nothing changed.
  bool commit();
  void addAction(std::unique_ptr<Action> action) { m_batch.push_back(std::move(action)); }
  const States& openStates() const noexcept { return m_openStates; }
  bool canEdit() const noexcept;
  std::size_t batchSize() const noexcept { return m_batch.size(); }
  int catchAllDepth() const noexcept { return m_catchAllDepth; }

  // --- counters ---
  // Advanced after commits and undo steps, by slot editors' matrix changes and previews.
  void touch() noexcept { ++m_changeCounter; }
  std::uint32_t changeCounter() const noexcept { return m_changeCounter; }
  // Advanced by every bank installation: selections over the bank's lists start again.
  std::uint64_t bankGeneration() const noexcept { return m_bankGeneration; }

  // --- the current slot editor ---
  void setSlotEditor(SlotEditor* editor);
  SlotEditor* slotEditor() const noexcept { return m_currentSlotEditor; }
  // Told the new current slot editor (null included).
  KVLib::Notifications<SlotEditor*>& slotEditorNotifications() noexcept { return m_slotEditorNotifications; }

  // --- the window ---
  void setActive(bool active);
  bool active() const noexcept { return m_active; }
  // The window part's services; none installs the window-less ones.
  void setWindowServices(std::unique_ptr<WindowServices> services);
  WindowServices& windowServices() const noexcept { return *m_windowServices; }

  // --- the log list ---
  void clearLog();
  std::optional<std::string> logText();
  const std::deque<LogEntry>& log() const noexcept { return m_log; }

  // The idle tick: polls after changes, resynchronises after an outside program switch, takes the
  // pending log records.
  void idle() override;
  // The plug-in polls: this polls its models while the window is open.
  void poll() override;

  void replaceBank(Bank bank, bool replace, std::optional<bool> autoCreate);

  // --- parts ---
  KVUi::Undo::Queue& undoQueue() noexcept { return m_undoQueue; }
  WaveContextImpl& waveContext() const noexcept { return *m_waveContext; }
  KVPlug::Uix::AsyncTasks& asyncTasks() noexcept { return *m_asyncTasks; }
  // Started on first use.
  Workers& workers();
  PerformanceSelection& performanceSelection() noexcept { return m_performanceSelection; }
  SlotSelection& slotSelection() noexcept { return m_slotSelection; }
  EffectSelection& effectSelection() noexcept { return m_effectSelection; }
  Preview& preview() const noexcept { return *m_preview; }
  BackgroundLoader& backgroundLoader() const noexcept { return *m_backgroundLoader; }
  MidiSelect& midiSelect() const noexcept { return *m_midiSelect; }
  KVLib::Notifications<const KVLib::URL&>& urlNotifications() noexcept { return m_urlNotifications; }

  // Resynchronises the three shared selections with the plug-in's bank.
  void resyncSelections();

private:
  void onBankChanged(const Bank& now, const Bank& before);
  void onUndoQueue(const KVUi::Undo::QueueEvent& event);
  void onEditChange(const Editor::Event& event);
  void onPerformanceSelected();
  void onLogRecord(int level, const std::string& text);

  EditorRoot& m_root;
  Ombrix& m_plugin;
  Editor& m_rootEditor;
  const UndoTable& m_undoTable;
  std::uint32_t m_changeCounter = 0;
  std::uint32_t m_polledCounter = 0;
  std::uint64_t m_bankGeneration = 0;
  std::unique_ptr<WindowServices> m_windowServices;
  KVLib::Ref<WaveContextImpl> m_waveContext;
  EditorUndoQueue m_undoQueue;
  PerformanceSelection m_performanceSelection;
  SlotSelection m_slotSelection;
  EffectSelection m_effectSelection;
  States m_openStates;
  std::vector<std::unique_ptr<Action>> m_batch;
  // The undo name of the pending batch: the first non-empty name given since the last commit.
  std::string m_batchName;
  int m_catchAllDepth = 0;
  // Before the task list: its destructor waits for tasks whose work runs here.
  std::unique_ptr<Workers> m_workers;
  std::unique_ptr<KVPlug::Uix::AsyncTasks> m_asyncTasks;
  KVLib::Notifications<SlotEditor*> m_slotEditorNotifications;
  SlotEditor* m_currentSlotEditor = nullptr;
  std::deque<LogEntry> m_pendingLog;
  std::deque<LogEntry> m_log;
  std::mutex m_logMutex;
  bool m_logChanged = false;
  std::atomic<bool> m_newLogRecords{false};
  bool m_active = false;
  bool m_shutDown = false;
  std::unique_ptr<BackgroundLoader> m_backgroundLoader;
  std::unique_ptr<Preview> m_preview;
  std::unique_ptr<MidiSelect> m_midiSelect;
  KVLib::Notifications<const KVLib::URL&> m_urlNotifications;
  std::vector<KVLib::NotificationBinder::Handle> m_registrations;
  KVLib::NotificationBinder::Handle m_logRegistration;
};

// The shared state behind a handle, for the core's own code.
inline Editor::Impl& sharedState(const Editor& editor) noexcept { return Editor::Impl::of(editor); }

} // namespace OM::Ui
