/*
 * Turns a drop into regions in two steps. First collect lists what was dropped as layout items,
 * then makeRegions builds one region for each item, using the bounds and tuning it finds there.
 * The same transferable has to be passed to both, because some items hold just a position in the
 * dropped list. Waves, matrices and regions travel as objects, while files are looked up by URL in
 * a bank. What collect loads is kept in m_loaded, so a later load can take it from there.
 */
#include <om/ui/transfer/dropimporter.h>

#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/transfer/importing.h>

#include <om/ui/core/dialogs.h>
#include <om/ui/core/loading.h>
#include <om/ui/core/process.h>
#include <om/ui/core/wavecontext.h>

#include <om/io/loadfilter.h>
#include <om/loader/loader.h>

#include <stdexcept>

namespace OM::Ui {

namespace {

// The wave's own root key, tuning and bounds become the starting layout, which a caller may change
// before regions are made from the item.
LayoutItem itemOf(const KVLib::Ref<Wave>& wave) {
  LayoutItem item;
  item.source = wave;
  item.bounds = wave->info().bounds;
  item.rootKey = wave->info().rootKey;
  item.fineTune = wave->info().fineTune;
  item.segment = std::size_t(-1);
  return item;
}

// Stands for a file that was recognised but not loaded; position is its index in the expanded URL
// list, and makeRegions uses it to find the URL again.
LayoutItem positionItem(std::size_t position) {
  LayoutItem item;
  item.source = position;
  item.bounds = DropImporter::defaultBounds;
  item.rootKey = 255;
  item.fineTune = 0;
  item.segment = std::size_t(-1);
  return item;
}

// Reuses what the collection already holds for a location.
class CollectedFirst : public LoadFilter {
public:
  // Keeps a reference to the list, not a copy, so the list must outlive the filter.
  explicit CollectedFirst(const std::vector<DropImporter::Loaded>& loaded) : m_loaded(loaded) {}
  LoadResult lookup(Bank::Item kind, const KVLib::URL& url) override {
    for (const DropImporter::Loaded& entry : m_loaded) {
      // An entry may be empty, and it must be skipped before its index is read.
      if (!entry) continue;
      if (kind == Bank::Item::Wave && entry->index() == 0 && std::get<0>(*entry)->url() == url)
        return LoadResult(std::in_place_index<5>, std::get<0>(*entry));
      if (kind == Bank::Item::WaveMatrix && entry->index() == 1 && std::get<1>(*entry)->url() == url)
        return LoadResult(std::in_place_index<4>, std::get<1>(*entry));
    }
    // An empty result means that nothing collected matches both the kind and the URL.
    return {};
  }

private:
  const std::vector<DropImporter::Loaded>& m_loaded;
};

// The wave is tried first, so with both flags set a matrix is returned only if the bank has no
// wave at that URL. No match gives nullopt, which the callers turn into an exception.
std::optional<Mapping::Source> inBank(const Bank& bank, const KVLib::URL& url, bool wave, bool matrix) {
  if (wave)
    if (LoadResult r = bank.find(Bank::Item::Wave, url); r.index() == 5)
      return Mapping::Source(std::in_place_index<0>, std::get<5>(r));
  if (matrix)
    if (LoadResult r = bank.find(Bank::Item::WaveMatrix, url); r.index() == 4)
      return Mapping::Source(std::in_place_index<1>, std::get<4>(r));
  return std::nullopt;
}

[[noreturn]] void unmappable(const KVLib::URL& url) { throw std::runtime_error("Unmappable: " + url.text()); }

} // namespace

DropImporter::DropImporter(const Editor& editor) : m_editor(editor) {}

// The formats are tried in a fixed order and the first usable one decides: waves, matrices,
// regions, then files. A wave or matrix format that is announced but can't be read falls through
// to the next. Without a transferable the list is empty. Loaded objects are added to m_loaded,
// which is not cleared here, so entries of earlier calls stay.
std::vector<LayoutItem> DropImporter::collect(const KVUi::TransferSupport& support, Bank* bank) {
  std::vector<LayoutItem> items;
  if (!support.transferable) return items;
  const KVUi::Transferable& t = *support.transferable;
  if (hasReadableFlavour(waveFlavour(), t)) {
    for (KVLib::Ref<Wave>& w : takeWaveList(waveFlavour(), t)) {
      items.push_back(itemOf(w));
      // The item was built from w on the line before, because the move leaves w without its wave.
      m_loaded.emplace_back(std::in_place, std::in_place_index<0>, std::move(w));
    }
  } else if (hasReadableFlavour(matrixFlavour(), t)) {
    for (KVLib::Ref<WaveMatrix>& m : takeMatrixList(matrixFlavour(), t)) {
      LayoutItem item;
      item.source = m;
      item.rootKey = 255;
      item.fineTune = 0;
      item.segment = std::size_t(-1);
      items.push_back(std::move(item));
      m_loaded.emplace_back(std::in_place, std::in_place_index<1>, std::move(m));
    }
  } else if (t.isDataFlavourSupported(regionFlavour())) {
    const std::vector<KVLib::Ref<Region>> regions = takeRegionList(regionFlavour(), t);
    for (std::size_t k = 0; k < regions.size(); ++k) {
      LayoutItem item;
      // Regions are referred to by their place in the dropped list, which makeRegions takes from
      // the transferable again.
      item.source = k;
      item.bounds = regions[k]->bounds();
      const Mapping::Tuning tuning = regions[k]->tuning();
      item.rootKey = tuning.root;
      item.fineTune = tuning.fine;
      item.slice = regions[k]->isSlice();
      item.segment = std::size_t(-1);
      items.push_back(std::move(item));
    }
  } else if (std::vector<KVLib::URL> dropped = droppedUrls(t); !dropped.empty()) {
    const std::vector<KVLib::URL> urls = Loader::expandAll(dropped);
    // Without a bank from the caller, a temporary one serves the loader; the waves outlive it
    // through the references in the items and m_loaded.
    Bank own;
    Bank& target = bank ? *bank : own;
    KVLib::FS::Paths places;
    for (const auto& place : m_editor.settings().placeUrls()) places.add(place.str());
    Loader loader(std::nullopt, target, places, m_editor.waveContext(),
                  Loader::Options::fromSettings(m_editor.settings(), std::nullopt), *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    items.reserve(urls.size());
    const Loader::KindFilter wavesAndMatrices{{Bank::Item::Wave, Bank::Item::WaveMatrix}, true};
    for (std::size_t i = 0; i < urls.size(); ++i) {
      const KVLib::URL& url = urls[i];
      // Quick waves are loaded at once, so their items carry real bounds and tuning. Other waves
      // and matrices are left for makeRegions to find in the bank.
      if (Loader::isQuickWave(url)) {
        const LoadResult r = loader.loadItem(Bank::Item::Wave, url);
        if (r.index() == 5) {
          items.push_back(itemOf(std::get<5>(r)));
          m_loaded.emplace_back(std::in_place, std::in_place_index<0>, std::get<5>(r));
        }
      } else if (Loader::detectKind(wavesAndMatrices, url)) {
        // The index counts files that were skipped too: with a quick wave, a text file and a
        // matrix, the items are the wave and position 2, not 1.
        items.push_back(positionItem(i));
      }
    }
  }
  return items;
}

std::vector<KVLib::Ref<Region>> DropImporter::makeRegions(const KVUi::TransferSupport& support, Bank& bank,
                                                          const std::vector<LayoutItem>& items, bool loadFiles) {
  std::vector<KVLib::Ref<Region>> regions;
  if (!support.transferable) return regions;
  const KVUi::Transferable& t = *support.transferable;
  regions.reserve(items.size());
  if (hasReadableFlavour(waveFlavour(), t) || hasReadableFlavour(matrixFlavour(), t)) {
    // These items carry the object itself, so no bank lookup is needed.
    for (const LayoutItem& item : items) regions.push_back(KVLib::makeRef<Region>(item, Mapping::Mode::Auto));
    return regions;
  }
  if (t.isDataFlavourSupported(regionFlavour())) {
    const std::vector<KVLib::Ref<Region>> dropped = takeRegionList(regionFlavour(), t);
    for (const LayoutItem& item : items) {
      // The item must come from collect on the same drop: another kind of source makes get throw,
      // and a position beyond the list makes at throw.
      const std::size_t k = std::get<std::size_t>(item.source);
      KVLib::Ref<Region> r = importRegion(m_editor, dropped.at(k).get());
      if (support.kind != 1 && r.get() != Region::none()) {
        // Old bounds and fades are read before they are overwritten, as the shifts below are
        // computed from them.
        const Midi::Bounds was = r->bounds(), fade = r->fade();
        const Midi::Bounds now = item.bounds.value_or(defaultBounds);
        r->setBoundsAndFade(now);
        // The fade key moves as far as its edge did: with the high key going from 60 to 72, a fade
        // key of 64 becomes 76.
        r->setFadeHighKey(std::int8_t(fade.high.key + (now.high.key - was.high.key)));
        r->setFadeLowKey(std::int8_t(fade.low.key + (now.low.key - was.low.key)));
      }
      regions.push_back(std::move(r));
    }
    return regions;
  }
  // Must expand the drop in the same way as collect, or the stored positions would point at other
  // files.
  const std::vector<KVLib::URL> urls = Loader::expandAll(droppedUrls(t));
  if (loadFiles) {
    // Waves that collect has already loaded are offered to this load, matched by kind and URL.
    CollectedFirst reuse(m_loaded);
    const StateSet states =
        OM::Ui::loadFiles(m_editor, urls, Loader::KindFilter{{Bank::Item::Wave, Bank::Item::WaveMatrix}, true}, bank,
                          &reuse);
    // The edit is opened with the states the load returned and stays open while the bank is
    // replaced.
    Editor::Edit edit(m_editor, states);
    m_editor.replaceBank(bank, false, false);
  }
  for (const LayoutItem& item : items) {
    std::optional<Mapping::Source> source;
    if (const auto* w = std::get_if<KVLib::Ref<Wave>>(&item.source)) {
      // Looked up by URL even though the item holds a wave, so that the region refers to the
      // object in this bank.
      source = inBank(bank, (*w)->url(), true, false);
      if (!source) unmappable((*w)->url());
    } else if (const auto* m = std::get_if<KVLib::Ref<WaveMatrix>>(&item.source)) {
      source = inBank(bank, (*m)->url(), false, true);
      if (!source) unmappable((*m)->url());
    } else {
      const KVLib::URL& url = urls.at(std::get<std::size_t>(item.source));
      source = inBank(bank, url, true, true);
      if (!source) unmappable(url);
    }
    regions.push_back(KVLib::makeRef<Region>(std::move(*source), Mapping::Mode::Auto,
                                             Mapping::Tuning{item.rootKey, item.fineTune},
                                             item.bounds.value_or(defaultBounds)));
  }
  return regions;
}

// Loads the files into a new bank. A cancelled process gives an empty list, while other
// exceptions, such as the one for an unmappable file, go on to the caller.
std::vector<KVLib::Ref<Region>> DropImporter::makeRegions(const KVUi::TransferSupport& support,
                                                          const std::vector<LayoutItem>& items) {
  Bank fresh;
  try {
    return makeRegions(support, fresh, items, true);
  } catch (const AbortProcess&) {
    return {};
  }
}

// Does not load files, so the bank must already hold each dropped file that an item refers to;
// otherwise the call throws.
std::vector<KVLib::Ref<Region>> DropImporter::makeRegions(const KVUi::TransferSupport& support, Bank& bank,
                                                          const std::vector<LayoutItem>& items) {
  return makeRegions(support, bank, items, false);
}

} // namespace OM::Ui
