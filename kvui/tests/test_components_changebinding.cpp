// Change bindings: targets run when the value changes and on update, sources re-evaluate, the
// enabling setter drives components, and a source that fires after the binding is gone reaches
// nothing.
#include <kvui/components/changebinding.h>
#include <kvui/models/listmodel.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using KVUi::ChangeBinding;

TEST(ChangeBinding, TargetsRunOnChangeAndOnUpdate) {
  bool state = false;
  std::vector<bool> seen;
  ChangeBinding<bool> b([&] { return state; });
  b.addTarget([&](bool v) { seen.push_back(v); });
  EXPECT_FALSE(b.value());
  struct Step {
    bool state;
    bool update;  // update() instead of changed()
    std::vector<bool> seen;
  };
  const Step steps[] = {
      {false, false, {false}},               // the first evaluation counts as a change
      {false, false, {false}},               // same value: nothing
      {true, false, {false, true}},
      {true, true, {false, true, true}},     // update applies anyway
      {false, false, {false, true, true, false}},
  };
  for (const Step& s : steps) {
    state = s.state;
    if (s.update) b.update();
    else b.changed();
    EXPECT_EQ(seen, s.seen);
    EXPECT_EQ(b.value(), s.state);
  }
}

TEST(ChangeBinding, SourcesReevaluateUntilTheBindingGoes) {
  KVLib::Notifications<> changes;
  KVUi::ListSelectionT<> selection;
  int calls = 0;
  bool any = false;
  {
    auto b = std::make_unique<ChangeBinding<bool>>([&] { return !selection.isEmpty() || any; });
    b->on(changes).on(selection).addTarget([&](bool) { ++calls; });
    b->update();
    EXPECT_EQ(calls, 1);
    selection.select(2, KVUi::ListSelectionModel::Replace);
    EXPECT_EQ(calls, 2);
    selection.select(3, KVUi::ListSelectionModel::Replace);  // still true
    EXPECT_EQ(calls, 2);
    selection.clear();
    EXPECT_EQ(calls, 3);
    any = true;
    changes.notify();
    EXPECT_EQ(calls, 4);
  }
  changes.notify();
  selection.select(1, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(calls, 4);
}

TEST(ChangeBinding, EnablingDrivesComponents) {
  auto a = KVLib::makeRef<KVUi::Component>();
  auto c = KVLib::makeRef<KVUi::Component>();
  bool on = false;
  auto b = std::make_shared<ChangeBinding<bool>>([&] { return on; });
  b->bindSetter(*a, ChangeBinding<bool>::enabling()).bindSetter(*c, ChangeBinding<bool>::enabling()).invalidates(*a);
  b->update();
  EXPECT_FALSE(a->isEnabled());
  EXPECT_FALSE(c->isEnabled());
  on = true;
  b->changed();
  EXPECT_TRUE(a->isEnabled());
  EXPECT_TRUE(c->isEnabled());
  // A component that keeps a binding driving itself still goes (the leak checker watches).
  a->keepAlive(b);
  std::weak_ptr<ChangeBinding<bool>> weak = b;
  b.reset();
  EXPECT_FALSE(weak.expired());
  a = nullptr;
  EXPECT_TRUE(weak.expired());
}
