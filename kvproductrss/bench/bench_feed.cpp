// The feed reader's costs: parsing a feed at the size cap, the response checks, and one request
// to a local server (the overhead of a request, not of a network).
#include "../tests/localserver.h"

#include <kvproductrss/feed.h>
#include <kvproductrss/rest.h>

#include <kvlib/io/bytestream.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace KVProductRss;

// 2,000 items padded to 1 MiB, the most a feed may be.
std::string bigFeed() {
  std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"" + std::string(Rest::sparkleNamespace) +
                    "\"><channel><title>Bench</title><link>https://ombrix.example/</link>"
                    "<lastBuildDate>2024-05-02T08:30:00Z</lastBuildDate>";
  const std::string tail = "</channel></rss>";
  std::vector<std::string> items;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    items.push_back("<item><title>Ombrix 1." + n + "</title><link>https://ombrix.example/notes/1." + n +
                    ".txt</link><category>x64</category><comments>release</comments><guid>"
                    "6ba7b810-9dad-11d1-80b4-00c04fd430c8:1." + n + "</guid><pubDate>2024-05-01T12:00:00.5Z</pubDate>"
                    "<enclosure url=\"https://ombrix.example/dl/Ombrix-1." + n + ".zip\" length=\"12345678\" "
                    "type=\"application/zip\" sparkle:version=\"1." + n + ".0\" digest=\"sha256:9f86d081884c7d65\"/>"
                    "<description>");
  }
  std::size_t size = xml.size() + tail.size();
  for (const auto& item : items) size += item.size() + std::string("</description></item>").size();
  const std::size_t pad = (maxFeedSize - size) / items.size();
  for (auto& item : items) xml += item + std::string(pad, 'd') + "</description></item>";
  xml += std::string(maxFeedSize - xml.size() - tail.size(), ' ') + tail;
  return xml;
}

void BM_ParseFeed(benchmark::State& state) {
  const std::string xml = bigFeed();
  for (auto _ : state) {
    KVLib::IO::ByteInStream in(xml.data(), static_cast<std::int64_t>(xml.size()));
    Feed f = parse(in);
    benchmark::DoNotOptimize(f.items.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ParseFeed)->Unit(benchmark::kMillisecond);

// 1,000 responses that pass, with the Content-Types a server sends (and a few long ones).
void BM_CheckResponse(benchmark::State& state) {
  const std::vector<std::string> types = {"application/rss+xml; charset=UTF-8", "text/xml", "text/xml; charset=utf-8",
                                          "text/html;charset=iso-8859-1; q=1", "application/xml ; encoding=UTF-8",
                                          "text/" + std::string(4000, 'x')};
  std::vector<Http::Response> responses(1000);
  for (std::size_t i = 0; i < responses.size(); ++i) {
    responses[i].status = 200;
    responses[i].headers["Content-Type"] = types[i % types.size()];
    responses[i].body = "<rss/>";
  }
  for (auto _ : state)
    for (const auto& r : responses) checkResponse(r);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(responses.size()));
}
BENCHMARK(BM_CheckResponse);

void BM_LocalRequest(benchmark::State& state) {
  const auto& server = FeedTest::LocalServer::get();
  const std::string url = server.url("/reply?body=x");
  const Http::Options options = server.options();
  for (auto _ : state) {
    Http::Response r = Http::get(url, options);
    if (r.error != Http::ErrorCode::ok) state.SkipWithError(r.errorMessage.c_str());
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(BM_LocalRequest)->Unit(benchmark::kMillisecond);

} // namespace
