// A converted SoundFont preset played by the product against FluidSynth playing the same file:
// the pitch of the same notes, measured by aubiopitch, agrees within 3 cents. Files built here
// with one looped sine: tunings beyond the model's fine range play at their pitch, and stages
// a zone leaves unset take the format's defaults, both measured on the render (FluidSynth
// rendering the same files as witness).
#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/soundfont.h>
#include <om/model/program.h>
#include <om/plugin/ombrix.h>

#include "rendertest.h"
#include "sf2builder.h"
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

// One note at the start of a format-0 file, 120 bpm, 480 ticks a beat: 960 ticks are a second
// (at most 16383 ticks).
void writeNote(const std::string& file, int key, unsigned ticks = 960) {
  std::string track = {0, char(0x90), char(key), 100, char(0x80 | (ticks >> 7 & 0x7F)), char(ticks & 0x7F),
                       char(0x80), char(key), 0, 0, char(0xFF), 0x2F, 0};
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

// The left channel of a 48 kHz wave file, read back through sox.
std::vector<float> samplesOf(const std::string& wav) {
  const std::string bytes = run("sox '" + wav + "' -t f32 -c 1 - remix 1 2>/dev/null");
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// The RMS level in dB over 20 ms around a time.
double levelAt(const std::vector<float>& x, double time, double rate = 48000) {
  const std::size_t a = std::size_t((time - 0.01) * rate), b = std::min(x.size(), std::size_t((time + 0.01) * rate));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
  return b > a ? 10 * std::log10(sum / double(b - a) + 1e-20) : -400;
}

bool haveFluidSynth() { return std::system("command -v fluidsynth >/dev/null && command -v sox >/dev/null") == 0; }

class SoundFontRender : public KVTest::TempDir {
protected:
  void TearDown() override {
    player.reset();
    KVTest::TempDir::TearDown();
  }

  // One preset over one instrument zone (the generators given, looping) on a sine of 441 Hz at
  // key 69: 100 frames a period at 44.1 kHz, the loop ten whole periods.
  static SF2Test::Builder sineFile(std::vector<SF2Test::Gen> generators, int correction = 0) {
    SF2Test::Builder b;
    for (int i = 0; i < 4000; ++i) b.data.push_back(std::int16_t(std::lround(16000 * std::sin(2 * M_PI * i / 100.0))));
    b.samples = {{"Sine", 0, 3000, 1000, 2000, 44100, 69, std::int8_t(correction)}};
    generators.push_back({54, 1});
    generators.push_back({53, 0});
    b.instruments = {{"Sine", {generators}}};
    b.presets = {{"Sine", 0, 0, {{{41, 0}}}}};
    return b;
  }

  // The product's left output for one note of key 69, released after `held` seconds, `seconds`
  // long in all. The file goes to `name`.
  std::vector<float> ours(const SF2Test::Builder& file, const std::string& name, double held, double seconds) {
    std::ofstream(path(name), std::ios::binary) << file.file();
    Delegate d;
    auto sf = OM::SoundFont::find(KVLib::URL::fromPath(path(name)));
    OM::Bank bank = sf->loadBank(d);
    if (!player) player = std::make_unique<RenderTest::Player>(dir.string());
    return player->play(std::move(bank), 69, held, seconds);
  }

  // FluidSynth's left output for the same note of the file written by `ours`.
  std::vector<float> theirs(const std::string& name, double held) {
    const std::string mid = path(name + ".mid"), wav = path(name + ".wav");
    writeNote(mid, 69, unsigned(std::lround(held * 960)));
    run("fluidsynth -ni -R 0 -C 0 -r 48000 -F '" + wav + "' '" + path(name) + "' '" + mid + "' 2>&1");
    return samplesOf(wav);
  }

  std::unique_ptr<RenderTest::Player> player;
};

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

// A fine tune and a sample correction beyond the model's +-50 cents play at the pitch the file
// gives, within a cent.
TEST_F(SoundFontRender, TuningsBeyondTheFineRangePlayAtTheirPitch) {
  const struct {
    const char* name;
    std::vector<SF2Test::Gen> generators;
    int correction;
    int cents;
  } cases[] = {
      {"fine+80.sf2", {{52, 80}}, 0, 80},
      {"fine-80.sf2", {{52, -80}}, 0, -80},
      {"correction+80.sf2", {}, 80, 80},
      {"coarse+fine.sf2", {{51, -1}, {52, -99}, {56, 100}}, -60, -259},
  };
  const bool witness = haveFluidSynth();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double expected = 441.0 * std::exp2(c.cents / 1200.0);
    const double f = RenderTest::frequencyOf(ours(sineFile(c.generators, c.correction), c.name, 1.0, 1.0), 0.1, 0.9);
    EXPECT_LT(std::abs(1200 * std::log2(f / expected)), 1.0) << f << " Hz against " << expected << " Hz";
    if (!witness) continue;
    const double g = RenderTest::frequencyOf(theirs(c.name, 1.0), 0.1, 0.9);
    EXPECT_LT(std::abs(1200 * std::log2(g / expected)), 1.0) << "FluidSynth: " << g << " Hz against " << expected;
  }
  if (!witness) GTEST_SKIP() << "fluidsynth or sox is not installed: the product was measured alone";
}

// Envelope stages a zone does not set are as short as the format's defaults: a zone that sets
// only its sustain is at that level a quarter and half a second in (not after a model default
// hold and decay of half a second each), and a note without a release is silent 20 ms after
// its note-off (the model's default release is 50 ms).
TEST_F(SoundFontRender, UnsetEnvelopeStagesTakeTheFormatsDefaults) {
  // Levels against the unenveloped note's at 0.25 s; sustainTolerance in dB.
  auto check = [](const std::vector<float>& full, const std::vector<float>& quiet, double sustainTolerance) {
    const double reference = levelAt(full, 0.25);
    for (double t : {0.25, 0.5}) {
      SCOPED_TRACE(t);
      EXPECT_NEAR(levelAt(full, t) - reference, 0.0, 0.5);
      EXPECT_NEAR(levelAt(quiet, t) - reference, -20.0, sustainTolerance);
    }
    EXPECT_LT(levelAt(full, 0.63) - reference, -60.0);
  };
  check(ours(sineFile({}), "full.sf2", 0.6, 0.8), ours(sineFile({{37, 200}}), "sustain.sf2", 0.6, 0.8), 0.5);
  if (!haveFluidSynth()) GTEST_SKIP() << "fluidsynth or sox is not installed: the product was measured alone";
  SCOPED_TRACE("FluidSynth");
  // FluidSynth maps 1000 cB of sustain onto its 960 cB range: 200 cB sound as 19.2 dB.
  check(theirs("full.sf2", 0.6), theirs("sustain.sf2", 0.6), 1.0);
}
