// Asynchronous and synchronous file reads, the I/O poll queue, mapped files and input data.
#include <kvlib/async/inputdata.h>
#include <kvlib/async/io.h>
#include <kvlib/async/mappedfile.h>
#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>

#include "platform/posix/asyncio_posix.h"
#include "testutil.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace KVLib::Async;
using namespace KVLib::Async::IO;

namespace {

template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 251) % 26);
  return s;
}

std::string text(std::pair<const uint8_t*, std::size_t> r) { return std::string(reinterpret_cast<const char*>(r.first), r.second); }
std::string text(std::tuple<uint8_t*, std::size_t> r) { return std::string(reinterpret_cast<const char*>(std::get<0>(r)), std::get<1>(r)); }

// The bytes that the process's threads other than this one have read from files, as the
// kernel counts them.
std::uint64_t bytesReadByOtherThreads() {
  const std::string self = std::to_string(::gettid());
  std::uint64_t total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream io(task.path() / "io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
      if (key == "rchar:") total += value;
  }
  return total;
}

// Both ways of reading: through the page cache at once, and through the workers.
class AsyncIO : public KVTest::TempDir, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    TempDir::SetUp();
    readFastPath = GetParam();
    content = pattern(100000);
    writeFile("data.bin", content);
  }
  void TearDown() override {
    readFastPath = true;
    TempDir::TearDown();
  }
  IOPollQueue queue;
  Scheduler scheduler{queue};
  Scheduler::Scope scope{scheduler};
  std::string content;
};

Future<std::string> readTwo(File& f, Buffer& a, Buffer& b) {
  auto [pa, na] = co_await f.readAsync(a, 0, 10);
  auto [pb, nb] = co_await f.readAsync(b, 99990, 100);
  co_return std::string(reinterpret_cast<char*>(pa), na) + "|" + std::string(reinterpret_cast<char*>(pb), nb);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(PageCacheAndWorkers, AsyncIO, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PageCache" : "Workers"; });

TEST_P(AsyncIO, ReadsAtOffsetsAndAtTheEnd) {
  File f(path("data.bin"));
  Buffer buffer(70000);
  struct Case {
    uint64_t offset;
    std::size_t count;
    std::size_t expected;
  } cases[] = {{0, 70000, 70000}, {12345, 1, 1}, {99000, 5000, 1000}, {100000, 10, 0}, {500000, 10, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
    std::string want = content.substr(std::min<std::size_t>(c.offset, content.size()), c.expected);
    EXPECT_EQ(text(f.read(buffer, c.offset, c.count)), want);
    Future<uint8_t*, std::size_t> r = f.readAsync(buffer, c.offset, c.count);
    scheduler.run();
    EXPECT_TRUE(r.available());
    EXPECT_FALSE(buffer.busy());
    EXPECT_EQ(text(r.get()), want);
  }
  EXPECT_EQ(readTwo(f, buffer, *std::make_unique<Buffer>(100)).get(), content.substr(0, 10) + "|" + content.substr(99990));
}

TEST_P(AsyncIO, CountIsCheckedAgainstTheCapacity) {
  File f(path("data.bin"));
  Buffer buffer(4096);
  EXPECT_EQ(f.read(buffer, 0, 4096).second, 4096u);
  EXPECT_EQ(errorOf([&] { (void)f.read(buffer, 0, 4097); }), "Invalid length");
  EXPECT_EQ(errorOf([&] { (void)f.readAsync(buffer, 0, 4097); }), "Invalid length");
  EXPECT_FALSE(buffer.busy());
}

TEST_P(AsyncIO, PollReportsCompletionsAndOnlyWaitsForOutstandingReads) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.poll(noDeadline)); // nothing outstanding: false at once, whatever the deadline
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  File f(path("data.bin"));
  Buffer buffer(100);
  Future<uint8_t*, std::size_t> r = f.readAsync(buffer, 0, 100);
  if (GetParam()) {
    EXPECT_TRUE(r.available()); // completed inside readAsync
  }
  EXPECT_TRUE(queue.poll(noDeadline));         // a completion ran (there, or in this poll)
  EXPECT_FALSE(queue.poll(noDeadline));        // and was counted once
  EXPECT_EQ(text(r.get()), content.substr(0, 100));
}

TEST_P(AsyncIO, BusyBufferKeepsItsRead) {
  readFastPath = false; // keep the first read in flight
  File f(path("data.bin"));
  Buffer buffer(100);
  Future<uint8_t*, std::size_t> first = f.readAsync(buffer, 10, 20);
  EXPECT_TRUE(buffer.busy());
  EXPECT_EQ(errorOf([&] { (void)f.readAsync(buffer, 0, 5); }), "Operation already in progress");
  EXPECT_EQ(errorOf([&] { (void)f.read(buffer, 0, 5); }), "Operation already in progress");
  scheduler.run();
  EXPECT_EQ(text(first.get()), content.substr(10, 20));
}

TEST_P(AsyncIO, ReadThatCannotStartLeavesNothingRegistered) {
  File f(path("data.bin"));
  Buffer buffer(100);
  for (uint64_t offset : {uint64_t(1) << 63, ~uint64_t(0)}) {
    try {
      (void)f.readAsync(buffer, offset, 10);
      FAIL() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EINVAL);
      EXPECT_EQ(std::string(e.what()).substr(0, 4), "read");
    }
    ASSERT_FALSE(buffer.busy());
    EXPECT_FALSE(queue.poll(noDeadline)); // would wait for ever if the read stayed registered
  }
  File moved(std::move(f));
  EXPECT_THROW((void)f.readAsync(buffer, 0, 10), KVLib::syscall_error); // no file any more: EBADF
  EXPECT_FALSE(queue.poll(noDeadline));
  Future<uint8_t*, std::size_t> ok = moved.readAsync(buffer, 0, 10);
  scheduler.run();
  EXPECT_EQ(text(ok.get()), content.substr(0, 10));
}

