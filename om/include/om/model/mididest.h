// What the MIDI routing hands events to: anything that listens on some channels.
#pragma once

#include <kvplug/midi/controllers.h>

namespace OM {

class MidiDest {
public:
  virtual ~MidiDest() = default;
  virtual bool acceptsChannel(Midi::Channel channel) const = 0;
};

} // namespace OM
