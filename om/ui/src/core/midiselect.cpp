#include <om/ui/core/midiselect.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/plugin/ombrix.h>

#include <omengine/voice.h>

#include <kvplug/midi/event.h>

namespace OM::Ui {

namespace {

std::uint32_t pack(const KVPlug::MidiEvent& e) noexcept {
  return (std::uint32_t(e.status) << 16) | (std::uint32_t(e.data1) << 8) | e.data2;
}

} // namespace

MidiSelect::MidiSelect(Editor& editor) : m_editor(editor) { reset(); }

MidiSelect::~MidiSelect() {
  m_hook.reset();
  stopIdle();
}

MidiSelect::Handle MidiSelect::added(const KVLib::notification_added& a) {
  Handle h(a);
  update();
  return h;
}

void MidiSelect::setEnabled(bool enabled) {
  if (m_enabled.exchange(enabled, std::memory_order_relaxed) != enabled) update();
}

void MidiSelect::refreshCounts() noexcept {
  m_wantNotes.store(!m_notes.empty(), std::memory_order_relaxed);
  m_wantControllers.store(!m_controllers.empty(), std::memory_order_relaxed);
}

bool MidiSelect::active() const noexcept { return enabled() || !m_notes.empty() || !m_controllers.empty(); }

void MidiSelect::update() {
  refreshCounts();
  if (!active()) {
    m_hook.reset();
    stopIdle();
    return;
  }
  if (m_hook.attached()) return;
  startIdle();
  Ombrix& plugin = pluginOf(m_editor);
  ProductLock lock(m_editor.root());
  m_hook = Handle(plugin.midiListeners.bind(
      [this](KVPlug::AudioPlugin&, const KVPlug::MidiEvent* events, int count) { onMidi(events, count); }));
}

void MidiSelect::reset() {
  m_slotCursor.setList(&Performance::none()->slots);
  m_groupCursor.setList(&Program::none()->groups);
  m_regionCursor.setList(&Group::none()->regions);
}

void MidiSelect::onMidi(const KVPlug::MidiEvent* events, int count) noexcept {
  const bool notes = m_enabled.load(std::memory_order_relaxed) || m_wantNotes.load(std::memory_order_relaxed);
  const bool controllers = m_wantControllers.load(std::memory_order_relaxed);
  for (int i = count; i-- > 0;) {
    const std::uint8_t type = events[i].status & 0xF0;
    if ((type == 0x90 && notes) || (type == 0xB0 && controllers)) {
      m_pending.store(pack(events[i]), std::memory_order_release);
      return;
    }
  }
}

void MidiSelect::idle() {
  refreshCounts();
  const std::uint32_t pending = m_pending.exchange(0, std::memory_order_acq_rel);
  const std::uint8_t status = std::uint8_t(pending >> 16), data1 = std::uint8_t(pending >> 8),
                     data2 = std::uint8_t(pending);
  const auto channel = Midi::Channel(status & 0x0F);
  if ((status & 0xF0) == 0xB0) {
    m_controllers.notify(channel, Midi::Ctrl(data1), char(data2));
    return;
  }
  if ((status & 0xF0) != 0x90) return;
  const Midi::Note note{std::int8_t(data1 > 127 ? 0 : data1), std::int8_t(data2 > 127 ? 0 : data2)};
  if (!m_notes.empty()) {
    m_notes.notify(channel, note);
    return;
  }
  if (m_editor.isEditing()) return;
  if (!active()) {
    m_hook.reset();
    return;
  }
  search(std::uint8_t(status & 0x0F), note);
}

void MidiSelect::search(std::uint8_t channel, Midi::Note note) {
  m_slotCursor.setList(&m_editor.activePerformance().slots);
  const bool resumed = !m_slotCursor.empty();
  if (scan(channel, note)) return;
  if (!resumed) return;
  if (scan(channel, note)) return;
  scan(channel, note);
}

bool MidiSelect::scan(std::uint8_t channel, Midi::Note note) {
  const Performance::Slots& slots = m_editor.activePerformance().slots;
  const std::size_t firstSlot = m_slotCursor.empty() ? 0 : m_slotCursor.lead() + 1;
  for (std::size_t s = firstSlot; s < slots.size(); ++s) {
    ProgramSlot& slot = *slots[s];
    if (std::uint8_t(slot.channel) != channel && slot.channel != Midi::Channel::Omni) continue;
    m_slotCursor.select(s, true);
    Program& program = slot.program ? *slot.program : *Program::none();
    m_groupCursor.setList(&program.groups);
    const std::size_t firstGroup = m_groupCursor.empty() ? 0 : m_groupCursor.first() + 1;
    for (std::size_t g = firstGroup; g < program.groups.size(); ++g) {
      Group& group = *program.groups[g];
      if (const OMEngine::KeySwitch* ks = group.keySwitch(); ks && ks->enabled) {
        // The engine's test voice is the audio thread's: it runs under the plug-in mutex.
        ProductLock lock(m_editor.root());
        if (!OMEngine::Voice::testSwitcher(pluginOf(m_editor), slot, group, *Region::none(), note)) continue;
      }
      m_groupCursor.select(g, true);
      m_regionCursor.setList(&group.regions);
      const std::size_t firstRegion = m_regionCursor.empty() ? 0 : m_regionCursor.first() + 1;
      for (std::size_t r = firstRegion; r < group.regions.size(); ++r) {
        Region& region = *group.regions[r];
        if (!region.contains(note)) continue;
        m_regionCursor.select(r, true);
        Editor::Impl& shared = sharedState(m_editor);
        shared.slotSelection().selectAndNotify(shared.slotSelection().indexOf(&slot), true);
        if (SlotEditor* se = m_editor.slotEditor()) se->groups().selectAndNotify(se->groups().indexOf(&group), true);
        if (SlotEditor* se = m_editor.slotEditor()) se->regions().selectAndNotify(se->regions().indexOf(&region), true);
        m_selections.notify(slot, group, region);
        return true;
      }
      m_regionCursor.clear();
    }
    m_groupCursor.clear();
  }
  m_slotCursor.clear();
  return false;
}

} // namespace OM::Ui
