// The CLAP module in our own host with a wave long enough to stream from disk, played in blocks
// of 1, 7 and 4,096 frames: under ThreadSanitizer (label "threaded") the host's audio thread,
// the engine's workers and the disk streamer race as in a real host, and a report is a fault.
// Two instances end while voices still stream and starve (the host renders faster than the
// disk delivers); under AddressSanitizer whatever they held must be gone at exit.
#include "claphost.h"

#include "datahome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#include <sanitizer/allocator_interface.h>
#define KV_ALLOCATED_BYTES() __sanitizer_get_current_allocated_bytes()
#endif
#endif
#ifndef KV_ALLOCATED_BYTES
#define KV_ALLOCATED_BYTES() mallinfo2().uordblks
#endif

// fontconfig keeps the character sets of added fonts as offsets from their owner, so the leak
// checker cannot see that they are still referenced.
extern "C" __attribute__((weak, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

using namespace KVTest::Clap;
using OMTest::dataHome;

// A ten-second sine made by sox, an SFZ mapping it across the keyboard, and the product's own
// host state of it, made by the state tool through the product's import.
const std::string& longWaveState() {
  static const std::string state = [] {
    const std::filesystem::path dir = dataHome() / "streamed";
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "long.wav").string(), sfz = (dir / "long.sfz").string(),
                      out = (dir / "long.state").string();
    if (std::system(("sox -n -r 48000 -b 16 -c 2 '" + wav + "' synth 10 sine 220 gain -6 2>/dev/null").c_str()) != 0)
      return std::string();
    std::ofstream(sfz) << "<region> sample=long.wav lokey=0 hikey=127 pitch_keycenter=57\n";
    if (std::system(("'" KV_STATE_TOOL "' make '" + sfz + "' '" + out + "' >/dev/null").c_str()) != 0) return std::string();
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return state;
}

std::unique_ptr<Instance> loaded(std::uint32_t maxFrames) {
  auto in = std::make_unique<Instance>();
  MemoryStreams given;
  given.bytes = longWaveState();
  if (!in->ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(in->plugin, &given.in)) throw std::runtime_error("state");
  in->activate(48000, maxFrames);
  return in;
}

TEST(ProductStreaming, AStreamedWavePlaysInBlocksOfEverySize) {
  if (longWaveState().empty()) GTEST_SKIP() << "sox or the state tool failed";
  for (const std::uint32_t block : {1u, 7u, 4096u}) {
    SCOPED_TRACE(block);
    auto in = loaded(4096);
    // Half a second of notes on, the streamed part included (the head in memory is short),
    // then the release.
    float late = 0;
    std::uint32_t played = 0;
    for (std::uint32_t at = 0; at < 48000; at += block, played += block) {
      Events events;
      if (at == 0) {
        events.note(CLAP_EVENT_NOTE_ON, 0, 0, 57, 1.0);
        events.note(CLAP_EVENT_NOTE_ON, 0, 0, 64, 1.0);
      }
      if (at <= 36000 && at + block > 36000) {
        events.note(CLAP_EVENT_NOTE_OFF, 36000 - at, 0, 57, 0.0);
        events.note(CLAP_EVENT_NOTE_OFF, 36000 - at, 0, 64, 0.0);
      }
      const Block b = in->process(block, events);
      ASSERT_NE(b.status, CLAP_PROCESS_ERROR);
      if (at >= 24000 && at < 36000) late = std::max(late, b.peak());
    }
    EXPECT_GT(late, 0.01f) << "the streamed part sounds";
  }
}

// Many voices at once, rendered as fast as the host can: the disk falls behind and voices
// starve; the instances end with them still playing. What they held is given back: after a
// first round (which fills the module's own caches) another leaves no more allocated.
TEST(ProductStreaming, InstancesEndWhileTheirStarvedVoicesStream) {
  if (longWaveState().empty()) GTEST_SKIP() << "sox or the state tool failed";
  const auto round = [] {
    auto a = loaded(4096), b = loaded(4096);
    for (int block = 0; block < 40; ++block)
      for (auto* in : {a.get(), b.get()}) {
        Events events;
        if (block % 4 == 0)
          for (int key = 30 + block; key < 60 + block; key += 2) events.note(CLAP_EVENT_NOTE_ON, 0, 0, key, 1.0);
        if (in->process(4096, events).status == CLAP_PROCESS_ERROR) return false;
      }
    return true;
  };
  ASSERT_TRUE(round());
  const std::size_t before = KV_ALLOCATED_BYTES();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(round());
  const std::size_t after = KV_ALLOCATED_BYTES();
  EXPECT_LT(after, before + (256u << 10)) << "allocated after the first round " << before << ", after three more " << after;
}

} // namespace
