// A wave in memory for the engine's tests: two sines per channel, apart in each channel, with
// an optional loop from frame 20000 to 31000.
#pragma once

#include <kvplug/wave/data.h>
#include <kvplug/wave/types.h>

#include <cmath>
#include <cstdint>

namespace OMEngine::Testing {

struct RamWave {
  using Mode = KVPlug::Wave::SegmentBase::Mode;
  RamWave(Mode loop, int channels, std::uint32_t frames) : data(frames, std::uint8_t(channels)) {
    info.rootKey = 69;
    info.sampleRate = 44100;
    info.end = info.frames = frames;
    info.channels = std::uint8_t(channels);
    for (std::uint32_t f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c)
        data.channel(c)[f] = 0.5f * float(std::sin(0.0575 * f + c)) + 0.1f * float(std::sin(0.0013 * f * (c + 1)));
    if (loop != Mode::None) info.loops = {KVPlug::Wave::Segment(20000, 31000, loop)};
  }
  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data data;
};

} // namespace OMEngine::Testing
