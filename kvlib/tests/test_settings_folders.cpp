/*
 * Checks how the settings, application data and installation folders are found, by pointing the
 * environment at a temporary tree and comparing the returned paths. The fixture sets the same
 * starting environment for each test, and the tests then create folders or change variables step
 * by step. Expectations inside one test therefore build on the lines above them and can't be
 * reordered freely. The old environment comes back when the fixture object is destroyed.
 */
#include <kvlib/settings/inifile.h>

#include <kvlib/core/error.h>

#include "testutil.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvScope {
public:
  ~EnvScope() {
    for (auto& [name, value] : saved) {
      // An entry without a value marks a variable that was not set before. It is unset again,
      // since an empty string would not be the same state.
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const char* value) {
    // Only the first change of a name records the old value. XDG_DATA_HOME, for instance, is set
    // in SetUp and again inside tests; saving it twice would restore a temporary path.
    if (!saved.count(name)) {
      // The text is copied into a std::string before setenv runs, because that call may invalidate
      // the pointer from getenv.
      const char* old = std::getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }

private:
  std::map<std::string, std::optional<std::string>> saved;
};

class SettingsFolders : public KVTest::TempDir {
protected:
  void SetUp() override {
    TempDir::SetUp();
    env.set("HOME", path("home").c_str());
    env.set("XDG_DATA_HOME", path("data").c_str());
    env.set("XDG_DATA_DIRS", (path("sys1") + ":" + path("sys2")).c_str());
  }
  void makeFolder(const std::string& name) { fs::create_directories(dir / name); }
  std::string settingsFolder(bool search = true) {
    return KVLib::settingsFolder("Ombrix", path("module"), "settings.ini", search).str();
  }
  EnvScope env;
};

} // namespace

TEST_F(SettingsFolders, AppDataFolderFollowsTheXdgRules) {
  EXPECT_EQ(KVLib::appDataFolder().str(), path("data"));
  // A relative value is invalid and ignored.
  env.set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(KVLib::appDataFolder().str(), path("home") + "/.local/share");
  env.set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(KVLib::appDataFolder(false).str(), path("home") + "/.local/share");

  // The first folder of the list is returned although this test never creates it, so the answer
  // does not depend on what exists on disk.
  EXPECT_EQ(KVLib::appDataFolder(true).str(), path("sys1"));
  // A relative entry is skipped by itself; the rest of the list still counts.
  env.set("XDG_DATA_DIRS", ("relative:" + path("sys2")).c_str());
  EXPECT_EQ(KVLib::appDataFolder(true).str(), path("sys2"));
  env.set("XDG_DATA_DIRS", nullptr);
  EXPECT_EQ(KVLib::appDataFolder(true).str(), "/usr/local/share");
}

TEST_F(SettingsFolders, WithoutHomeThePasswordDatabaseIsAsked) {
  env.set("XDG_DATA_HOME", nullptr);
  // A relative HOME is treated like a missing one.
  env.set("HOME", "not/absolute");
  // The password database still knows the user's home folder; only when it does not is
  // there nothing to answer.
  try {
    auto folder = KVLib::appDataFolder();
    EXPECT_EQ(folder.str().substr(0, 1), "/");
    EXPECT_TRUE(folder.str().ends_with("/.local/share"));
  } catch (const KVLib::syscall_error& e) {
    EXPECT_NE(std::string(e.what()).find("Could not resolve Local Appdata"), std::string::npos);
  }
}

TEST_F(SettingsFolders, ProductFolderBesideTheModuleWinsOverModuleWinsOverAppData) {
  makeFolder("module");
  // The module folder exists but holds no settings.ini, so the application data folder is the
  // answer, even though that product folder does not exist.
  EXPECT_EQ(settingsFolder(), path("data") + "/Ombrix");

  writeFile("module/settings.ini", "");
  EXPECT_EQ(settingsFolder(), path("module"));

  // Named like the product, but holding no settings file, or not a folder at all.
  makeFolder("module/ombrix");
  writeFile("module/Ombrix.txt", "");
  EXPECT_EQ(settingsFolder(), path("module"));

  writeFile("module/ombrix/settings.ini", "");
  // The folder is spelled in lower case and the product name is not, so the names match without
  // regard to case.
  EXPECT_EQ(settingsFolder(), path("module/ombrix"));
  EXPECT_EQ(settingsFolder(false), path("module"));
}

TEST_F(SettingsFolders, ProductFolderMayBeALink) {
  makeFolder("module");
  makeFolder("elsewhere/real");
  writeFile("elsewhere/real/settings.ini", "");
  fs::create_directory_symlink(dir / "elsewhere/real", dir / "module/OMBRIX");
  // The result is the target of the link, not the path through it.
  EXPECT_EQ(settingsFolder(), path("elsewhere/real"));
  // A link to nowhere is passed over.
  fs::remove(dir / "module/OMBRIX");
  fs::create_directory_symlink(dir / "nowhere", dir / "module/OMBRIX");
  EXPECT_EQ(settingsFolder(), path("data") + "/Ombrix");
}

TEST_F(SettingsFolders, InstallFolderPrefersTheUsersOwnThenSystemFoldersInOrder) {
  EXPECT_TRUE(KVLib::installFolder("KELVRA", "Ombrix Software Sampler").empty());
  // Folders appear from the lowest priority to the highest, so each new one has to displace the
  // previous answer.
  makeFolder("sys2/KELVRA/Ombrix Software Sampler");
  EXPECT_EQ(KVLib::installFolder("KELVRA", "Ombrix Software Sampler").str(),
            path("sys2") + "/KELVRA/Ombrix Software Sampler");
  makeFolder("sys1/KELVRA/Ombrix Software Sampler");
  EXPECT_EQ(KVLib::installFolder("KELVRA", "Ombrix Software Sampler").str(),
            path("sys1") + "/KELVRA/Ombrix Software Sampler");
  makeFolder("data/KELVRA/Ombrix Software Sampler");
  EXPECT_EQ(KVLib::installFolder("KELVRA", "Ombrix Software Sampler").str(),
            path("data") + "/KELVRA/Ombrix Software Sampler");
  // No home folder at all still finds the system installation.
  env.set("XDG_DATA_HOME", nullptr);
  // With both variables gone, the folders in XDG_DATA_DIRS are still searched, and a missing home
  // folder must not end the lookup with an exception.
  env.set("HOME", nullptr);
  EXPECT_FALSE(KVLib::installFolder("KELVRA", "Ombrix Software Sampler").empty());
}
