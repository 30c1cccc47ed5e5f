// Selection by playing: with the switch on, each note-on that reaches the plug-in selects the
// next program slot, group and region that would play it, in the editor's selections, stepping
// through the matching ones note by note. Fields waiting to learn a note or a controller get the
// next one instead. The audio thread only stores the latest relevant event of its blocks (one
// atomic word); the editor's idle tick takes it and does the rest.
#pragma once

#include <om/ui/core/selection.h>

#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>

#include <kvlib/core/notifications.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/midi/note.h>
#include <kvui/loop/idletask.h>

#include <atomic>
#include <cstdint>

namespace KVPlug {
class AudioPlugin;
struct MidiEvent;
} // namespace KVPlug

namespace OM::Ui {

class Editor;

class MidiSelect : public KVUi::IdleTask {
public:
  using NoteListeners = KVLib::Notifications<Midi::Channel, Midi::Note>;
  using ControllerListeners = KVLib::Notifications<Midi::Channel, Midi::Ctrl, char>;
  using SelectionListeners = KVLib::Notifications<const ProgramSlot&, const Group&, const Region&>;
  using Handle = KVLib::NotificationBinder::Handle;

  explicit MidiSelect(Editor& editor);
  ~MidiSelect() override;

  void setEnabled(bool enabled);
  bool enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }

  template <class F> [[nodiscard]] Handle addNoteListener(F&& f) { return added(m_notes.bind(std::forward<F>(f))); }
  template <class F> [[nodiscard]] Handle addControllerListener(F&& f) {
    return added(m_controllers.bind(std::forward<F>(f)));
  }
  template <class F> [[nodiscard]] Handle addSelectionListener(F&& f) {
    return added(m_selections.bind(std::forward<F>(f)));
  }

  // Hooks into the plug-in's MIDI and ticks while the switch is on or a field waits, else not.
  void update();
  // Points the cursors at the placeholders' lists, so they hold nothing of the live model.
  void reset();
  void idle() override;

  bool hooked() const noexcept { return m_hook.attached(); }

  // Audio thread: keeps the latest relevant event of the block.
  void onMidi(const KVPlug::MidiEvent* events, int count) noexcept;

private:
  Handle added(const KVLib::notification_added& a);
  bool active() const noexcept;
  void refreshCounts() noexcept;
  void search(std::uint8_t channel, Midi::Note note);
  bool scan(std::uint8_t channel, Midi::Note note);

  Editor& m_editor;
  Handle m_hook;
  NoteListeners m_notes;
  ControllerListeners m_controllers;
  SelectionListeners m_selections;
  Selection<Performance::Slots> m_slotCursor{nullptr, true};
  Selection<Program::Groups> m_groupCursor;
  Selection<Group::Regions> m_regionCursor;
  // Status, data 1 and data 2; 0: nothing pending.
  std::atomic<std::uint32_t> m_pending{0};
  std::atomic<bool> m_enabled{false};
  std::atomic<bool> m_wantNotes{false};
  std::atomic<bool> m_wantControllers{false};
};

} // namespace OM::Ui
