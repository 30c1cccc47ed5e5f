#include <om/ui/core/loading.h>

#include <om/ui/core/adding.h>

#include <om/ui/core/dialogs.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/wavecontext.h>

#include <om/plugin/ombrix.h>

#include <algorithm>

namespace OM::Ui {

namespace {

StateSet statesOf(const Bank& bank) {
  StateSet states;
  if (!bank.waves.empty()) states.add(State::WaveList);
  if (!bank.waveMatrices.empty()) states.add(State::MatrixList);
  if (!bank.programs.empty()) states.add(State::ProgramList);
  if (!bank.performances.empty()) states.add(State::PerformanceList);
  return states;
}

} // namespace

bool loadFiles(Editor& editor, const std::vector<KVLib::URL>& urls, const Loader::KindFilter& kinds,
               LoadFilter* loadFilter, std::function<void(const Bank&)> done) {
  bool wholeBank = false;
  {
    // The outer edit closes before a whole bank empties the undo queue, so its step goes too.
    Editor::Edit all(editor, State::All);
    Bank loaded;
    try {
      const Settings& settings = editor.settings();
      KVLib::FS::Paths places;
      for (const auto& place : settings.placeUrls()) places.add(place.str());
      LoadFilterDialog own(editor, SettingsBase::LoadExisting::Ask, nullptr);
      LoadFilter& filter = loadFilter ? *loadFilter : own;
      FindMissingDialog missing(editor);
      for (const KVLib::URL& url : urls) {
        const std::optional<Bank::Item> kind = Loader::detectKind(kinds, url);
        if (!kind) continue;
        Loader loader(url, loaded, places, editor.waveContext(), Loader::Options::fromSettings(settings, std::nullopt),
                      filter, missing);
        const LoadResult result = loader.loadBase(*kind);
        if (*kind == Bank::Item::Bank) wholeBank = true;
        (void)result;
      }
    } catch (const AbortProcess&) {
      return false;
    }
    if (loaded.empty() && !wholeBank) return false;
    StateSet states = statesOf(loaded);
    if (wholeBank) states.add(State::All);
    {
      Editor::Edit install(editor, states);
      editor.replaceBank(loaded, wholeBank);
      if (done) done(loaded);
    }
  }
  if (wholeBank) {
    editor.undoQueue().clear();
    editor.notifyChanged();
  }
  return true;
}

void newPerformance(Editor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  auto performance = KVLib::makeRef<Performance>();
  performance->setName(name.empty() ? std::string("New Performance") : std::string(name));
  addPerformance(editor, std::move(performance));
}

void newSlot(Editor& editor, KVLib::Ref<Program> program) {
  if (!editor.canEdit()) return;
  Editor::Edit all(editor, State::All);
  if (&editor.activePerformance() == Performance::none()) newPerformance(editor);
  Performance& performance = editor.activePerformance();
  if (&performance == Performance::none()) return;
  unsigned channel = 0;
  if (!performance.slots.empty()) channel = std::min<unsigned>(unsigned(performance.slots.back()->channel) + 1u, 15u);
  if (!program) {
    const Bank& bank = editor.bank();
    program = bank.programs.empty() ? KVLib::Ref<Program>(Program::none()) : bank.programs.front();
  }
  addSlot(editor, KVLib::makeRef<ProgramSlot>(channel & 0xFF, std::move(program), 0));
}

std::optional<KVLib::URL> findInLibrary(const Editor& editor, const std::string& document, const std::string& file) {
  const std::shared_ptr<Library> library = editor.library();
  if (!library) return std::nullopt;
  return library->findSample(document, file);
}

} // namespace OM::Ui
