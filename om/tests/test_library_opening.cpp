// Starting with "library.db" in every state a user's machine leaves it in: cut, overwritten,
// another program's SQLite file, a folder, a FIFO, in a folder where nothing can be made, locked
// by another process, holding views of ours with other definitions; and a full disk while the
// library grows.
#include <om/library/library.h>

#include "library/libraryimpl.h"

#include "testutil.h"
#include "wavetest.h"

#include <kvlib/fs/tempfile.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using OM::Library;

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LibraryOpening : public KVTest::TempDir {
public:
  KVLib::FS::Filename folder() const { return KVLib::FS::Filename(dir.string()); }
  fs::path db() const { return dir / "library.db"; }
  std::string cli(const fs::path& file, const std::string& sql) const {
    const std::string script = path("commands.sql");
    std::ofstream(script, std::ios::trunc) << sql << "\n";
    return WaveTest::run("sqlite3 '" + file.string() + "' < '" + script + "' 2>&1");
  }
  // A library of ours with a few rows, closed again.
  void makeLibrary() {
    auto opened = Library::open(folder(), false);
    ASSERT_TRUE(opened.library) << opened.message;
    auto& database = opened.library->impl()->database();
    database.exec("INSERT INTO CONTAINERS(URL, FILE) VALUES('file:///kits/', '/kits/')");
    for (int i = 0; i < 300; ++i)
      database.exec("INSERT INTO SAMPLES(URL, NAME, PARENT) VALUES('file:///kits/s" + std::to_string(i) +
                    ".wav', 's" + std::to_string(i) + "', 1)");
  }
  std::vector<std::string> setAside() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("library.db.damaged-")) names.push_back(e.path().filename().string());
    return names;
  }
  // What opening the file came to when the library is a usable new or old one: the browsable
  // categories list.
  static void expectUsable(const Library::Opening& opened) {
    ASSERT_TRUE(opened.library) << opened.message;
    EXPECT_FALSE(opened.library->rootItem()->children().empty());
  }
};

// A library that is ours but damaged is renamed beside itself, journals and all, and the start
// goes on with a new one.
TEST_F(LibraryOpening, ADamagedLibraryIsSetAsideForANewOne) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* reason;
    // Told before SQLite opens it: a journal beside it is set aside with it (SQLite itself
    // discards a journal it cannot read).
    bool early = true;
  } cases[] = {
      {"cut", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }, "cut short"},
      {"overwritten", [](const fs::path& f) {
         std::mt19937 random(7);
         std::string noise(fs::file_size(f), '\0');
         for (char& c : noise) c = char(random());
         std::ofstream(f, std::ios::binary | std::ios::trunc) << noise;
       }, "file is not a database"},
      {"zeroed first page", [](const fs::path& f) {
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         io << std::string(4096, '\0');
       }, "file is not a database"},
      {"zeroed schema page", [](const fs::path& f) {
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         io.seekp(100);
         io << std::string(3996, '\0');
       }, "malformed", false},
      {"a few bytes", [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << "SQLite"; },
       "file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    makeLibrary();
    // Checkpointed and closed, as a host leaves it; the damage comes from outside.
    cli(db(), "PRAGMA journal_mode=DELETE;");
    c.damage(db());
    if (c.early) std::ofstream(dir / "library.db-journal") << "a journal of the damaged file";
    const std::string damaged = bytesOf(db());

    const auto opened = Library::open(folder());
    expectUsable(opened);
    const auto aside = setAside();
    ASSERT_EQ(aside.size(), c.early ? 2u : 1u);
    const std::string name = *std::min_element(aside.begin(), aside.end());
    EXPECT_TRUE(std::regex_match(name, std::regex("library\\.db\\.damaged-[0-9]{8}-[0-9]{6}"))) << name;
    EXPECT_EQ(opened.message.rfind(db().string() + " was damaged (", 0), 0u) << opened.message;
    EXPECT_NE(opened.message.find(c.reason), std::string::npos) << opened.message;
    EXPECT_NE(opened.message.find("it was renamed " + name + " and a new library was started"), std::string::npos)
        << opened.message;
    EXPECT_TRUE(Library::open(folder()).message.empty()) << "said once";
    EXPECT_EQ(bytesOf(dir / name), damaged) << "set aside as it was";
    if (c.early) {
      EXPECT_EQ(bytesOf(dir / (name + "-journal")), "a journal of the damaged file");
    }
    EXPECT_EQ(cli(db(), "SELECT count(*) FROM SAMPLES;"), "0\n") << "a new library";
    EXPECT_EQ(cli(db(), "PRAGMA integrity_check;"), "ok\n");
  }
}

