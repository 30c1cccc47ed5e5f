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
        readPlayedData();
        // A host's pace, roughly: the editor thread gets the mutex between blocks.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  void stopping() override {
    running = false;
    if (audio.joinable()) audio.join();
  }

  // After each block, what every voice plays is read as the block read it: a wave or buffer
  // freed while a voice still plays it shows under ASan (and as a race under TSan).
  void readPlayedData() {
    std::lock_guard lock(plugin->mutex);
    for (const OM::Ombrix::VoiceRecord& v : plugin->voiceTable()) {
      if (v.wave) played += v.wave->info().frames;
      if (v.buffer) played += v.buffer->range().end;
    }
  }

  std::uint64_t played = 0;
  std::atomic<bool> running{false};
  std::thread audio;
};

TEST_F(UndoThreaded, RandomSequencesWhileBlocksRender) {
  EXPECT_EQ(UndoTest::failingSequence(*this, 3), "");
}

// A played region's wave replaced, again and again, by waves only the model holds: each replaced
// wave's last reference is in an undo step, which goes as the full queue drops its oldest step or
// as a new edit drops the undone ones, while the notes on the region go on.
TEST_F(UndoThreaded, StepsHoldingPlayedWavesGoWhileBlocksRender) {
  start();
  auto& queue = editor().undoQueue();
  for (unsigned n = 0; n < 2 * queue.limit() + 4; ++n) {
    slot->groups().selectAndNotify(1, true);
    slot->regions().selectAndNotify(0, true);
    OM::Region& region = *slot->group().regions.at(0);
    {
      const std::string name = "x" + std::to_string(n);
      KVLib::Ref<OM::Wave> wave = fresh->wave(name + ":2000");
      fresh->waves.erase(name);
      edit(UndoTest::State::RegionMapping, [&] { region.setWave(wave); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (n % 5 == 4) {
      editor().undo();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  EXPECT_EQ(queue.position(), queue.limit());
}

} // namespace
