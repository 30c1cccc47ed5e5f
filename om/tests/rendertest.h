// Imported instruments played through the product as a headless host drives it, and what the
// importer tests measure on the output: a steady tone's frequency, and the pitch in cents that
// the model gives a region (the sum the engine plays). Also the one looped sine the tests give
// their instruments, as samples or as a WAV file.
#pragma once

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/plugin/ombrix.h>
#include <om/model/program.h>
#include <om/model/region.h>

#include <kvlib/fs/filename.h>

#include "formats_testutil.h"
#include "testhost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RenderTest {

// 100 frames a period at 44.1 kHz, so loops of whole periods are seamless.
constexpr double sineHz = 441.0;

inline std::vector<std::int16_t> sine(std::size_t frames) {
  std::vector<std::int16_t> out(frames);
  for (std::size_t i = 0; i < frames; ++i) out[i] = std::int16_t(std::lround(16000 * std::sin(2 * M_PI * double(i) / 100.0)));
  return out;
}

// A 16-bit mono WAV file of the sine, 4000 frames, whose "smpl" chunk gives `root` as its
// unity note and loops frames 1000 to 2000.
inline std::string sineWav(int root) {
  FormatsTest::Bytes data;
  for (std::int16_t v : sine(4000)) data.u16le(std::uint16_t(v));
  FormatsTest::Bytes smpl;
  smpl.u32le(0).u32le(0).u32le(22676).u32le(std::uint32_t(root)).u32le(0).u32le(0).u32le(0).u32le(1).u32le(0);
  smpl.u32le(0).u32le(0).u32le(1000).u32le(1999).u32le(0).u32le(0);
  return FormatsTest::riff("WAVE", FormatsTest::fmtChunk(1, 1, 44100, 16) + FormatsTest::chunk("data", data) +
                                       FormatsTest::chunk("smpl", smpl));
}

// The frequency of a steady tone between two times, from its rising zero crossings (each placed
// between its two samples): over half a second, far finer than a cent.
inline double frequencyOf(const std::vector<float>& x, double from, double to, double rate = 48000) {
  const std::size_t a = std::size_t(from * rate), b = std::min(x.size(), std::size_t(to * rate));
  double first = -1, last = -1;
  std::size_t crossings = 0;
  for (std::size_t i = std::max<std::size_t>(a, 1); i < b; ++i) {
    if (!(x[i - 1] < 0 && x[i] >= 0)) continue;
    const double t = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
    if (first < 0) first = t;
    last = t;
    ++crossings;
  }
  return crossings < 2 ? 0 : double(crossings - 1) * rate / (last - first);
}

// Cents of a frequency above the sine's.
inline double centsAboveSine(double hz) { return 1200 * std::log2(hz / sineHz); }

// Cents above the sample's own pitch that key plays in a region of a group: key tracking from
// the root (none without one), then the group's and the region's transposes and fine tunes.
inline int playedCents(const OM::Group& group, const OM::Region& region, int key) {
  const int root = region.rootKey();
  const int tracking = root > 127 ? 0 : group.scale * (key - root);
  return tracking + 100 * (group.coarse + region.shift[0]) + group.fine + region.fine() + region.tune[0];
}

// The product at 48 kHz in blocks of 256, its settings in `folder`.
class Player {
public:
  explicit Player(const std::string& folder)
      : m_plugin(KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder), 0)),
        m_host(std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(m_plugin), m_log)) {
    m_host->start(48000, 256);
  }
  ~Player() {
    m_host.reset();
    m_plugin.reset();
  }

  // The left output of one note of velocity 100 on the first channel, released after `held`
  // seconds, `seconds` long in all; the bank replaces the installed one.
  std::vector<float> play(OM::Bank bank, int key, double held, double seconds) {
    m_plugin->loadBank(std::move(bank), true, true);
    std::vector<float> left;
    const int blocks = int(seconds * 48000 / 256), release = int(held * 48000 / 256);
    for (int block = 0; block < blocks; ++block) {
      if (block == 0) m_host->block(256, {KVTest::midi(0x90, 0, key, 100, 0)});
      else if (block == release) m_host->block(256, {KVTest::midi(0x80, 0, key, 0, 0)});
      else m_host->block(256);
      const auto& out = m_host->outputs().at(0);
      left.insert(left.end(), out.begin(), out.end());
    }
    m_plugin->killAllVoices();
    return left;
  }
  // A program alone, as its bank's one program.
  std::vector<float> play(const KVLib::Ref<OM::Program>& program, int key, double seconds) {
    OM::Bank bank;
    bank.addProgram(program);
    return play(std::move(bank), key, seconds, seconds);
  }

private:
  KVTest::CallLog m_log;
  KVLib::Ref<OM::Ombrix> m_plugin;
  std::unique_ptr<KVTest::HeadlessHost> m_host;
};

} // namespace RenderTest
