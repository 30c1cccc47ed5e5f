// A flavour kept in the process (its bytes are the string it holds), offered beside a file list.
#pragma once

#include <kvlib/url/url.h>
#include <kvui/transfer/flavour.h>
#include <kvui/transfer/transferable.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace KVUiTest {

struct LocalFlavour : KVUi::DataFlavour {
  explicit LocalFlavour(std::string name) : DataFlavour(std::move(name)) { keepInProcess(*this); }
  Bytes pack(const std::any& v) const override {
    const auto& s = std::any_cast<const std::string&>(v);
    return Bytes(s.begin(), s.end());
  }
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override { return std::string(first, last); }
};

// The local flavour's "in-process secret" and "file:///tmp/a.wav" as text/uri-list.
struct LocalAndFiles : KVUi::Transferable {
  explicit LocalAndFiles(const LocalFlavour& local) : local(&local) {}
  std::any data(const KVUi::DataFlavour& f) const override {
    if (f.is(local->name())) return std::string("in-process secret");
    if (f.is(KVUi::DataFlavour::URLListFlavour::instance().name()))
      return std::vector<KVLib::URL>{KVLib::URL(std::string("file:///tmp/a.wav"))};
    throw std::invalid_argument("Unsupported flavour");
  }
  KVUi::FlavourSet flavours() const override { return {local, &KVUi::DataFlavour::URLListFlavour::instance()}; }
  const LocalFlavour* local;
};

} // namespace KVUiTest
