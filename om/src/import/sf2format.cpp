#include <om/import/delegate.h>
#include <om/import/sf2format.h>
#include <om/import/soundfont.h>
#include <om/parser/base.h>
#include <om/performance.h>
#include <om/program.h>

#include <kvplug/startup/startup.h>

#include <stdexcept>

namespace OM {

namespace {

Import::Format::KindTable sf2Kinds() {
  Import::Format::KindTable kinds;
  kinds[std::size_t(Bank::Item::Performance)] =
      Import::Format::KindTypes{Bank::Item::Performance, {FileFilter{"Soundfont 2 Files", {"sf2"}}}};
  return kinds;
}

} // namespace

SFVFSItem::Provider::Provider() : Import::Format({"sf2"}, {FileFilter{"Soundfont 2 Files", {"sf2"}}}, sf2Kinds()) {}

std::optional<Bank::Item> SFVFSItem::Provider::classify(const KVLib::URL& url) const {
  if (url.scheme() == "sf2") {
    if (url.query() == "samples") return Bank::Item::Wave;
    if (url.query() == "presets") return Bank::Item::Program;
    return std::nullopt;
  }
  return Import::Format::classify(url);
}

LoadResult SFVFSItem::Provider::load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  const auto kind = classify(url);
  if (!kind) return {};
  const std::shared_ptr<SoundFont> sf = SoundFont::find(url);
  switch (*kind) {
    case Bank::Item::Performance: {
      Bank bank = sf->loadBank(delegate);
      // A file without presets has no performance to give.
      if (bank.performances.empty()) throw std::runtime_error("Soundfont has no presets: " + url.text());
      delegate.bank().mergeFrom(bank);
      return bank.performances.front();
    }
    case Bank::Item::Program: {
      const std::uint16_t p = sf->presetIndex(url);
      if (p >= sf->presets().size()) throw std::out_of_range("Index out of range");
      return sf->loadProgram(sf->presets()[p], delegate);
    }
    case Bank::Item::Wave: {
      const std::uint16_t i = sf->sampleIndex(url);
      // Documents of these versions stored positions in the wave list.
      const int version = Parser::currentVersion();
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
KVP_STARTUP(sf2Row) const KVLib::AutoRegistered<SFVFSItem::Provider> sf2Format;
} // namespace

} // namespace OM
