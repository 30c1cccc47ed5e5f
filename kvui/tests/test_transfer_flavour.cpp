#include <kvui/transfer/platform.h>
#include <kvui/transfer/referencelist.h>
#include <kvui/transfer/transferable.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace KVUi;
using Bytes = DataFlavour::Bytes;
using Paths = std::vector<std::string>;
using URLs = std::vector<KVLib::URL>;

namespace {

const auto& Text = PlatformTransferable::TextFlavour::instance();
const auto& Html = PlatformTransferable::HTMLFlavour::instance();
const auto& Url = PlatformTransferable::URLFlavour::instance();
const auto& Files = PlatformTransferable::FileFlavour::instance();
const auto& UrlList = DataFlavour::URLListFlavour::instance();

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// UTF-16LE of ASCII text.
std::string wide(const std::string& s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}
std::string le32(std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string dropFiles(std::uint32_t offset, std::uint32_t fWide) {
  return le32(offset) + le32(0) + le32(0) + le32(0) + le32(fWide);
}

std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

// A flavour of the product's that only converts: source of "a" values, converting from text.
class Upper : public DataFlavour {
public:
  Upper() : DataFlavour("application/x-test-upper") {}
  FlavourSet conversions() const override { return {&Text}; }
  std::any convertFrom(const DataFlavour& s, const std::any& v) const override {
    if (!s.is("text/plain")) throw std::invalid_argument("from");
    std::string t = std::any_cast<std::string>(v);
    for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
    return t;
  }
};
const Upper upper;

} // namespace

TEST(DataFlavour, RegistryAndNames) {
  const DataFlavour::Registry& r = DataFlavour::registry();
  struct Row {
    const char* name;
    const char* format;
  };
  for (Row row : {Row{"text/plain", "UTF8_STRING"}, Row{"text/html", "text/html"},
                  Row{"application/x-url", "application/x-url"}, Row{"application/x-files", "application/x-files"},
                  Row{"text/uri-list", "text/uri-list"}, Row{"application/x-test-upper", "application/x-test-upper"}}) {
    const DataFlavour::Entry* e = r.find(row.name);
    ASSERT_NE(e, nullptr) << row.name;
    EXPECT_EQ(e->format, row.format);
  }
  EXPECT_EQ(r.findFormat("text/plain;charset=utf-8")->flavour, &Text);

  DataFlavour second("application/x-test-upper");  // registers nothing new
  EXPECT_EQ(r.find("application/x-test-upper")->flavour, &upper);
  FlavourSet set{&upper};
  EXPECT_EQ(set.count(&second), 1u);  // the same flavour by name

  EXPECT_EQ(message([] { DataFlavour f(""); }), "Could not register data flavour: ");
  EXPECT_EQ(message([] { DataFlavour f(std::string("a\0b", 3)); }), "Could not register data flavour: a");  // what() ends at the zero
  EXPECT_EQ(fnv1a("a"), 0xaf63dc4c8601ec8cull);  // the published FNV-1a test vector

  DataFlavour base("application/x-test-base");
  EXPECT_EQ(message([&] { base.unpackBytes(Bytes{}); }), "Cannot unpack data");
  EXPECT_EQ(message([&] { base.pack(std::any()); }), "Cannot pack data");
  EXPECT_EQ(message([&] { base.convertFrom(Text, std::any()); }), "from");
  EXPECT_EQ(message([&] { base.convertTo(Text, std::any()); }), "to");
  EXPECT_TRUE(base.conversions().empty());
}

TEST(DataFlavour, TextHtmlAndUrlBytes) {
  EXPECT_EQ(Text.pack(std::string("h\xC3\xA9")), bytes("h\xC3\xA9"));
  EXPECT_EQ(std::any_cast<std::string>(Text.unpackBytes(bytes(""))), "");
  EXPECT_THROW(Text.pack(std::any(42)), std::bad_any_cast);

  struct HtmlRow {
    std::string block, text;
  };
  std::vector<HtmlRow> html = {
      {"<b>x</b>", "<b>x</b>"},
      {"\xFF\xFE" + wide("<i>y</i>"), "<i>y</i>"},
      {"\xFF\xFE" + wide("<i>y</i>") + std::string(2, '\0'), "<i>y</i>"},
      {"\xFE\xFF" + std::string("\0<\0p\0>", 6), "<p>"},
      {"\xFF\xFE\x41", ""},  // an odd byte after the mark
      {"", ""},
  };
  for (const HtmlRow& row : html) EXPECT_EQ(std::any_cast<std::string>(Html.unpackBytes(bytes(row.block))), row.text);
  EXPECT_EQ(Html.pack(std::string("<p>")), bytes("<p>"));

  KVLib::URL u("https://example.com/a");
  Bytes packed = Url.pack(u);
  EXPECT_EQ(packed, bytes(wide("https://example.com/a") + std::string(2, '\0')));
  EXPECT_EQ(std::any_cast<KVLib::URL>(Url.unpackBytes(packed)), u);
  EXPECT_EQ(std::any_cast<KVLib::URL>(Url.unpackBytes(bytes(wide("file:///x") + std::string(3, '\0')))),
            KVLib::URL("file:///x"));
  EXPECT_THROW(Url.unpackBytes(bytes("h")), std::length_error);
  EXPECT_THROW(Url.pack(std::string("x")), std::bad_any_cast);
}

TEST(DataFlavour, UrlListBytes) {
  std::string block = "# comment\r\nfile:///a/b\r\n\r\n  http://h/c\n";
  URLs urls = std::any_cast<URLs>(UrlList.unpackBytes(bytes(block)));
  EXPECT_EQ(urls, (URLs{KVLib::URL("file:///a/b"), KVLib::URL("http://h/c")}));
  EXPECT_TRUE(std::any_cast<URLs>(UrlList.unpackBytes(Bytes{})).empty());
  EXPECT_EQ(UrlList.pack(urls), bytes("file:///a/b\r\nhttp://h/c\r\n"));
  EXPECT_THROW(UrlList.pack(std::any(Paths{})), std::bad_any_cast);

  EXPECT_EQ(std::any_cast<Paths>(UrlList.convertTo(Files, urls)), Paths{"/a/b"});
  EXPECT_EQ(std::any_cast<Paths>(UrlList.convertTo(Files, URLs{KVLib::URL("file://elsewhere/x")})), Paths{});
  EXPECT_EQ(std::any_cast<URLs>(UrlList.convertFrom(Files, Paths{"/a/b", "/c"})),
            (URLs{KVLib::URL::fromPath(std::string_view("/a/b")), KVLib::URL::fromPath(std::string_view("/c"))}));
  EXPECT_EQ(message([&] { UrlList.convertFrom(Text, std::string()); }), "from");
  EXPECT_EQ(message([&] { UrlList.convertTo(Text, urls); }), "to");
}

TEST(DataFlavour, DropFilesBlocks) {
  Bytes empty = Files.pack(Paths{});
  EXPECT_EQ(empty.size(), 22u);
  EXPECT_EQ(empty, bytes(dropFiles(20, 1) + std::string(2, '\0')));

  Paths two = {"/tmp/a b", "/x/\xC3\xA9"};
  Bytes packed = Files.pack(two);
  EXPECT_EQ(packed.size(), 20u + (2 * 8 + 2) + (2 * 4 + 2) + 2) << "the header, two wide names, the closing zero";
  EXPECT_EQ(std::any_cast<Paths>(Files.unpackBytes(packed)), two);
  EXPECT_THROW(Files.pack(std::string()), std::bad_any_cast);

  // Names are bytes: one that is no UTF-8 comes back as it went, and so do the others beside it.
  for (const Paths& names : {Paths{"/x/caf\xE9.wav"}, Paths{"/x/\xC3\xA9.wav", "/x/caf\xE9.wav", "/x/a\x80" "b"},
                             Paths{"/x/\xC3"}, Paths{"/x/\xED\xA0\x80"}, Paths{"/x/\xC0\xAF"}}) {
    const Bytes block = Files.pack(names);
    EXPECT_EQ(std::any_cast<Paths>(Files.unpackBytes(block)), names) << names.front();
    EXPECT_EQ(block[16], 0) << "an 8-bit list: " << names.front();
  }

  struct Row {
    const char* what;
    std::string block;
    Paths names;  // empty with throws
    bool throws;
  };
  std::vector<Row> rows = {
      {"short header", dropFiles(20, 1).substr(0, 19), {}, true},
      {"offset past the end", dropFiles(40, 1) + wide("/a") + std::string(4, '\0'), {}, true},
      {"offset inside the header", dropFiles(8, 1) + std::string(4, '\0'), {}, true},
      {"name without terminator", dropFiles(20, 1) + wide("/abc"), {}, true},
      {"odd trailing byte", dropFiles(20, 1) + wide("/ab") + "\0", {}, true},
      {"no closing zero", dropFiles(20, 1) + wide("/a") + std::string(2, '\0'), {"/a"}, false},
      {"offset at the end", dropFiles(20, 1), {}, false},
      {"later offset", dropFiles(24, 1) + "xxxx" + wide("/q") + std::string(4, '\0'), {"/q"}, false},
      {"narrow names", dropFiles(20, 0) + std::string("/n1\0/n2\0\0", 9), {"/n1", "/n2"}, false},
  };
  for (const Row& row : rows) {
    if (row.throws) {
      EXPECT_EQ(message([&] { Files.unpackBytes(bytes(row.block)); }), "Damaged file list") << row.what;
    } else {
      EXPECT_EQ(std::any_cast<Paths>(Files.unpackBytes(bytes(row.block))), row.names) << row.what;
    }
  }
}

// A scratch folder per test.
class FileLinks : public KVTest::TempDir {};

TEST_F(FileLinks, ALinkUnpacksAsItsTarget) {
  writeFile("target.wav", "x");
  std::filesystem::create_symlink(dir / "target.wav", dir / "shortcut.wav");
  Bytes packed = Files.pack(Paths{path("shortcut.wav"), path("target.wav")});
  EXPECT_EQ(std::any_cast<Paths>(Files.unpackBytes(packed)), (Paths{path("target.wav"), path("target.wav")}));
}

TEST(DataFlavour, FileConversions) {
  EXPECT_EQ(Files.conversions(), (FlavourSet{&Url, &UrlList}));
  EXPECT_EQ(std::any_cast<Paths>(Files.convertFrom(Url, KVLib::URL("file:///a/b.wav"))), Paths{"/a/b.wav"});
  EXPECT_EQ(std::any_cast<KVLib::URL>(Files.convertTo(Url, Paths{"/a/b.wav", "/c"})),
            KVLib::URL::fromPath(std::string_view("/a/b.wav")));
  // The URL list converts with the file list by its own rules, in both directions.
  EXPECT_EQ(std::any_cast<Paths>(Files.convertFrom(UrlList, URLs{KVLib::URL("file:///a"), KVLib::URL("http://h/")})),
            Paths{"/a"});
  EXPECT_EQ(std::any_cast<URLs>(Files.convertTo(UrlList, Paths{"/a"})), URLs{KVLib::URL::fromPath(std::string_view("/a"))});
  EXPECT_EQ(message([&] { Files.convertTo(Url, Paths{}); }), "Unsupported format");
  EXPECT_EQ(message([&] { Files.convertFrom(Text, std::string()); }), "Unsupported format");
  EXPECT_EQ(message([&] { Files.convertTo(Text, Paths{}); }), "Unsupported format");
}

TEST(Transferable, SelectionsAndProxies) {
  SimpleSelection<Paths> files(Files, Paths{"/a"});
  EXPECT_TRUE(files.isDataFlavourSupported(Files));
  EXPECT_FALSE(files.isDataFlavourSupported(Text));
  EXPECT_EQ(message([&] { files.data(Text); }), "Unsupported flavour");

  TextSelection plain("t");
  EXPECT_EQ(plain.flavours(), FlavourSet{&Text});
  EXPECT_EQ(message([&] { plain.data(Html); }), "Unsupported flavour");
  TextSelection rich("t", "<b>t</b>");
  EXPECT_EQ(std::any_cast<std::string>(rich.data(Html)), "<b>t</b>");

  std::vector<std::unique_ptr<Transferable>> members;
  members.push_back(std::make_unique<TextSelection>("first"));
  members.push_back(std::make_unique<TextSelection>("second", "<i>second</i>"));
  ProxyTransferable proxy(std::move(members));
  EXPECT_EQ(std::any_cast<std::string>(proxy.data(Text)), "first");
  EXPECT_EQ(std::any_cast<std::string>(proxy.data(Html)), "<i>second</i>");
  EXPECT_EQ(proxy.flavours(), (FlavourSet{&Text, &Html}));
  EXPECT_FALSE(proxy.isDataFlavourSupported(Files));
  EXPECT_EQ(message([&] { proxy.data(Files); }), "Unsupported flavour");
}

TEST(Transferable, ConversionClosures) {
  SimpleSelection<Paths> files(Files, Paths{"/a/b", "/c"});
  ConvertingTransferable<const Transferable&> fromFiles(files);
  EXPECT_EQ(fromFiles.flavours(), (FlavourSet{&Files, &Url, &UrlList}));
  EXPECT_EQ(std::any_cast<URLs>(fromFiles.data(UrlList)),
            (URLs{KVLib::URL::fromPath(std::string_view("/a/b")), KVLib::URL::fromPath(std::string_view("/c"))}));
  EXPECT_EQ(std::any_cast<KVLib::URL>(fromFiles.data(Url)), KVLib::URL::fromPath(std::string_view("/a/b")));
  EXPECT_EQ(&fromFiles.source(), &files);

  // What a file manager drops: a URL list, which must yield files.
  SimpleSelection<URLs> list(UrlList, URLs{KVLib::URL("file:///a/b"), KVLib::URL("https://h/x")});
  ConvertingTransferable<const Transferable&> fromList(list);
  EXPECT_TRUE(fromList.isDataFlavourSupported(Files));
  EXPECT_EQ(std::any_cast<Paths>(fromList.data(Files)), Paths{"/a/b"});

  SimpleSelection<std::string> text(Text, "abc");
  ConvertingTransferable<const Transferable&> fromText(text);
  EXPECT_EQ(message([&] { fromText.data(Files); }), "Unsupported format");
  EXPECT_FALSE(fromText.isDataFlavourSupported(Files));
  // A flavour that converts from text is supported through its own conversions.
  EXPECT_TRUE(fromText.isDataFlavourSupported(upper));
  EXPECT_EQ(std::any_cast<std::string>(fromText.data(upper)), "ABC");

  SimpleSelection<Paths> none(Files, Paths{});
  ConvertingTransferable<const Transferable&> fromNone(none);
  EXPECT_EQ(message([&] { fromNone.data(Url); }), "Unsupported format");
}

namespace {

struct Item : KVLib::WeakRefCounted {
  explicit Item(int id) : id(id) {}
  int id;
};
const ReferenceListFlavour<Item> items("application/x-test-items");
const ReferenceListFlavour<Item> otherItems("application/x-test-other-items");

std::vector<int> ids(const std::any& v) {
  std::vector<int> out;
  for (const auto& r : std::any_cast<const std::vector<KVLib::Ref<Item>>&>(v)) out.push_back(r->id);
  return out;
}

} // namespace

TEST(ReferenceList, LiveEntriesOnly) {
  KVLib::Ref<Item> a(new Item(1)), b(new Item(2)), c(new Item(3));
  Bytes packed = items.pack(std::vector<KVLib::Ref<Item>>{a, b, c});
  ASSERT_EQ(packed.size(), 28u + 3 * 8);
  EXPECT_EQ(ids(items.unpackBytes(packed)), (std::vector<int>{1, 2, 3}));
  b.reset();  // copied, then deleted: the paste must not reach it
  EXPECT_EQ(ids(items.unpackBytes(packed)), (std::vector<int>{1, 3}));

  EXPECT_EQ(message([&] { items.pack(std::vector<Item*>{}); }), "Could not pack value");
  EXPECT_EQ(message([&] { otherItems.unpackBytes(packed); }), "Cannot read foreign memory");
  struct Row {
    std::size_t at;
    const char* what;
  };
  for (Row row : {Row{0, "process"}, Row{4, "module"}, Row{12, "flavour"}}) {
    Bytes foreign = packed;
    foreign[row.at] ^= 0x10;
    EXPECT_EQ(message([&] { items.unpackBytes(foreign); }), "Cannot read foreign memory") << row.what;
  }
  Bytes shortened(packed.begin(), packed.end() - 1);
  EXPECT_THROW(items.unpackBytes(shortened), std::ios_base::failure);
  Bytes huge = packed;
  huge[27] = 0x7F;  // a count no block holds
  EXPECT_THROW(items.unpackBytes(huge), std::ios_base::failure);
}

TEST(ReferenceList, DeadEntriesArePruned) {
  for (int i = 0; i < 1000; ++i) {
    KVLib::Ref<Item> gone(new Item(i));
    items.pack(std::vector<KVLib::Ref<Item>>{gone});
  }
  EXPECT_LE(detail::ReferenceRegistry::size(), 130u);
}
