/*
 * Presents a SoundFont 2 file as a browsable tree and loads banks, programs and waves from it. The
 * root item stands for the file and lists a samples folder followed by the presets; items share
 * one SoundFont object and differ by a position or sample index. Their URLs carry that number, and
 * the Provider goes the other way, turning a URL back into an item or, through classify and load,
 * into a model object.
 */
#include <om/import/delegate.h>
#include <om/import/sf2format.h>
#include <om/import/soundfont.h>
#include <om/io/documentversion.h>
#include <om/model/performance.h>
#include <om/model/program.h>

#include <kvlib/io/bytestream.h>
#include <kvplug/startup/startup.h>

#include <stdexcept>

namespace OM {

namespace {

// Only the Performance slot is filled; programs and waves are reached through the sf2 scheme URLs
// that classify handles itself.
Import::Format::KindTable sf2Kinds() {
  Import::Format::KindTable kinds;
  kinds[std::size_t(Bank::Item::Performance)] =
      Import::Format::KindTypes{Bank::Item::Performance, {KVUi::FileTypes{"Soundfont 2 Files", {"sf2"}}}};
  return kinds;
}

} // namespace

// --- browsing ---

namespace {
KVLib::URL fileUrl(const SoundFont& sf) { return sf.url(); }
} // namespace

std::string SFVFSItem::name() const { return std::string(KVLib::FS::nameView(m_sf->url().localPath())); }
std::string SFVFSItem::path() const { return m_sf->url().localPath(); }
KVLib::URL SFVFSItem::url() const { return m_sf->itemUrl({}, std::nullopt); }
std::uint64_t SFVFSItem::modified() const { return std::uint64_t(m_sf->fileInfo().time); }
std::uint64_t SFVFSItem::size() const { return std::uint64_t(m_sf->fileInfo().size); }
// The root's parent is the folder that holds the file, looked up through the general VFS, so
// browsing upwards leaves the SoundFont.
KVLib::VFS::ItemRef SFVFSItem::parent() const { return KVLib::VFS::Item::forURL(fileUrl(*m_sf).parent()); }

// A folder level between the file and its samples. It overrides whatever would otherwise describe
// the file itself, such as size and parent; without its own children() it would list itself and
// the presets again.
class SFVFSItem::Samples final : public SFVFSItem {
public:
  using SFVFSItem::SFVFSItem;
  std::string name() const override { return "<samples>"; }
  std::string path() const override { return KVLib::FS::joinPaths(SFVFSItem::path(), std::string("<samples>")); }
  KVLib::URL url() const override { return m_sf->itemUrl("samples", std::nullopt); }
  std::uint64_t size() const override { return 0; }
  KVLib::VFS::ItemRef parent() const override { return KVLib::makeRef<SFVFSItem>(m_sf); }
  std::vector<KVLib::VFS::ItemRef> children() const override;
};

// A leaf identified by its position in presets(), which is also what its URL carries. The
// constructor does not check the position; name() throws std::out_of_range if it is too large.
class SFVFSItem::Preset final : public SFVFSItem {
public:
  Preset(std::shared_ptr<SoundFont> sf, std::uint16_t position) : SFVFSItem(std::move(sf)), m_position(position) {}
  std::string name() const override { return m_sf->presets().at(m_position).name; }
  // Goes past SFVFSItem::path(), which would give the path of the whole file.
  std::string path() const override { return AbstractItem::path(); }
  KVLib::URL url() const override { return m_sf->itemUrl("presets", m_position); }
  std::uint64_t size() const override { return 0; }
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::file; }
  KVLib::VFS::ItemRef parent() const override { return KVLib::makeRef<SFVFSItem>(m_sf); }
  std::vector<KVLib::VFS::ItemRef> children() const override { return {}; }
  // Presets sort by position in the file, not by name; against other item types the base ordering
  // applies.
  bool less(const Item& other) const override {
    if (auto* o = dynamic_cast<const Preset*>(&other)) return m_position < o->m_position;
    return AbstractItem::less(other);
  }
  bool equals(const Item& other) const override {
    auto* o = dynamic_cast<const Preset*>(&other);
    // Compares the SoundFont pointers, so items are equal only when they share the same loaded
    // object, not merely the same file name.
    return o && o->m_sf == m_sf && o->m_position == m_position;
  }

private:
  std::uint16_t m_position;
};

// A leaf identified by a sample index, which waveForSample resolves to a wave. That index is not a
// position in waves(), so the two must not be exchanged.
class SFVFSItem::Sample final : public SFVFSItem {
public:
  Sample(std::shared_ptr<SoundFont> sf, std::uint16_t index) : SFVFSItem(std::move(sf)), m_index(index) {}
  std::string name() const override { return m_sf->waveForSample(m_index).name; }
  std::string path() const override { return AbstractItem::path(); }
  KVLib::URL url() const override { return m_sf->itemUrl("samples", m_index); }
  std::uint64_t size() const override { return m_sf->waveForSample(m_index).byteSize; }
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::file; }
  KVLib::VFS::ItemRef parent() const override { return KVLib::makeRef<Samples>(m_sf); }
  std::vector<KVLib::VFS::ItemRef> children() const override { return {}; }
  // The stub that leads the sample-file parsers to this format's parser.
  std::unique_ptr<KVLib::IO::InStream> openInStream() const override {
    // Static storage keeps the bytes alive after the function has returned the stream.
    static constexpr unsigned char stub[8] = {'S', 'F', '2', 'W', '!', 0, 0, 0};
    return std::make_unique<KVLib::IO::ByteInStream>(stub, 8);
  }
  bool less(const Item& other) const override {
    if (auto* o = dynamic_cast<const Sample*>(&other)) return m_index < o->m_index;
    return AbstractItem::less(other);
  }
  bool equals(const Item& other) const override {
    auto* o = dynamic_cast<const Sample*>(&other);
    return o && o->m_sf == m_sf && o->m_index == m_index;
  }

