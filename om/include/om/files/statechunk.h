// The host-state stream: the item chunks (one bank, performance, program or wave matrix as a
// chunk holding its "file" information and a "data" chunk with its XML document, which the
// builder writes straight into the stream), the state save and the state load, which reads the
// stream as hostile input into a bank nobody else sees yet.
#pragma once

#include <om/files/builder.h>
#include <om/io/filetypes.h>
#include <om/io/pathinfo.h>
#include <om/io/process.h>
#include <om/model/bank.h>
#include <om/settings/settings.h>

#include <kvlib/fs/paths.h>
#include <kvlib/io/fourcc.h>
#include <kvlib/io/writer.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KVPlug {
class SoundItem;
}

namespace OM {

class FindMissing;
class Loader;
class WaveContext;

// The file type of a document kind ("Bank Files" and "ombank" for a bank); std::invalid_argument
// for a wave, which has no document.
const KVUi::FileTypes& documentFileFilter(Bank::Item kind);

// The stream's version, "vers".
inline constexpr std::int32_t stateVersion = 30800;

// References inside a state stream: bank items by their position in the bank's list of their
// kind ("idx://#2"), icon images and files by their own texts.
class ChunkPathInfo : public PathInfo {
public:
  explicit ChunkPathInfo(const Bank& bank) noexcept : m_bank(&bank) {}
  std::string fileReference(const KVLib::FS::Filename& file) override;
  std::string iconReference(const Icon& icon) override;
  // std::invalid_argument "Not in the bank: " and the item's name for an item the bank does not
  // list: a reference no load could resolve.
  std::string waveReference(const Wave& wave) override;
  std::string performanceReference(const Performance& performance) override;
  std::string programReference(const Program& program) override;
  std::string matrixReference(const WaveMatrix& matrix) override;

private:
  const Bank* m_bank;
};

// The waves an instance wrote beside the project, in the instance folder (host directory /
// product name / instance id). The rule of that folder: a state handed to the host always
// loads, because no save deletes or changes a file an earlier state may name. A wave's file is
// named by its content, "<32 hexadecimal digits of the SHA-1 of its bytes>-<name>.wav", and is
// written through a save's temporary name (FS::TempFile::createForSave), so an unchanged wave
// is one file that every state names, and a file of that name is never half written. A save
// removes only the files it created itself when it fails; leftovers of killed saves (the
// temporary names) go with the next save into the folder once a minute old. Files of earlier
// states stay until the user removes them.
//
// What is kept here spares a save writing a wave again: while the wave is the same object with
// the same change count, data source and description, the file it wrote before is named again.
class ProjectWaves {
public:
  // The earlier file of the wave in the folder, when the wave is unchanged and the file still
  // there.
  std::optional<std::string> find(const Wave& wave, const std::string& folder) const;
  // Takes the waves a successful save wrote or named; entries of waves that went are dropped.
  void record(ProjectWaves&& save);
  void add(const Wave& wave, const std::string& folder, std::string file);
  std::size_t size() const noexcept { return m_written.size(); }

private:
  struct Written;
  std::vector<std::shared_ptr<const Written>> m_written;
};

// What a state save takes of the plug-in instance.
struct StateSave {
  const SettingsBase* settings = nullptr;
  // 32 lower-case hexadecimal digits; names the instance folder beside the project.
  std::string instanceId;
  std::string productName;
  // The host's project folder; empty when the host gave none.
  std::string hostDirectory;
  // The editor's view state, opaque here.
  std::vector<std::uint8_t> viewState;
  ProcessCallbacks* progress = nullptr;
  // The instance's waves beside the project; a successful save adds what it wrote. None: every
  // wave is written (and found by its content).
  ProjectWaves* projectWaves = nullptr;
  // Out: the files beside the project that this save's "path" chunks name.
  std::vector<std::string> files;
};

// The whole state (with "omid" and "bank") or the program state of a bank: "vers", waves,
// wave matrices, programs, performances, "uist". Errors leave as exceptions; the bytes written
// stay in the stream, and the files beside the project that this save created are removed
// again (those it named from earlier saves stay).
void saveState(KVLib::IO::OutStream& out, const Bank& bank, bool whole, StateSave& save);

// The instance folder: host directory / product name / instance id. See ProjectWaves for what
// is written there and when anything is removed.
std::string instanceFolder(const StateSave& save);

// What a state load takes of the plug-in instance, and what it hands back besides the bank.
struct StateLoad {
  const SettingsBase* settings = nullptr;
  // The host's project folder (the base of relative references); empty when the host gave none.
  std::string hostDirectory;
  std::string productName;
  // The search places of the settings.
  KVLib::FS::Paths places;
  WaveContext* waveContext = nullptr;
  // Asked for files that are not where the stream says; none finds nothing.
  FindMissing* findMissing = nullptr;
  ProcessCallbacks* progress = nullptr;
  // A whole state, whose "bank" comes before "uist": blocks after an early "uist" are read.
  bool expectBank = false;

