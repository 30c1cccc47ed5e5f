#include <om/ui/core/loading.h>

#include <om/ui/core/dialogs.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/wavecontext.h>

#include <om/plugin/ombrix.h>

#include <algorithm>

namespace OM::Ui {

namespace {

// Makes a performance the active one; undone by making the one before active again.
class ActivePerformanceAction final : public Editor::Action {
public:
  ActivePerformanceAction(Ombrix& plugin, KVLib::Ref<Performance> performance)
      : m_plugin(plugin), m_other(std::move(performance)) {}
  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return "Active performance"; }
  void notify(Editor& editor) override { editor.notify(State::ActivePerformance, EditorTags::editChange); }

private:
  void swap() {
    KVLib::Ref<Performance> before = m_plugin.bank().currentPerformance;
    m_plugin.selectPerformance(m_other);
    m_other = std::move(before);
  }
  Ombrix& m_plugin;
  KVLib::Ref<Performance> m_other;
};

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
  Editor::Edit all(editor, State::All);
  Bank loaded;
  bool wholeBank = false;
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
  if (wholeBank) {
    editor.undoQueue().clear();
    editor.notifyChanged();
  }
  return true;
}

void newPerformance(Editor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  auto performance = KVLib::makeRef<Performance>();
  const Bank& bank = editor.bank();
  performance->setName(uniqueName(name.empty() ? std::string("New Performance") : name, bank.performances,
                                  [](const KVLib::Ref<Performance>& p) -> const std::string& { return p->name(); }));
  performance->touch();
  Editor::Edit edit(editor, State::PerformanceList);
  {
    ProductLock lock(editor.root());
    editor.plugin().editedBank().insertPerformance(performance);
  }
  editor.execute(std::make_unique<ActivePerformanceAction>(editor.plugin(), performance));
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
  auto slot = KVLib::makeRef<ProgramSlot>(channel & 0xFF, std::move(program), 0);
  Editor::Edit list(editor, State::SlotList);
  {
    ProductLock lock(editor.root());
    performance.slots.push_back(slot);
  }
  auto& selection = editor.impl().slotSelection();
  selection.setListAndSelectIndex(&performance.slots, performance.slots.size() - 1);
}

std::optional<KVLib::URL> findInLibrary(const Editor& editor, const std::string& document, const std::string& file) {
  const std::shared_ptr<Library> library = editor.library();
  if (!library) return std::nullopt;
  return library->findSample(document, file);
}

} // namespace OM::Ui