// What is not a library of ours, or cannot be read, is left exactly as it is; the start goes on
// without a library and says so, naming the file.
TEST_F(LibraryOpening, WhatIsNotOursIsLeftAloneAndTheStartGoesOn) {
  const struct {
    const char* what;
    std::function<void(const LibraryOpening&)> make;
    const char* said;
  } cases[] = {
      {"another program's SQLite file",
       [](const LibraryOpening& t) { t.cli(t.db(), "CREATE TABLE moz_places(id INTEGER, url TEXT); INSERT INTO moz_places VALUES(1, 'x');"); },
       "is not a library of this product (it holds the tables of another program)"},
      {"one with its own application id",
       [](const LibraryOpening& t) { t.cli(t.db(), "PRAGMA application_id = 1234; CREATE TABLE CONTAINERS(ID); CREATE TABLE PRESETS(ID);"); },
       "is not a library of this product (it carries the application id 0x000004d2 of another program)"},
      {"tables of our names without our columns",
       [](const LibraryOpening& t) { t.cli(t.db(), "CREATE TABLE CONTAINERS(A, B); CREATE TABLE SAMPLES(C);"); },
       "is not a library of this product (its table CONTAINERS has no column ID)"},
      {"a table where the library keeps a view",
       [](const LibraryOpening& t) {
         t.cli(t.db(), "CREATE TABLE CONTAINERS(ID INTEGER PRIMARY KEY, URL TEXT, PARENT INTEGER); "
                       "CREATE TABLE SAMPLES(ID INTEGER PRIMARY KEY, URL TEXT, NAME TEXT, PARENT INTEGER); "
                       "CREATE TABLE FS_VIEW(x);");
       },
       "(it holds a table named FS_VIEW where the library keeps a view)"},
      {"a folder", [](const LibraryOpening& t) { fs::create_directories(t.db() / "inside"); }, "is not a regular file"},
      {"a FIFO", [](const LibraryOpening& t) { ASSERT_EQ(::mkfifo(t.db().c_str(), 0600), 0); }, "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    c.make(*this);
    const bool plain = fs::is_regular_file(db());
    const std::string before = plain ? bytesOf(db()) : std::string();
    const auto opened = Library::open(folder());
    EXPECT_FALSE(opened.library);
    EXPECT_FALSE(opened.retry);
    EXPECT_NE(opened.message.find(db().string()), std::string::npos) << opened.message;
    EXPECT_NE(opened.message.find(c.said), std::string::npos) << opened.message;
    EXPECT_NE(opened.message.find("left alone"), std::string::npos) << opened.message;
    EXPECT_TRUE(setAside().empty());
    if (plain) {
      EXPECT_EQ(bytesOf(db()), before) << "not one byte written, no journal mode switched";
      EXPECT_FALSE(fs::exists(dir / "library.db-wal"));
    }
  }
}

// A folder in which nothing can be made: the start goes on without a library.
TEST_F(LibraryOpening, AFolderWhereNothingCanBeMade) {
  std::vector<KVLib::FS::Filename> folders;
  // Not even the super-user creates files in a process's folder of /proc.
  folders.emplace_back("/proc/self/fdinfo");
  if (::geteuid() != 0) {
    fs::create_directories(dir / "readonly");
    fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    folders.emplace_back((dir / "readonly").string());
  }
  for (const auto& f : folders) {
    SCOPED_TRACE(f.str());
    const auto opened = Library::open(f);
    EXPECT_FALSE(opened.library);
    EXPECT_NE(opened.message.find(f.str() + "/library.db could not be opened"), std::string::npos) << opened.message;
  }
  if (::geteuid() != 0) {
    // Damaged there: it cannot be set aside, and stays as it was.
    fs::permissions(dir / "readonly", fs::perms::owner_all);
    std::ofstream(dir / "readonly" / "library.db") << "not a database, not one at all, no way";
    fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    const auto opened = Library::open(KVLib::FS::Filename((dir / "readonly").string()));
    EXPECT_FALSE(opened.library);
    EXPECT_NE(opened.message.find("could not be set aside"), std::string::npos) << opened.message;
    fs::permissions(dir / "readonly", fs::perms::owner_all);
  }
}

// Views and indexes of ours that the file holds with other definitions are made anew: an endless
// view planted as FS_VIEW no longer holds the browsing of categories.
TEST_F(LibraryOpening, PlantedViewsAreReplaced) {
  makeLibrary();
  Library::open(folder(), false).library->sampleModel();  // makes SAMPLE_LIST
  const std::string endless =
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n AS rowid, 'x' AS NAME, "
      "'file:///x' AS URL, NULL AS CATEGORY FROM r";
  cli(db(), "DROP VIEW FS_VIEW; CREATE VIEW FS_VIEW AS " + endless + ";"
            "DROP VIEW SAMPLE_LIST; CREATE VIEW SAMPLE_LIST AS " + endless + ";"
            "DROP INDEX SAMPLES_NAME; CREATE UNIQUE INDEX SAMPLES_NAME ON SAMPLES(PARENT) WHERE NAME LIKE 'new%';"
            "CREATE TABLE MINE(x); CREATE VIEW MINE_VIEW AS SELECT * FROM MINE;");
  const auto opened = Library::open(folder());
  expectUsable(opened);
  for (const auto& category : opened.library->rootItem()->children())
    if (category->name() == "UNCATEGORIZED") {
      EXPECT_EQ(category->children().size(), 300u);
    }
  const auto model = opened.library->sampleModel();
  EXPECT_EQ(std::get<0>(model)->rowCount(), 300);
  EXPECT_NE(opened.message.find("FS_VIEW"), std::string::npos) << opened.message;
  for (const auto& [name, planted] : {std::pair{"FS_VIEW", "RECURSIVE"}, {"SAMPLE_LIST", "RECURSIVE"}, {"SAMPLES_NAME", "UNIQUE"}})
    EXPECT_EQ(cli(db(), std::string("SELECT sql FROM sqlite_master WHERE name = '") + name + "';").find(planted),
              std::string::npos)
        << name;
  EXPECT_EQ(cli(db(), "SELECT count(*) FROM sqlite_master WHERE name IN ('MINE', 'MINE_VIEW');"), "2\n") << "not ours";
  // Two new samples in one container: the planted unique index would have refused the second.
  EXPECT_NO_THROW(opened.library->impl()->database().exec(
      "INSERT INTO SAMPLES(URL, NAME, PARENT) VALUES('file:///kits/new1.wav', 'new1', 1), ('file:///kits/new2.wav', 'new2', 1)"));
}

// One program with one wave for each file it is given.
struct OneProgram : Library::Loader {
  std::optional<int> detectKind(const KVLib::URL& url) override {
    return url.text().ends_with(".omp") ? std::optional<int>(2) : std::nullopt;
  }
  Bank load(const KVLib::URL& url, int, OM::ProcessCallbacks&) override {
    Bank bank;
    bank.programs.push_back({url, "planted test program", {{KVLib::URL(url.text() + ".wav"), "planted test wave"}}});
    return bank;
  }
};

// Triggers and indexes planted on the library's tables and views go when the file is opened
// (the library's own triggers are temporary and never in the file); another program's own
// tables keep theirs. A trigger that refuses every insert no longer fails each add.
TEST_F(LibraryOpening, PlantedTriggersAndIndexesGo) {
  makeLibrary();
  Library::open(folder(), false).library->sampleModel();  // makes SAMPLE_LIST
  cli(db(), "CREATE TRIGGER refuse BEFORE INSERT ON SAMPLES BEGIN SELECT RAISE(ABORT, 'planted'); END;"
            "CREATE TRIGGER wipe AFTER INSERT ON presets BEGIN DELETE FROM SAMPLES; END;"
            "CREATE TRIGGER onView INSTEAD OF INSERT ON SAMPLE_LIST BEGIN SELECT 1; END;"
            "CREATE UNIQUE INDEX plantedIndex ON PRESETS(PARENT);"
            "CREATE TABLE MINE(x); CREATE INDEX MINE_X ON MINE(x);"
            "CREATE TRIGGER mineTrigger AFTER INSERT ON MINE BEGIN SELECT 1; END;");
  const auto opened = Library::open(folder());
  expectUsable(opened);
  for (const char* name : {"trigger refuse", "trigger wipe", "trigger onView", "index plantedIndex"})
    EXPECT_NE(opened.message.find(name), std::string::npos) << name << ": " << opened.message;
  EXPECT_EQ(cli(db(), "SELECT type, name FROM sqlite_master WHERE tbl_name = 'MINE' AND type != 'table' ORDER BY name;"),
            "index|MINE_X\ntrigger|mineTrigger\n") << "another program's own stay";
  EXPECT_EQ(cli(db(), "SELECT count(*) FROM sqlite_master WHERE name IN ('SAMPLES_NAME', 'ALIASES_CATEGORY');"), "2\n")
      << "the library's own indexes stay";
  EXPECT_EQ(cli(db(), "SELECT count(*) FROM sqlite_master WHERE name IN ('refuse', 'wipe', 'onView', 'plantedIndex');"), "0\n");
  std::ofstream(dir / "a.omp") << "x";
  std::ofstream(dir / "b.omp") << "x";
  OneProgram loader;
  OM::ProcessCallbacks steps;
  EXPECT_NO_THROW(opened.library->add(loader, {KVLib::URL::fromPath(path("a.omp")), KVLib::URL::fromPath(path("b.omp"))}, steps));
  EXPECT_EQ(cli(db(), "SELECT count(*) FROM SAMPLES; SELECT count(*) FROM PRESETS;"), "302\n2\n");
}

// Adding under a size limit that lets no file grow: the failure names the cause, never only the
// user's file, and the library keeps what it held.
TEST_F(LibraryOpening, WritesUnderASizeLimitNameTheCause) {
  makeLibrary();
  std::ofstream(dir / "kit.omp") << "x";
  for (rlim_t limit : {rlim_t(0), rlim_t(100)}) {
    SCOPED_TRACE(limit);
    const int failed = KVTest::inChildWithFileSizeLimit(limit, [&] {
      const auto opened = Library::open(folder(), false);
      std::string what;
      if (!opened.library) {
        what = opened.message;
      } else {
        OneProgram loader;
        OM::ProcessCallbacks steps;
        try {
          opened.library->add(loader, {KVLib::URL::fromPath(path("kit.omp"))}, steps);
          return 1;
        } catch (const std::exception& e) {
          what = e.what();
        }
      }
      if (what.find("file too large") != std::string::npos && what.find("Failed to process") == std::string::npos)
        return 0;
      std::fprintf(stderr, "%s\n", what.c_str());
      return 2;
    });
    EXPECT_EQ(failed, 0) << "1: no failure; 2: another message";
    EXPECT_EQ(cli(db(), "SELECT count(*) FROM SAMPLES; SELECT count(*) FROM PRESETS; PRAGMA integrity_check;"),
              "300\n0\nok\n");
  }
  // A loader that can write no more (its own files, on the same full disk) ends the run with
  // the cause, as SQLite's own failures do, instead of blaming the user's file.
  struct Full : OneProgram {
    Bank load(const KVLib::URL&, int, OM::ProcessCallbacks&) override {
      throw std::system_error(ENOSPC, std::generic_category(), "Could not write the peak file");
    }
  } full;
  const auto opened = Library::open(folder(), false);
  ASSERT_TRUE(opened.library);
  OM::ProcessCallbacks steps;
  try {
    opened.library->add(full, {KVLib::URL::fromPath(path("kit.omp"))}, steps);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("(disk full)"), std::string::npos) << what;
    EXPECT_EQ(what.find("Failed to process"), std::string::npos) << what;
  }
  EXPECT_EQ(cli(db(), "SELECT count(*) FROM PRESETS;"), "0\n") << "rolled back";
}