TEST_P(AsyncIO, FailuresOfTheReadReachTheConsumer) {
  File folder{KVLib::FS::File(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  Buffer buffer(100);
  try {
    Future<uint8_t*, std::size_t> r = folder.readAsync(buffer, 0, 10);
    scheduler.run();
    r.get();
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EISDIR);
  }
  EXPECT_FALSE(buffer.busy());
  EXPECT_THROW((void)folder.read(buffer, 0, 10), KVLib::syscall_error);
}

TEST_P(AsyncIO, NeedsAScheduler) {
  File f(path("data.bin"));
  Buffer buffer(100);
  std::thread([&] { EXPECT_EQ(errorOf([&] { (void)f.readAsync(buffer, 0, 10); }), "No scheduler active"); }).join();
  EXPECT_FALSE(buffer.busy());
  // A scheduler without an I/O poll queue registers nothing; the read completes in a later
  // poll of this thread that waits for reads.
  Scheduler plain;
  Future<uint8_t*, std::size_t> r;
  {
    Scheduler::Scope s(plain);
    r = f.readAsync(buffer, 0, 10);
    plain.run();
  }
  Buffer other(10);
  while (!r.available()) { // a poll that waits for reads of its own runs every completion posted
    Future<uint8_t*, std::size_t> mine = f.readAsync(other, 20, 10);
    scheduler.run();
    EXPECT_EQ(text(mine.get()), content.substr(20, 10));
  }
  EXPECT_EQ(text(r.get()), content.substr(0, 10));
}

TEST_P(AsyncIO, BuffersAndFilesGoingAwayWithReadsInFlight) {
  Future<uint8_t*, std::size_t> orphan;
  {
    File f(path("data.bin"));
    auto buffer = std::make_unique<Buffer>(50000);
    orphan = f.readAsync(*buffer, 0, 50000);
    buffer.reset(); // cancelled or waited for; the memory is not written afterwards
  }
  (void)queue.poll(noDeadline); // true when the read had completed at once
  EXPECT_FALSE(queue.poll(noDeadline)); // nothing left to wait for
  if (orphan.available()) EXPECT_EQ(std::get<1>(orphan.get()), 50000u);
  else EXPECT_EQ(errorOf([&] { orphan.get(); }), "broken promise");

  Buffer buffer(50000);
  Future<uint8_t*, std::size_t> r;
  {
    File f(path("data.bin"));
    r = f.readAsync(buffer, 0, 50000);
  } // queued reads fail with "Operation canceled", running ones finish
  scheduler.run();
  try {
    EXPECT_EQ(std::get<1>(r.get()), 50000u);
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ECANCELED);
  }
  EXPECT_FALSE(buffer.busy());
}

