#include <kvplug/core/exceptions.h>

#include <kvlib/log/logger.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace KVPlug {

namespace {

// Constant-initialised, so a host may install its handler before any static constructor ran.
constinit std::atomic<ExceptionHandler> g_handler{nullptr};
constinit std::atomic<void (*)(const std::string&, const std::string&)> g_dialogShow{nullptr};
constinit std::atomic<void (*)()> g_dialogWake{nullptr};
std::atomic<std::thread::id> g_editorThread{};
constinit std::atomic<long long> g_intervalMs{10000};

// The one posted report. Posting only ever try-locks, so a reporting thread never waits.
struct Posted {
  std::mutex mutex;
  std::optional<PostedWarning> waiting;
  std::chrono::steady_clock::time_point last{};
  bool any = false;  // whether a report was posted before ("last" is meaningful)
  int held = 0;      // reports folded in since the last one was posted
};

// Never destroyed: a worker thread may still report while the module's statics go away.
Posted& posted() {
  static Posted* p = new Posted;
  return *p;
}

// Reports that found the slot locked; added to the next report's count.
constinit std::atomic<int> g_missed{0};

void logDialog(const std::string& title, const std::string& message) {
  KVLib::Logger& log = KVLib::Logger::root();
  if (log.admits(KVLib::Logger::WARN)) log.log(KVLib::Logger::WARN, "{} : {}", title, message);
}

void showNow(const std::string& title, const std::string& message) {
  if (auto show = g_dialogShow.load()) show(title, message);
  else logDialog(title, message);
}

void post(const std::string& title, const std::string& message) {
  Posted& p = posted();
  std::unique_lock lock(p.mutex, std::try_to_lock);
  if (!lock) {
    g_missed.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (p.waiting) {
    ++p.waiting->count;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (p.any && now - p.last < std::chrono::milliseconds(g_intervalMs.load())) {
    ++p.held;
    return;
  }
  p.waiting = PostedWarning{title, message, 1 + p.held + g_missed.exchange(0)};
  p.held = 0;
  p.last = now;
  p.any = true;
  lock.unlock();
  if (auto wake = g_dialogWake.load()) wake();
}

} // namespace

ExceptionHandler setExceptionHandler(ExceptionHandler handler) noexcept { return g_handler.exchange(handler); }

void reportException(const std::string& title, const std::string& prefix) noexcept {
  try {
    const std::string description = KVLib::exceptionString(std::current_exception());
    KVLib::Logger& log = KVLib::Logger::root();
    if (log.admits(KVLib::Logger::WARN)) log.log(KVLib::Logger::WARN, "Exception : {}", description);
    const std::string message = prefix + description;
    if (ExceptionHandler handler = g_handler.load()) {
      try {
        handler(title, message);
      } catch (...) {
        // The host's handler failed; what it was told is in the log already.
      }
    } else if (isEditorThread()) {
      showNow(title, message);
    } else {
      post(title, message);
    }
  } catch (...) {
    // Out of memory or a failing log sink: there is nobody left to tell.
  }
}

void reportWarning() noexcept { reportException("Warning", ""); }

void postWarning(const std::string& title, const std::string& message) noexcept {
  try {
    logDialog(title, message);
    if (ExceptionHandler handler = g_handler.load()) {
      try {
        handler(title, message);
      } catch (...) {
      }
    } else {
      post(title, message);
    }
  } catch (...) {
  }
}

WarningDialog setWarningDialog(WarningDialog dialog) noexcept {
  WarningDialog old;
  old.show = g_dialogShow.exchange(dialog.show);
  old.wake = g_dialogWake.exchange(dialog.wake);
  return old;
}

void setEditorThread() noexcept { g_editorThread.store(std::this_thread::get_id()); }
void clearEditorThread() noexcept { g_editorThread.store(std::thread::id()); }
bool isEditorThread() noexcept {
  return g_editorThread.load() != std::thread::id() && g_editorThread.load() == std::this_thread::get_id();
}

std::optional<PostedWarning> takePostedWarning() {
  Posted& p = posted();
  std::lock_guard lock(p.mutex);
  return std::exchange(p.waiting, std::nullopt);
}

bool showPostedWarning() {
  std::optional<PostedWarning> w = takePostedWarning();
  if (!w) return false;
  std::string message = w->message;
  if (w->count > 1)
    message += "\n\n(" + std::to_string(w->count - 1) + (w->count == 2 ? " further exception was" : " further exceptions were") +
               " logged.)";
  showNow(w->title, message);
  return true;
}

std::chrono::milliseconds postedWarningInterval() noexcept { return std::chrono::milliseconds(g_intervalMs.load()); }

void setPostedWarningInterval(std::chrono::milliseconds interval) noexcept {
  g_intervalMs.store(interval.count() < 0 ? 0 : interval.count());
}

} // namespace KVPlug

extern "C" void KVPSetExceptionHandler(KVPlug::ExceptionHandler handler) { KVPlug::setExceptionHandler(handler); }
