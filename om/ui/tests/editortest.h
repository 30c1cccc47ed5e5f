// The editor's tests over the product: a plug-in object whose root carries the shared editing
// state, driven by a headless host; banks from ModelTest::Builder; the idle ticks of the run
// loop's manual clock; and a recorder of editor events.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/plugin/ombrix.h>

#include <kvlib/log/logger.h>
#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>

#include "datahome.h"
#include "modeltest.h"
#include "testhost.h"
#include "testutil.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace EditorTest {

using OM::Ui::Editor;
using OM::Ui::State;

// The state and tag of every event, as "EDITCHNG 33".
inline std::string describe(std::uint64_t tag, State state) {
  std::string t;
  for (int i = 7; i >= 0; --i) t += char((tag >> (8 * i)) & 0xFF);
  return t + " " + std::to_string(int(state));
}

struct Recorder {
  explicit Recorder(Editor& editor)
      : handle(editor.events().addListener([this](const Editor::Event& e) { seen.push_back(describe(e.tag, e.state)); })) {}
  std::vector<std::string> take() { return std::exchange(seen, {}); }
  std::vector<std::string> seen;
  KVLib::NotificationBinder::Handle handle;
};

// The editor's log lines at DEBUG and finer while it lives.
struct EditorLog {
  EditorLog() : level(Editor::logger().level()) {
    Editor::logger().setLevel(KVLib::Logger::TRACE);
    handle = KVLib::NotificationBinder::Handle(Editor::logger().records().bind(
        [this](const KVLib::Logger::Record& r) { lines.push_back(*r.text); }));
  }
  ~EditorLog() { Editor::logger().setLevel(level); }
  int level;
  std::vector<std::string> lines;
  KVLib::NotificationBinder::Handle handle;
};

class Fixture : public KVTest::TempDir {
protected:
  using Factory = OM::EditorRoot::Factory;

  void SetUp() override {
    KVTest::TempDir::SetUp();
    KVUi::RunLoop::instance().useManualClock();
  }
  void TearDown() override {
    host.reset();
    plugin.reset();
    KVTest::TempDir::TearDown();
  }

  OM::Ombrix& make(Factory factory = &OM::Ui::EditingRoot::make) {
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, factory);
    host = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(plugin), calls);
    host->start(48000, 256);
    return *plugin;
  }
  Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }
  Editor::Impl& shared() { return sharedState(editor()); }
  // Installs the bank as the plug-in's, replacing what it held.
  void install(const KVLib::Ref<OM::Bank>& bank) { plugin->loadBank(*bank, true, false); }
  // The run loop's idle ticks, 33 ms each.
  static void tick(int n = 1) { KVUi::Timer::advanceClock(33 * std::uint64_t(n)); }
  // Runs the editor's background tasks until every one has ended (workers finish on their own).
  void drainTasks() {
    KVTest::Watchdog watchdog;
    watchdog.arm("the editor's background tasks");
    while (!editor().asyncTasks().empty()) {
      editor().asyncTasks().idle();
      std::this_thread::yield();
    }
  }

  // A program of one group "G" on the shape "S" with two regions: "kick" on keys 0-63 and
  // "snare" on 64-127.
  KVLib::Ref<OM::Program> program(const std::string& name) {
    return build.program({name, {{"G", "S", {{"kick", 0, 63}, {"snare", 64, 127}}}}});
  }

  KVTest::CallLog calls;
  KVLib::Ref<OM::Ombrix> plugin;
  std::unique_ptr<KVTest::HeadlessHost> host;
  ModelTest::Builder build;
};

} // namespace EditorTest