// A read that ended before its file closes, seen by nobody yet: the close must still come after
// the worker's last use of the descriptor (ThreadSanitizer checks the order).
TEST_P(AsyncIO, AFileClosesAfterAReadThatEndedUnseen) {
  Buffer buffer(50000);
  Future<uint8_t*, std::size_t> r;
  {
    const std::uint64_t before = bytesReadByOtherThreads();
    File f(path("data.bin"));
    r = f.readAsync(buffer, 0, 50000);
    // Until a worker has read the bytes, as the kernel counts them: nothing here synchronises
    // with it, and a fixed pause may end before a busy machine has run the worker at all (the
    // close then rightly cancels the read). The fast path reads on this thread, at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!GetParam() && bytesReadByOtherThreads() < before + 50000 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  scheduler.run();
  EXPECT_EQ(std::get<1>(r.get()), 50000u);
}

TEST_P(AsyncIO, ThreadsSharingOneQueueWaitOnlyForTheirOwnReads) {
  File f(path("data.bin"));
  bool fast = GetParam();
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Scheduler s(queue);
      Scheduler::Scope scope(s);
      Buffer buffer(1000);
      for (int i = 0; i < 50; ++i) {
        uint64_t offset = uint64_t(t * 20000 + i * 100);
        Future<uint8_t*, std::size_t> r = f.readAsync(buffer, offset, 1000);
        s.run();
        EXPECT_EQ(text(r.get()), content.substr(offset, 1000));
      }
      ++done;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(done, 4);
  (void)fast;
}

TEST_P(AsyncIO, WaitsEndAtTheDeadlineOrAWake) {
  // A read registered and never started: only the deadline or a wake ends the wait.
  BufferImpl pending;
  queue.attach(pending);
  EXPECT_EQ(errorOf([&] { queue.attach(pending); }), "Operation already in progress");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.poll(deadlineAfter(std::chrono::milliseconds(30))));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
  EXPECT_FALSE(queue.poll(deadlineAfter(-std::chrono::milliseconds(1)))); // passed: no wait

  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.wake();
  });
  EXPECT_TRUE(queue.poll(noDeadline));
  waker.join();
  pending.withdraw();
  EXPECT_FALSE(queue.poll(noDeadline));
}

using AsyncFiles = KVTest::TempDir;

TEST_F(AsyncFiles, SynchronousReadsOnThisThreadsScheduler) {
  writeFile("x", "hello world");
  Scheduler& own = Scheduler::thisThread();
  Scheduler::Scope scope(own);
  File f(path("x"));
  Buffer buffer(64);
  Future<uint8_t*, std::size_t> r = f.readAsync(buffer, 6, 64);
  own.run();
  EXPECT_EQ(text(r.get()), "world");
  EXPECT_EQ(text(f.read(buffer, 0, 5)), "hello");
  EXPECT_THROW(File(path("missing")), KVLib::syscall_error);
}

TEST_F(AsyncFiles, MappedFileRanges) {
  std::string content = pattern(100000);
  writeFile("m.bin", content);
  struct Case {
    uint64_t offset, length;
    std::size_t size;
  } cases[] = {{70000, 10, 10}, {0, 0, 100000}, {70000, 0, 30000}, {4096, 4096, 4096}, {100000, 0, 0}, {99999, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    KVLib::MappedFile m(path("m.bin"), c.offset, c.length); // the file is closed, the mapping stays
    ASSERT_EQ(m.size(), c.size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), m.size()), content.substr(c.offset, c.size));
  }
  KVLib::FS::File file = KVLib::FS::File::open(path("m.bin"), KVLib::FS::File::Read);
  KVLib::MappedFile whole(file);
  EXPECT_EQ(whole.size(), 100000u);
  KVLib::MappedFile moved(std::move(whole));
  EXPECT_EQ(moved.data()[3], uint8_t(content[3]));

  // Ranges past the end (a truncated file) are refused: touching them would raise SIGBUS.
  for (auto [offset, length] : {std::pair<uint64_t, uint64_t>{100001, 0}, {99999, 2}, {0, 100001}, {5, ~uint64_t(0)}})
    EXPECT_THROW(KVLib::MappedFile(path("m.bin"), offset, length), std::out_of_range);
  EXPECT_THROW(KVLib::MappedFile(path("missing"), 0, 0), KVLib::syscall_error);
}

TEST(AsyncInputData, NamedByteRanges) {
  KVLib::Ref<KVLib::InputData> d(new KVLib::StringInputData("schema.xsd", "hello"));
  EXPECT_EQ(d->size, 5u);
  EXPECT_EQ(d->name, "schema.xsd");
  std::string text = "abc";
  KVLib::StringInputData s("t", text);
  EXPECT_EQ(s.data, reinterpret_cast<const uint8_t*>(text.data()));
  EXPECT_EQ(s.size, 3u);
  uint8_t raw[4] = {1, 2, 3, 4};
  KVLib::StringInputData r("r", raw, 2);
  EXPECT_EQ(r.size, 2u);
  EXPECT_EQ(r.data[1], 2);
}
