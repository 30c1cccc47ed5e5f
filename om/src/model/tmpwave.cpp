/*
 * Runs wave processing through a temporary WAV file instead of building the result directly.
 * throughTemporaryWave lets a callback fill a sink, reads the file back and returns a source
 * carrying the caller's description; TmpWaveTransform supplies the callback, and TmpWaveProcessor
 * joins it to a processing step.
 */
#include <om/model/tmpwave.h>

#include <kvlib/fs/tempfile.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>
#include <kvplug/wave/file.h>
#include <kvplug/wave/formats/wav.h>

namespace OM {

// The base is built from *source before the pointer moves into m_keep, so source must not be null.
// m_keep then holds the wave for as long as the transform lives.
TmpWaveTransform::TmpWaveTransform(std::shared_ptr<const KVPlug::Wave::Source> source, std::string stem)
    : Transform(*source), m_keep(std::move(source)), m_stem(std::move(stem)) {}

std::shared_ptr<KVPlug::Wave::Source> throughTemporaryWave(std::string_view stem, const KVPlug::Wave::DataInfo& info,
                                                           const std::function<void(KVPlug::Wave::Sink&)>& write) {
  // Declared first and so destroyed last, after both streams on the file are gone.
  KVLib::FS::TempFile temp = KVLib::FS::TempFile::create(stem);
  {
    // The nested scopes end the sink and then the writer before the stream is closed, and the
    // stream is closed before the file is opened for reading.
    KVLib::IO::FileOutStream out(KVLib::FS::File::open(temp.name.str(), KVLib::FS::File::Write));
    {
      KVLib::IO::Writer writer(out);
      KVPlug::Wave::WavSink sink(writer);
      write(sink);
    }
    out.close();
  }
  KVLib::IO::FileInStream in(temp.name.str());
  KVLib::IO::Reader reader(in);
  // No origin: the parse keeps the samples in memory.
  std::shared_ptr<KVPlug::Wave::Source> result =
      KVPlug::Wave::File::parse(reader, KVPlug::Wave::File::file_source_type());
  // The file cannot carry every segment mode, name and flag: the description holds, with the
  // stored format the file was written in.
  const KVPlug::Wave::DataInfo& parsed = result->info();
  // Works on a copy, since parsed refers to the very description that is overwritten at the end.
  // Five fields come from the file; the rest stays as the caller gave it.
  KVPlug::Wave::DataInfo merged = info;
  merged.frames = parsed.frames;
  merged.bits = parsed.bits;
  merged.format = parsed.format;
  merged.channels = parsed.channels;
  merged.encoding = parsed.encoding;
  result->info() = std::move(merged);
  return result;
}

std::shared_ptr<KVPlug::Wave::Source> TmpWaveTransform::transform(const KVPlug::Wave::DataInfo& info,
                                                                  const Function& function,
                                                                  const std::vector<KVPlug::Wave::Range>& ranges) {
  // Capturing by reference is enough, because the callback runs before throughTemporaryWave
  // returns.
  return throughTemporaryWave(m_stem, info, [&](KVPlug::Wave::Sink& sink) {
    KVPlug::Wave::SinkTransform toFile(source(), sink);
    toFile.transform(info, function, ranges);
  });
}

// m_processing receives *this and m_info, so m_info has to be initialised ahead of it.
TmpWaveProcessor::TmpWaveProcessor(std::shared_ptr<const KVPlug::Wave::Source> source,
                                   const KVPlug::Wave::DataInfo& info, std::optional<KVPlug::Wave::Range> range)
    : TmpWaveTransform(std::move(source)), m_info(info), m_processing(*this, m_info, range) {}

} // namespace OM
