// Curve presets as INI text: what a written preset holds (read back by Python's configparser
// as an independent reader), and how sizes, step lists and smoothing read.
#include <omengine/curvepreset.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <any>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <random>

using namespace OMEngine;
using KVPlug::Modulation::Curve;

namespace {

KVLib::IniFile doc(const std::string& text) {
  std::istringstream in(text);
  return KVLib::IniFile(in);
}

// Returns what the command prints to standard output, or an empty string if the pipe can't be
// opened. The exit status is dropped, so callers judge by the text.
std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  return out;
}

} // namespace

TEST(CurvePreset, WrittenPresetReadsInConfigparser) {
  // Python is optional on the test machine: without it the test is skipped, not failed.
  if (std::system("python3 -c 'import configparser' > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  auto curve = KVLib::makeRef<ModCurve>(Curve::Shape::User);
  curve->setStride(32);
  curve->smooth = 0;
  // Integer division comes first, so 32 values in a row are equal: index 40 gives 1 * 16 = 16. The
  // last step is 7 * 16 = 112, which still fits in int8.
  for (std::size_t i = 0; i < 256; ++i) curve->values[i] = std::int8_t(i / 32 * 16);  // held steps
  KVLib::IO::ByteStream out;
  modCurveAdaptor().write(out, "Ramp = up", std::any(curve));
  const auto& bytes = out.data();
  ASSERT_GE(bytes.size(), 3u);
  // The first byte of the UTF-8 byte order mark, and the reason the script opens the file as
  // utf-8-sig.
  EXPECT_EQ(bytes[0], 0xEF);

  const auto path = std::filesystem::temp_directory_path() / ("om_curve_" + std::to_string(std::random_device{}()) + ".preset");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Only single quotes inside, since the shell command wraps the script in double ones. The split
  // and join drop the blank after the last step, which is checked separately below.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.read(sys.argv[1],encoding='utf-8-sig')\n"
      "g=c['Global']\n"
      "print(g['Size']);print(g['Smooth']);print(repr(c['Preset']['Name']))\n"
      "print(','.join(g['Steps'].split()))\n";
  const std::string out2 = run("python3 -c \"" + script + "\" '" + path.string() + "'");
  std::filesystem::remove(path);
  // Size is the number of steps, 256 / 32 = 8, not the stride. The name keeps its own equals sign.
  EXPECT_EQ(out2, "8\nfalse\n'Ramp = up'\n0,16,32,48,64,80,96,112\n");

  // The text itself ends each step with a blank.
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  const auto back = modCurveAdaptor().read(in);
  ASSERT_EQ(back.name, std::optional<std::string>("Ramp = up"));
  const auto& read = std::any_cast<const KVLib::Ref<ModCurve>&>(back.payload);
  EXPECT_TRUE(modCurveAdaptor().equals(back.payload, std::any(curve)));
  // Equal in content, but reading builds a new curve.
  EXPECT_NE(read.get(), curve.get());
  KVLib::IniFile d;
  writeCurve(d, *curve);
  EXPECT_EQ(d.get("Global", "Steps"), std::optional<std::string>("0 16 32 48 64 80 96 112 "));
}

TEST(CurvePreset, ReadingSizesStepsAndSmoothing) {
  // The widths are strides: the curve's length over Size. Size 16 gives 256 / 16 = 16 for a
  // ModCurve and 128 / 16 = 8 for a VelocityCurve. A missing or unreadable Size counts as 8.
  struct Case {
    const char* text;
    std::size_t modWidth, velWidth;
  };
  const Case sizes[] = {
      {"[Global]\nSize=0x10\n", 16, 8},
      {"[Global]\n", 32, 16},
      {"[Global]\nSize=abc\n", 32, 16},
      {"[Global]\nSize=010\n", 32, 16},  // octal 8
  };
  for (const Case& c : sizes) {
    SCOPED_TRACE(c.text);
    ModCurve m(Curve::Shape::User);
    VelocityCurve v(Curve::Shape::User);
    readCurve(doc(c.text), m);
    readCurve(doc(c.text), v);
    EXPECT_EQ(m.stride(), c.modWidth);
    EXPECT_EQ(v.stride(), c.velWidth);
  }

  ModCurve m(Curve::Shape::User);
  readCurve(doc("[Global]\nSize=8\nSteps=1 2 x 4\nSmooth=false\n"), m);
  EXPECT_EQ(m.values[0], 1);
  EXPECT_EQ(m.values[32], 2);
  // Step 2 starts at 2 * 32 = 64; the "x" there leaves it at 0.
  EXPECT_EQ(m.values[64], 0);
  EXPECT_EQ(m.values[33], 2);  // held, since smoothing went off
  EXPECT_EQ(m.smooth, 0);

  ModCurve wrapped(Curve::Shape::User);
  readCurve(doc("[Global]\nSize=8\nSteps=200\n"), wrapped);
  // Steps are stored as int8, so 200 wraps to 200 - 256.
  EXPECT_EQ(wrapped.values[0], -56);

  ModCurve odd(Curve::Shape::User);
  readCurve(doc("[Global]\nSize=8\nSteps=0 100\nSmooth=yes\n"), odd);
  // "yes" does not switch smoothing on, so the first step is held through index 16.
  EXPECT_EQ(odd.smooth, 0);
  EXPECT_EQ(odd.values[16], 0);

  // Smoothing on after a held curve interpolates towards the next step, truncated.
  ModCurve held(Curve::Shape::User);
  // Two reads on one curve: the first leaves it held, so that the second really switches smoothing
  // from off to on.
  readCurve(doc("[Global]\nSize=8\nSteps=0 100\nSmooth=false\n"), held);
  readCurve(doc("[Global]\nSize=8\nSteps=0 100\nSmooth=1\n"), held);
  EXPECT_EQ(held.values[16], 50);
  // 31 / 32 of the way from 0 to 100 is 96.875, cut to 96.
  EXPECT_EQ(held.values[31], 96);
}

TEST(CurvePreset, HostileFilesAreRefused) {
  ModCurve m(Curve::Shape::User);
  // Nine steps for a Size of 8.
  EXPECT_THROW(readCurve(doc("[Global]\nSize=8\nSteps=1 2 3 4 5 6 7 8 9\n"), m), std::out_of_range);
  for (const char* size : {"0", "512", "3", "-8", "200"}) {
    SCOPED_TRACE(size);
    ModCurve c(Curve::Shape::User);
    EXPECT_THROW(readCurve(doc(std::string("[Global]\nSize=") + size + "\n"), c), std::invalid_argument);
    // The refused size leaves the stride of a new curve as it was.
    EXPECT_EQ(c.stride(), 1u);
  }
  KVLib::IO::ByteStream out;
  EXPECT_THROW(modCurveAdaptor().write(out, "x", std::any(KVLib::makeRef<VelocityCurve>())), std::bad_any_cast);
  // The payload's type is checked before anything is written, so a wrong one leaves the stream
  // empty.
  EXPECT_TRUE(out.data().empty());
}

TEST(CurvePreset, CopiedRowCurvesShareOrClone) {
  auto preset = KVLib::makeRef<ModCurve>(Curve::Shape::Exponential1);
  EXPECT_EQ(shareOrClone(preset).get(), preset.get());
  auto user = KVLib::makeRef<ModCurve>(Curve::Shape::User);
  auto copy = shareOrClone(user);
  ASSERT_NE(copy.get(), user.get());
  // Editing the clone must not reach the curve it was made from.
  copy->values[3] = 7;
  EXPECT_EQ(user->values[3], 0);
  // A null reference comes back null.
  EXPECT_FALSE(shareOrClone(KVLib::Ref<ModCurve>()));
}
