// The file panel with its preview strip in the built-in look, painted offscreen at scales 1 and 2
// and compared with images reviewed once. The panel lists the machine's folders, so the home
// and XDG folders point at a fixed tree (its path is painted too, so it is not a random one;
// a lock keeps two runs of the test apart). KVUI_WRITE_REFERENCES=1 writes the images
// (tests/data/filepanel/files@1x.png, @2x) instead.
#include <om/ui/panels/filepanel/filepanel.h>

#include "panelsheet.h"
#include "paneltest.h"
#include "sheettest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// An environment variable set for the scope, the old value back after.
class Env {
public:
  Env(const char* name, const std::string& value) : m_name(name) {
    if (const char* v = std::getenv(name)) m_old = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~Env() {
    if (m_old) ::setenv(m_name, m_old->c_str(), 1);
    else ::unsetenv(m_name);
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// An exclusive lock on a file for the scope.
class Lock {
public:
  explicit Lock(const char* path) : m_fd(::open(path, O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~Lock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool held() const noexcept { return m_fd >= 0; }

private:
  int m_fd;
};

using FilePanelSheet = EditorTest::PanelFixture;

TEST_F(FilePanelSheet, AFixedHomeFolderMatchesTheReviewedImages) {
  const fs::path tree = "/tmp/ombrix-file-panel-sheet";
  const Lock lock("/tmp/ombrix-file-panel-sheet.lock");
  ASSERT_TRUE(lock.held());
  fs::remove_all(tree);
  const fs::path home = tree / "home";
  for (const char* d : {"Music", "Samples", ".config"}) fs::create_directories(home / d);
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
  // Fixed sizes: the browser shows them.
  for (const char* name : {"Kick.wav", "loop 120.aif", "Strings.omprog", "notes.txt"})
    std::ofstream(home / name) << std::string(1000, 'x');
  {
    Env h("HOME", home.string()), c("XDG_CONFIG_HOME", (home / ".config").string());
    make();
    for (int scale : {1, 2}) {
      EditorTest::PanelSheet sheet(KVLib::makeRef<OM::Ui::FilePanel>(editor()));
      sheet.applyLook();
      const auto g = sheet.paint(700, 520, scale);
      KVUiTest::expectMatchesReview(*g, EditorTest::reviewedImage("filepanel/files", scale),
                                    "scale " + std::to_string(scale) + ": ");
    }
  }
  fs::remove_all(tree);
}

} // namespace
