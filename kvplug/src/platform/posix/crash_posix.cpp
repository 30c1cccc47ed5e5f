// The crash writer: fatal signals write a text report into the user's crash folder, then go on
// to whatever handled them before. Everything the signal handler needs is prepared when the
// handler is installed; inside it only async-signal-safe calls are made.
#include <kvplug/core/exceptions.h>

#include <kvlib/core/env.h>
#include <kvlib/core/error.h>
#include <kvlib/core/module.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace KVPlug {

namespace {

// The position of a signal in this table is its key everywhere: kSignalNames and
// CrashState::previous are indexed the same way, so entries must be added or reordered in step.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
constexpr const char* kSignalNames[] = {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"};
constexpr std::size_t kPathMax = 4096;
// createReport writes at most two digits, so this cannot go above 99 without changing the digit
// code there: 100 would give '0' + 10, which is a colon.
constexpr int kMaxNumbered = 99;

// Written under g_installMutex before the handler is installed; read by the handler.
struct CrashState {
  // Slot i holds what handled kSignals[i] before ours. It must never hold our own handler, or
  // passing a signal on would come straight back here.
  struct sigaction previous[kSignalCount];
  bool installed = false;
  char moduleFile[kPathMax] = {};  // full path, for the report
  char reportName[kPathMax] = {};  // file name inside the folder
};

CrashState g_state;
// The descriptor is owned here and is -1 while there is no folder. It is opened ahead of time so
// that the handler needs no path lookup for the folder itself.
constinit std::atomic<int> g_folderFd{-1};
constinit std::atomic<bool> g_write{false};
// Set by the first fatal signal, even when reports are switched off, and cleared only by
// installCrashHandler.
constinit std::atomic<bool> g_handling{false};
std::mutex g_installMutex;

// ---- async-signal-safe output -------------------------------------------------------------------

class Out {
public:
  // The descriptor is borrowed: writeReport closes it after this object has gone.
  explicit Out(int fd) noexcept : m_fd(fd) {}
  ~Out() { flush(); }
  Out& text(const char* s) noexcept {
    while (*s) put(*s++);
    return *this;
  }
  Out& dec(long long v) noexcept {
    // The largest 64-bit value has 20 digits, so 24 is enough; the sign goes straight to put.
    char buf[24];
    int n = 0;
    // Negating in unsigned arithmetic also covers the smallest long long, whose positive
    // counterpart does not fit the signed type.
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Digits come out last first, so 120 is stored as "021" and then emitted backwards. The do
    // loop makes 0 print one digit.
    do buf[n++] = char('0' + u % 10); while (u /= 10);
    if (v < 0) put('-');
    while (n) put(buf[--n]);
    return *this;
  }
  Out& hex(unsigned long long v) noexcept {
    put('0');
    put('x');
    // Fixed width: 16 digits from the top nibble down, so 255 prints as 0x00000000000000ff.
    for (int shift = 60; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 15]);
    return *this;
  }
  // Handles short writes and interruptions. When writing fails the rest is dropped and the length
  // still returns to 0, which is what lets put store a byte after flushing without checking again.
  void flush() noexcept {
    const char* p = m_buf;
    while (m_len > 0) {
      ssize_t n = ::write(m_fd, p, m_len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      m_len -= std::size_t(n);
    }
    m_len = 0;
  }

private:
  void put(char c) noexcept {
    if (m_len == sizeof m_buf) flush();
    m_buf[m_len++] = c;
  }
  int m_fd;
  char m_buf[512];
  std::size_t m_len = 0;
};

// Cuts text that is too long and terminates it in every case, so the handler can walk the array up
// to its zero. The size must be at least 1.
void copyText(char* to, std::size_t size, const std::string& from) noexcept {
  std::size_t n = from.size() < size - 1 ? from.size() : size - 1;
  std::memcpy(to, from.data(), n);
  to[n] = 0;
}

// "<name>.mdmp" first, then "<name without .mdmp>.2.mdmp" and so on; never follows or reuses
// an existing entry, so a planted link or file cannot redirect the report.
int createReport(int folder) noexcept {
  const char* base = g_state.reportName;
  int fd = ::openat(folder, base, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Only a name already taken leads to the numbered names; other errors would repeat for each of
  // them.
  if (fd >= 0 || errno != EEXIST) return fd;
  std::size_t len = std::strlen(base);
  // For "plug.so.mdmp" the length is 12 and the stem 7, which gives "plug.so.2.mdmp" next.
  const std::size_t stem = len > 5 ? len - 5 : len;  // without ".mdmp"
  char name[kPathMax + 8];
  // The longest ending, ".99.mdmp" with its zero, takes 9 bytes, so stem + 9 must fit in the
  // array.
  if (stem + 8 >= sizeof name) return -1;
  for (int i = 2; i <= kMaxNumbered; ++i) {
    std::memcpy(name, base, stem);
    std::size_t k = stem;
    name[k++] = '.';
    if (i >= 10) name[k++] = char('0' + i / 10);
    name[k++] = char('0' + i % 10);
    // Six bytes: the five of the extension and the terminating zero, needed because name still
    // holds the previous attempt.
    std::memcpy(name + k, ".mdmp", 6);
    fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void writeRegisters(Out& out, void* context) noexcept {
#if defined(__x86_64__)
  static constexpr struct { const char* name; int index; } regs[] = {
      {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
      {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
      {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
      {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
      {"cr2", REG_CR2}};
  const auto* uc = static_cast<const ucontext_t*>(context);
  out.text("registers:\n");
  for (const auto& r : regs)
    out.text("  ").text(r.name).text(" ").hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index])).text("\n");
#elif defined(__aarch64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  out.text("registers:\n  pc ").hex(uc->uc_mcontext.pc).text("\n  sp ").hex(uc->uc_mcontext.sp).text("\n");
  for (int i = 0; i < 31; ++i) out.text("  x").dec(i).text(" ").hex(uc->uc_mcontext.regs[i]).text("\n");
#else
  (void)context;
  out.text("registers: not recorded on this processor\n");
#endif
}

// Gives up silently when there is no folder or no file can be created; the caller passes the
// signal on either way.
void writeReport(int index, const siginfo_t* info, void* context) noexcept {
  int folder = g_folderFd.load();
  if (folder < 0) return;
  int fd = createReport(folder);
  if (fd < 0) return;
  {
    // The enclosing block ends this object's life before fsync and close, so its last buffered
    // bytes reach the file.
    Out out(fd);
    out.text("Crash report\nmodule: ").text(g_state.moduleFile).text("\n");
    out.text("signal: ").dec(info->si_signo).text(" ").text(kSignalNames[index]).text(" code ").dec(info->si_code).text("\n");
    out.text("fault address: ").hex(reinterpret_cast<unsigned long long>(info->si_addr)).text("\n");
    out.text("process: ").dec(::getpid()).text(" thread: ").dec(long(::syscall(SYS_gettid))).text("\n");
    writeRegisters(out, context);
    out.text("backtrace:\n");
    // backtrace_symbols_fd writes to the descriptor directly, past the buffer. Without this flush
    // its lines would land ahead of the heading. The same holds for the maps below.
    out.flush();
    void* frames[64];
    int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);
    out.text("maps:\n");
    out.flush();
    int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
      char buf[4096];
      for (;;) {
        ssize_t r = ::read(maps, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (ssize_t done = 0; done < r;) {
          // A write may take only part of the chunk, so it continues from where the last one
          // stopped.
          ssize_t w = ::write(fd, buf + done, std::size_t(r - done));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          done += w;
        }
      }
      ::close(maps);
    }
  }
  ::fsync(fd);
  ::close(fd);
}

void restorePrevious() noexcept {
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_state.previous[i], nullptr);
}

// Writes the report, puts the former handlers back and lets the signal reach them. A signal raised
// here stays blocked while this function runs, so it is delivered to the former handler only after
// the return.
void onFatalSignal(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  int index = 0;
  while (index < kSignalCount && kSignals[index] != sig) ++index;
  if (index == kSignalCount) return;
  // One report per process: a second fault (here or on another thread) goes straight on.
  if (!g_handling.exchange(true) && g_write.load()) writeReport(index, info, context);
  restorePrevious();
  errno = savedErrno;
  // A fault raised by the processor repeats when the instruction runs again, now reaching the
  // previous handler with its true details; a signal that was sent must be sent again.
  if (info->si_code <= 0 || sig == SIGABRT) ::raise(sig);
}

bool isOurs(const struct sigaction& a) noexcept {
  // The flag is tested first because sa_sigaction shares its storage with sa_handler and has
  // meaning only when SA_SIGINFO is set.
  return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == &onFatalSignal;
}

// Opens (creating when missing) a folder that only the user can write into.
int openFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/')
    throw std::runtime_error("Crash report folder is not an absolute path: " + folder);
  // Creates each level in turn: "/home/u/x" gives "/home", "/home/u" and "/home/u/x". Starting at
  // 1 skips the root, and levels that exist are accepted.
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    std::string part = folder.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw KVLib::syscall_error("Could not create directory : " + part);
  }
  // O_NOFOLLOW refuses a link as the last element only. The checks below use the open descriptor,
  // so they concern the very folder that reports go into, even if the path is changed meanwhile.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw KVLib::syscall_error("Could not open crash report folder : " + folder);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    ::close(fd);
    throw std::runtime_error("Crash report folder is not the user's own: " + folder);
  }
  return fd;
}

// backtrace() loads its unwinder on first use, which must not happen inside the handler.
void warmUpBacktrace() noexcept {
  void* frames[4];
  (void)::backtrace(frames, 4);
}

} // namespace

