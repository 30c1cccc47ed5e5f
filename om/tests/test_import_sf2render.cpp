// A converted SoundFont preset played by the product against FluidSynth playing the same file:
// the pitch of the same notes, measured by aubiopitch, agrees within 3 cents.
#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/soundfont.h>
#include <om/model/program.h>
#include <om/plugin/ombrix.h>

#include "testhost.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

const char* const bankFile = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class NoCache : public OM::Import::Cache {
public:
  std::string resolve(const std::string& name) const override { return name; }
};

struct Delegate : OM::Import::LoadingDelegate {
  mutable OM::Bank target;
  OM::Settings::Palette palette;
  KVLib::Ref<OM::WaveContext> context = KVLib::makeRef<OM::DefaultContext>();
  OM::LoadResult loadItem(OM::Bank::Item, const Source&) const override { return {}; }
  OM::WaveContext& waveContext() const override { return *context; }
  OM::Bank& bank() const override { return target; }
  const OM::Settings::Palette& groupColors() const override { return palette; }
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    return base.resolvePath(name, true);
  }
};

std::string run(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The median of aubiopitch's estimates between 0.1 s and 0.6 s.
double pitchOf(const std::string& wav) {
  std::vector<double> f;
  std::istringstream in(run("aubiopitch -i '" + wav + "' 2>/dev/null"));
  double t = 0, hz = 0;
  while (in >> t >> hz)
    if (t >= 0.1 && t <= 0.6 && hz > 20) f.push_back(hz);
  if (f.empty()) return 0;
  std::nth_element(f.begin(), f.begin() + std::ptrdiff_t(f.size() / 2), f.end());
  return f[f.size() / 2];
}

// One note of one second at the start of a format-0 file, 120 bpm, 480 ticks a beat.
void writeNote(const std::string& file, int key) {
  std::string track = {0, char(0x90), char(key), 100, char(0x87), 0x40, char(0x80), char(key), 0,
                       0, char(0xFF), 0x2F, 0};
  std::string smf = std::string("MThd\0\0\0\6\0\0\0\1\1\xE0", 14) + "MTrk";
  const std::uint32_t n = std::uint32_t(track.size());
  smf += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  std::ofstream(file, std::ios::binary) << smf << track;
}

// The RMS level in dB between 0.1 s and 0.6 s, the file read back through sox (first channel).
double levelOf(const std::string& wav) {
  const std::string bytes = run("sox '" + wav + "' -t f32 -c 1 - remix 1 2>/dev/null");
  const std::size_t n = bytes.size() / 4;
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 4800; i < std::min<std::size_t>(n, 28800); ++i) {
    float v;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    sum += double(v) * v;
    ++count;
  }
  return count ? 10 * std::log10(sum / double(count) + 1e-20) : -400;
}

class SoundFontRender : public KVTest::TempDir {};

} // namespace

TEST_F(SoundFontRender, PitchAgreesWithFluidSynth) {
  if (!std::filesystem::exists(bankFile)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  if (std::system("command -v fluidsynth >/dev/null && command -v aubiopitch >/dev/null && command -v sox >/dev/null") != 0)
    GTEST_SKIP() << "fluidsynth, aubio-tools or sox is not installed";
  // The first preset (bank 0, number 0) on channel 1.
  NoCache cache;
  Delegate d;
  auto sf = OM::SoundFont::find(KVLib::URL::fromPath(bankFile));
  OM::Bank bank = sf->loadBank(d);
  ASSERT_FALSE(bank.performances.empty());

  KVTest::CallLog log;
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0);
  auto host = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(plugin), log);
  host->start(48000, 256);
  plugin->loadBank(std::move(bank), true, false);

  // The levels of the notes against FluidSynth's, after one gain factor (their mean difference).
  std::vector<double> levelDifferences;
  for (int key : {57, 69, 76}) {
    SCOPED_TRACE(key);
    std::vector<float> left;
    for (int block = 0; block < 48000 / 256; ++block) {
      if (block == 0) host->block(256, {KVTest::midi(0x90, 0, key, 100, 0)});
      else host->block(256);
      const auto& out = host->outputs().at(0);
      left.insert(left.end(), out.begin(), out.end());
    }
    host->block(256, {KVTest::midi(0x80, 0, key, 0, 0)});
    plugin->killAllVoices();
    const std::string raw = path("ours.f32"), ours = path("ours.wav"), mid = path("note.mid"), theirs = path("fluid.wav");
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(left.data()), std::streamsize(left.size() * 4));
    run("sox -t f32 -r 48000 -c 1 '" + raw + "' '" + ours + "' 2>&1");
    writeNote(mid, key);
    run("fluidsynth -ni -R 0 -C 0 -r 48000 -F '" + theirs + "' '" + bankFile + "' '" + mid + "' 2>&1");
    const double a = pitchOf(ours), b = pitchOf(theirs);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_LT(std::abs(1200.0 * std::log2(a / b)), 3.0) << a << " Hz against " << b << " Hz";
    levelDifferences.push_back(levelOf(ours) - levelOf(theirs));
  }
  double mean = 0;
  for (double l : levelDifferences) mean += l / double(levelDifferences.size());
  for (double l : levelDifferences) EXPECT_LT(std::abs(l - mean), 3.0) << l << " dB against a mean of " << mean;
}
