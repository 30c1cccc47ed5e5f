// URLs of noise colours and built-in waveforms, built and parsed back.
#include <kvplug/synth/oscurl.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace KVPlug::Synth;

namespace {
template <typename E, typename F>
void expectThrow(F&& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no " << text;
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), text);
  }
}
} // namespace

TEST(OscillatorUrls, EveryTypeHasItsUrl) {
  EXPECT_EQ(noiseUrl(NoiseType::Pink).text(), "noise://1/Pink");
  EXPECT_EQ(builtinUrl(OscillatorType::IntegratedSaw).text(), "builtin://3/Integrated%20Saw");
  const KVLib::URL& stairs = builtinUrl(OscillatorType::Stairs);
  EXPECT_EQ(stairs.scheme(), "builtin");
  EXPECT_EQ(stairs.host(), "12");
  EXPECT_EQ(stairs.path(), "/Stairs");
  EXPECT_EQ(&builtinUrl(OscillatorType::Stairs), &stairs) << "one table, filled once";

  for (std::size_t i = 0; i < noiseTypeNames.size(); ++i) {
    const KVLib::URL& url = noiseUrl(NoiseType(i));
    EXPECT_EQ(url.host(), std::to_string(i));
    EXPECT_EQ(KVLib::URL::unescape(url.path()), "/" + std::string(noiseTypeNames[i]));
    EXPECT_EQ(parseNoiseUrl(KVLib::URL(std::string(url.text()))), NoiseType(i));
  }
  for (std::size_t i = 0; i < oscillatorTypeNames.size(); ++i) {
    const KVLib::URL& url = builtinUrl(OscillatorType(i));
    EXPECT_EQ(KVLib::URL::unescape(url.path()), "/" + std::string(oscillatorTypeNames[i]));
    EXPECT_EQ(parseBuiltinUrl(url), OscillatorType(i));
  }

  expectThrow<std::out_of_range>([] { builtinUrl(OscillatorType(13)); }, "invalid index");
  expectThrow<std::out_of_range>([] { noiseUrl(NoiseType(3)); }, "invalid index");
}

TEST(OscillatorUrls, ParsingReadsSchemeAndHost) {
  EXPECT_EQ(parseNoiseUrl(KVLib::URL(std::string("noise://2/Whatever"))), NoiseType::Blue) << "the path is not read";
  EXPECT_EQ(parseBuiltinUrl(KVLib::URL(std::string("builtin://+7x/"))), OscillatorType(7));
  EXPECT_EQ(parseBuiltinUrl(KVLib::URL(std::string("builtin://012"))), OscillatorType::Stairs);

  struct Bad {
    const char* url;
    const char* error;
    bool outOfRange;
  };
  const Bad noise[] = {
      {"builtin://1/Pink", "Not a noise oscillator URL", false},
      {"Noise://1/Pink", "Not a noise oscillator URL", false},
      {"noise://x/Pink", "invalid stoull argument", false},
      {"noise:///Pink", "invalid stoull argument", false},
      {"noise://99999999999999999999999/", "stoull argument out of range", true},
      // 258 would be 2 in 8 bits: refused, as is any number past the last colour.
      {"noise://258/Blue", "Invalid noise type", true},
      {"noise://3/", "Invalid noise type", true},
  };
  for (const Bad& b : noise) {
    const KVLib::URL url{std::string(b.url)};
    if (b.outOfRange) expectThrow<std::out_of_range>([&] { parseNoiseUrl(url); }, b.error);
    else expectThrow<std::invalid_argument>([&] { parseNoiseUrl(url); }, b.error);
  }
  expectThrow<std::invalid_argument>([] { parseBuiltinUrl(noiseUrl(NoiseType::White)); }, "Not a synth oscillator URL");
  expectThrow<std::out_of_range>([] { parseBuiltinUrl(KVLib::URL(std::string("builtin://13/"))); },
                                 "Invalid oscillator type");
}

TEST(OscillatorUrls, TablesAreSharedAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) seen[t] = std::string(builtinUrl(OscillatorType(i % 13)).host());
    });
  for (auto& th : threads) th.join();
  for (const auto& s : seen) EXPECT_EQ(s, "8");
}
