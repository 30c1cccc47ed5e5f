// The import formats' fuzz loop: small SoundFont, LMS, SFZ, Akai and E-mu image and Roland ROM
// files made by the tests' writers, each behind the byte that picks its extension, mutated.
#include "fuzzloop.h"

#include "akaiimage.h"
#include "emuimage.h"
#include "rolandimage.h"
#include "sf2builder.h"

#include <kvlib/io/bytestream.h>
#include <kvplug/wave/formats/multisample.h>
#include <kvplug/wave/source.h>

namespace {

// The extension bytes of the entry.
enum : char { sf2, sfz, akp, exs, lms, img, iso, bin };

// The prefix is the enumerator's value, counted from sf2 = 0 to bin = 7, so an lms seed begins
// with byte 4. Reordering the enum changes what the seeds mean to the entry that reads them.
std::string withExtension(char extension, const std::string& bytes) { return std::string(1, extension) + bytes; }
template <typename B>
std::string withExtension(char extension, const B& bytes) {
  // The copy is a std::string, for which overload resolution prefers the plain function above to
  // this template, so the call doesn't recurse.
  return withExtension(extension, std::string(bytes.begin(), bytes.end()));
}

// Builds a one-zone multisample in memory and returns its written bytes. The wave is a mono ramp
// from 0 to 63/64, which stays below 1.0. The frame and channel counts in the info must match
// those given to the data.
std::string lmsFile() {
  KVPlug::Wave::DataInfo d;
  d.frames = d.end = 64;
  d.channels = 1;
  d.sampleRate = 44100;
  d.bits = 16;
  d.encoding = KVPlug::Wave::DataInfo::Encoding::Signed;
  d.bounds = Midi::Bounds{{36, 0}, {127, 127}};
  KVPlug::Wave::Data data(64, 1);
  for (std::uint32_t f = 0; f < 64; ++f) data[0][f] = float(f) / 64;
  KVPlug::Wave::MultiSample m;
  m.addZone(std::make_shared<KVPlug::Wave::RamSource>(std::move(d), std::move(data)), "Zone");
  KVLib::IO::ByteStream out;
  m.write(out);
  return std::string(out.data().begin(), out.data().end());
}

} // namespace

TEST(FuzzContainers, SeedsAndMutationsNeverFailOutsideTheImportersErrors) {
  // The akp text needs its explicit length of 24, since its embedded zero bytes would otherwise
  // end it early.
  const std::vector<FuzzLoop::Bytes> seeds = {
      withExtension(sf2, SF2Test::onePreset({{{53, 0}}}).file()),
      withExtension(lms, lmsFile()),
      withExtension(sfz, std::string("<group> lokey=30\n<region> sample=a.wav hikey=60 pitch_keycenter=c4\n")),
      withExtension(img, akaitest::smallImage()),
      withExtension(iso, emutest::smallImage()),
      withExtension(bin, romtest::scramble(romtest::jv80(0x10000, 400, 0x80000))),
      withExtension(akp, std::string("RIFF\x20\0\0\0APRGprg \x04\0\0\0\x01\0\0\0", 24)),
      withExtension(exs, std::string(64, '\0')),
  };
  // Tokens that contain zero bytes carry their length; from a bare literal, the view would stop at
  // the first zero.
  const std::vector<std::string_view> tokens = {
      "\xff\xff\xff\x7f", std::string_view("\0\0\0\0", 4), std::string_view("\x01\0\0\0", 4), "RIFF", "LIST",
      "MULT", "EMU3", "AKAI", "<region>", "sample=", "-1"};
  EXPECT_NO_FATAL_FAILURE(FuzzLoop::runFuzzLoop("fuzz-containers", seeds, tokens, 1500));
}
