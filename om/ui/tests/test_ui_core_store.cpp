// The one way the editor writes what the audio thread reads: Editor::store holds the plug-in
// mutex for the change alone, touches what it is given when done, and names its hold after the
// place that stored; Erase makes a shorter list aside, swaps it in under the mutex and lets
// what left go only after it. Outside the core, where this test stands as a panel would, a
// handle reaches neither the plug-in nor the shared state.
#include "editortest.h"

#include <om/ui/commands/erase.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>

#include <kvlib/core/refcount.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using EditorTest::Editor;

// The door: the handle keeps its plug-in and shared state to itself; the root's own plug-in,
// public, shows that the check sees a member that is there.
template <class T> concept ReachesThePlugin = requires(const T& t) { t.plugin(); };
template <class T> concept ReachesTheSharedState = requires(const T& t) { t.impl(); };
static_assert(!ReachesThePlugin<Editor> && !ReachesThePlugin<OM::Ui::SlotEditor>);
static_assert(!ReachesTheSharedState<Editor> && !ReachesTheSharedState<OM::Ui::SlotEditor>);
static_assert(ReachesThePlugin<OM::EditorRoot>);

class Store : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
  // Whether another thread could take the plug-in mutex now.
  bool freeForOthers() {
    return std::async(std::launch::async, [this] {
             if (!plugin->mutex.try_lock()) return false;
             plugin->mutex.unlock();
             return true;
           })
        .get();
  }
};

TEST_F(Store, HoldsTheMutexForTheChangeAloneAndNamesTheHoldAfterItsPlace) {
  plugin->mutex.clearHolds();
  bool heldInside = false, othersKeptOut = false;
  const int answer = editor().store([&] {
    heldInside = plugin->mutex.heldByThisThread();
    othersKeptOut = !freeForOthers();
    return 42;
  });
  const int line = __LINE__ - 5;
  EXPECT_EQ(answer, 42) << "the change's value comes back";
  EXPECT_TRUE(heldInside);
  EXPECT_TRUE(othersKeptOut);
  EXPECT_FALSE(plugin->mutex.heldByThisThread());
  EXPECT_TRUE(freeForOthers());
  const auto holds = plugin->mutex.holds();
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_NE(holds[0].caller.find("test_ui_core_store.cpp:" + std::to_string(line)), std::string::npos)
      << holds[0].caller;
  EXPECT_EQ(holds[0].count, 1u);

  // The root's form, for undo records that keep the root: the same hold.
  bool viaRoot = false;
  Editor::store(editor().root(), [&] { viaRoot = plugin->mutex.heldByThisThread(); });
  EXPECT_TRUE(viaRoot);
  EXPECT_FALSE(plugin->mutex.heldByThisThread());
}

TEST_F(Store, TouchesWhatChangedOnceAndReleasesTheMutexWhenTheChangeFails) {
  KVLib::ModCounted counted;
  bool touchedInside = true;
  editor().store(counted, [&] { touchedInside = counted.modCount() != 0; });
  EXPECT_FALSE(touchedInside) << "touched when the change is done";
  EXPECT_EQ(counted.modCount(), 1);
  EXPECT_THROW(editor().store(counted, [] { throw std::runtime_error("half done"); }), std::runtime_error);
  EXPECT_EQ(counted.modCount(), 2) << "a change that failed part way is touched too";
  EXPECT_FALSE(plugin->mutex.heldByThisThread());
  EXPECT_TRUE(freeForOthers());
}

// An entry that records whether the plug-in mutex was held when it went.
struct Probe : KVLib::RefCounted {
  Probe(const KVPlug::PluginMutex& m, std::vector<bool>& log) : mutex(m), died(log) {}
  ~Probe() override { died.push_back(mutex.heldByThisThread()); }
  const KVPlug::PluginMutex& mutex;
  std::vector<bool>& died;
};

TEST_F(Store, ErasedEntriesLeaveAfterTheMutexAndTheRestKeepTheirOrder) {
  using List = std::vector<KVLib::Ref<Probe>>;
  std::vector<bool> died;
  List list;
  for (int i = 0; i < 6; ++i) list.push_back(KVLib::makeRef<Probe>(plugin->mutex, died));
  List kept{list[0], list[2], list[3]};
  OM::Ui::Selection<List> selection(&list);
  for (std::size_t i : {5u, 1u, 4u}) selection.select(i, false);
  {
    const auto taken = OM::Ui::Erase::take(editor(), selection, list);
    EXPECT_EQ(taken.count(), 3u);
    EXPECT_EQ(list, kept);
  }
  EXPECT_EQ(died, (std::vector<bool>{false, false, false})) << "each went after the mutex";
  kept.clear();

  // Keeping by a test: the shorter list swapped in, the old one released after the mutex.
  EXPECT_FALSE(OM::Ui::Erase::keepOnly(editor(), list, [](const KVLib::Ref<Probe>&) { return true; }));
  const Probe* first = list.front().get();
  EXPECT_TRUE(OM::Ui::Erase::keepOnly(editor(), list, [&](const KVLib::Ref<Probe>& p) { return p.get() == first; }));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(died, (std::vector<bool>(5, false))) << "the two that left went after the mutex";
}

} // namespace
