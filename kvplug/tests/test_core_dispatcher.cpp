// The dispatcher: lifecycle order and its two flags, what its destruction leaves behind, the
// editor calls, and the executor factory.
#include "testhost.h"

#include <gtest/gtest.h>

#include <future>

using namespace KVPlug;
using namespace KVTest;

namespace {

using Lines = std::vector<std::string>;

// Members are destroyed in reverse order, so the host goes first and the log last; the plug-in and
// the host still write to the log while they shut down. The host sits in a unique_ptr so that a
// test can end it early.
struct DispatcherTest : ::testing::Test {
  CallLog log;
  KVLib::Ref<TestPlugin> plugin = KVLib::makeRef<TestPlugin>(log);
  std::unique_ptr<HeadlessHost> host = std::make_unique<HeadlessHost>(plugin, log);
  // This reference dangles after host->destroy(), so tests that call it look only at the log, the
  // plug-in and the editor afterwards.
  RecordingDispatcher& dispatcher = host->dispatcher();
};

TEST_F(DispatcherTest, ConstructionMakesItThePluginsHost) {
  EXPECT_EQ(plugin->dispatcher, &dispatcher);
  EXPECT_EQ(plugin->processInfo.host, &dispatcher);
  EXPECT_EQ(dispatcher.plugin(), plugin.get());
  EXPECT_FALSE(dispatcher.initialized());
  EXPECT_FALSE(dispatcher.active());
}

// The order every wrapper follows, and the transitions of the table of states.
TEST_F(DispatcherTest, LifecycleOrder) {
  host->start(48000, 128);
  EXPECT_EQ(log.take(), (Lines{"prepare", "prepare", "open", "resume"}));
  EXPECT_TRUE(dispatcher.initialized());
  EXPECT_TRUE(dispatcher.active());

  using D = AudioPlugin::Dispatcher;
  // These lambdas must stay without captures: only then do they convert to the plain function
  // pointer in Step.
  auto activate = [](D& d) { d.activate(); };
  auto deactivate = [](D& d) { d.deactivate(); };
  auto reset = [](D& d) { d.reset(); };
  auto initialize = [](D& d) { d.initialize(); };
  auto terminate = [](D& d) { d.terminate(); };
  // One call, the log lines it alone must add, and both flags as they must stand after it.
  struct Step {
    void (*call)(D&);
    Lines calls;
    bool initialized, active;
  };
  // Each row starts from the state the row before it left, so rows can't be reordered or removed
  // singly. For example, activate after terminate logs "resume" and gives false/true, which is why
  // the next terminate logs "suspend" but no "close".
  const Step steps[] = {
      {activate, {}, true, true},
      {deactivate, {"suspend"}, true, false},
      {deactivate, {}, true, false},
      {activate, {"resume"}, true, true},
      {reset, {"prepare"}, true, true},
      {initialize, {}, true, true},  // opens once
      {terminate, {"suspend", "close"}, false, false},
      {terminate, {}, false, false},  // closes once
      {activate, {"resume"}, false, true},
      {terminate, {"suspend"}, false, false},  // never opened: no close
      {initialize, {"open", "resume"}, true, true},
  };
  int n = 0;
  for (const Step& step : steps) {
    step.call(dispatcher);
    EXPECT_EQ(log.take(), step.calls) << "step " << n;
    EXPECT_EQ(dispatcher.initialized(), step.initialized) << "step " << n;
    EXPECT_EQ(dispatcher.active(), step.active) << "step " << n;
    ++n;
  }

  // Destruction terminates, then lets the plug-in go.
  plugin.reset();
  // The fixture's reference was dropped just before, so the host's is the last one and "~plugin"
  // can appear. The table's last row left both flags true, hence "suspend" and "close".
  host->destroy();
  EXPECT_EQ(log.take(), (Lines{"~dispatcher", "suspend", "close", "~plugin"}));
}

TEST_F(DispatcherTest, LifecycleCallsHoldThePluginMutex) {
  struct Probe : TestPlugin {
    using TestPlugin::TestPlugin;
    // try_lock succeeds when the mutex is free or already held by this thread, so true means that
    // no other thread holds it. The comma expression undoes just the extra lock, and is skipped
    // when try_lock fails.
    void open() override { locked.push_back(mutex.try_lock() && (mutex.unlock(), true)); }
    void resume() override { open(); }
    std::vector<bool> locked;
  };
  CallLog probeLog;
  auto probe = KVLib::makeRef<Probe>(probeLog);
  HeadlessHost probeHost(probe, probeLog);
  std::promise<void> locked, release;
  std::thread other([&] {
    std::lock_guard lock(probe->mutex);
    locked.set_value();
    release.get_future().wait();
  });
  // Without this wait, initialize() could take the mutex first and the timeout below would not
  // occur.
  locked.get_future().wait();
  // launch::async is needed: a deferred call would make wait_for return deferred instead of
  // timeout.
  auto init = std::async(std::launch::async, [&] { probeHost.dispatcher().initialize(); });
  EXPECT_EQ(init.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The release must come before the join, because the other thread holds the mutex until it is
  // signalled.
  release.set_value();
  other.join();
  init.get();
  // Recursive, so the hooks could take it again on the calling thread.
  EXPECT_EQ(probe->locked, (std::vector<bool>{true, true}));
}

// Once the wrapper's dispatcher is gone, whatever still reaches the plug-in (a background job,
// its own shutdown hooks) finds the null dispatcher rather than a dead object.
TEST_F(DispatcherTest, DestroyedDispatcherLeavesTheNullDispatcher) {
  // The initial values differ from what the null dispatcher answers, so "" and false prove that
  // close() really asked it.
  struct Chatty : TestPlugin {
    using TestPlugin::TestPlugin;
    void close() override {
      TestPlugin::close();
      dispatcher->beginEdit(1);
      dispatcher->performEdit(1, 0.5);
      host = dispatcher->hostName();
      resized = dispatcher->resizeEditor(10, 10);
    }
    std::string host = "unset";
    bool resized = true;
  };
  CallLog chattyLog;
  auto chatty = KVLib::makeRef<Chatty>(chattyLog);
  auto chattyHost = std::make_unique<HeadlessHost>(chatty, chattyLog);
  chattyHost->start();
  // Made while the dispatcher still exists, and kept past its end for the check below.
  auto executor = chattyHost->dispatcher().create(OfflineExecutorFactory::Queueing);
  chattyLog.clear();
  chattyHost.reset();
  EXPECT_EQ(chatty->dispatcher, &dummy_dispatch);
  EXPECT_EQ(chatty->processInfo.host, &dummy_dispatch);
  // The shutdown hook's requests went nowhere.
  EXPECT_EQ(chattyLog.take(), (Lines{"~dispatcher", "suspend", "close"}));
  EXPECT_EQ(chatty->host, "");
  EXPECT_FALSE(chatty->resized);

  // The executor outlives the dispatcher that made it; its jobs still reach a harmless host.
  std::promise<std::string> answer;
  // The job reads chatty->dispatcher when it runs, not when it is posted. Waiting for the answer
  // also keeps the captured promise alive until the job has used it.
  executor->post([&] { answer.set_value(chatty->dispatcher->hostName()); });
  EXPECT_EQ(answer.get_future().get(), "");
  chatty->reportProgramsChanged();
  EXPECT_TRUE(chattyLog.lines.empty());
}

// A hook that throws while the dispatcher is destroyed must not take the host's process down.
TEST(Dispatcher, ThrowingShutdownHookIsReported) {
  struct Throwing : TestPlugin {
    using TestPlugin::TestPlugin;
    void close() override { throw std::runtime_error("close failed"); }
  };
  CallLog log;
  auto p = KVLib::makeRef<Throwing>(log);
  {
    HeadlessHost host(p, log);
    host.start();
  }
  // Getting here at all shows that the exception stayed inside the destruction, and that the
  // plug-in was still moved to the null dispatcher.
  EXPECT_EQ(p->dispatcher, &dummy_dispatch);
}

TEST_F(DispatcherTest, EditorFollowsTheLifecycle) {
  auto editor = KVLib::makeRef<TestEditor>(plugin.get(), log);
  plugin->setEditor(editor);
  EXPECT_EQ(dispatcher.editor(), editor.get());
  host->start();
  // The editor hears of the opening after the plug-in's own open but before resume.
  EXPECT_EQ(log.take(), (Lines{"prepare", "prepare", "open", "editor pluginOpened", "resume"}));

  dispatcher.openEditor(ParentWindow::x11(0x2a00001), false);
  EXPECT_TRUE(editor->isOpen());
  log.clear();
  dispatcher.terminate();
  // The window closes before processing is suspended, and the editor is told before the plug-in
  // itself closes.
  EXPECT_EQ(log.take(), (Lines{"editorClosed", "editor closing", "implClose", "afterClose", "suspend",
                               "editor pluginClosed", "close"}));
  EXPECT_FALSE(editor->parent());
}

TEST_F(DispatcherTest, DestructionDetachesAnOpenEditor) {
  auto editor = KVLib::makeRef<TestEditor>(plugin.get(), log);
  plugin->setEditor(editor);
  host->start();
  dispatcher.openEditor(ParentWindow::x11(7), true);
  log.clear();
  host->destroy();
  // The second "afterClose" comes from detaching: it closes once more, and closing an editor
  // without a window logs just that line.
  EXPECT_EQ(log.take(), (Lines{"~dispatcher", "editorClosed", "editor closing", "implClose", "afterClose", "suspend",
                               "editor pluginClosed", "close", "afterClose", "editor detached"}));
  EXPECT_EQ(plugin->editor(), nullptr);
  EXPECT_EQ(editor->plugin(), nullptr);
  EXPECT_FALSE(editor->isOpen());
}

TEST_F(DispatcherTest, EditorCallsWithoutEditor) {
  dispatcher.openEditor(ParentWindow::x11(1), false);
  dispatcher.closeEditor();
  int w = 0, h = 0;
  EXPECT_FALSE(dispatcher.editorSize(w, h));
  EXPECT_FALSE(dispatcher.editorCheckSize(w, h));
  EXPECT_FALSE(dispatcher.editorOnSize(100, 100));
  EXPECT_EQ(dispatcher.editor(), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(DispatcherTest, EditorCallsForward) {
  auto editor = KVLib::makeRef<TestEditor>(plugin.get(), log);
  plugin->setEditor(editor);
  int w = 0, h = 0;
  EXPECT_TRUE(dispatcher.editorSize(w, h));
  EXPECT_EQ(std::pair(w, h), std::pair(400, 300));
  // The check corrects its arguments in place: 150x50 is refused and comes back as 200x100. That
  // is also why 150x150 fails below, being too narrow, while 250x150 passes.
  w = 150, h = 50;
  EXPECT_FALSE(dispatcher.editorCheckSize(w, h));
  EXPECT_EQ(std::pair(w, h), std::pair(200, 100));
  EXPECT_FALSE(dispatcher.editorOnSize(150, 150));
  EXPECT_TRUE(dispatcher.editorOnSize(250, 150));
  dispatcher.openEditor(ParentWindow::x11(3), true);
  dispatcher.closeEditor();
  EXPECT_EQ(log.take(), (Lines{"onSize 150x150", "onSize 250x150", "implOpen 3 1", "editor opened", "editorOpened",
                               "editorClosed", "editor closing", "implClose", "afterClose"}));
}

TEST_F(DispatcherTest, CreatesQueueingAndReplacingExecutors) {
  for (auto mode : {OfflineExecutorFactory::Queueing, OfflineExecutorFactory::Replacing}) {
    auto executor = dispatcher.create(mode);
    // An assertion that ends the test, since the next lines dereference the executor.
    ASSERT_TRUE(executor);
    std::promise<void> ran;
    executor->post([&] { ran.set_value(); });
    ran.get_future().wait();
  }
}

} // namespace
