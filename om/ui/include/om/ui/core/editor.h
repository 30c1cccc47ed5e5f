// The handle through which every panel, command and model of the editor reads and changes the
// sound model: a cheap copy onto the editing state that all editors of one plug-in object share
// (its events, undo queue, shared selections, services and log list, Editor::Impl). Every change
// of the model runs inside an edit of one or more states (Editor::Edit) or through execute: the
// edit announces itself, has createUndo snapshot what its states cover, and the end of the
// outermost edit commits everything gathered since as one undo step and announces the change.
//
// The handle is the editor's narrow door onto the plug-in: its services name what panels,
// commands and transfers use (the edited bank, the keyboard, the voice display, reports, the
// window's services, the shared selections), and store is the one way they write what the audio
// thread reads. The plug-in and the shared state behind a handle are the core's alone: its code
// reaches them through pluginOf (core/product.h) and sharedState (core/sharedstate.h), headers the
// layer rules keep to the core (the first to the undo layer too).
//
// UI thread only, except setExternalChange. Code that changes the model inside an edit writes
// through store, which holds the plug-in mutex for the change itself and releases it before the
// edit ends and announces it.
#pragma once

#include <om/ui/core/states.h>

#include <om/plugin/editorroot.h>

#include <omengine/voicedisplay.h>

#include <om/plugin/voiceselector.h>

#include <kvlib/core/refcount.h>
#include <kvlib/fs/filename.h>
#include <kvlib/url/url.h>
#include <kvplug/param/parameterhost.h>
#include <kvui/models/event.h>
#include <kvui/undo/queue.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KVLib {
class Logger;
}
namespace KVPlug {
class AudioPlugin;
class BasicPollSource;
struct PluginInfo;
}
namespace KVPlug::Uix {
class AsyncTasks;
}
namespace KVPlug::Wave {
class ReaPeaks;
}

namespace OMEngine {
class Effect;
}

namespace OM {
class Automation;
class Bank;
class Library;
class Ombrix;
class Performance;
class PresetStores;
class ProgramSlot;
class Settings;
class Wave;
} // namespace OM

namespace OM::Ui {

class BackgroundLoader;
class MidiSelect;
class Preview;
class SlotEditor;
class UndoTable;
class WindowServices;
class Workers;
template <class List> class Selection;

// The shared selections of the bank level: over the bank's performances, the current
// performance's slots and its six effect units (core/selection.h holds the template).
using PerformanceSelection = Selection<std::vector<KVLib::Ref<Performance>>>;
using SlotSelection = Selection<std::vector<KVLib::Ref<ProgramSlot>>>;
using EffectSelection = Selection<std::array<OMEngine::Effect, 6>>;

class Editor {
public:
  using State = OM::Ui::State;
  using States = StateSet;
  class Action;
  class Edit;
  class Impl;
  class WaitCursor;
  class WaveContextImpl;

  // {sender, tag, state}: the sender is the handle through which the event was sent.
  struct Event : KVUi::Event::Object<Editor> {
    State state = State::All;
  };
  using Events = KVUi::Event::Source<Event>;

  // Makes the shared state of the root's plug-in object; once per plug-in object, by its root,
  // which gives the undo table its edits record by (it outlives the editor).
  Editor(EditorRoot& root, const UndoTable& undo);
  // Shares the other's state.
  Editor(const Editor& other) = default;
  // Takes the other's state; the other is left empty.
  Editor(Editor&& other) noexcept = default;
  Editor& operator=(const Editor& other) = default;
  Editor& operator=(Editor&& other) noexcept = default;
  virtual ~Editor();

  // Adds the undo actions of a state when its edit begins: the editor's part of the state's row.
  virtual void createUndo(State state);
  // The table the root gave.
  const UndoTable& undoTable() const;

  bool sharesStateWith(const Editor& other) const noexcept { return m_impl == other.m_impl; }

  // --- what the editor works on ---
  EditorRoot& root() const;
  Settings& settings() const;
  const Bank& bank() const;
  // The installed bank as the editor changes it: what the audio thread reads of it is written
  // through store only.
  Bank& editedBank() const;
  // The bank's current performance: Performance::none without one.
  Performance& activePerformance() const;
  Automation& automation() const;
  // None while the library database is unavailable.
  std::shared_ptr<Library> library() const;
  // The plug-in's preset stores (one registry per plug-in object).
  PresetStores& presets() const;

