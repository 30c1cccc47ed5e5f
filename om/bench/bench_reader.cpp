// Reading documents into the model with schema validation, beside xmllint validating the same
// file: a wave matrix of 127 x 127 cells over built-in waves (about 1.4 MB), a program of 1,000
// regions, and a bank listing 1,000 short wave files.
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/wave.h>

#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The folder is made on the first call and the same path is returned from then on; the process id
// in its name keeps two runs at once apart. Documents, schemas and wave files all land side by
// side in it, which is what lets them refer to each other by bare file name.
std::filesystem::path folder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("om-bench-reader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Replaces any file of that name and returns its full path. The stream is a temporary, so it is
// flushed and closed at the end of its statement, before a caller can open the path; binary mode
// keeps the WAV bytes unchanged.
std::string write(const std::string& name, const std::string& text) {
  const auto file = folder() / name;
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

// Builds the document once and hands the same path to both wave matrix benchmarks, so they read
// identical bytes. Callers fetch it before their timing loop, which keeps the generation out of
// the measurement.
std::string matrixFile() {
  static const std::string file = [] {
    // The document's root element and the wrapper schema's target namespace both use this string;
    // if they differed, xmllint would find no declaration for the root and validation would fail.
    const std::string ns = std::string(OM::Parser::namespaceBase) + "3.0/wavematrix";
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<om:wavematrix xmlns:om=\"" + ns +
                       "\" om:created-by=\"30600\" om:name=\"Big\">\n";
    text += "<om:xaxis om:source=\"Vel\"/>\n<om:yaxis om:source=\"Key\"/>\n";
    for (int c = 1; c < 127; ++c) text += "<om:column om:value=\"" + std::to_string(c) + "\"/>\n";
    for (int r = 0; r < 127; ++r) {
      text += "<om:row om:value=\"" + std::to_string(r) + "\">\n";
      for (int c = 0; c < 127; ++c)
        text += "<om:cell om:wave=\"builtin://#OSC:Saw\" om:range=\"0\" om:reverse=\"false\" om:mode=\"RAM\"/>\n";
      text += "</om:row>\n";
    }
    text += "</om:wavematrix>\n";
    // xmllint is pointed at this wrapper, which sets the target namespace and includes the real
    // schema by relative name. That schema must therefore be in the same folder before xmllint
    // runs; the xmllint benchmark puts it there.
    write("wrapper.xsd", "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                         "targetNamespace=\"" + ns + "\" attributeFormDefault=\"qualified\" "
                         "elementFormDefault=\"qualified\"><xs:include schemaLocation=\"wavematrix.xsd\"/></xs:schema>\n");
    return write("big.ommatrix", text);
  }();
  return file;
}

void BM_ReadWaveMatrix(benchmark::State& state) {
  const std::string file = matrixFile();
  auto context = KVLib::makeRef<OM::DefaultContext>();
  for (auto _ : state) {
    // A new bank for each pass, so that nothing read earlier is carried into the next one; making
    // the bank and the loader is part of the measured time.
    OM::Bank bank;
    OM::Loader loader(std::nullopt, bank, {}, *context, {}, *OM::LoadFilter::loadNothing,
                      *OM::FindMissing::findNothing);
    benchmark::DoNotOptimize(loader.loadItem(OM::Bank::Item::WaveMatrix, KVLib::URL::fromPath(file)));
  }
  // Passes times file size gives a bytes-per-second figure, which can be set beside the one
  // xmllint gets for the same file.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(file)));
}
BENCHMARK(BM_ReadWaveMatrix)->Unit(benchmark::kMillisecond);

// The witness: xmllint streaming the same file against the same schemas (process start included).
void BM_XmllintWaveMatrix(benchmark::State& state) {
  // This call also writes wrapper.xsd, which the command below names.
  const std::string file = matrixFile();
  const std::string dir = folder().string();
  // The resources as files, for xmllint's includes.
  for (const char* kind : {"shared", "wavematrix"}) {
    auto in = KVLib::ResourceID(std::string("schemas/") + kind + ".xsd").open();
    std::string text(std::size_t(in->remaining()), '\0');
    // The string is first sized by what the stream says remains, then cut to what was really read,
    // so a short read leaves no trailing zero bytes in the schema file.
    text.resize(in->read(text.data(), text.size()));
    write(std::string(kind) + ".xsd", text);
  }
  // The paths are quoted for the shell, and xmllint's messages are discarded: only the exit status
  // counts, and it is non-zero when validation fails or the tool is not installed.
  const std::string cmd = "xmllint --stream --noout --schema '" + dir + "/wrapper.xsd' '" + file + "' 2>/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("xmllint failed");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(file)));
}
BENCHMARK(BM_XmllintWaveMatrix)->Unit(benchmark::kMillisecond);

// A program of 1,000 regions over built-in waves in 10 groups on one shape (about 300 KB).
std::string programFile() {
  static const std::string file = [] {
    const std::string ns = std::string(OM::Parser::namespaceBase) + "3.0/program";
    // The sound shape is declared with this id and all ten groups refer to it, so the two uses
    // must stay equal.
    const std::string id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<om:program xmlns:om=\"" + ns +
                       "\" om:created-by=\"30800\" om:name=\"Big\">\n<om:bounds om:low-key=\"C-1\" om:low-vel=\"0\" "
                       "om:high-key=\"G9\" om:high-vel=\"127\"/>\n<om:soundshape om:id=\"" + id +
                       "\" om:name=\"S\" om:volume=\"0dB\"><om:aeg om:attack=\"5ms\"/></om:soundshape>\n";
    for (int g = 0; g < 10; ++g) {
      text += "<om:group om:name=\"G" + std::to_string(g) + "\" om:output=\"--\" om:volume=\"0dB\" om:soundshape=\"" +
              id + "\" om:color=\"blue\">\n";
      for (int r = 0; r < 100; ++r) {
        // Each region covers a single key over the full velocity range: r = 60 gives low and high
        // key 60. With 100 regions a group the keys run from 0 to 99, and the modulo would only
        // matter above 128 regions, keeping keys within 0 to 127.
        const int key = r % 128;
        text += "<om:region om:wave=\"builtin://#OSC:Saw\" om:mode=\"RAM\" om:attenuation=\"0dB\" om:pan=\"0%\" "
                "om:root=\"C4\" om:fine=\"0\"><om:bounds om:low-key=\"" + std::to_string(key) +
                "\" om:low-vel=\"0\" om:high-key=\"" + std::to_string(key) + "\" om:high-vel=\"127\"/></om:region>\n";
      }
      text += "</om:group>\n";
    }
    text += "</om:program>\n";
    // Named apart from the matrix wrapper because both live in the one folder.
    write("wrapper-program.xsd", "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                 "targetNamespace=\"" + ns + "\" attributeFormDefault=\"qualified\" "
                                 "elementFormDefault=\"qualified\"><xs:include schemaLocation=\"program.xsd\"/></xs:schema>\n");
    return write("big.omprog", text);
  }();
  return file;
}

void BM_ReadProgram(benchmark::State& state) {
  const std::string file = programFile();
  auto context = KVLib::makeRef<OM::DefaultContext>();
  for (auto _ : state) {
    OM::Bank bank;
    OM::Loader loader(std::nullopt, bank, {}, *context, {}, *OM::LoadFilter::loadNothing,
                      *OM::FindMissing::findNothing);
    benchmark::DoNotOptimize(loader.loadItem(OM::Bank::Item::Program, KVLib::URL::fromPath(file)));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(file)));
}
BENCHMARK(BM_ReadProgram)->Unit(benchmark::kMillisecond);

void BM_XmllintProgram(benchmark::State& state) {
  const std::string file = programFile();
  const std::string dir = folder().string();
  // The shared schema may already have been written by the matrix benchmark; writing it again puts
  // the same contents in place, so either benchmark can run alone or in any order.
  for (const char* kind : {"shared", "program"}) {
    auto in = KVLib::ResourceID(std::string("schemas/") + kind + ".xsd").open();
    std::string text(std::size_t(in->remaining()), '\0');
    text.resize(in->read(text.data(), text.size()));
    write(std::string(kind) + ".xsd", text);
  }
  const std::string cmd = "xmllint --stream --noout --schema '" + dir + "/wrapper-program.xsd' '" + file + "' 2>/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("xmllint failed");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(file)));
}
BENCHMARK(BM_XmllintProgram)->Unit(benchmark::kMillisecond);

// A bank listing 1,000 short WAV files (page cache warm after the first run).
std::string bankFile() {
  static const std::string file = [] {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<om:bank xmlns:om=\"" +
                       std::string(OM::Parser::namespaceBase) + "3.0/bank\" om:created-by=\"30600\" om:name=\"Waves\">\n";
    // 16-bit mono, 4,410 frames of silence.
    std::string wav = "RIFF";
    // RIFF numbers are little-endian, so the low byte goes first: 44100 (0xAC44) becomes 44 AC 00
    // 00.
    auto u32 = [](std::string& s, std::uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i))); };
    auto u16 = [](std::string& s, std::uint16_t v) { for (int i = 0; i < 2; ++i) s.push_back(char(v >> (8 * i))); };
    const std::uint32_t frames = 4410;
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of
    // data header and the samples, here 36 + 8820 = 8856.
    u32(wav, 36 + frames * 2);
    wav += "WAVEfmt ";
    // In order: chunk length 16, PCM, one channel, the sample rate, bytes per second (44100 * 2),
    // bytes per frame, bits per sample. Changing the rate or width means changing the derived
    // values too.
    u32(wav, 16); u16(wav, 1); u16(wav, 1); u32(wav, 44100); u32(wav, 88200); u16(wav, 2); u16(wav, 16);
    wav += "data";
    u32(wav, frames * 2);
    wav.append(frames * 2, '\0');
    for (int i = 0; i < 1000; ++i) {
      const std::string name = "w" + std::to_string(i) + ".wav";
      write(name, wav);
      // The path is a bare name, relative to the bank document that sits in the same folder.
      text += "<om:wave om:id=\"" + std::to_string(i) + "\" om:path=\"" + name + "\"/>\n";
    }
    text += "</om:bank>\n";
    return write("waves.ombank", text);
  }();
  return file;
}

void BM_ReadBankOfWaves(benchmark::State& state) {
  const std::string file = bankFile();
  auto context = KVLib::makeRef<OM::DefaultContext>();
  for (auto _ : state) {
    OM::Bank bank;
    // Here the loader itself is given the document's URL and loadBase reads it, whereas the other
    // two benchmarks pass no URL and name the file in loadItem.
    OM::Loader loader(KVLib::URL::fromPath(file), bank, {}, *context, {}, *OM::LoadFilter::loadNothing,
                      *OM::FindMissing::findNothing);
    const OM::LoadResult r = loader.loadBase(OM::Bank::Item::Bank);
    // Guards against timing an incomplete read; the number must match the count of files bankFile
    // writes. The bank is new in each pass, so only this pass's waves are counted.
    if (bank.waves.size() != 1000) state.SkipWithError("waves missing");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadBankOfWaves)->Unit(benchmark::kMillisecond);

} // namespace
