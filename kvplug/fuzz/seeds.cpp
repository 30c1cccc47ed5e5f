// Writes the seeds our own writers make into <folder>/<entry point>/: small waves with every
// kind of metadata, a container, a peak cache and store records. make_corpus.sh calls it.
#include <kvplug/riff/records.h>
#include <kvplug/riff/store.h>
#include <kvplug/wave/formats/flac.h>
#include <kvplug/wave/formats/multisample.h>
#include <kvplug/wave/formats/peaks.h>
#include <kvplug/wave/formats/wav.h>

#include <kvlib/io/bytestream.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace KVPlug::Wave;
using Mode = SegmentBase::Mode;

namespace {

// main sets this before the first put, which builds its paths from it.
std::filesystem::path root;

// Copies the bytes as they stand at the call, so writers over the stream must be finished first.
// Existing folders are accepted and a file of the same name is replaced.
void put(const std::string& target, const std::string& name, KVLib::IO::ByteStream& bytes) {
  const auto& d = bytes.data();
  std::filesystem::create_directories(root / target);
  std::ofstream(root / target / name, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

// frames must be at least 4, or the unsigned subtraction for end wraps; 64 frames give start 4 and
// end 60.
DataInfo described(std::uint32_t frames, std::uint8_t channels, std::uint32_t bits, DataInfo::Encoding encoding) {
  DataInfo info;
  info.frames = frames;
  info.channels = channels;
  info.sampleRate = 44100;
  info.bits = bits;
  info.encoding = encoding;
  info.rootKey = 60;
  info.fineTune = -30;
  info.start = 4;
  info.end = frames - 4;
  info.tempo = 120;
  info.bounds = Bounds{{36, 1}, {84, 127}};
  info.loops = {Segment("loop", 10, 40, Mode::Forward), Segment("s", 2, 8, Mode::Slice)};
  return info;
}

std::shared_ptr<RamSource> wave(const DataInfo& info) {
  Data d(info.frames, info.channels);
  // Each channel is shifted by one radian, so the two sides of a stereo wave differ; the amplitude
  // of 0.5 stays clear of full scale.
  for (std::uint32_t c = 0; c < info.channels; ++c)
    for (std::uint32_t f = 0; f < info.frames; ++f) d[c][f] = 0.5f * std::sin(float(f) * 0.3f + float(c));
  return std::make_shared<RamSource>(info, std::move(d));
}

// sink must already write into out. end comes before put, so that what it adds is part of the
// saved file.
void writeWith(const std::string& target, const std::string& name, Sink& sink, KVLib::IO::ByteStream& out,
               const Source& source) {
  sink.put(source);
  sink.end();
  put(target, name, out);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvfuzz_seeds <corpus folder>\n");
    return 1;
  }
  root = argv[1];
  // These three waves cover both encodings, three bit depths, and mono and stereo; s16 also feeds
  // the FLAC, peak and record seeds below.
  const auto s16 = wave(described(64, 2, 16, DataInfo::Encoding::Integer));
  const auto s24 = wave(described(48, 1, 24, DataInfo::Encoding::Integer));
  const auto f32 = wave(described(48, 2, 32, DataInfo::Encoding::Float));
  // Only the first element spells out std::pair: the list's type is deduced from it, and the bare
  // braces convert to that type.
  for (const auto& [name, source] : {std::pair{"ours16.wav", s16}, {"ours24.wav", s24}, {"oursfloat.wav", f32}}) {
    for (const char* target : {"wav", "registry", "registry_file"}) {
      // Stream, writer and sink are new for each target, so every folder gets one complete file
      // and nothing is appended to an earlier one.
      KVLib::IO::ByteStream out;
      KVLib::IO::Writer writer(out);
      WavSink sink(writer);
      writeWith(target, name, sink, out, *source);
    }
  }
  for (const char* target : {"flac", "registry"}) {
    KVLib::IO::ByteStream out;
    KVLib::IO::Writer writer(out);
    FlacSink sink(writer, 2);
    writeWith(target, "ours.flac", sink, out, *s16);
  }
  {
    MultiSample m;
    m.setName("seed");
    m.addZone(wave(described(40, 1, 16, DataInfo::Encoding::Integer)), "low");
    DataInfo high = described(32, 2, 16, DataInfo::Encoding::Integer);
    high.rootKey = 72;
    // The first zone keeps the bounds from described, 36 to 84, so starting at 85 makes the two
    // zones adjoin without overlapping.
    high.bounds = Bounds{{85, 1}, {127, 127}};
    m.addZone(wave(high), "high");
    KVLib::IO::ByteStream out;
    m.write(out);
    put("multisample", "ours.lms", out);
  }
  {
    const ReaPeaks peaks(*s16, KVLib::FS::FileStat{1, 2});
    KVLib::IO::ByteStream out;
    peaks.write(out);
    put("peaks", "ours.reapeaks", out);
  }
  {
    KVPlug::IO::RiffStore store;
    const DataInfo info = s16->info();
    KVLib::IO::ByteStream a, b, c;
    KVLib::IO::Writer wa(a, KVLib::IO::LittleEndian), wb(b, KVLib::IO::LittleEndian), wc(c, KVLib::IO::LittleEndian);
    // The cast makes save see the Info part of the object instead of a DataInfo; bounds and loops
    // are saved as records of their own.
    store.save(wa, static_cast<const Info&>(info));
    // described sets bounds, so there is a value to dereference here.
    store.save(wb, *info.bounds);
    store.save(wc, info.loops);
    // Flushed before the puts, because bytes still held in a writer would be missing from the
    // stream put copies.
    wa.flush();
    wb.flush();
    wc.flush();
    put("riffstore", "info", a);
    put("riffstore", "bounds", b);
    put("riffstore", "loops", c);
  }
  return 0;
}
