// A performance's assignments of host automation slots and MIDI controllers to its parameters,
// keyed by mapping keys.
#pragma once

#include <kvplug/uix/mappings.h>

namespace OM {

class Performance;

class AutomationMapper : public KVPlug::Uix::MappingsImpl {
public:
  // Hash and equality of mapping keys; std::bad_any_cast for a key that holds none.
  AutomationMapper();

  // Removes, from both tables, every assignment whose target lies in the performance (a sound
  // shape of one of its slots' programs, one of its slots or effect units) or that follows an
  // indirect target; whether anything went.
  bool removeMappingsInto(const Performance& performance);
  // Removes every assignment whose target is no longer part of the performance (a deleted
  // program's shapes, a removed slot) or whose slot filter names a slot that left it: what
  // editing calls after taking things out of the playing performance.
  bool removeMappingsOutside(const Performance& performance);
};

} // namespace OM
