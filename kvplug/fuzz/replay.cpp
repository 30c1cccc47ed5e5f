// Runs an entry point once over every file named, or every file inside the folders named, in
// name order: the committed corpus replayed in CI, one reproducer, or (built for a fuzzer) the
// one input the fuzzer hands it. Sanitizer findings end the run with their own report; an input
// that runs longer than KVFUZZ_INPUT_SECONDS (60 unless set) ends it as a hang.
#include "watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

#ifdef KVFUZZ_ALL
// Every entry point under its own name: the first argument picks one.
#define KVFUZZ_ENTRY(name) extern "C" int kvfuzz_##name(const std::uint8_t*, std::size_t);
#include "kvfuzz_entries.h"
#undef KVFUZZ_ENTRY
namespace {
struct Named {
  const char* name;
  Entry entry;
};
#define KVFUZZ_ENTRY(name) {#name, kvfuzz_##name},
const Named entries[] = {
#include "kvfuzz_entries.h"
};
#undef KVFUZZ_ENTRY
} // namespace
#else
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
#endif

int main(int argc, char** argv) {
  int first = 1;
#ifdef KVFUZZ_ALL
  Entry run = nullptr;
  for (const Named& e : entries)
    if (argc > 1 && std::string(argv[1]) == e.name) run = e.entry;
  if (!run) {
    std::fprintf(stderr, "usage: kvfuzz_replay <entry point> <file or folder>...\n");
    return 1;
  }
  first = 2;
#else
  const Entry run = LLVMFuzzerTestOneInput;
#endif
  std::vector<std::filesystem::path> inputs;
  for (int i = first; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& entry : std::filesystem::directory_iterator(p))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.push_back(p);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  const char* limit = std::getenv("KVFUZZ_INPUT_SECONDS");
  KVTest::Watchdog watchdog(std::chrono::seconds(limit ? std::strtol(limit, nullptr, 10) : 60));
  for (const auto& p : inputs) {
    watchdog.arm(p.string());
    std::ifstream in(p, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", p.c_str());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    watchdog.disarm();
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
