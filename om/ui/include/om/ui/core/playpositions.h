// Where a wave is being played now, for the cursors of a wave display: the voices of one slot
// that play it, then the editor's preview when it plays that wave. Read from the voice display the
// last block published (omengine/voicedisplay.h), without the plug-in mutex. UI thread.
#pragma once

#include <cstdint>
#include <vector>

namespace OMEngine {
class OscillatorSource;
}

namespace OM {
class Wave;
}

namespace OM::Ui {

class SlotEditor;

// Whole frames; room for 16 is reserved.
std::vector<std::uint32_t> wavePlayPositions(const SlotEditor& editor, const Wave& wave);
// What the slot's sounding voices play (a region's own mapping or a matrix cell), voice by voice.
std::vector<const OMEngine::OscillatorSource*> playingSources(const SlotEditor& editor);

} // namespace OM::Ui
