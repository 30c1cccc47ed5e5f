// What the editor names to stop the voices that play it: a MIDI channel, an engine item (source,
// region, layer, sound, strip) or a product item (bank, performance, program, wave matrix, wave,
// region). Selectors hold pointers for comparison only.
#pragma once

#include <kvplug/midi/controllers.h>

#include <variant>

namespace OMEngine {
class ChannelStrip;
class Layer;
class OscillatorSource;
class SoundParameters;
class SourceMapping;
} // namespace OMEngine

namespace OM {

class Bank;
class Performance;
class Program;
class Region;
class Wave;
class WaveMatrix;

using VoiceSelector = std::variant<Midi::Channel, const OMEngine::OscillatorSource*, const OMEngine::SourceMapping*,
                                   const OMEngine::Layer*, const OMEngine::SoundParameters*,
                                   const OMEngine::ChannelStrip*, const Bank*, const Performance*, const Program*,
                                   const WaveMatrix*, const Wave*, const Region*>;

} // namespace OM
