// The editor's root as the plug-in object holds it from construction on, with no window: the
// listener lists that automation and the plug-in's host calls reach, the refresh request the
// audio thread may raise, and edit scopes. This one records no undo step and keeps no frame;
// the editor library puts its own root in place through the factory below, so the plug-in never
// depends on it.
#pragma once

#include <om/automation/automation.h>

#include <kvlib/core/notifications.h>
#include <kvlib/core/refcount.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace KVPlug {
class PluginEditor;
}

namespace OM {

class Ombrix;

namespace Ui {

class Editor : public AutomationEditor {
public:
  // The editor states the plug-in object and automation name.
  static constexpr int performanceState = 0;
  static constexpr int programState = 2;
  static constexpr int automationState = 19;

  struct Event {
    Editor* editor;
    std::uint64_t tag;
    int state;
  };

  // One edit of a state: closing it (the destructor) tells the state's listeners, also when the
  // edit failed, since part of it may have been made.
  class Edit {
  public:
    Edit(Editor& editor, int state, std::string name);
    ~Edit();
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

  private:
    Editor& m_editor;
    int m_state;
  };

  Editor() = default;
  ~Editor() override = default;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Every state change and edit, as {editor, tag, state}.
  KVLib::Notifications<const Event&> events;
  // Another program slot was selected.
  KVLib::Notifications<> slotSelected;

  void notify(int state, std::uint64_t tag);
  // One flag exchange: safe from the audio thread.
  void requestRefresh() noexcept { m_refresh.store(true, std::memory_order_release); }
  // Whether a refresh was asked for since the last call.
  bool takeRefresh() noexcept { return m_refresh.exchange(false, std::memory_order_acq_rel); }

  // --- AutomationEditor ---
  KVLib::NotificationBinder& stateEvents() override { return events; }
  KVLib::NotificationBinder& slotSelection() override { return slotSelected; }
  // No slot is selected without the editor's window.
  AutomationSlotEditor* slotEditor() override { return nullptr; }
  void beginAutomationEdit() override { beginEdit(automationState, "Automation Mapping"); }
  void endAutomationEdit() override { endEdit(automationState); }

protected:
  // The undo step of a scope: nothing is recorded here; closing tells the listeners.
  virtual void beginEdit(int state, const std::string& name);
  virtual void endEdit(int state);

private:
  std::atomic<bool> m_refresh{false};
};

// The root: made for each plug-in object at its construction (no window is opened).
class Ui : public KVLib::RefCounted, public Editor {
public:
  // Never answers null; may throw, which fails the plug-in's construction.
  using Factory = KVLib::Ref<Ui> (*)(Ombrix& plugin);

  explicit Ui(Ombrix& plugin) noexcept : m_plugin(plugin) {}
  ~Ui() override = default;

  // Makes the root through the installed factory.
  static KVLib::Ref<Ui> make(Ombrix& plugin);
  // Installs the factory of later roots and answers the one it replaces; null puts this
  // window-less root back. Instances made before keep theirs.
  static Factory setFactory(Factory factory) noexcept;

  // The window editor the plug-in base serves to the host; none here, so hosts are told that
  // there is no editor.
  virtual KVLib::Ref<KVPlug::PluginEditor> pluginEditor();
  // Releases the frame kept between openings; there is none here.
  virtual void dropCachedFrame() {}

  Ombrix& plugin() const noexcept { return m_plugin; }

private:
  Ombrix& m_plugin;
};

} // namespace Ui
} // namespace OM