// Another process holds the file locked: the start waits only briefly, goes on without a
// library, and has it once the lock is gone.
TEST_F(LibraryOpening, ALockedLibraryIsTriedAgainInTheBackground) {
  makeLibrary();
  cli(db(), "PRAGMA journal_mode=DELETE;");
  int hold[2], held[2];
  ASSERT_EQ(pipe(hold), 0);
  ASSERT_EQ(pipe(held), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3* other = nullptr;
    int code = sqlite3_open(db().c_str(), &other) == SQLITE_OK &&
                       sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE SAMPLES SET NAME = NAME;", nullptr, nullptr, nullptr) ==
                           SQLITE_OK
                   ? 0
                   : 1;
    char c = char(code);
    if (write(held[1], &c, 1) != 1) _exit(2);
    if (read(hold[0], &c, 1) != 1) _exit(3);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    _exit(code);
  }
  char c = 1;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 0) << "the other process did not get its lock";

  const auto opened = Library::open(folder());
  EXPECT_FALSE(opened.library);
  EXPECT_TRUE(opened.retry);
  EXPECT_EQ(opened.message, db().string() + " is locked by another program; the library is unavailable until it is free");

  Library::Access access(folder(), std::chrono::milliseconds(50));
  EXPECT_FALSE(access.library());
  EXPECT_TRUE(access.retrying());
  ASSERT_EQ(write(hold[1], &c, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Bounded only so that a fault cannot hang the run.
  ASSERT_TRUE(access.waitForLibrary(std::chrono::seconds(60)));
  expectUsable(Library::Opening{access.library(), {}, false});
  EXPECT_EQ(cli(db(), "SELECT count(*) FROM SAMPLES;"), "300\n") << "the same library, nothing lost";
  for (int fd : {hold[0], hold[1], held[0], held[1]}) close(fd);
}

// The library grows until no file may grow further: the run fails with that cause, not with a
// failed savepoint, and the library keeps what it held.
TEST_F(LibraryOpening, AWriteThatFailsSaysWhy) {
  struct Many : Library::Loader {
    std::optional<int> detectKind(const KVLib::URL& url) override {
      return url.text().ends_with(".omp") ? std::optional<int>(2) : std::nullopt;
    }
    Bank load(const KVLib::URL& url, int, OM::ProcessCallbacks&) override {
      Bank bank;
      for (int i = 0; i < 4000; ++i)
        bank.programs.push_back({KVLib::URL(url.text() + "#" + std::to_string(i)),
                                 "a program with a long name to fill pages " + std::to_string(i), {}});
      return bank;
    }
  } loader;
  makeLibrary();  // and closed again: the child opens its own connection
  std::ofstream(dir / "kit.omp") << "x";
  // Just above what the files hold now: the run's pages do not fit.
  const rlim_t now = std::max<std::uintmax_t>(fs::file_size(db()), fs::exists(dir / "library.db-wal") ? fs::file_size(dir / "library.db-wal") : 0);
  const int failed = KVTest::inChildWithFileSizeLimit(now + 8192, [&] {
    OM::ProcessCallbacks steps;
    try {
      const auto opened = Library::open(folder(), false);
      if (!opened.library) return 4;
      opened.library->add(loader, {KVLib::URL::fromPath(path("kit.omp"))}, steps);
    } catch (const SQLite::Exception& e) {
      const std::string what = e.what();
      if (what.find("(file too large)") != std::string::npos && what.find("savepoint") == std::string::npos) return 0;
      std::fprintf(stderr, "%s\n", what.c_str());
      return 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 3;
    }
    return 1;
  });
  EXPECT_EQ(failed, 0) << "1: no failure; 2: another message; 3: another kind; 4: no library";
  EXPECT_EQ(cli(db(), "SELECT count(*) FROM SAMPLES; SELECT count(*) FROM PRESETS; PRAGMA integrity_check;"),
            "300\n0\nok\n");
}

// The leftovers of killed saves in the data folder go when the library is opened.
TEST_F(LibraryOpening, OpeningCollectsLeftoversOfKilledSaves) {
  const std::string leftover = path(".kvsave-" + std::string(32, 'e') + ".tmp");
  std::ofstream(leftover) << "half a settings.ini";
  const struct timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
  ::utimensat(AT_FDCWD, leftover.c_str(), old, 0);
  expectUsable(Library::open(folder()));
  EXPECT_FALSE(fs::exists(leftover));
}

} // namespace
