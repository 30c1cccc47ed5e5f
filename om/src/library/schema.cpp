// Opening "library.db": the tables, views, the upgrade of older files, the undo triggers and
// the built-in category vocabulary.
#include "library/libraryimpl.h"

#include <kvlib/log/logger.h>

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <cerrno>
#include <string_view>
#include <utility>

namespace OM {

namespace {

KVLib::Logger& logger() {
  static KVLib::Logger log("Library");
  return log;
}

constexpr const char* tables =
    "CREATE TABLE IF NOT EXISTS CONTAINERS(ID INTEGER PRIMARY KEY, URL TEXT UNIQUE NOT NULL, FILE TEXT, "
    "PARENT INTEGER REFERENCES CONTAINERS(ID) ON DELETE SET NULL ON UPDATE CASCADE);\n"
    "CREATE TABLE IF NOT EXISTS PRESETS(ID INTEGER PRIMARY KEY, URL TEXT UNIQUE NOT NULL, NAME TEXT NOT NULL, "
    "PARENT INTEGER REFERENCES CONTAINERS(ID) ON DELETE CASCADE ON UPDATE CASCADE);\n"
    "CREATE TABLE IF NOT EXISTS MATRICES(ID INTEGER PRIMARY KEY, URL TEXT UNIQUE NOT NULL, NAME TEXT NOT NULL, "
    "PARENT INTEGER REFERENCES CONTAINERS(ID) ON DELETE CASCADE ON UPDATE CASCADE);\n"
    "CREATE TABLE IF NOT EXISTS SAMPLES(ID INTEGER PRIMARY KEY, URL TEXT UNIQUE NOT NULL, NAME TEXT NOT NULL, "
    "PARENT INTEGER REFERENCES CONTAINERS(ID) ON DELETE CASCADE ON UPDATE CASCADE);\n"
    "CREATE TABLE IF NOT EXISTS CATEGORIES(ID INTEGER PRIMARY KEY, NAME CHAR(50) UNIQUE NOT NULL, TOPLEVEL INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS SUBCATEGORIES("
    "CATEGORY INTEGER NOT NULL REFERENCES CATEGORIES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "PARENT INTEGER NOT NULL REFERENCES CATEGORIES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "UNIQUE(CATEGORY, PARENT));\n"
    "CREATE TABLE IF NOT EXISTS ALIASES(NAME CHAR(50) UNIQUE NOT NULL, "
    "CATEGORY INTEGER NOT NULL REFERENCES CATEGORIES(ID) ON DELETE CASCADE ON UPDATE CASCADE);\n"
    "CREATE TABLE IF NOT EXISTS PRESET_CATEGORIES("
    "PRESET INTEGER NOT NULL REFERENCES PRESETS(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "CATEGORY INTEGER NOT NULL REFERENCES CATEGORIES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "UNIQUE(PRESET, CATEGORY));\n"
    "CREATE TABLE IF NOT EXISTS MATRIX_CATEGORIES("
    "MATRIX INTEGER NOT NULL REFERENCES MATRICES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "CATEGORY INTEGER NOT NULL REFERENCES CATEGORIES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "UNIQUE(MATRIX, CATEGORY));\n"
    "CREATE TABLE IF NOT EXISTS SAMPLE_CATEGORIES("
    "SAMPLE INTEGER NOT NULL REFERENCES SAMPLES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "CATEGORY INTEGER NOT NULL REFERENCES CATEGORIES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "UNIQUE(SAMPLE, CATEGORY));\n"
    "CREATE TABLE IF NOT EXISTS SAMPLE_PRESETS("
    "SAMPLE INTEGER NOT NULL REFERENCES SAMPLES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "PRESET INTEGER NOT NULL REFERENCES PRESETS(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "UNIQUE(SAMPLE, PRESET));\n"
    "CREATE TABLE IF NOT EXISTS SAMPLE_MATRICES("
    "SAMPLE INTEGER NOT NULL REFERENCES SAMPLES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "MATRIX INTEGER NOT NULL REFERENCES MATRICES(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
    "UNIQUE(SAMPLE, MATRIX));\n"
    "DROP TABLE IF EXISTS BUILTIN_KEYWORDS;\n"
    "CREATE TABLE IF NOT EXISTS KEYWORDS (NAME TEXT UNIQUE, GENERATION INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS METAINFO(NAME TEXT UNIQUE, VALUE TEXT);\n"
    "CREATE VIEW IF NOT EXISTS FS_VIEW AS "
    "SELECT p.rowid, p.NAME, p.URL, pc.CATEGORY FROM PRESETS p LEFT JOIN PRESET_CATEGORIES pc ON pc.PRESET = p.rowid "
    "UNION SELECT s.rowid, s.NAME, s.URL, sc.CATEGORY FROM SAMPLES s LEFT JOIN SAMPLE_CATEGORIES sc ON sc.SAMPLE = s.rowid "
    "UNION SELECT m.rowid, m.NAME, m.URL, mc.CATEGORY FROM MATRICES m LEFT JOIN MATRIX_CATEGORIES mc ON mc.MATRIX = m.rowid;\n"
    "CREATE TABLE IF NOT EXISTS UNDOSTATE(ID INTEGER PRIMARY KEY, START INTEGER, END INTEGER, OWNER TEXT);\n"
    // The tables page sorted by name (PARENT in the index, so that skipping rows reads no table
    // row); deleting a container or an item cascades through these
    // columns, which no unique constraint indexes first.
    "CREATE INDEX IF NOT EXISTS PRESETS_NAME ON PRESETS(NAME COLLATE NOCASE, ID, PARENT);\n"
    "CREATE INDEX IF NOT EXISTS SAMPLES_NAME ON SAMPLES(NAME COLLATE NOCASE, ID, PARENT);\n"
    "CREATE INDEX IF NOT EXISTS MATRICES_NAME ON MATRICES(NAME COLLATE NOCASE, ID, PARENT);\n"
    "CREATE INDEX IF NOT EXISTS PRESETS_PARENT ON PRESETS(PARENT);\n"
    "CREATE INDEX IF NOT EXISTS SAMPLES_PARENT ON SAMPLES(PARENT);\n"
    "CREATE INDEX IF NOT EXISTS MATRICES_PARENT ON MATRICES(PARENT);\n"
    "CREATE INDEX IF NOT EXISTS CONTAINERS_PARENT ON CONTAINERS(PARENT);\n"
    "CREATE INDEX IF NOT EXISTS SAMPLE_PRESETS_PRESET ON SAMPLE_PRESETS(PRESET);\n"
    "CREATE INDEX IF NOT EXISTS SAMPLE_MATRICES_MATRIX ON SAMPLE_MATRICES(MATRIX);\n"
    "CREATE INDEX IF NOT EXISTS PRESET_CATEGORIES_CATEGORY ON PRESET_CATEGORIES(CATEGORY);\n"
    "CREATE INDEX IF NOT EXISTS SAMPLE_CATEGORIES_CATEGORY ON SAMPLE_CATEGORIES(CATEGORY);\n"
    "CREATE INDEX IF NOT EXISTS MATRIX_CATEGORIES_CATEGORY ON MATRIX_CATEGORIES(CATEGORY);\n"
    "CREATE INDEX IF NOT EXISTS SUBCATEGORIES_PARENT ON SUBCATEGORIES(PARENT);\n"
    "CREATE INDEX IF NOT EXISTS ALIASES_CATEGORY ON ALIASES(CATEGORY);\n";

constexpr const char* loggedTables[] = {"CONTAINERS",        "PRESETS",           "MATRICES",       "SAMPLES",
                                        "CATEGORIES",        "SUBCATEGORIES",     "ALIASES",        "PRESET_CATEGORIES",
                                        "MATRIX_CATEGORIES", "SAMPLE_CATEGORIES", "SAMPLE_PRESETS", "SAMPLE_MATRICES",
                                        "KEYWORDS"};

std::vector<std::string> columnNames(SQLite::Database& db, const char* table) {
  Library::Statement s(db.getHandle(), "SELECT * FROM pragma_table_info(?)");
  s.bind(table);
  std::vector<std::string> names;
  while (s.executeStep()) names.push_back(s.getText(1));
  return names;
}

std::string replaceAll(std::string s, char c, std::string_view with) {
  for (std::size_t at = 0; (at = s.find(c, at)) != std::string::npos; at += with.size()) s.replace(at, 1, with);
  return s;
}
// A file may carry any column name: it is always quoted as an identifier, and doubled again
// where the trigger puts it inside a string literal.
std::string identifier(const std::string& name) {
  std::string id(1, '"');
  id.append(replaceAll(name, '"', "\"\"")).push_back('"');
  return id;
}
std::string inLiteral(const std::string& text) { return replaceAll(text, '\'', "''"); }

std::string triggers(SQLite::Database& db) {
  std::string sql;
  for (const char* t : loggedTables) {
    const std::string table = t;
    const auto columns = columnNames(db, t);
    sql += "CREATE TEMP TRIGGER IF NOT EXISTS _" + table + "_it AFTER INSERT ON " + table + " BEGIN\n";
    sql += "  INSERT INTO undolog VALUES(NULL,'DELETE FROM " + table + " WHERE rowid='||new.rowid);\nEND;";
    sql += "CREATE TEMP TRIGGER IF NOT EXISTS _" + table + "_ut AFTER UPDATE ON " + table + " BEGIN\n";
    sql += "  INSERT INTO undolog VALUES(NULL,'UPDATE " + table + " SET ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string id = identifier(columns[i]);
      if (i) sql += ",";
      sql += inLiteral(id) + "='||quote(old." + id + ")||'";
    }
    sql += " WHERE rowid='||old.rowid);\nEND;";
    sql += "CREATE TEMP TRIGGER IF NOT EXISTS _" + table + "_dt AFTER DELETE ON " + table + " BEGIN\n";
    sql += "  INSERT INTO undolog VALUES(NULL,'INSERT INTO " + table + "(rowid";
    for (const auto& c : columns) sql.append(",").append(inLiteral(identifier(c)));
    sql += ") VALUES('||old.rowid||'";
    for (const auto& c : columns) sql += ",'||quote(old." + identifier(c) + ")||'";
    sql += ")');\nEND;\n";
  }
  return sql;
}

// Older files lack CONTAINERS.FILE; it is filled from the URLs. Any failure leaves the rest null.
void addContainerFiles(SQLite::Database& db) {
  try {
    for (const auto& c : columnNames(db, "CONTAINERS"))
      if (c == "FILE") return;
    db.exec("ALTER TABLE CONTAINERS ADD COLUMN FILE TEXT");
    Library::Statement urls(db.getHandle(), "SELECT URL from CONTAINERS WHERE FILE IS NULL");
    Library::Statement update(db.getHandle(), "UPDATE CONTAINERS SET FILE = ? WHERE URL = ?");
    std::vector<std::string> texts;
    while (urls.executeStep()) texts.push_back(urls.getText(0));
    for (const auto& text : texts) {
      KVLib::URL url{std::string(text)};
      const std::string file =
          url.scheme() == "file" ? KVLib::FS::Filename(url).str() : KVLib::URL::unescape(url.path());
      update.bind(file, url.text());
      update.exec();
      update.reset();
    }
  } catch (const std::exception& e) {
    logger().log(KVLib::Logger::WARN, "Container file names were not filled in: {}", e.what());
  }
}

// The built-in category tree: a head, then the names below it. Walked in order; the first
// appearance of a name decides whether it is top-level.
const std::vector<std::pair<const char*, std::vector<const char*>>> categoryTree = {
    {"keyboard", {"synth", "piano", "celesta", "clavichord", "organ", "clavinet"}},
    {"drum", {"bassdrum", "snare", "cymbal", "timpani", "toms", "maracas", "castanet", "tambourine", "clave",
              "cabasa", "conga", "guiro", "agogo", "bongo", "hihat", "timbal", "tabla"}},
    {"bass", {}},
    {"guitar", {"ukulele", "electric guitar"}},
    {"plucked", {"guitar", "bass", "harp", "harpsicord", "kalimba"}},
    {"orchestra", {"timpani", "bowed", "woodwind", "harp", "brass"}},
    {"string", {"bowed", "dulcimer", "guitar", "banjo", "balalaika", "koto", "shamisen", "sitar", "mandolin", "tambura"}},
    {"bowed", {"violin", "cello", "viola"}},
    {"pad", {}},
    {"woodwind", {"clarinet", "oboe", "fagot", "bassoon", "saxophone", "english horn", "flute"}},
    {"brass", {"trumpet", "trombone", "horn", "tuba"}},
    {"wind", {"woodwind", "brass", "bagpipe", "didgeridoo", "shofar"}},
    {"flute", {}},
    {"reed", {"clarinet", "saxophone", "oboe", "bassoon", "accordion", "harmonica", "shehnai", "mizmar"}},
    {"wood", {"xylophone"}},
    {"percussion", {"xylophone", "glockenspiel", "bell", "vibraphone", "music box", "carillon", "waterphone"}},
    {"effects", {}},
    {"voice", {"choir"}},
    {"synth", {}},
    {"lead", {}},
    {"loop", {}},
};

const std::vector<std::pair<const char*, std::vector<const char*>>> builtinAliases = {
    {"saxophone", {"sax", "baritone", "alto", "soprano"}},
    {"trumpet", {"cornet"}},
    {"bass", {"fretless", "slap", "sub"}},
    {"xylophone", {"mallet", "marimba", "timbila", "xylo"}},
    {"maracas", {"shaker"}},
    {"celesta", {"celeste"}},
    {"cello", {"celli"}},
    {"effects", {"fx", "sfx"}},
    {"flute", {"recorder", "zampona", "shakuhachi", "fue", "piccolo", "fife", "dizi", "bansuri", "ocarina", "xun",
               "pan", "whistle", "laugh", "scream", "siren"}},
    {"drum", {"taiko", "808", "909", "707", "linn", "clap", "snap", "scratch", "stick", "kit", "perc"}},
    {"bell", {"chime", "gong"}},
    {"voice", {"vocal", "vox"}},
    {"vibraphone", {"vibe"}},
    {"guitar", {"gtr", "gt.", "charango", "charang", "12 string", "12string"}},
    {"electric guitar", {"eguitar", "egtr", "e.gtr", "fender", "axe", "les paul", "lespaul", "telecaster", "strat",
                         "stratocaster", "mute"}},
    {"snare", {"side drum"}},
    {"organ", {"org", "hammond", "b3", "farsisa", "calliope", "drawbar", "harmonium", "church"}},
    {"bowed", {"pizzicato", "pizz", "strings"}},
    {"wind", {"chiff"}},
    {"synth", {"syn", "saw", "sqr", "square", "tri", "sine", "pulse", "prophet", "bandpass", "fm", "oberheim", "moog",
               "ppg", "wave", "obxa", "ob-x", "oberheim", "juno", "jupiter", "seq", "sweep", "taurus"}},
    {"effects", {"effect", "noise", "cannon", "telephone", "train", "car", "helicopter", "gunshot", "applause", "gun",
                 "horse", "explosion", "train", "bird", "seashore", "rain", "dog", "cat", "cow", "pig", "thunder",
                 "rain", "door", "plane"}},
    {"piano", {"rhodes", "ep", "pian", "cp-70", "cp-80", "honky-tonk", "honky tonk", "honkytonk", "honkey-tonk",
               "honkey tonk", "honkeytonk", "grand"}},
    {"toms", {"tom", "timbale"}},
    {"cymbal", {"ride", "crash", "hihat"}},
    {"bassdrum", {"bd", "kick"}},
    {"percussion", {"block", "click"}},
    {"harmonica", {"harmon", "harm"}},
    {"voice", {"vocal", "vox", "ooh", "aah", "mmm"}},
    {"balalaika", {"balalajka"}},
    {"harpsicord", {"harpsi"}},
    {"music box", {"musicbox"}},
    {"orchestra", {"orch"}},
    {"glockenspiel", {"glock"}},
    {"accordion", {"concertina", "bandoneon", "acordion", "accordian"}},
    {"bassoon", {"basoon"}},
    {"clavinet", {"clav"}},
    {"hihat", {"hat"}},
    {"dulcimer", {"dlcmr"}},
    {"didgeridoo", {"didgerido", "didjeridu"}},
    {"loop", {"bpm", "beat"}},
};

constexpr const char* retiredKeywords[] = {"electric"};
constexpr std::int64_t generation = 12;

} // namespace

std::int64_t getMetaInfo(SQLite::Database& db, const std::string& name) {
  Library::Statement s(db.getHandle(), "SELECT VALUE FROM METAINFO WHERE NAME = ?");
  s.bind(name);
  return s.executeStep() ? s.getInt64(0) : 0;
}

void setMetaInfo(SQLite::Database& db, const std::string& name, std::int64_t value) {
  Library::Statement s(db.getHandle(), "INSERT OR REPLACE INTO METAINFO(NAME, VALUE) VALUES(?, ?)");
  s.bind(name, value);
  s.exec();
}

void syncKeywords(SQLite::Database& db, bool changesMade) {
  // Every built-in name is applied at every run (and its generation written): a deleted or
  // edited built-in comes back with "Reset categories".
  bool changed = changesMade;
  std::vector<std::pair<std::string, std::int32_t>> pending;  // name, top-level flag
  std::set<std::string> recorded;
  std::vector<std::pair<std::string, std::string>> links;  // member, head
  for (const auto& [head, members] : categoryTree) {
    if (recorded.insert(head).second) pending.emplace_back(head, 1);
    for (const char* m : members) {
      if (recorded.insert(m).second) pending.emplace_back(m, 0);
      links.emplace_back(m, head);
    }
  }
  sqlite3* h = db.getHandle();
  Library::Statement keyword(h, "INSERT OR REPLACE INTO KEYWORDS(NAME, GENERATION) VALUES(UPPER(?), ?)");
  auto writeKeyword = [&](const std::string& name) {
    keyword.bind(name, generation);
    keyword.exec();
    keyword.reset();
  };
  Library::Statement category(h, "INSERT OR IGNORE INTO CATEGORIES(NAME, TOPLEVEL) VALUES(UPPER(?), ?)");
  for (const auto& [name, flag] : pending) {
    category.bind(name, flag);
    if (category.exec() > 0) changed = true;
    category.reset();
    writeKeyword(name);
  }
  Library::Statement level(h, "UPDATE CATEGORIES SET TOPLEVEL = ? WHERE NAME = UPPER(?) AND TOPLEVEL != ?");
  for (const auto& [name, flag] : pending) {
    level.bind(flag, name, flag);
    if (level.exec() > 0) changed = true;
    level.reset();
  }
  Library::Statement link(h,
                          "INSERT OR IGNORE INTO SUBCATEGORIES(CATEGORY, PARENT) VALUES("
                          "(SELECT rowid FROM CATEGORIES WHERE NAME = UPPER(?)), "
                          "(SELECT rowid FROM CATEGORIES WHERE NAME = UPPER(?)))");
  for (const auto& [member, head] : links) {
    link.bind(member, head);
    if (link.exec() > 0) changed = true;
    link.reset();
    writeKeyword(member);
  }
  std::vector<std::pair<std::string, std::string>> aliases;
  std::set<std::string> seen;
  for (const auto& [cat, names] : builtinAliases)
    for (const char* a : names)
      if (seen.insert(a).second) aliases.emplace_back(a, cat);
  Library::Statement alias(h,
                           "INSERT OR IGNORE INTO ALIASES(NAME, CATEGORY) VALUES(UPPER(?), "
                           "(SELECT rowid FROM CATEGORIES WHERE NAME = UPPER(?)))");
  for (const auto& [a, cat] : aliases) {
    alias.bind(a, cat);
    if (alias.exec() > 0) changed = true;
    alias.reset();
    writeKeyword(a);
  }
  for (const char* table : {"CATEGORIES", "ALIASES"}) {
    Library::Statement retire(h, std::string("DELETE FROM ") + table + " WHERE NAME = UPPER(?)");
    for (const char* name : retiredKeywords) {
      retire.bind(name);
      if (retire.exec() > 0) changed = true;
      retire.reset();
    }
  }
  db.exec("UPDATE CATEGORIES SET TOPLEVEL = 1 WHERE rowid NOT IN (SELECT CATEGORY FROM SUBCATEGORIES)");
  if (!changed) return;
  for (const char* table : {"PRESETS", "SAMPLES", "MATRICES"}) {
    Library::Statement count(h, std::string("SELECT count(*) FROM ") + table);
    if (count.executeStep() && count.getInt64(0) > 0) {
      setMetaInfo(db, "rescan", 1);
      break;
    }
  }
}

std::string listViewSql(const std::string& table, const std::string& singular) {
  // The categories by a correlated sub-select rather than a GROUP BY over the whole table: a
  // sorted page then walks the name index and skips rows without reading their categories.
  return "CREATE VIEW IF NOT EXISTS " + singular + "_LIST" +
         " AS SELECT p.rowid AS ID, p.NAME AS NAME, cc.FILE AS CONTAINER,\n (SELECT GROUP_CONCAT(DISTINCT c.NAME) "
         "FROM " + singular + "_CATEGORIES pc JOIN CATEGORIES c ON c.rowid = pc.CATEGORY WHERE pc." + singular +
         " = p.rowid) AS CATEGORIES\n FROM " + table + " p\n LEFT JOIN CONTAINERS cc ON p.PARENT = cc.rowid";
}

std::string categoryListViewSql() {
  return "CREATE VIEW IF NOT EXISTS CATGORY_LIST AS SELECT c.rowid AS ID, c.NAME AS NAME, "
         "GROUP_CONCAT(DISTINCT p.NAME) AS PARENTS, GROUP_CONCAT(DISTINCT a.NAME) AS ALIASES\n"
         " FROM CATEGORIES c\n LEFT JOIN SUBCATEGORIES sc on sc.CATEGORY = c.rowid\n"
         " LEFT JOIN CATEGORIES p on p.rowid = sc.PARENT\n LEFT JOIN ALIASES a ON a.CATEGORY = c.rowid\n"
         " GROUP BY c.rowid";
}

namespace {

// The errno of the last failed call on the connection's files: the database, its journal or
// WAL, and the temporary database. SQLite keeps it with each file; its own record of the
// system error is often lost by then.
int lastFileErrno(sqlite3* db) {
  for (const char* schema : {"main", "temp"}) {
    int e = 0;
    sqlite3_file* journal = nullptr;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK && journal &&
        journal->pMethods && journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &e) == SQLITE_OK && e)
      return e;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_LAST_ERRNO, &e) == SQLITE_OK && e) return e;
  }
  return 0;
}

} // namespace

