// The product's automation handler: 128 host slots and the MIDI controllers act on whatever the
// current performance's mapper assigns to them; MIDI and host learn; the last and relative
// value of every slot for the engine. The plug-in object owns one and answers the questions
// below; the editor's end is a small interface, so that it can be driven without a window.
#pragma once

#include <om/automation/mappingkey.h>
#include <om/model/automationmapper.h>
#include <om/model/mididest.h>

#include <kvlib/core/notifications.h>
#include <kvlib/core/refcount.h>
#include <kvplug/uix/automated.h>

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace OM {

class Performance;
class Program;
class ProgramSlot;
class SoundParams;

// Passes events only while the slot still plays the program it played when the filter was
// made, and, for MIDI, only on the slot's channel unless it listens on all. It holds the slot
// and the program, so a deleted slot is never reached through it. No slot: everything passes.
struct SlotFilter {
  SlotFilter() noexcept;
  explicit SlotFilter(ProgramSlot* slot);
  SlotFilter(ProgramSlot* slot, Program* program);
  SlotFilter(const SlotFilter&);
  SlotFilter(SlotFilter&&) noexcept;
  SlotFilter& operator=(const SlotFilter&);
  SlotFilter& operator=(SlotFilter&&) noexcept;
  ~SlotFilter();

  bool operator()(const std::any& key, KVPlug::Uix::Source source, std::optional<Midi::Channel> channel) const;

  KVLib::Ref<ProgramSlot> slot;
  KVLib::Ref<Program> program;
};

// The editor's slot editor as automation sees it: the sound it edits, the slot that sound
// plays in (a MIDI destination for that slot's channel), and its sound selection.
class AutomationSlotEditor : public Indirect<SoundParams>, public MidiDest {
public:
  virtual ProgramSlot* editedSlot() = 0;
  virtual KVLib::NotificationBinder& soundSelection() = 0;
};

// What automation needs of the editor: the events that end a learn, and the edit scope of the
// automation state (the undo step of an assignment).
class AutomationEditor {
public:
  virtual ~AutomationEditor() = default;
  virtual KVLib::NotificationBinder& stateEvents() = 0;
  virtual KVLib::NotificationBinder& slotSelection() = 0;
  // Null when no slot is selected.
  virtual AutomationSlotEditor* slotEditor() = 0;
  virtual void beginAutomationEdit() {}
  virtual void endAutomationEdit() {}
};

// What automation needs of the plug-in object.
class AutomationOwner {
public:
  virtual ~AutomationOwner() = default;
  // Null or the placeholder: the empty performance.
  virtual Performance* currentPerformance() = 0;
  // 128 rest values of the slots (the bank's).
  virtual const float* automationOffsets() = 0;
  // Null without an editor.
  virtual AutomationEditor* automationEditor() = 0;
  // Where the slots' relative values go: the engine's modulation sources, which the handler
  // writes under the plug-in mutex. Empty: the handler keeps them itself.
  virtual std::span<float> automationSources() { return {}; }
};

// Whether the key's target listens on the channel (OM::acceptsChannel), the default filter.
bool defaultAutomationFilter(const std::any& key, KVPlug::Uix::Source source, std::optional<Midi::Channel> channel);

class Automation : public KVPlug::Uix::AutomatedParamHandler {
public:
  // The current performance's tables at the moment of each call.
  class Mapping final : public KVPlug::Uix::Mappings {
  public:
    explicit Mapping(AutomationOwner& owner) : m_owner(owner) {}
    const KVPlug::Uix::MappingTable& automation() const override { return mapper().automation(); }
    KVPlug::Uix::MappingTable& automation() override { return mapper().automation(); }
    const KVPlug::Uix::MappingTable& midi() const override { return mapper().midi(); }
    KVPlug::Uix::MappingTable& midi() override { return mapper().midi(); }

  private:
    AutomationMapper& mapper() const;
    AutomationOwner& m_owner;
    // Stands in while there is no performance; what is assigned there goes with it.
    mutable AutomationMapper m_empty;
  };

  Automation(KVPlug::AudioPlugin& plugin, AutomationOwner& owner, std::int32_t count);
  ~Automation() override;

  // Also ends the learn on any editor event, another slot or another sound.
  void listen(std::any key, KVPlug::Uix::Filter filter, std::function<void(KVPlug::Uix::Source)> callback) override;
  void stopListening() override;
  // The key is resolved first, so tables hold direct keys only, and a parameter is made for
  // the resolved target: the sound edited now. A key on the slot editor's sound, without a
  // filter, is tied to the edited slot and its program. One undo step in the editor.
  // std::bad_any_cast when the key holds no mapping key.
  void assign(const std::any& key, KVPlug::Uix::Source source, KVPlug::ParameterPtr parameter,
              KVPlug::Uix::Filter filter) override;
  double value(int index) const override;
  // A learn delivered here ends, and with it the editor registrations.
  void idle() override;
  void setNormalized(int index, double x) override;

  // The plug-in's parameter-changed hook, from any thread: the slot's normalised value and its
  // value relative to the slot's rest value, which the engine reads; under the plug-in mutex.
  void parameterChanged(int index, double normalized);

  AutomationOwner& owner;
  const float* offsets;
  std::vector<float> values;
  // The owner's storage, or the handler's own.
  std::span<float> relative;

private:
  std::vector<float> m_ownRelative;
  KVLib::NotificationBinder::Handle m_stateRegistration;
  KVLib::NotificationBinder::Handle m_slotRegistration;
  KVLib::NotificationBinder::Handle m_soundRegistration;
};

} // namespace OM