// Only builds the path; openFolder creates it. With HOME "/home/u", no XDG_STATE_HOME and a module
// "/opt/plug.so" the result is "/home/u/.local/state/plug".
std::string defaultCrashReportFolder() {
  std::string state = KVLib::getenv("XDG_STATE_HOME");
  if (state.empty() || state.front() != '/') {
    std::string home = KVLib::getenv("HOME");
    if (home.empty() || home.front() != '/') throw std::runtime_error("No folder for crash reports: HOME is not set");
    state = home + "/.local/state";
  }
  std::string stem = "except";
  try {
    std::string file = KVLib::moduleFileName();
    file = file.substr(file.find_last_of('/') + 1);
    // Cuts at the first dot, so "plug.x.so" gives "plug"; a name that begins with a dot is kept
    // whole.
    if (auto dot = file.find('.'); dot != std::string::npos && dot > 0) file.resize(dot);
    if (!file.empty()) stem = file;
  } catch (const std::exception&) {
  }
  return state + "/" + stem;
}

// Keeps the module's own extension: "plug.so" gives "plug.so.mdmp". createReport counts on the
// five characters at the end.
std::string crashReportFileName() {
  try {
    std::string file = KVLib::moduleFileName();
    file = file.substr(file.find_last_of('/') + 1);
    if (!file.empty()) return file + ".mdmp";
  } catch (const std::exception&) {
  }
  return "except.mdmp";
}

