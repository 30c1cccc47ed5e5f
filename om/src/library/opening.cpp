// Opening "library.db" at a start whatever state it is in: what lies at the name is looked at
// before SQLite writes to it, a damaged library of ours is set aside for a new one, anything
// else is left alone, and a lock held by another program is waited for only briefly and then
// tried again in the background.
#include "library/libraryimpl.h"

#include <kvlib/fs/aside.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/log/logger.h>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace OM {

namespace {

// Decides what becomes of the library file at start and answers with a usable library or with a
// message and a retry flag. Library::open asks Impl::find, whose cache callback runs
// openLibraryFile: the name is examined, then opened, and a damaged file is moved aside before a
// new library is made under its name. Failures travel up as LibraryUnavailable and become an
// Opening at the top. Library::Access keeps the result; when the flag asks for it, a thread
// sharing State under its mutex tries again until the library opens, the failure turns final or
// the object is destroyed.
KVLib::Logger& logger() {
  static KVLib::Logger log("Library");
  return log;
}

// SQLite stores header integers with the most significant byte first: the bytes 0x10 0x00 give
// 4096. More than four bytes would overflow the result.
std::uint32_t bigEndian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// What lies at the name before SQLite opens it.
struct Examined {
  enum Kind { Missing, Candidate, NotRegular, Unreadable, Damaged } kind = Missing;
  std::string why;
};

Examined examine(const std::string& name) {
  if (!KVLib::FS::exists(name)) return {};
  if (!KVLib::FS::isRegularFile(name)) return {Examined::NotRegular, "it is not a regular file"};
  std::array<unsigned char, 100> header{};
  std::size_t got = 0;
  std::int64_t size = 0;
  try {
    KVLib::FS::File file = KVLib::FS::File::open(name, KVLib::FS::File::Read);
    size = file.size();
    // A read may deliver less than asked for, so it is repeated until the header is full or
    // nothing more comes. A file shorter than 100 bytes leaves got below the header size.
    for (std::size_t n; got < header.size() && (n = file.read(header.data() + got, header.size() - got)) > 0;) got += n;
  } catch (const std::system_error& e) {
    return {Examined::Unreadable, "it cannot be read (" + e.code().message() + ")"};
  }
  // SQLite makes a database of an empty file.
  if (size == 0) return {Examined::Candidate, {}};
  // Sixteen bytes are compared although the text has fifteen letters: the terminating zero is part
  // of the format's signature.
  if (got < header.size() || std::memcmp(header.data(), "SQLite format 3", 16) != 0)
    return {Examined::Damaged, "file is not a database"};
  std::uint32_t pageSize = bigEndian(header.data() + 16, 2);
  // 65536 does not fit the two-byte field; the format writes it as 1.
  if (pageSize == 1) pageSize = 65536;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
  // 992 and is refused.
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return {Examined::Damaged, "file is not a database"};
  // The page count in the header counts only while it was written with the change counter.
  if (bigEndian(header.data() + 24, 4) == bigEndian(header.data() + 92, 4)) {
    // Widened before multiplying, because pages times page size can pass 32 bits. Ten pages of
    // 4096 expect 40960 bytes: a file of 36864 is cut short, a longer one passes.
    const std::uint64_t expected = std::uint64_t(bigEndian(header.data() + 28, 4)) * pageSize;
    if (expected > std::uint64_t(size))
      return {Examined::Damaged, "the file is cut short: " + std::to_string(size) + " of " + std::to_string(expected) + " bytes"};
  }
  return {Examined::Candidate, {}};
}

// Renames the file and its journals to "<name>.damaged-<stamp>" (with "-2" and on when that is
// taken), never over anything; answers the new name. What cannot be renamed leaves the library
// unavailable.
std::string setAside(const std::string& name, const std::string& why) {
  std::string aside;
  try {
    aside = KVLib::FS::moveAside(name, "damaged");
  } catch (const std::system_error& e) {
    throw LibraryUnavailable(name + " is damaged (" + why + ") and could not be set aside (" + e.code().message() +
                                 "); it was left alone and the library is unavailable",
                             false);
  } catch (const std::exception& e) {
    throw LibraryUnavailable(name + " is damaged (" + why + ") and could not be set aside (" + e.what() +
                                 "); it was left alone and the library is unavailable",
                             false);
  }
  // A journal left beside the name would be taken for the new file's.
  for (const char* suffix : {"-wal", "-journal", "-shm"}) {
    const std::string journal = name + suffix;
    if (!KVLib::FS::exists(journal)) continue;
    try {
      // When the journal cannot take the suffixed name it is deleted, since it must not stay
      // beside the library's name.
      if (!KVLib::FS::moveIfAbsent(journal, aside + suffix)) KVLib::FS::removeFile(journal);
    } catch (const std::exception& e) {
      // A journal that stays is only logged: the library file itself has already been renamed, so
      // the new library is still attempted.
      logger().log(KVLib::Logger::WARN, "{} stays beside the new library: {}", journal, e.what());
    }
  }
  return aside;
}

// Extended result codes keep the primary code in their low byte: 267 & 0xFF is 11, SQLITE_CORRUPT.
bool damagedCode(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool lockedCode(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Needs the damaged file to have left the name already. The note is logged here and also kept in
// the new object, from which Library::open fetches it for the caller.
std::shared_ptr<Library::Impl> makeFresh(const KVLib::FS::Filename& file, const std::string& aside, const std::string& why) {
  try {
    auto made = std::make_shared<Library::Impl>(file);
    std::string note = file.str() + " was damaged (" + why + "); it was renamed " +
                       std::string(KVLib::FS::nameView(aside)) + " and a new library was started";
    logger().log(KVLib::Logger::WARN, "{}", note);
    made->setOpeningNote(std::move(note));
    return made;
  } catch (const std::exception& e) {
    throw LibraryUnavailable(file.str() + " was damaged (" + why + ") and renamed " +
                                 std::string(KVLib::FS::nameView(aside)) + ", but no new library could be made (" +
                                 e.what() + "); the library is unavailable",
                             false);
  }
}

// The library object of the file, whatever lies there; LibraryUnavailable when there is none.
std::shared_ptr<Library::Impl> openLibraryFile(const KVLib::FS::Filename& file) {
  const std::string& name = file.str();
  const Examined found = examine(name);
  switch (found.kind) {
  case Examined::NotRegular:
  case Examined::Unreadable:
    throw LibraryUnavailable(name + " is no library: " + found.why + "; it was left alone and the library is unavailable",
                             false);
  case Examined::Damaged:
    // setAside is an argument, so it finishes before makeFresh begins; if it throws, nothing new
    // is created at the name.
    return makeFresh(file, setAside(name, found.why), found.why);
  case Examined::Missing:
  case Examined::Candidate:
    break;
  }
  try {
    return std::make_shared<Library::Impl>(file);
  } catch (const ForeignDatabase& e) {
    throw LibraryUnavailable(name + " is not a library of this product (" + std::string(e.what()) +
                                 "); it was left alone and the library is unavailable",
                             false);
  } catch (const SQLite::Exception& e) {
    // A lock is the one failure here that passes true for retry, which is what starts the
    // background thread in Access.
    if (lockedCode(e.getErrorCode()))
      throw LibraryUnavailable(name + " is locked by another program; the library is unavailable until it is free", true);
    // Where nothing lay at the name there is no file of ours to set aside, so even a damage code
    // is only reported.
    if (!damagedCode(e.getErrorCode()) || found.kind == Examined::Missing)
      throw LibraryUnavailable(name + " could not be opened (" + std::string(e.what()) + "); the library is unavailable",
                               false);
    // Damage that the header check cannot see, such as a broken page further in, arrives here and
    // takes the same way as damage found by examine.
    const std::string why = e.what();
    return makeFresh(file, setAside(name, why), why);
  }
}

} // namespace

// The cast gives null when the cache holds an entry of another type for this URL; Library::open
// turns that into a message.
std::shared_ptr<Library::Impl> Library::Impl::find(const KVLib::FS::Filename& file) {
  auto entry = Import::Cache::lookup(KVLib::URL::fromPath(file), [](const std::string& name) {
    return std::static_pointer_cast<Import::Cache::Entry>(openLibraryFile(KVLib::FS::Filename(name)));
  });
  return std::dynamic_pointer_cast<Impl>(entry);
}

// Exceptions derived from std::exception end as a message with an empty library. retry stays as
// Opening sets it unless a LibraryUnavailable says otherwise.
Library::Opening Library::open(const KVLib::FS::Filename& folder, bool report) {
  Opening out;
  const KVLib::FS::Filename file = KVLib::FS::Filename::join(folder.str(), "library.db");
  try {
    KVLib::FS::TempFile::removeStaleSaves(folder.str());
    auto impl = Impl::find(file);
    if (!impl) throw LibraryUnavailable(file.str() + " is opened as something else in this process", false);
    out.message = impl->takeOpeningNote();
    out.library = std::make_shared<Library>(std::move(impl));
    return out;
  } catch (const LibraryUnavailable& e) {
    out.message = e.what();
    out.retry = e.retry();
  } catch (const std::exception& e) {
    out.message = file.str() + " could not be opened (" + KVLib::exceptionString(e) + "); the library is unavailable";
  }
  // Background attempts pass false, so a lasting lock does not write the same warning at every
  // interval.
  if (report) logger().log(KVLib::Logger::WARN, "{}", out.message);
  return out;
}

// Taking the note empties it, so it is handed out once even if the same Impl is opened again.
std::string Library::Impl::takeOpeningNote() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_openingNote, {});
}

