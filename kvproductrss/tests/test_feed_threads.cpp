// Downloads on several threads at once, from the first request of the process on: libcurl's
// set-up, the static handlers and the binding contexts are shared or per thread as they must be.
#include "localserver.h"

#include <kvproductrss/feed.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace KVProductRss;

TEST(FeedThreads, ConcurrentFetchesAgree) {
  const auto& server = FeedTest::LocalServer::get();
  const std::vector<std::string> urls = {server.url("/file/appcast.xml"), server.secure("/file/appcast.xml"),
                                         server.url("/file/appcast-extended.xml")};
  std::atomic<bool> go{false};
  std::vector<std::vector<Feed>> results(8);
  std::vector<std::string> errors(results.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        try {
          for (int round = 0; round < 4; ++round)
            for (const auto& url : urls) results[t].push_back(fetch(KVLib::URL(url), server.options()));
        } catch (const std::exception& e) {
          errors[t] = e.what();
        }
      });
    }
    go = true;
  }
  // The feeds carry their guids, so every read of one feed is equal to every other.
  const Feed& release = results[0][0];
  const Feed& extended = results[0][2];
  EXPECT_EQ(release.items.size(), 4u);
  EXPECT_EQ(extended.items.size(), 2u);
  for (std::size_t t = 0; t < results.size(); ++t) {
    EXPECT_EQ(errors[t], "") << "thread " << t;
    ASSERT_EQ(results[t].size(), 12u) << "thread " << t;
    for (std::size_t i = 0; i < results[t].size(); ++i)
      EXPECT_TRUE(results[t][i] == (i % 3 == 2 ? extended : release)) << "thread " << t << " read " << i;
  }
}

} // namespace
