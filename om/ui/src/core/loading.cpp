#include <om/ui/core/loading.h>

#include <om/ui/core/adding.h>

#include <om/ui/core/dialogs.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/wavecontext.h>

#include <om/plugin/ombrix.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <map>
#include <stdexcept>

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

bool confirmReplace(Editor& editor) {
  WindowServices::Question q;
  q.title = "Replace content?";
  q.text = "Load bank? This will replace all sampler content.";
  q.icon = WindowServices::Icon::warning;
  q.buttons = {"OK", "Cancel"};
  const WindowServices::Answer a = sharedState(editor).windowServices().ask(q);
  return a.button && *a.button == 0;
}

State stateOfKind(Bank::Item kind) {
  switch (kind) {
  case Bank::Item::Performance: return State::PerformanceList;
  case Bank::Item::Program: return State::ProgramList;
  case Bank::Item::WaveMatrix: return State::MatrixList;
  case Bank::Item::Wave: return State::WaveList;
  case Bank::Item::Bank: return State::All;
  }
  throw std::runtime_error("Should not reach");
}

} // namespace

StateSet loadFiles(Editor& editor, std::vector<KVLib::URL> urls, const Loader::KindFilter& filter, Bank& scratch,
                   LoadFilter* callbacks) {
  const Settings& settings = editor.settings();
  LoadFilterDialog interactive(editor, SettingsBase::LoadExisting::Ask, callbacks);
  FindMissingDialog missing(editor);
  KVLib::FS::Paths places;
  for (const auto& place : settings.placeUrls()) places.add(place.str());
  const Loader::Options options = Loader::Options::fromSettings(settings, std::nullopt);

  // Sorted by kind; one kind's files keep their order.
  std::multimap<Bank::Item, KVLib::URL> pending;
  for (const KVLib::URL& url : Loader::expandAll(urls))
    if (const std::optional<Bank::Item> kind = Loader::detectKind(filter, url)) pending.emplace(*kind, url);
  if (pending.empty()) throw std::runtime_error("Unhandled file type");

  StateSet states;
  for (auto it = pending.begin(); it != pending.end();) {
    const Bank::Item kind = it->first;
    if (kind == Bank::Item::Bank) {
      scratch.clear();
      if (!confirmReplace(editor)) return {};
    }
    states.add(stateOfKind(kind));
    for (; it != pending.end() && it->first == kind; ++it) {
      const KVLib::URL& url = it->second;
      std::optional<KVLib::Logger::ScopedTimer> timer;
      if (kind != Bank::Item::Wave) timer.emplace(Editor::logger(), std::string(), true, KVLib::Logger::INFO);
      if (kind == Bank::Item::Bank) {
        // A bank's own items are reused or not by the rule for whole banks.
        LoadFilterDialog forBank(editor, interactive.sharedProcess(), SettingsBase::LoadExisting::Yes, callbacks);
        Loader loader(url, scratch, places, editor.waveContext(), options, forBank, missing);
        const LoadResult result = loader.loadBase(kind);
        if (std::get<KVLib::Ref<Bank>>(result)->modCount() > 0) scratch.touch();
      } else {
        Loader loader(url, scratch, places, editor.waveContext(), options, interactive, missing);
        (void)loader.loadBase(kind);
      }
    }
  }
  for (State st : statesOf(scratch)) states.add(st);
  return states;
}

void importFiles(Editor& editor, std::vector<KVLib::URL> urls, const Loader::KindFilter& filter,
                 LoadFilter* callbacks, std::function<void(Bank&)> done) {
  Bank scratch;
  bool replacing = false;
  {
    // The outer edit closes before a whole bank empties the undo queue, so its step goes too.
    Editor::Edit all(editor, State::All);
    StateSet states;
    try {
      states = loadFiles(editor, std::move(urls), filter, scratch, callbacks);
    } catch (const AbortProcess&) {
      return;
    }
    replacing = states.contains(State::All);
    if (scratch.empty() && !replacing) return;
    {
      Editor::Edit install(editor, states);
      editor.replaceBank(scratch, replacing, false);
    }
    if (done) done(scratch);
  }
  if (replacing) {
    {
      ProductLock lock(editor.root());
      pluginOf(editor).editedBank().setCounts(scratch.modCount(), scratch.savedCount());
    }
    editor.undoQueue().clear();
    editor.notifyChanged();
  }
}

void importFiles(Editor& editor, const std::vector<KVLib::FS::Filename>& names, const Loader::KindFilter& filter,
                 std::function<void(Bank&)> done) {
  std::vector<KVLib::URL> urls;
  urls.reserve(names.size());
  for (const KVLib::FS::Filename& n : names) urls.push_back(KVLib::URL::fromPath(n));
  importFiles(editor, std::move(urls), filter, nullptr, std::move(done));
}

void importFiles(Editor& editor, const std::vector<std::string>& paths, const Loader::KindFilter& filter,
                 std::function<void(Bank&)> done) {
  std::vector<KVLib::FS::Filename> names;
  names.reserve(paths.size());
  for (const std::string& p : paths) names.emplace_back(p);
  importFiles(editor, names, filter, std::move(done));
}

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
    // Into a bank without a performance or program the merge adds the defaults: the step covers
    // those lists too, so undo takes them back.
    if (editor.bank().performances.empty()) states.add(State::PerformanceList);
    if (editor.bank().programs.empty()) states.add(State::ProgramList);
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
