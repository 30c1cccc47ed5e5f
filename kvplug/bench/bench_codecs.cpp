// Decoding FLAC, Ogg Vorbis and MP3 files into sample blocks, in memory and through streams,
// beside the codec libraries decoding alone and the reference command-line decoders on the
// same files in the same run; and opening a five-minute MP3 for streaming.
#include <kvplug/wave/formats/flac.h>
#include <kvplug/wave/formats/mp3.h>
#include <kvplug/wave/formats/ogg.h>

#include <kvlib/io/filestream.h>

#include <benchmark/benchmark.h>

#include <FLAC++/decoder.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace KVPlug::Wave;

namespace {

// The directory is made on the first call only, since a static local is initialised once; later
// calls hand back the same path.
const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "bench_codecs";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A non-zero status becomes an exception, so a missing encoder stops the setup instead of leaving
// a benchmark to time a file that was never made.
void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A tone of the given length, encoded once per process by the reference encoders and read
// once so that it sits in the page cache.
std::string file(const std::string& codec, int seconds) {
  // Remembers finished paths under keys such as "flac60", so that the benchmarks sharing a codec
  // and length skip the existence checks and the warming read.
  static std::map<std::string, std::string> made;
  const std::string key = codec + std::to_string(seconds);
  if (auto it = made.find(key); it != made.end()) return it->second;
  // The name carries only the length, so all codecs encode the same tone. Files also outlast the
  // process: after changing the sox or encoder arguments, delete the old ones, or the existence
  // tests will keep using them.
  const std::string wav = (folder() / ("tone" + std::to_string(seconds) + ".wav")).string();
  if (!std::filesystem::exists(wav))
    sh("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) +
       " sine 220:1760 sine 331:500 gain -3");
  const std::string out = (folder() / ("tone" + std::to_string(seconds) + "." + codec)).string();
  if (!std::filesystem::exists(out)) {
    if (codec == "flac") sh("flac -s -f -o '" + out + "' '" + wav + "'");
    if (codec == "ogg") sh("oggenc -Q -q 5 -o '" + out + "' '" + wav + "'");
    if (codec == "mp3") sh("lame --quiet -V 2 '" + wav + "' '" + out + "'");
  }
  std::ifstream warm(out, std::ios::binary);
  std::vector<char> buf(1 << 20);
  // The last, short read sets the fail state and ends the loop, but its bytes have been read by
  // then, so the tail is warmed as well.
  while (warm.read(buf.data(), std::streamsize(buf.size()))) {}
  return made[key] = out;
}

constexpr int Seconds = 60;
// 44100 * 60 = 2,646,000 frames. Used as the item count per iteration, it makes items per second
// mean frames per second, where 44,100 is real time.
constexpr std::int64_t Frames = 44100LL * Seconds;

void loadIntoMemory(benchmark::State& state, const std::string& codec) {
  const std::string path = file(codec, Seconds);
  for (auto _ : state) {
    // Opening the file belongs to each timed iteration, as does destroying the parsed source at
    // the end of the body.
    KVLib::IO::FileInStream in(path);
    KVLib::IO::Reader reader(in);
    const auto source = File::parse(reader, {});
    benchmark::DoNotOptimize(source.get());
  }
  state.SetItemsProcessed(state.iterations() * Frames);
}

void streamWhole(benchmark::State& state, const std::string& codec) {
  const std::string path = file(codec, Seconds);
  for (auto _ : state) {
    const auto source = File::parse(path);
    // Asks for the whole wave in one call; touching the last frame afterwards needs a non-empty
    // block with an index 1, which the two-channel tone provides.
    const Data d = source->read(0, source->info().frames);
    benchmark::DoNotOptimize(d[1][d.frames() - 1]);
  }
  state.SetItemsProcessed(state.iterations() * Frames);
}

// The libraries alone, decoding into a planar float block of the whole wave, freshly
// allocated as ours is: what any use of the library pays.
struct Planar {
  // Two halves of Frames + 2048 floats, left then right, so right starts at 2,648,048. The array
  // is left uninitialised, which keeps a clearing pass out of the timing.
  std::unique_ptr<float[]> samples{new float[2 * std::size_t(Frames) + 4096]};
  std::size_t frames = 0;
  void put(float left, float right) {
    // Leaves room for 2048 frames past the nominal length; beyond that, frames are dropped. At the
    // limit the right index is 2 * Frames + 4095, the last element.
    if (frames < std::size_t(Frames) + 2048) {
      samples[frames] = left;
      samples[std::size_t(Frames) + 2048 + frames] = right;
      ++frames;
    }
  }
};

class BareFlac final : public FLAC::Decoder::File {
public:
  Planar out;

protected:
  ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) override {
    // Maps the tone's 16-bit integers to floats: -32768 becomes -1.0 and 16384 becomes 0.5. A
    // source of another bit depth would need another scale.
    const float scale = 1.0f / 32768.0f;
    for (unsigned i = 0; i < frame->header.blocksize; ++i) out.put(float(buffer[0][i]) * scale, float(buffer[1][i]) * scale);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  void error_callback(::FLAC__StreamDecoderErrorStatus) override {}
};

void bareLibrary(benchmark::State& state, const std::string& codec) {
  const std::string path = file(codec, Seconds);
  for (auto _ : state) {
    if (codec == "flac") {
      BareFlac decoder;
      decoder.init(path);
      // Drives the whole decode: the library calls write_callback for each decoded block, and that
      // fills decoder.out before this returns.
      decoder.process_until_end_of_stream();
      benchmark::DoNotOptimize(decoder.out.samples[0]);
    } else if (codec == "ogg") {
      Planar out;
      OggVorbis_File vf;
      ov_fopen(path.c_str(), &vf);
      char buffer[4096];
      int bitstream = 0;
      long n;
      // Asks for little-endian, two-byte, signed samples. The result is a byte count, zero at the
      // end and negative on an error, so both end the loop. A stereo frame takes 4 bytes, so a
      // full buffer holds 1024.
      while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &bitstream)) > 0) {
        const auto* s = reinterpret_cast<const std::int16_t*>(buffer);
        for (long i = 0; i < n / 4; ++i) out.put(float(s[2 * i]) * (1.0f / 32768.0f), float(s[2 * i + 1]) * (1.0f / 32768.0f));
      }
      benchmark::DoNotOptimize(out.samples[0]);
      // Also closes the file that ov_fopen opened, so iterations don't pile up open handles.
      ov_clear(&vf);
    } else {
      Planar out;
      mpg123_handle* mh = mpg123_new(nullptr, nullptr);
      mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
      // Clears the accepted output formats so that the next call leaves just one, stereo float at
      // 44.1 kHz. The loop below relies on that when it counts 8 bytes a frame.
      mpg123_format_none(mh);
      mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
      mpg123_open(mh, path.c_str());
      float buffer[4096];
      std::size_t done = 0;
      int result;
      // The first read announces the stream's format with MPG123_NEW_FORMAT; accepting only
      // MPG123_OK would end the loop before any sample arrived.
      while ((result = mpg123_read(mh, reinterpret_cast<unsigned char*>(buffer), sizeof buffer, &done)) == MPG123_OK ||
             result == MPG123_NEW_FORMAT)
        for (std::size_t i = 0; i < done / 8; ++i) out.put(buffer[2 * i], buffer[2 * i + 1]);
      benchmark::DoNotOptimize(out.samples[0]);
      mpg123_close(mh);
      mpg123_delete(mh);
    }
  }
  state.SetItemsProcessed(state.iterations() * Frames);
}

