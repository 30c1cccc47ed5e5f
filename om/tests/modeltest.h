// Builds sound-model graphs for tests: waves made by sox in a scratch folder, contexts that
// count what they are asked, and (further down) mappings, regions, groups, programs, slots,
// performances and banks from a compact description. The reader, writer and state tests reuse
// it for their round trips.
#pragma once

#include <om/wave.h>

#include "testutil.h"
#include "wavetest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ModelTest {

// Counts the buffers it makes and takes back; otherwise the default behaviour.
class CountingContext : public OM::WaveContext {
public:
  explicit CountingContext(std::uint32_t threshold = 65536) : threshold(threshold) {}
  std::uint32_t streamThreshold() const override { return threshold; }
  KVLib::Ref<OM::RangedWaveBuffer> makeBuffer(const std::shared_ptr<KVPlug::Wave::Source>& source,
                                              KVPlug::Wave::Range range) override {
    ++made;
    return OM::WaveContext::makeBuffer(source, range);
  }
  void releaseBuffer(OM::RangedWaveBuffer* buffer) noexcept override {
    ++released;
    OM::WaveContext::releaseBuffer(buffer);
  }

  std::uint32_t threshold;
  int made = 0;
  int released = 0;
};

// A scratch folder with sox-made waves, each made once per name.
class Waves : public KVTest::TempDir {
protected:
  // A sine of `frames` frames at 44100 Hz, 16 bits.
  std::string soxWave(const std::string& name, std::uint32_t frames, int channels = 1) {
    const std::string file = path(name + ".wav");
    if (!made.count(file)) {
      WaveTest::run("sox -r 44100 -c " + std::to_string(channels) + " -n -b 16 '" + file + "' synth " +
                    std::to_string(frames) + "s sine 440 2>&1");
      made[file] = frames;
    }
    return file;
  }
  // soxi's frame count: the witness that the file really has the frames asked for.
  static std::uint64_t soxiFrames(const std::string& file) { return std::stoull(WaveTest::run("soxi -s '" + file + "'")); }

  KVLib::Ref<OM::Wave> wave(const std::string& name, std::uint32_t frames, OM::WaveContext& context, int channels = 1) {
    return KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(soxWave(name, frames, channels)), context);
  }
  KVLib::Ref<OM::Wave> wave(const std::string& name, std::uint32_t frames = 1000, int channels = 1) {
    return wave(name, frames, context, channels);
  }

  // Held by the fixture, so it outlives the waves the test makes.
  KVLib::Ref<CountingContext> contextRef = KVLib::makeRef<CountingContext>();
  CountingContext& context = *contextRef;
  std::map<std::string, std::uint32_t> made;
};

// Gives the wave (and its data, so that the wave still matches it) these segments.
inline void setSegments(OM::Wave& wave, const std::vector<KVPlug::Wave::Segment>& segments) {
  wave.info().loops = segments;
  wave.source()->info().loops = segments;
}

using SegMode = KVPlug::Wave::SegmentBase::Mode;
inline KVPlug::Wave::Segment seg(std::uint32_t start, std::uint32_t end, SegMode mode, std::string name = {}) {
  return KVPlug::Wave::Segment(std::move(name), start, end, mode);
}

} // namespace ModelTest
