/*
 * Tests how shared libraries are located and opened. A bare name is looked up in a list of
 * absolute folders, an absolute path is opened directly, and a relative path is refused, so the
 * current folder has no influence on what gets loaded. Failures are compared by their message,
 * which must begin with the requested name. The fixture at the end places a loadable library in
 * the current folder and shows that only naming this folder absolutely makes it available.
 */
#include <kvlib/core/error.h>
#include <kvlib/core/library.h>
#include <kvlib/core/module.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

struct VersionCase {
  unsigned major, minor;
  bool recent;
};

TEST(WindowsVersion, SixPointTwoOrLater) {
  // The cases surround the limit between 6.1 and 6.2. Version 7.0 has a smaller minor number than
  // 6.2 and still counts as later, so the major number has to be compared first.
  const VersionCase cases[] = {{5, 1, false}, {6, 0, false}, {6, 1, false}, {6, 2, true},
                               {6, 3, true},  {7, 0, true},  {10, 0, true}};
  for (const auto& c : cases) {
    KVLib::OSVersionInfo v{};
    v.majorVersion = c.major;
    v.minorVersion = c.minor;
    EXPECT_EQ(KVLib::isWindows62OrLater(v), c.recent) << c.major << "." << c.minor;
  }
  // The fixed record stands for a current system.
  EXPECT_TRUE(KVLib::isWindows62OrLater());
}

// Reduces an attempt to one string: the message of the failure, or "loaded". Without folders, the
// default search applies. Only syscall_error is caught, so a failure of another type ends the test
// with an error.
std::string loadError(const std::string& name, const KVLib::FS::Paths* folders = nullptr) {
  try {
    KVLib::LibraryHandle h = folders ? KVLib::loadLibrary(name, *folders) : KVLib::loadLibrary(name);
    return h ? "loaded" : "empty handle";
  } catch (const KVLib::syscall_error& e) {
    return e.what();
  }
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(LoadLibrary, SearchFoldersAreAbsoluteAndStartWithTheModuleFolder) {
  KVLib::FS::Paths folders = KVLib::librarySearchFolders();
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders[0], KVLib::moduleFolder());
  for (const auto& f : folders) EXPECT_EQ(f.front(), '/') << f;
}

TEST(LoadLibrary, BareNameIsLoadedFromAKnownFolder) {
  KVLib::LibraryHandle libm = KVLib::loadLibrary(std::string("libm.so.6"));
  ASSERT_TRUE(libm);
  EXPECT_NE(KVLib::getProcAddress(libm.get(), "cos"), nullptr);
  // The same library by the absolute path the search found.
  auto path = KVLib::librarySearchFolders().find("libm.so.6", KVLib::FS::Paths::FileOnly);
  ASSERT_TRUE(path);
  KVLib::LibraryHandle again = KVLib::loadLibrary(*path);
  // The loader returns the same handle for a library that is already open, and libm is still held
  // here, so equal handles prove that both ways lead to the same file.
  EXPECT_EQ(again.get(), libm.get());
}

TEST(LoadLibrary, FailuresNameTheLibrary) {
  // Names with a folder part that is not absolute fail even though libm.so.6 itself can be found,
  // and a backslash does not get around that. The empty name and a missing absolute path fail in
  // the same way.
  const std::string names[] = {"libkv-no-such-library.so", "./libm.so.6", "sub/libm.so.6", "..\\libm.so.6", "",
                               "/nowhere/libkv-no-such-library.so"};
  for (const auto& name : names) {
    std::string what = loadError(name);
    EXPECT_TRUE(startsWith(what, "Could not load library : " + name)) << what;
  }
  // The UTF-16 form names the library in UTF-8.
  try {
    KVLib::loadLibrary(std::u16string_view(u"libkv-m\u00fcssing.so"));
    FAIL() << "loaded";
  } catch (const KVLib::syscall_error& e) {
    // The letter U+00FC is the two bytes C3 BC in UTF-8.
    EXPECT_TRUE(startsWith(e.what(), "Could not load library : libkv-m\xc3\xbcssing.so")) << e.what();
  }
}

