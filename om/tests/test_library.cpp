// "library.db": the schema a fresh file gets (with the sqlite3 tool as witness), the upgrade of
// older files, the vocabulary, item operations, the undo log over instances, connections and
// processes, and hostile texts throughout.
#include <om/library/library.h>

#include "library/libraryimpl.h"

#include "testutil.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using OM::Library;
using Impl = OM::Library::Impl;
using KVLib::URL;

// Collects a command's standard output in 4096-byte pieces until fread returns 0. A pipe that
// cannot be opened gives an empty string, and the exit status is not passed on, so callers judge a
// command by its text alone.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

class LibraryFile : public KVTest::TempDir {
protected:
  // Library takes the folder and keeps library.db in it, while Impl takes the path of the file
  // itself, so tests that call Impl::find() wrap db() and not this.
  KVLib::FS::Filename folder() const { return KVLib::FS::Filename(dir.string()); }
  std::string db() const { return path("library.db"); }
  // The sqlite3 tool on the file, as another process sees it.
  std::string cli(const std::string& commands) const {
    // The SQL goes through a file and not the command line, so quotes, percent signs and
    // backslashes reach the tool without the shell reading them first.
    const std::string script = path("commands.sql");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // tool opens the script. Truncating removes the commands of the previous call.
    std::ofstream(script, std::ios::trunc) << commands << "\n";
    // Error messages join the output, so a query that fails cannot pass for one that found no
    // rows, which matters where the expected text is empty.
    return run("sqlite3 " + db() + " < " + script + " 2>&1");
  }
  // Answers hold one line per row with columns split by a bar, each line ending in a newline,
  // hence the "\n" in the expected texts.
  std::string cliQuery(const std::string& sql) const { return cli(sql + ";"); }
  // integrity_check answers a single "ok" row for a sound file, and foreign_key_check prints one
  // row per broken reference, so no output at all is the good result there.
  void expectSound() const {
    EXPECT_EQ(cliQuery("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(cliQuery("PRAGMA foreign_key_check"), "");
  }
  // Without UNDOSTATE, which records the steps themselves, and the rescan flag, which is not
  // an edit.
  std::string dump() const {
    // The dump is filtered line by line, so two dumps compare equal when schema, items, vocabulary
    // and the rest of the tables agree, whatever steps have been recorded in between.
    std::istringstream in(cli(".dump"));
    std::string out, line;
    while (std::getline(in, line))
      if (!line.starts_with("INSERT INTO UNDOSTATE") && !line.starts_with("INSERT INTO METAINFO VALUES('rescan'"))
        out += line + "\n";
    return out;
  }

  // A container with two samples and a program that uses both, the program in DRUM.
  static void fill(Impl& impl, const std::string& prefix = "file:///lib") {
    // On a file without items the row ids come out fixed: container 1, samples 1 (kick.wav) and 2
    // (snare_1%.wav), program 1. The tests use these numbers directly.
    auto& db = impl.database();
    OM::Library::Statement c(db.getHandle(), "INSERT INTO CONTAINERS(URL, FILE) VALUES(?, ?)");
    c.bind(prefix + "/", "/lib/").exec();
    // Read before the samples go in, because each further insert on this connection replaces the
    // last row id.
    const auto parent = db.getLastInsertRowid();
    OM::Library::Statement s(db.getHandle(), "INSERT INTO SAMPLES(URL, NAME, PARENT) VALUES(?, ?, ?)");
    for (const char* n : {"kick.wav", "snare_1%.wav"}) {
      OM::Library::Statement::Scope scope(s);
      // NAME keeps the raw text while the URL is escaped: snare_1%.wav is stored under
      // .../snare_1%25.wav.
      s.bind(prefix + "/" + KVLib::URL::escape(n), std::string(n), std::int64_t(parent)).exec();
    }
    OM::Library::Statement p(db.getHandle(), "INSERT INTO PRESETS(URL, NAME, PARENT) VALUES(?, ?, ?)");
    p.bind(prefix + "/kit.omp", "kit", std::int64_t(parent)).exec();
    // The join has no condition, so it links each sample in the file with each program. After one
    // fill() of an empty file that makes two rows.
    db.exec("INSERT INTO SAMPLE_PRESETS(SAMPLE, PRESET) SELECT s.rowid, p.rowid FROM SAMPLES s, PRESETS p");
  }
};

TEST_F(LibraryFile, AFreshFileGetsTheSchemaAndTheVocabulary) {
  {
    Library lib(folder());
    // Filling in the vocabulary of a new file does not count as a change that asks for a rescan,
    // as the query for the flag's row confirms below.
    EXPECT_FALSE(lib.needsRescan());
  }
  std::ifstream golden(std::string(KV_TEST_DATA_DIR) + "/library_schema.sql");
  const std::string expected((std::istreambuf_iterator<char>(golden)), {});
  // The whole schema text is compared, so a change to any table, index or trigger definition, even
  // in spacing, needs the same change in the golden file.
  EXPECT_EQ(cli(".schema"), expected);
  expectSound();
  // WAL mode is stored in the database file, so the tool sees it from a connection of its own.
  EXPECT_EQ(cliQuery("PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(cliQuery("SELECT VALUE FROM METAINFO WHERE NAME='schema_version'"), "12\n");
  EXPECT_EQ(cliQuery("SELECT count(*) FROM METAINFO WHERE NAME='rescan'"), "0\n");
  EXPECT_EQ(cliQuery("SELECT NAME, TOPLEVEL FROM CATEGORIES WHERE NAME IN ('GUITAR','BASS','KEYBOARD','SYNTH','FLUTE',"
                     "'BOWED','WOODWIND','BRASS','TIMPANI') ORDER BY NAME"),
            "BASS|1\nBOWED|0\nBRASS|0\nFLUTE|0\nGUITAR|1\nKEYBOARD|1\nSYNTH|0\nTIMPANI|0\nWOODWIND|0\n");
  // Here c is the category and p its parent: a SUBCATEGORIES row names the child in CATEGORY and
  // the broader one in PARENT. GUITAR has two parents, so the hierarchy is not a plain tree.
  EXPECT_EQ(cliQuery("SELECT p.NAME FROM SUBCATEGORIES s JOIN CATEGORIES c ON c.rowid = s.CATEGORY JOIN CATEGORIES p "
                     "ON p.rowid = s.PARENT WHERE c.NAME = 'GUITAR' ORDER BY p.NAME"),
            "PLUCKED\nSTRING\n");
  EXPECT_EQ(cliQuery("SELECT c.NAME FROM ALIASES a JOIN CATEGORIES c ON c.rowid = a.CATEGORY WHERE a.NAME = '808'"),
            "DRUM\n");
  // Every built-in name carries generation 12; ELECTRIC is retired.
  EXPECT_EQ(cliQuery("SELECT count(*) FROM KEYWORDS WHERE GENERATION != 12"), "0\n");
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME = 'ELECTRIC'"), "0\n");
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES"), "84\n");
}

TEST_F(LibraryFile, OneObjectPerFileInAProcess) {
  auto a = Impl::find(KVLib::FS::Filename(db()));
  auto b = Impl::find(KVLib::FS::Filename(db()));
  auto c = Impl::find(KVLib::FS::Filename(path("other.db")));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  const Impl* was = a.get();
  a.reset();
  b.reset();
  // Both references to this file's object are gone by now. Whatever find() has to do to provide
  // one again, the result must carry an owner id other than the null UUID.
  auto d = Impl::find(KVLib::FS::Filename(db()));
  EXPECT_NE(d->owner(), KVLib::UUID());
  (void)was;
  // A cache entry of another type is no library.
  struct Other : OM::Import::Cache::Entry {};
  auto other = OM::Import::Cache::lookup(KVLib::URL::fromPath(path("x.db")),
                                         [](const std::string&) { return std::make_shared<Other>(); });
  EXPECT_EQ(Impl::find(KVLib::FS::Filename(path("x.db"))), nullptr);
}

TEST_F(LibraryFile, AnOlderFileIsBroughtUpToDate) {
  // Made by the sqlite3 tool: no FILE column, the old keyword table, a step of another owner,
  // and a column whose name is SQL.
  cli("CREATE TABLE CONTAINERS(ID INTEGER PRIMARY KEY, URL TEXT UNIQUE NOT NULL, PARENT INTEGER REFERENCES "
      "CONTAINERS(ID) ON DELETE SET NULL ON UPDATE CASCADE);"
      "INSERT INTO CONTAINERS(URL) VALUES('file:///data/my%20kits/'),('vfs://bank/a%20b/c'),('%zz');"
      "CREATE TABLE PRESETS(ID INTEGER PRIMARY KEY, URL TEXT UNIQUE NOT NULL, NAME TEXT NOT NULL, PARENT INTEGER "
      "REFERENCES CONTAINERS(ID) ON DELETE CASCADE ON UPDATE CASCADE, \"x'); DROP TABLE SAMPLES; --\" TEXT);"
      "INSERT INTO PRESETS VALUES(1,'file:///data/a.omp','a',1,'it''s');"
      "CREATE TABLE BUILTIN_KEYWORDS(NAME TEXT);"
      "CREATE TABLE UNDOSTATE(ID INTEGER PRIMARY KEY, START INTEGER, END INTEGER, OWNER TEXT);"
      "INSERT INTO UNDOSTATE VALUES(1, 3, 9, '6ba7b810-9dad-11d1-80b4-00c04fd430c8');");
  {
    Library lib(folder());
    KVUi::Undo::Queue queue;
    // Taken after opening, so the baseline already contains the upgrade, and the comparison after
    // undo covers the removal only.
    const std::string before = dump();
    {
      Library::UndoState scope(lib, queue);
      // The row being removed holds "it's" in the column whose name is SQL. Undo has to write back
      // both the odd column name and the quoted value, or the dumps differ.
      lib.impl()->operationsOf("PRESETS").remove({1});
    }
    EXPECT_EQ(cliQuery("SELECT count(*) FROM PRESETS"), "0\n");
    queue.undo();
    EXPECT_EQ(dump(), before);
  }
  EXPECT_EQ(cliQuery("SELECT URL, FILE FROM CONTAINERS ORDER BY ID"),
            "file:///data/my%20kits/|/data/my kits\nvfs://bank/a%20b/c|/a b/c\n%zz|\n");
  EXPECT_EQ(cliQuery("SELECT count(*) FROM sqlite_master WHERE name IN ('BUILTIN_KEYWORDS')"), "0\n");
  // The old file had no SAMPLES table. Finding exactly one shows that the upgrade added it and
  // that the DROP TABLE inside the column name was never run.
  EXPECT_EQ(cliQuery("SELECT count(*) FROM sqlite_master WHERE name = 'SAMPLES'"), "1\n");
  EXPECT_EQ(cliQuery("SELECT \"x'); DROP TABLE SAMPLES; --\" FROM PRESETS"), "it's\n");
  expectSound();
}

TEST_F(LibraryFile, UndoRestoresTheFileExactly) {
  Library lib(folder());
  // Done outside any undo scope, so the sample data is part of the baseline and not of a step.
  fill(*lib.impl());
  KVUi::Undo::Queue queue;
  // The name carries a quote and both LIKE wildcards. Names are stored in upper case, which is why
  // the edits below refer to O'NEIL_%.
  lib.defineCategory("o'neil_%", {"drum"}, {"it's"});
  const std::string before = dump();
  std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"remove a program", [&] { lib.impl()->operationsOf("PRESETS").remove({1}); }},
      {"tag with propagation",
       [&] { lib.impl()->operationsOf("PRESETS").tagCategories({1}, {"O'NEIL_%", "BASS"}, {}, true); }},
      {"define a category", [&] { lib.defineCategory("lead", {"synth"}, {"solo"}); }},
      {"delete categories", [&] { lib.deleteCategories({"DRUM", "O'NEIL_%"}); }},
      {"reset removing user entries", [&] { lib.resetCategories(true); }},
      {"remove two samples", [&] { lib.impl()->operationsOf("SAMPLES").remove({1, 2}); }},
  };
  // Each edit is applied, undone, redone and undone again, so the file is back at the baseline
  // before the next one starts. The edits therefore do not depend on each other, and a new one can
  // be added anywhere in the list.
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    {
      // The step is queued when the scope ends, so the dump and the undo have to come after this
      // block.
      Library::UndoState scope(lib, queue);
      edit();
    }
    const std::string after = dump();
    // Guards against an edit that does nothing, for which all the later comparisons would hold
    // without proving anything.
    EXPECT_NE(after, before);
    queue.undo();
    EXPECT_EQ(dump(), before);
    queue.redo();
    EXPECT_EQ(dump(), after);
    queue.undo();
    EXPECT_EQ(dump(), before);
    expectSound();
  }
}

TEST_F(LibraryFile, ScopesThatRecordNothing) {
  Library lib(folder());
  KVUi::Undo::Queue queue;
  { Library::UndoState scope(lib, queue); }
  // A scope without an edit leaves no step behind, so the user never meets an undo that changes
  // nothing.
  EXPECT_EQ(queue.size(), 0u);
  // The exception passes through the scope after an edit was made. What is checked is that no step
  // is left in the queue or in UNDOSTATE; whether the category itself stays is left open.
  EXPECT_THROW(
      {
        Library::UndoState scope(lib, queue);
        lib.defineCategory("x", {}, {});
        throw std::runtime_error("cancelled");
      },
      std::runtime_error);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(cliQuery("SELECT count(*) FROM UNDOSTATE"), "0\n");
}

// Another host holds the write lock past the busy time-out (shortened here).
TEST_F(LibraryFile, ABusyFileNeitherEndsTheHostNorQueuesAHalfStep) {
  Library lib(folder());
  // The time-out belongs to this one connection. At 50 ms each refused write fails quickly and the
  // test does not wait out the normal period.
  sqlite3_busy_timeout(lib.impl()->database().getHandle(), 50);
  // A plain connection beside the library's own, so the two compete for the file's write lock as
  // separate programs would.
  SQLite::Database other(db(), SQLite::OPEN_READWRITE);
  KVUi::Undo::Queue queue;
  {
    Library::UndoState scope(lib, queue);
    lib.defineCategory("first", {}, {});
    // BEGIN IMMEDIATE takes the write lock at once. It comes after the category was defined, so
    // the edit itself succeeds and only the recording at the end of the scope meets the lock.
    other.exec("BEGIN IMMEDIATE");
  }  // recording fails busy: logged, nothing queued
  other.exec("ROLLBACK");
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(cliQuery("SELECT count(*) FROM UNDOSTATE"), "0\n");
  {
    Library::UndoState scope(lib, queue);
    lib.defineCategory("second", {}, {});
  }
  ASSERT_EQ(queue.size(), 1u);
  other.exec("BEGIN IMMEDIATE");
  try {
    queue.undo();
    ADD_FAILURE();
  } catch (const KVUi::Undo::AbortUndo& e) {
    EXPECT_STREQ(e.what(), "undo");
    // The outer exception names only the action, "undo"; the database error travels nested inside
    // it. If nothing were nested, rethrow_if_nested would return and the failure after it would be
    // reported.
    try {
      std::rethrow_if_nested(e);
      ADD_FAILURE();
    } catch (const SQLite::Exception& inner) {
      EXPECT_EQ(inner.getErrorCode(), SQLITE_BUSY);
    }
  }
  other.exec("ROLLBACK");
  // An undo that failed on a lock keeps its step, so the same call succeeds once the other
  // connection has let go.
  EXPECT_TRUE(queue.canUndo());
  queue.undo();
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME = 'SECOND'"), "0\n");
}

// Steps recorded by two instances, or by two connections standing for two processes.
TEST_F(LibraryFile, StepsApplyOnlyWhileNewest) {
  const std::string refusal = "Library modified in other plug-in instance. Undo changes there first!";
  for (bool twoConnections : {false, true}) {
    SCOPED_TRACE(twoConnections ? "two connections" : "two instances");
    // Each pass starts from an empty folder. The libraries of the previous pass were destroyed at
    // the end of the loop body, so no connection is left on the removed file.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Library a(folder());
    // Building an Impl directly goes round the object that find() shares within the process and
    // gives the second library a connection of its own. The next line checks that the two cases
    // really differ.
    Library b = twoConnections ? Library(std::make_shared<Impl>(KVLib::FS::Filename(db()))) : Library(folder());
    EXPECT_EQ(a.impl() == b.impl(), !twoConnections);
    KVUi::Undo::Queue qa, qb;
    {
      Library::UndoState s(a, qa);
      a.defineCategory("first", {}, {});
    }
    {
      Library::UndoState s(b, qb);
      b.defineCategory("second", {}, {});
    }
    // The six steps in words: a's undo is refused because SECOND is newer; b undoes SECOND, then a
    // undoes FIRST. Redo runs in the opposite order, so b is refused until FIRST is back; a redoes
    // FIRST and undoes it again.
    struct Step {
      KVUi::Undo::Queue* queue;
      bool undo;
      bool refused;
      const char* first;  // whether FIRST and SECOND exist after the step
      const char* second;
    } steps[] = {
        {&qa, true, true, "1", "1"},  {&qb, true, false, "1", "0"}, {&qa, true, false, "0", "0"},
        {&qb, false, true, "0", "0"}, {&qa, false, false, "1", "0"}, {&qa, true, false, "0", "0"},
    };
    int n = 0;
    for (const auto& st : steps) {
      SCOPED_TRACE(n++);
      const std::string before = dump();
      try {
        // A refused call must leave its step in the queue: qa is refused in step 0, and the same
        // undo goes through in step 2 after SECOND is gone.
        st.undo ? st.queue->undo() : st.queue->redo();
        EXPECT_FALSE(st.refused);
      } catch (const KVUi::Undo::AbortUndo& e) {
        EXPECT_TRUE(st.refused);
        EXPECT_EQ(e.what(), refusal);
        EXPECT_EQ(dump(), before);
      }
      EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME = 'FIRST'"), std::string(st.first) + "\n");
      EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME = 'SECOND'"), std::string(st.second) + "\n");
    }
    expectSound();
  }
}

TEST_F(LibraryFile, TrimmedStepsTakeTheirLogRows) {
  Library lib(folder());
  // The queue holds a single step, so recording "two" pushes out "one".
  KVUi::Undo::Queue queue(1);
  auto& impl = *lib.impl();
  EXPECT_EQ(impl.lastUndoSequence(true), 0);  // opening logs nothing
  std::int64_t firstEnd = 0;
  for (const char* name : {"one", "two"}) {
    {
      Library::UndoState s(lib, queue);
      lib.defineCategory(name, {}, {});
    }
    // Set after the first edit only; it marks the last log row belonging to the step that is about
    // to be trimmed.
    if (!firstEnd) firstEnd = impl.lastUndoSequence(true);
  }
  OM::Library::Statement count(impl.database().getHandle(), "SELECT count(*), min(SEQ) FROM UNDOLOG");
  ASSERT_TRUE(count.executeStep());
  // The second step's rows must still be there. With an empty log min(SEQ) would be null and the
  // next check would say nothing useful.
  EXPECT_GT(count.getInt64(0), 0);
  EXPECT_GT(count.getInt64(1), firstEnd);  // the first step's rows went with it
}

TEST_F(LibraryFile, ItemOperationsWithHostileTexts) {
  Library lib(folder());
  auto& impl = *lib.impl();
  fill(impl);
  // This becomes sample 3. Its URL ends in the letters kick.wav, but its last segment is
  // xkick.wav, so a search that compared only the tail of the text would confuse it with sample 1.
  impl.database().exec("INSERT INTO SAMPLES(URL, NAME) VALUES('file:///other/xkick.wav', 'x')");
  // Linked to the program as well, so that findSample() meets it among the program's samples and
  // has to reject it by name.
  impl.database().exec("INSERT INTO SAMPLE_PRESETS(SAMPLE, PRESET) VALUES(3, 1)");
  auto& presets = impl.operationsOf("PRESETS");
  auto& samples = impl.operationsOf("SAMPLES");

  // The last argument passes the tags on: BASS reaches the samples the program uses as well as the
  // program itself.
  presets.tagCategories({1}, {"BASS"}, {}, true);
  EXPECT_EQ(samples.categories({1, 2}), std::vector<std::string>{"BASS"});
  // The first list adds and the second removes. A name that is no category is passed over without
  // an error, and without propagation the samples keep their BASS.
  presets.tagCategories({1}, {"NO SUCH'; DROP TABLE SAMPLES; --"}, {"BASS"}, false);
  EXPECT_TRUE(presets.categories({1}).empty());
  EXPECT_EQ(samples.categories({1}), std::vector<std::string>{"BASS"});

  EXPECT_EQ(samples.urls({2}).at(0).text(), "file:///lib/snare_1%25.wav");
  EXPECT_EQ(samples.urls({1, 2}).size(), 2u);
  // Both samples lie in the same container, which is listed once.
  EXPECT_EQ(samples.containers({1, 2}).size(), 1u);
  EXPECT_EQ(samples.kinds({1}), std::vector<int>{4});
  EXPECT_EQ(presets.kinds({1}), std::vector<int>{2});

  // The last segment, exactly; a folder part or none.
  const struct {
    const char* file;
    std::optional<std::string> found;
  } finds[] = {
      {"kick.wav", "file:///lib/kick.wav"},
      {"/some/where/kick.wav", "file:///lib/kick.wav"},
      {"ick.wav", std::nullopt},
      {"snare_1%.wav", "file:///lib/snare_1%25.wav"},
      {"snareX1%.wav", std::nullopt},
      {"%", std::nullopt},
  };
  for (const auto& f : finds) {
    const auto found = lib.findSample("file:///lib/kit.omp", f.file);
    EXPECT_EQ(found ? std::optional<std::string>(found->text()) : std::nullopt, f.found) << f.file;
  }
  // The search is tied to the program named first. A URL the library does not hold finds nothing,
  // even though kick.wav exists.
  EXPECT_EQ(lib.findSample("file:///lib/other.omp", "kick.wav"), std::nullopt);
  // fill() stored the path as /lib/; the answer comes without the closing slash. An unknown id
  // gives an empty string and no exception.
  EXPECT_EQ(lib.containerFile(1), "/lib");
  EXPECT_EQ(lib.containerFile(99), "");

  // Browsable items by URL: a URL the library does not hold is refused before any change.
  struct Local : KVLib::VFS::AbstractItem {
    explicit Local(std::string u) : u(std::move(u)) {}
    KVLib::URL url() const override { return KVLib::URL(u); }
    std::uint64_t modified() const override { return 0; }
    std::uint64_t size() const override { return 0; }
    KVLib::VFS::Type type() const override { return KVLib::VFS::Type::file; }
    std::string u;
  };
  const KVLib::VFS::ItemRef kick(new Local("file:///lib/kick.wav"));
  const KVLib::VFS::ItemRef bank(new Local("file:///lib/it's.omb"));
  EXPECT_TRUE(lib.contains({kick}));
  // One missing item is enough for the answer false.
  EXPECT_FALSE(lib.contains({kick, bank}));
  const std::string before = dump();
  try {
    // kick is in the library and stands first in the list, yet it must survive: the URLs are all
    // looked up before the first deletion. The exception's text is the URL that was not found.
    lib.operations().remove({kick, bank});
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "file:///lib/it's.omb");
  }
  EXPECT_EQ(dump(), before);
  // Here the answer has one entry per item given, even for the same item twice, unlike the call by
  // row ids above, which joined two samples into one container.
  EXPECT_EQ(lib.operations().containers({kick, kick}).size(), 2u);
  lib.operations().remove({kick});
  EXPECT_EQ(cliQuery("SELECT count(*) FROM SAMPLES"), "2\n");
  EXPECT_THROW(impl.operationsOfKind(0), std::out_of_range);

