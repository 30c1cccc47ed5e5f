// The item chunks of the host-state stream: one bank, performance, program or wave matrix as a
// chunk holding its "file" information (location, recorded write time and size) and a "data"
// chunk with its XML document, which the builder writes straight into the stream.
#pragma once

#include <om/builder.h>
#include <om/pathinfo.h>
#include <om/process.h>
#include <om/settings.h>

#include <kvlib/io/fourcc.h>
#include <kvlib/io/writer.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KVPlug {
class SoundItem;
}

namespace OM {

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
  // In: the files beside the project that this instance's previous save wrote or its loaded
  // stream named. Out: the files this save wrote. Only those inside the instance folder are
  // ever removed.
  std::vector<std::string> ownFiles;
};

// The whole state (with "omid" and "bank") or the program state of a bank: "vers", waves,
// wave matrices, programs, performances, "uist". Errors leave as exceptions; the bytes written
// stay in the stream. Stale files beside the project are removed only once the stream is
// complete, and one that cannot be removed is logged.
void saveState(KVLib::IO::OutStream& out, const Bank& bank, bool whole, StateSave& save);

// The instance folder: host directory / product name / instance id.
std::string instanceFolder(const StateSave& save);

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

private:
  template <typename Item>
  void write(const Item& item, KVLib::fourcc id, std::string_view extension);

  ProcessCallbacks* m_callbacks;
  KVLib::IO::Writer* m_writer;
  const Builder* m_builder;
};

} // namespace OM
