#include <om/ui/core/dialogs.h>

#include <om/ui/core/loading.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/product.h>

#include <om/import/format.h>
#include <om/io/filetypes.h>
#include <om/loader/loader.h>
#include <om/plugin/ombrix.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>

#include <deque>
#include <exception>
#include <stdexcept>

namespace OM::Ui {

namespace {

using Question = WindowServices::Question;
using Answer = WindowServices::Answer;

// The groups' types live here for the life of the module.
struct TypeTables {
  std::deque<KVUi::FileTypes> types;
  KVUi::FilterGroup waves, loadable;

  TypeTables() {
    waves.name = "Wave Files";
    loadable.name = "All Loadable Files";
    auto addTo = [this](KVUi::FilterGroup& group, const KVUi::FileTypes& t) {
      types.push_back(t);
      group.types.emplace_back(std::cref(types.back()));
    };
    addTo(waves, Loader::waveFileFilter());
    for (const KVUi::FileTypes& t : Import::Format::kindFileTypes(Bank::Item::Wave)) addTo(waves, t);
    for (const auto& t : waves.types) loadable.types.push_back(t);
    const std::pair<const KVUi::FileTypes*, Bank::Item> documents[] = {
        {&waveMatrixFileFilter, Bank::Item::WaveMatrix},
        {&programFileFilter, Bank::Item::Program},
        {&performanceFileFilter, Bank::Item::Performance}};
    for (const auto& [own, kind] : documents) {
      addTo(loadable, *own);
      for (const KVUi::FileTypes& t : Import::Format::kindFileTypes(kind)) addTo(loadable, t);
    }
    addTo(loadable, bankFileFilter);
    for (const Import::Format* f : Import::Format::formats())
      for (const KVUi::FileTypes& t : f->fileTypes()) addTo(loadable, t);
  }
};

const TypeTables& typeTables() {
  static const TypeTables tables;
  return tables;
}

const KVUi::FileTypes* findType(const KVUi::FilterGroup& group, std::string_view path) {
  try {
    auto it = group.find(path);
    return it == group.types.end() ? nullptr : &it->get();
  } catch (...) {
    return nullptr;
  }
}

std::string handledError() {
  const std::exception_ptr e = std::current_exception();
  if (!e) return "Unknown problem";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "Unknown exception";
  }
}

} // namespace

const KVUi::FilterGroup& waveFileTypes() { return typeTables().waves; }
const KVUi::FilterGroup& loadableFileTypes() { return typeTables().loadable; }

// ---- reuse of loaded items ---------------------------------------------------------------------

LoadFilterDialog::LoadFilterDialog(const Editor& editor, LoadExisting mode, LoadFilter* next)
    : LoadFilterDialog(editor, std::make_shared<Process>(editor, false), mode, next) {}

LoadFilterDialog::LoadFilterDialog(const Editor& editor, std::shared_ptr<Process> process, LoadExisting mode,
                                   LoadFilter* next)
    : m_editor(editor), m_process(std::move(process)), m_mode(mode), m_next(next) {}

LoadResult LoadFilterDialog::lookup(Bank::Item kind, const KVLib::URL& url) {
  if (kind == Bank::Item::Bank) return {};
  Settings& settings = m_editor.settings();
  LoadExisting* setting = nullptr;
  switch (kind) {
  case Bank::Item::Performance:
    setting = &settings.loadExistingPerformances;
    break;
  case Bank::Item::Program:
    setting = &settings.loadExistingPrograms;
    break;
  case Bank::Item::WaveMatrix:
    setting = &settings.loadExistingWaveMatrices;
    break;
  case Bank::Item::Wave:
    setting = &settings.loadExistingWaves;
    break;
  default:
    throw std::invalid_argument("mode");
  }
  LoadResult found = m_editor.bank().find(kind, url);
  if (found.index() != 0 && keep(*setting, url)) return found;
  return m_next ? m_next->lookup(kind, url) : LoadResult{};
}

bool LoadFilterDialog::keep(LoadExisting& setting, const KVLib::URL& url) {
  if (setting == LoadExisting::No) return true;
  if (m_mode == LoadExisting::No) return true;
  if (setting == LoadExisting::Yes || m_mode == LoadExisting::Yes) return false;
  Question q;
  q.title = "Item already loaded";
  q.text = url.text() + " is already loaded. Really load new version? (this can cause problems when saving)";
  q.icon = WindowServices::Icon::shield;
  q.yesNo = true;
  q.buttons = {"Yes to &All", "N&o to All"};
  q.checkBox = "Do not ask this again";
  const Answer a = sharedState(m_editor).windowServices().ask(q);
  if (!a.button) return true;
  bool keep = true;
  LoadExisting remembered = LoadExisting::No;
  switch (*a.button) {
  case Answer::yes:
    keep = false;
    remembered = LoadExisting::Yes;
    break;
  case Answer::no:
    break;
  case 0:
    keep = false;
    m_mode = LoadExisting::Yes;
    remembered = LoadExisting::Yes;
    break;
  case 1:
    m_mode = LoadExisting::No;
    break;
  default:
    return true;
  }
  if (a.checked) setting = remembered;
  return keep;
}

