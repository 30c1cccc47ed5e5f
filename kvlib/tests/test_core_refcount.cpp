#include <kvlib/core/refcount.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace KVLib;

namespace {

struct Tracker {
  int destroyed = 0;
  int disposed = 0;
};

template <typename Base>
struct Counted : Base {
  explicit Counted(Tracker* t) : t(t) {}
  Counted(const Counted&) = default;
  ~Counted() override { ++t->destroyed; }
  Tracker* t;
};

struct Plain : Counted<RefCounted> {
  using Counted::Counted;
  void dispose() noexcept override {
    ++t->disposed;
    Counted::dispose();
  }
};
struct Shared : Counted<AtomicRefCounted> {
  using Counted::Counted;
};
struct Weak : Counted<WeakRefCounted> {
  using Counted::Counted;
  std::vector<int> payload = std::vector<int>(64, 7);  // something for ASan to watch
};
struct Derived : Plain {
  using Plain::Plain;
};

} // namespace

TEST(RefCount, EmptyReferencesReleaseNothing) {
  Ref<Plain> r;
  EXPECT_FALSE(r);
  r.reset();
  Ref<Plain> moved = std::move(r);
  Ref<Plain> copy = moved;
  copy = moved;
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(copy.get(), nullptr);
}

TEST(RefCount, LastOfSeveralReferencesDisposesOnce) {
  Tracker t;
  auto* p = new Plain(&t);
  EXPECT_EQ(p->refCount(), 0);
  {
    Ref<Plain> a(p);
    EXPECT_EQ(p->refCount(), 1);
    Ref<Plain> b = a;
    Ref<Plain> c;
    c = b;
    EXPECT_EQ(p->refCount(), 3);
    Ref<Plain> d = std::move(c);
    EXPECT_FALSE(c);
    EXPECT_EQ(p->refCount(), 3);
    a.reset();
    b = nullptr;
    EXPECT_EQ(t.disposed, 0);
  }
  EXPECT_EQ(t.disposed, 1);
  EXPECT_EQ(t.destroyed, 1);
}

TEST(RefCount, AssignmentAcquiresBeforeReleasing) {
  Tracker t;
  Ref<Plain> a(new Plain(&t));
  Ref<Plain>& alias = a;
  a = alias;  // self-assignment must not dispose
  a = std::move(alias);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->refCount(), 1);
  // Assigning a reference that is kept alive only by the target itself.
  Ref<Plain> inner(new Plain(&t));
  Plain* raw = inner.get();
  inner = raw;
  EXPECT_EQ(raw->refCount(), 1);
  EXPECT_EQ(t.destroyed, 0);
}

TEST(RefCount, CopiedObjectStartsUnowned) {
  Tracker t;
  Ref<Plain> a(new Plain(&t)), b = a;
  Plain copy(*a);
  EXPECT_EQ(copy.refCount(), 0);
  EXPECT_EQ(a->refCount(), 2);
  Ref<Plain> c(new Plain(std::move(*a)));
  EXPECT_EQ(c->refCount(), 1);
  EXPECT_EQ(a->refCount(), 2);
}

TEST(RefCount, DerivedConvertsToBaseAndCompares) {
  Tracker t;
  Ref<Derived> d(new Derived(&t));
  Ref<Plain> p = d;
  EXPECT_EQ(p, d);
  EXPECT_EQ(d->refCount(), 2);
  Ref<Plain> q = std::move(d);
  EXPECT_EQ(q->refCount(), 2);
  std::unordered_set<Ref<Plain>> set{p, q};
  EXPECT_EQ(set.size(), 1u);
  EXPECT_TRUE(dynamic_ref_cast<Derived>(p));
}

TEST(RefCount, AtomicCounterDisposesExactlyOnceAcrossThreads) {
  Tracker t;
  Ref<Shared> root(new Shared(&t));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([copy = root] {
      for (int n = 0; n < 20000; ++n) {
        Ref<Shared> local = copy;
        Ref<Shared> other = std::move(local);
      }
    });
  root.reset();
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.destroyed, 1);
}

TEST(RefCount, UnsignedAtomicCounter) {
  struct Host : RefCountedT<std::atomic<unsigned>, unsigned> {};
  Ref<Host> a(new Host), b = a;
  EXPECT_EQ(a->refCount(), 2u);
}

TEST(WeakRef, DestroyedOnLastStrongFreedOnLastWeak) {
  Tracker t;
  Ref<Weak> strong(new Weak(&t));
  WeakRef<Weak> weak(strong);
  EXPECT_EQ(weak.weakCount(), 2);
  {
    Ref<Weak> locked = weak.lock();
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->refCount(), 2);
  }
  strong.reset();
  EXPECT_EQ(t.destroyed, 1);  // at once, not when the weak reference goes
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(weak.lock());
  EXPECT_EQ(weak.weakCount(), 1);  // memory kept for this weak reference
  WeakRef<Weak> second = weak;
  EXPECT_FALSE(second.lock());
  weak.reset();
  EXPECT_EQ(second.weakCount(), 1);
  second.reset();  // frees the memory; ASan reports any early free or leak
  EXPECT_EQ(t.destroyed, 1);
}

