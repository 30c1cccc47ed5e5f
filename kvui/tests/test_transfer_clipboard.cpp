#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/transfer.h>

#include "transfer/clipboard_platform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace KVUi;
using Bytes = DataFlavour::Bytes;
using Paths = std::vector<std::string>;
using Strings = std::vector<std::string>;

namespace {

const auto& Text = PlatformTransferable::TextFlavour::instance();
const auto& Html = PlatformTransferable::HTMLFlavour::instance();
const auto& Files = PlatformTransferable::FileFlavour::instance();
const auto& UrlList = DataFlavour::URLListFlavour::instance();

// Another program's data: bytes by target.
class ForeignObject : public DataObject {
public:
  std::map<std::string, Bytes, std::less<>> targets;
  DataResult getData(std::string_view format, Bytes& out) const override {
    auto it = targets.find(format);
    if (it == targets.end()) return DataResult::BadFormat;
    out = it->second;
    return DataResult::Ok;
  }
  DataResult queryGetData(std::string_view format) const override {
    return targets.count(format) ? DataResult::Ok : DataResult::BadFormat;
  }
};

// Records what the clipboard asks of the display.
class RecordingPlatform : public detail::ClipboardPlatform {
public:
  RecordingPlatform() { detail::setClipboardPlatform(this); }
  ~RecordingPlatform() override {
    clearClipboard();
    detail::setClipboardPlatform(nullptr);
  }
  void own(const std::shared_ptr<WinDataObject>&) override { calls.push_back("own"); }
  void disown() override { calls.push_back("disown"); }
  std::shared_ptr<const DataObject> foreignContents() override {
    calls.push_back("foreign");
    return foreign;
  }
  void handToManager(const WinDataObject& object) override {
    calls.push_back("manager");
    Bytes b;
    if (object.getData("UTF8_STRING", b) == DataResult::Ok) saved = std::string(b.begin(), b.end());
  }
  Strings calls;
  std::shared_ptr<const DataObject> foreign;
  std::string saved;
};

// A transferable whose flavours' values are of the wrong type or fail.
class Broken : public Transferable {
public:
  std::any data(const DataFlavour& f) const override {
    if (f.is("text/plain")) return std::any(42);  // not a string
    if (f.is("text/html")) throw std::bad_alloc();
    throw std::runtime_error("gone");
  }
  FlavourSet flavours() const override { return {&Text, &Html, &Files}; }
};

Strings all(WinDataObject::Enum& e) {
  Strings out;
  e.next(100, out);
  return out;
}

} // namespace

TEST(WinDataObject, QueriesAndReads) {
  WinDataObject files(std::make_unique<SimpleSelection<Paths>>(Files, Paths{"/a/b"}));
  EXPECT_EQ(files.queryGetData("image/png"), DataResult::BadFormat);
  Bytes out;
  EXPECT_EQ(files.getData("image/png", out), DataResult::Unexpected);
  // Files, and by conversion the URL and the URL list.
  for (const char* format : {"application/x-files", "application/x-url", "text/uri-list"})
    EXPECT_EQ(files.queryGetData(format), DataResult::Ok) << format;
  EXPECT_EQ(files.queryGetData("UTF8_STRING"), DataResult::BadFormat);
  Strings formats = all(*files.enumFormats());
  std::sort(formats.begin(), formats.end());
  EXPECT_EQ(formats, (Strings{"application/x-files", "application/x-url", "text/uri-list"}));
  ASSERT_EQ(files.getData("text/uri-list", out), DataResult::Ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), "file:///a/b\r\n");
  EXPECT_EQ(files.getData("UTF8_STRING", out), DataResult::Unexpected);  // nothing converts to text

  WinDataObject text(std::make_unique<TextSelection>("t\xC3\xA9"));
  Strings textFormats = all(*text.enumFormats());
  EXPECT_EQ(textFormats, (Strings{"UTF8_STRING", "text/plain;charset=utf-8"}));
  ASSERT_EQ(text.getData("text/plain;charset=utf-8", out), DataResult::Ok);
  EXPECT_EQ(out, Bytes({'t', 0xC3, 0xA9}));

  WinDataObject broken(std::make_unique<Broken>());
  EXPECT_EQ(broken.getData("UTF8_STRING", out), DataResult::InvalidArg);
  EXPECT_EQ(broken.getData("text/html", out), DataResult::OutOfMemory);
  EXPECT_EQ(broken.getData("application/x-files", out), DataResult::Unexpected);
}

TEST(WinDataObject, Enumerator) {
  WinDataObject::Enum e({"a", "b", "c"});
  Strings out;
  std::uint32_t fetched = 9;
  EXPECT_EQ(e.next(2, out, &fetched), DataResult::Ok);
  EXPECT_EQ(fetched, 2u);
  std::unique_ptr<WinDataObject::Enum> clone = e.clone();
  EXPECT_EQ(e.next(5, out, &fetched), DataResult::False);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(out, (Strings{"a", "b", "c"}));
  EXPECT_EQ(e.next(1, out, &fetched), DataResult::False);
  EXPECT_EQ(fetched, 0u);
  Strings fromClone;
  EXPECT_EQ(clone->next(1, fromClone), DataResult::Ok);
  EXPECT_EQ(fromClone, Strings{"c"});  // continues where it was cloned, on its own
  EXPECT_EQ(e.reset(), DataResult::Ok);
  EXPECT_EQ(e.skip(2), DataResult::Ok);
  EXPECT_EQ(e.skip(2), DataResult::False);
}

