// Turns a URL, or a path text found inside a document, into model items installed in a target
// bank: decides the kind of a file, lets the load filter reuse or substitute items, hands
// foreign formats to the import formats, reads the product's own documents, creates waves, and
// falls back to the "<none>" placeholder when the user lets a missing file go. One loader per
// load operation, on one thread; each document read gets a child loader based at its folder.
#pragma once

#include <om/io/filetypes.h>
#include <om/io/loadfilter.h>
#include <om/io/pathresolver.h>
#include <om/model/bank.h>
#include <om/model/wave.h>
#include <om/settings/settings.h>

#include <kvlib/fs/paths.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace OM {

// A document that names one already being read on the loader's chain.
struct RecursiveReference : std::runtime_error {
  explicit RecursiveReference(const KVLib::URL& url) : std::runtime_error("Recursive reference: " + url.text()) {}
};

// A position reference ("idx://#n") that names no item of the stream being read. The stream is
// damaged, so the load fails rather than falling back to a placeholder as for a missing file.
struct BadPosition {
  virtual ~BadPosition() = default;
};
template <class E>
struct BadPositionError : E, BadPosition {
  using E::E;
};

class Loader {
public:
  struct Options {
    bool ignoreWavefileLoopRepeats = false;
    const Settings::Palette* groupPalette = nullptr;  // the alternate palette, or none
    std::optional<int> cacheMode;                     // absent counts as 0

    static Options fromSettings(const Settings& settings, std::optional<int> cacheMode);
  };

  // Accepted kinds among Wave, WaveMatrix, Program and Performance; the empty set accepts every
  // kind, a non-empty one never a bank.
  struct KindFilter {
    std::vector<Bank::Item> kinds;
    bool useImportFormats = true;
    bool accepts(Bank::Item kind) const;
  };

  // The search paths are taken over; they grow with the folders learned during the operation.
  Loader(std::optional<KVLib::URL> base, Bank& bank, KVLib::FS::Paths searchPaths, WaveContext& context,
         Options options, LoadFilter& filter, FindMissing& findMissing);
  Loader(Loader&&) noexcept;
  Loader& operator=(Loader&&) noexcept;
  // Takes the "<none>" placeholders out of the target bank.
  ~Loader();

  Bank& bank() const;
  const std::optional<KVLib::URL>& base() const;
  const std::optional<KVLib::URL>& document() const;
  LoadFilter& loadFilter() const;
  FindMissing& findMissing() const;
  const Options& options() const;
  PathResolver& resolver() const;
  WaveContext& waveContext() const;
  // References of this operation resolved through a user-located file or a folder learned from one.
  std::uint64_t relocations() const;

  // A loader of the same operation with its own base (and document location empty).
  Loader child(std::optional<KVLib::URL> base) const;
  Loader child(std::optional<KVLib::URL> base, Bank& bank) const;

  // The item of the kind at a resolved URL. Failures of readers, formats and wave creation pass
  // on; a file that is not a regular file fails with "Not a regular file: " and its name; a
  // document already being read on this loader's chain fails with RecursiveReference.
  LoadResult loadItem(Bank::Item kind, const KVLib::URL& url);
  // A path as written in a document, resolved and loaded. AbortProcess passes on; a recursive
  // reference gives the placeholder; any other failure gives it when the kind is not Bank and
  // the missing-file handler lets the item go, else passes on.
  LoadResult loadPath(Bank::Item kind, const std::string& path);
  // The item at the base location through a child loader at its folder; empty without a base.
  LoadResult loadBase(Bank::Item kind);
  // The existing or substitute item for the path, loading nothing; every failure gives nothing.
  LoadResult lookupPath(Bank::Item kind, const std::string& path);
  // The path resolved against the base alone.
  KVLib::URL resolve(const std::string& path);

  // The kind by file name, for "file" URLs: wave files, then wave matrix, program, performance
  // and bank files.
  static std::optional<Bank::Item> fileKind(const KVLib::URL& url);
  // fileKind, else the first import format that classifies the URL.
  static std::optional<Bank::Item> detectKind(const KVLib::URL& url);
  static std::optional<Bank::Item> detectKind(const KindFilter& filter, const KVLib::URL& url);
  // A kind for the URL or for one of the items inside it.
  static bool canLoad(const KindFilter& filter, const KVLib::URL& url);
  // Loaded directly as a wave by the drop importer.
  static bool isQuickWave(const KVLib::URL& url);
  // The items inside a container file (the first format that sees any), else none.
  static std::vector<KVLib::URL> expand(const KVLib::URL& url);
  // Each container replaced in place by its items.
  static std::vector<KVLib::URL> expandAll(const std::vector<KVLib::URL>& urls);

  // The sample file types of the registered sample parsers, as one filter, less the extensions
  // an import format declares for a container kind (".sf2" loads as the SoundFont format's).
  static KVUi::FileTypes waveFileFilter();

  class Impl;

private:
  explicit Loader(std::unique_ptr<Impl> impl);
  LoadResult load0(Bank::Item kind, const KVLib::URL& url);

  std::unique_ptr<Impl> m_impl;
};

namespace Parser {
// Reads the bank, performance, program or wave-matrix document at the item's URL as that kind,
// loading what it references through the loader.
LoadResult readDocument(Loader& loader, Bank::Item kind, KVPlug::SoundItem&& item);
} // namespace Parser

} // namespace OM
