/*
 * Holds the commands of the editor as a whole: saving, stopping all sound, scanning files into the
 * library and opening documents on the desktop. A scan runs through scanLibrary, which sets up the
 * progress, the dialog for missing files and a LibraryLoader, and hands them to the library. The
 * library then calls back into the loader for each file's kind and contents.
 */
#include <om/ui/commands/head.h>

#include "commands/commands_platform.h"

#include <om/ui/commands/save.h>
#include <om/ui/core/dialogs.h>
#include <om/ui/core/process.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/wavecontext.h>

#include <om/library/library.h>
#include <om/loader/loader.h>
#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvlib/fs/filename.h>
#include <kvplug/core/exceptions.h>

#include <filesystem>
#include <mutex>

namespace OM::Ui {

// The three save commands differ only in file types, item and setting. The setting goes in by
// address, so saveItem works on the stored flag itself.
bool saveBank(Editor& editor, bool saveAs) {
  return saveItem(editor, bankSaveTypes(), editor.editedBank(), saveAs, &editor.settings().bankSaveCopyContent);
}

bool savePerformance(Editor& editor, bool saveAs) {
  return saveItem(editor, performanceSaveTypes(), editor.activePerformance(), saveAs,
                  &editor.settings().performanceSaveCopyContent);
}

bool saveProgram(SlotEditor& slotEditor, bool saveAs) {
  return saveItem(slotEditor, programSaveTypes(), slotEditor.program(), saveAs,
                  &slotEditor.settings().programSaveCopyContent);
}

// Silences the voices and sets the counters back in one hold, so no block starts a note between
// the two with a half-reset state. It covers the whole edited bank, not just the programs in use,
// and opens no Edit.
void panic(Editor& editor) {
  editor.store([&] {
    editor.stopAllVoices();
    Bank& bank = editor.editedBank();
    for (const KVLib::Ref<Program>& program : bank.programs) {
      program->roundRobin = 0;
      for (const KVLib::Ref<Group>& group : program->groups) {
        group->triggerCounter = 0;
        for (const KVLib::Ref<Region>& region : group->regions) region->triggerCounter = 0;
      }
    }
    for (const KVLib::Ref<WaveMatrix>& matrix : bank.waveMatrices) matrix->roundRobin = 0;
  });
}

namespace {

// The library's view of the plug-in's loader: every file is loaded into a scratch bank and what
// it holds is listed with the waves it plays.
class LibraryLoader final : public Library::Loader {
public:
  // The search places are read from the settings once, here; each scan makes a new loader and so
  // picks up later changes.
  LibraryLoader(Editor& editor, FindMissing& missing) : m_editor(editor), m_missing(missing) {
    for (const auto& place : editor.settings().placeUrls()) m_places.add(place.str());
  }
  std::optional<int> detectKind(const KVLib::URL& url) override {
    // The kind travels through the library as a plain int, and load casts it back to the same
    // enum.
    const std::optional<OM::Bank::Item> kind = OM::Loader::detectKind(url);
    return kind ? std::optional<int>(int(*kind)) : std::nullopt;
  }
  Bank load(const KVLib::URL& url, int kind, ProcessCallbacks& callbacks) override {
    (void)callbacks;
    // Lives only for this call, so the editor's own bank is not what the file is loaded into.
    // Unqualified Bank, Item and Wave are the library's records in this class; the model's types
    // need OM::.
    OM::Bank scratch;
    OM::Loader loader(url, scratch, m_places, m_editor.waveContext(),
                      OM::Loader::Options::fromSettings(m_editor.settings(), std::nullopt), *LoadFilter::loadNothing,
                      m_missing);
    loader.loadBase(OM::Bank::Item(kind));
    Bank out;
    auto wave = [](const OM::Wave* w) { return Wave{w->url(), w->name()}; };
    // Lists a wave once per item, compared by url: three regions on one file give one entry. Null,
    // the placeholder and built-in waves are left out.
    auto add = [&](std::vector<Wave>& waves, const OM::Wave* w) {
      if (!w || !OM::Wave::isNotNone(w) || w->isBuiltin()) return;
      for (const Wave& seen : waves)
        if (seen.url == w->url()) return;
      waves.push_back(wave(w));
    };
    for (const auto& p : scratch.programs) {
      Item item{p->url(), p->name(), {}};
      for (const auto& g : p->groups)
        for (const auto& r : g->regions) add(item.waves, r->wave());
      out.programs.push_back(std::move(item));
    }
    for (const auto& m : scratch.waveMatrices) {
      Item item{m->url(), m->name(), {}};
      // Cells are listed under their matrix, not under the programs that play it.
      for (const Mapping& cell : m->cells()) add(item.waves, cell.wave());
      out.matrices.push_back(std::move(item));
    }
    for (const auto& w : scratch.waves) add(out.waves, w.get());
    return out;
  }

private:
  // Held by reference: the editor and the dialog must outlive the loader, which the declaration
  // order in scanLibrary ensures.
  Editor& m_editor;
  FindMissing& m_missing;
  KVLib::FS::Paths m_places;
};

template <typename Scan>
void scanLibrary(Editor& editor, Scan scan) {
  // The shared pointer keeps the library alive for the whole scan, even if the editor drops it
  // meanwhile.
  const std::shared_ptr<Library> library = editor.library();
  if (!library) return;
  Process process(editor, false, 30);
  FindMissingDialog missing(editor);
  LibraryLoader loader(editor, missing);
  try {
    scan(*library, loader, process);
  } catch (const AbortProcess&) {
  }
}

} // namespace

void rescanLibrary(Editor& editor) {
  scanLibrary(editor, [](Library& library, Library::Loader& loader, Process& process) { library.rescanAll(loader, process); });
}

void scanToLibrary(Editor& editor, const std::vector<KVLib::URL>& folders) {
  scanLibrary(editor, [&folders](Library& library, Library::Loader& loader, Process& process) {
    library.add(loader, folders, process);
  });
}

// On failure the warning is reported here and the returned future has no state, so callers must
// test valid() before get().
std::future<int> openWithDesktop(const std::string& path) {
  try {
    // Absolute, so that no name is taken for one of the opener's options.
    return detail::launch("xdg-open", {std::filesystem::absolute(path).string()});
  } catch (...) {
    KVPlug::reportWarning();
    return {};
  }
}

std::future<int> openManual(Editor& editor) {
  std::string path;
  try {
    // This try covers only building the path; openWithDesktop reports its own failures, so a
    // failure gives one warning.
    path = (editor.installFolder() / "OMBRIX User Manual.pdf").str();
  } catch (...) {
    KVPlug::reportWarning();
    return {};
  }
  return openWithDesktop(path);
}

} // namespace OM::Ui