  // The version of the last "vers" read (30800 when there is none).
  std::int32_t version = stateVersion;
  // An "omid" that is a UUID text, lower-cased; any other text is ignored.
  std::optional<std::string> instanceId;
  // The bytes of "uist" when the stream has one.
  std::optional<std::vector<std::uint8_t>> viewState;
  // Whether a "bank" chunk was read (or the stream is of the older layout, which has none).
  bool bankRead = false;
  // The files that "path" chunks named.
  std::vector<std::string> ownFiles;
  // The references (location texts or "path" texts) of the waves whose files were missing or
  // unreadable: each such wave keeps its place in the bank and plays nothing.
  std::vector<std::string> missingFiles;
};

// Reads a state stream into the bank, which should be new and empty: waves, wave matrices,
// programs, performances and the bank document, references by position resolved against what
// was read before. A wave whose file is missing does not stop the load: it stays in its place
// as a missing wave (Wave::isMissing) and is listed in missingFiles. Streams of versions below 30000 are read in the older layout. Nothing after
// "uist" is read. Errors leave as exceptions, with what was read before them in the bank:
// std::runtime_error "Invalid tag" (an item without its "file" chunk), "Unrecognized chunk: "
// and the id (inside "file"), "Malformed chunk. Missing data segment", "Invalid tag: " and the
// id (an icon chunk), "Stream read past end of chunk"; std::ios_base::failure "eof" for a value
// or a chunk that runs past its enclosing chunk or the stream, before anything is allocated;
// std::out_of_range "invalid array<T, N> subscript" for a segment mode beyond 5; the
// failures of the loader, the document readers and the sample-file parsers.
void loadState(KVLib::IO::InStream& in, Bank& bank, StateLoad& load);

// A UUID text in either form (8-4-4-4-12 digits or 32 digits) lower-cased, else nothing: the
// instance id names a folder whose files a later save removes, so nothing else may become one.
std::optional<std::string> instanceIdFromText(std::string_view text);

class StateChunk {
public:
  // The state save's progress callbacks, its writer, the builder with the save's planner, and the
  // stream under the writer; all borrowed.
  StateChunk(ProcessCallbacks& callbacks, KVLib::IO::Writer& writer, const Builder& builder) noexcept
      : m_callbacks(&callbacks), m_writer(&writer), m_builder(&builder) {}

  // One item chunk with the given id ("bank", "perf", "prgm", "mtrx"). An item without a location
  // is named by its name and its kind's extension ("Lead.omprog"); the item is not changed.
  // Failures of the stream and the builder pass through after the open chunks are closed.
  void writeItem(const Bank& bank, KVLib::fourcc id);
  void writeItem(const Performance& performance, KVLib::fourcc id);
  void writeItem(const Program& program, KVLib::fourcc id);
  void writeItem(const WaveMatrix& matrix, KVLib::fourcc id);

  // "file": a "url\0" chunk with the URL's text, then "time" and "size", 64 bits each, of the
  // item's recorded file information (0 when it has none).
  static void writeFileInfo(KVLib::IO::Writer& writer, const KVPlug::SoundItem& item, const KVLib::URL& url);

  // The wave a stored path text names, loaded through the loader of a state load (the loader's
  // missing-file handling applies); the wave at a URL, a sample inside a container among them.
  // std::bad_variant_access when the load gives anything but a wave; the loader's failures pass
  // on.
  static KVLib::Ref<Wave> loadWave(Loader& loader, const std::string& path);
  static KVLib::Ref<Wave> loadWave(Loader& loader, const KVLib::URL& url);

private:
  template <typename Item>
  void write(const Item& item, KVLib::fourcc id, const KVUi::FileTypes& filter);

  ProcessCallbacks* m_callbacks;
  KVLib::IO::Writer* m_writer;
  const Builder* m_builder;
};

} // namespace OM
