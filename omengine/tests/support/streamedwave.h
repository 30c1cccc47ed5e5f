// A wave played from disk for the engine's tests: its head in memory, the rest streamed.
#pragma once

#include <kvplug/sample/converter.h>
#include <kvplug/synth/streamosc.h>
#include <kvplug/wave/source.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace OMEngine::Testing {

using F32 = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TFloatLoader<KVLib::IO::LE, float>>;

// A 48 kHz stereo sine of 8 s, its first 4096 frames in memory.
struct StreamedWave {
  static constexpr std::uint32_t frames = 384000;
  // `name` names the file it is written to, in the test's binary folder.
  StreamedWave(KVPlug::Wave::Streamer& streamer, const std::string& name) : head(4096, 2) {
    info.rootKey = 69;
    info.sampleRate = 48000;
    info.end = info.frames = frames;
    info.channels = 2;
    std::string bytes;
    for (std::uint32_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) {
        const float v = 0.5f * float(std::sin(0.05 * f + c));
        if (f < 4096) head.channel(c)[f] = v;
        bytes.append(reinterpret_cast<const char*>(&v), 4);
      }
    // Each process its own file: two runs of a test at once must not share one.
    const std::string path = std::string(KV_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    file = path;
    source = std::make_unique<KVPlug::Wave::StreamSource<F32>>(
        info, std::make_shared<KVPlug::Wave::FileReader>(path), KVPlug::Wave::DataLocation(0));
    osc = std::make_unique<KVPlug::Synth::SingleWaveStreamOscillator>(streamer, source.get(), &info,
                                                                       KVPlug::Wave::Range{0, frames}, &head,
                                                                       ~std::size_t(0));
  }
  ~StreamedWave() { std::remove(file.c_str()); }
  StreamedWave(const StreamedWave&) = delete;
  StreamedWave& operator=(const StreamedWave&) = delete;

  std::string file;
  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data head;
  std::unique_ptr<KVPlug::Wave::StreamSource<F32>> source;
  std::unique_ptr<KVPlug::Synth::SingleWaveStreamOscillator> osc;
};

} // namespace OMEngine::Testing
