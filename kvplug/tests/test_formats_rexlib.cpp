#include <kvplug/wave/formats/rexlib.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

using namespace KVPlug::Wave;

namespace {

class RexLibrary : public KVTest::TempDir {
protected:
  void SetUp() override {
    TempDir::SetUp();
    ::setenv("REXSTUB_LOG", path("calls.log").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("REXSTUB_LOG");
    TempDir::TearDown();
  }
  // A stand-in installed under the library's own name in a folder of its own.
  std::string install(const char* stub, const std::string& folder = "lib") {
    std::filesystem::create_directories(dir / folder);
    const auto target = dir / folder / Rex::LibraryFileName;
    std::filesystem::copy_file(stub, target, std::filesystem::copy_options::overwrite_existing);
    return (dir / folder).string();
  }
  // A loop in the stand-in's toy format: two slices of 100 and 50 frames at 44100 Hz and 120 bpm.
  std::string loop(std::int32_t channels) {
    const std::int32_t info[9] = {channels, 44100, 2, 120000, 120000, 2 * 15360, 4, 4, 16};
    // 15360 ticks a beat; at 120 bpm a beat is 22050 frames.
    const std::int32_t slices[4] = {0, 100, 15360, 50};
    std::string bytes = "CAT ";
    bytes.append(4, '\0');
    bytes += "REX2";
    bytes.append(reinterpret_cast<const char*>(info), sizeof info);
    bytes.append(reinterpret_cast<const char*>(slices), sizeof slices);
    return bytes;
  }
  std::string calls() { return readFile("calls.log"); }
};

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

bool loaded(const std::string& path) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

} // namespace

TEST_F(RexLibrary, TheLibraryInASearchFolderIsBoundAndDecodesLoops) {
  for (const char* stub : {KV_REXSTUB_FULL, KV_REXSTUB_OPEN}) {
    SCOPED_TRACE(stub);
    std::filesystem::remove(path("calls.log"));
    const std::string folder = install(stub);
    writeFile("loop.rx2", loop(2));
    {
      const auto handler = Rex::makeHandler(KVLib::FS::Paths(path("missing") + ";" + folder));
      EXPECT_EQ(calls(), "init\n");
      const auto source = File::parse(path("loop.rx2"));
      ASSERT_TRUE(source);
      const DataInfo& info = source->info();
      EXPECT_EQ(info.channels, 2);
      EXPECT_EQ(info.sampleRate, 44100u);
      EXPECT_EQ(info.tempo, 120.0f);
      ASSERT_EQ(info.loops.size(), 2u);
      EXPECT_EQ(info.loops[0].range(), Range(0, 100));
      EXPECT_EQ(info.loops[1].range(), Range(22050, 22100));
      EXPECT_EQ(info.frames, 44100u);
      const Data d = source->read(0, info.frames);
      EXPECT_FLOAT_EQ(d[0][0], 0.1f);
      EXPECT_FLOAT_EQ(d[1][99], -(0.1f + 99e-4f));
      EXPECT_EQ(d[0][100], 0.0f);  // between slices
      EXPECT_FLOAT_EQ(d[0][22050 + 49], 0.2f + 49e-4f);
      EXPECT_EQ(calls(), "init\ncreate\ndelete\n");

      // What the library refuses is the library's error, and its handle is released.
      writeFile("bad.rx2", loop(2).substr(0, 40));
      EXPECT_EQ(errorOf([&] { File::parse(path("bad.rx2")); }), "File corrupt");
    }
    // Released: uninitialised, unloaded, and REX files are no longer recognised.
    EXPECT_EQ(calls(), "init\ncreate\ndelete\nuninit\n");
    EXPECT_FALSE(loaded(folder + "/" + Rex::LibraryFileName));
    EXPECT_THROW(File::parse(path("loop.rx2")), std::invalid_argument);
  }
}

TEST_F(RexLibrary, AFailedBindingUnloadsTheLibrary) {
  const std::string file = install(KV_REXSTUB_PARTIAL) + "/" + Rex::LibraryFileName;
  const auto bind = [&] {
    Rex::bindLibrary(file, [](void* module, const std::optional<Rex::Version>& version) {
      Rex::checkVersion(version);
      Rex::entryPoints(module);
    });
  };
  EXPECT_EQ(errorOf(bind), "Could not find procedure : REXSetPreviewTempo");
  EXPECT_FALSE(loaded(file));
  EXPECT_EQ(calls(), "");  // nothing was called
}

TEST_F(RexLibrary, WithoutAUsableLibraryTheLastPlaceIsReported) {
  // A file of that name that is no library, and a library that lacks an entry point, are
  // passed over; the error names the last place tried.
  const std::string broken = path("broken");
  std::filesystem::create_directories(broken);
  writeFile("broken/" + std::string(Rex::LibraryFileName), "not a library");
  const std::string partial = install(KV_REXSTUB_PARTIAL, "partial");
  for (const std::string& folders : {std::string(), broken, partial}) {
    SCOPED_TRACE(folders);
    const std::string error = errorOf([&] { Rex::makeHandler(KVLib::FS::Paths(folders)); });
    EXPECT_EQ(error.rfind("Could not load library : " + Rex::commonLibraryPath(), 0), 0u) << error;
  }
}

TEST(RexVersion, OnlyTheSupportedApiPasses) {
  const struct {
    std::optional<Rex::Version> version;
    const char* error;
  } cases[] = {
      {Rex::Version{1, 1, 1}, nullptr},          {Rex::Version{1, 2, 0}, nullptr},
      {Rex::Version{1, 7, 3}, nullptr},          {Rex::Version{1, 1, 0}, "Too old REX API"},
      {Rex::Version{1, 0, 1000}, "Too old REX API"}, {Rex::Version{2, 0, 0}, "Too old REX API"},
      {Rex::Version{0, 9, 9}, "Too old REX DLL"},    {std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    const std::string error = errorOf([&] { Rex::checkVersion(c.version); });
    EXPECT_EQ(error, c.error ? c.error : "no error");
  }
  // A shared library here has no version record.
  EXPECT_EQ(Rex::fileVersion(KV_REXSTUB_FULL), std::nullopt);
}
