// Whether an automation or controller event applies to a slot's assignment: only while the slot
// plays the assignment's program (when it names one), and only on the slot's channel unless the
// slot listens to all channels.
#pragma once

#include <om/programslot.h>

#include <kvplug/midi/controllers.h>

#include <any>
#include <optional>
#include <variant>

namespace OM {

struct SlotFilter {
  const ProgramSlot* slot = nullptr;
  KVLib::Ref<Program> program;  // empty: any program

  using Source = std::variant<int, Midi::Ctrl>;
  bool operator()(const std::any&, const Source&, std::optional<Midi::Channel> channel) const {
    if (!slot) return true;
    if (program && slot->program.get() != program.get()) return false;
    if (channel && slot->channel != Midi::Channel::Omni) return *channel == slot->channel;
    return true;
  }
};

} // namespace OM
