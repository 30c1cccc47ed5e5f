/*
 * Saves banks, performances, programs, wave matrices and waves through one shared template, with
 * saveItem as the overload for each type. save decides between writing straight back to the item's
 * own file and asking for a name, write then sets up the Saver and runs it. Failures are reported
 * here and come back as false. Listeners are notified whatever the outcome.
 */
#include <om/ui/commands/save.h>

#include <om/ui/commands/filegroups.h>
#include <om/ui/core/dialogs.h>
#include <om/ui/core/windowservices.h>

#include <om/files/saver.h>
#include <om/io/filetypes.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/fs/file.h>
#include <kvplug/core/exceptions.h>

#include <functional>
#include <map>
#include <mutex>

namespace OM::Ui {

namespace {

// The saver's kind of the item and the state announced after its save.
struct Kind {
  // Position of the type in the Saver::Item variant, used with std::in_place_index. A change in
  // the order of the variant has to be repeated in the kindOf overloads.
  std::size_t index;
  State state;
};
// The pointer serves only to choose an overload at compile time; it is null and is not read.
constexpr Kind kindOf(const Bank*) { return {0, State::Bank}; }
constexpr Kind kindOf(const Performance*) { return {1, State::Performance}; }
constexpr Kind kindOf(const Program*) { return {2, State::Program}; }
constexpr Kind kindOf(const Wave*) { return {3, State::WaveDataInfo}; }
constexpr Kind kindOf(const WaveMatrix*) { return {4, State::WaveMatrix}; }
template <typename T>
constexpr Kind kind = kindOf(static_cast<const T*>(nullptr));

// Tells whether the item can go back to its file without asking. "Unchanged" refers to the file on
// disk, not to the item: the file must still exist and match the details recorded in the item,
// have one of the given types, and the item must not have been renamed.
bool unchangedOwnFile(const KVUi::FilterGroup& types, const KVPlug::SoundItem& item) {
  const std::string file = item.locationText().str();
  if (file.empty() || !types.matches(file)) return false;
  if (!KVLib::FS::isFile(file)) return false;
  if (!(KVLib::FS::stat(file) == item.fileInfo())) return false;
  return !item.isRenamed();
}

template <typename T>
void write(Editor& editor, T& item, const std::string& file, bool copyContent) {
  SaveFilterDialog filter(editor, SaveFilterDialog::Ask);
  Saver saver(editor.settings(), editor.settings().placeUrls(), &editor.editedBank(), filter, copyContent);
  // A wave written anew plays from its new file: swapped in under the mutex, its voices stopped;
  // the source it replaces goes after the mutex.
  saver.installSource = [&editor](Wave& wave, std::shared_ptr<KVPlug::Wave::Source> source) {
    const std::shared_ptr<KVPlug::Wave::Source> before = wave.source();
    editor.store([&] { wave.setSource(std::move(source)); });
    editor.stopVoices(&wave);
  };
  saver.save(Saver::Item(std::in_place_index<kind<T>.index>, &item), KVLib::FS::Filename(file));
}

template <typename T>
bool save(Editor& editor, const KVUi::FilterGroup& types, T& item, bool saveAs, bool* remembered) {
  bool written = false;
  try {
    // An item that was never saved, or whose file was altered by something else, goes to the
    // dialog even when saveAs is false.
    if (!saveAs && unchangedOwnFile(types, item)) {
      write(editor, item, item.locationText().str(), false);
      written = true;
    } else {
      WindowServices::FileRequest request;
      request.mode = WindowServices::Save;
      request.types = &types;
      request.filter = types.types.empty() ? nullptr : &types.types.front().get();
      request.fileName = item.name();
      // The dialog changes this local copy through the pointer in the request. Without
      // `remembered` the option is not offered and stays false.
      bool copyContent = remembered && *remembered;
      if (remembered) {
        request.controls = WindowServices::CopyContent;
        request.copyContentState = &copyContent;
      }
      const auto chosen = editor.window().chooseFiles(request);
      if (chosen && !chosen->empty() && !chosen->front().empty()) {
        write(editor, item, chosen->front(), copyContent);
        // Reached only when write did not throw, so a cancelled or failed save leaves the
        // remembered choice alone.
        if (remembered) *remembered = copyContent;
        written = true;
      }
    }
  } catch (const AbortProcess&) {
    // An abort ends the save quietly, without the warning that other exceptions cause.
    written = false;
  } catch (...) {
    KVPlug::reportWarning();
    written = false;
  }
  // Sent after a cancelled or failed save as well, so listeners must not take it as proof that a
  // file was written.
  editor.notify(kind<T>.state, EditorTags::editChange);
  editor.notify(State::Saved, EditorTags::editChange);
  return written;
}

const KVUi::FilterGroup& single(const KVUi::FileTypes& type) {
  // One group per document type, alive as long as the type.
  static std::mutex guard;
  // Keyed by the address of the type. Entries of a std::map stay where they are when others are
  // added, so the returned references remain valid.
  static std::map<const KVUi::FileTypes*, KVUi::FilterGroup> groups;
  std::lock_guard lock(guard);
  auto [it, fresh] = groups.try_emplace(&type);
  // Filled while the lock is held, so no other thread gets to see the empty group that try_emplace
  // made.
  if (fresh) it->second = KVUi::FilterGroup(type.name, {std::cref(type)});
  return it->second;
}

} // namespace

// The overloads give other files a plain function for each type while the template stays private
// here.
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, Bank& item, bool saveAs, bool* remembered) {
  return save(editor, types, item, saveAs, remembered);
}
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, Performance& item, bool saveAs, bool* remembered) {
  return save(editor, types, item, saveAs, remembered);
}
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, Program& item, bool saveAs, bool* remembered) {
  return save(editor, types, item, saveAs, remembered);
}
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, WaveMatrix& item, bool saveAs, bool* remembered) {
  return save(editor, types, item, saveAs, remembered);
}
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, Wave& item, bool saveAs, bool* remembered) {
  return save(editor, types, item, saveAs, remembered);
}

// Each call returns the same group for its type, so a caller may keep the reference.
const KVUi::FilterGroup& bankSaveTypes() { return single(OM::bankFileFilter); }
const KVUi::FilterGroup& performanceSaveTypes() { return single(OM::performanceFileFilter); }
const KVUi::FilterGroup& programSaveTypes() { return single(OM::programFileFilter); }
const KVUi::FilterGroup& matrixSaveTypes() { return single(OM::waveMatrixFileFilter); }

} // namespace OM::Ui