  // Clear keeps the vocabulary and empties the undo log.
  KVUi::Undo::Queue queue;
  {
    Library::UndoState s(lib, queue);
    lib.defineCategory("mine", {}, {});
  }
  // The queue still holds the step for MINE, but its log rows are gone. Undoing it must neither
  // throw nor take MINE away, since categories outlive a clear.
  lib.clear();
  EXPECT_EQ(cliQuery("SELECT count(*) FROM PRESETS") + cliQuery("SELECT count(*) FROM CONTAINERS"), "0\n0\n");
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME = 'BASS'"), "1\n");
  queue.undo();  // nothing is left to replay
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME = 'MINE'"), "1\n");
  expectSound();
}

TEST_F(LibraryFile, CategoryEditing) {
  Library lib(folder());
  // Names are folded to upper case, and a parent that does not exist is dropped: of synth and
  // nonesuch only SYNTH remains.
  lib.defineCategory("lead", {"synth", "nonesuch"}, {"solo"});
  EXPECT_EQ(lib.parentCategories("LEAD"), std::vector<std::string>{"SYNTH"});
  EXPECT_EQ(lib.aliases("LEAD"), std::vector<std::string>{"SOLO"});
  // Entries made by the user carry generation -1, against 12 for the built-in names of a fresh
  // file.
  EXPECT_EQ(cliQuery("SELECT GENERATION FROM KEYWORDS WHERE NAME = 'LEAD'"), "-1\n");
  // An alias of another category stays there.
  lib.defineCategory("mine", {}, {"kick"});
  EXPECT_TRUE(lib.aliases("MINE").empty());
  EXPECT_EQ(cliQuery("SELECT TOPLEVEL IS NULL FROM CATEGORIES WHERE NAME = 'MINE'"), "1\n");
  // Deleting a built-in and editing one; a reset brings both back, with every letterless name.
  lib.deleteCategories({"DRUM"});
  EXPECT_TRUE(lib.aliases("DRUM").empty());
  // With false the built-in definitions return and the user's own categories stay, so MINE is
  // still there afterwards; with true, further down, it goes as well.
  lib.resetCategories(false);
  EXPECT_TRUE(lib.parentCategories("LEAD").empty());
  EXPECT_EQ(cliQuery("SELECT a.NAME FROM ALIASES a JOIN CATEGORIES c ON c.rowid = a.CATEGORY WHERE c.NAME = 'DRUM' "
                     "AND a.NAME IN ('808','909','707') ORDER BY a.NAME"),
            "707\n808\n909\n");
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME = 'MINE'"), "1\n");
  lib.resetCategories(true);
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME = 'MINE'"), "0\n");
  // The vocabulary has changed several times by now, but the library has no items whose tags could
  // be out of date.
  EXPECT_FALSE(lib.needsRescan());
  // With items, a changed vocabulary asks for a rescan.
  fill(*lib.impl());
  lib.deleteCategories({"PAD"});
  lib.resetCategories(false);
  EXPECT_TRUE(lib.needsRescan());
}