TEST(WeakRef, WithoutWeakReferencesDisposalFreesAtOnce) {
  Tracker t;
  { Ref<Weak> strong(new Weak(&t)); }
  EXPECT_EQ(t.destroyed, 1);
}

TEST(WeakRef, CopyOfWeaklyReferencedObjectStartsFresh) {
  Tracker t;
  Ref<Weak> orig(new Weak(&t));
  WeakRef<Weak> w1(orig), w2(orig);
  Ref<Weak> copy(new Weak(*orig));
  EXPECT_EQ(copy->refCount(), 1);
  EXPECT_EQ(WeakRef<Weak>(copy).weakCount(), 2);  // its own 1, plus the temporary
  copy.reset();                                   // freed by its own disposal
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_TRUE(w1.lock());
  EXPECT_EQ(w1.weakCount(), 3);
}

TEST(WeakRef, EmptyAndUnsharedLockGiveNothing) {
  WeakRef<Weak> empty;
  EXPECT_FALSE(empty.lock());
  EXPECT_TRUE(empty.expired());
  Tracker t;
  auto* p = new Weak(&t);  // count 0: owned by nobody yet
  WeakRef<Weak> w(p);
  EXPECT_FALSE(w.lock());
  Ref<Weak> owner(p);
  EXPECT_TRUE(w.lock());
}

TEST(WeakRef, ReassignmentMovesTheWeakUnit) {
  Tracker t;
  Ref<Weak> a(new Weak(&t)), b(new Weak(&t));
  WeakRef<Weak> w(a);
  w = b;
  EXPECT_EQ(WeakRef<Weak>(a).weakCount(), 2);
  EXPECT_EQ(w.weakCount(), 2);
  WeakRef<Weak> moved = std::move(w);
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(moved.lock(), b);
  a.reset();
  b.reset();
  EXPECT_EQ(t.destroyed, 2);
}

TEST(WeakRef, SharedInstanceOnDemand) {
  static Tracker t;
  auto instance = [] {
    static WeakRef<Weak> current;
    Ref<Weak> r = current.lock();
    if (!r) {
      r = new Weak(&t);
      current = r;
    }
    return r;
  };
  Ref<Weak> a = instance(), b = instance();
  EXPECT_EQ(a, b);
  a.reset();
  b.reset();
  EXPECT_EQ(t.destroyed, 1);
  Ref<Weak> c = instance();  // made again on the next use
  EXPECT_TRUE(c);
  c.reset();
  EXPECT_EQ(t.destroyed, 2);
}

TEST(WeakRef, OverAlignedObjectsStillFreeCorrectly) {
  struct alignas(64) Big : WeakRefCounted {
    char data[64];
  };
  Ref<Big> r(new Big);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.get()) % 64, 0u);
}

namespace {
struct Node : ModCounted {
  std::vector<Node*> children;
  bool isModified() const override {
    if (ModCounted::isModified()) return true;
    for (auto* c : children)
      if (c->isModified()) return true;
    return false;
  }
  void markSaved() override {
    ModCounted::markSaved();
    for (auto* c : children) c->markSaved();
  }
};
} // namespace

TEST(ModCounted, TouchAndSave) {
  ModCounted m;
  EXPECT_FALSE(m.isModified());
  m.touch();
  EXPECT_TRUE(m.isModified());
  ModCounted copy(m);
  EXPECT_TRUE(copy.isModified());
  m.markSaved();
  EXPECT_FALSE(m.isModified());
  m.touch();
  EXPECT_TRUE(m.isModified());
  ModCounted moved(std::move(m));
  EXPECT_TRUE(moved.isModified());
  EXPECT_FALSE(m.isModified());
}

TEST(ModCounted, ContainerAsksChildrenAndSavesTheTree) {
  Node root, mid, leaf;
  root.children = {&mid};
  mid.children = {&leaf};
  EXPECT_FALSE(root.isModified());
  leaf.touch();
  EXPECT_TRUE(root.isModified());
  EXPECT_TRUE(mid.isModified());
  root.markSaved();
  EXPECT_FALSE(root.isModified());
  EXPECT_FALSE(leaf.isModified());
}

namespace {
// The counted base after another one, as model objects that extend a value type have it.
struct Front {
  virtual ~Front() = default;
  std::vector<int> front = std::vector<int>(8, 1);
};
struct WeakSecond : Front, Counted<WeakRefCounted> {
  using Counted::Counted;
};
} // namespace

TEST(WeakRef, CountedBaseNeedNotComeFirst) {
  Tracker t;
  Ref<WeakSecond> strong(new WeakSecond(&t));
  WeakRef<WeakSecond> weak(strong);
  EXPECT_EQ(weak.weakCount(), 2);
  EXPECT_EQ(weak.lock().get(), strong.get());
  strong.reset();
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_FALSE(weak.lock());
  weak.reset();  // ASan sees a block found at the wrong place
}
