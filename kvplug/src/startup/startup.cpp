/*
 * Keeps process-wide lists of the start-up objects that exist and of the failures, guarded by one
 * mutex. The detail functions add and remove entries as objects come and go, built and failures
 * hand out copies, and reportFailures passes each failure to the log at most once.
 */
#include <kvplug/startup/startup.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace KVPlug::Startup {

namespace {

struct Record {
  std::mutex mutex;
  std::vector<const Row*> built;
  std::vector<Failure> failures;
  std::size_t reported = 0;  // failures logged so far
};

// Created by the first start-up object, so it outlives all of them.
Record& record() {
  static Record r;
  return r;
}

} // namespace

const char* kindName(Kind kind) noexcept {
  switch (kind) {
  case Kind::Constant: return "constant";
  case Kind::Computed: return "computed";
  case Kind::SharedInstance: return "shared instance";
  case Kind::LazySingleton: return "lazy singleton";
  case Kind::Registration: return "registration";
  case Kind::Registry: return "registry";
  }
  return "?";
}

const char* catalogueName(Catalogue catalogue) noexcept {
  switch (catalogue) {
  case Catalogue::Framework: return "framework";
  case Catalogue::Product: return "product";
  case Catalogue::Engine: return "engine";
  }
  return "?";
}

std::vector<const Row*> built() {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  return r.built;
}

std::vector<Failure> failures() {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  return r.failures;
}

void reportFailures() noexcept {
  try {
    std::vector<Failure> fresh;
    {
      Record& r = record();
      std::lock_guard lock(r.mutex);
      fresh.assign(r.failures.begin() + std::ptrdiff_t(r.reported), r.failures.end());
      r.reported = r.failures.size();
    }
    // The lock is released by now, so a logger that reaches back into this record cannot deadlock.
    // The batch already counts as reported: with three failures and one reported before, two are
    // copied and the index becomes three, even if logging then throws.
    KVLib::Logger& log = KVLib::Logger::root();
    for (const Failure& f : fresh)
      log.log(KVLib::Logger::ERROR, "Start-up object failed: {} ({}): {}", f.row.what,
              catalogueName(f.row.catalogue()), f.message);
  } catch (...) {
    // Logging failed as well; the failures stay listed.
  }
}

namespace detail {

void noteBuilt(const Row& row) noexcept {
  try {
    Record& r = record();
    std::lock_guard lock(r.mutex);
    // The address is stored, so the row must stay alive while listed, and noteDestroyed must get
    // the same object.
    r.built.push_back(&row);
  } catch (...) {
    // Only the listing is lost; the object itself exists.
  }
}

void noteFailed(const Row& row, std::exception_ptr error) noexcept {
  try {
    // The text is built before the lock is taken, which keeps the locked part short.
    std::string message = KVLib::exceptionString(error);
    Record& r = record();
    std::lock_guard lock(r.mutex);
    r.failures.push_back(Failure{row, std::move(message)});
  } catch (...) {
  }
}

void noteDestroyed(const Row& row) noexcept {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  // The row may be absent, because noteBuilt can fail to list it without telling its caller.
  auto it = std::find(r.built.begin(), r.built.end(), &row);
  if (it != r.built.end()) r.built.erase(it);
}

void throwNotBuilt(const Row& row) {
  throw std::logic_error(std::string("Start-up object was not built: ") + row.what);
}

} // namespace detail

} // namespace KVPlug::Startup