  // --- the shared state's parts ---
  PerformanceSelection& performanceSelection() const;
  SlotSelection& slotSelection() const;
  EffectSelection& effectSelection() const;
  // Advanced by every bank installation: selections over the bank's lists start again.
  std::uint64_t bankGeneration() const;
  // Moves the change counter the idle tick polls the editor's models on.
  void touch() const;
  // The window's services (questions, file choosers, token editors, the cursor); window-less
  // ones answer without asking until the window's root installs its own.
  WindowServices& window() const;
  void setWindowServices(std::unique_ptr<WindowServices> services) const;
  // The editor's worker thread, started on first use.
  Workers& workers() const;
  KVUi::Undo::Queue& undoQueue() const;
  // Where polled value models register; polled after commits and undo steps.
  KVPlug::BasicPollSource& pollSource() const;
  // The plug-in's own poll source: its models are polled at idle after the engine's change
  // counter moved (meters, voice count, what the host changed).
  KVPlug::BasicPollSource& enginePollSource() const;
  WaveContextImpl& waveContext() const;
  KVPlug::Uix::AsyncTasks& asyncTasks() const;
  Preview& preview() const;
  BackgroundLoader& backgroundLoader() const;
  MidiSelect& midiSelect() const;
  // The slot editor shown at present, or null.
  SlotEditor* slotEditor() const;
  // The handle that made the shared state: the root's.
  Editor& rootEditor() const;
  KVLib::Notifications<const KVLib::URL&>& urlNotifications() const;
  Events& events() const;
  // The editor's logger, "OM::Editor".
  static KVLib::Logger& logger();

  // --- events ---
  void notify(State state, std::uint64_t tag) const;
  // One event per state of the set, in the set's order.
  void notify(const States& states, std::uint64_t tag) const;
  // 'EDITCHNG' for everything: every listener refreshes.
  void notifyChanged() const;
  void notifyUrl(const KVLib::URL& url) const;

  // The host or a MIDI program change switched programs; any thread. The next idle tick
  // resynchronises the shared selections.
  void setExternalChange() const;
  // The editor window opened (idle ticks run, models are polled at once) or closed.
  void setActive(bool active) const;
  bool isActive() const;

  // Installs a bank in the plug-in: replacing clears the undo history; without autoCreate the
  // setting "autoCreateSoundItems" decides.
  void replaceBank(Bank bank, bool replace, std::optional<bool> autoCreate = std::nullopt) const;

  // --- the log list of the setup page ---
  void clearLog() const;
  // The list's text once after each change ("[LEVEL] text" lines), else nothing.
  std::optional<std::string> logText() const;

  // --- what the engine plays ---
  // The voices that sounded at the end of the last block, as the engine published them for the
  // editor's displays: read without the plug-in mutex, a copy of its own for the caller.
  std::vector<OMEngine::VoiceView> soundingVoices() const;
  // The keyboard: the keys a MIDI channel holds now (16: the instrument's own omni record), read
  // at idle without the mutex from what the audio thread writes as relaxed values; and notes the
  // editor plays into the next block.
  struct HeldKeys {
    std::uint64_t changes = 0;  // moves with every note event of the channel
    std::array<std::uint8_t, 128> velocity{};  // 0: not held
    bool any() const noexcept;
  };
  HeldKeys heldKeys(std::uint8_t channel) const;
  void playNote(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) const;
  void releaseNote(std::uint8_t channel, std::uint8_t key) const;
  // Stops the voices that play what the selectors name, or every voice; the static form for code
  // that keeps the root (an undo record).
  void stopVoices(const std::vector<VoiceSelector>& selectors) const;
  void stopVoices(VoiceSelector selector) const { stopVoices(std::vector<VoiceSelector>{selector}); }
  static void stopVoices(EditorRoot& root, const std::vector<VoiceSelector>& selectors);
  void stopAllVoices() const;
  // The head panel's meters: the level of a meter channel (0 past the meters), the processor
  // load in percent, the sounding voices; each a relaxed read.
  float meterLevel(std::size_t channel) const;
  float processorLoad() const;
  std::int32_t voiceCount() const;

  // --- the plug-in's reports, files and identity ---
  // The exception being handled, through the plug-in's report ("Warning"); call it in a catch.
  void reportException() const;
  // The plug-in's log, whose records the setup page lists.
  KVLib::Logger& pluginLog() const;
  // Tells the host that the bank's programs, a unit's program (-1: all) or the units' program
  // lists changed.
  void reportProgramsChanged() const;
  void reportUnitProgramChanged(int unit) const;
  void reportUnitProgramListChanged(int list) const;
  const KVPlug::PluginInfo* pluginInfo() const;
  // The plug-in as the plug-in core sees it, for the parts that stand on the core alone (the
  // window's editor host, the sampler).
  KVPlug::AudioPlugin& audioPlugin() const;
  const KVLib::FS::Filename& installFolder() const;
  const KVLib::FS::Filename& settingsFolder() const;
  // Makes the performance current; its effects are rebuilt at once.
  void selectPerformance(const KVLib::Ref<Performance>& performance) const;

