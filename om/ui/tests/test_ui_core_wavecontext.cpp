// The editor's wave context keeps sample buffers that lost their last reference until no voice
// reads them and a block has completed since; then a collection frees them. ASan sees a buffer
// freed early when the next block reads it.
#include "editortest.h"

#include <om/ui/core/product.h>
#include <om/ui/core/wavecontext.h>

#include <kvplug/midi/event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace EditorTest;

namespace {

class WaveContext : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    // Held in memory: buffers, not streams.
    editor().settings().dfdBufferSize = 1u << 20;
  }
  Editor::WaveContextImpl& context() { return editor().waveContext(); }
  // A wave of the editor's context, which the builder's programs then play.
  KVLib::Ref<OM::Wave> editorWave(const std::string& name, std::uint32_t frames) {
    ModelTest::soxSine(path(name + ".wav"), frames);
    auto wave = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(path(name + ".wav")), context());
    build.waves[name] = wave;
    return wave;
  }
  // Points the region at another wave: the region's buffer loses its last reference while a
  // voice may still play it. The wave itself lives on, as an undo step's snapshot keeps it.
  void dropWave(OM::Region& region) {
    OM::Mapping changed(region);
    changed.setWave(build.waves["other"]);
    OM::Ui::ProductLock lock(*plugin->editorUi());
    static_cast<OM::Mapping&>(region) = std::move(changed);
  }
  bool playing() { return !plugin->playingBuffers().empty(); }
  // Releases the note and renders until its voice ended; false when it plays on.
  bool releaseNote() {
    host->block(256, {KVPlug::MidiEvent(0x80, 0, 60, 0)});
    for (int blocks = 0; playing() && blocks < 2000; ++blocks) host->block(256);
    return !playing();
  }
};

TEST_F(WaveContext, ABufferLivesWhileAVoicePlaysItAndUntilABlockCompleted) {
  auto wave = editorWave("long", 44100 * 4);
  build.wave("other");
  auto p = build.program({"P", {{"G", "S", {{"long"}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  OM::Region& region = *p->groups[0]->regions[0];

  host->block(256, {KVPlug::MidiEvent(0x90, 0, 60, 100)});
  ASSERT_TRUE(playing()) << "the note plays the wave";
  dropWave(region);
  EXPECT_EQ(context().heldCount(), 1u) << "released into the context, not freed";
  for (int i = 0; i < 4; ++i) {
    host->block(256);
    context().collect();
    EXPECT_EQ(context().heldCount(), 1u) << "a voice still reads it";
  }
  ASSERT_TRUE(releaseNote()) << "the voice ended";
  context().collect();
  EXPECT_EQ(context().heldCount(), 0u);
}

TEST_F(WaveContext, ABufferReleasedInTheCurrentBlockWaitsForTheNext) {
  auto wave = editorWave("short", 2000);
  build.wave("other");
  auto p = build.program({"P", {{"G", "S", {{"short"}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  host->block(256);
  dropWave(*p->groups[0]->regions[0]);
  ASSERT_EQ(context().heldCount(), 1u);
  context().collect();
  context().collect();
  EXPECT_EQ(context().heldCount(), 1u) << "no block completed since the release";
  host->block(256);
  context().collect();
  EXPECT_EQ(context().heldCount(), 0u);
}

TEST_F(WaveContext, ACommitCollects) {
  auto wave = editorWave("short", 2000);
  build.wave("other");
  auto p = build.program({"P", {{"G", "S", {{"short"}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  dropWave(*p->groups[0]->regions[0]);
  host->block(256);
  ASSERT_EQ(context().heldCount(), 1u);
  editor().undoQueue().push("step", [] {}, [] {});
  EXPECT_EQ(context().heldCount(), 0u) << "the undo queue's event sweeps";
}

// Buffers come back on a pool thread while the audio thread renders and the editor collects:
// none is freed while a voice reads it (ASan, TSan), and all are freed in the end. Counts are
// plain, so the buffers move to the one thread and no other thread releases meanwhile.
TEST_F(WaveContext, BuffersReleasedOnAPoolThreadWhileAVoiceRenders) {
  auto wave = editorWave("long", 44100 * 4);
  build.wave("other");
  auto p = build.program({"P", {{"G", "S", {{"long"}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  host->block(256, {KVPlug::MidiEvent(0x90, 0, 60, 100)});
  ASSERT_TRUE(playing());
  dropWave(*p->groups[0]->regions[0]);

  std::vector<KVLib::Ref<OM::RangedWaveBuffer>> made;
  for (int i = 0; i < 16; ++i)
    made.push_back(context().makeBuffer(wave->source(), {std::uint32_t(i * 100), std::uint32_t(i * 100 + 4000)}));
  // 200 blocks: about a second of the four the wave lasts, so the voice plays throughout.
  std::atomic<bool> rendered{false};
  std::thread audio([&] {
    for (int i = 0; i < 200; ++i) host->block(256);
    rendered = true;
  });
  std::thread pool([made = std::move(made)]() mutable {
    while (!made.empty()) made.pop_back();
  });
  while (!rendered.load()) context().collect();
  pool.join();
  audio.join();
  ASSERT_TRUE(playing());
  host->block(256);
  context().collect();
  EXPECT_EQ(context().heldCount(), 1u) << "the playing buffer stays; the pool's ones went";

  ASSERT_TRUE(releaseNote()) << "the voice ended";
  host->block(256);
  context().collect();
  EXPECT_EQ(context().heldCount(), 0u);
}

} // namespace
