// The editor's door into the product and its threading contract: the plug-in mutex is taken
// for short changes on the UI thread only, and the change is announced after it is released.
#include <om/ui/core/product.h>

#include <om/plugin/ombrix.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <kvui/components/widget.h>

#include <future>
#include <thread>

namespace {

class ProductDoor : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0);
  }
  void TearDown() override {
    plugin.reset();
    KVTest::TempDir::TearDown();
  }
  OM::EditorRoot& root() { return *plugin->editorUi(); }
  // Whether another thread could take the plug-in mutex now.
  bool freeForOthers() {
    return std::async(std::launch::async, [this] {
             if (!plugin->mutex.try_lock()) return false;
             plugin->mutex.unlock();
             return true;
           })
        .get();
  }

  KVLib::Ref<OM::Ombrix> plugin;
};

using ProductDoorDeathTest = ProductDoor;

// A change made under the lock inside an edit scope: the audio thread is kept out while the lock
// lives, and the listeners hear of the change once the lock is gone.
TEST_F(ProductDoor, ALockedChangeIsAnnouncedAfterTheLock) {
  std::vector<bool> heldWhenHeard;
  KVLib::NotificationBinder::Handle h = root().events.bind(
      [&](const OM::EditorRoot::Event&) { heldWhenHeard.push_back(plugin->mutex.heldByThisThread()); });
  {
    OM::EditorRoot::Edit edit(root(), OM::EditorState::Program, "Program");
    EXPECT_TRUE(freeForOthers());
    {
      OM::Ui::ProductLock lock(root());
      EXPECT_TRUE(plugin->mutex.heldByThisThread());
      EXPECT_FALSE(freeForOthers()) << "the audio thread waits while the lock lives";
    }
    EXPECT_FALSE(plugin->mutex.heldByThisThread());
  }
  EXPECT_EQ(heldWhenHeard, std::vector<bool>{false});
}

TEST_F(ProductDoorDeathTest, TheLockIsForTheUiThreadAndNotForListeners) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH(std::thread([this] { OM::Ui::ProductLock lock(root()); }).join(),
                     "taken for edits on the UI thread");
  EXPECT_DEBUG_DEATH(
      {
        OM::Ui::ProductLock lock(root());
        root().notify(OM::EditorState::Bank, KVUi::Tags::editChange);
      },
      "told with the plug-in mutex released");
}

} // namespace