  // --- writing what the audio thread reads ---
  // Runs `change` under the plug-in mutex: the one way the editor writes the lists and values
  // voices read. The change is a swap, a copy in, a few pointers: what it puts in is made
  // before, what it takes out is released after (a value it answers, or what its captures
  // keep). Listeners hear of it from the edit scope, after the mutex is released. The hold is
  // timed under the caller's place (KVPlug::PluginMutex::holds).
  template <class F>
  decltype(auto) store(F&& change, std::source_location where = std::source_location::current()) const {
    const Held held(*this, where);
    return std::forward<F>(change)();
  }
  // The same for code that keeps the root rather than a handle: an undo record in the queue the
  // shared state owns would keep that state alive through a handle.
  template <class F>
  static decltype(auto) store(EditorRoot& root, F&& change,
                              std::source_location where = std::source_location::current()) {
    const Held held(root, where);
    return std::forward<F>(change)();
  }
  // The same, and the changed object is touched under the mutex when the change is done: its
  // change counter tells the voices that play it to read it again.
  template <class F>
  decltype(auto) store(KVLib::ModCounted& changed, F&& change,
                       std::source_location where = std::source_location::current()) const {
    const Held held(*this, where);
    const struct Touch {
      KVLib::ModCounted& counted;
      ~Touch() { counted.touch(); }
    } touch{changed};
    return std::forward<F>(change)();
  }

  // --- the plug-in's previewer ---
  int stopPreview() const;
  std::int64_t previewPosition() const;

  // --- edits ---
  void beginEdit(const States& states, std::string_view name = {});
  void endEdit(const States& states);
  void beginEdit(State state, std::string_view name = {}) { beginEdit(States(state), name); }
  void endEdit(State state) { endEdit(States(state)); }
  // Runs the action now and gathers it; outside any edit it becomes an undo step of its own.
  void execute(std::unique_ptr<Action> action);
  // The actions (redone in order) become one step outside an edit; the list is left empty.
  void executeAll(std::vector<std::unique_ptr<Action>>& actions);
  // Appends an action to the pending batch without running it (createUndo does this).
  void addAction(std::unique_ptr<Action> action) const;
  // False during an undo or redo, and while an edit that excludes others is open.
  bool canEdit() const;
  bool isEditing(State state) const;
  bool isEditing() const;
  // 'BEFOUNAC' for everything, then one step back or forward.
  void undo();
  void redo();

  // --- peaks of waves ---
  using PeaksDone = std::function<void(const KVLib::Ref<Wave>&)>;
  // Makes sure the wave has peak data (from an up-to-date peak file, else computed in the
  // background and saved), then calls done with it: at once, or at a later idle tick.
  void build_peaks(KVLib::Ref<Wave> wave, PeaksDone done);
  // The peaks of a peak file not older than the sample, else a bank wave's of the location.
  std::shared_ptr<KVPlug::Wave::ReaPeaks> loadPeaks(const KVLib::URL& location, std::int64_t fileTime);
  // Where the peak file of a location is read from or written to; empty for none.
  KVLib::FS::Filename peakFilePath(const KVLib::URL& location, bool forWriting) const;

protected:
  // An empty handle, for derived classes that take a state later.
  Editor() = default;

private:
  // The shared state (Editor::Impl::of gives it to the core's other code) and its plug-in.
  Impl& impl() const noexcept { return *m_impl; }
  Ombrix& plugin() const;

  // The plug-in mutex held, and named after the caller's place, for one store.
  class Held {
  public:
    Held(const Editor& editor, std::source_location where);
    Held(EditorRoot& root, std::source_location where);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    KVPlug::PluginMutex::Caller m_caller;
    KVPlug::PluginMutex& m_mutex;
  };

  std::shared_ptr<Impl> m_impl;
};

// One edit of one state or a set: the constructor begins it, the destructor (or assigning
// another scope) ends it. A failure of the end is reported through the plug-in, never thrown.
class Editor::Edit {
public:
  Edit(Editor& editor, State state, std::string_view name = {}) : Edit(editor, States(state), name) {}
  Edit(Editor& editor, const States& states, std::string_view name = {});
  Edit(Edit&& other) noexcept;
  Edit& operator=(Edit&& other) noexcept;
  Edit(const Edit&) = delete;
  Edit& operator=(const Edit&) = delete;
  ~Edit();

  // An intermediate change: 'EDITEDIT' for every state of the scope.
  void edited() const;
  const States& states() const noexcept { return m_states; }

private:
  void end() noexcept;

  Editor* m_editor;
  States m_states;
};

// The editor's undo record. Concrete actions snapshot what they cover when made; undo and redo
// swap the snapshot with the model.
class Editor::Action : public KVUi::Undo::Action {
public:
  Action() = default;
  // Counted: the wave context sweeps wave mappers after actions went.
  ~Action() override;
  // Announces the change, as a rule 'EDITCHNG' with the action's state.
  virtual void notify(Editor& editor) { (void)editor; }
  virtual void execute() { redo(); }
  // True when the snapshot shows no change: dropped at commit.
  virtual bool isEmpty() const { return false; }
};

// Shows the wait cursor on the open editor window for a scope; nothing without one.
class Editor::WaitCursor {
public:
  explicit WaitCursor(const Editor& editor);
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

private:
  std::shared_ptr<Impl> m_impl;
};

} // namespace OM::Ui