TEST(PlatformTransferable, ReadsForeignData) {
  auto foreign = std::make_shared<ForeignObject>();
  foreign->targets["text/plain;charset=utf-8"] = Bytes{'h', 'i'};
  foreign->targets["text/uri-list"] = Bytes{'f', 'i', 'l', 'e', ':', '/', '/', '/', 'x', '\r', '\n'};
  foreign->targets["application/x-files"] = Bytes{1, 2, 3};  // damaged
  PlatformTransferable bare(foreign);
  EXPECT_EQ(bare.flavours(), (FlavourSet{&Text, &UrlList, &Files}));
  EXPECT_EQ(std::any_cast<std::string>(bare.data(Text)), "hi");  // read from the alternative target
  EXPECT_THROW(bare.data(Files), std::invalid_argument);          // the damaged block
  try {
    bare.data(Html);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unsupported flavour");
  }

  foreign->targets.erase("application/x-files");
  ConvertingTransferable<PlatformTransferable> converting(foreign);
  EXPECT_EQ(std::any_cast<Paths>(converting.data(Files)), Paths{"/x"});

  // Text only: no conversion leads to files.
  auto textOnly = std::make_shared<ForeignObject>();
  textOnly->targets["UTF8_STRING"] = Bytes{'t'};
  auto what = [](const Transferable& t) {
    try {
      t.data(Files);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(what(PlatformTransferable(textOnly)), "Unsupported flavour");
  EXPECT_EQ(what(ConvertingTransferable<PlatformTransferable>(textOnly)), "Unsupported format");
}

TEST(Transfer, ActionBits) {
  EXPECT_EQ(transferBit(Transfer::Copy), 1);
  EXPECT_EQ(transferBit(Transfer::Move), 2);
  EXPECT_EQ(transferBit(Transfer::Link), 4);
  EXPECT_EQ(transferBit(Transfer::None), 0);
  EXPECT_TRUE(allows(5, Transfer::Link));
  EXPECT_FALSE(allows(5, Transfer::Move));
}

TEST(Clipboard, OwnContentsReadBackDirectly) {
  detail::setClipboardPlatform(nullptr);
  clearClipboard();
  EXPECT_EQ(getClipboard(), nullptr);
  setClipboard(std::make_unique<SimpleSelection<Paths>>(Files, Paths{"/a", "/b"}));
  std::unique_ptr<Transferable> back = getClipboard();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::any_cast<Paths>(back->data(Files)), (Paths{"/a", "/b"}));  // packed, then unpacked
  EXPECT_EQ(std::any_cast<std::vector<KVLib::URL>>(back->data(UrlList)).size(), 2u);
  EXPECT_TRUE(back->isDataFlavourSupported(UrlList));
  clearClipboard();
  EXPECT_EQ(getClipboard(), nullptr);
}

TEST(Clipboard, PlatformOwnershipAndManager) {
  RecordingPlatform platform;
  EXPECT_EQ(getClipboard(), nullptr);
  auto foreign = std::make_shared<ForeignObject>();
  foreign->targets["UTF8_STRING"] = Bytes{'x'};
  platform.foreign = foreign;
  std::unique_ptr<Transferable> theirs = getClipboard();
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(std::any_cast<std::string>(theirs->data(Text)), "x");

  setClipboard(std::make_unique<TextSelection>("ours"));
  ASSERT_NE(getClipboard(), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(getClipboard()->data(Text)), "ours");
  detail::clipboardOwnershipLost();  // another program took it
  EXPECT_EQ(std::any_cast<std::string>(getClipboard()->data(Text)), "x");

  setClipboard(std::make_unique<TextSelection>("kept"));
  flushClipboard();
  EXPECT_EQ(platform.saved, "kept");
  flushClipboard();  // nothing owned: nothing to do
  EXPECT_EQ(platform.calls, (Strings{"foreign", "foreign", "own", "foreign", "own", "manager", "disown"}));
}

TEST(Clipboard, ChangesReachListenersOnce) {
  detail::setClipboardPlatform(nullptr);
  setClipboard(std::make_unique<TextSelection>("seen"));
  Strings seen;
  auto reg = KVLib::NotificationBinder::Handle(clipboardListeners().bind(
      [&](const Transferable& t) { seen.push_back(std::any_cast<std::string>(t.data(Text))); }));
  flushClipboardChanges();  // nothing counted
  EXPECT_TRUE(seen.empty());
  markClipboardChanged();
  markClipboardChanged();
  flushClipboardChanges();
  flushClipboardChanges();
  EXPECT_EQ(seen, Strings{"seen"});
  clearClipboard();
  markClipboardChanged();
  flushClipboardChanges();  // an empty clipboard calls nobody
  EXPECT_EQ(seen.size(), 1u);
}