TEST(LoadLibrary, OptionalProceduresAnswerNullWhenMissing) {
  EXPECT_NE(KVLib::optionalProcAddress("libm.so.6", "cos"), nullptr);
  EXPECT_EQ(KVLib::optionalProcAddress("libm.so.6", "GetDpiForSystem"), nullptr);
  EXPECT_EQ(KVLib::optionalProcAddress("user32.dll", "GetDpiForSystem"), nullptr);
  // Null covers a missing procedure, a missing library and a refused path alike, so a caller needs
  // only one check.
  EXPECT_EQ(KVLib::optionalProcAddress("./libm.so.6", "cos"), nullptr);
  KVLib::LibraryHandle libm = KVLib::loadLibrary(std::string("libm.so.6"));
  EXPECT_EQ(KVLib::findProcAddress(libm.get(), "cos"), KVLib::getProcAddress(libm.get(), "cos"));
  EXPECT_EQ(KVLib::findProcAddress(libm.get(), "no_such_function_anywhere"), nullptr);
  EXPECT_EQ(KVLib::findProcAddress(nullptr, "cos"), nullptr);
}

// Copies a real library to a name that exists only in the temporary folder and makes that folder
// current. Should the current folder be searched, the load would succeed, so a failure is
// meaningful.
class LoadLibraryFolders : public KVTest::TempDir {
protected:
  void SetUp() override {
    TempDir::SetUp();
    auto libm = KVLib::librarySearchFolders().find("libm.so.6", KVLib::FS::Paths::FileOnly);
    ASSERT_TRUE(libm);
    std::filesystem::copy_file(*libm, dir / "libkvcwdonly.so");
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    // The old folder becomes current again before the base class cleans up, so the process is not
    // left standing in the temporary one.
    std::filesystem::current_path(old);
    TempDir::TearDown();
  }
  std::filesystem::path old;
};

TEST_F(LoadLibraryFolders, NothingIsLoadedThroughTheCurrentFolder) {
  // Present in the current folder only: relative folder entries ("." and the empty entry that
  // a stray ':' in LD_LIBRARY_PATH gives) must not find it.
  KVLib::FS::Paths relative;
  relative.add(".");
  relative.add("");
  relative.add("lib");
  EXPECT_TRUE(startsWith(loadError("libkvcwdonly.so", &relative), "Could not load library : libkvcwdonly.so"));
  EXPECT_TRUE(startsWith(loadError("libkvcwdonly.so"), "Could not load library : libkvcwdonly.so"));
  EXPECT_TRUE(startsWith(loadError("./libkvcwdonly.so"), "Could not load library : ./libkvcwdonly.so"));
  // An absolute folder that holds it does.
  KVLib::FS::Paths absolute;
  absolute.add(dir.string());
  // This is the counterpart to the refusals above: the file can be loaded, so they were due to the
  // folders and not to the file.
  EXPECT_EQ(loadError("libkvcwdonly.so", &absolute), "loaded");
}

TEST_F(LoadLibraryFolders, CurrentFolderInTheLoaderPathIsIgnored) {
  // The loader itself would search "." here; run the check in a fresh process that starts with it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* before = std::getenv("LD_LIBRARY_PATH");
  // Copied because setenv may invalidate the text that getenv pointed to.
  std::string saved = before ? before : "";
  ::setenv("LD_LIBRARY_PATH", before ? (saved + ":.").c_str() : ".", 1);
  const std::string folder = dir.string();
  // The loader reads its path when a process starts, so the changed variable matters only to the
  // new process that this style of death test launches. The exit code tells what happened: 3 for a
  // failed change of folder, 2 for a relative folder in the list, 1 for a library that was loaded,
  // and 0 for the wanted result.
  EXPECT_EXIT(
      {
        if (::chdir(folder.c_str()) != 0) std::_Exit(3);
        bool cwdListed = false;
        for (const auto& f : KVLib::librarySearchFolders()) cwdListed |= f.front() != '/';
        std::_Exit(cwdListed ? 2 : loadError("libkvcwdonly.so") == "loaded" ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  // Puts back the earlier state, including the case that the variable was not set at all, which an
  // empty value would not reproduce.
  if (before) ::setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  else ::unsetenv("LD_LIBRARY_PATH");
}

} // namespace
