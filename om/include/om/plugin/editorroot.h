// The editor's root as the plug-in object holds it from construction on: the door between the
// product and its editor. The plug-in reaches its editor only through this class: the listener
// lists that automation and the plug-in's host calls reach, the refresh request the audio thread
// may raise, edit scopes, the window editor it serves to the host and the frame it drops on
// close. This class itself is the window-less root (it records no undo step and keeps no frame);
// the editor library's root derives from it, and a deliverable hands the plug-in the factory
// that makes it, so the plug-in never depends on the editor library.
//
// Threading: edits and notifications run on the UI thread (the thread that made the root),
// never under the plug-in mutex; only requestRefresh may come from any thread. Debug builds
// assert both.
#pragma once

#include <om/automation/automation.h>

#include <kvlib/core/notifications.h>
#include <kvlib/core/refcount.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace KVPlug {
class PluginEditor;
}

namespace OM {

class Ombrix;

// What an edit covers and what an editor event concerns. The values are fixed: editors and
// their undo steps name states by them. 18 and 38 have no name: nothing begins, ends or
// announces them.
enum class EditorState : std::int32_t {
  Performance = 0,
  ProgramSlot = 1,
  Program = 2,
  GroupParams = 3,
  GroupName = 4,
  GroupColor = 5,
  SoundParams = 6,
  SoundName = 7,
  SoundModulation = 8,
  ModEntry = 9,
  KeySwitch = 10,
  RegionMapping = 11,
  WaveDataInfo = 12,
  WaveInfo = 13,
  Wave = 14,
  Segment = 15,
  WaveMatrix = 16,
  CellMapping = 17,
  AutomationMapping = 19,
  EffectParams = 20,
  Arpeggiator = 21,
  PerformanceList = 22,
  SlotList = 23,
  ProgramList = 24,
  GroupList = 25,
  SoundList = 26,
  RegionList = 27,
  WaveList = 28,
  SegmentList = 29,
  MatrixList = 30,
  ActivePerformance = 31,
  Settings = 32,
  Bank = 33,
  BankParams = 34,
  AutoParams = 35,
  ExternalControllers = 36,
  Places = 37,
  Saved = 39,
  All = 40,
};

class EditorRoot : public KVLib::RefCounted, public AutomationEditor {
public:
  // Never answers null; may throw, which fails the plug-in's construction.
  using Factory = KVLib::Ref<EditorRoot> (*)(Ombrix& plugin);

  struct Event {
    EditorRoot* editor;
    std::uint64_t tag;
    EditorState state;
  };

  // One edit of a state: closing it (the destructor) tells the state's listeners, also when the
  // edit failed, since part of it may have been made.
  class Edit {
  public:
    Edit(EditorRoot& editor, EditorState state, std::string name);
    ~Edit();
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

  private:
    EditorRoot& m_editor;
    EditorState m_state;
  };

  explicit EditorRoot(Ombrix& plugin) noexcept : m_plugin(plugin) {}
  ~EditorRoot() override = default;
  EditorRoot(const EditorRoot&) = delete;
  EditorRoot& operator=(const EditorRoot&) = delete;

  // The root the factory makes, or this window-less one for a null factory; std::logic_error
  // when the factory makes nothing.
  static KVLib::Ref<EditorRoot> make(Ombrix& plugin, Factory factory);

  // Every state change and edit, as {editor, tag, state}.
  KVLib::Notifications<const Event&> events;
  // Another program slot was selected.
  KVLib::Notifications<> slotSelected;

  // Tells the listeners; on the UI thread, with the plug-in mutex released. An editor with a
  // shared editing state sends it through that state, which tells these listeners too.
  virtual void notify(EditorState state, std::uint64_t tag);
  // One flag exchange: safe from the audio thread.
  void requestRefresh() noexcept { m_refresh.store(true, std::memory_order_release); }
  // Whether a refresh was asked for since the last call.
  bool takeRefresh() noexcept { return m_refresh.exchange(false, std::memory_order_acq_rel); }

  // The window editor the plug-in base serves to the host; none here, so hosts are told that
  // there is no editor.
  virtual KVLib::Ref<KVPlug::PluginEditor> pluginEditor();
  // Releases the frame kept between openings; there is none here.
  virtual void dropCachedFrame() {}
  // The editor's view state for the host's project ("uist"): the open window's, else the kept
  // bytes (here the plug-in's viewState); reading keeps the bytes for the next opening.
  virtual std::vector<std::uint8_t> writeUiState();
  virtual void readUiState(std::vector<std::uint8_t> bytes);
  // The state writer and reader keep a temporary preview out of the state: suspend takes it
  // back and answers the switch that restore puts back when they end. There is none here.
  virtual bool suspendPreview() { return false; }
  virtual void restorePreview(bool) {}

  Ombrix& plugin() const noexcept { return m_plugin; }
  // Whether the caller runs on the UI thread: the one that made the root, and never the thread
  // rendering the plug-in's block.
  bool onUiThread() const noexcept;

  // --- AutomationEditor ---
  KVLib::NotificationBinder& stateEvents() override { return events; }
  KVLib::NotificationBinder& slotSelection() override { return slotSelected; }
  // No slot is selected without the editor's window.
  AutomationSlotEditor* slotEditor() override { return nullptr; }
  void beginAutomationEdit() override { beginEdit(EditorState::AutomationMapping, "Automation Mapping"); }
  void endAutomationEdit() override { endEdit(EditorState::AutomationMapping); }

protected:
  // The undo step of a scope: nothing is recorded here; closing tells the listeners.
  virtual void beginEdit(EditorState state, const std::string& name);
  virtual void endEdit(EditorState state);
  // The debug checks of the threading contract, for every edit and notification.
  void checkContract() const noexcept;

private:
  Ombrix& m_plugin;
  const std::thread::id m_uiThread = std::this_thread::get_id();
  std::atomic<bool> m_refresh{false};
};

} // namespace OM
