// Notes from the editor's keyboard while a host renders, under ThreadSanitizer (label
// "threaded"): the editor thread queues them under the plug-in mutex, the audio thread takes
// them at its next block with the host's own events. Every note arrives, in the order played:
// a note-off that overtook its note-on would leave the key held.
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace OMEngine {
namespace {

using Testing::noteOff;
using Testing::noteOn;
using Testing::TestProduct;

TEST(EngineEditorNotes, EveryNoteArrivesInOrderWhileTheHostRenders) {
  TestProduct p;
  std::atomic<bool> done{false};
  // Rounds of 64 keys, each struck then (even keys) let go: 96 events a round, far fewer in
  // all than the queue holds even when no block ran in between.
  constexpr int rounds = 20;
  std::thread editor([&] {
    for (int r = 0; r < rounds; ++r)
      for (std::uint8_t k = 0; k < 64; ++k) {
        p.queueNoteOn(0, k, std::uint8_t(1 + (r + k) % 127));
        if (k % 2 == 0) p.queueNoteOff(0, k);
        std::this_thread::yield();
      }
    done.store(true);
  });
  // The host plays on channel 2 meanwhile, a note struck and let go every block.
  int blocks = 0;
  while (!done.load()) {
    const std::uint8_t key = std::uint8_t(64 + blocks % 64);
    p.block(64, {noteOn(key, 100, 0, 1), noteOff(key, 32, 1)});
    ++blocks;
  }
  editor.join();
  p.block(64);
  const auto& ch = p.channel(0);
  for (std::uint8_t k = 0; k < 64; ++k)
    EXPECT_EQ(ch.keys[k].velocity != 0, k % 2 == 1) << "key " << int(k) << " after " << blocks << " blocks";
  EXPECT_EQ(ch.heldCount(), 32);
  EXPECT_FALSE(p.channel(1).anyHeld()) << "the host's notes were all let go";
}

} // namespace
} // namespace OMEngine
