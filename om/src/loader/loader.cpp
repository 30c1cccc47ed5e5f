// The loader: kinds, the load filter, import formats, documents and waves, placeholders.
#include <om/loader/loader.h>

#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/format.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wavematrix.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvplug/wave/file.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace OM {

using KVLib::URL;

// The state behind a Loader, which is also the resolver its paths go through. Apart from base,
// document and options it holds pointers to things owned elsewhere, so a loader and its children
// share one path list, one set of learned folders, one relocation counter and one set of documents
// being read. All of these must outlive it.
class Loader::Impl : public PathResolver {
public:
  Impl(KVLib::FS::Paths& paths, std::optional<URL> base, std::unordered_set<std::string>& learned, Bank& bank,
       WaveContext& context, LoadFilter& filter, FindMissing& findMissing, Options options,
       std::uint64_t& relocations, std::unordered_set<std::string>& reading)
      : PathResolver(paths), base(std::move(base)), learnedFolders(&learned), bank(&bank), context(&context),
        filter(&filter), findMissing(&findMissing), options(std::move(options)), relocations(&relocations),
        reading(&reading) {}
  ~Impl() override = default;

  // The child gets its own base and target bank and a copy of the options, and shares the rest.
  // Its document starts empty, whatever the parent is loading.
  std::unique_ptr<Impl> child(std::optional<URL> childBase, Bank& target) const {
    return std::make_unique<Impl>(*m_paths, std::move(childBase), *learnedFolders, target, *context, *filter,
                                  *findMissing, options, *relocations, *reading);
  }

  // Lets the base class record where a file turned up, then decides whether the find counts as a
  // relocation. An unchanged name is ignored.
  void learn(const std::string& found, const std::string& stored, const std::string& folder) override {
    if (found == stored) return;
    const std::size_t before = m_paths->size();
    PathResolver::learn(found, stored, folder);
    // Files found in the configured folders are no relocation; files the user located, and
    // those found later through the folders learned from them, are.
    bool counts = folder.empty();
    // A find in the folder that is the base itself is not counted, even if that folder was learned
    // earlier.
    if (!counts) counts = learnedFolders->contains(folder) && !(base && URL::fromPath(folder) == *base);
    if (!counts) return;
    ++*relocations;
    // Entries from the old size on are the ones the base class has just added. With 2 folders
    // before and 3 after, index 2 becomes a learned folder, so later finds through it count too.
    for (std::size_t i = before; i < m_paths->size(); ++i) learnedFolders->insert((*m_paths)[i]);
  }

  // Leaves the base and the document out of the search list, since resolvePath() receives them as
  // arguments of their own. They are compared as URLs, not as path text.
  void addFolder(const std::string& folder) override {
    if (base || document) {
      const URL url = URL::fromPath(folder);
      if ((base && url == *base) || (document && url == *document)) return;
    }
    PathResolver::addFolder(folder);
  }

  std::optional<URL> base;
  std::optional<URL> document;
  std::unordered_set<std::string>* learnedFolders;
  Bank* bank;
  WaveContext* context;
  LoadFilter* filter;
  FindMissing* findMissing;
  Options options;
  std::uint64_t* relocations;
  // The documents being read on this operation's chain, by URL text.
  std::unordered_set<std::string>* reading;
};

