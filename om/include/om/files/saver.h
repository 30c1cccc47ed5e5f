// Planning a document's save: where the documents and sample files it depends on go, which of
// them are kept, written again in place or given new files, and the reference text every
// dependent gets in the saved document.
#pragma once

#include <om/io/pathinfo.h>
#include <om/settings/settings.h>

#include <kvlib/core/refcount.h>
#include <kvlib/fs/filename.h>

#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace KVPlug {
class SoundItem;
namespace Wave {
class Sink;
class Source;
}
} // namespace KVPlug

namespace KVLib::IO {
class Writer;
}

namespace OM {

class Bank;
class SaveFilter;

class Saver {
public:
  using Item = std::variant<Bank*, Performance*, Program*, Wave*, WaveMatrix*>;

  // What becomes of a dependent: already handled in this save, kept where it is, written again
  // to its own file, or written to a new file.
  enum class Plan { Done, Keep, Rewrite, NewFile };

  // Borrows the settings; the place folders are the local folders of the configured places.
  Saver(const SettingsBase& settings, std::deque<KVLib::FS::Filename> places, bool copyContent = false);
  // For saves: the bank whose users of a moved item are marked changed (none: nobody is), and
  // the filter that answers overwrite questions and hears the progress steps (both borrowed).
  Saver(const SettingsBase& settings, std::deque<KVLib::FS::Filename> places, Bank* referrers, SaveFilter& filter,
        bool copyContent = false);

  // Writes the item to the target (a shortcut is followed), and before it every dependent that
  // has to be written: documents beside it, waves as sample files. Saved items take the target
  // as their location and its stem as their name and are marked saved; users of a moved item in
  // the referrer bank are marked changed. A dependent whose overwrite is declined keeps its old
  // location. What was saved before a failure stays saved; the failure passes on.
  // std::bad_variant_access for an empty item.
  void save(Item item, KVLib::FS::Filename target);
  // Whether the item may be written to the target: a file that is not there, the item's own
  // file unchanged on disk since the item read or wrote it, or the filter's yes (which may name
  // another file, put into target).
  bool confirmTarget(const KVPlug::SoundItem& item, KVLib::FS::Filename& target);
  // Asked first about every target confirmTarget sees (the item's own file too); false refuses
  // it as a declined overwrite would. None: every target may be written.
  std::function<bool(const KVLib::FS::Filename&)> mayWrite;

  // How a written wave takes the source of its new file. The plug-in gives it under its mutex
  // and stops the wave's voices; without a hook the source is set directly.
  std::function<void(Wave&, std::shared_ptr<KVPlug::Wave::Source>)> installSource;

  // The planner of one document saved to `target` (borrowed; it must outlive the planner).
  class MyPathInfo : public PathInfoImpl {
  public:
    MyPathInfo(Saver& saver, const KVLib::FS::Filename& target) noexcept;

    // A dependent document beside this one: folder / file-safe name . extension.
    KVLib::FS::Filename documentPath(const KVPlug::SoundItem& item, std::string_view extension) const;
    // A new sample file in the sample folder the settings choose.
    KVLib::FS::Filename samplePath(const Wave& wave) const;

  protected:
    // Relative to the document's folder, else (with "usePlaces") to the first place holding the
    // file, else the URL's text. Folders match by whole elements with letter case: Linux names
    // that differ in case are different files.
    std::string urlReference(const KVLib::URL& url) override;

  private:
    Saver* m_saver;
    std::string_view m_folder;
    std::string_view m_stem;
  };

  // folder / file-safe name and ".wav" or ".flac" by the data's container and the settings.
  static KVLib::FS::Filename sampleFileName(const KVLib::FS::Filename& folder, const Wave& wave,
                                            const SettingsBase& settings);
  // An item's file in a folder chosen for batch conversion.
  KVLib::FS::Filename defaultPath(const Item& item, const KVLib::FS::Filename& folder) const;

  // The decisions for a dependent document (with its kind's extension) and for a wave; Keep adds
  // the item to the saved set.
  Plan plan(const KVPlug::SoundItem& item, bool modified, std::string_view extension);
  Plan plan(const Wave& wave);
  // A document written to `target` under its file's stem as its name, through a temporary file
  // beside the target that replaces it in one step: a failure leaves the old file as it was,
  // no temporary file behind, and the item its old name.
  static void writeDocument(Bank& bank, const KVLib::FS::Filename& target, PathInfo& planner);
  static void writeDocument(Performance& performance, const KVLib::FS::Filename& target, PathInfo& planner);
  static void writeDocument(Program& program, const KVLib::FS::Filename& target, PathInfo& planner);
  static void writeDocument(WaveMatrix& matrix, const KVLib::FS::Filename& target, PathInfo& planner);
  // The wave's whole sample data as WAV or FLAC by the target's extension, replacing the target
  // in one step as documents do. The samples keep the wave's own format.
  static void writeSampleFile(const Wave& wave, const KVLib::FS::Filename& target);

  // Marks an item written during this save.
  void markSaved(const void* item) { m_saved.insert(item); }
  bool saved(const void* item) const { return m_saved.contains(item); }

  const SettingsBase& settings() const noexcept { return *m_settings; }
  const std::deque<KVLib::FS::Filename>& places() const noexcept { return m_places; }
  bool copyContent() const noexcept { return m_copyContent; }

private:
  template <typename T>
  void saveDocument(T& item, const KVLib::FS::Filename& target);
  void saveWave(Wave& wave, const KVLib::FS::Filename& target);
  template <typename T>
  void dependents(const std::vector<KVLib::Ref<T>>& list, const void* self, MyPathInfo& planner,
                  std::string_view extension);
  void markUsers(const Item& item);

  const SettingsBase* m_settings;
  std::deque<KVLib::FS::Filename> m_places;
  bool m_copyContent;
  std::unordered_set<const void*> m_saved;
  Bank* m_referrers = nullptr;
  SaveFilter* m_filter = nullptr;
  MyPathInfo* m_current = nullptr;
  const KVPlug::SoundItem* m_planned = nullptr;  // the document the current planner plans
};

// FLAC (with the wavetable marker only) for a ".flac" name in any letter case, else WAV.
std::unique_ptr<KVPlug::Wave::Sink> makeSampleSink(KVLib::IO::Writer& writer, const KVLib::FS::Filename& file);

// The rest of `path` below `root` (trailing separators of the root dropped, leading ones of the
// rest removed), compared byte for byte; nothing when the path does not lie beneath the root.
std::optional<std::string_view> relativeBelow(std::string_view root, std::string_view path);

} // namespace OM
