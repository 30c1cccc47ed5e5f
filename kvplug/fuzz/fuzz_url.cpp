// URLs: parsed, taken apart, resolved against one another, and turned into local names.
#include <kvlib/url/url.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

// Treats the input first as a URL, resolving it both as base and as reference, and then as a local
// path turned into a URL and back. The two attempts have separate try blocks, so text refused as a
// URL is still tried as a path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const KVLib::URL url(text);
    (void)url.scheme();
    (void)url.host();
    (void)url.path();
    (void)url.resolve(KVLib::URL(std::string("a/../b?q#f")));
    (void)KVLib::URL(std::string("file:///base/x")).resolve(url);
    (void)url.localPath();
  } catch (const std::exception&) {
  }
  try {
    const KVLib::URL local = KVLib::URL::fromPath(std::string_view(text));
    (void)local.host();
    (void)KVLib::URL(std::string(local.text())).localPath();
  } catch (const std::exception&) {
  }
  return 0;
}
