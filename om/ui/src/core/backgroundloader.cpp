#include <om/ui/core/backgroundloader.h>

#include <om/ui/core/sharedstate.h>
#include <om/ui/core/wavecontext.h>
#include <om/ui/core/workers.h>

#include <om/loader/loader.h>
#include <om/plugin/ombrix.h>

#include <optional>

namespace OM::Ui {

namespace {

// Delivers one load's result at the poll that finds it ready.
class LoadTask final : public OutcomeTask<LoadResult> {
public:
  LoadTask(std::shared_ptr<Workers::Outcome<LoadResult>> outcome, BackgroundLoader& loader, KVLib::URL location,
           KVLib::Ref<Editor::WaveContextImpl::LoadContext> context)
      : OutcomeTask(std::move(outcome)), m_loader(loader), m_location(std::move(location)),
        m_context(std::move(context)) {}

  bool poll() override {
    if (!outcome().ready()) return false;
    // What the load made is the editor's from now on.
    m_context->adopt();
    if (outcome().value && outcome().value->index() != 0) {
      const LoadResult result = std::move(*outcome().value);
      outcome().value.reset();
      m_loader.listeners().notify(result, m_location);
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
  Ombrix& plugin = m_editor.plugin();
  const Settings& settings = plugin.settings();
  KVLib::FS::Paths places;
  for (const auto& place : settings.placeUrls()) places.add(place.str());
  std::optional<Settings::Palette> palette;
  if (const Settings::Palette* p = settings.alternateGroupPalette()) palette = *p;
  Loader::Options options = Loader::Options::fromSettings(settings, std::nullopt);
  options.groupPalette = nullptr;
  KVLib::Ref<Editor::WaveContextImpl::LoadContext> context = m_editor.waveContext().loadContext();
  Editor::WaveContextImpl::LoadContext* scratch = context.get();
  auto outcome = m_editor.impl().workers().run<LoadResult>(
      [location, kind = *kind, places = std::move(places), options, palette = std::move(palette),
       scratch](const Workers::Outcome<LoadResult>&) mutable -> LoadResult {
        Loader::Options own = options;
        own.groupPalette = palette ? &*palette : nullptr;
        Bank bank;
        LoadResult result;
        try {
          Loader loader(location, bank, places, *scratch, own, *LoadFilter::loadNothing, *FindMissing::findNothing);
          result = loader.loadBase(kind);
        } catch (...) {
          // A file that does not load delivers nothing.
          return {};
        }
        return result;
      });
  m_editor.asyncTasks().add(std::make_unique<LoadTask>(std::move(outcome), *this, location, std::move(context)));
}

} // namespace OM::Ui
