/*
 * Converts a list of files into a folder the user chooses, one file at a time: load it into a bank
 * of its own, pick a target, save. Run carries the state shared by the steps, the protected files
 * and the result. The saver reaches it through both its mayWrite hook and GuardingFilter, so
 * neither a source nor a file written earlier in the run is replaced. Files left out are collected
 * as text lines and shown once at the end.
 */
#include <om/ui/commands/batch.h>

#include "commands/commands_platform.h"

#include <om/ui/commands/filegroups.h>
#include <om/ui/core/dialogs.h>
#include <om/ui/core/process.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/core/wavecontext.h>

#include <om/files/saver.h>
#include <om/io/filetypes.h>
#include <om/loader/loader.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace OM::Ui {

namespace {

// Files the run must not replace: by node once they exist, by path text before.
class Protected {
public:
  // The path text is kept in either case. A file that does not exist yet has no node, so its path
  // also waits in m_pending until refresh finds one.
  void add(const std::string& path) {
    m_paths.insert(normal(path));
    if (auto node = detail::fileNode(path)) m_nodes.insert(*node);
    else m_pending.push_back(path);
  }
  // Nodes of files written since they were added.
  void refresh() {
    // Paths that still name no file stay pending for the next call.
    std::vector<std::string> still;
    for (const std::string& p : m_pending) {
      if (auto node = detail::fileNode(p)) m_nodes.insert(*node);
      else still.push_back(p);
    }
    m_pending = std::move(still);
  }
  // The text comparison also covers files not yet written. The node catches a file reached under
  // another name, such as a hard link, whose path text differs.
  bool contains(const std::string& path) const {
    if (m_paths.contains(normal(path))) return true;
    const auto node = detail::fileNode(path);
    return node && m_nodes.contains(*node);
  }

private:
  static std::string normal(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    // When the path cannot be resolved, it is only tidied as text, so "a/../b.wav" still equals
    // "b.wav" but links are not followed.
    return ec ? std::filesystem::path(path).lexically_normal().string() : p.string();
  }
  std::set<std::pair<std::uint64_t, std::uint64_t>> m_nodes;
  std::set<std::string> m_paths;
  std::vector<std::string> m_pending;
};

struct Run {
  Protected guarded;
  BatchResult result;
  // The target mayWrite let through last: the saver's overwrite question about it follows.
  std::string confirming;

  void skip(std::string line) {
    Editor::logger().log(KVLib::Logger::WARN, "{}", line);
    result.skipped.push_back(std::move(line));
  }
  // Whether a target may be written; one that may is protected from then on.
  bool mayWrite(const std::string& path) {
    // A source, or a target let through earlier, is refused. Two items of the same name thus
    // cannot end in one file: the second is skipped and reported.
    if (guarded.contains(path)) {
      skip("Not converted: would overwrite " + path);
      return false;
    }
    guarded.add(path);
    confirming = path;
    return true;
  }
};

// The batch's answers to overwrite questions: protected files refused, the others asked about.
class GuardingFilter final : public SaveFilter {
public:
  GuardingFilter(Run& run, SaveFilterDialog& dialog) : m_run(run), m_dialog(dialog) {}
  std::pair<bool, std::string> overwrite(const std::string& path, What what) override {
    // mayWrite has just protected the confirming path itself. Without this exception, the question
    // about that target would be refused because of its own entry.
    if (path != m_run.confirming && m_run.guarded.contains(path)) {
      m_run.skip("Not converted: would overwrite " + path);
      return {false, {}};
    }
    auto answer = m_dialog.overwrite(path, what);
    // The dialog may answer with another path, which mayWrite has not seen, so it is checked here.
    // An empty or unchanged path needs no second check.
    if (answer.first && !answer.second.empty() && answer.second != path && m_run.guarded.contains(answer.second)) {
      m_run.skip("Not converted: would overwrite " + answer.second);
      return {false, {}};
    }
    return answer;
  }
  void progress(const Message& message) override { m_dialog.progress(message); }
  void endStep() override { m_dialog.endStep(); }

private:
  Run& m_run;
  SaveFilterDialog& m_dialog;
};

std::string itemName(const LoadResult& item) {
  switch (item.index()) {
  case 1: return std::get<1>(item)->name();
  case 2: return std::get<2>(item)->name();
  case 3: return std::get<3>(item)->name();
  case 4: return std::get<4>(item)->name();
  case 5: return std::get<5>(item)->name();
  default: return {};
  }
}

// The loaded item as the saver takes it, for the kinds written one item each.
std::optional<Saver::Item> single(const LoadResult& item) {
  // The numbers are positions in two different variants: 3, 4 and 5 of the load result become 2, 4
  // and 3 of Saver::Item. For the others none is returned, and batchConvert saves the whole bank
  // instead.
  switch (item.index()) {
  case 3: return Saver::Item(std::in_place_index<2>, std::get<3>(item).get());
  case 4: return Saver::Item(std::in_place_index<4>, std::get<4>(item).get());
  case 5: return Saver::Item(std::in_place_index<3>, std::get<5>(item).get());
  default: return std::nullopt;
  }
}

void summarise(Editor& editor, const BatchResult& result) {
  if (result.skipped.empty()) return;
  WindowServices::Question q;
  q.title = "Batch convert";
  q.text = std::to_string(result.skipped.size()) + " file(s) not converted:";
  for (const std::string& line : result.skipped) q.text += "\n" + line;
  q.icon = WindowServices::Icon::information;
  editor.window().ask(q);
}

} // namespace

