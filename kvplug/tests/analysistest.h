// Helpers of the analysis tests: waves made in memory or by sox, a source that delivers its
// samples in small pieces, and aubio as an independent witness.
#pragma once

#include "wavetest.h"

#include <kvplug/wave/source.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace AnalysisTest {

using namespace KVPlug::Wave;

inline DataInfo description(std::uint32_t frames, std::uint8_t channels, std::uint32_t rate = 44100) {
  DataInfo d;
  d.frames = frames;
  d.channels = channels;
  d.start = 0;
  d.end = frames;
  d.sampleRate = rate;
  d.bits = 32;
  d.encoding = DataInfo::Encoding::Float;
  return d;
}

// Planar channels of equal length.
inline Data planar(const std::vector<std::vector<float>>& channels) {
  const auto frames = std::uint32_t(channels.empty() ? 0 : channels[0].size());
  Data d(frames, std::uint8_t(channels.size()));
  for (std::size_t c = 0; c < channels.size(); ++c) std::copy(channels[c].begin(), channels[c].end(), d[c]);
  return d;
}

inline std::shared_ptr<RamSource> ram(const std::vector<std::vector<float>>& channels, std::uint32_t rate = 44100) {
  Data d = planar(channels);
  return std::make_shared<RamSource>(description(d.frames(), d.channels(), rate), std::move(d));
}
inline std::shared_ptr<RamSource> mono(const std::vector<float>& samples, std::uint32_t rate = 44100) {
  return ram({samples}, rate);
}

// Runs `sox -n ... synth <synth>` at 44100 Hz and returns the channels.
inline std::vector<std::vector<float>> sox(const std::string& synth, int channels = 1, int rate = 44100) {
  const std::string cmd = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                          " -t f32 -L - synth " + synth;
  const std::vector<float> interleaved = WaveTest::floats(WaveTest::run(cmd));
  std::vector<std::vector<float>> out(channels);
  for (std::size_t i = 0; i < interleaved.size(); ++i) out[i % channels].push_back(interleaved[i]);
  return out;
}

// The same samples as a RamSource, visited in pieces of at most `piece` frames, as a streamed
// source delivers them.
class ChoppedSource : public Source {
public:
  ChoppedSource(DataInfo info, Data data, std::uint32_t piece)
      : Source(std::move(info)), m_data(std::move(data)), m_piece(piece) {}
  void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t) const override {
    ++visits;
    frames = limit(start, frames);
    for (std::uint32_t done = 0; done < frames;) {
      const std::uint32_t n = std::min(m_piece, frames - done);
      // A copy per piece, so a reader that keeps a pointer past its piece is caught.
      const Data piece(m_data, start + done, n);
      if (!visitor(piece, 0, n)) return;
      done += n;
    }
  }
  Data load0(std::uint32_t start, std::uint32_t frames) const override { return Data(m_data, start, frames); }
  mutable int visits = 0;

private:
  Data m_data;
  std::uint32_t m_piece;
};

inline std::shared_ptr<ChoppedSource> chopped(const std::vector<std::vector<float>>& channels, std::uint32_t piece,
                                              std::uint32_t rate = 44100) {
  Data d = planar(channels);
  return std::make_shared<ChoppedSource>(description(d.frames(), d.channels(), rate), std::move(d), piece);
}

// Writes mono samples as a 44100 Hz float WAV file through sox.
inline void writeWav(const std::string& path, const std::vector<float>& samples, int rate = 44100) {
  const std::string raw = path + ".f32";
  {
    FILE* f = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(samples.data(), sizeof(float), samples.size(), f);
    std::fclose(f);
  }
  WaveTest::run("sox -t f32 -r " + std::to_string(rate) + " -c 1 -L '" + raw + "' -b 16 '" + path + "'");
}

// The numbers of the second column (or the first, when there is one) of every output line.
inline std::vector<double> column(const std::string& text, int index) {
  std::vector<double> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<double> v;
    for (double x; fields >> x;) v.push_back(x);
    if (int(v.size()) > index) out.push_back(v[std::size_t(index)]);
  }
  return out;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace AnalysisTest
