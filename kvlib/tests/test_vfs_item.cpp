#include <kvlib/io/bytestream.h>
#include <kvlib/vfs/item.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVLib;
using VFS::Item;
using VFS::ItemRef;
using VFS::Type;

namespace {

// A node of a test tree addressed by "t:" URLs.
class TestItem : public VFS::AbstractItem {
public:
  TestItem(std::string url, Type type, std::vector<ItemRef> kids = {}, ItemRef target = {})
      : m_url(std::move(url)), m_type(type), m_children(std::move(kids)), m_target(std::move(target)) {}
  URL url() const override { return URL(m_url); }
  std::uint64_t modified() const override { return 7; }
  std::uint64_t size() const override { return 3; }
  Type type() const override { return m_type; }
  ItemRef linkTarget() const override { return m_target; }
  std::vector<ItemRef> children() const override { return m_children; }

private:
  std::string m_url;
  Type m_type;
  std::vector<ItemRef> m_children;
  ItemRef m_target;
};

ItemRef make(const std::string& url, Type type, std::vector<ItemRef> kids = {}, ItemRef target = {}) {
  return ItemRef(new TestItem(url, type, std::move(kids), std::move(target)));
}

class TestProvider : public AutoRegistered<VFS::Provider> {
public:
  TestProvider(std::vector<std::string> schemes, std::string answer, bool throws = false)
      : AutoRegistered<VFS::Provider>(std::move(schemes)), m_answer(std::move(answer)), m_throws(throws) {}
  ItemRef item(const URL& url) const override {
    ++calls;
    if (m_throws) throw std::runtime_error("provider failed");
    if (m_answer.empty() || url.path() == "/none") return {};
    return make(m_answer + url.text(), Type::file);
  }
  mutable int calls = 0;

private:
  std::string m_answer;
  bool m_throws;
};

template <typename F>
std::string messageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no exception>";
}

} // namespace

TEST(VfsItem, UnknownSchemesAndRelativeUrls) {
  URL unknown(std::string("x-unknown://a"));
  EXPECT_EQ(messageOf([&] { Item::forURL(unknown); }), "x-unknown://a");
  EXPECT_THROW(Item::forURL(unknown), std::invalid_argument);
  EXPECT_FALSE(Item::exists(unknown));
  EXPECT_FALSE(Item::exists(URL(std::string("relative/a.wav"))));
  EXPECT_FALSE(Item::exists(URL()));
  EXPECT_THROW(Item::forURL(URL(std::string("relative/a.wav"))), std::invalid_argument);
  // Schemes compare exactly.
  TestProvider p({"lib"}, "found:");
  EXPECT_THROW(Item::forURL(URL(std::string("LIB://x"))), std::invalid_argument);
  EXPECT_EQ(p.calls, 0);
}

TEST(VfsItem, ProvidersAreAskedInRegistrationOrder) {
  TestProvider first({"other", "t"}, "");         // knows nothing
  TestProvider second({"t"}, "second:");
  TestProvider third({"t"}, "third:");
  URL u(std::string("t://h/p"));
  ItemRef item = Item::forURL(u);
  EXPECT_EQ(item->url().text(), "second:t://h/p");
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(third.calls, 0);
  EXPECT_TRUE(Item::exists(u));
  // When every provider answers null the URL is unknown.
  EXPECT_THROW(Item::forURL(URL(std::string("t://h/none"))), std::invalid_argument);
  EXPECT_FALSE(Item::exists(URL(std::string("t://h/none"))));
}

TEST(VfsItem, ProviderFailures) {
  TestProvider broken({"broken"}, "", true);
  URL u(std::string("broken://x"));
  EXPECT_EQ(messageOf([&] { Item::forURL(u); }), "provider failed");
  EXPECT_FALSE(Item::exists(u)); // the default test counts a failure as no
}

TEST(VfsItem, ProvidersLeaveTheRegistryWithTheirObject) {
  URL u(std::string("gone://x"));
  {
    TestProvider p({"gone"}, "here:");
    EXPECT_TRUE(Item::exists(u));
  }
  EXPECT_FALSE(Item::exists(u));
}

