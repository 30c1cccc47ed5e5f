// The filters, the effects' processors and the arpeggiator allocate nothing on the audio
// thread: global operator new counts on the thread that runs them (after the arpeggiator's lists
// have grown to a slice's events once); the convolution reverb's loader thread may allocate.
#include "alloccount.h"

#include <kvplug/filters/bassline.h>
#include <kvplug/filters/biquad.h>
#include <kvplug/filters/svfltp.h>
#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/effects.h>
#include <kvplug/fx/unit.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace KVPlug;
using AllocationCount::allocationsDuring;

namespace {

TEST(FxNoAlloc, FiltersAndArpeggiatorAllocateNothing) {
  EXPECT_GE(allocationsDuring(AllocationCount::allocateOnce), 1);  // the counter sees allocations
  std::vector<float> l(1024, 0.25f), r(1024, -0.25f);
  float* ch[2] = {l.data(), r.data()};
  std::vector<float> mods(64, 100.0f), zero(64, 0.0f);
  for (std::uint32_t kind : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 16u, 18u, 17u, 19u, 20u, 21u, 22u}) {
    for (int type = 1; type <= (kind == 3 ? 10 : kind == 21 ? 9 : 1); ++type) {
      const auto unit = FX::Unit::create(kind);
      if (kind == 3 || kind == 21) unit->param("Type").set(std::uint8_t(type));
      FX::ProcessorPtr proc = unit->effect().createProcessor(48000);
      EXPECT_EQ(allocationsDuring([&] {
                  for (int block = 0; block < 4; ++block) proc->process(ch, ch, 0, 1024, 32, 2, mods.data(), zero.data());
                }),
                0)
          << kind << " " << type;
    }
  }
  // The convolution reverb with an impulse loaded: a second of noise from sox.
  const std::string impulse = (std::filesystem::temp_directory_path() / "kvtest-noalloc-impulse.wav").string();
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + impulse + "' synth 1 whitenoise vol 0.3").c_str()), 0);
  {
    FX::ConvolutionReverb reverb;
    reverb.setFilename(KVLib::FS::Filename(impulse));
    FX::ProcessorPtr proc = reverb.createProcessor(48000);
    proc->process(ch, ch, 0, 1024, 32, 2, nullptr, nullptr);  // takes the impulse loaded with it
    for (std::size_t block : {32u, 128u, 1024u}) {
      EXPECT_EQ(allocationsDuring([&] {
                  for (int k = 0; k < 200; ++k) proc->process(ch, ch, 0, block, 32, 2, nullptr, nullptr);
                }),
                0)
          << "convolution " << block;
    }
  }
  std::filesystem::remove(impulse);
  FX::Arpeggiator arp;
  FX::Arpeggiator::Params pattern;
  pattern.mode = FX::Arpeggiator::Mode::Poly;
  std::vector<MidiEvent> events;
  events.reserve(64);
  for (int k = 60; k < 68; ++k) events.emplace_back(0x90, 0, k, 100);
  arp.process(48000, 120, pattern, events, 512, true, false);
  EXPECT_EQ(allocationsDuring([&] {
              for (int s = 0; s < 200; ++s) {
                events.clear();
                arp.process(48000, 120, pattern, events, 512, true, false);
              }
            }),
            0);
}

} // namespace
