/*
 * Writes bank items into a state as nested chunks: each item gets a chunk with its own id, holding
 * a "file" chunk with location, time and size, then a "data" chunk with the document from the
 * builder. The writeItem overloads differ in the file type they pass to the shared template. A
 * chunk ends when its writer leaves scope, so the braces and the order of declarations decide the
 * nesting.
 */
#include <om/files/statechunk.h>

#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wavematrix.h>

#include <kvlib/fs/filename.h>
#include <kvlib/io/riff.h>
#include <kvplug/sounditem.h>

#include <stdexcept>
#include <string>

namespace OM {

void StateChunk::writeFileInfo(KVLib::IO::Writer& writer, const KVPlug::SoundItem& item, const KVLib::URL& url) {
  KVLib::IO::ChunkWriter file(writer, "file");
  {
    // The id contains a zero byte, so its length of 4 is given; a plain string would end after
    // three letters.
    KVLib::IO::ChunkWriter text(writer, KVLib::fourcc(std::string_view("url\0", 4)));
    writer.write(url.text().data(), url.text().size());
  }
  const KVLib::FS::FileStat stat = item.fileInfo();
  {
    KVLib::IO::ChunkWriter time(writer, "time");
    writer.write(std::int64_t(stat.time));
  }
  KVLib::IO::ChunkWriter size(writer, "size");
  writer.write(std::int64_t(stat.size));
}

const KVUi::FileTypes& documentFileFilter(Bank::Item kind) {
  switch (kind) {
    case Bank::Item::Bank: return bankFileFilter;
    case Bank::Item::Performance: return performanceFileFilter;
    case Bank::Item::Program: return programFileFilter;
    case Bank::Item::WaveMatrix: return waveMatrixFileFilter;
    case Bank::Item::Wave: break;
  }
  // A wave is stored as a sample file, so asking for its document type is a caller's error.
  throw std::invalid_argument("A wave has no document type");
}

template <typename Item>
void StateChunk::write(const Item& item, KVLib::fourcc id, const KVUi::FileTypes& filter) {
  // An item never saved has no location, so one is made from its name and first extension: "Pad"
  // with extension "x" gives the path "Pad.x". The reader recognises exactly this form and empties
  // the location again, so both sides must build it alike.
  KVLib::URL url = item.url();
  if (url.text().empty()) url = KVLib::URL::fromPath(KVLib::FS::Filename(item.name() + "." + filter.extensions.front()));
  m_callbacks->progress(ProcessCallbacks::Message(std::cref(url)));
  {
    KVLib::IO::ChunkWriter chunk(*m_writer, id);
    writeFileInfo(*m_writer, item, url);
    KVLib::IO::ChunkWriter data(*m_writer, "data");
    m_builder->store(m_writer->stream(), item);
  }
  m_callbacks->endStep();
}

void StateChunk::writeItem(const Bank& bank, KVLib::fourcc id) { write(bank, id, bankFileFilter); }
void StateChunk::writeItem(const Performance& performance, KVLib::fourcc id) {
  write(performance, id, performanceFileFilter);
}
void StateChunk::writeItem(const Program& program, KVLib::fourcc id) { write(program, id, programFileFilter); }
void StateChunk::writeItem(const WaveMatrix& matrix, KVLib::fourcc id) { write(matrix, id, waveMatrixFileFilter); }

} // namespace OM