// A signal stack belongs to one thread, so each thread that should survive its own stack overflow
// long enough to report must call this. Calling it again does nothing, and a stack set up by
// someone else is kept.
void prepareThreadForCrashReports() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  // At least 64 KiB, since the report functions keep path and copy buffers of about 4 KiB each on
  // this stack.
  const std::size_t size = std::size_t(SIGSTKSZ) > 65536 ? std::size_t(SIGSTKSZ) : 65536;
  void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) throw KVLib::syscall_error("Could not allocate a signal stack");
  stack_t st{};
  st.ss_sp = mem;
  st.ss_size = size;
  if (::sigaltstack(&st, nullptr) != 0) {
    // Saved first because munmap may change errno.
    int code = errno;
    ::munmap(mem, size);
    throw KVLib::syscall_error(code, "Could not install a signal stack");
  }
  // The stack stays for the thread's life: a signal may arrive until its very end.
}

// May be called again to change folder or settings. Whatever can throw comes before the handlers
// are switched, so a failure leaves the signal actions as they were.
void installCrashHandler(const CrashReportSettings& settings) {
  std::lock_guard lock(g_installMutex);
  const std::string folder = settings.folder.empty() ? defaultCrashReportFolder() : settings.folder;
  int fd = openFolder(folder);
  copyText(g_state.moduleFile, sizeof g_state.moduleFile, [] {
    try {
      return KVLib::moduleFileName();
    } catch (const std::exception&) {
      return std::string("unknown");
    }
  }());
  copyText(g_state.reportName, sizeof g_state.reportName, crashReportFileName());
  try {
    prepareThreadForCrashReports();
  } catch (...) {
    ::close(fd);
    throw;
  }
  warmUpBacktrace();
  // The new descriptor is published before the old one is closed, so a handler that loads it from
  // here on does not get the closed one.
  int old = g_folderFd.exchange(fd);
  if (old >= 0) ::close(old);
  g_write.store(settings.write);
  // Arms the writer again after an earlier report.
  g_handling.store(false);

  struct sigaction action {};
  action.sa_sigaction = &onFatalSignal;
  // SA_ONSTACK moves the handler to the signal stack; after a stack overflow there is no room left
  // on the normal one.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction before {};
    if (::sigaction(kSignals[i], &action, &before) != 0) continue;
    // Installed again (or restored by a report): keep the handler that was there first.
    if (!isOurs(before)) g_state.previous[i] = before;
  }
  g_state.installed = true;
}

// Handlers go first and the folder is closed last. Signal stacks stay in place.
void removeCrashHandler() noexcept {
  std::lock_guard lock(g_installMutex);
  if (!g_state.installed) return;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction now {};
    // A handler installed after ours stays; restoring would silently remove it.
    if (::sigaction(kSignals[i], nullptr, &now) == 0 && isOurs(now)) ::sigaction(kSignals[i], &g_state.previous[i], nullptr);
  }
  g_state.installed = false;
  int fd = g_folderFd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// SIGSEGV stands for the whole set. The answer is also false after a report, since the former
// handlers are then back although the installed flag is still set.
bool crashHandlerInstalled() noexcept {
  std::lock_guard lock(g_installMutex);
  if (!g_state.installed) return false;
  struct sigaction now {};
  return ::sigaction(SIGSEGV, nullptr, &now) == 0 && isOurs(now);
}

// Takes no lock and leaves the handlers in place: with reports off, signals are still caught and
// passed on.
void setCrashReportsEnabled(bool write) noexcept { g_write.store(write); }

} // namespace KVPlug