// Access

struct Library::Access::State {
  // folder and interval are set before the thread starts and not changed afterwards, so the thread
  // reads the folder without the mutex. library, retrying and stop are guarded by it once the
  // thread runs.
  KVLib::FS::Filename folder;
  std::chrono::milliseconds interval;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::shared_ptr<Library> library;
  bool retrying = false;
  bool stop = false;
};

Library::Access::Access(KVLib::FS::Filename folder, std::chrono::milliseconds retryInterval)
    : m_state(std::make_shared<State>()) {
  m_state->folder = std::move(folder);
  m_state->interval = retryInterval;
  Opening first = Library::open(m_state->folder);
  m_state->library = std::move(first.library);
  if (!first.retry) return;
  m_state->retrying = true;
  // The thread holds its own share of State and does not touch the Access object.
  m_thread = std::thread([state = m_state] {
    std::unique_lock lock(state->mutex);
    // A timeout gives false and leads to an attempt; stop gives true and ends the loop. The
    // condition is checked before sleeping, so a stop set during an attempt is noticed at once.
    while (!state->changed.wait_for(lock, state->interval, [&] { return state->stop; })) {
      // Opening can take a while; with the mutex free, library() and retrying() answer meanwhile.
      lock.unlock();
      Opening again = Library::open(state->folder, false);
      lock.lock();
      if (again.library) {
        logger().log(KVLib::Logger::INFO, "{} is free again; the library is available",
                     KVLib::FS::Filename::join(state->folder.str(), "library.db").str());
        state->library = std::move(again.library);
      } else if (!again.retry) {
        // The failure is final now. It is logged here because the attempt itself was told not to
        // report.
        logger().log(KVLib::Logger::WARN, "{}", again.message);
      } else {
        continue;
      }
      break;
    }
    // Every normal way out of the loop arrives here with the mutex held, so waiters see the
    // library and the end of retrying together.
    state->retrying = false;
    state->changed.notify_all();
  });
}

Library::Access::~Access() {
  if (!m_thread.joinable()) return;
  {
    // Setting stop under the mutex keeps it from slipping in between the thread's check and its
    // sleep. The lock must be gone before join, as the thread needs it to finish.
    std::lock_guard lock(m_state->mutex);
    m_state->stop = true;
  }
  m_state->changed.notify_all();
  m_thread.join();
}

std::shared_ptr<Library> Library::Access::library() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->library;
}

bool Library::Access::retrying() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->retrying;
}

// Returns early once the library is there or retrying has ended, so without a retry thread it does
// not wait at all.
bool Library::Access::waitForLibrary(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_state->mutex);
  m_state->changed.wait_for(lock, timeout, [&] { return m_state->library || !m_state->retrying; });
  return bool(m_state->library);
}

} // namespace OM
