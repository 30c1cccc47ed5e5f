// The item chunks of the host-state stream: one bank, performance, program or wave matrix as a
// chunk holding its "file" information (location, recorded write time and size) and a "data"
// chunk with its XML document, which the builder writes straight into the stream.
#pragma once

#include <om/builder.h>
#include <om/process.h>

#include <kvlib/io/fourcc.h>
#include <kvlib/io/writer.h>
#include <kvlib/url/url.h>

#include <string_view>

namespace KVPlug {
class SoundItem;
}

namespace OM {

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
