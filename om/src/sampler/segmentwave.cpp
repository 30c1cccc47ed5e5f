/*
 * Writes one cut of the recorded channels to a temporary sound file and parses that file back, so
 * the Wave gets its source from a file parser. segmentWave checks the cut, describes the data from
 * the format and the facts, writes the frames in one call, and closes the file before opening it
 * again for reading. segmentFileStem turns the wave's name into one the file system can take.
 */
#include <om/sampler/segmentwave.h>

#include <om/files/saver.h>

#include <kvlib/fs/tempfile.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>
#include <kvplug/wave/data.h>
#include <kvplug/wave/file.h>
#include <kvplug/wave/sink.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace OM::Sampling {

std::string segmentFileStem(const std::string& name) {
  std::string out;
  for (const char c : name) out += (c == '/' || c == '\0' || c == '\\') ? '_' : c;
  // An empty name, "." or ".." cannot name a new file, so "take" stands in; "Kick/01" has already
  // become "Kick_01" here.
  if (out.empty() || out == "." || out == "..") out = "take";
  if (out.size() > 180) out.resize(180);  // room for the unique part and the extension
  return out;
}

KVLib::Ref<Wave> segmentWave(std::span<const std::span<const float>> channels, const Cut& cut, const WaveNameFacts& facts,
                             const std::string& name, const SegmentFormat& format, WaveContext& context) {
  // An empty cut gives an empty reference, which callers must test for, while a cut outside the
  // take throws. The range is measured on channels[0], so the other channels must be at least as
  // long.
  if (cut.frames <= 0 || channels.empty()) return {};
  if (cut.frames > std::numeric_limits<std::uint32_t>::max() / 2 || cut.start < 0 ||
      cut.start + cut.frames > std::int64_t(channels[0].size()))
    throw std::out_of_range("Invalid offset/len");
  const auto frames = std::uint32_t(cut.frames);

  KVPlug::Wave::DataInfo info;
  info.channels = std::uint8_t(channels.size());
  info.sampleRate = format.sampleRate;
  info.frames = frames;
  info.end = frames;
  const bool isFloat = format.sampleFormat == 2;
  info.bits = isFloat ? 32 : (format.sampleFormat == 1 || format.sampleFormat == 4) ? 24 : 16;
  info.encoding = isFloat ? KVPlug::Wave::DataInfo::Encoding::Float : KVPlug::Wave::DataInfo::Encoding::Signed;
  info.rootKey = facts.rootKey < 0 ? KVPlug::Wave::Info::NoRoot : std::uint8_t(facts.rootKey);
  info.bounds = facts.bounds;

  KVLib::FS::TempFile temp = KVLib::FS::TempFile::create(segmentFileStem(name) + format.extension());
  {
    KVLib::IO::FileOutStream out(KVLib::FS::File::open(temp.name.str(), KVLib::FS::File::Write));
    {
      KVLib::IO::Writer writer(out);
      const auto sink = makeSampleSink(writer, temp.name);
      KVPlug::Wave::DataView::Pointers pointers(channels.size());
      for (std::size_t c = 0; c < channels.size(); ++c)
        pointers[c] = const_cast<float*>(channels[c].data() + cut.start);  // the sink only reads
      sink->begin(info);
      sink->write(KVPlug::Wave::DataView(pointers, frames), 0, frames);
      sink->end();
    }
    // The sink and the Writer have gone out of scope by now, so nothing writes to the stream after
    // it is closed.
    out.close();
  }
  std::shared_ptr<KVPlug::Wave::Source> source;
  {
    KVLib::IO::FileInStream in(temp.name.str());
    KVLib::IO::Reader reader(in);
    source = KVPlug::Wave::File::parse(reader, KVPlug::Wave::File::file_source_type());
  }
  auto wave = KVLib::makeRef<Wave>(KVLib::URL(), std::move(source), &context);
  wave->setName(std::string(name));
  return wave;
}

} // namespace OM::Sampling
