// The writer's costs: a 1,000-region program document (with xmllint reading the same document
// as a yardstick), a whole-state save of 100 programs on file-referenced waves, and embedded
// sample data streamed into a state chunk ("bytes_per_second"); and the state load's: 100
// documents on file-referenced waves, and embedded sample data read back.
#include <om/files/builder.h>
#include <om/files/statechunk.h>
#include <om/io/pathinfo.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/writer.h>
#include <kvplug/wave/formats/wav.h>
#include <kvplug/wave/source.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;

// Counts what it is given and keeps nothing.
class NullStream : public KVLib::IO::OutStream {
public:
  std::int64_t bytes = 0;

protected:
  // Claims every byte as written, so a caller sees a full write and never a short one, while the
  // cost of real storage stays out of the timing.
  std::size_t rawWrite(const void*, std::size_t n) override {
    bytes += std::int64_t(n);
    return n;
  }
  // No position is kept: an absolute seek (whence 0) answers the offset asked for, the others
  // answer the count so far. A later write still adds to the count, so bytes rewritten after
  // seeking back are counted twice, and the total is what was written rather than the final
  // length.
  std::int64_t rawSeek(std::int64_t offset, int whence) override { return whence == 0 ? offset : bytes; }
};

class UrlPaths : public OM::PathInfoImpl {
protected:
  std::string urlReference(const KVLib::URL& url) override { return url.text(); }
};

// A 16-bit stereo wave held in RAM, with no file behind it. A frame is 2 x 2 bytes in that format,
// so 10,000,000 frames stand for 40,000,000 bytes of sample data.
Ref<OM::Wave> memoryWave(std::uint32_t frames, const std::string& name) {
  KVPlug::Wave::DataInfo info;
  info.frames = frames;
  info.end = frames;
  info.channels = 2;
  info.bits = 16;
  info.encoding = KVPlug::Wave::DataInfo::Encoding::Signed;
  info.sampleRate = 44100;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(frames, 2));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + name), source, &OM::defaultWaveContext());
}

// Builds groups x regions regions that all share one sound shape. A running index, starting at 0
// in each call, picks the wave and the key range, wrapping round the list, so waves must not be
// empty. With 100 regions a group and 100 waves, region 5 of group 3 has index 305: wave 5, keys
// 65 to 72.
Ref<OM::Program> program(const std::vector<Ref<OM::Wave>>& waves, int groups, int regions, const std::string& name) {
  auto p = KVLib::makeRef<OM::Program>();
  p->setName(std::string(name));
  auto shape = KVLib::makeRef<OM::SoundParams>("s");
  p->soundShapes.push_back(shape);
  for (int g = 0; g < groups; ++g) {
    auto group = KVLib::makeRef<OM::Group>(std::to_string(g));
    group->sound = shape;
    for (int r = 0; r < regions; ++r) {
      // The lowest key stays within 0 to 119, so the upper one, lo + 7, is at most 126 and fits
      // the signed byte and the key range.
      const int lo = (g * regions + r) % 120;
      group->regions.push_back(KVLib::makeRef<OM::Region>(
          OM::Mapping::Source(std::in_place_index<0>, waves[std::size_t(g * regions + r) % waves.size()]),
          OM::Mapping::Mode::RAM, std::nullopt, Midi::Bounds{{std::int8_t(lo), 0}, {std::int8_t(lo + 7), 127}}));
    }
    p->groups.push_back(group);
  }
  return p;
}

std::vector<Ref<OM::Wave>> memoryWaves(std::size_t n) {
  std::vector<Ref<OM::Wave>> waves;
  for (std::size_t i = 0; i < n; ++i) waves.push_back(memoryWave(1000, std::to_string(i)));
  return waves;
}

void BM_WriteProgram1000(benchmark::State& state) {
  const auto p = program(memoryWaves(100), 10, 100, "Big");
  UrlPaths paths;
  const OM::Builder builder(paths);
  std::int64_t size = 0;
  for (auto _ : state) {
    // A new stream each time, so that size is the length of one document and not the sum over the
    // iterations.
    KVLib::IO::ByteStream out;
    builder.store(out, *p);
    size = std::int64_t(out.data().size());
  }
  state.counters["document_bytes"] = double(size);
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_WriteProgram1000)->Unit(benchmark::kMillisecond);

// xmllint reading the same document, process start included: the yardstick.
void BM_XmllintStreamsTheProgram(benchmark::State& state) {
  const auto p = program(memoryWaves(100), 10, 100, "Big");
  UrlPaths paths;
  KVLib::IO::ByteStream out;
  OM::Builder(paths).store(out, *p);
  const auto file = std::filesystem::temp_directory_path() / "om-bench-program.omprog";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data().data()),
                                              std::streamsize(out.data().size()));
  const std::string command = "xmllint --stream --noout '" + file.string() + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed");
  std::filesystem::remove(file);
}
// The count is fixed because each iteration starts a process; the library would otherwise choose
// it by time.
BENCHMARK(BM_XmllintStreamsTheProgram)->Unit(benchmark::kMillisecond)->Iterations(5);

