// A performance's assignments of host automation slots and MIDI controllers to its parameters.
// The assignments themselves come with the automation handler; until then a mapper holds none.
#pragma once

namespace OM {

class AutomationMapper {
public:
  friend bool operator==(const AutomationMapper&, const AutomationMapper&) = default;
};

} // namespace OM
