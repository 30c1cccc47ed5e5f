#include <om/ui/core/backgroundloader.h>

#include <om/ui/core/sharedstate.h>
#include <om/ui/core/wavecontext.h>
#include <om/ui/core/workers.h>
#include <om/ui/core/product.h>

#include <om/loader/loader.h>
#include <om/plugin/ombrix.h>

#include <memory>
#include <optional>

namespace OM::Ui {

namespace {

// What a load leaves: its result and the private bank it loaded into. The bank is made and
// destroyed on the editor's thread: a bank holds the shared placeholders, whose reference counts
// are plain, so no worker may make or drop one.
struct Loaded {
  LoadResult result;
  std::unique_ptr<Bank> bank;
};

// Delivers one load's result at the poll that finds it ready.
class LoadTask final : public OutcomeTask<Loaded> {
public:
  LoadTask(std::shared_ptr<Workers::Outcome<Loaded>> outcome, BackgroundLoader& loader, KVLib::URL location,
           KVLib::Ref<Editor::WaveContextImpl::LoadContext> context)
      : OutcomeTask(std::move(outcome)), m_loader(loader), m_location(std::move(location)),
        m_context(std::move(context)) {}

  bool poll() override {
    if (!outcome().ready()) return false;
    // What the load made is the editor's from now on.
    m_context->adopt();
    if (outcome().value) {
      Loaded loaded = std::move(*outcome().value);
      outcome().value.reset();
      if (loaded.result.index() != 0) m_loader.listeners().notify(loaded.result, m_location);
    }
    return true;
  }

private:
  BackgroundLoader& m_loader;
  KVLib::URL m_location;
  KVLib::Ref<Editor::WaveContextImpl::LoadContext> m_context;
};

} // namespace

void BackgroundLoader::process(const KVLib::URL& location) {
  const std::optional<Bank::Item> kind = Loader::detectKind(location);
  if (!kind) return;
  Ombrix& plugin = pluginOf(m_editor);
  const Settings& settings = plugin.settings();
  KVLib::FS::Paths places;
  for (const auto& place : settings.placeUrls()) places.add(place.str());
  std::optional<Settings::Palette> palette;
  if (const Settings::Palette* p = settings.alternateGroupPalette()) palette = *p;
  Loader::Options options = Loader::Options::fromSettings(settings, std::nullopt);
  options.groupPalette = nullptr;
  KVLib::Ref<Editor::WaveContextImpl::LoadContext> context = m_editor.waveContext().loadContext();
  Editor::WaveContextImpl::LoadContext* scratch = context.get();
  auto bank = std::make_unique<Bank>();
  auto outcome = sharedState(m_editor).workers().run<Loaded>(
      [location, kind = *kind, places = std::move(places), options, palette = std::move(palette), scratch,
       bank = std::move(bank)](const Workers::Outcome<Loaded>&) mutable -> Loaded {
        Loader::Options own = options;
        own.groupPalette = palette ? &*palette : nullptr;
        LoadResult result;
        try {
          Loader loader(location, *bank, places, *scratch, own, *LoadFilter::loadNothing, *FindMissing::findNothing);
          result = loader.loadBase(kind);
        } catch (...) {
          // A file that does not load delivers nothing.
          result = {};
        }
        return Loaded{std::move(result), std::move(bank)};
      });
  m_editor.asyncTasks().add(std::make_unique<LoadTask>(std::move(outcome), *this, location, std::move(context)));
}

} // namespace OM::Ui
