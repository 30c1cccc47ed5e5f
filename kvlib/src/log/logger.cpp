/*
 * Turns log calls, scope timings and exceptions into text, and hands log records to each logger's
 * listeners. A new Logger starts at INFO, binds the debugger output and, if LOG_OUTFILE names a
 * file that can be opened, the shared file sink; it then enters the process-wide registry and
 * takes the level of the first matching LOG_LEVELS rule. log fills in the pattern and passes a
 * Record to Records::deliver, which calls the listeners under a lock. The exception functions
 * stand apart from the loggers and walk nested exceptions recursively, outermost first.
 */
#include <kvlib/log/logger.h>

#include <kvlib/core/env.h>
#include <kvlib/core/module.h>
#include <kvlib/core/utils.h>
#include <kvlib/fs/filename.h>

#include "log/logfile.h"
#include "log/logger_internal.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <locale>
#include <sstream>
#include <vector>

namespace KVLib {

// The position is the level number: levelName indexes with it and parseLevelRules turns a name
// back into it, so the order must not change.
const char* const Logger::levelNames[6] = {"NONE", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

const char* Logger::levelName(int level) noexcept {
  return level >= 0 && level < 6 ? levelNames[level] : "?";
}

namespace {

// Process-wide state. Never destroyed: loggers owned by other static objects may still come and
// go while the module's statics are being torn down.
struct Registry {
  std::mutex mutex;  // the logger list
  std::vector<Logger*> loggers;
  std::mutex fileMutex;  // the shared LOG_OUTFILE sink
  std::string fileName;
  // Weak, so the registry does not keep the file open; the loggers' listeners own it.
  std::weak_ptr<LogFile> file;
};

// Built by the first call, so static loggers can register whatever the order in which their files
// are initialised.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Parsed once, on first use; a later change of LOG_LEVELS has no effect.
const std::vector<LevelRule>& levelRules() {
  static const std::vector<LevelRule>* rules = new std::vector<LevelRule>(parseLevelRules(getenv("LOG_LEVELS")));
  return *rules;
}

std::string line(const Logger::Record& r) {
  std::string s;
  // The fixed characters take 5 and the longest level name 5 more, so 12 covers both without a
  // second allocation.
  s.reserve(r.logger->name().size() + r.text->size() + 12);
  s += '[';
  s += r.logger->name();
  s += "] ";
  s += Logger::levelName(r.level);
  s += ' ';
  s += *r.text;
  s += '\n';
  return s;
}

void debuggerSink(const Logger::Record& r) { debugOutput(line(r)); }

// "std::_Nested_exception<std::runtime_error>" is how this library's std::throw_with_nested
// names what the program threw as a std::runtime_error.
std::string exceptionTypeName(const std::exception& e) {
  std::string name = typeName(typeid(e));
  static constexpr std::string_view wrapper = "std::_Nested_exception<";
  // For the name above, 42 characters long, this drops the 23 of the wrapper and the closing
  // bracket and keeps the 18 of "std::runtime_error".
  if (name.size() > wrapper.size() && name.compare(0, wrapper.size(), wrapper) == 0 && name.back() == '>')
    name = name.substr(wrapper.size(), name.size() - wrapper.size() - 1);
  return name;
}

std::int64_t steadyNanos() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return std::max<std::int64_t>(ns.count(), 1);  // 0 means "not running"
}

} // namespace

std::shared_ptr<LogFile> LogFile::shared(const std::string& fileName) {
  Registry& reg = registry();
  // Held across open as well, so two threads asking for the same file at once share one sink.
  std::lock_guard lock(reg.fileMutex);
  if (reg.fileName == fileName)
    if (auto f = reg.file.lock()) return f;
  auto f = open(fileName);
  // Name and sink are replaced together and only on success, so a file that fails to open does not
  // displace the sink already remembered.
  if (f) {
    reg.fileName = fileName;
    reg.file = f;
  }
  return f;
}

// ---- level rules -------------------------------------------------------------------------------

std::vector<LevelRule> parseLevelRules(const std::string& text) {
  std::vector<LevelRule> rules;
  if (text.empty()) return rules;
  const auto icase = std::regex::ECMAScript | std::regex::icase;
  static const std::regex separator("\\s*,\\s*", icase);
  static const std::regex item("([^=]+)=(NONE|ERROR|WARN|INFO|DEBUG|TRACE)", icase);
  static const std::regex star("\\*");
  for (std::sregex_token_iterator it(text.begin(), text.end(), separator, -1), end; it != end; ++it) {
    // A named copy, because the matches in m point into the string and must not outlive it.
    std::string entry = *it;
    std::smatch m;
    if (!std::regex_match(entry, m, item)) continue;
    std::string level = m[2];
    for (char& c : level) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The item expression admits just the six names, so the search succeeds and index is from 0 to
    // 5.
    int index = int(std::find_if(std::begin(Logger::levelNames), std::end(Logger::levelNames),
                                 [&](const char* n) { return level == n; }) -
                    std::begin(Logger::levelNames));
    try {
      rules.push_back({std::regex(std::regex_replace(m[1].str(), star, ".*"), icase), index});
    } catch (const std::regex_error&) {
      // A name that is no valid expression once "*" is expanded is skipped like any malformed item.
    }
  }
  return rules;
}

// Order decides: with "*=WARN,net=DEBUG" the logger "net" gets WARN, so a specific rule has to
// come before a general one.
int levelFor(const std::vector<LevelRule>& rules, const std::string& name, int fallback) {
  for (const auto& r : rules)
    if (std::regex_match(name, r.pattern)) return r.level;
  return fallback;
}

// ---- listeners ---------------------------------------------------------------------------------

notification_added Logger::Records::bind(invokable<void()> f) {
  std::lock_guard lock(m_mutex);
  return Base::bind(std::move(f));
}

void Logger::Records::remove(std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  Base::remove(id);
}

void Logger::Records::setHandle(std::uint64_t id, NotificationBinder::Handle* handle) {
  std::lock_guard lock(m_mutex);
  Base::setHandle(id, handle);
}

// The lock is held while the listeners run, so records of several threads arrive one after
// another, and a removal on another thread waits until the delivery is over.
void Logger::Records::deliver(const Record& r) {
  std::lock_guard lock(m_mutex);
  notify(r);
}

// ---- logger ------------------------------------------------------------------------------------

Logger::Logger(const std::string& name) : Logger(name, true) {}

Logger::Logger(const std::type_info& type) : Logger(className(type), true) {}

Logger::Logger(const std::string& name, bool lockRegistry) : m_name(name), m_lockRegistry(lockRegistry) {
  // Has to come first: it sets INFO, which levelFor below receives as the fallback when no rule
  // matches.
  initialize();
  Registry& reg = registry();
  std::unique_lock lock(reg.mutex, std::defer_lock);
  // With lockRegistry false, here and in the destructor, guarding the logger list is up to the
  // caller.
  if (m_lockRegistry) lock.lock();
  reg.loggers.push_back(this);
  m_level.store(levelFor(levelRules(), m_name, m_level.load()), std::memory_order_relaxed);
}

Logger::~Logger() {
  Registry& reg = registry();
  std::unique_lock lock(reg.mutex, std::defer_lock);
  if (m_lockRegistry) lock.lock();
  auto it = std::find(reg.loggers.begin(), reg.loggers.end(), this);
  if (it != reg.loggers.end()) reg.loggers.erase(it);
}

void Logger::initialize() {
  m_level.store(INFO, std::memory_order_relaxed);
  m_records.bind(&debuggerSink);
  std::string file = getenv("LOG_OUTFILE");
  if (file.empty()) return;
  // The listener owns a share of the sink, which keeps the file open as long as the listener
  // exists.
  if (auto sink = LogFile::shared(file))
    m_records.bind([sink = std::move(sink)](const Record& r) { sink->writeLine(line(r)); });
}

void Logger::log(int level, std::string_view pattern, std::span<const _Str* const> args) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Placeholders take the arguments in order: "{} took {} ms" with "load" and 12 gives "load
    // took 12 ms". Once the arguments run out, a further "{}" is printed as it stands; surplus
    // arguments are ignored.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < args.size()) {
      args[next++]->print(os);
      ++i;
    } else {
      os.put(pattern[i]);
    }
  }
  const std::string text = std::move(os).str();
  // The record points at the local text, so a listener that needs it after the call must copy it.
  m_records.deliver(Record{this, level, &text});
}