private:
  std::uint16_t m_index;
};

std::vector<KVLib::VFS::ItemRef> SFVFSItem::children() const {
  // The samples folder comes first and presets follow in file order, so a file with three presets
  // has four children.
  std::vector<KVLib::VFS::ItemRef> out{KVLib::makeRef<Samples>(m_sf)};
  for (std::size_t i = 0; i < m_sf->presets().size(); ++i) out.push_back(KVLib::makeRef<Preset>(m_sf, std::uint16_t(i)));
  return out;
}

std::vector<KVLib::VFS::ItemRef> SFVFSItem::Samples::children() const {
  std::vector<KVLib::VFS::ItemRef> out;
  // Passes w.left and not the loop position, because Sample looks its wave up by sample index.
  // Each wave gives one item.
  for (const auto& w : m_sf->waves()) out.push_back(KVLib::makeRef<Sample>(m_sf, w.left));
  return out;
}

// --- the format ---

SFVFSItem::Provider::Provider()
    : Import::Format({"sf2"}, {KVUi::FileTypes{"Soundfont 2 Files", {"sf2"}}}, sf2Kinds()),
      m_parser(static_cast<const Import::Format*>(this), SoundFont::tag, std::vector<std::string>{"sf2", "sf", "soundfont"}) {}

// An empty query means the file itself, whatever the scheme; anything deeper needs the sf2 scheme.
// Unknown queries give an empty reference.
KVLib::Ref<KVLib::VFS::Item> SFVFSItem::Provider::vfsItem(const KVLib::URL& url) const {
  const std::shared_ptr<SoundFont> sf = SoundFont::find(url);
  if (url.query().empty()) return KVLib::makeRef<SFVFSItem>(sf);
  if (url.scheme() != "sf2") return {};
  if (url.query() == "samples") {
    // The folder is meant only if the URL has neither a fragment nor a name parameter. The test is
    // for a null pointer, so an empty fragment that is present still selects a sample.
    if (url.fragment().data() == nullptr && url.parameter("name").empty()) return KVLib::makeRef<Samples>(sf);
    return KVLib::makeRef<Sample>(sf, sf->sampleIndex(url));
  }
  if (url.query() == "presets") return KVLib::makeRef<Preset>(sf, sf->presetIndex(url));
  return {};
}

// For the sf2 scheme the query alone decides, and any query other than these two gives no kind,
// which load answers with an empty result. Other schemes are left to the base class.
std::optional<Bank::Item> SFVFSItem::Provider::classify(const KVLib::URL& url) const {
  if (url.scheme() == "sf2") {
    if (url.query() == "samples") return Bank::Item::Wave;
    if (url.query() == "presets") return Bank::Item::Program;
    return std::nullopt;
  }
  return Import::Format::classify(url);
}

// Dispatches on classify, so the two must agree: a kind returned there without a case here ends in
// the invalid_argument at the bottom.
LoadResult SFVFSItem::Provider::load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  const auto kind = classify(url);
  if (!kind) return {};
  const std::shared_ptr<SoundFont> sf = SoundFont::find(url);
  switch (*kind) {
    case Bank::Item::Performance: {
      Bank bank = sf->loadBank(delegate);
      // A file without presets has no performance to give.
      if (bank.performances.empty()) throw std::runtime_error("Soundfont has no presets: " + url.text());
      // Reached only after the check above, so a file without presets throws before anything is
      // merged here.
      delegate.bank().mergeFrom(bank);
      return bank.performances.front();
    }
    case Bank::Item::Program: {
      const std::uint16_t p = sf->presetIndex(url);
      // The range is checked here because operator[] on the next line does not check it.
      if (p >= sf->presets().size()) throw std::out_of_range("Index out of range");
      return sf->loadProgram(sf->presets()[p], delegate);
    }
    case Bank::Item::Wave: {
      const std::uint16_t i = sf->sampleIndex(url);
      // Documents of these versions stored positions in the wave list.
      const int version = Parser::currentVersion();
      // In this range the number 3 means waves()[3]; in other versions it means the wave that
      // waveForSample finds for sample 3. Dropping the branch would make those documents load the
      // wrong waves.
      if (version >= 30000 && version <= 30006) {
        if (i >= sf->waves().size()) throw std::out_of_range("Index out of range");
        return sf->loadWave(sf->waves()[i], delegate);
      }
      return sf->loadWave(sf->waveForSample(i), delegate);
    }
    default:
      throw std::invalid_argument("Not a valid Soundfont item url");
  }
}

namespace {
constexpr KVPlug::Startup::Row sf2Row{KVPlug::Startup::Phase::ImportFormats, 3, KVPlug::Startup::Kind::Registration,
                                      "import format SoundFont 2 (\"sf2\")"};
// No code here refers to this object by name; it exists for what its construction does, so it must
// not be removed as unused.
KVP_STARTUP(sf2Row) const KVLib::AutoRegistered<SFVFSItem::Provider> sf2Format;
} // namespace

} // namespace OM
