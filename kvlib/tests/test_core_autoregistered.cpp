/*
 * Tests objects that enter a static list for their interface when they are constructed and leave
 * it when they are destroyed. The list for Format holds one entry made before the tests run, so
 * each expected list starts with it, and a test must leave nothing else behind for the next one.
 */
#include <kvlib/core/autoregistered.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

struct Format : KVLib::AutoRegistry<Format> {
  explicit Format(std::string n) : name(std::move(n)) {}
  virtual ~Format() = default;
  std::string name;
};

struct ConstFormat : KVLib::AutoRegistry<const ConstFormat> {
  explicit ConstFormat(int v) : value(v) {}
  int value;
};

// Made while the test program starts, as the library's own registrations are.
KVLib::AutoRegistered<Format> startUp("start-up");

// Keeps the order of the list and copies the names, so the result does not depend on the objects
// staying alive.
std::vector<std::string> names() {
  std::vector<std::string> n;
  for (const Format* f : Format::registry()) n.push_back(f->name);
  return n;
}

} // namespace

TEST(AutoRegistered, ObjectsEnterInOrderAndLeaveWhenDestroyed) {
  EXPECT_EQ(names(), std::vector<std::string>{"start-up"});
  {
    KVLib::AutoRegistered<Format> a("a");
    // Held on the heap so that it can go before its neighbours. Removing the middle entry must
    // leave the others in order.
    auto b = std::make_unique<KVLib::AutoRegistered<Format>>("b");
    KVLib::AutoRegistered<Format> c("c");
    EXPECT_EQ(names(), (std::vector<std::string>{"start-up", "a", "b", "c"}));
    b.reset();
    EXPECT_EQ(names(), (std::vector<std::string>{"start-up", "a", "c"}));
  }
  EXPECT_EQ(names(), std::vector<std::string>{"start-up"});
}

TEST(AutoRegistered, EveryEntryOfAnObjectGoes) {
  {
    KVLib::AutoRegistered<Format> twice("twice");
    // A second entry made by hand. The destructor has to remove both, or the list would keep a
    // pointer to a dead object.
    Format::registry().push_back(&twice);
    EXPECT_EQ(names(), (std::vector<std::string>{"start-up", "twice", "twice"}));
  }
  EXPECT_EQ(names(), std::vector<std::string>{"start-up"});
}

namespace {

// Sees whether its own object is still registered while its members go.
struct Watcher : KVLib::AutoRegistry<Watcher> {
  // A base class destructor runs after that of the class derived from it, so by now the
  // registration should already be undone.
  ~Watcher() {
    auto& r = registry();
    stillRegistered = std::find(r.begin(), r.end(), this) != r.end();
  }
  // Starts as true, so the test also fails if the destructor never runs.
  static inline bool stillRegistered = true;
};

} // namespace

TEST(AutoRegistered, LeavesTheRegistryBeforeItsInterfaceIsDestroyed) {
  { KVLib::AutoRegistered<Watcher> w; }
  EXPECT_FALSE(Watcher::stillRegistered);
}

TEST(AutoRegistered, ConstInterfaces) {
  KVLib::AutoRegistered<const ConstFormat> f(7);
  const auto& r = ConstFormat::registry();
  // The list must hold pointers to const, so entries cannot be changed through it.
  static_assert(std::is_same_v<std::decay_t<decltype(r)>::value_type, const ConstFormat*>);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]->value, 7);
}