std::string storageCause(int system) {
  switch (system) {
  case ENOSPC: return "disk full";
  case EDQUOT: return "disk quota exceeded";
  case EFBIG: return "file too large";
  case EROFS: return "read-only file system";
  case EACCES:
  case EPERM: return "permission denied";
  default: return std::strerror(system);
  }
}

SQLite::Exception databaseError(sqlite3* db, int rc) {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_READONLY)
    return SQLite::Exception(std::string(sqlite3_errmsg(db)) + " (read-only)", rc);
  if (primary != SQLITE_FULL && primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN) return SQLite::Exception(db, rc);
  int system = sqlite3_system_errno(db);
  if (system == 0) system = lastFileErrno(db);
  if (system == 0 && primary == SQLITE_FULL) system = ENOSPC;
  if (system == 0) return SQLite::Exception(db, rc);
  return SQLite::Exception(std::string(sqlite3_errmsg(db)) + " (" + storageCause(system) + ")", rc);
}

namespace {

struct SchemaObject {
  std::string type;
  std::string name;
  std::string sql;
  std::string table;  // what an index or a trigger belongs to
};

std::vector<SchemaObject> schemaObjects(SQLite::Database& db) {
  Library::Statement s(db.getHandle(), "SELECT type, name, sql, tbl_name FROM sqlite_master WHERE sql IS NOT NULL");
  std::vector<SchemaObject> out;
  while (s.executeStep()) out.push_back({s.getText(0), s.getText(1), s.getText(2), s.getText(3)});
  return out;
}

std::string lowered(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every object the library defines, as SQLite stores its definition: made once in a database in
// memory from the same statements.
const std::vector<SchemaObject>& ownSchema() {
  static const std::vector<SchemaObject> objects = [] {
    SQLite::Database scratch(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    scratch.exec(tables);
    for (const auto& [table, singular] : {std::pair{"PRESETS", "PRESET"}, {"SAMPLES", "SAMPLE"}, {"MATRICES", "MATRIX"}})
      scratch.exec(listViewSql(table, singular));
    scratch.exec(categoryListViewSql());
    return schemaObjects(scratch);
  }();
  return objects;
}

std::string quotedName(const std::string& name) {
  std::string q(1, '"');
  for (char c : name) q.append(c == '"' ? 2 : 1, c);
  return q + '"';
}

// Whether the file may be written as a library of ours: our application id, or none with either
// nothing in it yet or our tables (files of earlier releases). ForeignDatabase otherwise.
void checkOwnership(SQLite::Database& db, const std::vector<SchemaObject>& objects) {
  std::int64_t id = 0;
  {
    Library::Statement s(db.getHandle(), "PRAGMA application_id");
    if (s.executeStep()) id = s.getInt64(0);
  }
  if (id == libraryApplicationId) return;
  if (id != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", unsigned(std::uint32_t(id)));
    throw ForeignDatabase(std::string("it carries the application id 0x") + hex + " of another program");
  }
  if (objects.empty()) return;
  bool containers = false, items = false;
  for (const auto& o : objects) {
    if (o.type != "table") continue;
    const std::string name = lowered(o.name);
    containers = containers || name == "containers";
    items = items || name == "presets" || name == "samples" || name == "matrices";
  }
  if (!containers || !items) throw ForeignDatabase("it holds the tables of another program");
}

struct Replaced {
  std::vector<std::string> remade;   // ours, found with other definitions
  std::vector<std::string> removed;  // on our tables and views, but not ours
};

// Brings what the file holds under our names to our definitions: a view or an index is made
// anew (they hold no data of their own); a table of ours must have the columns we use, else the
// file is not ours to change. Triggers and indexes on our tables and views that the library did
// not make go (its own triggers are temporary, never in the file): a trigger can make every
// write fail or change other rows, an index refuse rows. Everything is checked before anything
// is dropped.
Replaced replaceForeignDefinitions(SQLite::Database& db, const std::vector<SchemaObject>& found) {
  std::vector<const SchemaObject*> stale;
  std::vector<const SchemaObject*> foreign;
  for (const SchemaObject& o : found) {
    if (o.type != "trigger" && o.type != "index") continue;
    const auto& own = ownSchema();
    const bool onOurs = std::any_of(own.begin(), own.end(), [&](const SchemaObject& x) {
      return (x.type == "table" || x.type == "view") && lowered(x.name) == lowered(o.table);
    });
    const bool ours = std::any_of(own.begin(), own.end(), [&](const SchemaObject& x) {
      return x.type == o.type && lowered(x.name) == lowered(o.name);
    });
    if (onOurs && !ours) foreign.push_back(&o);
  }
  for (const SchemaObject& own : ownSchema()) {
    const auto it = std::find_if(found.begin(), found.end(), [&](const SchemaObject& o) {
      return o.type != "trigger" && lowered(o.name) == lowered(own.name);
    });
    if (it == found.end()) continue;
    if (it->type == "view" || it->type == "index") {
      if (it->type != own.type || it->sql != own.sql) stale.push_back(&*it);
      continue;
    }
    if (it->type != "table" || own.type != "table")
      throw ForeignDatabase("it holds a " + it->type + " named " + it->name + " where the library keeps a " + own.type);
    const auto have = columnNames(db, it->name.c_str());
    SQLite::Database scratch(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    scratch.exec(own.sql);
    for (const auto& column : columnNames(scratch, own.name.c_str())) {
      // Files of earlier releases lack the containers' FILE column; it is added below.
      if (lowered(own.name) == "containers" && column == "FILE") continue;
      const bool present =
          std::any_of(have.begin(), have.end(), [&](const std::string& c) { return lowered(c) == lowered(column); });
      if (!present) throw ForeignDatabase("its table " + it->name + " has no column " + column);
    }
  }
  Replaced replaced;
  for (const SchemaObject* o : foreign) {
    // A trigger on a view goes with the view; what is gone already needs no drop.
    db.exec("DROP " + std::string(o->type == "trigger" ? "TRIGGER" : "INDEX") + " IF EXISTS " + quotedName(o->name));
    replaced.removed.push_back(o->type + " " + o->name);
  }
  for (const SchemaObject* o : stale) {
    db.exec("DROP " + std::string(o->type == "view" ? "VIEW " : "INDEX ") + quotedName(o->name));
    replaced.remade.push_back(o->name);
  }
  return replaced;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

} // namespace

SQLite::Database openDatabase(const KVLib::FS::Filename& file, int waitMs, std::string* note) {
  KVLib::Logger::ScopedTimer timer(logger(), "openDatabase", true, KVLib::Logger::DEBUG);
  SQLite::Database db(file.str(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOMUTEX, waitMs);
  db.exec("PRAGMA FOREIGN_KEYS = ON;");
  // Rows that "INSERT OR REPLACE" removes must reach the undo log too, or undoing the insert
  // would lose them: only with recursive triggers does SQLite fire delete triggers for them.
  db.exec("PRAGMA recursive_triggers = ON;");
  // Read, and so nothing written, until the file is known to be ours.
  checkOwnership(db, schemaObjects(db));
  {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto found = schemaObjects(db);
    checkOwnership(db, found);
    const auto replaced = replaceForeignDefinitions(db, found);
    db.exec(tables);
    db.exec("PRAGMA application_id = " + std::to_string(libraryApplicationId));
    addContainerFiles(db);
    db.exec("CREATE TEMP TABLE IF NOT EXISTS UNDOLOG(SEQ INTEGER PRIMARY KEY, SQL TEXT)");
    db.exec(triggers(db));
    if (getMetaInfo(db, "schema_version") < generation) {
      syncKeywords(db, false);
      setMetaInfo(db, "schema_version", generation);
    }
    // Opening is no edit: its log rows belong to no step.
    db.exec("DELETE FROM UNDOLOG");
    tx.commit();
    std::string text;
    if (!replaced.remade.empty())
      text = file.str() + ": " + joined(replaced.remade) + " had other definitions than the library's and were made anew";
    if (!replaced.removed.empty())
      text += (text.empty() ? file.str() + ": " : "; ") + joined(replaced.removed) +
              " on the library's tables were not the library's and were removed";
    if (!text.empty()) {
      logger().log(KVLib::Logger::WARN, "{}", text);
      if (note) *note = std::move(text);
    }
  }
  // Readers in other hosts then never wait for a writer, nor a commit for a reader. The mode
  // stays in the file; where the file system refuses it, SQLite keeps the old one.
  {
    Library::Statement wal(db.getHandle(), "PRAGMA journal_mode=WAL");
    if (wal.executeStep() && wal.getText(0) != "wal")
      logger().log(KVLib::Logger::INFO, "{} stays in journal mode {}", file.str(), wal.getText(0));
  }
  db.setBusyTimeout(60000);
  return db;
}

} // namespace OM