TEST_F(LibraryFile, StatementRules) {
  Library lib(folder());
  sqlite3* h = lib.impl()->database().getHandle();
  // Runs f and returns the text of the SQLite error it throws, or "no error", so each rule below
  // becomes a single comparison.
  const auto message = [](auto&& f) {
    try {
      f();
    } catch (const SQLite::Exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // The blob holds the bytes 61 00 62, the text "a", a zero byte and "b". getText() has to return
  // all three characters, so the expected string is built with an explicit length.
  OM::Library::Statement s(h, "SELECT 1, CAST(x'610062' AS TEXT), 3");
  EXPECT_EQ(s.columnCount(), 3);
  EXPECT_TRUE(s.executeStep());
  EXPECT_EQ(s.getText(1), std::string("a\0b", 3));
  // Three columns are numbered 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(message([&] { s.getText(3); }), "Column index out of range.");
  EXPECT_FALSE(s.executeStep());
  EXPECT_EQ(message([&] { s.getInt64(0); }),
            "No row to get a column from. executeStep() was not called, or returned false.");
  // The previous step reported the end of the rows. Stepping on needs a reset() first and does not
  // silently run the query again.
  EXPECT_EQ(message([&] { s.executeStep(); }), "Statement needs to be reseted");
  s.reset();
  EXPECT_EQ(message([&] { s.exec(); }), "exec() does not expect results. Use executeStep.");
  OM::Library::Statement bad(h, "SELECT 1");
  // Faulty SQL is reported by the constructor, before any step. Only the start of SQLite's message
  // is compared.
  EXPECT_EQ(message([&] { OM::Library::Statement(h, "SELEKT"); }).substr(0, 4), "near");
}

// Two processes edit one file in loops: every edit arrives and none fails busy. Both open the
// file before either edits: opening waits only a moment for a lock (then the library is
// reported locked by another program), and a busy machine may hold an edit's lock longer.
TEST_F(LibraryFile, TwoProcessesEditOneFile) {
  // The temporary is destroyed at once, so the parent has no connection open when it forks. SQLite
  // connections must not be carried into a child process.
  Library{folder()};  // created before the children start
  constexpr int rounds = 40;
  // Each child reports on "opened" and waits on "go", one byte per child in either direction.
  int opened[2], go[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      // An optional lets the opening be caught by one try block while the library stays alive for
      // the edits in the next.
      std::optional<Library> lib;
      try {
        lib.emplace(folder());
      } catch (...) {
        code = 1;
      }
      char byte = 'o';
      // The byte is sent even when opening failed, otherwise the parent would wait for it forever.
      // The read then blocks until the parent has heard from both children.
      if (::write(opened[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) code = 1;
      try {
        KVUi::Undo::Queue queue;
        // Testing code here also keeps the loop from using lib when opening failed and the
        // optional is empty.
        for (int i = 0; i < rounds && code == 0; ++i) {
          {
            Library::UndoState s(*lib, queue);
            lib->defineCategory("p" + std::to_string(c) + "_" + std::to_string(i), {"drum"}, {});
          }
          lib->impl()->operationsOf("PRESETS").tagCategories({1}, {}, {}, false);
        }
      } catch (...) {
        code = 1;
      }
      // _exit ends the child without running destructors or returning into the test framework, so
      // it neither repeats the fixture's clean-up nor goes on with the remaining tests.
      _exit(code);
    }
    children.push_back(pid);
  }
  // Every child answers once its opening is over, however it went; then both edit at once.
  char byte;
  for (std::size_t n = 0; n < children.size(); ++n) ASSERT_EQ(::read(opened[0], &byte, 1), 1);
  for (std::size_t n = 0; n < children.size(); ++n) ASSERT_EQ(::write(go[1], "g", 1), 1);
  for (int fd : {opened[0], opened[1], go[0], go[1]}) ::close(fd);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The escaped underscore is literal and the other one stands for the process number, so P0_0 to
  // P1_39 match: 2 times 40 names.
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME LIKE 'P_\\_%' ESCAPE '\\'"),
            std::to_string(2 * rounds) + "\n");
  expectSound();
}

TEST_F(LibraryFile, BrowsingByCategory) {
  // Registered at start-up; nothing is opened for it.
  const auto& providers = KVLib::VFS::Provider::registry();
  EXPECT_TRUE(std::any_of(providers.begin(), providers.end(), [](const KVLib::VFS::Provider* p) {
    return p->schemes() == std::vector<std::string>{"lib"};
  }));
  KVLib::VFS::ItemRef root, drum;
  {
    Library lib(folder());
    fill(*lib.impl());
    // kick.wav gets both the category and its sub-category, so it appears in DRUM itself and again
    // inside BASSDRUM.
    lib.impl()->operationsOf("SAMPLES").tagCategories({1}, {"BASSDRUM", "DRUM"}, {}, false);
    root = KVLib::VFS::Item::forURL(lib.impl()->rootURL());
    EXPECT_EQ(root->url().text(), lib.rootItem()->url().text());
  }
  // The items keep the library open after the last instance let go.
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "Preset Library");
  EXPECT_EQ(root->type(), KVLib::VFS::Type::library);
  const auto top = root->children();
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.back()->name(), "UNCATEGORIZED");
  for (const auto& c : top)
    if (c->name() == "DRUM") drum = c;
  ASSERT_TRUE(drum);
  EXPECT_EQ(drum->path(), "DRUM");
  EXPECT_EQ(drum->parent()->type(), KVLib::VFS::Type::library);
  std::vector<std::string> names;
  for (const auto& c : drum->children()) names.push_back(c->name());
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.front(), "BASSDRUM");  // sub-categories first, then the items
  EXPECT_EQ(names.back(), "kick.wav");
  std::vector<std::string> loose;
  for (const auto& c : top.back()->children()) loose.push_back(c->name());
  // The program and the second sample have no category. kick.wav is missing here because it was
  // tagged above.
  EXPECT_EQ(loose, (std::vector<std::string>{"kit", "snare_1%.wav"}));
  // A sub-category's URL carries its path and leads back to it.
  KVLib::VFS::ItemRef bassdrum = drum->children().front();
  EXPECT_EQ(bassdrum->path(), "DRUM/BASSDRUM");
  EXPECT_EQ(KVLib::VFS::Item::forURL(bassdrum->url())->name(), "BASSDRUM");
  EXPECT_EQ(bassdrum->parent()->name(), "DRUM");
  EXPECT_EQ(bassdrum->children().back()->type(), KVLib::VFS::Type::file);
  // Categories cannot be renamed or removed through the browser's items. Both calls throw, while
  // refresh is allowed.
  EXPECT_THROW(drum->rename("x"), std::runtime_error);
  EXPECT_THROW(drum->remove(), std::runtime_error);
  EXPECT_NO_THROW(drum->refresh());
  URL::Parts p;
  const std::string param = "c=NOPE";
  p[URL::Component::parameters] = param;
  try {
    // The root's URL is kept and only its parameters are replaced, so the library is found and
    // just the category name is unknown.
    KVLib::VFS::Item::forURL(root->url().with(p));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No such category: NOPE");
  }
  // The library's own items go through the item operations by their row ids.
  auto kick = drum->children().back();
  Library again(folder());
  const auto cats = again.operations().categories({kick});
  EXPECT_EQ(cats.size(), 2u);
}

// Editors and background work share one object.
TEST_F(LibraryFile, TwoThreadsShareOneObject) {
  Library lib(folder());
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      // Each thread has a queue of its own, while the library, its connection and its undo log are
      // shared.
      KVUi::Undo::Queue queue;
      for (int i = 0; i < 30; ++i) {
        Library::UndoState s(lib, queue);
        lib.defineCategory("t" + std::to_string(t) + "_" + std::to_string(i), {}, {});
        lib.categoryNames();
      }
    });
  for (auto& t : threads) t.join();
  // The threads have been joined, so all edits are complete: two threads with 30 names each make
  // 60, and a lost edit would show in the count.
  EXPECT_EQ(cliQuery("SELECT count(*) FROM CATEGORIES WHERE NAME LIKE 'T%\\_%' ESCAPE '\\'"), "60\n");
}

} // namespace
