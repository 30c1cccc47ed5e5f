#include <om/library/productloader.h>

#include "libraryimpl.h"

#include <om/io/loadfilter.h>
#include <om/loader/loader.h>
#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <set>
#include <string>

namespace OM {

namespace {

std::optional<int> kindOf(const KVLib::URL& url) {
  const auto kind = OM::Loader::detectKind(url);
  if (!kind) return std::nullopt;
  return int(*kind);
}

// Reuses nothing and passes the loader's progress (and the user's abort) to the indexing run.
class Progress : public LoadFilter {
public:
  explicit Progress(ProcessCallbacks& callbacks) : m_callbacks(callbacks) {}
  LoadResult lookup(Bank::Item, const KVLib::URL&) override { return {}; }
  void progress(const Message& m) override { m_callbacks.progress(m); }

private:
  ProcessCallbacks& m_callbacks;
};

// Gives up on files a document names but that are missing: indexing records what it can read.
class SkipMissing : public FindMissing {
public:
  std::optional<KVLib::URL> find(const std::optional<KVLib::URL>&, const std::optional<KVLib::URL>&,
                                 const KVLib::URL&) override {
    return std::nullopt;
  }
  bool failIgnore(const KVLib::URL&) override { return true; }
};

void addWave(std::vector<Library::Loader::Wave>& out, std::set<std::string>& seen, const Mapping& m) {
  if (m.isMatrix()) return;
  const OM::Wave* w = m.wave();
  if (!w || !OM::Wave::isNotNone(w) || w->isBuiltin()) return;
  if (seen.insert(w->url().text()).second) out.push_back({w->url(), w->name()});
}

// A program or matrix file is its item's location; items kept inside a bank without a location
// of their own go by the bank's and their position in it.
KVLib::URL itemUrl(const KVPlug::SoundItem& item, const KVLib::URL& file, int kind, const char* tag, std::size_t index) {
  if (kind >= int(OM::Bank::Item::Program)) return file;
  if (!item.url().empty() && item.url() != file) return item.url();
  return KVLib::URL(file.text() + "#" + tag + std::to_string(index + 1));
}

} // namespace

LibraryLoader::LibraryLoader(KVLib::FS::Paths searchPaths)
    : m_searchPaths(std::move(searchPaths)), m_context(KVLib::makeRef<DefaultContext>()) {
  Library::Impl::setKindDetector(kindOf);
}

std::optional<int> LibraryLoader::detectKind(const KVLib::URL& url) { return kindOf(url); }

Library::Loader::Bank LibraryLoader::load(const KVLib::URL& url, int kind, ProcessCallbacks& callbacks) {
  OM::Bank target;
  Progress progress(callbacks);
  SkipMissing missing;
  {
    OM::Loader loader(std::nullopt, target, m_searchPaths, *m_context, {}, progress, missing);
    loader.loadItem(OM::Bank::Item(kind), url);
  }
  Bank out;
  for (std::size_t i = 0; i < target.programs.size(); ++i) {
    const Program& p = *target.programs[i];
    Item item{itemUrl(p, url, kind, "p", i), p.name(), {}};
    std::set<std::string> seen;
    for (const auto& g : p.groups)
      for (const auto& r : g->regions) addWave(item.waves, seen, *r);
    out.programs.push_back(std::move(item));
  }
  for (std::size_t i = 0; i < target.waveMatrices.size(); ++i) {
    const WaveMatrix& m = *target.waveMatrices[i];
    Item item{itemUrl(m, url, kind, "m", i), m.name(), {}};
    std::set<std::string> seen;
    for (const Mapping& cell : m.cells()) addWave(item.waves, seen, cell);
    out.matrices.push_back(std::move(item));
  }
  for (const auto& w : target.waves)
    if (OM::Wave::isNotNone(w.get()) && !w->isBuiltin()) out.waves.push_back({w->url(), w->name()});
  return out;
}

} // namespace OM
