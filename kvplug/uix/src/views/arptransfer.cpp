/*
 * Copies and pastes arpeggiator patterns, both in a private data format and as MIDI files. The
 * flavour turns a pattern into bytes and back, and the handler offers both forms on export and
 * accepts either on import. The handler reaches its pattern only through a getter and a setter, so
 * it also works without a grid.
 */
#include <kvplug/uix/views/arptransfer.h>

#include <kvplug/fx/arprecord.h>
#include <kvplug/uix/arpmidi.h>
#include <kvplug/uix/views/arpgrid.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>
#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>

#include <optional>
#include <string>
#include <vector>

namespace KVPlug::Uix {

using KVUi::Transfer;
using FileFlavour = KVUi::PlatformTransferable::FileFlavour;
using URLListFlavour = KVUi::DataFlavour::URLListFlavour;

ArpParamFlavour::ArpParamFlavour() : DataFlavour("application-x/kvplug-arp-params") {}

// The local static is built on first use, so the start-up registration below can call this
// whatever order the static objects of other files are built in.
const ArpParamFlavour& ArpParamFlavour::instance() {
  static const ArpParamFlavour flavour;
  return flavour;
}

namespace {
// Registered at start-up, like every flavour, so that a paste finds the format before any grid
// asked for it.
[[maybe_unused]] const ArpParamFlavour& registered = ArpParamFlavour::instance();
} // namespace

// Reads what pack() writes, so the two must keep to the same store format. The result holds a
// Params by value, which is the type import() casts to.
std::any ArpParamFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  FX::Arpeggiator::Params p;
  KVLib::IO::ByteInStream in(first, std::int64_t(last - first));
  KVLib::IO::Reader reader(in);
  IO::RiffStore store;
  store.load_impl(p, reader);
  return p;
}

ArpParamFlavour::Bytes ArpParamFlavour::pack(const std::any& value) const {
  // The pointer form of any_cast gives null for an empty value or another type instead of throwing
  // bad_any_cast.
  const auto* p = std::any_cast<FX::Arpeggiator::Params>(&value);
  if (!p) throw std::invalid_argument("Could not pack value");
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  IO::RiffStore store;
  store.save(writer, *p);
  const auto& d = out.data();
  return Bytes(d.begin(), d.end());
}

// Both functions hold the grid by reference, so the handler must not be used after the grid is
// gone. Setting through replacePattern() makes a paste one edit with its notifications.
ArpTransferHandler::ArpTransferHandler(ArpGrid& grid)
    : ArpTransferHandler([&grid] { return grid.pattern(); }, [&grid](const Params& p) { grid.replacePattern(p); }) {}

ArpTransferHandler::ArpTransferHandler(Get get, Set set) : m_get(std::move(get)), m_set(std::move(set)) {}

namespace {

// The one MIDI file offered, as a URL; none unless exactly one path or URL names a ".mid" file.
std::optional<KVLib::URL> offeredMidiFile(const KVUi::Transferable& t) {
  std::vector<KVLib::URL> urls;
  if (t.isDataFlavourSupported(URLListFlavour::instance()))
    urls = std::any_cast<std::vector<KVLib::URL>>(t.data(URLListFlavour::instance()));
  else if (t.isDataFlavourSupported(FileFlavour::instance()))
    urls = URLListFlavour::fromPaths(std::any_cast<std::vector<std::string>>(t.data(FileFlavour::instance())));
  // The count is tested first, as front() on an empty list is undefined. Several files are refused
  // even if one of them would do.
  if (urls.size() != 1 || !isArpPatternFile(urls.front().path())) return std::nullopt;
  return urls.front();
}

} // namespace

Transfer ArpTransferHandler::canImport(KVUi::TransferSupport& support) {
  const KVUi::Transferable* t = support.transferable;
  if (!t) return Transfer::None;
  if (t->isDataFlavourSupported(ArpParamFlavour::instance())) return Transfer::Copy;
  return offeredMidiFile(*t) ? Transfer::Copy : Transfer::None;
}

Transfer ArpTransferHandler::import(KVUi::TransferSupport& support) {
  // The code below relies on this test: it rules out a null transferable and, when the private
  // format is absent, an empty offeredMidiFile().
  if (canImport(support) == Transfer::None) return Transfer::None;
  const KVUi::Transferable& t = *support.transferable;
  // The private format is preferred to the file when both are offered, as they are by create().
  if (t.isDataFlavourSupported(ArpParamFlavour::instance())) {
    m_set(std::any_cast<Params>(t.data(ArpParamFlavour::instance())));
  } else {
    importArpPattern(*offeredMidiFile(t), m_set);
  }
  if (support.component) support.component->repaint();
  return Transfer::Copy;
}

std::unique_ptr<KVUi::Transferable> ArpTransferHandler::create(KVUi::Component&) {
  // Read once, so that the file and the private format describe the same pattern. The file is
  // exported right here, before a receiver has chosen a format.
  const Params p = m_get();
  const std::string path = exportArpPattern(p);
  auto out = std::make_unique<KVUi::ProxyTransferable>();
  out->add(std::make_unique<KVUi::SimpleSelection<std::vector<std::string>>>(FileFlavour::instance(),
                                                                             std::vector<std::string>{path}));
  out->add(std::make_unique<KVUi::SimpleSelection<Params>>(ArpParamFlavour::instance(), p));
  return out;
}

} // namespace KVPlug::Uix