BatchResult batchConvert(Editor& editor, const std::vector<KVLib::URL>& urls) {
  // Each distinct file once.
  std::map<KVLib::URL, std::optional<Bank::Item>> files;
  // The map also fixes the order of the work: files are converted in the order of their URLs, not
  // in that of the list passed in.
  for (const KVLib::URL& url : urls) files.try_emplace(url, Loader::detectKind(url));

  WindowServices& services = editor.window();
  WindowServices::FileRequest folderRequest;
  folderRequest.mode = WindowServices::Folder;
  const auto chosen = services.chooseFiles(folderRequest);
  if (!chosen || chosen->empty() || chosen->front().empty()) return {};
  const KVLib::FS::Filename destination(chosen->front());

  Run run;
  // All the sources are protected before the first save, so converting one file cannot overwrite
  // another that is still waiting to be loaded.
  for (const auto& [url, kind] : files)
    if (url.scheme() == "file") run.guarded.add(url.localPath());

  {
    // The dialogs and the progress screen close before the summary shows.
    auto process = std::make_shared<Process>(editor, "Batch converting", false, 30);
    SaveFilterDialog saveDialog(editor, process, SaveFilterDialog::Ask);
    GuardingFilter saveFilter(run, saveDialog);
    LoadFilterDialog loadFilter(editor, process, SettingsBase::LoadExisting::Ask, nullptr);
    FindMissingDialog missing(editor);

    bool itemFolders = true;
    const bool documents = std::any_of(files.begin(), files.end(), [](const auto& f) {
      return f.second == Bank::Item::Bank || f.second == Bank::Item::Performance;
    });
    // Asked once for the whole batch, and only when a bank or performance is among the files. Any
    // answer but no keeps the separate folders.
    if (documents) {
      WindowServices::Question q;
      q.title = "Create item folders";
      q.text = "Create separate folders for bank/performance items?";
      q.yesNo = true;
      itemFolders = services.ask(q).button != WindowServices::Answer::no;
    }

    const Settings& settings = editor.settings();
    KVLib::FS::Paths places;
    for (const auto& place : settings.placeUrls()) places.add(place.str());
    try {
      for (const auto& [url, kind] : files) {
        if (!kind) {
          run.skip("Skipped (unknown type): " + url.text());
          continue;
        }
        // A new bank for each file keeps the items of one out of the next one's save. It is
        // declared before the loader and the saver, which are given it, and so is destroyed after
        // them.
        Bank bank;
        Loader loader(url, bank, places, editor.waveContext(), Loader::Options::fromSettings(settings, std::nullopt),
                      loadFilter, missing);
        process->setTitle("Loading");
        const LoadResult item = loader.loadBase(*kind);
        if (item.index() == 0) throw std::invalid_argument("Could not load " + url.text());
        const std::string safe = safeFileName(itemName(item));
        process->setTitle("Saving");
        Saver saver(settings, settings.placeUrls(), &bank, saveFilter, false);
        // Called back by the saver with a target; a refusal is recorded in run as a skipped line.
        saver.mayWrite = [&run](const KVLib::FS::Filename& target) { return run.mayWrite(target.str()); };
        KVLib::FS::Filename target;
        Saver::Item what;
        if (const std::optional<Saver::Item> one = single(item)) {
          what = *one;
          target = saver.defaultPath(what, destination);
        } else {
          // An item named "Pad" goes to Pad/Pad with the bank extension below the destination, or
          // straight into the destination without item folders. An item with no name gives "_".
          const KVLib::FS::Filename folder = itemFolders ? destination / safe : destination;
          // A name that came with the loaded data is kept; only a nameless bank takes the file's
          // name.
          if (bank.name().empty()) bank.setName(std::string(safe));
          what = Saver::Item(std::in_place_index<0>, &bank);
          target = folder / (safe + "." + OM::bankFileFilter.extensions.front());
        }
        // The visit turns whichever pointer the variant holds into the common base type. If the
        // target is not confirmed, nothing is saved and the batch goes on with the next file.
        if (saver.confirmTarget(*std::visit([](auto* p) -> const KVPlug::SoundItem* { return p; }, what), target)) {
          saver.save(what, target);
          run.result.written.push_back(target.str());
        }
        // The files just saved now exist, so their nodes can be recorded before the next item asks
        // for a target.
        run.guarded.refresh();
      }
    } catch (const AbortProcess&) {
      // Cancelling ends the loop but not the report: what was written before stays in the result,
      // and the skipped files are still shown.
      run.result.aborted = true;
    }
  }
  summarise(editor, run.result);
  return run.result;
}

} // namespace OM::Ui
