// The undo property while an audio thread renders blocks throughout, playing notes on the
// slots: every exchange the actions make must be one the thread never sees half done (run under
// ThreadSanitizer by scripts/tsan).
#include "undoproperty.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class UndoThreaded : public UndoTest::UndoProperty {
protected:
  void started() override {
    running = true;
    audio = std::thread([this] {
      const KVPlug::MidiEvent notes[] = {KVPlug::MidiEvent(0x90, 0, 60, 100), KVPlug::MidiEvent(0x90, 1, 64, 100)};
      const KVPlug::MidiEvent offs[] = {KVPlug::MidiEvent(0x80, 0, 60, 0), KVPlug::MidiEvent(0x80, 1, 64, 0)};
      for (unsigned n = 0; running.load(); ++n) {
        if (n % 8 == 0) host->block(64, notes, 2);
        else if (n % 8 == 5) host->block(64, offs, 2);
        else host->block(64);
        // A host's pace, roughly: the editor thread gets the mutex between blocks.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  void stopping() override {
    running = false;
    if (audio.joinable()) audio.join();
  }

  std::atomic<bool> running{false};
  std::thread audio;
};

TEST_F(UndoThreaded, RandomSequencesWhileBlocksRender) { UndoTest::runSequences(*this, 3); }

} // namespace
