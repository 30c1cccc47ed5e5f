// A fuzz entry under a seeded mutation loop: its seeds, mutated a bounded number of times
// (OM_FUZZ_ITERATIONS, else the loop's own count), each input under a time limit (OM_FUZZ_INPUT_SECONDS,
// 60 unless set). An entry swallows its readers' own errors; anything else that leaves it, an
// input that runs past the limit, and any crash or sanitizer report, is a fault. The readers'
// seeds are the document fixtures and saved host states.
#pragma once

#include "modeltest.h"
#include "watchdog.h"

#include <om/files/statechunk.h>
#include <om/model/bank.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace FuzzLoop {

namespace fs = std::filesystem;
using Bytes = std::string;

// The target byte of the entry: 0 a state stream, then bank, performance, program, wave matrix.
inline char targetOf(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".ombank") return 1;
  if (ext == ".omperf") return 2;
  if (ext == ".omprog") return 3;
  if (ext == ".ommatrix") return 4;
  return -1;
}

// A whole state with a program, a matrix and a performance over a built-in wave and a short
// file, once with the file referenced and once embedded.
inline std::vector<Bytes> savedStates(ModelTest::Builder& build) {
  auto matrix = build.matrix({"Grid", 2, 1, {"OSC:Saw", "kick:200"}});
  build.program({"Lead", {{"G", "s", {{"OSC:Saw", 0, 59}, {"matrix:Grid", 60, 127}, {"kick:200"}}}}});
  auto bank = KVLib::makeRef<OM::Bank>();
  bank->addWaveMatrix(matrix);
  auto perf = build.performance({"Perf", {{0, "Lead"}, {3, "<none>"}}});
  bank->addPerformance(perf);
  bank->currentPerformance = perf;
  std::vector<Bytes> states;
  for (const bool embedded : {false, true}) {
    OM::SettingsBase settings;
    settings.saveAllWavesInFXB = embedded;
    OM::StateSave state;
    state.settings = &settings;
    state.productName = "Ombrix";
    KVLib::IO::ByteStream out;
    OM::saveState(out, *bank, true, state);
    states.emplace_back(std::string(1, '\0') + std::string(out.data().begin(), out.data().end()));
  }
  return states;
}

// Texts that documents and binary files make much of: markup, numbers at their limits, units.
inline const std::vector<std::string_view>& documentTokens() {
  static const std::vector<std::string_view> tokens = {
      "<", ">", "\"", "&", "om:", "idx://#", "99999999999", "-1", "%", "dB",
      "\xff\xff\xff\x7f", std::string_view("\0\0\0\0", 4), "<om:group>", "</om:region>", "ms"};
  return tokens;
}

inline Bytes mutated(const std::vector<Bytes>& seeds, std::mt19937& rng,
                     const std::vector<std::string_view>& tokens = documentTokens()) {
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  Bytes b = seeds[pick(seeds.size())];
  const std::size_t edits = 1 + pick(4);
  for (std::size_t e = 0; e < edits && b.size() > 1; ++e) {
    const std::size_t at = 1 + pick(b.size() - 1);  // the target byte stays
    switch (pick(7)) {
      case 0: b[at] = char(b[at] ^ (1 << pick(8))); break;
      case 1: b[at] = char(pick(256)); break;
      case 2: b.erase(at, 1 + pick(std::min<std::size_t>(64, b.size() - at))); break;
      case 3: {
        const std::size_t from = 1 + pick(b.size() - 1);
        const std::size_t n = 1 + pick(std::min<std::size_t>(64, b.size() - from));
        b.insert(at, b.substr(from, n));
        break;
      }
      case 4: b.insert(at, tokens[pick(tokens.size())]); break;
      case 5: b.resize(at); break;
      case 6: {
        // The tail of another seed of the same target: documents and streams cross over.
        const Bytes& other = seeds[pick(seeds.size())];
        if (other[0] == b[0] && other.size() > 1) b = b.substr(0, at) + other.substr(1 + pick(other.size() - 1));
        break;
      }
    }
  }
  return b;
}

// Runs the seeds and the mutations through the entry, each under the time limit; an input that
// leaves with an exception is a test failure, one that runs past the limit ends the process,
// and either is kept beside the test binary under the name's prefix.
inline void runFuzzLoop(const std::string& name, const std::vector<Bytes>& seeds,
                        const std::vector<std::string_view>& tokens = documentTokens(), long defaultIterations = 3000) {
  ASSERT_FALSE(seeds.empty());
  const auto setting = [](const char* variable, long fallback) {
    const char* env = std::getenv(variable);
    return env ? std::strtol(env, nullptr, 10) : fallback;
  };
  const long iterations = setting("OM_FUZZ_ITERATIONS", defaultIterations);
  KVTest::Watchdog watchdog(std::chrono::seconds(setting("OM_FUZZ_INPUT_SECONDS", 60)));
  std::mt19937 rng(20261219);
  const auto keep = [&](const Bytes& input, long i) {
    const fs::path file = fs::path(KV_TEST_BINARY_DIR) / (name + "-" + std::to_string(i) + ".bin");
    std::ofstream(file, std::ios::binary) << input;
    return file;
  };
  const auto run = [&](const Bytes& input, long i) {
    watchdog.arm(name + " input " + std::to_string(i), [&, i] { std::fprintf(stderr, "kept as %s\n", keep(input, i).c_str()); });
    try {
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "input " << i << " (" << keep(input, i) << "): " << typeid(e).name() << ": " << e.what();
    }
    watchdog.disarm();
  };
  for (std::size_t s = 0; s < seeds.size(); ++s) run(seeds[s], -long(s) - 1);
  for (long i = 0; i < iterations; ++i) run(mutated(seeds, rng, tokens), i);
}

// The readers' loop: saved states and the document fixtures.
inline void runFuzzLoop(const std::string& name) {
  ModelTest::Builder build;  // its folder holds the referenced waves until the end
  std::vector<Bytes> seeds = savedStates(build);
  for (const auto& entry : fs::directory_iterator(fs::path(KV_TEST_DATA_DIR) / "documents")) {
    const char target = targetOf(entry.path());
    if (target < 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::string(1, target) + std::string(std::istreambuf_iterator<char>(in), {}));
  }
  ASSERT_GT(seeds.size(), 4u);
  runFuzzLoop(name, seeds);
}

} // namespace FuzzLoop