namespace {

// The root loader's own state, which its children point at.
class Root final : public Loader::Impl {
public:
  struct State {
    KVLib::FS::Paths paths;
    std::unordered_set<std::string> learned;
    std::uint64_t relocations = 0;
    std::unordered_set<std::string> reading;
  };
  Root(std::unique_ptr<State> state, std::optional<URL> base, Bank& bank, WaveContext& context,
       Loader::Options options, LoadFilter& filter, FindMissing& findMissing)
      : Loader::Impl(state->paths, std::move(base), state->learned, bank, context, filter, findMissing,
                     std::move(options), state->relocations, state->reading),
        m_state(std::move(state)) {}

private:
  std::unique_ptr<State> m_state;
};

// Gives the result that stands for an ignored item. The table is indexed by the value of the kind
// and must follow the order of Bank::Item. Its first entry is empty, because a bank has no
// placeholder.
const LoadResult& placeholder(Bank::Item kind) {
  static const LoadResult table[5] = {
      LoadResult{},
      LoadResult(std::in_place_index<2>, KVLib::Ref<Performance>(Performance::none())),
      LoadResult(std::in_place_index<3>, KVLib::Ref<Program>(Program::none())),
      LoadResult(std::in_place_index<4>, KVLib::Ref<WaveMatrix>(WaveMatrix::none())),
      LoadResult(std::in_place_index<5>, KVLib::Ref<Wave>(Wave::none())),
  };
  return table[std::size_t(kind)];
}

// Bank::insert and the like refuse placeholders; an ignored missing item is listed until the
// loader around it goes.
void appendPlaceholder(Bank& bank, Bank::Item kind) {
  switch (kind) {
    case Bank::Item::Performance: bank.performances.emplace_back(Performance::none()); break;
    case Bank::Item::Program: bank.programs.emplace_back(Program::none()); break;
    case Bank::Item::WaveMatrix: bank.waveMatrices.emplace_back(WaveMatrix::none()); break;
    case Bank::Item::Wave: bank.waves.emplace_back(Wave::none()); break;
    case Bank::Item::Bank: break;
  }
}

// Views any loaded alternative as its common base, or gives null for an empty result. The pointer
// is borrowed and lives only as long as something holds the item.
KVPlug::SoundItem* itemOf(const LoadResult& r) {
  return std::visit(
      [](const auto& ref) -> KVPlug::SoundItem* {
        if constexpr (std::is_same_v<std::decay_t<decltype(ref)>, std::monostate>) return nullptr;
        else return ref.get();
      },
      r);
}

// Every step begun is ended, also when the load fails, so the caller's progress stays nested.
struct StepEnd {
  ProcessCallbacks& callbacks;
  ~StepEnd() {
    // An exception that left a destructor would end the process, so a failing endStep() is
    // swallowed here.
    try {
      callbacks.endStep();
    } catch (...) {
    }
  }
};

bool isLocal(const URL& url) { return url.scheme().empty() || url.scheme() == "file"; }

// Reading a FIFO or a device would wait for ever; a missing file fails where it is opened.
void requireRegularFile(const URL& url) {
  if (!isLocal(url)) return;
  const std::string name = url.localPath();
  if (KVLib::FS::exists(name) && !KVLib::FS::isRegularFile(name))
    throw std::runtime_error("Not a regular file: " + name);
}

// What an import format sees of the loader. An item given as a URL is loaded directly, while one
// given as a string goes through loadPath(), with its search, its question about missing files and
// its placeholders. It keeps a reference, so the loader has to outlive it.
class Delegate final : public Import::LoadingDelegate {
public:
  explicit Delegate(Loader& loader) : m_loader(loader) {}
  LoadResult loadItem(Bank::Item kind, const Source& source) const override {
    if (const URL* url = std::get_if<URL>(&source)) return m_loader.loadItem(kind, *url);
    return m_loader.loadPath(kind, std::get<std::string>(source));
  }
  WaveContext& waveContext() const override { return m_loader.waveContext(); }
  Bank& bank() const override { return m_loader.bank(); }
  ProcessCallbacks& processCallbacks() const override { return m_loader.loadFilter(); }
  LoadFilter& loadFilter() const override { return m_loader.loadFilter(); }
  const Settings::Palette& groupColors() const override {
    static const Settings::Palette none;
    const Settings::Palette* p = m_loader.options().groupPalette;
    return p ? *p : none;
  }
  void addSearchPath(const std::string& folder) const override { m_loader.resolver().addFolder(folder); }
  URL resolve(const URL& base, const std::string& name) const override {
    return resolvePath(name, base, std::nullopt, m_loader.resolver(), m_loader.findMissing());
  }

private:
  Loader& m_loader;
};

// The import cache of one load: containers opened by the formats stay open for the load, and a
// container file that moved is looked for as any missing file is.
class LoadCache final : public Import::Cache {
public:
  LoadCache(Loader& loader, int mode) : Import::Cache(mode), m_loader(loader) {}
  // Falls back to the name as given when nothing is found or the result is not a file. An abort by
  // the user still passes through and ends the load.
  std::string resolve(const std::string& name) const override {
    try {
      const URL url = resolvePath(name, std::nullopt, std::nullopt, m_loader.resolver(), m_loader.findMissing());
      return url.scheme() == "file" ? url.localPath() : name;
    } catch (const AbortProcess&) {
      throw;
    } catch (const std::exception&) {
      return name;
    }
  }

private:
  Loader& m_loader;
};

} // namespace

