// The editor's readers of the voice table against a rendering thread: the audio thread writes a
// voice's record when the voice starts and stops, under the plug-in mutex, and the readers take
// it too (ThreadSanitizer reports a reader that does not).
#include <om/plugin/ombrix.h>

#include "modeltest.h"
#include "testhost.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class OmbrixVoiceTable : public KVTest::TempDir {};

TEST_F(OmbrixVoiceTable, TheEditorReadsItWhileBlocksRender) {
  ModelTest::Builder build;
  build.program({"P", {{"g", "", {{"kick", 0, 59}, {"snare", 60, 127}}}}});
  KVTest::CallLog log;
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0);
  KVTest::HeadlessHost host(KVLib::Ref<KVPlug::AudioPlugin>(plugin), log);
  host.start(48000, 256);
  plugin->loadBank(OM::Bank(*build.bank({{"one", {{0, "P"}}}})), true, false);
  const OM::Wave* kick = build.waves.at("kick").get();

  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int key = 0; !done.load(); key = (key + 7) % 128) {
      host.block(64, {KVTest::midi(0x90, 0, key, 100, 0)});
      host.block(64, {KVTest::midi(0x80, 0, key, 0, 0)});
    }
  });
  std::size_t seen = 0;
  for (int i = 0; i < 20; ++i) {
    for (std::size_t v = 0; v < OM::Ombrix::engineVoices; ++v) {
      seen += plugin->isVoicePlaying(v, kick);
      seen += plugin->isVoicePlayingThrough(v, nullptr);
    }
    seen += plugin->playingBuffers().size();
  }
  done.store(true);
  audio.join();
  EXPECT_GT(seen, 0u);
}

} // namespace