// 50 WAV files of 1,000 frames in a scratch folder, referred to by the waves made of them.
std::vector<Ref<OM::Wave>> fileWaves(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::vector<Ref<OM::Wave>> waves;
  for (int i = 0; i < 50; ++i) {
    const auto file = (dir / ("w" + std::to_string(i) + ".wav")).string();
    KVLib::IO::FileOutStream fs(file);
    {
      KVLib::IO::Writer w(fs);
      KVPlug::Wave::WavSink sink(w);
      sink.put(*memoryWave(1000, "x"));
      sink.end();
      // Whatever the writer still buffers must reach the file before it is closed, and the file
      // must be complete before Wave::create is given its path.
      w.flush();
    }
    fs.close();
    waves.push_back(OM::Wave::create(KVLib::URL::fromPath(KVLib::FS::Filename(file)), OM::defaultWaveContext()));
  }
  return waves;
}

// 100 programs of 20 regions on 50 WAV files that the state refers to.
void BM_SaveState100Programs(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "om-bench-state";
  const std::vector<Ref<OM::Wave>> waves = fileWaves(dir);
  OM::Bank bank;
  for (int i = 0; i < 100; ++i) bank.addProgram(program(waves, 2, 10, "P" + std::to_string(i)));
  OM::SettingsBase settings;
  OM::StateSave save;
  save.settings = &settings;
  save.instanceId = "0123456789abcdef0123456789abcdef";
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Output is counted and dropped, so neither disk speed nor a growing buffer enters the
    // measurement.
    NullStream out;
    OM::saveState(out, bank, true, save);
    bytes = out.bytes;
  }
  state.counters["stream_bytes"] = double(bytes);
  // The waves refer to these files, so the folder goes only after the last save.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveState100Programs)->Unit(benchmark::kMillisecond);

// A 10-million-frame stereo wave embedded in a state stream, straight from its source.
void BM_EmbedWaveData(benchmark::State& state) {
  OM::Bank bank;
  bank.addWave(memoryWave(10'000'000, "big"));
  OM::SettingsBase settings;
  // Asks for the sample data itself to go into the stream; the benchmarks on file-referenced waves
  // leave this setting at its default.
  settings.saveAllWavesInFXB = true;
  OM::StateSave save;
  save.settings = &settings;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    NullStream out;
    OM::saveState(out, bank, false, save);
    bytes = out.bytes;
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_EmbedWaveData)->Unit(benchmark::kMillisecond);

// A whole state of 100 wave matrices of 20 cells on 50 file-referenced waves, loaded.
void BM_LoadState100Documents(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "om-bench-load";
  const auto waves = fileWaves(dir);
  OM::Bank bank;
  for (int i = 0; i < 100; ++i) {
    auto m = KVLib::makeRef<OM::WaveMatrix>();
    m->setName("M" + std::to_string(i));
    m->setColumnCount(5, false);
    m->setRowCount(4, false);
    // The cell number becomes column c % 5 and row c / 5, within the 5 x 4 size set just before.
    // The wave is shifted by the matrix number: cell 7 of matrix 45 is column 2, row 1, and takes
    // wave 52 % 50 = 2.
    for (std::size_t c = 0; c < 20; ++c)
      m->cell(c % 5, c / 5).setSource(OM::Mapping::Source(std::in_place_index<0>, waves[(std::size_t(i) + c) % waves.size()]));
    bank.addWaveMatrix(m);
  }
  OM::SettingsBase settings;
  OM::StateSave save;
  save.settings = &settings;
  save.instanceId = "0123456789abcdef0123456789abcdef";
  KVLib::IO::ByteStream out;
  OM::saveState(out, bank, true, save);
  // The state is saved once, outside the timing; every iteration then reads the same bytes, which
  // must outlive the streams made over them.
  const std::vector<std::uint8_t> bytes = out.release();
  std::size_t matrices = 0;
  for (auto _ : state) {
    // Each load starts from an empty bank, so nothing piles up between iterations. Destroying the
    // bank at the end of the iteration is timed too.
    OM::Bank loaded;
    OM::StateLoad load;
    load.settings = &settings;
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    OM::loadState(in, loaded, load);
    // Taken inside the loop because the bank is gone after it; the counter shows that the load
    // really produced its matrices.
    matrices = loaded.waveMatrices.size();
  }
  state.counters["matrices"] = double(matrices);
  state.counters["stream_bytes"] = double(bytes.size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadState100Documents)->Unit(benchmark::kMillisecond);

// The 10-million-frame stereo wave read back from a state stream: larger than "dfdBufferSize",
// so copied once into a temporary file and parsed from there.
void BM_ReadEmbeddedWaveData(benchmark::State& state) {
  OM::Bank bank;
  bank.addWave(memoryWave(10'000'000, "big"));
  OM::SettingsBase settings;
  settings.saveAllWavesInFXB = true;
  OM::StateSave save;
  save.settings = &settings;
  KVLib::IO::ByteStream out;
  OM::saveState(out, bank, false, save);
  // Only loading is timed: the large wave is built and saved before the loop.
  const std::vector<std::uint8_t> bytes = out.release();
  for (auto _ : state) {
    OM::Bank loaded;
    OM::StateLoad load;
    load.settings = &settings;
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    OM::loadState(in, loaded, load);
    benchmark::DoNotOptimize(loaded.waves.size());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ReadEmbeddedWaveData)->Unit(benchmark::kMillisecond);

} // namespace