// The options hold the palette by pointer and are copied into each child, so the palette must
// outlive all these loaders.
Loader::Options Loader::Options::fromSettings(const Settings& settings, std::optional<int> cacheMode) {
  return {settings.ignoreWavefileLoopRepeats, settings.alternateGroupPalette(), cacheMode};
}

bool Loader::KindFilter::accepts(Bank::Item kind) const {
  // With no kinds listed every kind passes, banks included. Once the list has an entry a bank is
  // refused, even if it is listed.
  if (kinds.empty()) return true;
  return kind != Bank::Item::Bank && std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

Loader::Loader(std::optional<URL> base, Bank& bank, KVLib::FS::Paths searchPaths, WaveContext& context,
               Options options, LoadFilter& filter, FindMissing& findMissing) {
  auto state = std::make_unique<Root::State>();
  // The paths go into the State before Root is built, because Root's constructor binds to that
  // very object.
  state->paths = std::move(searchPaths);
  m_impl = std::make_unique<Root>(std::move(state), std::move(base), bank, context, std::move(options), filter,
                                  findMissing);
}

Loader::Loader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Loader::Loader(Loader&&) noexcept = default;
Loader& Loader::operator=(Loader&& other) noexcept {
  if (this != &other) {
    // Placeholders leave the old bank before its Impl is replaced, as the destructor would have
    // done. A loader that was moved from has no Impl and skips this.
    if (m_impl) m_impl->bank->removeNone();
    m_impl = std::move(other.m_impl);
  }
  return *this;
}

Loader::~Loader() {
  if (m_impl) m_impl->bank->removeNone();
}

Bank& Loader::bank() const { return *m_impl->bank; }
const std::optional<URL>& Loader::base() const { return m_impl->base; }
const std::optional<URL>& Loader::document() const { return m_impl->document; }
LoadFilter& Loader::loadFilter() const { return *m_impl->filter; }
FindMissing& Loader::findMissing() const { return *m_impl->findMissing; }
const Loader::Options& Loader::options() const { return m_impl->options; }
PathResolver& Loader::resolver() const { return *m_impl; }
WaveContext& Loader::waveContext() const { return *m_impl->context; }
std::uint64_t Loader::relocations() const { return *m_impl->relocations; }

Loader Loader::child(std::optional<URL> base) const { return child(std::move(base), *m_impl->bank); }
Loader Loader::child(std::optional<URL> base, Bank& bank) const { return Loader(m_impl->child(std::move(base), bank)); }

// Loads one item from a resolved URL and adds it to the bank with all it refers to. An item the
// filter already knows is used as it is; otherwise the import formats are tried in turn, and then
// the wave or document reader. The guards declared on the way undo their part on return and on
// exceptions alike.
LoadResult Loader::load0(Bank::Item kind, const URL& url) {
  Impl& impl = *m_impl;
  LoadResult result = impl.filter->existing(kind, *impl.bank, url);
  // The counter is shared by the whole chain of loads, so each load starts it at 0 and puts the
  // former value back. If it stands at 1 when a nested load begins, that load sees 0 and leaves 1
  // behind, so the outer item keeps its own count.
  const std::uint64_t savedRelocations = *impl.relocations;
  *impl.relocations = 0;
  struct Restore {
    std::uint64_t& counter;
    std::uint64_t value;
    ~Restore() { counter = value; }
  } restore{*impl.relocations, savedRelocations};

  if (result.index() == 0) {
    // An item that names one being read further up the chain (a matrix naming its program, a
    // document naming itself) would recurse until the stack overflows.
    std::optional<std::string> marked;
    if (kind != Bank::Item::Wave) {
      // The key is the URL without the kind, so a file being read as a program is refused as a
      // matrix as well. The throw comes before the mark is stored, so the mark of the outer load
      // stays in place.
      if (!impl.reading->insert(url.text()).second) throw RecursiveReference(url);
      marked = url.text();
    }
    struct Unmark {
      std::unordered_set<std::string>& reading;
      const std::optional<std::string>& text;
      ~Unmark() {
        if (text) reading.erase(*text);
      }
    } unmark{*impl.reading, marked};
    impl.filter->progress(std::cref(url));
    // Created after progress() has returned: if that call throws, no step is ended.
    StepEnd stepEnd{*impl.filter};
    LoadCache cache(*this, impl.options.cacheMode.value_or(0));
    // Names in an instrument file are relative to the instrument, as in our own documents.
    std::optional<Loader> beside;
    for (const Import::Format* f : Import::Format::formats()) {
      if (f->classify(url) != kind) continue;
      // Built when the first format claims the file and kept for any later one. For a file in /a/b
      // the child's base is /a/b; for other schemes the present base is kept.
      if (!beside) beside.emplace(child(url.scheme() == "file" ? std::optional<URL>(url.parent()) : impl.base));
      result = f->load(url, Delegate(*beside));
      // A format may claim a file and still return an empty result. The next one is then tried,
      // and after the last the wave or document reader below.
      if (result.index() != 0) break;
    }
    if (result.index() == 0) {
      requireRegularFile(url);
      if (kind == Bank::Item::Wave) {
        KVLib::Ref<Wave> wave = Wave::create(url, *impl.context);
        // Applies to waves created here. A wave that the filter found in the bank keeps its
        // repeats.
        if (impl.options.ignoreWavefileLoopRepeats)
          for (auto& loop : wave->info().loops) loop.repeats = 0;
        result = std::move(wave);
      } else {
        // Names inside the document are relative to its folder, so it is read by a child with that
        // folder as base. The child works on the same bank.
        Loader reader = child(url.parent());
        result = Parser::readDocument(reader, kind, KVPlug::SoundItem(url));
        impl.bank->removeNone();
      }
    }
  }

  // The result is not empty at this point, which addItem() requires. For an item that is already
  // listed the call changes nothing.
  impl.bank->addItem(result);
  // Files found in new places mean that the names stored in the item are out of date, so it is
  // marked as changed. The count is read before the guard above restores the outer value.
  if (*impl.relocations != 0)
    if (KVPlug::SoundItem* item = itemOf(result)) item->touch();
  return result;
}

// While a program or matrix loads, its URL is the current document; other kinds leave the document
// as it is. The former value comes back on every way out, so nested loads on the same loader do
// not lose it.
LoadResult Loader::loadItem(Bank::Item kind, const URL& url) {
  if (kind != Bank::Item::Program && kind != Bank::Item::WaveMatrix) return load0(kind, url);
  std::optional<URL> saved = std::exchange(m_impl->document, url);
  struct Restore {
    std::optional<URL>& document;
    std::optional<URL>& saved;
    ~Restore() { document = std::move(saved); }
  } restore{m_impl->document, saved};
  return load0(kind, url);
}

// Resolves a stored path and loads what it names. When that fails, a placeholder may take the
// item's place, so that the rest of a document can still load.
LoadResult Loader::loadPath(Bank::Item kind, const std::string& path) {
  Impl& impl = *m_impl;
  try {
    const URL url = resolvePath(path, impl.base, impl.document, impl, *impl.findMissing);
    // Without a base the found file becomes the base of a child. For /s/a.omprog, loadBase() then
    // reads that file through a further child whose base is /s.
    if (!impl.base) return child(url).loadBase(kind);
    impl.filter->progress(std::cref(url));
    StepEnd stepEnd{*impl.filter};
    // These handlers stand before the general one, so an abort or a BadPosition reaches the caller
    // without a question about ignoring it.
    return loadItem(kind, url);
  } catch (const AbortProcess&) {
    throw;
  } catch (const BadPosition&) {
    throw;
  } catch (const RecursiveReference&) {
    // A circular reference is replaced without asking the user. A bank has no placeholder to
    // return, so there the error goes on.
    if (kind == Bank::Item::Bank) throw;
    appendPlaceholder(*impl.bank, kind);
    return placeholder(kind);
  } catch (const std::exception&) {
    // For a bank the first test decides and failIgnore() is not called. Otherwise it is asked with
    // the path as stored, and a refusal rethrows the original error.
    if (kind == Bank::Item::Bank || !impl.findMissing->failIgnore(URL::fromPath(KVLib::FS::Filename(path))))
      throw;
    appendPlaceholder(*impl.bank, kind);
    return placeholder(kind);
  }
}

// Loads the base itself as an item. The names in it are relative to its folder, hence the child on
// the parent. Without a base the result is empty.
LoadResult Loader::loadBase(Bank::Item kind) {
  if (!m_impl->base) return {};
  const URL base = *m_impl->base;
  Loader reader = child(base.parent());
  return reader.loadItem(kind, base);
}

// Finds an item that is already present, without reading a file. The path is still resolved in
// full, which can teach the resolver new folders. Apart from BadPosition, a failure gives an empty
// result.
LoadResult Loader::lookupPath(Bank::Item kind, const std::string& path) {
  try {
    const URL url = resolvePath(path, m_impl->base, m_impl->document, *m_impl, *m_impl->findMissing);
    return m_impl->filter->existing(kind, *m_impl->bank, url);
  } catch (const BadPosition&) {
    throw;
  } catch (...) {
    return {};
  }
}

URL Loader::resolve(const std::string& path) {
  return resolvePath(path, m_impl->base, std::nullopt, *m_impl, *m_impl->findMissing);
}

namespace {

// An extension an import format declares for a kind other than a wave: a container's, which its
// sample parser may claim as well (".sf2"), but whose files load through the format.
bool containerExtension(const std::string& extension) {
  // The patterns match whole file names, so a stem is put in front: "sf2" is tested as "x.sf2".
  const std::string name = "x." + extension;
  for (const Import::Format* f : Import::Format::formats())
    for (const auto& entry : f->kindTypes())
      if (entry && entry->kind != Bank::Item::Wave)
        for (const auto& type : entry->fileTypes)
          if (type.matches(name)) return true;
  return false;
}

} // namespace

// Gathers the extensions of the registered wave parsers in registry order. Duplicates are dropped,
// and so are extensions that belong to containers, or fileKind() would take a container for a
// wave.
KVUi::FileTypes Loader::waveFileFilter() {
  KVUi::FileTypes filter{"Wave Files", {}};
  for (const auto* parser : KVPlug::Wave::File::Parser::registry())
    for (const auto& e : parser->extensions)
      if (std::find(filter.extensions.begin(), filter.extensions.end(), e) == filter.extensions.end() &&
          !containerExtension(e))
        filter.extensions.push_back(e);
  return filter;
}

// Judges by the extension alone and does not open the file. URLs of other schemes have no kind
// here, which leaves them to the import formats.
std::optional<Bank::Item> Loader::fileKind(const URL& url) {
  if (url.scheme() != "file") return std::nullopt;
  const std::string_view path = url.path();
  if (waveFileFilter().matches(path)) return Bank::Item::Wave;
  if (waveMatrixFileFilter.matches(path)) return Bank::Item::WaveMatrix;
  if (programFileFilter.matches(path)) return Bank::Item::Program;
  if (performanceFileFilter.matches(path)) return Bank::Item::Performance;
  if (bankFileFilter.matches(path)) return Bank::Item::Bank;
  return std::nullopt;
}

std::optional<Bank::Item> Loader::detectKind(const URL& url) {
  if (auto kind = fileKind(url)) return kind;
  return Import::Format::classifyAny(url);
}

// The extension decides first, and the formats are asked only if it says nothing and the filter
// allows it. A kind that was found but is not accepted ends the search.
std::optional<Bank::Item> Loader::detectKind(const KindFilter& filter, const URL& url) {
  std::optional<Bank::Item> kind = fileKind(url);
  if (!kind && filter.useImportFormats) kind = Import::Format::classifyAny(url);
  if (kind && !filter.accepts(*kind)) return std::nullopt;
  return kind;
}

bool Loader::canLoad(const KindFilter& filter, const URL& url) {
  if (detectKind(filter, url)) return true;
  // A container passes if at least one of the items in it does, even when its own kind is refused.
  for (const URL& item : expand(url))
    if (detectKind(filter, item)) return true;
  return false;
}

bool Loader::isQuickWave(const URL& url) {
  for (const Import::Format* f : Import::Format::formats())
    if (f->classify(url) == Bank::Item::Wave) return true;
  static const KVUi::FileTypes wav{"Wave Files", {"wav"}}, aiff{"AIFF Files", {"aif", "aiff", "aifc"}},
      flac{"FLAC Files", {"flac"}};
  static const KVUi::FilterGroup quick{"quick", {std::cref(wav), std::cref(aiff), std::cref(flac)}};
  return quick.matches(url.path());
}

// The first format that yields items wins. An empty list means that no format sees anything to
// expand in the URL.
std::vector<URL> Loader::expand(const URL& url) {
  for (const Import::Format* f : Import::Format::formats()) {
    std::vector<URL> items = f->expand(url);
    if (!items.empty()) return items;
  }
  return {};
}

std::vector<URL> Loader::expandAll(const std::vector<URL>& urls) {
  std::vector<URL> out;
  for (const URL& url : urls) {
    std::vector<URL> items = expand(url);
    // A URL that does not expand stays in the list, so the input order is kept and each container
    // is replaced in place by its items.
    if (items.empty()) out.push_back(url);
    else out.insert(out.end(), items.begin(), items.end());
  }
  return out;
}

} // namespace OM