// The reference decoders, writing floats or 16-bit samples to nowhere.
void referenceTool(benchmark::State& state, const std::string& codec) {
  const std::string path = file(codec, Seconds);
  const std::string command = codec == "flac"  ? "flac -d -s -c --force-raw-format --endian=little --sign=signed '" + path + "' > /dev/null"
                              : codec == "ogg" ? "oggdec -Q -R -o /dev/null '" + path + "'"
                                               : "mpg123 -q --gapless -e f32 -s '" + path + "' > /dev/null";
  for (auto _ : state) {
    // The decoder runs in a child process, whose work the benchmark thread's CPU clock does not
    // see, so wall time is measured here and reported by hand. It includes starting the shell and
    // the tool.
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("decoder failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * Frames);
}

// What a program load of a long MP3 to be streamed costs: recognising, counting, indexing.
void openLongMp3(benchmark::State& state) {
  const std::string path = file("mp3", 300);
  for (auto _ : state) {
    const auto source = File::parse(path);
    benchmark::DoNotOptimize(source->info().frames);
  }
}

} // namespace

// The argument serves twice: as the case name and, through #codec, as the string passed to the
// function and joined into the benchmark's name, as in "ours/flac/load_60s". UseManualTime is what
// makes the times set in referenceTool count.
#define CODEC_BENCHMARKS(codec)                                                                                 \
  BENCHMARK_CAPTURE(loadIntoMemory, codec, #codec)->Name("ours/" #codec "/load_60s")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(streamWhole, codec, #codec)->Name("ours/" #codec "/stream_read_60s")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(bareLibrary, codec, #codec)->Name("library/" #codec "/decode_60s")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(referenceTool, codec, #codec)                                                               \
      ->Name("tool/" #codec "/decode_60s")                                                                      \
      ->UseManualTime()                                                                                         \
      ->Iterations(3)                                                                                           \
      ->Unit(benchmark::kMillisecond);

CODEC_BENCHMARKS(flac)
CODEC_BENCHMARKS(ogg)
CODEC_BENCHMARKS(mp3)
BENCHMARK(openLongMp3)->Name("ours/mp3/open_to_stream_5min")->Unit(benchmark::kMillisecond);