TEST(VfsItem, AbstractDefaults) {
  ItemRef item = make("t:///Kits/Snare%201.wav", Type::file);
  EXPECT_EQ(item->path(), "/Kits/Snare 1.wav");
  EXPECT_EQ(item->name(), "Snare 1");
  EXPECT_EQ(item->parsingName(), "Snare 1");
  EXPECT_EQ(item->displayName(false), "Snare 1");
  EXPECT_EQ(item->displayName(true), "/Kits/Snare 1.wav");
  EXPECT_FALSE(item->isHidden());
  EXPECT_FALSE(item->isFileSystem());
  EXPECT_FALSE(item->parent());
  EXPECT_EQ(item->notifications(), nullptr);
  item->refresh();
  for (auto f : std::initializer_list<std::function<void()>>{
           [&] { item->create("a", Type::folder); }, [&] { item->tempfile("a.wav", true); },
           [&] { item->rename("b"); }, [&] { item->remove(); }, [&] { item->child("c"); },
           [&] { item->openInStream(); }, [&] { item->openOutStream(); }})
    EXPECT_EQ(messageOf(f), "Unsupported");
}

TEST(VfsItem, ListingsSortContainersFirstThenByUrl) {
  std::vector<ItemRef> items = {
    make("t:/b.wav", Type::file),   make("t:/z", Type::folder),  make("t:/a.wav", Type::file),
    make("t:/y", Type::volume),     make("t:/c", Type::link),    make("t:/x", Type::library),
    make("t:/0", Type::other),
  };
  std::sort(items.begin(), items.end(), [](const ItemRef& a, const ItemRef& b) { return a->less(*b); });
  std::vector<std::string> order;
  for (auto& i : items) order.push_back(i->url().text());
  EXPECT_EQ(order, (std::vector<std::string>{"t:/x", "t:/y", "t:/z", "t:/0", "t:/a.wav", "t:/b.wav", "t:/c"}));
}

TEST(VfsItem, Equality) {
  EXPECT_TRUE(make("t:/a", Type::file)->equals(*make("t:/a", Type::file)));
  EXPECT_FALSE(make("t:/a", Type::file)->equals(*make("t:/a", Type::folder)));
  EXPECT_FALSE(make("t:/a", Type::file)->equals(*make("t:/b", Type::file)));
}

TEST(VfsItem, LinksCountAsWhatTheyPointTo) {
  ItemRef toFolder = make("t:/l1", Type::link, {}, make("t:/f", Type::folder));
  ItemRef toFile = make("t:/l2", Type::link, {}, make("t:/f.wav", Type::file));
  ItemRef dangling = make("t:/l3", Type::link);
  EXPECT_TRUE(toFolder->isContainer());
  EXPECT_FALSE(toFolder->isFile());
  EXPECT_TRUE(toFile->isFile());
  EXPECT_EQ(dangling->resolvedType(), Type::link);
  EXPECT_FALSE(dangling->isFile());
  EXPECT_FALSE(dangling->isContainer());
}

namespace {

class Labelled : public VFS::ProxyItem {
public:
  using ProxyItem::ProxyItem;
  std::string name() const override { return "My Samples"; }
};

} // namespace

TEST(VfsItem, ProxyPassesEverythingOn) {
  ItemRef folder = make("t:/lib", Type::folder, {make("t:/lib/a.wav", Type::file)});
  ItemRef proxy(new Labelled(folder));
  EXPECT_EQ(proxy->url(), folder->url());
  EXPECT_EQ(proxy->type(), Type::folder);
  EXPECT_EQ(proxy->modified(), 7u);
  EXPECT_EQ(proxy->size(), 3u);
  ASSERT_EQ(proxy->children().size(), 1u);
  EXPECT_EQ(proxy->children()[0]->url().text(), "t:/lib/a.wav");
  EXPECT_EQ(proxy->name(), "My Samples");
  EXPECT_EQ(proxy->path(), "/lib");
  EXPECT_EQ(proxy->notifications(), nullptr);
  EXPECT_TRUE(proxy->isContainer());
  EXPECT_TRUE(proxy->equals(*folder)); // the wrapped item decides
  EXPECT_EQ(messageOf([&] { proxy->openInStream(); }), "Unsupported");
  EXPECT_EQ(folder->refCount(), 2);
  proxy.reset();
  EXPECT_EQ(folder->refCount(), 1);
}