// ---- overwriting files ---------------------------------------------------------------------------

SaveFilterDialog::SaveFilterDialog(const Editor& editor, Answer answer)
    : SaveFilterDialog(editor, std::make_shared<Process>(editor, true), answer) {}

SaveFilterDialog::SaveFilterDialog(const Editor& editor, std::shared_ptr<Process> process, Answer answer)
    : m_editor(editor), m_process(std::move(process)), m_answers{{What::Exists, answer}, {What::ModifiedOnDisk, answer}} {}

std::pair<bool, std::string> SaveFilterDialog::overwrite(const std::string& path, What what) {
  Answer& answer = m_answers.try_emplace(what, Ask).first->second;
  if (answer == Overwrite) return {true, path};
  if (answer == Skip) return {false, {}};
  Question q;
  q.title = "Overwrite item?";
  q.text = path + " " + (what == What::Exists ? "already exists" : "modified on disk") + " . Do you want to overwrite it?";
  q.icon = WindowServices::Icon::information;
  q.yesNo = true;
  q.buttons = {"Yes to &All", "N&o to All"};
  WindowServices& services = sharedState(m_editor).windowServices();
  const WindowServices::Answer a = services.ask(q);
  bool write = false;
  if (a.button) {
    if (*a.button == WindowServices::Answer::yes) write = true;
    if (*a.button == 0) write = true, answer = Overwrite;
    if (*a.button == 1) answer = Skip;
  }
  if (write) return {true, path};
  const KVLib::FS::Filename file(path);
  WindowServices::FileRequest request;
  request.title = "Save As";
  request.mode = WindowServices::Save;
  request.filter = findType(loadableFileTypes(), path);
  request.folder = std::string(file.directory());
  request.fileName = std::string(file.name());
  const std::optional<std::vector<std::string>> chosen = services.chooseFiles(request);
  if (!chosen || chosen->empty()) return {false, {}};
  return {true, chosen->back()};
}

// ---- missing files -----------------------------------------------------------------------------

std::optional<KVLib::URL> FindMissingDialog::find(const std::optional<KVLib::URL>& base,
                                                  const std::optional<KVLib::URL>& document,
                                                  const KVLib::URL& file) {
  if (m_ignoreAll) return std::nullopt;
  try {
    const std::string key = KVLib::FS::Filename(file).str();
    if (auto it = m_resolved.find(key); it != m_resolved.end()) return KVLib::URL::fromPath(it->second);
    // The library's answer, when it knows the file; else the user is asked.
    if (document)
      if (std::optional<KVLib::URL> found = findInLibrary(m_editor, document->text(), key)) return found;
    WindowServices::FileRequest request;
    request.title = "Cannot locate file: " + key;
    request.filter = findType(loadableFileTypes(), key);
    request.controls = WindowServices::Search;
    if (request.filter && findType(waveFileTypes(), key) == request.filter) request.controls |= WindowServices::AutoPlay;
    const KVLib::FS::Filename name(key);
    std::string folder(name.directory());
    if (!folder.empty() && base && KVLib::FS::isRelative(folder)) folder = base->resolvePath(folder, true).localPath();
    if (!folder.empty() && KVLib::FS::isDirectory(folder)) request.folder = folder;
    else if (base) request.folder = base->localPath();
    request.fileName = std::string(name.name());
    PlaybackCallbacks playback(m_editor);
    request.playback = &playback;
    const std::optional<std::vector<std::string>> chosen = sharedState(m_editor).windowServices().chooseFiles(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    m_resolved[key] = chosen->back();
    return KVLib::URL::fromPath(chosen->back());
  } catch (...) {
    return std::nullopt;
  }
}

bool FindMissingDialog::failIgnore(const KVLib::URL& url) {
  if (m_ignoreAll) return true;
  if (m_aborted) return false;
  Question q;
  q.title = url.text();
  q.text = "Error: " + handledError();
  q.icon = WindowServices::Icon::error;
  q.buttons = {"&Abort", "&Continue loading"};
  q.checkBox = "Don't prompt for any more files";
  const Answer a = sharedState(m_editor).windowServices().ask(q);
  if (a.button == 0) m_aborted = true;
  if (a.button == 1) m_aborted = false;
  if (m_aborted) throw AbortProcess();
  if (a.checked) m_ignoreAll = true;
  return true;
}

// ---- auditioning in file dialogs -------------------------------------------------------------------

std::int32_t PlaybackCallbacks::play(const std::string& path) {
  Preview& preview = m_editor.preview();
  preview.select(std::optional<KVLib::URL>(KVLib::URL::fromPath(path)));
  preview.play(0);
  return 1;
}

void PlaybackCallbacks::stop() { m_editor.preview().stopPlaying(); }

double PlaybackCallbacks::position() {
  Ombrix& plugin = pluginOf(m_editor);
  const KVLib::Ref<Wave> wave = plugin.previewedWave();
  if (!wave) return -1.0;
  const std::uint32_t frames = wave->info().frames;
  if (frames == 0) return -1.0;
  return double(std::uint32_t(plugin.previewPosition())) / double(frames);
}

} // namespace OM::Ui