Logger& Logger::root() {
  // Never destroyed, so a timer in a static object can still report while the process shuts down.
  static Logger* r = [] {
    std::string name;
    try {
      name = std::string(FS::stemView(moduleFileName()));
    } catch (const std::exception&) {
      name = "kvlib";
    }
    return new Logger(name, true);
  }();
  return *r;
}

// ---- scope timer -------------------------------------------------------------------------------

Logger::ScopedTimer::ScopedTimer(std::string name, bool start) : ScopedTimer(Logger::root(), std::move(name), start, DEBUG) {}

// Keeps a pointer to the logger, which must therefore outlive the timer.
Logger::ScopedTimer::ScopedTimer(Logger& logger, std::string name, bool start, int level)
    : m_name(std::move(name)), m_logger(&logger), m_level(level) {
  if (start) restart();
}

Logger::ScopedTimer::~ScopedTimer() {
  try {
    stop();
  } catch (...) {
    // A listener failing while a scope closes (perhaps during unwinding) must not end the program.
  }
}

void Logger::ScopedTimer::restart() { m_start = steadyNanos(); }

void Logger::ScopedTimer::stop() {
  if (!m_start) return;
  long long ms = (steadyNanos() - m_start) / 1000000;
  // Cleared before logging, so if a listener throws, the destructor's own stop does not report the
  // same span again. The division above drops fractions: 1,999,999 ns count as 1 ms.
  m_start = 0;
  m_logger->log(m_level, "{} took {} ms", m_name, ms);
}

// ---- exception texts ---------------------------------------------------------------------------

std::ostream& printException(std::ostream& os, std::exception_ptr e) { return printException(os, e, "\n\t"); }

std::ostream& printException(std::ostream& os, std::exception_ptr e, const std::string& separator) {
  if (!e) return os << "Unknown error";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    printException(os, x, separator);
  } catch (...) {
    os << "Unknown error";
  }
  return os;
}

std::ostream& printException(std::ostream& os, const std::exception& e) { return printException(os, e, "\n\t"); }

std::ostream& printException(std::ostream& os, const std::exception& e, const std::string& separator) {
  os << exceptionTypeName(e) << ": " << e.what();
  auto* nested = dynamic_cast<const std::nested_exception*>(&e);
  // A nested_exception created outside any catch block holds a null pointer, which must not be
  // passed to rethrow_exception.
  if (nested && nested->nested_ptr()) {
    try {
      std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& inner) {
      os << separator;
      printException(os, inner, separator);
    } catch (...) {
      os << separator << "Unknown error";
    }
  }
  return os;
}

std::string exceptionString(std::exception_ptr e, const std::string& separator) {
  std::ostringstream os;
  printException(os, e, separator);
  return std::move(os).str();
}

std::string exceptionString(const std::exception& e, const std::string& separator) {
  std::ostringstream os;
  printException(os, e, separator);
  return std::move(os).str();
}

} // namespace KVLib
