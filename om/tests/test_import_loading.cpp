// Container files as the loader meets them, with the registered formats: disk images and ROM
// dumps opened by their file names, the kinds of every registered extension, and files that
// lead a container's open back to itself, which fail with a clear error instead of waiting.
#include <om/import/format.h>
#include <om/loader/loader.h>
#include <om/model/performance.h>

#include "akaiimage.h"
#include "emuimage.h"
#include "rolandimage.h"
#include "testutil.h"
#include "watchdog.h"

#include <kvlib/vfs/item.h>
#include <kvplug/wave/file.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <set>

using KVLib::URL;
using namespace OM;

namespace {

class ImportLoading : public KVTest::TempDir {
protected:
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    writeFile(name, std::string(bytes.begin(), bytes.end()));
    return path(name);
  }
  // The file loaded as the loader detects it, into the fixture's bank.
  LoadResult load(const URL& url) {
    const auto kind = Loader::detectKind(url);
    if (!kind) throw std::runtime_error("no kind: " + url.text());
    Loader loader(std::nullopt, bank, {}, *context, {}, *LoadFilter::loadNothing, *FindMissing::findNothing);
    return loader.loadItem(*kind, url);
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank bank;
};

// The failure's message with those of the failures nested in it.
std::string messageOf(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    return std::string(e.what()) + ": " + messageOf(inner);
  }
  return e.what();
}
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return messageOf(e);
  }
  return "";
}

} // namespace

// Each registers its kinds at start-up; the images are told apart by their content.
TEST_F(ImportLoading, DiskImagesAndRomDumpsOpenByFileName) {
  const struct {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Bank::Item kind;
    std::size_t programs, waves;
  } cases[] = {
      {"akai.img", akaitest::smallImage(), Bank::Item::Performance, 1, 1},
      {"emu.img", emutest::smallImage(), Bank::Item::Performance, 1, 1},
      {"card.bin", romtest::scramble(romtest::jv80(0x10000, 4000)), Bank::Item::Bank, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bank = Bank();
    const URL url = URL::fromPath(write(c.name, c.bytes));
    EXPECT_EQ(Loader::detectKind(url), c.kind);
    const LoadResult result = load(url);
    if (c.kind == Bank::Item::Performance) {
      ASSERT_EQ(result.index(), 2u);
      ASSERT_TRUE(std::get<2>(result));
      EXPECT_EQ(bank.programs.size(), c.programs);
      EXPECT_EQ(bank.waves.size(), c.waves);
    } else {
      ASSERT_EQ(result.index(), 1u);
      EXPECT_EQ(std::get<1>(result)->programs.size(), c.programs);
      EXPECT_EQ(std::get<1>(result)->waves.size(), c.waves);
    }
  }
}

// A file whose container open reaches the sample parsers, and a parser that opens the same file
// as its own container: the second open fails at once, on the thread that made the first.
TEST_F(ImportLoading, OpensThatComeBackToTheirOwnFileFail) {
  KVTest::Watchdog watchdog;
  const std::string mult = path("short.lms");
  writeFile("short.lms", "MULT");
  const std::string emu = write("emu.img", emutest::smallImage());
  const std::string emuPath(URL::fromPath(emu).path());
  const struct {
    const char* what;
    std::function<void()> open;
  } cases[] = {
      {"a 4-byte LMS file", [&] { load(URL::fromPath(mult)); }},
      {"an E-mu image as an LMS zone", [&] { load(URL("lms://" + emuPath + "?S1#0")); }},
      {"an E-mu image as an LMS folder", [&] { KVLib::VFS::Item::forURL(URL("lms://" + emuPath)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    watchdog.arm(c.what);
    EXPECT_THAT(messageOf(c.open), testing::HasSubstr("The file is already being opened as a container: "));
    watchdog.disarm();
  }
  // Nothing stays reserved: the image still opens as what it is.
  watchdog.arm("the E-mu image afterwards");
  bank = Bank();
  EXPECT_EQ(load(URL::fromPath(emu)).index(), 2u);
  watchdog.disarm();
}

// Every extension a registered format declares is detected as the first format that classifies
// it says, even where a sample parser claims it too; the others a parser claims are waves.
TEST_F(ImportLoading, KindsOfEveryRegisteredExtension) {
  std::set<std::string> declared;
  for (const Import::Format* f : Import::Format::formats())
    for (const auto& entry : f->kindTypes())
      if (entry)
        for (const auto& type : entry->fileTypes)
          for (const auto& e : type.extensions) declared.insert(e);
  // Images are classified by content, so each name is a file holding something of its kind.
  const std::map<std::string, std::vector<std::uint8_t>> contents = {
      {"img", akaitest::smallImage()}, {"iso", emutest::smallImage()}, {"nrg", akaitest::smallImage()}};
  for (const std::string& e : declared) {
    if (e.find_first_of("*?") != std::string::npos) continue;
    SCOPED_TRACE(e);
    const auto bytes = contents.find(e);
    const URL url = URL::fromPath(write("a." + e, bytes == contents.end() ? std::vector<std::uint8_t>{} : bytes->second));
    std::optional<Bank::Item> expected;
    for (const Import::Format* f : Import::Format::formats())
      if ((expected = f->classify(url))) break;
    // Names that only items inside an image carry ("p", "exb") are no files of their own.
    if (expected) {
      EXPECT_EQ(Loader::detectKind(url), expected);
    }
  }
  const struct {
    const char* name;
    Bank::Item kind;
  } named[] = {{"a.sf2", Bank::Item::Performance}, {"a.SF2", Bank::Item::Performance}, {"a.sfz", Bank::Item::Program},
               {"a.akp", Bank::Item::Program},     {"a.exs", Bank::Item::Program},      {"a.lms", Bank::Item::Bank},
               {"a.img", Bank::Item::Performance}, {"a.iso", Bank::Item::Performance},  {"a.bin", Bank::Item::Bank},
               {"a.wav", Bank::Item::Wave}};
  for (const auto& n : named) EXPECT_EQ(Loader::detectKind(URL::fromPath(path(n.name))), n.kind) << n.name;

  for (const auto* parser : KVPlug::Wave::File::Parser::registry())
    for (const auto& e : parser->extensions) {
      if (declared.contains(e) || e.find_first_of("*?") != std::string::npos) continue;
      SCOPED_TRACE(e);
      EXPECT_EQ(Loader::detectKind(URL::fromPath(path("a." + e))), Bank::Item::Wave);
    }
}
